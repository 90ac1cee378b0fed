/*
 * Keeps the process-wide name of the loaded scene and takes a scene apart at its end. The
 * constructor copies the name into a static buffer, cut to fit; the destructor puts the
 * placeholder back, then deletes the camera and detaches the nodes.
 */
#include "game/level/BaseScene.h"

#include "engine/scene/ISceneNode.h"

#include <cstdio>
#include <cstring>

char BaseScene::m_currentScene[NAME_SIZE] = "NO_LOADED_SCENE";
int BaseScene::m_currentTrack = -1;

BaseScene::BaseScene(const char* name) : m_isTrackScene(name != nullptr && std::strcmp(name, "TRACK_SCENE") == 0)
{
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", name ? name : "");
}

BaseScene::~BaseScene()
{
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", "NO_LOADED_SCENE");
    DeleteCamera(m_camera);
    m_camera = nullptr;
    if (m_lightNode != nullptr)
    {
        m_lightNode->remove();
    }
    // The animator must let go first, while the node it is taken off, the animation root or else
    // the scene root, is still held.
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
