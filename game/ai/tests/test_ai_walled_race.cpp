// Five AI drivers race three laps on a walled ring: the collision world's
// floor carries them, its walls knock the outer lanes out and sit in the
// look-ahead rays, and nobody ends up beyond a wall.
#include "AITestSupport.h"

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "game/collision/CCollisionManager.h"

#include <cstring>

namespace
{

using travik::core::vector3df;
using NodePtr = boost::intrusive_ptr<travik::scene::ISceneNode>;

// Radius of the route's centre line, in the same units as the offsets below: the walls stand at
// 10300 and 13700 from the middle.
constexpr float kRingRadius = 12000;
constexpr float kWallOffset = 1700; // walls either side of the centre route
// With 48 points a segment spans 7.5 degrees. At the route's radius its chord is about 1570 long
// and passes about 26 inside the true circle, so floor and walls are close to round.
constexpr int kRingPoints = 48;

// Fixture that adds a real collision world to the AI test base. Its meshes need a material, so it
// also keeps a driver and a renderer, and both must live until the collision manager and the base
// fixture are gone.
class AIWalledRace : public ai_test::AITest
{
protected:
    void SetUp() override
    {
        using namespace travik;
        travik::init();
        driver = std::make_unique<video::test::CCountingDriver>();
        auto* shaders = static_cast<video::CNullShaderManager*>(driver->getShaderManager());
        video::detail::material_renderer_manager::SBuiltPass pass;
        // Cleared as bytes so that the pass starts from a known render state.
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.Shader = shaders->createShader("plain");
        video::detail::material_renderer_manager::STechniqueList list;
        list.Techniques.push_back({"Only", {pass}});
        renderer = video::CMaterialRenderer::allocate(driver.get(), 0, "Solid", list, 0, nullptr, 0, 0, nullptr);
        // The ring comes last because meshNode takes its material from the renderer made above.
        AITest::SetUp();
        buildRing();
    }
    void TearDown() override
    {
        // The static pointer does not own the manager, so it is cleared before the object behind
        // it is destroyed.
        CCollisionManager::s_pInstance = nullptr;
        collision.reset();
        AITest::TearDown();
        renderer.reset();
        driver.reset();
        travik::exit();
    }

    // Point k of a circle at height y. k = 12 is a quarter turn, (0, y, radius), and k = 48 falls
    // on point 0 again up to rounding, which closes the last segment.
    static vector3df at(float radius, int k, float y)
    {
        const float a = 6.2831855f * static_cast<float>(k) / kRingPoints;
        return {radius * std::cos(a), y, radius * std::sin(a)};
    }

    // The floor from 2200 inside to 2200 outside the route, the walls at
    // 1700 facing the road, then the route's lanes placed and checked on
    // them.
    void buildRing()
    {
        std::vector<vector3df> floor;
        std::vector<vector3df> walls;
        // The floor reaches from 9800 to 14200, 500 past the wall on both sides.
        const float inner = kRingRadius - 2200;
        const float outer = kRingRadius + 2200;
        for (int k = 0; k < kRingPoints; ++k)
        {
            const vector3df i0 = at(inner, k, 0), o0 = at(outer, k, 0), o1 = at(outer, k + 1, 0),
                            i1 = at(inner, k + 1, 0);
            floor.insert(floor.end(), {i0, o0, o1, i0, o1, i1});
            // The outer wall faces in, the inner one out.
            for (float r : {kRingRadius + kWallOffset, kRingRadius - kWallOffset})
            {
                // a and b are the lower and upper corner at point k, c and d those at point k + 1.
                // Starting at -500 lets the wall cut through the floor at height 0, so there is no
                // gap along its foot.
                const vector3df a = at(r, k, -500), b = at(r, k, 1500), c = at(r, k + 1, -500),
                                d = at(r, k + 1, 1500);
                // Both branches use the same two triangles; swapping two corners reverses the
                // winding and so the side the wall faces.
                if (r > kRingRadius)
                    walls.insert(walls.end(), {c, b, a, d, b, c});
                else
                    walls.insert(walls.end(), {b, c, a, b, d, c});
            }
        }
        auto root = group("collision root", {group("Collision_Floor", {meshNode("floor", floor)}),
                                             group("Collision_Wall", {meshNode("walls", walls)})});
        root->grab();
        collision = std::make_unique<CCollisionManager>(root.get(), nullptr);
        CCollisionManager::s_pInstance = collision.get();
        useRoundRoute(kRingRadius);
        // The lane check takes the manager and the route, so it follows both.
        nav->GetNavLine(0)->InitNavLinePostCollInit(*nav, collision.get());
    }

    // Makes a node from a plain triangle list, three points to a triangle with no sharing. The
    // floor brings 48 * 6 = 288 vertices and the walls 576, far below what a 16-bit index can
    // count.
    NodePtr meshNode(const char* name, const std::vector<vector3df>& points)
    {
        using namespace travik;
        boost::intrusive_ptr<scene::CMesh> made(new scene::CMesh);
        const auto count = static_cast<std::uint32_t>(points.size());
        auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
        video::test::fillStream(*streams, video::EVA_POSITION, video::EVAVT_FLOAT, 3, points.data(), count);
        streams->VertexCount = count;
        video::CPrimitiveStream primitives;
        primitives.PrimitiveType = video::EPT_TRIANGLES;
        primitives.IndexType = video::EIT_16BIT;
        primitives.VertexEnd = count;
        primitives.IndexCount = count;
        made->addMeshBuffer(new scene::CMeshBuffer(streams, primitives),
                            video::CMaterial::allocate(renderer, "molvan"), nullptr);
        made->recalculateBoundingBox();
        // The false makes the smart pointer take over an existing reference instead of adding one.
        boost::intrusive_ptr<scene::CMeshSceneNode> node(
            new scene::CMeshSceneNode(made, -1, {}, {0, 0, 0, 1}, {1, 1, 1}), false);
        node->setName(name);
        return node;
    }
    static NodePtr group(const char* name, const std::vector<NodePtr>& children)
    {
        boost::intrusive_ptr<travik::scene::CEmptySceneNode> node(new travik::scene::CEmptySceneNode(-1), false);
        node->setName(name);
        for (const auto& child : children)
            node->addChild(child.get());
        return node;
    }

    std::unique_ptr<travik::video::test::CCountingDriver> driver;
    boost::intrusive_ptr<travik::video::CMaterialRenderer> renderer;
    std::unique_ptr<CCollisionManager> collision;
};

TEST_F(AIWalledRace, FiveAICarsRaceThreeLapsBetweenTheWalls)
{
    // The walls leave lanes 1 to 11: the outer lanes' side rays reach them.
    for (int lane = 0; lane < LANEBHV_COUNT; ++lane)
        EXPECT_EQ(nav->IsCurrentLaneValid(0, 5, static_cast<eLaneBehaviour>(lane)), lane >= 1 && lane <= 11) << lane;
    // A fixed seed, set before the cars are made, keeps the run repeatable.
    GameRandom::Seed(77);
    makeCars(5);
    float widest = 0;
    int finish = -1;
    // At most 8000 steps of 33, or 264000 in all, so a race that does not finish still ends the
    // test.
    for (int f = 0; f < 8000 && finish < 0; ++f)
    {
        frame(33);
        for (auto& car : cars)
            widest = std::max(widest, std::fabs(car->GetDistanceToNavLine()));
        // A car is done once its lap counter has passed the lap count: with three laps, when it
        // reads 4.
        if (std::all_of(cars.begin(), cars.end(), [&](auto& c) { return c->m_currentLap > world.laps; }))
            finish = f;
    }
    // Stops here if the race did not finish, so the width is judged on a whole race.
    ASSERT_GT(finish, 0);
    EXPECT_LT(widest, kWallOffset);
}

} // namespace
