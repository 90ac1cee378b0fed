/*
 * Places a static mesh in the scene graph and draws it. On registration the node hands itself and
 * its mesh to registerMeshPasses; render then looks at the current pass and draws the buffers
 * whose material belongs to it. Box, materials and saved name come from the mesh, with an empty
 * box, no materials and an empty name when there is none. The mesh is saved as its name in the
 * mesh cache, and loading asks the scene manager for that name.
 */
#include "engine/scene/CMeshSceneNode.h"

#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/MeshNodeDrawing.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialVertexAttributeMap.h"


namespace travik::scene
{
namespace
{

// getBoundingBox returns a reference, so the box for a node without a mesh has to outlive the
// call.
const core::aabbox3d<float> EmptyBox(0, 0, 0, 0, 0, 0);

} // namespace

void IMeshSceneNode::setNodeHierarchyAsShadowCaster(bool caster)
{
    // Sets or clears this one bit and keeps the other flags.
    setFlags(caster ? getFlags() | ESNF_SHADOW_CASTER : getFlags() & ~ESNF_SHADOW_CASTER);
    ISceneNode::setNodeHierarchyAsShadowCaster(caster);
}

CMeshSceneNode::CMeshSceneNode(const boost::intrusive_ptr<IMesh>& mesh, std::int32_t id,
                               const core::vector3df& position, const core::quaternion& rotation,
                               const core::vector3df& scale)
    : IMeshSceneNode(id, position, rotation, scale), m_mesh(mesh)
{
    declareBaseTransform(typeid(CMeshSceneNode));
    setAutomaticCulling(EAC_FRUSTUM_BOX);
}

const core::aabbox3d<float>& CMeshSceneNode::getBoundingBox() const
{
    return m_mesh != nullptr ? m_mesh->getBoundingBox() : EmptyBox;
}

boost::intrusive_ptr<video::CMaterial> CMeshSceneNode::getMaterial(std::uint32_t index) const
{
    // Materials are numbered like the mesh buffers, so the buffer count is the bound here.
    return m_mesh != nullptr && index < m_mesh->getMeshBufferCount() ? m_mesh->getMaterial(index) : nullptr;
}

std::uint32_t CMeshSceneNode::getMaterialCount() const
{
    return m_mesh != nullptr ? m_mesh->getMeshBufferCount() : 0;
}

bool CMeshSceneNode::onRegisterSceneNode()
{
    ISceneManager* manager = getSceneManager();
    if (m_mesh == nullptr || manager == nullptr)
    {
        // A node without a mesh or manager enters no pass, but the result is true all the same.
        return true;
    }
    registerMeshPasses(*manager, this, *m_mesh);
    return true;
}

void CMeshSceneNode::render(void*)
{
    ISceneManager* manager = getSceneManager();
    video::IVideoDriver* driver = manager != nullptr ? manager->getVideoDriver() : nullptr;
    if (m_mesh == nullptr || driver == nullptr)
    {
        return;
    }
    const bool transparentPass = manager->getSceneNodeRenderPass() == ESNRP_TRANSPARENT;
    const bool compiling = manager->isCompiling();
    // Set once, as all buffers of the mesh share the node's transformation.
    driver->setTransform(video::ETS_WORLD, getAbsoluteTransformation());
    for (std::uint32_t i = 0; i < m_mesh->getMeshBufferCount(); ++i)
    {
        const boost::intrusive_ptr<CMeshBuffer> buffer = m_mesh->getMeshBuffer(i);
        const boost::intrusive_ptr<video::CMaterial> material = m_mesh->getMaterial(i);
        if (buffer == nullptr || material == nullptr)
        {
            continue;
        }
        // One mesh may mix opaque and transparent buffers, so each is drawn only in the pass that
        // suits its material. While the manager is compiling, the pass is ignored and both kinds
        // are drawn.
        if (!compiling && isTransparentMaterial(*material) != transparentPass)
        {
            continue;
        }
        setBufferMaterial(*driver, *m_mesh, i, material);
        // The address of the binding is passed so that the driver can fill it in on the first
        // draw; the buffer then keeps and deletes it.
        driver->draw(*buffer->vertexStreams, buffer->primitiveStream, &buffer->binding, buffer.get());
    }
}

const char* CMeshSceneNode::meshFilename() const
{
    ISceneManager* manager = getSceneManager();
    IMeshCache* cache = manager != nullptr ? manager->getMeshCache() : nullptr;
    // Matches the mesh object itself, so a mesh that is not in the cache has no name.
    const char* name = cache != nullptr && m_mesh != nullptr ? cache->getMeshFilename(m_mesh.get()) : nullptr;
    return name != nullptr ? name : "";
}

void CMeshSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addString("Mesh", meshFilename(), false);
}

void CMeshSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    const core::stringc current = meshFilename();
    const core::stringc name = in->getString("Mesh");
    ISceneManager* manager = getSceneManager();
    // An empty name keeps the present mesh, and so does the name it already has, which avoids a
    // needless load.
    if (!name.empty() && name != current && manager != nullptr)
    {
        if (const boost::intrusive_ptr<IAnimatedMesh> animated = manager->getMesh(name.c_str()))
        {
            // The node takes frame 0 only. If the load or the frame fails, setMesh is not reached
            // and the old mesh stays.
            if (const boost::intrusive_ptr<IMesh> frame = animated->getMesh(0, 255, -1, -1))
            {
                setMesh(frame);
            }
        }
    }
    ISceneNode::deserializeAttributes(in, options);
}

ISceneNode* CMeshSceneNode::clone()
{
    // The copy gets a clone of the mesh instead of sharing this one; a node without a mesh gives a
    // copy without one.
    auto* copy = new CMeshSceneNode(m_mesh != nullptr ? m_mesh->clone() : nullptr, getID(), getPosition(),
                                    getRotation(), getScale());
    copy->cloneMembers(this);
    return copy;
}

} // namespace travik::scene
