#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/memory/memoryPools.h"

#include <boost/intrusive_ptr.hpp>

#include <atomic>
#include <cfloat>
#include <cstdint>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

enum E_LIGHT_TYPE : std::uint16_t
{
    ELT_POINT = 0,
    ELT_SPOT,
    ELT_DIRECTIONAL,
    ELT_AMBIENT,
    ELT_COUNT
};

// "Point", "Spot", "Directional", "Ambient", then a null entry.
const char* const* getStringsInternal(E_LIGHT_TYPE*);

// Where a light's world matrix comes from. Attached: the matrix belongs to
// someone else (a light node's absolute transformation) and is only read.
// Owned: the matrix comes from the engine's matrix pool and goes back to it
// with the light.
struct STransformationSource
{
    core::CMatrix4<float>* Matrix = nullptr;
    std::uint8_t Attached = 1;
};

// One dynamic light as shaders read it. Shared through intrusive references;
// the last release frees it.
class CLight
{
public:
    // With a source slot, the light stays attached and without a matrix, and
    // the slot receives the light's transformation source so that the caller
    // installs its own matrix; without one, the light owns an identity matrix.
    explicit CLight(STransformationSource** source = nullptr);
    // Copies everything but the transformation, which is set up as by the
    // other constructor.
    CLight(const CLight& other, STransformationSource** source = nullptr);
    CLight& operator=(const CLight&) = delete;
    ~CLight()
    {
        if (!m_source.Attached && m_source.Matrix)
        {
            memory::Matrix4Pool.free(m_source.Matrix);
        }
    }

    static boost::intrusive_ptr<CLight> allocate(STransformationSource** source = nullptr);
    boost::intrusive_ptr<CLight> clone(STransformationSource** source = nullptr) const;

    // Copies the matrix into the owned one; false, with an error logged, for
    // a light attached to someone else's matrix.
    bool setAbsoluteTransformation(const core::CMatrix4<float>& matrix);
    // The world matrix; null for an attached light whose owner has not
    // installed one yet.
    const core::CMatrix4<float>* getAbsoluteTransformation() const { return m_source.Matrix; }
    bool isAttached() const { return m_source.Attached != 0; }

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const;
    // A "Type" that is missing or not one of the four names keeps the
    // current type.
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options);

    void grab() const { m_referenceCounter.fetch_add(1, std::memory_order_relaxed); }
    void drop() const
    {
        if (m_referenceCounter.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }
    std::int32_t getReferenceCount() const { return m_referenceCounter.load(std::memory_order_acquire); }

    SColorf AmbientColor = SColorf(0.0f, 0.0f, 0.0f, 1.0f);
    SColorf DiffuseColor = SColorf(1.0f, 1.0f, 1.0f, 1.0f);
    SColorf SpecularColor = SColorf(1.0f, 1.0f, 1.0f, 1.0f);
    core::vector3d<float> Attenuation = core::vector3d<float>(1.0f, 0.0f, 0.0f);
    // Kept and serialised; shaders are not sent the radius.
    float Radius = FLT_MAX;
    // Kept and serialised; shaders are sent the outer angle only.
    float InnerConeAngle = 0.0f;
    float OuterConeAngle = 45.0f;
    float Falloff = 2.0f;
    E_LIGHT_TYPE Type = ELT_POINT;
    bool CastShadows = true;

private:
    void setUpTransformation(STransformationSource** source);

    mutable std::atomic<std::int32_t> m_referenceCounter{0};
    STransformationSource m_source;
};

inline void intrusive_ptr_add_ref(const CLight* light)
{
    light->grab();
}

inline void intrusive_ptr_release(const CLight* light)
{
    light->drop();
}

} // namespace travik::video
