// The base of the game's 3D scenes (the menu scene and the track scene): the
// name of the loaded scene and the last track built (which the game states
// compare to decide whether to load), the paused flag, the camera, the
// scene's nodes and animator, and the per-frame hooks that the scenes fill
// in. The scene owns its camera, so it lives with the cameras, above the
// level objects.
#pragma once

#include "engine/core/math/vector3d.h"
#include "game/level/CustomAnimator.h"

#include <boost/intrusive_ptr.hpp>

#include <memory>

class Camera;
class RaceCar;
namespace travik::scene
{
class ISceneNode;
}

class BaseScene
{
public:
    // Makes the name the loaded scene's; the track-scene flag is set for
    // "TRACK_SCENE" exactly.
    explicit BaseScene(const char* name);
    // The loaded scene's name goes back to "NO_LOADED_SCENE"; the camera is
    // destroyed (a subclass that deletes it first sets it null); then the
    // light node goes, the animator comes off the animation root (else the scene
    // root), the camera child, scene root and extra node 2 leave the scene,
    // and the animation root and extra node 1 are released.
    virtual ~BaseScene();
    BaseScene(const BaseScene&) = delete;
    BaseScene& operator=(const BaseScene&) = delete;

    virtual void Update(int) {}
    // The camera's pending set-up (after a transition animation) runs.
    virtual void ScenePreUpdate(int);
    virtual void SceneUpdate(int) {}
    virtual void SceneUpdateAudio(int) {}
    // Sets the camera up for the new menu (SceneResetCamera).
    virtual void SceneOnMenuReset(bool force);
    // Replaces the camera by a new one over the scene's animator. Not
    // virtual: a scene whose camera needs more hides it with its own.
    void SceneCreateCamera();
    // With a camera row for the current menu: the camera is set up anew when
    // forced, when it is on another row, or when the row takes its camera
    // from the running cut-scene; then the camera child node hangs under the
    // camera's node. Nothing without a camera.
    virtual void SceneResetCamera(bool force);
    virtual void SceneOnTouch(int, int, int, int) {}
    virtual travik::core::vector3df GetSunPosition() const { return {0, 0, 0}; }
    virtual RaceCar* GetCar(int) const { return nullptr; }
    virtual RaceCar* GetCarByRank(int) const { return nullptr; }
    virtual int GetCarCount() const { return 0; }
    virtual int GetDisabledCarCount() const { return 0; }
    virtual void* GetTrafficCar(int) const { return nullptr; }
    virtual int GetTrafficCount() const { return -1; }
    virtual void OnTransitionCamAnimBegin() {}
    // The camera sets up its destination row at the next ScenePreUpdate.
    virtual void OnTransitionCamAnimEnd();

    bool IsTrackScene() const { return m_isTrackScene; }

    Camera* m_camera = nullptr;
    bool m_paused = false;

    // Set by the subclasses.
    travik::scene::ISceneNode* m_cameraChildNode = nullptr;
    travik::scene::ISceneNode* m_sceneRoot = nullptr;
    boost::intrusive_ptr<travik::scene::ISceneNode> m_animationRoot;
    boost::intrusive_ptr<travik::scene::ISceneNode> m_extraNode1;
    travik::scene::ISceneNode* m_extraNode2 = nullptr;
    std::unique_ptr<CustomAnimator> m_animator;
    travik::scene::ISceneNode* m_lightNode = nullptr;
    bool m_flag = false;
    int m_reserved = 1;

    static constexpr int NAME_SIZE = 256;
    static char m_currentScene[NAME_SIZE];
    static int m_currentTrack;

private:
    // Defined with the camera operations.
    static void DeleteCamera(Camera* camera);

    bool m_isTrackScene = false;
};
