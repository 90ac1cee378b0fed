// The hand-steered cameras: the game-pad free camera and the garage's fly
// camera.
#include "game/camera/Camera.h"

#include "engine/scene/ICameraSceneNode.h"
#include "game/base/GamePadManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using travik::core::vector3df;

namespace
{
constexpr float FreeDegToRad = std::numbers::pi_v<float> / 180.0f;

// Brings any finite angle into 0 up to but not including 360.
float wrapDegrees(float a)
{
    // fmod keeps the sign, so -390 gives -30 and then 330.
    a = std::fmod(a, 360.0f);
    if (a < 0)
        a += 360;
    // A tiny negative angle can round to exactly 360 when 360 is added; this turns it into 0.
    if (a >= 360)
        a -= 360;
    return a;
}

// Yaw from +z towards +x and pitch (positive looking down), degrees in 0..360.
void yawPitchOf(const vector3df& d, float& yaw, float& pitch)
{
    yaw = wrapDegrees(std::atan2(d.x, d.z) / FreeDegToRad);
    // The arc tangent measures from straight up, so 90 is taken off to make level 0. Straight down
    // gives 180 - 90 = 90, and straight up gives -90, wrapped to 270.
    pitch = wrapDegrees(std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) / FreeDegToRad - 90.0f);
}

// The inverse of yawPitchOf with a fixed length of 100: yaw 0 and pitch 0 give (0, 0, 100).
vector3df viewVector(float yaw, float pitch)
{
    const float y = yaw * FreeDegToRad;
    const float p = pitch * FreeDegToRad;
    return vector3df(std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y)) * 100.0f;
}
} // namespace

void Camera::Camera_UpdateVecs()
{
    if (!m_pCamNode)
        return;
    m_freeForward = m_pCamNode->getTarget() - m_pCamNode->getPosition();
    if (m_freeForward.getLengthSQ() != 0)
        m_freeForward.normalize();
    m_freeUp = DEFAULT_UP;
    // Looking straight along the up vector makes this product zero; it then stays zero, and
    // sideways moves do nothing.
    m_freeSide = m_freeUp.crossProduct(m_freeForward);
    if (m_freeSide.getLengthSQ() != 0)
        m_freeSide.normalize();
}

// Position and target get the same step, so the viewing direction is kept. The axes are refreshed
// first because the target may have changed since the last call.
void Camera::Camera_Move(float side, float up, float forward)
{
    if ((side == 0 && up == 0 && forward == 0) || !m_pCamNode)
        return;
    Camera_UpdateVecs();
    const vector3df step = m_freeSide * side + m_freeUp * up + m_freeForward * forward;
    m_pCamNode->setPosition(m_pCamNode->getPosition() + step);
    m_pCamNode->setTarget(m_pCamNode->getTarget() + step);
    m_pCamNode->updateAbsolutePosition(false);
}

// Turns the view about the camera's own position. The target ends up 100 units away, whatever its
// distance was before.
void Camera::Camera_Rotate(float pitch, float yaw, float roll)
{
    if ((pitch == 0 && yaw == 0 && roll == 0) || !m_pCamNode)
        return;
    float currentYaw = 0;
    float currentPitch = 0;
    yawPitchOf(m_pCamNode->getTarget() - m_pCamNode->getPosition(), currentYaw, currentPitch);
    // Every caller passes roll 0, with which the Euler rotation of (0, 0, 100)
    // is the view vector below.
    m_pCamNode->setTarget(m_pCamNode->getPosition() + viewVector(currentYaw + yaw, currentPitch + pitch));
    Camera_UpdateVecs();
}

void Camera::Camera_UpdateFreeCamAxis(int dt, float moveSpeed, float turnSpeed)
{
    const GamePadManager* pad = World().GetGamePad();
    if (!m_freeCamEnabled || !pad)
        return;
    // In each pair of opposite buttons below, the one tested first wins when both are held.
    auto held = [&](std::uint32_t bit) { return pad->IsGamePadButtonActive(GAMEPAD_HELD, bit, 0); };
    const float e = static_cast<float>(dt) * moveSpeed;
    const float r = static_cast<float>(dt) * turnSpeed;
    const float forward = held(1) ? e : held(2) ? -e : 0.0f;
    const float side = held(8) ? -e : held(4) ? e : 0.0f;
    const float up = held(64) ? e : held(128) ? -e : 0.0f;
    const float yaw = held(1024) ? r : held(2048) ? -r : 0.0f;
    const float pitch = held(4096) ? r : held(8192) ? -r : 0.0f;
    // Moving comes first, so this frame's step follows the direction from before this frame's
    // turn.
    Camera_Move(side, up, forward);
    Camera_Rotate(pitch, yaw, 0);
}

void Camera::Camera_UpdateFPSCam(int dt)
{
    if (!m_pCamNode)
        return;
    vector3df P = m_pCamNode->getPosition();
    float yaw = 0;
    float pitch = 0;
    yawPitchOf(m_pCamNode->getTarget() - m_pCamNode->getAbsolutePosition(), yaw, pitch);
    if (m_cursorMove.x != 0 || m_cursorMove.y != 0)
    {
        // SetCursorMove stores x / 320, so a drag of 64 gives 0.2 and turns the view by 10
        // degrees. The move is cleared after use so that one drag is not applied again on the next
        // update.
        yaw -= 50 * m_cursorMove.x;
        pitch += 50 * m_cursorMove.y;
        m_cursorMove = {0, 0};
        // Back into 0..360 so that the limits below hold both ways.
        yaw = wrapDegrees(yaw);
        pitch = wrapDegrees(pitch);
    }
    float first = 0;
    float second = 0;
    if (World().GetGyroscopeLookChange(first, second))
    {
        // The factor converts radians to degrees; yaw turns at twice the gyroscope's rate, and
        // screen orientation 4 reverses pitch.
        if (first != 0)
            pitch += (World().GetScreenOrientation() == 4 ? -57.295776f : 57.295776f) * first;
        if (second != 0)
            yaw += 2 * 57.295776f * second;
        yaw = wrapDegrees(yaw);
        pitch = wrapDegrees(pitch);
    }
    // The view stays within 88 degrees of level.
    if (pitch > 176 && pitch < 272)
        pitch = 272;
    else if (pitch > 88 && pitch < 272)
        pitch = 88;
    // The limits above turn a pitch of 100 into 88 and one of 200 into 272, so v is never vertical
    // and its yaw stays defined.
    const vector3df v = viewVector(yaw, pitch);
    const float y = yaw * FreeDegToRad;
    const float t = static_cast<float>(dt);
    // Walks along the yaw only, so looking up or down neither lifts the camera nor slows it.
    if (m_moveFactor.y != 0)
        P += vector3df(std::sin(y), 0, std::cos(y)) * (m_moveFactor.y * t * 0.5f);
    vector3df s = m_pCamNode->getUpVector().crossProduct(v);
    s.y = 0;
    if (s.getLengthSQ() != 0)
    {
        s.normalize();
        if (m_moveFactor.x != 0)
            P += s * (m_moveFactor.x * t * 0.5f);
    }
    m_pCamNode->setPosition(P);
    m_pCamNode->setTarget(P + v);
    m_pCamNode->updateAbsolutePosition(false);
}

// Stores both inputs limited to -1..1 and with their signs reversed. Camera_UpdateFPSCam doesn't
// clear them, so a movement lasts until the next call here.
void Camera::SetMoveFactor(float side, float forward)
{
    m_moveFactor = {-std::clamp(side, -1.0f, 1.0f), -std::clamp(forward, -1.0f, 1.0f)};
}

// Replaces a move not yet used instead of adding to it.
void Camera::SetCursorMove(int x, int y)
{
    m_cursorMove = {static_cast<float>(x) / 320.0f, static_cast<float>(y) / 480.0f};
}
