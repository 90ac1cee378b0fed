// The 3D scene behind the menus and the garage. It loads the menu's scene
// file, drops the file's lights, merges every top-level object whose name
// lacks "_node" into one batched grid, keeps the "_node" objects as nodes
// found by name, plays the file's clips on the scene's animator (the menu
// cameras and the transitions between them), lights everything with one directional light re-aimed from
// the camera every frame, turns the global fog off (a race's track sets its
// own), and lets up to four selectable objects of the
// current menu be picked by a touch's release, except during a camera
// transition between menus.
#pragma once

#include "game/car/MenuSceneTables.h"

#include "engine/core/math/vector3d.h"
#include "game/camera/BaseScene.h"

namespace travik::scene
{
class ISceneNode;
class CLightSceneNode;
} // namespace travik::scene

// The 3D objects of the menus that a touch can pick are the records of the
// race tables (game/car/MenuSceneTables.h).
constexpr int SELECTABLE_CONFIG_COUNT = 4;
// Per selectable configuration of a menu, the records of its four slots (0 none).
extern int aSOConfigData[SELECTABLE_CONFIG_COUNT][4];

class MenuScene : public BaseScene
{
public:
    // Picks an object: whether the touch's ray hits the node (or, with
    // children set, one of its direct children). Registration tells the
    // picker which nodes it may be asked about. The game's ray-cast manager
    // picks unless a test sets other functions.
    struct Picker
    {
        bool (*isObjectClicked)(int x, int y, travik::scene::ISceneNode* node, bool children) = nullptr;
        void (*registerNode)(travik::scene::ISceneNode* node) = nullptr;
        void (*unregisterNode)(travik::scene::ISceneNode* node) = nullptr;
    };
    static Picker s_picker;

    explicit MenuScene(const char* fileName);
    ~MenuScene() override;

    void SceneUpdate(int dt) override;
    void SceneOnMenuReset(bool force) override;
    void SceneOnTouch(int kind, int x, int y, int touchId) override;
    void OnTransitionCamAnimBegin() override;
    void OnTransitionCamAnimEnd() override;
    void SetUpSelectableObjects();

    // The file's root, the batch grid and the light (also the base's scene
    // root, extra node 2 and light node, which the base removes).
    travik::scene::ISceneNode* m_rootNode = nullptr;
    travik::scene::ISceneNode* m_batchNode = nullptr;
    travik::scene::CLightSceneNode* m_lightNode = nullptr;

    sSelectableObject* m_selectableObjects[4] = {};
    bool m_selectionEnabled = true;
    travik::core::vector3d<float> m_lightOffset;

private:
    // The light's rotation that turns (0, 0, 1) onto the direction.
    void aimLight(const travik::core::vector3d<float>& direction);
};
