#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/testing/Refusal.h"
#include "engine/video/CVertexAttributeMap.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

namespace travik::scene::test
{
namespace
{

using ::testing::ElementsAre;

// The triangles of a segment as corner positions, read through its indices.
std::vector<core::vector3df> segmentTriangles(const CBatchMesh& mesh, const CBatchMesh::SSegment& segment)
{
    const SBatchGeometry geometry = readGeometry(*mesh.getBatch(segment.getBatch()).MeshBuffer);
    std::vector<core::vector3df> out;
    for (std::uint32_t i = segment.IndexStart; i < segment.IndexEnd; ++i)
    {
        const std::uint16_t v = geometry.indices[i];
        EXPECT_GE(v, segment.VertexStart);
        EXPECT_LT(v, segment.VertexEnd);
        out.push_back(geometry.positions[v]);
    }
    return out;
}

std::vector<core::vector3df> boxTriangles(const Box& box)
{
    std::vector<core::vector3df> out;
    for (const std::uint16_t k : BoxTriangles)
    {
        out.push_back(corner(box, k));
    }
    return out;
}

Box unitBoxAt(float x)
{
    return {x, 0, 0, x + 1, 1, 1};
}

class BatchMeshTest : public BatchSceneTest
{
};

// A mixed batch S1 D1 S2 D2 becomes S1 S2 D1 D2 in its records, its
// geometry and its index values; the records carry their extra bytes along.
// An all-static batch stays as it was; an all-dynamic batch and an empty one
// count as dynamic and keep their geometry.
TEST_F(BatchMeshTest, SortPutsStaticSegmentsFirstAndMovesWholeRecords)
{
    const Box s1 = unitBoxAt(0), d1 = unitBoxAt(10), s2 = unitBoxAt(20), d2 = unitBoxAt(30);
    const Box a = unitBoxAt(40), b = unitBoxAt(50), c = unitBoxAt(60);
    boost::intrusive_ptr<CBatchMesh> mesh = maker->make(
        {{{{s1}, {d1, true}, {s2}, {d2, true}}}, {{{a}, {b}}}, {{{c, true}}}}, CBatchMesh::BaseSegmentSize + 8);
    mesh->addBatch();
    for (std::uint32_t i = 0; i < mesh->getSegmentCount(); ++i)
    {
        const std::uint64_t tag = 0x1111111111111111ull * (i + 1);
        std::memcpy(mesh->getSegmentExtraData(mesh->getSegment(i)), &tag, sizeof tag);
    }
    const SBatchGeometry allStaticBefore = readGeometry(*mesh->getBatch(1).MeshBuffer);
    const SBatchGeometry allDynamicBefore = readGeometry(*mesh->getBatch(2).MeshBuffer);

    EXPECT_EQ(mesh->sort(driver.get()), 4u);

    std::vector<std::uint32_t> order;
    for (std::uint32_t p = 0; p < 4; ++p)
    {
        order.push_back(mesh->getSegmentAt(p).Index);
    }
    EXPECT_THAT(order, ElementsAre(0u, 2u, 1u, 3u));
    const Box expected[] = {s1, d1, s2, d2, a, b, c};
    for (std::uint32_t i = 0; i < mesh->getSegmentCount(); ++i)
    {
        SCOPED_TRACE(i);
        CBatchMesh::SSegment& segment = mesh->getSegment(i);
        EXPECT_EQ(segment.Index, i);
        std::uint64_t tag = 0;
        std::memcpy(&tag, mesh->getSegmentExtraData(segment), sizeof tag);
        EXPECT_EQ(tag, 0x1111111111111111ull * (i + 1));
        EXPECT_EQ(segmentTriangles(*mesh, segment), boxTriangles(expected[i]));
    }
    EXPECT_EQ(mesh->getSegment(2).VertexStart, 8u);
    EXPECT_EQ(mesh->getSegment(2).IndexStart, 36u);
    EXPECT_EQ(mesh->getSegment(1).VertexStart, 16u);
    EXPECT_EQ(mesh->getSegment(3).IndexEnd, 144u);
    EXPECT_EQ(mesh->getBatch(0).StaticSegmentCount, 2u);
    EXPECT_EQ(mesh->getBatch(1).StaticSegmentCount, 2u);
    EXPECT_EQ(mesh->getBatch(2).StaticSegmentCount, 0u);
    EXPECT_EQ(mesh->getDynamicBatchCount(), 3u);
    EXPECT_EQ(mesh->getBatch(0).MeshBuffer->flag, 1);
    EXPECT_EQ(mesh->getBatch(1).MeshBuffer->flag, 0);
    EXPECT_EQ(mesh->getBatch(2).MeshBuffer->flag, 1);
    const SBatchGeometry allStaticAfter = readGeometry(*mesh->getBatch(1).MeshBuffer);
    const SBatchGeometry allDynamicAfter = readGeometry(*mesh->getBatch(2).MeshBuffer);
    EXPECT_EQ(allStaticAfter.positions, allStaticBefore.positions);
    EXPECT_EQ(allStaticAfter.indices, allStaticBefore.indices);
    EXPECT_EQ(allDynamicAfter.positions, allDynamicBefore.positions);
    EXPECT_EQ(allDynamicAfter.indices, allDynamicBefore.indices);
    // The sources know where their geometry went.
    ASSERT_EQ(maker->links.size(), 3u);
    EXPECT_EQ(maker->links[0]->Mesh, mesh.get());
    EXPECT_EQ(maker->links[0]->SegmentIndex, 1u);
    EXPECT_EQ(maker->links[2]->SegmentIndex, 6u);
    mesh->clear();
    EXPECT_EQ(maker->links[0]->Mesh, nullptr);
}

// Solid batches first, transparent last; the result counts the solid ones.
TEST_F(BatchMeshTest, SortBatchesPutsTransparentBatchesLast)
{
    std::vector<SBatchDesc> specs;
    for (int i = 0; i < 5; ++i)
    {
        specs.push_back({{{unitBoxAt(static_cast<float>(i))}}, i == 1 || i == 2});
    }
    boost::intrusive_ptr<CBatchMesh> mesh = maker->make(specs);
    std::uint32_t order[5];
    EXPECT_EQ(mesh->sortBatches(driver.get(), order), 3u);
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(mesh->isTransparent(i), i >= 3) << i;
        const float x = readGeometry(*mesh->getBatch(i).MeshBuffer).positions[0].x;
        EXPECT_EQ(static_cast<std::uint32_t>(x), order[i]) << i;
    }

    boost::intrusive_ptr<CBatchMesh> empty(new CBatchMesh);
    EXPECT_EQ(empty->sortBatches(driver.get(), order), 0u);
    EXPECT_EQ(empty->sort(driver.get()), 0u);
    EXPECT_EQ(empty->getBoundingBox(), Box(-1, -1, -1, 1, 1, 1));
    empty->setMaterial(0, maker->solid, nullptr);
    EXPECT_EQ(empty->getMaterial(0), nullptr);
}

// The whole box takes in the dynamic segments of every batch that holds
// some, wherever the batch stands, follows their sources from tick to tick,
// and is computed at most once per tick.
TEST_F(BatchMeshTest, BoundingBoxFollowsDynamicSegmentsOncePerTick)
{
    boost::intrusive_ptr<CBatchMesh> mesh =
        maker->make({{{{unitBoxAt(0)}}}, {{{unitBoxAt(2)}}}, {{{unitBoxAt(4)}, {{100, 0, 0, 101, 5, 1}, true}}}});
    CBatchSceneNode* node = addNode(mesh, -1);
    EXPECT_EQ(mesh->getDynamicBatchCount(), 1u);
    EXPECT_EQ(mesh->getStaticBoundingBox(), Box(0, 0, 0, 5, 1, 1));
    EXPECT_EQ(node->getBoundingBox(), Box(0, 0, 0, 101, 5, 1));

    *maker->sourceBoxes[0] = Box(-20, 0, 0, -19, 1, 3);
    const std::uint32_t updates = mesh->getBoundingBoxUpdateCount();
    EXPECT_EQ(mesh->getBoundingBox(), Box(0, 0, 0, 101, 5, 1)) << "same tick: no new computation";
    EXPECT_EQ(mesh->getBoundingBoxUpdateCount(), updates);
    os::Timer::tick();
    EXPECT_EQ(mesh->getBoundingBox(), Box(-20, 0, 0, 5, 1, 3));
    EXPECT_EQ(mesh->getBoundingBox(), Box(-20, 0, 0, 5, 1, 3));
    EXPECT_EQ(mesh->getBoundingBoxUpdateCount(), updates + 1);

    // A purely static mesh computes once after setup.
    boost::intrusive_ptr<CBatchMesh> still = maker->make({{{{unitBoxAt(0)}}}});
    addNode(still, -1);
    const std::uint32_t stillUpdates = still->getBoundingBoxUpdateCount();
    os::Timer::tick();
    EXPECT_EQ(still->getBoundingBox(), unitBoxAt(0));
    EXPECT_EQ(still->getBoundingBoxUpdateCount(), stillUpdates);
}

// Segments take their boxes from their own vertices, and the static ones
// share one array after sort.
TEST_F(BatchMeshTest, StaticSegmentBoxesComeFromTheirVertices)
{
    boost::intrusive_ptr<CBatchMesh> mesh = maker->make({{{{{1, 2, 3, 4, 5, 6}}, {{-3, -2, -1, 0, 0, 0}}}}});
    addNode(mesh, -1);
    EXPECT_EQ(*mesh->getSegment(0).BoundingBox, Box(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(*mesh->getSegment(1).BoundingBox, Box(-3, -2, -1, 0, 0, 0));
    EXPECT_EQ(mesh->getSegment(1).BoundingBox, mesh->getSegment(0).BoundingBox + 1);
    EXPECT_EQ(mesh->getSegment(0).OwnsBoundingBox, 0);
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    mesh->getIndexRange(start, end, mesh->getSegment(1));
    EXPECT_EQ(start, 36u);
    EXPECT_EQ(end, 72u);
}

struct SListenerCall
{
    std::uint32_t segment;
    bool baked;
    bool notify;
};

class CListener : public ISegmentContentListener
{
public:
    void onSegmentContentChanged(CBatchMesh&, std::uint32_t segment, bool baked, bool notify) override
    {
        calls.push_back({segment, baked, notify});
    }
    std::vector<SListenerCall> calls;
};

// A dynamic segment takes new geometry through the source material's baker
// in the space it holds; the static segment beside it keeps its own. A
// source larger than that space is refused and changes nothing.
TEST_F(BatchMeshTest, DynamicSegmentTakesNewGeometryWithinItsSpace)
{
    const Box moved(50, 1, 2, 53, 4, 6);
    boost::intrusive_ptr<CBatchMesh> mesh = maker->make({{{{unitBoxAt(0)}, {unitBoxAt(10), true}, {unitBoxAt(20)}}}});
    addNode(mesh, -1);
    CListener listener;
    mesh->setSegmentContentListener(&listener);
    const boost::intrusive_ptr<CMeshBuffer> source = maker->makeBuffer({{moved}});
    const boost::intrusive_ptr<video::CVertexAttributeMap> map(new video::CVertexAttributeMap(source->vertexStreams));
    const std::uint32_t position = video::getAttributeBit(video::EVA_POSITION);
    ASSERT_TRUE(mesh->updateSegmentContent(1, *source, position, true, *maker->solid, map.get(), driver.get()));
    EXPECT_EQ(segmentTriangles(*mesh, mesh->getSegment(1)), boxTriangles(moved));
    EXPECT_EQ(segmentTriangles(*mesh, mesh->getSegment(0)), boxTriangles(unitBoxAt(0)));
    EXPECT_EQ(segmentTriangles(*mesh, mesh->getSegment(2)), boxTriangles(unitBoxAt(20)));
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].segment, 1u);
    EXPECT_TRUE(listener.calls[0].baked && listener.calls[0].notify);

    const boost::intrusive_ptr<CMeshBuffer> larger = maker->makeBuffer({{moved}, {moved}});
    const auto geometry = [&] {
        const SBatchGeometry g = readGeometry(*mesh->getBatch(0).MeshBuffer);
        return std::make_tuple(g.positions, g.indices, mesh->getSegment(1).VertexEnd, mesh->getSegment(1).IndexEnd);
    };
    EXPECT_REFUSED(mesh->updateSegmentContent(1, *larger, position, false, *maker->solid, map.get(), driver.get()),
                   geometry());
    EXPECT_EQ(listener.calls.size(), 1u);
}

} // namespace
} // namespace travik::scene::test

namespace travik::scene::test
{
namespace
{

// Only batches without dynamic segments take quantised geometry, and their
// positions still give the same segment boxes.
TEST_F(BatchMeshTest, QuantizingReplacesOnlyAllStaticBatches)
{
    boost::intrusive_ptr<CBatchMesh> mesh =
        maker->make({{{{unitBoxAt(0)}, {{3, -2, 1, 7, 4, 9}}}}, {{{unitBoxAt(20)}, {unitBoxAt(30), true}}}});
    mesh->sort(driver.get());
    const boost::intrusive_ptr<CMeshBuffer> mixed = mesh->getBatch(1).MeshBuffer;
    mesh->quantizeComponents(true, true, driver.get());
    EXPECT_EQ(mesh->getBatch(1).MeshBuffer, mixed);
    const video::CVertexStreams& streams = *mesh->getBatch(0).MeshBuffer->vertexStreams;
    EXPECT_EQ(streams.getStream(video::EVA_POSITION)->ValueType, video::EVAVT_SHORT);
    Box box;
    streams.computeBoundingBox(8, 16, box);
    EXPECT_NEAR(box.minEdge.y, -2.0f, 1e-3f);
    EXPECT_NEAR(box.maxEdge.z, 9.0f, 1e-3f);
    EXPECT_NEAR(box.maxEdge.x, 7.0f, 1e-3f);
}

} // namespace
} // namespace travik::scene::test
