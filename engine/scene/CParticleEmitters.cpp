/*
 * Turns elapsed time into new particles for the point, box, cylinder, ring and sphere emitters,
 * and saves and restores the settings of the point and box ones. A call to emitt adds up the time,
 * picks a rate and, once enough time has passed, lets fill set the fields of each particle after
 * the shape's place has given its position. The random choices come from one shared Randomizer, so
 * adding, removing or reordering a draw changes the values that later particles get. The two mesh
 * emitters have just their constructors here and take no part in emission.
 */
#include "engine/scene/CParticleEmitters.h"

#include "engine/core/Randomizer.h"
#include "engine/scene/IMesh.h"

#include <cmath>

namespace travik::scene
{

namespace legacy_particles
{

namespace
{

std::uint32_t draw()
{
    return static_cast<std::uint32_t>(os::Randomizer::rand());
}

// fmodf(r, limit), or 0 for a limit of 0 (a flat box, a zero radius): the
// draw has been made all the same, so the sequence stays the same.
float remainder(std::uint32_t r, float limit)
{
    // The test for 0 is needed because fmod with a limit of 0 gives NaN, which would spread into
    // the position. The result takes the sign of the draw read as a signed number.
    return limit == 0.0f ? 0.0f : std::fmod(static_cast<float>(static_cast<std::int32_t>(r)), limit);
}

} // namespace

// Makes its draws in a fixed order: three angles if there is jitter, one for the lifetime if its
// bounds differ, one for the colour. The position is left untouched.
template <class Interface> void CShapeEmitter<Interface>::fill(SParticle& particle, std::uint32_t now)
{
    particle.startTime = now;
    core::vector3df velocity = this->m_direction;
    const std::int32_t maxAngle = this->m_maxAngle;
    if (maxAngle != 0)
    {
        const core::vector3df centre = jitterCentre();
        const auto angle = [maxAngle] {
            // Works in 64 bits so that doubling the angle can't overflow. With a maximum of 10 the
            // span is 20, and a draw of 37 gives 17 - 10 = 7 degrees; the results run from -10 to
            // 9.
            const std::int64_t span = 2 * static_cast<std::int64_t>(maxAngle);
            return static_cast<double>(static_cast<std::int64_t>(draw()) % span - maxAngle);
        };
        // Each turn works on the result of the one before, in the xy, yz and xz planes, so their
        // order matters. Separate statements also fix the order of the three draws.
        turn(velocity.x, velocity.y, centre.x, centre.y, angle());
        turn(velocity.y, velocity.z, centre.y, centre.z, angle());
        turn(velocity.x, velocity.z, centre.x, centre.z, angle());
    }
    particle.velocity = velocity;
    // Kept apart from velocity so that an affector can change the velocity and still find the one
    // the particle began with.
    particle.startVelocity = velocity;
    // Equal bounds need a branch of their own: the remainder below would divide by zero. No draw
    // is made here.
    if (this->m_minLife == this->m_maxLife)
    {
        particle.endTime = now + this->m_maxLife;
    }
    else
    {
        // The upper bound is left out: 1000 and 2000 give lifetimes of 1000 to 1999.
        particle.endTime = now + this->m_minLife + draw() % (this->m_maxLife - this->m_minLife);
    }
    // One draw serves all the colour channels, in steps of a hundredth from 0.00 to 0.99, so the
    // colour lies on the line between the two bounds.
    const float d = static_cast<float>(static_cast<std::int32_t>(draw() % 100)) / 100.0f;
    particle.color = this->m_minColor.getInterpolated(this->m_maxColor, d);
    particle.startColor = particle.color;
}

template <class Interface>
std::int32_t CShapeEmitter<Interface>::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& outArray)
{
    m_accumulator += timeSinceLastCall;
    float rate = static_cast<float>(this->m_minRate);
    if (this->m_minRate != this->m_maxRate)
    {
        // Equal rates skip this draw and the division by zero it would bring. Otherwise a draw is
        // made on each call, even one that emits nothing; 5 and 10 give rates of 5 to 9.
        rate += static_cast<float>(draw() % (this->m_maxRate - this->m_minRate));
    }
    const float interval = 1000.0f / rate;
    // The time must exceed the interval: at 50 per second that is 20 ms, so 20 is too little and
    // 21 is enough. A rate of 0 makes the interval infinite, and nothing is emitted. The time
    // stays in the accumulator for the next call.
    if (!(static_cast<float>(m_accumulator) > interval))
    {
        return 0;
    }
    if (emitsOne())
    {
        // Time beyond one interval is dropped, not carried over, so a long pause brings no burst
        // afterwards.
        m_accumulator = 0;
        m_particles.resize(1);
        SParticle& particle = m_particles[0];
        fill(particle, now);
        outArray = &particle;
        return 1;
    }
    m_particles.clear();
    // Rounds to the nearest whole number: 25 ms at 100 per second is 2.5 intervals, which gives 3.
    // As more than one interval has passed, this is at least 1 before the cap.
    auto amount = static_cast<std::uint32_t>(static_cast<float>(m_accumulator) / interval + 0.5f);
    m_accumulator = 0;
    // Limits the batch after a long pause to two seconds' worth at the highest rate, so 50 per
    // second gives at most 100. The doubling is done in 64 bits so it can't wrap.
    const std::uint64_t cap = 2 * std::uint64_t{this->m_maxRate};
    if (amount > cap)
    {
        amount = static_cast<std::uint32_t>(cap);
    }
    for (std::uint32_t i = 0; i < amount; ++i)
    {
        SParticle particle;
        // The position comes before fill, so the shape's draws precede those for direction,
        // lifetime and colour.
        particle.position = place();
        fill(particle, now);
        m_particles.push_back(particle);
    }
    outArray = m_particles.data();
    return static_cast<std::int32_t>(m_particles.size());
}

// The template's members are defined in this source file, so other source files can link to them
// just for the interfaces listed here. An emitter built on another interface needs its own line.
template class CShapeEmitter<IParticleEmitter>;
template class CShapeEmitter<IParticleBoxEmitter>;
template class CShapeEmitter<IParticleCylinderEmitter>;
template class CShapeEmitter<IParticleRingEmitter>;
template class CShapeEmitter<IParticleSphereEmitter>;

} // namespace legacy_particles

using legacy_particles::remainder;
using legacy_particles::turn;

namespace
{

// Takes from the same sequence as draw above, for the place methods.
std::uint32_t drawNext()
{
    return static_cast<std::uint32_t>(os::Randomizer::rand());
}

// The keys every point-like emitter writes after its own.
template <class Emitter> void writeSettings(const Emitter& e, io::IAttributes* out)
{
    // These names must match the ones readSettings looks up. The unsigned rates and lifetimes are
    // stored as signed integers and cast back on reading.
    out->addVector3d("Direction", e.getDirection(), false);
    out->addInt("MinParticlesPerSecond", static_cast<std::int32_t>(e.getMinParticlesPerSecond()), false);
    out->addInt("MaxParticlesPerSecond", static_cast<std::int32_t>(e.getMaxParticlesPerSecond()), false);
    out->addColor("MinStartColor", e.getMinStartColor(), false);
    out->addColor("MaxStartColor", e.getMaxStartColor(), false);
    out->addInt("MinLifeTime", static_cast<std::int32_t>(e.getMinLifeTime()), false);
    out->addInt("MaxLifeTime", static_cast<std::int32_t>(e.getMaxLifeTime()), false);
    out->addInt("MaxAngleDegrees", e.getMaxAngleDegrees(), false);
}

} // namespace


CParticlePointEmitter::CParticlePointEmitter(const core::vector3df& direction, std::uint32_t minRate,
                                             std::uint32_t maxRate, video::SColor minColor, video::SColor maxColor,
                                             std::uint32_t minLife, std::uint32_t maxLife, std::int32_t maxAngle)
    : CShapeEmitter(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle)
{
}

void CParticlePointEmitter::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    writeSettings(*this, out);
}

// The start index is ignored because the keys are found by name.
std::int32_t CParticlePointEmitter::deserializeAttributes(std::int32_t, io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    readSettings(in);
    return in->findAttribute("MaxAngleDegrees");
}

CParticleBoxEmitter::CParticleBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction,
                                         std::uint32_t minRate, std::uint32_t maxRate, video::SColor minColor,
                                         video::SColor maxColor, std::uint32_t minLife, std::uint32_t maxLife,
                                         std::int32_t maxAngle)
    : CShapeEmitter(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_box(box)
{
}

// Offsets each axis from the lower edge by a whole draw reduced to the extent. With an edge at -5
// and an extent of 10, a draw of 1234 leaves 4 and gives -1. Three draws are made even for a flat
// box.
core::vector3df CParticleBoxEmitter::place()
{
    const core::vector3df extent = m_box.maxEdge - m_box.minEdge;
    core::vector3df p = m_box.minEdge;
    p.x += remainder(drawNext(), extent.x);
    p.y += remainder(drawNext(), extent.y);
    p.z += remainder(drawNext(), extent.z);
    return p;
}

void CParticleBoxEmitter::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // The box's place is not saved: one from 0 to 10 is written as 5 and read back as -5 to 5.
    out->addVector3d("Box", (m_box.maxEdge - m_box.minEdge) * 0.5f, false);
    writeSettings(*this, out);
}

std::int32_t CParticleBoxEmitter::deserializeAttributes(std::int32_t, io::IAttributes* in,
                                                        io::SAttributeReadWriteOptions*)
{
    core::vector3df half = in->getVector3d("Box");
    for (float* c : {&half.x, &half.y, &half.z})
    {
        // Replaces a half of zero, below zero or NaN by 1, which makes a side of 2. A small
        // positive half is kept: 0.25 gives a side of 0.5.
        if (!(*c > 0.0f))
        {
            *c = 1.0f;
        }
    }
    m_box = core::aabbox3d<float>(-half.x, -half.y, -half.z, half.x, half.y, half.z);
    readSettings(in);
    return in->findAttribute("MaxAngleDegrees");
}

CParticleCylinderEmitter::CParticleCylinderEmitter(const core::vector3df& center, float radius,
                                                   const core::vector3df& normal, float length, bool outlineOnly,
                                                   const core::vector3df& direction, std::uint32_t minRate,
                                                   std::uint32_t maxRate, const video::SColor& minColor,
                                                   const video::SColor& maxColor, std::uint32_t minLife,
                                                   std::uint32_t maxLife, std::int32_t maxAngle)
    : CShapeEmitter(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_center(center),
      m_normal(normal), m_radius(radius), m_length(length), m_outlineOnly(outlineOnly)
{
}

core::vector3df CParticleCylinderEmitter::place()
{
    // Scaling by 1000 gives steps of a thousandth: for a radius of 2 the limit is 2000, and a draw
    // of 5300 leaves 1300, or 1.3. The outline case makes no draw, so it uses two draws per
    // particle instead of three.
    const float distance = m_outlineOnly ? m_radius : remainder(drawNext(), m_radius * 1000.0f) * 0.001f;
    // The distance goes on both x and z, so the point starts about 1.414 times that distance from
    // the centre, and the turn keeps it there.
    core::vector3df p(m_center.x + distance, m_center.y, m_center.z + distance);
    turn(p.x, p.z, m_center.x, m_center.z, static_cast<double>(static_cast<std::int32_t>(drawNext() % 360)));
    const float along = remainder(drawNext(), m_length * 1000.0f) * 0.001f;
    // The normal is not normalised, so its length scales the offset. The turn above stays in the
    // xz plane whichever way the normal points.
    return p + m_normal * along;
}

CParticleRingEmitter::CParticleRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                                           const core::vector3df& direction, std::uint32_t minRate,
                                           std::uint32_t maxRate, const video::SColor& minColor,
                                           const video::SColor& maxColor, std::uint32_t minLife,
                                           std::uint32_t maxLife, std::int32_t maxAngle)
    : CShapeEmitter(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_center(center),
      m_radius(radius), m_thickness(ringThickness)
{
}

core::vector3df CParticleRingEmitter::place()
{
    // Half the thickness lies on either side of the radius. With thickness 4 and radius 10, a draw
    // of 5300 gives 1.3, and an odd second draw makes it 8.7.
    float distance = remainder(drawNext(), m_thickness * 0.5f * 1000.0f) * 0.001f;
    if (drawNext() % 2 != 0)
    {
        distance = -distance;
    }
    distance += m_radius;
    core::vector3df p(m_center.x + distance, m_center.y, m_center.z + distance);
    // Steps of a tenth of a degree, from 0 to 359.9.
    const float degrees = static_cast<float>(static_cast<std::int32_t>(drawNext() % 3600)) * 0.1f;
    turn(p.x, p.z, m_center.x, m_center.z, static_cast<double>(degrees));
    return p;
}

CParticleSphereEmitter::CParticleSphereEmitter(const core::vector3df& center, float radius,
                                               const core::vector3df& direction, std::uint32_t minRate,
                                               std::uint32_t maxRate, const video::SColor& minColor,
                                               const video::SColor& maxColor, std::uint32_t minLife,
                                               std::uint32_t maxLife, std::int32_t maxAngle)
    : CShapeEmitter(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_center(center),
      m_radius(radius)
{
}

core::vector3df CParticleSphereEmitter::place()
{
    const float distance = remainder(drawNext(), m_radius * 1000.0f) * 0.001f;
    // The same distance on all three axes puts the point about 1.732 times that distance from the
    // centre. The three turns below change its direction and, but for rounding, not its distance.
    core::vector3df p = m_center + core::vector3df(distance, distance, distance);
    const auto degrees = [] { return static_cast<double>(static_cast<std::int32_t>(drawNext() % 360)); };
    turn(p.x, p.y, m_center.x, m_center.y, degrees());
    turn(p.y, p.z, m_center.y, m_center.z, degrees());
    turn(p.x, p.z, m_center.x, m_center.z, degrees());
    return p;
}

// Copying the pointer adds a reference, so the mesh lives at least as long as the emitter holds
// it.
CParticleMeshEmitter::CParticleMeshEmitter(const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection,
                                           const core::vector3df& direction, float normalDirectionModifier,
                                           std::int32_t meshBufferNumber, bool everyMeshVertex,
                                           std::uint32_t minRate, std::uint32_t maxRate,
                                           const video::SColor& minColor, const video::SColor& maxColor,
                                           std::uint32_t minLife, std::uint32_t maxLife, std::int32_t maxAngle)
    : CEmitterSettings(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_mesh(mesh),
      m_bufferNumber(meshBufferNumber), m_every(everyMeshVertex), m_useNormal(useNormalDirection),
      m_modifier(normalDirectionModifier)
{
}

CParticleAnimatedMeshSceneNodeEmitter::CParticleAnimatedMeshSceneNodeEmitter(
    IAnimatedMeshSceneNode* node, bool useNormalDirection, const core::vector3df& direction,
    float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex, std::uint32_t minRate,
    std::uint32_t maxRate, const video::SColor& minColor, const video::SColor& maxColor, std::uint32_t minLife,
    std::uint32_t maxLife, std::int32_t maxAngle)
    : CEmitterSettings(direction, minRate, maxRate, minColor, maxColor, minLife, maxLife, maxAngle), m_node(node),
      m_bufferNumber(meshBufferNumber), m_every(everyMeshVertex), m_useNormal(useNormalDirection),
      m_modifier(normalDirectionModifier)
{
}

} // namespace travik::scene
