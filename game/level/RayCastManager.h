// Touch picking: a touch on the screen becomes a ray through the 3D scene,
// which picks one of a few candidate nodes (menu objects, garage cars) by
// their mesh boxes, and, on a Flash movie shown on a mesh in the scene, the
// movie pixel under the touch by the mesh's exact triangles.
#pragma once

#include "engine/core/math/line3d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/vector2d.h"
#include "game/base/Singleton.h"

namespace travik::video
{
class IVideoDriver;
}
namespace travik::scene
{
class CSceneManager;
class ICameraSceneNode;
class ISceneNode;
} // namespace travik::scene

class RayCastManager : public Singleton<RayCastManager>
{
public:
    // What picking reads of the game: the device's video driver, the scene
    // manager, the game camera's node and the drawing-area size of the movie
    // shown on a Flash plane (false when none is). The first two default to
    // the Game's; the camera and the movies stand above the level objects,
    // so the Game installs those two (without them no ray and no movie).
    struct Services
    {
        travik::video::IVideoDriver* (*driver)();
        travik::scene::CSceneManager* (*sceneManager)();
        travik::scene::ICameraSceneNode* (*cameraNode)();
        bool (*movieSize)(int plane, int& width, int& height);
    };
    static Services s_services;
    // The services as the level objects alone can answer them.
    static Services DefaultServices();

    // Gives the node an octree selector (at least 4 triangles per octree
    // node) over the mesh of its first mesh node, placed where that mesh
    // node is drawn; again replaces it. A node without a mesh node loses
    // its selector.
    void RegisterNodeForRaycasting(travik::scene::ISceneNode* node);
    // Takes the selector off; a null node is ignored.
    void UnregisterNodeForRaycasting(travik::scene::ISceneNode* node);

    // The ray under the device position (x, y) from the game camera through
    // the far plane; the zero line without a camera.
    travik::core::line3df MakeRay(int x, int y);
    // The candidate whose mesh box the ray meets with the smallest score
    // (GetRayHitMeshDistance), earlier candidates winning ties; null when
    // none scores. Candidates: the node, then with withChildren its direct
    // children in order; with a null node every node of the scene, root
    // first, depth first. A ray without length (no camera) picks nothing.
    travik::scene::ISceneNode* GetClickedObject(travik::core::line3df ray, travik::scene::ISceneNode* node,
                                                bool withChildren);
    // 0 when the ray misses the mesh node's box (in its own coordinates),
    // the node is null or its transformation has no inverse; otherwise the
    // largest squared distance from the ray's local start to a box corner.
    float GetRayHitMeshDistance(travik::core::line3df ray, travik::scene::ISceneNode* meshNode);
    bool IsObjectClicked(int x, int y, travik::scene::ISceneNode* node, bool withChildren);
    // Whether the ray meets a triangle of the node's mesh, through a
    // throw-away octree (128 triangles per node); the node's own selector is
    // left as it was.
    bool RayHitsMesh(travik::core::line3df ray, travik::scene::ISceneNode* node);

    // The movie pixel of plane 0..5 where the ray meets the registered
    // screen node's triangles, the cast flags applied (1 exchanges the
    // coordinates, 2 mirrors the first, 4 the second); (-100, -100) when it
    // meets none (or no movie is on the plane).
    travik::core::vector2df GetFlashTouchPosition(int plane, travik::core::line3df ray,
                                                  travik::scene::ISceneNode* screenNode, int castFlags);
    // The device position in, the movie position out (truncated toward
    // zero): (-1, -1) when the ray misses the screen node's box, (-100,
    // -100) when it meets the box but no triangle.
    void GetCurrentFlashTouchPosition(int plane, int castFlags, travik::core::position2d<int>& position,
                                      travik::scene::ISceneNode* screenNode, int event);
};
