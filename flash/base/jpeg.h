// JPEG entry points. This runtime decodes no JPEG data itself: every entry
// point yields no decoder and no image, and the bitmap tags are handled
// without them.
#pragma once

namespace flint
{

class rt_file;
struct image_rgb;
struct image_rgba;

namespace jpeg
{

struct input
{
    virtual ~input() = default;
    static input* create(rt_file* in);
    static input* create_swf_jpeg2_header_only(rt_file* in);
};

struct output
{
    virtual ~output() = default;
    static output* create(rt_file* out, int width, int height, int quality);
};

} // namespace jpeg

image_rgb* read_jpeg(rt_file* in);
image_rgb* read_jpeg(const char* path);
image_rgb* read_swf_jpeg2(rt_file* in);
image_rgba* read_swf_jpeg3(rt_file* in);
image_rgb* read_swf_jpeg2_with_tables(jpeg::input* tables);

} // namespace flint
