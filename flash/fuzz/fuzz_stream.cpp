// Feeds bytes to the SWF reader as a movie body would reach it: straight from
// memory, through the read-ahead window, or through the inflater when the
// bytes start with a zlib header. Tags are opened, their records read and
// closed again, nested one level as sprites nest theirs.
#include "flash/base/rt_file.h"
#include "flash/base/zlib_adapter.h"
#include "flash/flint_stream.h"
#include "flash/flint_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{

void read_records(flint::stream& in, int tag_type)
{
    flint::rt_string text;
    flint::rect bounds;
    flint::matrix m;
    flint::cxform cx;
    flint::rgba colour;
    switch (tag_type % 8)
    {
    case 0:
        bounds.read(&in);
        break;
    case 1:
        m.read(&in);
        m.concatenate(m);
        break;
    case 2:
        cx.read_rgba(&in);
        cx.transform(colour);
        break;
    case 3:
        in.read_string(&text);
        break;
    case 4:
        in.read_string_with_length(&text);
        break;
    case 5:
        in.read_vu32();
        in.read_float16();
        in.read_double();
        break;
    case 6:
        in.read_string_with_length(static_cast<int>(in.read_u32() & 0xFFFFF), &text);
        break;
    default:
        colour.read(&in, tag_type);
        in.read_sint(static_cast<int>(in.read_uint(6)));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    flint::rt_file memory(flint::rt_file::memory_buffer, static_cast<int>(size - 1), data + 1);
    std::unique_ptr<flint::rt_file> wrapper;
    if (data[0] & 1)
        wrapper.reset(flint::zlib_adapter::make_inflater(&memory));
    else
        wrapper.reset(flint::get_buffered_file(&memory));
    flint::stream in(wrapper.get(), (data[0] & 1) != 0);

    // Every tag header takes at least two bytes, so the loop ends; the cap
    // keeps a run short.
    for (int tags = 0; tags < 4096 && !wrapper->get_eof(); ++tags)
    {
        const int before = in.get_position();
        const int type = in.open_tag();
        read_records(in, type);
        if (type == 39 && in.get_open_tag_count() < 2)
        {
            const int inner = in.open_tag();
            read_records(in, inner);
            in.close_tag();
        }
        in.close_tag();
        if (in.get_position() <= before)
            break;
    }
    // Seek back into the data, as a loader that read past a tag does.
    in.set_position(in.get_position() / 2);
    flint::rt_string text;
    in.read_string(&text);
    return 0;
}
