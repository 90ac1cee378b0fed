/*
 * Explicitly instantiates the float matrix, which compiles even its unused members.
 */
#include "engine/core/math/CMatrix4.h"

namespace travik::core
{

template class CMatrix4<float>;

} // namespace travik::core
