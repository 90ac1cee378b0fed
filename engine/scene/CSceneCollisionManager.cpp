/*
 * Finds where a segment first crosses a selector's triangles, turns viewport positions into world
 * rays, and slides an ellipsoid through triangles. Both collision queries load candidates through
 * fetchTriangles into m_triangles, whose contents last only until the next fetch. For movement,
 * collideEllipsoidWithWorld converts to ellipsoid space and runs a movement sweep and then a
 * gravity sweep; within each, collideWithWorld repeats fetch, test and slide. SCollisionData
 * carries the nearest contact from testTriangleIntersection back to the slide.
 */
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
    // The two cross products point the same way when p is on the corner's side. With a (0,0,0), b
    // (1,0,0), corner (0,1,0) and p (0,-1,0) they are (0,0,-1) and (0,0,1), so the dot product is
    // -1 and p is outside.
    return edge.crossProduct(p - a).dotProduct(edge.crossProduct(corner - a)) >= 0.0f;
}

bool collisionAllBelow(float a, float b, float c, float limit)
{
    // Strict, so that touching the limit does not reject: an axis-parallel segment has a box
    // without thickness, and a triangle lying exactly in it must survive.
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
    core::aabbox3df box(segment.start);
    box.addInternalPoint(segment.end);
    const std::int32_t count = fetchTriangles(*selector, box, nullptr);

    core::vector3df direction = segment.getVector();
    direction.normalize();
    float nearest = std::numeric_limits<float>::max();
    const float lengthSQ = segment.getLengthSQ();
    bool found = false;
    for (std::int32_t i = 0; i < count; ++i)
    {
        // Refers into the scratch list, so nothing in this loop may call fetchTriangles, which can
        // overwrite or reallocate it.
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
        // Winding does not matter here: a reversed normal flips both parts of the division below,
        // so a triangle is hit from either side.
        core::vector3df normal = (t.pointC - t.pointA).crossProduct(t.pointB - t.pointA);
        normal.normalize();
        const float along = normal.dotProduct(direction);
        // A segment running along the plane has no single crossing, and along is a divisor below.
        if (std::fabs(along) <= 1e-6f)
        {
            continue;
        }
        // For start (0,0,0), direction (0,0,1) and a plane at z = 5 with normal (0,0,-1), along is
        // -1 and the distance is -(0 + 5) / -1 = 5. The result may be negative or beyond the end;
        // d0 and d1 sort that out.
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
        // A point on the line is between the ends only if it is closer to both than they are to
        // each other. For length 10, a point at 12 has d0 = 144, over 100. Crossings exactly at an
        // end are refused, and the earlier of two equally near triangles stays.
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
    // A frustum implies a camera, so camera needs no further null test below.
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
    // Two edge vectors from one corner span the far face, so the fourth corner is not needed.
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
    // Orthogonal rays are parallel, so the start moves too, measured from the middle of the view:
    // dx = 0.5 leaves it alone, dx = 0.25 shifts it left by a quarter of the width.
    if (camera->isOrthogonal())
    {
        ray.start += leftToRight * (dx - 0.5f) + upToDown * (dy - 0.5f);
    }
    ray.end = farLeftUp + leftToRight * dx + upToDown * dy;
    return ray;
}

std::int32_t CSceneCollisionManager::fetchTriangles(const ITriangleSelector& selector,
                                                    const core::aabbox3df& box,
                                                    const core::matrix4* transform)
{
    const std::int32_t total = selector.getTriangleCount();
    if (total <= 0)
    {
        return 0;
    }
    // The list never shrinks, so its size does not tell how many entries are valid; callers must
    // stop at the returned count. Growing by half spares reallocations: capacity 100 and total 110
    // reserve 150.
    if (m_triangles.size() < static_cast<std::size_t>(total))
    {
        m_triangles.reserve(std::max(static_cast<std::size_t>(total), m_triangles.capacity() * 3 / 2));
        m_triangles.resize(static_cast<std::size_t>(total));
    }
    std::int32_t count = 0;
    selector.getTriangles(m_triangles.data(), total, count, box, transform);
    return std::clamp(count, 0, total);
}

core::vector3df CSceneCollisionManager::getCollisionResultPosition(
    const ITriangleSelector* selector, const core::vector3df& ellipsoidPosition,
    const core::vector3df& ellipsoidRadius, const core::vector3df& movement, core::triangle3df& outTriangle,
    bool& outFalling, float slidingSpeed, const core::vector3df& gravity)
{
    if (selector == nullptr || ellipsoidRadius.x == 0.0f || ellipsoidRadius.y == 0.0f ||
        ellipsoidRadius.z == 0.0f)
    {
        return ellipsoidPosition;
    }
    return collideEllipsoidWithWorld(selector, ellipsoidPosition, ellipsoidRadius, movement, slidingSpeed,
                                     gravity, outTriangle, outFalling);
}

core::vector3df CSceneCollisionManager::collideEllipsoidWithWorld(
    const ITriangleSelector* selector, const core::vector3df& position, const core::vector3df& radius,
    const core::vector3df& velocity, float slidingSpeed, const core::vector3df& gravity,
    core::triangle3df& outTriangle, bool& outFalling)
{
    SCollisionData data;
    data.worldPosition = position;
    data.worldVelocity = velocity;
    data.radius = radius;
    data.nearestDistance = std::numeric_limits<float>::max();
    data.selector = selector;
    data.slidingSpeed = slidingSpeed;
    data.triangleHits = 0;

    // Dividing by the radii makes the ellipsoid a unit sphere: radius (1,2,1) and velocity (0,4,0)
    // give (0,2,0).
    core::vector3df pos = collideWithWorld(data, position / radius, velocity / radius);
    bool falling = false;
    if (gravity != core::vector3df(0.0f, 0.0f, 0.0f))
    {
        // Gravity starts where the movement ended, so the world values behind the fetch box must
        // follow. Clearing the hit count makes falling depend on this sweep alone.
        data.worldPosition = pos * radius;
        data.worldVelocity = gravity;
        data.triangleHits = 0;
        pos = collideWithWorld(data, pos, gravity / radius);
        falling = data.triangleHits == 0;
    }
    // The count belongs to the last sweep run, which is gravity's unless gravity is zero. The
    // recorded triangle is still in ellipsoid space.
    if (data.triangleHits != 0)
    {
        outTriangle = data.intersectionTriangle;
        outTriangle.pointA *= radius;
        outTriangle.pointB *= radius;
        outTriangle.pointC *= radius;
    }
    outFalling = falling;
    return pos * radius;
}

core::vector3df CSceneCollisionManager::collideWithWorld(SCollisionData& data, core::vector3df position,
                                                         core::vector3df velocity)
{
    const float veryClose = data.slidingSpeed;
    core::matrix4 scale;
    scale.setScale(core::vector3df(1.0f / data.radius.x, 1.0f / data.radius.y, 1.0f / data.radius.z));
    // Each pass slides along the plane of the nearest contact; six passes
    // at most, then the ellipsoid stays where the last one put it.
    for (std::int32_t depth = 0; depth <= 5; ++depth)
    {
        data.velocity = velocity;
        data.normalizedVelocity = velocity;
        data.normalizedVelocity.normalize();
        data.basePoint = position;
        // Cleared for each pass, or an old contact could beat the new ones. triangleHits is kept,
        // because it counts over the whole sweep.
        data.foundCollision = false;
        data.nearestDistance = std::numeric_limits<float>::max();

        // The box is in world space and widened by the radii to hold the ellipsoid at both ends of
        // the path; scale then maps the fetched triangles to ellipsoid space.
        core::aabbox3df box(data.worldPosition);
        box.addInternalPoint(data.worldPosition + data.worldVelocity);
        box.minEdge -= data.radius;
        box.maxEdge += data.radius;
        const std::int32_t count = fetchTriangles(*data.selector, box, &scale);
        for (std::int32_t i = 0; i < count; ++i)
        {
            testTriangleIntersection(data, m_triangles[static_cast<std::size_t>(i)]);
        }
        if (!data.foundCollision)
        {
            return position + velocity;
        }

        const core::vector3df destination = position + velocity;
        core::vector3df newBase = position;
        // Stops veryClose short of the contact: nearestDistance 0.5 and veryClose 0.1 advance the
        // sphere by 0.4. The contact point is drawn back by the same gap to stay in step with the
        // sphere. If the contact is already nearer than the gap, the sphere does not advance.
        if (data.nearestDistance >= veryClose)
        {
            core::vector3df v = velocity;
            v.normalize();
            v *= data.nearestDistance - veryClose;
            newBase = data.basePoint + v;
            v.normalize();
            data.intersectionPoint -= v * veryClose;
        }

        const core::vector3df& slideOrigin = data.intersectionPoint;
        // The slide plane passes through the contact, facing the centre, and the destination is
        // projected onto it. Ignoring the gap, a sphere at (0,3,0) moving by (4,-4,0) over a floor
        // at y = 0 touches at (2,0,0); destination (4,-1,0) becomes (4,0,0), leaving velocity
        // (2,0,0) for the next pass.
        core::vector3df slideNormal = newBase - data.intersectionPoint;
        slideNormal.normalize();
        const core::vector3df newDestination =
            destination -
            slideNormal * (slideNormal.dotProduct(destination) - slideNormal.dotProduct(slideOrigin));
        const core::vector3df newVelocity = newDestination - data.intersectionPoint;
        if (newVelocity.getLength() < veryClose)
        {
            return newBase;
        }
        position = newBase;
        velocity = newVelocity;
    }
    return position;
}

void CSceneCollisionManager::testTriangleIntersection(SCollisionData& data, const core::triangle3df& triangle)
{
    const core::vector3df& A = triangle.pointA;
    const core::vector3df& B = triangle.pointB;
    const core::vector3df& C = triangle.pointC;
    core::vector3df normal = (C - A).crossProduct(B - A);
    normal.normalize();
    // Moving along the normal means leaving the front or coming from behind, so a triangle stops
    // the sphere from one side only, and its corner order decides which.
    if (normal.dotProduct(data.normalizedVelocity) > 0.0f)
    {
        return;
    }

    const float signedDistance = normal.dotProduct(data.basePoint) - normal.dotProduct(A);
    const float normalDotVelocity = normal.dotProduct(data.velocity);
    bool embedded = false;
    float t0 = 0.0f;
    // Motion parallel to the plane keeps the distance. From 1 upwards the sphere cannot touch;
    // closer, it already cuts the plane, and only corners and edges are left to test.
    if (std::fabs(normalDotVelocity) <= 1e-6f)
    {
        if (std::fabs(signedDistance) >= 1.0f)
        {
            return;
        }
        embedded = true;
    }
    else
    {
        // The times when the centre is 1 behind and 1 in front of the plane. With signedDistance 3
        // and normalDotVelocity -4 they are 1 and 0.5, then swapped. A range wholly outside 0 to 1
        // is not reached in this pass.
        t0 = (-1.0f - signedDistance) / normalDotVelocity;
        float t1 = (1.0f - signedDistance) / normalDotVelocity;
        if (t0 > t1)
        {
            std::swap(t0, t1);
        }
        if (t0 > 1.0f || t1 < 0.0f)
        {
            return;
        }
        t0 = std::clamp(t0, 0.0f, 1.0f);
    }

    core::vector3df hitPoint;
    bool found = false;
    float t = 1.0f;
    if (!embedded)
    {
        const core::vector3df planePoint = data.basePoint - normal + data.velocity * t0;
        const core::vector3df e10 = B - A;
        const core::vector3df e20 = C - A;
        const float a = e10.dotProduct(e10);
        const float b = e10.dotProduct(e20);
        const float c = e20.dotProduct(e20);
        const core::vector3df vp = planePoint - A;
        const float d = vp.dotProduct(e10);
        const float e = vp.dotProduct(e20);
        // Barycentric terms scaled by a * c - b * b. For a right triangle with legs of 1 and a
        // point 0.25 along each, x = y = 0.25 and z = -0.5, which is inside.
        const float x = d * c - e * b;
        const float y = e * a - d * b;
        const float z = x + y - (a * c - b * b);
        // Sign bits, so that -0 counts as negative.
        if (std::signbit(z) && !std::signbit(x) && !std::signbit(y))
        {
            found = true;
            t = t0;
            hitPoint = planePoint;
        }
    }

    if (!found)
    {
        const core::vector3df& velocity = data.velocity;
        const core::vector3df& base = data.basePoint;
        const float velocitySQ = velocity.getLengthSQ();
        float root = 0.0f;
        // Every corner is tested against the earliest contact so far: a
        // later corner may be met sooner than one already hit, and stopping
        // at the first would let the sphere pass through the nearer one.
        const core::vector3df* corners[3] = {&A, &B, &C};
        for (const core::vector3df* corner : corners)
        {
            // Solves for the time when the centre is 1 away from the corner. A corner 3 ahead and
            // a velocity of 4 give 16, -24 and 8, with roots 0.5 and 1; at 0.5 the centre has
            // covered 2.
            const float a = velocitySQ;
            const float b = 2.0f * velocity.dotProduct(base - *corner);
            const float c = (*corner - base).getLengthSQ() - 1.0f;
            if (getLowestRoot(a, b, c, t, root))
            {
                t = root;
                found = true;
                hitPoint = *corner;
            }
        }
        const core::vector3df* edges[3][2] = {{&A, &B}, {&B, &C}, {&C, &A}};
        for (const auto& ends : edges)
        {
            const core::vector3df edge = *ends[1] - *ends[0];
            const core::vector3df baseToVertex = *ends[0] - base;
            const float edgeSQ = edge.getLengthSQ();
            const float edgeDotVelocity = edge.dotProduct(velocity);
            const float edgeDotBase = edge.dotProduct(baseToVertex);
            // The same condition for the edge's endless line. It is zero for an edge without
            // length or parallel to the velocity; getLowestRoot refuses that, which also protects
            // the division by edgeSQ.
            const float a = edgeSQ * -velocitySQ + edgeDotVelocity * edgeDotVelocity;
            const float b =
                edgeSQ * (2.0f * velocity.dotProduct(baseToVertex)) - 2.0f * edgeDotVelocity * edgeDotBase;
            const float c = edgeSQ * (1.0f - baseToVertex.getLengthSQ()) + edgeDotBase * edgeDotBase;
            if (getLowestRoot(a, b, c, t, root))
            {
                // The contact's place along the edge, 0 and 1 being its ends. Outside that range
                // only the line's extension was met, so t must not change.
                const float f = (edgeDotVelocity * root - edgeDotBase) / edgeSQ;
                if (f >= 0.0f && f <= 1.0f)
                {
                    t = root;
                    found = true;
                    hitPoint = *ends[0] + edge * f;
                }
            }
        }
    }
    if (!found)
    {
        return;
    }

    const float distance = t * data.velocity.getLength();
    if (!data.foundCollision || distance < data.nearestDistance)
    {
        data.nearestDistance = distance;
        data.intersectionPoint = hitPoint;
        data.foundCollision = true;
        // Copied, since the next pass fetches over the list this triangle came from.
        data.intersectionTriangle = triangle;
        ++data.triangleHits;
    }
}

bool CSceneCollisionManager::getLowestRoot(float a, float b, float c, float maxR, float& root)
{
    const float determinant = b * b - 4.0f * a * c;
    // No real root means no contact, and a zero would be a divisor. On failure root stays
    // unwritten.
    if (determinant < 0.0f || a == 0.0f)
    {
        return false;
    }
    const float sqrtD = std::sqrt(determinant);
    float r1 = (-b - sqrtD) / (2.0f * a);
    float r2 = (-b + sqrtD) / (2.0f * a);
    // A negative a, as edges give, yields the larger root first: -1, 3 and -2 produce 2, then 1.
    if (r1 > r2)
    {
        std::swap(r1, r2);
    }
    if (r1 > 0.0f && r1 < maxR)
    {
        root = r1;
        return true;
    }
    // Reached with success only if r1 was zero or negative, as r2 is never the smaller.
    if (r2 > 0.0f && r2 < maxR)
    {
        root = r2;
        return true;
    }
    return false;
}

} // namespace travik::scene
