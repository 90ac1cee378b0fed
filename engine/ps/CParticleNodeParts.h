#pragma once

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"
#include "engine/ps/CForceSceneNode.h"
#include "engine/ps/CParticleMaterialTrack.h"
#include "engine/ps/IParticleSystem.h"
#include "engine/ps/PRenderData.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IBuffer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What the particle nodes of both kinds share: the index buffers that repeat
// a template's indices per particle, the billboard quad, the material tracks,
// force binding and the draw.
namespace travik::collada::particle_node
{

// The particles an index buffer covers for a limit: the limit within the
// 16-bit vertex range (a limit of 0 counts as the whole range).
std::uint32_t indexedParticles(std::uint64_t limit, std::uint32_t verticesPerParticle);

// Makes `out` hold `particles` copies of the template's indices, copy i
// shifted by i x verticesPerParticle.
void fillIndices(video::IBuffer& out, const std::uint16_t* templateIndices, std::uint32_t indicesPerParticle,
                 std::uint32_t verticesPerParticle, std::uint32_t particles);

// The same for a mesh's own 16-bit indices; false, leaving `out` as it
// was, when the mesh's index buffer does not hold them.
bool fillMeshIndices(video::IBuffer& out, const scene::CMeshBuffer& mesh, std::uint64_t limit);

// The quad every billboard is drawn from: four vertices with texture
// coordinates (0, 0), (0, 1), (1, 1), (1, 0) and the triangles 0 1 2, 0 2 3.
boost::intrusive_ptr<scene::CMeshBuffer> makeBillboardQuad(video::IVideoDriver& driver,
                                                           std::uint32_t attributes);
extern const std::uint16_t QuadIndices[6];

// The attributes of the billboard quad.
constexpr std::uint32_t BillboardAttributes = (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) |
                                              (1u << video::EVA_NORMAL) | (1u << video::EVA_COLOR0);

// What the billboard nodes of one kind share: one quad and one index buffer
// covering the most billboards any of them asked for.
struct SSharedBillboards
{
    boost::intrusive_ptr<scene::CMeshBuffer> quad;
    boost::intrusive_ptr<video::IBuffer> indexBuffer;
    std::int32_t maxParticles = 0;
    // The driver that made the buffers: a node of another driver makes them
    // anew rather than draw with buffers of a driver that may be gone.
    const video::IVideoDriver* driver = nullptr;

    // Makes the quad and an index buffer covering `wanted` billboards with
    // `by` (anew when another driver made them); false without a driver.
    bool prepare(video::IVideoDriver* by, std::uint32_t wanted);
    void release();
};

// The diffuse-colour and texture-transform animations of the node's
// materials (a later material's replace an earlier one's), and the block of
// key data for clip time 0 that they and the emitter's own tracks read.
struct SMaterialTracks
{
    std::unique_ptr<CParticleMaterialTrack> diffuseColor;
    std::unique_ptr<CParticleMaterialTrack> textureTransform;
    boost::intrusive_ptr<CAnimationBlock> block;
};
void findMaterialTracks(const CColladaDatabase& database,
                        const std::vector<boost::intrusive_ptr<video::CMaterial>>& materials,
                        SMaterialTracks& out);

// Binds every force node under each node the names give (a leading
// character, '#', is dropped) to `node`; `found` gets, per name, the first
// force node found or null.
template <class Node>
void bindForceNodes(Node* node, scene::ISceneNode* root, const CResFile* file, const Vector<String>* names,
                    std::vector<scene::ISceneNode*>& found)
{
    const std::span<const String> list =
        names != nullptr && file != nullptr ? file->get(*names) : std::span<const String>();
    found.assign(list.size(), nullptr);
    if (root == nullptr)
    {
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const char* name = file->getString(list[i]);
        if (name == nullptr || *name == 0)
        {
            continue;
        }
        scene::ISceneNode* holder = root->getSceneNodeFromUID(name + 1);
        if (holder == nullptr)
        {
            continue;
        }
        for (const scene::ISceneNode& child : holder->getChildren())
        {
            if (child.getType() != scene::ESNT_DAE_PARTICLE_FORCE)
            {
                continue;
            }
            // The children list gives const access only; the node is the
            // root's and outlives this binding.
            auto* forceNode = const_cast<scene::ISceneNode*>(&child);
            if (found[i] == nullptr)
            {
                found[i] = forceNode;
            }
            // Another class may report the same type code; only force nodes bind.
            if (auto* bindable = dynamic_cast<particle_system::CForceSceneNode*>(forceNode))
            {
                bindable->bind(node);
            }
        }
    }
}

// The particles the index buffer, the 16-bit range and the live count allow.
template <class P>
std::uint32_t drawableCount(ps::IParticleContext<P>& system,
                            const boost::intrusive_ptr<scene::CMeshBuffer>& mesh)
{
    if (!mesh || !mesh->vertexStreams)
    {
        return 0;
    }
    const std::uint32_t vpp = mesh->vertexStreams->VertexCount;
    const std::uint32_t ipp = mesh->primitiveStream.IndexCount;
    const auto* indices =
        system.template getParameter<boost::intrusive_ptr<video::IBuffer>>("OutIndexBuffer");
    if (vpp == 0 || ipp == 0 || indices == nullptr || !*indices)
    {
        return 0;
    }
    const std::uint64_t indexed = (*indices)->getSize() / (std::uint64_t{ipp} * sizeof(std::uint16_t));
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {system.getParticleCount(), indexed, std::uint64_t{indexedParticles(0, vpp)}}));
}

// The active camera's view matrix, identity without one.
inline core::CMatrix4<float> cameraView(const scene::ISceneManager& manager)
{
    const scene::ICameraSceneNode* camera = manager.getActiveCamera();
    return camera != nullptr ? camera->getViewMatrix() : core::CMatrix4<float>();
}

// Bakes the system into one of the driver's process buffers and draws it
// with the material; nothing when the driver grants no buffer.
template <class P>
void drawParticles(scene::ISceneManager& manager, ps::IParticleSystem<P>& system,
                   const boost::intrusive_ptr<scene::CMeshBuffer>& mesh,
                   const boost::intrusive_ptr<video::CMaterial>& material, void* viewMatrixParameter,
                   std::uint32_t attributeMask, std::uint16_t diffuseColorParameter)
{
    video::IVideoDriver* driver = manager.getVideoDriver();
    if (driver == nullptr || !mesh || !material)
    {
        return;
    }
    if (auto* view = static_cast<core::CMatrix4<float>*>(viewMatrixParameter))
    {
        *view = cameraView(manager);
    }
    core::CMatrix4<float> world;
    if (system.localSpace && system.worldMatrix != nullptr)
    {
        world.setTranslation(system.worldMatrix->getTranslation());
    }
    driver->setTransform(video::ETS_WORLD, world);

    const boost::intrusive_ptr<video::CVertexStreams> streams = system.getRenderVertexStreams();
    const std::uint32_t count = drawableCount(system, mesh);
    if (!streams || count == 0)
    {
        return;
    }
    const std::uint32_t vertices = count * mesh->vertexStreams->VertexCount;
    if (driver->getProcessBuffer(video::EPBT_SCRATCH, 0, vertices, attributeMask, *streams, nullptr, false) !=
        video::EDAR_OK)
    {
        return;
    }
    streams->updateStates(false);
    ps::PRenderData* data = system.getRenderData(0);
    if (system.hasColorAnimationTrack() && diffuseColorParameter != 0xFFFF)
    {
        material->setParameter(diffuseColorParameter, 0u, video::SColor(255, 255, 255, 255));
    }
    driver->setMaterial(material, material->getTechnique(), nullptr);
    driver->draw(*data->vertexStreams, data->primitives, nullptr, nullptr);
    driver->releaseProcessBuffer(video::EPBT_SCRATCH, streams, 0, attributeMask, nullptr);
}

} // namespace travik::collada::particle_node
