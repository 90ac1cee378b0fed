// Collision worlds that once hung the track load, took memory by the square
// of their overlapping triangles or lost a whole section to one coordinate
// that is not finite.
#include "game/collision/CCollisionManager.h"
#include "game/collision/tests/CollisionTestSupport.h"

#include "engine/testing/LogCatcher.h"

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <random>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NL_COLLISION_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NL_COLLISION_ASAN 1
#endif
#ifdef NL_COLLISION_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace collisiontest
{
namespace
{

using core::aabbox3df;
using core::line3df;
using core::triangle3df;
using NodePtr = boost::intrusive_ptr<scene::ISceneNode>;

// The bytes the allocator holds for the program now.
std::size_t allocatedBytes()
{
#ifdef NL_COLLISION_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

class CollisionLimitsTest : public CollisionTest
{
protected:
    // A world of one floor and one wall section, each a single mesh node.
    std::unique_ptr<CCollisionManager> world(const std::vector<vector3df>& floor, const std::vector<vector3df>& walls)
    {
        std::vector<NodePtr> floorNodes;
        std::vector<NodePtr> wallNodes;
        if (!floor.empty())
        {
            floorNodes.push_back(meshNode("floor", mesh({floats(floor)})));
        }
        if (!walls.empty())
        {
            wallNodes.push_back(meshNode("walls", mesh({floats(walls)})));
        }
        auto root = group("collision root", {group("Collision_Floor", floorNodes), group("Collision_Wall", wallNodes)});
        root->grab();
        return std::make_unique<CCollisionManager>(root.get(), nullptr);
    }
};

template <class T> std::vector<T> repeated(const std::vector<T>& one, int times)
{
    std::vector<T> out;
    for (int i = 0; i < times; ++i)
    {
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST_F(CollisionLimitsTest, FloorOfCopiesOneFloatStepWideLoads)
{
    // Three copies of a triangle one float step wide: no octant split can
    // part them, and a split that hands every record to one octant makes a
    // child equal to its parent. The load ran out of memory splitting it.
    const float a = 1000.0f;
    const float b = std::nextafter(a, 2000.0f);
    const std::vector<vector3df> sliver = {{a, 5, a}, {b, 5, a}, {a, 5, b}};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20); // a build that does not end fails here instead of taking the machine's memory
            auto manager = world(repeated(sliver, 3), {});
            TriangleSection out[8];
            int count = 0;
            manager->GetFloorCollisionTriangles(out, 8, count, aabbox3df(999, 0, 999, 1001, 10, 1001), nullptr);
            vector3df pos(a, 50, a);
            const bool onFloor = manager->TestFloorRay(pos, true);
            std::exit(count == 3 && onFloor && pos.y == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CollisionLimitsTest, FloorOctreeDepthAndNodesStayBounded)
{
    // Each triangle fills the first octant of the one before it: a chain of
    // 60 levels (all far above the point tolerance), one record a level,
    // capped at MaxDepth.
    std::vector<vector3df> nested;
    float size = std::ldexp(1.0f, 40);
    for (int i = 0; i < 60; ++i)
    {
        nested.insert(nested.end(), {{0, 0, 0}, {size, size, 0}, {0, size, size}});
        size *= 0.5f;
    }
    const auto selector =
        travik::adopt(new CustomOctTreeTriangleSelector(mesh({floats(nested)}).get(), nullptr, 0));
    EXPECT_LE(selector->getDepth(), CustomOctTreeTriangleSelector::MaxDepth);
    EXPECT_LE(selector->getNodeCount(), 2u * 60u);
    TriangleSection out[64];
    int count = 0;
    selector->getTriangles(out, 64, count, aabbox3df(-1, -1, -1, 1, 1, 1), nullptr);
    EXPECT_EQ(count, 60) << "every triangle touches the origin";
}

TEST_F(CollisionLimitsTest, WallSectionMemoryGrowsLinearlyWithOverlappingTriangles)
{
    // 1,000 copies of one wall triangle: each stands in every cell of every
    // leaf. The leaves' cell lists took 0.5 GB for these (2 GB for 2,000);
    // a few kilobytes a triangle are enough.
    const std::vector<vector3df> wall = {{0, 0, 0}, {100, 0, 0}, {0, 50, 100}};
    const std::size_t before = allocatedBytes();
    auto manager = world({}, repeated(wall, 1000));
    const std::size_t used = allocatedBytes() - before;
    EXPECT_LT(used, 1000u * 16u * 1024u) << used << " bytes for 1,000 triangles";
    // And the walls still answer.
    vector3df point;
    vector3df normal;
    ASSERT_TRUE(manager->TestWallRay(vector3df(10, 10, -50), vector3df(10, 10, 150), point, normal, false));
    expectNear(point, vector3df(10, 10, 20));
    triangle3df out[CCollisionManager::WALL_BUFFER_SIZE];
    int count = 0;
    manager->GetWallCollisionTriangles(out, CCollisionManager::WALL_BUFFER_SIZE, count,
                                       aabbox3df(10, 0, 10, 20, 10, 20), nullptr);
    EXPECT_EQ(count, CCollisionManager::WALL_BUFFER_SIZE);
}

TEST_F(CollisionLimitsTest, TrianglesThatAreNotFiniteAreRefused)
{
    // Walls: 200 panels along x = 0 .. 1990 and one triangle reaching +inf.
    // That one used to stretch the quadtree's root over everything, so that
    // no cell held a wall and no ray hit.
    std::vector<vector3df> walls;
    for (int i = 0; i < 200; ++i)
    {
        const float x = 10.0f * static_cast<float>(i);
        walls.insert(walls.end(), {{x, 0, 100}, {x + 10, 0, 100}, {x, 40, 100}});
        walls.insert(walls.end(), {{x + 10, 0, 100}, {x + 10, 40, 100}, {x, 40, 100}});
    }
    walls.insert(walls.end(), {{std::numeric_limits<float>::infinity(), 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Floor: a square at height 10, after a triangle whose first vertex is
    // NaN; the mesh's box, spoilt by it, made the floor's height range [0, 0].
    std::vector<vector3df> floor = {{std::nanf(""), 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const auto square10 = square(0, 0, 2000, 2000, 10);
    floor.insert(floor.end(), square10.begin(), square10.end());

    travik::test::CLogCatcher log;
    auto manager = world(floor, walls);
    EXPECT_EQ(log.count(ELL_ERROR), 2u) << log.joined();
    EXPECT_TRUE(log.contains("\"Collision_Wall\": 1 triangle(s) with a coordinate that is not finite")) << log.joined();
    EXPECT_TRUE(log.contains("\"Collision_Floor\": 1 triangle(s)")) << log.joined();

    EXPECT_EQ(manager->GetFloorMinHeight(), -40.0f);
    EXPECT_EQ(manager->GetFloorMaxHeight(), 60.0f);
    std::mt19937 random(31);
    std::uniform_real_distribution<float> along(1, 1989);
    int hits = 0;
    for (int ray = 0; ray < 1000; ++ray)
    {
        const float x = along(random);
        vector3df point;
        vector3df normal;
        hits += manager->TestWallRay(vector3df(x, 20, 0), vector3df(x, 20, 200), point, normal, false);
        vector3df pos(x, 30, 50);
        ASSERT_TRUE(manager->TestFloorRay(pos, true)) << x;
        EXPECT_EQ(pos.y, 10);
    }
    EXPECT_EQ(hits, 1000);
}

} // namespace
} // namespace collisiontest
