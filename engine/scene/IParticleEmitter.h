/*
 * Defines the particle record and the sources that produce it. On an update the node calls emitt
 * with the time and the step since the last call, gets a count and a pointer into storage the
 * emitter will reuse, and has to copy the particles out before calling again. The base interface
 * carries the settings common to all shapes, and the derived ones add geometry. Lifetimes and the
 * maximum angle appear only in the node's create operations, so they cannot be changed through
 * these interfaces.
 */
#pragma once

#include "engine/core/SColor.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector3d.h"
#include "engine/io/IAttributes.h"
#include "engine/scene/IMesh.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::scene
{

class IAnimatedMeshSceneNode;

// One particle of the emitter-and-affector particle system, copied by value
// between the emitter, the node and the affectors. Velocities are units per
// millisecond, times engine milliseconds.
struct SParticle
{
    core::vector3df position;
    // In units per millisecond, 0.03 moves a particle 0.48 units in a 16 ms update and 30 units in
    // a second.
    core::vector3df velocity;
    // Start and end are points in time, not durations: a particle made at 5000 to live 2000 ms has
    // endTime 7000. Both default to 0, which is a life of no length.
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;
    video::SColor color{0};
    // Kept apart from color, as startVelocity is from velocity, so an affector can compute from
    // the starting value on every update instead of compounding its own earlier result.
    video::SColor startColor{0};
    core::vector3df startVelocity;
    float size = 0.0f;
    float sizeVariation = 0.0f;
    float spinAngle = 0.0f;
    float spinVariation = 0.0f;
};

// The values index ParticleEmitterTypeNames. A new shape has to be inserted at the same position
// in both, before EPET_COUNT, which is 7 and matches the null entry.
enum E_PARTICLE_EMITTER_TYPE : std::int32_t
{
    EPET_POINT = 0,
    EPET_ANIMATED_MESH,
    EPET_BOX,
    EPET_CYLINDER,
    EPET_MESH,
    EPET_RING,
    EPET_SPHERE,
    EPET_COUNT
};

// Indexed by E_PARTICLE_EMITTER_TYPE, ended by a null entry.
inline constexpr const char* const ParticleEmitterTypeNames[] = {"Point", "AnimatedMesh", "Box", "Cylinder",
                                                                 "Mesh",  "Ring",         "Sphere", nullptr};

// Makes new particles on each update of its node. Every random number comes
// from the engine's one generator, in an order that is part of each class's
// contract.
class IParticleEmitter : public virtual io::IAttributeExchangingObject
{
public:
    using io::IAttributeExchangingObject::deserializeAttributes;

    // The number of new particles; outArray is set to the first of them,
    // valid until the next call.
    virtual std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& outArray) = 0;
    virtual void setDirection(const core::vector3df& direction) = 0;
    // The rate is per second while emitt is given milliseconds: at 50 per second a 16 ms step
    // amounts to 0.8 of a particle, so a call that yields none is normal. The two bounds are set
    // one at a time; going from 5..10 to 20..40, setting the maximum first keeps the pair in order
    // throughout.
    virtual void setMinParticlesPerSecond(std::uint32_t rate) = 0;
    virtual void setMaxParticlesPerSecond(std::uint32_t rate) = 0;
    virtual void setMinStartColor(const video::SColor& color) = 0;
    virtual void setMaxStartColor(const video::SColor& color) = 0;
    virtual const core::vector3df& getDirection() const = 0;
    virtual std::uint32_t getMinParticlesPerSecond() const = 0;
    virtual std::uint32_t getMaxParticlesPerSecond() const = 0;
    virtual const video::SColor& getMinStartColor() const = 0;
    virtual const video::SColor& getMaxStartColor() const = 0;
    // Reads the settings; the index at which the caller goes on.
    virtual std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                               io::SAttributeReadWriteOptions* options)
    {
        // Reads nothing; an emitter with settings to load overrides this.
        return 0;
    }
    // Point emitters have no interface of their own, so the base answers for them. An interface
    // for another shape must override this or it will be taken for a point emitter, as the ones
    // below do.
    virtual E_PARTICLE_EMITTER_TYPE getType() const { return EPET_POINT; }
};

class IParticleBoxEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_BOX; }
    virtual void setBox(const core::aabbox3d<float>& box) = 0;
    virtual const core::aabbox3d<float>& getBox() const = 0;
};

class IParticleCylinderEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_CYLINDER; }
    virtual void setCenter(const core::vector3df& center) = 0;
    virtual void setNormal(const core::vector3df& normal) = 0;
    virtual void setRadius(float radius) = 0;
    virtual void setLength(float length) = 0;
    virtual void setOutlineOnly(bool outlineOnly) = 0;
    virtual const core::vector3df& getCenter() const = 0;
    virtual const core::vector3df& getNormal() const = 0;
    virtual float getRadius() const = 0;
    virtual float getLength() const = 0;
    virtual bool getOutlineOnly() const = 0;
};

// Radius and thickness are both plain floats and stand side by side in createRingEmitter, so
// swapping them there still compiles.
class IParticleRingEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_RING; }
    virtual void setCenter(const core::vector3df& center) = 0;
    virtual void setRadius(float radius) = 0;
    virtual void setRingThickness(float thickness) = 0;
    virtual const core::vector3df& getCenter() const = 0;
    virtual float getRadius() const = 0;
    virtual float getRingThickness() const = 0;
};

class IParticleSphereEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_SPHERE; }
    virtual void setCenter(const core::vector3df& center) = 0;
    virtual void setRadius(float radius) = 0;
    virtual const core::vector3df& getCenter() const = 0;
    virtual float getRadius() const = 0;
};

// The mesh is shared through a counted pointer to const: the emitter can read the geometry but not
// change it through this pointer.
class IParticleMeshEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_MESH; }
    virtual void setMesh(const boost::intrusive_ptr<const IMesh>& mesh) = 0;
    virtual void setUseNormalDirection(bool use) = 0;
    virtual void setNormalDirectionModifier(float modifier) = 0;
    virtual void setEveryMeshVertex(bool every) = 0;
    // Returns a reference to a smart pointer; copy it to keep the mesh alive after a later setMesh
    // or the end of the emitter.
    virtual const boost::intrusive_ptr<const IMesh>& getMesh() const = 0;
    virtual bool isUsingNormalDirection() const = 0;
    virtual float getNormalDirectionModifier() const = 0;
    virtual bool getEveryMeshVertex() const = 0;
};

// Differs from the mesh emitter in that the node advances its frame with the engine clock, so the
// geometry can differ from one emitt call to the next.
class IParticleAnimatedMeshSceneNodeEmitter : public IParticleEmitter
{
public:
    E_PARTICLE_EMITTER_TYPE getType() const override { return EPET_ANIMATED_MESH; }
    virtual void setAnimatedMeshSceneNode(IAnimatedMeshSceneNode* node) = 0;
    virtual void setUseNormalDirection(bool use) = 0;
    virtual void setNormalDirectionModifier(float modifier) = 0;
    virtual void setEveryMeshVertex(bool every) = 0;
    virtual IAnimatedMeshSceneNode* getAnimatedMeshSceneNode() const = 0;
    virtual bool isUsingNormalDirection() const = 0;
    virtual float getNormalDirectionModifier() const = 0;
    virtual bool getEveryMeshVertex() const = 0;
};

} // namespace travik::scene
