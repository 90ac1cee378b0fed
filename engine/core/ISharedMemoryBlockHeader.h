#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace travik
{

// Reference count at the front of a record T that lives in one block of memory
// of its own, together with the variable-sized tables that follow it. The block
// is taken with allocateBlock and given back by the last intrusive_ptr_release,
// which destroys the T and frees the whole block at once.
template <class T> class ISharedMemoryBlockHeader
{
public:
    ISharedMemoryBlockHeader() = default;
    ISharedMemoryBlockHeader(const ISharedMemoryBlockHeader&) = delete;
    ISharedMemoryBlockHeader& operator=(const ISharedMemoryBlockHeader&) = delete;

    std::int32_t getReferenceCount() const { return m_referenceCounter.load(std::memory_order_acquire); }

    // Raw storage for a T and its trailing tables; the caller constructs the T
    // in it with placement new.
    static void* allocateBlock(std::size_t byteCount) { return ::operator new(byteCount); }

    friend void intrusive_ptr_add_ref(const ISharedMemoryBlockHeader* block)
    {
        block->m_referenceCounter.fetch_add(1, std::memory_order_relaxed);
    }

    friend void intrusive_ptr_release(const ISharedMemoryBlockHeader* block)
    {
        if (block->m_referenceCounter.fetch_sub(1, std::memory_order_acq_rel) != 1)
        {
            return;
        }
        T* record = static_cast<T*>(const_cast<ISharedMemoryBlockHeader*>(block));
        record->~T();
        ::operator delete(static_cast<void*>(record));
    }

protected:
    ~ISharedMemoryBlockHeader() = default;

private:
    mutable std::atomic<std::int32_t> m_referenceCounter{0};
};

} // namespace travik
