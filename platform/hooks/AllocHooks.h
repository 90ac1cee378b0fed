// The allocation hooks: every heap allocation of the game and of the
// components it hosts (audio engine, Flash runtime) ends here, in the C
// allocator. Memory from any allocating hook may be freed by any freeing hook.
#pragma once

#include <cstddef>

namespace melto
{
enum MeltoMemHint : int;
}
namespace swf
{
enum MemHint : int;
}

void* CustomAlloc(std::size_t size);
void* CustomAlloc(std::size_t size, const char* file, int line);
void CustomFree(void* block);
// The alignment is not enforced: the C allocator's own alignment is kept.
void* CustomMemalign(std::size_t alignment, std::size_t size);
// Moves the block into a new one of the given size, copying no more than the
// old block holds.
void* CustomRealloc(void* block, std::size_t size);

void* MeltoAlloc(std::size_t size);
void* MeltoAlloc(std::size_t size, melto::MeltoMemHint hint);
void* MeltoAlloc(std::size_t size, const char* file, const char* function, int line);
void* MeltoAlloc(std::size_t size, melto::MeltoMemHint hint, const char* file, const char* function,
                 int line);
void MeltoFree(void* block);

void* SwfAlloc(std::size_t size, swf::MemHint hint);
void* SwfAlloc(std::size_t size, swf::MemHint hint, const char* file, int line);
void SwfFree(void* block);

// Prints its argument unchanged, with no line end.
void ShowMemoryStats(const char* text);

// The unit heap and its statistics: a second allocation interface with the
// same rules, which nothing in the game allocates through.
void InitMemory();
void UnInitMem();
void UnInitUnitMemory();
void* AllocateMem(std::size_t size, std::size_t alignment, const char* file, int line);
void FreeMem(void* block);
void ShowUnitHeapMemoryStats(const char* text);

// A counting lock that takes no platform lock: Lock raises the count, Unlock
// lowers it (never below 0).
class CMutex
{
public:
    void Lock() { ++m_count; }
    void Unlock()
    {
        if (m_count > 0)
            --m_count;
    }
    bool IsLocked() const { return m_count != 0; }

private:
    int m_count = 0;
};

CMutex& s_mem_mutex();
void LockMemoryMutex();
void UnlockMemoryMutex();

struct MemoryHintState
{
};
// Null when memory runs out; no constructor runs then.
void* operator new(std::size_t size, MemoryHintState) noexcept;
void* operator new[](std::size_t size, MemoryHintState) noexcept;
void operator delete(void* block, MemoryHintState);
void operator delete[](void* block, MemoryHintState);
