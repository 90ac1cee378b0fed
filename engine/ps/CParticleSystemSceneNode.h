#pragma once

#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"
#include "engine/ps/CParticleMaterialTrack.h"
#include "engine/ps/IParticleSystem.h"
#include "engine/ps/SEmitterDescription.h"
#include "engine/ps/SParticle.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/material/CMaterial.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>

namespace travik::video
{
class IBuffer;
}

namespace travik::collada
{

// The scene node of a first-kind emitter: owns its particle system, fills
// its parameters from the emitter, steps it with the scene's clock and draws
// it in the transparent pass. Billboard nodes share one quad and one index
// buffer; mesh nodes make an index buffer of their own.
class CParticleSystemSceneNode : public IParticleSystemSceneNode
{
public:
    // The most billboards one draw can index with 16-bit indices.
    static constexpr std::uint32_t MaxBillboards = 65536 / 4;

    CParticleSystemSceneNode(const CColladaDatabase& database, const ps::SEmitterDescription& emitter,
                             const Vector<String>* forceNames, CRootSceneNode* root);
    ~CParticleSystemSceneNode() override;

    void initParticleSystem(video::IVideoDriver* driver, bool billboards) override;
    std::uint32_t getParticleCount() const override;
    void* getParticleSystemParameter(const char* name) override;
    void setParticleMesh(boost::intrusive_ptr<scene::CMeshBuffer> mesh) override;
    void init() override;
    void attach(scene::ISceneNode* root) override;

    bool onRegisterSceneNode() override;
    void onAnimate(std::uint32_t timeMs) override;
    void render(void* renderData) override;
    // The particles' box less the node's translation; one shared result,
    // overwritten by every call.
    const core::aabbox3d<float>& getBoundingBox() const override;
    // The particles' box in world space.
    const core::aabbox3d<float>& getTransformedBoundingBox() const override;
    const char* getUID() const override { return m_emitter.id.c_str(); }
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_PARTICLE_SYSTEM; }

    ps::IParticleSystem<ps::SParticle>* getParticleSystem() const { return m_system.get(); }
    const ps::SEmitterDescription& getEmitter() const { return m_emitter; }
    bool isBillboard() const { return m_isBillboard; }
    std::uint32_t getAttributeMask() const { return m_attributeMask; }
    // The force nodes found by attach, null where a name found none.
    const std::vector<scene::ISceneNode*>& getForceNodes() const { return m_forces; }
    // Whether init found a texture-transform animation of a material.
    bool hasTextureAnimation() const { return m_hasTextureAnimation; }

    // The shared quad, its index buffer and the billboards that buffer covers.
    static const boost::intrusive_ptr<scene::CMeshBuffer>& getBillboardMeshBuffer();
    static const boost::intrusive_ptr<video::IBuffer>& getOutBillboardIndexBuffer();
    static std::int32_t getBillboardMaxParticles();
    // Releases the shared buffers; the scene's owner calls it when the
    // driver that made them goes away.
    static void deleteSharedBuffer();

    // Makes the database factory build this node for first-kind emitters.
    static void registerWithDatabaseFactory();

private:
    void setParameters();
    void prepareBillboards();
    // The particles the index buffer, the 16-bit range and the cap allow.
    std::uint32_t getDrawableCount() const;
    // Hooks the materials' diffuse colour and texture-transform animations
    // to the system.
    void bindMaterialTracks();

    std::uint16_t m_diffuseColorParameter = 0xFFFF;
    std::unique_ptr<ps::IParticleSystem<ps::SParticle>> m_system;
    bool m_isBillboard = false;
    video::IVideoDriver* m_driver = nullptr;
    std::uint32_t m_attributeMask = 0;
    ps::SEmitterDescription m_emitter;
    boost::intrusive_ptr<video::IBuffer> m_meshIndexBuffer;
    bool m_hasTextureAnimation = false;
    // The system keeps pointers to the tracks and to the block's key data,
    // so the node holds both for as long as the system lives: a streamed
    // slice is freed with the last hold on its block.
    std::unique_ptr<CParticleMaterialTrack> m_diffuseColorTrack;
    std::unique_ptr<CParticleMaterialTrack> m_textureTransformTrack;
    boost::intrusive_ptr<CAnimationBlock> m_animationBlock;
};

} // namespace travik::collada
