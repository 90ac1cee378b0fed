#pragma once

#include "engine/core/IReferenceCounted.h"

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class ISceneManager;

// Picking and collision queries against a scene manager's tree. Only its
// construction exists so far: the scene manager creates and owns one.
class CSceneCollisionManager : public IReferenceCounted
{
public:
    CSceneCollisionManager(ISceneManager* sceneManager, video::IVideoDriver* driver)
        : m_sceneManager(sceneManager), m_driver(driver)
    {
    }

    ISceneManager* getSceneManager() const { return m_sceneManager; }
    video::IVideoDriver* getVideoDriver() const { return m_driver; }

private:
    ISceneManager* m_sceneManager;
    video::IVideoDriver* m_driver;
};

} // namespace travik::scene
