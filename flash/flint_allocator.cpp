/*
 * Routes the runtime's memory requests to the host's SwfAlloc and SwfFree. The operator new and
 * delete overloads at the end are thin wrappers over malloc_internal and free_internal, so both
 * ways of allocating meet in the same host calls. They stand outside the namespace because C++
 * allows allocation functions only at global scope or in a class. Nothing here records block
 * sizes, which is why resizing needs the old size from the caller.
 */
#include "flash/flint_allocator.h"

#include "platform/hooks/AllocHooks.h"

#include <cstring>

namespace flint
{

void* malloc_internal(std::size_t size, swf::MemHint)
{
    return SwfAlloc(size, swf::MemHint_None);
}

void* malloc_internal(std::size_t size, swf::MemHint, const char* file, int line)
{
    return SwfAlloc(size, swf::MemHint_None, file, line);
}

void free_internal(void* block, std::size_t)
{
    SwfFree(block);
}

namespace
{

// Shared tail of both realloc_internal overloads, run once the new block has been requested. A
// null old block makes it a plain allocation.
void* move_block(void* fresh, void* block, std::size_t new_size, std::size_t old_size)
{
    if (!fresh)
        return nullptr;
    if (block)
    {
        // The smaller size bounds the copy on both sides: going from 16 to 64 bytes or from 64 to
        // 16 copies 16. The old block may be freed only after this.
        std::memcpy(fresh, block, old_size < new_size ? old_size : new_size);
        free_internal(block, old_size);
    }
    return fresh;
}

} // namespace

void* realloc_internal(void* block, std::size_t new_size, std::size_t old_size, swf::MemHint hint)
{
    return move_block(malloc_internal(new_size, hint), block, new_size, old_size);
}

void* realloc_internal(void* block, std::size_t new_size, std::size_t old_size, swf::MemHint hint,
                       const char* file, int line)
{
    return move_block(malloc_internal(new_size, hint, file, line), block, new_size, old_size);
}

void init_memory_allocator() {}
void close_memory_allocator() {}
void dump_memory_allocator() {}

} // namespace flint

// Being noexcept, it makes the new expression test for null and skip the constructor when memory
// runs out.
void* operator new(std::size_t size, swf::MemHint) noexcept
{
    return flint::malloc_internal(size);
}

void* operator new[](std::size_t size, swf::MemHint) noexcept
{
    return flint::malloc_internal(size);
}

void* operator new(std::size_t size, swf::MemHint, const char* file, int line) noexcept
{
    return flint::malloc_internal(size, swf::MemHint_None, file, line);
}

void* operator new[](std::size_t size, swf::MemHint, const char* file, int line) noexcept
{
    return flint::malloc_internal(size, swf::MemHint_None, file, line);
}

// C++ pairs a placement delete with the placement new that has the same extra parameters, so each
// form above needs its counterpart here.
void operator delete(void* block, swf::MemHint) noexcept
{
    flint::free_internal(block);
}

void operator delete[](void* block, swf::MemHint) noexcept
{
    flint::free_internal(block);
}

void operator delete(void* block, swf::MemHint, const char*, int) noexcept
{
    flint::free_internal(block);
}

void operator delete[](void* block, swf::MemHint, const char*, int) noexcept
{
    flint::free_internal(block);
}
