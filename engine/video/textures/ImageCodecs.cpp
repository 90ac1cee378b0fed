#include "engine/video/textures/ImageCodecs.h"

#include <cstring>

namespace travik::video::detail
{

bool hasLastExtension(const char* fileName, const char* const* extensions)
{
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

} // namespace travik::video::detail
