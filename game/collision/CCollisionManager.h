#pragma once

// The collision world of the loaded track: floor sections (octrees of
// TriangleSections) and wall sections (quadtrees of triangles) read from the
// collision scene, the first of each kind permanent and the others switched
// by name, and the low-detail mesh of the rendered scene as an occluder.
// Queries share fixed scratch buffers: main thread only, never overlapping.
#include "game/collision/CCollidable.h"
#include "game/collision/CQuadTreeTriangleSelector.h"
#include "game/collision/CustomOctTreeTriangleSelector.h"
#include "game/collision/GridManager.h"

#include "engine/core/math/triangle3d.h"
#include "engine/scene/COctTreeTriangleSelector.h"

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <vector>

namespace travik::scene
{
class ISceneNode;
}

struct FloorTriangleSelector
{
    boost::intrusive_ptr<CustomOctTreeTriangleSelector> selector;
    bool enabled;
    std::string name;
};

struct WallTriangleSelector
{
    boost::intrusive_ptr<CQuadTreeTriangleSelector> selector;
    bool enabled;
    std::string name;
};

class PhysicCar;

class CCollisionManager
{
public:
    static constexpr int WALL_BUFFER_SIZE = 100;
    static constexpr int FLOOR_BUFFER_SIZE = 100;
    static constexpr int LOD_BUFFER_SIZE = 50;

    // Takes over the caller's reference to collisionRoot. A missing
    // "Collision_Floor", "Collision_Wall" or "LOD_low" node leaves an empty
    // section (or no occluder): the track then has no floor, walls or
    // occlusion there, but loads.
    CCollisionManager(travik::scene::ISceneNode* collisionRoot, travik::scene::ISceneNode* sceneRoot);
    virtual ~CCollisionManager();
    CCollisionManager(const CCollisionManager&) = delete;
    CCollisionManager& operator=(const CCollisionManager&) = delete;

    static CCollisionManager* s_pInstance;

    void LoadDynamicWallCollision();
    void LoadDynamicFloorCollision();
    // Switches every section of that kind whose name equals name, letter
    // case aside.
    void SetDynamicWallCollisionState(const char* name, bool enabled);
    void SetDynamicFloorCollisionState(const char* name, bool enabled);
    // Every dynamic section to enabled, but the shortcut floors keep theirs.
    void ResetWallAndFloorCollisionState(bool enabled);

    // The transform arguments are not applied: sections answer in world
    // space.
    void GetFloorCollisionTriangles(TriangleSection* out, int capacity, int& count,
                                    const travik::core::aabbox3df& box, const travik::core::matrix4* transform);
    // Only the first enabled section (dynamic ones first) that the segment
    // crosses answers.
    void GetFloorCollisionTriangles(TriangleSection* out, int capacity, int& count,
                                    const travik::core::line3df& segment, const travik::core::matrix4* transform);
    void GetWallCollisionTriangles(travik::core::triangle3df* out, int capacity, int& count,
                                   const travik::core::aabbox3df& box, const travik::core::matrix4* transform);
    void GetWallCollisionTriangles(travik::core::triangle3df* out, int capacity, int& count,
                                   const travik::core::line3df& segment, const travik::core::matrix4* transform);
    // Whether the segment meets the low-detail mesh.
    bool TestLODRay(const travik::core::vector3df& from, const travik::core::vector3df& to);

    // Car against car, seen from above as oriented rectangles in body space
    // (the world's x and z negated). The operations taking cars are defined
    // with the cars (game/car/CarCollision.cpp): the collision world itself
    // knows only bodies.
    static bool TestSpheres(const travik::core::vector3df& c1, float r1, const travik::core::vector3df& c2, float r2);
    // Finds the axis of least penetration over the four rectangle axes,
    // taking where B was before the step into account; moveA and moveB
    // separate the bodies (each by its share), the codes name the sides that
    // touched. False when an axis separates them at both moments.
    static bool CollideBodies(const CCollisionBody& a, const travik::core::vector3df& motionA, float shareA,
                              const CCollisionBody& b, const travik::core::vector3df& motionB, float shareB,
                              travik::core::vector3df& moveA, travik::core::vector3df& moveB,
                              travik::core::vector3df& contact, int& codeA, int& codeB,
                              travik::core::vector3df& axis);
    static bool TestCollideBodies(CCollisionBody& a, CCollisionBody& b, travik::core::vector3df motionA,
                                  travik::core::vector3df motionB, float shareA, float shareB);
    void RegisterDebugSceneNodes(travik::scene::ISceneNode*) {}

    // Floor queries. A floor ray asks the first enabled section (dynamic
    // ones first) that the segment crosses, as GetFloorCollisionTriangles
    // does, but weighs every record it crosses, not only the first
    // FLOOR_BUFFER_SIZE: the highest (or lowest) intersection, the first in
    // the section's order on a tie.
    bool TestFloorRay(travik::core::line3df& segment, travik::core::vector3df& pos, bool computeHeight,
                      TriangleSection* outSection, bool highest);
    bool TestFloorRay(travik::core::vector3df& pos, float up, float down, bool computeHeight,
                      TriangleSection* outSection, bool highest);
    bool TestFloorRay(travik::core::vector3df& pos, bool computeHeight);
    bool TestFloorWithContactPoints(CCollidable& body, bool computeHeight, bool force, bool lowest);
    bool TestFloorWithRadius(CCollidable& body, bool computeHeight);
    // The crashing car's footprint against the floor: its collidable, its
    // world position and Euler angles.
    bool TestFloorWithRot(CCollidable& body, const travik::core::vector3df& position,
                          const travik::core::vector3df& rotation);
    bool TestFloorWithGrid(CCollidable&, bool, bool, bool) { return true; }

    // Wall queries, over every candidate GetWallCollisionTriangles would
    // give for the segment, not only the first WALL_BUFFER_SIZE: the first
    // candidate met from its front (or either side with anyFace) ...
    bool TestWallRay(const travik::core::line3df& segment, CCollisionResult& result, bool anyFace);
    // ... and the nearest one met, the last candidate on a tie.
    bool TestWallRay(const travik::core::vector3df& start, const travik::core::vector3df& end,
                     travik::core::vector3df& outPoint, travik::core::vector3df& outNormal, bool flag);

    // Box against triangle, in the body's own frame.
    bool CheckAxisAlignedBoxWithTriangle(CCollidable& body, travik::core::triangle3df* localTriangle,
                                         travik::core::vector3df& outPoint, travik::core::vector3df& outPush);
    bool CheckAxisAlignedBoxWithTriangle3D(CCollidable& body, travik::core::triangle3df* localTriangle,
                                           travik::core::vector3df& outPoint, travik::core::vector3df& outPush);
    bool TestWallHybrid(CCollidable& body, CCollisionResult& result, bool flag);
    bool TestMesh(travik::core::triangle3df* triangles, int count, CCollidable& body, CCollisionResult& result,
                  bool apply, float factor);
    // The crashing car's floor and wall contacts; the car is never moved.
    bool UpdateCrashCollisions(CCollidable& body, const travik::core::vector3df& position,
                               const travik::core::vector3df& rotation, CCollisionResult& result, bool& onFloor,
                               bool& hitWall);

    float GetFloorMinHeight() const { return m_floorMinHeight; }
    float GetFloorMaxHeight() const { return m_floorMaxHeight; }
    const std::vector<FloorTriangleSelector>& GetFloorSections() const { return m_floorSelectors; }
    const std::vector<WallTriangleSelector>& GetWallSections() const { return m_wallSelectors; }

private:
    void widenHeightRange(const travik::core::aabbox3df& box, const CustomOctTreeTriangleSelector& selector);
    template <class Visit> void forEachSection(const char* marker, Visit&& visit);

    boost::intrusive_ptr<travik::scene::ISceneNode> m_collisionRoot;
    float m_floorMinHeight = 0;
    float m_floorMaxHeight = 0;
    std::vector<FloorTriangleSelector> m_floorSelectors;
    std::vector<WallTriangleSelector> m_wallSelectors;
    boost::intrusive_ptr<travik::scene::COctTreeTriangleSelector> m_lodSelector;
    travik::core::triangle3df m_wallTriangles[WALL_BUFFER_SIZE] = {};
    TriangleSection m_floorSections[FLOOR_BUFFER_SIZE] = {};
    travik::core::triangle3df m_lodTriangles[LOD_BUFFER_SIZE] = {};
    GridManager<TriangleSection> m_grid;
};
