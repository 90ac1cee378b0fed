#pragma once

#include "engine/scene/IParticleAffector.h"

namespace travik::scene
{

// Moves particles towards (or away from) a point at a speed in units per
// second, on the chosen axes.
class CParticleAttractionAffector : public IParticleAffector
{
public:
    CParticleAttractionAffector(const core::vector3df& point, float speed, bool attract, bool affectX, bool affectY,
                                bool affectZ);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_ATTRACT; }
    const core::vector3df& getPoint() const { return m_point; }
    float getSpeed() const { return m_speed; }
    bool getAttract() const { return m_attract; }

private:
    core::vector3df m_point;
    float m_speed;
    bool m_affectX;
    bool m_affectY;
    bool m_affectZ;
    bool m_attract;
    std::uint32_t m_lastTime = 0;
};

// Blends a particle's colour towards the target over its last milliseconds.
class CParticleFadeOutAffector : public IParticleAffector
{
public:
    CParticleFadeOutAffector(const video::SColor& targetColor, std::uint32_t fadeOutTime);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_FADE_OUT; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    const video::SColor& getTargetColor() const { return m_targetColor; }
    float getFadeOutTime() const { return m_fadeOutTime; }

private:
    video::SColor m_targetColor;
    float m_fadeOutTime;
};

// Starts a particle at the gravity velocity and blends back to its start
// velocity over the time the force is lost in.
class CParticleGravityAffector : public IParticleAffector
{
public:
    CParticleGravityAffector(const core::vector3df& gravity, std::uint32_t timeForceLost);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_GRAVITY; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    const core::vector3df& getGravity() const { return m_gravity; }
    float getTimeForceLost() const { return m_timeForceLost; }

private:
    float m_timeForceLost;
    core::vector3df m_gravity;
};

// Turns particles about a pivot at degrees per second about each axis.
class CParticleRotationAffector : public IParticleAffector
{
public:
    CParticleRotationAffector(const core::vector3df& speed, const core::vector3df& pivotPoint);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_ROTATE; }

private:
    core::vector3df m_pivotPoint;
    core::vector3df m_speed;
    std::uint32_t m_lastTime = 0;
};

// Grows particles to the target size and shrinks them before they die.
class CParticleSizeAffector : public IParticleAffector
{
public:
    CParticleSizeAffector(float targetSize, float variation, std::uint32_t growForTime, std::uint32_t fadeForTime);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_SCALE; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;

private:
    float m_targetSize;
    float m_variation;
    float m_growTime;
    float m_fadeTime;
};

// Sets each particle's spin angle from its age and spin period.
class CParticleSpinAffector : public IParticleAffector
{
public:
    CParticleSpinAffector(std::uint32_t spinTime, float variation);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_SPIN; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;

private:
    std::uint32_t m_spinTime;
    float m_variation;
};

} // namespace travik::scene
