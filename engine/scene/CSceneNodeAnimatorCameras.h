#pragma once

#include "engine/core/math/position2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/ISceneNodeAnimatorCameras.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::gui
{
class ICursorControl;
}

namespace travik::scene
{

class ICameraSceneNode;

// The first-person camera: the pointer's offset from the screen centre turns
// the view (pitch held within 88 degrees of level), the mapped keys walk,
// strafe and jump. Only camera nodes are moved. Without a cursor control
// pointer positions come from the event's pixels on an assumed 640 x 480
// screen, and the view keeps turning while the last position is off-centre.
class CSceneNodeAnimatorCameraFPS : public ISceneNodeAnimatorCameraFPS
{
public:
    struct SCamKeyMap
    {
        std::int32_t Action;
        std::int32_t KeyCode;
    };

    // The move speed is in units per second (stored per millisecond). With
    // no key map the arrows walk and strafe and J jumps.
    CSceneNodeAnimatorCameraFPS(gui::ICursorControl* cursorControl, float rotateSpeed, float moveSpeed,
                                float jumpSpeed, const SKeyMap* keyMapArray, std::uint32_t keyMapSize,
                                bool noVerticalMovement);
    ~CSceneNodeAnimatorCameraFPS() override;

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    // Built with the key map given to the constructor.
    ISceneNodeAnimator* createClone() override;
    bool isEventReceiverEnabled() const override { return true; }
    bool onEvent(const SEvent& event) override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_CAMERA_FPS; }

    float getMoveSpeed() const override { return m_moveSpeed; }
    void setMoveSpeed(float speed) override { m_moveSpeed = speed; }
    float getRotateSpeed() const override { return m_rotateSpeed; }
    void setRotateSpeed(float speed) override { m_rotateSpeed = speed; }
    // Keeps the entries of actions 0 to 4, in order; for a key mapped twice
    // the first entry wins.
    void setKeyMap(const SKeyMap* map, std::uint32_t count) override;
    void setVerticalMovement(bool allow) override { m_noVerticalMovement = !allow; }

    void allKeysUp();
    const std::vector<SCamKeyMap>& getKeyMap() const { return m_keyMap; }

private:
    boost::intrusive_ptr<gui::ICursorControl> m_cursorControl;
    float m_maxVerticalAngle = 88.0f;
    float m_moveSpeed;
    float m_rotateSpeed;
    float m_jumpSpeed;
    std::uint32_t m_lastAnimationTime = 0;
    std::vector<SCamKeyMap> m_keyMap;
    core::position2d<float> m_centerCursor;
    core::position2d<float> m_cursorPos;
    bool m_keys[6] = {};
    bool m_firstUpdate = true;
    bool m_noVerticalMovement;
    std::vector<SKeyMap> m_constructionKeyMap;
};

// The orbiting camera: button 1 rotates around the target, buttons 1 and 2
// together (or button 3) zoom, button 2 pans the pivot. A gesture starts on
// the first frame its buttons are seen held and is committed on the first
// frame they are not; in between the camera shows the uncommitted value.
// Only camera nodes are moved. Without a cursor control pointer positions
// come from the event's pixels on an assumed 640 x 480 screen.
class CSceneNodeAnimatorCameraMaya : public ISceneNodeAnimatorCameraMaya
{
public:
    CSceneNodeAnimatorCameraMaya(gui::ICursorControl* cursorControl, float rotateSpeed, float zoomSpeed,
                                 float translateSpeed);
    ~CSceneNodeAnimatorCameraMaya() override;

    void animateNode(ISceneNode* node, std::uint32_t timeMs) override;
    ISceneNodeAnimator* createClone() override;
    bool isEventReceiverEnabled() const override { return true; }
    bool onEvent(const SEvent& event) override;
    E_SCENE_NODE_ANIMATOR_TYPE getType() const override { return ESNAT_CAMERA_MAYA; }

    float getMoveSpeed() const override { return m_translateSpeed; }
    void setMoveSpeed(float speed) override { m_translateSpeed = speed; }
    float getRotateSpeed() const override { return m_rotateSpeed; }
    void setRotateSpeed(float speed) override { m_rotateSpeed = speed; }
    float getZoomSpeed() const override { return m_zoomSpeed; }
    void setZoomSpeed(float speed) override { m_zoomSpeed = speed; }

    // Index 0 button 1, 1 button 3, 2 button 2.
    bool isMouseKeyDown(std::int32_t index) const;
    void allKeysUp();
    // The rotations and zoom that put the camera where it is now.
    void updateAnimationState();

    float getCurrentZoom() const { return m_currentZoom; }
    float getRotX() const { return m_rotX; }
    float getRotY() const { return m_rotY; }

private:
    bool m_mouseKeys[3] = {};
    boost::intrusive_ptr<gui::ICursorControl> m_cursorControl;
    core::vector3df m_pos;
    bool m_zooming = false;
    bool m_rotating = false;
    bool m_translating = false;
    float m_zoomSpeed;
    float m_rotateSpeed;
    float m_translateSpeed;
    core::position2d<float> m_rotateStart;
    core::position2d<float> m_zoomStart;
    core::position2d<float> m_translateStart;
    float m_currentZoom = 70.0f;
    float m_rotX = 0.0f;
    float m_rotY = 0.0f;
    core::vector3df m_target;
    core::vector3df m_oldTarget;
    // Only compared, never followed: tells when the animator moved to
    // another camera.
    const ISceneNode* m_oldCamera = nullptr;
    core::position2d<float> m_mousePos;
};

} // namespace travik::scene
