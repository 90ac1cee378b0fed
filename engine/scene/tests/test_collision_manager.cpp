// The scene collision manager's picking queries against GLM and GLU: the
// screen ray ends where glm::unProjectZO puts the far-plane point under the
// pixel, a world point lands on the pixel gluProject gives for the same
// matrices, and the first triangle a segment meets is the nearest of glm's
// ray-triangle hits that lie within the segment. Bounding-box picking on
// hand-placed boxes.
#define GLM_ENABLE_EXPERIMENTAL
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/video/IRenderTarget.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/intersect.hpp>

#include <GL/glu.h>

#include <cmath>

#include <limits>
#include <random>
#include <tuple>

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

// The world matrices glm builds for a camera at eye looking at target with
// the y axis up: our view looks down +z (glm's right-handed look-at with z
// mirrored) and projects depth into [0, 1].
struct GlmCamera
{
    glm::mat4 view;
    glm::mat4 projection;
};

GlmCamera glmCamera(const vector3df& eye, const vector3df& target, float fov, float aspect, float zNear, float zFar)
{
    return {glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) *
                glm::lookAtRH(toGlmVec(eye), toGlmVec(target), glm::vec3(0, 1, 0)),
            glm::perspectiveLH_ZO(fov, aspect, zNear, zFar)};
}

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
    const auto [view, projection] = glmCamera(eye, {-5, 0, 60}, node->getFOV(), 800.0f / 480.0f, 1.0f, 500.0f);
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

// Points in front of the camera land on the pixel that gluProject gives for
// glm's matrices of the same camera (window y counted from the bottom, so
// the pixel row is height minus it), rounded half up; a smaller viewport
// halves the sizes but does not shift the answer by its own corner.
TEST_F(CollisionManagerTest, WorldPointsLandWhereGluProjectPutsThem)
{
    const vector3df eye(10, 25, -40);
    const vector3df target(-5, 0, 60);
    auto node = camera(eye, target);
    const auto [view, projection] = glmCamera(eye, target, node->getFOV(), 800.0f / 480.0f, 1.0f, 500.0f);
    double model[16];
    double project[16];
    for (int i = 0; i < 16; ++i)
    {
        model[i] = glm::value_ptr(view)[i];
        project[i] = glm::value_ptr(projection)[i];
    }
    CSceneCollisionManager& picking = *scene->getSceneCollisionManager();
    video::IRenderTarget* screen = driver->getCurrentRenderTarget();
    ASSERT_NE(screen, nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> across(-60.0f, 60.0f);
    std::uniform_real_distribution<float> ahead(30.0f, 400.0f);
    for (const auto& [left, top, width, height] : {std::tuple{0, 0, 800, 480}, {100, 60, 400, 300}})
    {
        screen->setViewport(core::rect<std::int32_t>(left, top, left + width, top + height));
        ASSERT_EQ(screen->getViewport().getWidth(), width);
        const GLint viewport[4] = {0, 0, width, height};
        for (int i = 0; i < 200; ++i)
        {
            // A point ahead of the camera, along the line of sight.
            const vector3df forward = (target - eye).normalize();
            const vector3df point = eye + forward * ahead(random) + vector3df(across(random), across(random), 0);
            GLdouble x = 0, y = 0, z = 0;
            ASSERT_EQ(gluProject(point.x, point.y, point.z, model, project, viewport, &x, &y, &z), GL_TRUE);
            const core::position2d<std::int32_t> pixel = picking.getScreenCoordinatesFrom3DPosition(point, node.get());
            // Allow for the float rounding of a pixel value that lies within
            // a hair of .5.
            EXPECT_NEAR(pixel.x, std::floor(x + 0.5), std::fabs(x - std::floor(x) - 0.5) < 1e-3 ? 1 : 0) << i;
            EXPECT_NEAR(pixel.y, height - std::floor(y + 0.5), std::fabs(y - std::floor(y) - 0.5) < 1e-3 ? 1 : 0)
                << i;
        }
    }
    screen->setViewport(core::rect<std::int32_t>(0, 0, 800, 480));

    // Behind the camera: the fixed answer; no camera at all: another.
    EXPECT_EQ(picking.getScreenCoordinatesFrom3DPosition(eye - (target - eye), node.get()),
              core::position2d<std::int32_t>(-10000, -10000));
    EXPECT_EQ(picking.getScreenCoordinatesFrom3DPosition(target), core::position2d<std::int32_t>(-1000, -1000));
}

// A point in the camera's own plane (W = 0) is not divided: with the camera
// at the origin looking down +z, +x is the left of the view, so (5, 0, 0)
// lands at 400 + floor(0.5 - 400 * 5 * xScale), xScale = 1 / (tan(fov / 2)
// * aspect), worked here in double.
TEST_F(CollisionManagerTest, APointInTheCameraPlaneIsTakenUndivided)
{
    auto node = camera({0, 0, 0}, {0, 0, 10});
    const double xScale = 1.0 / (std::tan(node->getFOV() / 2.0) * (800.0 / 480.0));
    const core::position2d<std::int32_t> pixel =
        scene->getSceneCollisionManager()->getScreenCoordinatesFrom3DPosition({5, 0, 0}, node.get());
    EXPECT_EQ(pixel.x, 400 + static_cast<int>(std::floor(0.5 - 400.0 * 5.0 * xScale)));
    EXPECT_EQ(pixel.y, 240);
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
    // A crossing on an edge or a corner belongs to the triangle.
    ASSERT_TRUE(picking.getCollisionPoint(line3df(3, -10, 0, 3, -10, 10), &selector, point, triangle));
    expectNear(point, vector3df(3, -10, 5));
    ASSERT_TRUE(picking.getCollisionPoint(line3df(10, -10, 0, 10, -10, 10), &selector, point, triangle));
    EXPECT_FALSE(picking.getCollisionPoint(line3df(3, -10.01f, 0, 3, -10.01f, 10), &selector, point, triangle));
}

// A node with a box of its own choosing.
class BoxNode : public CEmptySceneNode
{
public:
    BoxNode(std::int32_t id, const core::aabbox3df& box) : CEmptySceneNode(id), m_box(box) {}
    const core::aabbox3df& getBoundingBox() const override { return m_box; }

private:
    core::aabbox3df m_box;
};

class BoxPickingTest : public CollisionManagerTest
{
protected:
    // A cube of half size 1 at the position, below the parent (the scene's
    // root when null).
    BoxNode* cube(const vector3df& position, std::int32_t id = 0, ISceneNode* parent = nullptr)
    {
        auto* node = new BoxNode(id, core::aabbox3df(-1, -1, -1, 1, 1, 1));
        (parent != nullptr ? parent : scene->getRootSceneNode())->addChild(node);
        node->drop();
        node->setPosition(position);
        scene->getRootSceneNode()->updateAbsolutePosition(true);
        return node;
    }
    ISceneNode* pick(const line3df& ray, std::int32_t mask = 0, bool noDebug = false)
    {
        scene->getRootSceneNode()->updateAbsolutePosition(true);
        return scene->getSceneCollisionManager()->getSceneNodeFromRayBB(ray, mask, noDebug);
    }
    // Down the z axis from z = -100 to z = 100.
    const line3df alongZ{0, 0, -100, 0, 0, 100};
};

// The box whose farthest corner is nearest to the ray's start wins; boxes
// are placed by the node's whole world transform; faces belong to the box.
TEST_F(BoxPickingTest, TheNearestBoxInItsOwnCoordinatesWins)
{
    BoxNode* far = cube({0, 0, 50});
    BoxNode* near = cube({0, 0, -50});
    EXPECT_EQ(pick(alongZ), near);
    EXPECT_EQ(pick(line3df(0, 0, 100, 0, 0, -100)), far) << "from the other end";
    EXPECT_EQ(pick(line3df(0, 0, -100, 0, 0, -51)), near) << "ending on the face";
    EXPECT_EQ(pick(line3df(0, 0, -100, 0, 0, -51.01f)), nullptr) << "ending before it";
    EXPECT_EQ(pick(line3df(0, 1, -100, 0, 1, 100)), near) << "grazing the top face";
    EXPECT_EQ(pick(line3df(0, 1.01f, -100, 0, 1.01f, 100)), nullptr);

    // Scaled by 10 and moved to x = 30, a cube covers x from 20 to 40: a ray
    // at x = 25 meets it only through its transform.
    BoxNode* wide = cube({30, 0, 0});
    wide->setScale({10, 10, 10});
    EXPECT_EQ(pick(line3df(25, 0, -100, 25, 0, 100)), wide);
    // A transform without an inverse hides the node and its children.
    cube({0, 0, 0}, 0, wide);
    wide->setScale({0, 10, 10});
    EXPECT_EQ(pick(line3df(30, 0, -100, 30, 0, 100)), nullptr);
    EXPECT_EQ(pick(line3df(25, 0, -100, 25, 0, 100)), nullptr);
}

// Ties keep the earlier child; an invisible node hides its subtree; a node
// left out by the debug flag or by the mask still has its children tested.
TEST_F(BoxPickingTest, VisibilityDebugNodesMasksAndTies)
{
    BoxNode* first = cube({0, 0, 0}, 1);
    BoxNode* second = cube({0, 0, 0}, 2);
    EXPECT_EQ(pick(alongZ), first);
    EXPECT_EQ(pick(alongZ, 2), second) << "the mask leaves the first out";
    EXPECT_EQ(pick(alongZ, 4), nullptr);

    // Nearer than both: a debug object with a still nearer child, under a
    // parent; and a hidden node with the nearest child of all.
    BoxNode* debug = cube({0, 0, -20}, 1);
    debug->setIsDebugObject(true);
    BoxNode* debugChild = cube({0, 0, -10}, 1, debug); // world z = -30
    EXPECT_EQ(pick(alongZ), debugChild);
    debugChild->setIsDebugObject(true);
    EXPECT_EQ(pick(alongZ), debugChild) << "debug objects count without the flag";
    EXPECT_EQ(pick(alongZ, 0, true), first);
    debugChild->setIsDebugObject(false);
    EXPECT_EQ(pick(alongZ, 0, true), debugChild) << "the skipped parent's child is still tested";
    EXPECT_EQ(pick(alongZ, 2, true), second) << "a child outside the mask is left out too";

    BoxNode* hidden = cube({0, 0, -60});
    cube({0, 0, -10}, 0, hidden);
    hidden->setVisible(false);
    EXPECT_EQ(pick(alongZ), debugChild) << "the hidden subtree is not picked";
    hidden->setVisible(true);
    EXPECT_NE(pick(alongZ), debugChild);
}

// Picking through the screen and along the camera's line of sight: both
// need a camera.
TEST_F(BoxPickingTest, ScreenAndCameraPicking)
{
    BoxNode* box = cube({0, 0, 50}, 1);
    CSceneCollisionManager& picking = *scene->getSceneCollisionManager();
    EXPECT_EQ(picking.getSceneNodeFromScreenCoordinatesBB({400, 240}), nullptr) << "no camera, no ray";
    EXPECT_EQ(picking.getSceneNodeFromCameraBB(nullptr), nullptr);
    // The camera stays outside the tree so that its own box is not picked.
    auto eye = camera({0, 0, -10}, {0, 0, 0});
    scene->setActiveCamera(eye.get());
    EXPECT_EQ(picking.getSceneNodeFromScreenCoordinatesBB({400, 240}), box);
    EXPECT_EQ(picking.getSceneNodeFromScreenCoordinatesBB({0, 0}), nullptr);
    EXPECT_EQ(picking.getSceneNodeFromCameraBB(eye.get(), 1), box);
    eye->setFarValue(55.0f);
    EXPECT_EQ(picking.getSceneNodeFromCameraBB(eye.get(), 1), nullptr) << "the box begins beyond the far value";
    scene->setActiveCamera(nullptr);
}

} // namespace
} // namespace meshtest
