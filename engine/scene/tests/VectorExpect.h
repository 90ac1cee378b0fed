#pragma once

#include "engine/core/math/vector3d.h"

#include <gtest/gtest.h>

namespace scenetest
{

// Each component within the tolerance of the expected one.
inline void expectNear(const travik::core::vector3df& actual, const travik::core::vector3df& expected,
                       float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace scenetest
