#include "game/level/BaseScene.h"

#include <cstdio>

char BaseScene::m_currentScene[NAME_SIZE] = "NO_LOADED_SCENE";
int BaseScene::m_currentTrack = -1;

BaseScene::BaseScene(const char* name)
{
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", name ? name : "");
}

BaseScene::~BaseScene()
{
    std::snprintf(m_currentScene, sizeof m_currentScene, "%s", "NO_LOADED_SCENE");
}
