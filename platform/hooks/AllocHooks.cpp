/*
 * Routes several families of allocation calls to the C heap. The Melto and Swf functions and the
 * hinted new and delete end in CustomAlloc and CustomFree, while AllocateMem and FreeMem call
 * malloc and free under a shared mutex. When memory runs out, a message is printed and null is
 * returned, so callers must check the result.
 */
#include "platform/hooks/AllocHooks.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

void ShowMemoryStats(const char* text)
{
    std::fputs(text, stdout);
}

void* CustomAlloc(std::size_t size)
{
    void* block = std::malloc(size);
    if (!block)
        ShowMemoryStats("Out of memory:");
    return block;
}

void* CustomAlloc(std::size_t size, const char*, int)
{
    return CustomAlloc(size);
}

void CustomFree(void* block)
{
    std::free(block);
}

void* CustomMemalign(std::size_t, std::size_t size)
{
    return CustomAlloc(size);
}

// Moves to a new block every time, even when shrinking. A null block makes it a plain allocation.
void* CustomRealloc(void* block, std::size_t size)
{
    void* grown = CustomAlloc(size);
    if (grown && block)
    {
        const std::size_t oldSize = malloc_usable_size(block);
        // Copies the smaller size: from 24 usable bytes to 100 it copies 24, and from 104 to 40 it
        // copies 40, so neither block is overrun.
        std::memcpy(grown, block, oldSize < size ? oldSize : size);
    }
    // On failure the old block is kept, and the caller still owns it.
    if (grown)
        CustomFree(block);
    return grown;
}

void* MeltoAlloc(std::size_t size)
{
    return CustomAlloc(size);
}

void* MeltoAlloc(std::size_t size, melto::MeltoMemHint hint)
{
    if (static_cast<int>(hint) > 0)
        return CustomMemalign(static_cast<std::size_t>(hint), size);
    return CustomAlloc(size);
}

void* MeltoAlloc(std::size_t size, const char*, const char*, int)
{
    return CustomAlloc(size);
}

void* MeltoAlloc(std::size_t size, melto::MeltoMemHint hint, const char* file, const char*, int line)
{
    if (static_cast<int>(hint) > 0)
        return CustomMemalign(static_cast<std::size_t>(hint), size);
    return CustomAlloc(size, file, line);
}

void MeltoFree(void* block)
{
    CustomFree(block);
}

void* SwfAlloc(std::size_t size, swf::MemHint)
{
    return CustomAlloc(size);
}

void* SwfAlloc(std::size_t size, swf::MemHint, const char*, int)
{
    return CustomAlloc(size);
}

void SwfFree(void* block)
{
    CustomFree(block);
}

void InitMemory() {}
void UnInitMem() {}
void UnInitUnitMemory() {}

namespace
{

constexpr int kAssetTypes = 7;

// Per-asset-type statistics of the unit heap, zeroed on its first use.
struct UnitHeapStats
{
    std::size_t allocated[2][kAssetTypes];
    std::size_t count[2][kAssetTypes];
    std::size_t highWater[2][kAssetTypes];
    std::size_t totalBytes[2];
};

UnitHeapStats g_unitStats;
bool g_unitStatsReady = false;

} // namespace

CMutex& s_mem_mutex()
{
    // Built on the first call, so an allocation made during static initialisation in another
    // source file still finds a working mutex.
    static CMutex mutex;
    return mutex;
}

void LockMemoryMutex()
{
    s_mem_mutex().Lock();
}

void UnlockMemoryMutex()
{
    s_mem_mutex().Unlock();
}

void* AllocateMem(std::size_t size, std::size_t alignment, const char*, int)
{
    LockMemoryMutex();
    // Checked under the lock, so two threads arriving first cannot both clear the statistics.
    if (!g_unitStatsReady)
    {
        std::memset(&g_unitStats, 0, sizeof g_unitStats);
        g_unitStatsReady = true;
    }
    void* block = nullptr;
    if (alignment != 0)
        block = std::malloc(size);
    // Reached with a zero alignment or after a failed first attempt; the message appears only if
    // this attempt fails too.
    if (!block)
    {
        block = std::malloc(size);
        if (!block)
            ShowMemoryStats("Out of memory.");
    }
    UnlockMemoryMutex();
    return block;
}

void FreeMem(void* block)
{
    if (!block)
        return;
    LockMemoryMutex();
    std::free(block);
    UnlockMemoryMutex();
}

void ShowUnitHeapMemoryStats(const char* text)
{
    std::printf("Memory stats: %s\n\n", text);
}

// Being noexcept, it may return null: the new-expression then skips the constructor and yields
// null instead of throwing.
void* operator new(std::size_t size, MemoryHintState) noexcept
{
    return CustomAlloc(size);
}

void* operator new[](std::size_t size, MemoryHintState) noexcept
{
    return CustomAlloc(size);
}

// The language calls this form when a constructor throws in the matching new-expression; an
// ordinary delete does not select it.
void operator delete(void* block, MemoryHintState)
{
    CustomFree(block);
}

void operator delete[](void* block, MemoryHintState)
{
    CustomFree(block);
}
