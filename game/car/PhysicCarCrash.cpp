// Crashes of PhysicCar: the crash type and crash mode, the push, launch and
// spin of a new crash, the choice of the canned crash scenes, and the crash
// step (tumble under gravity with one bounce, walls and floor). The crash
// fall of 3 g per step is per step whatever the step's length: the game's
// feel.
#include "game/car/CarCollision.h"
#include "game/car/PhysicCar.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/CustomAnimator.h"
#include "game/level/SceneObjectManager.h"
#include "game/net/NetworkManager.h"
#include "game/fx/CustomSceneManager.h"

#include <algorithm>
#include <cmath>
#include <memory>

using travik::core::vector3df;

namespace
{
constexpr float kCrashGravity = 9.80665f;

// A zero vector comes back unchanged, so a car or wall without a direction gives zero dot products
// instead of a division by zero.
vector3df crashUnit(const vector3df& v)
{
    const float length = v.getLength();
    return length > 0.0f ? v / length : v;
}
} // namespace

// The order is a contract: WallCrash draws its scene from 12-15 or 8-11, and HeadOnCrash pairs
// entry w of the first four with entry w + 4. Moving a name changes which crash plays it.
const char* const PhysicCar::CRASH_ANIM_NAMES[CRASH_ANIM_COUNT] = {
    "crash_anim_frontal_a_1.bdae", "crash_anim_frontal_a_2.bdae", "crash_anim_frontal_a_3.bdae",
    "crash_anim_frontal_a_4.bdae", "crash_anim_frontal_b_1.bdae", "crash_anim_frontal_b_2.bdae",
    "crash_anim_frontal_b_3.bdae", "crash_anim_frontal_b_4.bdae", "crash_anim_wall_angle_1.bdae",
    "crash_anim_wall_angle_2.bdae", "crash_anim_wall_angle_3.bdae", "crash_anim_wall_angle_4.bdae",
    "crash_anim_wall_front_1.bdae", "crash_anim_wall_front_2.bdae", "crash_anim_wall_front_3.bdae",
    "crash_anim_wall_front_4.bdae"};

// A rejected request leaves the previous type in place without telling the caller. With checkSpeed
// set, the speed limit also holds for clearing the type, which is why SetCrashMode passes false.
void PhysicCar::SetCrashType(eCrashType type, bool checkSpeed)
{
    // No car crashes online.
    if (NetworkManager::GetInstance()->m_online)
        type = CRASH_NONE;
    if (static_cast<int>(type) == m_crashType)
        return;
    if (checkSpeed && GetCurrentSpeed(false) < CRASH_SPEED_KMH)
        return;
    m_crashType = type;
}

// Entering only raises the flag, since CrashCar has already used the type and the collided car by
// then. Leaving clears all of them, so the next crash cannot pick up an old partner.
void PhysicCar::SetCrashMode(bool on)
{
    if (on)
    {
        m_collisionFlags |= COLLISION_CRASH_MODE;
        return;
    }
    SetCrashType(CRASH_NONE, false);
    m_collisionFlags &= ~COLLISION_CRASH_MODE;
    m_lastCollidedCar = nullptr;
    m_lastCollidedPhysicCar = nullptr;
}

void PhysicCar::InitCrash()
{
    // The flag makes this a one-time start: repeated contacts during a crash neither launch the
    // wreck again nor give it back its bounce.
    if ((m_collisionFlags & COLLISION_CRASH_MODE) != 0)
        return;
    m_torque = vector3df(0, 0, 0);
    m_airTime = 0;
    m_crashBounced = 0;
    CrashCar();
    SetCrashMode(true);
}

void PhysicCar::CrashCar()
{
    // Frame time in seconds, e.g. 0.05 for 50 ms; it scales displacements taken over one second
    // down to one frame.
    const float e = static_cast<float>(Game::GetTrueDT()) / 1000.0f;
    PhysicCar* C = m_lastCollidedPhysicCar;
    // S goes from a at standstill to b at 250. It reads m_speed at the moment of the call, so
    // m_speed must be set before the first use, and a later change of it alters the spins that
    // follow.
    const auto S = [this](float a, float b) { return InterpolateFloatClamp(a, b, 0.0f, m_speed, 250.0f); };
    const auto back = [](const PhysicCar& car) { return crashUnit(car.GetLocalToWorldVec(vector3df(0, 0, -1))); };

    m_airTime = 0;
    // While driving, the height follows the wheels and the local vertical
    // speed only gathers the weight of every step on the ground: it is not
    // a motion, and a crash that keeps the driving velocity must not start
    // with it (the car would sink through the floor).
    m_velocity.y = 0;
    m_speed = std::clamp(GetCurrentSpeed(false), 0.0f, 250.0f);
    const float mass = std::clamp(attr(CAR_ATTR_MASS), 250.0f, 2250.0f);
    // Light cars fly higher: mass 250 gives 110, 1250 gives 87.5 and 2250 gives 65.
    const float J = 65.0f + 45.0f * (1.0f - (mass - 250.0f) / 2000.0f);

    vector3df spin(0, 0, 0);
    bool haveSign = false;
    float sign = 1;
    if (m_crashType == 1 || m_crashType == 2 || m_crashType == 3)
    {
        const vector3df n = m_wallHit.normal;
        // The horizontal part of the normal turned by a quarter, which for an upright wall is the
        // direction along it: (1, 0, 0) becomes (0, 0, -1).
        const vector3df W = crashUnit(vector3df(n.z, n.y, -n.x));
        // Angle between the car's axis and the wall's direction, from 0 to pi. The clamp keeps
        // rounding just past 1 from making acos return NaN.
        const float O = std::acos(std::clamp(W.dotProduct(back(*this)), -1.0f, 1.0f));
        if (IsPlayerCar())
        {
            // The player's car plays a crash scene; when its scene is
            // missing it crashes as any other car does.
            WallCrash(O);
            // A running scene moves the car itself, so push, launch and spin are all left out.
            if (m_crashAnimIndex != -1)
                return;
        }
        const vector3df D = ComputePhysicDisplacementOneSecond(1.0f);
        // Only the part of the motion along the wall counts, so the push makes the wreck slide
        // beside the wall and not into it.
        const float p = e * D.dotProduct(W);
        AddForce(W * (10.0f * p), true, false);
        // At speed 125 and mass 1250 this is 0.5 * 87.5 = 43.75, which becomes an upward velocity
        // of about 429.
        float v = m_speed / 250.0f * J;
        // A car square to the wall has sine 1 and cosine 0 and only pitches over; one running
        // along the wall has the reverse and only yaws and rolls.
        spin.x = S(0.01f, 0.03f) * std::fabs(std::sin(O));
        spin.y = S(0.08f, 0.1f) * std::fabs(std::cos(O));
        spin.z = -m_navLineSide * S(0.04f, 0.07f) * std::fabs(std::cos(O));
        // The roll direction is remembered because the contact flags below may flip it, and it has
        // to survive them in a wall crash.
        sign = spin.z >= 0.0f ? 1.0f : -1.0f;
        haveSign = true;
        if (m_crashType == 2)
        {
            v *= 0.5f;
            spin.y *= getRand(0.0f, 0.5f);
            spin.x *= getRand(0.0f, 0.5f);
        }
        m_velocity = vector3df(0, kCrashGravity * v, 0);
    }
    else if (C != nullptr)
    {
        vector3df D = ComputePhysicDisplacement(1.0f);
        if (IsTrafficCar())
            D = ComputePhysicDisplacementOneSecond(1.0f) * e;
        const vector3df bc = back(*C);
        // This car's motion projected on the other car's axis, times 10. The axis enters twice, so
        // its sign cancels: with axis (0, 0, -1) and motion (1, 0, 2) the push is (0, 0, 20).
        const vector3df P = bc * (10.0f * bc.dotProduct(D));
        // A traffic car takes the speed of the car it met, so launch and spin follow the strength
        // of the hit even if it was standing.
        if (IsTrafficCar())
            m_speed = std::clamp(C->GetCurrentSpeed(false), 0.0f, 250.0f);
        spin = vector3df(S(0.02f, 0.04f), S(0.0067f, 0.13f), S(0.04f, 0.14f));
        if (IsTrafficCar())
            spin.x = spin.z = 0;
        float v = m_speed / 250.0f * J;
        if (IsTrafficCar())
            v /= 3.0f;
        // This needs both cars in a crash and the player as one of them. The scenes then replace
        // push and spin for the pair.
        if (m_crashType == 4 && C->m_crashType != CRASH_NONE && (IsPlayerCar() || C->IsPlayerCar()))
        {
            HeadOnCrash(C);
            return;
        }
        if (m_crashType != 4 && !IsTrafficCar() && !C->IsTrafficCar())
        {
            AddForce(P, true, false);
            m_velocity = vector3df(0, kCrashGravity * v, 0);
        }
        else
        {
            // k rises from 9 at 25 ms to 25 at 75 ms, so the factor 34 - k falls from 25 to 9. P
            // of a traffic car grows with the frame time, and the two nearly balance: 0.025 * 25 =
            // 0.625, 0.05 * 17 = 0.85, 0.075 * 9 = 0.675.
            const float k = InterpolateFloatClamp(9.0f, 25.0f, 0.025f, std::clamp(e, 0.025f, 0.075f), 0.075f);
            if (IsTrafficCar() && C->IsPlayerCar() && C->m_crashType == 4)
                AddForce(P * -(34.0f - k), true, false); // thrown along the player's travel
            else if (IsTrafficCar())
                AddForce(P, true, false);
            else if (C->IsTrafficCar())
                AddForce(P * 1.75f, true, false);
            // No launch here: the car stays low and, with pitch and roll cleared below, only turns
            // about its vertical axis.
            if (C->m_crashType != CRASH_NONE || m_crashType == 4)
                v = 0;
            spin.x = spin.z = 0;
            m_velocity = vector3df(0, kCrashGravity * v, 0);
        }
    }

    // The first match wins, so the order matters. Corners come before the plain front and side
    // cases, because a side flag together with the front flag means a corner and would otherwise
    // be taken for one of them.
    const std::uint32_t f = m_collisionFlags;
    if ((f & COLLISION_REAR) != 0)
    {
        if (IsTrafficCar())
            spin.z = 0;
        else
            spin = vector3df(2.0f * spin.x, 0, 0);
    }
    else if ((f & COLLISION_RAY_FRONT_RIGHT) != 0 || ((f & COLLISION_SIDE_B) != 0 && (f & COLLISION_FRONT) != 0))
    {
        spin.z *= -0.5f;
    }
    else if ((f & COLLISION_RAY_FRONT_LEFT) != 0 || ((f & COLLISION_SIDE_A) != 0 && (f & COLLISION_FRONT) != 0))
    {
        spin.z *= 0.5f;
        spin.x = -spin.x;
        spin.y = -spin.y;
    }
    else if ((f & COLLISION_RAY_REAR_RIGHT) != 0)
    {
        spin.z *= -0.5f;
        spin.x = -spin.x;
        spin.y = -spin.y;
    }
    else if ((f & COLLISION_RAY_REAR_LEFT) != 0)
    {
        spin.z *= 0.5f;
    }
    else if ((f & COLLISION_FRONT) != 0)
    {
        spin.y *= getRand(-0.5f, 0.5f);
        spin.z *= getRand(-0.5f, 0.5f);
    }
    else if ((f & COLLISION_SIDE_B) != 0)
    {
        spin.y *= 0.5f;
        spin.z = -spin.z;
        spin.x *= getRand(-0.5f, 0.5f);
    }
    else if ((f & COLLISION_SIDE_A) != 0)
    {
        spin.y *= -0.5f;
        spin.x *= getRand(-0.5f, 0.5f);
    }
    // Wall crashes only: a roll of 0.06 that a side hit turned into -0.06 becomes 0.06 again,
    // while its reduced size is kept.
    if (haveSign && (spin.z >= 0.0f ? 1.0f : -1.0f) != sign)
        spin.z = -spin.z;
    AddTorque(spin, true);
}

// Contacts on the right corners or side B play the scene mirrored, so one set of scenes serves
// both sides. If the chosen slot is empty, m_crashAnimIndex stays -1 and CrashCar goes on with the
// physics.
void PhysicCar::WallCrash(float angle)
{
    const int index = angle < 1.5f ? getRand(12, 15) : getRand(8, 11);
    const bool mirror = (m_collisionFlags & (COLLISION_RAY_FRONT_RIGHT | COLLISION_SIDE_B | COLLISION_RAY_REAR_RIGHT)) != 0;
    StartCrashAnim(index, mirror);
}

void PhysicCar::HeadOnCrash(PhysicCar* other)
{
    // One call starts the scenes of both cars, so a call from the partner afterwards must not draw
    // a new pair.
    if (m_crashAnimIndex != -1 || other == nullptr)
        return;
    PhysicCar* P = IsPlayerCar() ? this : other;
    PhysicCar* Q = P == this ? other : this;
    const int r = getRand(0, 1);
    const int w = getRand(0, 3);
    const vector3df b = P->GetLocalToWorldVec(vector3df(0, 0, -1));
    // The sign tells on which side of the player's axis the other car lies. With b = (0, 0, -1), a
    // car at +x gives a positive value and no mirroring, one at -x a negative value. Both scenes
    // share the result so that they fit together.
    const bool mirror = ((Q->m_position.z - P->m_position.z) * b.x - b.z * (Q->m_position.x - P->m_position.x)) < 0.0f;
    PhysicCar* first = r == 1 ? P : Q;
    PhysicCar* second = first == P ? Q : P;
    // Both cars get the same variant from the two frontal sets: w = 2 plays frontal_a_3 on one and
    // frontal_b_3 on the other, and r decides which car gets which.
    first->StartCrashAnim(w, mirror);
    second->StartCrashAnim(w + 4, mirror);
}

// The crash scenes come from the game's scene manager; without one (or for a
// scene that does not load) the slot stays empty and no animation plays for
// it.
void PhysicCar::LoadCrashAnims()
{
    Game* game = Game::s_pInstance;
    LoadCrashAnims(dynamic_cast<CustomSceneManager*>(game != nullptr ? game->GetSceneManager() : nullptr));
}

void PhysicCar::LoadCrashAnims(CustomSceneManager* manager)
{
    for (int i = 0; i < CRASH_ANIM_COUNT; ++i)
    {
        // Filled slots are skipped, so a repeated call only tries the empty ones and leaks
        // nothing.
        if (m_crashAnimNodes[i] != nullptr || manager == nullptr || CRASH_ANIM_NAMES[i][0] == '\0')
            continue;
        travik::scene::ISceneNode* node =
            manager->SceneMng_Construct(nullptr, CRASH_ANIM_NAMES[i], true, nullptr, nullptr, nullptr, true);
        if (node == nullptr)
            continue;
        std::unique_ptr<CustomAnimator> animator = CustomAnimator::createAnimator(node, CRASH_ANIM_NAMES[i]);
        if (!animator)
        {
            // A slot holds a scene and its animator together, or neither.
            manager->SceneMng_Deconstruct(node, nullptr);
            continue;
        }
        animator->setAnimation("idle", false, false);
        node->setVisible(false);
        m_crashAnimNodes[i] = node;
        // The slot now owns the animator as a raw pointer; ReleaseCrashAnims deletes it.
        m_crashAnimators[i] = animator.release();
    }
}

void PhysicCar::ReleaseCrashAnims()
{
    // Must come first: it takes the car node out of the scene's joint, which would otherwise be
    // removed together with the scene.
    StopCrashAnim();
    for (int i = 0; i < CRASH_ANIM_COUNT; ++i)
    {
        travik::scene::ISceneNode* node = m_crashAnimNodes[i];
        if (node == nullptr)
            continue;
        if (m_crashAnimators[i] != nullptr)
            m_crashAnimators[i]->removeAnimator(node);
        delete m_crashAnimators[i];
        m_crashAnimators[i] = nullptr;
        node->remove();
        node->drop();
        m_crashAnimNodes[i] = nullptr;
    }
}

void PhysicCar::StartCrashAnim(int index, bool mirror)
{
    if (m_crashAnimIndex != -1)
        StopCrashAnim();
    // Checked after the running scene was stopped, so a bad index or an empty slot leaves the car
    // with no scene and the index at -1.
    if (index < 0 || index >= CRASH_ANIM_COUNT || m_crashAnimNodes[index] == nullptr)
        return;
    m_crashAnimIndex = index;
    travik::scene::ISceneNode* scene = m_crashAnimNodes[index];
    travik::scene::ISceneNode* car = GetCrashCarNode();
    const float scaleX = mirror ? -1.0f : 1.0f;
    // Scene and car both get the half turn and the mirror scale. Two half turns make a full one
    // and -1 * -1 is 1, so apart from the joint's own transform the car keeps its heading and is
    // not itself mirrored.
    travik::core::quaternion halfTurn(vector3df(0, 3.14159265f, 0));
    halfTurn.normalize();
    scene->setPosition(m_position);
    scene->setRotation(
        SceneObjQuatMultiply(car != nullptr ? car->getRotation() : travik::core::quaternion(), halfTurn));
    scene->setScale(vector3df(scaleX, 1, 1));
    scene->setVisible(true);
    if (car != nullptr)
    {
        car->setPosition(vector3df(0, 0, 0));
        car->setRotation(halfTurn);
        car->setScale(vector3df(scaleX, 1, 1));
        // Has to be read before addChild gives the node its new parent; StopCrashAnim puts the car
        // back there.
        m_crashSavedParent = car->getParent();
        if (travik::scene::ISceneNode* joint = scene->getSceneNodeFromName("Crash_car"))
        {
            // The car node changes parents: it stays alive meanwhile.
            car->grab();
            joint->addChild(car);
            car->drop();
        }
    }
    if (m_crashAnimators[index] != nullptr && m_crashAnimators[index]->hasAnimation("crash"))
        m_crashAnimators[index]->setAnimation("crash", false, false);
}

// Undoes the change of parent and the mirror scale, but not the local position and rotation set by
// StartCrashAnim. Calling it with no scene running does nothing.
void PhysicCar::StopCrashAnim()
{
    if (m_crashAnimIndex < 0 || m_crashAnimators[m_crashAnimIndex] == nullptr)
        return;
    travik::scene::ISceneNode* scene = m_crashAnimNodes[m_crashAnimIndex];
    m_crashAnimators[m_crashAnimIndex]->setAnimation("idle", false, false);
    scene->setVisible(false);
    if (travik::scene::ISceneNode* car = GetCrashCarNode())
    {
        car->grab();
        if (m_crashSavedParent != nullptr)
        {
            m_crashSavedParent->addChild(car);
        }
        else if (travik::scene::ISceneNode* joint = scene->getSceneNodeFromName("Crash_car"))
        {
            // The car node had no parent before the scene, so it is only taken off the joint.
            joint->removeChild(car);
        }
        car->setScale(vector3df(1, 1, 1));
        car->drop();
    }
    m_crashSavedParent = nullptr;
    m_crashAnimIndex = -1;
}

void PhysicCar::UpdateCrashAnim(int)
{
    if (m_crashAnimIndex >= 0 && m_crashAnimators[m_crashAnimIndex] != nullptr &&
        m_crashAnimators[m_crashAnimIndex]->isAnimEnded())
        StopCrashAnim();
}

void PhysicCar::UpdateCrashPhysics(int ms, bool)
{
    SetPhysicsTimeFactor(ms);
    // The scene drives the car, so physics waits; the time factor above is still kept current.
    if (m_crashAnimIndex != -1)
        return;
    m_wallSpin = 0;
    // m_crashOnFloor and m_crashHitWall still hold the previous step's results here; they are
    // renewed only after the move.
    const bool clearTorque = m_crashOnFloor != 0 && !IsPlayerCar() && Game::GetSlowMotion() == 1;
    const float heightBefore = m_position.y;
    PhysicObject::UpdateCrashPhysics(m_crashOnFloor != 0, m_crashHitWall != 0, clearTorque);
    if (clearTorque)
        m_velocity = vector3df(0, 0, 0);
    // Comes before the collision bodies are computed, so that they are built at the corrected
    // height.
    keepAboveFloor(heightBefore);

    ComputeCollisionBody();
    m_collidable.ComputeCollisionBody();
    bool onFloor = false;
    bool hitWall = false;
    if (CCollisionManager* world = CCollisionManager::s_pInstance)
        UpdateCrashCollisions(*world, this, m_wallHit, onFloor, hitWall);
    m_crashOnFloor = onFloor ? 1 : 0;
    m_crashHitWall = hitWall ? 1 : 0;

    m_speed = ComputePhysicDisplacement(1.0f).getLength(); // game units per step while crashing
    if (onFloor)
    {
        // No air time means the wreck already lay on the floor, and a set m_crashBounced means its
        // bounce is spent. Either way it stops, keeping only an upward speed.
        if (m_airTime == 0 || m_crashBounced != 0)
        {
            m_velocity = vector3df(0, std::max(m_velocity.y, 0.0f), 0);
        }
        else
        {
            // The bounce grows with the time in the air, but counts as at least half a second:
            // 1200 ms gives 11.77 and a velocity of about 115, while 300 ms gives 2.94, is raised
            // to 4.90 and yields about 48.
            const float h = static_cast<float>(m_airTime) / 1000.0f * kCrashGravity;
            m_velocity = vector3df(0, kCrashGravity * std::max(h, 4.903325f), 0);
            m_crashBounced = 1;
        }
        m_airTime = 0;
    }
    else
    {
        m_airTime += ms;
        m_velocity = vector3df(0, m_velocity.y - 29.41995f, 0);
    }
    UpdateGravity(false);

    vector3df d = ComputePhysicDisplacement(1.0f);
    // Walls are tested against the horizontal motion only; the floor handling above has dealt with
    // the height.
    d.y = 0;
    if (UseWallCollisionPrediction(d))
    {
        const bool hit = UpdateWallCollisionPrediction(d, false);
        UpdateWallCollisionPostPredition(hit, m_collidable.m_wallResult);
    }
    else
    {
        UpdateWallCollision(true);
    }
    UpdateGroundRotation();
    // A step of zero length must not overwrite the last usable one.
    if (m_stepSeconds > 0.0f)
        m_lastStepSeconds = m_stepSeconds;
    if (m_crashType == 4)
    {
        // Wrecks of type 4 are held at ground height. Only the height found by
        // UpdateGroundPosition is used, and x and z are put back.
        const vector3df kept = m_position;
        UpdateGroundPosition(true, false);
        SetPhysicPosition(vector3df(kept.x, m_groundHeight, kept.z));
    }
}

void PhysicCar::keepAboveFloor(float heightBefore)
{
    // The floor test of a crash step looks only a little under the wreck's
    // contact points: a fall that carries it further in one step (or a push
    // of another car into a raised road) would leave it under the floor for
    // good, falling on or pushed along inside the road. The floor under its
    // middle is sought from above where it stood, high enough for a raised
    // road's whole height and below a tunnel's roof.
    CCollisionManager* world = CCollisionManager::s_pInstance;
    if (world == nullptr)
        return;
    vector3df under = m_position;
    // The ray starts CRASH_FLOOR_SEARCH above the higher of the old and new heights. After a fall
    // from 5 to 2 that is 3 plus the search height, measured from the present position.
    const float above = std::max(heightBefore, m_position.y) - m_position.y + CRASH_FLOOR_SEARCH;
    // The test returns the floor height in under.y. A floor at or below the car needs no
    // correction, so the wreck is only ever lifted here.
    if (!world->TestFloorRay(under, above, 10000.0f, true, nullptr, true) || under.y <= m_position.y)
        return;
    SetPhysicPosition(vector3df(m_position.x, under.y, m_position.z));
    // The fall ends at the floor, but an upward speed from a launch or bounce is kept.
    m_velocity.y = std::max(m_velocity.y, 0.0f);
}
