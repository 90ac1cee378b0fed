/*
 * Two animators that steer a camera node from user input. Both work in two steps: onEvent only
 * records key, button and pointer state, and animateNode later turns it into a position and a
 * target for the camera. The first-person one reads its angles back from the camera on every call
 * and moves by elapsed time. The orbiting one keeps its own angles, zoom and centre, shows a drag
 * as a temporary change and commits it when the drag ends. Nodes that are not cameras are left
 * alone.
 */
#include "engine/scene/CSceneNodeAnimatorCameras.h"

#include "engine/core/SEvent.h"
#include "engine/core/math/plane3d.h"
#include "engine/device/ICursorControl.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/SViewFrustum.h"

#include <cmath>

namespace travik::scene
{
namespace
{

constexpr float DegToRad = static_cast<float>(M_PI / 180.0);
constexpr float RadToDeg = static_cast<float>(180.0 / M_PI);

// Pointer kinds of a pointer event.
enum : std::int32_t
{
    // These values are compared with event.MouseInput.Event, so they must match what the sender of
    // the event puts there.
    PointerButton1Down = 0,
    PointerButton2Down = 1,
    PointerButton3Down = 2,
    PointerButton1Up = 3,
    PointerButton2Up = 4,
    PointerButton3Up = 5,
    PointerMoved = 6,
    PointerWheel = 7,
    PointerOther = 8,
};

// A pointer position in pixels as a fraction of an assumed 640 x 480 screen.
core::position2d<float> fallbackCursor(const SEvent& event)
{
    // X = 160 gives -160 / 640 + 0.5 = 0.25, and Y = 360 gives 0.75. Nothing is clamped: X = 1280
    // gives 2.
    return core::position2d<float>((static_cast<float>(event.MouseInput.X) - 320.0f) / 640.0f + 0.5f,
                                   (static_cast<float>(event.MouseInput.Y) - 240.0f) / 480.0f + 0.5f);
}

// The camera the node is, or null for any other node.
ICameraSceneNode* asCamera(ISceneNode* node)
{
    return node != nullptr && node->getType() == ESNT_CAMERA ? dynamic_cast<ICameraSceneNode*>(node)
                                                             : nullptr;
}

// Corrects by one turn at most: -90 becomes 270 and 400 becomes 40, but -400 only becomes -40.
// Callers pass atan2 results, for which one turn is enough.
float wrapDegrees(float angle)
{
    if (angle < 0.0f)
    {
        angle += 360.0f;
    }
    else if (angle >= 360.0f)
    {
        angle -= 360.0f;
    }
    return angle;
}

// Turns the point about the centre, by degrees, in the xy or the xz plane.
void rotateXYBy(core::vector3df& point, float degrees, const core::vector3df& center)
{
    const float c = std::cos(degrees * DegToRad);
    const float s = std::sin(degrees * DegToRad);
    // Both offsets are read before the point is written, as each result needs both. Turning (1, 0)
    // about the origin by 90 gives (0, 1).
    const float x = point.x - center.x;
    const float y = point.y - center.y;
    point.x = x * c - y * s + center.x;
    point.y = x * s + y * c + center.y;
}

void rotateXZBy(core::vector3df& point, float degrees, const core::vector3df& center)
{
    const float c = std::cos(degrees * DegToRad);
    const float s = std::sin(degrees * DegToRad);
    const float x = point.x - center.x;
    const float z = point.z - center.z;
    point.x = x * c - z * s + center.x;
    point.z = x * s + z * c + center.z;
}

// The direction of (x, y) in degrees, as the orbiting camera counts it.
float angle2(float x, float y)
{
    // The axes are handled apart because the division by t below needs y to be non-zero.
    if (y == 0.0f)
    {
        return x < 0.0f ? 180.0f : 0.0f;
    }
    if (x == 0.0f)
    {
        return y > 0.0f ? 270.0f : 90.0f;
    }
    const float t = y / std::sqrt(x * x + y * y);
    // This is the arc cosine of t for positive t and a negative angle for negative t, which the
    // offsets below sort into quadrants. (1, 1) gives 45 + 270 = 315, (1, -1) gives -45 + 90 = 45
    // and (-1, -1) gives 90 + 45 = 135. The fmax keeps rounding from putting a negative number
    // under the root.
    const float a = std::atan(std::sqrt(std::fmax(0.0f, 1.0f - t * t)) / t) * RadToDeg;
    if (x > 0.0f)
    {
        return y > 0.0f ? a + 270.0f : a + 90.0f;
    }
    return y < 0.0f ? 90.0f - a : 270.0f - a;
}

// The point where three planes meet, or the origin when they do not.
core::vector3df corner(const core::plane3df& first, const core::plane3df& second, const core::plane3df& third)
{
    core::vector3df point;
    return first.getIntersectionWithPlanes(second, third, point) ? point : core::vector3df(0, 0, 0);
}

} // namespace

// ------------------------------------------------------------- first person

CSceneNodeAnimatorCameraFPS::CSceneNodeAnimatorCameraFPS(gui::ICursorControl* cursorControl,
                                                         float rotateSpeed, float moveSpeed, float jumpSpeed,
                                                         const SKeyMap* keyMapArray, std::uint32_t keyMapSize,
                                                         bool noVerticalMovement)
    : m_cursorControl(cursorControl), m_moveSpeed(moveSpeed / 1000.0f), m_rotateSpeed(rotateSpeed),
      m_jumpSpeed(jumpSpeed), m_noVerticalMovement(noVerticalMovement)
{
    // The map is kept as given for createClone, while setKeyMap filters the one in use. The
    // default applies only when no map is passed; a map with nothing but unknown actions leaves no
    // keys bound.
    if (keyMapArray != nullptr && keyMapSize != 0)
    {
        m_constructionKeyMap.assign(keyMapArray, keyMapArray + keyMapSize);
        setKeyMap(keyMapArray, keyMapSize);
    }
    else
    {
        m_keyMap = {{0, 0x26}, {1, 0x28}, {2, 0x25}, {3, 0x27}, {4, 0x4A}};
    }
}

CSceneNodeAnimatorCameraFPS::~CSceneNodeAnimatorCameraFPS() = default;

// Replaces all bindings; a null map or a count of zero leaves none. Actions outside 0 to 4 are
// dropped because onEvent uses the action as an index into m_keys. In animateNode, 0 and 1 move
// along the view, 2 and 3 sideways and 4 along the up vector.
void CSceneNodeAnimatorCameraFPS::setKeyMap(const SKeyMap* map, std::uint32_t count)
{
    m_keyMap.clear();
    for (std::uint32_t i = 0; map != nullptr && i < count; ++i)
    {
        if (map[i].Action >= 0 && map[i].Action <= 4)
        {
            m_keyMap.push_back({map[i].Action, map[i].KeyCode});
        }
    }
}

// Stops all movement from the next animateNode on, until another key press arrives.
void CSceneNodeAnimatorCameraFPS::allKeysUp()
{
    for (bool& key : m_keys)
    {
        key = false;
    }
}

bool CSceneNodeAnimatorCameraFPS::onEvent(const SEvent& event)
{
    if (event.EventType == EET_KEY_INPUT_EVENT)
    {
        for (const SCamKeyMap& entry : m_keyMap)
        {
            if (entry.KeyCode == event.KeyInput.Key)
            {
                // The first entry with this key wins, so a key bound twice acts only for the
                // earlier one. Several keys may share an action, and the latest event among them
                // sets its state.
                m_keys[entry.Action] = event.KeyInput.PressedDown;
                return true;
            }
        }
        return false;
    }
    if (event.EventType == EET_MOUSE_INPUT_EVENT && event.MouseInput.Event == PointerMoved)
    {
        m_cursorPos = m_cursorControl ? m_cursorControl->getRelativePosition() : fallbackCursor(event);
        return true;
    }
    return false;
}

void CSceneNodeAnimatorCameraFPS::animateNode(ISceneNode* node, std::uint32_t timeMs)
{
    ICameraSceneNode* camera = asCamera(node);
    if (camera == nullptr)
    {
        return;
    }
    // Starting the clock here makes the first step zero milliseconds long, so the camera does not
    // jump by all the time that passed before.
    if (m_firstUpdate)
    {
        if (m_cursorControl)
        {
            m_centerCursor = m_cursorPos = m_cursorControl->getRelativePosition();
        }
        m_lastAnimationTime = timeMs;
        m_firstUpdate = false;
    }
    const float dt = static_cast<float>(timeMs - m_lastAnimationTime);
    m_lastAnimationTime = timeMs;

    core::vector3df pos = camera->getPosition();
    const core::vector3df dir = camera->getTarget() - camera->getAbsolutePosition();
    float yaw = wrapDegrees(std::atan2(dir.x, dir.z) * RadToDeg);
    // Pitch is 0 for a level view and grows downwards: looking 45 degrees down gives 135 - 90 =
    // 45, looking 45 up gives 45 - 90 = -45, wrapped to 315. Yaw is 0 towards +z and 90 towards
    // +x.
    float pitch = wrapDegrees(std::atan2(std::sqrt(dir.x * dir.x + dir.z * dir.z), dir.y) * RadToDeg - 90.0f);

    const float max = m_maxVerticalAngle;
    const auto clampPitch = [&]()
    {
        // Allowed are 0 to max (down) and 360 - max to 360 (up). With max = 60, a pitch of 100
        // goes back to 60 and one of 200 goes to 300. This test must come first, since the second
        // one would also catch 200 and send it to 60.
        if (pitch > 2.0f * max && pitch < 360.0f - max)
        {
            pitch = 360.0f - max;
        }
        else if (pitch > max && pitch < 360.0f - max)
        {
            pitch = max;
        }
    };
    if (m_cursorControl)
    {
        if (m_cursorPos != m_centerCursor)
        {
            // The offset from the middle is the turn: with a rotate speed of 100 and the cursor at
            // y = 0.6, the pitch grows by 10 degrees.
            pitch -= m_rotateSpeed * (0.5f - m_cursorPos.y);
            clampPitch();
            yaw += (0.5f - m_cursorPos.x) * m_rotateSpeed;
            m_cursorControl->setPosition(0.5f, 0.5f);
            // The position is read back because the cursor may not land on exactly 0.5. Whatever
            // it reports becomes the new rest position, so the recentring itself is not taken for
            // a movement.
            m_centerCursor = m_cursorPos = m_cursorControl->getRelativePosition();
        }
    }
    else
    {
        // With no cursor to recentre, the offset from the middle acts on every call: a pointer
        // resting at x = 0.6 keeps turning the camera.
        pitch -= m_rotateSpeed * (0.5f - m_cursorPos.y);
        clampPitch();
        m_centerCursor = m_cursorPos;
        yaw += (0.5f - m_cursorPos.x) * m_rotateSpeed;
    }

    const float cp = std::cos(pitch * DegToRad);
    const float sp = std::sin(pitch * DegToRad);
    const float cy = std::cos(yaw * DegToRad);
    const float sy = std::sin(yaw * DegToRad);
    // The view direction, 100 units long whatever the angles. The minus sign fits a pitch that
    // grows downwards.
    const core::vector3df target(100.0f * cp * sy, -100.0f * sp, 100.0f * cp * cy);

    core::vector3df move = m_noVerticalMovement ? core::vector3df(100.0f * sy, 0.0f, 100.0f * cy) : target;
    move.normalize();
    // m_moveSpeed is per millisecond, a thousandth of the constructor's value: 500 becomes 0.5,
    // and 16 ms move the camera 8 units.
    const float step = dt * m_moveSpeed;
    if (m_keys[0])
    {
        pos += move * step;
    }
    if (m_keys[1])
    {
        pos -= move * step;
    }

    const core::vector3df up = camera->getUpVector();
    // For an upright camera looking towards +z this points to +x. Its length depends on the view,
    // so it is normalized after the y part has been dropped.
    core::vector3df strafe = up.crossProduct(target);
    if (m_noVerticalMovement)
    {
        strafe.y = 0.0f;
    }
    strafe.normalize();
    if (m_keys[2])
    {
        pos += strafe * step;
    }
    if (m_keys[3])
    {
        pos -= strafe * step;
    }
    if (m_keys[4])
    {
        // Unlike the move speed, the jump speed is used as it was given, so it counts units per
        // millisecond.
        pos += up * (dt * m_jumpSpeed);
    }

    camera->setPosition(pos);
    // The target moves along with the camera, which keeps the direction for the next call to read
    // back.
    camera->setTarget(pos + target);
}

// Multiplying by 1000 undoes the constructor's division. The clone gets the construction map, and
// an empty one gives it the default keys again. Held keys and the cursor state are not passed on.
ISceneNodeAnimator* CSceneNodeAnimatorCameraFPS::createClone()
{
    return new CSceneNodeAnimatorCameraFPS(
        m_cursorControl.get(), m_rotateSpeed, m_moveSpeed * 1000.0f, m_jumpSpeed, m_constructionKeyMap.data(),
        static_cast<std::uint32_t>(m_constructionKeyMap.size()), m_noVerticalMovement);
}

// ---------------------------------------------------------------- orbiting

CSceneNodeAnimatorCameraMaya::CSceneNodeAnimatorCameraMaya(gui::ICursorControl* cursorControl,
                                                           float rotateSpeed, float zoomSpeed,
                                                           float translateSpeed)
    : m_cursorControl(cursorControl), m_zoomSpeed(zoomSpeed), m_rotateSpeed(rotateSpeed),
      m_translateSpeed(translateSpeed), m_mousePos(0.5f, 0.5f)
{
    if (m_cursorControl)
    {
        m_mousePos = m_cursorControl->getRelativePosition();
    }
    allKeysUp();
}

CSceneNodeAnimatorCameraMaya::~CSceneNodeAnimatorCameraMaya() = default;

bool CSceneNodeAnimatorCameraMaya::isMouseKeyDown(std::int32_t index) const
{
    return index >= 0 && index < 3 && m_mouseKeys[index];
}

// Clearing the buttons in the middle of a drag makes the next animateNode end it as a release
// would, which commits the change.
void CSceneNodeAnimatorCameraMaya::allKeysUp()
{
    for (bool& key : m_mouseKeys)
    {
        key = false;
    }
}

bool CSceneNodeAnimatorCameraMaya::onEvent(const SEvent& event)
{
    if (event.EventType != EET_MOUSE_INPUT_EVENT)
    {
        return false;
    }
    switch (event.MouseInput.Event)
    {
    case PointerButton1Down:
        m_mouseKeys[0] = true;
        break;
    case PointerButton2Down:
        // Button 2 is kept at index 2 and button 3 at index 1. animateNode relies on this: index 0
        // turns, index 2 pans, and index 1 or both others together zoom.
        m_mouseKeys[2] = true;
        break;
    case PointerButton3Down:
        m_mouseKeys[1] = true;
        break;
    case PointerButton1Up:
        m_mouseKeys[0] = false;
        break;
    case PointerButton2Up:
        m_mouseKeys[2] = false;
        break;
    case PointerButton3Up:
        m_mouseKeys[1] = false;
        break;
    case PointerMoved:
        m_mousePos = m_cursorControl ? m_cursorControl->getRelativePosition() : fallbackCursor(event);
        break;
    case PointerWheel:
    case PointerOther:
        // Wheel and other events are passed over as not handled, while a kind missing from this
        // switch is reported as handled.
        return false;
    default:
        break;
    }
    return true;
}

void CSceneNodeAnimatorCameraMaya::animateNode(ISceneNode* node, std::uint32_t)
{
    ICameraSceneNode* camera = asCamera(node);
    if (camera == nullptr)
    {
        return;
    }
    // A new camera brings its own target as the centre to orbit. The angles and the zoom carry
    // over from the camera before.
    if (node != m_oldCamera)
    {
        m_oldTarget = camera->getTarget();
        m_oldCamera = node;
    }
    m_target = camera->getTarget();
    const SViewFrustum* frustum = camera->getViewFrustum();

    // These copies hold what is shown in this call. The members change only when a drag ends, so
    // each step of a drag is measured from its start and does not add up.
    float nRotX = m_rotX;
    float nRotY = m_rotY;
    float nZoom = m_currentZoom;

    // Zoom is settled first because panning and turning below are held back while m_zooming is
    // set. When it ends with a button still down, they can start in this same call.
    if ((isMouseKeyDown(0) && isMouseKeyDown(2)) || isMouseKeyDown(1))
    {
        if (!m_zooming)
        {
            m_zoomStart = m_mousePos;
            m_zooming = true;
        }
        else
        {
            // With zoom 70 and speed 200, dragging from x = 0.5 to 0.6 gives 70 - 20 = 50. The
            // floor of 0.1 keeps the camera off its target.
            nZoom = m_currentZoom + (m_zoomStart.x - m_mousePos.x) * m_zoomSpeed;
            if (nZoom < 0.1f)
            {
                nZoom = 0.1f;
            }
        }
    }
    else if (m_zooming)
    {
        const float zoom = m_currentZoom + (m_zoomStart.x - m_mousePos.x) * m_zoomSpeed;
        // A drag that ended below zero is not taken over, and the zoom from before it returns.
        if (zoom >= 0.0f)
        {
            m_currentZoom = zoom;
        }
        nZoom = m_currentZoom;
        m_zooming = false;
    }

    core::vector3df translate = m_oldTarget;
    const core::vector3df d = m_pos - m_target;
    const core::vector3df up = camera->getUpVector();
    // The pan directions are the two axes across the line of sight: tvectX from the up vector,
    // tvectY from the bottom edge of the far plane. Being unit vectors, they leave the distance to
    // the translate speed alone.
    core::vector3df tvectX = up.crossProduct(d);
    tvectX.normalize();
    core::vector3df edge;
    if (frustum != nullptr)
    {
        const core::plane3df* planes = frustum->planes;
        edge = corner(planes[SViewFrustum::VF_FAR_PLANE], planes[SViewFrustum::VF_BOTTOM_PLANE],
                      planes[SViewFrustum::VF_LEFT_PLANE]) -
               corner(planes[SViewFrustum::VF_FAR_PLANE], planes[SViewFrustum::VF_BOTTOM_PLANE],
                      planes[SViewFrustum::VF_RIGHT_PLANE]);
    }
    // Past the pole the camera hangs upside down and up.y is negative; turning d round then
    // reverses tvectY to match.
    core::vector3df tvectY = (up.y > 0.0f ? d : -d).crossProduct(edge);
    tvectY.normalize();

    const auto panOffset = [&]()
    {
        return tvectX * ((m_translateStart.x - m_mousePos.x) * m_translateSpeed) +
               tvectY * ((m_translateStart.y - m_mousePos.y) * m_translateSpeed);
    };
    if (isMouseKeyDown(2) && !m_zooming)
    {
        if (!m_translating)
        {
            m_translateStart = m_mousePos;
            m_translating = true;
        }
        else
        {
            translate += panOffset();
        }
    }
    else if (m_translating)
    {
        translate += panOffset();
        // The panned point becomes the centre from which later pans are counted.
        m_oldTarget = translate;
        m_translating = false;
    }

    if (isMouseKeyDown(0) && !m_zooming)
    {
        if (!m_rotating)
        {
            m_rotateStart = m_mousePos;
            m_rotating = true;
        }
        else
        {
            nRotX = m_rotX + (m_rotateStart.x - m_mousePos.x) * m_rotateSpeed;
            nRotY = m_rotY + (m_rotateStart.y - m_mousePos.y) * m_rotateSpeed;
        }
    }
    else if (m_rotating)
    {
        // The drag is added to the members now. With speed 100, going from x = 0.5 to 0.4 adds 10
        // degrees.
        m_rotX += (m_rotateStart.x - m_mousePos.x) * m_rotateSpeed;
        m_rotY += (m_rotateStart.y - m_mousePos.y) * m_rotateSpeed;
        nRotX = m_rotX;
        nRotY = m_rotY;
        m_rotating = false;
    }

    m_target = translate;
    // The camera starts on the +x side of the target, is tilted in the xy plane and only then
    // swung round in the xz plane. The tilt must come first, as it works on the x axis. With zoom
    // 10, a tilt of 90 puts it at 10 units above the target.
    m_pos = core::vector3df(nZoom + m_target.x, m_target.y, m_target.z);
    rotateXYBy(m_pos, nRotY, m_target);
    rotateXZBy(m_pos, nRotX, m_target);

    core::vector3df newUp(0, 1, 0);
    // Gives an up vector at right angles to the line of sight. For a tilt of 30 and no swing, (0,
    // 1, 0) becomes (0.5, 0.87, 0), and the extra half turn makes it (-0.5, 0.87, 0), square to
    // the camera's (0.87, 0.5, 0).
    rotateXYBy(newUp, -nRotY, core::vector3df(0, 0, 0));
    rotateXZBy(newUp, nRotX + 180.0f, core::vector3df(0, 0, 0));

    camera->setPosition(m_pos);
    camera->setTarget(m_target);
    camera->setUpVector(newUp);
}

// Recomputes both angles and the zoom from the position and target that animateNode last stored,
// replacing the committed values.
void CSceneNodeAnimatorCameraMaya::updateAnimationState()
{
    const core::vector3df d = m_pos - m_target;
    m_rotX = angle2(d.x, d.z);
    // Turning d by m_rotX lays its horizontal part on the x axis, so the tilt can be read in one
    // plane. For d = (0, 5, 10), m_rotX is 270, x is 10 and m_rotY is about -333.4, the same tilt
    // as 26.6.
    const float x = d.x * std::cos(m_rotX * DegToRad) - d.z * std::sin(m_rotX * DegToRad);
    m_rotY = -angle2(x, d.y);
    m_currentZoom = d.getLength();
}

// Only the cursor control and the speeds are passed on; the clone starts with its own angles, zoom
// and drag state.
ISceneNodeAnimator* CSceneNodeAnimatorCameraMaya::createClone()
{
    return new CSceneNodeAnimatorCameraMaya(m_cursorControl.get(), m_rotateSpeed, m_zoomSpeed,
                                            m_translateSpeed);
}

} // namespace travik::scene
