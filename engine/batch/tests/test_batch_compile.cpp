/*
 * Feeds draws to the batch driver and whole scenes to the compile pass, then checks the geometry
 * that comes out. The driver tests call start() first, draw straight into the batch driver and
 * read what a recorder copied from its segment and end-of-batch callbacks. The compile tests build
 * box nodes under one parent, update the scene manager, compile, and read triangles or segments
 * back from the batch mesh. Expected triangles are computed from the source boxes while the nodes
 * are added, so both sides can be sorted and compared exactly.
 */
#include "engine/batch/BatchCompiler.h"
#include "engine/batch/CAppendMeshBuffer.h"
#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/video/CBatchDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace travik::scene::test
{
namespace
{

using video::test::SGeometry;

// Records what the batch driver hands to its callbacks.
struct SRecorder : IEndOfBatchCallback, ISegmentCompileCallback
{
    // Owns copies of one segment's data, so later checks do not depend on what the append buffer
    // holds after a flush.
    struct SChunk
    {
        std::uint32_t vertices;
        std::vector<std::uint16_t> indices;
        std::vector<core::vector3df> positions;
        std::vector<std::uint32_t> colors;
    };

    void onEndOfBatch(video::IAppendBuffer& buffer, const boost::intrusive_ptr<video::CMaterial>&) override
    {
        // Turns byte counts into element counts, with 2 bytes per index. The number of chunks seen
        // so far shows whether the batch ended before or after a given segment was reported.
        batches.push_back({buffer.VertexSize / buffer.VertexStride, buffer.IndexSize / 2, chunks.size()});
    }

    void onSegment(CBatchMesh* mesh, void*, const SCompileInfo& info) override
    {
        // The recorder serves the tests that use the batch driver on its own, where there is no
        // batch mesh to pass along.
        EXPECT_EQ(mesh, nullptr);
        SChunk chunk{info.PrimitiveStream->VertexEnd - info.PrimitiveStream->VertexStart, {}, {}, {}};
        // Offset counts bytes, not indices, so it is added to a byte pointer. The memcpy below
        // then reads the indices without relying on their alignment.
        const auto* bytes = static_cast<const std::uint8_t*>(info.PrimitiveStream->IndexBuffer->getData()) +
                            info.PrimitiveStream->Offset;
        chunk.indices.resize(info.PrimitiveStream->IndexCount);
        std::memcpy(chunk.indices.data(), bytes, 2 * chunk.indices.size());
        // Takes the first stream as the positions, so draws given to this recorder need position
        // as their first attribute.
        const video::SVertexStream& position = *info.VertexStreams->getStreams();
        const auto* data = static_cast<const std::uint8_t*>(position.Buffer->getData());
        // Starts at vertex 0 rather than VertexStart, so a chunk's indices can be used directly as
        // subscripts into positions and colors.
        for (std::uint32_t v = 0; v < info.PrimitiveStream->VertexEnd; ++v)
        {
            float p[3];
            std::memcpy(p, data + position.Offset + std::size_t{v} * position.Stride, sizeof p);
            chunk.positions.emplace_back(p[0], p[1], p[2]);
        }
        // Colours can be missing in two ways: the attribute has no stream, which getStream reports
        // with the end pointer, or the stream exists but no buffer feeds it. Both leave colors
        // empty.
        const video::SVertexStream* color = info.VertexStreams->getStream(video::EVA_COLOR0);
        if (color != info.VertexStreams->getStreamsEnd() && color->Buffer != nullptr)
        {
            const auto* colors = static_cast<const std::uint8_t*>(color->Buffer->getData());
            for (std::uint32_t v = 0; v < info.PrimitiveStream->VertexEnd; ++v)
            {
                std::uint32_t c;
                // Reads the four colour bytes as one word, the same way the colour test stores
                // them, so the values compare equal whatever the byte order.
                std::memcpy(&c, colors + color->Offset + std::size_t{v} * color->Stride, sizeof c);
                chunk.colors.push_back(c);
            }
        }
        chunks.push_back(std::move(chunk));
    }

    struct SBatch
    {
        std::uint32_t vertices;
        std::uint32_t indices;
        std::size_t chunksBefore;
    };
    std::vector<SBatch> batches;
    std::vector<SChunk> chunks;
};

// Puts a batch driver in front of a recording driver. The real driver is declared first and
// therefore outlives the shader, the material and the batch driver made with it.
class BatchDriverTest : public ::testing::Test
{
protected:
    // Has to run before the first draw, since batch is null until then. The default sizes, 2 MiB
    // of vertices and 256 KiB of indices, are large enough that the vertex limit test is not
    // stopped by vertex capacity: 70000 vertices of 12 bytes take 840000 bytes.
    void start(std::uint32_t vertexBytes = 0x200000, std::uint32_t indexBytes = 0x40000)
    {
        shader = video::test::addShader(real, "position", {video::EVA_POSITION});
        material = video::test::makeMaterial(real, "solid", shader, 1.0f);
        // Passing false makes the pointer take over the reference the new object starts with
        // instead of adding a second one.
        batch.reset(new video::CBatchDriver(vertexBytes, indexBytes, &real), false);
        batch->addAppendBuffer(
            new CAppendMeshBuffer(vertexBytes, indexBytes, batch.get(), video::EBU_DYNAMIC, 0xFFFFFFFFu));
        batch->EndOfBatchCallback = &recorder;
        batch->SegmentCompileCallback = &recorder;
        batch->setMaterial(material, 0, nullptr);
    }

    // Releases the compile state while the recorder and the real driver still exist, as members
    // are destroyed after TearDown. The null check covers a test that ends before start() has made
    // the batch driver.
    void TearDown() override
    {
        if (batch != nullptr)
        {
            batch->releaseCompileState();
        }
    }

    video::test::CBatchRecordingDriver real;
    boost::intrusive_ptr<video::IShader> shader;
    boost::intrusive_ptr<video::CMaterial> material;
    boost::intrusive_ptr<video::CBatchDriver> batch;
    SRecorder recorder;
};

// Six chunks make 60000 vertices; a seventh would make 70000, more than 16-bit indices can
// address. The seventh draw must therefore end the batch first and then open a new one with its
// own 10000 vertices.
TEST_F(BatchDriverTest, BatchIsFlushedBeforeItWouldPassTheSixteenBitVertexLimit)
{
    start();
    const SGeometry chunk(real, 10000);
    for (int i = 0; i < 7; ++i)
    {
        chunk.draw(*batch);
    }
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_EQ(recorder.batches[0].vertices, 60000u);
    // Six, not seven: the full batch is handed over before the segment of the draw that did not
    // fit is reported.
    EXPECT_EQ(recorder.batches[0].chunksBefore, 6u);
    batch->flush();
    ASSERT_EQ(recorder.batches.size(), 2u);
    EXPECT_EQ(recorder.batches[1].vertices, 10000u);
    EXPECT_EQ(recorder.chunks.size(), 7u) << "one segment per chunk";

    batch->flush();
    EXPECT_EQ(recorder.batches.size(), 2u) << "an empty buffer is not handed over";
}

// Triangle lists, strips and fans with 16-bit indices are taken; lines, quads, 32-bit indices and
// draws without indices produce no segment.
TEST_F(BatchDriverTest, OnlyIndexedSixteenBitTrianglesAreAppended)
{
    start();
    struct SCase
    {
        video::E_PRIMITIVE_TYPE type;
        bool indexed;
        video::E_INDEX_TYPE indexType;
        bool appended;
    };
    const SCase cases[] = {
        {video::EPT_TRIANGLES, true, video::EIT_16BIT, true},
        {video::EPT_TRIANGLE_STRIP, true, video::EIT_16BIT, true},
        {video::EPT_TRIANGLE_FAN, true, video::EIT_16BIT, true},
        {video::EPT_LINE_STRIP, true, video::EIT_16BIT, false},
        {video::EPT_QUADS, true, video::EIT_16BIT, false},
        {video::EPT_TRIANGLES, true, video::EIT_32BIT, false},
        {video::EPT_TRIANGLES, false, video::EIT_16BIT, false},
    };
    for (const SCase& c : cases)
    {
        // The recorder keeps chunks from earlier cases, so the check looks at the growth and not
        // at the total.
        const std::size_t before = recorder.chunks.size();
        const SGeometry geometry(real, 12, c.type, c.indexed, c.indexType);
        geometry.draw(*batch);
        EXPECT_EQ(recorder.chunks.size() - before, c.appended ? 1u : 0u) << c.type << " " << c.indexType;
    }
}

// The index buffer holds 600 bytes and the draw needs 450 indices of 2 bytes, or 900. Flushing
// cannot make room for it, so the draw must be counted as dropped instead of being written past
// the end.
TEST_F(BatchDriverTest, ChunkThatNoEmptyBatchHoldsIsLeftOutWithoutOverrun)
{
    // Room for 100 triangles of indices.
    start(0x10000, 600);
    SGeometry big(real, 12);
    // 150 triangles over the same 12 vertices.
    big.indices.assign(2 * 450, 0);
    for (std::uint32_t i = 0; i < 450; ++i)
    {
        // Keeps the indices within the 12 vertices, so that size is the reason for leaving the
        // draw out and not a bad index.
        const auto index = static_cast<std::uint16_t>(i % 12);
        std::memcpy(big.indices.data() + 2 * i, &index, 2);
    }
    // The buffer made by the constructor was sized for the original indices, so the longer list
    // needs a new buffer as well as a new count.
    big.primitives.IndexBuffer =
        real.createBuffer(video::EBT_INDEX, video::EBU_STATIC, 900, big.indices.data(), false);
    big.primitives.IndexCount = 450;
    big.draw(*batch);
    EXPECT_TRUE(recorder.chunks.empty());
    EXPECT_EQ(batch->getDroppedChunkCount(), 1u);

    // A dropped chunk must leave the append buffer usable: the next draw that fits is still taken.
    const SGeometry small(real, 12);
    small.draw(*batch);
    EXPECT_EQ(recorder.chunks.size(), 1u);
}

TEST_F(BatchDriverTest, IndicesOutsideTheirBufferOrVertexRangeLeaveTheDrawOut)
{
    start();
    // Byte 4 is the start of the third index, which becomes 40 in a draw of 6 vertices. The edit
    // goes to the index array after construction, and the draw is expected to see it.
    SGeometry outside(real, 6);
    const std::uint16_t bad = 40;
    std::memcpy(outside.indices.data() + 4, &bad, 2);
    outside.draw(*batch);
    EXPECT_TRUE(recorder.chunks.empty());

    // Here the indices are fine but the count is not: 600 indices need 1200 bytes, far more than a
    // buffer made for six vertices holds.
    SGeometry short_(real, 6);
    short_.primitives.IndexCount = 600;
    short_.draw(*batch);
    EXPECT_TRUE(recorder.chunks.empty());
}

// With cells of 2 units the triangle centres, (1, 2, 3) and (2, 4, 6), fall into different cells,
// so the draw is cut in two. Vertices 1 and 2 are needed by both pieces and must be copied into
// each.
TEST_F(BatchDriverTest, SplitClustersGetTheirOwnCopiesNumberedByFirstUse)
{
    start();
    batch->GridCellSize = core::vector3df(2.0f, 2.0f, 2.0f);
    // Vertex i at (i, 2i, 3i); the two triangles share vertices 1 and 2.
    SGeometry geometry(real, 6);
    const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::memcpy(geometry.indices.data(), indices, sizeof indices);
    geometry.draw(*batch);
    ASSERT_EQ(recorder.chunks.size(), 2u);
    // A set, because the order in which the clusters arrive is not part of the check. Since vertex
    // i has x equal to i, the x values name the source vertices.
    std::set<std::vector<float>> triangles;
    for (const SRecorder::SChunk& chunk : recorder.chunks)
    {
        EXPECT_EQ(chunk.vertices, 3u);
        // Numbering by first use turns the second triangle's 2, 1, 3 into 0, 1, 2, with its
        // vertices stored in the order 2, 1, 3. Corner order, and with it the winding, is
        // preserved.
        EXPECT_EQ(chunk.indices, (std::vector<std::uint16_t>{0, 1, 2}));
        std::vector<float> corners;
        for (const std::uint16_t i : chunk.indices)
        {
            corners.push_back(chunk.positions[i].x);
        }
        triangles.insert(corners);
    }
    EXPECT_EQ(triangles, (std::set<std::vector<float>>{{0, 1, 2}, {2, 1, 3}}));

    // Without a cell size the draw stays whole.
    recorder.chunks.clear();
    batch->GridCellSize = core::vector3df(0.0f, 0.0f, 0.0f);
    geometry.draw(*batch);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    // An uncut draw keeps its full vertex range: six vertices are copied although the indices use
    // just the first four.
    EXPECT_EQ(recorder.chunks[0].vertices, 6u);
}

// Equal strides alone must not make the streams count as interleaved. If the clusters copied both
// attributes from one buffer, the colours would no longer match the positions.
TEST_F(BatchDriverTest, ClustersCopyEachStreamFromItsOwnBuffer)
{
    start();
    // Positions and colours in two buffers of the same 16-byte stride: not
    // one interleaved buffer.
    struct SVertex
    {
        float position[3];
        float pad;
    };
    std::vector<SVertex> positions;
    std::vector<std::uint32_t> colors;
    for (std::uint32_t v = 0; v < 6; ++v)
    {
        // Ties the two buffers together: vertex v has x = 10v and colour 0xFF000000 + v. Three
        // zero words after the colour pad its element to 16 bytes, so six vertices fill 96 bytes
        // in either buffer.
        positions.push_back({{static_cast<float>(10 * v), 0.0f, 0.0f}, 0.0f});
        colors.push_back(0xFF000000u + v);
        colors.push_back(0);
        colors.push_back(0);
        colors.push_back(0);
    }
    SGeometry geometry(real, 6);
    // Passes just the colour bit, yet the position stream is fetched from the same block below.
    boost::intrusive_ptr<video::CVertexStreams> streams =
        video::CVertexStreams::allocate(video::getAttributeBit(video::EVA_COLOR0));
    video::SVertexStream& position = *streams->getStream(video::EVA_POSITION);
    position.Buffer = real.createBuffer(video::EBT_VERTEX, video::EBU_STATIC, 96, positions.data(), false);
    position.ValueType = video::EVAVT_FLOAT;
    position.ComponentCount = 3;
    position.Stride = 16;
    video::SVertexStream& color = *streams->getStream(video::EVA_COLOR0);
    color.Buffer = real.createBuffer(video::EBT_VERTEX, video::EBU_STATIC, 96, colors.data(), false);
    color.ValueType = video::EVAVT_UBYTE;
    color.ComponentCount = 4;
    color.Stride = 16;
    streams->VertexCount = 6;
    // Vertices 0 to 2 span x 0 to 20 and vertices 3 to 5 span 30 to 50. Their centres, 10 and 40,
    // lie in different cells of 25 units, which gives two clusters of three vertices.
    batch->GridCellSize = core::vector3df(25.0f, 25.0f, 25.0f);
    batch->draw(*streams, geometry.primitives, nullptr, nullptr);
    ASSERT_EQ(recorder.chunks.size(), 2u);
    for (const SRecorder::SChunk& chunk : recorder.chunks)
    {
        ASSERT_EQ(chunk.colors.size(), 3u);
        for (std::size_t v = 0; v < 3; ++v)
        {
            // Recovers the source vertex from the position, for example x = 40 gives 4, and
            // expects the colour stored for that same vertex.
            EXPECT_EQ(chunk.colors[v],
                      0xFF000000u + static_cast<std::uint32_t>(chunk.positions[v].x / 10.0f));
        }
    }

    // Strips are not cut, whatever the cell size.
    recorder.chunks.clear();
    // A strip triangle reuses the two indices before it, so strip indices cannot be regrouped
    // triangle by triangle. The cell size of 1 would cut a list of these vertices.
    const SGeometry strip(real, 6, video::EPT_TRIANGLE_STRIP);
    batch->GridCellSize = core::vector3df(1.0f, 1.0f, 1.0f);
    strip.draw(*batch);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    EXPECT_EQ(recorder.chunks[0].indices.size(), 6u);
}

// The draw takes 30 * 12 = 360 bytes. That is two full budgets of 180 but not two of 181, so
// exactly two budgets is the smallest draw that gets split.
TEST_F(BatchDriverTest, BudgetSplitsOnlyDrawsOfMoreThanTwoBudgets)
{
    start();
    batch->UseClusterBudget = true;
    const SGeometry geometry(real, 30);
    // 30 vertices of 12 bytes: a budget of 180 bytes halves the draw ...
    batch->ClusterVertexBytes = 180;
    geometry.draw(*batch);
    EXPECT_EQ(recorder.chunks.size(), 2u);
    // ... one of more than half the draw keeps it whole.
    recorder.chunks.clear();
    batch->ClusterVertexBytes = 181;
    geometry.draw(*batch);
    EXPECT_EQ(recorder.chunks.size(), 1u);
}

// A scene of box nodes in two materials, compiled.
class BatchCompileTest : public BatchSceneTest
{
protected:
    using Triangle = std::array<float, 9>;

    // The base class goes first because the driver and the maker used here come from it. The two
    // materials share a shader and differ in Alpha, 1.0 against 0.25, which is how
    // batchedTriangles tells their batches apart.
    void SetUp() override
    {
        BatchSceneTest::SetUp();
        materials[0] = video::test::makeMaterial(*driver, "first", maker->shader, 1.0f);
        materials[1] = video::test::makeMaterial(*driver, "second", maker->shader, 0.25f);
        parent = new CEmptySceneNode(5);
        attach(parent);
    }

    // Drops the material references before the base class takes down its own part, so they do not
    // outlast the driver they were made with.
    void TearDown() override
    {
        materials[0] = materials[1] = nullptr;
        BatchSceneTest::TearDown();
    }

    // Adds one box node under the parent and records the triangles it should contribute to a
    // batch. The material index selects both the material and the expected list, so a replaced
    // material must be in place before the call.
    void addBox(const core::aabbox3d<float>& local, const core::vector3df& position,
                const core::vector3df& scale, int material)
    {
        boost::intrusive_ptr<CMesh> mesh(new CMesh);
        mesh->addMeshBuffer(maker->makeBuffer({{local}}), materials[material], nullptr);
        mesh->recalculateBoundingBox();
        auto* node = new CMeshSceneNode(mesh, 0, position, {}, scale);
        // The parent keeps its own reference to the child, so drop() below gives back the one from
        // new and the node lives on in the scene.
        parent->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
        for (std::size_t t = 0; t < BoxTriangles.size(); t += 3)
        {
            Triangle triangle;
            for (std::size_t k = 0; k < 3; ++k)
            {
                const core::vector3df c = corner(local, BoxTriangles[t + k]);
                // Scale first, then translation; the node has no rotation. A corner at x = 1 with
                // scale 1.5 and position 3 ends up at 4.5.
                triangle[3 * k] = c.x * scale.x + position.x;
                triangle[3 * k + 1] = c.y * scale.y + position.y;
                triangle[3 * k + 2] = c.z * scale.z + position.z;
            }
            expected[material].push_back(round(triangle));
        }
    }

    // Rounds to three decimals, because the compile pass may reach a coordinate by other float
    // operations than addBox does. Without it, differences in the last bits would break both the
    // exact comparison and the sort order.
    static Triangle round(Triangle t)
    {
        for (float& v : t)
        {
            v = std::round(v * 1000.0f) / 1000.0f;
        }
        return t;
    }

    // The triangles of every batch drawn with the material's Alpha.
    std::vector<Triangle> batchedTriangles(const CBatchMesh& mesh, float alpha) const
    {
        // Batches are recognised by parameter value, not by material pointer. Two materials with
        // the same Alpha would be merged here, so a test must give its materials distinct values.
        std::vector<Triangle> out;
        for (std::uint32_t b = 0; b < mesh.getBatchCount(); ++b)
        {
            const CBatchMesh::SBatch& batch = mesh.getBatch(b);
            // Starts at a value that neither material made in SetUp has, so a batch whose Alpha is
            // not filled in is skipped instead of matched by accident.
            float value = -1.0f;
            batch.Material->getParameter(batch.Material->getMaterialRenderer()->getParameterID("Alpha"), 0u,
                                         value);
            if (value != alpha)
            {
                continue;
            }
            const SBatchGeometry geometry = readGeometry(*batch.MeshBuffer);
            for (std::size_t t = 0; t + 2 < geometry.indices.size(); t += 3)
            {
                Triangle triangle;
                for (std::size_t k = 0; k < 3; ++k)
                {
                    // at() throws on an index beyond the batch's vertices, so a wrong index fails
                    // the test instead of reading stray memory.
                    const core::vector3df& p = geometry.positions.at(geometry.indices[t + k]);
                    triangle[3 * k] = p.x;
                    triangle[3 * k + 1] = p.y;
                    triangle[3 * k + 2] = p.z;
                }
                out.push_back(round(triangle));
            }
        }
        // Batches and segments may come in another order than the nodes were added, so the result
        // is sorted; the caller has to sort the expected list too. Corner order within a triangle
        // still counts.
        std::sort(out.begin(), out.end());
        return out;
    }

    boost::intrusive_ptr<video::CMaterial> materials[2];
    // Filled by addBox in the order of the calls, one list per material, and sorted by the tests
    // before they compare.
    std::vector<Triangle> expected[2];
    ISceneNode* parent = nullptr;
};

// Twenty boxes alternate between the two materials like a chessboard, ten each, with two different
// x scales. Each box must come out as one segment of 8 vertices and 36 indices, moved to its place
// in the scene.
TEST_F(BatchCompileTest, BatchesHoldTheTransformedSourceTrianglesOneSegmentPerNode)
{
    int count = 0;
    for (int i = 0; i < 5; ++i)
    {
        for (int j = 0; j < 4; ++j, ++count)
        {
            addBox({0, 0, 0, 1, 2, 1}, {i * 3.0f, 1.0f, j * 4.0f + 10.0f},
                   {1.0f + 0.5f * (i % 2), 1.0f, 2.0f}, (i + j) % 2);
        }
    }
    // Runs after the tree is complete and before the compile, so that the pass works on up-to-date
    // nodes.
    manager->update(0.0f, false);
    boost::intrusive_ptr<CBatchSceneNode> node =
        compileBatch(*manager, parent, nullptr, false, nullptr, nullptr, {});
    ASSERT_NE(node, nullptr);
    const CBatchMesh& mesh = *node->getBatchMesh();
    EXPECT_EQ(mesh.getSegmentCount(), static_cast<std::uint32_t>(count));
    EXPECT_GE(mesh.getBatchCount(), 2u);
    for (std::uint32_t s = 0; s < mesh.getSegmentCount(); ++s)
    {
        const CBatchMesh::SSegment& segment = mesh.getSegment(s);
        EXPECT_EQ(segment.VertexEnd - segment.VertexStart, 8);
        EXPECT_EQ(segment.IndexEnd - segment.IndexStart, 36u);
    }
    for (int m = 0; m < 2; ++m)
    {
        std::sort(expected[m].begin(), expected[m].end());
        float alpha = 0.0f;
        materials[m]->getParameter(materials[m]->getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
        EXPECT_EQ(batchedTriangles(mesh, alpha), expected[m]) << "material " << m;
    }
    // The real driver draws again after the compile.
    EXPECT_EQ(manager->getVideoDriver(), driver.get());
    // No append buffer may stay current once the compile is over, or later draws could still be
    // directed at it.
    EXPECT_EQ(manager->getBatchDriver()->getCurrentAppendBuffer(), nullptr);
}

TEST_F(BatchCompileTest, GridCellsCutALargeDrawIntoSegments)
{
    // One node whose mesh holds boxes in four cells of 10 units.
    boost::intrusive_ptr<CMesh> mesh(new CMesh);
    // The first and last box both lie in the cell from 0 to 10 on x and z, and the other three
    // have a cell to themselves. That makes four segments: one of 24 triangles and three of 12.
    mesh->addMeshBuffer(maker->makeBuffer({{{1, 0, 1, 2, 1, 2}},
                                           {{11, 0, 1, 12, 1, 2}},
                                           {{1, 0, 11, 2, 1, 12}},
                                           {{11, 0, 11, 12, 1, 12}},
                                           {{3, 0, 3, 4, 1, 4}}}),
                        materials[0], nullptr);
    mesh->recalculateBoundingBox();
    auto* node = new CMeshSceneNode(mesh, 0, {0, 0, 0}, {}, {1, 1, 1});
    parent->addChild(node);
    node->setSceneManager(manager.get());
    node->drop();
    manager->update(0.0f, false);
    SBatchCompileOptions options;
    options.CellSize = core::vector3df(10.0f, 10.0f, 10.0f);
    boost::intrusive_ptr<CBatchSceneNode> batchNode =
        compileBatch(*manager, parent, nullptr, false, nullptr, nullptr, options);
    ASSERT_NE(batchNode, nullptr);
    const CBatchMesh& batched = *batchNode->getBatchMesh();
    ASSERT_EQ(batched.getSegmentCount(), 4u);
    // A multiset compares the counts without fixing the order of the cells, and it keeps the three
    // equal values of 12.
    std::multiset<std::uint32_t> triangles;
    for (std::uint32_t s = 0; s < 4; ++s)
    {
        const CBatchMesh::SSegment& segment = batched.getSegment(s);
        triangles.insert((segment.IndexEnd - segment.IndexStart) / 3);
        // Holds because no box crosses a cell border: a segment made from one cell cannot be wider
        // than the cell.
        EXPECT_LE(segment.BoundingBox->maxEdge.x - segment.BoundingBox->minEdge.x, 10.0f);
    }
    EXPECT_EQ(triangles, (std::multiset<std::uint32_t>{12, 12, 12, 24}));
}

TEST_F(BatchCompileTest, SceneManagerCompilesThroughTheInstalledPass)
{
    // A solid and a transparent material; a box outside the subtree.
    materials[1] = maker->transparent;
    // Two boxes go to the first material and one to the transparent one, which was put into the
    // array beforehand because addBox reads it from there.
    addBox({0, 0, 0, 1, 1, 1}, {0, 0, 10}, {1, 1, 1}, 0);
    addBox({0, 0, 0, 2, 1, 1}, {5, 0, 10}, {1, 2, 1}, 0);
    addBox({0, 0, 0, 1, 1, 3}, {-5, 1, 12}, {1, 1, 1}, 1);
    boost::intrusive_ptr<CMesh> outsideMesh(new CMesh);
    outsideMesh->addMeshBuffer(maker->makeBuffer({{{0, 0, 0, 9, 9, 9}}}), materials[0], nullptr);
    outsideMesh->recalculateBoundingBox();
    // Attached beside the parent and not below it. It uses the first material, so if it were
    // compiled by mistake its triangles would also show up in that material's comparison.
    attach(new CMeshSceneNode(outsideMesh, 0, {0, 0, 20}, {}, {1, 1, 1}));
    manager->update(0.0f, false);
    for (std::vector<Triangle>& triangles : expected)
    {
        std::sort(triangles.begin(), triangles.end());
    }
    const auto alphaOf = [](const video::CMaterial& material) {
        float alpha = 0.0f;
        material.getParameter(material.getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
        return alpha;
    };

    // The compiler hook is static and shared by all scene managers, so the test clears it here to
    // get a known state and again at the end to leave nothing installed for later tests.
    CSceneManager::BatchCompiler = nullptr;
    EXPECT_EQ(manager->compile(parent, nullptr, false, nullptr, nullptr, core::vector3df(0, 0, 0)), nullptr)
        << "nothing installed";

    installBatchCompiler();
    // The type of the last argument selects the way of cutting: a vector is a cell size, where
    // zero means no cutting, and an unsigned number, as used further down, is a limit in vertex
    // bytes.
    const boost::intrusive_ptr<ISceneNode> compiled =
        manager->compile(parent, nullptr, false, nullptr, nullptr, core::vector3df(0, 0, 0));
    auto* node = dynamic_cast<CBatchSceneNode*>(compiled.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getID(), -1);
    EXPECT_FALSE(manager->isCompiling());
    EXPECT_EQ(manager->getVideoDriver(), driver.get());
    const CBatchMesh& mesh = *node->getBatchMesh();
    EXPECT_EQ(mesh.getSegmentCount(), 3u) << "the box outside the subtree stays out";
    EXPECT_EQ(batchedTriangles(mesh, alphaOf(*materials[0])), expected[0]);
    EXPECT_EQ(batchedTriangles(mesh, alphaOf(*materials[1])), expected[1]) << "transparent boxes batch too";

    // Into a given batch node, over a list of starts, cut by a size limit
    // of 32 vertex bytes (a box has 96): the same triangles in more pieces.
    const boost::intrusive_ptr<CBatchSceneNode> given(new CBatchSceneNode(7), false);
    // The given node is filled and returned itself, so the caller can keep using its own pointer.
    const boost::intrusive_ptr<ISceneNode> again =
        manager->compile(CSceneManager::NodeList{parent}, given.get(), false, nullptr, nullptr, 32u);
    EXPECT_EQ(again.get(), given.get());
    // A box of 96 bytes is three times the limit, so boxes are cut and there are more segments
    // than nodes. The triangle comparisons below show that cutting neither loses nor duplicates
    // geometry.
    EXPECT_GT(given->getBatchMesh()->getSegmentCount(), 3u);
    EXPECT_EQ(batchedTriangles(*given->getBatchMesh(), alphaOf(*materials[0])), expected[0]);
    EXPECT_EQ(batchedTriangles(*given->getBatchMesh(), alphaOf(*materials[1])), expected[1]);

    // A node that is no batch node is refused.
    const boost::intrusive_ptr<ISceneNode> empty(new CEmptySceneNode(3), false);
    // The compiler is still installed at this point, so the null result comes from the type of the
    // target node and not from a missing pass.
    EXPECT_EQ(manager->compile(parent, empty.get(), false, nullptr, nullptr, 32u), nullptr);
    CSceneManager::BatchCompiler = nullptr;
}

} // namespace
} // namespace travik::scene::test
