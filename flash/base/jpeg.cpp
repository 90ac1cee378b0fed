/*
 * Answers each JPEG request with a null pointer, so callers must be ready for no image; only the
 * path overload opens a file, before handing it to the stream overload.
 */
#include "flash/base/jpeg.h"

#include "flash/base/rt_file.h"

namespace flint
{
namespace jpeg
{

input* input::create(rt_file*)
{
    return nullptr;
}

input* input::create_swf_jpeg2_header_only(rt_file*)
{
    return nullptr;
}

output* output::create(rt_file*, int, int, int)
{
    return nullptr;
}

} // namespace jpeg

image_rgb* read_jpeg(rt_file* in)
{
    jpeg::input* decoder = jpeg::input::create(in);
    // create gives null here, and deleting null does nothing.
    delete decoder;
    return nullptr;
}

image_rgb* read_jpeg(const char* path)
{
    rt_file in(path, "rb");
    if (in.get_error() != rt_file::NO_ERROR)
        return nullptr;
    return read_jpeg(&in);
}

image_rgb* read_swf_jpeg2(rt_file* in)
{
    return read_jpeg(in);
}

image_rgba* read_swf_jpeg3(rt_file*)
{
    return nullptr;
}

image_rgb* read_swf_jpeg2_with_tables(jpeg::input*)
{
    return nullptr;
}

} // namespace flint
