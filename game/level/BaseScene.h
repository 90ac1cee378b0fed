// The base of the game's 3D scenes (the menu scene and the track scene), in
// its first form: the name of the loaded scene, the last track built, the
// paused flag, the camera, and the per-frame hooks that the scenes fill in.
#pragma once

class Camera;
class RaceCar;

class BaseScene
{
public:
    // Makes the name the loaded scene's.
    explicit BaseScene(const char* name);
    // The loaded scene's name goes back to "NO_LOADED_SCENE".
    virtual ~BaseScene();
    BaseScene(const BaseScene&) = delete;
    BaseScene& operator=(const BaseScene&) = delete;

    virtual void ScenePreUpdate(int) {}
    virtual void SceneUpdate(int) {}
    virtual void SceneUpdateAudio(int) {}
    virtual void SceneOnMenuReset(bool) {}
    virtual void SceneOnTouch(int, int, int, int) {}
    virtual void OnTransitionCamAnimEnd() {}
    virtual RaceCar* GetCar(int) const { return nullptr; }
    virtual int GetCarCount() const { return 0; }
    virtual int GetDisabledCarCount() const { return 0; }

    Camera* m_camera = nullptr;
    bool m_paused = false;

    static constexpr int NAME_SIZE = 256;
    static char m_currentScene[NAME_SIZE];
    static int m_currentTrack;
};
