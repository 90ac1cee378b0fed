// The collision world's operations that take cars: touching cars are
// separated by mass (never into a wall), get side codes, big hits and impact
// notes. They live with the cars because the collision world knows only
// bodies and collidables.
#include "game/car/CarCollision.h"

#include "game/car/LogicCar.h"
#include "game/car/PhysicCar.h"
#include "game/collision/CCollisionManager.h"

#include <algorithm>
#include <cmath>

using travik::core::vector3df;

namespace
{
constexpr float kCollidePi = 3.1415927f;

vector3df flatNormalised(const vector3df& v)
{
    vector3df f(v.x, 0, v.z);
    const float length = f.getLength();
    return length > 0.0f ? f / length : f;
}

float flatAngle(const vector3df& from, const vector3df& to)
{
    return std::atan2(from.x * to.z - from.z * to.x, from.x * to.x + from.z * to.z);
}

vector3df flat(const vector3df& v)
{
    return vector3df(v.x, 0, v.z);
}

// A car out of the race's driving: crashing, or waiting to be put back on
// the road.
bool isOut(const PhysicCar& car)
{
    return car.m_crashType != CRASH_NONE || (car.m_collisionFlags & PhysicCar::COLLISION_REPOSITION) != 0;
}

// A race car's wreck: a race car out of the race's driving.
bool raceWreck(const PhysicCar& car)
{
    return isOut(car) && !car.IsTrafficCar();
}

// A car that the other car cannot hurt: invincible against it, or burning
// nitro at its highest level.
bool unhurtBy(PhysicCar& car, PhysicCar& other)
{
    return car.IsInvincibleVSOtherCar(&other) || car.GetNitroLevel(false) == NITRO_LEVEL_3;
}

// How far along `toward` (unit length) a move of `length` more may take a
// car that already goes `base` in the frame before its way is longer than
// `limit` (or than `base`, when that is already longer).
float roomAlong(const vector3df& base, const vector3df& toward, float length, float limit)
{
    const float baseLength = base.getLength();
    const float bound = std::max(limit, baseLength);
    const float along = base.dotProduct(toward);
    const float root = along * along - baseLength * baseLength + bound * bound;
    const float room = -along + std::sqrt(std::max(root, 0.0f));
    return std::clamp(room, 0.0f, length);
}

// The parting of a touching pair, in the world: each car's push away from
// the other. When either car is a race car's wreck, the overlap is taken
// back from the car whose own drive made it (a car that runs into a wreck
// is held back by it, as by a wall, and pushes it nowhere; a wreck sliding
// into a car is held back the same way; when neither drove into the other,
// a car turning onto a wreck as it drives past, the car takes it all);
// otherwise each car takes its mass share. No car is pushed so far that
// its way in the frame is longer than the faster of the two cars' drives,
// beyond the overlap that no drive of the frame explains (cars put down at
// one place): what one car may not take, the other does, and what neither
// may take is left to the next frame's look at the pair.
struct Parting
{
    vector3df pushA;
    vector3df pushB;
    vector3df awayA; // unit length: A's way out, away from B
};

Parting partPair(const PhysicCar& a, const PhysicCar& b, const vector3df& push, float massShareA)
{
    const float depth = push.getLength();
    if (depth <= 0.0f)
        return {};
    const vector3df toward = push / depth; // A's way out, away from B
    const vector3df driveA = flat(a.m_position - a.m_previousPosition);
    const vector3df driveB = flat(b.m_position - b.m_previousPosition);
    const float closingA = std::max(-driveA.dotProduct(toward), 0.0f);
    const float closingB = std::max(driveB.dotProduct(toward), 0.0f);
    float shareA = massShareA;
    const bool wreckA = raceWreck(a);
    const bool wreckB = raceWreck(b);
    if ((wreckA || wreckB) && closingA + closingB > 0.01f)
        shareA = closingA / (closingA + closingB);
    else if (wreckA != wreckB)
        shareA = wreckB ? 1.0f : 0.0f;
    const float shareB = 1.0f - shareA;
    const float unexplained = std::max(depth - closingA - closingB, 0.0f);
    const float fastest = std::max(driveA.getLength(), driveB.getLength());
    const float limitA = fastest + unexplained * shareA;
    const float limitB = fastest + unexplained * shareB;

    const float mostA = roomAlong(driveA, toward, depth, limitA);
    const float mostB = roomAlong(driveB, -toward, depth, limitB);
    float partA = std::min(depth * shareA, mostA);
    float partB = std::min(depth * shareB, mostB);
    const float leftForA = std::min(depth - partA - partB, mostA - partA);
    partA += std::max(leftForA, 0.0f);
    const float leftForB = std::min(depth - partA - partB, mostB - partB);
    partB += std::max(leftForB, 0.0f);
    return {toward * partA, toward * -partB, toward};
}

// The player's takedown victim whose crash has not yet run (the race starts
// it, and opens the takedown page, after the frame's contacts): the hit
// that took it down was the hit of the two. Met again as a wall in that
// frame it crashed the player's car too, and the takedown page that opened
// in the same frame took that crash back: no crash page, and 240 km/h
// down to 0 and back to 94 in the takedown's replay.
bool takenDownBy(const PhysicCar& car, const PhysicCar& wreck)
{
    if (wreck.m_crashType == CRASH_NONE ||
        (wreck.m_collisionFlags & (PhysicCar::COLLISION_CRASH_MODE | PhysicCar::COLLISION_REPOSITION)) != 0)
        return false;
    const auto* taker = dynamic_cast<const LogicCar*>(&car);
    return taker != nullptr && taker->IsPlayerCar() && wreck.m_collidedCars.count(const_cast<LogicCar*>(taker)) != 0;
}

// Whether the two cars' bodies overlapped where the frame started them
// (their bodies computed).
bool overlappedAtFrameStart(const PhysicCar& a, const PhysicCar& b)
{
    // Body space is the world's x and z negated.
    const auto atStart = [](const PhysicCar& car) {
        CCollisionBody body = car.m_carBody;
        const vector3df step = car.m_position - car.m_previousPosition;
        body.m_center += vector3df(step.x, 0, step.z);
        return body;
    };
    const CCollisionBody ba = atStart(a);
    const CCollisionBody bb = atStart(b);
    vector3df moveA, moveB, contact, axis;
    int codeA = 0, codeB = 0;
    return CCollisionManager::TestSpheres(ba.m_center, ba.m_radius, bb.m_center, bb.m_radius) &&
           CCollisionManager::CollideBodies(ba, {}, 0.5f, bb, {}, 0.5f, moveA, moveB, contact, codeA, codeB, axis);
}

// A car that runs into a race car's wreck meets it as it would meet a wall
// standing where the wreck's side is and moving with it: the hit is the
// car's closing on the wreck (its step's way toward it less the wreck's),
// and the wall response decides what comes of it (PhysicCar::MeetWreckFace).
void meetWreck(PhysicCar& car, const PhysicCar& wreck, const vector3df& away, const vector3df& point)
{
    if (away.getLengthSQ() <= 0.0f)
        return;
    const vector3df n = flatNormalised(away);
    const vector3df closing = flat(car.ComputePhysicDisplacement(1.0f) - wreck.ComputePhysicDisplacement(1.0f));
    car.MeetWreckFace(n, -closing.dotProduct(n), point);
}
} // namespace

void PhysicCar::CollideWithCar(PhysicCar* other)
{
    if (CCollisionManager::s_pInstance != nullptr)
        CollideCars(*CCollisionManager::s_pInstance, this, other);
}

bool TestFloorWithRot(CCollisionManager& world, PhysicCar* car)
{
    return car != nullptr && world.TestFloorWithRot(car->m_collidable, car->m_position, car->m_rotation);
}

bool UpdateCrashCollisions(CCollisionManager& world, PhysicCar* car, CCollisionResult& result, bool& onFloor,
                           bool& hitWall)
{
    onFloor = hitWall = false;
    return car != nullptr &&
           world.UpdateCrashCollisions(car->m_collidable, car->m_position, car->m_rotation, result, onFloor, hitWall);
}

float GetLocalCarAngle(const vector3df& direction, PhysicCar& car)
{
    const vector3df f = flatNormalised(car.GetLocalToWorldVec(vector3df(0, 0, -1)));
    const vector3df d = flatNormalised(direction);
    float a = flatAngle(f, d);
    if (a < 0.0f)
        a += 2.0f * kCollidePi;
    return a;
}

void BigHit(PhysicCar* car, float angleDegrees, float relativeSpeed)
{
    const float s = car->GetCurrentSpeed(false);
    if (s <= 1.0f)
        return;
    float f = relativeSpeed / s * 0.55f;
    if (relativeSpeed > 25.0f)
    {
        if (car->m_carHitCooldown <= 0)
            car->m_carHitCooldown = 500;
        else
            f = 0;
    }
    const float a = std::fabs(angleDegrees);
    float scale;
    if (a < 25.0f)
        scale = 1.0f + f; // hit from behind
    else if (a > 155.0f)
        scale = 1.0f - f; // hit in front
    else
        scale = 1.0f - 0.05f * car->m_stepSeconds;
    car->m_localVelocity *= scale;
}

bool CollideCars(CCollisionManager& world, PhysicCar* a, PhysicCar* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return false;
    // While the player's takedown is shown its car passes its victim's
    // wreck: its crash is taken back until the page closes and puts the
    // victim back on the road. Held behind it, it stood still at its speed
    // for the whole replay (its engine driving the speed value over what its
    // gears give), and it may not push the wreck either.
    if (a->TakedownShown() == b || b->TakedownShown() == a)
        return false;
    a->ComputeCollisionBody();
    b->ComputeCollisionBody();
    const CCollisionBody& bodyA = a->m_carBody;
    const CCollisionBody& bodyB = b->m_carBody;
    if (!CCollisionManager::TestSpheres(bodyA.m_center, bodyA.m_radius, bodyB.m_center, bodyB.m_radius))
        return false;

    const float massA = a->m_attributes[CAR_ATTR_MASS];
    const float massB = b->m_attributes[CAR_ATTR_MASS];
    const float shareA = massA + massB > 0.0f ? massA / (massA + massB) : 0.5f;
    const auto bodyMotion = [](const PhysicCar& car) {
        const vector3df& p = car.m_position;
        const vector3df& q = car.m_previousPosition;
        return vector3df(q.x - p.x, p.y - q.y, q.z - p.z);
    };
    vector3df moveA;
    vector3df moveB;
    vector3df contact;
    vector3df axis;
    int codeA = 0;
    int codeB = 0;
    // The whole parting first (A's side of it), then the shares.
    if (!CCollisionManager::CollideBodies(bodyA, bodyMotion(*a), 1.0f, bodyB, bodyMotion(*b), 0.0f, moveA, moveB,
                                          contact, codeA, codeB, axis))
        return false;

    // A car that cars cannot hurt passes a race car's wreck: the wreck may
    // neither crash it nor take its speed, and held back behind it the car
    // stood still at its speed (up to the 1.7 s until the wreck is put
    // back, its engine driving the speed value over what its gears give).
    // Once in, it passes on out of it when its protection ends there, or
    // its own crash: the parting flung it out, 136 units in a frame it
    // drove 49, or pushed the two wrecks 88 units apart.
    const auto passesWreck = [](PhysicCar& car, PhysicCar& wreck) {
        if (!raceWreck(wreck))
            return false;
        if (!isOut(car) && unhurtBy(car, wreck))
            car.m_wreckPassed = &wreck;
        else if (car.m_wreckPassed == &wreck && !overlappedAtFrameStart(car, wreck))
            car.m_wreckPassed = nullptr;
        return car.m_wreckPassed == &wreck;
    };
    if (passesWreck(*a, *b) || passesWreck(*b, *a))
        return false;

    const Parting parting = partPair(*a, *b, vector3df(-moveA.x, 0, -moveA.z), shareA);
    vector3df wA = parting.pushA;
    vector3df wB = parting.pushB;

    // Never into a wall: a wall met by the first car (or else by the second)
    // shifts both moves by its correction.
    CCollidable& ca = a->m_collidable;
    CCollidable& cb = b->m_collidable;
    const vector3df keptA = ca.m_position;
    const vector3df keptB = cb.m_position;
    ca.m_position += wA;
    cb.m_position += wB;
    ca.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
    cb.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
    CCollisionResult scratchA{};
    CCollisionResult scratchB{};
    const bool wall = world.TestWallHybrid(ca, scratchA, true) || world.TestWallHybrid(cb, scratchB, true);
    if (wall)
    {
        vector3df corr = (ca.m_position - (keptA + wA)) + (cb.m_position - (keptB + wB));
        corr.y = 0;
        wA += corr;
        wB += corr;
    }
    ca.m_position = keptA;
    cb.m_position = keptB;
    ca.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
    cb.m_dirtyFlags |= CCollidable::DIRTY_POSITION;
    ca.ComputeCollisionBody();
    cb.ComputeCollisionBody();

    a->m_collisionFlags |= static_cast<std::uint32_t>(codeA) | (static_cast<std::uint32_t>(codeB) << 4);
    b->m_collisionFlags |= static_cast<std::uint32_t>(codeB) | (static_cast<std::uint32_t>(codeA) << 4);
    a->SetPhysicPosition(a->m_position + wA);
    b->SetPhysicPosition(b->m_position + wB);
    // The parting is no way the cars drove: their places at the frame's
    // start move with them. The race frame looks at the pairs once more
    // after a contact; without this the second look would find the overlap
    // the cars had before their step still there and part them again by it,
    // a car moving twice its parting (some 300 units) in one frame.
    a->m_previousPosition += wA;
    b->m_previousPosition += wB;

    const vector3df fA = flatNormalised(ca.m_forward);
    const vector3df fB = flatNormalised(cb.m_forward);
    const vector3df gA = flatNormalised(vector3df(a->m_position.x + contact.x, 0, a->m_position.z + contact.z));
    const vector3df gB = flatNormalised(vector3df(b->m_position.x + contact.x, 0, b->m_position.z + contact.z));
    const float angleA = flatAngle(fA, gA);
    const float angleB = flatAngle(fB, gB);
    const float headingAngle = std::acos(std::clamp(fA.dotProduct(fB), -1.0f, 1.0f));
    const float relativeSpeed = std::fabs(a->GetCurrentSpeed(false) - b->GetCurrentSpeed(false));

    const bool protectedA = unhurtBy(*a, *b);
    const bool protectedB = unhurtBy(*b, *a);
    const bool outA = isOut(*a);
    const bool outB = isOut(*b);
    if (!outA && !outB)
    {
        if (!protectedA && !a->IsTrafficCar())
            BigHit(a, angleA * 180.0f / kCollidePi, relativeSpeed);
        if (!protectedB && !b->IsTrafficCar())
            BigHit(b, angleB * 180.0f / kCollidePi, relativeSpeed);
    }

    vector3df mA = a->ComputePhysicDisplacementOneSecond(1.0f);
    vector3df mB = b->ComputePhysicDisplacementOneSecond(1.0f);
    mA.y = mB.y = 0;
    // A race car's wreck is met as a wall (the parting above held the car
    // that drove into it back); the car is told of the impact below too.
    const bool wreckA = raceWreck(*a);
    const bool wreckB = raceWreck(*b);
    const vector3df contactPoint(-contact.x, 0, -contact.z);
    if (wreckB && !outA && !takenDownBy(*a, *b))
        meetWreck(*a, *b, parting.awayA, vector3df(contactPoint.x, a->m_position.y, contactPoint.z));
    if (wreckA && !outB && !takenDownBy(*b, *a))
        meetWreck(*b, *a, -parting.awayA, vector3df(contactPoint.x, b->m_position.y, contactPoint.z));
    const vector3df U = mB - mA;
    const vector3df n = flatNormalised(U);
    const float sA = std::fabs(n.dotProduct(mA));
    const float sB = std::fabs(n.dotProduct(mB));
    float impactA = 0.5f;
    float impactB = 0.5f;
    if (sA + sB > 0.1f)
    {
        impactA = std::clamp(sA / (sA + sB), 0.2f, 0.8f);
        impactB = 1.0f - impactA;
    }
    if (!protectedA && (!outB || (wreckB && !outA)))
        a->NoteCarImpact(impactA, vector3df(U.x, 0, U.z), angleA, headingAngle, b);
    if (!protectedB && (!outA || (wreckA && !outB)))
        b->NoteCarImpact(impactB, vector3df(-U.x, 0, -U.z), angleB, headingAngle, a);
    return true;
}
