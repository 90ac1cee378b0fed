// The runtime's string: text of up to 14 bytes lives inline, longer text in a
// heap buffer of the runtime allocator. A case-insensitive hash is cached next
// to the text and travels with copies, so name lookups do not rehash.
#pragma once

#include <cstdint>
#include <type_traits>

namespace flint
{

class rt_string
{
public:
    // The empty string, the destructor and copies of short text are inline:
    // the interpreter makes and drops names on every action.
    rt_string() : m_hash_flags(k_hash_mask)
    {
        m_local.size = 1;
        m_local.buffer[0] = 0;
    }
    rt_string(const char* text);
    rt_string(const rt_string& other)
    {
        m_hash_flags = static_cast<std::uint32_t>(other.get_hashi()) & k_hash_mask;
        if (!other.is_heap())
            m_local = other.m_local;
        else
            copy_heap_text(other);
    }
    ~rt_string()
    {
        if (is_heap())
            free_heap();
    }

    rt_string& operator=(const char* text);
    rt_string& operator=(const rt_string& other)
    {
        if (!is_heap() && !other.is_heap())
        {
            m_local = other.m_local;
            const std::uint32_t hash = static_cast<std::uint32_t>(other.get_hashi()) & k_hash_mask;
            m_hash_flags = (m_hash_flags & ~(k_hash_mask | k_name_flags)) | hash;
            return *this;
        }
        return assign_slow(other);
    }
    rt_string& operator+=(const char* text);
    rt_string& operator+=(const rt_string& other) { return *this += other.c_str(); }

    bool operator==(const char* text) const;
    bool operator==(const rt_string& other) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator!=(const rt_string& other) const { return !(*this == other); }

    int size() const { return is_heap() ? static_cast<int>(m_heap.length_plus_one) - 1 : m_local.size - 1; }
    int length() const { return size(); }
    const char* c_str() const { return is_heap() ? m_heap.buffer : m_local.buffer; }
    // Writable text of size() bytes, for callers that resize and then fill.
    char* data() { return is_heap() ? m_heap.buffer : m_local.buffer; }
    // Heap capacity in bytes, 0 while the text lives inline.
    int heap_capacity() const { return is_heap() ? static_cast<int>(m_heap.capacity) : 0; }

    // Changes the length; new bytes are left for the caller to fill and the
    // cached hash is not touched. False (text unchanged) when the length is
    // out of range or memory ran out.
    bool resize(int new_length);
    void erase(int position, int count);

    // The cached case-insensitive hash, computed on first use: 24 bits, read as
    // a signed number. Inline: every member look-up asks for it.
    int get_hashi() const
    {
        const std::uint32_t cached = m_hash_flags & k_hash_mask;
        return cached != k_hash_mask ? static_cast<int>(cached << 8) >> 8 : compute_hashi();
    }
    // Marks the cached hash as not computed (after the text was changed in place).
    void invalidate_hash() { m_hash_flags = (m_hash_flags | k_hash_mask) & ~k_name_flags; }

    // Whether the text holds ':' or '.', and so may be a variable path. An
    // interned (constant) string remembers the answer: its text never changes.
    bool may_be_path() const
    {
        if (m_hash_flags & k_name_checked)
            return (m_hash_flags & k_name_is_path) != 0;
        return check_path();
    }

    bool is_constant() const { return (m_hash_flags & k_constant_flag) != 0; }
    // An interned string known to hold no ':' or '.': a plain variable name.
    // One test once the string was looked at as a name.
    bool is_constant_plain_name() const
    {
        const std::uint32_t flags = m_hash_flags & (k_constant_flag | k_name_checked | k_name_is_path);
        if (flags == (k_constant_flag | k_name_checked))
            return true;
        return is_constant() && !may_be_path();
    }
    void set_constant(bool on);

    static int stricmp(const char* a, const char* b);
    static int utf8_char_count(const char* text, int byte_count);
    std::uint32_t utf8_char_at(int index) const;
    rt_string utf8_substring(int start, int end) const;
    rt_string utf8_to_lower() const;
    rt_string utf8_to_upper() const;
    void append_wide_char(std::uint32_t code);
    void append_wide_char(std::uint16_t code) { append_wide_char(static_cast<std::uint32_t>(code)); }
    static void encode_utf8_from_wchar(rt_string* target, const std::uint16_t* units);
    static void encode_utf8_from_wchar(rt_string* target, const std::uint32_t* units);

private:
    static constexpr std::uint32_t k_hash_mask = 0xFFFFFF;
    static constexpr std::uint32_t k_constant_flag = 1u << 24;
    static constexpr std::uint32_t k_name_checked = 1u << 25;
    static constexpr std::uint32_t k_name_is_path = 1u << 26;
    static constexpr std::uint32_t k_name_flags = k_name_checked | k_name_is_path;
    static constexpr int k_local_max = 14;

    bool is_heap() const { return m_local.size == -1; }
    void assign_text(const char* text, int length);
    void copy_heap_text(const rt_string& other);
    void free_heap();
    rt_string& assign_slow(const rt_string& other);
    bool check_path() const;
    int compute_hashi() const;
    template <class Unit>
    static void encode_units(rt_string* target, const Unit* units);

    struct local_form
    {
        std::int8_t size; // length + 1
        char buffer[15];
    };
    struct heap_form
    {
        std::int8_t marker; // always -1
        std::uint32_t length_plus_one;
        std::uint32_t capacity;
        char* buffer;
    };
    union
    {
        local_form m_local;
        heap_form m_heap;
    };
    mutable std::uint32_t m_hash_flags;
};

// A string compared and hashed without regard to ASCII case: the key of
// member, label and export tables.
class rt_stringi
{
public:
    rt_stringi() = default;
    rt_stringi(const char* text) : m_string(text) {}
    rt_stringi(const rt_string& text) : m_string(text) {}
    // The string itself seen as a case-insensitive key, without a copy, so
    // that an interned name keeps its identity (and its constant flag) in
    // member look-ups. A rt_stringi holds nothing but its string.
    static const rt_stringi& view(const rt_string& text) { return reinterpret_cast<const rt_stringi&>(text); }

    rt_stringi& operator=(const char* text)
    {
        m_string = text;
        return *this;
    }
    rt_stringi& operator=(const rt_string& text)
    {
        m_string = text;
        return *this;
    }

    bool operator==(const rt_stringi& other) const
    {
        return rt_string::stricmp(m_string.c_str(), other.m_string.c_str()) == 0;
    }
    bool operator==(const char* text) const { return rt_string::stricmp(m_string.c_str(), text ? text : "") == 0; }
    bool operator!=(const rt_stringi& other) const { return !(*this == other); }

    const char* c_str() const { return m_string.c_str(); }
    int size() const { return m_string.size(); }
    int get_hashi() const { return m_string.get_hashi(); }
    const rt_string& to_string() const { return m_string; }
    operator const rt_string&() const { return m_string; }

private:
    rt_string m_string;
};
static_assert(sizeof(rt_stringi) == sizeof(rt_string) && std::is_standard_layout_v<rt_stringi>);

// Key wrappers over interned strings: equal when the pointers are equal or the
// texts are, byte for byte (string_pointer) or ignoring case (stringi_pointer).
struct string_pointer
{
    const rt_string* m_string = nullptr;
    bool operator==(const string_pointer& other) const
    {
        return m_string == other.m_string || *m_string == *other.m_string;
    }
};

struct stringi_pointer
{
    const rt_string* m_string = nullptr;
    bool operator==(const stringi_pointer& other) const
    {
        return m_string == other.m_string || rt_string::stricmp(m_string->c_str(), other.m_string->c_str()) == 0;
    }
};

// A new string formatted like printf, cut to 499 bytes.
rt_string string_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace flint
