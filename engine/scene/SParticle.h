#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>

namespace travik::scene
{

// One particle of the emitter-and-affector particle system, copied by value:
// emitters fill the first seven fields, the size and spin affectors keep
// their per-particle values in the last four.
struct SParticle
{
    core::vector3df position;
    // Units per millisecond.
    core::vector3df velocity;
    // Engine milliseconds of emission and after which the particle dies.
    std::uint32_t startTime;
    std::uint32_t endTime;
    video::SColor color;
    video::SColor startColor;
    core::vector3df startVelocity;
    float size;
    float sizeVariation;
    float spinAngle;
    float spinVariation;
};

static_assert(sizeof(SParticle) == 17 * 4, "a particle is 17 words");

} // namespace travik::scene
