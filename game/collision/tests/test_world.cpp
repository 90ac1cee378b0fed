#include "game/collision/CCollisionManager.h"
#include "game/collision/tests/CollisionTestSupport.h"

namespace collisiontest
{
namespace
{

using core::line3df;
using core::triangle3df;
using NodePtr = boost::intrusive_ptr<scene::ISceneNode>;

// The mesh vertices (v0, v1, v2) that store as the collision triangle
// (a, b, c): the reader reverses each triple.
std::vector<vector3df> stored(const vector3df& a, const vector3df& b, const vector3df& c)
{
    return {c, b, a};
}

// A wall in the plane x = at whose raw normal (c - a) x (b - a) is (-1, 0, 0).
std::vector<vector3df> wallFacingMinusX(float at)
{
    return stored({at, -100, -100}, {at, 300, -100}, {at, -100, 300});
}
// A wall in the plane x = at whose raw normal is (+1, 0, 0).
std::vector<vector3df> wallFacingPlusX(float at)
{
    return stored({at, -100, -100}, {at, -100, 300}, {at, 300, -100});
}
// A wall in the plane z = at whose raw normal is (0, 0, -1).
std::vector<vector3df> wallFacingMinusZ(float at)
{
    return stored({-100, -100, at}, {300, -100, at}, {-100, 300, at});
}

class CollisionWorldTest : public CollisionTest
{
protected:
    NodePtr section(const char* name, const std::vector<std::vector<vector3df>>& triangles, const char* material = "molvan")
    {
        std::vector<SBufferLayout> layouts;
        for (const auto& points : triangles)
        {
            layouts.push_back(floats(points, {}, material));
        }
        return meshNode(name, mesh(layouts));
    }

    // The collision root with its sections; the world takes over one
    // reference to it.
    std::unique_ptr<CCollisionManager> world(const std::vector<NodePtr>& children, const NodePtr& sceneRoot = nullptr)
    {
        auto root = group("collision root", children);
        root->grab();
        return std::make_unique<CCollisionManager>(root.get(), sceneRoot.get());
    }

    static std::vector<bool> floorStates(const CCollisionManager& manager)
    {
        std::vector<bool> states;
        for (const auto& s : manager.GetFloorSections())
        {
            states.push_back(s.enabled);
        }
        return states;
    }
    static std::vector<bool> wallStates(const CCollisionManager& manager)
    {
        std::vector<bool> states;
        for (const auto& s : manager.GetWallSections())
        {
            states.push_back(s.enabled);
        }
        return states;
    }
};

TEST_F(CollisionWorldTest, SectionsSwitchByNameAndReset)
{
    auto collisionFloor = group("Collision_Floor", {section("ground", {square(0, 0, 100, 100, 0)})});
    auto manager = world({collisionFloor, group("Collision_Wall", {section("walls", {wallFacingMinusX(50)})}),
                          section("CollisionFloor_shortcut_A", {square(0, 0, 10, 10, 5)}),
                          section("CollisionFloor_ramp", {square(20, 20, 30, 30, 300)}),
                          section("CollisionWall_gate", {wallFacingMinusX(60)}),
                          section("CollisionWall_gate", {wallFacingMinusX(70)})});
    // The permanent sections come first; a shortcut floor starts on.
    EXPECT_EQ(floorStates(*manager), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(wallStates(*manager), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(manager->GetFloorMinHeight(), -50);
    EXPECT_EQ(manager->GetFloorMaxHeight(), 350);
    EXPECT_EQ(collisionFloor->getParent(), nullptr) << "the permanent floor node is taken out of the scene";
    EXPECT_EQ(collisionFloor->getFlags() & scene::ISceneNode::ESNF_VISIBLE, 0u);

    // Letter case aside, every section of the name switches.
    manager->SetDynamicWallCollisionState("collisionwall_GATE", true);
    EXPECT_EQ(wallStates(*manager), (std::vector<bool>{true, true, true}));
    manager->SetDynamicFloorCollisionState("CollisionFloor_Ramp", true);
    manager->SetDynamicFloorCollisionState("no such section", false);
    EXPECT_EQ(floorStates(*manager), (std::vector<bool>{true, true, true}));

    manager->ResetWallAndFloorCollisionState(false);
    EXPECT_EQ(floorStates(*manager), (std::vector<bool>{true, true, false})) << "the shortcut keeps its state";
    EXPECT_EQ(wallStates(*manager), (std::vector<bool>{true, false, false}));
    manager->SetDynamicFloorCollisionState("CollisionFloor_shortcut_A", false);
    manager->ResetWallAndFloorCollisionState(false);
    EXPECT_EQ(floorStates(*manager), (std::vector<bool>{true, false, false}));
}

TEST_F(CollisionWorldTest, OneFloorSectionAnswersASegment)
{
    auto manager = world({group("Collision_Floor", {section("ground", {square(0, 0, 100, 100, 0)})}),
                          group("Collision_Wall", {}),
                          section("CollisionFloor_shortcut_bridge", {square(0, 0, 10, 10, 5)})});
    // The enabled dynamic floor hides the permanent one under it, even when
    // the lowest floor is asked for.
    for (const bool highest : {true, false})
    {
        vector3df pos(5, 2, 4);
        TriangleSection s{};
        EXPECT_TRUE(manager->TestFloorRay(pos, 5000, 5000, true, &s, highest));
        EXPECT_EQ(pos.y, 5);
    }
    vector3df beside(50, 2, 50);
    EXPECT_TRUE(manager->TestFloorRay(beside, true));
    EXPECT_NEAR(beside.y, 0, 1e-4);
    manager->SetDynamicFloorCollisionState("CollisionFloor_shortcut_bridge", false);
    vector3df under(5, 2, 4);
    EXPECT_TRUE(manager->TestFloorRay(under, true));
    EXPECT_NEAR(under.y, 0, 1e-4);
}

TEST_F(CollisionWorldTest, FloorHeightsAndContactPoints)
{
    // One mesh of two buffers: a section takes the first mesh node only.
    auto floor = meshNode("ground", mesh({floats(square(0, 0, 100, 100, 10), {}, "grass"),
                                          floats(square(0, 0, 100, 100, 20), {}, "ice")}));
    auto manager = world({group("Collision_Floor", {floor}), group("Collision_Wall", {})});
    TriangleSection s{};
    vector3df pos(30, 15, 40);
    EXPECT_TRUE(manager->TestFloorRay(pos, 5000, 5000, true, &s, true));
    EXPECT_EQ(pos.y, 20);
    EXPECT_EQ(s.groupId, 5u);
    pos = vector3df(30, 15, 40);
    EXPECT_TRUE(manager->TestFloorRay(pos, 5000, 5000, true, &s, false));
    EXPECT_EQ(pos.y, 10);
    EXPECT_EQ(s.groupId, 2u);
    // Without computing the height nothing moves.
    pos = vector3df(30, 15, 40);
    EXPECT_TRUE(manager->TestFloorRay(pos, false));
    EXPECT_EQ(pos.y, 15);
    // Off the floor: no candidates, nothing touched.
    pos = vector3df(300, 15, 40);
    EXPECT_FALSE(manager->TestFloorRay(pos, true));
    EXPECT_EQ(pos.y, 15);

    CCollidable body;
    body.m_position = vector3df(50, 12, 50);
    body.m_contactFrontLength = body.m_contactBackLength = 4;
    body.m_contactRightWidth = body.m_contactLeftWidth = 2;
    EXPECT_TRUE(manager->TestFloorWithContactPoints(body, true, false, false));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(body.m_contactPoints[i].y, 20) << i;
        EXPECT_EQ(body.m_floorGroupIds[i], 5) << i;
    }
    EXPECT_TRUE(manager->TestFloorWithContactPoints(body, true, false, true));
    EXPECT_EQ(body.m_contactPoints[2].y, 10);
    EXPECT_EQ(body.m_floorGroupIds[2], 2);

    // The crash footprint clears the floor data under the contact points.
    EXPECT_TRUE(manager->TestFloorWithRot(body, body.m_position, vector3df(0, 0.5f, 0)));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(body.m_floorGroupIds[i], 0) << i;
        EXPECT_EQ(body.m_floorColors[i], vector3df(0, 0, 0)) << i;
    }
}

TEST_F(CollisionWorldTest, WallRays)
{
    auto manager = world({group("Collision_Floor", {}), group("Collision_Wall", {section("wall", {wallFacingPlusX(0)})}),
                          section("CollisionWall_front", {wallFacingPlusX(3)})});
    // A segment from x = 5 to x = -2 through the wall at 0 whose normal is
    // (1, 0, 0) must move back 2 to its plane.
    CCollisionResult result{};
    EXPECT_TRUE(manager->TestWallRay(line3df({5, 0, -10}, {-2, 0, -10}), result, false));
    EXPECT_EQ(result.point, vector3df(0, 0, -10));
    EXPECT_EQ(result.normal, vector3df(1, 0, 0));
    EXPECT_EQ(result.correction, vector3df(2, 0, 0));

    // Facing: from behind, only anyFace reports the wall; the first crossing
    // in candidate order (the dynamic section at x = 3) wins, while the
    // (start, end) form reports the nearest.
    manager->SetDynamicWallCollisionState("CollisionWall_front", true);
    result = {};
    EXPECT_FALSE(manager->TestWallRay(line3df({-2, 0, -10}, {5, 0, -10}), result, false));
    EXPECT_TRUE(manager->TestWallRay(line3df({-2, 0, -10}, {5, 0, -10}), result, true));
    EXPECT_EQ(result.point.x, 3);
    vector3df point;
    vector3df normal;
    EXPECT_TRUE(manager->TestWallRay(vector3df(-2, 0, -10), vector3df(5, 0, -10), point, normal, false));
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(normal, vector3df(160000, 0, 0)) << "the raw normal";

    // A segment in the wall's plane never hits it.
    EXPECT_FALSE(manager->TestWallRay(line3df({0, 0, -10}, {0, 0, 10}), result, true));
}

TEST_F(CollisionWorldTest, BoxesArePushedOutOfWalls)
{
    // A car-sized box at (12.5, 0, 12.5) facing +z whose front reaches 3 past
    // a wall 7 ahead facing it, and a side wall 4 to its left in a dynamic
    // section (asked first). Two specks far away give each section's
    // quadtree the cells -100 to 300 on x and z, so the box lies inside one
    // leaf of 25 and each wall is a candidate once.
    const std::vector<vector3df> speckLow = {{-100, 0, -100}, {-99, 0, -100}, {-100, 0, -99}};
    const std::vector<vector3df> speckHigh = {{300, 0, 300}, {299, 0, 300}, {300, 0, 299}};
    auto manager = world({group("Collision_Floor", {}),
                          group("Collision_Wall", {section("front", {wallFacingMinusZ(19.5f), speckLow, speckHigh})}),
                          section("CollisionWall_side", {wallFacingMinusX(16.5f), speckLow, speckHigh})});
    const auto makeBody = [] {
        CCollidable body;
        body.m_position = vector3df(12.5f, 0, 12.5f);
        body.m_frontLength = body.m_backLength = 10;
        body.m_rightWidth = body.m_leftWidth = 5;
        body.m_height = 4;
        return body;
    };
    CCollidable body = makeBody();
    CCollisionResult result{};
    EXPECT_TRUE(manager->TestWallHybrid(body, result, false));
    EXPECT_EQ(body.m_position, vector3df(12.5f, 0, 9.5f));

    manager->SetDynamicWallCollisionState("CollisionWall_side", true);
    body = makeBody();
    result = {};
    EXPECT_TRUE(manager->TestWallHybrid(body, result, false));
    // The side wall first: pushed 1 along -x with its contact at (4, 2, 8);
    // then the front wall, met by the moved box at (2.5, 2, 7), 3 along -z.
    expectNear(body.m_position, vector3df(11.5f, 0, 9.5f));
    expectNear(result.point, vector3df(15.75f, 2, 20));
    expectNear(result.normal, vector3df(-160000, 0, -160000), 1);

    // The crash contacts report the walls but never move the car.
    body = makeBody();
    body.ComputeCollisionBody();
    bool onFloor = true;
    bool hitWall = false;
    result = {};
    EXPECT_TRUE(manager->UpdateCrashCollisions(body, body.m_position, body.m_rotation, result, onFloor, hitWall));
    EXPECT_TRUE(hitWall);
    EXPECT_FALSE(onFloor);
    EXPECT_EQ(body.m_position, vector3df(12.5f, 0, 12.5f));
}

// Two walls meeting at a corner round an infield (x > 0, z > 0): one along
// z = 0 facing -z, one along x = 0 facing -x, each from the corner to 300. A
// car-sized box facing +z whose front reaches 4 past the first wall and
// whose side reaches round the corner's tip stands behind the second wall's
// plane but beside its end: it is pushed back out of the wall it faces, not
// 9 along -x through the other (asked first). A box behind the second
// wall's face itself is still pushed on through it.
TEST_F(CollisionWorldTest, ABoxBesideAWallsEndIsNotPushedThroughIt)
{
    const std::vector<vector3df> speckLow = {{-100, 0, -100}, {-99, 0, -100}, {-100, 0, -99}};
    const std::vector<vector3df> speckHigh = {{300, 0, 300}, {299, 0, 300}, {300, 0, 299}};
    const auto alongZ = stored({0, -100, 0}, {300, -100, 0}, {0, 300, 0});
    const auto alongZTop = stored({300, 300, 0}, {0, 300, 0}, {300, -100, 0});
    const auto alongX = stored({0, -100, 0}, {0, 300, 0}, {0, -100, 300});
    const auto alongXTop = stored({0, 300, 300}, {0, -100, 300}, {0, 300, 0});
    auto manager = world({group("Collision_Floor", {}),
                          group("Collision_Wall", {section("near", {alongZ, alongZTop, speckLow, speckHigh})}),
                          section("CollisionWall_side", {alongX, alongXTop, speckLow, speckHigh})});
    manager->SetDynamicWallCollisionState("CollisionWall_side", true);
    struct Case
    {
        vector3df at;
        vector3df expected;
    };
    const Case cases[] = {
        {{4, 0, -6}, {4, 0, -10}},  // beside the corner's tip
        {{3, 0, 50}, {-5, 0, 50}},  // behind the second wall's face
    };
    for (const Case& c : cases)
    {
        CCollidable body;
        body.m_position = c.at;
        body.m_frontLength = body.m_backLength = 10;
        body.m_rightWidth = body.m_leftWidth = 5;
        body.m_height = 4;
        CCollisionResult result{};
        EXPECT_TRUE(manager->TestWallHybrid(body, result, false));
        expectNear(body.m_position, c.expected);
    }
}

TEST_F(CollisionWorldTest, DiagonalTests)
{
    auto manager = world({group("Collision_Floor", {}), group("Collision_Wall", {})});
    CCollidable body;
    body.m_frontLength = body.m_backLength = 10;
    body.m_rightWidth = body.m_leftWidth = 5;
    body.m_height = 4;
    // A wall crossed half a unit from the diagonals' start counts only in
    // the four-diagonal test.
    const auto near = wallFacingMinusZ(-9.5f);
    triangle3df local(near[2], near[1], near[0]);
    vector3df point(9, 9, 9);
    vector3df push(9, 9, 9);
    EXPECT_FALSE(manager->CheckAxisAlignedBoxWithTriangle(body, &local, point, push));
    EXPECT_EQ(push, vector3df(0, 0, 0)) << "past the bounds test the push is zeroed";
    EXPECT_EQ(point, vector3df(9, 9, 9));
    EXPECT_TRUE(manager->CheckAxisAlignedBoxWithTriangle3D(body, &local, point, push));
    // A wall above the box is rejected before anything is written.
    triangle3df above({0, 10, 0}, {1, 10, 0}, {0, 11, 1});
    push = vector3df(9, 9, 9);
    EXPECT_FALSE(manager->CheckAxisAlignedBoxWithTriangle(body, &above, point, push));
    EXPECT_EQ(push, vector3df(9, 9, 9));
    // A sloped wall pushes horizontally in the two-diagonal test and with a
    // vertical part in the four-diagonal one.
    triangle3df sloped({-100, -100, 5}, {300, -100, 5}, {-100, 100, 9});
    EXPECT_TRUE(manager->CheckAxisAlignedBoxWithTriangle(body, &sloped, point, push));
    EXPECT_EQ(push.y, 0);
    EXPECT_TRUE(manager->CheckAxisAlignedBoxWithTriangle3D(body, &sloped, point, push));
    EXPECT_NE(push.y, 0);
}

TEST_F(CollisionWorldTest, MissingSectionsAndTheLowDetailMesh)
{
    // No floor, wall or low-detail node: empty sections, every query says
    // nothing, the occlusion ray meets nothing.
    auto empty = world({});
    ASSERT_EQ(empty->GetFloorSections().size(), 1u);
    ASSERT_EQ(empty->GetWallSections().size(), 1u);
    vector3df pos(0, 0, 0);
    EXPECT_FALSE(empty->TestFloorRay(pos, true));
    CCollisionResult result{};
    EXPECT_FALSE(empty->TestWallRay(line3df({5, 0, 0}, {-5, 0, 0}), result, true));
    EXPECT_FALSE(empty->TestLODRay({0, 10, 0}, {0, -10, 0}));
    CCollidable body;
    EXPECT_FALSE(empty->TestWallHybrid(body, result, false));

    auto scene = group("scene root", {group("track", {section("LOD_low", {square(0, 0, 10, 10, 0)})})});
    auto manager = world({}, scene);
    EXPECT_TRUE(manager->TestLODRay({5, 10, 2}, {5, -10, 2}));
    EXPECT_FALSE(manager->TestLODRay({50, 10, 2}, {50, -10, 2}));
    EXPECT_NE(scene->getSceneNodeFromName("LOD_low"), nullptr) << "the low-detail mesh stays in the scene";
}

TEST(CollidableTest, DerivedValues)
{
    CCollidable body;
    EXPECT_EQ(body.m_forward, vector3df(0, 0, -1));
    EXPECT_EQ(body.m_wallResult.impactSpeed, 0.0f) << "nothing reads an unset approach speed";
    body.m_frontLength = 4;
    body.m_backLength = 2;
    body.m_rightWidth = 1;
    body.m_leftWidth = 3;
    body.m_height = 5;
    body.m_position = vector3df(10, 1, 10);
    body.ComputeCollisionBody();
    EXPECT_EQ(body.m_forward, vector3df(0, 0, 1)) << "a fresh collidable recomputes everything";
    EXPECT_EQ(body.m_right, vector3df(1, 0, 0));
    EXPECT_EQ(body.m_box.minEdge, vector3df(7, 1, 8));
    EXPECT_EQ(body.m_box.maxEdge, vector3df(11, 6, 14));
    EXPECT_EQ(body.m_corners[0], vector3df(11, 1, 14));
    EXPECT_EQ(body.m_corners[3], vector3df(7, 1, 8));
    EXPECT_FLOAT_EQ(body.m_radius, std::sqrt(16.0f + 9.0f + 25.0f));
    EXPECT_EQ(body.m_dirtyFlags, 0u);
    // Equidistant from corners 1 (7, 14) and 3 (7, 8): the lower index.
    EXPECT_EQ(body.GetClosestContactPoint(vector3df(5, 1, 11)), 1);

    // Turned a quarter about y, forward is +x; only the front-right corner is
    // lifted, so a turn about x leaves the box holding that corner's height.
    body.m_rotation = vector3df(0, 1.5707963f, 0);
    body.m_dirtyFlags |= CCollidable::DIRTY_ROTATION;
    body.ComputeCollisionBody();
    expectNear(body.m_forward, vector3df(1, 0, 0));
    expectNear(body.m_right, vector3df(0, 0, -1));

    CCollisionBody rectangle;
    rectangle.SetBox({}, {1, 0, 0}, {0, 0, 1}, 3, 4);
    EXPECT_EQ(rectangle.m_radius, 5);
    rectangle.SetBoxFromVertices({2.9f, 0, 1}, {2.9f, 0, -1}, {-2.9f, 0, 1}, {-2.9f, 0, -1});
    EXPECT_EQ(rectangle.m_halfLengthA, 2);
    EXPECT_NEAR(rectangle.m_axisA.x, 4096 * 2.9f / 2, 0.01f);
}

} // namespace
} // namespace collisiontest
