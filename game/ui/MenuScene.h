// The 3D scene of a menu, in its first form: it makes the scene file the
// loaded scene, shows the loading screen while it builds and has its camera.
// Loading the file's nodes comes with the menus.
#pragma once

#include "game/level/BaseScene.h"

class MenuScene : public BaseScene
{
public:
    explicit MenuScene(const char* fileName);
    ~MenuScene() override;
    // Replaces the scene's camera by a new one.
    void SceneCreateCamera();
};
