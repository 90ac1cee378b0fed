// The runtime's allocation entry points. Every block of the Flash runtime is
// taken from and returned to the host through SwfAlloc and SwfFree; the hint
// is carried for the host's interface but never acted upon.
#pragma once

#include <cstddef>

namespace swf
{
enum MemHint : int
{
    MemHint_None = 0,
};
}

namespace flint
{

void* malloc_internal(std::size_t size, swf::MemHint hint = swf::MemHint_None);
void* malloc_internal(std::size_t size, swf::MemHint hint, const char* file, int line);
// The size is ignored; a null block is handed to the host unchanged.
void free_internal(void* block, std::size_t size = 0);
// Never grows in place: allocates the new size, copies the smaller of the two
// sizes and frees the old block, so every growth moves its contents. On
// failure the old block is kept and null is returned.
void* realloc_internal(void* block, std::size_t new_size, std::size_t old_size,
                       swf::MemHint hint = swf::MemHint_None);
void* realloc_internal(void* block, std::size_t new_size, std::size_t old_size, swf::MemHint hint,
                       const char* file, int line);

void init_memory_allocator();
void close_memory_allocator();
void dump_memory_allocator();

// Objects released with destruct() are created by new (swf::MemHint_None) T.
template <class T>
void destruct(T* object)
{
    if (!object)
        return;
    object->~T();
    free_internal(object, sizeof(T));
}

// Frees a plain buffer of count elements taken from malloc_internal.
template <class T>
void destructp(T* buffer, std::size_t count)
{
    if (buffer)
        free_internal(buffer, count * sizeof(T));
}

} // namespace flint

// The runtime's operator new: null when the host has no memory left, in which
// case no constructor runs.
void* operator new(std::size_t size, swf::MemHint hint) noexcept;
void* operator new[](std::size_t size, swf::MemHint hint) noexcept;
void* operator new(std::size_t size, swf::MemHint hint, const char* file, int line) noexcept;
void* operator new[](std::size_t size, swf::MemHint hint, const char* file, int line) noexcept;
// Called only when a constructor throws.
void operator delete(void* block, swf::MemHint hint) noexcept;
void operator delete[](void* block, swf::MemHint hint) noexcept;
void operator delete(void* block, swf::MemHint hint, const char* file, int line) noexcept;
void operator delete[](void* block, swf::MemHint hint, const char* file, int line) noexcept;

// Class-level allocation through the runtime's entry points, for classes that
// are deleted with plain delete.
#define FLINT_RUNTIME_ALLOCATED                                                                      \
    static void* operator new(std::size_t size) noexcept { return flint::malloc_internal(size); }   \
    static void operator delete(void* block) noexcept { flint::free_internal(block); }
