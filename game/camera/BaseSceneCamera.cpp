// The scene's camera operations (declared with BaseScene in game/level).
#include "engine/scene/ICameraSceneNode.h"
#include "game/camera/Camera.h"
#include "game/level/BaseScene.h"

#include <cstring>

void BaseScene::DeleteCamera(Camera* camera)
{
    delete camera;
}

void BaseScene::SceneCreateCamera()
{
    delete m_camera;
    // Cleared before the allocation, so that a throwing new leaves null and not a dangling
    // pointer.
    m_camera = nullptr;
    m_camera = new Camera(m_animator.get());
}

void BaseScene::ScenePreUpdate(int)
{
    if (m_camera)
        m_camera->Camera_PreUpdate();
}

void BaseScene::SceneOnMenuReset(bool force)
{
    SceneResetCamera(force);
}

void BaseScene::SceneResetCamera(bool force)
{
    if (!m_camera)
        return;
    const int index = m_camera->World().GetMenuCameraRowIndex();
    const sCameraInfo* row = GetMenuCameraRow(index);
    if (index <= 0 || !row)
        return;
    // The row pointer stays equal when another cut-scene runs, so such a row is set up again on
    // every reset.
    const bool fromCutScene = row->nodeName && std::strcmp(row->nodeName, "getCSCamFromScript") == 0;
    if (force || m_camera->m_pCamInfo != row || fromCutScene)
        m_camera->Camera_Create();
    // Comes after Camera_Create, which may have replaced the node the child hung under.
    if (m_cameraChildNode)
        if (travik::scene::ICameraSceneNode* node = m_camera->GetCameraNode())
            node->addChild(m_cameraChildNode);
}

void BaseScene::OnTransitionCamAnimEnd()
{
    // Camera_Create clears this flag, so a set-up before the next ScenePreUpdate replaces the
    // pending one.
    if (m_camera)
        m_camera->m_initPending = true;
}
