#pragma once

#include "engine/ps/SParticle.h"

#include <cstdint>

namespace travik::collada
{

struct SAnimationInfo;

// A material animation of the database read by the particles' colour model:
// the diffuse colour as a video::SColor, or the texture transform as an
// STextureTransform; or a scale over life as one float or three, from the
// key data the system was given as its
// "AnimationDatabase". Key data that does not hold the animation's keys, or
// a value that does not fit what is asked for, leaves the output untouched.
class CParticleMaterialTrack final : public ps::PTrack
{
public:
    enum E_KIND
    {
        EK_DIFFUSE_COLOR,
        EK_TEXTURE_TRANSFORM,
        EK_FLOAT,
        EK_VECTOR,
    };

    CParticleMaterialTrack(const SAnimationInfo* animation, E_KIND kind) : m_animation(animation), m_kind(kind) {}

    void getValue(const void* animationData, int timeMs, void* out, int& hint, bool interpolate) const override;
    int getLength(const void* animationData) const override;

    const SAnimationInfo* getAnimation() const { return m_animation; }
    E_KIND getKind() const { return m_kind; }

private:
    bool fits(const void* animationData) const;

    const SAnimationInfo* m_animation;
    E_KIND m_kind;
    // The key data last checked against the animation, and the outcome:
    // the check walks every source, too much to repeat per particle.
    mutable const void* m_checkedData = nullptr;
    mutable bool m_checkedFits = false;
};

} // namespace travik::collada
