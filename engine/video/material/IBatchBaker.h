#pragma once

#include "engine/core/IReferenceCounted.h"

#include <cstdint>
#include <map>

namespace travik
{

// Bakes the vertices of batched draws into a shader's vertex layout. The
// material side only holds and releases bakers; batching makes them.
class IBatchBaker : public IReferenceCounted
{
public:
    IBatchBaker() : IReferenceCounted(1) {}
};

// Bakers shared process-wide, each map entry holding one reference.
extern std::map<std::uint32_t, IBatchBaker*> BakerMap;

} // namespace travik
