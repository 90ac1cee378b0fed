#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace travik::memory
{

// A hint that travels with an allocation request. The hooks pass it on and do
// not act on it; it only tells a tracking allocator what the block is for.
enum E_MEMORY_HINT : std::int32_t
{
    EMH_DEFAULT = 0,
    // The data image of a resource container.
    EMH_RESOURCE_DATA = 1024
};

// Tag of the zero-filling allocation: `new (travik::memory::ZeroFill) T` and
// `new (travik::memory::ZeroFill) T[n]` start every byte of the new storage at 0
// before construction. The storage comes from the platform allocator, so plain
// `delete` and `delete[]` release it. Null on exhaustion.
struct SZeroFillTag
{
};
inline constexpr SZeroFillTag ZeroFill{};

// Base of engine objects whose members start at 0 unless a constructor sets
// them: a class deriving from it is created zero-filled by a plain `new`.
struct SZeroFilled
{
    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void* operator new(std::size_t size, std::align_val_t alignment) noexcept;
    static void* operator new[](std::size_t size, std::align_val_t alignment) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    static void operator delete(void* block, std::align_val_t alignment) noexcept;
    static void operator delete[](void* block, std::align_val_t alignment) noexcept;
    // Placement forms stay usable on derived classes.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace travik::memory

// The engine's allocation hooks. One definition lives in the engine and takes
// memory from the C allocator; the hint, file and line are passed on unused.
// Blocks from either form are released with TravikFree (null allowed).
void* TravikAlloc(std::size_t size, travik::memory::E_MEMORY_HINT hint = travik::memory::EMH_DEFAULT);
void* TravikAlloc(std::size_t size, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                  int line);
void TravikFree(void* block);

void* travik_malloc(std::size_t size);
int travik_free(void* block);

// Hinted allocation: storage from TravikAlloc, not zero-filled, null on
// exhaustion. A block made this way is released through TravikFree, either
// directly after running the destructor or with the matching hinted delete;
// plain `delete` does not apply to it.
void* operator new(std::size_t size, travik::memory::E_MEMORY_HINT hint) noexcept;
void* operator new[](std::size_t size, travik::memory::E_MEMORY_HINT hint) noexcept;
void* operator new(std::size_t size, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                   int line) noexcept;
void* operator new[](std::size_t size, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                     int line) noexcept;
void operator delete(void* block, travik::memory::E_MEMORY_HINT hint) noexcept;
void operator delete[](void* block, travik::memory::E_MEMORY_HINT hint) noexcept;
void operator delete(void* block, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                     int line) noexcept;
void operator delete[](void* block, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                       int line) noexcept;

void* operator new(std::size_t size, travik::memory::SZeroFillTag) noexcept;
void* operator new[](std::size_t size, travik::memory::SZeroFillTag) noexcept;
void operator delete(void* block, travik::memory::SZeroFillTag) noexcept;
void operator delete[](void* block, travik::memory::SZeroFillTag) noexcept;
