#include "game/camera/Camera.h"

#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/fx/CustomSceneManager.h"
#include "game/level/CustomAnimator.h"
#include "game/level/NavLineManager.h"

#include <cstring>
#include <cmath>
#include <vector>

using travik::core::vector3df;

const vector3df Camera::DEFAULT_UP(0.0f, 1.0f, 0.0f);
int Camera::s_pLastCamInfo = 0;

namespace
{
// A row naming this node takes its names from the running cut-scene.
constexpr const char* CUT_SCENE_CAMERA = "getCSCamFromScript";
constexpr int SFX_MENU_WHOOSH_FORWARD = 626;
constexpr int SFX_MENU_WHOOSH_BACKWARD = 627;
} // namespace

const std::int32_t CAR_CONTROLS_TYPE[4][2] = {{1, 2}, {1, 0}, {2, 2}, {0, 2}};

const GamePadManager* CameraWorld::GetGamePad() const
{
    return Game::s_pInstance;
}

namespace
{
// The game's own world, installed by the folder that implements it; zero
// before any dynamic initialisation runs.
CameraWorld* g_gameWorld = nullptr;
} // namespace

CameraWorld& CameraWorld::Default()
{
    static CameraWorld neutral;
    return g_gameWorld != nullptr ? *g_gameWorld : neutral;
}

void CameraWorld::SetDefault(CameraWorld* world)
{
    g_gameWorld = world;
}

Camera::Camera(CustomAnimator* animator) : m_pAnimator(animator) {}

Camera::~Camera()
{
    // Only our own node stops being the active camera: a camera that never
    // set one up leaves the scene manager alone.
    if (m_pCamNode)
    {
        travik::scene::ISceneManager* manager = GetSceneManager();
        if (manager && manager->getActiveCamera() == m_pCamNode)
            manager->setActiveCamera(nullptr);
    }
    Camera_Clean();
}

travik::scene::ISceneManager* Camera::GetSceneManager() const
{
    if (m_pSceneManager)
        return m_pSceneManager;
    return Game::s_pInstance ? static_cast<travik::scene::ISceneManager*>(Game::s_pInstance->GetSceneManager())
                             : nullptr;
}

void Camera::Camera_Create()
{
    m_scriptInfo = sCameraScriptInfo();
    m_moveFactor = {0, 0};
    m_cursorMove = {0, 0};
    m_orientation = travik::core::quaternion(0, 0, 0, 1);
    m_tiltFilter = {};
    m_tilt = 0;
    m_steerYaw = 0;
    m_steerYawTarget = 0;
    m_speedFov = 0;
    m_followedCar = 0;
    m_followTraffic = false;
    m_raceCamState = RACECAM_NORMAL;
    m_lookAtPoint = {};
    m_scriptIndex = 0;
    m_scriptWrapped = false;
    m_scriptSlow = false;
    m_initPending = false;
    m_freeCamEnabled = true;
    Camera_Clean();
    Camera_Init();
}

void Camera::Camera_Init()
{
    const int rowIndex = World().GetMenuCameraRowIndex();
    m_pCamInfo = GetMenuCameraRow(rowIndex);
    // Entering a view from another plays the transition between them first.
    m_pTransitionInfo = m_pCamInfo ? m_pCamInfo->GetTransition(s_pLastCamInfo) : nullptr;
    if (m_pTransitionInfo)
        m_pCamInfo = m_pTransitionInfo;
    m_roll = 0;
    m_blendElapsed = m_blendDuration = -1;
    // A menu without a camera row keeps the camera it has.
    if (!m_pCamInfo)
        return;
    m_type = static_cast<eCameraType>(m_pCamInfo->type);
    s_pLastCamInfo = rowIndex;
    Camera_SetUp(m_type, false, m_pCamInfo->nodeName, m_pCamInfo->animName, m_pCamInfo->upNodeName, m_pAnimator,
                 nullptr, m_pCamInfo->setUpFlag != 0);
}

void Camera::Camera_PreUpdate()
{
    if (!m_initPending)
        return;
    Camera_Init();
    m_initPending = false;
}

travik::scene::ICameraSceneNode* Camera::Camera_CreateCam()
{
    travik::scene::ISceneManager* manager = GetSceneManager();
    travik::scene::ISceneNode* root = manager ? manager->getRootSceneNode() : nullptr;
    if (!root)
        return nullptr;
    auto* node = new travik::scene::CCameraSceneNode(-1, {0, 0, 0}, {0, 0, 100}, false);
    root->addChild(node);
    node->setSceneManager(manager);
    node->drop();
    node->setName("createdCam");
    m_ownsCamNode = true;
    return node;
}

void Camera::Camera_Clean()
{
    if (m_ownsCamNode && m_pCamNode)
    {
        travik::scene::ISceneManager* manager = GetSceneManager();
        if (manager && manager->getActiveCamera() == m_pCamNode)
            manager->setActiveCamera(nullptr);
        m_pCamNode->remove();
    }
    m_ownsCamNode = false;
    m_pCamNode = nullptr;
    m_camNodeHold = nullptr;
}

void Camera::Camera_FixFov()
{
    if (!m_pCamNode)
        return;
    m_pCamNode->setFarValue(DeviceConfig::DEFAULT_FAR_CLIP_FIXED);
    travik::scene::ISceneManager* manager = GetSceneManager();
    travik::video::IVideoDriver* driver = manager ? manager->getVideoDriver() : nullptr;
    const travik::video::IRenderTarget* target = driver ? driver->getCurrentRenderTarget() : nullptr;
    if (target && target->getSize().height != 0)
        m_pCamNode->setAspectRatio(static_cast<float>(target->getSize().width) /
                                   static_cast<float>(target->getSize().height));
}

void Camera::Camera_SetUp(eCameraType type, bool keepType, const char* nodeName, const char* animName,
                          const char* upNodeName, CustomAnimator* animator, const vector3df* position, bool loop)
{
    Camera_Clean();
    m_cutSceneEndPending = false;
    float farValue = DeviceConfig::DEFAULT_FAR_CLIP_FIXED;
    const float nearValue = DeviceConfig::s_nearClipDistance;
    if (keepType)
        m_type = type;
    travik::scene::ISceneManager* manager = GetSceneManager();
    switch (type)
    {
    case CAM_TYPE_FREE:
        m_pCamNode = Camera_CreateCam();
        if (m_pCamNode)
            m_pCamNode->setUpVector(DEFAULT_UP);
        Camera_UpdateVecs();
        break;
    case CAM_TYPE_FLY:
        m_pCamNode = Camera_CreateCam();
        break;
    case CAM_TYPE_RACE_BLEND:
        m_type = CAM_TYPE_RACE;
        [[fallthrough]];
    case CAM_TYPE_RACE:
        m_pCamNode = Camera_CreateCam();
        if (const float clip = World().GetGameplayFarClip(); clip > 0)
            farValue = clip;
        if (m_pCamNode)
            m_pCamNode->setFOV(1.2217305f);
        ResetCam();
        break;
    case CAM_TYPE_FAR_VIEW:
        m_pCamNode = Camera_CreateCam();
        farValue = 20000.0f;
        break;
    case CAM_TYPE_FREE_ABOVE:
        m_pCamNode = Camera_CreateCam();
        if (m_pCamNode)
        {
            m_pCamNode->setUpVector(DEFAULT_UP);
            m_pCamNode->setPosition({0, 1000, 0});
        }
        Camera_UpdateVecs();
        farValue = 100000.0f;
        break;
    case CAM_TYPE_LOOK_AT_PLAYER:
    case CAM_TYPE_LOOK_AT_PLAYER_2:
    {
        vector3df place;
        if (position)
        {
            place = *position;
        }
        else if (m_nextLookAtPos != vector3df())
        {
            place = m_nextLookAtPos;
            m_nextLookAtPos = {};
        }
        else
        {
            place = ChooseLookAtPosition();
        }
        m_pCamNode = Camera_CreateCam();
        if (m_pCamNode)
        {
            m_pCamNode->setPosition(place);
            m_pCamNode->setFOV(0.87266463f);
        }
        break;
    }
    case CAM_TYPE_SCRIPT:
        m_scriptWrapped = false;
        m_scriptSlow = false;
        Camera_ChangeScript(0);
        // The point set the node up and updated it already.
        return;
    case CAM_TYPE_MENU_TRANSITION:
    case CAM_TYPE_ANIMATED:
    {
        if (type == CAM_TYPE_MENU_TRANSITION)
        {
            const int row = m_pTransitionInfo ? m_pTransitionInfo->GetRowIndex() : -1;
            if (row == 16 || row == 17 || row == 20 || row == 22)
                World().PlayMenuSound(SFX_MENU_WHOOSH_FORWARD);
            else if (row == 21 || row == 23 || row == 26)
                World().PlayMenuSound(SFX_MENU_WHOOSH_BACKWARD);
            World().OnTransitionCamAnimBegin();
        }
        if (!animator)
            animator = m_pAnimator;
        // The names of the running cut-scene, when the row asks for them.
        const bool cutScene = nodeName && std::strcmp(nodeName, CUT_SCENE_CAMERA) == 0;
        if (cutScene)
        {
            const char* sceneNode = nullptr;
            const char* sceneAnim = nullptr;
            const char* sceneUp = nullptr;
            CustomAnimator* sceneAnimator = nullptr;
            World().GetCutSceneCamera(sceneNode, sceneAnim, sceneUp, sceneAnimator);
            if (sceneNode)
            {
                nodeName = sceneNode;
                animName = sceneAnim;
            }
            upNodeName = sceneUp;
            if (sceneAnimator)
                animator = sceneAnimator;
        }
        // The node is the named one's first database camera (the scene's
        // first one without a name), or one of ours.
        travik::scene::ISceneNode* found = nullptr;
        if (manager)
        {
            travik::scene::ISceneNode* start = nodeName ? manager->getSceneNodeFromName(nodeName) : nullptr;
            if (!nodeName || start)
                found = manager->getSceneNodeFromType(travik::scene::ESNT_DAE_CAMERA, start);
        }
        m_animClipMissing = !(nodeName && animator && animName && animator->hasAnimation(animName));
        // A race's cut-scene without its scene's camera has nothing to
        // show: the race camera follows the player's car instead and the
        // cut-scene ends at once (on the next update), so that the race
        // pages go on as after a played one.
        if (cutScene && !found && World().GetRaceKind() != 0)
        {
            Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
            m_cutSceneEndPending = true;
            return;
        }
        if (nodeName && animator && animName)
            animator->setAnimation(animName, loop, false);
        m_pCamNode = static_cast<travik::scene::ICameraSceneNode*>(found);
        if (!m_pCamNode)
            m_pCamNode = Camera_CreateCam();
        Camera_FixFov();
        m_pUpNode = upNodeName && manager ? manager->getSceneNodeFromName(upNodeName) : nullptr;
        if (const float clip = World().GetGameplayFarClip(); clip > 0)
            farValue = clip;
        break;
    }
    default:
        break;
    }
    m_camNodeHold = m_pCamNode;
    if (m_pCamNode)
    {
        m_pCamNode->setNearValue(nearValue);
        m_pCamNode->setFarValue(farValue);
        if (manager)
        {
            manager->notifyVisibilityChanged();
            manager->setActiveCamera(m_pCamNode);
        }
        m_pCamNode->updateAbsolutePosition(true);
    }
    Camera_Update(0);
}

void Camera::Camera_Update(int dt)
{
    switch (m_type)
    {
    case CAM_TYPE_FREE:
        Camera_UpdateFreeCamAxis(dt, 0.3f, 0.2f);
        break;
    case CAM_TYPE_FREE_ABOVE:
        Camera_UpdateFreeCamAxis(dt, 30.0f, 0.2f);
        break;
    case CAM_TYPE_ANIMATED:
    case CAM_TYPE_MENU_TRANSITION:
    {
        CustomAnimator* animator = m_pAnimator;
        if (m_pCamInfo && m_pCamInfo->nodeName && std::strcmp(m_pCamInfo->nodeName, CUT_SCENE_CAMERA) == 0)
        {
            const char* unusedNode = nullptr;
            const char* unusedAnim = nullptr;
            const char* unusedUp = nullptr;
            CustomAnimator* sceneAnimator = nullptr;
            World().GetCutSceneCamera(unusedNode, unusedAnim, unusedUp, sceneAnimator);
            if (sceneAnimator)
                animator = sceneAnimator;
        }
        if (m_pUpNode && m_pCamNode)
            m_pCamNode->setUpVector(m_pUpNode->getAbsolutePosition() - m_pCamNode->getAbsolutePosition());
        // Last: the state told of the end may set the camera up anew. A
        // transition whose clip its scene lacks has nothing to play: it
        // ends on the first frame after its set-up (not inside it, while
        // the menu change that began it still runs) rather than leaving the
        // menus waiting for it.
        if ((animator && animator->isAnimEnded()) ||
            (m_animClipMissing && m_type == CAM_TYPE_MENU_TRANSITION && dt > 0))
            World().OnCamAnimEnd(m_type == CAM_TYPE_MENU_TRANSITION);
        break;
    }
    case CAM_TYPE_FLY:
        Camera_UpdateFPSCam(dt);
        break;
    case CAM_TYPE_RACE:
    case CAM_TYPE_RACE_BLEND:
        // A cut-scene that had nothing to play ends now (the state told may
        // set the camera up anew: nothing of this update follows then).
        if (m_cutSceneEndPending && dt > 0)
        {
            m_cutSceneEndPending = false;
            World().OnCamAnimEnd(false);
            if (m_type != CAM_TYPE_RACE && m_type != CAM_TYPE_RACE_BLEND)
                break;
        }
        // The car kicks the springs whatever the sub-state (the race camera
        // takes the kicks itself, as scripted points run it too).
        if (m_raceCamState != RACECAM_NORMAL)
            TakeCarJolts();
        if (m_raceCamState == RACECAM_NORMAL)
            Camera_UpdateRaceCam(dt);
        else if (m_raceCamState == RACECAM_CRASH)
            Camera_UpdateCrashCamHQ(dt);
        else if (m_raceCamState == RACECAM_RACE_END)
            Camera_UpdateRaceEnd(dt);
        UpdateTilt(dt);
        break;
    case CAM_TYPE_LOOK_AT_PLAYER:
    case CAM_TYPE_LOOK_AT_PLAYER_2:
        if (m_pCamNode)
        {
            m_pCamNode->setFOV(0.87266463f);
            if (ICameraCar* player = World().GetCar(0, false))
                m_pCamNode->setTarget(player->GetPosition());
        }
        break;
    case CAM_TYPE_SCRIPT:
        Camera_UpdateScript(dt);
        break;
    default:
        break;
    }
}

ICameraCar* Camera::FollowedCar() const
{
    return World().GetCar(m_followedCar, m_followTraffic);
}

vector3df Camera::ChooseLookAtPosition() const
{
    // Walking the centre route forward from the point nearest the player, the
    // camera-spline points of each route point are drawn at random until one
    // lies more than 50 units from the player; one more draw among the
    // points still in that list gives the place. A route whose points are all
    // near the player ends the walk after one pass, on the farthest point
    // drawn.
    ICameraCar* player = World().GetCar(0, false);
    NavLineManager* lines = NavLineManager::Peek();
    if (!player || !lines)
        return {};
    const NavLine* route = lines->GetNavLine(0);
    const NavLine* cameraLine = lines->GetNavLine(1);
    if (!route || !cameraLine || route->m_points.empty() || cameraLine->m_points.empty())
        return {};
    const vector3df car = player->GetPosition();
    const int cameraCount = static_cast<int>(cameraLine->m_points.size());
    const int routeCount = static_cast<int>(route->m_points.size());
    int index = lines->GetClosestPointIndexToPos(0, car);
    vector3df farthest;
    float farthestDistance = -1.0f;
    for (int step = 0; step < routeCount; ++step)
    {
        index = (index + 1) % routeCount;
        if (index < 0 || static_cast<std::size_t>(index) >= route->m_cameraPointsNear.size())
            continue;
        std::vector<int> candidates = route->m_cameraPointsNear[static_cast<std::size_t>(index)];
        std::erase_if(candidates, [cameraCount](int point) { return point < 0 || point >= cameraCount; });
        while (!candidates.empty())
        {
            const int drawn = getRand(0, static_cast<int>(candidates.size()) - 1);
            const vector3df& point = cameraLine->m_points[static_cast<std::size_t>(candidates[drawn])];
            const float distance = point.getDistanceFromSQ(car);
            if (distance > 2500.0f)
            {
                const int chosen = getRand(0, static_cast<int>(candidates.size()) - 1);
                return cameraLine->m_points[static_cast<std::size_t>(candidates[chosen])];
            }
            if (distance > farthestDistance)
            {
                farthestDistance = distance;
                farthest = point;
            }
            candidates.erase(candidates.begin() + drawn);
        }
    }
    return farthest;
}

bool Camera::IsInViewFrustrum(const travik::core::aabbox3d<float>& box) const
{
    auto* manager = dynamic_cast<CustomSceneManager*>(GetSceneManager());
    if (!manager)
        return true;
    return IsBoxInFrustum(manager->getViewFrustum(CULL_NEAR_RANGE), box);
}

bool Camera::IsBoxInFrustum(const travik::scene::SViewFrustum& frustum, const travik::core::aabbox3d<float>& box)
{
    const auto& area = frustum.boundingBox;
    if (box.maxEdge.x < area.minEdge.x || box.minEdge.x > area.maxEdge.x || box.maxEdge.y < area.minEdge.y ||
        box.minEdge.y > area.maxEdge.y || box.maxEdge.z < area.minEdge.z || box.minEdge.z > area.maxEdge.z)
        return false;
    for (const auto& plane : frustum.planes)
    {
        const vector3df corner(plane.normal.x >= 0 ? box.minEdge.x : box.maxEdge.x,
                               plane.normal.y >= 0 ? box.minEdge.y : box.maxEdge.y,
                               plane.normal.z >= 0 ? box.minEdge.z : box.maxEdge.z);
        if (plane.normal.dotProduct(corner) + plane.d > 0)
            return false;
    }
    return true;
}
