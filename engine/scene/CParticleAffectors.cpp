/*
 * Changes arrays of particles in place, one affect() call per affector and update, with the time
 * in milliseconds. Attraction and rotation move positions by the time since their previous call
 * and so keep that time between calls. Fade-out, gravity, size and spin instead work out their
 * values afresh from each particle's start or end time, so repeated calls do not add up; size and
 * spin also store a random variation in the particle when it is emitted. Attributes are read back
 * through an indexed reader that expects them in the order in which they are written.
 */
#include "engine/scene/CParticleAffectors.h"
#include "engine/scene/CParticleEmitters.h"

#include "engine/core/Randomizer.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace travik::scene
{

namespace
{

// Walks the attributes from an index while they carry the expected keys.
class CIndexedReader
{
public:
    CIndexedReader(io::IAttributes* in, std::int32_t index) : m_in(in), m_index(index) {}

    // Whether the attribute at the current index is the key; then the caller
    // reads it at index() and calls advance().
    bool at(const char* key) const
    {
        // After one mismatch no later key matches, so the index stays on the first attribute that
        // was not consumed.
        if (m_stopped)
            return false;
        const char* name = m_in->getAttributeName(m_index);
        return name != nullptr && std::strcmp(name, key) == 0;
    }
    // Keys must be asked for in the order in which they were written. If the first is found at
    // index 5 and the second is missing, index() ends at 6, the members for the remaining keys
    // keep their values, and further reads do nothing.
    template <class Read> bool read(const char* key, Read read)
    {
        if (!at(key))
        {
            m_stopped = true;
            return false;
        }
        read(m_index);
        ++m_index;
        return true;
    }
    std::int32_t index() const { return m_index; }

private:
    io::IAttributes* m_in;
    std::int32_t m_index;
    bool m_stopped = false;
};

// A percentage drawn for a particle in the update of its emission. A
// variation above 0 but below 0.01 has no whole hundredths to draw from:
// the draw is still made, so the sequence stays the same, and gives 0.
float drawVariation(float variation)
{
    const auto r = os::Randomizer::rand();
    // The draw is in whole hundredths. A variation of 2.5 gives m = 250, so an r of 1003 leaves 3
    // and yields 0.03; the result stays below the variation.
    const auto m = static_cast<std::int32_t>(variation * 100.0f);
    return m > 0 ? static_cast<float>(r % m) / 100.0f : 0.0f;
}

float elapsedOf(const SParticle& p, std::uint32_t now)
{
    // The subtraction is done on integers and only the difference becomes a float. Large clock
    // values would lose single milliseconds if they were converted first.
    return static_cast<float>(now - p.startTime);
}

float remainingOf(const SParticle& p, std::uint32_t now)
{
    return static_cast<float>(p.endTime - now);
}

// The seconds since the affector's previous call, which it records; false
// on its first call, which only records the time.
bool secondsSinceLastCall(std::uint32_t& lastTime, std::uint32_t now, float& seconds)
{
    // 0 stands for no call so far, so a call made at time 0 leaves the affector in its first-call
    // state.
    if (lastTime == 0)
    {
        lastTime = now;
        return false;
    }
    // Milliseconds become seconds here: 20 ms give 0.02, and speeds are therefore per second.
    seconds = static_cast<float>(now - lastTime) / 1000.0f;
    lastTime = now;
    return true;
}

} // namespace

// ---- attraction ---------------------------------------------------------------

CParticleAttractionAffector::CParticleAttractionAffector(const core::vector3df& point, float speed, bool attract,
                                                         bool affectX, bool affectY, bool affectZ)
    : m_point(point), m_speed(speed), m_affect{affectX, affectY, affectZ}, m_attract(attract)
{
}

void CParticleAttractionAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    float dt = 0.0f;
    // The time is recorded before m_enabled is looked at, so the order of the two conditions
    // matters. Otherwise the first step after re-enabling would cover the whole pause and make the
    // particles jump.
    if (!secondsSinceLastCall(m_lastTime, now, dt) || !m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SParticle& p = particles[i];
        core::vector3df d = m_point - p.position;
        const float lengthSquared = d.y * d.y + d.x * d.x + d.z * d.z;
        // A particle exactly on the point has no direction. Its zero vector is left alone, which
        // avoids a division by zero and gives no movement.
        if (lengthSquared != 0.0f)
        {
            d = d * (1.0f / std::sqrt(lengthSquared));
        }
        // The direction has length 1, so the step does not depend on the distance: 0.02 s at speed
        // 50 moves a particle by 1 unit.
        core::vector3df move = d * (dt * m_speed);
        if (!m_attract)
        {
            move = -move;
        }
        // The direction was normalized over all three axes. Switching an axis off drops its share
        // of the step and does not speed up the others.
        if (m_affect[0])
            p.position.x += move.x;
        if (m_affect[1])
            p.position.y += move.y;
        if (m_affect[2])
            p.position.z += move.z;
    }
}

// ---- fade-out ------------------------------------------------------------------

CParticleFadeOutAffector::CParticleFadeOutAffector(const video::SColor& targetColor, std::uint32_t fadeOutTime)
    : m_target(targetColor), m_fadeOutTime(fadeOutTime != 0 ? static_cast<float>(fadeOutTime) : 1.0f)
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
        SParticle& p = particles[i];
        const float remaining = remainingOf(p, now);
        // Outside the last m_fadeOutTime milliseconds the colour is not touched. With a fade time
        // of 0 the test fails for any remaining time of 0 or more, so nothing is divided by 0.
        if (remaining < m_fadeOutTime)
        {
            // The factor falls towards 0 at the end of life; 250 ms left of a 1000 ms fade give
            // 0.25. Starting from startColor, not the current colour, keeps the fade from
            // compounding between calls.
            p.color = p.startColor.getInterpolated(m_target, remaining / m_fadeOutTime);
        }
    }
}

void CParticleFadeOutAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // deserializeAttributes() stops at the first key out of place, so the order here and there has
    // to change together.
    out->addColor("TargetColor", m_target, false);
    out->addFloat("FadeOutTime", m_fadeOutTime, false);
}

std::int32_t CParticleFadeOutAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                             io::SAttributeReadWriteOptions*)
{
    CIndexedReader reader(in, startIndex);
    reader.read("TargetColor", [&](std::int32_t i) { m_target = in->getColor(i); });
    reader.read("FadeOutTime", [&](std::int32_t i) { m_fadeOutTime = in->getFloat(i); });
    // The index just past the consumed attributes lets a caller carry on reading from there.
    return reader.index();
}

// ---- gravity -------------------------------------------------------------------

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
        // Without a time to lose the force in, the force is lost at once.
        float t = m_timeForceLost > 0.0f ? elapsedOf(p, now) / m_timeForceLost : 1.0f;
        // The clamp holds the blend at its end state once the time has passed; without it h would
        // turn negative and push the velocity beyond startVelocity.
        t = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
        const float h = 1.0f - t;
        // The velocity is a blend, not a sum over time. It equals m_gravity at emission and
        // startVelocity once the time is up; after 250 of 1000 ms, h is 0.75, so it is three
        // quarters m_gravity. Whatever velocity the particle had before the call is overwritten.
        p.velocity = p.startVelocity + (m_gravity - p.startVelocity) * h;
    }
}

void CParticleGravityAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // The reader expects this same order: the vector first, then the time.
    out->addVector3d("Gravity", m_gravity, false);
    out->addFloat("TimeForceLost", m_timeForceLost, false);
}

std::int32_t CParticleGravityAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                             io::SAttributeReadWriteOptions*)
{
    CIndexedReader reader(in, startIndex);
    reader.read("Gravity", [&](std::int32_t i) { m_gravity = in->getVector3d(i); });
    reader.read("TimeForceLost", [&](std::int32_t i) { m_timeForceLost = in->getFloat(i); });
    return reader.index();
}

// ---- rotation ------------------------------------------------------------------

CParticleRotationAffector::CParticleRotationAffector(const core::vector3df& speed, const core::vector3df& pivotPoint)
    : m_pivot(pivotPoint), m_speed(speed)
{
}

void CParticleRotationAffector::affect(std::uint32_t now, SParticle* particles, std::uint32_t count)
{
    float dt = 0.0f;
    // As in the attraction affector, the time is recorded even while disabled, so no large turn
    // follows a pause.
    if (!secondsSinceLastCall(m_lastTime, now, dt) || !m_enabled)
    {
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        core::vector3df& q = particles[i].position;
        // The turns work on the position in place, one after another. Each starts from the result
        // of the one before, so swapping the axes would change where a particle ends up. A speed
        // of 0 skips its axis.
        if (m_speed.x != 0.0f)
            legacy_particles::turn(q.y, q.z, m_pivot.y, m_pivot.z, dt * m_speed.x);
        if (m_speed.y != 0.0f)
            legacy_particles::turn(q.x, q.z, m_pivot.x, m_pivot.z, dt * m_speed.y);
        if (m_speed.z != 0.0f)
            legacy_particles::turn(q.x, q.y, m_pivot.x, m_pivot.y, dt * m_speed.z);
    }
}

// ---- size ----------------------------------------------------------------------

CParticleSizeAffector::CParticleSizeAffector(float targetSize, float variation, std::uint32_t growTime,
                                             std::uint32_t fadeTime)
    : m_targetSize(targetSize), m_variation(variation), m_growTime(static_cast<float>(growTime)),
      m_fadeTime(static_cast<float>(fadeTime))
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
        // The variation is drawn only in the update whose time equals the particle's start time.
        // Later calls reuse the stored value, which keeps the size from flickering.
        if (p.startTime == now)
        {
            p.sizeVariation = m_variation > 0.0f ? drawVariation(m_variation) : 0.0f;
        }
        // The variation is a percentage taken off the target: a target of 10 with a variation of
        // 20 gives 8. It can only shrink the particle, as drawn values are not negative.
        const float base = m_targetSize + m_targetSize * p.sizeVariation / -100.0f;
        p.size = base;
        const float elapsed = elapsedOf(p, now);
        if (m_growTime > 0.0f && m_growTime > elapsed)
        {
            // Growth is linear from 0: after 250 of 1000 ms the size is a quarter of base.
            p.size = base * (elapsed / m_growTime);
        }
        const float remaining = remainingOf(p, now);
        // Fading is tested last and starts again from base, so it replaces the growing size and
        // does not multiply it. A short-lived particle inside both windows follows the fade alone.
        if (m_fadeTime > 0.0f && m_fadeTime > remaining)
        {
            p.size = base * (remaining / m_fadeTime);
        }
    }
}

void CParticleSizeAffector::serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions*) const
{
    // These four entries are read back strictly in this order.
    out->addFloat("TargetSize", m_targetSize, false);
    out->addFloat("Variation", m_variation, false);
    out->addFloat("GrowForTime", m_growTime, false);
    out->addFloat("FadeForTime", m_fadeTime, false);
}

std::int32_t CParticleSizeAffector::deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    CIndexedReader reader(in, startIndex);
    reader.read("TargetSize", [&](std::int32_t i) { m_targetSize = in->getFloat(i); });
    reader.read("Variation", [&](std::int32_t i) { m_variation = in->getFloat(i); });
    reader.read("GrowForTime", [&](std::int32_t i) { m_growTime = in->getFloat(i); });
    reader.read("FadeForTime", [&](std::int32_t i) { m_fadeTime = in->getFloat(i); });
    return reader.index();
}

// ---- spin ----------------------------------------------------------------------

CParticleSpinAffector::CParticleSpinAffector(std::uint32_t spinTime, float variation)
    : m_spinTime(spinTime != 0 ? spinTime : 1000), m_variation(variation)
{
}

void CParticleSpinAffector::setSpinTime(float time)
{
    // Negative and NaN times give 0; times beyond the range the largest.
    constexpr float Largest = 4294967040.0f;
    // The limit is applied before the cast, because converting a float outside the target type's
    // range is undefined. It is 2^32 - 256, the largest float below 2^32.
    m_spinTime = time > 0.0f ? static_cast<std::uint32_t>(time < Largest ? time : Largest) : 0;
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
            // Stored in the particle at emission, so that its period stays the same in later
            // calls.
            p.spinVariation = m_variation > 0.0f ? drawVariation(m_variation) : 0.0f;
        }
        // This remains the angle when the period below is not positive.
        p.spinAngle = 0.0f;
        // The variation shortens the period by a percentage: 1000 ms with a variation of 20 gives
        // 800 ms. At 100 or more nothing positive is left and the particle does not spin.
        const float exact = static_cast<float>(m_spinTime) + static_cast<float>(m_spinTime) * p.spinVariation / -100.0f;
        // The integer limit rounds up to 2^31 as a float, so a positive value that passes the
        // comparison fits the cast; larger ones take the limit itself.
        const auto period = exact < static_cast<float>(std::numeric_limits<std::int32_t>::max())
                                ? static_cast<std::int32_t>(exact)
                                : std::numeric_limits<std::int32_t>::max();
        if (period > 0)
        {
            const auto e = static_cast<std::int32_t>(now - p.startTime);
            // The remainder drops whole turns before the division. With a period of 800 ms, 1000
            // ms elapsed leave 200, a fraction of 0.25 and so a quarter turn in radians.
            p.spinAngle = static_cast<float>(e % period) / static_cast<float>(period) * 3.1415927f * 2.0f;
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
    CIndexedReader reader(in, startIndex);
    // Reading goes through setSpinTime() to bring the float into the integer's range. A stored 0
    // stays 0 and means no spin, whereas the constructor turns 0 into 1000.
    reader.read("SpinTime", [&](std::int32_t i) { setSpinTime(in->getFloat(i)); });
    reader.read("Variation", [&](std::int32_t i) { m_variation = in->getFloat(i); });
    return reader.index();
}

} // namespace travik::scene
