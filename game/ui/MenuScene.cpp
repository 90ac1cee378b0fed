#include "game/ui/MenuScene.h"

#include "game/base/GameTrace.h"
#include "game/camera/Camera.h"
#include "game/states/Loading.h"

#include <string>

MenuScene::MenuScene(const char* fileName) : BaseScene(fileName)
{
    if (GameTrace::Active())
        GameTrace::Note(std::string("MenuScene::MenuScene ") + (fileName ? fileName : ""));
    Loading::DisplayFrame();
}

MenuScene::~MenuScene()
{
    delete m_camera;
}

void MenuScene::SceneCreateCamera()
{
    delete m_camera;
    m_camera = new Camera;
}
