#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik::scene
{

// A source of a node's triangles for collision and picking. Nodes only keep
// their selector alive; the queries belong to the selectors themselves.
class ITriangleSelector : public virtual IReferenceCounted
{
};

} // namespace travik::scene
