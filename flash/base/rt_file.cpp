/*
 * Gives one file interface several backends by pairing an opaque state pointer with a table of
 * callbacks. The backends here are C stdio, a memory buffer and a read-ahead window over another
 * file; files opened by path take their table from the host's registered callbacks, which must
 * therefore be installed first. The helpers for copying, strings and formatted output use only the
 * basic read, write and end-of-file calls, so they work on each backend. Closing clears the table,
 * after which those calls do nothing.
 */
#include "flash/base/rt_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

namespace flint
{

namespace
{

// Shared by the whole program. Each file opened by path copies the pointers it needs, so
// registering new callbacks affects only later opens.
host_file_callbacks s_host_callbacks;

// C stdio.

int std_read_func(void* dst, int bytes, void* data)
{
    if (bytes <= 0)
        return 0;
    return static_cast<int>(std::fread(dst, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
}

int std_write_func(const void* src, int bytes, void* data)
{
    if (bytes <= 0)
        return 0;
    return static_cast<int>(std::fwrite(src, 1, static_cast<std::size_t>(bytes), static_cast<FILE*>(data)));
}

int std_seek_func(int position, void* data)
{
    return std::fseek(static_cast<FILE*>(data), position, SEEK_SET) == 0 ? 0 : rt_file::SEEK_FAILED;
}

int std_seek_to_end_func(void* data)
{
    return std::fseek(static_cast<FILE*>(data), 0, SEEK_END) == 0 ? 0 : rt_file::SEEK_FAILED;
}

int std_tell_func(const void* data)
{
    return static_cast<int>(std::ftell(static_cast<FILE*>(const_cast<void*>(data))));
}

// feof turns true only after a read has run into the end, not when the position merely reaches it.
// Loops over a file must therefore also stop on a read that returns nothing.
bool std_get_eof_func(void* data)
{
    return std::feof(static_cast<FILE*>(data)) != 0;
}

int std_close_func(void* data)
{
    return std::fclose(static_cast<FILE*>(data)) == 0 ? 0 : rt_file::CLOSE_FAILED;
}

// Memory files.

struct memory_state
{
    FLINT_RUNTIME_ALLOCATED
    membuf buffer;
    int position = 0;
    bool read_only = false;
};

int mem_read_func(void* dst, int bytes, void* data)
{
    memory_state* state = static_cast<memory_state*>(data);
    // Can be negative if the buffer was made smaller through get_memory_buffer after the position
    // was set; that also counts as nothing to read.
    const int n = std::min(bytes, state->buffer.size() - state->position);
    if (n <= 0)
        return 0;
    std::memcpy(dst, static_cast<const char*>(state->buffer.data()) + state->position, static_cast<std::size_t>(n));
    state->position += n;
    return n;
}

int mem_write_func(const void* src, int bytes, void* data)
{
    memory_state* state = static_cast<memory_state*>(data);
    if (state->read_only || bytes <= 0)
        return 0;
    // Writing overwrites from the position and extends the buffer only as needed: with 10 bytes
    // and position 8, writing 4 gives end 12 and size 12. The write is done whole or not at all.
    const long long end = static_cast<long long>(state->position) + bytes;
    if (end > 0x7FFFFFFF)
        return 0;
    if (end > state->buffer.size() && !state->buffer.resize(static_cast<int>(end)))
        return 0;
    std::memcpy(static_cast<char*>(state->buffer.data()) + state->position, src, static_cast<std::size_t>(bytes));
    state->position += bytes;
    return bytes;
}

int mem_seek_func(int position, void* data)
{
    memory_state* state = static_cast<memory_state*>(data);
    if (position < 0)
    {
        state->position = 0;
        return rt_file::SEEK_FAILED;
    }
    // A position equal to the size is valid and lets the next write append. Beyond it the position
    // is clamped but failure is reported: in a 10-byte file, seeking to 15 lands on 10.
    if (position > state->buffer.size())
    {
        state->position = state->buffer.size();
        return rt_file::SEEK_FAILED;
    }
    state->position = position;
    return 0;
}

int mem_seek_to_end_func(void* data)
{
    memory_state* state = static_cast<memory_state*>(data);
    state->position = state->buffer.size();
    return 0;
}

int mem_tell_func(const void* data)
{
    return static_cast<const memory_state*>(data)->position;
}

bool mem_get_eof_func(void* data)
{
    const memory_state* state = static_cast<memory_state*>(data);
    return state->position >= state->buffer.size();
}

int mem_close_func(void* data)
{
    delete static_cast<memory_state*>(data);
    return 0;
}

// The read-ahead window.

constexpr int k_window_size = 4096;

// The window holds offset bytes already handed out followed by remaining unread ones, and its
// first byte came from position start of the wrapped file. The reader's position is start +
// offset, while the wrapped file itself stands further on, at start + offset + remaining. Every
// change to these fields has to keep both sums true.
struct buffered_state
{
    FLINT_RUNTIME_ALLOCATED
    rt_file* file = nullptr;
    unsigned char window[k_window_size];
    int start = 0;
    int remaining = 0;
    int offset = 0;

    void restart_at(int position)
    {
        file->set_position(position);
        // Asks for the position actually reached, since the wrapped file may have clamped or
        // refused the seek.
        start = file->get_position();
        remaining = 0;
        offset = 0;
    }
};

// Empties the window, refills it and repeats until the request is met or a refill brings nothing.
// From a fresh window on a long file, reading 5000 bytes copies 4096, refills, copies 904 and
// leaves 3192 unread.
int buffered_read(void* dst, int bytes, void* data)
{
    buffered_state* state = static_cast<buffered_state*>(data);
    unsigned char* out = static_cast<unsigned char*>(dst);
    int total = 0;
    while (bytes > 0)
    {
        if (state->remaining == 0)
        {
            state->start = state->file->get_position();
            const int got = state->file->read_bytes(state->window, k_window_size);
            state->offset = 0;
            state->remaining = got > 0 ? got : 0;
            if (state->remaining == 0)
                break;
        }
        const int n = std::min(state->remaining, bytes);
        std::memcpy(out, state->window + state->offset, static_cast<std::size_t>(n));
        state->offset += n;
        state->remaining -= n;
        out += n;
        bytes -= n;
        total += n;
    }
    return total;
}

int buffered_seek(int position, void* data)
{
    buffered_state* state = static_cast<buffered_state*>(data);
    if (state->remaining == 0 && state->offset == 0)
        state->restart_at(position);
    else if (position >= state->start &&
             static_cast<long long>(position) <= static_cast<long long>(state->start) + state->offset + state->remaining)
    {
        // A target inside the window only shifts the split between read and unread bytes, leaving
        // the wrapped file alone. With start 4096, offset 100 and remaining 3996, seeking to 4200
        // gives offset 104 and remaining 3992; seeking backwards makes bytes unread again. The
        // window's very end is allowed too, because the wrapped file already stands there for the
        // next refill.
        const int new_offset = position - state->start;
        state->remaining -= new_offset - state->offset;
        state->offset = new_offset;
    }
    else
        state->restart_at(position);
    return state->start + state->offset;
}

int buffered_seek_to_end(void* data)
{
    buffered_state* state = static_cast<buffered_state*>(data);
    state->file->go_to_end();
    state->start = state->file->get_position();
    state->remaining = 0;
    state->offset = 0;
    return 0;
}

int buffered_tell(const void* data)
{
    const buffered_state* state = static_cast<const buffered_state*>(data);
    return state->start + state->offset;
}

bool buffered_get_eof(void* data)
{
    buffered_state* state = static_cast<buffered_state*>(data);
    // The wrapped file can be at its end while the window still has unread bytes, so both must be
    // exhausted.
    return state->remaining == 0 && state->file->get_eof();
}

int buffered_write(const void*, int, void*)
{
    return 0;
}

// Frees only the window. The wrapped file's position stays where the read-ahead left it, which may
// be past the last byte handed out.
int buffered_close(void* data)
{
    delete static_cast<buffered_state*>(data);
    return 0;
}

} // namespace

void register_host_file_callbacks(const host_file_callbacks& callbacks)
{
    s_host_callbacks = callbacks;
}

const host_file_callbacks& get_host_file_callbacks()
{
    return s_host_callbacks;
}

rt_file::rt_file(void* data, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
                 tell_func tell, get_eof_func get_eof, close_func close)
    : m_data(data), m_read(read), m_write(write), m_seek(seek), m_seek_to_end(seek_to_end), m_tell(tell),
      m_get_eof(get_eof), m_close(close)
{
}

// Without autoclose there is no close callback, so closing this object leaves the FILE open for
// its owner.
rt_file::rt_file(FILE* file, bool autoclose)
    : rt_file(file, std_read_func, std_write_func, std_seek_func, std_seek_to_end_func, std_tell_func,
              std_get_eof_func, autoclose ? std_close_func : nullptr)
{
    // A file that failed to open: nothing to read and nothing to close.
    if (!file)
    {
        m_read = nullptr;
        m_write = nullptr;
        m_seek = nullptr;
        m_seek_to_end = nullptr;
        m_tell = nullptr;
        m_get_eof = nullptr;
        m_close = nullptr;
        m_error = OPEN_FAILED;
    }
}

rt_file::rt_file(const char* path, const char* mode)
{
    // Failure is assumed first, so each early return below leaves the error set.
    m_error = OPEN_FAILED;
    m_open = s_host_callbacks.open;
    if (!m_open || !path)
        return;
    void* handle = m_open(path, mode ? mode : "rb");
    if (!handle)
        return;
    m_data = handle;
    m_read = s_host_callbacks.read;
    m_write = s_host_callbacks.write;
    m_seek = s_host_callbacks.seek;
    m_seek_to_end = s_host_callbacks.seek_to_end;
    m_tell = s_host_callbacks.tell;
    m_get_eof = s_host_callbacks.get_eof;
    m_close = s_host_callbacks.close;
    m_error = NO_ERROR;
}

rt_file::rt_file(memory_buffer_enum)
{
    memory_state* state = new memory_state;
    if (!state)
    {
        m_error = OPEN_FAILED;
        return;
    }
    m_data = state;
    m_read = mem_read_func;
    m_write = mem_write_func;
    m_seek = mem_seek_func;
    m_seek_to_end = mem_seek_to_end_func;
    m_tell = mem_tell_func;
    m_get_eof = mem_get_eof_func;
    m_close = mem_close_func;
}

rt_file::rt_file(memory_buffer_enum, int size, const void* data) : rt_file(memory_buffer)
{
    memory_state* state = static_cast<memory_state*>(m_data);
    if (!state)
        return;
    // The view is built in place because assigning to a membuf would copy the bytes into storage
    // of its own. The old buffer must be destroyed before the new one is constructed over it.
    state->buffer.~membuf();
    new (&state->buffer) membuf(membuf::read_only, data, data ? size : 0);
    state->read_only = true;
}

rt_file::~rt_file()
{
    close();
}

// Clearing m_close makes a second call, or the destructor after an explicit close, do nothing and
// return 0. The destructor discards the result, so call this directly to learn of a failed close.
int rt_file::close()
{
    int result = 0;
    if (m_close)
        result = m_close(m_data);
    m_data = nullptr;
    m_read = nullptr;
    m_write = nullptr;
    m_seek = nullptr;
    m_seek_to_end = nullptr;
    m_tell = nullptr;
    m_get_eof = nullptr;
    m_close = nullptr;
    return result;
}

// The read callback identifies a memory file. The pointer is valid only until the file is closed,
// which deletes the buffer with its state.
membuf* rt_file::get_memory_buffer()
{
    return m_read == mem_read_func ? &static_cast<memory_state*>(m_data)->buffer : nullptr;
}

// The buffer keeps its size and no count is returned, so after a short read the bytes past the
// data keep their old contents.
void rt_file::read_fully(membuf& buffer, int count)
{
    if (count < 0 || count > buffer.size())
        count = buffer.size();
    char* out = static_cast<char*>(buffer.data());
    int done = 0;
    while (done < count && !get_eof() && m_error == NO_ERROR)
    {
        const int got = read_bytes(out + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
}

int rt_file::copy_bytes(rt_file* src, int count)
{
    unsigned char chunk[4096];
    int done = 0;
    while (done < count)
    {
        // A count of 10000 is copied as 4096, 4096 and 1808 bytes.
        const int want = std::min(count - done, static_cast<int>(sizeof chunk));
        const int got = src->read_bytes(chunk, want);
        if (got <= 0)
            break;
        const int written = write_bytes(chunk, got);
        done += std::max(written, 0);
        if (written < want)
            return done;
    }
    return count < 0 ? 0 : count;
}

void rt_file::copy_from(rt_file* src)
{
    unsigned char byte;
    while (!src->get_eof() && src->get_error() == NO_ERROR)
    {
        // Needed besides the end test, because a stdio file reports its end only after a read has
        // failed.
        if (src->read_bytes(&byte, 1) != 1)
            break;
        write_bytes(&byte, 1);
    }
}

void rt_file::copy_to(membuf* dst)
{
    constexpr int chunk = 4096;
    while (!get_eof() && m_error == NO_ERROR)
    {
        const int old_size = dst->size();
        if (old_size > 0x7FFFFFFF - chunk)
            return;
        // Storage grows by half again rather than one chunk at a time, so a
        // long file is not copied over and over.
        if (old_size + chunk > dst->get_capacity())
        {
            // With size and capacity both 12288, one more chunk needs 16384 but half again gives
            // 18432, which is reserved. If that fails, resize still tries for the smaller amount
            // and decides whether to go on.
            const long long wanted = std::max<long long>(old_size + chunk, dst->get_capacity() + dst->get_capacity() / 2);
            dst->reserve(static_cast<int>(std::min<long long>(wanted, 0x7FFFFFFF)));
        }
        if (!dst->resize(old_size + chunk))
            return;
        const int got = read_bytes(static_cast<char*>(dst->data()) + old_size, chunk);
        // The buffer was extended by a full chunk so the read could go straight into it; this
        // trims it to the bytes that came.
        dst->resize(old_size + std::max(got, 0));
        if (got <= 0)
            return;
    }
}

void rt_file::write_string(const char* text)
{
    if (!text)
        text = "";
    // The byte is written before it is tested, so the terminating zero goes out too: "ab" takes
    // three writes, and null text writes a single zero.
    do
        write_bytes(text, 1);
    while (*text++);
}

// With max 4 and no terminator in "abcdef", four bytes are consumed, dst holds "abc" and the
// result is -1. At the end of the file a zero terminator matches at once, while another terminator
// lets zeros fill dst and also gives -1.
int rt_file::read_string(char* dst, int max, char terminator)
{
    if (max < 1)
        return -1;
    for (int k = 0; k < max; ++k)
    {
        char c = 0;
        // A file that runs out reads as zero bytes.
        if (read_bytes(&c, 1) != 1)
            c = 0;
        dst[k] = c;
        if (c == terminator)
        {
            dst[k] = 0;
            return k;
        }
    }
    dst[max - 1] = 0;
    return -1;
}

int rt_file::printf(const char* format, ...)
{
    char buffer[1000];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return 0;
    // vsnprintf returns the length the full text would have had, so it is capped at the 999
    // characters the buffer can hold. The terminating zero is not written.
    return write_bytes(buffer, std::min(length, static_cast<int>(sizeof buffer) - 1));
}

rt_file* get_buffered_file(rt_file* file)
{
    if (!file)
        return nullptr;
    buffered_state* state = new buffered_state;
    if (!state)
        return nullptr;
    state->file = file;
    // The window begins at the file's current position, not at zero. While the wrapper is in use,
    // moving the file directly would break the position sums that buffered_state relies on.
    state->start = file->get_position();
    rt_file* buffered = new rt_file(state, buffered_read, buffered_write, buffered_seek, buffered_seek_to_end,
                                    buffered_tell, buffered_get_eof, buffered_close);
    if (!buffered)
        delete state;
    return buffered;
}

} // namespace flint
