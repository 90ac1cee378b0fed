// The race chase camera, its tilt, shakes, springs and preset blends.
#include "game/camera/Camera.h"

#include "engine/scene/ICameraSceneNode.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/collision/CCollisionManager.h"
#include "game/level/SceneHelper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using travik::core::quaternion;
using travik::core::vector3df;

namespace
{
constexpr float DegToRad = std::numbers::pi_v<float> / 180.0f;

// The rotation matrix of q (the engine's: rows below) applied to v.
vector3df rotateByQuaternion(const quaternion& q, const vector3df& v)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {v.x * (1 - 2 * (y * y + z * z)) + v.y * 2 * (x * y + z * w) + v.z * 2 * (x * z - y * w),
            v.x * 2 * (x * y - z * w) + v.y * (1 - 2 * (x * x + z * z)) + v.z * 2 * (y * z + x * w),
            v.x * 2 * (x * z + y * w) + v.y * 2 * (y * z - x * w) + v.z * (1 - 2 * (x * x + y * y))};
}

// Rotating a vector by the result applies q first and then r, so the turns added in
// Camera_UpdateRaceCam come on top of the car's own rotation.
quaternion combine(const quaternion& q, const quaternion& r)
{
    return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, q.w * r.y + q.y * r.w + q.z * r.x - q.x * r.z,
            q.w * r.z + q.z * r.w + q.x * r.y - q.y * r.x, q.w * r.w - q.x * r.x - q.y * r.y - q.z * r.z};
}

// The axis must have unit length. A positive angle about (0, 1, 0) takes +z towards -x, the same
// sense as turnXZ.
quaternion aboutAxis(const vector3df& axis, float radians)
{
    const float s = std::sin(radians / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// Lands exactly on the goal instead of swinging around it. The step counts per call, not per unit
// of time: going from 0 to 35 by 0.25 takes 140 calls.
float approach(float value, float goal, float step)
{
    if (std::fabs(goal - value) < step)
        return goal;
    return value + (goal > value ? step : -step);
}

// (x, z) turned by the angle in radians.
void turnXZ(float& x, float& z, float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float nx = c * x - s * z;
    z = s * x + c * z;
    x = nx;
}

// Guards each lookup by m_camPosConfigIndex and keeps a bad row from being stored.
bool validRow(int row)
{
    return row >= 0 && row < CAM_POSITION_COUNT;
}
} // namespace

// Turns the jolts of car 0, whichever car is being followed, into spring velocity; the springs
// move later, in Camera_UpdateRaceCam. A landing replaces the height spring's velocity, so earlier
// bouncing doesn't add to it, while the other jolts add up.
void Camera::TakeCarJolts()
{
    CameraJolts jolts;
    ICameraCar* player = World().GetCar(0, false);
    if (!player || !player->TakeCameraJolts(jolts))
        return;
    m_springDistance.m_velocity += jolts.impact + jolts.brakePitch * m_springImpulseScale[0] +
                                   jolts.accelPitch * m_springImpulseScale[1];
    m_springLateral.m_velocity += jolts.sideImpact * m_springImpulseScale[2];
    if (jolts.landed)
        m_springHeight.m_velocity = jolts.vertical * m_springImpulseScale[4];
    else
        m_springHeight.m_velocity += jolts.vertical * m_springImpulseScale[3];
}

// Also stops all three springs, since Set clears position and velocity. The scales are, in order,
// for braking, accelerating, side impacts, vertical jolts and landings.
void Camera::InitCamSpring()
{
    m_springDistance.Set(90, 2.2f, 12, 100, 30, 60);
    m_springLateral.Set(50, 1.3f, 10, 600, 100, 100);
    m_springHeight.Set(100, 2, 12, 2000, 35, 2000);
    const float scales[5] = {4, 50, 6, 0.1f, 30};
    std::copy(std::begin(scales), std::end(scales), m_springImpulseScale);
}

// The player's car is hidden only in the normal state with a valid row that asks for it; in other
// states, such as the crash view, it is shown.
void Camera::SetRaceCamState(eRaceCamState state)
{
    InitCamSpring();
    m_raceCamState = state;
    if (ICameraCar* player = World().GetCar(0, false))
        player->SetVisible(state != RACECAM_NORMAL || !validRow(m_camPosConfigIndex) ||
                           aCamPosData[m_camPosConfigIndex].showPlayerCar != 0);
}

// Clears the motion left over from earlier driving, but not the preset blend, the tilt or the
// steering yaw. It ends in the normal state, so a caller wanting another one must set it
// afterwards.
void Camera::ResetCam()
{
    m_speedFov = 0;
    m_lookAtPoint = {};
    m_driftYaw = 0;
    m_driftShift = 0;
    m_shakeTimeLeft = 0;
    m_shakePeriod = 0;
    m_shakeOffset = {};
    m_shakeFrom = {};
    m_shakeTo = {};
    m_nitroOffset = {};
    m_nextLookAtPos = {};
    m_hideCarPending = false;
    SetRaceCamState(RACECAM_NORMAL);
}

void Camera::SetCamPosConfigIndex(eCamPositions row)
{
    // A row from a level file may be anything: only the 40 rows exist.
    if (!validRow(row))
        return;
    m_camPosConfigIndex = row;
    if (!World().IsRaceState())
        return;
    const bool visible = aCamPosData[row].showPlayerCar != 0;
    // Showing the car takes effect at once, but hiding waits until Camera_UpdateRaceCam finds no
    // blend running, so the car doesn't vanish while the camera is still on its way.
    m_hideCarPending = !visible;
    if (visible)
    {
        if (ICameraCar* player = World().GetCar(0, false))
            player->SetVisible(true);
    }
}

// The row given here is where the blend starts; it ends at the row in m_camPosConfigIndex. The row
// is used as an index without a check, so it must be valid.
void Camera::StartPresetBlend(eCamPositions row, int duration)
{
    const sCamPosData& source = aCamPosData[row];
    m_blendFov = source.fov;
    m_blendRoll = source.roll;
    m_blendPos = {source.posX, source.posY, source.posZ};
    m_blendTarget = {source.tgtX, source.tgtY, source.tgtZ};
    m_blendBytes[0] = source.flag0;
    m_blendBytes[1] = source.springMotion;
    m_blendBytes[2] = source.showPlayerCar;
    m_blendDuration = duration;
    m_blendElapsed = 0;
    m_blendFastTarget = false;
    m_blendAdvance = true;
}

// Leaves the view where the last update put it and only refreshes the node's absolute position.
void Camera::Camera_UpdateRaceEnd(int)
{
    if (m_pCamNode)
        m_pCamNode->updateAbsolutePosition(false);
}

// Returns the largest jitter angles in degrees for the x, y and z axes, all zero without a nitro
// boost or in race kind 1.
vector3df Camera::ComputeCameraShake(int)
{
    ICameraCar* car = World().GetCar(0, false);
    if (!car || World().GetRaceKind() == 1 || !car->IsNitroBoosting())
        return {};
    const int level = car->GetNitroLevel();
    const vector3df& boost = level == 1   ? CAM_SHAKE_NITRO_BOOST_2
                             : level == 2 ? CAM_SHAKE_NITRO_BOOST_3
                                          : CAM_SHAKE_NITRO_BOOST_1;
    const vector3df& residual = level == 1   ? CAM_SHAKE_NITRO_RESIDUAL_2
                                : level == 2 ? CAM_SHAKE_NITRO_RESIDUAL_3
                                             : CAM_SHAKE_NITRO_RESIDUAL_1;
    const float n = static_cast<float>(car->GetNitroTime());
    // Fades from the boost to the residual strength over a nitro time of 1500: at 750 the
    // amplitude lies halfway between them. Speed then scales it from nothing at 100 to full at
    // 550.
    const float t = std::min(n / 1500.0f, 1.0f);
    const vector3df amplitude = boost + (residual - boost) * t;
    return amplitude * InterpolateFloatClamp(0, 1, 100, car->GetCurrentSpeed(), 550, false);
}

// Moves m_tilt towards an angle taken from the device, for race kind 2 only; in other kinds it is
// held at zero.
void Camera::UpdateTilt(int dt)
{
    CameraWorld& world = World();
    if (world.GetRaceKind() != 2)
    {
        m_tilt = 0;
        return;
    }
    float g = 0;
    if (world.UsesGyroscope())
    {
        g = -world.GetGyroscopeAngle();
    }
    else
    {
        // Averages each reading with the filtered value so far, so a single noisy sample counts
        // for half.
        m_tiltFilter = m_tiltFilter * 0.5f + world.GetAccelerometer() * 0.5f;
        g = std::atan2(m_tiltFilter.y,
                       std::sqrt(std::max(m_tiltFilter.x * m_tiltFilter.x + m_tiltFilter.z * m_tiltFilter.z, 0.0f)));
    }
    g -= world.GetTiltCalibration() * DegToRad;
    // The dead zone of 2 degrees is subtracted, not just cut off, so the tilt grows from zero
    // without a jump. A reading of 12 degrees leaves 10, which is halved to a goal of 5; goals
    // stop at 30 degrees either way.
    const float dead = std::max(std::fabs(g) - 0.034906585f, 0.0f);
    const float signedDead = g < 0 ? -dead : dead;
    float goal = std::clamp(0.5f * signedDead, -0.5235988f, 0.5235988f);
    if (world.GetScreenOrientation() == 3)
        goal = -goal;
    const float d = goal - m_tilt;
    const float dDegrees = d / DegToRad;
    // Takes the smallest of three steps: the distance left, its square in degrees over 10, and 47
    // degrees a second. With dt 16, 5 degrees left moves about 0.75 by the speed limit, while 1
    // degree left moves 0.1 and eases in.
    const float step = std::min({std::fabs(d), dDegrees * dDegrees / 10.0f * DegToRad,
                                 static_cast<float>(dt) * 0.8203048f / 1000.0f});
    m_tilt += d < 0 ? -step : step;
    m_tilt = std::clamp(m_tilt, -0.5235988f, 0.5235988f);
}

// Rebuilds the view on each call in the order field of view, orientation, position, target and up
// vector. Later steps need earlier ones: the offset uses the speed widening, and position, target
// and up vector all use m_orientation.
void Camera::Camera_UpdateRaceCam(int dt)
{
    // Runs before the early return, so jolts are collected even when there is no car to follow.
    TakeCarJolts();
    ICameraCar* car = FollowedCar();
    if (!car || !m_pCamNode || !validRow(m_camPosConfigIndex))
        return;
    CameraWorld& world = World();
    const vector3df P = car->GetPosition();
    // Read once, so the whole frame uses one blend state even though the elapsed time is advanced
    // at the end.
    const bool blending = m_blendElapsed < m_blendDuration;
    if (m_hideCarPending && !blending)
    {
        if (ICameraCar* player = world.GetCar(0, false))
            player->SetVisible(false);
        m_hideCarPending = false;
    }
    const sCamPosData& row = aCamPosData[m_camPosConfigIndex];
    const float elapsed = static_cast<float>(m_blendElapsed);
    const float duration = static_cast<float>(m_blendDuration);
    auto blended = [&](float source, float value, float scale = 1.0f)
    { return blending ? InterpolateFloatClamp(source, value, 0, elapsed * scale, duration, true) : value; };

    // Speed widens the view.
    const float v = car->GetCurrentSpeed();
    if (world.GetRaceKind() == 1)
    {
        m_speedFov = 0;
    }
    else
    {
        // Widening starts above 160 and reaches 35 degrees at 400; a speed of 280 gives 17.5.
        // approach then spreads the change over several frames.
        const float goal = v <= 160 ? 0.0f : std::min((v - 160) * 35 / 240, 35.0f);
        m_speedFov = approach(m_speedFov, goal, 0.25f);
    }
    m_pCamNode->setFOV((blended(m_blendFov, row.fov) + m_speedFov) * DegToRad);

    // Orientation goal.
    quaternion q = car->GetRotationReal();
    const vector3df back = car->GetLocalToWorldVec({0, 0, -1});
    const vector3df right = car->GetLocalToWorldVec({1, 0, 0});
    // A zero vector means that there is no look-at point. Otherwise the view turns by the angle
    // between the car's backward direction and the line from the point to the car.
    if (m_lookAtPoint != vector3df())
    {
        const float a = SceneHelper::GetATAN2AnglePlusMinus({P.x - m_lookAtPoint.x, P.z - m_lookAtPoint.z},
                                                            {back.x, back.z});
        q = combine(q, aboutAxis(DEFAULT_UP, a));
    }
    float f = 1;
    const bool reversing = v < 0;
    if (reversing)
    {
        // Reversing turns the view towards the real direction of travel, built from the sideways
        // and forward velocities. Below a length of 1 that direction is unreliable, so the turn is
        // skipped.
        const vector3df u = right * car->GetLateralVelocity() - back * car->GetLongitudinalVelocity();
        if (u.getLengthSQ() > 1)
        {
            const float a = SceneHelper::GetATAN2AnglePlusMinus({u.x, u.z}, {-back.x, -back.z});
            vector3df axis = right.crossProduct(rotateByQuaternion(q, {0, 0, -1}));
            // aboutAxis needs a unit axis.
            axis.normalize();
            q = combine(q, aboutAxis(axis, a));
            // While turned for reversing, the orientation covers only 35 percent of the way to its
            // goal on each call; otherwise it takes the goal at once.
            f = 0.35f;
        }
    }
    const float drift = car->GetDriftAngle();
    m_driftYaw = drift == 0 ? 0.0f : 0.45f * (reversing ? -drift : drift);
    q = combine(q, aboutAxis(DEFAULT_UP, m_driftYaw * DegToRad));
    if (f >= 1)
        m_orientation = q;
    else
        m_orientation.slerp(m_orientation, q, f);

    // Position offset in the car's frame.
    vector3df o(blended(m_blendPos.x, row.posX), blended(m_blendPos.y, row.posY), blended(m_blendPos.z, row.posZ));
    // Stays zero outside a boost and its after-phase, so the nitro offset then slides back to
    // nothing by 7.5 per call.
    vector3df nitroGoal;
    if (car->IsNitroBoosting() || car->m_postNitroCamera)
    {
        const int level = car->GetNitroLevel();
        nitroGoal = level == 1 ? CAM_NITRO_POS_OFFSET_2 : level == 2 ? CAM_NITRO_POS_OFFSET_3 : CAM_NITRO_POS_OFFSET_1;
    }
    m_nitroOffset.x = approach(m_nitroOffset.x, nitroGoal.x, 7.5f);
    m_nitroOffset.y = approach(m_nitroOffset.y, nitroGoal.y, 7.5f);
    m_nitroOffset.z = approach(m_nitroOffset.z, nitroGoal.z, 7.5f);
    if (car->m_postNitroCamera)
    {
        // The camera counts down the car's own timer here and ends the after-phase once it drops
        // below zero.
        car->m_postNitroCameraTimer -= dt;
        if (car->m_postNitroCameraTimer < 0)
            car->m_postNitroCamera = false;
    }
    // +z is the car's forward direction, so the full widening of 35 degrees moves the camera 126
    // units forward.
    float z = o.z + 3.6f * m_speedFov + m_nitroOffset.z;
    const float s = drift == 0 ? 0.0f : 4 * (reversing ? -drift : drift);
    // Takes 30 percent of the way from the drift yaw to s: a drift of 10 gives 4.5 and 40, so the
    // shift is 15.15.
    m_driftShift = InterpolateFloatClamp(m_driftYaw, s, 0, 0.3f, 1, false);
    if (m_shakeTimeLeft == 0)
    {
        // The period is 1, so the next frame with a dt of at least 1 already reaches the new
        // target, and the frame after that draws another. The range is zero up to a speed of 300
        // and full from 400.
        m_shakePeriod = m_shakeTimeLeft = 1;
        m_shakeFrom = m_shakeOffset;
        const float ax = InterpolateFloatClamp(0, CAM_DISPLACEMENT_MAX.x, 300, v, 400, false);
        const float ay = InterpolateFloatClamp(0, CAM_DISPLACEMENT_MAX.y, 300, v, 400, false);
        const float az = InterpolateFloatClamp(0, CAM_DISPLACEMENT_MAX.z, 300, v, 400, false);
        m_shakeTo = {getRand(-ax, ax), getRand(-ay, ay), getRand(-az, az)};
    }
    else
    {
        m_shakeTimeLeft = std::max(m_shakeTimeLeft - dt, 0);
        const float left = static_cast<float>(m_shakeTimeLeft);
        const float period = static_cast<float>(m_shakePeriod);
        // The time left counts down, so the old offset belongs to the full period and the new
        // target to zero.
        m_shakeOffset = {InterpolateFloatClamp(m_shakeTo.x, m_shakeFrom.x, 0, left, period, false),
                         InterpolateFloatClamp(m_shakeTo.y, m_shakeFrom.y, 0, left, period, false),
                         InterpolateFloatClamp(m_shakeTo.z, m_shakeFrom.z, 0, left, period, false)};
    }
    float x = o.x + m_nitroOffset.x - m_driftShift + z * m_shakeOffset.x * 0.001f;
    float y = o.y + m_nitroOffset.y + z * m_shakeOffset.y * 0.001f;
    // The shake scales with the distance z. x and y above must use z before it is shaken itself,
    // so this line comes last.
    z = z + z * m_shakeOffset.z * 0.001f;
    if (row.springMotion)
    {
        const float h = static_cast<float>(dt) / 1000.0f;
        m_springDistance.RungeKutta4(h);
        m_springLateral.RungeKutta4(h);
        m_springHeight.RungeKutta4(h);
        z += m_springDistance.GetAppliedPosition();
        x += m_springLateral.GetAppliedPosition();
        y += m_springHeight.GetAppliedPosition();
    }

    // Steering yaw.
    const float reference = 0.5f * car->GetSpeedReference();
    // The steering yaw reaches full strength at half the speed reference. A negative speed makes k
    // negative, which turns the yaw the other way in reverse.
    const float k = reference > 0 ? std::min(v / reference, 1.0f) : 1.0f;
    const float steering = car->GetSteeringAngle();
    const float sign = steering > 0 ? 1.0f : steering < 0 ? -1.0f : 0.0f;
    const float yawGoal = sign * k * car->GetSteeringAngleRatio() * 0.15707964f;
    const float d = yawGoal - m_steerYawTarget;
    // From near rest, a small change is ignored: with dt 16 it must exceed about 1.6 degrees. Once
    // the target is away from zero, each new goal is taken, including the return to zero.
    if (std::fabs(d) > static_cast<float>(dt) * 1.7453293f / 1000.0f || std::fabs(m_steerYawTarget) > 0.001f)
        m_steerYawTarget = yawGoal;
    const float dts = static_cast<float>(dt) / 1000.0f;
    // Moves by 4 * dts of the remaining way: a dt of 25 covers 10 percent.
    m_steerYaw = 4 * dts * m_steerYawTarget + (1 - 4 * dts) * m_steerYaw;

    // Camera position, kept in front of walls and above the floor.
    turnXZ(x, z, m_steerYaw);
    vector3df position = rotateByQuaternion(m_orientation, {x, y, z}) + P;
    if (CCollisionManager* collision = CCollisionManager::s_pInstance)
    {
        vector3df hit;
        vector3df normal;
        // The ray runs from the car to the wanted position, and a hit pulls the camera back to the
        // wall in x and z only. The floor test must come after this, as it has to look below the
        // corrected place.
        if (collision->TestWallRay(P, position, hit, normal, false))
        {
            position.x = hit.x;
            position.z = hit.z;
        }
        vector3df floor = position;
        if (collision->TestFloorRay(floor, 5000.0f, 0.0f, true, nullptr, false))
            position.y = floor.y + 50.0f;
    }
    m_pCamNode->setPosition(position);

    // Target.
    const float fast = m_blendFastTarget ? 4.0f : 1.0f;
    vector3df t(blended(m_blendTarget.x, row.tgtX, fast), blended(m_blendTarget.y, row.tgtY, fast),
                blended(m_blendTarget.z, row.tgtZ, fast));
    if (row.springMotion)
        t.y -= std::clamp(1.1f * m_springDistance.GetAppliedPosition(), -12.0f, 12.0f);
    turnXZ(t.x, t.z, m_steerYaw);
    t = rotateByQuaternion(m_orientation, t);
    if (travik::scene::ISceneNode* parent = m_pCamNode->getParent())
    {
        const travik::core::quaternion parentRotation = parent->getRotation();
        t = rotateByQuaternion(parentRotation, t);
    }
    // A look-at point overrides the preset's target altogether.
    vector3df target = m_lookAtPoint != vector3df() ? m_lookAtPoint : t + P;

    // Up vector: device tilt, orientation, roll.
    vector3df up = DEFAULT_UP;
    const int controls = world.GetControlTypeColumn();
    if (controls == 1)
    {
        const float L = world.UsesGyroscope() ? -m_tilt : m_tilt;
        // Approximates a turn by twice L, using 1 - 2L² for the cosine and 2L for the sine. The
        // doubling makes up for the halving in UpdateTilt.
        up = {(1 - 2 * L * L) * up.x + 2 * L * up.y, (1 - 2 * L * L) * up.y - 2 * L * up.x, up.z};
    }
    up = rotateByQuaternion(m_orientation, up);
    // The roll comes after the orientation and turns the up vector in the world's xy plane, unlike
    // the tilt, which is applied in the car's frame.
    const float R = blended(m_blendRoll, row.roll);
    m_roll = R;
    const float cr = std::cos(R * DegToRad);
    const float sr = std::sin(R * DegToRad);
    up = {cr * up.x - sr * up.y, cr * up.y + sr * up.x, up.z};

    // Nitro shake jitter.
    const vector3df shake = ComputeCameraShake(dt);
    // Jitter swings the target about the camera and leaves the position as the wall and floor
    // tests set it.
    if (shake.x != 0)
    {
        const float p = getRand(-shake.x, shake.x) * DegToRad;
        const float h = car->GetHeading() * DegToRad;
        vector3df rel = target - position;
        // Turns the view line by the car's heading so that the pitch jitter can work in the yz
        // plane; the matching turn by -h below undoes it.
        turnXZ(rel.x, rel.z, h);
        const float ny = std::cos(p) * rel.y - std::sin(p) * rel.z;
        rel.z = std::sin(p) * rel.y + std::cos(p) * rel.z;
        rel.y = ny;
        turnXZ(rel.x, rel.z, -h);
        target = position + rel;
    }
    if (shake.y != 0)
    {
        const float p = getRand(-shake.y, shake.y) * DegToRad;
        vector3df rel = target - position;
        turnXZ(rel.x, rel.z, p);
        target = position + rel;
    }
    // The z part rolls the up vector instead, since rolling the view doesn't move the target.
    if (shake.z != 0)
    {
        const float p = getRand(-shake.z, shake.z) * DegToRad;
        const float c = std::cos(p);
        const float sn = std::sin(p);
        up = {c * up.x - sn * up.y, sn * up.x + c * up.y, up.z};
    }
    m_pCamNode->setTarget(target);
    m_pCamNode->setUpVector(up);

    m_pCamNode->updateAbsolutePosition(false);
    if (blending && m_blendAdvance)
    {
        // The blend runs on the game's true time step, not on dt. At the end both values become
        // -1, so later frames use the preset row's values directly.
        m_blendElapsed += Game::GetTrueDT();
        if (m_blendElapsed >= m_blendDuration)
            m_blendElapsed = m_blendDuration = -1;
    }
}
