/*
 * Joins emitters and affectors into a node that can be placed in the scene graph, and acts as the
 * factory for both. The usual path is to create an object, adjust it through its own interface,
 * attach it with setEmitter or addAffector, and then drop the creator's reference. One emitter is
 * active at a time, while affectors accumulate until all are removed. Updates then take new
 * particles from the emitter and pass the particles through the affectors in order.
 */
#pragma once

#include "engine/core/math/dimension2d.h"
#include "engine/scene/IParticleAffector.h"
#include "engine/scene/IParticleEmitter.h"
#include "engine/scene/ISceneNode.h"

#include <boost/intrusive_ptr.hpp>

namespace travik::scene
{

// Pointers and references are all this header needs of the two types, so declarations suffice.
class IAnimatedMeshSceneNode;
class IMesh;

enum E_PARTICLE_BILLBOARD_TYPE : std::int32_t
{
    EPBT_NONE = 0
};

// A scene node that runs one emitter and a list of affectors over its
// particles, and makes the emitters and affectors it can run. The create
// operations return objects with one reference, owned by the caller; they
// attach nothing.
class IParticleSystemSceneNode : public ISceneNode
{
public:
    // Takes a width and a height, whereas SParticle carries a single float size with its
    // variation.
    virtual void setParticleSize(const core::dimension2d<float>& size) = 0;
    // True: particles live in world space; false: in the node's space.
    virtual void setParticlesAreGlobal(bool global) = 0;
    // Can be null, since setEmitter accepts null. A pointer obtained here may dangle after the
    // next setEmitter, which releases the old emitter, unless the caller holds a reference too.
    virtual IParticleEmitter* getEmitter() = 0;
    // Holds the new emitter (null stops emission) and releases the old one.
    virtual void setEmitter(IParticleEmitter* emitter) = 0;
    // Holds the affector; affectors run in the order they were added.
    virtual void addAffector(IParticleAffector* affector) = 0;
    // There is no call to remove a single affector. To drop one, clear the list and add the others
    // again in their old order, holding references to them meanwhile; to suspend one,
    // setEnabled(false) is enough and keeps its place.
    virtual void removeAllAffectors() = 0;

    // The returned object has a count of 1: setEmitter makes it 2, and the caller's release brings
    // it back to 1, held by the node. Wrapping the result in a boost::intrusive_ptr adds a
    // reference by default; pass false as its second argument to adopt the existing one.
    virtual IParticleAnimatedMeshSceneNodeEmitter* createAnimatedMeshSceneNodeEmitter(
        IAnimatedMeshSceneNode* node, bool useNormalDirection, const core::vector3df& direction,
        float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
        std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
        const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
        std::int32_t maxAngleDegrees) = 0;
    // Rates are per second but particle times are in milliseconds. At a steady 50 per second with
    // lifetimes of 2000 to 4000, about 100 to 200 particles are alive at once, which is what the
    // affectors have to process on each update.
    virtual IParticleBoxEmitter* createBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction,
                                                  std::uint32_t minParticlesPerSecond,
                                                  std::uint32_t maxParticlesPerSecond,
                                                  const video::SColor& minStartColor,
                                                  const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                  std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) = 0;
    // radius and length are both floats with normal between them, so exchanging the two compiles
    // unnoticed.
    virtual IParticleCylinderEmitter* createCylinderEmitter(
        const core::vector3df& center, float radius, const core::vector3df& normal, float length, bool outlineOnly,
        const core::vector3df& direction, std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
        const video::SColor& minStartColor, const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
        std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) = 0;
    // meshBufferNumber is signed but IMesh::getMeshBuffer takes an unsigned index: -1 would turn
    // into 4294967295, which is never below the count and gives null. The number has no setter on
    // the emitter.
    virtual IParticleMeshEmitter* createMeshEmitter(
        const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection, const core::vector3df& direction,
        float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
        std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
        const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
        std::int32_t maxAngleDegrees) = 0;
    // Returns the base interface because a point adds no geometry settings.
    virtual IParticleEmitter* createPointEmitter(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                                 std::uint32_t maxParticlesPerSecond,
                                                 const video::SColor& minStartColor,
                                                 const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                 std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) = 0;
    virtual IParticleRingEmitter* createRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                                                    const core::vector3df& direction,
                                                    std::uint32_t minParticlesPerSecond,
                                                    std::uint32_t maxParticlesPerSecond,
                                                    const video::SColor& minStartColor,
                                                    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                    std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) = 0;
    virtual IParticleSphereEmitter* createSphereEmitter(const core::vector3df& center, float radius,
                                                        const core::vector3df& direction,
                                                        std::uint32_t minParticlesPerSecond,
                                                        std::uint32_t maxParticlesPerSecond,
                                                        const video::SColor& minStartColor,
                                                        const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                        std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees) = 0;
    // The affector operations return the base type, unlike most of the emitter ones. To reach the
    // kind's own setters, check getType and cast down.
    virtual IParticleAffector* createAttractionAffector(const core::vector3df& point, float speed, bool attract,
                                                        bool affectX, bool affectY, bool affectZ) = 0;
    virtual IParticleAffector* createFadeOutParticleAffector(const video::SColor& targetColor,
                                                             std::uint32_t timeNeededToFadeOut) = 0;
    virtual IParticleAffector* createGravityAffector(const core::vector3df& gravity, std::uint32_t timeForceLost) = 0;
    // Speed comes before the pivot point, and both are vectors, so the compiler cannot catch a
    // swap.
    virtual IParticleAffector* createRotationAffector(const core::vector3df& speed,
                                                      const core::vector3df& pivotPoint) = 0;
    virtual IParticleAffector* createSizeAffector(float targetSize, float variation, std::uint32_t growForTime,
                                                  std::uint32_t fadeForTime) = 0;
    // Time comes first here and variation second; implicit conversion between the two number types
    // lets the reverse order compile.
    virtual IParticleAffector* createSpinAffector(std::uint32_t spinTime, float variation) = 0;
    virtual std::uint32_t getNumberOfParticles() const = 0;
    virtual void setBillboardType(E_PARTICLE_BILLBOARD_TYPE type) = 0;
    virtual void setTransparency(float transparency) = 0;

protected:
    using ISceneNode::ISceneNode;
};

} // namespace travik::scene
