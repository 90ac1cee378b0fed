// Allocation of the audio engine: every block and object goes through the
// allocation hooks (MeltoAlloc/MeltoFree) with the hint 0. Containers use
// MeltoAllocator (audio/io/MeltoAllocated.h).
#pragma once

#include "audio/io/MeltoAllocated.h"
#include "platform/hooks/AllocHooks.h"

#include <cstddef>
#include <new>
#include <utility>

namespace melto
{

enum MeltoMemHint : int
{
    MELTO_MEM_HINT_NONE = 0,
};

inline void* MeltoAllocBlock(std::size_t size)
{
    return MeltoAlloc(size, MELTO_MEM_HINT_NONE);
}

// Constructs an object in a block from the hooks; null when the block cannot
// be allocated.
template <class T, class... Args> T* MeltoNew(Args&&... args)
{
    void* block = MeltoAllocBlock(sizeof(T));
    if (!block)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

template <class T> void MeltoDelete(T* object)
{
    if (!object)
        return;
    object->~T();
    MeltoFree(object);
}

} // namespace melto
