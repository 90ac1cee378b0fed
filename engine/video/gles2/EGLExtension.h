#pragma once

#include <cstdint>
#include <string>

namespace travik::video
{

// GL extensions by their place in the driver's name table. Only the ones the
// driver tests are named; the others keep their places in the count.
enum E_GL_EXTENSION : std::uint16_t
{
    EGLE_ARB_TEXTURE_NON_POWER_OF_TWO = 26,
    EGLE_ARB_TEXTURE_RECTANGLE = 30,
    EGLE_ARB_HALF_FLOAT_PIXEL = 32,
    EGLE_ARB_TEXTURE_FLOAT = 33,
    EGLE_EXT_TEXTURE3D = 87,
    EGLE_EXT_TEXTURE_FILTER_ANISOTROPIC = 197,
    EGLE_EXT_TEXTURE_COMPRESSION_S3TC = 208,
    EGLE_NV_PACKED_DEPTH_STENCIL = 228,
    EGLE_NV_TEXTURE_RECTANGLE = 231,
    EGLE_NV_HALF_FLOAT = 271,
    EGLE_EXT_TEXTURE_COMPRESSION_DXT1 = 289,
    EGLE_EXT_PACKED_DEPTH_STENCIL = 292,
    EGLE_OES_DEPTH24 = 386,
    EGLE_OES_DEPTH32 = 387,
    EGLE_OES_RGB8_RGBA8 = 392,
    EGLE_OES_STENCIL1 = 393,
    EGLE_OES_STENCIL4 = 394,
    EGLE_OES_STENCIL8 = 395,
    EGLE_OES_TEXTURE_3D = 396,
    EGLE_OES_TEXTURE_FLOAT = 399,
    EGLE_OES_TEXTURE_HALF_FLOAT = 400,
    EGLE_OES_TEXTURE_NPOT = 401,
    EGLE_AMD_COMPRESSED_ATC_TEXTURE = 404,
    EGLE_EXT_TEXTURE_TYPE_2_10_10_10_REV = 405,
    EGLE_OES_DEPTH_TEXTURE = 406,
    EGLE_OES_PACKED_DEPTH_STENCIL = 407,
    EGLE_EXT_TEXTURE_FORMAT_BGRA8888 = 412,
    EGLE_IMG_TEXTURE_COMPRESSION_PVRTC = 414,
    EGLE_APPLE_TEXTURE_2D_LIMITED_NPOT = 419,
    EGLE_APPLE_TEXTURE_FORMAT_BGRA8888 = 434,
    EGLE_APPLE_TEXTURE_MAX_LEVEL = 435,
    EGLE_ARM_RGBA8 = 437,
    EGLE_IMG_TEXTURE_FORMAT_BGRA8888 = 438,
    EGLE_COUNT = 439
};

// The extension names by value, null-terminated; an extension the driver
// never tests has an empty name and is never recognised.
const char* const* getStringsInternal(E_GL_EXTENSION*);

// Which extensions the GL implementation offers, one bit each.
class CGLExtensionSet
{
public:
    // Reads the implementation's blank-separated extension list, the name
    // after the last blank included. Every name is logged.
    void init(const unsigned char* text);
    // False, with an error logged, for a value past the table.
    bool query(E_GL_EXTENSION extension) const;

private:
    void add(const std::string& name);
    void set(std::uint32_t extension);

    std::uint16_t Words[(EGLE_COUNT + 15) / 16] = {};
};

} // namespace travik::video
