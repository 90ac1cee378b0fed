// The three level grid nodes on the landed batch grid: which frustum culls
// them, which passes their entries go to, and the user values that tell the
// batch node what to draw.
#include "game/fx/BatchGridSceneNodes.h"

#include "engine/core/InitializationSteps.h"
#include "engine/core/Timer.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/testing/BoxGeometry.h"
#include "game/base/DeviceConfig.h"
#include "game/fx/tests/FxTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

using namespace travik;
using fx_test::SEntry;
using Box = core::aabbox3d<float>;

constexpr std::uint32_t Pass4 = scene::ESNRP_SOLID;
constexpr std::uint32_t Pass8 = scene::ESNRP_TRANSPARENT;

// The camera at the origin looks along +z, near 1, far 10000; with the
// level-of-detail factor 0.5 the near range ends at 5000.5 and the far
// range starts at 3160.5. The grid covers x -400..400 and z 0..8000 with
// 16 x 16 cells of 50 x 500 units.
class LevelGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        travik::init();
        m_savedLod = DeviceConfig::s_GameplayFactorLOD;
        DeviceConfig::s_GameplayFactorLOD = 0.5f;
        CustomSceneManager::RegisterFrame = 0;
        driver = std::make_unique<fx_test::CJournalDriver>();
        driver->init(0, 2, 8);
        manager.reset(new fx_test::CRecordingSceneManager(driver.get()), false);
        auto* camera = new scene::CCameraSceneNode(0, {0, 0, 0}, {0, 0, 1}, false);
        attach(camera);
        camera->setFarValue(10000.0f);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
        solid = fx_test::makeRenderer(*driver, "level solid", {});
        video::detail::renderpass::SRenderState blend;
        blend.BlendEnable = 1;
        transparent = fx_test::makeRenderer(*driver, "level blend", {}, blend);
    }
    void TearDown() override
    {
        manager = nullptr;
        solid = transparent = nullptr;
        driver = nullptr;
        DeviceConfig::s_GameplayFactorLOD = m_savedLod;
        travik::exit();
    }

    void attach(scene::ISceneNode* node)
    {
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }

    // Batch 0 solid: near (z 100), far only (z 6000), far corner (z 7990),
    // and a corner out of view (x 390, z 0). Batch 1 transparent: one segment
    // over four cells at z 1000 (layer 7), one at z 4000 that both ranges
    // see (layer 3).
    boost::intrusive_ptr<scene::CBatchMesh> makeTrack()
    {
        boost::intrusive_ptr<scene::CBatchMesh> mesh(new scene::CBatchMesh(44));
        const std::vector<std::pair<Box, std::int16_t>> batches[2] = {
            {{Box(-10, 0, 100, 10, 1, 120), 0},
             {Box(-10, 0, 6000, 10, 1, 6020), 0},
             {Box(-400, 0, 7990, -390, 1, 8000), 0},
             {Box(390, 0, 0, 400, 1, 10), 0}},
            {{Box(40, 0, 950, 60, 1, 1050), 7}, {Box(-10, 0, 4000, 10, 1, 4020), 3}}};
        for (int b = 0; b < 2; ++b)
        {
            const std::uint32_t batch = mesh->addBatch();
            std::vector<Box> boxes;
            for (const auto& [box, layer] : batches[b])
            {
                mesh->addSegment(8, 36, layer);
                boxes.push_back(box);
            }
            const test::SBoxGeometry geometry = test::makeBoxGeometry(*driver, boxes);
            materials[b] = video::CMaterial::allocate(b == 0 ? solid : transparent, nullptr, 0);
            mesh->setBuffer(batch, new scene::CMeshBuffer(geometry.streams, geometry.primitives), materials[b]);
        }
        return mesh;
    }

    template <class Node> Node* addGrid(const boost::intrusive_ptr<scene::CBatchMesh>& mesh, bool once = true)
    {
        auto* node = new Node(core::dimension2d<std::uint32_t>(16, 16), 1u, -1, mesh);
        attach(node);
        node->setup(false, driver.get());
        node->setRegisterSolidBatchesOnce(once);
        return node;
    }

    void frame()
    {
        os::Timer::tick();
        manager->entries.clear();
        // drawAll registers when it brings the phase to 0.
        CustomSceneManager::RegisterFrame = 1;
        manager->drawAll(nullptr, false, false);
    }

    std::unique_ptr<fx_test::CJournalDriver> driver;
    boost::intrusive_ptr<fx_test::CRecordingSceneManager> manager;
    boost::intrusive_ptr<video::CMaterialRenderer> solid;
    boost::intrusive_ptr<video::CMaterialRenderer> transparent;
    boost::intrusive_ptr<video::CMaterial> materials[2];

private:
    float m_savedLod = 0.0f;
};

struct SExpected
{
    std::uint32_t pass;
    std::uintptr_t user;
    bool withMaterial;
};

// In pass order, then by user value (transparent segments come in the
// order the cells list them).
std::vector<SExpected> summary(const std::vector<SEntry>& entries)
{
    std::vector<SExpected> out;
    for (const SEntry& entry : entries)
    {
        out.push_back({entry.pass, entry.user, entry.material != nullptr});
    }
    std::stable_sort(out.begin(), out.end(), [](const SExpected& a, const SExpected& b) {
        return a.pass != b.pass ? a.pass < b.pass : a.user < b.user;
    });
    return out;
}

MATCHER_P3(Entry, pass, user, withMaterial, "")
{
    return arg.pass == static_cast<std::uint32_t>(pass) && arg.user == static_cast<std::uintptr_t>(user) &&
           arg.withMaterial == withMaterial;
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Per kind, with register-once on and off: the near grids see the segment at
// z 100 (solid) and the transparent ones at z 1000 and 4000; the low-detail
// grid sees the far solid segments and never registers a transparent one.
TEST_F(LevelGridTest, EachKindRegistersInItsPassesWithTheBatchUserValues)
{
    const std::uintptr_t first = 1 + 1 * 65536;  // batch 1, local index 0
    const std::uintptr_t second = 1 + 2 * 65536; // batch 1, local index 1
    {
        auto* node = addGrid<RoadBatchGridSceneNode>(makeTrack());
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)),
                    ElementsAre(Entry(GAME_PASS_LEVEL, 0, false), Entry(GAME_PASS_CAR_SHADOW, first, true),
                                Entry(GAME_PASS_CAR_SHADOW, second, true)));
        EXPECT_EQ(node->getBatchState(0).VisibleCount, 1u);
        node->setRegisterSolidBatchesOnce(false);
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)),
                    ElementsAre(Entry(GAME_PASS_LEVEL, 1, true), Entry(GAME_PASS_CAR_SHADOW, first, true),
                                Entry(GAME_PASS_CAR_SHADOW, second, true)));
        node->remove();
    }
    {
        auto* node = addGrid<CustomBatchGridSceneNode>(makeTrack());
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)),
                    ElementsAre(Entry(Pass8, first, true), Entry(Pass8, second, true),
                                Entry(GAME_PASS_LEVEL, 0, false)));
        node->setRegisterSolidBatchesOnce(false);
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)),
                    ElementsAre(Entry(Pass4, 1, true), Entry(Pass8, first, true), Entry(Pass8, second, true)));
        node->remove();
    }
    {
        auto* node = addGrid<LowResBatchGridSceneNode>(makeTrack());
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)), ElementsAre(Entry(GAME_PASS_LOW_RES, 0, false)));
        // The segments at z 6000 and 7990.
        EXPECT_EQ(node->getBatchState(0).VisibleCount, 2u);
        node->setRegisterSolidBatchesOnce(false);
        frame();
        EXPECT_THAT(summary(manager->entriesOf(node)), ElementsAre(Entry(GAME_PASS_LOW_RES, 1, true)));
    }
}

TEST_F(LevelGridTest, KindsKeepTheirCullingModes)
{
    const boost::intrusive_ptr<scene::CBatchMesh> mesh = makeTrack();
    EXPECT_EQ(addGrid<CustomBatchGridSceneNode>(mesh)->getSegmentAutomaticCulling(), 8);
    EXPECT_EQ(addGrid<RoadBatchGridSceneNode>(makeTrack())->getSegmentAutomaticCulling(), 8);
    LowResBatchGridSceneNode* low = addGrid<LowResBatchGridSceneNode>(makeTrack());
    EXPECT_EQ(low->getSegmentAutomaticCulling(), 2);
    EXPECT_EQ(low->getAutomaticCulling(), scene::EAC_FRUSTUM_BOX);
}

// The segment at z 1000 lies in four cells and makes one entry, placed at
// its centre with its own sort value.
TEST_F(LevelGridTest, ASegmentInFourCellsIsRegisteredOnce)
{
    auto* node = addGrid<RoadBatchGridSceneNode>(makeTrack());
    const scene::CBatchMesh::SSegment& spanning = node->getBatchMesh()->getSegmentAt(4);
    int cells = 0;
    for (const auto& cell : node->getCells())
    {
        cells += static_cast<int>(std::count(cell.begin(), cell.end(), &spanning));
    }
    ASSERT_EQ(cells, 4);
    frame();
    std::vector<SEntry> found;
    for (const SEntry& entry : manager->entriesOf(node))
    {
        if (entry.user == 1 + 65536)
        {
            found.push_back(entry);
        }
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].hasPosition);
    EXPECT_EQ(found[0].position, core::vector3df(50, 0.5f, 1000));
    EXPECT_EQ(found[0].layer, 7);
}

// Culling switched off, nothing compiled, or nothing solid in view: the
// cases where a grid makes fewer entries or none.
TEST_F(LevelGridTest, EntriesWithoutCullingCellsOrVisibleSolids)
{
    auto* road = addGrid<RoadBatchGridSceneNode>(makeTrack());
    frame();
    ASSERT_EQ(road->getBatchState(0).VisibleCount, 1u);
    EXPECT_TRUE(manager->isCullingEnabled());

    manager->setCullingEnabled(false);
    frame();
    EXPECT_THAT(manager->entriesOf(road), IsEmpty());
    EXPECT_EQ(road->getBatchState(0).VisibleCount, 0u);
    manager->setCullingEnabled(true);

    // A grid with no cells yet.
    auto* empty = new CustomBatchGridSceneNode(core::dimension2d<std::uint32_t>(16, 16), 1u, -1,
                                               boost::intrusive_ptr<scene::CBatchMesh>(new scene::CBatchMesh(44)));
    attach(empty);
    frame();
    EXPECT_TRUE(empty->getCells().empty());
    EXPECT_THAT(manager->entriesOf(empty), IsEmpty());

    // Looking back (along -z) the near grid sees no solid segment but still
    // registers its transparent ones in view: none here either, so move the
    // camera to z 4010 looking along +x, where only the transparent segment
    // at z 4000 is.
    auto* camera = static_cast<scene::CCameraSceneNode*>(manager->getActiveCamera());
    camera->setPosition({-100, 0.5f, 4010});
    camera->setTarget({0, 0.5f, 4010});
    camera->updateAbsolutePosition(false);
    camera->recalculateMatrices();
    frame();
    EXPECT_THAT(summary(manager->entriesOf(road)), ElementsAre(Entry(GAME_PASS_CAR_SHADOW, 1 + 2 * 65536, true)));
}

} // namespace
