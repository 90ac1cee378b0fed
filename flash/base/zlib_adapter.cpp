/*
 * Presents a zlib stream inside another file as a readable file of its own. One heap-allocated
 * state travels as the data pointer through the callbacks handed to rt_file, from make_inflater
 * until inflate_close deletes it. Compressed bytes move from the source into a 4096-byte buffer,
 * and from there into whatever buffer the caller reads to. The logical position counts inflated
 * bytes, so seeking means inflating and discarding up to the target, after a rewind when the
 * target lies behind.
 */
#include "flash/base/zlib_adapter.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace flint
{
namespace zlib_adapter
{

namespace
{

constexpr int k_chunk = 4096;

struct inflater_state
{
    FLINT_RUNTIME_ALLOCATED
    rt_file* source = nullptr;
    // Zeroed because inflateInit reads the input and allocator fields; null allocators select
    // zlib's defaults.
    z_stream zstream{};
    int initial_source_position = 0;
    int logical_position = 0;
    bool at_end = false;
    int error = 0;
    unsigned char input[k_chunk];
};

int inflate_read(void* dst, int bytes, void* data)
{
    inflater_state* state = static_cast<inflater_state*>(data);
    if (state->error || state->at_end || bytes <= 0)
        return 0;
    z_stream& z = state->zstream;
    z.next_out = static_cast<Bytef*>(dst);
    z.avail_out = static_cast<uInt>(bytes);
    while (z.avail_out > 0)
    {
        // Input left over from the previous call is used first; the source is read only once the
        // buffer is empty.
        if (z.avail_in == 0)
        {
            const int got = state->source->read_bytes(state->input, k_chunk);
            if (got <= 0)
                break;
            z.next_in = state->input;
            z.avail_in = static_cast<uInt>(got);
        }
        const int result = inflate(&z, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
        {
            state->at_end = true;
            break;
        }
        if (result != Z_OK)
        {
            state->error = 1;
            break;
        }
    }
    // Must be computed before avail_out is cleared below. A request for 100 bytes that leaves 30
    // of room produced 70.
    const int produced = bytes - static_cast<int>(z.avail_out);
    // The output buffer belongs to the caller, so no pointer to it is kept between calls.
    z.next_out = nullptr;
    z.avail_out = 0;
    state->logical_position += produced;
    return produced;
}

// Restarts at the first compressed byte. The buffered input has to be dropped along with the
// decoder's state, since it belongs to the place being left.
void rewind(inflater_state* state)
{
    state->error = 0;
    state->at_end = false;
    if (inflateReset(&state->zstream) != Z_OK)
    {
        state->error = 1;
        return;
    }
    state->zstream.next_in = nullptr;
    state->zstream.avail_in = 0;
    state->zstream.next_out = nullptr;
    state->zstream.avail_out = 0;
    state->source->set_position(state->initial_source_position);
    state->logical_position = 0;
}

int inflate_seek(int position, void* data)
{
    inflater_state* state = static_cast<inflater_state*>(data);
    if (position < 0)
        position = 0;
    if (position < state->logical_position)
        rewind(state);
    unsigned char scratch[k_chunk];
    // Also stops when a read yields nothing, so the returned position can be short of the one
    // asked for.
    while (state->logical_position < position && !state->error)
    {
        const int want = std::min(position - state->logical_position, k_chunk);
        if (inflate_read(scratch, want, state) <= 0)
            break;
    }
    return state->logical_position;
}

int inflate_seek_to_end(void* data)
{
    inflater_state* state = static_cast<inflater_state*>(data);
    unsigned char scratch[k_chunk];
    while (!state->error && inflate_read(scratch, k_chunk, state) > 0)
    {
    }
    return state->logical_position;
}

int inflate_tell(const void* data)
{
    return static_cast<const inflater_state*>(data)->logical_position;
}

bool inflate_get_eof(void* data)
{
    return static_cast<inflater_state*>(data)->at_end;
}

int inflate_write(const void*, int, void*)
{
    return 0;
}

int inflate_close(void* data)
{
    inflater_state* state = static_cast<inflater_state*>(data);
    // The source was read ahead in chunks. If 96 of the last 4096 bytes were not consumed, it
    // moves back by 96, to just after the compressed data. This must come before the state is
    // deleted.
    if (state->zstream.avail_in > 0)
        state->source->set_position(state->source->get_position() - static_cast<int>(state->zstream.avail_in));
    const int result = inflateEnd(&state->zstream) == Z_OK ? 0 : rt_file::CLOSE_FAILED;
    delete state;
    return result;
}

} // namespace

rt_file* make_inflater(rt_file* source)
{
    if (!source)
        return nullptr;
    inflater_state* state = new inflater_state;
    // The class's own operator new is noexcept, so a failed allocation shows up as null rather
    // than an exception.
    if (!state)
        return nullptr;
    state->source = source;
    state->initial_source_position = source->get_position();
    // A failed start still yields a file; with the error set, its reads return 0.
    if (inflateInit(&state->zstream) != Z_OK)
        state->error = 1;
    rt_file* file = new rt_file(state, inflate_read, inflate_write, inflate_seek, inflate_seek_to_end, inflate_tell,
                                inflate_get_eof, inflate_close);
    if (!file)
    {
        inflateEnd(&state->zstream);
        delete state;
    }
    return file;
}

} // namespace zlib_adapter
} // namespace flint
