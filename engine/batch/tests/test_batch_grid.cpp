#include "engine/batch/CBatchGridSceneNode.h"
#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/testing/Refusal.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace travik::scene::test
{
namespace
{

class BatchGridTest : public BatchSceneTest
{
protected:
    CBatchGridSceneNode* addGrid(const boost::intrusive_ptr<CBatchMesh>& mesh, std::uint32_t width,
                                 std::uint32_t height)
    {
        return addNode<CBatchGridSceneNode>(mesh, core::dimension2d<std::uint32_t>(width, height), 1u, -1);
    }

    // How many cells list the segment.
    static int cellsHolding(const CBatchGridSceneNode& grid, const CBatchMesh::SSegment& segment)
    {
        int count = 0;
        for (const CBatchGridSceneNode::Cell& cell : grid.getCells())
        {
            count += static_cast<int>(std::count(cell.begin(), cell.end(), &segment));
        }
        return count;
    }
};

// Over a box (0, 0, 0)-(10, 1, 20) with y up and 5 x 4 cells, a cell is 2
// units along x and 5 along z.
TEST_F(BatchGridTest, RangeOfABoxIsClampedAndEmptyOnACellBoundary)
{
    boost::intrusive_ptr<CBatchMesh> mesh =
        maker->make({{{{{0, 0, 0, 1, 1, 1}}, {{9, 0, 19, 10, 1, 20}}, {{4, 0, 5, 4, 1, 5}}}}});
    CBatchGridSceneNode* grid = addGrid(mesh, 5, 4);
    EXPECT_EQ(grid->getGridOrigin()[0], 0.0f);
    EXPECT_EQ(grid->getGridExtent()[1], 20.0f);
    const struct
    {
        const char* name;
        Box box;
        std::uint32_t first[2];
        std::uint32_t end[2];
    } cases[] = {
        {"below the origin", {-5, 0, -5, 1, 1, 3}, {0, 0}, {1, 1}},
        {"beyond the grid", {12, 0, 25, 14, 1, 30}, {5, 4}, {5, 4}},
        {"zero size on a boundary", {4, 0, 5, 4, 1, 5}, {2, 1}, {2, 1}},
        {"inside", {3, 0, 6, 5, 1, 11}, {1, 1}, {3, 3}},
        {"whole", {-100, 0, -100, 100, 1, 100}, {0, 0}, {5, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        core::position2d<std::uint32_t> first(9, 9);
        core::position2d<std::uint32_t> end(9, 9);
        grid->getRange(c.box, first, end);
        EXPECT_EQ(first.x, c.first[0]);
        EXPECT_EQ(first.y, c.first[1]);
        EXPECT_EQ(end.x, c.end[0]);
        EXPECT_EQ(end.y, c.end[1]);
    }
    // The flat segment on a boundary lies in no cell and is never drawn
    // through the grid, while the other two are.
    EXPECT_EQ(cellsHolding(*grid, mesh->getSegment(2)), 0);
    EXPECT_EQ(cellsHolding(*grid, mesh->getSegment(0)), 1);
    moveCamera({5, 10, -30}, {5, 0, 10});
    frame();
    ASSERT_EQ(driver->drawnIndices.size(), 1u);
    EXPECT_EQ(driver->drawnIndices[0].size(), 72u);

    // New sizes through the attributes rebuild the cells; the same sizes
    // leave them.
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(driver.get()), false);
    grid->serializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(attributes->getInt("GridWidth"), 5);
    attributes->setAttribute("GridWidth", 10);
    grid->deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(grid->getCells().size(), 40u);
    EXPECT_EQ(cellsHolding(*grid, mesh->getSegment(1)), 1);
    // A size that no grid can have is refused with an error.
    for (const std::int32_t width : {-1, 1 << 20})
    {
        attributes->setAttribute("GridWidth", width);
        attributes->setAttribute("GridHeight", 1 << 12);
        EXPECT_REFUSED((grid->deserializeAttributes(attributes.get(), nullptr), false), grid->getCells().size(),
                       grid->getGridWidth(), grid->getGridHeight());
    }
}

// A segment across a cell boundary is listed in both cells and drawn once.
// With the manager's culling switched off the grid draws nothing.
TEST_F(BatchGridTest, SegmentInTwoCellsIsDrawnOnceAndNothingWithoutCulling)
{
    boost::intrusive_ptr<CBatchMesh> mesh =
        maker->make({{{{{0, 0, 0, 1, 1, 1}}, {{3, 0, 8, 7, 1, 12}}, {{19, 0, 19, 20, 1, 20}}}}});
    CBatchGridSceneNode* grid = addGrid(mesh, 4, 4);
    EXPECT_EQ(cellsHolding(*grid, mesh->getSegment(1)), 4);
    moveCamera({10, 30, -30}, {10, 0, 10});
    for (const std::int32_t mode : {batch_culling::Off, batch_culling::FrustumBox, batch_culling::FrustumBox3})
    {
        SCOPED_TRACE(mode);
        grid->setSegmentAutomaticCulling(mode);
        frame();
        ASSERT_EQ(driver->drawnIndices.size(), 1u);
        std::multiset<std::uint16_t> drawn(driver->drawnIndices[0].begin(), driver->drawnIndices[0].end());
        EXPECT_EQ(driver->drawnIndices[0].size(), 3u * 36u);
        EXPECT_EQ(drawn.count(8), drawn.count(0)) << "the spanning segment as often as the small one";
    }
    manager->setCullingEnabled(false);
    EXPECT_TRUE(frame().empty());
}

// Where a camera truly sees a point of a box: the point lies inside the clip
// volume of the camera's projection x view (depth 0 to w), a little inside
// its sides so that rounding at an edge does not count.
bool seesPoint(const core::CMatrix4<float>& viewProjection, const core::vector3df& p)
{
    const float* m = viewProjection.pointer();
    float clip[4];
    for (int j = 0; j < 4; ++j)
    {
        clip[j] = m[j] * p.x + m[4 + j] * p.y + m[8 + j] * p.z + m[12 + j];
    }
    const float w = clip[3] * 0.999f;
    return clip[3] > 0.0f && std::abs(clip[0]) <= w && std::abs(clip[1]) <= w && clip[2] >= 0.001f * w &&
           clip[2] <= w;
}

bool seesBox(const core::CMatrix4<float>& viewProjection, const Box& box, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 27 + 20; ++i)
    {
        const float t[3] = {i < 27 ? (i % 3) * 0.5f : unit(random), i < 27 ? (i / 3 % 3) * 0.5f : unit(random),
                            i < 27 ? (i / 9) * 0.5f : unit(random)};
        const core::vector3df p(box.minEdge.x + t[0] * (box.maxEdge.x - box.minEdge.x),
                                box.minEdge.y + t[1] * (box.maxEdge.y - box.minEdge.y),
                                box.minEdge.z + t[2] * (box.maxEdge.z - box.minEdge.z));
        if (seesPoint(viewProjection, p))
        {
            return true;
        }
    }
    return false;
}

// Random boxes over a 200 x 200 area, in two solid batches, seen by random
// cameras frame after frame: every segment that a camera truly sees is
// drawn, by the grid under both frustum modes and by the plain batch node.
TEST_F(BatchGridTest, NoVisibleSegmentIsMissedUnderRandomCameras)
{
    std::mt19937 random(45);
    std::uniform_real_distribution<float> place(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.2f, 12.0f);
    std::uniform_real_distribution<float> height(0.0f, 8.0f);
    std::vector<SBatchDesc> specs(2);
    for (int i = 0; i < 400; ++i)
    {
        const float x = place(random), z = place(random), y = height(random);
        specs[i % 2].segments.push_back({{x, y, z, x + size(random), y + size(random) * 0.3f, z + size(random)}});
    }
    const struct
    {
        const char* name;
        bool grid;
        std::int32_t mode;
    } nodes[] = {{"grid, six planes", true, batch_culling::FrustumBox},
                 {"grid, three planes", true, batch_culling::FrustumBox3},
                 {"batch node", false, batch_culling::FrustumBox}};
    for (const auto& kind : nodes)
    {
        SCOPED_TRACE(kind.name);
        boost::intrusive_ptr<CBatchMesh> mesh = maker->make(specs);
        CBatchSceneNode* node = kind.grid ? static_cast<CBatchSceneNode*>(addGrid(mesh, 16, 16))
                                          : addNode(mesh, -1);
        node->setSegmentAutomaticCulling(kind.mode);
        std::mt19937 cameras(7);
        std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
        std::uniform_real_distribution<float> far(20.0f, 300.0f);
        std::uniform_real_distribution<float> fov(0.3f, 1.6f);
        std::size_t seenTotal = 0;
        for (int frameIndex = 0; frameIndex < 60; ++frameIndex)
        {
            const core::vector3df eye(place(cameras), height(cameras) * 3.0f, place(cameras));
            const float a = angle(cameras);
            camera->setFarValue(far(cameras));
            camera->setFOV(fov(cameras));
            moveCamera(eye, eye + core::vector3df(std::cos(a), -0.2f, std::sin(a)));
            frame();
            const core::CMatrix4<float> viewProjection =
                camera->getProjectionMatrix() * camera->getViewMatrix();
            std::set<std::pair<std::uint32_t, std::uint32_t>> drawn;
            for (std::size_t d = 0; d < driver->draws.size(); ++d)
            {
                const std::uint32_t batch = driver->draws[d].material == mesh->getMaterial(0).get() ? 0u : 1u;
                for (const std::uint16_t index : driver->drawnIndices[d])
                {
                    drawn.insert({batch, index / 8u});
                }
            }
            for (std::uint32_t s = 0; s < mesh->getSegmentCount(); ++s)
            {
                const CBatchMesh::SSegment& segment = mesh->getSegment(s);
                if (!seesBox(viewProjection, *segment.BoundingBox, random))
                {
                    continue;
                }
                ++seenTotal;
                EXPECT_TRUE(drawn.count({segment.getBatch(), segment.getLocalIndex()}) != 0)
                    << "segment " << s << " missed in frame " << frameIndex;
            }
        }
        EXPECT_GT(seenTotal, 200u) << "the cameras see enough to tell";
        node->remove();
    }
}

} // namespace
} // namespace travik::scene::test
