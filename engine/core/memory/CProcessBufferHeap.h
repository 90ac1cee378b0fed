#pragma once

#include "engine/core/ILogger.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace travik::core
{

// A stack-like scratch heap owned by one thread, for short-lived buffers that
// are given back in roughly the order they were taken. The arena is a run of
// 32-bit words cut into blocks: a header word holding the block's length in
// words (negative while the block is free), the payload, and a trailer word
// repeating the header. Everything from the top to the end is free. Freed
// blocks merge with free neighbours, and a freed block at the top moves the
// top back at once. A request that does not fit falls back to the general
// heap while excess is enabled.
//
// Every block spans an even number of words and the arena's first payload
// starts 8 bytes into its allocation, so payloads stay 8-byte aligned for the
// pointers and 64-bit values that callers keep in them.
class CProcessBufferHeap
{
public:
    enum E_SET_SIZE_RESULT : int
    {
        ESSR_DONE = 0,
        ESSR_REFUSED = 1,
        ESSR_OUT_OF_MEMORY = 2
    };

    explicit CProcessBufferHeap(std::int32_t defaultSize = 0);
    ~CProcessBufferHeap();
    CProcessBufferHeap(const CProcessBufferHeap&) = delete;
    CProcessBufferHeap& operator=(const CProcessBufferHeap&) = delete;

    // A block of at least size bytes (not zero-filled when it comes from the
    // arena, zero-filled when it overflows to the general heap), or null.
    void* alloc(std::size_t size);
    // Gives back a block from alloc on this heap (null allowed).
    void release(void* block);
    // Resizes the arena; refused while blocks are held unless forced (the
    // held blocks then become invalid). Size 0 frees the arena.
    int setSize(std::size_t bytes, bool force);
    // Logs every allocated block to the logger (when not null) and returns
    // how many there are.
    int dump(ILogger* logger, ELOG_LEVEL level) const;

    std::size_t getSize() const;
    // The largest payload that still fits in the arena; negative when not
    // even an empty block fits.
    std::ptrdiff_t getAvailableMemory() const;
    bool isExcessEnabled() const { return m_excessEnabled; }
    void setExcessEnabled(bool enabled) { m_excessEnabled = enabled; }

    const std::int32_t* getBegin() const { return m_begin; }
    const std::int32_t* getEnd() const { return m_end; }
    const std::int32_t* getTop() const { return m_top; }

private:
    void* allocExcess(std::size_t size) const;
    void freeArena();
    void mergeFree(std::int32_t* header);

    std::int32_t* m_begin = nullptr;
    std::int32_t* m_end = nullptr;
    std::int32_t* m_top = nullptr;
    std::int32_t m_defaultSize;
    bool m_excessEnabled = true;
};

// The calling thread's scratch heap.
CProcessBufferHeap& getProcessBufferHeap();

void* allocProcessBuffer(std::size_t size);
void releaseProcessBuffer(void* block);
int setProcessBufferHeapSize(std::size_t bytes);
std::size_t getProcessBufferHeapSize();
std::ptrdiff_t getProcessBufferHeapAvailableMemory();
void setProcessBufferHeapExcessEnabled(bool enabled);
bool isProcessBufferHeapExcessEnabled();
int dumpProcessBufferAllocations(ILogger* logger, ELOG_LEVEL level);

// Engine initialisation step: sizes the initialising thread's heap at start-up
// and frees it at exit.
void processBufferHeapInit(bool start);

// Container allocator over the calling thread's scratch heap. A container
// using it must be filled and destroyed on the thread that made it.
template <class T> struct SProcessBufferAllocator
{
    static_assert(alignof(T) <= 8, "scratch blocks are 8-byte aligned");
    using value_type = T;

    template <class U> struct rebind
    {
        using other = SProcessBufferAllocator<U>;
    };

    SProcessBufferAllocator() noexcept = default;
    template <class U> SProcessBufferAllocator(const SProcessBufferAllocator<U>&) noexcept {}

    std::size_t max_size() const noexcept { return std::numeric_limits<std::size_t>::max() / sizeof(T); }

    T* allocate(std::size_t count)
    {
        void* block = count <= max_size() ? allocProcessBuffer(count * sizeof(T)) : nullptr;
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t) noexcept { releaseProcessBuffer(block); }

    template <class U> bool operator==(const SProcessBufferAllocator<U>&) const noexcept { return true; }
};

} // namespace travik::core
