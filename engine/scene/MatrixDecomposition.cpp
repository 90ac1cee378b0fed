/*
 * Splits the upper three-by-three part of a 16-float matrix into scale and rotation. A caller
 * takes columnLengths first and hands the result to rotationOfColumns, which divides the scale out
 * and passes the rest to quaternionFromMatrix.
 */
#include "engine/scene/MatrixDecomposition.h"

#include <cmath>

namespace travik::scene
{

// Expects axis groups of unit length. Each branch solves first for a component that is not small,
// so the division by s stays well away from zero. The identity has trace 3, so s is 2 and w is 1;
// a half turn about x has trace -1 and takes the second branch, giving x = 1.
core::quaternion quaternionFromMatrix(const float* m)
{
    core::quaternion q;
    const float trace = m[0] + m[5] + m[10];
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        q.set(k * (m[9] - m[6]), k * (m[2] - m[8]), k * (m[4] - m[1]), s / 2.0f);
    }
    else if (m[0] > m[5] && m[0] > m[10])
    {
        const float s = std::sqrt(1.0f + m[0] - m[5] - m[10]);
        const float k = 0.5f / s;
        q.set(s / 2.0f, k * (m[1] + m[4]), k * (m[8] + m[2]), k * (m[9] - m[6]));
    }
    else if (m[5] > m[10])
    {
        const float s = std::sqrt(1.0f + m[5] - m[0] - m[10]);
        const float k = 0.5f / s;
        q.set(k * (m[1] + m[4]), s / 2.0f, k * (m[6] + m[9]), k * (m[2] - m[8]));
    }
    else
    {
        const float s = std::sqrt(1.0f + m[10] - m[0] - m[5]);
        const float k = 0.5f / s;
        q.set(k * (m[2] + m[8]), k * (m[6] + m[9]), s / 2.0f, k * (m[4] - m[1]));
    }
    return q.normalize();
}

core::vector3df columnLengths(const float* m)
{
    return core::vector3df(core::vector3df(m[0], m[1], m[2]).getLength(),
                           core::vector3df(m[4], m[5], m[6]).getLength(),
                           core::vector3df(m[8], m[9], m[10]).getLength());
}

core::quaternion rotationOfColumns(const float* m, const core::vector3df& lengths)
{
    const float axisLength[3] = {lengths.x, lengths.y, lengths.z};
    float rotation[16] = {};
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
        {
            const float value = m[4 * column + row];
            // A group (0, 2, 0) of length 2 becomes (0, 1, 0).
            rotation[4 * column + row] = axisLength[column] > 0.0f ? value / axisLength[column] : value;
        }
    }
    return quaternionFromMatrix(rotation);
}

} // namespace travik::scene
