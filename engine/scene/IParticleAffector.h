/*
 * Defines how particles are changed after they have been emitted: a base class that works in place
 * on an array of SParticle, and one interface per kind that adds that kind's settings. A particle
 * node calls affect on its affectors in the order they were added, so a later one sees what an
 * earlier one wrote. The enabled flag lives in the base and is shared by the kinds. getType gives
 * the tag that tells a holder of a base pointer which interface it may cast to.
 */
#pragma once

#include "engine/scene/IParticleEmitter.h"

namespace travik::scene
{

// The values index ParticleAffectorTypeNames, so a new kind goes into both at the same position,
// before EPAT_COUNT.
enum E_PARTICLE_AFFECTOR_TYPE : std::int32_t
{
    EPAT_NONE = 0,
    EPAT_ATTRACT,
    EPAT_FADE_OUT,
    EPAT_GRAVITY,
    EPAT_ROTATE,
    EPAT_SIZE,
    EPAT_SPIN,
    // Equals 7, the index of the null entry that ends the name table.
    EPAT_COUNT
};

// Indexed by E_PARTICLE_AFFECTOR_TYPE, ended by a null entry.
inline constexpr const char* const ParticleAffectorTypeNames[] = {"None", "Attract", "FadeOut", "Gravity",
                                                                  "Rotate", "Size", "Spin", nullptr};

// Changes a node's particles in place on every update; a disabled affector
// changes none.
class IParticleAffector : public virtual io::IAttributeExchangingObject
{
public:
    using io::IAttributeExchangingObject::deserializeAttributes;

    // The array and count are passed by value, so an affector can alter particles but not add or
    // remove them. now is on the same clock as the particle times: with startTime 1000 and now
    // 1250 a particle is 250 ms old.
    virtual void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) = 0;
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool getEnabled() const { return m_enabled; }
    // Reads the settings by index from startIndex; the index at which the
    // caller goes on.
    virtual std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                               io::SAttributeReadWriteOptions* options)
    {
        // Touches neither the attributes nor m_enabled; a kind with settings to load overrides
        // this.
        return 0;
    }
    virtual E_PARTICLE_AFFECTOR_TYPE getType() const = 0;

protected:
    // No code in this class tests the flag before affect runs, so each affect has to check it
    // itself.
    bool m_enabled = true;
};

// The speed passed to createAttractionAffector has no setter here, so a different speed takes a
// new affector.
class IParticleAttractionAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_ATTRACT; }
    virtual void setPoint(const core::vector3df& point) = 0;
    virtual void setAttract(bool attract) = 0;
    virtual void setAffectX(bool affect) = 0;
    virtual void setAffectY(bool affect) = 0;
    virtual void setAffectZ(bool affect) = 0;
    virtual const core::vector3df& getPoint() const = 0;
    virtual bool getAttract() const = 0;
    virtual bool getAffectX() const = 0;
    virtual bool getAffectY() const = 0;
    virtual bool getAffectZ() const = 0;
};

class IParticleFadeOutAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_FADE_OUT; }
    virtual void setTargetColor(const video::SColor& color) = 0;
    virtual void setFadeOutTime(float time) = 0;
    virtual const video::SColor& getTargetColor() const = 0;
    virtual float getFadeOutTime() const = 0;
};

class IParticleGravityAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_GRAVITY; }
    virtual void setTimeForceLost(float time) = 0;
    virtual void setGravity(const core::vector3df& gravity) = 0;
    virtual float getTimeForceLost() const = 0;
    virtual const core::vector3df& getGravity() const = 0;
};

class IParticleRotationAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_ROTATE; }
    virtual void setPivotPoint(const core::vector3df& point) = 0;
    virtual void setSpeed(const core::vector3df& speed) = 0;
    virtual const core::vector3df& getPivotPoint() const = 0;
    virtual const core::vector3df& getSpeed() const = 0;
};

class IParticleSizeAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_SIZE; }
    virtual void setTargetSize(float size) = 0;
    virtual void setVariation(float variation) = 0;
    virtual void setGrowForTime(float time) = 0;
    virtual void setFadeForTime(float time) = 0;
    virtual float getTargetSize() const = 0;
    virtual float getVariation() const = 0;
    virtual float getGrowForTime() const = 0;
    virtual float getFadeForTime() const = 0;
};

class IParticleSpinAffector : public IParticleAffector
{
public:
    E_PARTICLE_AFFECTOR_TYPE getType() const override { return EPAT_SPIN; }
    // Times are float in these setters but whole numbers in the node's create operations; a float
    // holds every whole number exactly only up to 16,777,216.
    virtual void setSpinTime(float time) = 0;
    virtual void setVariation(float variation) = 0;
    virtual float getSpinTime() const = 0;
    virtual float getVariation() const = 0;
};

} // namespace travik::scene
