// The runtime's file: an opaque data pointer and a table of callbacks. Files
// opened by path go through the host's file callbacks (the engine's file
// system in the game, stdio in tests); memory files, a read-ahead window and
// the zlib inflater are built on the same table.
#pragma once

#include "flash/base/membuf.h"
#include "flash/flint_allocator.h"

#include <cstdio>

namespace flint
{

using read_func = int (*)(void* dst, int bytes, void* data);
using write_func = int (*)(const void* src, int bytes, void* data);
using seek_func = int (*)(int position, void* data);
using seek_to_end_func = int (*)(void* data);
using tell_func = int (*)(const void* data);
using get_eof_func = bool (*)(void* data);
using close_func = int (*)(void* data);
using open_func = void* (*)(const char* path, const char* mode);

// The host's file callbacks, reached by the path constructor.
struct host_file_callbacks
{
    open_func open = nullptr;
    read_func read = nullptr;
    write_func write = nullptr;
    seek_func seek = nullptr;
    seek_to_end_func seek_to_end = nullptr;
    tell_func tell = nullptr;
    get_eof_func get_eof = nullptr;
    close_func close = nullptr;
};

// Installs the host's callbacks; until then every path fails to open.
void register_host_file_callbacks(const host_file_callbacks& callbacks);
const host_file_callbacks& get_host_file_callbacks();

class rt_file
{
public:
    FLINT_RUNTIME_ALLOCATED

    enum error_code
    {
        NO_ERROR = 0,
        OPEN_FAILED = 1,
        SEEK_FAILED = 4,
        CLOSE_FAILED = 5,
    };
    enum memory_buffer_enum
    {
        memory_buffer
    };

    rt_file(void* data, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
            tell_func tell, get_eof_func get_eof, close_func close);
    rt_file(FILE* file, bool autoclose);
    // Opens through the host's callbacks; get_error() is 1 when that failed.
    rt_file(const char* path, const char* mode);
    // An empty, growable memory file.
    explicit rt_file(memory_buffer_enum);
    // A read-only memory file over the caller's bytes (not copied, not freed).
    rt_file(memory_buffer_enum, int size, const void* data);
    rt_file(const rt_file&) = delete;
    rt_file& operator=(const rt_file&) = delete;
    ~rt_file();

    int close();
    int get_error() const { return m_error; }
    void set_error(int error) { m_error = error; }

    // Every call on a closed or unopened file reads, writes and seeks nothing.
    int read_bytes(void* dst, int bytes) { return m_read ? m_read(dst, bytes, m_data) : 0; }
    int write_bytes(const void* src, int bytes) { return m_write ? m_write(src, bytes, m_data) : 0; }
    int set_position(int position) { return m_seek ? m_seek(position, m_data) : SEEK_FAILED; }
    int go_to_end() { return m_seek_to_end ? m_seek_to_end(m_data) : SEEK_FAILED; }
    int get_position() const { return m_tell ? m_tell(m_data) : 0; }
    bool get_eof() { return m_get_eof ? m_get_eof(m_data) : true; }

    // Fills the first count bytes of the buffer (-1: all of it; never more than
    // its size) until they came, the end, an error or a read that gives nothing.
    void read_fully(membuf& buffer, int count = -1);
    // Copies count bytes from src in 4096-byte chunks; returns the bytes
    // written, less than count when a write fell short.
    int copy_bytes(rt_file* src, int count);
    void copy_from(rt_file* src);
    // Appends the rest of this file to the buffer.
    void copy_to(membuf* dst);
    // Writes the text and its terminating zero.
    void write_string(const char* text);
    // Reads up to the terminator (replaced by 0; returns the characters before
    // it) or max bytes (dst[max - 1] = 0; returns -1).
    int read_string(char* dst, int max, char terminator);
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The storage of a memory file, null for other kinds.
    membuf* get_memory_buffer();

private:
    void* m_data = nullptr;
    open_func m_open = nullptr;
    read_func m_read = nullptr;
    write_func m_write = nullptr;
    seek_func m_seek = nullptr;
    seek_to_end_func m_seek_to_end = nullptr;
    tell_func m_tell = nullptr;
    get_eof_func m_get_eof = nullptr;
    close_func m_close = nullptr;
    int m_error = NO_ERROR;
};

// A 4096-byte read-ahead window over the file, which stays open and owned by
// its caller; null when memory ran out.
rt_file* get_buffered_file(rt_file* file);

} // namespace flint
