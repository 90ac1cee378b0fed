#include "engine/core/SSharedString.h"

#include "engine/core/InitializationSteps.h"
#include "engine/core/Printer.h"
#include "engine/core/memory/SAllocator.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace travik::core
{

namespace detail
{

namespace
{

using SData = SSharedStringHeapEntry::SData;

// The shared empty text: its count starts at 1, so balanced use never frees it.
struct SEmptyString
{
    SData Data{1};
    char Text[4] = {};
};
SEmptyString EmptyString;

// The hash_combine step applied to each character in turn, characters taken
// as signed bytes.
std::uint32_t hashText(const char* text)
{
    std::uint32_t h = 0;
    for (; *text != '\0'; ++text)
    {
        const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*text)));
        h ^= c + 0x9e3779b9u + (h << 6) + (h >> 2);
    }
    return h;
}

SData* createEntry(const char* text)
{
    const std::size_t length = std::strlen(text);
    const std::size_t size = std::max<std::size_t>(length + sizeof(SData) + 1, 8);
    auto* block = new (std::nothrow) std::byte[size]();
    if (block == nullptr)
    {
        return nullptr;
    }
    auto* entry = new (block) SData;
    std::memcpy(block + sizeof(SData), text, length);
    return entry;
}

void freeEntry(SData* entry)
{
    entry->~SData();
    delete[] reinterpret_cast<std::byte*>(entry);
}

// Hash set of the interned texts: 11 buckets at first, grown before the
// entry count would pass the bucket count (load factor 1.0).
class CSharedStringHeap
{
public:
    CSharedStringHeap() : m_buckets(11, nullptr) {}
    ~CSharedStringHeap()
    {
        for (SNode* chain : m_buckets)
        {
            freeChain(chain);
        }
    }
    CSharedStringHeap(const CSharedStringHeap&) = delete;
    CSharedStringHeap& operator=(const CSharedStringHeap&) = delete;

    std::size_t size() const { return m_count; }

    SData* find(const char* text, std::uint32_t hash) const
    {
        for (SNode* node = m_buckets[hash % m_buckets.size()]; node != nullptr; node = node->Next)
        {
            if (node->Hash == hash && std::strcmp(node->Data->getText(), text) == 0)
            {
                return node->Data;
            }
        }
        return nullptr;
    }

    SData* insert(const char* text, std::uint32_t hash)
    {
        SData* entry = createEntry(text);
        if (entry == nullptr)
        {
            return nullptr;
        }
        if (m_count + 1 > m_buckets.size())
        {
            rehash(m_buckets.size() * 2 + 1);
        }
        SNode*& head = m_buckets[hash % m_buckets.size()];
        head = new (m_nodes.allocate(1)) SNode{head, entry, hash};
        ++m_count;
        return entry;
    }

    // An entry left over from an earlier heap is simply not found.
    void erase(const SData* entry, std::uint32_t hash)
    {
        for (SNode** link = &m_buckets[hash % m_buckets.size()]; *link != nullptr; link = &(*link)->Next)
        {
            SNode* node = *link;
            if (node->Data != entry)
            {
                continue;
            }
            *link = node->Next;
            m_nodes.deallocate(node, 1);
            --m_count;
            return;
        }
    }

private:
    struct SNode
    {
        SNode* Next;
        SData* Data;
        std::uint32_t Hash;
    };

    void rehash(std::size_t bucketCount)
    {
        std::vector<SNode*, SAllocator<SNode*>> buckets(bucketCount, nullptr);
        for (SNode* chain : m_buckets)
        {
            while (chain != nullptr)
            {
                SNode* next = chain->Next;
                SNode*& head = buckets[chain->Hash % bucketCount];
                chain->Next = head;
                head = chain;
                chain = next;
            }
        }
        m_buckets.swap(buckets);
    }

    void freeChain(SNode* node)
    {
        while (node != nullptr)
        {
            SNode* next = node->Next;
            m_nodes.deallocate(node, 1);
            node = next;
        }
    }

    std::vector<SNode*, SAllocator<SNode*>> m_buckets;
    SAllocator<SNode> m_nodes;
    std::size_t m_count = 0;
};

// The heap exists between the engine's first init and its last exit. The
// worker thread shares names with the main thread, so every use of the heap,
// and every count change that may create or end an entry, holds the lock.
CSharedStringHeap* SharedStringHeap = nullptr;
std::mutex SharedStringHeapLock;

SData* lookUp(const char* text, bool create)
{
    if (SharedStringHeap == nullptr)
    {
        return nullptr;
    }
    const std::uint32_t hash = hashText(text);
    SData* entry = SharedStringHeap->find(text, hash);
    if (entry != nullptr || !create)
    {
        return entry;
    }
    return SharedStringHeap->insert(text, hash);
}

void releaseLocked(SData* entry)
{
    if (SharedStringHeap != nullptr)
    {
        SharedStringHeap->erase(entry, hashText(entry->getText()));
    }
    freeEntry(entry);
}

// Looks the text up (creating it) and takes a reference, in one step, so that
// no other thread can end the entry in between.
SData* acquire(const char* text)
{
    if (text == nullptr)
    {
        return nullptr;
    }
    if (text[0] == '\0')
    {
        EmptyString.Data.ReferenceCount.fetch_add(1, std::memory_order_relaxed);
        return &EmptyString.Data;
    }
    const std::lock_guard<std::mutex> guard(SharedStringHeapLock);
    SData* entry = lookUp(text, true);
    if (entry != nullptr)
    {
        entry->ReferenceCount.fetch_add(1, std::memory_order_relaxed);
    }
    return entry;
}

} // namespace

SData* SSharedStringHeapEntry::SData::get(const char* text, bool create)
{
    if (text == nullptr)
    {
        return nullptr;
    }
    if (text[0] == '\0')
    {
        return &EmptyString.Data;
    }
    const std::lock_guard<std::mutex> guard(SharedStringHeapLock);
    return lookUp(text, create);
}

void SSharedStringHeapEntry::SData::release(SData* entry)
{
    if (entry == &EmptyString.Data)
    {
        return;
    }
    const std::lock_guard<std::mutex> guard(SharedStringHeapLock);
    releaseLocked(entry);
}

} // namespace detail

namespace
{

bool SharedStringHeapStepRegistered = false;

const bool SharedStringHeapRegistration = (registerSharedStringHeapInit(), true);

} // namespace

void initSharedStringHeap(bool start)
{
    using detail::SharedStringHeap;
    if (start)
    {
        const std::lock_guard<std::mutex> guard(detail::SharedStringHeapLock);
        if (SharedStringHeap == nullptr)
        {
            SharedStringHeap = new (std::nothrow) detail::CSharedStringHeap;
        }
        return;
    }
    detail::CSharedStringHeap* heap = nullptr;
    {
        const std::lock_guard<std::mutex> guard(detail::SharedStringHeapLock);
        std::swap(heap, SharedStringHeap);
    }
    if (heap == nullptr)
    {
        return;
    }
    // Entries still held are left to their holders; their last release frees
    // them without the heap.
    if (heap->size() != 0)
    {
        os::Printer::log("Shared string objects not properly cleaned up", ELL_ERROR);
    }
    delete heap;
}

void registerSharedStringHeapInit()
{
    if (SharedStringHeapStepRegistered)
    {
        return;
    }
    SharedStringHeapStepRegistered = true;
    registerInitStep(initSharedStringHeap);
}

bool isSharedStringHeapActive()
{
    const std::lock_guard<std::mutex> guard(detail::SharedStringHeapLock);
    return detail::SharedStringHeap != nullptr;
}

std::size_t getSharedStringCount()
{
    const std::lock_guard<std::mutex> guard(detail::SharedStringHeapLock);
    return detail::SharedStringHeap != nullptr ? detail::SharedStringHeap->size() : 0;
}

SSharedString& SSharedString::operator=(const char* text)
{
    SData* previous = m_data;
    m_data = detail::acquire(text);
    drop(previous);
    return *this;
}

SSharedString& SSharedString::operator=(const SSharedString& other)
{
    SData* previous = m_data;
    m_data = other.m_data;
    grab(m_data);
    drop(previous);
    return *this;
}

SSharedString& SSharedString::operator=(SSharedString&& other) noexcept
{
    if (this != &other)
    {
        drop(m_data);
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    return *this;
}

bool SSharedString::operator<(const SSharedString& other) const
{
    if (m_data == other.m_data)
    {
        return false;
    }
    if (m_data == nullptr || other.m_data == nullptr)
    {
        return m_data == nullptr;
    }
    return std::strcmp(m_data->getText(), other.m_data->getText()) < 0;
}

void SSharedString::grab(SData* data)
{
    if (data != nullptr)
    {
        data->ReferenceCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void SSharedString::drop(SData* data)
{
    if (data == nullptr)
    {
        return;
    }
    if (data == &detail::EmptyString.Data)
    {
        data->ReferenceCount.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    // Dropping a reference that is not the last needs no lock; the last one
    // is dropped under the lock so that a concurrent lookup either takes its
    // reference before or finds the entry gone.
    std::int32_t count = data->ReferenceCount.load(std::memory_order_relaxed);
    while (count > 1)
    {
        if (data->ReferenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        {
            return;
        }
    }
    const std::lock_guard<std::mutex> guard(detail::SharedStringHeapLock);
    if (data->ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        detail::releaseLocked(data);
    }
}

bool operator==(const SSharedString& string, const char* text)
{
    const char* own = string.get();
    if (text == nullptr || own == nullptr)
    {
        return own == text;
    }
    return std::strcmp(own, text) == 0;
}

} // namespace travik::core
