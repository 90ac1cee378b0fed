#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"

#include <boost/pool/object_pool.hpp>
#include <boost/pool/pool.hpp>

#include <cstddef>

namespace travik::memory
{

// Storage of the pools' blocks, taken from the engine's allocation hooks.
struct SPoolAllocator
{
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    static char* malloc(size_type size);
    static void free(char* block);
};

// Process-wide pools of matrices and boxes, used from the main thread (no
// lock). Each starts with a block of 32 records and grows by the pool's rules.
// Matrix4Pool hands out raw storage for one CMatrix4<float>; the taker
// constructs it in place.
extern boost::pool<SPoolAllocator> Matrix4Pool;
extern boost::object_pool<core::aabbox3d<float>, SPoolAllocator> Aabbox3dfPool;

} // namespace travik::memory
