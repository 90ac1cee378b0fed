// The car view: the turntable spun by horizontal drags, the camera tilted
// by vertical drags and pinched nearer or further, and the camera eased
// towards the car's framing from the catalogue.
#include "game/ui/GS_MenuMain.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"

#include <cmath>
#include <cstdlib>

using travik::core::quaternion;
using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{

// Where the last press or move inside the touch area was; the next move is measured from here, and
// a release sets both back to 0.
int oldX = 0;
int oldY = 0;

constexpr std::uint32_t kPitchUpButton = 0x400u;
constexpr std::uint32_t kPitchDownButton = 0x800u;
constexpr float kDegToRad = 3.14159265f / 180.0f;

// a x b, Hamilton's product.
quaternion quatMultiply(const quaternion& a, const quaternion& b)
{
    // The order of the factors matters: swapping a and b flips the sign of the cross terms. With a
    // = (0, 0, 0, 1) the result is b.
    return quaternion(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

ISceneNode* cameraNode()
{
    const Game* game = Game::s_pInstance;
    Camera* camera = game ? game->GetCamera() : nullptr;
    return camera ? camera->GetCameraNode() : nullptr;
}

} // namespace

// Tracks two fingers at most; a third is ignored. Each takes the first free slot, and the second
// sets the base distance, so a pinch is measured from the moment both are down.
void Pincher::PushTouch(int id, int x, int y)
{
    if (m_touches.size() > 1)
        return;
    m_touches[id] = travik::core::vector2d<int>(x, y);
    if (m_ids[0] == -1)
        m_ids[0] = id;
    else if (m_ids[1] == -1)
        m_ids[1] = id;
    if (m_touches.size() == 2)
        m_baseDistance = GetDistance();
}

void Pincher::SetTouch(int id, int x, int y)
{
    // Only fingers that hold a slot are updated; writing another id would add a touch that was
    // never pressed.
    if (id == m_ids[0] || id == m_ids[1])
        m_touches[id] = travik::core::vector2d<int>(x, y);
}

void Pincher::PopTouch(int id)
{
    m_touches.erase(id);
    if (m_ids[0] == id)
        m_ids[0] = -1;
    else if (m_ids[1] == id)
        m_ids[1] = -1;
    if (m_touches.size() != 2)
        m_baseDistance = 0;
}

// Gives 0 unless both slots are filled. The differences are widened before squaring so that large
// coordinates cannot overflow an int. Touches at (0, 0) and (30, 40) give 50.
int Pincher::GetDistance() const
{
    const auto a = m_touches.find(m_ids[0]);
    const auto b = m_touches.find(m_ids[1]);
    if (m_ids[0] == -1 || m_ids[1] == -1 || a == m_touches.end() || b == m_touches.end())
        return 0;
    const long long dx = static_cast<long long>(a->second.x) - b->second.x;
    const long long dy = static_cast<long long>(a->second.y) - b->second.y;
    return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

int Pincher::GetDistanceDiff()
{
    // Each call moves the base, so the result is the change since the previous call. It is
    // negative when the fingers spread: from 200 to 210 gives -10.
    const int d = GetDistance();
    const int diff = m_baseDistance - d;
    m_baseDistance = d;
    return diff;
}

void GS_MenuMain::HandleMenuVehicle(eTouchEvents kind, int x, int y, int touchId)
{
    const Game* game = Game::s_pInstance;
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr;
    float height = 600.0f;
    if (driver)
    {
        driver->device2ScreenPos(x, y);
        if (const travik::video::IRenderTarget* target = driver->getCurrentRenderTarget())
            height = static_cast<float>(target->getSize().height);
    }
    const int menu = game ? game->GetCurrentMenu() : 0;
    // Outside the free view only a middle band reacts: at height 600, y from about 234 to 480. A
    // release is handled anywhere, so a finger that slid out of the band is still let go.
    const bool outside = menu != MENU_TUNING_FREE_VIEW && (y < 0.39f * height || y > 0.8f * height);
    if (kind == TOUCH_PRESS && !outside)
    {
        oldX = x;
        oldY = y;
        m_dragY = 0;
        m_spinner.minSpeed = 0;
        m_spinner.speed = 0;
        m_spinner.held = true;
        m_pincher.PushTouch(touchId, x, y);
        // Stays set after one finger of a pinch lifts, so the remaining one neither spins nor
        // tilts; a later press works it out afresh.
        m_pinching = m_pincher.GetTouchCount() >= 2;
        m_pitchStep = 0;
    }
    else if (kind == TOUCH_MOVE && !outside)
    {
        const int dx = x - oldX;
        m_dragY += y - oldY;
        oldX = x;
        oldY = y;
        m_pincher.SetTouch(touchId, x, y);
        // Vertical movement adds up over several moves until it reaches 6, so a slow drag still
        // tilts. A sum of 10 gives a step of 2 degrees and starts again from 0. Horizontal
        // movement is judged move by move.
        if (std::abs(m_dragY) < 6 || m_pincher.GetTouchCount() > 1 || m_pinching)
            m_pitchStep = 0;
        else
        {
            m_pitchStep = static_cast<float>(m_dragY) / 5.0f;
            m_dragY = 0;
        }
        if (std::abs(dx) > 5 && m_pincher.GetTouchCount() < 2 && !m_pinching)
        {
            m_spinner.SetSpeed(static_cast<float>(std::abs(dx)) / m_spinDivisor);
            const int direction = dx > 0 ? 1 : 0;
            // On a reversal the speed is cleared after being set, so the first move the other way
            // stops the turntable before it turns back.
            if (direction != m_spinner.direction)
                m_spinner.speed = 0;
            m_spinner.direction = direction;
            m_spinner.moved = true;
        }
    }
    else if (kind == TOUCH_RELEASE)
    {
        m_pincher.PopTouch(touchId);
        if (m_pincher.GetTouchCount() == 0)
            m_spinner.minSpeed = SPIN_MIN_SPEED;
        m_spinner.held = false;
        m_pitchStep = 0;
        oldX = 0;
        oldY = 0;
        m_dragY = 0;
    }
}

void GS_MenuMain::UpdateCarSelectionCamera(int dt)
{
    if (dt == 0)
        return;
    if (m_pCar && m_pCar->m_rootNode)
    {
        // The turn about the vertical axis uses half the angle, as unit quaternions require. It is
        // applied before the spinner advances, so the car shows the angle reached in the previous
        // call.
        quaternion q(0.0f, std::sin(m_spinner.angle / 2.0f), 0.0f, std::cos(m_spinner.angle / 2.0f));
        if (q.dotProduct(q) != 1.0f)
            q.normalize();
        m_pCar->m_rootNode->setRotation(q);
    }
    m_spinner.Update(static_cast<float>(dt));
    Game* game = Game::s_pInstance;
    const int menu = game ? game->GetCurrentMenu() : 0;
    // On the multiplayer car pages only the turntable runs; tilt, zoom and easing are skipped.
    if (menu == MENU_MP_CAR_SELECTION || menu == MENU_MP_CAR_CUSTOM)
        return;

    if (game)
    {
        const std::uint32_t held = game->GetGamePadAction(GAMEPAD_HELD, 0);
        if (held & kPitchUpButton)
            m_pitchStep += 1.0f;
        if (held & kPitchDownButton)
            m_pitchStep -= 1.0f;
    }
    const float old = m_pitch;
    m_pitch = old + m_pitchStep;
    // When the pitch hits a limit, the step is cut to what was really travelled, because the
    // camera is rotated by the step and must stay in line with m_pitch. From 74 with a step of 3,
    // the pitch becomes 75 and the step 1.
    if (m_pitch < -5.0f)
    {
        m_pitch = -5.0f;
        m_pitchStep = -5.0f - old;
    }
    else if (m_pitch > 75.0f)
    {
        m_pitch = 75.0f;
        m_pitchStep = 75.0f - old;
    }
    ISceneNode* camera = cameraNode();
    if (camera)
    {
        const float half = m_pitchStep * 3.14159265f / 360.0f;
        camera->setRotation(
            quatMultiply(camera->getRotation(), quaternion(std::sin(half), 0.0f, 0.0f, std::cos(half))));
        float distance = 0.0f;
        ISceneNode* selected = nullptr;
        if (game && game->GetSceneManager())
            selected = game->GetSceneManager()->getSceneNodeFromName(CAR_POSITION_SELECTED);
        if (camera->getParent() && selected)
            distance =
                camera->getParent()->getAbsolutePosition().getDistanceFrom(selected->getAbsolutePosition());
        const float p = m_pitch * kDegToRad;
        // Moves the camera along an arc as it tilts: at pitch 0 the offset is zero, and at 30
        // degrees with distance 10 it is 5 up and about -1.34 in depth.
        camera->setPosition(vector3df(0.0f, distance * std::sin(p), distance * std::cos(p) - distance));
    }
    m_pitchStep = 0;

    const CarManager* cars = CarManager::Peek();
    const int c = GetSortedCarIndexWithOffset(0);
    // Spreading the fingers gives a negative difference and so lowers m_zoom: 10 units further
    // apart take 40 off. The car's own limits are applied just below.
    if (m_pincher.GetTouchCount() == 2)
        m_zoom += 4 * m_pincher.GetDistanceDiff();
    const int highest = cars ? cars->GetCarInfo(c, 23) : 0;
    const int lowest = cars ? cars->GetCarInfo(c, 24) : 0;
    if (m_zoom > highest)
        m_zoom = highest;
    else if (m_zoom < lowest)
        m_zoom = lowest;

    // Each call closes dt/300 of the remaining gap: a dt of 30 covers a tenth, so the camera slows
    // down as it nears its target.
    const float k = static_cast<float>(dt) / 300.0f;
    const float targets[3] = {0.0f, static_cast<float>(cars ? cars->GetCarInfo(c, 25) : 0),
                              static_cast<float>(m_zoom - (cars ? cars->GetCarInfo(c, 22) : 0))};
    for (int i = 0; i < 3; ++i)
        m_camOffset[i] += (targets[i] - m_camOffset[i]) * k;
    if (camera)
    {
        // The eased offset goes through the camera's relative transformation, so the rotation and
        // arc position must be set before this.
        vector3df place(m_camOffset[0], m_camOffset[1], m_camOffset[2]);
        camera->getRelativeTransformation().transformVect(place);
        camera->setPosition(place);
    }
}
