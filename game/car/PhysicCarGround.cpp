// Ground, gravity and road surface of PhysicCar: the weight and downforce on
// the two axles, the wheel loads, and the grip and resistance of the
// surfaces under the wheels.
#include "game/car/PhysicCar.h"

#include "game/collision/CCollisionManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using travik::core::vector3df;

namespace
{
// Keeps the four wheels on the floor and derives the car's angles, loads and grip from them.
// UpdateGroundPosition lets each axle fall by the weight that UpdateGravity left in m_gravityForce
// and writes every wheel's contact, floor normal and surface. UpdateGroundRotation turns those
// contacts into ground pitch and roll, then runs the suspension, lean and rider steps that suit
// the vehicle. UpdateGravity reads these angles to tilt the weight and share it among the wheels,
// and UpdateRoadSurface weighs each wheel's surface by that load. Wheels 0 and 1 are the front
// axle, 2 and 3 the rear.
constexpr float kGroundGravity = 9.80665f; // m/s^2
// How far above and below its height a placed car looks for a floor.
constexpr float kPlacementReach = 100000.0f;
// The climbing speed (m/s) a wheel may take from its floor beyond what the
// floor's slope gives: bumps and the seams between floor triangles.
constexpr float kStepClimbSpeed = 3.0f;

// Per surface kind: the m_flags bit, the front and rear grip multiplier
// attributes and the resistance attribute (-1: none).
struct SurfaceKind
{
    std::uint32_t flag;
    int frontGrip;
    int rearGrip;
    int resistance;
};

// The row number is the surface number stored in Wheel::surface, so rows must keep their places.
// Some kinds borrow attributes: apron and gravel use those of brick, and wood uses those of mud.
const SurfaceKind kSurfaceKinds[] = {
    {0x4, -1, -1, -1},   // 0 molvan
    {0x8, 48, 55, 61},   // 1 brick
    {0x20, 46, 53, 59},  // 2 grass
    {0x10, 47, 54, 60},  // 3 sand
    {0x40, 49, 56, 62},  // 4 snow
    {0x100, 50, 57, 63}, // 5 ice
    {0x800, 48, 55, 61}, // 6 apron (0x1000 under the other wheels)
    {0x2000, 48, 55, 61}, // 7 gravel
    {0x80, 49, 56, 64},  // 8 thicksnow
    {0x200, 51, 58, 65}, // 9 mud
    {0x400, 51, 58, 65}, // 10 wood
};
// Numbers from 11 on lie past the table. A wheel with 11 has no grip at all, 14 crashes the car,
// and any other number outside the table keeps the plain axle grip without resistance.
constexpr int kSurfaceAir = 11;
constexpr int kSurfaceKillzone = 14;
// Bits 2 to 13: every flag of the table plus 0x1000. A new surface flag outside this mask would
// stay set after the car has left that surface.
constexpr std::uint32_t kSurfaceBits = 0x3FFC;
} // namespace

// The simple form writes the vertical weight of the two axles and returns, so the slope sines,
// load transfers, wheel loads and downforce keep their earlier values. The full form tilts the
// weight by the ground angles first. Forces are negative downwards, and the front weight share f
// and its remainder 1 - f split each of them.
void PhysicCar::UpdateGravity(bool simple)
{
    const float m = attr(CAR_ATTR_MASS);
    const float f = attr(CAR_ATTR_FRONT_WEIGHT);
    float W = -kGroundGravity * m;
    // UpdateGroundPosition divides this force by the mass to get the fall, so an airborne player's
    // car drops at about 15.7 m/s^2 instead of 9.8, before the axle factors applied there.
    if ((m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) != 0 && IsPlayerCar())
        W *= 1.6f;
    if (simple)
    {
        m_gravityForce[0] = vector3df(0, W * f, 0);
        m_gravityForce[1] = vector3df(0, W * (1.0f - f), 0);
        return;
    }
    m_groundPitchSin = std::sin(m_groundPitch);
    m_groundPitchCos = std::cos(m_groundPitch);
    m_groundRollSin = std::sin(m_groundRoll);
    m_groundRollCos = std::cos(m_groundRoll);
    const float lateral = m_groundRollSin * std::fabs(m * m_groundPitchCos);
    const float longitudinal = m * m_groundPitchSin * kGroundGravity;
    m_gravityForce[0] = vector3df(lateral * f, W * f, longitudinal * f);
    m_gravityForce[1] = vector3df(lateral * (1.0f - f), W * (1.0f - f), longitudinal * (1.0f - f));

    m_longitudinalTransfer =
        (m_axleForce[0].z + m_axleForce[1].z) / kGroundGravity * m * attr(CAR_ATTR_LONGITUDINAL_TRANSFER);
    // The transfer is turned round under reverse input, so the load moves to the other axle for
    // the same sign of axle force.
    if ((m_inputFlags & INPUT_REVERSE) != 0)
        m_longitudinalTransfer = -m_longitudinalTransfer;
    m_lateralTransfer =
        (m_axleForce[0].x + m_axleForce[1].x) / kGroundGravity * m * attr(CAR_ATTR_LATERAL_TRANSFER);

    // v moves load between the axles and q between the two sides. Within an axle q cancels out:
    // wheels 0 and 1 together carry m_invWheelbase * (m_frontStaticMoment - v) whatever the
    // cornering, so a lateral transfer changes the split and not the axle's total. A zero divisor
    // means no lateral split.
    const float h = attr(CAR_ATTR_CENTRE_HEIGHT);
    const float v = h * m_longitudinalTransfer;
    const float rollDivisor = m_rollMoment + v * m_halfTrackDiff;
    const float q = rollDivisor != 0.0f ? h * m_lateralTransfer / rollDivisor : 0.0f;
    const float wf = (m_frontStaticMoment - v) * 0.5f;
    const float wr = (v + m_rearStaticMoment) * 0.5f;
    m_wheelLoad[0] = (q + m_invWheelbase) * wf;
    m_wheelLoad[1] = (m_invWheelbase - q) * wf;
    m_wheelLoad[2] = (q + m_invWheelbase) * wr;
    m_wheelLoad[3] = (m_invWheelbase - q) * wr;

    // Squaring the speed makes downforce the same in both directions of travel. It is added after
    // the wheel loads are worked out, so it presses on the axles without changing m_wheelLoad.
    // m_downforce.z keeps the sum without the factor of gravity.
    const float vz2 = m_localVelocity.z * m_localVelocity.z;
    m_gravityForce[0].y -= vz2 * attr(CAR_ATTR_FRONT_DOWNFORCE) * kGroundGravity;
    m_gravityForce[1].y -= vz2 * attr(CAR_ATTR_REAR_DOWNFORCE) * kGroundGravity;
    m_downforce = vector3df(0, 0, vz2 * attr(CAR_ATTR_FRONT_DOWNFORCE) + vz2 * attr(CAR_ATTR_REAR_DOWNFORCE));
}

// Rebuilds the surface flags, the resistance and the grip of both axles from the surfaces that
// UpdateGroundPosition gave the wheels. The flags of all four wheels are joined, so several
// surface bits can be set at once.
void PhysicCar::UpdateRoadSurface()
{
    m_surfaceResistance = 0;
    m_flags &= ~kSurfaceBits;
    float grip[4] = {};
    float sum = 0;
    for (int i = 0; i < 4; ++i)
    {
        Wheel& wheel = m_wheels[i];
        const bool front = i < 2;
        wheel.resistance = 0;
        const int kind = wheel.surface;
        // An airborne wheel keeps the zero it started with, so it lowers the grip of its axle by
        // the share of load it still has in m_wheelLoad.
        if (kind != kSurfaceAir)
            grip[i] = attr(front ? 32 : 33);
        if (kind >= 0 && kind < static_cast<int>(sizeof kSurfaceKinds / sizeof kSurfaceKinds[0]))
        {
            const SurfaceKind& s = kSurfaceKinds[kind];
            // On the apron wheel 0 has a bit of its own, which lets a reader of m_flags tell it
            // from the other three.
            m_flags |= (kind == 6 && i != 0) ? 0x1000u : s.flag;
            const int gripAttribute = front ? s.frontGrip : s.rearGrip;
            if (gripAttribute >= 0)
                grip[i] *= attr(gripAttribute);
            if (s.resistance >= 0)
                wheel.resistance = attr(s.resistance);
        }
        else if (kind == kSurfaceKillzone)
        {
            SetCrashType(static_cast<eCrashType>(3), false);
        }
        sum += wheel.resistance;
    }
    // The mean is over four wheels even when some are in the air, so one wheel on grass gives a
    // quarter of the grass resistance.
    m_surfaceResistance = sum / 4.0f;
    const float frontLoad = m_wheelLoad[0] + m_wheelLoad[1];
    const float rearLoad = m_wheelLoad[2] + m_wheelLoad[3];
    // The grip of an axle is the mean of its wheels weighted by load. With loads of 3000 and 1000
    // and grips of 1.0 and 0.5 it is 3500 / 4000 = 0.875, times 1.05 = 0.919. An axle without load
    // gets zero instead of a division by zero.
    m_frontGrip = frontLoad != 0.0f
                      ? 1.05f * std::fabs((m_wheelLoad[0] * grip[0] + m_wheelLoad[1] * grip[1]) / frontLoad)
                      : 0.0f;
    m_rearGrip = rearLoad != 0.0f
                     ? 1.05f * std::fabs((m_wheelLoad[2] * grip[2] + m_wheelLoad[3] * grip[3]) / rearLoad)
                     : 0.0f;
}

// Moves each contact point to the closer of the nearest floors below and above it, and returns
// true if at least one point found a floor. The points are handled one by one, so wheels of one
// car can land on different floors.
bool PhysicCar::placeOnNearestFloor()
{
    CCollisionManager* world = CCollisionManager::s_pInstance;
    CCollidable& body = m_collidable;
    body.ComputeCollisionBody();
    bool any = false;
    for (int i = 0; i < 4; ++i)
    {
        const vector3df at = body.m_contactPoints[i];
        vector3df below = at;
        vector3df above = at;
        TriangleSection under{};
        TriangleSection over{};
        // The highest floor at or under the point, and the lowest over it.
        const bool hasBelow = world->TestFloorRay(below, 1.0f, kPlacementReach, true, &under, true);
        const bool hasAbove = world->TestFloorRay(above, kPlacementReach, 0.0f, true, &over, false);
        if (!hasBelow && !hasAbove)
        {
            // Without a floor the point keeps its height and gets a level normal, so the later
            // slope calculations still divide by a normal whose y is 1.
            body.m_floorGroupIds[i] = 0;
            body.m_floorNormals[i] = vector3df(0, 1, 0);
            continue;
        }
        any = true;
        // A tie goes to the floor below. For a point at 500 with floors at 480 and 510 the
        // distances are 20 and 10, so the upper one is taken.
        const bool useBelow = hasBelow && (!hasAbove || at.y - below.y <= above.y - at.y);
        const TriangleSection& chosen = useBelow ? under : over;
        body.m_contactPoints[i].y = useBelow ? below.y : above.y;
        body.m_floorGroupIds[i] = static_cast<std::int32_t>(chosen.groupId);
        body.m_floorColors[i] = chosen.color;
        body.m_floorNavLines[i] = static_cast<std::uint8_t>(chosen.navLineIndex & 0xFF);
        body.m_floorNormals[i] = collision::floorNormal(chosen);
    }
    return any;
}

// Moves the wheels for one step. With snap they are set straight on the floor and the fall history
// is emptied. Otherwise each axle's fall speed grows by gravity, the wheels drop by it, and each
// is then either held by the floor or left in the air. The history holds speeds in m/s, positive
// downwards, so a climbing axle has negative entries.
bool PhysicCar::UpdateGroundPosition(bool snap, bool second)
{
    // A car put somewhere (PhysicSetup asks for the lowest floor) stands on
    // the floor nearest the height it is put at: the lowest floor under a
    // raised road is the ground below it, and the next step would count the
    // climb back to the road as a launch.
    const bool placing = snap && second && CCollisionManager::s_pInstance != nullptr;
    const bool r = placing ? placeOnNearestFloor() : PhysicObject::UpdateGroundPosition(snap, second);
    // Without a collision world the ground is flat at the height the car
    // stands on and every wheel keeps its floor.
    if (CCollisionManager::s_pInstance == nullptr)
        return r;
    // Taken before the axle loop rewrites the air flags, because the landing checks further down
    // need the state the step began with.
    const bool wasInAir = (m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) != 0;
    const CCollidable& c = m_collidable;
    bool landedThisStep = false;
    if (snap)
    {
        for (int i = 0; i < 4; ++i)
        {
            // Contacts are stored with x and z negated against the collision body. Every later use
            // has to keep to this, as the way over the ground below does by adding instead of
            // subtracting.
            m_wheels[i].contact = vector3df(-c.m_contactPoints[i].x, c.m_contactPoints[i].y, -c.m_contactPoints[i].z);
            m_wheels[i].surface = c.m_floorGroupIds[i];
            m_wheels[i].floorNormal = c.m_floorNormals[i];
        }
        // A placed car must not carry over the fall of its old place, so its weight and all
        // recorded speeds start again from zero.
        m_gravityForce[0].y = m_gravityForce[1].y = 0;
        for (int a = 0; a < 2; ++a)
        {
            std::fill(std::begin(m_heightHistory[a]), std::end(m_heightHistory[a]), 0.0f);
            m_heightHistoryIndex[a] = 0;
        }
    }
    else
    {
        const float m = attr(CAR_ATTR_MASS);
        const float dt = m_lastStepSeconds;
        // The fall speed gained in this step, m/s (gravity is negative).
        const float d = m != 0.0f ? (m_gravityForce[0].y + m_gravityForce[1].y) / m * dt : 0.0f;
        // With a mass of 1000, a total force of -9806.65 and a step of 0.02 s, d is -0.196. An
        // airborne front axle takes -0.302, and subtracting that makes its downward speed 0.302
        // m/s higher.
        float gain[2] = {(m_flags & FLAG_FRONT_AIR) != 0 ? d * 1.54f : d, (m_flags & FLAG_REAR_AIR) != 0 ? d * 1.5f : d};
        float& front = m_heightHistory[0][m_heightHistoryIndex[0]];
        float& rear = m_heightHistory[1][m_heightHistoryIndex[1]];
        // Pitch is positive when the rear is higher. Past 30 degrees nose down in the air, the
        // rear takes over the front's fall speed and gain, so both axles drop by the same amount
        // and the fall turns the car no further.
        if (wasInAir && m_groundPitch > 0.5235988f)
        {
            rear = front;
            gain[1] = gain[0];
        }
        front -= gain[0];
        rear -= gain[1];
        // The drop in game units that each axle's fall speed allows in this step. It is negative
        // while the axle is still moving up.
        const float drop[2] = {UNITS_PER_METRE * front * dt, UNITS_PER_METRE * rear * dt};
        float gaps[4] = {};
        for (int i = 0; i < 4; ++i)
        {
            Wheel& w = m_wheels[i];
            const float allowed = drop[i / 2];
            w.wasOnGround = w.onGround;
            // The wheel's way over the ground in this step (the contact keeps
            // the point's x and z negated).
            const float wayX = c.m_contactPoints[i].x + w.contact.x;
            const float wayZ = c.m_contactPoints[i].z + w.contact.z;
            w.contact.x = -c.m_contactPoints[i].x;
            w.contact.z = -c.m_contactPoints[i].z;
            const float floor = c.m_contactPoints[i].y;
            // Positive when the wheel's last height is above the new floor, negative when the
            // floor has risen past it.
            const float gap = w.contact.y - floor;
            gaps[i] = gap;
            if (gap < 0.0f)
            {
                // The wheel goes up on its floor: the axle's vertical speed
                // counts only the climb that the floor's slope gives along
                // the wheel's way (the steeper of the floors it left and
                // reached, for a way over a crest). A floor reached by a step
                // (the edge of a raised road, a kerb taken from the side) puts
                // the wheel on it, but lends it no upward speed to carry off
                // a lip.
                const auto rise = [wayX, wayZ](const vector3df& n) { return -(n.x * wayX + n.z * wayZ) / n.y; };
                const float slopeClimb = std::max({rise(c.m_floorNormals[i]), rise(w.floorNormal), 0.0f});
                // This limits the speed handed to the axle and not the move itself, since the
                // ground test below uses the full gap. On level ground with a step of 0.02 s, a
                // kerb of 0.15 m would count as 7.5 m/s upwards; the limit of 0.06 m makes it 3
                // m/s.
                gaps[i] = std::max(gap, -(slopeClimb + kStepClimbSpeed * UNITS_PER_METRE * dt));
            }
            // Must follow the slope calculation, which still needs the normal of the floor the
            // wheel has left.
            w.floorNormal = c.m_floorNormals[i];
            // A wheel is held by the floor when its fall would reach it, or when gap and fall
            // point the same way and differ by less than a small margin that grows with the step.
            // The margin stops a wheel from flickering between ground and air while it follows a
            // falling road.
            const bool sameSign = (gap >= 0.0f) == (allowed >= 0.0f);
            if (gap < allowed || (sameSign && std::fabs(gap - allowed) < dt * 73.6f))
            {
                w.contact.y = floor;
                w.surface = c.m_floorGroupIds[i];
                w.onGround = 1;
            }
            else
            {
                // The wheel flies on by its own fall speed, upwards if that is still negative.
                // Surface 11 makes UpdateRoadSurface give it no grip.
                w.contact.y -= allowed;
                w.surface = 11;
                w.onGround = 0;
            }
        }
        for (int a = 0; a < 2; ++a)
        {
            Wheel& w0 = m_wheels[2 * a];
            Wheel& w1 = m_wheels[2 * a + 1];
            const std::uint32_t airBit = a == 0 ? FLAG_FRONT_AIR : FLAG_REAR_AIR;
            // With both wheels down, the axle's speed is measured from how far the floor moved it,
            // and the integrated fall speed is replaced. With one wheel down the axle does not
            // count as airborne, and its current entry stays.
            if (w0.onGround != 0 && w1.onGround != 0)
            {
                const float previous = m_heightHistory[a][m_heightHistoryIndex[a]];
                // The ring counts as full once the index wraps. After a flight it restarts at slot
                // 0, so the fourth grounded step is the first to be smoothed.
                if (++m_heightHistoryIndex[a] >= 4)
                {
                    m_heightHistoryIndex[a] = 0;
                    m_heightHistoryFull[a] = 1;
                }
                float& entry = m_heightHistory[a][m_heightHistoryIndex[a]];
                entry = dt > 0.0f ? (gaps[2 * a] + gaps[2 * a + 1]) / 2.0f / UNITS_PER_METRE / dt : 0.0f;
                if (m_heightHistoryFull[a] != 0)
                    UpdateVerticalVelocity(a);
                const float change = entry - previous;
                // entry is a reference, so the change is measured on the smoothed value. A jump of
                // more than 1 m/s kicks the jolt springs: a change of 2 gives 20, within the
                // wheel's limit, with opposite signs front and rear. A running m_bumpCameraTime
                // holds this off.
                if (std::fabs(change) > 1.0f && m_bumpCameraTime < 1)
                {
                    const float limit = w0.joltSpeedLimit;
                    const float jolt = std::clamp(change * 10.0f, -limit, limit);
                    w0.joltSpeed += a == 0 ? jolt : -jolt;
                    w1.joltSpeed += a == 0 ? jolt : -jolt;
                }
            }
            if (w0.onGround == 0 && w1.onGround == 0)
            {
                float& entry = m_heightHistory[a][m_heightHistoryIndex[a]];
                if ((m_flags & airBit) == 0)
                {
                    // The front axle is handled first. If both leave the ground in the same step,
                    // it stores its speed and sets its bit, and the rear then finds that bit and
                    // takes the same speed, so the car takes off without starting to pitch.
                    const std::uint32_t otherBit = a == 0 ? FLAG_REAR_AIR : FLAG_FRONT_AIR;
                    // The first axle to leave the ground leaves its fall
                    // speed for the second.
                    if ((m_flags & otherBit) != 0)
                        std::memcpy(&entry, &m_airHeight, sizeof entry);
                    else
                        std::memcpy(&m_airHeight, &entry, sizeof entry);
                }
                m_flags |= airBit;
                // Slot 0 becomes the one running fall speed of the flight, and the older slots
                // wait to be overwritten after the landing.
                m_heightHistory[a][0] = entry;
                m_heightHistoryIndex[a] = 0;
                m_heightHistoryFull[a] = 0;
            }
            else
            {
                m_flags &= ~airBit;
            }
        }
        float& frontEntry = m_heightHistory[0][m_heightHistoryIndex[0]];
        const float rearEntry = m_heightHistory[1][m_heightHistoryIndex[1]];
        // More than 15 m/s between the axles would pull them apart within a few steps, so the
        // front falls in with the rear.
        if (std::fabs(frontEntry - rearEntry) > 15.0f)
            frontEntry = rearEntry;

        for (int i = 0; i < 4; ++i)
        {
            Wheel& w = m_wheels[i];
            // What is left are the wheels that touched down in this very step.
            if (w.onGround == 0 || w.wasOnGround != 0)
                continue;
            landedThisStep = true;
            if (m_airTime > 1500)
            {
                // The suspension step clamps it to the jolt speed limit.
                w.joltSpeed = i < 2 ? -300000.0f : 300000.0f;
                m_bumpCameraTime = 2000;
            }
        }
        // The camera dip follows the mean of the highest recorded downward speeds of the two axles
        // and reaches -60 at 35 m/s. The timer keeps a second wheel's touchdown from starting
        // another dip.
        if (landedThisStep && wasInAir && IsPlayerCar() && m_landingCameraTime < 1 && m_airTime > 800)
        {
            m_landingCameraTime = 300;
            float highest[2];
            for (int a = 0; a < 2; ++a)
                highest[a] = *std::max_element(std::begin(m_heightHistory[a]), std::end(m_heightHistory[a]));
            const float mean = (highest[0] + highest[1]) / 2.0f;
            m_cameraLandingOffset = InterpolateFloatClamp(0.0f, 1.0f, 0.0f, mean, 35.0f) * -60.0f;
            m_cameraLandingSet = true;
        }
    }
    // Once the landing time has run out, the mean vertical speed of the axles is added to the
    // camera offset every step. The timer keeps counting below zero, which also allows the next
    // landing.
    if (IsPlayerCar() && m_landingCameraTime < 0)
        m_cameraLandingOffset += (m_heightHistory[0][m_heightHistoryIndex[0]] +
                                  m_heightHistory[1][m_heightHistoryIndex[1]]) /
                                 2.0f;
    m_landingCameraTime -= m_stepMs;

    float heights = 0;
    float floors = 0;
    for (int i = 0; i < 4; ++i)
    {
        heights += m_wheels[i].contact.y;
        floors += c.m_contactPoints[i].y;
    }
    // m_groundHeight is the mean height of the wheels and m_contactHeight that of the floor under
    // them, so the two differ by the car's height in the air.
    m_groundHeight = heights / 4.0f;
    m_contactHeight = floors / 4.0f;
    return r;
}

// Blends the newest speed with the three before it; the weights add up to 1, so a steady speed is
// unchanged. After three zeros a new 10 becomes 6. The result overwrites the newest slot, so later
// blends build on smoothed values. The mask of 3 requires a ring of exactly four.
void PhysicCar::UpdateVerticalVelocity(int axle)
{
    float* ring = m_heightHistory[axle];
    const int newest = m_heightHistoryIndex[axle];
    const float oldest = ring[(newest + 1) & 3];
    const float second = ring[(newest + 2) & 3];
    const float third = ring[(newest + 3) & 3];
    ring[newest] = 0.05f * oldest + 0.1f * second + 0.25f * third + 0.6f * ring[newest];
}

namespace
{
// asin(v.y / |v|), 0 for a zero vector.
float slopeAngle(const vector3df& v)
{
    const float length = v.getLength();
    if (length == 0.0f)
        return 0.0f;
    return std::asin(std::clamp(v.y / length, -1.0f, 1.0f));
}

// Dropping the fraction keeps height differences of less than one unit from giving an angle, so a
// resting car does not tremble.
vector3df truncated(const vector3df& v)
{
    return vector3df(std::trunc(v.x), std::trunc(v.y), std::trunc(v.z));
}

// Moves value toward target by at most step.
float approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}
} // namespace

// Needs the contacts of the current step. Pitch is positive with the rear higher, roll with wheels
// 1 and 3 higher. The sums of two wheels double the vector but leave its angle as it is. The test
// for two wheels comes first, so a two-wheeled traffic vehicle still gets springs. The rider comes
// last because his pose follows the m_roll set just before.
void PhysicCar::UpdateGroundRotation()
{
    m_previousPitch = m_groundPitch;
    m_previousRoll = m_groundRoll;
    const vector3df* P[4] = {&m_wheels[0].contact, &m_wheels[1].contact, &m_wheels[2].contact, &m_wheels[3].contact};
    m_groundPitch = slopeAngle(truncated((*P[2] + *P[3]) - (*P[0] + *P[1])));
    m_groundRoll = slopeAngle(truncated((*P[1] + *P[3]) - (*P[0] + *P[2])));
    if ((m_carFlags & CARFLAG_TWO_WHEELER) != 0)
    {
        UpdateSuspension();
        UpdateRollMoto();
    }
    else if (IsTrafficCar())
    {
        UpdateTilt();
        UpdateRoll();
    }
    else
    {
        UpdateSuspension();
    }
    if (IsPlayerCar() && (m_carFlags & CARFLAG_RIDER_ANIMATION) != 0)
        UpdateDriverAnimation();
}

// Adds driving kicks to the jolt springs, moves both spring systems of each wheel and takes the
// body angles from the raised contacts. Traffic cars with four wheels use UpdateTilt and
// UpdateRoll instead.
void PhysicCar::UpdateSuspension()
{
    const float a = 2.0f * m_axleForce[1].z;
    const int step = m_stepMs;
    if (m_bumpCameraTime > 0)
        m_bumpCameraTime -= step;
    const bool inAir = (m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) != 0;
    const bool accelerating = (m_inputFlags & INPUT_ACCELERATE) != 0 && (m_flags & FLAG_REVERSE) == 0;
    const bool braking = (m_inputFlags & INPUT_BRAKE) != 0;
    if (!inAir && m_bumpCameraTime < 1)
    {
        // The engine sound's bounce off the rev limit jolts the player's car
        // as an up-shift does (normal driving only).
        if ((m_shiftTimer > 0 && m_previousShiftTimer == 0) ||
            (IsPlayerCar() && GetPhysicMenu() == 28 && IsLimiterBouncing()))
            m_gearTime = 0;
        else
            m_gearTime += step;
        m_previousShiftTimer = m_shiftTimer;

        if ((accelerating && m_shiftTimer <= 0) || braking)
        {
            const float f = std::clamp(a / 20.0f, -1.0f, 1.0f) * 10.0f;
            // The camera's distance spring takes the braking and the
            // acceleration pitch with scales of their own.
            float* cameraPitch = nullptr;
            // A force at or below zero, or a clear drop while braking, counts as braking. Other
            // cases count as acceleration, but not until 750 ms after a shift, so the nose settles
            // between gears. If neither applies the wheels get no kick either.
            if (a <= 0.0f || (braking && a - m_lastLongitudinalForce <= -0.2f))
                cameraPitch = &m_cameraBrakePitch;
            else if ((a >= 0.0f || (accelerating && a - m_lastLongitudinalForce >= 0.2f)) && m_gearTime > 750)
                cameraPitch = &m_cameraAccelPitch;
            if (cameraPitch)
            {
                m_wheels[2].joltSpeed += f;
                m_wheels[3].joltSpeed += f;
                m_wheels[0].joltSpeed -= f;
                m_wheels[1].joltSpeed -= f;
                if (IsPlayerCar())
                    *cameraPitch += -f;
            }
        }
        const float ratio = GetSteeringAngleRatio();
        if (IsPlayerCar() && (m_carFlags & CARFLAG_TWO_WHEELER) == 0 && ratio > 0.1f)
        {
            // The lean grows with speed up to half of the lean speed attribute. At or above that,
            // a steering ratio of 0.5 adds 12.5 to the two wheels of one side. Two-wheelers lean
            // through m_roll instead.
            const float reference = attr(CAR_ATTR_LEAN_SPEED) * 0.5f;
            const float speedShare = reference != 0.0f ? std::min(GetCurrentSpeed(false) / reference, 1.0f) : 1.0f;
            const float f = std::clamp(speedShare * ratio * 25.0f, 0.0f, 25.0f);
            if (GetSteeringAngle() >= 0.0f)
            {
                m_wheels[0].joltSpeed += f;
                m_wheels[2].joltSpeed += f;
            }
            else
            {
                m_wheels[1].joltSpeed += f;
                m_wheels[3].joltSpeed += f;
            }
        }
    }

    const float m = attr(CAR_ATTR_MASS);
    const float follow =
        m != 0.0f ? (attr(CAR_ATTR_SPRING_DOWN) + attr(CAR_ATTR_SPRING_UP)) / m / 3.0f : 0.0f;
    // A wheel carrying more than its rest load sinks and a lighter one rises. This also runs in
    // the air, unlike the springs below.
    for (int i = 0; i < 4; ++i)
        m_wheels[i].springTravel += follow * (m_wheels[i].restLoad - m_wheelLoad[i]);

    const float dt = m_stepSeconds;
    for (Wheel& w : m_wheels)
    {
        if (w.onGround == 0)
            continue;
        // One fourth-order Runge-Kutta step of x'' = -(k/m) x - (c/m) x'.
        const float k = w.joltMass != 0.0f ? w.joltStiffness / w.joltMass : 0.0f;
        const float damping = w.joltMass != 0.0f ? w.joltDamping / w.joltMass : 0.0f;
        const float x0 = w.joltTravel;
        // The clamp turns the huge landing kick into the wheel's own limit before it is
        // integrated.
        const float v0 = std::clamp(w.joltSpeed, -w.joltSpeedLimit, w.joltSpeedLimit);
        const auto accel = [&](float x, float v) { return -k * x - damping * v; };
        const float k1x = v0;
        const float k1v = accel(x0, v0);
        const float k2x = v0 + 0.5f * dt * k1v;
        const float k2v = accel(x0 + 0.5f * dt * k1x, k2x);
        const float k3x = v0 + 0.5f * dt * k2v;
        const float k3v = accel(x0 + 0.5f * dt * k2x, k3x);
        const float k4x = v0 + dt * k3v;
        const float k4v = accel(x0 + dt * k3x, k4x);
        w.joltTravel = x0 + dt / 6.0f * (k1x + 2.0f * k2x + 2.0f * k3x + k4x);
        w.joltSpeed = v0 + dt / 6.0f * (k1v + 2.0f * k2v + 2.0f * k3v + k4v);
        // Cars whose wheels were never set up (no rest load) have no spring.
        if (w.restLoad != 0.0f)
        {
            // The speed is updated first and the travel then uses the new speed, which keeps the
            // spring steadier than the reverse order.
            w.springSpeed += dt * (-200.0f * attr(CAR_ATTR_SPRING_STIFFNESS) * w.springTravel / w.restLoad -
                                   0.1f * attr(CAR_ATTR_SPRING_DAMPING) * w.springSpeed - kGroundGravity);
            w.springTravel += dt * w.springSpeed;
        }
    }

    float offsets[4];
    float sum = 0;
    for (int i = 0; i < 4; ++i)
    {
        Wheel& w = m_wheels[i];
        // The inner max keeps the upper bound from falling below the lower one, for which
        // std::clamp is undefined. The min two lines on does the same for the jolt limits.
        w.springTravel = std::clamp(w.springTravel, -attr(CAR_ATTR_SPRING_DOWN),
                                    std::max(attr(CAR_ATTR_SPRING_UP), -attr(CAR_ATTR_SPRING_DOWN)));
        const float low = -w.joltMin;
        offsets[i] = std::clamp(w.springTravel + w.joltTravel, std::min(low, w.joltMax), w.joltMax);
        sum += offsets[i];
    }
    m_suspensionAverage = sum / 4.0f;
    vector3df Q[4];
    for (int i = 0; i < 4; ++i)
        Q[i] = m_wheels[i].contact + vector3df(0, offsets[i], 0);
    m_bodyPitch = slopeAngle((Q[2] + Q[3]) / 2.0f - (Q[0] + Q[1]) / 2.0f);
    if ((m_carFlags & CARFLAG_TWO_WHEELER) == 0)
        m_bodyRoll = slopeAngle((Q[1] + Q[3]) / 2.0f - (Q[0] + Q[2]) / 2.0f);
    // Stored last, because the braking and acceleration tests above compare against the previous
    // step.
    m_lastLongitudinalForce = a;
}

// Tilts a traffic car without springs, by up to one degree and at most 0.01 degree per ms: with
// steps of 20 ms it takes five to get there. A tilt already beyond one degree is held, since the
// inner min or max then returns the tilt itself.
void PhysicCar::UpdateTilt()
{
    const float g = static_cast<float>(m_stepMs) * 0.00017453294f; // 0.01 degree per ms
    const float a = m_axleForce[1].x + m_axleForce[1].z;
    if (m_shiftTimer > 0)
        m_gearTime = 0;
    m_gearTime += m_stepMs;
    const bool accelerating = (m_inputFlags & INPUT_ACCELERATE) != 0 && (m_flags & FLAG_REVERSE) == 0;
    const bool braking = (m_inputFlags & INPUT_BRAKE) != 0;
    constexpr float kOneDegree = 0.017453292f;
    if (accelerating || braking)
    {
        if (a <= 0.0f || (braking && a - m_lastLongitudinalForce <= -0.2f))
            m_tilt = std::max(m_tilt - g, std::min(m_tilt, -kOneDegree));
        else
            m_tilt = std::min(m_tilt + g, std::max(m_tilt, kOneDegree));
    }
    else
    {
        m_tilt = approach(m_tilt, 0.0f, g);
    }
    m_lastLongitudinalForce = a;
}

// Leans against m_turnRoll by 0.006 degree per unit, so the limit of three degrees is reached at
// 500. Values up to 1 count as driving straight.
void PhysicCar::UpdateRoll()
{
    const float b = static_cast<float>(m_stepMs) * 0.00069813174f; // 0.04 degree per ms
    constexpr float kThreeDegrees = 0.05235988f;
    if (std::fabs(m_turnRoll) <= 1.0f)
        m_roll = approach(m_roll, 0.0f, b);
    else
        m_roll = std::clamp(approach(m_roll, -m_turnRoll * 0.000104719766f, b), -kThreeDegrees, kThreeDegrees);
}

// The lean limit grows from 5 to 55 degrees with speed, and steering takes its share of it. A step
// of 20 ms moves the lean by at most 3 degrees. During the rider's nitro states 0 and 1, or
// without steering while moving, the bike straightens up.
void PhysicCar::UpdateRollMoto()
{
    const float maxLean = InterpolateFloatClamp(5.0f, 55.0f, 0.0f, m_speed, 400.0f); // degrees
    const float ms = static_cast<float>(m_stepMs);
    float step;
    float target;
    const bool still = std::fabs(GetCurrentSpeed(false)) <= 5.0f;
    if (still)
    {
        step = ms * 0.00017453294f;
        target = -0.08726647f; // -5 degrees: resting on the stand side
    }
    else
    {
        step = ms * 0.002617994f; // 0.15 degree per ms
        const float angle = GetSteeringAngle();
        target = maxLean * 3.1415927f / 180.0f * GetSteeringAngleRatio() * (angle >= 0.0f ? 1.0f : -1.0f);
    }
    const bool noSteering = !still && GetSteeringAngle() == 0.0f;
    if (m_riderNitroState == 0 || m_riderNitroState == 1 || noSteering)
        m_roll = approach(m_roll, 0.0f, step);
    else
        m_roll = std::clamp(approach(m_roll, target, step), -0.9599311f, 0.9599311f);
}

// Blends the rider's poses from speed, lean and nitro. It sets m_riderNitroState after
// UpdateRollMoto has run, so the bike answers a new state in the following step.
void PhysicCar::UpdateDriverAnimation()
{
    const float speed = GetCurrentSpeed(false);
    const int ms = m_stepMs;
    UpdateDriverWeight(1, InterpolateFloatClamp(0.0f, 1.0f, 0.0f, speed, 200.0f));
    if ((m_flags & FLAG_REVERSE) == 0)
    {
        for (int i = 8; i <= 11; ++i)
            UpdateDriverWeight(i, 0.0f);
        // Three per second, so the weight goes from 0 to 1 in a third of a second and does not
        // jump when the bike stops or sets off.
        const float change = static_cast<float>(ms) * 3.0f / 1000.0f;
        const float foot = m_driverWeight[0];
        UpdateDriverWeight(0, std::fabs(speed) <= 5.0f ? std::min(foot + change, 1.0f) : std::max(foot - change, 0.0f));
    }
    const float lean = std::fabs(m_roll) * 180.0f / 3.1415927f;
    if (lean == 0.0f)
    {
        for (int i : {5, 3, 4, 6})
            UpdateDriverWeight(i, 0.0f);
    }
    else if (lean <= 55.0f)
    {
        UpdateDriverWeight(4, 0.0f);
        UpdateDriverWeight(6, 0.0f);
        // The factor of 2 brings the pose to full weight at half of the largest lean, 27.5
        // degrees.
        UpdateDriverWeight(m_roll > 0.0f ? 3 : 5, std::clamp(lean / 55.0f * 2.0f, 0.0f, 1.0f));
    }
    if ((m_carFlags & CARFLAG_TWO_WHEELER) == 0)
        return;
    constexpr float kRiderLean = 0.5235988f; // 30 degrees
    // State -1 is idle, 0 leans in for 500 ms, 1 holds for 2000 ms and 2 leans back for 500 ms.
    // While m_nitroLevel stays at zero or above, the cycle starts again from idle; a negative
    // level cuts states 0 and 1 short.
    if (m_nitroLevel < 0)
    {
        if (m_riderNitroState == 0 || m_riderNitroState == 1)
        {
            m_riderNitroState = 2;
            m_riderNitroTime = 500;
        }
    }
    else if (m_riderNitroState == -1)
    {
        m_riderNitroState = 0;
        m_riderNitroTime = 500;
    }
    switch (m_riderNitroState)
    {
    case 0:
        m_riderNitroTime -= ms;
        {
            // After a first step of 20 ms w is 1 - 480 / 500 = 0.04, a lean of 1.2 degrees. The
            // last step gives exactly 1, so state 1 need not write the weight again.
            const float w = 1.0f - static_cast<float>(std::max(m_riderNitroTime, 0)) / 500.0f;
            UpdateDriverWeight(2, w);
            m_riderNitroLean = w * kRiderLean;
        }
        if (m_riderNitroTime <= 0)
        {
            m_riderNitroState = 1;
            m_riderNitroTime = 2000;
        }
        break;
    case 1:
        m_riderNitroLean = kRiderLean;
        m_riderNitroTime -= ms;
        if (m_riderNitroTime <= 0)
        {
            m_riderNitroState = 2;
            m_riderNitroTime = 500;
        }
        break;
    case 2:
    {
        const float w = static_cast<float>(std::max(m_riderNitroTime, 0)) / 500.0f;
        UpdateDriverWeight(2, w);
        m_riderNitroLean = w * kRiderLean;
        m_riderNitroTime -= ms;
        if (m_riderNitroTime <= 0)
        {
            m_riderNitroState = -1;
            m_riderNitroLean = 0;
        }
        break;
    }
    default:
        break;
    }
}
