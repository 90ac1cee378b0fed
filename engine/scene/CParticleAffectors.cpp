#include "engine/scene/CParticleAffectors.h"

#include "engine/core/Randomizer.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

namespace travik::scene
{
namespace
{

// A percentage drawn once per particle; a variation too small to give a
// whole hundredth gives none.
float drawVariation(float variation)
{
    if (variation <= 0.0f)
    {
        return 0.0f;
    }
    const auto m = static_cast<std::int32_t>(variation * 100.0f);
    const std::int32_t r = os::Randomizer::rand();
    return m != 0 ? static_cast<float>(r % m) / 100.0f : 0.0f;
}

// Reads the named values by index from start on, each only while the
// attribute at the index carries the next name; returns the index after the
// last one read.
template <class Read> std::int32_t readByIndex(io::IAttributes* in, std::int32_t index,
                                               std::initializer_list<const char*> names, Read read)
{
    std::int32_t k = 0;
    for (const char* name : names)
    {
        const char* at = index < in->getAttributeCount() ? in->getAttributeName(index) : nullptr;
        if (at == nullptr || std::string_view(at) != name)
        {
            return index;
        }
        read(k++, index++);
    }
    return index;
}

void rotate(float& a, float& b, float pa, float pb, float dt, float speed)
{
    const double radians = static_cast<double>(dt * speed) * 0.017453292519943295;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    const float x = a - pa;
    const float y = b - pb;
    a = x * c - y * s + pa;
    b = x * s + y * c + pb;
}

} // namespace

CParticleAttractionAffector::CParticleAttractionAffector(const core::vector3df& point, float speed, bool attract,
                                                         bool affectX, bool affectY, bool affectZ)
    : m_point(point), m_speed(speed), m_affectX(affectX), m_affectY(affectY), m_affectZ(affectZ), m_attract(attract)
{
}

void CParticleAttractionAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (m_lastTime == 0)
    {
        m_lastTime = now;
        return;
    }
    const float dt = static_cast<float>(now - m_lastTime) / 1000.0f;
    m_lastTime = now;
    if (!m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SParticle& p = particles[i];
        core::vector3df d = m_point - p.position;
        const float lengthSQ = d.y * d.y + d.x * d.x + d.z * d.z;
        if (lengthSQ != 0.0f)
        {
            d *= 1.0f / std::sqrt(lengthSQ);
        }
        core::vector3df move = d * (dt * m_speed);
        if (!m_attract)
        {
            move = -move;
        }
        if (m_affectX)
            p.position.x += move.x;
        if (m_affectY)
            p.position.y += move.y;
        if (m_affectZ)
            p.position.z += move.z;
    }
}

CParticleFadeOutAffector::CParticleFadeOutAffector(const video::SColor& targetColor, std::uint32_t fadeOutTime)
    : m_targetColor(targetColor), m_fadeOutTime(fadeOutTime != 0 ? static_cast<float>(fadeOutTime) : 1.0f)
{
}

void CParticleFadeOutAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (!m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto remaining = static_cast<float>(particles[i].endTime - now);
        if (remaining < m_fadeOutTime)
        {
            particles[i].color = particles[i].startColor.getInterpolated(m_targetColor, remaining / m_fadeOutTime);
        }
    }
}

void CParticleFadeOutAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addColor("TargetColor", m_targetColor, false);
    out->addFloat("FadeOutTime", m_fadeOutTime, false);
}

std::int32_t CParticleFadeOutAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                             io::SAttributeReadWriteOptions*)
{
    return readByIndex(in, startIndex, {"TargetColor", "FadeOutTime"},
                       [&](std::int32_t k, std::int32_t i)
                       {
                           if (k == 0)
                               m_targetColor = in->getColor(i);
                           else
                               m_fadeOutTime = in->getFloat(i);
                       });
}

CParticleGravityAffector::CParticleGravityAffector(const core::vector3df& gravity, std::uint32_t timeForceLost)
    : m_timeForceLost(static_cast<float>(timeForceLost)), m_gravity(gravity)
{
}

void CParticleGravityAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (!m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SParticle& p = particles[i];
        const auto elapsed = static_cast<float>(now - p.startTime);
        // A force lost at once leaves the start velocity.
        float t = m_timeForceLost > 0.0f ? elapsed / m_timeForceLost : 1.0f;
        t = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
        const float h = 1.0f - t;
        p.velocity = p.startVelocity + (m_gravity - p.startVelocity) * h;
    }
}

void CParticleGravityAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addVector3d("Gravity", m_gravity, false);
    out->addFloat("TimeForceLost", m_timeForceLost, false);
}

std::int32_t CParticleGravityAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                             io::SAttributeReadWriteOptions*)
{
    return readByIndex(in, startIndex, {"Gravity", "TimeForceLost"},
                       [&](std::int32_t k, std::int32_t i)
                       {
                           if (k == 0)
                               m_gravity = in->getVector3d(i);
                           else
                               m_timeForceLost = in->getFloat(i);
                       });
}

CParticleRotationAffector::CParticleRotationAffector(const core::vector3df& speed, const core::vector3df& pivotPoint)
    : m_pivotPoint(pivotPoint), m_speed(speed)
{
}

void CParticleRotationAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (m_lastTime == 0)
    {
        m_lastTime = now;
        return;
    }
    const float dt = static_cast<float>(now - m_lastTime) / 1000.0f;
    m_lastTime = now;
    if (!m_enabled)
    {
        return;
    }
    const core::vector3df& c = m_pivotPoint;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        core::vector3df& p = particles[i].position;
        if (m_speed.x != 0.0f)
            rotate(p.y, p.z, c.y, c.z, dt, m_speed.x);
        if (m_speed.y != 0.0f)
            rotate(p.x, p.z, c.x, c.z, dt, m_speed.y);
        if (m_speed.z != 0.0f)
            rotate(p.x, p.y, c.x, c.y, dt, m_speed.z);
    }
}

CParticleSizeAffector::CParticleSizeAffector(float targetSize, float variation, std::uint32_t growForTime,
                                             std::uint32_t fadeForTime)
    : m_targetSize(targetSize), m_variation(variation), m_growTime(static_cast<float>(growForTime)),
      m_fadeTime(static_cast<float>(fadeForTime))
{
}

void CParticleSizeAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (!m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SParticle& p = particles[i];
        if (p.startTime == now)
        {
            p.sizeVariation = drawVariation(m_variation);
        }
        const float base = m_targetSize + m_targetSize * p.sizeVariation / -100.0f;
        p.size = base;
        const auto elapsed = static_cast<float>(now - p.startTime);
        const auto remaining = static_cast<float>(p.endTime - now);
        if (m_growTime > 0.0f && m_growTime > elapsed)
            p.size = base * (elapsed / m_growTime);
        if (m_fadeTime > 0.0f && m_fadeTime > remaining)
            p.size = base * (remaining / m_fadeTime);
    }
}

void CParticleSizeAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addFloat("TargetSize", m_targetSize, false);
    out->addFloat("Variation", m_variation, false);
    out->addFloat("GrowForTime", m_growTime, false);
    out->addFloat("FadeForTime", m_fadeTime, false);
}

std::int32_t CParticleSizeAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    float* fields[] = {&m_targetSize, &m_variation, &m_growTime, &m_fadeTime};
    return readByIndex(in, startIndex, {"TargetSize", "Variation", "GrowForTime", "FadeForTime"},
                       [&](std::int32_t k, std::int32_t i) { *fields[k] = in->getFloat(i); });
}

CParticleSpinAffector::CParticleSpinAffector(std::uint32_t spinTime, float variation)
    : m_spinTime(spinTime != 0 ? spinTime : 1000), m_variation(variation)
{
}

void CParticleSpinAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    if (!m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SParticle& p = particles[i];
        if (p.startTime == now)
        {
            p.spinVariation = drawVariation(m_variation);
        }
        p.spinAngle = 0.0f;
        const auto period = static_cast<std::int32_t>(static_cast<float>(m_spinTime) +
                                                      static_cast<float>(m_spinTime) * p.spinVariation / -100.0f);
        if (period > 0)
        {
            const auto age = static_cast<std::int32_t>(now - p.startTime);
            p.spinAngle = static_cast<float>(age % period) / static_cast<float>(period) * 3.1415927f * 2.0f;
        }
    }
}

void CParticleSpinAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    out->addFloat("SpinTime", static_cast<float>(m_spinTime), false);
    out->addFloat("Variation", m_variation, false);
}

std::int32_t CParticleSpinAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    return readByIndex(in, startIndex, {"SpinTime", "Variation"},
                       [&](std::int32_t k, std::int32_t i)
                       {
                           if (k == 0)
                           {
                               const float time = in->getFloat(i);
                               m_spinTime = time > 0.0f ? static_cast<std::uint32_t>(time) : 0u;
                           }
                           else
                           {
                               m_variation = in->getFloat(i);
                           }
                       });
}

} // namespace travik::scene
