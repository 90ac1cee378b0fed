/*
 * Draws small pieces of geometry through a recording driver with batching switched on, and checks
 * which draws are merged, when the merged batch goes out and with which material, buffer and world
 * matrix. The fixture sets a material, which makes the batch material current and gives the append
 * buffer its vertex layout. A test then draws and looks either at the vertices still pending in
 * the current append buffer or at the records in driver.draws. A batched draw leaves no record
 * until something flushes it, so the order of draws, flushes and material changes matters
 * throughout. Two derived fixtures change only the buffer sizes, to reach other limits first.
 */
#include "engine/batch/tests/BatchTestSupport.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/material/IBatchBaker.h"

#include <gtest/gtest.h>

namespace travik::video::test
{
namespace
{

class DriverBatchingTest : public ::testing::Test
{
protected:
    explicit DriverBatchingTest(std::uint32_t vertexBytes = 0x10000, std::uint32_t indexBytes = 0x2000)
        : driver(vertexBytes, indexBytes)
    {
        shader = addShader(driver, "lit", {EVA_POSITION});
        material = makeMaterial(driver, "Effect", shader, 0.5f);
        // Batching must be on before the material is set, because setMaterial decides what becomes
        // current: the batch material with batching on, the material itself with batching off.
        driver.setOption(EVDO_BATCHING, true);
        driver.setMaterial(material, 0, nullptr);
    }

    // Divides the bytes written by the bytes per vertex, so 360 bytes at stride 12 are 30
    // vertices. The current layout must have at least one stream, since a stride of 0 would divide
    // by zero.
    std::uint32_t pendingVertices() const
    {
        const IAppendBuffer& buffer = *driver.getCurrentAppendBuffer();
        return buffer.VertexSize / buffer.VertexStride;
    }

    // Declared before the shader and the material, so it is destroyed after both have been
    // released.
    CBatchRecordingDriver driver;
    boost::intrusive_ptr<IShader> shader;
    boost::intrusive_ptr<CMaterial> material;
};

TEST_F(DriverBatchingTest, BatchMaterialIsCurrentAndTheSourceIsCopied)
{
    ASSERT_NE(driver.getBatchMaterial(), nullptr);
    EXPECT_EQ(driver.getCurrentMaterial(), driver.getBatchMaterial());
    EXPECT_EQ(driver.getBatchSource(), material.get());
    ASSERT_NE(driver.getBatchSourceCopy(), nullptr);
    // The copy has to be a separate object from the material that was set.
    EXPECT_NE(driver.getBatchSourceCopy(), material.get());
    float alpha = 0.0f;
    driver.getBatchMaterial()->getParameter(
        driver.getBatchMaterial()->getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
    // An exact comparison works because 0.5 has an exact float representation.
    EXPECT_EQ(alpha, 0.5f);
    // Position only: three floats a vertex.
    EXPECT_EQ(driver.getCurrentAppendBuffer()->VertexStride, 12u);
}

TEST_F(DriverBatchingTest, OnlyDrawsOfAtMost175VerticesAreBatched)
{
    struct SCase
    {
        std::uint32_t vertices;
        bool batched;
    };
    // 175 and 176 sit on either side of the limit; the other sizes show that it holds further away
    // on both sides.
    for (const SCase& c :
         {SCase{3, true}, SCase{174, true}, SCase{175, true}, SCase{176, false}, SCase{600, false}})
    {
        SCOPED_TRACE(c.vertices);
        // The flush that ends the previous case may have left a record, which would be counted for
        // this one.
        driver.draws.clear();
        const SGeometry geometry(driver, c.vertices);
        geometry.draw(driver);
        EXPECT_EQ(driver.draws.size(), c.batched ? 0u : 1u);
        EXPECT_EQ(pendingVertices(), c.batched ? c.vertices : 0u);
        // Empties the buffer for the next case. Without it the 174-vertex case would find the 3
        // vertices of the first and count 177.
        driver.flush();
    }
}

TEST_F(DriverBatchingTest, DrawsThatCannotBeBakedGoDirectlyAfterThePendingBatch)
{
    struct SCase
    {
        const char* name;
        E_PRIMITIVE_TYPE type;
        bool indexed;
        E_INDEX_TYPE indexType;
    };
    const SCase cases[] = {{"lines", EPT_LINES, true, EIT_16BIT},
                           {"points", EPT_POINTS, false, EIT_16BIT},
                           {"32-bit indices", EPT_TRIANGLES, true, EIT_32BIT},
                           {"quads", EPT_QUADS, true, EIT_16BIT},
                           {"quad strip", EPT_QUAD_STRIP, false, EIT_16BIT}};
    // Drawn ahead of each direct draw so that there is a batch pending, which lets the order of
    // the two records be checked.
    const SGeometry batched(driver, 30);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        driver.draws.clear();
        batched.draw(driver);
        // 12 vertices are far below the limit of 175, so it is the primitive or index type that
        // keeps these draws out of the batch.
        const SGeometry direct(driver, 12, c.type, c.indexed, c.indexType);
        direct.draw(driver);
        // An assertion rather than an expectation, since the lines below index both records.
        ASSERT_EQ(driver.draws.size(), 2u);
        EXPECT_EQ(driver.draws[0].type, EPT_TRIANGLES);
        EXPECT_EQ(driver.draws[0].indexCount, 30u);
        EXPECT_EQ(driver.draws[0].material, driver.getBatchMaterial());
        EXPECT_EQ(driver.draws[1].type, c.type);
        EXPECT_EQ(driver.draws[1].material, driver.getBatchSourceCopy());
        // The source copy stays current.
        EXPECT_EQ(driver.getCurrentMaterial(), driver.getBatchSourceCopy());
        // The direct draw left the source copy current, so the batch material has to be brought
        // back before the next case can batch again.
        driver.setMaterial(material, 0, nullptr);
    }
}

TEST_F(DriverBatchingTest, KeepingTheBatchOnDirectDrawsLeavesItPending)
{
    // With this option a direct draw overtakes the batch: the lines are submitted second but
    // recorded first.
    driver.setOption(EVDO_KEEP_BATCH_ON_DIRECT_DRAW, true);
    const SGeometry small(driver, 30);
    const SGeometry lines(driver, 4, EPT_LINES);
    small.draw(driver);
    lines.draw(driver);
    small.draw(driver);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.draws[0].type, EPT_LINES);
    EXPECT_EQ(driver.draws[0].material, driver.getBatchSourceCopy());
    // The source copy was current only for the line draw. The batch material has to be back for
    // the second small draw to join the first.
    EXPECT_EQ(driver.getCurrentMaterial(), driver.getBatchMaterial());
    // 30 vertices from before the line draw and 30 from after it share one batch.
    EXPECT_EQ(pendingVertices(), 60u);
    driver.flush();
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_EQ(driver.draws[1].indexCount, 60u);
}

TEST_F(DriverBatchingTest, FlushDrawsOnceAndAlternatesBuffersOnlyWithContent)
{
    const SGeometry geometry(driver, 9);
    // A flush with nothing pending must neither record a draw nor move on to the other buffer.
    driver.flush();
    EXPECT_TRUE(driver.draws.empty());
    EXPECT_EQ(driver.getCurrentAppendBufferIndex(), 0u);
    // Buffer 0 is current at first, so three flushes with content lead to 1, 0 and 1.
    for (const std::uint32_t expected : {1u, 0u, 1u})
    {
        geometry.draw(driver);
        geometry.draw(driver);
        driver.flush();
        EXPECT_EQ(driver.getCurrentAppendBufferIndex(), expected);
    }
    ASSERT_EQ(driver.draws.size(), 3u);
    for (const SDrawRecord& draw : driver.draws)
    {
        // Two draws of 9 vertices each make one record of 18 indices over 18 vertices.
        EXPECT_EQ(draw.indexCount, 18u);
        EXPECT_EQ(draw.vertexEnd, 18u);
        ASSERT_NE(draw.attributeMap, nullptr);
        EXPECT_EQ((*draw.attributeMap)->getStreamIndex(EVA_POSITION), EVA_POSITION);
    }
    // The attribute map in use before the flush is back.
    EXPECT_EQ(driver.getCurrentAttributeMap(), nullptr);
}

TEST_F(DriverBatchingTest, NewAppendBuffersAreLaidOutByTheKeptBaker)
{
    driver.clearImplementationDependentData();
    driver.initImplementationDependentData();
    EXPECT_NE(driver.getBatchBaker(), nullptr);
    EXPECT_EQ(driver.getBatchMaterial(), nullptr);
    // The new buffer has no layout yet, although the baker was kept; setting a material below is
    // what changes the stride to 12.
    EXPECT_EQ(driver.getCurrentAppendBuffer()->VertexStride, 1u);
    // Until a material is set again, draws go as they are.
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    EXPECT_EQ(driver.draws.size(), 1u);

    driver.setMaterial(material, 0, nullptr);
    ASSERT_NE(driver.getBatchMaterial(), nullptr);
    EXPECT_EQ(driver.getCurrentMaterial(), driver.getBatchMaterial());
    geometry.draw(driver);
    EXPECT_EQ(driver.getCurrentAppendBuffer()->VertexStride, 12u);
    // 9 vertices at 12 bytes are 108 bytes, so the draw did land in the newly laid out buffer.
    EXPECT_EQ(pendingVertices(), 9u);
    driver.flush();
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_EQ(driver.draws[1].indexCount, 9u);
    EXPECT_EQ(driver.draws[1].material, driver.getBatchMaterial());
}

// The hook calls flush again from within the draw that flush itself makes. One record and one
// buffer switch show that the batch no longer counts as pending by then; otherwise the nested call
// would draw the same geometry again.
TEST_F(DriverBatchingTest, StateChangesWhileTheBatchDrawsFindNothingPending)
{
    // A graphics side applying the batch material's states flushes first.
    driver.onDraw = [this] { driver.flush(); };
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    driver.flush();
    EXPECT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.getCurrentAppendBufferIndex(), 1u);
}

TEST_F(DriverBatchingTest, BatchIsDrawnWithIdentityWorldAndTheWorldIsRestored)
{
    core::CMatrix4<float> world;
    world.setTranslation({10.0f, 20.0f, 30.0f});
    driver.setTransform(ETS_WORLD, world);
    const SGeometry geometry(driver, 6);
    geometry.draw(driver);
    driver.flush();
    ASSERT_EQ(driver.draws.size(), 1u);
    // Baking has already applied the world matrix to the positions. Drawing with it again would
    // move vertex 0 to x = 20 instead of 10.
    EXPECT_TRUE(driver.draws[0].worldIsIdentity);
    // Vertex 0 at (0, 0, 0) was baked in world space.
    EXPECT_FLOAT_EQ(driver.draws[0].firstPosition[0], 10.0f);
    EXPECT_FLOAT_EQ(driver.draws[0].firstPosition[1], 20.0f);
    EXPECT_FLOAT_EQ(driver.draws[0].firstPosition[2], 30.0f);
    const core::CMatrix4<float>& after = driver.getTransform(ETS_WORLD);
    // The flag is checked along with the elements, because a matrix still flagged as identity
    // could be treated as one whatever it holds.
    EXPECT_FALSE(after.getIdentityFlag());
    EXPECT_EQ(after[12], 10.0f);
    EXPECT_EQ(after[13], 20.0f);
    EXPECT_EQ(after[14], 30.0f);
}

TEST_F(DriverBatchingTest, FiftyVertexDrawsCollapseIntoFewDrawCalls)
{
    // 16 triangles (96 index bytes) and 600 vertex bytes each: 8192 index
    // bytes take 85 such draws, so 560 draws need 7 batches.
    const SGeometry geometry(driver, 50);
    constexpr int Draws = 560;
    for (int i = 0; i < Draws; ++i)
    {
        geometry.draw(driver);
    }
    // Six full batches cover 510 draws; the remaining 50 stay pending until this flush.
    driver.flush();
    EXPECT_EQ(driver.draws.size(), 7u);
    std::uint32_t indices = 0;
    for (const SDrawRecord& draw : driver.draws)
    {
        indices += draw.indexCount;
    }
    // 560 draws of 48 indices are 26880, so no draw was lost or repeated where the buffers
    // switched.
    EXPECT_EQ(indices, Draws * 48u);
}

TEST_F(DriverBatchingTest, SwitchingBatchingOffDrawsThePendingBatch)
{
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    // Setting the option to the value it already has must leave the batch pending.
    driver.setOption(EVDO_BATCHING, true);
    EXPECT_TRUE(driver.draws.empty());
    // The actual change has to draw what is pending, as later draws no longer go through the
    // batch.
    driver.setOption(EVDO_BATCHING, false);
    ASSERT_EQ(driver.draws.size(), 1u);
    // Without batching the material itself is current and draws directly.
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.getCurrentMaterial(), material.get());
    EXPECT_EQ(driver.getBatchBaker(), nullptr);
    geometry.draw(driver);
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_EQ(driver.draws[1].material, material.get());
}

TEST_F(DriverBatchingTest, IncompatibleMaterialDrawsThePendingBatchFirst)
{
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);

    // Same shader and render state, same parameter value: joins the batch.
    const boost::intrusive_ptr<CMaterial> twin = makeMaterial(driver, "Effect", shader, 0.5f);
    // The source changes to the twin without a flush, since the pending vertices can be drawn with
    // either material.
    driver.setMaterial(twin, 0, nullptr);
    geometry.draw(driver);
    EXPECT_TRUE(driver.draws.empty());
    EXPECT_EQ(driver.getBatchSource(), twin.get());

    const boost::intrusive_ptr<CMaterial> other = makeMaterial(driver, "Effect", shader, 0.25f);
    driver.setMaterial(other, 0, nullptr);
    // The batch went out before the batch material took the new value. Otherwise the 18 pending
    // indices, from two draws of 9, would be drawn with an alpha of 0.25.
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.draws[0].indexCount, 18u);
    EXPECT_EQ(driver.getCurrentMaterial(), driver.getBatchMaterial());
    float alpha = 0.0f;
    driver.getBatchMaterial()->getParameter(
        driver.getBatchMaterial()->getMaterialRenderer()->getParameterID("Alpha"), 0u, alpha);
    EXPECT_EQ(alpha, 0.25f);
}

TEST_F(DriverBatchingTest, SameMaterialWithAnotherTechniqueTakesANewCopy)
{
    CMaterial* first = driver.getBatchSourceCopy();
    driver.setMaterial(material, 0, nullptr);
    // Setting an unchanged material again keeps the copy that is already there.
    EXPECT_EQ(driver.getBatchSourceCopy(), first);
    material->setParameter(material->getMaterialRenderer()->getParameterID("Alpha"), 0u, 0.75f);
    driver.setMaterial(material, 0, nullptr);
    // Setting the material has to leave bit 0 of its change mask clear, and the copy read below
    // must hold the new value.
    EXPECT_EQ(material->getParametersChangedMask() & 1u, 0u);
    float alpha = 0.0f;
    driver.getBatchSourceCopy()->getParameter(material->getMaterialRenderer()->getParameterID("Alpha"), 0u,
                                              alpha);
    EXPECT_EQ(alpha, 0.75f);
}

TEST_F(DriverBatchingTest, MaterialsWithoutBakerOrMaterialDrawDirectly)
{
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    // A shader the shader manager does not know has no baker.
    const boost::intrusive_ptr<IShader> stray(new CBatchShader(&driver, "stray", {EVA_POSITION}));
    const boost::intrusive_ptr<CMaterial> unbaked = makeMaterial(driver, "Stray", stray, 1.0f);
    driver.setMaterial(unbaked, 0, nullptr);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.getBatchBaker(), nullptr);
    // With no baker there is no source copy in play either: the material itself becomes current
    // and is recorded by the draw.
    EXPECT_EQ(driver.getCurrentMaterial(), unbaked.get());
    geometry.draw(driver);
    ASSERT_EQ(driver.draws.size(), 2u);
    EXPECT_EQ(driver.draws[1].material, unbaked.get());

    // Without a material nothing is baked either; the draw goes on as
    // without batching.
    driver.setMaterial(nullptr, 0, nullptr);
    EXPECT_EQ(driver.getCurrentMaterial(), nullptr);
    geometry.draw(driver);
    ASSERT_EQ(driver.draws.size(), 3u);
    EXPECT_EQ(driver.draws[2].material, nullptr);
}

TEST_F(DriverBatchingTest, DroppingTheBakersDrawsThePendingBatch)
{
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    // The pending batch was made by a baker that is about to go, so it has to be drawn as part of
    // this call.
    driver.getMaterialRendererManager()->removeAllBatchBaker();
    EXPECT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.getBatchBaker(), nullptr);
    driver.setMaterial(material, 0, nullptr);
    EXPECT_NE(driver.getBatchBaker(), nullptr);
}

TEST_F(DriverBatchingTest, ShaderWithoutBakedAttributesDrawsDirectly)
{
    // Skinning attributes are not baked: the layout has no stream at all.
    const boost::intrusive_ptr<IShader> skinned = addShader(driver, "skinned", {EVA_SKIN_WEIGHTS});
    driver.setMaterial(makeMaterial(driver, "Skinned", skinned, 1.0f), 0, nullptr);
    // A stride of 0 leaves nothing to append, so even 9 vertices are drawn directly. Unlike a
    // shader without a baker, this one still draws with the source copy.
    EXPECT_EQ(driver.getCurrentAppendBuffer()->VertexStride, 0u);
    const SGeometry geometry(driver, 9);
    geometry.draw(driver);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.draws[0].material, driver.getBatchSourceCopy());
}

// Large enough for the 16-bit index limit to come first.
class DriverBatchingLimitTest : public DriverBatchingTest
{
protected:
    // 65535 vertices of 12 bytes take 786420 of the 1048576 bytes, so vertex room does not end the
    // batch.
    DriverBatchingLimitTest() : DriverBatchingTest(1u << 20, 1u << 20) {}
};

TEST_F(DriverBatchingLimitTest, BatchSwitchesBuffersBefore65536Vertices)
{
    const SGeometry full(driver, 128);
    const SGeometry last(driver, 127);
    // 511 draws of 128 vertices are 65408; the 127 of the last one bring the batch to exactly
    // 65535.
    for (int i = 0; i < 511; ++i)
    {
        full.draw(driver);
    }
    last.draw(driver);
    EXPECT_EQ(pendingVertices(), 65535u);
    EXPECT_TRUE(driver.draws.empty());

    // 128 more would pass the limit, so the full batch is drawn and this draw starts the other
    // buffer.
    full.draw(driver);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.draws[0].vertexEnd, 65535u);
    EXPECT_EQ(driver.getCurrentAppendBufferIndex(), 1u);
    EXPECT_EQ(pendingVertices(), 128u);
}

// Vertex room runs out before index room: 40 draws of 9 vertices fill 4320
// of 4400 bytes.
class DriverBatchingRoomTest : public DriverBatchingTest
{
protected:
    DriverBatchingRoomTest() : DriverBatchingTest(4400, 0x2000) {}
};

TEST_F(DriverBatchingRoomTest, FullBufferIsDrawnAndTheDrawGoesToTheOther)
{
    const SGeometry geometry(driver, 9);
    for (int i = 0; i < 40; ++i)
    {
        geometry.draw(driver);
    }
    EXPECT_TRUE(driver.draws.empty());
    // The 80 bytes left cannot take another 108, so the 41st draw sends out the 360 vertices
    // before it and lands alone in buffer 1.
    geometry.draw(driver);
    ASSERT_EQ(driver.draws.size(), 1u);
    EXPECT_EQ(driver.draws[0].vertexEnd, 360u);
    EXPECT_EQ(pendingVertices(), 9u);
    EXPECT_EQ(driver.getCurrentAppendBufferIndex(), 1u);
}

} // namespace
} // namespace travik::video::test
