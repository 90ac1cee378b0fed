/*
 * Puts a mesh into the scene and draws it part by part. On registration each drawable part is
 * handed to the scene manager with its material and a value that encodes its index. The manager
 * passes such a value to render, which decodes it, sets the world transform and material, and
 * draws that one part. Buffers are prepared through the mesh at registration or, failing that,
 * just before the draw.
 */
#include "engine/collada/CColladaMeshSceneNode.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"

#include <cstdint>
#include <typeinfo>

namespace travik::collada
{
namespace
{

// getBoundingBox returns a reference, so the box for a node without a mesh has to outlive the
// call.
const core::aabbox3d<float> NoBox(0, 0, 0, 0, 0, 0);

// Whether the first pass of the material's current technique blends.
bool blends(const video::CMaterial& material)
{
    const video::CMaterialRenderer* renderer = material.getMaterialRenderer().get();
    const std::uint8_t technique = material.getTechnique();
    // The technique index is checked before the technique is read, and its pass count before pass
    // 0 is read. A material that fails any check counts as solid.
    if (!renderer || technique >= renderer->getTechniqueCount() ||
        renderer->getTechnique(technique).PassCount == 0)
    {
        return false;
    }
    return renderer->getPass(technique, 0).RenderState.BlendEnable != 0;
}

// The index is stored plus one so that part 0 differs from a null pointer: part 0 becomes 1 and
// part 3 becomes 4. render and getRenderVertexCount subtract the one again, so all three must
// change together.
void* registrationValue(std::uint32_t buffer)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(buffer) + 1);
}

} // namespace

CMeshSceneNode::CMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, const SNode* sourceNode,
                               std::int32_t id, const core::vector3df& position,
                               const core::quaternion& rotation, const core::vector3df& scale)
    : scene::IMeshSceneNode(id, position, rotation, scale), m_sourceNode(sourceNode), m_mesh(mesh)
{
    declareBaseTransform(typeid(CMeshSceneNode));
    setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
}

CMeshSceneNode::~CMeshSceneNode() = default;

bool CMeshSceneNode::onRegisterSceneNode()
{
    scene::ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    if (!m_mesh || !driver)
    {
        return true;
    }
    for (std::uint32_t i = 0; i < m_mesh->getMeshBufferCount(); ++i)
    {
        const boost::intrusive_ptr<video::CMaterial> material = m_mesh->getMaterial(i);
        // A buffer without a material has nothing to be drawn with.
        if (!m_mesh->getMeshBuffer(i) || !material)
        {
            continue;
        }
        // A part that is neither ready nor in use after this step is left out of this
        // registration, while the loop goes on with the others.
        const std::uint32_t result = m_mesh->onPrepareBufferForRendering(EPBS_REGISTER, driver, i);
        if (result != EPR_READY && result != EPR_IN_USE)
        {
            continue;
        }
        const auto pass = blends(*material) ? scene::ESNRP_TRANSPARENT : scene::ESNRP_SOLID;
        manager->registerNodeForRendering(this, material, registrationValue(i), pass, nullptr, 0x7FFFFFFF);
        // A shadow caster is registered a second time with the same value, so both entries lead
        // render to the same part.
        if ((getFlags() & ESNF_SHADOW_CASTER) != 0)
        {
            manager->registerNodeForRendering(this, material, registrationValue(i), scene::ESNRP_SHADOW_CASTER,
                                              nullptr, 0x7FFFFFFF);
        }
    }
    return true;
}

void CMeshSceneNode::onAnimate(std::uint32_t timeMs)
{
    // While the node is hidden, neither the base class nor the mesh is animated from here.
    if ((getFlags() & ESNF_VISIBLE) == 0)
    {
        return;
    }
    scene::IMeshSceneNode::onAnimate(timeMs);
    if (m_mesh)
    {
        m_mesh->onAnimate(timeMs);
    }
}

void CMeshSceneNode::render(void* renderData)
{
    scene::ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    if (!m_mesh || !driver)
    {
        return;
    }
    // The node's own transform: a deforming mesh derives its world transform
    // from it.
    m_mesh->setTransform(driver, scene::ISceneNode::getAbsoluteTransformation());
    const auto value = reinterpret_cast<std::uintptr_t>(renderData);
    // Valid values run from 1 to the part count, so a mesh of three parts accepts 1, 2 and 3. Zero
    // must be rejected before the subtraction below, which would otherwise wrap around to a huge
    // index.
    if (value == 0 || value > m_mesh->getMeshBufferCount())
    {
        return;
    }
    const auto i = static_cast<std::uint32_t>(value - 1);
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = m_mesh->getMeshBuffer(i);
    const boost::intrusive_ptr<video::CMaterial> material = m_mesh->getMaterial(i);
    if (!buffer || !material)
    {
        return;
    }
    // A part that is already prepared skips the render stage of preparation. The result is kept
    // because it decides whether the buffer is released after the draw.
    const std::uint32_t result = m_mesh->isBufferPrepared(i)
                                     ? static_cast<std::uint32_t>(EPR_READY)
                                     : m_mesh->onPrepareBufferForRendering(EPBS_RENDER, driver, i);
    const std::uint8_t technique = material->getTechnique();
    const boost::intrusive_ptr<video::CMaterialVertexAttributeMap> map = m_mesh->getMaterialVertexAttributeMap(i);
    // The map has a renderer of its own, which may have fewer techniques than the material's
    // current one needs. With technique 2 and a map renderer of two techniques, 2 < 2 fails and
    // the driver gets null instead of an out-of-range lookup.
    const bool mapHasTechnique = map && technique < map->getMaterialRenderer()->getTechniqueCount();
    driver->setMaterial(material, technique, mapHasTechnique ? map->getMaps(technique) : nullptr);
    driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
    // The release comes after the draw because the draw call still uses the buffer's streams and
    // binding.
    if ((result & EPR_IN_USE) != 0)
    {
        m_mesh->releaseProcessBuffer(driver, i);
    }
}

std::uint32_t CMeshSceneNode::getRenderVertexCount(void* renderData) const
{
    const auto value = reinterpret_cast<std::uintptr_t>(renderData);
    // The value is decoded as in render; a null or out-of-range value, or a part without a buffer,
    // counts as 0 vertices.
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer =
        m_mesh && value != 0 && value <= m_mesh->getMeshBufferCount()
            ? m_mesh->getMeshBuffer(static_cast<std::uint32_t>(value - 1))
            : nullptr;
    return buffer ? buffer->vertexStreams->VertexCount : 0;
}

const core::aabbox3d<float>& CMeshSceneNode::getBoundingBox() const
{
    return m_mesh ? m_mesh->getBoundingBox() : NoBox;
}

const char* CMeshSceneNode::getUID() const
{
    const CResFile* file = m_mesh ? m_mesh->getDatabase().getResFile() : nullptr;
    // The source node's id comes first and the mesh's id is the fallback. The file is reached
    // through the mesh, so a node without a mesh yields an empty string even when it has a source
    // node.
    const char* id = m_sourceNode && file ? file->getString(m_sourceNode->id) : nullptr;
    if (id)
    {
        return id;
    }
    return m_mesh ? m_mesh->getObjectUID().c_str() : "";
}

boost::intrusive_ptr<video::CMaterial> CMeshSceneNode::getMaterial(std::uint32_t index) const
{
    return m_mesh ? m_mesh->getMaterial(index) : nullptr;
}

std::uint32_t CMeshSceneNode::getMaterialCount() const
{
    // Parts without a material are counted too, so getMaterial can return null for an index below
    // this count.
    return m_mesh ? m_mesh->getMeshBufferCount() : 0;
}

} // namespace travik::collada
