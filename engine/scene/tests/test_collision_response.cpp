// The ellipsoid's sliding movement through a selector's triangles and the
// collision-response animator that drives a node with it. Expected
// positions are worked by hand: a unit sphere (in the space scaled by the
// radii) stops one radius in front of a plane, plus the sliding distance
// along the movement.
#include "engine/core/Timer.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/CSceneNodeAnimatorCollisionResponse.h"
#include "engine/scene/CTriangleSelector.h"
#include "engine/scene/ISceneNodeAnimatorFactory.h"
#include "engine/scene/tests/MeshTestSupport.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace meshtest
{
namespace
{

using core::triangle3df;
using core::vector3df;

// Quads as two triangles, wound so that the triangles the selector hands
// out (the mesh's corners in reverse order) have their collision normal,
// (C - A) x (B - A), towards the side named.
struct QuadList
{
    std::vector<vector3df> points;
    std::vector<std::uint32_t> indices;

    // Corners in order around the quad as seen from the facing side,
    // clockwise.
    void add(const vector3df& a, const vector3df& b, const vector3df& c, const vector3df& d)
    {
        const auto base = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), {a, b, c, d});
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    // The plane y = h over [x0, x1] x [z0, z1], facing up.
    void floor(float h, float x0, float x1, float z0, float z1)
    {
        add({x0, h, z0}, {x0, h, z1}, {x1, h, z1}, {x1, h, z0});
    }
    // The plane x = w over [y0, y1] x [z0, z1], facing -x.
    void wallFacingMinusX(float w, float y0, float y1, float z0, float z1)
    {
        add({w, y0, z0}, {w, y0, z1}, {w, y1, z1}, {w, y1, z0});
    }
    // The plane x = w facing +x.
    void wallFacingPlusX(float w, float y0, float y1, float z0, float z1)
    {
        add({w, y0, z0}, {w, y1, z0}, {w, y1, z1}, {w, y0, z1});
    }
    boost::intrusive_ptr<COctTreeTriangleSelector> selector() const
    {
        return adopt(new COctTreeTriangleSelector(
            makeMesh({makeMeshBuffer(points, indices, video::EIT_32BIT)}), nullptr, 4, false));
    }
};

class CollisionResponseTest : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        scene = adopt(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr));
        collision = scene->getSceneCollisionManager();
        ASSERT_NE(collision, nullptr);
    }
    void TearDown() override
    {
        scene = nullptr;
        DriverTest::TearDown();
    }

    vector3df move(const ITriangleSelector* selector, const vector3df& start, const vector3df& radius,
                   const vector3df& movement, const vector3df& gravity, bool* fallingOut = nullptr,
                   triangle3df* triangleOut = nullptr)
    {
        triangle3df triangle;
        bool falling = true;
        const vector3df result = collision->getCollisionResultPosition(selector, start, radius, movement,
                                                                       triangle, falling, kSliding, gravity);
        if (fallingOut)
            *fallingOut = falling;
        if (triangleOut)
            *triangleOut = triangle;
        return result;
    }

    static constexpr float kSliding = 0.0005f;
    boost::intrusive_ptr<CSceneManager> scene;
    CSceneCollisionManager* collision = nullptr;
};

void expectNearVec(const vector3df& actual, const vector3df& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Radius 10, falling 100 from height 50 onto y = 0: in the scaled space the
// unit sphere at y 5 meets the plane after 4 of its 10 units; it stops the
// sliding distance short, at 1.0005, so y = 10.005 in the world.
TEST_F(CollisionResponseTest, AFallingSphereStopsOneRadiusAboveTheFloor)
{
    QuadList world;
    world.floor(0, -100, 100, -100, 100);
    const auto selector = world.selector();
    bool falling = true;
    triangle3df triangle;
    const vector3df end =
        move(selector.get(), {0, 50, 0}, {10, 10, 10}, {0, 0, 0}, {0, -100, 0}, &falling, &triangle);
    expectNearVec(end, {0, 10.005f, 0}, 1e-3f);
    EXPECT_FALSE(falling);
    EXPECT_FLOAT_EQ(triangle.pointA.y, 0.0f) << "the floor triangle, back in world units";
    EXPECT_FLOAT_EQ(std::fabs(triangle.getArea()), 20000.0f);

    // An ellipsoid (radius y 30) stops at 30 above the floor, whatever its
    // other radii.
    expectNearVec(move(selector.get(), {5, 200, 5}, {10, 30, 4}, {0, 0, 0}, {0, -500, 0}), {5, 30.015f, 5},
                  1e-2f);

    // Above empty space gravity moves it the whole way and it falls.
    expectNearVec(move(selector.get(), {500, 50, 0}, {10, 10, 10}, {0, 0, 0}, {0, -7, 0}, &falling),
                  {500, 43, 0}, 1e-4f);
    EXPECT_TRUE(falling);

    // Resting on the floor with no movement: the gravity pass touches it.
    expectNearVec(move(selector.get(), {0, 10.005f, 0}, {10, 10, 10}, {0, 0, 0}, {0, -1, 0}, &falling),
                  {0, 10.005f, 0}, 1e-3f);
    EXPECT_FALSE(falling);
}

// Moving (20, 0, 10) towards the wall x = 10 with radius 1: the sphere meets
// it when its centre reaches x = 9, then slides along it; the component
// along the wall is kept, so z ends at 10.
TEST_F(CollisionResponseTest, SlidingAlongAWallKeepsTheTangentialMovement)
{
    QuadList world;
    world.wallFacingMinusX(10, -100, 100, -100, 100);
    const auto selector = world.selector();
    bool falling = false;
    const vector3df end = move(selector.get(), {0, 0, 0}, {1, 1, 1}, {20, 0, 10}, {0, 0, 0}, &falling);
    EXPECT_NEAR(end.x, 9.0f, 1e-3f);
    EXPECT_LE(end.x, 9.0f);
    EXPECT_NEAR(end.y, 0.0f, 1e-4f);
    EXPECT_NEAR(end.z, 10.0f, 1e-3f);
    EXPECT_FALSE(falling) << "no gravity pass, no fall";

    // Head-on, the whole movement is stopped.
    expectNearVec(move(selector.get(), {0, 0, 0}, {1, 1, 1}, {20, 0, 0}, {0, 0, 0}), {9, 0, 0}, 1e-3f);
    // A wall facing away from the movement is passed through (back faces
    // are ignored).
    QuadList back;
    back.wallFacingPlusX(10, -100, 100, -100, 100);
    expectNearVec(move(back.selector().get(), {0, 0, 0}, {1, 1, 1}, {20, 0, 0}, {0, 0, 0}), {20, 0, 0},
                  1e-5f);
}

// The side that stops the sphere is the side the floor is drawn on: a
// triangle whose corners, projected by a camera above looking down, run
// counter-clockwise on the screen (the driver's front faces) stops a sphere
// falling onto it; wound the other way it lets the sphere through.
TEST_F(CollisionResponseTest, AFloorDrawnFacingUpStopsAFallingSphere)
{
    ASSERT_EQ(driver->getFrontFace(), video::EFW_COUNTERCLOCKWISE);
    CCameraSceneNode above(-1, {0, 100, 0}, {0, 0, 0}, false);
    above.setUpVector({0, 0, 1});
    above.recalculateMatrices();
    const core::matrix4 viewProjection = above.getProjectionMatrix() * above.getViewMatrix();
    const auto screen = [&](const vector3df& p)
    {
        core::vector4d<float> v(p.x, p.y, p.z, 1.0f);
        viewProjection.transformVect(v);
        return core::vector2d<float>(v.x / v.w, v.y / v.w);
    };
    const vector3df a(-100, 0, -100), b(100, 0, -100), c(0, 0, 100);
    const core::vector2d<float> sa = screen(a), sb = screen(b), sc = screen(c);
    const float turn = (sb.x - sa.x) * (sc.y - sa.y) - (sb.y - sa.y) * (sc.x - sa.x);
    ASSERT_NE(turn, 0.0f);
    // Mesh corners in the order that draws facing the camera, and reversed.
    const std::vector<vector3df> up =
        turn > 0 ? std::vector<vector3df>{a, b, c} : std::vector<vector3df>{a, c, b};
    const std::vector<vector3df> down = {up[0], up[2], up[1]};

    QuadList drawnUp;
    drawnUp.points = up;
    drawnUp.indices = {0, 1, 2};
    bool falling = true;
    // Radius 10 from height 50: stops at 10 plus the sliding distance.
    expectNearVec(move(drawnUp.selector().get(), {0, 50, 0}, {10, 10, 10}, {0, 0, 0}, {0, -100, 0}, &falling),
                  {0, 10.005f, 0}, 1e-3f);
    EXPECT_FALSE(falling);

    QuadList drawnDown;
    drawnDown.points = down;
    drawnDown.indices = {0, 1, 2};
    expectNearVec(
        move(drawnDown.selector().get(), {0, 50, 0}, {10, 10, 10}, {0, 0, 0}, {0, -100, 0}, &falling),
        {0, -50, 0}, 1e-3f);
    EXPECT_TRUE(falling);
}

// A step lower than the radius (0.5 against 1) is climbed over its edge;
// one higher (3) stops the sphere at x = 4, in front of the riser.
TEST_F(CollisionResponseTest, ALowStepIsClimbedAndAHighOneStops)
{
    for (const float height : {0.5f, 3.0f})
    {
        QuadList world;
        world.floor(0, -50, 5, -50, 50);
        world.wallFacingMinusX(5, 0, height, -50, 50);
        world.floor(height, 5, 50, -50, 50);
        const auto selector = world.selector();
        bool falling = true;
        const vector3df end =
            move(selector.get(), {0, 1.0005f, 0}, {1, 1, 1}, {10, 0, 0}, {0, -10, 0}, &falling);
        EXPECT_FALSE(falling) << height;
        if (height < 1.0f)
        {
            EXPECT_GT(end.x, 5.0f);
            EXPECT_NEAR(end.y, height + 1.0005f, 1e-3f) << "resting on the step";
        }
        else
        {
            EXPECT_NEAR(end.x, 4.0f, 1e-3f);
            EXPECT_LE(end.x, 4.0f);
            EXPECT_NEAR(end.y, 1.0005f, 1e-3f);
        }
        EXPECT_NEAR(end.z, 0.0f, 1e-4f);
    }
}

// A wall of zero thickness is never crossed, however fast the sphere moves
// or from which angle it comes.
TEST_F(CollisionResponseTest, AThinWallIsNeverCrossedAtSpeed)
{
    QuadList world;
    world.wallFacingMinusX(5, -100000, 100000, -100000, 100000);
    world.wallFacingPlusX(5, -100000, 100000, -100000, 100000);
    const auto selector = world.selector();
    expectNearVec(move(selector.get(), {0, 0, 0}, {1, 1, 1}, {100000, 0, 0}, {0, 0, 0}), {4, 0, 0}, 1e-2f);

    std::mt19937 random(3);
    std::uniform_real_distribution<float> angle(-1.4f, 1.4f);
    std::uniform_real_distribution<float> speed(0.5f, 3000.0f);
    for (int i = 0; i < 200; ++i)
    {
        vector3df position(0, 0, 0);
        for (int frame = 0; frame < 5; ++frame)
        {
            const float a = angle(random);
            const float b = angle(random) * 0.5f;
            const float s = speed(random);
            const vector3df movement(s * std::cos(a) * std::cos(b), s * std::sin(b),
                                     s * std::sin(a) * std::cos(b));
            position = move(selector.get(), position, {1, 2, 1}, movement, {0, -3, 0});
            ASSERT_LE(position.x, 4.0f + 1e-3f) << i << " " << frame;
        }
    }
}

// Counts the box queries, one per sliding pass.
class CCountingSelector : public CTriangleSelector
{
public:
    using CTriangleSelector::CTriangleSelector;
    using CTriangleSelector::getTriangles;
    void getTriangles(triangle3df* triangles, std::int32_t arraySize, std::int32_t& outTriangleCount,
                      const core::aabbox3df& box, const core::matrix4* transform) const override
    {
        ++queries;
        CTriangleSelector::getTriangles(triangles, arraySize, outTriangleCount, box, transform);
    }
    mutable int queries = 0;
};

// Driven into the crease of a narrow wedge (two walls 0.2 apart per unit of
// depth, meeting at z = 50), the sphere slides from wall to wall; the
// movement stops after six passes, wherever the sixth leaves it, still
// between the walls.
TEST_F(CollisionResponseTest, TheSlidingStopsAfterSixPasses)
{
    QuadList wedge;
    // Left wall: x = -0.1 (50 - z), facing +x; right wall mirrored.
    wedge.points = {{-5, -50, 0}, {-5, 50, 0}, {0, 50, 50}, {0, -50, 50},
                    {5, -50, 0}, {5, 50, 0}, {0, 50, 50}, {0, -50, 50}};
    wedge.indices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
    const auto mesh = makeMesh({makeMeshBuffer(wedge.points, wedge.indices, video::EIT_32BIT)});
    CCountingSelector selector(mesh, nullptr, false);
    const vector3df end = move(&selector, {0.3f, 0, 10}, {1, 1, 1}, {0, 0, 60}, {0, 0, 0});
    EXPECT_EQ(selector.queries, 6);
    EXPECT_LT(end.z, 50.0f);
    EXPECT_LT(std::fabs(end.x), 0.1f * (50.0f - end.z)) << "between the walls";
}

TEST_F(CollisionResponseTest, NullSelectorsAndFlatRadiiReturnTheStart)
{
    QuadList world;
    world.floor(0, -100, 100, -100, 100);
    const auto selector = world.selector();
    triangle3df triangle({7, 7, 7}, {7, 7, 7}, {7, 7, 7});
    bool falling = true;
    EXPECT_EQ(collision->getCollisionResultPosition(nullptr, {1, 2, 3}, {1, 1, 1}, {5, 5, 5}, triangle,
                                                    falling, kSliding, {0, -1, 0}),
              vector3df(1, 2, 3));
    EXPECT_EQ(collision->getCollisionResultPosition(selector.get(), {1, 2, 3}, {1, 0, 1}, {5, 5, 5}, triangle,
                                                    falling, kSliding, {0, -1, 0}),
              vector3df(1, 2, 3));
    EXPECT_TRUE(falling) << "outputs unwritten";
    EXPECT_EQ(triangle.pointA, vector3df(7, 7, 7));
}

TEST_F(CollisionResponseTest, LowestRootAndTriangleSweep)
{
    float root = -1;
    // (x - 0.25)(x - 0.75): the lower root below the limit.
    ASSERT_TRUE(CSceneCollisionManager::getLowestRoot(1, -1, 0.1875f, 1, root));
    EXPECT_FLOAT_EQ(root, 0.25f);
    ASSERT_TRUE(CSceneCollisionManager::getLowestRoot(1, -1, 0.1875f, 0.5f, root));
    EXPECT_FLOAT_EQ(root, 0.25f);
    EXPECT_FALSE(CSceneCollisionManager::getLowestRoot(1, -1, 0.1875f, 0.2f, root));
    // (x + 0.5)(x - 0.5): only the positive root counts.
    ASSERT_TRUE(CSceneCollisionManager::getLowestRoot(1, 0, -0.25f, 1, root));
    EXPECT_FLOAT_EQ(root, 0.5f);
    EXPECT_FALSE(CSceneCollisionManager::getLowestRoot(1, 0, 1, 1, root)) << "no real root";
    EXPECT_FALSE(CSceneCollisionManager::getLowestRoot(0, 1, -0.5f, 1, root)) << "a = 0 has no root";

    // Moving parallel to a plane at distance 2 never touches it; at 0.5 only
    // a corner or edge can be hit: here the edge at z = 0 of a triangle
    // lying ahead.
    CSceneCollisionManager::SCollisionData data;
    data.radius = {1, 1, 1};
    data.velocity = {0, 0, 4};
    data.normalizedVelocity = {0, 0, 1};
    data.nearestDistance = 1e30f;
    const triangle3df floor({-5, 0, 2}, {5, 0, 2}, {0, 0, 8}); // facing up
    data.basePoint = {0, 2, 0};
    CSceneCollisionManager::testTriangleIntersection(data, floor);
    EXPECT_FALSE(data.foundCollision);
    data.basePoint = {0, 0.5f, 0};
    CSceneCollisionManager::testTriangleIntersection(data, floor);
    ASSERT_TRUE(data.foundCollision);
    // The edge at z = 2, height 0 meets the unit sphere centred at height
    // 0.5 when z = 2 - sqrt(0.75).
    EXPECT_NEAR(data.nearestDistance, 2.0f - std::sqrt(0.75f), 1e-4f);
    EXPECT_NEAR(data.intersectionPoint.z, 2.0f, 1e-5f);
    EXPECT_EQ(data.triangleHits, 1);
}

// Bullet's triangle-mesh shape without a tree (its constructor is for
// derived shapes only), typed as a custom concave shape so that Bullet's
// queries walk its triangles rather than look for a tree.
class CPlainTriangleMeshShape : public btTriangleMeshShape
{
public:
    explicit CPlainTriangleMeshShape(btStridingMeshInterface* mesh) : btTriangleMeshShape(mesh)
    {
        m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
    }
    const char* getName() const override { return "PlainTriangleMesh"; }
};

// The first contact of a swept unit sphere with a handful of random
// triangles ahead of it is where Bullet's convexSweepTest of a sphere of
// radius 1 first touches the same triangles. Each triangle is wound to face
// the sphere (the sweep ignores back faces, Bullet does not) and none starts
// within reach of the sphere.
TEST_F(CollisionResponseTest, FirstContactOfTheSweepIsWhereBulletsSphereSweepTouches)
{
    std::mt19937 random(19);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> along(0.3f, 1.1f);
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    btSphereShape sphere(1.0f);
    int hits = 0;
    for (int scenario = 0; scenario < 300; ++scenario)
    {
        vector3df velocity(unit(random), unit(random), unit(random));
        if (velocity.getLength() < 0.2f)
            continue;
        velocity.normalize() *= 20.0f;
        btTriangleMesh mesh(true, false);
        std::vector<triangle3df> triangles;
        while (triangles.size() < 5)
        {
            const vector3df centre = velocity * along(random) + vector3df(unit(random), unit(random), unit(random)) * 3.0f;
            if (centre.getLength() < 7.0f)
                continue;
            triangle3df t(centre + vector3df(unit(random), unit(random), unit(random)) * 3.0f,
                          centre + vector3df(unit(random), unit(random), unit(random)) * 3.0f,
                          centre + vector3df(unit(random), unit(random), unit(random)) * 3.0f);
            if ((t.pointC - t.pointA).crossProduct(t.pointB - t.pointA).dotProduct(velocity) > 0.0f)
                std::swap(t.pointB, t.pointC);
            triangles.push_back(t);
            mesh.addTriangle({t.pointA.x, t.pointA.y, t.pointA.z}, {t.pointB.x, t.pointB.y, t.pointB.z},
                             {t.pointC.x, t.pointC.y, t.pointC.z});
        }

        CSceneCollisionManager::SCollisionData data;
        data.radius = {1, 1, 1};
        data.velocity = velocity;
        data.normalizedVelocity = velocity;
        data.normalizedVelocity.normalize();
        data.basePoint = {0, 0, 0};
        data.nearestDistance = std::numeric_limits<float>::max();
        for (const triangle3df& t : triangles)
            CSceneCollisionManager::testTriangleIntersection(data, t);

        CPlainTriangleMeshShape shape(&mesh);
        shape.setMargin(0.0f);
        btCollisionObject object;
        object.setCollisionShape(&shape);
        world.addCollisionObject(&object);
        const btTransform from(btQuaternion::getIdentity(), btVector3(0, 0, 0));
        const btTransform to(btQuaternion::getIdentity(), btVector3(velocity.x, velocity.y, velocity.z));
        btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
        world.convexSweepTest(&sphere, from, to, result);
        world.removeCollisionObject(&object);

        // A contact in the last hundredth of the way may fall either side
        // of the end between the two.
        if (result.hasHit() && result.m_closestHitFraction < 0.99f)
        {
            ++hits;
            ASSERT_TRUE(data.foundCollision) << scenario;
            EXPECT_NEAR(data.nearestDistance, result.m_closestHitFraction * 20.0f, 0.02f) << scenario;
        }
        else if (!result.hasHit())
        {
            EXPECT_FALSE(data.foundCollision) << scenario << " at " << data.nearestDistance;
        }
    }
    EXPECT_GT(hits, 100) << "too few contacts to mean much";
}

class CollisionAnimatorTest : public CollisionResponseTest
{
protected:
    void SetUp() override
    {
        CollisionResponseTest::SetUp();
        os::Timer::setTime(1000);
        QuadList quads;
        quads.floor(0, -1000, 1000, -1000, 1000);
        quads.wallFacingMinusX(100, -10, 500, -1000, 1000);
        world = quads.selector();
        camera = new CCameraSceneNode(-1, {0, 200, 0}, {0, 200, 100}, false);
        scene->getRootSceneNode()->addChild(camera);
        camera->drop();
    }
    void TearDown() override
    {
        world = nullptr;
        CollisionResponseTest::TearDown();
    }
    CSceneNodeAnimatorCollisionResponse* create()
    {
        ISceneNodeAnimatorFactory* factory = scene->getSceneNodeAnimatorFactory(0);
        EXPECT_NE(factory, nullptr);
        ISceneNodeAnimator* animator = factory->createSceneNodeAnimator("collisionResponse", camera);
        auto* response = dynamic_cast<CSceneNodeAnimatorCollisionResponse*>(animator);
        EXPECT_NE(response, nullptr);
        if (animator)
            animator->drop(); // the camera holds it
        return response;
    }
    boost::intrusive_ptr<COctTreeTriangleSelector> world;
    CCameraSceneNode* camera = nullptr;
};

// The factory's collision response: radius (30, 60, 30), gravity 100 stored
// as 0.1, sliding 0.0005, attached to the camera.
TEST_F(CollisionAnimatorTest, TheFactoryMakesKindSixWithItsSettings)
{
    CSceneNodeAnimatorCollisionResponse* animator = create();
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator->getType(), ESNAT_COLLISION_RESPONSE);
    EXPECT_EQ(animator->getEllipsoidRadius(), vector3df(30, 60, 30));
    EXPECT_EQ(animator->getGravity(), vector3df(0, -0.1f, 0));
    EXPECT_EQ(animator->getEllipsoidTranslation(), vector3df(0, 0, 0));
    EXPECT_FLOAT_EQ(animator->getSlidingSpeed(), 0.0005f);
    EXPECT_EQ(animator->getWorld(), nullptr);
    EXPECT_EQ(camera->getAnimators().size(), 1u);

    const auto attributes = adopt<io::IAttributes>(new io::CAttributes(driver.get()));
    animator->serializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(attributes->getVector3d("Gravity"), vector3df(0, -0.1f, 0));
    EXPECT_EQ(attributes->getVector3d("Radius"), vector3df(30, 60, 30));
    EXPECT_TRUE(attributes->getBool("AnimateCameraTarget"));

    const auto clone = adopt(static_cast<CSceneNodeAnimatorCollisionResponse*>(animator->createClone()));
    EXPECT_EQ(clone->getGravity(), vector3df(0, -0.1f, 0)) << "the clone gets the constructor's unit back";
    EXPECT_EQ(clone->getEllipsoidRadius(), vector3df(30, 60, 30));
}

// The camera falls under gravity onto the floor and stands 60 above it;
// walking into the wall stops it one radius in front; the target follows
// each correction.
TEST_F(CollisionAnimatorTest, TheCameraFallsOntoTheFloorAndStopsAtTheWall)
{
    CSceneNodeAnimatorCollisionResponse* animator = create();
    ASSERT_NE(animator, nullptr);
    animator->setWorld(world.get());
    animator->setGravity({0, -9.81f, 0});
    EXPECT_FALSE(animator->isFalling());

    std::uint32_t time = 1000;
    bool fell = false;
    for (int frame = 0; frame < 200; ++frame)
    {
        time += 16;
        scene->getRootSceneNode()->onAnimate(time);
        fell = fell || animator->isFalling();
    }
    EXPECT_TRUE(fell);
    EXPECT_FALSE(animator->isFalling());
    EXPECT_NEAR(camera->getPosition().y, 60.03f, 0.05f);
    // The target came down with the camera.
    EXPECT_NEAR(camera->getTarget().y, camera->getPosition().y, 1e-3f);
    EXPECT_NEAR(camera->getTarget().z, 100.0f, 1e-3f);

    // Walk towards the wall at x = 100, 10 units a frame.
    for (int frame = 0; frame < 30; ++frame)
    {
        camera->setPosition(camera->getPosition() + vector3df(10, 0, 0));
        camera->setTarget(camera->getTarget() + vector3df(10, 0, 0));
        time += 16;
        scene->getRootSceneNode()->onAnimate(time);
        ASSERT_LE(camera->getPosition().x, 70.0f + 1e-2f) << frame;
    }
    EXPECT_NEAR(camera->getPosition().x, 70.0f, 0.05f);
    EXPECT_NEAR(camera->getPosition().y, 60.03f, 0.05f);
    EXPECT_NEAR(camera->getTarget().x, camera->getPosition().x, 1e-2f) << "the target follows the correction";

    // A new world clears the fall.
    animator->setWorld(nullptr);
    EXPECT_FALSE(animator->isFalling());
    camera->setPosition({500, -500, 0});
    scene->getRootSceneNode()->onAnimate(time + 16);
    EXPECT_EQ(camera->getPosition(), vector3df(500, -500, 0)) << "without a world the node moves freely";
}

// The ellipsoid hangs 20 below the camera (translation (0, 20, 0)): the
// camera comes to rest 20 higher than in the test above, at 60.03 + 20. A
// scene file that turns "AnimateCameraTarget" off leaves the target where it
// was while the camera falls.
TEST_F(CollisionAnimatorTest, TheTranslationLiftsTheNodeAndTheTargetCanStayBehind)
{
    CSceneNodeAnimatorCollisionResponse* animator = create();
    ASSERT_NE(animator, nullptr);
    const auto attributes = adopt<io::IAttributes>(new io::CAttributes(driver.get()));
    animator->serializeAttributes(attributes.get(), nullptr);
    attributes->setAttribute("Translation", vector3df(0, 20, 0));
    attributes->setAttribute("AnimateCameraTarget", false);
    attributes->setAttribute("Gravity", vector3df(0, -9.81f, 0));
    animator->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(animator->getEllipsoidTranslation(), vector3df(0, 20, 0));
    EXPECT_FALSE(animator->getAnimateCameraTarget());
    animator->setWorld(world.get());

    std::uint32_t time = 1000;
    for (int frame = 0; frame < 200; ++frame)
    {
        time += 16;
        scene->getRootSceneNode()->onAnimate(time);
    }
    EXPECT_FALSE(animator->isFalling());
    EXPECT_NEAR(camera->getPosition().y, 80.03f, 0.05f);
    EXPECT_EQ(camera->getTarget(), vector3df(0, 200, 100)) << "the target stayed";
}

// An animator kept alive by another holder after its node is gone forgets
// the node: cloning it or attaching it elsewhere touches no freed memory.
TEST_F(CollisionAnimatorTest, AnAnimatorOutlivingItsNodeForgetsIt)
{
    auto* doomed = new CCameraSceneNode(-1, {0, 300, 0}, {0, 300, 100}, false);
    scene->getRootSceneNode()->addChild(doomed);
    doomed->drop();
    const boost::intrusive_ptr<ISceneNodeAnimator> kept =
        adopt(scene->getSceneNodeAnimatorFactory(0)->createSceneNodeAnimator("collisionResponse", doomed));
    ASSERT_TRUE(kept);
    doomed->remove();
    const auto clone = adopt(kept->createClone());
    ASSERT_TRUE(clone);
    kept->animateNode(camera, 2000);
    kept->animateNode(camera, 2016);
    EXPECT_EQ(camera->getPosition(), vector3df(0, 200, 0)) << "no world: the camera stays";
}

// The scene manager's time drives the animator; the engine timer reads
// another time (50000 against the scene's few frames). A fall carried over
// to another node (out beyond the floor, where nothing stops it) goes on
// from the scene's clock: one frame of 16 ms after the attaching frame
// pulls it by 9.81 x 16 x 16 = 2511.36 (a fall of 16 ms in frames of
// 16 ms), worked by hand.
TEST_F(CollisionAnimatorTest, AFallCarriedToAnotherNodeGoesOnByTheScenesClock)
{
    os::Timer::setTime(50000);
    CSceneNodeAnimatorCollisionResponse* animator = create();
    ASSERT_NE(animator, nullptr);
    animator->setWorld(world.get());
    animator->setGravity({0, -9.81f, 0});
    for (int frame = 0; frame < 3 && !animator->isFalling(); ++frame)
        scene->update(16.0f, false);
    ASSERT_TRUE(animator->isFalling()) << "the camera, 140 above the floor, leaves it under gravity";
    auto* other = new CCameraSceneNode(-1, {5000, 500, 0}, {5000, 500, 100}, false);
    scene->getRootSceneNode()->addChild(other);
    other->drop();
    other->addAnimator(animator);
    camera->removeAnimator(animator);
    scene->update(16.0f, false);
    EXPECT_EQ(other->getPosition(), vector3df(5000, 500, 0)) << "the attaching frame moves nothing";
    scene->update(16.0f, false);
    EXPECT_TRUE(animator->isFalling());
    EXPECT_NEAR(other->getPosition().y, 500.0f - 9.81f * 16 * 16, 0.01f);
}

TEST_F(CollisionAnimatorTest, TheFirstFrameOnAnotherNodeOnlyAttaches)
{
    CSceneNodeAnimatorCollisionResponse* animator = create();
    ASSERT_NE(animator, nullptr);
    animator->setWorld(world.get());
    auto* other = new CCameraSceneNode(-1, {0, 500, 0}, {0, 500, 100}, false);
    scene->getRootSceneNode()->addChild(other);
    other->drop();
    animator->animateNode(other, 1016);
    EXPECT_EQ(other->getPosition(), vector3df(0, 500, 0));
    animator->animateNode(other, 1032);
    EXPECT_LT(other->getPosition().y, 500.0f) << "then gravity pulls it";

    // Without movement and without gravity nothing is asked.
    animator->setGravity({0, 0, 0});
    const vector3df before = other->getPosition();
    animator->animateNode(other, 1048);
    EXPECT_EQ(other->getPosition(), before);
}

} // namespace
} // namespace meshtest
