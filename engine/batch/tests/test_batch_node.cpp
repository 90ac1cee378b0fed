#include "engine/batch/CBatchGridSceneNode.h"
#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/io/attributes/CAttributes.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <set>

namespace travik::scene::test
{
namespace
{

using ::testing::ElementsAre;

// Around the camera at the origin looking along +z (near 1, far 100,
// vertical field 72 degrees, aspect 4:3), placed by hand.
const Box InView(-1, -1, 49, 1, 1, 51);
// Far beyond the frustum's box on x.
const Box BeyondBox(999, -1, 49, 1001, 1, 51);
// Inside the frustum's box, left of the left plane near the camera.
const Box BesideNear(-50.5f, -0.5f, 1.5f, -49.5f, 0.5f, 2.5f);
// Between the camera and the near plane.
const Box BehindNear(-0.1f, -0.1f, 0.4f, 0.1f, 0.1f, 0.6f);
// Across the left plane, which at z = 2 lies near x = -1.94.
const Box AcrossLeft(-2.5f, -0.5f, 1.5f, -1.5f, 0.5f, 2.5f);
// Above the top plane (y = 36.3 at z = 50), inside left, right and far.
const Box AboveTop(-1, 60, 49, 1, 61, 51);

// The segments of one-batch draws, from the vertex numbers of their indices
// (segment s owns vertices 8s to 8s + 7).
std::set<std::uint32_t> drawnSegments(const std::vector<std::vector<std::uint16_t>>& draws)
{
    std::set<std::uint32_t> out;
    for (const std::vector<std::uint16_t>& indices : draws)
    {
        for (const std::uint16_t index : indices)
        {
            out.insert(index / 8u);
        }
    }
    return out;
}

class BatchNodeTest : public BatchSceneTest
{
protected:
    // The segments drawn with a batch's material.
    std::set<std::uint32_t> drawnOfBatch(const CBatchMesh& mesh, std::uint32_t batch) const
    {
        std::vector<std::vector<std::uint16_t>> draws;
        for (std::size_t d = 0; d < driver->draws.size(); ++d)
        {
            if (driver->draws[d].material == mesh.getMaterial(batch).get())
            {
                draws.push_back(driver->drawnIndices[d]);
            }
        }
        return drawnSegments(draws);
    }
};

TEST_F(BatchNodeTest, SegmentCullingModesTestBoxesAsTheirIntersectorsSay)
{
    CBatchSceneNode* node = addNode(
        maker->make({{{{InView}, {BeyondBox}, {BesideNear}, {BehindNear}, {AcrossLeft}, {AboveTop}}}}), -1);
    node->setAutomaticCulling(EAC_OFF);
    const struct
    {
        std::int32_t mode;
        bool cullingSwitch;
        std::set<std::uint32_t> visible;
    } cases[] = {
        {batch_culling::Off, true, {0, 1, 2, 3, 4, 5}},
        {batch_culling::Box, true, {0, 2, 3, 4, 5}},
        {batch_culling::FrustumBox, true, {0, 4}},
        {batch_culling::FrustumSphere, true, {0, 1, 2, 3, 4, 5}},
        {batch_culling::FrustumBox3, true, {0, 3, 4, 5}},
        {3, true, {}},
        {3, false, {0, 1, 2, 3, 4, 5}},
        {batch_culling::FrustumBox, false, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " switch " << c.cullingSwitch);
        node->setSegmentAutomaticCulling(c.mode);
        manager->setCullingEnabled(c.cullingSwitch);
        const std::vector<video::test::SDrawRecord> draws = frame();
        EXPECT_EQ(draws.size(), c.visible.empty() ? 0u : 1u);
        EXPECT_EQ(drawnSegments(driver->drawnIndices), c.visible);
        EXPECT_EQ(manager->isCullingEnabled(), c.cullingSwitch) << "switched back as it was";
    }
}

// A program may draw its first frame before the device's timer ever ticks.
// The engine tick is process-wide, so the frame is drawn in a process of
// its own that starts with the tick as every program does.
TEST_F(BatchNodeTest, TheFirstFrameDrawsBeforeAnyTick)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstFrame = [this]
    {
        addNode(maker->make({{{{InView}, {{-1, -1, 20, 1, 1, 21}}}}}), -1);
        addNode<CBatchGridSceneNode>(maker->make({{{{InView}}}}), core::dimension2d<std::uint32_t>(2, 2), 1u, -1);
        manager->drawAll();
        // One draw of both segments, one of the grid's segment.
        const auto& draws = driver->draws;
        std::exit(draws.size() == 2 && draws[0].indexCount + draws[1].indexCount == 3 * 36 ? 0 : 1);
    };
    EXPECT_EXIT(firstFrame(), ::testing::ExitedWithCode(0), "");
}

// Each solid batch with a visible segment is one draw, of exactly its
// visible segments' indices; with the cache an unchanged view copies no
// index.
TEST_F(BatchNodeTest, OneDrawPerVisibleBatchAndTheSameViewCopiesNoIndices)
{
    CBatchSceneNode* node = addNode(maker->make({{{{InView}, {BeyondBox}, {AcrossLeft}}},
                                                 {{{BeyondBox}}},
                                                 {{{{-1, -1, 20, 1, 1, 21}}, {{-1, -1, 30, 1, 1, 31}}}}}),
                                    -1);
    for (const bool once : {true, false})
    {
        SCOPED_TRACE(once);
        node->setRegisterSolidBatchesOnce(once);
        std::vector<video::test::SDrawRecord> draws = frame();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].indexCount + draws[1].indexCount, 4u * 36u);
        EXPECT_EQ(drawnOfBatch(*node->getBatchMesh(), 0), (std::set<std::uint32_t>{0, 2}));
        const std::uint64_t copied = node->getCopiedIndexCount();

        draws = frame();
        EXPECT_EQ(draws.size(), 2u);
        EXPECT_EQ(node->getCopiedIndexCount(), copied);
        EXPECT_EQ(drawnOfBatch(*node->getBatchMesh(), 0), (std::set<std::uint32_t>{0, 2}));

        // A changed view copies again.
        moveCamera({0, 0, 10}, {0, 0, 11});
        draws = frame();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(drawnOfBatch(*node->getBatchMesh(), 0), (std::set<std::uint32_t>{0}));
        EXPECT_GT(node->getCopiedIndexCount(), copied);
        moveCamera({0, 0, 0}, {0, 0, 1});
    }

    node->setVisibleIndexCache(false);
    const std::vector<video::test::SDrawRecord> draws = frame();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(drawnOfBatch(*node->getBatchMesh(), 0), (std::set<std::uint32_t>{0, 2}));
}

// Transparent segments sorted far to near as A, A, B, A are drawn as three
// calls: both A segments together, then B, then the last A.
TEST_F(BatchNodeTest, TransparentRunsOfOneBatchAreDrawnTogetherInDistanceOrder)
{
    const Box a50(-1, -1, 50, 1, 1, 51), a40(-1, -1, 40, 1, 1, 41), a20(-1, -1, 20, 1, 1, 21);
    const Box b30(-1, -1, 30, 1, 1, 31);
    boost::intrusive_ptr<CBatchMesh> mesh =
        maker->make({{{{a20}, {a50}, {a40}}, true}, {{{{-1, -1, 60, 1, 1, 61}}}}, {{{b30}}, true}});
    addNode(mesh, -1);
    const std::vector<video::test::SDrawRecord> draws = frame();
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_TRUE(mesh->isTransparent(1) && mesh->isTransparent(2));
    EXPECT_EQ(draws[0].indexCount, 36u) << "the solid batch first";
    EXPECT_EQ(draws[1].indexCount, 72u);
    EXPECT_EQ(draws[2].indexCount, 36u);
    EXPECT_EQ(draws[3].indexCount, 36u);
    EXPECT_EQ(drawnSegments({driver->drawnIndices[1]}), (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(drawnSegments({driver->drawnIndices[3]}), (std::set<std::uint32_t>{0}));
    EXPECT_EQ(draws[1].material, draws[3].material);
    EXPECT_NE(draws[1].material, draws[2].material);
}

// The culling literals name the values 0, 1, 2, 4 and 8 both ways; a value
// without a literal reads back as -1, which shows no segment.
TEST_F(BatchNodeTest, SegmentCullingAttributeMapsLiteralsToTheirValues)
{
    CBatchSceneNode* node = addNode(maker->make({{{{InView}}}}), -1);
    const struct
    {
        std::int32_t value;
        const char* literal;
        std::int32_t readBack;
    } cases[] = {{0, "false", 0},
                 {1, "box", 1},
                 {2, "frustum_box", 2},
                 {4, "frustum_sphere", 4},
                 {8, "frustum_box_3", 8},
                 {3, "", -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(driver.get()), false);
        node->setSegmentAutomaticCulling(c.value);
        node->setRegisterSolidBatchesOnce(false);
        node->serializeAttributes(attributes.get(), nullptr);
        EXPECT_STREQ(attributes->getEnum("SegmentAutomaticCulling"), c.literal);
        EXPECT_EQ(attributes->getInt("Solid batch count"), 1);
        node->setSegmentAutomaticCulling(2);
        node->setRegisterSolidBatchesOnce(true);
        node->deserializeAttributes(attributes.get(), nullptr);
        EXPECT_EQ(node->getSegmentAutomaticCulling(), c.readBack);
        EXPECT_FALSE(node->getRegisterSolidBatchesOnce());
        EXPECT_EQ(frame().size(), c.readBack == -1 ? 0u : 1u);
    }
}

} // namespace
} // namespace travik::scene::test
