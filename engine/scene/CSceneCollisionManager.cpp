#include "engine/scene/CSceneCollisionManager.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ITriangleSelector.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace travik::scene
{

namespace
{

// p and the corner lie on the same side of the edge from a to b (on the
// edge's line counts as the same side).
bool collisionSameSide(const core::vector3df& p, const core::vector3df& corner, const core::vector3df& a,
                       const core::vector3df& b)
{
    const core::vector3df edge = b - a;
    return edge.crossProduct(p - a).dotProduct(edge.crossProduct(corner - a)) >= 0.0f;
}

bool collisionAllBelow(float a, float b, float c, float limit)
{
    return a < limit && b < limit && c < limit;
}

bool collisionAllAbove(float a, float b, float c, float limit)
{
    return a > limit && b > limit && c > limit;
}

// The segment's box rejects a triangle whose three points lie beyond one of
// its faces.
bool collisionOutsideSegmentBox(const core::triangle3df& t, const core::line3df& s)
{
    const core::vector3df& a = t.pointA;
    const core::vector3df& b = t.pointB;
    const core::vector3df& c = t.pointC;
    return collisionAllBelow(a.x, b.x, c.x, std::min(s.start.x, s.end.x)) ||
           collisionAllAbove(a.x, b.x, c.x, std::max(s.start.x, s.end.x)) ||
           collisionAllBelow(a.y, b.y, c.y, std::min(s.start.y, s.end.y)) ||
           collisionAllAbove(a.y, b.y, c.y, std::max(s.start.y, s.end.y)) ||
           collisionAllBelow(a.z, b.z, c.z, std::min(s.start.z, s.end.z)) ||
           collisionAllAbove(a.z, b.z, c.z, std::max(s.start.z, s.end.z));
}

// The point where three planes meet, or the origin when they do not meet in
// one point.
core::vector3df collisionCorner(const core::plane3df& first, const core::plane3df& second,
                                const core::plane3df& third)
{
    core::vector3df point;
    if (!first.getIntersectionWithPlanes(second, third, point))
    {
        return core::vector3df(0.0f, 0.0f, 0.0f);
    }
    return point;
}

} // namespace

bool CSceneCollisionManager::getCollisionPoint(const core::line3df& segment, const ITriangleSelector* selector,
                                               core::vector3df& outPoint, core::triangle3df& outTriangle)
{
    if (selector == nullptr)
    {
        return false;
    }
    const std::int32_t total = selector->getTriangleCount();
    if (total <= 0)
    {
        return false;
    }
    if (m_triangles.size() < static_cast<std::size_t>(total))
    {
        m_triangles.reserve(std::max(static_cast<std::size_t>(total), m_triangles.capacity() * 3 / 2));
        m_triangles.resize(static_cast<std::size_t>(total));
    }
    core::aabbox3df box(segment.start);
    box.addInternalPoint(segment.end);
    std::int32_t count = 0;
    selector->getTriangles(m_triangles.data(), total, count, box, nullptr);
    count = std::clamp(count, 0, total);

    core::vector3df direction = segment.getVector();
    direction.normalize();
    float nearest = std::numeric_limits<float>::max();
    const float lengthSQ = segment.getLengthSQ();
    bool found = false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const core::triangle3df& t = m_triangles[static_cast<std::size_t>(i)];
        if (collisionOutsideSegmentBox(t, segment))
        {
            continue;
        }
        if (segment.start.getDistanceFromSQ(t.pointA) >= nearest &&
            segment.start.getDistanceFromSQ(t.pointB) >= nearest &&
            segment.start.getDistanceFromSQ(t.pointC) >= nearest)
        {
            continue;
        }
        core::vector3df normal = (t.pointC - t.pointA).crossProduct(t.pointB - t.pointA);
        normal.normalize();
        const float along = normal.dotProduct(direction);
        if (std::fabs(along) <= 1e-6f)
        {
            continue;
        }
        const float distance = -(normal.dotProduct(segment.start) - normal.dotProduct(t.pointA)) / along;
        const core::vector3df point = segment.start + direction * distance;
        if (!collisionSameSide(point, t.pointA, t.pointB, t.pointC) ||
            !collisionSameSide(point, t.pointB, t.pointA, t.pointC) ||
            !collisionSameSide(point, t.pointC, t.pointA, t.pointB))
        {
            continue;
        }
        const float d0 = point.getDistanceFromSQ(segment.start);
        const float d1 = point.getDistanceFromSQ(segment.end);
        if (lengthSQ > d0 && lengthSQ > d1 && nearest > d0)
        {
            nearest = d0;
            outTriangle = t;
            outPoint = point;
            found = true;
        }
    }
    return found;
}

core::line3df CSceneCollisionManager::getRayFromScreenCoordinates(const core::position2d<std::int32_t>& position,
                                                                  const ICameraSceneNode* camera) const
{
    core::line3df ray(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    if (m_sceneManager == nullptr)
    {
        return ray;
    }
    if (camera == nullptr)
    {
        camera = m_sceneManager->getActiveCamera();
    }
    const SViewFrustum* frustum = camera != nullptr ? camera->getViewFrustum() : nullptr;
    if (frustum == nullptr)
    {
        return ray;
    }
    const core::plane3df* planes = frustum->planes;
    const core::vector3df farLeftUp =
        collisionCorner(planes[SViewFrustum::VF_FAR_PLANE], planes[SViewFrustum::VF_TOP_PLANE],
                        planes[SViewFrustum::VF_LEFT_PLANE]);
    const core::vector3df farRightUp =
        collisionCorner(planes[SViewFrustum::VF_FAR_PLANE], planes[SViewFrustum::VF_TOP_PLANE],
                        planes[SViewFrustum::VF_RIGHT_PLANE]);
    const core::vector3df farLeftDown =
        collisionCorner(planes[SViewFrustum::VF_FAR_PLANE], planes[SViewFrustum::VF_BOTTOM_PLANE],
                        planes[SViewFrustum::VF_LEFT_PLANE]);
    const core::vector3df leftToRight = farRightUp - farLeftUp;
    const core::vector3df upToDown = farLeftDown - farLeftUp;

    float width = 0.0f;
    float height = 0.0f;
    video::IVideoDriver* driver = m_driver != nullptr ? m_driver : m_sceneManager->getVideoDriver();
    if (const video::IRenderTarget* target = driver != nullptr ? driver->getCurrentRenderTarget() : nullptr)
    {
        width = static_cast<float>(target->getViewport().getWidth());
        height = static_cast<float>(target->getViewport().getHeight());
    }
    // A viewport without area puts the ray through the far-left-up corner
    // rather than dividing by zero.
    const float dx = width != 0.0f ? static_cast<float>(position.x) / width : 0.0f;
    const float dy = height != 0.0f ? static_cast<float>(position.y) / height : 0.0f;

    ray.start = frustum->cameraPosition;
    if (camera->isOrthogonal())
    {
        ray.start += leftToRight * (dx - 0.5f) + upToDown * (dy - 0.5f);
    }
    ray.end = farLeftUp + leftToRight * dx + upToDown * dy;
    return ray;
}

} // namespace travik::scene
