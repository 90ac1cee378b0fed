#pragma once

#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"

namespace travik::scene
{

// Breaking a node's local matrix (16 floats, translation in 12 to 14) down
// into the rotation and scale that getRelativeTransformation builds back.

// The rotation of the rotation-and-scale matrix m; the inverse of the
// quaternion-to-matrix rule of getRelativeTransformation.
core::quaternion quaternionFromMatrix(const float* m);

// The lengths of the three axis groups m[0..2], m[4..6] and m[8..10].
core::vector3df columnLengths(const float* m);

// The rotation of m once each axis group is divided by its length, so that
// a scaled matrix gives the rotation of the unscaled one; a group of length
// 0 is left as it is rather than filled with infinities.
core::quaternion rotationOfColumns(const float* m, const core::vector3df& lengths);

} // namespace travik::scene
