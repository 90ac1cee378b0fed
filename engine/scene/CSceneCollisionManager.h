#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/triangle3d.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/scene/ISceneCollisionManager.h"

#include <vector>

namespace travik::video
{
class IVideoDriver;
}

namespace travik::scene
{

class ICameraSceneNode;
class ISceneManager;
class ISceneNode;
class ITriangleSelector;

// Picking queries against a scene manager's tree: the world ray under a
// screen position and the first triangle of a selector that a segment
// meets; and the sliding movement of an ellipsoid through a selector's
// triangles (a swept unit sphere in the space scaled by the radii). The scene manager creates and owns one.
// Queries share one scratch triangle list: main thread only, never re-entered.
class CSceneCollisionManager : public ISceneCollisionManager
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
                           core::vector3df& outPoint, core::triangle3df& outTriangle) override;

    // The world segment under a position relative to the current render
    // target's viewport: from the camera (for an orthogonal camera, from the
    // camera shifted across the view) to the far plane, through the far
    // corners where the frustum's planes meet (a corner whose planes do not
    // meet is the origin). A null camera is the scene's active camera; the
    // zero segment without one.
    core::line3df getRayFromScreenCoordinates(const core::position2d<std::int32_t>& position,
                                              const ICameraSceneNode* camera = nullptr) const override;

    // The pixel of the current viewport (relative to its upper-left corner)
    // onto which the camera (null: the active one) projects a world point;
    // (-10000, -10000) for a point behind the camera, (-1000, -1000) without
    // a scene manager, driver or camera.
    core::position2d<std::int32_t> getScreenCoordinatesFrom3DPosition(const core::vector3df& position,
                                                                       const ICameraSceneNode* camera = nullptr) const override;

    // Bounding-box picking. Of the visible nodes below the root whose id
    // shares a bit with idMask (every node for 0), and that are not debug
    // objects when noDebugObjects is set, the one whose box (in its own
    // coordinates) the segment meets and whose farthest box corner lies
    // nearest to the segment's start; the earlier node in child order on a
    // tie; null when none. An invisible node hides its subtree; a node left
    // out by the mask or the debug flag still has its children tested. A
    // null root is the scene's root.
    ISceneNode* getSceneNodeFromRayBB(core::line3df ray, std::int32_t idMask = 0, bool noDebugObjects = false,
                                      ISceneNode* root = nullptr) override;
    // The same along the ray under a viewport position (active camera);
    // null when there is no ray.
    ISceneNode* getSceneNodeFromScreenCoordinatesBB(const core::position2d<std::int32_t>& position,
                                                    std::int32_t idMask = 0, bool noDebugObjects = false) override;
    // The same along the camera's line of sight, from its position over its
    // far distance; null for a null camera.
    ISceneNode* getSceneNodeFromCameraBB(const ICameraSceneNode* camera, std::int32_t idMask = 0,
                                         bool noDebugObjects = false) override;

    // Where an ellipsoid (centre and three radii, world space) ends up when
    // it moves by movement through the selector's triangles, sliding along
    // what it touches, and then falls by gravity the same way. A contact
    // closer than slidingSpeed (in units of the radii) stops the slide.
    // outFalling tells that the gravity pass touched nothing; outTriangle
    // gets the last touched triangle (world space) when there was one. A
    // null selector or a zero radius component returns the start untouched,
    // outputs unwritten.
    core::vector3df getCollisionResultPosition(const ITriangleSelector* selector,
                                               const core::vector3df& ellipsoidPosition,
                                               const core::vector3df& ellipsoidRadius,
                                               const core::vector3df& movement,
                                               core::triangle3df& outTriangle, bool& outFalling,
                                               float slidingSpeed, const core::vector3df& gravity) override;

    // The working record of one ellipsoid query; positions and velocities
    // without "world" are in ellipsoid space, where the ellipsoid is the
    // unit sphere.
    struct SCollisionData
    {
        core::vector3df radius;
        core::vector3df worldVelocity;
        core::vector3df worldPosition;
        core::vector3df velocity;
        core::vector3df normalizedVelocity;
        core::vector3df basePoint;
        bool foundCollision = false;
        float nearestDistance = 0.0f;
        core::vector3df intersectionPoint;
        core::triangle3df intersectionTriangle;
        std::int32_t triangleHits = 0;
        float slidingSpeed = 0.0f;
        const ITriangleSelector* selector = nullptr;
    };

    // One sweep of the unit sphere against one ellipsoid-space triangle;
    // records the hit in data when it is the nearest so far.
    static void testTriangleIntersection(SCollisionData& data, const core::triangle3df& triangle);
    // The smallest root of a·x² + b·x + c strictly between 0 and maxR.
    static bool getLowestRoot(float a, float b, float c, float maxR, float& root);

private:
    void getPickedNodeBB(ISceneNode* node, const core::line3df& ray, std::int32_t idMask, bool noDebugObjects,
                         float& bestDistance, ISceneNode*& bestNode) const;
    core::vector3df collideEllipsoidWithWorld(const ITriangleSelector* selector,
                                              const core::vector3df& position, const core::vector3df& radius,
                                              const core::vector3df& velocity, float slidingSpeed,
                                              const core::vector3df& gravity, core::triangle3df& outTriangle,
                                              bool& outFalling);
    // At most six sliding passes (depths 0 to 5), in ellipsoid space.
    core::vector3df collideWithWorld(SCollisionData& data, core::vector3df position,
                                     core::vector3df velocity);
    // Fills the scratch list with the selector's triangles meeting the box,
    // mapped by transform; returns how many.
    std::int32_t fetchTriangles(const ITriangleSelector& selector, const core::aabbox3df& box,
                                const core::matrix4* transform);

    ISceneManager* m_sceneManager;
    video::IVideoDriver* m_driver;
    std::vector<core::triangle3df, core::SAllocator<core::triangle3df>> m_triangles;
};

} // namespace travik::scene
