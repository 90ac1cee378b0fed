#pragma once

#include "engine/core/memory/TravikAlloc.h"

#include <cstddef>
#include <limits>
#include <new>

namespace travik::core
{

// Allocator of the engine's standard containers and strings: storage comes from
// the engine's allocation hooks with the given hint.
template <class T, memory::E_MEMORY_HINT Hint = memory::EMH_DEFAULT> struct SAllocator
{
    using value_type = T;

    template <class U> struct rebind
    {
        using other = SAllocator<U, Hint>;
    };

    SAllocator() noexcept = default;
    template <class U> SAllocator(const SAllocator<U, Hint>&) noexcept {}

    std::size_t max_size() const noexcept { return std::numeric_limits<std::size_t>::max() / sizeof(T); }

    T* allocate(std::size_t count)
    {
        // Containers check max_size() first, so the product cannot wrap; a
        // container has no way to take a null block, so exhaustion is the
        // standard allocator's failure.
        void* block = count <= max_size() ? TravikAlloc(count * sizeof(T), Hint) : nullptr;
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t) noexcept { TravikFree(block); }

    template <class U> bool operator==(const SAllocator<U, Hint>&) const noexcept { return true; }
};

} // namespace travik::core
