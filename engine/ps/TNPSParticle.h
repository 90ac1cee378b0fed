#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector3d.h"

namespace travik::ps
{

// A particle of the newer kind: sizes per axis, an atlas cell, a spin pivot
// and a random wander on top of the first kind's fields.
struct TNPSParticle
{
    core::vector3d<float> position{0, 0, 0};
    core::vector3d<float> velocity{0, 0, 0};
    // The unit emission direction; stays 0 when the direction was random.
    core::vector3d<float> direction{0, 0, 0};
    video::SColor color{255, 255, 255, 255};
    // Rows (a, b, tx) and (c, d, ty) of the texture transform.
    float texTransform[6] = {1, 0, 0, 0, 1, 0};
    // ua, va, ub, vb.
    float textureRect[4] = {0, 0, 1, 1};
    float animOffset = 0;
    float animLength = 0;
    float age = 0;
    float lifetime = 0;
    core::vector3d<float> size{0, 0, 0};
    core::vector3d<float> baseSize{0, 0, 0};
    // Degrees per second after the spin scale.
    float spinSpeed = 0;
    // Radians.
    float spinAngle = 0;
    core::vector3d<float> spinAxis{0, 0, 0};
    float angleOffset = 0;
    // Degrees per second as drawn at birth.
    float spinRate = 0;
    core::vector3d<float> pivot{0, 0, 0};
    float motionRandom = 0;
    float sortDistance = 0;
};

} // namespace travik::ps
