/*
 * Picks the scene node whose bounding box a segment meets. The screen and camera variants only
 * build a world segment and pass it to getSceneNodeFromRayBB, which starts the recursive walk at
 * the root. The walk carries the best distance and node by reference through all levels, so that
 * every branch competes with the others.
 */
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"

#include <algorithm>
#include <limits>

namespace travik::scene
{

namespace
{

// Clips the parameter interval [tNear, tFar] of the segment from s to e to
// the slab [low, high] of one axis; false when the segment lies wholly
// beyond one face or the interval becomes empty. The faces belong to the
// box.
bool pickingClipAxis(float s, float e, float low, float high, float& tNear, float& tFar)
{
    // Parameters run from 0 at s to 1 at e. With s = 0, e = 10 and a slab from 2 to 6, the axis
    // interval is 0.2 to 0.6; in the other direction it is 0.4 to 0.8.
    float axisNear = 0.0f;
    float axisFar = 1.0f;
    if (s < e)
    {
        if (s > high || e < low)
        {
            return false;
        }
        if (s < low)
        {
            axisNear = (low - s) / (e - s);
        }
        if (e > high)
        {
            axisFar = (high - s) / (e - s);
        }
    }
    else
    {
        // Also takes s == e. Such a segment has passed this test only if it lies within the slab,
        // so neither division below runs with a zero divisor.
        if (e > high || s < low)
        {
            return false;
        }
        if (s > high)
        {
            axisNear = (high - s) / (e - s);
        }
        if (e < low)
        {
            axisFar = (low - s) / (e - s);
        }
    }
    tNear = std::max(tNear, axisNear);
    tFar = std::min(tFar, axisFar);
    return tNear <= tFar;
}

bool pickingSegmentMeetsBox(const core::line3df& ray, const core::aabbox3df& box)
{
    // All three axes narrow the same interval: the segment must be inside every slab at a common
    // parameter. One lying wholly inside the box keeps 0 to 1 and counts as a hit.
    float tNear = 0.0f;
    float tFar = 1.0f;
    return pickingClipAxis(ray.start.x, ray.end.x, box.minEdge.x, box.maxEdge.x, tNear, tFar) &&
           pickingClipAxis(ray.start.y, ray.end.y, box.minEdge.y, box.maxEdge.y, tNear, tFar) &&
           pickingClipAxis(ray.start.z, ray.end.z, box.minEdge.z, box.maxEdge.z, tNear, tFar);
}

bool pickingVisible(const ISceneNode& node)
{
    return (node.getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

} // namespace

ISceneNode* CSceneCollisionManager::getSceneNodeFromScreenCoordinatesBB(const core::position2d<std::int32_t>& position,
                                                                        std::int32_t idMask, bool noDebugObjects)
{
    const core::line3df ray = getRayFromScreenCoordinates(position);
    // Equal ends are how getRayFromScreenCoordinates reports that it has no camera or frustum.
    if (ray.start == ray.end)
    {
        return nullptr;
    }
    return getSceneNodeFromRayBB(ray, idMask, noDebugObjects, nullptr);
}

ISceneNode* CSceneCollisionManager::getSceneNodeFromCameraBB(const ICameraSceneNode* camera, std::int32_t idMask,
                                                             bool noDebugObjects)
{
    if (camera == nullptr)
    {
        return nullptr;
    }
    const core::vector3df start = camera->getAbsolutePosition();
    core::vector3df direction = camera->getTarget() - start;
    direction.normalize();
    const core::vector3df end = start + direction * camera->getFarValue();
    return getSceneNodeFromRayBB(core::line3df(start, end), idMask, noDebugObjects, nullptr);
}

ISceneNode* CSceneCollisionManager::getSceneNodeFromRayBB(core::line3df ray, std::int32_t idMask,
                                                          bool noDebugObjects, ISceneNode* root)
{
    float bestDistance = std::numeric_limits<float>::max();
    ISceneNode* bestNode = nullptr;
    if (root == nullptr && m_sceneManager != nullptr)
    {
        root = m_sceneManager->getRootSceneNode();
    }
    // The root only supplies children; its own box, flags and id are not examined.
    if (root != nullptr)
    {
        getPickedNodeBB(root, ray, idMask, noDebugObjects, bestDistance, bestNode);
    }
    return bestNode;
}

void CSceneCollisionManager::getPickedNodeBB(ISceneNode* node, const core::line3df& ray, std::int32_t idMask,
                                             bool noDebugObjects, float& bestDistance, ISceneNode*& bestNode) const
{
    for (const ISceneNode& constChild : node->getChildren())
    {
        // The tree hands its children out read-only; the picked one is
        // returned for the caller to change.
        ISceneNode& child = const_cast<ISceneNode&>(constChild);
        if (!pickingVisible(child))
        {
            continue;
        }
        // The mask needs one common bit: mask 6 accepts id 4 but not id 1.
        const bool candidate =
            !(noDebugObjects && child.isDebugObject()) && (idMask == 0 || (idMask & child.getID()) != 0);
        if (candidate)
        {
            core::matrix4 inverse;
            // A transform without an inverse squashes the node flat: neither
            // it nor anything below it can be hit.
            if (!child.getAbsoluteTransformation().getInverse(inverse))
            {
                continue;
            }
            // Moving the segment into the node's coordinates lets the box stay axis-aligned, as
            // the slab test requires. The copy keeps the world segment intact for the children,
            // which apply their own absolute transforms.
            core::line3df local = ray;
            inverse.transformVect(local.start);
            inverse.transformVect(local.end);
            const core::aabbox3df& box = child.getBoundingBox();
            if (pickingSegmentMeetsBox(local, box))
            {
                core::vector3df corners[8];
                box.getEdges(corners);
                float farthest = 0.0f;
                for (const core::vector3df& corner : corners)
                {
                    // Squared distance to the farthest corner, so a large box around the start
                    // loses to a small one inside it: a corner 50 away gives 2500, one 10 away
                    // 100.
                    farthest = std::max(farthest, local.start.getDistanceFromSQ(corner));
                }
                if (bestDistance > farthest)
                {
                    bestDistance = farthest;
                    bestNode = &child;
                }
            }
        }
        // Runs even when this node was filtered out or missed, because a child's box need not lie
        // within its parent's.
        getPickedNodeBB(&child, ray, idMask, noDebugObjects, bestDistance, bestNode);
    }
}

} // namespace travik::scene
