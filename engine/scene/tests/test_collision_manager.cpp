// The scene collision manager's picking queries against GLM: the screen ray
// ends where glm::unProjectZO puts the far-plane point under the pixel, and
// the first triangle a segment meets is the nearest of glm's ray-triangle
// hits that lie within the segment.
#define GLM_ENABLE_EXPERIMENTAL
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/video/IRenderTarget.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtx/intersect.hpp>

#include <limits>
#include <random>

namespace meshtest
{
namespace
{

using core::line3df;
using core::triangle3df;
using core::vector3df;

glm::vec3 toGlmVec(const vector3df& v)
{
    return {v.x, v.y, v.z};
}

class CollisionManagerTest : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        scene = adopt(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr));
        ASSERT_NE(scene->getSceneCollisionManager(), nullptr);
    }
    void TearDown() override
    {
        scene = nullptr;
        DriverTest::TearDown();
    }

    boost::intrusive_ptr<CCameraSceneNode> camera(const vector3df& eye, const vector3df& target)
    {
        boost::intrusive_ptr<CCameraSceneNode> node(new CCameraSceneNode(-1, eye, target, false), false);
        node->setAspectRatio(800.0f / 480.0f);
        node->setFarValue(500.0f);
        node->updateAbsolutePosition(false);
        node->recalculateMatrices();
        return node;
    }

    boost::intrusive_ptr<CSceneManager> scene;
};

// The far end under each position is glm's unprojection of the window point
// (x, height - y) at depth 1 through the same view and projection; the ray
// starts at the eye.
TEST_F(CollisionManagerTest, ScreenRayEndsWhereGlmUnprojectsTheFarPoint)
{
    const video::IRenderTarget* screen = driver->getCurrentRenderTarget();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->getViewport().getWidth(), 800);
    ASSERT_EQ(screen->getViewport().getHeight(), 480);
    const vector3df eye(10, 25, -40);
    auto node = camera(eye, {-5, 0, 60});
    const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) *
                           glm::lookAtRH(toGlmVec(eye), glm::vec3(-5, 0, 60), glm::vec3(0, 1, 0));
    const glm::mat4 projection = glm::perspectiveLH_ZO(node->getFOV(), 800.0f / 480.0f, 1.0f, 500.0f);
    const glm::vec4 viewport(0, 0, 800, 480);
    for (const auto& [x, y] : {std::pair{0, 0}, {400, 240}, {799, 479}, {123, 456}, {700, 10}})
    {
        const line3df ray = scene->getSceneCollisionManager()->getRayFromScreenCoordinates({x, y}, node.get());
        const glm::vec3 far = glm::unProjectZO(glm::vec3(x, 480 - y, 1.0f), view, projection, viewport);
        EXPECT_EQ(ray.start, eye);
        expectNear(ray.end, vector3df(far.x, far.y, far.z), 0.05f);
    }
    // No camera given: the active one; none at all: the zero segment.
    EXPECT_EQ(scene->getSceneCollisionManager()->getRayFromScreenCoordinates({5, 5}), line3df(0, 0, 0, 0, 0, 0));
    scene->setActiveCamera(node.get());
    EXPECT_EQ(scene->getSceneCollisionManager()->getRayFromScreenCoordinates({400, 240}).start, eye);
    scene->setActiveCamera(nullptr);
}

// An orthogonal camera starts the ray across the view, from the camera
// itself only at the viewport's centre.
TEST_F(CollisionManagerTest, OrthogonalRayStartsAcrossTheView)
{
    auto node = camera({0, 0, -10}, {0, 0, 10});
    node->setProjectionMatrix(core::buildProjectionMatrixOrtho(80.0f, 48.0f, 1.0f, 500.0f), true);
    node->recalculateMatrices();
    CSceneCollisionManager& picking = *scene->getSceneCollisionManager();
    expectNear(picking.getRayFromScreenCoordinates({400, 240}, node.get()).start, vector3df(0, 0, -10), 1e-3f);
    const line3df corner = picking.getRayFromScreenCoordinates({0, 0}, node.get());
    // Looking down +z with y up in a right-handed world, the left of the
    // view is +x.
    expectNear(corner.start, vector3df(40, 24, -10), 1e-3f);
    expectNear(corner.end, vector3df(40, 24, 490), 1e-2f);
}

// Random segments through a cloud of random triangles: the answer is the
// nearest of glm's hits with 0 < distance < length, and no hit when glm
// finds none there.
TEST_F(CollisionManagerTest, FirstHitIsTheNearestGlmRayTriangleHitWithinTheSegment)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> offset(-8.0f, 8.0f);
    std::vector<vector3df> points;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t t = 0; t < 300; ++t)
    {
        const vector3df centre(coordinate(random), coordinate(random), coordinate(random));
        for (int k = 0; k < 3; ++k)
        {
            points.push_back(centre + vector3df(offset(random), offset(random), offset(random)));
            indices.push_back(3 * t + static_cast<std::uint32_t>(k));
        }
    }
    COctTreeTriangleSelector selector(makeMesh({makeMeshBuffer(points, indices)}), nullptr, 4, false);
    ASSERT_EQ(selector.getTriangleCount(), 300);
    CSceneCollisionManager& picking = *scene->getSceneCollisionManager();
    int hits = 0;
    for (int i = 0; i < 400; ++i)
    {
        const line3df segment(vector3df(coordinate(random), coordinate(random), coordinate(random)),
                              vector3df(coordinate(random), coordinate(random), coordinate(random)));
        const glm::vec3 origin = toGlmVec(segment.start);
        const glm::vec3 direction = glm::normalize(toGlmVec(segment.end) - origin);
        const float length = segment.getLength();
        float nearest = std::numeric_limits<float>::max();
        for (std::size_t t = 0; t < points.size(); t += 3)
        {
            glm::vec2 barycentric;
            float distance = 0.0f;
            if (glm::intersectRayTriangle(origin, direction, toGlmVec(points[t]), toGlmVec(points[t + 1]),
                                          toGlmVec(points[t + 2]), barycentric, distance) &&
                distance > 0.0f && distance < length)
            {
                nearest = std::min(nearest, distance);
            }
        }
        vector3df point(1e9f, 0, 0);
        triangle3df triangle;
        const bool hit = picking.getCollisionPoint(segment, &selector, point, triangle);
        ASSERT_EQ(hit, nearest != std::numeric_limits<float>::max()) << i;
        if (hit)
        {
            ++hits;
            const glm::vec3 expected = origin + direction * nearest;
            expectNear(point, vector3df(expected.x, expected.y, expected.z), 1e-3f);
            EXPECT_TRUE(triangle.isPointInside(point) || point.getDistanceFrom(triangle.pointA) < 1e-3f);
        }
    }
    EXPECT_GT(hits, 40) << "too few hits to mean much";
}

TEST_F(CollisionManagerTest, CrossingsBeyondTheSegmentAndNullSelectorsAreMisses)
{
    // One triangle in the plane z = 5.
    COctTreeTriangleSelector selector(
        makeMesh({makeMeshBuffer({{-10, -10, 5}, {10, -10, 5}, {0, 10, 5}}, {0, 1, 2})}), nullptr, 4, false);
    CSceneCollisionManager& picking = *scene->getSceneCollisionManager();
    vector3df point(7, 7, 7);
    triangle3df triangle;
    EXPECT_FALSE(picking.getCollisionPoint(line3df(0, 0, 0, 0, 0, 4.9f), &selector, point, triangle));
    EXPECT_FALSE(picking.getCollisionPoint(line3df(0, 0, 6, 0, 0, 10), &selector, point, triangle));
    EXPECT_FALSE(picking.getCollisionPoint(line3df(0, 0, 0, 0, 0, 10), nullptr, point, triangle));
    EXPECT_EQ(point, vector3df(7, 7, 7)) << "a miss leaves the outputs";
    ASSERT_TRUE(picking.getCollisionPoint(line3df(0, 0, 10, 0, 0, 0), &selector, point, triangle));
    expectNear(point, vector3df(0, 0, 5));
    EXPECT_FLOAT_EQ(triangle.getArea(), 200.0f);
}

} // namespace
} // namespace meshtest
