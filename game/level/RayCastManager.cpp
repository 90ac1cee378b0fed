/*
 * Answers touches on 3D objects in two stages: a coarse one that scores the mesh boxes of
 * candidate nodes, and an exact one that meets a screen node's triangles and turns the hit into a
 * movie pixel. GetCurrentFlashTouchPosition runs the whole path, from MakeRay through
 * GetClickedObject to GetFlashTouchPosition. Engine objects come through the static s_services
 * table, whose entries are tested for null before use. The exact stage reads the selector set on
 * the screen node, so RegisterNodeForRaycasting has to run on that node first; the box stage needs
 * no registration.
 */
#include "game/level/RayCastManager.h"

#include "engine/core/math/aabbox3d.h"
#include "engine/device/IDevice.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ESceneNodeTypes.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/level/SceneHelper.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{

// Without a device there is no driver, and MakeRay then uses the coordinates unconverted.
travik::video::IVideoDriver* rayCastGameDriver()
{
    travik::IDevice* device = GetGameDevice();
    return device != nullptr ? device->getVideoDriver() : nullptr;
}

travik::scene::CSceneManager* rayCastGameScene()
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetSceneManager() : nullptr;
}

travik::scene::ICameraSceneNode* rayCastNoCamera()
{
    return nullptr;
}

// Leaves width and height untouched; the false makes GetFlashTouchPosition return its miss value.
bool rayCastNoMovie(int, int&, int&)
{
    return false;
}

// The mesh of a node's first mesh node, with that mesh node.
boost::intrusive_ptr<travik::scene::IMesh> rayCastMeshOf(travik::scene::ISceneNode* node,
                                                         travik::scene::ISceneNode*& meshNode)
{
    meshNode = SceneHelper::GetMeshFromNode(node);
    auto* withMesh = dynamic_cast<travik::scene::IMeshSceneNode*>(meshNode);
    return withMesh != nullptr ? withMesh->getMesh() : nullptr;
}

// Asks for the scene on each call instead of keeping a pointer, so a scene replaced between two
// touches is followed. Callers test the result for null.
travik::scene::CSceneCollisionManager* rayCastCollisions()
{
    travik::scene::CSceneManager* scene =
        RayCastManager::s_services.sceneManager != nullptr ? RayCastManager::s_services.sceneManager() : nullptr;
    return scene != nullptr ? scene->getSceneCollisionManager() : nullptr;
}

} // namespace

RayCastManager::Services RayCastManager::DefaultServices()
{
    return {&rayCastGameDriver, &rayCastGameScene, &rayCastNoCamera, &rayCastNoMovie};
}

// The table has static storage, so its pointers are zero until this initializer has run; the null
// tests at the call sites cover that too.
RayCastManager::Services RayCastManager::s_services = RayCastManager::DefaultServices();

void RayCastManager::RegisterNodeForRaycasting(travik::scene::ISceneNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    travik::scene::ISceneNode* meshNode = nullptr;
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = rayCastMeshOf(node, meshNode);
    if (mesh == nullptr)
    {
        // A node registered earlier may have lost its mesh since; without this, touches would
        // still meet the old triangles.
        node->setTriangleSelector(nullptr);
        return;
    }
    // This local pointer holds the selector only until the method returns; after that it lives by
    // the reference the node holds.
    const boost::intrusive_ptr<travik::scene::COctTreeTriangleSelector> selector = travik::adopt(
        new travik::scene::COctTreeTriangleSelector(mesh, meshNode, 4, false));
    node->setTriangleSelector(selector.get());
}

void RayCastManager::UnregisterNodeForRaycasting(travik::scene::ISceneNode* node)
{
    if (node != nullptr)
    {
        node->setTriangleSelector(nullptr);
    }
}

travik::core::line3df RayCastManager::MakeRay(int x, int y)
{
    const travik::core::line3df zero(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    if (travik::video::IVideoDriver* driver = s_services.driver != nullptr ? s_services.driver() : nullptr)
    {
        // x and y are this method's own copies, so the caller's values stay as they are. The
        // conversion has to come before the ray is built from them.
        driver->device2ScreenPos(x, y);
    }
    travik::scene::ICameraSceneNode* camera = s_services.cameraNode != nullptr ? s_services.cameraNode() : nullptr;
    travik::scene::CSceneCollisionManager* collisions = rayCastCollisions();
    if (camera == nullptr || collisions == nullptr)
    {
        return zero;
    }
    return collisions->getRayFromScreenCoordinates(travik::core::position2d<std::int32_t>(x, y), camera);
}

// Clips the segment against the box one axis at a time, in the mesh node's own coordinates, where
// the box is axis-aligned. The score measures to a corner and not to the entry point, so it ranks
// whole boxes and does not tell where the ray enters.
float RayCastManager::GetRayHitMeshDistance(travik::core::line3df ray, travik::scene::ISceneNode* meshNode)
{
    if (meshNode == nullptr)
    {
        return 0.0f;
    }
    const travik::core::matrix4& world = meshNode->getAbsoluteTransformation();
    if (!world.getIdentityFlag())
    {
        travik::core::matrix4 inverse;
        if (!world.getInverse(inverse))
        {
            return 0.0f;
        }
        inverse.transformVect(ray.start);
        inverse.transformVect(ray.end);
    }
    const travik::core::aabbox3df& box = meshNode->getBoundingBox();
    const float starts[3] = {ray.start.x, ray.start.y, ray.start.z};
    const float ends[3] = {ray.end.x, ray.end.y, ray.end.z};
    const float lows[3] = {box.minEdge.x, box.minEdge.y, box.minEdge.z};
    const float highs[3] = {box.maxEdge.x, box.maxEdge.y, box.maxEdge.z};
    // tmin and tmax bound the part of the segment, 0 at its start and 1 at its end, that lies
    // inside the slabs handled so far.
    float tmin = 0.0f;
    float tmax = 1.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float s = starts[axis];
        const float e = ends[axis];
        const float lo = lows[axis];
        const float hi = highs[axis];
        float t0 = 0.0f;
        float t1 = 1.0f;
        if (s < e)
        {
            if (s > hi || e < lo)
            {
                return 0.0f;
            }
            // With s = 0, e = 10 and a slab from 2 to 4, t0 is 2 / 10 = 0.2 and t1 is 4 / 10 =
            // 0.4.
            t0 = s < lo ? (lo - s) / (e - s) : 0.0f;
            t1 = e > hi ? (hi - s) / (e - s) : 1.0f;
        }
        else
        {
            if (e > hi || s < lo)
            {
                return 0.0f;
            }
            // s = e lies inside the slab here and keeps the whole interval.
            t0 = s > hi ? (hi - s) / (e - s) : 0.0f;
            // Running down, both numerator and divisor are negative: s = 10, e = 0 and the slab 2
            // to 4 give t0 = -6 / -10 = 0.6 and t1 = -8 / -10 = 0.8.
            t1 = e < lo ? (lo - s) / (e - s) : 1.0f;
        }
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        // Slabs can each be crossed without a common stretch: 0.2 to 0.4 on x and 0.5 to 0.9 on y
        // leave tmin 0.5 above tmax 0.4, a miss.
        if (tmin > tmax)
        {
            return 0.0f;
        }
    }
    const travik::core::vector3df centre = (box.minEdge + box.maxEdge) * 0.5f;
    const travik::core::vector3df half = (box.maxEdge - box.minEdge) * 0.5f;
    float farthest = 0.0f;
    // The three bits of corner choose the sign on x, y and z. For a local start at the origin and
    // a box from (1, 0, 0) to (3, 2, 2), corner 7 is (3, 2, 2) and gives 9 + 4 + 4 = 17.
    for (int corner = 0; corner < 8; ++corner)
    {
        const travik::core::vector3df point(centre.x + ((corner & 1) != 0 ? half.x : -half.x),
                                            centre.y + ((corner & 2) != 0 ? half.y : -half.y),
                                            centre.z + ((corner & 4) != 0 ? half.z : -half.z));
        farthest = std::max(farthest, ray.start.getDistanceFromSQ(point));
    }
    return farthest;
}

travik::scene::ISceneNode* RayCastManager::GetClickedObject(travik::core::line3df ray,
                                                            travik::scene::ISceneNode* node, bool withChildren)
{
    // The zero line of a missing camera is no touch: as a point it would
    // still lie inside every box around the origin.
    if (ray.start == ray.end)
    {
        return nullptr;
    }
    std::vector<travik::scene::ISceneNode*, travik::core::SAllocator<travik::scene::ISceneNode*>> candidates;
    if (node == nullptr)
    {
        travik::scene::CSceneManager* scene = s_services.sceneManager != nullptr ? s_services.sceneManager() : nullptr;
        if (scene != nullptr && scene->getRootSceneNode() != nullptr)
        {
            scene->getSceneNodesFromType(travik::scene::ESNT_ANY, candidates, scene->getRootSceneNode());
        }
    }
    else
    {
        candidates.push_back(node);
        if (withChildren)
        {
            for (const travik::scene::ISceneNode& child : node->getChildren())
            {
                candidates.push_back(const_cast<travik::scene::ISceneNode*>(&child));
            }
        }
    }
    float best = FLT_MAX;
    travik::scene::ISceneNode* picked = nullptr;
    for (travik::scene::ISceneNode* candidate : candidates)
    {
        // The score reads the absolute transformation, so a node moved since its last update would
        // otherwise be tested at its old place.
        candidate->updateAbsolutePosition(true);
        const float score = GetRayHitMeshDistance(ray, SceneHelper::GetMeshFromNode(candidate));
        // 0 is the miss value, so it must not win as the smallest score.
        if (score > 0.0f && score < best)
        {
            best = score;
            picked = candidate;
        }
    }
    return picked;
}

bool RayCastManager::IsObjectClicked(int x, int y, travik::scene::ISceneNode* node, bool withChildren)
{
    return GetClickedObject(MakeRay(x, y), node, withChildren) != nullptr;
}

bool RayCastManager::RayHitsMesh(travik::core::line3df ray, travik::scene::ISceneNode* node)
{
    travik::scene::ISceneNode* meshNode = nullptr;
    const boost::intrusive_ptr<travik::scene::IMesh> mesh = node != nullptr ? rayCastMeshOf(node, meshNode) : nullptr;
    travik::scene::CSceneCollisionManager* collisions = rayCastCollisions();
    if (mesh == nullptr || collisions == nullptr)
    {
        return false;
    }
    // The local selector lets this test work on a node that was never registered.
    const travik::scene::COctTreeTriangleSelector selector(mesh, meshNode, 128, false);
    travik::core::vector3df point;
    travik::core::triangle3df triangle;
    return collisions->getCollisionPoint(ray, &selector, point, triangle);
}

travik::core::vector2df RayCastManager::GetFlashTouchPosition(int plane, travik::core::line3df ray,
                                                              travik::scene::ISceneNode* screenNode, int castFlags)
{
    const travik::core::vector2df miss(-100.0f, -100.0f);
    travik::scene::CSceneCollisionManager* collisions = rayCastCollisions();
    if (screenNode == nullptr || collisions == nullptr)
    {
        return miss;
    }
    travik::core::vector3df hit;
    travik::core::triangle3df triangle;
    if (!collisions->getCollisionPoint(ray, screenNode->getTriangleSelector(), hit, triangle))
    {
        return miss;
    }
    travik::core::vector3df a;
    travik::core::vector3df b;
    travik::core::vector3df c;
    int width = 0;
    int height = 0;
    if (!SceneHelper::GetFlashScreenCorners(screenNode, a, b, c) || s_services.movieSize == nullptr ||
        !s_services.movieSize(plane, width, height))
    {
        return miss;
    }
    // Distances to the edges through c, over the lengths of the other edges.
    const double lengths = static_cast<double>((c - a).getLengthSQ()) * static_cast<double>((c - b).getLengthSQ());
    // Zero means that c coincides with a or b, as when the vertices lie on one line and
    // GetFlashScreenCorners leaves c on a. The negated comparison also catches NaN.
    if (!(lengths > 0.0))
    {
        return miss;
    }
    // Each cross product is an edge length times the hit's distance from that edge, so u is the
    // distance from edge bc over the length of ca. With a = (0, 0, 0), b = (4, 2, 0), c = (0, 2,
    // 0) and a hit at (1, 0.5, 0), u = sqrt(36 / 64) = 0.75 and v = sqrt(4 / 64) = 0.25.
    float u = static_cast<float>(std::sqrt((c - b).crossProduct(b - hit).getLengthSQ() / lengths));
    float v = static_cast<float>(std::sqrt((c - a).crossProduct(a - hit).getLengthSQ() / lengths));
    // The exchange comes before the mirrors, so those act on exchanged coordinates: flags 3 turn
    // (0.75, 0.25) into (0.25, 0.75) and then (0.75, 0.75).
    if ((castFlags & 1) != 0)
    {
        std::swap(u, v);
    }
    if ((castFlags & 2) != 0)
    {
        u = 1.0f - u;
    }
    if ((castFlags & 4) != 0)
    {
        v = 1.0f - v;
    }
    // The factor is the last pixel's index, so 1.0 still lands on the movie: 401 by 201 pixels and
    // (0.75, 0.25) give (300, 50).
    return travik::core::vector2df(u * static_cast<float>(width - 1), v * static_cast<float>(height - 1));
}

void RayCastManager::GetCurrentFlashTouchPosition(int plane, int castFlags, travik::core::position2d<int>& position,
                                                  travik::scene::ISceneNode* screenNode, int /*event*/)
{
    const travik::core::line3df ray = MakeRay(position.x, position.y);
    travik::scene::ISceneNode* picked = GetClickedObject(ray, screenNode, false);
    if (picked == nullptr)
    {
        position = travik::core::position2d<int>(-1, -1);
        return;
    }
    // The picked node is screenNode itself or, when that is null, whichever scene node won the box
    // test.
    const travik::core::vector2df movie = GetFlashTouchPosition(plane, ray, picked, castFlags);
    position = travik::core::position2d<int>(static_cast<int>(movie.x), static_cast<int>(movie.y));
}
