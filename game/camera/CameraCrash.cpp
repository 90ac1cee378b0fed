// The crash camera: a random roadside view of the wreck, blended in from the
// race camera.
#include "game/camera/Camera.h"

#include "engine/scene/ICameraSceneNode.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/level/NavLineManager.h"

#include <cmath>
#include <numbers>

using travik::core::vector3df;

namespace
{
constexpr float CrashDegToRad = std::numbers::pi_v<float> / 180.0f;

// A zero vector comes back unchanged, so a crash without nav lines or with a zero-length segment
// leaves the direction, side and up all zero instead of dividing by zero.
vector3df normalisedOrZero(vector3df v)
{
    if (v.getLengthSQ() == 0)
        return v;
    return v.normalize();
}
} // namespace

// Only records the request; the view itself is picked by the first Camera_UpdateCrashCamHQ call
// that finds a car and a camera node. ResetCam ends by selecting RACECAM_NORMAL, so RACECAM_CRASH
// has to be set after it.
void Camera::Camera_InitCrashCamHQ(int car, int blendTime, bool useFocusNode, int otherCar)
{
    m_followedCar = car;
    m_followTraffic = false;
    ResetCam();
    SetRaceCamState(RACECAM_CRASH);
    m_crashCar = car;
    m_crashOtherCar = otherCar;
    m_crashBlendTime = blendTime;
    m_crashTime = 0;
    m_crashFirstFrame = true;
    m_crashUseFocusNode = useFocusNode;
}

void Camera::Camera_UpdateCrashCamHQ(int)
{
    m_crashTime += Game::GetTrueDT();
    ICameraCar* car = World().GetCar(m_crashCar, false);
    if (!car || !m_pCamNode)
        return;
    if (m_crashFirstFrame)
    {
        // The sign tells which side of the nav line the car is on; it turns both the side vector
        // and the random angle to that side.
        const float s = car->GetDistanceToNavLine() >= 0 ? 1.0f : -1.0f;
        vector3df dir;
        if (NavLineManager* lines = NavLineManager::Peek())
        {
            const int line = car->GetNavLine();
            const int point = car->GetNavPoint();
            const int lane = lines->GetClosestLane(line, point, car->GetPosition());
            dir = normalisedOrZero(lines->GetSegmentWithY(line, point, static_cast<eLaneBehaviour>(lane)));
        }
        m_crashSide = normalisedOrZero(vector3df(dir.z, 0, -dir.x) * s);
        // The cross product can point down. With dir (0, 0, 1) and s = 1 the side is (1, 0, 0) and
        // the product (0, -1, 0), which the test below turns upwards.
        vector3df up = m_crashSide.crossProduct(dir);
        if (up.y < 0)
            up = -up;
        m_crashUp = normalisedOrZero(up);
        m_crashDir = dir;
        m_crashDistance = -100.0f * getRand(10.0f, 15.0f);
        m_crashAngle = s * getRand(0.0f, 135.0f);
        m_crashHeight = 100.0f * getRand(1.0f, 3.0f);
        m_crashRoll = getRand(-20.0f, 20.0f);
        m_crashFov = 20;
        // getFOV works in radians while the blend runs in degrees; the result is converted back at
        // setFOV.
        m_blendFov = m_pCamNode->getFOV() / CrashDegToRad;
        m_blendRoll = m_roll;
        m_blendPos = m_pCamNode->getAbsolutePosition();
        m_blendTarget = m_pCamNode->getTarget();
        m_blendDuration = m_crashBlendTime;
        m_blendElapsed = 0;
        m_blendFastTarget = false;
        m_blendAdvance = true;
    }
    // The focus is read again on each update, so the view follows a moving wreck while the random
    // offsets from the first frame stay fixed.
    const vector3df F = m_crashUseFocusNode ? car->GetFocusPosition() : car->GetNodePosition();
    vector3df T = F;
    vector3df C = F + m_crashUp * m_crashHeight + m_crashDir * m_crashDistance;
    const float a = m_crashAngle * CrashDegToRad;
    const vector3df d = C - F;
    // Turns the offset about the vertical axis through F, leaving the height alone. At 90 degrees
    // an offset of (0, h, -1000) becomes (1000, h, 0).
    C.x = F.x + std::cos(a) * d.x - std::sin(a) * d.z;
    C.z = F.z + std::cos(a) * d.z + std::sin(a) * d.x;
    float R = m_crashRoll;
    float V = m_crashFov;
    if (m_blendElapsed < m_blendDuration)
    {
        const float elapsed = static_cast<float>(m_blendElapsed);
        const float duration = static_cast<float>(m_blendDuration);
        auto mix = [&](float from, float to, float scale)
        { return InterpolateFloatClamp(from, to, 0, elapsed * scale, duration, true); };
        C = {mix(m_blendPos.x, C.x, 1), mix(m_blendPos.y, C.y, 1), mix(m_blendPos.z, C.z, 1)};
        // The target runs at four times the pace: with a duration of 1000 it arrives at 250, while
        // position, roll and field of view take the full time.
        T = {mix(m_blendTarget.x, T.x, 4), mix(m_blendTarget.y, T.y, 4), mix(m_blendTarget.z, T.z, 4)};
        R = mix(m_blendRoll, R, 1);
        V = mix(m_blendFov, V, 1);
        if (m_blendAdvance)
        {
            // Advanced after use, so the first frame shows the old race view exactly. Setting both
            // values to -1 then ends the blend.
            m_blendElapsed += Game::GetTrueDT();
            if (m_blendElapsed >= m_blendDuration)
                m_blendElapsed = m_blendDuration = -1;
        }
    }
    m_roll = R;
    m_pCamNode->setUpVector({-std::sin(R * CrashDegToRad), std::cos(R * CrashDegToRad), 0});
    m_pCamNode->setFOV(V * CrashDegToRad);
    m_pCamNode->setTarget(T);
    m_pCamNode->setPosition(C);
    m_pCamNode->updateAbsolutePosition(false);
    m_crashFirstFrame = false;
}
