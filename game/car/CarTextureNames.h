#pragma once

// The names and sizes of a race car's generated textures: the paint mask
// named after the body image, the half-size "_low" body of an opponent, the
// rims mask, and the private copy a car makes of a texture its model shares
// with an earlier car.
#include <cstdint>
#include <string>

// The part of name before its first marker (the whole name when there is
// none) followed by suffix.
std::string CarNameBeforeMarker(const std::string& name, const char* marker, const char* suffix);

// "car07_Body.tga" gives the mask "car07_mask.tga".
std::string CarBodyMaskName(const std::string& bodyTextureName);
// "car07_Body.tga" gives the rims mask "car07_wheelMask.tga".
std::string CarRimsMaskName(const std::string& bodyTextureName);

// An opponent's low-resolution body: "car07_Body.tga" gives the image
// "car07_Body_low.tga" and the mask "car07_mask_low.tga"; a name that
// already holds "_low" after its first character only gets ".tga" back.
struct CarLowBodyNames
{
    std::string image;
    std::string mask;
};
CarLowBodyNames CarOpponentBodyNames(const std::string& bodyTextureName);

// The opponent body size: a body 512 pixels wide is built at half its width
// and height; any other keeps its size.
void CarOpponentBodySize(std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                         std::int32_t& outHeight);

// The name a generated texture is registered under: the base name, with the
// car's decimal index appended only when that name is already registered
// and the model's meshes (so its textures) are shared with an earlier car.
std::string CarGeneratedTextureName(const std::string& baseName, int carIndex, bool nameRegistered,
                                    bool meshCached);
