#pragma once

#include "engine/scene/IParticleSystemSceneNode.h"

#include <vector>

namespace travik::video
{
class CMaterial;
}

namespace travik::scene
{

// The emitter-and-affector particle system: at every step the emitter's new
// particles join the array (at most MaxParticles live at once), each
// affector changes the array, the particles move by their velocity, the
// expired ones leave in order, and the box around the rest is kept in the
// node's space. The node only simulates; it registers while particles live
// and it has a material (getMaterial(0) = ...), but draws nothing.
class CParticleSystemSceneNode : public IParticleSystemSceneNode
{
public:
    static constexpr std::uint32_t MaxParticles = 16250;

    // The rotation holds Euler angles in radians; no emitter is made,
    // whatever the flag says.
    CParticleSystemSceneNode(bool createDefaultEmitter, std::int32_t id, const core::vector3df& position,
                             const core::vector3df& rotation, const core::vector3df& scale);
    ~CParticleSystemSceneNode() override;

    void setParticleSize(const core::dimension2d<float>& size) override { m_particleSize = size; }
    void setParticlesAreGlobal(bool global) override { m_particlesAreGlobal = global; }
    IParticleEmitter* getEmitter() override { return m_emitter; }
    void setEmitter(IParticleEmitter* emitter) override;
    void addAffector(IParticleAffector* affector) override;
    void removeAllAffectors() override;

    IParticleAnimatedMeshSceneNodeEmitter* createAnimatedMeshSceneNodeEmitter(
        IAnimatedMeshSceneNode* node, bool useNormalDirection, const core::vector3df& direction,
        float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
        std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
        const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
        std::int32_t maxAngleDegrees) override;
    IParticleBoxEmitter* createBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction,
                                          std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                                          const video::SColor& minStartColor, const video::SColor& maxStartColor,
                                          std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                                          std::int32_t maxAngleDegrees) override;
    IParticleCylinderEmitter* createCylinderEmitter(const core::vector3df& center, float radius,
                                                    const core::vector3df& normal, float length, bool outlineOnly,
                                                    const core::vector3df& direction,
                                                    std::uint32_t minParticlesPerSecond,
                                                    std::uint32_t maxParticlesPerSecond,
                                                    const video::SColor& minStartColor,
                                                    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                    std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) override;
    IParticleMeshEmitter* createMeshEmitter(const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection,
                                            const core::vector3df& direction, float normalDirectionModifier,
                                            std::int32_t meshBufferNumber, bool everyMeshVertex,
                                            std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                                            const video::SColor& minStartColor, const video::SColor& maxStartColor,
                                            std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                                            std::int32_t maxAngleDegrees) override;
    IParticleEmitter* createPointEmitter(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                         std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                                         const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                         std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) override;
    IParticleRingEmitter* createRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                                            const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                            std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                                            const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                            std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) override;
    IParticleSphereEmitter* createSphereEmitter(const core::vector3df& center, float radius,
                                                const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                                std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                                                const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) override;
    IParticleAffector* createAttractionAffector(const core::vector3df& point, float speed, bool attract,
                                                bool affectX, bool affectY, bool affectZ) override;
    IParticleAffector* createFadeOutParticleAffector(const video::SColor& targetColor,
                                                     std::uint32_t timeNeededToFadeOut) override;
    IParticleAffector* createGravityAffector(const core::vector3df& gravity, std::uint32_t timeForceLost) override;
    IParticleAffector* createRotationAffector(const core::vector3df& speed,
                                              const core::vector3df& pivotPoint) override;
    IParticleAffector* createSizeAffector(float targetSize, float variation, std::uint32_t growForTime,
                                          std::uint32_t fadeForTime) override;
    IParticleAffector* createSpinAffector(std::uint32_t spinTime, float variation) override;

    std::uint32_t getNumberOfParticles() const override { return static_cast<std::uint32_t>(m_particles.size()); }
    void setBillboardType(E_PARTICLE_BILLBOARD_TYPE type) override { m_billboardType = type; }
    void setTransparency(float transparency) override { m_transparency = transparency; }

    // The node's one material, null until one is given through the
    // reference.
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override;
    virtual boost::intrusive_ptr<video::CMaterial>& getMaterial(std::uint32_t index);
    std::uint32_t getMaterialCount() const override { return 1; }
    const core::aabbox3d<float>& getBoundingBox() const override { return m_box; }
    E_SCENE_NODE_TYPE getType() const override { return ESNT_PARTICLE_SYSTEM; }

    // Runs the animators, then one step at the engine timer's time unless
    // the timer is stopped.
    void onAnimate(std::uint32_t timeMs) override;
    bool onRegisterSceneNode() override;
    void render(void*) override {}
    void reallocateBuffers() {}
    // One simulation step at the time in milliseconds; the first step only
    // records it.
    void doParticleSystem(std::uint32_t now);

    // The copy shares the affectors and gets a new emitter of the same kind
    // with the same settings; particles are not copied.
    ISceneNode* clone() override;

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;

    const std::vector<SParticle>& getParticles() const { return m_particles; }
    const std::vector<IParticleAffector*>& getAffectors() const { return m_affectors; }
    const core::dimension2d<float>& getParticleSize() const { return m_particleSize; }
    bool getParticlesAreGlobal() const { return m_particlesAreGlobal; }
    std::uint32_t getLastEmitTime() const { return m_lastEmitTime; }

private:
    std::vector<IParticleAffector*> m_affectors;
    IParticleEmitter* m_emitter = nullptr;
    std::vector<SParticle> m_particles;
    core::dimension2d<float> m_particleSize;
    std::uint32_t m_lastEmitTime = 0;
    core::aabbox3d<float> m_box;
    boost::intrusive_ptr<video::CMaterial> m_material;
    E_PARTICLE_BILLBOARD_TYPE m_billboardType = EPBT_NONE;
    bool m_particlesAreGlobal = true;
    float m_transparency = 1.0f;
    // The copy of an animated-mesh emitter's node made by clone, which the
    // emitter itself does not hold.
    boost::intrusive_ptr<ISceneNode> m_emitterNode;
};

} // namespace travik::scene
