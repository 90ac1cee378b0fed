// The scripted camera: the track's camera points one after the other, with
// a screen fade before each cut.
#include "game/camera/Camera.h"

#include "engine/scene/ICameraSceneNode.h"
#include "game/base/GameConstants.h"
#include "game/camera/CameraScriptObject.h"
#include "game/camera/FadeEffect.h"
#include "game/level/CustomAnimator.h"
#include "game/level/SceneObjectManager.h"

void Camera::Camera_ChangeScript(int index)
{
    // A script given to the camera, else the loaded level's camera points
    // (looked up each time: the level and its points go with the track).
    const CameraScript* script = m_pScript ? m_pScript : CameraScriptObject::Current();
    const sCameraScriptInfo* point = script && index >= 0 ? script->GetCameraScript(static_cast<unsigned>(index))
                                                          : nullptr;
    if (!point)
    {
        // Past the last point: again from point 2 in slow motion, or from
        // point 0 for a script of fewer than three points.
        m_scriptWrapped = m_scriptSlow = true;
        m_scriptIndex = 2;
        point = script ? script->GetCameraScript(2) : nullptr;
        if (!point)
        {
            m_scriptIndex = 0;
            point = script ? script->GetCameraScript(0) : nullptr;
        }
        if (!point)
            return;
    }
    else
    {
        m_scriptIndex = index;
    }
    eCamPositions row = CAM_POSITION_NONE;
    if (m_scriptInfo.blendFrom == -1)
        row = m_scriptInfo.kind == 1 ? m_scriptInfo.camPos : CAM_POSITION_NONE;
    else
        row = point->blendFrom;
    // The point may be freed with the level while it is applied: copy first.
    const sCameraScriptInfo copy = *point;
    Camera_ChangeScript(copy, row);
}

void Camera::Camera_ChangeScript(const sCameraScriptInfo& point, eCamPositions blendFrom)
{
    m_scriptInfo = point;
    if (m_scriptSlow)
        m_scriptInfo.duration *= 2;
    const bool applying = m_scriptApplying;
    m_scriptApplying = true;
    switch (point.kind)
    {
    case 0:
        Camera_SetUp(CAM_TYPE_LOOK_AT_PLAYER, false, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        break;
    case 1:
        SetCamPosConfigIndex(point.camPos);
        if (blendFrom != CAM_POSITION_NONE && blendFrom >= 0 && blendFrom < CAM_POSITION_COUNT)
            StartPresetBlend(blendFrom, static_cast<int>(point.blendFraction * static_cast<float>(point.duration)));
        Camera_SetUp(CAM_TYPE_RACE, false, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        break;
    case 2:
        Camera_SetUp(CAM_TYPE_ANIMATED, false, "PreviewCam_node", m_scriptInfo.name.c_str(), nullptr, m_pAnimator,
                     nullptr, false);
        break;
    case 3:
        // A camera of the first extra scene, played once.
        if (SceneObjectManager* objects = SceneObjectManager::Peek())
            objects->ExtraBDAEChangeCam(0, m_scriptInfo.name.c_str(), false, true);
        break;
    default:
        // Kind 4 shows nothing.
        break;
    }
    m_scriptApplying = applying;
}

void Camera::Camera_UpdateScript(int dt)
{
    int left = 0;
    switch (m_scriptInfo.kind)
    {
    case 0:
        if (ICameraCar* player = World().GetCar(0, false); player && m_pCamNode)
            m_pCamNode->setTarget(player->GetPosition());
        left = m_scriptInfo.duration;
        m_scriptInfo.duration -= dt;
        break;
    case 1:
        Camera_UpdateRaceCam(dt);
        left = m_scriptInfo.duration;
        m_scriptInfo.duration -= dt;
        break;
    case 2:
        // The preview animation runs as long as its clip; without the
        // scene's animator the point's own time stands in.
        if (m_pAnimator)
        {
            left = m_pAnimator->getTimeLeft();
        }
        else
        {
            left = m_scriptInfo.duration;
            m_scriptInfo.duration -= dt;
        }
        break;
    case 3:
        left = m_scriptInfo.duration;
        m_scriptInfo.duration -= dt;
        break;
    default:
        break;
    }
    if (m_scriptApplying)
        return;
    if (left <= 200)
    {
        FadeEffect* fade = World().GetFade();
        if (fade && (fade->m_state == FadeEffect::FADE_IDLE || fade->m_state == FadeEffect::FADE_WAITING))
            fade->fade(0, left, 1, false);
    }
    if (left <= 0)
        Camera_ChangeScript(m_scriptIndex + 1);
}
