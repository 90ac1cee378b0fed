#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/triangle3d.h"
#include "engine/core/memory/SAllocator.h"

#include <vector>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class ICameraSceneNode;
class ISceneManager;
class ITriangleSelector;

// Picking queries against a scene manager's tree: the world ray under a
// screen position and the first triangle of a selector that a segment
// meets. The scene manager creates and owns one. Queries share one scratch
// triangle list: main thread only, never re-entered.
class CSceneCollisionManager : public IReferenceCounted
{
public:
    CSceneCollisionManager(ISceneManager* sceneManager, video::IVideoDriver* driver)
        : m_sceneManager(sceneManager), m_driver(driver)
    {
    }

    ISceneManager* getSceneManager() const { return m_sceneManager; }
    video::IVideoDriver* getVideoDriver() const { return m_driver; }

    // The nearest point where the segment crosses one of the selector's
    // triangles (world space), with that triangle; a crossing beyond either
    // end of the segment does not count. False, outputs untouched, for a
    // null selector or no crossing.
    bool getCollisionPoint(const core::line3df& segment, const ITriangleSelector* selector,
                           core::vector3df& outPoint, core::triangle3df& outTriangle);

    // The world segment under a position relative to the current render
    // target's viewport: from the camera (for an orthogonal camera, from the
    // camera shifted across the view) to the far plane, through the far
    // corners where the frustum's planes meet (a corner whose planes do not
    // meet is the origin). A null camera is the scene's active camera; the
    // zero segment without one.
    core::line3df getRayFromScreenCoordinates(const core::position2d<std::int32_t>& position,
                                              const ICameraSceneNode* camera = nullptr) const;

private:
    ISceneManager* m_sceneManager;
    video::IVideoDriver* m_driver;
    std::vector<core::triangle3df, core::SAllocator<core::triangle3df>> m_triangles;
};

} // namespace travik::scene
