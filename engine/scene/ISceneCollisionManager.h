/*
 * Declares scene queries that fall into two groups: exact ones against the triangles of a
 * selector, and coarser ones that find nodes by their bounding boxes. The screen conversions link
 * them to user input, since a ray made from a pixel can be fed to either group. Results come back
 * as values, out parameters or plain node pointers.
 */
#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/line3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/triangle3d.h"

#include <cstdint>

namespace travik::scene
{

class ICameraSceneNode;
class ISceneNode;
class ITriangleSelector;

// Geometric questions about a scene: screen and world positions, picking by
// bounding box and by triangle, and the sliding movement of an ellipsoid.
// CSceneCollisionManager answers them for a scene manager.
class ISceneCollisionManager : public IReferenceCounted
{
public:
    // The segment has two ends, so geometry beyond them is no hit. Read the out parameters only
    // when the result is true.
    virtual bool getCollisionPoint(const core::line3df& segment, const ITriangleSelector* selector,
                                   core::vector3df& outPoint, core::triangle3df& outTriangle) = 0;
    // The radius is a vector, one extent per axis. The new position is only returned; applying it
    // is up to the caller.
    virtual core::vector3df getCollisionResultPosition(const ITriangleSelector* selector,
                                                       const core::vector3df& ellipsoidPosition,
                                                       const core::vector3df& ellipsoidRadius,
                                                       const core::vector3df& movement,
                                                       core::triangle3df& outTriangle, bool& outFalling,
                                                       float slidingSpeed, const core::vector3df& gravity) = 0;
    virtual core::line3df getRayFromScreenCoordinates(const core::position2d<std::int32_t>& position,
                                                      const ICameraSceneNode* camera = nullptr) const = 0;
    // Goes the opposite way to getRayFromScreenCoordinates; use the same camera for both when the
    // results are to be compared.
    virtual core::position2d<std::int32_t>
    getScreenCoordinatesFrom3DPosition(const core::vector3df& position,
                                       const ICameraSceneNode* camera = nullptr) const = 0;
    virtual ISceneNode* getSceneNodeFromScreenCoordinatesBB(const core::position2d<std::int32_t>& position,
                                                            std::int32_t idMask = 0,
                                                            bool noDebugObjects = false) = 0;
    // The ray is taken by value, so an implementation may change its copy without affecting the
    // caller's line.
    virtual ISceneNode* getSceneNodeFromRayBB(core::line3df ray, std::int32_t idMask = 0,
                                              bool noDebugObjects = false, ISceneNode* root = nullptr) = 0;
    virtual ISceneNode* getSceneNodeFromCameraBB(const ICameraSceneNode* camera, std::int32_t idMask = 0,
                                                 bool noDebugObjects = false) = 0;
};

} // namespace travik::scene
