#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector3d.h"

namespace travik::ps
{

// A particle of the first kind. The fields without a default are written by
// the init steps at birth before anything reads them.
struct SParticle
{
    core::vector3d<float> position{0, 0, 0};
    core::vector3d<float> velocity{0, 0, 0};
    video::SColor color{255, 255, 255, 255};
    // The 2x3 texture transform (a, b, c / d, e, f).
    float textureMatrix[6] = {1, 0, 0, 0, 1, 0};
    float animOffset = 0;
    float animLength = 0;
    float age = 0;
    float lifetime = 0;
    float size = 0;
    float baseSize = 0;
    // Seconds per turn; 0 means no spin.
    float spinTime = 0;
    float spinAngle = 0;
    core::vector3d<float> spinAxis{0, 0, 0};
    // The squared distance to the camera, larger drawn first.
    float sortDistance = 0;
};

// The value a texture-transform track gives.
struct STextureTransform
{
    float translationX = 0;
    float translationY = 0;
    float rotation = 0;
    float scaleX = 1;
    float scaleY = 1;
};

// A track of the particles' material that the colour model samples: a colour
// (video::SColor) or a texture transform (STextureTransform) at a time in
// milliseconds, read from the animation data the system was given.
class PTrack
{
public:
    virtual ~PTrack() = default;
    virtual void getValue(const void* animationData, int timeMs, void* out, int& hint,
                          bool interpolate) const = 0;
    // The track's length in milliseconds, over which values over a
    // particle's life are spread; 0 when unknown.
    virtual int getLength(const void* /*animationData*/) const { return 0; }
};

} // namespace travik::ps
