/*
 * Turns force records of a Collada database into scene nodes, and those nodes into forces of a
 * particle system. A constructor loads the record's parameter words into params and points
 * params.transform at the node's own world transformation. A bind call then finds the particle
 * node's system and adds a CNodeForce holding the address of params, so later changes to params,
 * by deserializeAttributes for instance, reach forces already bound. Gravity, wind and deflector
 * follow this same path and differ in their fields, force type and priority.
 */
#include "engine/ps/CForceSceneNode.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/IAttributes.h"
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"

#include <bit>
#include <utility>

namespace travik::collada::particle_system
{
namespace
{
// Reads the bits of a word as a float without converting its value: 0x3F800000 gives 1.0, where a
// numeric cast would give 1065353216.0.
float word(const std::uint32_t* words, int index)
{
    return std::bit_cast<float>(words[index]);
}

std::int32_t integer(const std::uint32_t* words, int index)
{
    return static_cast<std::int32_t>(words[index]);
}

// Older saved attributes carry no "type"; they keep the node's own.
std::int32_t readType(const io::IAttributes* in, std::int32_t current)
{
    return in->existsAttribute("type") ? in->getInt("type") : current;
}

// The two overloads let both kinds of particle node go through the same call in bind. A null node
// gives a null system, which addForce then skips.
ps::IParticleSystem<ps::SParticle>* systemOf(CParticleSystemSceneNode* node)
{
    return node != nullptr ? node->getParticleSystem() : nullptr;
}

ps::IParticleSystem<ps::TNPSParticle>* systemOf(CTravikNewParticleSystemSceneNode* node)
{
    return node != nullptr ? node->getParticleSystem() : nullptr;
}

// A force made by a node reads the node's parameter block and transformation
// at every step, so it holds the node: removing the node from its scene
// while a system is bound to it leaves the force acting from where the node
// last was, instead of reading freed memory.
template <class P, class F> class CNodeForce : public ps::PForceProxy<P, F>
{
public:
    template <class... A>
    CNodeForce(const CForceSceneNode& node, int priority, A&&... args)
        : ps::PForceProxy<P, F>(priority, std::forward<A>(args)...), m_node(&node)
    {
    }

private:
    boost::intrusive_ptr<const CForceSceneNode> m_node;
};

// F is named by the caller, while P is deduced from the system, so the same bind body serves both
// particle types. The arguments after priority are forwarded to PForceProxy: gravity and wind pass
// their parameter block, the deflector adds a transformation.
template <class F, class P, class... A>
void addForce(const CForceSceneNode& force, ps::IParticleSystem<P>* system, int priority, A&&... args)
{
    if (system != nullptr)
    {
        system->addPForce(new CNodeForce<P, F>(force, priority, std::forward<A>(args)...));
    }
}
} // namespace

// Looking up the id string takes both the record and the database's file; lacking either, no
// object UID is set here. The record is kept as a pointer, not copied, so it must stay valid while
// the node uses it.
CForceSceneNode::CForceSceneNode(const CColladaDatabase& database, const SForce* record)
    : ISceneNode(-1, core::vector3df(0, 0, 0), core::quaternion(), core::vector3df(1, 1, 1)),
      collada::IObject(database),
      force(record)
{
    if (record != nullptr && database.getResFile() != nullptr)
    {
        setObjectUID(database.getResFile()->getString(record->id));
    }
}

// The node comes back as a raw pointer that nothing here keeps, so the caller has to take it over.
// A null record still gives a node, whose parameters are then not loaded from the database.
scene::ISceneNode* makeForceNode(const CColladaDatabase& database, const SForce* record, int kind)
{
    switch (kind)
    {
    case 0:
        return new CGravityForceSceneNode(database, record);
    case 1:
        return new CWindForceSceneNode(database, record);
    case 2:
        return new CDeflectorForceSceneNode(database, record);
    default:
        return nullptr;
    }
}

const core::aabbox3d<float>& CForceSceneNode::getBoundingBox() const
{
    static const core::aabbox3d<float> box(-1, -1, -1, 1, 1, 1);
    return box;
}

// Asks for the whole block at once, so a constructor gets its full set of words or null and does
// not load part of one.
const std::uint32_t* CForceSceneNode::parameterWords(std::uint32_t count) const
{
    const CResFile* file = getDatabase().getResFile();
    return force != nullptr && file != nullptr ? file->get(force->parameters, count) : nullptr;
}

CGravityForceSceneNode::CGravityForceSceneNode(const CColladaDatabase& database, const SForce* record)
    : CForceSceneNode(database, record)
{
    // Set outside the test below, so a node without parameter words still has a transformation to
    // give its forces. Being an address and not a copy, it lets a bound force follow the node as
    // it moves.
    params.transform = &getAbsoluteTransformation();
    if (const std::uint32_t* w = parameterWords(3))
    {
        params.strength = word(w, 0);
        params.decay = word(w, 1);
        params.type = integer(w, 2);
    }
}

void CGravityForceSceneNode::serializeAttributes(io::IAttributes* out,
                                                 io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    // These names are the keys deserializeAttributes looks up, so a rename has to be made in both.
    out->addFloat("decay", params.decay, false);
    out->addFloat("strength", params.strength, false);
    out->addInt("type", params.type, false);
}

void CGravityForceSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    params.decay = in->getFloat("decay");
    params.strength = in->getFloat("strength");
    params.type = readType(in, params.type);
}

void CGravityForceSceneNode::bind(CParticleSystemSceneNode* node)
{
    addForce<ps::PGravity>(*this, systemOf(node), 0, &params);
}

void CGravityForceSceneNode::bind(CTravikNewParticleSystemSceneNode* node)
{
    addForce<ps::PGravity>(*this, systemOf(node), 0, &params);
}

CWindForceSceneNode::CWindForceSceneNode(const CColladaDatabase& database, const SForce* record)
    : CForceSceneNode(database, record)
{
    params.transform = &getAbsoluteTransformation();
    // The record keeps the type third; the node keeps it last.
    if (const std::uint32_t* w = parameterWords(6))
    {
        params.strength = word(w, 0);
        params.decay = word(w, 1);
        // The type is stored as an integer among floats; read through word(), a type of 1 would
        // become about 1.4e-45.
        params.type = integer(w, 2);
        params.turbulence = word(w, 3);
        params.frequency = word(w, 4);
        params.scale = word(w, 5);
    }
}

void CWindForceSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addFloat("strength", params.strength, false);
    out->addFloat("decay", params.decay, false);
    out->addFloat("turbulence", params.turbulence, false);
    out->addFloat("frequency", params.frequency, false);
    out->addFloat("scale", params.scale, false);
    out->addInt("type", params.type, false);
}

void CWindForceSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    params.strength = in->getFloat("strength");
    params.decay = in->getFloat("decay");
    params.turbulence = in->getFloat("turbulence");
    params.frequency = in->getFloat("frequency");
    params.scale = in->getFloat("scale");
    params.type = readType(in, params.type);
}

void CWindForceSceneNode::bind(CParticleSystemSceneNode* node)
{
    addForce<ps::PWind>(*this, systemOf(node), 0, &params);
}

void CWindForceSceneNode::bind(CTravikNewParticleSystemSceneNode* node)
{
    addForce<ps::PWind>(*this, systemOf(node), 0, &params);
}

CDeflectorForceSceneNode::CDeflectorForceSceneNode(const CColladaDatabase& database, const SForce* record)
    : CForceSceneNode(database, record)
{
    params.transform = &getAbsoluteTransformation();
    if (const std::uint32_t* w = parameterWords(7))
    {
        // The seven words are floats throughout: this force has no type, so neither integer nor
        // readType is needed.
        params.bounce = word(w, 0);
        params.variation = word(w, 1);
        params.chaos = word(w, 2);
        params.friction = word(w, 3);
        params.inheritVelocity = word(w, 4);
        params.width = word(w, 5);
        params.length = word(w, 6);
    }
}

void CDeflectorForceSceneNode::serializeAttributes(io::IAttributes* out,
                                                   io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addFloat("bounce", params.bounce, false);
    out->addFloat("variation", params.variation, false);
    out->addFloat("chaos", params.chaos, false);
    out->addFloat("friction", params.friction, false);
    out->addFloat("inheritVelocity", params.inheritVelocity, false);
    out->addFloat("width", params.width, false);
    out->addFloat("length", params.length, false);
}

void CDeflectorForceSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    params.bounce = in->getFloat("bounce");
    params.variation = in->getFloat("variation");
    params.chaos = in->getFloat("chaos");
    params.friction = in->getFloat("friction");
    params.inheritVelocity = in->getFloat("inheritVelocity");
    params.width = in->getFloat("width");
    params.length = in->getFloat("length");
}

void CDeflectorForceSceneNode::bind(CParticleSystemSceneNode* node)
{
    // Passes priority 1, where gravity and wind pass 0, and gives the world transformation as an
    // argument of its own besides the one params points to.
    addForce<ps::PDeflector>(*this, systemOf(node), 1, &params, getAbsoluteTransformation());
}

void CDeflectorForceSceneNode::bind(CTravikNewParticleSystemSceneNode* node)
{
    addForce<ps::PDeflector>(*this, systemOf(node), 1, &params, getAbsoluteTransformation());
}

} // namespace travik::collada::particle_system
