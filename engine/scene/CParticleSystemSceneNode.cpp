/*
 * Runs a particle system as a scene node. onAnimate leads to doParticleSystem, which takes new
 * particles from the emitter, hands the array to the affectors, moves and expires the particles
 * and rebuilds the bounding box; onRegisterSceneNode then looks at what is left. The create
 * methods return emitters and affectors that do nothing until setEmitter or addAffector attaches
 * them. Both are reference counted by hand with grab and drop, so each attach must be matched by
 * one release. The attribute methods and clone rebuild the same set-up through those create and
 * attach methods, and m_lastEmitTime links one step to the next.
 */
#include "engine/scene/CParticleSystemSceneNode.h"

#include "engine/core/Timer.h"
#include "engine/scene/CParticleAffectors.h"
#include "engine/scene/CParticleEmitters.h"
#include "engine/scene/IAnimatedMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/material/CMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace travik::scene
{
namespace
{

constexpr double RadiansToDegrees = 57.29577951308232;

// The quaternion of Euler angles in radians, normalised unless it already
// has the length 1 in floats.
core::quaternion eulerToQuaternion(const core::vector3df& rotation)
{
    // A quaternion is built from half the turn on each axis. For 90 degrees about x alone, hx is
    // 0.785, so sx and cx are both 0.7071 and the result is (0.7071, 0, 0, 0.7071).
    const float hx = rotation.x * 0.5f;
    const float hy = rotation.y * 0.5f;
    const float hz = rotation.z * 0.5f;
    const double sx = std::sin(static_cast<double>(hx)), cx = std::cos(static_cast<double>(hx));
    const double sy = std::sin(static_cast<double>(hy)), cy = std::cos(static_cast<double>(hy));
    const double sz = std::sin(static_cast<double>(hz)), cz = std::cos(static_cast<double>(hz));
    core::quaternion q(static_cast<float>(sx * cy * cz - cx * sy * sz), static_cast<float>(cx * sy * cz + sx * cy * sz),
                       static_cast<float>(cx * cy * sz - sx * sy * cz), static_cast<float>(cx * cy * cz + sx * sy * sz));
    // The squared length is a product of sine and cosine pairs and so lies near 1 for finite
    // angles; the division below can't meet a zero. Zero angles give exactly (0, 0, 0, 1), which
    // skips the root.
    const float sum = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (sum != 1.0f)
    {
        const float n = 1.0f / std::sqrt(sum);
        q = core::quaternion(q.x * n, q.y * n, q.z * n, q.w * n);
    }
    return q;
}

// Euler angles in radians of a rotation, each taken through whole degrees
// in [0, 360) as the attribute form does.
core::vector3df quaternionToEuler(const core::quaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Rounding can carry the sine a little past 1.
    const float sine = std::clamp(2 * x * z + 2 * y * w, -1.0f, 1.0f);
    // The arcsine limits Y to a quarter turn either way; negative results are moved to the upper
    // part of the circle by wrap.
    const float Y = -std::asin(sine);
    const double C = std::cos(static_cast<double>(Y));
    double X;
    double Z;
    if (std::fabs(C) > 1e-8)
    {
        X = std::atan2((2 * y * z - 2 * x * w) / C, (1 - 2 * x * x - 2 * y * y) / C);
        Z = std::atan2((2 * x * y - 2 * z * w) / C, (1 - 2 * y * y - 2 * z * z) / C);
    }
    else
    {
        X = 0.0;
        Z = std::atan2(-(2 * x * y + 2 * z * w), 1 - 2 * x * x - 2 * z * z);
    }
    // Adds a full turn to negative angles before going back to radians: -90 degrees becomes 270,
    // which is returned as about 4.712. The degrees are narrowed to float before the last factor,
    // so the result carries float rounding from the degree form.
    const auto wrap = [](double radians)
    {
        double degrees = radians * RadiansToDegrees;
        if (degrees < 0.0)
            degrees += 360.0;
        return static_cast<float>(degrees) * 0.017453292f;
    };
    return {wrap(X), wrap(static_cast<double>(Y)), wrap(Z)};
}

} // namespace

// Takes Euler angles but hands the base class a quaternion. The box of two units around the origin
// stands until the first step that has particles, and nothing is emitted until setEmitter is
// called.
CParticleSystemSceneNode::CParticleSystemSceneNode(bool, std::int32_t id, const core::vector3df& position,
                                                   const core::vector3df& rotation, const core::vector3df& scale)
    : IParticleSystemSceneNode(id, position, eulerToQuaternion(rotation), scale), m_particleSize(5.0f, 5.0f),
      m_box(-1, -1, -1, 1, 1, 1)
{
}

// The references are dropped in the body, before the members are destroyed. m_emitterNode is
// therefore still held while the emitter goes, which matters because the emitter has no reference
// of its own to that node.
CParticleSystemSceneNode::~CParticleSystemSceneNode()
{
    if (m_emitter != nullptr)
    {
        m_emitter->drop();
    }
    removeAllAffectors();
}

// The node takes its own reference and the caller keeps the one it had, so a caller that has just
// created the emitter must still drop it. Null detaches the current emitter; particles already
// living stay and run out their time.
void CParticleSystemSceneNode::setEmitter(IParticleEmitter* emitter)
{
    if (emitter == m_emitter)
    {
        return;
    }
    // The new emitter is grabbed before the old one is dropped, so that it survives even if the
    // old one held the last reference to it.
    if (emitter != nullptr)
    {
        emitter->grab();
    }
    if (m_emitter != nullptr)
    {
        m_emitter->drop();
    }
    m_emitter = emitter;
}

// Affectors run in the order they were added. Null is ignored, but duplicates are not: an affector
// added twice is grabbed twice, runs twice in a step and is dropped twice on removal.
void CParticleSystemSceneNode::addAffector(IParticleAffector* affector)
{
    if (affector != nullptr)
    {
        affector->grab();
        m_affectors.push_back(affector);
    }
}

// The list is swapped out first, so m_affectors is already empty while the drops run and no
// pointer to a destroyed affector can be seen through it.
void CParticleSystemSceneNode::removeAllAffectors()
{
    std::vector<IParticleAffector*> affectors;
    affectors.swap(m_affectors);
    for (IParticleAffector* affector : affectors)
    {
        affector->drop();
    }
}

// Like the other create methods, this returns a new object without attaching it. The caller owns
// the creation reference: pass the object to setEmitter, then drop it, as clone and
// deserializeAttributes do.
IParticleAnimatedMeshSceneNodeEmitter* CParticleSystemSceneNode::createAnimatedMeshSceneNodeEmitter(
    IAnimatedMeshSceneNode* node, bool useNormalDirection, const core::vector3df& direction,
    float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
    std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
    std::int32_t maxAngleDegrees)
{
    return new CParticleAnimatedMeshSceneNodeEmitter(node, useNormalDirection, direction, normalDirectionModifier,
                                                     meshBufferNumber, everyMeshVertex, minParticlesPerSecond,
                                                     maxParticlesPerSecond, minStartColor, maxStartColor, lifeTimeMin,
                                                     lifeTimeMax, maxAngleDegrees);
}

IParticleBoxEmitter* CParticleSystemSceneNode::createBoxEmitter(
    const core::aabbox3d<float>& box, const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
    std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor, const video::SColor& maxStartColor,
    std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
{
    return new CParticleBoxEmitter(box, direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor,
                                   maxStartColor, lifeTimeMin, lifeTimeMax, maxAngleDegrees);
}

IParticleCylinderEmitter* CParticleSystemSceneNode::createCylinderEmitter(
    const core::vector3df& center, float radius, const core::vector3df& normal, float length, bool outlineOnly,
    const core::vector3df& direction, std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
    const video::SColor& minStartColor, const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
    std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
{
    return new CParticleCylinderEmitter(center, radius, normal, length, outlineOnly, direction, minParticlesPerSecond,
                                        maxParticlesPerSecond, minStartColor, maxStartColor, lifeTimeMin, lifeTimeMax,
                                        maxAngleDegrees);
}

IParticleMeshEmitter* CParticleSystemSceneNode::createMeshEmitter(
    const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection, const core::vector3df& direction,
    float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
    std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
    std::int32_t maxAngleDegrees)
{
    return new CParticleMeshEmitter(mesh, useNormalDirection, direction, normalDirectionModifier, meshBufferNumber,
                                    everyMeshVertex, minParticlesPerSecond, maxParticlesPerSecond, minStartColor,
                                    maxStartColor, lifeTimeMin, lifeTimeMax, maxAngleDegrees);
}

IParticleEmitter* CParticleSystemSceneNode::createPointEmitter(
    const core::vector3df& direction, std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
    const video::SColor& minStartColor, const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
    std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
{
    return new CParticlePointEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor,
                                     maxStartColor, lifeTimeMin, lifeTimeMax, maxAngleDegrees);
}

IParticleRingEmitter* CParticleSystemSceneNode::createRingEmitter(
    const core::vector3df& center, float radius, float ringThickness, const core::vector3df& direction,
    std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
    std::int32_t maxAngleDegrees)
{
    return new CParticleRingEmitter(center, radius, ringThickness, direction, minParticlesPerSecond,
                                    maxParticlesPerSecond, minStartColor, maxStartColor, lifeTimeMin, lifeTimeMax,
                                    maxAngleDegrees);
}

IParticleSphereEmitter* CParticleSystemSceneNode::createSphereEmitter(
    const core::vector3df& center, float radius, const core::vector3df& direction,
    std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
    std::int32_t maxAngleDegrees)
{
    return new CParticleSphereEmitter(center, radius, direction, minParticlesPerSecond, maxParticlesPerSecond,
                                      minStartColor, maxStartColor, lifeTimeMin, lifeTimeMax, maxAngleDegrees);
}

// The affector create methods follow the same ownership rule, with addAffector in place of
// setEmitter. An affector may be added to several nodes, since each of them takes its own
// reference.
IParticleAffector* CParticleSystemSceneNode::createAttractionAffector(const core::vector3df& point, float speed,
                                                                      bool attract, bool affectX, bool affectY,
                                                                      bool affectZ)
{
    return new CParticleAttractionAffector(point, speed, attract, affectX, affectY, affectZ);
}

IParticleAffector* CParticleSystemSceneNode::createFadeOutParticleAffector(const video::SColor& targetColor,
                                                                           std::uint32_t timeNeededToFadeOut)
{
    return new CParticleFadeOutAffector(targetColor, timeNeededToFadeOut);
}

IParticleAffector* CParticleSystemSceneNode::createGravityAffector(const core::vector3df& gravity,
                                                                   std::uint32_t timeForceLost)
{
    return new CParticleGravityAffector(gravity, timeForceLost);
}

IParticleAffector* CParticleSystemSceneNode::createRotationAffector(const core::vector3df& speed,
                                                                    const core::vector3df& pivotPoint)
{
    return new CParticleRotationAffector(speed, pivotPoint);
}

IParticleAffector* CParticleSystemSceneNode::createSizeAffector(float targetSize, float variation,
                                                                std::uint32_t growForTime, std::uint32_t fadeForTime)
{
    return new CParticleSizeAffector(targetSize, variation, growForTime, fadeForTime);
}

IParticleAffector* CParticleSystemSceneNode::createSpinAffector(std::uint32_t spinTime, float variation)
{
    return new CParticleSpinAffector(spinTime, variation);
}

boost::intrusive_ptr<video::CMaterial> CParticleSystemSceneNode::getMaterial(std::uint32_t) const
{
    return m_material;
}

// A non-const node picks this overload, and assigning through the reference is how the material
// gets set. The index is ignored because there is just one slot.
boost::intrusive_ptr<video::CMaterial>& CParticleSystemSceneNode::getMaterial(std::uint32_t)
{
    return m_material;
}

// The base class gets the time passed in, while the simulation reads the engine timer, so the two
// need not agree. While the timer is stopped m_lastEmitTime stays as it is, and the next step
// measures from there.
void CParticleSystemSceneNode::onAnimate(std::uint32_t timeMs)
{
    ISceneNode::onAnimate(timeMs);
    if (!os::Timer::isStopped())
    {
        doParticleSystem(os::Timer::getTime());
    }
}

// The result is true whether or not the node was registered, so it can't be used to tell if
// particles are alive.
bool CParticleSystemSceneNode::onRegisterSceneNode()
{
    // Registration hands the material on; without one there is nothing to
    // draw with (and the node draws nothing anyway).
    ISceneManager* manager = getSceneManager();
    if (!m_particles.empty() && m_material != nullptr && manager != nullptr)
    {
        manager->registerNodeForRendering(this, m_material, reinterpret_cast<void*>(1), ESNRP_AUTOMATIC, nullptr,
                                          0x7FFFFFFF);
    }
    return true;
}

// The order of the stages matters: new particles join first so that affectors see them in the same
// step, affectors run before the move so that their velocity changes count at once, and the box is
// built from the moved positions.
void CParticleSystemSceneNode::doParticleSystem(std::uint32_t now)
{
    // Zero marks a system that has not started. Without this pause the first dt would span the
    // whole clock reading and the emitter would be asked for that much time at once. A call with
    // now at 0 leaves the system unstarted.
    if (m_lastEmitTime == 0)
    {
        m_lastEmitTime = now;
        return;
    }
    // Unsigned subtraction gives the right distance even when the millisecond counter wraps
    // between two steps.
    const std::uint32_t dt = now - m_lastEmitTime;
    m_lastEmitTime = now;
    const core::matrix4& absolute = getAbsoluteTransformation();

    // Hiding the node only stops new particles. Those already alive are still affected, moved and
    // expired below.
    if (m_emitter != nullptr && (getFlags() & ESNF_VISIBLE) != 0 && m_emitter->getMaxParticlesPerSecond() != 0)
    {
        SParticle* emitted = nullptr;
        const std::int32_t n = m_emitter->emitt(now, dt, emitted);
        if (n > 0 && emitted != nullptr)
        {
            const auto first = static_cast<std::uint32_t>(m_particles.size());
            // Caps the array at MaxParticles and discards the surplus. With 16000 alive and 500
            // emitted, 250 places are left, so count is 16250 and the first 250 are taken. The
            // subtraction relies on the size never passing MaxParticles, which holds because the
            // array grows only here.
            const std::uint32_t count =
                MaxParticles - first <= static_cast<std::uint32_t>(n) ? MaxParticles : first + static_cast<std::uint32_t>(n);
            m_particles.resize(count, SParticle{});
            for (std::uint32_t i = first; i < count; ++i)
            {
                SParticle& particle = m_particles[i];
                // The particle is copied, so the emitter's array is not needed after this loop and
                // is not freed here.
                particle = emitted[i - first];
                absolute.rotateVect(particle.startVelocity);
                // Global particles are placed in world space once, at birth, and so don't follow
                // the node when it moves later. Local ones keep positions relative to the node.
                if (m_particlesAreGlobal)
                {
                    absolute.transformVect(particle.position);
                }
            }
        }
    }

    // With nothing alive the box keeps the value of the last step that had particles.
    if (m_particles.empty())
    {
        return;
    }
    // Affectors get a bare pointer and a count, so they can change particles but not add or remove
    // them. Particles that expire in this step are still in the array at this point.
    for (IParticleAffector* affector : m_affectors)
    {
        affector->affect(now, m_particles.data(), static_cast<std::uint32_t>(m_particles.size()));
    }

    // The box starts as a single point at the node's own place, in the space the particles use. It
    // therefore includes the node's origin and stays valid even if every particle expires in the
    // loop below.
    m_box.reset(m_particlesAreGlobal ? absolute.getTranslation() : core::vector3df(0, 0, 0));
    // The expired particles leave in one pass that keeps the order of the
    // rest, as removing them one by one would.
    const auto elapsed = static_cast<float>(dt);
    // kept is the next free slot and never passes i, so a move only overwrites entries already
    // dealt with. If the second of four particles has expired, those at 2 and 3 move to 1 and 2,
    // and the array is cut to 3.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i)
    {
        SParticle& particle = m_particles[i];
        // A particle whose endTime equals now lives through this step; it leaves once the time is
        // past.
        if (now > particle.endTime)
        {
            continue;
        }
        // Velocity is in units per millisecond: 0.03 over a step of 16 ms moves the particle 0.48
        // units.
        particle.position += particle.velocity * elapsed;
        m_box.addInternalPoint(particle.position);
        if (kept != i)
        {
            m_particles[kept] = particle;
        }
        ++kept;
    }
    m_particles.resize(kept);

    // The box so far covers only particle positions, which have no extent, so it is widened by
    // half the larger side of a particle. The default size of 5 by 5 adds 2.5 in each direction.
    const float m = (m_particleSize.width > m_particleSize.height ? m_particleSize.width : m_particleSize.height) * 0.5f;
    m_box.maxEdge += core::vector3df(m, m, m);
    m_box.minEdge -= core::vector3df(m, m, m);

    // Global particles gave a world-space box, but getBoundingBox must answer in the node's space,
    // so the box is taken back through the inverse transformation. Local particles need no such
    // step.
    if (m_particlesAreGlobal)
    {
        core::matrix4 inverse;
        // An identity matrix is its own inverse, which saves the calculation.
        if (absolute.getIdentityFlag())
        {
            inverse = absolute;
        }
        else if (!absolute.getInverse(inverse))
        {
            // A singular transformation collapses the box onto the origin.
            for (int i = 0; i < 16; ++i)
                inverse[i] = 0.0f;
        }
        const core::aabbox3d<float> box = m_box;
        const float mins[3] = {box.minEdge.x, box.minEdge.y, box.minEdge.z};
        const float maxs[3] = {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z};
        float outMin[3];
        float outMax[3];
        // Finds the box around the transformed box without visiting its eight corners. Each output
        // axis starts at the translation and adds, for each input axis, the smaller product to the
        // minimum and the larger to the maximum. A factor of -2 on the range 1 to 3 gives -2 and
        // -6, so the minimum gets -6 and the maximum -2; a negative factor thus can't turn the box
        // inside out.
        for (int i = 0; i < 3; ++i)
        {
            outMin[i] = inverse[12 + i];
            outMax[i] = inverse[12 + i];
            for (int j = 0; j < 3; ++j)
            {
                const float a = inverse(i, j) * mins[j];
                const float b = inverse(i, j) * maxs[j];
                outMin[i] += std::min(a, b);
                outMax[i] += std::max(a, b);
            }
        }
        m_box = core::aabbox3d<float>(outMin[0], outMin[1], outMin[2], outMax[0], outMax[1], outMax[2]);
    }
}

// The constructor wants Euler angles while the node stores a quaternion, hence the conversion. The
// caller owns the returned node.
ISceneNode* CParticleSystemSceneNode::clone()
{
    auto* copy = new CParticleSystemSceneNode(false, getID(), ISceneNode::getPosition(),
                                              quaternionToEuler(ISceneNode::getRotation()), ISceneNode::getScale());
    copy->cloneMembers(this);
    copy->m_material = m_material != nullptr ? m_material->clone() : nullptr;
    // addAffector grabs each one for the copy. As the objects are shared, changing the settings of
    // an affector later shows in both nodes.
    for (IParticleAffector* affector : m_affectors)
    {
        copy->addAffector(affector);
    }
    copy->m_particleSize = m_particleSize;
    // With the time carried over, a running system's copy skips the start-up step, and its first
    // dt counts from the last step of the original.
    copy->m_lastEmitTime = m_lastEmitTime;
    copy->m_particlesAreGlobal = m_particlesAreGlobal;

    IParticleEmitter* emitter = nullptr;
    if (m_emitter != nullptr)
    {
        // The type picks the case and the cast then confirms the class. An emitter that reports a
        // known type but is of another class, or whose type has no case, leaves the copy without
        // an emitter.
        switch (m_emitter->getType())
        {
        case EPET_POINT:
            if (auto* e = dynamic_cast<CParticlePointEmitter*>(m_emitter))
                emitter = copy->createPointEmitter(e->getDirection(), e->getMinParticlesPerSecond(),
                                                   e->getMaxParticlesPerSecond(), e->getMinStartColor(),
                                                   e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(),
                                                   e->getMaxAngleDegrees());
            break;
        case EPET_BOX:
            if (auto* e = dynamic_cast<CParticleBoxEmitter*>(m_emitter))
                emitter = copy->createBoxEmitter(e->getBox(), e->getDirection(), e->getMinParticlesPerSecond(),
                                                 e->getMaxParticlesPerSecond(), e->getMinStartColor(),
                                                 e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(),
                                                 e->getMaxAngleDegrees());
            break;
        case EPET_CYLINDER:
            if (auto* e = dynamic_cast<CParticleCylinderEmitter*>(m_emitter))
                emitter = copy->createCylinderEmitter(
                    e->getCenter(), e->getRadius(), e->getNormal(), e->getLength(), e->getOutlineOnly(),
                    e->getDirection(), e->getMinParticlesPerSecond(), e->getMaxParticlesPerSecond(),
                    e->getMinStartColor(), e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(),
                    e->getMaxAngleDegrees());
            break;
        case EPET_MESH:
            if (auto* e = dynamic_cast<CParticleMeshEmitter*>(m_emitter))
                emitter = copy->createMeshEmitter(e->getMesh(), e->getUseNormalDirection(), e->getDirection(),
                                                  e->getNormalDirectionModifier(), e->getMBNumber(),
                                                  e->getEveryMeshVertex(), e->getMinParticlesPerSecond(),
                                                  e->getMaxParticlesPerSecond(), e->getMinStartColor(),
                                                  e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(),
                                                  e->getMaxAngleDegrees());
            break;
        case EPET_ANIMATED_MESH:
            if (auto* e = dynamic_cast<CParticleAnimatedMeshSceneNodeEmitter*>(m_emitter))
            {
                // The emitter holds no reference to its node: the copy keeps
                // the cloned node alive for as long as it lives itself.
                ISceneNode* source = e->getAnimatedMeshSceneNode();
                ISceneNode* cloned = source != nullptr ? source->clone() : nullptr;
                if (cloned != nullptr)
                {
                    // The false makes the pointer adopt the reference that came with the clone.
                    // Adding another would leave a count that nobody releases.
                    copy->m_emitterNode = boost::intrusive_ptr<ISceneNode>(cloned, false);
                }
                // If there was no node to clone, the cast of null gives null and the emitter is
                // still created, with a null node.
                emitter = copy->createAnimatedMeshSceneNodeEmitter(
                    dynamic_cast<IAnimatedMeshSceneNode*>(cloned), e->getUseNormalDirection(), e->getDirection(),
                    e->getNormalDirectionModifier(), e->getMBNumber(), e->getEveryMeshVertex(),
                    e->getMinParticlesPerSecond(), e->getMaxParticlesPerSecond(), e->getMinStartColor(),
                    e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(), e->getMaxAngleDegrees());
            }
            break;
        case EPET_RING:
            if (auto* e = dynamic_cast<CParticleRingEmitter*>(m_emitter))
                emitter = copy->createRingEmitter(e->getCenter(), e->getRadius(), e->getRingThickness(),
                                                  e->getDirection(), e->getMinParticlesPerSecond(),
                                                  e->getMaxParticlesPerSecond(), e->getMinStartColor(),
                                                  e->getMaxStartColor(), e->getMinLifeTime(), e->getMaxLifeTime(),
                                                  e->getMaxAngleDegrees());
            break;
        case EPET_SPHERE:
            if (auto* e = dynamic_cast<CParticleSphereEmitter*>(m_emitter))
                emitter = copy->createSphereEmitter(e->getCenter(), e->getRadius(), e->getDirection(),
                                                    e->getMinParticlesPerSecond(), e->getMaxParticlesPerSecond(),
                                                    e->getMinStartColor(), e->getMaxStartColor(), e->getMinLifeTime(),
                                                    e->getMaxLifeTime(), e->getMaxAngleDegrees());
            break;
        default:
            break;
        }
    }
    if (emitter != nullptr)
    {
        // setEmitter takes the copy's reference, and the drop gives back the one from creation, so
        // the copy alone holds the emitter.
        copy->setEmitter(emitter);
        emitter->drop();
    }
    return copy;
}

// The order of writing is part of the format: the emitter type comes before the emitter's own
// attributes, and each affector type directly before that affector's. Reading depends on this
// sequence.
void CParticleSystemSceneNode::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const
{
    ISceneNode::serializeAttributes(out, options);
    out->addBool("GlobalParticles", m_particlesAreGlobal, false);
    out->addFloat("ParticleWidth", m_particleSize.width, false);
    out->addFloat("ParticleHeight", m_particleSize.height, false);
    // EPET_COUNT is written when there is no emitter, so the attribute is present either way; a
    // missing one makes deserializeAttributes stop early.
    out->addEnum("Emitter", m_emitter != nullptr ? m_emitter->getType() : EPET_COUNT, ParticleEmitterTypeNames,
                 false);
    if (m_emitter != nullptr)
    {
        m_emitter->serializeAttributes(out, options);
    }
    for (const IParticleAffector* affector : m_affectors)
    {
        // Several entries may share the name Affector. They are told apart by position, which is
        // why the reading side walks them by index instead of looking them up by name.
        out->addEnum("Affector", affector->getType(), ParticleAffectorTypeNames, false);
        affector->serializeAttributes(out, nullptr);
    }
    // With this flag set the list ends in an extra EPAT_NONE entry. Reading it back creates
    // nothing and just moves on to the next index.
    if (options != nullptr && (options->Flags & 2) != 0)
    {
        out->addEnum("Affector", EPAT_NONE, ParticleAffectorTypeNames, false);
    }
}

void CParticleSystemSceneNode::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions* options)
{
    ISceneNode::deserializeAttributes(in, options);
    m_particlesAreGlobal = in->getBool("GlobalParticles");
    m_particleSize.width = in->getFloat("ParticleWidth");
    m_particleSize.height = in->getFloat("ParticleHeight");
    // Without an emitter entry the present emitter and affectors are kept; only the base
    // attributes, the global flag and the particle size have been replaced by then.
    if (!in->existsAttribute("Emitter"))
    {
        return;
    }
    // The old emitter goes before the new type is known, so a type without a case below leaves the
    // node with no emitter.
    setEmitter(nullptr);
    IParticleEmitter* emitter = nullptr;
    const video::SColor black(0, 0, 0, 255);
    const video::SColor white(255, 255, 255, 255);
    switch (in->getEnum("Emitter", ParticleEmitterTypeNames))
    {
    case EPET_POINT:
        // These are starting values: 5 to 10 particles per second that live 2000 to 4000 ms. The
        // emitter's own deserializeAttributes runs on the object afterwards, before it is
        // attached.
        emitter = createPointEmitter({0, 0.03f, 0}, 5, 10, black, white, 2000, 4000, 0);
        break;
    case EPET_BOX:
        emitter = createBoxEmitter({-10, 0, -10, 5, 30, 10}, {0, 0.03f, 0}, 5, 10, black, white, 2000, 4000, 0);
        break;
    default:
        break;
    }
    // Position at which the affector entries are expected: 1 if no emitter was made, otherwise one
    // past the index the emitter returned.
    std::int32_t index = 1;
    if (emitter != nullptr)
    {
        index = emitter->deserializeAttributes(0, in, nullptr) + 1;
        setEmitter(emitter);
        emitter->drop();
    }
    // The stored affectors replace the present ones instead of joining them. This also happens
    // when the attributes list none.
    removeAllAffectors();
    // The bound is tested before the name is read. The walk ends at the first attribute with
    // another name, so affector entries must follow each other without a gap.
    while (index < in->getAttributeCount() && std::strcmp(in->getAttributeName(index), "Affector") == 0)
    {
        IParticleAffector* affector = nullptr;
        switch (in->getEnum(index, ParticleAffectorTypeNames))
        {
        case EPAT_FADE_OUT:
            affector = createFadeOutParticleAffector(video::SColor(0, 0, 0, 0), 1000);
            break;
        case EPAT_GRAVITY:
            affector = createGravityAffector({0, -0.03f, 0}, 1000);
            break;
        case EPAT_SIZE:
            affector = createSizeAffector(1.0f, 0.0f, 1000, 0);
            break;
        case EPAT_SPIN:
            affector = createSpinAffector(1000, 0.0f);
            break;
        default:
            break;
        }
        // Steps past the type entry even when no affector was made, so the loop moves forward on
        // each pass.
        ++index;
        if (affector != nullptr)
        {
            // The affector reads its values from the entry after its type and returns the index
            // where the walk goes on, replacing the starting values given above.
            index = affector->deserializeAttributes(index, in, options);
            addAffector(affector);
            affector->drop();
        }
    }
}

} // namespace travik::scene
