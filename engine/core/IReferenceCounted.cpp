/*
 * Defines the virtual destructor through which drop() destroys derived objects.
 */
#include "engine/core/IReferenceCounted.h"

namespace travik
{

IReferenceCounted::~IReferenceCounted() = default;

} // namespace travik
