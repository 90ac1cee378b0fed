// The runtime's containers: a growable array whose elements move bytewise
// when it reallocates, and an open-addressing hash table whose collision
// chains live inside one block. Memory comes from the runtime allocator.
#pragma once

#include "flash/base/rt_string.h"
#include "flash/flint_allocator.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace flint
{

// Elements 0 to m_size - 1 are constructed and the room from there to m_capacity is raw memory;
// the methods keep that split with placement new and explicit destructor calls. Growth and remove
// shift elements without running a copy or move constructor, so T must not hold pointers into
// itself. Indexing and back() check no bounds.
template <class T>
class array
{
public:
    array() = default;
    // An array over a buffer that belongs to somebody else: it never grows,
    // shrinks or frees it.
    array(T* external_buffer, int capacity)
        : m_buffer(external_buffer), m_capacity(capacity > 0 ? capacity : 0), m_external(true)
    {
    }
    // Starts from the member defaults, so the copy owns its buffer even when the other array is
    // external.
    array(const array& other) { *this = other; }
    ~array() { release_buffer(); }

    array& operator=(const array& other)
    {
        if (&other == this)
            return *this;
        resize(other.m_size);
        // resize may stop short when memory runs out or the buffer is external, so the loop is
        // bounded by the size really reached and the elements beyond it are left out.
        for (int k = 0; k < m_size && k < other.m_size; ++k)
            m_buffer[k] = other.m_buffer[k];
        return *this;
    }

    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    T& operator[](int index) { return m_buffer[index]; }
    const T& operator[](int index) const { return m_buffer[index]; }
    T& back() { return m_buffer[m_size - 1]; }
    const T& back() const { return m_buffer[m_size - 1]; }
    T* data() { return m_buffer; }
    const T* data() const { return m_buffer; }

    // Sets the capacity to exactly this number, up or down, and leaves m_size alone. A caller that
    // goes below the size must destroy the elements first, as release_buffer does before
    // reserve(0).
    void reserve(int new_capacity)
    {
        if (m_external || new_capacity < 0)
            return;
        if (new_capacity == 0)
        {
            free_internal(m_buffer, sizeof(T) * static_cast<std::size_t>(m_capacity));
            m_buffer = nullptr;
            m_capacity = 0;
            return;
        }
        void* grown = realloc_internal(m_buffer, sizeof(T) * static_cast<std::size_t>(new_capacity),
                                       sizeof(T) * static_cast<std::size_t>(m_capacity));
        if (!grown)
            return; // out of memory: the old buffer stays
        m_buffer = static_cast<T*>(grown);
        m_capacity = new_capacity;
    }

    // Shrinking and pushing into spare room are inline; growing is not.
    [[gnu::always_inline]] void resize(int new_size)
    {
        if (new_size <= m_size)
        {
            if (new_size < 0)
                return;
            // Only the elements end here; the capacity stays for later pushes.
            for (int k = new_size; k < m_size; ++k)
                m_buffer[k].~T();
            m_size = new_size;
            return;
        }
        if (new_size <= m_capacity)
        {
            // The room may hold bytes of destroyed elements, so each new element is
            // value-initialized; an int, for example, comes out as 0.
            for (int k = m_size; k < new_size; ++k)
                new (&m_buffer[k]) T();
            m_size = new_size;
            return;
        }
        grow_to(new_size);
    }

    // Sets the size within the capacity for a caller that has itself built
    // (or destroyed) the elements between the old and the new size.
    [[gnu::always_inline]] void set_size_unchecked(int new_size) { m_size = new_size; }

    // Drops the last element; the array must not be empty.
    [[gnu::always_inline]] void pop_back()
    {
        --m_size;
        m_buffer[m_size].~T();
    }

    // With spare room the value may safely be an element of this array, since nothing moves. When
    // the array cannot grow, the value is dropped without a sign, so a caller that must know
    // compares size() or uses emplace_back.
    [[gnu::always_inline]] void push_back(const T& value)
    {
        if (m_size < m_capacity)
        {
            new (&m_buffer[m_size]) T(value);
            ++m_size;
            return;
        }
        push_back_grown(value);
    }

    // Constructs a new last element from the arguments; false when there
    // was no memory for it.
    template <class... Args>
    [[gnu::always_inline]] bool emplace_back(const Args&... args)
    {
        if (m_size >= m_capacity)
            return emplace_back_grown(T(args...));
        new (&m_buffer[m_size]) T(args...);
        ++m_size;
        return true;
    }

    // Keeps the order of the remaining elements, at the cost of shifting everything behind the
    // index; an index out of range is ignored.
    void remove(int index)
    {
        if (index < 0 || index >= m_size)
            return;
        if (m_size == 1)
        {
            resize(0);
            return;
        }
        m_buffer[index].~T();
        // Of 5 elements, remove(1) slides the last 3 down by one. The bytes left in the old last
        // place now belong to the element before it, so no destructor may run on them.
        std::memmove(static_cast<void*>(m_buffer + index), static_cast<const void*>(m_buffer + index + 1),
                     sizeof(T) * static_cast<std::size_t>(m_size - index - 1));
        --m_size;
    }

    void clear() { resize(0); }

    // Unlike clear, which keeps the buffer for reuse, this also gives the memory back. An external
    // buffer only has its elements destroyed and stays attached.
    void release_buffer()
    {
        resize(0);
        if (!m_external && m_buffer)
            reserve(0);
    }

private:
    [[gnu::noinline]] void grow_to(int new_size)
    {
        if (new_size > m_capacity)
            reserve(grown_capacity(new_size));
        // Never construct past the buffer (an external buffer, no memory).
        if (new_size > m_capacity)
            new_size = m_capacity;
        for (int k = m_size; k < new_size; ++k)
            new (&m_buffer[k]) T();
        m_size = new_size;
    }

    // The element was made before the buffer moves: its arguments may have
    // lain in this array's buffer.
    [[gnu::noinline]] bool emplace_back_grown(const T& made)
    {
        reserve(grown_capacity(m_size + 1));
        if (m_size >= m_capacity)
            return false;
        new (&m_buffer[m_size]) T(made);
        ++m_size;
        return true;
    }

    [[gnu::noinline]] void push_back_grown(const T& value)
    {
        const int n = m_size + 1;
        // The value may be one of this array's own elements.
        if (&value >= m_buffer && &value < m_buffer + m_size)
        {
            // Growing may free the buffer the value lies in. The copy lies outside it, so the
            // second call passes this test and goes on to grow.
            T copy(value);
            push_back_grown(copy);
            return;
        }
        reserve(grown_capacity(n));
        if (n > m_capacity)
            return;
        new (&m_buffer[m_size]) T(value);
        m_size = n;
    }

    // n + n / 2, kept within what an int counts.
    static int grown_capacity(int n)
    {
        // For n = 7 this gives 7 + 3 = 10. The sum is made in 64 bits because 2,000,000,000 would
        // give 3,000,000,000, which is cut to the largest int.
        const long long grown = static_cast<long long>(n) + n / 2;
        return grown > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(grown);
    }

    T* m_buffer = nullptr;
    int m_size = 0;
    int m_capacity = 0;
    // Set only by the constructor that takes a buffer; reserve checks it, which is what stops
    // growing and freeing.
    bool m_external = false;
};

// Hash functors: each gives a 32-bit hash value.

// Over the key's bytes in memory, last byte first.
template <class T>
struct fixed_size_hash
{
    // Each step multiplies h by 65599 (65536 + 64 - 1) and adds a byte. Padding bytes count as
    // well, so keys that compare equal must also be equal byte for byte, or a lookup misses them.
    int operator()(const T& key) const
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
        std::uint32_t h = 5381;
        for (std::size_t k = sizeof(T); k-- > 0;)
            h = (h << 16) + (h << 6) - h + bytes[k];
        return static_cast<int>(h);
    }
};

// Case-sensitive, all 32 bits, computed on every call.
template <class T>
struct string_hash_functor
{
    int operator()(const T& key) const
    {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(key.c_str());
        std::uint32_t h = 5381;
        for (int k = key.size() - 1; k >= 0; --k)
            h = (h * 33) ^ text[k];
        return static_cast<int>(h);
    }
};

// The key's cached case-insensitive hash.
template <class T>
struct stringi_hash_functor
{
    int operator()(const T& key) const { return key.get_hashi(); }
};

// Hashes the string that the key points to, not the pointer, so m_string must not be null.
template <class P>
struct string_pointer_hash_functor
{
    int operator()(const P& key) const { return key.m_string->get_hashi(); }
};

// The entry count is a power of two, so hash & size_mask gives a key's home entry. A chain starts
// at its home and links only keys of that home; a key found in a foreign home entry is moved out
// when the rightful one arrives. K and V are moved as bytes then, so neither may hold pointers
// into itself. Without a block the table is empty.
template <class K, class V, class H = fixed_size_hash<K>>
class hash
{
public:
    struct entry
    {
        int next_in_chain; // -2 empty, -1 end of chain
        int hash_value;    // -1 marks a tombstone
        K first;
        V second;

        bool is_empty() const { return next_in_chain == -2; }
        bool is_tombstone() const { return hash_value == -1; }
        bool is_live() const { return !is_empty() && !is_tombstone(); }
    };

    // Walks the entries by index, so the order is that of the block. remove leaves the other
    // entries in place, but add may move an entry or rehash the table, after which an index can
    // stand for another key.
    class iterator
    {
    public:
        iterator(const hash* table, int index) : m_hash(const_cast<hash*>(table)), m_index(index) { skip(); }
        entry& operator*() const { return m_hash->entry_at(m_index); }
        entry* operator->() const { return &m_hash->entry_at(m_index); }
        iterator& operator++()
        {
            ++m_index;
            skip();
            return *this;
        }
        bool operator==(const iterator& other) const { return m_hash == other.m_hash && m_index == other.m_index; }
        bool operator!=(const iterator& other) const { return !(*this == other); }
        const K& get_key() const { return (**this).first; }
        V& get_value() const { return (**this).second; }
        int index() const { return m_index; }

    private:
        // Stops at the first live entry from m_index on, or at the entry total, which is the value
        // end() holds. With no block the total is 0 and no entry is read.
        void skip()
        {
            const int end = m_hash->entry_total();
            while (m_index < end && !m_hash->entry_at(m_index).is_live())
                ++m_index;
            if (m_index >= end)
                m_index = end;
        }
        hash* m_hash;
        int m_index;
    };

    hash() = default;
    hash(const hash&) = delete;
    hash& operator=(const hash&) = delete;
    // Takes over the block; the source is left as an empty table that can be used again.
    hash(hash&& other) noexcept : m_table(other.m_table) { other.m_table = nullptr; }
    ~hash() { clear(); }

    int size() const { return m_table ? m_table->entry_count : 0; }
    // The number of entries of the block (0 when there is none).
    int entry_total() const { return m_table ? m_table->size_mask + 1 : 0; }
    const entry& entry_at(int index) const { return entries()[index]; }
    entry& entry_at(int index) { return entries()[index]; }

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, entry_total()); }
    iterator find(const K& key) const
    {
        const int index = find_index(key);
        return index < 0 ? end() : iterator(this, index);
    }

    int find_index(const K& key) const
    {
        if (!m_table)
            return -1;
        const int h = hash_of(key);
        const int mask = m_table->size_mask;
        const int home = h & mask;
        const entry* e = &entries()[home];
        if (e->is_empty())
            return -1;
        // A live entry from another chain sits here, so no key of this home exists: add would have
        // moved that entry away. A tombstone does not end the search, as its link still leads to
        // the rest of the chain.
        if (!e->is_tombstone() && (e->hash_value & mask) != home)
            return -1;
        int index = home;
        // Chains are acyclic; the bound only guards against a damaged table.
        for (int steps = 0; steps <= mask; ++steps)
        {
            e = &entries()[index];
            // A tombstone's hash of -1 never equals h, because hash_of does not return -1; its
            // destroyed key is therefore never compared.
            if (e->hash_value == h && e->first == key)
                return index;
            if (e->next_in_chain < 0)
                return -1;
            index = e->next_in_chain;
        }
        return -1;
    }

    // A null value pointer just asks whether the key is present; on a miss *value is left
    // untouched.
    bool get(const K& key, V* value) const
    {
        const int index = find_index(key);
        if (index < 0)
            return false;
        if (value)
            *value = entries()[index].second;
        return true;
    }

    void set(const K& key, const V& value)
    {
        const int index = find_index(key);
        if (index >= 0)
            entries()[index].second = value;
        else
            add(key, value);
    }

    // An absent key is added with a default V and then looked up again, because add does not
    // report where it put the entry. The reference holds only until the next add, which may move
    // entries.
    V& operator[](const K& key)
    {
        int index = find_index(key);
        if (index < 0)
        {
            add(key, V());
            index = find_index(key);
        }
        return entries()[index].second;
    }

    // Inserts without looking for the key: callers add only absent keys.
    void add(const K& key, const V& value)
    {
        if (!m_table)
            set_raw_capacity(8);
        else if (static_cast<long long>(m_table->entry_count) * 3 > static_cast<long long>(m_table->size_mask + 1) * 2)
            set_raw_capacity(doubled_total());
        if (!m_table)
            return; // out of memory

        // The table doubles once more than two thirds are live: with 8 entries, the seventh key
        // finds 6 * 3 = 18 over 8 * 2 = 16 and the table goes to 16 first.
        const int h = hash_of(key);
        int mask = m_table->size_mask;
        int natural = h & mask;
        entry* e = &entries()[natural];
        if (e->is_empty())
        {
            construct(natural, key, value, h, -1);
            ++m_table->entry_count;
            return;
        }
        if (e->is_tombstone())
        {
            // A tombstone stands only at the home of its own chain, so the new key belongs to that
            // chain and takes over its link.
            construct(natural, key, value, h, e->next_in_chain);
            ++m_table->entry_count;
            return;
        }

        int blank = find_blank(natural);
        if (blank < 0)
        {
            // Tombstones fill every entry that live ones do not: doubling
            // rehashes the live entries and leaves the tombstones behind.
            set_raw_capacity(doubled_total());
            if (entry_total() == mask + 1)
                return; // out of memory, or no larger table
            add(key, value);
            return;
        }

        const int chain = e->hash_value & mask;
        if (chain == natural)
        {
            // The new key becomes the head and the old head its follower. With mask 7, hash 11
            // sits at 3; hash 19 also has home 3, so 11 moves to blank entry 4 and 19 takes 3 with
            // a link to 4.
            move_entry(blank, natural);
            construct(natural, key, value, h, blank);
        }
        else
        {
            // The occupant belongs to another chain: find the entry that links to it, so the link
            // can follow the move. With mask 7, hash 11 at 4 is linked from 3; when hash 12
            // arrives, 11 moves to 5, entry 3 links to 5, and 12 starts its own chain at 4.
            int predecessor = chain;
            for (int steps = 0; steps <= mask && entries()[predecessor].next_in_chain != natural; ++steps)
                predecessor = entries()[predecessor].next_in_chain;
            move_entry(blank, natural);
            entries()[predecessor].next_in_chain = blank;
            construct(natural, key, value, h, -1);
        }
        ++m_table->entry_count;
    }

    void remove(const K& key)
    {
        const int index = find_index(key);
        if (index < 0)
            return;
        const int mask = m_table->size_mask;
        entry* e = &entries()[index];
        const int chain = e->hash_value & mask;
        if (chain == index)
        {
            // destroy ends only the key and the value; the link and the hash remain readable
            // below.
            destroy(index);
            if (e->next_in_chain == -1)
            {
                e->next_in_chain = -2;
                e->hash_value = 0;
            }
            else
                e->hash_value = -1;
        }
        else
        {
            // An entry away from its home is never the start of a chain, so its predecessor can
            // skip over it and the entry becomes truly empty.
            int predecessor = chain;
            for (int steps = 0; steps <= mask && entries()[predecessor].next_in_chain != index; ++steps)
                predecessor = entries()[predecessor].next_in_chain;
            entries()[predecessor].next_in_chain = e->next_in_chain;
            destroy(index);
            e->next_in_chain = -2;
            e->hash_value = 0;
        }
        --m_table->entry_count;
    }

    void clear()
    {
        if (!m_table)
            return;
        const int total = entry_total();
        for (int k = 0; k < total; ++k)
        {
            entry& e = entries()[k];
            if (e.is_live())
                destroy(k);
            e.next_in_chain = -2;
        }
        free_internal(m_table);
        m_table = nullptr;
    }

    // Leaves room for n keys under the two-thirds limit: n = 10 asks for 15 entries and gets 16,
    // which take 10 keys without growing.
    void set_capacity(int n) { set_raw_capacity(static_cast<int>(static_cast<long long>(n) * 3 / 2)); }

    void set_raw_capacity(int n)
    {
        if (n <= 0)
        {
            clear();
            return;
        }
        int total = 4;
        while (total < n && total < (1 << 30))
            total *= 2;
        if (m_table && entry_total() == total)
            return;

        // The live entries are added afresh, since their homes depend on the mask. A total too
        // small for them makes fresh grow on its own while it is filled.
        hash fresh;
        fresh.m_table = allocate_table(total);
        if (!fresh.m_table)
            return; // out of memory: the table stays as it was
        const int old_total = entry_total();
        for (int k = 0; k < old_total; ++k)
        {
            entry& e = entries()[k];
            if (!e.is_live())
                continue;
            fresh.add(e.first, e.second);
            destroy(k);
            e.next_in_chain = -2;
            e.hash_value = 0;
        }
        if (m_table)
            free_internal(m_table);
        m_table = fresh.m_table;
        // Keeps the destructor of fresh from clearing the block that this table now owns.
        fresh.m_table = nullptr;
    }

private:
    struct table
    {
        int entry_count;
        int size_mask;
    };
    // The header size rounded up to the alignment of an entry: a header of 8 bytes and an
    // alignment of 16 give (8 + 15) / 16 * 16 = 16.
    static constexpr std::size_t k_entries_offset = (sizeof(table) + alignof(entry) - 1) / alignof(entry) * alignof(entry);

    int doubled_total() const { return entry_total() >= (1 << 30) ? (1 << 30) : entry_total() * 2; }

    static int hash_of(const K& key)
    {
        const int h = H()(key);
        // -1 is reserved for tombstones, so a key that hashes to it gets another fixed value, the
        // same on every call.
        return h == -1 ? static_cast<int>(0xFFFF7FFF) : h;
    }

    entry* entries() const
    {
        return reinterpret_cast<entry*>(reinterpret_cast<char*>(m_table) + k_entries_offset);
    }

    // Only the links and hashes are set; keys and values stay raw memory until construct builds
    // them.
    static table* allocate_table(int total)
    {
        void* block = malloc_internal(k_entries_offset + sizeof(entry) * static_cast<std::size_t>(total));
        if (!block)
            return nullptr;
        table* t = static_cast<table*>(block);
        t->entry_count = 0;
        t->size_mask = total - 1;
        entry* e = reinterpret_cast<entry*>(static_cast<char*>(block) + k_entries_offset);
        for (int k = 0; k < total; ++k)
        {
            e[k].next_in_chain = -2;
            e[k].hash_value = 0;
        }
        return t;
    }

    // Probes forward from the home and wraps at the end. Tombstones are passed over, because they
    // still hold the start of a chain.
    int find_blank(int natural) const
    {
        const int mask = m_table->size_mask;
        for (int j = (natural + 1) & mask; j != natural; j = (j + 1) & mask)
            if (entries()[j].is_empty())
                return j;
        return -1;
    }

    // The entry must hold no live key or value, since neither is destroyed first: it is empty, a
    // tombstone, or has just been moved away.
    void construct(int index, const K& key, const V& value, int h, int next)
    {
        entry& e = entries()[index];
        new (&e.first) K(key);
        new (&e.second) V(value);
        e.hash_value = h;
        e.next_in_chain = next;
    }

    void destroy(int index)
    {
        entry& e = entries()[index];
        e.first.~K();
        e.second.~V();
    }

    // Entries move bytewise, as array elements do.
    void move_entry(int to, int from)
    {
        std::memcpy(static_cast<void*>(&entries()[to]), static_cast<const void*>(&entries()[from]), sizeof(entry));
    }

    table* m_table = nullptr;
};

template <class V>
using string_hash = hash<rt_string, V, string_hash_functor<rt_string>>;
template <class V>
using stringi_hash = hash<rt_stringi, V, stringi_hash_functor<rt_stringi>>;

template <class T>
void swap(T* a, T* b)
{
    T temporary = *a;
    *a = *b;
    *b = temporary;
}

} // namespace flint
