#pragma once

#include "engine/scene/IParticleAffector.h"

namespace travik::scene
{

// Pulls (or pushes) particles towards a point at a speed in units per
// second, on the chosen axes; measures time from its own previous call.
class CParticleAttractionAffector : public IParticleAttractionAffector
{
public:
    CParticleAttractionAffector(const core::vector3df& point, float speed, bool attract, bool affectX, bool affectY,
                                bool affectZ);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    void setPoint(const core::vector3df& point) override { m_point = point; }
    void setAttract(bool attract) override { m_attract = attract; }
    void setAffectX(bool affect) override { m_affect[0] = affect; }
    void setAffectY(bool affect) override { m_affect[1] = affect; }
    void setAffectZ(bool affect) override { m_affect[2] = affect; }
    const core::vector3df& getPoint() const override { return m_point; }
    bool getAttract() const override { return m_attract; }
    bool getAffectX() const override { return m_affect[0]; }
    bool getAffectY() const override { return m_affect[1]; }
    bool getAffectZ() const override { return m_affect[2]; }
    void setSpeed(float speed) { m_speed = speed; }
    float getSpeed() const { return m_speed; }

private:
    core::vector3df m_point;
    float m_speed;
    bool m_affect[3];
    bool m_attract;
    std::uint32_t m_lastTime = 0;
};

// Blends a particle's colour from its start colour to the target colour over
// the last milliseconds of its life.
class CParticleFadeOutAffector : public IParticleFadeOutAffector
{
public:
    // A time of 0 is kept as 1 ms.
    CParticleFadeOutAffector(const video::SColor& targetColor, std::uint32_t fadeOutTime);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    void setTargetColor(const video::SColor& color) override { m_target = color; }
    void setFadeOutTime(float time) override { m_fadeOutTime = time; }
    const video::SColor& getTargetColor() const override { return m_target; }
    float getFadeOutTime() const override { return m_fadeOutTime; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleAffector::deserializeAttributes;

private:
    video::SColor m_target;
    float m_fadeOutTime;
};

// Gives new particles the gravity vector as velocity and blends back to
// their start velocity over the time force lost.
class CParticleGravityAffector : public IParticleGravityAffector
{
public:
    CParticleGravityAffector(const core::vector3df& gravity, std::uint32_t timeForceLost);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    void setTimeForceLost(float time) override { m_timeForceLost = time; }
    void setGravity(const core::vector3df& gravity) override { m_gravity = gravity; }
    float getTimeForceLost() const override { return m_timeForceLost; }
    const core::vector3df& getGravity() const override { return m_gravity; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleAffector::deserializeAttributes;

private:
    float m_timeForceLost;
    core::vector3df m_gravity;
};

// Turns particle positions about a pivot at speeds in degrees per second
// about the three axes; measures time from its own previous call.
class CParticleRotationAffector : public IParticleRotationAffector
{
public:
    CParticleRotationAffector(const core::vector3df& speed, const core::vector3df& pivotPoint);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    void setPivotPoint(const core::vector3df& point) override { m_pivot = point; }
    void setSpeed(const core::vector3df& speed) override { m_speed = speed; }
    const core::vector3df& getPivotPoint() const override { return m_pivot; }
    const core::vector3df& getSpeed() const override { return m_speed; }

private:
    core::vector3df m_pivot;
    core::vector3df m_speed;
    std::uint32_t m_lastTime = 0;
};

// Sets the size: the target size less a per-particle random percentage,
// grown in at the start of life and shrunk out at its end.
class CParticleSizeAffector : public IParticleSizeAffector
{
public:
    CParticleSizeAffector(float targetSize, float variation, std::uint32_t growTime, std::uint32_t fadeTime);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    void setTargetSize(float size) override { m_targetSize = size; }
    void setVariation(float variation) override { m_variation = variation; }
    void setGrowForTime(float time) override { m_growTime = time; }
    void setFadeForTime(float time) override { m_fadeTime = time; }
    float getTargetSize() const override { return m_targetSize; }
    float getVariation() const override { return m_variation; }
    float getGrowForTime() const override { return m_growTime; }
    float getFadeForTime() const override { return m_fadeTime; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleAffector::deserializeAttributes;

private:
    float m_targetSize;
    float m_variation;
    float m_growTime;
    float m_fadeTime;
};

// Sets the spin angle: the fraction of the current period, shortened by a
// per-particle random percentage, times 2 pi.
class CParticleSpinAffector : public IParticleSpinAffector
{
public:
    // A spin time of 0 is kept as 1000 ms.
    CParticleSpinAffector(std::uint32_t spinTime, float variation);
    void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) override;
    // Whole milliseconds; negative times give 0.
    void setSpinTime(float time) override;
    void setVariation(float variation) override { m_variation = variation; }
    float getSpinTime() const override { return static_cast<float>(m_spinTime); }
    float getVariation() const override { return m_variation; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleAffector::deserializeAttributes;

private:
    std::uint32_t m_spinTime;
    float m_variation;
};

} // namespace travik::scene
