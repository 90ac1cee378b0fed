/*
 * Implements two families of allocation that must not be mixed. TravikAlloc and the hinted
 * operators take memory from malloc and give it back through TravikFree. The zero-filling
 * operators take it from the standard operator new and clear it, so the standard delete releases
 * it. SZeroFilled routes a plain new of a derived class into the second family.
 */
#include "engine/core/memory/TravikAlloc.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Passes null through and returns its argument, so it can wrap an allocation call directly.
void* zeroed(void* block, std::size_t size)
{
    if (block != nullptr)
    {
        std::memset(block, 0, size);
    }
    return block;
}

} // namespace

void* TravikAlloc(std::size_t size, travik::memory::E_MEMORY_HINT)
{
    return std::malloc(size);
}

void* TravikAlloc(std::size_t size, travik::memory::E_MEMORY_HINT, int, const char*, int)
{
    return std::malloc(size);
}

void TravikFree(void* block)
{
    std::free(block);
}

void* travik_malloc(std::size_t size)
{
    return TravikAlloc(size, travik::memory::EMH_DEFAULT);
}

int travik_free(void* block)
{
    TravikFree(block);
    return 0;
}

// Being noexcept matters: a new expression then checks for null and skips the constructor instead
// of building an object at address 0.
void* operator new(std::size_t size, travik::memory::E_MEMORY_HINT hint) noexcept
{
    return TravikAlloc(size, hint);
}

void* operator new[](std::size_t size, travik::memory::E_MEMORY_HINT hint) noexcept
{
    return TravikAlloc(size, hint);
}

void* operator new(std::size_t size, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                   int line) noexcept
{
    return TravikAlloc(size, hint, number, file, line);
}

void* operator new[](std::size_t size, travik::memory::E_MEMORY_HINT hint, int number, const char* file,
                     int line) noexcept
{
    return TravikAlloc(size, hint, number, file, line);
}

// A new expression calls this form by itself only when the constructor throws; otherwise it has to
// be called explicitly.
void operator delete(void* block, travik::memory::E_MEMORY_HINT) noexcept
{
    TravikFree(block);
}

void operator delete[](void* block, travik::memory::E_MEMORY_HINT) noexcept
{
    TravikFree(block);
}

void operator delete(void* block, travik::memory::E_MEMORY_HINT, int, const char*, int) noexcept
{
    TravikFree(block);
}

void operator delete[](void* block, travik::memory::E_MEMORY_HINT, int, const char*, int) noexcept
{
    TravikFree(block);
}

void* operator new(std::size_t size, travik::memory::SZeroFillTag) noexcept
{
    // The nothrow form reports exhaustion as null, whereas the throwing one would end the program
    // inside this noexcept function.
    return zeroed(::operator new(size, std::nothrow), size);
}

void* operator new[](std::size_t size, travik::memory::SZeroFillTag) noexcept
{
    return zeroed(::operator new[](size, std::nothrow), size);
}

void operator delete(void* block, travik::memory::SZeroFillTag) noexcept
{
    ::operator delete(block);
}

void operator delete[](void* block, travik::memory::SZeroFillTag) noexcept
{
    ::operator delete[](block);
}

namespace travik::memory
{

void* SZeroFilled::operator new(std::size_t size) noexcept
{
    // The leading :: is needed, as an unqualified call would look among the class's own operators
    // first.
    return ::operator new(size, ZeroFill);
}

void* SZeroFilled::operator new[](std::size_t size) noexcept
{
    return ::operator new[](size, ZeroFill);
}

// Chosen for types aligned more strictly than plain new guarantees. It calls the aligned standard
// form directly, because the ZeroFill form takes no alignment.
void* SZeroFilled::operator new(std::size_t size, std::align_val_t alignment) noexcept
{
    return zeroed(::operator new(size, alignment, std::nothrow), size);
}

void* SZeroFilled::operator new[](std::size_t size, std::align_val_t alignment) noexcept
{
    return zeroed(::operator new[](size, alignment, std::nothrow), size);
}

void SZeroFilled::operator delete(void* block) noexcept
{
    ::operator delete(block);
}

void SZeroFilled::operator delete[](void* block) noexcept
{
    ::operator delete[](block);
}

// The alignment must be the one used to allocate, so it is passed on.
void SZeroFilled::operator delete(void* block, std::align_val_t alignment) noexcept
{
    ::operator delete(block, alignment);
}

void SZeroFilled::operator delete[](void* block, std::align_val_t alignment) noexcept
{
    ::operator delete[](block, alignment);
}

} // namespace travik::memory
