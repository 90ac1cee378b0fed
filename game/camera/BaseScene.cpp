/*
 * Keeps the static name of the loaded scene in step with the object's life and passes menu and
 * frame events on to the camera. A reset that needs a new set-up runs Camera_Create at once,
 * whereas the end of a transition only raises a flag for the next ScenePreUpdate. As the name is
 * static, the old scene must be destroyed before the next is constructed, or its destructor
 * overwrites the new name.
 */
#include "game/camera/BaseScene.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "game/camera/Camera.h"

#include <cstdio>
#include <cstring>

char BaseScene::m_currentScene[NAME_SIZE] = "NO_LOADED_SCENE";
int BaseScene::m_currentTrack = -1;

BaseScene::BaseScene(const char* name) : m_isTrackScene(name != nullptr && std::strcmp(name, "TRACK_SCENE") == 0)
{
    // A null name is stored as an empty string, and one over 255 characters is cut.
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", name ? name : "");
}

BaseScene::~BaseScene()
{
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", "NO_LOADED_SCENE");
    // The camera holds a raw pointer to m_animator, so it goes before the animator is reset.
    DeleteCamera(m_camera);
    m_camera = nullptr;
    if (m_lightNode != nullptr)
    {
        m_lightNode->remove();
    }
    if (m_animator)
    {
        m_animator->removeAnimator(m_animationRoot ? m_animationRoot.get() : m_sceneRoot);
        m_animator.reset();
    }
    for (travik::scene::ISceneNode* node : {m_cameraChildNode, m_sceneRoot, m_extraNode2})
    {
        if (node != nullptr)
        {
            node->remove();
        }
    }
    if (m_animationRoot)
    {
        m_animationRoot->remove();
        m_animationRoot.reset();
    }
    if (m_extraNode1)
    {
        m_extraNode1->remove();
        m_extraNode1.reset();
    }
}

// The scene's camera operations.
void BaseScene::DeleteCamera(Camera* camera)
{
    delete camera;
}

void BaseScene::SceneCreateCamera()
{
    delete m_camera;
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
    // Row 0 counts as no camera row: with index 0 even a forced reset changes nothing.
    if (index <= 0 || !row)
        return;
    const bool fromCutScene = row->nodeName && std::strcmp(row->nodeName, "getCSCamFromScript") == 0;
    if (force || m_camera->m_pCamInfo != row || fromCutScene)
        m_camera->Camera_Create();
    if (m_cameraChildNode)
        if (travik::scene::ICameraSceneNode* node = m_camera->GetCameraNode())
            node->addChild(m_cameraChildNode);
}

void BaseScene::OnTransitionCamAnimEnd()
{
    if (m_camera)
        m_camera->m_initPending = true;
}
