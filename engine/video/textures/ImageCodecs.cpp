/*
 * Stateless helpers that match a file name against null-terminated lists of texts and check
 * texture dimensions read from a file.
 */
#include "engine/video/textures/ImageCodecs.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"

#include <cstring>

namespace travik::video::detail
{

bool hasLastExtension(const char* fileName, const char* const* extensions)
{
    // The dot stays in the compared text, so list entries need it too: "a.tar.png" yields ".png".
    // The comparison is case-sensitive, so ".PNG" does not match ".png".
    const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (dot == nullptr)
    {
        return false;
    }
    for (; *extensions != nullptr; ++extensions)
    {
        if (std::strcmp(dot, *extensions) == 0)
        {
            return true;
        }
    }
    return false;
}

bool containsAny(const char* fileName, const char* const* texts)
{
    if (fileName == nullptr)
    {
        return false;
    }
    for (; *texts != nullptr; ++texts)
    {
        if (std::strstr(fileName, *texts) != nullptr)
        {
            return true;
        }
    }
    return false;
}

bool checkTextureSize(io::IReadFile* file, std::uint32_t width, std::uint32_t height, std::uint32_t depth)
{
    // isSizeSupported takes only two sides, so the depth gets its own limit here.
    if (width != 0 && height != 0 && depth != 0 && pixel_format::isSizeSupported(width, height) &&
        depth <= pixel_format::MaxTextureSize)
    {
        return true;
    }
    os::Printer::logf(ELL_ERROR, "loading %s: texture size %u x %u x %u not supported", file->getFileName(),
                      width, height, depth);
    return false;
}

} // namespace travik::video::detail
