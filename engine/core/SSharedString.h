#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace travik::core
{

namespace detail
{

// The heap's view of one interned text.
struct SSharedStringHeapEntry
{
    // One interned text: the reference count followed inline by the text and
    // its terminating zero, in one block of its own.
    struct SData
    {
        std::atomic<std::int32_t> ReferenceCount{0};

        const char* getText() const { return reinterpret_cast<const char*>(this) + sizeof(SData); }

        // Null for a null text, the shared empty entry for "", the interned
        // entry for a known text, otherwise (with create) a new entry with
        // count 0, or null (without create or outside the heap's lifetime).
        // The count is left unchanged; a caller that keeps the entry must
        // already hold a reference or take one through SSharedString.
        static SData* get(const char* text, bool create);
        // Removes an entry whose last reference is gone from the heap and
        // frees it.
        static void release(SData* entry);
    };
};

} // namespace detail

// Engine initialisation step of the shared-string heap, and its one-time
// registration (whichever module registers first puts the heap's step first).
void initSharedStringHeap(bool start);
void registerSharedStringHeapInit();

// Whether the heap exists: between the engine's first init and its last
// exit. Outside it no text can be interned.
bool isSharedStringHeapActive();
// Number of texts interned in the heap (0 outside the heap's lifetime).
std::size_t getSharedStringCount();

// An interned, reference-counted name: equal texts share one entry, so names
// compare by pointer. Interning, copying and releasing are safe from several
// threads at once; one SSharedString object is used by one thread at a time.
class SSharedString
{
public:
    using SData = detail::SSharedStringHeapEntry::SData;

    SSharedString() = default;
    SSharedString(const char* text) { *this = text; }
    SSharedString(const SSharedString& other) : m_data(other.m_data) { grab(m_data); }
    SSharedString(SSharedString&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    ~SSharedString() { drop(m_data); }

    SSharedString& operator=(const char* text);
    SSharedString& operator=(const SSharedString& other);
    SSharedString& operator=(SSharedString&& other) noexcept;

    // The text, or null when the string holds nothing.
    const char* get() const { return m_data != nullptr ? m_data->getText() : nullptr; }
    // The text, or "" when the string holds nothing.
    const char* c_str() const { return m_data != nullptr ? m_data->getText() : ""; }
    bool empty() const { return m_data == nullptr || m_data->getText()[0] == '\0'; }
    const SData* getData() const { return m_data; }

    bool operator==(const SSharedString& other) const { return m_data == other.m_data; }
    // Plain byte order of the texts; a string holding nothing comes first.
    bool operator<(const SSharedString& other) const;

private:
    static void grab(SData* data);
    static void drop(SData* data);

    SData* m_data = nullptr;
};

// With a null text: true when the string holds nothing. Otherwise true when the
// string holds exactly this text.
bool operator==(const SSharedString& string, const char* text);

} // namespace travik::core
