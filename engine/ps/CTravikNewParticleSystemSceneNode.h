#pragma once

#include "engine/collada/IColladaParticleSystemSceneNode.h"
#include "engine/collada/animation/CColladaAnimationStreamingManager.h"
#include "engine/ps/CParticleMaterialTrack.h"
#include "engine/ps/IParticleSystem.h"
#include "engine/ps/STNPSEmitterDescription.h"
#include "engine/ps/TNPSParticle.h"
#include "engine/scene/CMeshBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>

namespace travik::video
{
class IBuffer;
}

namespace travik::collada
{

// The scene node of a newer-kind emitter: owns its particle system, fills
// its parameters from the emitter, finds the tracks that drive colour,
// texture and the scales over life, steps the system with the scene's clock
// and draws it in the transparent pass. Billboard nodes share one quad and
// one index buffer; mesh nodes make an index buffer of their own.
class CTravikNewParticleSystemSceneNode : public IParticleSystemSceneNode
{
public:
    CTravikNewParticleSystemSceneNode(const CColladaDatabase& database,
                                      const ps::STNPSEmitterDescription& emitter,
                                      const Vector<String>* forceNames, CRootSceneNode* root);
    ~CTravikNewParticleSystemSceneNode() override;

    void initParticleSystem(video::IVideoDriver* driver, bool billboards) override;
    std::uint32_t getParticleCount() const override;
    void* getParticleSystemParameter(const char* name) override;
    std::uint32_t getParticleSystemParameterSize(const char* name) override;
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
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_NEW_PARTICLE_SYSTEM; }

    ps::IParticleSystem<ps::TNPSParticle>* getParticleSystem() const { return m_system.get(); }
    const ps::STNPSEmitterDescription& getEmitter() const { return m_emitter; }
    bool isBillboard() const { return m_isBillboard; }
    std::uint32_t getAttributeMask() const { return m_attributeMask; }
    // The force nodes found by attach, null where a name found none.
    const std::vector<scene::ISceneNode*>& getForceNodes() const { return m_forces; }

    // The shared quad, its index buffer and the billboards that buffer covers.
    static const boost::intrusive_ptr<scene::CMeshBuffer>& getBillboardMeshBuffer();
    static const boost::intrusive_ptr<video::IBuffer>& getOutBillboardIndexBuffer();
    static std::int32_t getBillboardMaxParticles();
    // Releases the shared buffers; the scene's owner calls it when the
    // driver that made them goes away.
    static void deleteSharedBuffer();

    // Makes the database factory build this node for newer-kind emitters.
    static void registerWithDatabaseFactory();

private:
    void setParameters();
    void setAxisSettings();
    void prepareBillboards();
    void bindTracks();

    std::unique_ptr<ps::IParticleSystem<ps::TNPSParticle>> m_system;
    ps::STNPSEmitterDescription m_emitter;
    bool m_isBillboard = false;
    video::IVideoDriver* m_driver = nullptr;
    std::uint32_t m_attributeMask = 0;
    std::uint16_t m_diffuseColorParameter = 0xFFFF;
    void* m_viewRotMatrixParameter = nullptr;
    boost::intrusive_ptr<video::IBuffer> m_meshIndexBuffer;
    // The system keeps pointers to the tracks and to the block's key data,
    // so the node holds both for as long as the system lives.
    std::unique_ptr<CParticleMaterialTrack> m_diffuseColorTrack;
    std::unique_ptr<CParticleMaterialTrack> m_textureTransformTrack;
    std::unique_ptr<CParticleMaterialTrack> m_scaleTracks[4];
    boost::intrusive_ptr<CAnimationBlock> m_animationBlock;
};

} // namespace travik::collada
