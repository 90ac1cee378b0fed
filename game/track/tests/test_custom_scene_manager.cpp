// The game scene manager on a journalling null driver: the game passes'
// lists, the near/far culling, the alternate-frame registration and the
// order of passes and projections in a frame.
#include "game/fx/CustomSceneManager.h"

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/CWeatherManager.h"
#include "game/fx/TrailManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace travik;
using Journal = std::vector<std::string>;
using ::testing::ElementsAre;

// Names each projection it is given after the manager's matrices, and the
// depth clears.
class CProjectionJournalDriver : public video::test::CCountingDriver
{
public:
    explicit CProjectionJournalDriver(Journal* journal) : m_journal(journal) {}

    // Compares the matrix with the manager's far and near projections in that order, then looks
    // for the two ones that mark the infinite projection; anything else counts as the camera's.
    // Nothing is journalled until SetUp has stored the manager, so projections set during its
    // construction leave no line. The base driver still receives every matrix, which keeps
    // getTransform working for the tests.
    void setTransform(video::E_TRANSFORMATION_STATE state, const core::CMatrix4<float>& matrix) override
    {
        if (state == video::ETS_PROJECTION && manager != nullptr)
        {
            const char* name = "camera";
            if (matrix == manager->getFarProjection())
            {
                name = "far";
            }
            else if (matrix == manager->getNearProjection())
            {
                name = "near";
            }
            else if (matrix[10] == 1.0f && matrix[11] == 1.0f)
            {
                name = "infinite";
            }
            m_journal->push_back(std::string("projection ") + name);
        }
        CCountingDriver::setTransform(state, matrix);
    }
    void clearBuffers(std::int32_t flags) override { m_journal->push_back("clear " + std::to_string(flags)); }
    // Starts from -1 in the field below, so a value of 127 proves that the manager set it.
    void setClearStencil(std::uint8_t value) override { clearStencil = value; }
    // Keeps the drawn vertices' positions and colours.
    void drawImpl(const video::CVertexStreams& streams, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding** binding) override
    {
        CCountingDriver::drawImpl(streams, primitives, binding);
        // Journals the end of the vertex range, not the index count, which lets a test recognise a
        // trail by its number of vertices.
        m_journal->push_back("draw v" + std::to_string(primitives.VertexEnd));
        SDraw draw{primitives.PrimitiveType, primitives.IndexCount, {}, {}, getCurrentTechnique()};
        const video::SVertexStream* position = streams.getStream(video::EVA_POSITION);
        const video::SVertexStream* colour = streams.getStream(video::EVA_COLOR0);
        // Without a colour stream the loop does not run and the draw is kept with empty lists, so
        // the position buffer is only read for coloured draws.
        const bool coloured = colour != nullptr && colour != streams.getStreamsEnd() && colour->Buffer != nullptr;
        for (std::uint32_t v = 0; v < streams.VertexCount && coloured; ++v)
        {
            // The vertex is found by byte offset and stride, and copied with memcpy because a byte
            // address need not be aligned for the type read from it.
            const auto* p = static_cast<const std::uint8_t*>(position->Buffer->getData()) + position->Offset +
                            v * position->Stride;
            core::vector3df at;
            std::memcpy(&at, p, sizeof at);
            draw.positions.push_back(at);
            const auto* c = static_cast<const std::uint8_t*>(colour->Buffer->getData()) + colour->Offset +
                            v * colour->Stride;
            std::uint32_t word = 0;
            std::memcpy(&word, c, 4);
            draw.colours.push_back(word);
        }
        drawn.push_back(std::move(draw));
    }

    // Holds copies of the vertices, so a test can inspect a draw after its buffers have been
    // reused.
    struct SDraw
    {
        video::E_PRIMITIVE_TYPE type;
        std::uint32_t count;
        std::vector<core::vector3df> positions;
        std::vector<std::uint32_t> colours;
        std::uint8_t technique;
    };
    std::vector<SDraw> drawn;

    // Borrowed from the fixture, which sets it once the manager exists.
    const CustomSceneManager* manager = nullptr;
    int clearStencil = -1;

private:
    Journal* m_journal;
};

// Registers into its passes, journals "tag@pass" at every render and counts
// its registrations; its box is given in world space.
class CGameTestNode : public scene::CEmptySceneNode
{
public:
    CGameTestNode(std::string tag, Journal* journal) : CEmptySceneNode(-1), m_tag(std::move(tag)), m_journal(journal)
    {
        setName(m_tag.c_str());
    }

    // Counts every call, even when the list of passes is empty, so nodes without passes can show
    // how far the registering walk came.
    bool onRegisterSceneNode() override
    {
        ++registrations;
        for (std::uint32_t pass : passes)
        {
            getSceneManager()->registerNodeForRendering(this, nullptr, nullptr,
                                                        static_cast<scene::E_SCENE_NODE_RENDER_PASS>(pass), nullptr,
                                                        0x7FFFFFFF);
        }
        return true;
    }
    void render(void*) override
    {
        // Writes the pass the manager reports while drawing, which is not always the one the node
        // registered for: the level, road and low-detail passes report 4 like the solid one, and
        // the car-shadow, shadow-mesh and flare passes report 8 like the transparent one.
        m_journal->push_back(m_tag + "@" + std::to_string(getSceneManager()->getSceneNodeRenderPass()));
    }
    // Replaces the box computed from the node's transform, so culling tests place the box directly
    // and need not move the node.
    const core::aabbox3d<float>& getTransformedBoundingBox() const override { return box; }

    std::vector<std::uint32_t> passes;
    core::aabbox3d<float> box = core::aabbox3d<float>(-1, -1, -1, 1, 1, 1);
    int registrations = 0;

private:
    std::string m_tag;
    Journal* m_journal;
};

class CTestGameSceneManager : public CustomSceneManager
{
public:
    explicit CTestGameSceneManager(video::IVideoDriver* driver)
        : CustomSceneManager(driver, nullptr, nullptr, nullptr, nullptr)
    {
    }
    // Makes the manager's compiling flag reachable for a test without going through a real
    // compile.
    void setCompiling(bool compiling) { m_compiling = compiling; }
};

class GameSceneManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        // The counter is static and outlives each manager; without the reset the alternation would
        // start at whatever turn the previous test left.
        CustomSceneManager::RegisterFrame = 0;
        m_savedLod = DeviceConfig::s_GameplayFactorLOD;
        DeviceConfig::s_GameplayFactorLOD = 0.5f;
        driver = std::make_unique<CProjectionJournalDriver>(&journal);
        driver->init(0, 2, 8);
        // The false makes the pointer adopt the reference that comes with new instead of adding
        // one, so clearing it in TearDown gives up that first reference.
        manager = boost::intrusive_ptr<CTestGameSceneManager>(new CTestGameSceneManager(driver.get()), false);
        driver->manager = manager.get();
        root = manager->getRootSceneNode();
    }
    // Undoes SetUp in reverse: the manager goes before the driver it was built on, and the engine
    // is shut down last. The static level-of-detail factor is put back for other tests.
    void TearDown() override
    {
        manager = nullptr;
        driver = nullptr;
        DeviceConfig::s_GameplayFactorLOD = m_savedLod;
        travik::exit();
    }

    // At the origin looking along +z, near 1, far 10000: with the factor
    // 0.5 the range is cut at 5000.5, the far part starting at 3160.5.
    scene::CCameraSceneNode* addCamera()
    {
        auto* camera = new scene::CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        // Once added, the camera is held by the tree, so the reference from new is dropped below
        // and the returned pointer is borrowed.
        root->addChild(camera);
        camera->setSceneManager(manager.get());
        camera->drop();
        // The far value has to be set before the matrices are recalculated, or the camera's
        // projection would still use the old range.
        camera->setFarValue(10000.0f);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
        return camera;
    }

    // Puts the node under the root unless a parent is given. The tree keeps it alive after the
    // drop, so the returned pointer is valid only as long as the node stays in the tree.
    CGameTestNode* addNode(const char* tag, std::vector<std::uint32_t> passes, scene::ISceneNode* parent = nullptr)
    {
        auto* node = new CGameTestNode(tag, &journal);
        node->passes = std::move(passes);
        (parent != nullptr ? parent : root)->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
        return node;
    }

    Journal renders() const
    {
        Journal out;
        for (const std::string& line : journal)
        {
            // Finding a word at position 0 tests whether the line starts with it. The "draw" lines
            // are left out, as their vertex counts do not matter to the tests that use this list.
            if (line.find('@') != std::string::npos || line.rfind("projection", 0) == 0 ||
                line.rfind("clear", 0) == 0)
            {
                out.push_back(line);
            }
        }
        return out;
    }

    Journal journal;
    std::unique_ptr<CProjectionJournalDriver> driver;
    boost::intrusive_ptr<CTestGameSceneManager> manager;
    scene::ISceneNode* root = nullptr;

private:
    float m_savedLod = 0.0f;
};

TEST_F(GameSceneManagerTest, AFrameDrawsThePassesInTheGameOrderWithTheirProjections)
{
    EXPECT_EQ(driver->clearStencil, 127);
    addCamera();
    // Added in an order unlike the expected one, so the result cannot come from the order of the
    // tree.
    addNode("sky", {scene::ESNRP_SKY_BOX});
    addNode("flare", {GAME_PASS_LENS_FLARE});
    addNode("transparent", {scene::ESNRP_TRANSPARENT});
    addNode("solid", {scene::ESNRP_SOLID});
    addNode("mesh", {GAME_PASS_SHADOW_MESH});
    addNode("road", {GAME_PASS_ROAD_EFFECT});
    addNode("shadow", {GAME_PASS_CAR_SHADOW});
    addNode("level", {GAME_PASS_LEVEL});
    addNode("low", {GAME_PASS_LOW_RES});
    manager->drawAll(nullptr, false, false);
    // The low-detail geometry is drawn with the far projection, then depth is cleared before the
    // near one is set. The two projections map distance to depth differently, so values left by
    // the far part could wrongly hide near geometry.
    EXPECT_THAT(renders(),
                ElementsAre("projection camera", "sky@2", "projection far", "low@4", "clear 2", "projection near",
                            "level@4", "shadow@8", "road@4", "mesh@8", "solid@4", "transparent@8",
                            "projection infinite", "flare@8"));
    EXPECT_EQ(manager->getSceneNodeRenderPass(), scene::ESNRP_NONE);

    // The next call draws the same lists without registering; keepDepth
    // leaves the depth buffer alone.
    journal.clear();
    manager->drawAll(nullptr, true, false);
    EXPECT_THAT(renders(), ElementsAre("projection camera", "sky@2", "projection far", "low@4", "projection near",
                                       "level@4", "shadow@8", "road@4", "mesh@8", "solid@4", "transparent@8",
                                       "projection infinite", "flare@8"));
}

TEST_F(GameSceneManagerTest, RegistersOnEverySecondCallAndRightAfterTheSceneChanges)
{
    addCamera();
    CGameTestNode* node = addNode("node", {GAME_PASS_LEVEL});
    std::vector<int> counts;
    for (int call = 1; call <= 5; ++call)
    {
        manager->drawAll(nullptr, false, false);
        counts.push_back(node->registrations);
    }
    // Calls 1, 3 and 5 register, and calls 2 and 4 reuse the lists.
    EXPECT_THAT(counts, ElementsAre(1, 1, 2, 2, 3));
    // A new node: the next call registers, and the one after does not.
    addNode("other", {GAME_PASS_LEVEL});
    // The sixth call would have been a reusing one; the added node makes it register, which brings
    // the count to 4. The seventh, which would otherwise have registered, reuses the lists, so the
    // change starts a new pair of calls.
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(node->registrations, 4);
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(node->registrations, 4);
    node->setVisible(false);
    journal.clear();
    manager->drawAll(nullptr, false, false);
    // The eighth call registers anew and leaves the hidden node out, while the other node is still
    // drawn exactly once.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "node@4"), 0);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "other@4"), 1);
}

TEST_F(GameSceneManagerTest, NothingHappensWithoutACamera)
{
    CGameTestNode* node = addNode("node", {GAME_PASS_LEVEL});
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(node->registrations, 0);
    EXPECT_TRUE(journal.empty());
    // A call without a camera does not use up a turn, so the first call with one would still
    // register.
    EXPECT_EQ(CustomSceneManager::RegisterFrame, 0);
}

TEST_F(GameSceneManagerTest, ShadowMeshesJoinThePass12ListWhileCompiling)
{
    addCamera();
    CGameTestNode* node = addNode("node", {});
    // The flag is on for this single registration only; the lists are examined after it is off
    // again.
    manager->setCompiling(true);
    EXPECT_TRUE(manager->registerNodeForRendering(node, nullptr, nullptr,
                                                  static_cast<scene::E_SCENE_NODE_RENDER_PASS>(GAME_PASS_SHADOW_MESH),
                                                  nullptr, 0));
    manager->setCompiling(false);
    // The entry has moved to the road effect's solid list, and the list the shadow mesh would
    // normally join stays empty.
    EXPECT_EQ(manager->getGameSolidList(GAME_PASS_ROAD_EFFECT).size(), 1u);
    EXPECT_TRUE(manager->getGameTransparentList(GAME_PASS_SHADOW_MESH).empty());
    // Pass 15 is refused with false, although the same call accepted the shadow-mesh pass.
    EXPECT_FALSE(manager->registerNodeForRendering(node, nullptr, nullptr,
                                                   static_cast<scene::E_SCENE_NODE_RENDER_PASS>(15), nullptr, 0));
}

TEST_F(GameSceneManagerTest, TheWalkSkipsTheSubtreesOfHiddenOrCulledNodesButNotTheirSiblings)
{
    addCamera();
    CGameTestNode* start = addNode("start", {});
    CGameTestNode* sibling = addNode("sibling", {});
    CGameTestNode* hidden = addNode("hidden", {}, start);
    CGameTestNode* underHidden = addNode("underHidden", {}, hidden);
    CGameTestNode* far = addNode("far", {}, start);
    CGameTestNode* underFar = addNode("underFar", {}, far);
    CGameTestNode* after = addNode("after", {}, start);
    hidden->setVisible(false);
    // The box from z = 7999 to 8001 lies behind the cut at 5000.5, so the near part's box test
    // culls it.
    far->box = core::aabbox3d<float>(-1, -1, 7999, 1, 1, 8001);
    far->setAutomaticCulling(scene::EAC_BOX);
    // A full frame first sets up the culling ranges for the camera; its own registrations are then
    // wiped, so the counts below belong to the walk from start alone.
    manager->drawAll(nullptr, false, false);
    for (CGameTestNode* node : {start, sibling, hidden, underHidden, far, underFar, after})
    {
        node->registrations = 0;
    }
    manager->registerSceneNodes(start);
    EXPECT_EQ(start->registrations, 1);
    // Stays at 0 because it hangs beside start and not under it, whereas the last child of start
    // is reached although two of its siblings were skipped.
    EXPECT_EQ(sibling->registrations, 0);
    EXPECT_EQ(hidden->registrations, 0);
    EXPECT_EQ(underHidden->registrations, 0);
    EXPECT_EQ(far->registrations, 0);
    EXPECT_EQ(underFar->registrations, 0);
    EXPECT_EQ(after->registrations, 1);
}

// Boxes against both parts of the range, by culling mode. The camera looks
// along +z with a vertical field of 72 degrees: at z = 100 the top plane
// lies near y = 73.
TEST_F(GameSceneManagerTest, CustomCullingTestsTheChosenRangeByMode)
{
    addCamera();
    CGameTestNode* node = addNode("node", {});
    // Sets up the ranges that isCulledCustom tests against: 1 to 5000.5 for the near part and
    // 3160.5 to 10000 for the far part.
    manager->drawAll(nullptr, false, false);
    using Box = core::aabbox3d<float>;
    const Box close(-1, -1, 99, 1, 1, 101);
    const Box distant(-1, -1, 7999, 1, 1, 8001);
    // Around z = 100 this is far above the top plane, but further out the field is much taller: at
    // z = 5000.5 it reaches about y = 3633. Only the frustum mode, 2, culls it.
    const Box aboveTop(-1, 999, 99, 1, 1001, 101);
    struct Case
    {
        const char* name;
        Box box;
        int mode;
        bool culledNear;
        bool culledFar;
    };
    // The close box stands in front of the far part's start, yet only mode 2 culls it there. The
    // distant box is past the cut and is culled from the near part by modes 1, 2 and 8. Modes 0, 3
    // and 4 cull nothing in either part.
    const Case cases[] = {
        {"close box", close, 1, false, false},
        {"close frustum", close, 2, false, true},
        {"close three planes", close, 8, false, false},
        {"distant box", distant, 1, true, false},
        {"distant frustum", distant, 2, true, false},
        {"distant three planes", distant, 8, true, false},
        {"above box", aboveTop, 1, false, false},
        {"above frustum", aboveTop, 2, true, true},
        {"above three planes", aboveTop, 8, false, false},
        {"distant off", distant, 0, false, false},
        {"distant sphere", distant, 3, false, false},
        {"distant mode 4", distant, 4, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        node->box = c.box;
        node->setAutomaticCulling(static_cast<scene::E_CULLING_TYPE>(c.mode));
        EXPECT_EQ(manager->isCulledCustom(node, CULL_NEAR_RANGE), c.culledNear);
        EXPECT_EQ(manager->isCulledCustom(node, CULL_FAR_RANGE), c.culledFar);
    }
    // Mode 2 culled this same box from the near part in the table above, so the false below can
    // only come from the manager's switch.
    manager->setCullingEnabled(false);
    node->box = distant;
    node->setAutomaticCulling(scene::EAC_FRUSTUM_BOX);
    EXPECT_FALSE(manager->isCulledCustom(node, CULL_NEAR_RANGE));
}

// The level-of-detail factor moves the cut between the near value (factor 1)
// and the far value (factor 0); the far part starts 1840 in front of it.
TEST_F(GameSceneManagerTest, TheLevelOfDetailFactorPlacesTheCut)
{
    scene::CCameraSceneNode* camera = addCamera();
    struct Case
    {
        float factor;
        float cut;
    };
    // The cut is 10000 - factor * 9999: factor 0 gives 10000, factor 1 gives 1, and factor 0.5
    // gives 5000.5.
    for (const Case& c : {Case{0.0f, 10000.0f}, Case{1.0f, 1.0f}, Case{0.5f, 5000.5f}})
    {
        SCOPED_TRACE(c.factor);
        // The factor is read again on each drawn frame, so changing it between calls is enough to
        // move the cut.
        DeviceConfig::s_GameplayFactorLOD = c.factor;
        manager->drawAll(nullptr, false, false);
        const core::matrix4 expectedFar = core::buildProjectionMatrixPerspectiveFov(
            camera->getFOV(), camera->getAspectRatio(), c.cut - 1840.0f, 10000.0f);
        EXPECT_EQ(manager->getFarProjection(), expectedFar);
        // With factor 1 the near part would run from 1 to 1; a perspective matrix divides by that
        // length, so there is no meaningful matrix to compare with.
        if (c.factor < 1.0f)
        {
            const core::matrix4 expectedNear =
                core::buildProjectionMatrixPerspectiveFov(camera->getFOV(), camera->getAspectRatio(), 1.0f, c.cut);
            EXPECT_EQ(manager->getNearProjection(), expectedNear);
        }
    }
    // Factor 0: the near part is the camera's own range.
    DeviceConfig::s_GameplayFactorLOD = 0.0f;
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(manager->getNearProjection(), camera->getProjectionMatrix());
}

} // namespace

namespace
{

// The driver takes two dynamic lights (init's second argument): of three
// registered lights only the two nearest are rendered, nearest first.
TEST_F(GameSceneManagerTest, LightsAreCutToTheDriversLimitKeepingTheNearest)
{
    ASSERT_EQ(driver->getMaxDynamicLights(), 2);
    addCamera();
    // Added with the farthest first, so the expected order cannot come from the order of
    // registration.
    for (const auto& [tag, z] : {std::pair("far", 300.0f), std::pair("near", 10.0f), std::pair("middle", 50.0f)})
    {
        CGameTestNode* light = addNode(tag, {scene::ESNRP_LIGHT});
        light->setPosition({0.0f, 0.0f, z});
        // Setting the position changes only the relative one; the absolute position is brought up
        // to date here, before the frame sorts the lights by distance.
        light->updateAbsolutePosition(false);
    }
    manager->drawAll(nullptr, false, false);
    Journal lights;
    for (const std::string& line : journal)
    {
        // Lights are drawn in pass 1, so their lines end in "@1". The length test comes first
        // because size() - 2 would wrap around for a shorter line.
        if (line.size() > 2 && line.compare(line.size() - 2, 2, "@1") == 0)
        {
            lights.push_back(line);
        }
    }
    EXPECT_THAT(lights, ElementsAre("near@1", "middle@1"));
}

} // namespace

namespace
{

TEST_F(GameSceneManagerTest, TheCornerColouredQuadPutsTheTransformsBack)
{
    // Three different matrices, none of them the identity, so a transform that was left changed or
    // restored into the wrong slot would show. They are not meant to form a sensible view.
    const core::matrix4 world = core::buildProjectionMatrixOrtho(2.0f, 3.0f, 4.0f, 5.0f);
    const core::matrix4 view = core::buildCameraLookAtMatrix(core::vector3df(1, 2, 3), core::vector3df(0, 0, 0),
                                                             core::vector3df(0, 1, 0));
    const core::matrix4 projection = core::buildProjectionMatrixPerspectiveFov(1.0f, 1.5f, 1.0f, 100.0f);
    driver->setTransform(video::ETS_WORLD, world);
    driver->setTransform(video::ETS_VIEW, view);
    driver->setTransform(video::ETS_PROJECTION, projection);
    const video::SColor colours[4] = {video::SColor(1u), video::SColor(2u), video::SColor(3u), video::SColor(4u)};
    manager->drawFullScreenQuad(colours);
    ASSERT_EQ(driver->drawn.size(), 1u);
    const auto& draw = driver->drawn[0];
    EXPECT_EQ(draw.type, video::EPT_TRIANGLE_STRIP);
    EXPECT_EQ(draw.count, 4u);
    // Strip order: the left edge from bottom to top, then the right edge, which makes two
    // triangles that cover the square from -1 to 1. The colours must come out in the same order as
    // they went in.
    EXPECT_THAT(draw.positions, ElementsAre(core::vector3df(-1, -1, 0), core::vector3df(-1, 1, 0),
                                            core::vector3df(1, -1, 0), core::vector3df(1, 1, 0)));
    EXPECT_THAT(draw.colours, ElementsAre(1u, 2u, 3u, 4u));
    EXPECT_EQ(driver->getTransform(video::ETS_WORLD), world);
    EXPECT_EQ(driver->getTransform(video::ETS_VIEW), view);
    EXPECT_EQ(driver->getTransform(video::ETS_PROJECTION), projection);
}

// The one-colour quad and the corner triangle leave their top view set;
// without a built-in material they draw with technique 255.
TEST_F(GameSceneManagerTest, TheOneColourQuadAndTheTriangleDrawFromATopView)
{
    // Looks straight down from a height of 10. The up vector is +z because the usual +y would be
    // parallel to the line of sight and leave the view undefined.
    const core::matrix4 topView =
        core::buildCameraLookAtMatrix(core::vector3df(0, 10, 0), core::vector3df(0, 0, 0), core::vector3df(0, 0, 1));
    manager->drawFullScreenQuad(video::SColor(0x80112233u));
    ASSERT_EQ(driver->drawn.size(), 1u);
    EXPECT_EQ(driver->drawn[0].type, video::EPT_TRIANGLE_STRIP);
    // The corners lie at 100 while the projection is only 10 wide and 10 high, reaching 5 to each
    // side, so the quad covers the whole view with plenty to spare.
    EXPECT_THAT(driver->drawn[0].positions,
                ElementsAre(core::vector3df(100, 0, -100), core::vector3df(-100, 0, -100),
                            core::vector3df(100, 0, 100), core::vector3df(-100, 0, 100)));
    EXPECT_THAT(driver->drawn[0].colours, ElementsAre(0x80112233u, 0x80112233u, 0x80112233u, 0x80112233u));
    EXPECT_EQ(driver->drawn[0].technique, 255);
    EXPECT_EQ(driver->getTransform(video::ETS_PROJECTION), core::buildProjectionMatrixOrtho(10.0f, 10.0f, 1.0f, 100.0f));
    EXPECT_EQ(driver->getTransform(video::ETS_VIEW), topView);
    EXPECT_EQ(driver->getTransform(video::ETS_WORLD), core::matrix4());

    manager->draw2DTriangle(video::SColor(0xFF00FF00u));
    ASSERT_EQ(driver->drawn.size(), 2u);
    EXPECT_EQ(driver->drawn[1].count, 3u);
    // The 480 by 320 projection reaches 240 and 160 from the centre, so the right angle at (240,
    // 0, 160) sits exactly in a corner of the view and both legs are 20 long.
    EXPECT_THAT(driver->drawn[1].positions, ElementsAre(core::vector3df(240, 0, 140), core::vector3df(220, 0, 160),
                                                        core::vector3df(240, 0, 160)));
    EXPECT_THAT(driver->drawn[1].colours, ElementsAre(0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u));
    EXPECT_EQ(driver->getTransform(video::ETS_PROJECTION), core::buildProjectionMatrixOrtho(480.0f, 320.0f, 1.0f, 10.0f));
    EXPECT_EQ(driver->getTransform(video::ETS_VIEW), topView);
}

} // namespace

namespace
{

// A light under a hidden node is reached only by the walk over every light
// that registerLights asks for.
TEST_F(GameSceneManagerTest, RegisteringLightsReachesLightsUnderHiddenNodes)
{
    addCamera();
    CGameTestNode* hidden = addNode("hidden", {});
    hidden->setVisible(false);
    // A real light node and not a test node, because the result is read from the driver's count of
    // dynamic lights.
    auto* light = new scene::CLightSceneNode(0, {0.0f, 0.0f, 5.0f}, video::SColorf(1.0f, 1.0f, 1.0f), 100.0f);
    hidden->addChild(light);
    light->setSceneManager(manager.get());
    light->drop();
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(driver->getDynamicLightCount(), 0);
    // The second call in a row would otherwise reuse the lists, and the walk over the lights would
    // not be tested.
    manager->notifyHierarchyChanged();
    manager->drawAll(nullptr, false, true);
    EXPECT_EQ(driver->getDynamicLightCount(), 1);
}

} // namespace

namespace
{

// Trails of both types and the weather's particles take their places among
// the lists; the trails move with the scene manager's update.
TEST_F(GameSceneManagerTest, TrailsAndWeatherAreDrawnBetweenTheLists)
{
    addCamera();
    addNode("shadow", {GAME_PASS_CAR_SHADOW});
    addNode("road", {GAME_PASS_ROAD_EFFECT});
    addNode("transparent", {scene::ESNRP_TRANSPARENT});
    addNode("flare", {GAME_PASS_LENS_FLARE});
    // A skid mark of length 24 (50 vertices) and a nitro streak of 16 (34).
    TrailManager* trails = manager->GetTrailManager();
    ASSERT_NE(trails, nullptr);
    // Holds a reference to each trail head for the length of the test, next to whatever the trails
    // keep.
    std::vector<boost::intrusive_ptr<TrailSceneNode>> heads;
    for (const auto& [length, type] : {std::pair(24, TRAIL_SKIDMARK), std::pair(16, TRAIL_NITRO)})
    {
        // A trail of length n is drawn with 2 * (n + 1) vertices: 24 gives the 50 and 16 gives the
        // 34 expected below, so the two can be told apart in the journal.
        Trail* trail = trails->AddTrail(length, nullptr, 48, 24, type, false);
        heads.emplace_back(new TrailSceneNode, false);
        trail->AddTrailSceneNode(heads.back().get());
    }
    // The heads must move between updates for a trail to form, and the absolute position has to be
    // current before each update reads it.
    for (float z : {0.0f, 100.0f, 200.0f})
    {
        for (const auto& head : heads)
        {
            head->setPosition({0.0f, 0.0f, z});
            head->updateAbsolutePosition(false);
        }
        manager->update(0.0f, false);
    }
    CWeatherManager* weather = CWeatherManager::GetInstance();
    weather->SetSceneManager(manager.get());
    weather->SetWeatherType(1, 0, 10, 0, 0);

    const bool saved = CustomSceneManager::EnableTrails;
    manager->drawAll(nullptr, false, false);
    Journal lines;
    for (const std::string& line : journal)
    {
        if (line.find('@') != std::string::npos || line.rfind("draw", 0) == 0)
        {
            lines.push_back(line);
        }
    }
    // The skid mark comes between the car shadows and the road effect; the nitro streak follows
    // the transparent list, with the weather after it and the flare last.
    EXPECT_THAT(lines, ElementsAre("shadow@8", "draw v50", "road@4", "transparent@8", "draw v34", "draw v30",
                                   "flare@8"));

    // Without trails the weather alone is drawn between the lists.
    CustomSceneManager::EnableTrails = false;
    // This second call may reuse the lists: the switch is tested while drawing, so it works
    // without a new registration.
    journal.clear();
    manager->drawAll(nullptr, false, false);
    lines.clear();
    for (const std::string& line : journal)
    {
        if (line.rfind("draw", 0) == 0)
        {
            lines.push_back(line);
        }
    }
    EXPECT_THAT(lines, ElementsAre("draw v30"));
    CustomSceneManager::EnableTrails = saved;
    // The weather manager is shared by the whole process, so it has to let go of this scene
    // manager before TearDown releases it.
    weather->SetSceneManager(nullptr);
    CWeatherManager::ManageInstance(true);
}

// The callback is a plain function and cannot capture anything, so the test passes it the preview
// and the answer through these two globals.
CustomSceneManager::SCarPreview g_preview;
bool g_previewShown = false;
bool showPreview(CustomSceneManager::SCarPreview& preview)
{
    // The preview is filled in even when the answer is false, so the first case below shows that
    // the return value alone can suppress it.
    preview = g_preview;
    return g_previewShown;
}

// The garage's car preview: drawn over a cleared depth buffer before the
// lens flares, placed in front of the camera, hidden again afterwards, and
// the next frame registers again.
TEST_F(GameSceneManagerTest, TheCarPreviewIsDrawnOnItsOwnAfterTheScene)
{
    addCamera();
    CGameTestNode* solid = addNode("solid", {scene::ESNRP_SOLID});
    addNode("flare", {GAME_PASS_LENS_FLARE});
    CGameTestNode* car = addNode("car", {scene::ESNRP_SOLID, scene::ESNRP_TRANSPARENT});
    // Hidden nodes are skipped by the normal walk, so any line from the car has to come from the
    // preview. It registers for two passes to show that both are drawn.
    car->setVisible(false);
    CustomSceneManager::s_carPreview = &showPreview;

    // The flags are the callback's answer, the renderCar field and whether a car is given. In the
    // third case there is no car: depth is still cleared, but nothing is drawn over the scene.
    struct Case
    {
        bool shown;
        bool renderCar;
        bool withCar;
        Journal expected;
    } cases[] = {
        {false, true, true, {"solid@4", "projection infinite", "flare@8"}},
        {true, false, true, {"solid@4", "projection infinite", "flare@8"}},
        {true, true, false, {"solid@4", "clear 2", "projection infinite", "flare@8"}},
        {true, true, true, {"solid@4", "clear 2", "car@4", "car@8", "projection infinite", "flare@8"}},
    };
    for (const Case& c : cases)
    {
        g_previewShown = c.shown;
        g_preview = {};
        g_preview.renderCar = c.renderCar;
        g_preview.car = c.withCar ? car : nullptr;
        g_preview.offset = {3.0f, -2.0f, 700.0f};
        g_preview.angles = {0.0f, 1.5707964f, 0.0f};
        // Puts every case on a registering call, so that no case draws lists left by the one
        // before.
        CustomSceneManager::RegisterFrame = 0;
        manager->notifyHierarchyChanged();
        journal.clear();
        manager->drawAll(nullptr, false, false);
        Journal lines;
        bool sceneDone = false;
        for (const std::string& line : journal)
        {
            // From the scene's solid list on.
            sceneDone = sceneDone || line == "solid@4";
            if (sceneDone && (line.find('@') != std::string::npos || line.rfind("projection", 0) == 0 ||
                              line.rfind("clear", 0) == 0))
            {
                lines.push_back(line);
            }
        }
        // A failure prints the three flags in a row, so "110" means shown and renderCar but no
        // car.
        EXPECT_EQ(lines, c.expected) << c.shown << c.renderCar << c.withCar;
        EXPECT_EQ(car->getFlags() & scene::ISceneNode::ESNF_VISIBLE, 0u);
    }
    // The camera sits at the origin unturned: the offset is the place.
    EXPECT_EQ(car->getAbsolutePosition(), core::vector3df(3.0f, -2.0f, 700.0f));
    EXPECT_EQ(CustomSceneManager::RegisterFrame, 1);
    const int registrations = solid->registrations;
    // An ordinary second call would reuse the lists and leave the count alone; the preview has
    // used them for the car, so they must be filled again.
    manager->drawAll(nullptr, false, false);
    EXPECT_EQ(solid->registrations, registrations + 1) << "the frame after a preview registers";
    // The callback is static; cleared here, it cannot put a preview into the frames of later
    // tests.
    CustomSceneManager::s_carPreview = nullptr;
}

} // namespace
