#include "engine/scene/CParticleEmitters.h"

#include "engine/core/Randomizer.h"
#include "engine/scene/IMesh.h"

#include <algorithm>
#include <cmath>

namespace travik::scene
{
namespace
{

constexpr double DegreesToRadians = 0.017453292519943295;

std::uint32_t draw()
{
    return static_cast<std::uint32_t>(os::Randomizer::rand());
}

// fmodf of a draw, with a zero limit giving 0 instead of NaN.
float drawRemainder(float limit)
{
    const auto r = static_cast<float>(os::Randomizer::rand());
    return limit != 0.0f ? std::fmod(r, limit) : 0.0f;
}

// Turns (a, b) about (ca, cb) by the angle in radians: a' = a c - b s,
// b' = a s + b c.
void turn(float& a, float& b, float ca, float cb, double radians)
{
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const float x = a - ca;
    const float y = b - cb;
    a = x * c - y * s + ca;
    b = x * s + y * c + cb;
}

} // namespace

template <class Base> float CParticleShapeEmitter<Base>::takeInterval(std::uint32_t timeSinceLastCall)
{
    m_time += timeSinceLastCall;
    auto rate = static_cast<float>(this->m_minParticlesPerSecond);
    if (this->m_minParticlesPerSecond != this->m_maxParticlesPerSecond)
    {
        rate += static_cast<float>(draw() % (this->m_maxParticlesPerSecond - this->m_minParticlesPerSecond));
    }
    const float interval = 1000.0f / rate;
    return static_cast<float>(m_time) > interval ? interval : -1.0f;
}

template <class Base>
void CParticleShapeEmitter<Base>::fill(SParticle& particle, std::uint32_t now, const core::vector3df& centre) const
{
    particle.startTime = now;
    core::vector3df v = this->m_direction;
    if (this->m_maxAngleDegrees != 0)
    {
        const std::int64_t span = 2 * static_cast<std::int64_t>(this->m_maxAngleDegrees);
        const auto angle = [&]
        {
            const std::int64_t degrees = static_cast<std::int64_t>(draw()) % span - this->m_maxAngleDegrees;
            return static_cast<double>(static_cast<std::int32_t>(degrees)) * DegreesToRadians;
        };
        double a = angle();
        turn(v.x, v.y, centre.x, centre.y, a);
        a = angle();
        turn(v.y, v.z, centre.y, centre.z, a);
        a = angle();
        turn(v.x, v.z, centre.x, centre.z, a);
    }
    particle.velocity = v;
    if (this->m_minLifeTime == this->m_maxLifeTime)
    {
        particle.endTime = now + this->m_maxLifeTime;
    }
    else
    {
        particle.endTime = now + this->m_minLifeTime + draw() % (this->m_maxLifeTime - this->m_minLifeTime);
    }
    const float d = static_cast<float>(static_cast<std::int32_t>(draw()) % 100) / 100.0f;
    particle.color = this->m_minStartColor.getInterpolated(this->m_maxStartColor, d);
    particle.startColor = particle.color;
    particle.startVelocity = particle.velocity;
}

template <class Base>
template <class Place>
std::int32_t CParticleShapeEmitter<Base>::emitBatch(std::uint32_t now, std::uint32_t timeSinceLastCall,
                                                    SParticle*& out, Place place, const core::vector3df& centre)
{
    const float interval = takeInterval(timeSinceLastCall);
    if (interval < 0.0f)
    {
        return 0;
    }
    m_particles.clear();
    auto amount = static_cast<std::uint32_t>(static_cast<float>(m_time) / interval + 0.5f);
    m_time = 0;
    amount = std::min(amount, 2 * this->m_maxParticlesPerSecond);
    for (std::uint32_t i = 0; i < amount; ++i)
    {
        SParticle particle{};
        particle.position = place();
        fill(particle, now, centre);
        m_particles.push_back(particle);
    }
    out = m_particles.data();
    return static_cast<std::int32_t>(m_particles.size());
}

// The settings both attribute forms share, after the box.
template <class Emitter> void writeSettings(const Emitter& emitter, io::IAttributes* out)
{
    out->addVector3d("Direction", emitter.getDirection(), false);
    out->addInt("MinParticlesPerSecond", static_cast<std::int32_t>(emitter.getMinParticlesPerSecond()), false);
    out->addInt("MaxParticlesPerSecond", static_cast<std::int32_t>(emitter.getMaxParticlesPerSecond()), false);
    out->addColor("MinStartColor", emitter.getMinStartColor(), false);
    out->addColor("MaxStartColor", emitter.getMaxStartColor(), false);
    out->addInt("MinLifeTime", static_cast<std::int32_t>(emitter.getMinLifeTime()), false);
    out->addInt("MaxLifeTime", static_cast<std::int32_t>(emitter.getMaxLifeTime()), false);
    out->addInt("MaxAngleDegrees", emitter.getMaxAngleDegrees(), false);
}

// Reads the settings by name, correcting the rates and lifetimes.
template <class Emitter> void readSettings(Emitter& emitter, io::IAttributes* in)
{
    core::vector3df direction = in->getVector3d("Direction");
    const float lengthSQ = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (static_cast<float>(std::sqrt(static_cast<double>(lengthSQ))) == 0.0f)
    {
        direction = core::vector3df(0, 0.01f, 0);
    }
    auto minRate = static_cast<std::uint32_t>(in->getInt("MinParticlesPerSecond"));
    auto maxRate = static_cast<std::uint32_t>(in->getInt("MaxParticlesPerSecond"));
    minRate = std::max(minRate, 1u);
    maxRate = std::min(std::max(maxRate, 1u), 200u);
    minRate = std::min(minRate, maxRate);
    auto minLife = static_cast<std::uint32_t>(in->getInt("MinLifeTime"));
    auto maxLife = static_cast<std::uint32_t>(in->getInt("MaxLifeTime"));
    maxLife = std::max(maxLife, minLife);
    minLife = std::min(minLife, maxLife);
    emitter.setSettings(direction, minRate, maxRate, in->getColor("MinStartColor"), in->getColor("MaxStartColor"),
                        minLife, maxLife, in->getInt("MaxAngleDegrees"));
}

CParticlePointEmitter::CParticlePointEmitter(const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                             std::uint32_t maxParticlesPerSecond, video::SColor minStartColor,
                                             video::SColor maxStartColor, std::uint32_t lifeTimeMin,
                                             std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
    : CParticleShapeEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                            lifeTimeMin, lifeTimeMax, maxAngleDegrees)
{
}

std::int32_t CParticlePointEmitter::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out)
{
    if (takeInterval(timeSinceLastCall) < 0.0f)
    {
        return 0;
    }
    m_time = 0;
    fill(m_particle, now, {0, 0, 0});
    out = &m_particle;
    return 1;
}

void CParticlePointEmitter::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    writeSettings(*this, out);
}

std::int32_t CParticlePointEmitter::deserializeAttributes(std::int32_t, io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    readSettings(*this, in);
    return in->findAttribute("MaxAngleDegrees");
}

CParticleBoxEmitter::CParticleBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction,
                                         std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                                         video::SColor minStartColor, video::SColor maxStartColor,
                                         std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                                         std::int32_t maxAngleDegrees)
    : CParticleShapeEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                            lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_box(box)
{
}

std::int32_t CParticleBoxEmitter::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out)
{
    const core::vector3df extent = m_box.getExtent();
    return emitBatch(now, timeSinceLastCall, out,
                     [&]
                     {
                         core::vector3df p;
                         p.x = m_box.minEdge.x + drawRemainder(extent.x);
                         p.y = m_box.minEdge.y + drawRemainder(extent.y);
                         p.z = m_box.minEdge.z + drawRemainder(extent.z);
                         return p;
                     });
}

void CParticleBoxEmitter::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addVector3d("Box", m_box.getExtent() * 0.5f, false);
    writeSettings(*this, out);
}

std::int32_t CParticleBoxEmitter::deserializeAttributes(std::int32_t, io::IAttributes* in,
                                                        io::SAttributeReadWriteOptions*)
{
    core::vector3df half = in->getVector3d("Box");
    half.x = half.x > 0.0f ? half.x : 1.0f;
    half.y = half.y > 0.0f ? half.y : 1.0f;
    half.z = half.z > 0.0f ? half.z : 1.0f;
    m_box = core::aabbox3d<float>(-half, half);
    readSettings(*this, in);
    return in->findAttribute("MaxAngleDegrees");
}

CParticleCylinderEmitter::CParticleCylinderEmitter(const core::vector3df& center, float radius,
                                                   const core::vector3df& normal, float length, bool outlineOnly,
                                                   const core::vector3df& direction,
                                                   std::uint32_t minParticlesPerSecond,
                                                   std::uint32_t maxParticlesPerSecond,
                                                   const video::SColor& minStartColor,
                                                   const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                                   std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
    : CParticleShapeEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                            lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_center(center), m_normal(normal), m_radius(radius), m_length(length), m_outlineOnly(outlineOnly)
{
}

std::int32_t CParticleCylinderEmitter::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out)
{
    return emitBatch(now, timeSinceLastCall, out,
                     [&]
                     {
                         const float distance = m_outlineOnly ? m_radius : drawRemainder(m_radius * 1000.0f) * 0.001f;
                         core::vector3df p(m_center.x + distance, m_center.y, m_center.z + distance);
                         const auto degrees = static_cast<std::int32_t>(draw()) % 360;
                         turn(p.x, p.z, m_center.x, m_center.z, static_cast<double>(degrees) * DegreesToRadians);
                         const float length = drawRemainder(m_length * 1000.0f) * 0.001f;
                         return p + m_normal * length;
                     });
}

CParticleRingEmitter::CParticleRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                                           const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                           std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
                                           const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                           std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
    : CParticleShapeEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                            lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_center(center), m_radius(radius), m_ringThickness(ringThickness)
{
}

std::int32_t CParticleRingEmitter::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out)
{
    return emitBatch(
        now, timeSinceLastCall, out,
        [&]
        {
            float distance = drawRemainder(m_ringThickness * 0.5f * 1000.0f) * 0.001f;
            if (static_cast<std::int32_t>(draw()) % 2 != 0)
            {
                distance = -distance;
            }
            distance += m_radius;
            core::vector3df p(m_center.x + distance, m_center.y, m_center.z + distance);
            const float degrees = static_cast<float>(static_cast<std::int32_t>(draw()) % 3600) * 0.1f;
            turn(p.x, p.z, m_center.x, m_center.z, static_cast<double>(degrees) * DegreesToRadians);
            return p;
        },
        m_center);
}

CParticleSphereEmitter::CParticleSphereEmitter(const core::vector3df& center, float radius,
                                               const core::vector3df& direction, std::uint32_t minParticlesPerSecond,
                                               std::uint32_t maxParticlesPerSecond,
                                               const video::SColor& minStartColor,
                                               const video::SColor& maxStartColor, std::uint32_t lifeTimeMin,
                                               std::uint32_t lifeTimeMax, std::int32_t maxAngleDegrees)
    : CParticleShapeEmitter(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                            lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_center(center), m_radius(radius)
{
}

std::int32_t CParticleSphereEmitter::emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& out)
{
    return emitBatch(now, timeSinceLastCall, out,
                     [&]
                     {
                         const float distance = drawRemainder(m_radius * 1000.0f) * 0.001f;
                         core::vector3df p = m_center + core::vector3df(distance, distance, distance);
                         const auto radians = [] { return static_cast<double>(static_cast<std::int32_t>(draw()) % 360) * DegreesToRadians; };
                         double a = radians();
                         turn(p.x, p.y, m_center.x, m_center.y, a);
                         a = radians();
                         turn(p.y, p.z, m_center.y, m_center.z, a);
                         a = radians();
                         turn(p.x, p.z, m_center.x, m_center.z, a);
                         return p;
                     });
}

CParticleMeshEmitter::CParticleMeshEmitter(const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection,
                                           const core::vector3df& direction, float normalDirectionModifier,
                                           std::int32_t meshBufferNumber, bool everyMeshVertex,
                                           std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond,
                                           const video::SColor& minStartColor, const video::SColor& maxStartColor,
                                           std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
                                           std::int32_t maxAngleDegrees)
    : CParticleEmitterSettings(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                               lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_mesh(mesh), m_meshBufferNumber(meshBufferNumber), m_everyMeshVertex(everyMeshVertex),
      m_useNormalDirection(useNormalDirection), m_normalDirectionModifier(normalDirectionModifier)
{
}

CParticleMeshEmitter::~CParticleMeshEmitter() = default;

void CParticleMeshEmitter::setMesh(const boost::intrusive_ptr<const IMesh>& mesh)
{
    m_mesh = mesh;
}

CParticleAnimatedMeshSceneNodeEmitter::CParticleAnimatedMeshSceneNodeEmitter(
    IAnimatedMeshSceneNode* node, bool useNormalDirection, const core::vector3df& direction,
    float normalDirectionModifier, std::int32_t meshBufferNumber, bool everyMeshVertex,
    std::uint32_t minParticlesPerSecond, std::uint32_t maxParticlesPerSecond, const video::SColor& minStartColor,
    const video::SColor& maxStartColor, std::uint32_t lifeTimeMin, std::uint32_t lifeTimeMax,
    std::int32_t maxAngleDegrees)
    : CParticleEmitterSettings(direction, minParticlesPerSecond, maxParticlesPerSecond, minStartColor, maxStartColor,
                               lifeTimeMin, lifeTimeMax, maxAngleDegrees),
      m_node(node), m_meshBufferNumber(meshBufferNumber), m_everyMeshVertex(everyMeshVertex),
      m_useNormalDirection(useNormalDirection), m_normalDirectionModifier(normalDirectionModifier)
{
}

} // namespace travik::scene
