/*
 * Turns the GL implementation's extension string into a bit set that can be asked about one
 * extension at a time. A name table indexed by enumeration value is built at compile time from a
 * short list of pairs. Parsing cuts the string at blanks, finds each piece in that table by linear
 * search and sets the bit of the matching index. Queries read only the bits, so they answer false
 * for every extension until a string has been parsed.
 */
#include "engine/video/gles2/EGLExtension.h"

#include "engine/core/Printer.h"

#include <array>
#include <cstring>
#include <string>

namespace travik::video
{

namespace
{

struct SNamedExtension
{
    E_GL_EXTENSION value;
    const char* name;
};

constexpr SNamedExtension NamedExtensions[] = {
    {EGLE_ARB_TEXTURE_NON_POWER_OF_TWO, "GL_ARB_texture_non_power_of_two"},
    {EGLE_ARB_TEXTURE_RECTANGLE, "GL_ARB_texture_rectangle"},
    {EGLE_ARB_HALF_FLOAT_PIXEL, "GL_ARB_half_float_pixel"},
    {EGLE_ARB_TEXTURE_FLOAT, "GL_ARB_texture_float"},
    {EGLE_EXT_TEXTURE3D, "GL_EXT_texture3D"},
    {EGLE_EXT_TEXTURE_FILTER_ANISOTROPIC, "GL_EXT_texture_filter_anisotropic"},
    {EGLE_EXT_TEXTURE_COMPRESSION_S3TC, "GL_EXT_texture_compression_s3tc"},
    {EGLE_NV_PACKED_DEPTH_STENCIL, "GL_NV_packed_depth_stencil"},
    {EGLE_NV_TEXTURE_RECTANGLE, "GL_NV_texture_rectangle"},
    {EGLE_NV_HALF_FLOAT, "GL_NV_half_float"},
    {EGLE_EXT_TEXTURE_COMPRESSION_DXT1, "GL_EXT_texture_compression_dxt1"},
    {EGLE_EXT_PACKED_DEPTH_STENCIL, "GL_EXT_packed_depth_stencil"},
    {EGLE_OES_DEPTH24, "GL_OES_depth24"},
    {EGLE_OES_DEPTH32, "GL_OES_depth32"},
    {EGLE_OES_RGB8_RGBA8, "GL_OES_rgb8_rgba8"},
    {EGLE_OES_STENCIL1, "GL_OES_stencil1"},
    {EGLE_OES_STENCIL4, "GL_OES_stencil4"},
    {EGLE_OES_STENCIL8, "GL_OES_stencil8"},
    {EGLE_OES_TEXTURE_3D, "GL_OES_texture_3D"},
    {EGLE_OES_TEXTURE_FLOAT, "GL_OES_texture_float"},
    {EGLE_OES_TEXTURE_HALF_FLOAT, "GL_OES_texture_half_float"},
    {EGLE_OES_TEXTURE_NPOT, "GL_OES_texture_npot"},
    {EGLE_AMD_COMPRESSED_ATC_TEXTURE, "GL_AMD_compressed_ATC_texture"},
    {EGLE_EXT_TEXTURE_TYPE_2_10_10_10_REV, "GL_EXT_texture_type_2_10_10_10_REV"},
    {EGLE_OES_DEPTH_TEXTURE, "GL_OES_depth_texture"},
    {EGLE_OES_PACKED_DEPTH_STENCIL, "GL_OES_packed_depth_stencil"},
    {EGLE_EXT_TEXTURE_FORMAT_BGRA8888, "GL_EXT_texture_format_BGRA8888"},
    {EGLE_IMG_TEXTURE_COMPRESSION_PVRTC, "GL_IMG_texture_compression_pvrtc"},
    {EGLE_APPLE_TEXTURE_2D_LIMITED_NPOT, "GL_APPLE_texture_2D_limited_npot"},
    {EGLE_APPLE_TEXTURE_FORMAT_BGRA8888, "GL_APPLE_texture_format_BGRA8888"},
    {EGLE_APPLE_TEXTURE_MAX_LEVEL, "GL_APPLE_texture_max_level"},
    {EGLE_ARM_RGBA8, "GL_ARM_rgba8"},
    {EGLE_IMG_TEXTURE_FORMAT_BGRA8888, "GL_IMG_texture_format_BGRA8888"},
};

// Every slot gets a non-null string first, because findExtension hands the slots to strcmp, which
// must not receive null. The null after the last slot ends the list for readers of
// getStringsInternal. Evaluation at compile time turns a listed value beyond the array into a
// build error.
constexpr std::array<const char*, EGLE_COUNT + 1> makeNames()
{
    std::array<const char*, EGLE_COUNT + 1> names{};
    for (std::uint32_t i = 0; i < EGLE_COUNT; ++i)
        names[i] = "";
    for (const SNamedExtension& named : NamedExtensions)
        names[named.value] = named.name;
    names[EGLE_COUNT] = nullptr;
    return names;
}

constexpr std::array<const char*, EGLE_COUNT + 1> ExtensionNames = makeNames();

// The first extension of that name, EGLE_COUNT when there is none.
std::uint32_t findExtension(const char* name)
{
    // Without this test an empty piece, as two blanks in a row produce, would match the first
    // unnamed slot and set its bit.
    if (*name == '\0')
        return EGLE_COUNT;
    for (std::uint32_t i = 0; i < EGLE_COUNT; ++i)
    {
        if (std::strcmp(ExtensionNames[i], name) == 0)
            return i;
    }
    return EGLE_COUNT;
}

} // namespace

const char* const* getStringsInternal(E_GL_EXTENSION*)
{
    return ExtensionNames.data();
}

void CGLExtensionSet::init(const unsigned char* text)
{
    // A null string leaves the bits as they are. Nothing here clears them either, so a second call
    // adds to the first.
    if (text == nullptr)
        return;
    os::Printer::log("Available OpenGL extensions:", ELL_INFORMATION);
    std::string name;
    for (const unsigned char* c = text; *c != '\0'; ++c)
    {
        if (*c != ' ')
        {
            name.push_back(static_cast<char>(*c));
            continue;
        }
        add(name);
        name.clear();
    }
    // The list need not end with a blank: its last name counts too.
    if (!name.empty())
        add(name);
}

void CGLExtensionSet::add(const std::string& name)
{
    set(findExtension(name.c_str()));
    os::Printer::log(("\t" + name).c_str(), ELL_INFORMATION);
}

bool CGLExtensionSet::query(E_GL_EXTENSION extension) const
{
    if (extension >= EGLE_COUNT)
    {
        os::Printer::logf(ELL_ERROR, "GL extension %u out of range", static_cast<unsigned>(extension));
        return false;
    }
    // Sixteen flags share a word: for value 401, 401 / 16 = 25 and 401 % 16 = 1, so bit 1 of
    // Words[25] answers.
    return (Words[extension / 16] >> (extension % 16)) & 1u;
}

void CGLExtensionSet::set(std::uint32_t extension)
{
    // Unknown names arrive as EGLE_COUNT and set nothing, though add still logs them.
    if (extension < EGLE_COUNT)
        Words[extension / 16] |= static_cast<std::uint16_t>(1u << (extension % 16));
}

} // namespace travik::video
