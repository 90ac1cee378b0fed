/*
 * Derives the related texture names of a car by cutting the body texture's name and adding a new
 * ending. The functions work on strings and sizes alone and keep no state.
 */
#include "game/car/CarTextureNames.h"

std::string CarNameBeforeMarker(const std::string& name, const char* marker, const char* suffix)
{
    const std::size_t at = name.find(marker);
    return (at == std::string::npos ? name : name.substr(0, at)) + suffix;
}

std::string CarBodyMaskName(const std::string& bodyTextureName)
{
    return CarNameBeforeMarker(bodyTextureName, "_Body", "_mask.tga");
}

std::string CarRimsMaskName(const std::string& bodyTextureName)
{
    return CarNameBeforeMarker(bodyTextureName, "_Body", "_wheelMask.tga");
}

CarLowBodyNames CarOpponentBodyNames(const std::string& bodyTextureName)
{
    std::string cut = bodyTextureName;
    // The extension goes first so that a name without "_Body" still gets its ending on the bare
    // stem: "hood.tga" gives the mask "hood_mask_low.tga".
    const std::size_t extension = cut.find(".tga");
    if (extension != std::string::npos)
        cut.resize(extension);
    CarLowBodyNames names;
    names.mask = CarNameBeforeMarker(cut, "_Body", "_mask_low.tga");
    const std::size_t low = cut.find("_low");
    names.image = cut + (low != std::string::npos && low > 0 ? ".tga" : "_low.tga");
    return names;
}

void CarOpponentBodySize(std::int32_t width, std::int32_t height, std::int32_t& outWidth,
                         std::int32_t& outHeight)
{
    if (width == 512)
    {
        // Integer halving drops an odd last row: 512 x 255 becomes 256 x 127.
        outWidth = 256;
        outHeight = height / 2;
    }
    else
    {
        outWidth = width;
        outHeight = height;
    }
}

std::string CarGeneratedTextureName(const std::string& baseName, int carIndex, bool nameRegistered,
                                    bool meshCached)
{
    // The index lands after the extension: "body.tga" for car 3 becomes "body.tga3".
    return nameRegistered && meshCached ? baseName + std::to_string(carIndex) : baseName;
}
