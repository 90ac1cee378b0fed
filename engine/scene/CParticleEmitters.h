/*
 * Declares the particle emitters and the two templates they are built on. CEmitterSettings holds
 * the common settings and reads them back from attributes; CShapeEmitter adds the timing and the
 * buffer of new particles. A shape emitter supplies its position through place, and may change the
 * batch rule or the centre of the jitter through two further hooks that emitt and fill call. The
 * two mesh emitters build on the settings alone, so they have neither timer nor buffer. Setters
 * store what they are given, and emitt reads the settings afresh on each call, so a change takes
 * effect at the next one.
 */
#pragma once

#include "engine/scene/IParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace travik::scene
{

namespace legacy_particles
{

// Turns (a, b) about (ca, cb) by an angle in degrees: the conversion and
// the trigonometry in double, the rotation itself in float.
inline void turn(float& a, float& b, float ca, float cb, double degrees)
{
    // The factor is pi / 180.
    const double radians = degrees * 0.017453292519943295;
    const auto c = static_cast<float>(std::cos(radians));
    const auto s = static_cast<float>(std::sin(radians));
    // Both offsets are saved before a is written, because b needs the old value of a as well.
    // Turning (1, 0) about the origin by 90 degrees gives (0, 1), up to rounding.
    const float x = a - ca;
    const float y = b - cb;
    a = x * c - y * s + ca;
    b = x * s + y * c + cb;
}

// The emission settings every emitter holds, with their plain setters and
// getters.
template <class Interface> class CEmitterSettings : public Interface
{
public:
    // The length counts as well as the direction: fill uses this vector as the starting velocity.
    void setDirection(const core::vector3df& direction) override { m_direction = direction; }
    // Stored without a check against the maximum. emitt subtracts the two as unsigned numbers, so
    // callers have to keep the minimum at or below the maximum.
    void setMinParticlesPerSecond(std::uint32_t rate) override { m_minRate = rate; }
    void setMaxParticlesPerSecond(std::uint32_t rate) override { m_maxRate = rate; }
    void setMinStartColor(const video::SColor& color) override { m_minColor = color; }
    void setMaxStartColor(const video::SColor& color) override { m_maxColor = color; }
    const core::vector3df& getDirection() const override { return m_direction; }
    std::uint32_t getMinParticlesPerSecond() const override { return m_minRate; }
    std::uint32_t getMaxParticlesPerSecond() const override { return m_maxRate; }
    const video::SColor& getMinStartColor() const override { return m_minColor; }
    const video::SColor& getMaxStartColor() const override { return m_maxColor; }
    // The lifetimes and the angle have no setters here; they come from the constructor or from
    // readSettings. These getters are not part of the overridden interface, so writeSettings
    // reaches them through the concrete emitter type.
    std::uint32_t getMinLifeTime() const { return m_minLife; }
    std::uint32_t getMaxLifeTime() const { return m_maxLife; }
    std::int32_t getMaxAngleDegrees() const { return m_maxAngle; }

protected:
    // Takes the values as they are. The limits on rates and lifetimes are applied in readSettings,
    // not here, so rates above 200 are possible this way.
    CEmitterSettings(const core::vector3df& direction, std::uint32_t minRate, std::uint32_t maxRate,
                     video::SColor minColor, video::SColor maxColor, std::uint32_t minLife, std::uint32_t maxLife,
                     std::int32_t maxAngle)
        : m_direction(direction), m_minRate(minRate), m_maxRate(maxRate), m_minColor(minColor),
          m_maxColor(maxColor), m_minLife(minLife), m_maxLife(maxLife), m_maxAngle(maxAngle)
    {
    }

    // Reads the common keys by name and corrects them: a zero direction
    // points up a little, the rates lie between 1 and 200 in order, the
    // lifetimes are put in order.
    void readSettings(io::IAttributes* in)
    {
        m_direction = in->getVector3d("Direction");
        // The sum is kept in float, so components tiny enough for their squares to vanish count as
        // a zero direction too.
        const float lengthSquared =
            m_direction.x * m_direction.x + m_direction.y * m_direction.y + m_direction.z * m_direction.z;
        if (static_cast<float>(std::sqrt(static_cast<double>(lengthSquared))) == 0.0f)
        {
            // Gives the particles a slow upward drift, where a zero vector would leave them
            // standing still and give the angle jitter nothing to turn.
            m_direction = core::vector3df(0.0f, 0.01f, 0.0f);
        }
        // A negative number turns into a huge unsigned one and passes the lower limit; the steps
        // below bring it down to the maximum.
        m_minRate = std::max(static_cast<std::uint32_t>(in->getInt("MinParticlesPerSecond")), 1u);
        // Here -1 ends as 200 and 0 as 1. The maximum has to be final before the next line uses
        // it.
        m_maxRate = std::min(std::max(static_cast<std::uint32_t>(in->getInt("MaxParticlesPerSecond")), 1u), 200u);
        // Lowers the minimum, not the maximum: 300 and 50 give 50 and 50. This keeps the unsigned
        // difference in emitt from wrapping.
        m_minRate = std::min(m_minRate, m_maxRate);
        m_minColor = in->getColor("MinStartColor");
        m_maxColor = in->getColor("MaxStartColor");
        m_minLife = static_cast<std::uint32_t>(in->getInt("MinLifeTime"));
        m_maxLife = static_cast<std::uint32_t>(in->getInt("MaxLifeTime"));
        // Taken without limits; 0 turns the direction jitter off.
        m_maxAngle = in->getInt("MaxAngleDegrees");
        // Raises the maximum to meet the minimum, so 3000 and 1000 both become 3000. fill relies
        // on this order when it subtracts them as unsigned numbers.
        m_maxLife = std::max(m_maxLife, m_minLife);
        m_minLife = std::min(m_minLife, m_maxLife);
    }

    // Starting velocity before jitter.
    core::vector3df m_direction;
    // Rates in particles per second. When they differ, the maximum itself is never drawn.
    std::uint32_t m_minRate;
    std::uint32_t m_maxRate;
    // The two ends of the range a start colour is drawn from.
    video::SColor m_minColor;
    video::SColor m_maxColor;
    // Lifetimes in the unit of the time passed to emitt, to which they are added to get the end
    // time.
    std::uint32_t m_minLife;
    std::uint32_t m_maxLife;
    // Jitter in degrees to either side, applied in three planes one after another.
    std::int32_t m_maxAngle;
};

// The emission shared by the shape emitters: the rate and its timing, the
// jittered direction, the lifetime and the colour, each with its draws.
template <class Interface> class CShapeEmitter : public CEmitterSettings<Interface>
{
public:
    // Returns the number of new particles and points outArray at them. The array belongs to the
    // emitter and holds until the next call, which may overwrite or move it, so callers have to
    // use or copy the particles before that. When 0 is returned because too little time has
    // passed, outArray is left as it was.
    std::int32_t emitt(std::uint32_t now, std::uint32_t timeSinceLastCall, SParticle*& outArray) override;

protected:
    using CEmitterSettings<Interface>::CEmitterSettings;

    // One particle emits per call, however long the pause (the point
    // emitter); otherwise a batch of the nearest whole number.
    virtual bool emitsOne() const { return false; }
    // The position of one new particle, with the shape's draws.
    virtual core::vector3df place() { return core::vector3df(0, 0, 0); }
    // The centre the direction jitter turns about (the ring's own centre).
    virtual core::vector3df jitterCentre() const { return core::vector3df(0, 0, 0); }
    // Fills everything but the position.
    void fill(SParticle& particle, std::uint32_t now);

    // Milliseconds since the last emission. It grows over calls that emit nothing and goes back to
    // 0 on emission, with no remainder kept.
    std::uint32_t m_accumulator = 0;
    // Reused from call to call, so its memory is kept between batches. It is the storage outArray
    // points into.
    std::vector<SParticle> m_particles;
};

} // namespace legacy_particles

// Emits from a single point. It has no place of its own, and since emitt does not call place for
// single particles, the position is not set by the emitter.
class CParticlePointEmitter : public legacy_particles::CShapeEmitter<IParticleEmitter>
{
public:
    // Defaults and limits are not applied; the values go straight to the settings.
    CParticlePointEmitter(const core::vector3df& direction, std::uint32_t minRate, std::uint32_t maxRate,
                          video::SColor minColor, video::SColor maxColor, std::uint32_t minLife,
                          std::uint32_t maxLife, std::int32_t maxAngle);

    // "Direction", the rates, colours, lifetimes and "MaxAngleDegrees".
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // Corrects the values read (a zero direction, rates of 1 to 200,
    // lifetimes in order); the index of "MaxAngleDegrees", or -1.
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleEmitter::deserializeAttributes;

protected:
    // Caps the output at one particle per call, so the real rate also depends on how often emitt
    // is called: at 10 calls per second there are at most 10 particles, whatever rate is set.
    bool emitsOne() const override { return true; }
};

// Emits from inside an axis-aligned box, using the shared batch rule and jitter about the origin.
class CParticleBoxEmitter : public legacy_particles::CShapeEmitter<IParticleBoxEmitter>
{
public:
    CParticleBoxEmitter(const core::aabbox3d<float>& box, const core::vector3df& direction, std::uint32_t minRate,
                        std::uint32_t maxRate, video::SColor minColor, video::SColor maxColor,
                        std::uint32_t minLife, std::uint32_t maxLife, std::int32_t maxAngle);

    // The edges are stored unsorted; place starts at the lower edge and adds offsets towards the
    // upper one, so the box should be given with its edges in order.
    void setBox(const core::aabbox3d<float>& box) override { m_box = box; }
    const core::aabbox3d<float>& getBox() const override { return m_box; }
    // "Box" (half the extent) before the point emitter's keys.
    void serializeAttributes(io::IAttributes* out, io::SAttributeReadWriteOptions* options) const override;
    // The box comes back centred on the origin, no side below 2.
    std::int32_t deserializeAttributes(std::int32_t startIndex, io::IAttributes* in,
                                       io::SAttributeReadWriteOptions* options) override;
    using IParticleEmitter::deserializeAttributes;

protected:
    // Makes three draws, for x, y and z in that order.
    core::vector3df place() override;

private:
    // Kept in full here, though just half its extent is written out.
    core::aabbox3d<float> m_box;
};

// Emits from round a centre, moved along a normal. It doesn't override the attribute methods, so
// its shape is set through the constructor and the setters.
class CParticleCylinderEmitter : public legacy_particles::CShapeEmitter<IParticleCylinderEmitter>
{
public:
    CParticleCylinderEmitter(const core::vector3df& center, float radius, const core::vector3df& normal, float length,
                             bool outlineOnly, const core::vector3df& direction, std::uint32_t minRate,
                             std::uint32_t maxRate, const video::SColor& minColor, const video::SColor& maxColor,
                             std::uint32_t minLife, std::uint32_t maxLife, std::int32_t maxAngle);

    void setCenter(const core::vector3df& center) override { m_center = center; }
    // Also scales the length: a normal of length 2 doubles how far particles are moved along it.
    void setNormal(const core::vector3df& normal) override { m_normal = normal; }
    void setRadius(float radius) override { m_radius = radius; }
    // Measured from the centre in the direction of the normal, not to both sides of it. A length
    // of 0 puts all particles in the plane of the centre.
    void setLength(float length) override { m_length = length; }
    // Also changes the number of draws per particle, and with it the random values that follow.
    void setOutlineOnly(bool outlineOnly) override { m_outlineOnly = outlineOnly; }
    const core::vector3df& getCenter() const override { return m_center; }
    const core::vector3df& getNormal() const override { return m_normal; }
    float getRadius() const override { return m_radius; }
    float getLength() const override { return m_length; }
    bool getOutlineOnly() const override { return m_outlineOnly; }

protected:
    // Draws the distance (unless outline is set), then the angle, then the offset along the
    // normal.
    core::vector3df place() override;

private:
    core::vector3df m_center;
    core::vector3df m_normal;
    float m_radius;
    float m_length;
    bool m_outlineOnly;
};

// Emits from a band round a centre, flat in the xz plane: y is always that of the centre.
class CParticleRingEmitter : public legacy_particles::CShapeEmitter<IParticleRingEmitter>
{
public:
    CParticleRingEmitter(const core::vector3df& center, float radius, float ringThickness,
                         const core::vector3df& direction, std::uint32_t minRate, std::uint32_t maxRate,
                         const video::SColor& minColor, const video::SColor& maxColor, std::uint32_t minLife,
                         std::uint32_t maxLife, std::int32_t maxAngle);

    void setCenter(const core::vector3df& center) override { m_center = center; }
    void setRadius(float radius) override { m_radius = radius; }
    // The whole width of the band; place uses half of it inwards and half outwards.
    void setRingThickness(float thickness) override { m_thickness = thickness; }
    const core::vector3df& getCenter() const override { return m_center; }
    float getRadius() const override { return m_radius; }
    float getRingThickness() const override { return m_thickness; }

protected:
    // Makes three draws: the distance from the middle of the band, the side, and the angle.
    core::vector3df place() override;
    // fill turns the velocity about this point, so moving the ring also changes the velocities it
    // gives when the angle is not 0.
    core::vector3df jitterCentre() const override { return m_center; }

private:
    core::vector3df m_center;
    float m_radius;
    float m_thickness;
};

// Emits from round a centre in all directions. The distance is drawn evenly, not by volume, so
// particles lie closer together near the middle.
class CParticleSphereEmitter : public legacy_particles::CShapeEmitter<IParticleSphereEmitter>
{
public:
    CParticleSphereEmitter(const core::vector3df& center, float radius, const core::vector3df& direction,
                           std::uint32_t minRate, std::uint32_t maxRate, const video::SColor& minColor,
                           const video::SColor& maxColor, std::uint32_t minLife, std::uint32_t maxLife,
                           std::int32_t maxAngle);

    void setCenter(const core::vector3df& center) override { m_center = center; }
    // A radius of 0 puts each particle at the centre, but the draws are still made.
    void setRadius(float radius) override { m_radius = radius; }
    const core::vector3df& getCenter() const override { return m_center; }
    float getRadius() const override { return m_radius; }

protected:
    // Makes four draws: one for the distance and one for each of the three turns.
    core::vector3df place() override;

private:
    core::vector3df m_center;
    float m_radius;
};

// Keeps a mesh and its settings; emits nothing.
class CParticleMeshEmitter : public legacy_particles::CEmitterSettings<IParticleMeshEmitter>
{
public:
    CParticleMeshEmitter(const boost::intrusive_ptr<const IMesh>& mesh, bool useNormalDirection,
                         const core::vector3df& direction, float normalDirectionModifier, std::int32_t meshBufferNumber,
                         bool everyMeshVertex, std::uint32_t minRate, std::uint32_t maxRate,
                         const video::SColor& minColor, const video::SColor& maxColor, std::uint32_t minLife,
                         std::uint32_t maxLife, std::int32_t maxAngle);

    // Returns 0 without touching the array pointer, so callers must go by the count.
    std::int32_t emitt(std::uint32_t, std::uint32_t, SParticle*&) override { return 0; }
    // Replacing the mesh releases the reference to the old one, and a null pointer leaves the
    // emitter without a mesh.
    void setMesh(const boost::intrusive_ptr<const IMesh>& mesh) override { m_mesh = mesh; }
    void setUseNormalDirection(bool use) override { m_useNormal = use; }
    void setNormalDirectionModifier(float modifier) override { m_modifier = modifier; }
    void setEveryMeshVertex(bool every) override { m_every = every; }
    const boost::intrusive_ptr<const IMesh>& getMesh() const override { return m_mesh; }
    bool isUsingNormalDirection() const override { return m_useNormal; }
    float getNormalDirectionModifier() const override { return m_modifier; }
    bool getEveryMeshVertex() const override { return m_every; }
    // The same value as isUsingNormalDirection, but outside the overridden interface, so it needs
    // the concrete type.
    bool getUseNormalDirection() const { return m_useNormal; }
    // Fixed at construction; there is no setter for it.
    std::int32_t getMBNumber() const { return m_bufferNumber; }

private:
    // Shared ownership: holding this pointer keeps the mesh alive.
    boost::intrusive_ptr<const IMesh> m_mesh;
    std::int32_t m_bufferNumber;
    bool m_every;
    bool m_useNormal;
    float m_modifier;
};

// Keeps an animated-mesh node (not counted) and its settings; emits nothing.
class CParticleAnimatedMeshSceneNodeEmitter
    : public legacy_particles::CEmitterSettings<IParticleAnimatedMeshSceneNodeEmitter>
{
public:
    CParticleAnimatedMeshSceneNodeEmitter(IAnimatedMeshSceneNode* node, bool useNormalDirection,
                                          const core::vector3df& direction, float normalDirectionModifier,
                                          std::int32_t meshBufferNumber, bool everyMeshVertex, std::uint32_t minRate,
                                          std::uint32_t maxRate, const video::SColor& minColor,
                                          const video::SColor& maxColor, std::uint32_t minLife,
                                          std::uint32_t maxLife, std::int32_t maxAngle);

    std::int32_t emitt(std::uint32_t, std::uint32_t, SParticle*&) override { return 0; }
    // Stores the bare pointer and takes no reference, so the old node is not released and the new
    // one is not kept alive.
    void setAnimatedMeshSceneNode(IAnimatedMeshSceneNode* node) override { m_node = node; }
    void setUseNormalDirection(bool use) override { m_useNormal = use; }
    void setNormalDirectionModifier(float modifier) override { m_modifier = modifier; }
    void setEveryMeshVertex(bool every) override { m_every = every; }
    IAnimatedMeshSceneNode* getAnimatedMeshSceneNode() const override { return m_node; }
    bool isUsingNormalDirection() const override { return m_useNormal; }
    float getNormalDirectionModifier() const override { return m_modifier; }
    bool getEveryMeshVertex() const override { return m_every; }
    bool getUseNormalDirection() const { return m_useNormal; }
    std::int32_t getMBNumber() const { return m_bufferNumber; }

private:
    // Not owned. This class never looks inside the node, but whoever fetches it through the getter
    // needs it to be still alive, so clear or replace it before the node is destroyed.
    IAnimatedMeshSceneNode* m_node;
    std::int32_t m_bufferNumber;
    bool m_every;
    bool m_useNormal;
    float m_modifier;
};

} // namespace travik::scene
