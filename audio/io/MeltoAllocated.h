#pragma once

#include "platform/hooks/AllocHooks.h"

#include <cstddef>
#include <limits>
#include <new>
#include <string>

namespace melto
{

// Base of every object the audio engine creates: plain `new` and `delete`
// go through the audio allocation hooks. A failed allocation makes the
// new-expression yield null instead of throwing, so callers test the result.
struct MeltoAllocated
{
    static void* operator new(std::size_t size) noexcept { return MeltoAlloc(size); }
    static void operator delete(void* block) noexcept { MeltoFree(block); }
};

// Standard-container allocator over the audio allocation hooks.
template <class T> struct MeltoAllocator
{
    using value_type = T;

    MeltoAllocator() = default;
    template <class U> MeltoAllocator(const MeltoAllocator<U>&) noexcept {}

    // Containers need memory or an exception, as from std::allocator.
    T* allocate(std::size_t count)
    {
        void* block = nullptr;
        if (count <= std::numeric_limits<std::size_t>::max() / sizeof(T))
            block = MeltoAlloc(count * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { MeltoFree(block); }

    template <class U> bool operator==(const MeltoAllocator<U>&) const noexcept { return true; }
};

using MeltoString = std::basic_string<char, std::char_traits<char>, MeltoAllocator<char>>;

} // namespace melto
