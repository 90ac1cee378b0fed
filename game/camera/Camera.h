// The game's camera controller: one per 3D scene, reached through
// Game::GetCamera. It drives one engine camera node (created here or
// borrowed from the loaded scene) and gives it, every frame, the position,
// target, up vector and field of view of the current camera type: animated
// menu cameras, the race chase camera with its crash and race-end states,
// the scripted track preview, the look-at-the-player camera, and the free
// and fly cameras.
#pragma once

#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/scene/ISceneNodeAnimator.h"
#include "game/camera/CameraInfo.h"
#include "game/camera/CameraMath.h"
#include "game/camera/CameraScript.h"
#include "game/camera/CameraWorld.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace travik::scene
{
class ICameraSceneNode;
class ISceneNode;
class ISceneManager;
struct SViewFrustum;
} // namespace travik::scene

class CustomAnimator;

enum eCameraType : std::int32_t
{
    CAM_TYPE_MENU_TRANSITION = -2,
    CAM_TYPE_NONE = -1,
    CAM_TYPE_FREE = 0,
    CAM_TYPE_ANIMATED = 1,
    CAM_TYPE_FLY = 2,
    CAM_TYPE_RACE = 3,
    CAM_TYPE_FAR_VIEW = 4,
    CAM_TYPE_FREE_ABOVE = 5,
    CAM_TYPE_LOOK_AT_PLAYER = 6,
    CAM_TYPE_RACE_BLEND = 7,
    CAM_TYPE_LOOK_AT_PLAYER_2 = 8,
    CAM_TYPE_SCRIPT = 9,
};

enum eRaceCamState : std::int32_t
{
    RACECAM_NORMAL = 0,
    RACECAM_CRASH = 1,
    RACECAM_RACE_END = 2,
};

// A row of aCamPosData; 40 means none.
using eCamPositions = std::int32_t;
inline constexpr eCamPositions CAM_POSITION_NONE = 40;

class Camera
{
public:
    using vector3df = travik::core::vector3df;

    explicit Camera(CustomAnimator* animator = nullptr);
    virtual ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Life cycle and dispatch.
    void Camera_Create();
    void Camera_Init();
    void Camera_PreUpdate();
    void Camera_SetUp(eCameraType type, bool keepType, const char* nodeName, const char* animName,
                      const char* upNodeName, CustomAnimator* animator, const vector3df* position, bool loop);
    virtual void Camera_Update(int dt);

    // Node handling.
    travik::scene::ICameraSceneNode* GetCameraNode() const { return m_pCamNode; }
    travik::scene::ICameraSceneNode* Camera_CreateCam();
    void Camera_Clean();
    void Camera_FixFov();

    // True unless the box lies wholly outside the near-range view frustum.
    bool IsInViewFrustrum(const travik::core::aabbox3d<float>& box) const;
    // The same test against a given frustum: a cheap overlap with its box,
    // then per plane the box corner nearest the inside; a corner lying on a
    // plane counts as inside.
    static bool IsBoxInFrustum(const travik::scene::SViewFrustum& frustum, const travik::core::aabbox3d<float>& box);

    // Race chase camera.
    void Camera_UpdateRaceCam(int dt);
    void Camera_UpdateRaceEnd(int dt);
    void UpdateTilt(int dt);
    vector3df ComputeCameraShake(int dt);
    void SetRaceCamState(eRaceCamState state);
    void ResetCam();
    void SetCamPosConfigIndex(eCamPositions row);
    void InitCamSpring();

    // Crash camera.
    void Camera_InitCrashCamHQ(int car, int blendTime, bool useFocusNode, int otherCar);
    void Camera_UpdateCrashCamHQ(int dt);

    // Scripted camera.
    void Camera_ChangeScript(int index);
    void Camera_ChangeScript(const sCameraScriptInfo& point, eCamPositions blendFrom);
    void Camera_UpdateScript(int dt);

    // Free and fly cameras.
    void Camera_UpdateVecs();
    void Camera_Move(float side, float up, float forward);
    void Camera_Rotate(float pitch, float yaw, float roll);
    void Camera_UpdateFreeCamAxis(int dt, float moveSpeed, float turnSpeed);
    void Camera_UpdateFPSCam(int dt);
    void SetMoveFactor(float side, float forward);
    void SetCursorMove(int x, int y);

    // Keeps the camera node out of the mesh of the node named name below
    // root: a collision-response animator (ellipsoid radius, gravity per
    // frame, ellipsoid translation) over an octree of that mesh. True, and
    // nothing done, when there is no such node; false without a mesh. The
    // last argument is not used.
    bool AddCollisionAnimator(travik::scene::ISceneNode* root, const char* name, const vector3df& radius,
                              const vector3df& gravity, const vector3df& translation, float unused);

    // The race around the camera; the default world when none is given.
    void SetWorld(CameraWorld* world) { m_pWorld = world ? world : &CameraWorld::Default(); }
    CameraWorld& World() const { return *m_pWorld; }
    // The scene manager the node lives in: the game's unless set.
    void SetSceneManager(travik::scene::ISceneManager* manager) { m_pSceneManager = manager; }
    travik::scene::ISceneManager* GetSceneManager() const;
    // The track's camera points, for the scripted camera.
    void SetCameraScript(const CameraScript* script) { m_pScript = script; }

    static const vector3df DEFAULT_UP;
    static int s_pLastCamInfo;

    eCameraType m_type = CAM_TYPE_NONE;
    travik::scene::ICameraSceneNode* m_pCamNode = nullptr;
    travik::scene::ISceneNode* m_pUpNode = nullptr;
    // The animated camera's clip is not in its scene: nothing to play.
    bool m_animClipMissing = false;
    // A race cut-scene whose scene is not there (a track without the
    // extra scene): the race camera shows the player's car meanwhile, and
    // the cut-scene's end is told on the first update that moves time.
    bool m_cutSceneEndPending = false;
    CustomAnimator* m_pAnimator = nullptr;
    // The menu camera row in use, and the transition row played first.
    const sCameraInfo* m_pCamInfo = nullptr;
    const sCameraInfo* m_pTransitionInfo = nullptr;
    float m_roll = 0;
    vector3df m_freeSide{1, 0, 0};
    vector3df m_freeUp{0, 1, 0};
    vector3df m_freeForward{0, 0, 1};
    bool m_ownsCamNode = false;
    bool m_initPending = false;
    travik::core::quaternion m_orientation{0, 0, 0, 1};
    float m_speedFov = 0;
    vector3df m_nitroOffset;
    vector3df m_lookAtPoint;
    std::int32_t m_followedCar = 0;
    bool m_followTraffic = false;
    float m_driftYaw = 0;
    float m_driftShift = 0;
    std::int32_t m_shakeTimeLeft = 0;
    std::int32_t m_shakePeriod = 0;
    vector3df m_shakeOffset;
    vector3df m_shakeFrom;
    vector3df m_shakeTo;
    eCamPositions m_camPosConfigIndex = 3;
    eRaceCamState m_raceCamState = RACECAM_NORMAL;
    bool m_freeCamEnabled = false;

    bool m_crashFirstFrame = false;
    std::int32_t m_crashCar = 0;
    std::int32_t m_crashOtherCar = -1;
    std::int32_t m_crashTime = 0;
    std::int32_t m_crashBlendTime = 0;
    bool m_crashUseFocusNode = false;
    vector3df m_crashSide;
    vector3df m_crashUp;
    vector3df m_crashDir;
    float m_crashDistance = 0;
    float m_crashAngle = 0;
    float m_crashHeight = 0;
    float m_crashRoll = 0;
    float m_crashFov = 0;

    travik::core::vector2df m_moveFactor;
    travik::core::vector2df m_cursorMove;
    // The free look's touch drag, measured from the press point; 0 once the
    // finger is up.
    travik::core::vector2df m_drag;
    vector3df m_nextLookAtPos;
    bool m_scriptWrapped = false;
    bool m_scriptSlow = false;
    std::int32_t m_scriptIndex = 0;
    sCameraScriptInfo m_scriptInfo;
    float m_blendFov = 0;
    float m_blendRoll = 0;
    vector3df m_blendPos;
    vector3df m_blendTarget;
    std::uint8_t m_blendBytes[3] = {};
    std::int32_t m_blendDuration = -1;
    std::int32_t m_blendElapsed = -1;
    bool m_blendAdvance = false;
    bool m_blendFastTarget = false;
    bool m_hideCarPending = false;
    vector3df m_tiltFilter;
    float m_tilt = 0;
    float m_steerYaw = 0;
    float m_steerYawTarget = 0;
    Spring m_springDistance;
    Spring m_springLateral;
    Spring m_springHeight;
    float m_springImpulseScale[5] = {};

    // The player car's kicks to the springs (ICameraCar::TakeCameraJolts),
    // taken every race-camera frame whatever the sub-state.
    void TakeCarJolts();

private:
    // The collision animators added by AddCollisionAnimator, by the name of
    // their mesh node: adding again for a name replaces the earlier one, so
    // a page that opens many times over a kept camera node does not pile
    // them up.
    struct SCollisionAnimatorEntry
    {
        std::string name;
        boost::intrusive_ptr<travik::scene::ISceneNodeAnimator> animator;
    };
    std::vector<SCollisionAnimatorEntry> m_collisionAnimators;

    ICameraCar* FollowedCar() const;
    vector3df ChooseLookAtPosition() const;
    void StartPresetBlend(eCamPositions row, int duration);

    // Set while a script point sets the camera up: the set-up's own update
    // does not move on to the next point.
    bool m_scriptApplying = false;
    // The node in use stays allocated while the camera points at it, even
    // when the scene graph lets go of it first.
    boost::intrusive_ptr<travik::scene::ICameraSceneNode> m_camNodeHold;
    CameraWorld* m_pWorld = &CameraWorld::Default();
    travik::scene::ISceneManager* m_pSceneManager = nullptr;
    const CameraScript* m_pScript = nullptr;
};

// Each control type's two columns; the camera reads the first (1: the race
// camera rolls with the device tilt).
extern const std::int32_t CAR_CONTROLS_TYPE[4][2];
