/*
 * Defines the matrix and box pools and sends the blocks they request or give back through
 * TravikAlloc and TravikFree instead of boost's default new and delete.
 */
#include "engine/core/memory/memoryPools.h"

#include "engine/core/memory/TravikAlloc.h"

namespace travik::memory
{

char* SPoolAllocator::malloc(size_type size)
{
    return static_cast<char*>(TravikAlloc(size, EMH_DEFAULT));
}

void SPoolAllocator::free(char* block)
{
    TravikFree(block);
}

namespace
{

constexpr std::size_t FirstBlockRecords = 32;

} // namespace

boost::pool<SPoolAllocator> Matrix4Pool(sizeof(core::CMatrix4<float>), FirstBlockRecords);
boost::object_pool<core::aabbox3d<float>, SPoolAllocator> Aabbox3dfPool(FirstBlockRecords);

} // namespace travik::memory
