// The game's camera controller, in its first form: one per 3D scene, advanced
// once a frame. Its camera types and presets come with the cameras.
#pragma once

namespace travik::scene
{
class ICameraSceneNode;
}

class Camera
{
public:
    virtual ~Camera() = default;
    virtual void Camera_Update(int dt)
    {
        m_elapsed += dt;
        ++m_updates;
    }
    travik::scene::ICameraSceneNode* GetCameraNode() const { return m_node; }

    travik::scene::ICameraSceneNode* m_node = nullptr;
    int m_elapsed = 0;
    int m_updates = 0;
};
