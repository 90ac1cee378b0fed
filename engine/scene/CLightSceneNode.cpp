/*
 * Ties a dynamic light to a place in the scene graph. Each constructor allocates or clones a
 * light, which yields a transformation source shared by node and light, then points that source at
 * the node's own matrix, so the light follows the node without copies. The node registers for the
 * light pass, and render passes the light to the driver. Box and culling mode come from the
 * light's type and radius.
 */
#include "engine/scene/CLightSceneNode.h"

#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"

#include <cfloat>
#include <limits>
#include <new>

namespace travik::scene
{
namespace
{

const core::quaternion NoRotation(0.0f, 0.0f, 0.0f, 1.0f);
const core::vector3df UnitScale(1.0f, 1.0f, 1.0f);

} // namespace

// The class declares m_source ahead of m_light, so its null initializer runs before allocate
// stores the pointer; the reverse order would wipe it.
CLightSceneNode::CLightSceneNode(bool)
    : ISceneNode(-1, core::vector3df(0.0f, 0.0f, 0.0f), NoRotation, UnitScale),
      m_light(video::CLight::allocate(&m_source)), m_cachedType(m_light->Type)
{
    declareBaseTransform(typeid(CLightSceneNode));
    bindTransformationSource();
    doLightRecalc();
}

CLightSceneNode::CLightSceneNode(std::int32_t id, const core::vector3df& position,
                                 const video::SColorf& color, float radius)
    : ISceneNode(id, position, NoRotation, UnitScale), m_light(video::CLight::allocate(&m_source)),
      m_cachedType(m_light->Type)
{
    declareBaseTransform(typeid(CLightSceneNode));
    bindTransformationSource();
    m_light->Radius = radius;
    m_light->DiffuseColor = color;
    // Alpha is blended like the colours: 0 gives 0.3, 0.5 gives 0.65 and 1 stays 1.
    m_light->SpecularColor = video::SColorf(color.r * 0.7f + 0.3f, color.g * 0.7f + 0.3f,
                                            color.b * 0.7f + 0.3f, color.a * 0.7f + 0.3f);
    doLightRecalc();
}

CLightSceneNode::CLightSceneNode(const CLightSceneNode& other)
    : IReferenceCounted(), ISceneNode(-1, core::vector3df(0.0f, 0.0f, 0.0f), NoRotation, UnitScale),
      m_light(other.m_light->clone(&m_source)), m_cachedType(m_light->Type), m_box(other.m_box)
{
    declareBaseTransform(typeid(CLightSceneNode));
    bindTransformationSource();
    cloneMembers(const_cast<CLightSceneNode*>(&other));
}

CLightSceneNode::~CLightSceneNode()
{
    // A light that someone else still holds keeps the node's last world
    // transformation in a matrix of its own.
    if (m_light->getReferenceCount() > 1 && m_source->Attached)
    {
        const core::matrix4* current = m_source->Matrix;
        m_source->Matrix = new (memory::Matrix4Pool.malloc())
            core::matrix4(current != nullptr ? *current : core::IdentityMatrix);
        // Zero marks the matrix as pool memory, the state in which bindTransformationSource frees
        // it.
        m_source->Attached = 0;
    }
}

void CLightSceneNode::bindTransformationSource()
{
    // An unattached source holds a pool matrix, which would leak if the pointer were just
    // replaced; an attached one points into a node and must not be freed.
    if (!m_source->Attached && m_source->Matrix != nullptr)
    {
        memory::Matrix4Pool.free(m_source->Matrix);
    }
    m_source->Attached = 1;
    m_source->Matrix = const_cast<core::matrix4*>(&ISceneNode::getAbsoluteTransformation());
}

void CLightSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->push("Light");
    m_light->serializeAttributes(out, options);
    out->pop();
}

void CLightSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    in->push("Light");
    m_light->deserializeAttributes(in, options);
    in->pop();
}

bool CLightSceneNode::onRegisterSceneNode()
{
    ISceneManager* manager = getSceneManager();
    if (manager != nullptr)
    {
        manager->registerNodeForRendering(this, nullptr, nullptr, ESNRP_LIGHT, nullptr,
                                          std::numeric_limits<std::int32_t>::max());
    }
    return true;
}

void CLightSceneNode::render(void*)
{
    video::IVideoDriver* driver =
        getSceneManager() != nullptr ? getSceneManager()->getVideoDriver() : nullptr;
    if (driver != nullptr)
    {
        driver->addDynamicLight(m_light);
    }
}

const core::aabbox3d<float>& CLightSceneNode::getBoundingBox() const
{
    // Only a changed type is noticed here, so a new radius alone needs a direct doLightRecalc
    // call. The recalculation may also switch the culling mode, even though this method is const.
    if (m_light->Type != m_cachedType)
    {
        const_cast<CLightSceneNode*>(this)->doLightRecalc();
    }
    return m_box;
}

ISceneNode* CLightSceneNode::clone()
{
    return new CLightSceneNode(*this);
}

void CLightSceneNode::doLightRecalc()
{
    switch (m_light->Type)
    {
    case video::ELT_POINT:
    case video::ELT_SPOT:
        // Squaring FLT_MAX would overflow to infinity, so an unlimited light keeps its previous
        // box and has culling turned off instead.
        if (m_light->Radius == FLT_MAX)
        {
            setAutomaticCulling(EAC_OFF);
            break;
        }
        {
            // The reach grows with the square of the radius.
            const float half = m_light->Radius * m_light->Radius * 0.5f;
            // Radius 10 gives half = 50, a box from -50 to 50 on each axis.
            m_box = core::aabbox3d<float>(-half, -half, -half, half, half, half);
            setAutomaticCulling(EAC_BOX);
        }
        break;
    case video::ELT_DIRECTIONAL:
        m_box = core::aabbox3d<float>(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        setAutomaticCulling(EAC_OFF);
        break;
    default:
        break;
    }
    // The unlimited and default cases get here too, so getBoundingBox does not recalculate again
    // until the type next changes.
    m_cachedType = m_light->Type;
}

} // namespace travik::scene
