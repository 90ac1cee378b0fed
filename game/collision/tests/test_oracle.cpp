// The floor octree against Bullet's triangle-mesh tree on random meshes:
// every triangle Bullet finds a segment crossing is among the octree's
// answers, and the world's highest floor agrees with Bullet's highest hit.
#include "game/collision/CCollisionManager.h"
#include "game/collision/tests/CollisionTestSupport.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <random>
#include <set>

namespace collisiontest
{
namespace
{

using core::line3df;

// Every hit of one ray: triangle indices and heights.
class CAllHits : public btTriangleRaycastCallback
{
public:
    CAllHits(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int triangleIndex) override
    {
        triangles.insert(triangleIndex);
        highest = std::max(highest, m_from.y() + (m_to.y() - m_from.y()) * fraction);
        return m_hitFraction; // keep looking at every triangle
    }
    std::set<int> triangles;
    btScalar highest = -1e30f;
};

struct SMeshes
{
    std::vector<vector3df> points; // mesh order: three vertices a triangle
    btTriangleMesh bullet;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    void finish() { shape = std::make_unique<btBvhTriangleMeshShape>(&bullet, true); }
    void add(const vector3df& a, const vector3df& b, const vector3df& c)
    {
        points.insert(points.end(), {a, b, c});
        bullet.addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z));
    }
};

// Index of a stored record's triangle in mesh order (stored corners are the
// mesh's reversed).
int meshIndexOf(const SMeshes& meshes, const TriangleSection& record)
{
    for (std::size_t t = 0; t + 2 < meshes.points.size(); t += 3)
    {
        if (meshes.points[t] == record.corner2 && meshes.points[t + 1] == record.corner1 &&
            meshes.points[t + 2] == record.corner0)
        {
            return static_cast<int>(t / 3);
        }
    }
    return -1;
}

TEST_F(CollisionTest, OctreeFindsEveryTriangleBulletFindsInASoup)
{
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> coordinate(-100, 100);
    std::uniform_real_distribution<float> offset(-15, 15);
    SMeshes soup;
    for (int i = 0; i < 3000; ++i)
    {
        const vector3df a(coordinate(random), coordinate(random), coordinate(random));
        soup.add(a, a + vector3df(offset(random), offset(random), offset(random)),
                 a + vector3df(offset(random), offset(random), offset(random)));
    }
    soup.finish();
    const auto selector = travik::adopt(new CustomOctTreeTriangleSelector(mesh({floats(soup.points)}).get(), nullptr, 2));
    std::vector<TriangleSection> out(3000);
    int checked = 0;
    for (int ray = 0; ray < 400; ++ray)
    {
        const vector3df from(coordinate(random), coordinate(random), coordinate(random));
        const vector3df to(coordinate(random), coordinate(random), coordinate(random));
        CAllHits hits(btVector3(from.x, from.y, from.z), btVector3(to.x, to.y, to.z));
        soup.shape->performRaycast(&hits, hits.m_from, hits.m_to);
        int count = 0;
        selector->getTriangles(out.data(), 3000, count, line3df(from, to), nullptr);
        std::set<int> found;
        for (int i = 0; i < count; ++i)
        {
            found.insert(meshIndexOf(soup, out[static_cast<std::size_t>(i)]));
        }
        for (const int t : hits.triangles)
        {
            // Grazing hits near an edge may fall either way in float.
            const vector3df* p = &soup.points[static_cast<std::size_t>(t) * 3];
            core::triangle3df triangle(p[0], p[1], p[2]);
            const line3df segment(from, to);
            vector3df hit;
            triangle.getIntersectionWithLimitedLine(segment, hit);
            const vector3df shrunkA = p[0] + ((p[1] + p[2]) * 0.5f - p[0]) * 0.001f;
            const vector3df shrunkB = p[1] + ((p[0] + p[2]) * 0.5f - p[1]) * 0.001f;
            const vector3df shrunkC = p[2] + ((p[0] + p[1]) * 0.5f - p[2]) * 0.001f;
            if (!core::triangle3df(shrunkA, shrunkB, shrunkC).isPointInside(hit))
            {
                continue;
            }
            EXPECT_TRUE(found.count(t) == 1) << "ray " << ray << " misses triangle " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200) << "the rays must cross enough triangles to mean something";
}

TEST_F(CollisionTest, HighestFloorAgreesWithBullet)
{
    // A terrain of 60 x 60 cells of random heights, with a second layer (a
    // bridge) over part of it.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0, 40);
    constexpr int N = 60;
    constexpr float Cell = 10;
    std::vector<float> heights((N + 1) * (N + 1));
    for (float& h : heights)
    {
        h = height(random);
    }
    SMeshes terrain;
    const auto at = [&](int x, int z, float lift) {
        return vector3df(x * Cell, heights[static_cast<std::size_t>(z * (N + 1) + x)] + lift, z * Cell);
    };
    for (int z = 0; z < N; ++z)
    {
        for (int x = 0; x < N; ++x)
        {
            terrain.add(at(x, z, 0), at(x + 1, z, 0), at(x + 1, z + 1, 0));
            terrain.add(at(x, z, 0), at(x + 1, z + 1, 0), at(x, z + 1, 0));
            if (x > 20 && x < 30)
            {
                terrain.add(at(x, z, 80), at(x + 1, z, 80), at(x + 1, z + 1, 80));
                terrain.add(at(x, z, 80), at(x + 1, z + 1, 80), at(x, z + 1, 80));
            }
        }
    }
    terrain.finish();
    auto floor = meshNode("ground", mesh({floats(terrain.points)}));
    auto root = group("collision root", {group("Collision_Floor", {floor}), group("Collision_Wall", {})});
    root->grab();
    CCollisionManager world(root.get(), nullptr);

    std::uniform_real_distribution<float> place(1, N * Cell - 1);
    for (int ray = 0; ray < 500; ++ray)
    {
        vector3df pos(place(random), 50, place(random));
        const btVector3 top(pos.x, world.GetFloorMaxHeight(), pos.z);
        const btVector3 bottom(pos.x, world.GetFloorMinHeight(), pos.z);
        CAllHits hits(top, bottom);
        terrain.shape->performRaycast(&hits, top, bottom);
        ASSERT_FALSE(hits.triangles.empty());
        ASSERT_TRUE(world.TestFloorRay(pos, true));
        EXPECT_NEAR(pos.y, hits.highest, 1e-3) << "at " << pos.x << ", " << pos.z;
    }
}

} // namespace
} // namespace collisiontest
