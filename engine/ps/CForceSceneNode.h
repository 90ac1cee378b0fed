#pragma once

#include "engine/collada/IColladaObject.h"
#include "engine/collada/SColladaRecords.h"
#include "engine/ps/PForces.h"
#include "engine/scene/ISceneNode.h"

namespace travik::collada
{
class CParticleSystemSceneNode;
class CTravikNewParticleSystemSceneNode;
}

namespace travik::collada::particle_system
{

// An invisible node whose parameters and world transformation define a
// force. Particle nodes bind it when they are attached to their scene; every
// binding hands the particle system a new force that reads this node's
// parameter block live and holds a reference to the node, so a node removed
// from its scene lives on until the last system bound to it goes.
class CForceSceneNode : public scene::ISceneNode, public collada::IObject
{
public:
    CForceSceneNode(const CColladaDatabase& database, const SForce* record);

    void render(void*) override {}
    // One box for every force node, whatever its transformation.
    const core::aabbox3d<float>& getBoundingBox() const override;
    scene::E_SCENE_NODE_TYPE getType() const override { return scene::ESNT_DAE_PARTICLE_FORCE; }

    // Adds a new force made from this node to the node's particle system;
    // every call makes another force, so each system (and each binding)
    // keeps its own.
    virtual void bind(CParticleSystemSceneNode* node) {}
    virtual void bind(CTravikNewParticleSystemSceneNode* node) {}

    const SForce* getForceRecord() const { return force; }

protected:
    // The record's parameter words, or none when the database holds fewer
    // than `count` of them.
    const std::uint32_t* parameterWords(std::uint32_t count) const;

    const SForce* force;
};

class CGravityForceSceneNode : public CForceSceneNode
{
public:
    CGravityForceSceneNode(const CColladaDatabase& database, const SForce* record);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;
    void bind(CParticleSystemSceneNode* node) override;
    void bind(CTravikNewParticleSystemSceneNode* node) override;

    ps::SGravityParams params;
};

class CWindForceSceneNode : public CForceSceneNode
{
public:
    CWindForceSceneNode(const CColladaDatabase& database, const SForce* record);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;
    void bind(CParticleSystemSceneNode* node) override;
    void bind(CTravikNewParticleSystemSceneNode* node) override;

    ps::SWindParams params;
};

class CDeflectorForceSceneNode : public CForceSceneNode
{
public:
    CDeflectorForceSceneNode(const CColladaDatabase& database, const SForce* record);

    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    void deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options) override;
    void bind(CParticleSystemSceneNode* node) override;
    void bind(CTravikNewParticleSystemSceneNode* node) override;

    ps::SDeflectorParams params;
};

// The node of a force record of the given kind (0 gravity, 1 wind,
// 2 deflector); null for any other kind.
scene::ISceneNode* makeForceNode(const CColladaDatabase& database, const SForce* record, int kind);

} // namespace travik::collada::particle_system
