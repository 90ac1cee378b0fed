// A growable byte buffer whose storage grows in multiples of 256 bytes, or a
// read-only view over somebody else's bytes.
#pragma once

#include "flash/base/rt_string.h"

namespace flint
{

class membuf
{
public:
    enum read_only_enum
    {
        read_only
    };

    membuf() = default;
    membuf(const void* data, int size);
    membuf(const membuf& other);
    explicit membuf(const rt_string& text);
    // A view: the bytes are neither copied nor ever freed or resized.
    membuf(read_only_enum, const void* data, int size);
    ~membuf();

    membuf& operator=(const membuf& other);
    bool operator==(const membuf& other) const;
    bool operator!=(const membuf& other) const { return !(*this == other); }

    // The smallest multiple of 256 that is at least n (256 for 0); -1 when
    // that does not fit an int.
    static int capacity(int n);

    int size() const { return m_size; }
    int get_capacity() const { return m_capacity; }
    bool is_read_only() const { return m_read_only; }
    void* data() { return m_data; }
    const void* data() const { return m_data; }

    // Grows or shrinks the bytes in use; storage grows by capacity(n). False
    // (nothing changed) for a read-only view, a size out of range or no memory.
    bool resize(int new_size);
    bool reserve(int new_capacity);
    bool append(const void* data, int size);
    bool append(const membuf& other) { return append(other.m_data, other.m_size); }
    bool append(const rt_string& text) { return append(text.c_str(), text.size()); }
    void shrink();

private:
    int m_size = 0;
    int m_capacity = 0;
    void* m_data = nullptr;
    bool m_read_only = false;
};

} // namespace flint
