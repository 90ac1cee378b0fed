#pragma once

#include "engine/scene/IParticleEmitter.h"

#include <vector>

namespace travik::scene
{

// The settings every emitter keeps, behind the getters and setters of the
// emitter interface Base.
template <class Base> class CParticleEmitterSettings : public Base
{
public:
    CParticleEmitterSettings(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                             std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                             const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                             std::int32_t maxAngleDegrees)
        : m_direction(direction), m_minParticlesPerSecond(minParticlesPerSecond),
          m_maxParticlesPerSecond(maxParticlesPerSecond), m_minStartColor(minStartColor),
          m_maxStartColor(maxStartColor), m_minLifeTime(lifeTimeMin), m_maxLifeTime(lifeTimeMax),
          m_maxAngleDegrees(maxAngleDegrees)
    {
    }

    void setDirection(const core::vector3df& direction) override { m_direction = direction; }
    void setMinParticlesPerSecond(std::uint32_t rate) override { m_minParticlesPerSecond = rate; }
    void setMaxParticlesPerSecond(std::uint32_t rate) override { m_maxParticlesPerSecond = rate; }
    void setMinStartColor(const video::SColor& color) override { m_minStartColor = color; }
    void setMaxStartColor(const video::SColor& color) override { m_maxStartColor = color; }
    const core::vector3df& getDirection() const override { return m_direction; }
    std::uint32_t getMinParticlesPerSecond() const override { return m_minParticlesPerSecond; }
    std::uint32_t getMaxParticlesPerSecond() const override { return m_maxParticlesPerSecond; }
    const video::SColor& getMinStartColor() const override { return m_minStartColor; }
    const video::SColor& getMaxStartColor() const override { return m_maxStartColor; }
    std::uint32_t getMinLifeTime() const { return m_minLifeTime; }
    std::uint32_t getMaxLifeTime() const { return m_maxLifeTime; }
    std::int32_t getMaxAngleDegrees() const { return m_maxAngleDegrees; }

    // Replaces every setting, as reading the attribute form does.
    void setSettings(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                     std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                     const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                     std::int32_t maxAngleDegrees)
    {
        m_direction = direction;
        m_minParticlesPerSecond = minParticlesPerSecond;
        m_maxParticlesPerSecond = maxParticlesPerSecond;
        m_minStartColor = minStartColor;
        m_maxStartColor = maxStartColor;
        m_minLifeTime = lifeTimeMin;
        m_maxLifeTime = lifeTimeMax;
        m_maxAngleDegrees = maxAngleDegrees;
    }

protected:
    core::vector3df m_direction;
    std::uint32_t m_minParticlesPerSecond;
    std::uint32_t m_maxParticlesPerSecond;
    video::SColor m_minStartColor;
    video::SColor m_maxStartColor;
    std::uint32_t m_minLifeTime;
    std::uint32_t m_maxLifeTime;
    std::int32_t m_maxAngleDegrees;
};

// The emission the five shape emitters share: the rate, the accumulated
// time, the jittered direction, the lifetime and the start colour, all
// drawn from the engine's one generator.
template <class Base> class CParticleShapeEmitter : public CParticleEmitterSettings<Base>
{
public:
    using CParticleEmitterSettings<Base>::CParticleEmitterSettings;

protected:
    // The interval between particles in milliseconds, or a negative value
    // when the accumulated time does not reach it yet.
    float takeInterval(std::uint32_t timeSinceLastCall);
    // Fills velocity, times and colours of a particle emitted now; jitter
    // turns about the centre's coordinates of each plane.
    void fill(SParticle& particle, std::uint32_t now, const core::vector3df& jitterCentre) const;
    // Emits the accumulated number of particles, each placed by place.
    template <class Place> std::int32_t emitBatch(std::uint32_t now, std::uint32_t timeSinceLastCall,
                                                  SParticle*& out, Place place,
                                                  const core::vector3df& jitterCentre = {0, 0, 0});

    std::uint32_t m_time = 0;
    std::vector<SParticle> m_particles;
};

class CParticlePointEmitter : public CParticleShapeEmitter<IParticleEmitter>
{
public:
    CParticlePointEmitter(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                          std::uint32_t maxParticlesPerSecond, video::SColor minStartColor,
                          video::SColor maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                          std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out) override;
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;

private:
    SParticle m_particle{};
};

class CParticleBoxEmitter : public CParticleShapeEmitter<IParticleBoxEmitter>
{
public:
    CParticleBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction,
                        std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                        video::SColor minStartColor, video::SColor maxStartColor, std::uint32_t lifeTimeMin,
                        std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out) override;
    void setBox(const core::aabbox3d<float>& box) override { m_box = box; }
    const core::aabbox3d<float>& getBox() const override { return m_box; }
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;

private:
    core::aabbox3d<float> m_box;
};

class CParticleCylinderEmitter : public CParticleShapeEmitter<IParticleCylinderEmitter>
{
public:
    CParticleCylinderEmitter(const core::vector3df& center, float radius, const core::vector3df& normal,
                             float length, bool outlineOnly, const core::vector3df& direction,
                             std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                             const video::SColor& minStartColor, const video::SColor& maxStartColor,
                             std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out) override;
    void setCenter(const core::vector3df& center) override { m_center = center; }
    void setNormal(const core::vector3df& normal) override { m_normal = normal; }
    void setRadius(float radius) override { m_radius = radius; }
    void setLength(float length) override { m_length = length; }
    void setOutlineOnly(bool outlineOnly) override { m_outlineOnly = outlineOnly; }
    const core::vector3df& getCenter() const override { return m_center; }
    const core::vector3df& getNormal() const override { return m_normal; }
    float getRadius() const override { return m_radius; }
    float getLength() const override { return m_length; }
    bool getOutlineOnly() const override { return m_outlineOnly; }

private:
    core::vector3df m_center;
    core::vector3df m_normal;
    float m_radius;
    float m_length;
    bool m_outlineOnly;
};

class CParticleRingEmitter : public CParticleShapeEmitter<IParticleRingEmitter>
{
public:
    CParticleRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                         const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                         std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                         const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                         std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out) override;
    void setCenter(const core::vector3df& center) override { m_center = center; }
    void setRadius(float radius) override { m_radius = radius; }
    void setRingThickness(float thickness) override { m_ringThickness = thickness; }
    const core::vector3df& getCenter() const override { return m_center; }
    float getRadius() const override { return m_radius; }
    float getRingThickness() const override { return m_ringThickness; }

private:
    core::vector3df m_center;
    float m_radius;
    float m_ringThickness;
};

class CParticleSphereEmitter : public CParticleShapeEmitter<IParticleSphereEmitter>
{
public:
    CParticleSphereEmitter(const core::vector3df& center, float radius, const core::vector3df& direction,
                           std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                           const video::SColor& minStartColor, const video::SColor& maxStartColor,
                           std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out) override;
    void setCenter(const core::vector3df& center) override { m_center = center; }
    void setRadius(float radius) override { m_radius = radius; }
    const core::vector3df& getCenter() const override { return m_center; }
    float getRadius() const override { return m_radius; }

private:
    core::vector3df m_center;
    float m_radius;
};

// Keeps a mesh and its settings; emits nothing.
class CParticleMeshEmitter : public CParticleEmitterSettings<IParticleMeshEmitter>
{
public:
    CParticleMeshEmitter(const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection,
                         const core::vector3df& direction, float normalDirectionModifier,
                         std::int32_t meshBufferNumber, bool everyMeshVertex, std::uint32_t minParticlesPerSecond,
                         std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                         const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                         std::int32_t maxAngleDegrees);
    ~CParticleMeshEmitter() override;
    std::int32_t emitt(std::uint32_t, std::uint32_t, SParticle*&) override { return 0; }
    void setMesh(const boost::intrusive_ptr<const IMesh>& mesh) override;
    void setUseNormalDirection(bool use) override { m_useNormalDirection = use; }
    void setNormalDirectionModifier(float modifier) override { m_normalDirectionModifier = modifier; }
    void setEveryMeshVertex(bool every) override { m_everyMeshVertex = every; }
    const boost::intrusive_ptr<const IMesh>& getMesh() const override { return m_mesh; }
    bool isUsingNormalDirection() const override { return m_useNormalDirection; }
    float getNormalDirectionModifier() const override { return m_normalDirectionModifier; }
    bool getEveryMeshVertex() const override { return m_everyMeshVertex; }
    bool getUseNormalDirection() const { return m_useNormalDirection; }
    std::int32_t getMBNumber() const { return m_meshBufferNumber; }

private:
    boost::intrusive_ptr<const IMesh> m_mesh;
    std::int32_t m_meshBufferNumber;
    bool m_everyMeshVertex;
    bool m_useNormalDirection;
    float m_normalDirectionModifier;
};

// Keeps an animated-mesh node (without holding it) and its settings; emits
// nothing.
class CParticleAnimatedMeshSceneNodeEmitter : public CParticleEmitterSettings<IParticleAnimatedMeshSceneNodeEmitter>
{
public:
    CParticleAnimatedMeshSceneNodeEmitter(IAnimatedMeshSceneNode* node, bool useNormalDirection,
                                          const core::vector3df& direction, float normalDirectionModifier,
                                          std::int32_t meshBufferNumber, bool everyMeshVertex,
                                          std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                                          const video::SColor& minStartColor, const video::SColor& maxStartColor,
                                          std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                                          std::int32_t maxAngleDegrees);
    std::int32_t emitt(std::uint32_t, std::uint32_t, SParticle*&) override { return 0; }
    void setAnimatedMeshSceneNode(IAnimatedMeshSceneNode* node) override { m_node = node; }
    void setUseNormalDirection(bool use) override { m_useNormalDirection = use; }
    void setNormalDirectionModifier(float modifier) override { m_normalDirectionModifier = modifier; }
    void setEveryMeshVertex(bool every) override { m_everyMeshVertex = every; }
    IAnimatedMeshSceneNode* getAnimatedMeshSceneNode() const override { return m_node; }
    bool isUsingNormalDirection() const override { return m_useNormalDirection; }
    float getNormalDirectionModifier() const override { return m_normalDirectionModifier; }
    bool getEveryMeshVertex() const override { return m_everyMeshVertex; }
    bool getUseNormalDirection() const { return m_useNormalDirection; }
    std::int32_t getMBNumber() const { return m_meshBufferNumber; }

private:
    IAnimatedMeshSceneNode* m_node;
    std::int32_t m_meshBufferNumber;
    bool m_everyMeshVertex;
    bool m_useNormalDirection;
    float m_normalDirectionModifier;
};

} // namespace travik::scene
