/*
 * Builds lights, guards their world matrix and moves their settings to and from attributes. Both
 * constructors go through setUpTransformation, which decides whether the light owns a pooled
 * matrix or borrows one; setAbsoluteTransformation and the destructor follow that decision. The
 * attribute methods leave the matrix out, so loading settings does not move a light.
 */
#include "engine/video/CLight.h"

#include "engine/core/Printer.h"
#include "engine/core/coreUtil.h"
#include "engine/io/IAttributes.h"

#include <new>

namespace travik::video
{
namespace
{

// The order must follow E_LIGHT_TYPE, since serializeAttributes passes the type as an index along
// with these names.
const char* const LightTypeNames[] = {"Point", "Spot", "Directional", "Ambient", nullptr};

} // namespace

const char* const* getStringsInternal(E_LIGHT_TYPE*)
{
    return LightTypeNames;
}

CLight::CLight(STransformationSource** source)
{
    setUpTransformation(source);
}

// The reference count is not copied: the new light starts at zero, and its first intrusive pointer
// makes it one.
CLight::CLight(const CLight& other, STransformationSource** source)
    : AmbientColor(other.AmbientColor), DiffuseColor(other.DiffuseColor), SpecularColor(other.SpecularColor),
      Attenuation(other.Attenuation), Radius(other.Radius), InnerConeAngle(other.InnerConeAngle),
      OuterConeAngle(other.OuterConeAngle), Falloff(other.Falloff), Type(other.Type),
      CastShadows(other.CastShadows)
{
    setUpTransformation(source);
}

void CLight::setUpTransformation(STransformationSource** source)
{
    if (source)
    {
        // The slot receives a pointer into this light, so the caller may use it only while the
        // light lives.
        m_source.Attached = 1;
        *source = &m_source;
        return;
    }
    m_source.Attached = 0;
    // Built by placement new in pool memory, which is why the destructor returns it to Matrix4Pool
    // instead of deleting it.
    m_source.Matrix =
        new (memory::Matrix4Pool.malloc()) core::CMatrix4<float>(core::CMatrix4<float>::EM4_IDENTITY);
}

boost::intrusive_ptr<CLight> CLight::allocate(STransformationSource** source)
{
    return boost::intrusive_ptr<CLight>(new CLight(source));
}

boost::intrusive_ptr<CLight> CLight::clone(STransformationSource** source) const
{
    return boost::intrusive_ptr<CLight>(new CLight(*this, source));
}

bool CLight::setAbsoluteTransformation(const core::CMatrix4<float>& matrix)
{
    // An attached light's matrix is its owner's, or still null, so the call is refused before the
    // write.
    if (m_source.Attached)
    {
        os::Printer::log("Can not set absolute transform on light attached to a transformation source",
                         ELL_ERROR);
        return false;
    }
    *m_source.Matrix = matrix;
    return true;
}

void CLight::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addEnum("Type", static_cast<std::int32_t>(Type), core::getStrings<E_LIGHT_TYPE>(), false);
    out->addColorf("AmbientColor", AmbientColor, false);
    out->addColorf("DiffuseColor", DiffuseColor, false);
    out->addColorf("SpecularColor", SpecularColor, false);
    out->addVector3d("Attenuation", Attenuation, false);
    out->addFloat("Radius", Radius, false);
    out->addFloat("InnerConeAngle", InnerConeAngle, false);
    out->addFloat("OuterConeAngle", OuterConeAngle, false);
    out->addFloat("Falloff", Falloff, false);
    out->addBool("CastShadows", CastShadows, false);
}

void CLight::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    const std::int32_t type = in->getEnum("Type", core::getStrings<E_LIGHT_TYPE>());
    // Only 0 to 3 pass; without the check, -1 would turn into 65535 in the 16-bit enum.
    if (type >= 0 && type < ELT_COUNT)
    {
        Type = static_cast<E_LIGHT_TYPE>(type);
    }
    AmbientColor = in->getColorf("AmbientColor");
    DiffuseColor = in->getColorf("DiffuseColor");
    SpecularColor = in->getColorf("SpecularColor");
    Attenuation = in->getVector3d("Attenuation");
    Radius = in->getFloat("Radius");
    InnerConeAngle = in->getFloat("InnerConeAngle");
    OuterConeAngle = in->getFloat("OuterConeAngle");
    Falloff = in->getFloat("Falloff");
    CastShadows = in->getBool("CastShadows");
}

} // namespace travik::video
