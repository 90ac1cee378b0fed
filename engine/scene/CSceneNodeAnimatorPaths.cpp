/*
 * Moves or turns a node as a function of the scene time, in four independent ways: circle,
 * straight line, spline and rotation. The first three compute the position afresh from the time
 * since their start, so skipped frames do no harm; the rotation instead adds to what the node
 * already has and moves its start time along. The circle and the line keep values derived from
 * their settings, which have to be recomputed whenever those settings are read in.
 */
#include "engine/scene/CSceneNodeAnimatorPaths.h"

#include "engine/io/IAttributes.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/NumberedAttributeNames.h"

#include <cmath>

namespace travik::scene
{

// ---------------------------------------------------------------- fly-circle

CSceneNodeAnimatorFlyCircle::CSceneNodeAnimatorFlyCircle(std::uint32_t startTime,
                                                         const core::vector3df& center, float radius,
                                                         float speed, const core::vector3df& direction)
    : m_center(center), m_direction(direction), m_radius(radius), m_speed(speed), m_startTime(startTime)
{
    init();
}

// Builds two unit vectors at right angles to the axis and to each other, which span the circle's
// plane. The helper must not be parallel to the axis: with y at 0 the axis cannot point along y,
// and otherwise it cannot point along x. For the axis (0, 1, 0) the helper is (50, 0, 0), which
// gives V = (0, 0, -1) and U = (-1, 0, 0), so a circle of radius 10 starts at x = -10 from the
// centre.
void CSceneNodeAnimatorFlyCircle::init()
{
    m_direction.normalize();
    const core::vector3df helper =
        m_direction.y == 0.0f ? core::vector3df(0, 50, 0) : core::vector3df(50, 0, 0);
    m_vecV = m_direction.crossProduct(helper);
    m_vecV.normalize();
    m_vecU = m_direction.crossProduct(m_vecV);
    m_vecU.normalize();
}

void CSceneNodeAnimatorFlyCircle::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    if (node == nullptr)
    {
        return;
    }
    // The angle in radians: at speed 0.001, about 1571 ms make a quarter turn, which takes the
    // node from the U direction to the V direction.
    const float t = static_cast<float>(timeMs - m_startTime) * m_speed;
    node->setPosition(m_center + (m_vecU * std::cos(t) + m_vecV * std::sin(t)) * m_radius);
}

ISceneNodeAnimator* CSceneNodeAnimatorFlyCircle::createClone()
{
    return new CSceneNodeAnimatorFlyCircle(m_startTime, m_center, m_radius, m_speed, m_direction);
}

void CSceneNodeAnimatorFlyCircle::serializeAttributes(io::IAttributes* out,
                                                      io::SAttributeReadWriteOptions*) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addVector3d("Center", m_center, false);
    out->addFloat("Radius", m_radius, false);
    out->addFloat("Speed", m_speed, false);
    out->addVector3d("Direction", m_direction, false);
}

void CSceneNodeAnimatorFlyCircle::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in == nullptr)
    {
        return;
    }
    m_center = in->getVector3d("Center");
    m_radius = in->getFloat("Radius");
    m_speed = in->getFloat("Speed");
    m_direction = in->getVector3d("Direction");
    // The start time is not among the attributes.
    m_startTime = 0;
    const auto nearZero = [](float value) { return std::fabs(value) <= 1e-6f; };
    // A zero direction has no axis to build the plane from, so the y axis replaces it. This has to
    // come before init, which normalises the direction and derives both plane vectors from it.
    if (nearZero(m_direction.x) && nearZero(m_direction.y) && nearZero(m_direction.z))
    {
        m_direction = core::vector3df(0, 1, 0);
    }
    init();
}

// -------------------------------------------------------------- fly-straight

CSceneNodeAnimatorFlyStraight::CSceneNodeAnimatorFlyStraight(const core::vector3df& startPoint,
                                                             const core::vector3df& endPoint,
                                                             std::uint32_t timeForWay, bool loop,
                                                             std::uint32_t startTime)
    : m_start(startPoint), m_end(endPoint), m_startTime(startTime), m_timeForWay(timeForWay), m_loop(loop)
{
    recalculateImidiateValues();
}

void CSceneNodeAnimatorFlyStraight::recalculateImidiateValues()
{
    // The length must be taken before the vector is normalised. From (0, 0, 0) to (10, 0, 0) in
    // 2000 ms, the factor is 10 / 2000 = 0.005 units per millisecond along (1, 0, 0).
    m_vector = m_end - m_start;
    m_wayLength = m_vector.getLength();
    m_vector.normalize();
    // A way of no time has no speed; the frame puts the node at the end.
    m_timeFactor = m_timeForWay != 0 ? m_wayLength / static_cast<float>(m_timeForWay) : 0.0f;
}

void CSceneNodeAnimatorFlyStraight::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    if (node == nullptr)
    {
        return;
    }
    const std::uint32_t t = timeMs - m_startTime;
    core::vector3df position = m_end;
    // A way of no time is over at once, looping or not.
    if (m_timeForWay != 0 && (m_loop || t < m_timeForWay))
    {
        // The remainder restarts a looping way: with 2000 ms for the way, t = 2500 gives 500, a
        // quarter of the distance. Without looping, t equal to the full time must not get here,
        // since its remainder 0 would put the node back at the start.
        const float along = std::fmod(static_cast<float>(t), static_cast<float>(m_timeForWay));
        position = m_start + m_vector * (along * m_timeFactor);
    }
    node->setPosition(position);
}

ISceneNodeAnimator* CSceneNodeAnimatorFlyStraight::createClone()
{
    return new CSceneNodeAnimatorFlyStraight(m_start, m_end, m_timeForWay, m_loop, m_startTime);
}

void CSceneNodeAnimatorFlyStraight::serializeAttributes(io::IAttributes* out,
                                                        io::SAttributeReadWriteOptions*) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addVector3d("Start", m_start, false);
    out->addVector3d("End", m_end, false);
    out->addInt("TimeForWay", static_cast<std::int32_t>(m_timeForWay), false);
    out->addBool("Loop", m_loop, false);
}

void CSceneNodeAnimatorFlyStraight::deserializeAttributes(io::IAttributes* in,
                                                          io::SAttributeReadWriteOptions*)
{
    if (in == nullptr)
    {
        return;
    }
    m_start = in->getVector3d("Start");
    m_end = in->getVector3d("End");
    m_timeForWay = static_cast<std::uint32_t>(in->getInt("TimeForWay"));
    m_loop = in->getBool("Loop");
    // The direction and speed still belong to the old end points and time until this call. The
    // start time is kept, unlike in the circle's reading.
    recalculateImidiateValues();
}

// ------------------------------------------------------------- follow-spline

CSceneNodeAnimatorFollowSpline::CSceneNodeAnimatorFollowSpline(std::uint32_t startTime,
                                                               const std::vector<core::vector3df>& points,
                                                               float speed, float tightness)
    : m_points(points), m_speed(speed), m_tightness(tightness), m_startTime(startTime)
{
}

void CSceneNodeAnimatorFollowSpline::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    if (node == nullptr || m_points.empty())
    {
        return;
    }
    const auto n = static_cast<std::uint32_t>(m_points.size());
    // A single point has no segment to run along, and the index wrapping below relies on at least
    // two points.
    if (n == 1)
    {
        node->setPosition(m_points[0]);
        return;
    }
    // Distance along the curve counted in points: the whole part picks the segment and the
    // fraction u the place in it. At speed 2, 1750 ms give 3.5, the middle of the segment that
    // starts at point 3.
    const float dt = static_cast<float>(timeMs - m_startTime) * m_speed * 0.001f;
    // Rounding down rather than towards zero keeps u from going negative when the speed is
    // negative.
    const float whole = std::floor(dt);
    const float u = dt - whole;
    // The segment index as a signed 32-bit count taken modulo n; a time far
    // outside that range (or no number at all) is reduced in floating point.
    std::uint32_t idx = 0;
    // Converting a float outside the signed 32-bit range to an integer is undefined, so the range
    // is tested before the cast.
    if (whole >= -2147483648.0f && whole < 2147483648.0f)
    {
        idx = static_cast<std::uint32_t>(static_cast<std::int32_t>(whole)) % n;
    }
    else if (std::isfinite(whole))
    {
        const float rest = std::fmod(whole, static_cast<float>(n));
        idx = static_cast<std::uint32_t>(rest < 0 ? rest + static_cast<float>(n) : rest) % n;
    }
    // One addition or subtraction of n is enough, because the indices asked for run from -1 to n +
    // 1 and n is at least 2. They are signed so that -1 can be recognised. With 4 points and
    // segment 3, the four points are 2, 3, 0 and 1.
    const auto wrap = [n](std::int64_t i)
    { return static_cast<std::size_t>(i < 0 ? i + n : (i >= n ? i - n : i)); };
    const std::int64_t i = idx;
    const core::vector3df& p0 = m_points[wrap(i - 1)];
    const core::vector3df& p1 = m_points[wrap(i)];
    const core::vector3df& p2 = m_points[wrap(i + 1)];
    const core::vector3df& p3 = m_points[wrap(i + 2)];

    const float u2 = u * u;
    const float u3 = u2 * u;
    // The Hermite weights: h1 and h2 blend the end points, h3 and h4 the tangents. At u = 0 only
    // h1 is 1, giving p1; at u = 1 only h2 is 1, giving p2; halfway they are 0.5, 0.5, 0.125 and
    // -0.125.
    const float h1 = 2.0f * u3 - 3.0f * u2 + 1.0f;
    const float h2 = -2.0f * u3 + 3.0f * u2;
    const float h3 = u3 - 2.0f * u2 + u;
    const float h4 = u3 - u2;
    // The tangent at a point comes from its two neighbours, so adjoining segments share it and the
    // path has no corner there. A tightness of 0.5 gives the Catmull-Rom curve.
    const core::vector3df t1 = (p2 - p0) * m_tightness;
    const core::vector3df t2 = (p3 - p1) * m_tightness;
    node->setPosition(p1 * h1 + p2 * h2 + t1 * h3 + t2 * h4);
}

ISceneNodeAnimator* CSceneNodeAnimatorFollowSpline::createClone()
{
    return new CSceneNodeAnimatorFollowSpline(m_startTime, m_points, m_speed, m_tightness);
}

void CSceneNodeAnimatorFollowSpline::serializeAttributes(io::IAttributes* out,
                                                         io::SAttributeReadWriteOptions* options) const
{
    if (out == nullptr)
    {
        return;
    }
    out->addFloat("Speed", m_speed, false);
    out->addFloat("Tightness", m_tightness, false);
    // An index past the last point is answered with a zero vector instead of reading outside the
    // list.
    writeNumberedAttributes(
        "Point", m_points.size(), options,
        [&](const char* name, std::size_t i)
        { out->addVector3d(name, i < m_points.size() ? m_points[i] : core::vector3df(0, 0, 0), false); });
}

void CSceneNodeAnimatorFollowSpline::deserializeAttributes(io::IAttributes* in,
                                                           io::SAttributeReadWriteOptions*)
{
    if (in == nullptr)
    {
        return;
    }
    m_speed = in->getFloat("Speed");
    m_tightness = in->getFloat("Tightness");
    // The callback below appends, so the old points have to go first.
    m_points.clear();
    readNumberedAttributes(in, "Point", [&](const char* name) { m_points.push_back(in->getVector3d(name)); });
}

// ------------------------------------------------------------------ rotation

CSceneNodeAnimatorRotation::CSceneNodeAnimatorRotation(std::uint32_t startTime,
                                                       const core::quaternion& rotation)
    : m_rotation(rotation), m_startTime(startTime)
{
}

void CSceneNodeAnimatorRotation::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    if (node == nullptr || timeMs == m_startTime)
    {
        return;
    }
    // A step of 25 ms gives 2.5, so a y component of 0.01 adds 0.025 to the node's y.
    const float f = static_cast<float>(timeMs - m_startTime) / 10.0f;
    const core::quaternion& q = node->getRotation();
    node->setRotation(core::quaternion(q.x + f * m_rotation.x, q.y + f * m_rotation.y, q.z + f * m_rotation.z,
                                       q.w + f * m_rotation.w));
    // From here on the start time means the last application; left unchanged, the same span would
    // be added again on the next frame.
    m_startTime = timeMs;
}

ISceneNodeAnimator* CSceneNodeAnimatorRotation::createClone()
{
    return new CSceneNodeAnimatorRotation(m_startTime, m_rotation);
}

void CSceneNodeAnimatorRotation::serializeAttributes(io::IAttributes* out,
                                                     io::SAttributeReadWriteOptions*) const
{
    if (out != nullptr)
    {
        out->addQuaternion("Rotation", m_rotation, false);
    }
}

void CSceneNodeAnimatorRotation::deserializeAttributes(io::IAttributes* in, io::SAttributeReadWriteOptions*)
{
    if (in != nullptr)
    {
        m_rotation = in->getQuaternion("Rotation");
    }
}

} // namespace travik::scene
