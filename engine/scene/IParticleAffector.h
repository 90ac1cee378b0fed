#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/vector3d.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/SParticle.h"

#include <cstdint>

namespace travik::scene
{

enum E_PARTICLE_AFFECTOR_TYPE : std::int32_t
{
    EPAT_NONE = 0,
    EPAT_ATTRACT,
    EPAT_FADE_OUT,
    EPAT_GRAVITY,
    EPAT_ROTATE,
    EPAT_SCALE,
    EPAT_SPIN,
    EPAT_COUNT
};

// Indexed by E_PARTICLE_AFFECTOR_TYPE, ended by a null entry.
inline constexpr const char* const ParticleAffectorTypeNames[] = {"None",   "Attract", "FadeOut", "Gravity",
                                                                  "Rotate", "Size",    "Spin",    nullptr};

// Changes the particles of a particle-system node in place on every step.
// Reference counted; a new affector holds its creator's reference.
class IParticleAffector : public virtual io::IAttributeExchangingObject
{
public:
    using io::IAttributeExchangingObject::deserializeAttributes;

    virtual void affect(std::uint32_t now, SParticle* particles, std::uint32_t count) = 0;
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool getEnabled() const { return m_enabled; }
    // Reads the settings by index from startIndex on; returns the index at
    // which the caller goes on.
    virtual std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                               io::SAttributeReadWriteOptions* options)
    {
        return 0;
    }
    virtual E_PARTICLE_AFFECTOR_TYPE getType() const = 0;

protected:
    bool m_enabled = true;
};

} // namespace travik::scene
