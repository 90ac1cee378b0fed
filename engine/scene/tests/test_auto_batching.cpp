// Automatic batching of a sorted render list: where the driver's batching
// switch goes on and off, by the materials and vertex counts of the entries.
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/scene/tests/SceneManagerTestSupport.h"

#include <gtest/gtest.h>

namespace scenetest
{
namespace
{

// Renders "tag+" when batching is on at its render, "tag-" when off.
class CBatchNode : public TestNode
{
public:
    CBatchNode(const std::string& tag, std::uint32_t vertices, Journal* journal)
        : TestNode(tag), m_vertices(vertices), m_log(journal)
    {
    }
    std::uint32_t getRenderVertexCount(void*) const override { return m_vertices; }
    void render(void*) override
    {
        const bool on = (getSceneManager()->getVideoDriver()->getOptions() & video::EVDO_BATCHING) != 0;
        m_log->push_back(std::string(getName()) + (on ? "+" : "-"));
    }

private:
    std::uint32_t m_vertices;
    Journal* m_log;
};

class CAutoBatchingManager : public CTestSceneManager
{
public:
    using CTestSceneManager::CTestSceneManager;
    using CSceneManager::isCulled;
    using CSceneManager::renderListAutoBatching;
    bool isCulled(const ISceneNode* node) override { return node == culled; }
    const ISceneNode* culled = nullptr;
};

class AutoBatchingTest : public SceneManagerTest
{
protected:
    void SetUp() override
    {
        SceneManagerTest::SetUp();
        batching = adopt(new CAutoBatchingManager(driver.get(), &journal));
        video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        for (std::uint8_t shade : {10, 20, 30, 40})
        {
            materials.push_back(renderers.createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED));
            materials.back()->setParameterCvt(1, 0u, video::SColor(shade, 0, 0, 255));
        }
    }
    void TearDown() override
    {
        list.clear();
        nodes.clear();
        materials.clear();
        batching = nullptr;
        SceneManagerTest::TearDown();
    }

    // Entries of (tag, material index or -1, vertex count).
    void fill(std::initializer_list<std::tuple<const char*, int, std::uint32_t>> entries)
    {
        list.clear();
        for (const auto& [tag, material, vertices] : entries)
        {
            auto node = adopt(new CBatchNode(tag, vertices, &journal));
            node->setSceneManager(batching.get());
            list.emplace_back(node.get(), nullptr, material >= 0 ? materials[material] : nullptr, 0);
            nodes.push_back(node);
        }
    }

    Journal run()
    {
        journal.clear();
        batching->renderListAutoBatching(ESNRP_SOLID, list, false, false);
        return journal;
    }

    SBuiltInEffects effects;
    boost::intrusive_ptr<CAutoBatchingManager> batching;
    std::vector<boost::intrusive_ptr<video::CMaterial>> materials;
    std::vector<boost::intrusive_ptr<CBatchNode>> nodes;
    std::vector<render_lists::SDefaultNodeEntry> list;
};

TEST_F(AutoBatchingTest, RunsOfOneMaterialAreBatched)
{
    fill({{"a", 0, 10}, {"b", 0, 10}, {"c", 0, 10}, {"d", 1, 10}, {"e", 2, 500}, {"f", 2, 10},
          {"g", -1, 10}, {"h", -1, 10}, {"i", 3, 10}, {"j", 3, 175}});
    // On before the run, through its last entry; off before an entry that
    // neither continues nor starts a run; a too-big neighbour or a missing
    // material never merges; the last entry leaves the switch as it was.
    EXPECT_EQ(run(), (Journal{"a+", "b+", "c+", "d-", "e-", "f-", "g-", "h-", "i+", "j+"}));
    EXPECT_NE(driver->getOptions() & video::EVDO_BATCHING, 0u);
    EXPECT_EQ(list.size(), 10u);
}

TEST_F(AutoBatchingTest, TooBigEntryInsideARunGoesOutUnbatched)
{
    driver->setOption(video::EVDO_BATCHING, true);
    fill({{"k", 0, 10}, {"l", 0, 176}, {"m", 0, 10}, {"n", 0, 10}});
    EXPECT_EQ(run(), (Journal{"k-", "l-", "m+", "n+"}));
}

TEST_F(AutoBatchingTest, EmptyListLeavesPassAndSwitchAlone)
{
    fill({});
    batching->setSceneNodeRenderPass(ESNRP_TRANSPARENT);
    EXPECT_TRUE(run().empty());
    EXPECT_EQ(batching->getSceneNodeRenderPass(), ESNRP_TRANSPARENT);
}

TEST_F(AutoBatchingTest, CulledEntriesAreSkippedAndTheListCanBeEmptied)
{
    fill({{"a", 0, 10}, {"b", 0, 10}, {"c", 1, 10}});
    batching->culled = nodes[1].get();
    journal.clear();
    batching->renderListAutoBatching(ESNRP_SOLID, list, true, true);
    // The culled entry makes no decision: the run it began stays on.
    EXPECT_EQ(journal, (Journal{"a+", "c+"}));
    EXPECT_TRUE(list.empty());
}

// Clones of two different materials keep their own hashes: they must never
// be taken for one material and merged.
TEST_F(AutoBatchingTest, ClonesOfDifferentMaterialsNeverMerge)
{
    materials[0]->getHashCode();
    materials[1]->getHashCode();
    materials.push_back(materials[0]->clone("first"));
    materials.push_back(materials[1]->clone("second"));
    materials.push_back(materials[0]->clone("again"));
    fill({{"x", 4, 10}, {"y", 5, 10}, {"z", 4, 10}, {"w", 6, 10}});
    EXPECT_EQ(run(), (Journal{"x-", "y-", "z+", "w+"}));
    EXPECT_NE(materials[4]->getHashCode(), materials[5]->getHashCode());
    EXPECT_EQ(materials[4]->getHashCode(), materials[0]->getHashCode());
}

} // namespace
} // namespace scenetest
