// Mesh buffers and static meshes from the construction database's geometry,
// over a driver whose buffers record their binds.
#include "engine/collada/tests/ConstructTestSupport.h"

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Builds geometry through a recording driver, so tests can look at a buffer's contents and also at
// the bind calls made on it.
class MeshBufferTest : public ConstructTest
{
protected:
    boost::intrusive_ptr<IMesh> geometry(const char* id)
    {
        boost::intrusive_ptr<IMesh> mesh = m_db.constructGeometry(m_recording.get(), id);
        // EXPECT is used because the ASSERT macros of GoogleTest need a function returning void. A
        // failed construction is reported with its id and the null pointer is still returned.
        EXPECT_NE(mesh, nullptr) << id;
        return mesh;
    }
    static const video::test::CRecordingBuffer* recorded(const boost::intrusive_ptr<video::IBuffer>& buffer)
    {
        // The unchecked cast holds only for buffers created by the recording driver.
        return static_cast<const video::test::CRecordingBuffer*>(buffer.get());
    }
};

TEST_F(MeshBufferTest, TheIndexWidthFollowsTheHighestIndex)
{
    // Both geometries have three indices, so the byte size shows the width: 3 * 2 = 6 for 16 bits
    // and 3 * 4 = 12 for 32 bits.
    struct SCase
    {
        const char* geometry;
        video::E_INDEX_TYPE type;
        std::uint32_t bytes;
        std::uint32_t vertexEnd;
    };
    // The cases sit on either side of the limit. The vertex end is one past the highest index, so
    // 65536 means a highest index of 65535, the largest that 16 bits hold, and 65537 means 65536,
    // which needs 32 bits.
    for (const SCase& c : {SCase{"narrow", video::EIT_16BIT, 6, 65536}, SCase{"wide", video::EIT_32BIT, 12, 65537}})
    {
        SCOPED_TRACE(c.geometry);
        // The mesh returned by geometry is a temporary that is released at the end of this
        // statement, so the buffer has to be held by a counted pointer of its own.
        const boost::intrusive_ptr<scene::CMeshBuffer> buffer = geometry(c.geometry)->getMeshBuffer(0);
        ASSERT_NE(buffer, nullptr);
        const video::CPrimitiveStream& p = buffer->primitiveStream;
        EXPECT_EQ(p.IndexType, c.type);
        EXPECT_EQ(p.IndexBuffer->getSize(), c.bytes);
        EXPECT_EQ(p.IndexCount, 3u);
        EXPECT_EQ(p.Offset, 0u);
        EXPECT_EQ(p.VertexStart, 0u);
        EXPECT_EQ(p.VertexEnd, c.vertexEnd);
        EXPECT_EQ(p.PrimitiveType, video::EPT_TRIANGLES);
    }
}

TEST_F(MeshBufferTest, InterleavedStreamsPointIntoTheImage)
{
    const boost::intrusive_ptr<IMesh> mesh = geometry("quad");
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = mesh->getMeshBuffer(0);
    const video::CVertexStreams& streams = *buffer->vertexStreams;
    // One bit per attribute, compared for equality so that an unexpected extra stream fails as
    // well.
    EXPECT_EQ(streams.AttributeMask, (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0));
    EXPECT_EQ(streams.VertexCount, 4u);
    const video::SVertexStream* uv = streams.getStream(video::EVA_TEXCOORD0);
    // A vertex is a position of three floats, 12 bytes, followed by two floats of texture
    // coordinate, 8 bytes. That gives the offset of 12 and the stride of 20.
    EXPECT_EQ(uv->Offset, 12u);
    EXPECT_EQ(uv->Stride, 20u);
    EXPECT_EQ(uv->ComponentCount, 2u);
    // Vertex 1's texture coordinate (1, 1), read where the stream points.
    float coords[2];
    // getData points at the start of the buffer and does not include the stream's offset, so both
    // steps are added by hand: 20 bytes to reach vertex 1 and 12 to pass its position.
    std::memcpy(coords, static_cast<const std::uint8_t*>(uv->Buffer->getData()) + 20 + 12, sizeof(coords));
    EXPECT_EQ(coords[0], 1.0f);
    EXPECT_EQ(coords[1], 1.0f);
    // The default configuration keeps everything in client memory.
    EXPECT_EQ(uv->Buffer->getUsage(), video::EBU_CLIENT_ONLY);
    EXPECT_TRUE(recorded(uv->Buffer)->calls.empty());
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3d<float>(-1, -1, 0, 1, 1, 0));
    EXPECT_STREQ(mesh->getObjectUID().c_str(), "quad");
}

TEST_F(MeshBufferTest, SeparateSourcesTakeTheirVertexCountFromThePositions)
{
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = geometry("separate")->getMeshBuffer(0);
    const video::CVertexStreams& streams = *buffer->vertexStreams;
    EXPECT_EQ(streams.VertexCount, 4u);
    // Four vertices in separate arrays: 4 * 12 = 48 bytes of positions and 4 * 8 = 32 bytes of
    // texture coordinates, the latter packed with a stride of 8.
    EXPECT_EQ(streams.getStream(video::EVA_POSITION)->Buffer->getSize(), 48u);
    EXPECT_EQ(streams.getStream(video::EVA_TEXCOORD0)->Buffer->getSize(), 32u);
    EXPECT_EQ(streams.getStream(video::EVA_TEXCOORD0)->Stride, 8u);
    // The mask leaves out the two lowest flag bits. The rest must be zero because no stream here
    // is quantised; the quantised geometry in the next test sets 4 and 8.
    EXPECT_EQ(streams.Flags & 0xFFFCu, 0u);
}

TEST_F(MeshBufferTest, OnlyInterleavedPositionsAndTextureCoordinatesAreQuantised)
{
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = geometry("quantised")->getMeshBuffer(0);
    const video::CVertexStreams& streams = *buffer->vertexStreams;
    // Texture-coordinate list {1, -1, 3, 4}: one set; the normal has a scale
    // in the file but carries none.
    EXPECT_EQ(streams.AttributeMask,
              (1u << video::EVA_POSITION) | (1u << video::EVA_TEXCOORD0) | (1u << video::EVA_NORMAL));
    EXPECT_EQ(streams.Flags & 0xFFFCu, 4u | 8u);
    // Entry 0 belongs to the positions and entry 1 to the first texture coordinate set, whose
    // unused third scale component is 0.
    const video::CVertexStreams::SScaleOffset* q = streams.getScaleOffsets();
    EXPECT_EQ(q[0].Scale, core::vector3df(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(q[0].Offset, core::vector3df(1, 2, 3));
    EXPECT_EQ(q[1].Scale, core::vector3df(0.25f, 0.25f, 0));
    // Only 10 bytes come before the normal, where a float position and texture coordinate would
    // take 20.
    EXPECT_EQ(streams.getStream(video::EVA_NORMAL)->Offset, 10u);
}

TEST_F(MeshBufferTest, AnUnknownPrimitiveKindIsSkippedWithAWarning)
{
    CLogCatcher log;
    const boost::intrusive_ptr<IMesh> mesh = geometry("odd-kinds");
    // The skipped buffer keeps its place as a null entry, so later buffers do not move down an
    // index. Code that walks a mesh's buffers has to allow for null.
    EXPECT_EQ(mesh->getMeshBufferCount(), 2u);
    EXPECT_EQ(mesh->getMeshBuffer(0), nullptr);
    ASSERT_NE(mesh->getMeshBuffer(1), nullptr);
    EXPECT_EQ(mesh->getMeshBuffer(1)->primitiveStream.PrimitiveType, video::EPT_TRIANGLE_STRIP);
    EXPECT_EQ(log.count(ELL_WARNING), 1u);
}

// A buffer without indices uses no vertex, whatever range it stores: work
// sized by the range (skin and morph buffers) has nothing to cover.
TEST_F(MeshBufferTest, ABufferWithoutIndicesHasAnEmptyVertexRange)
{
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = geometry("unindexed")->getMeshBuffer(0);
    // Unlike an unknown primitive kind, missing indices do not make the entry null: the buffer
    // exists and is just empty.
    ASSERT_NE(buffer, nullptr);
    const video::CPrimitiveStream& p = buffer->primitiveStream;
    EXPECT_EQ(p.IndexCount, 0u);
    EXPECT_EQ(p.VertexStart, 0u);
    EXPECT_EQ(p.VertexEnd, 0u);
}

TEST_F(MeshBufferTest, AMeshWithoutBuffersKeepsItsBox)
{
    const boost::intrusive_ptr<IMesh> mesh = geometry("empty");
    EXPECT_EQ(mesh->getMeshBufferCount(), 0u);
    // With no buffers to measure, the box can only come from the geometry's record.
    EXPECT_EQ(mesh->getBoundingBox(), core::aabbox3d<float>(1, 2, 3, 4, 5, 6));
    // Index 0 is already past the end here, and asking for its material gives null.
    EXPECT_EQ(mesh->getMaterial(0), nullptr);
}

TEST_F(MeshBufferTest, HardwareBuffersAreSharedPerRecord)
{
    const boost::intrusive_ptr<IMesh> first = geometry("quad");
    const boost::intrusive_ptr<IMesh> shared = geometry("quad");
    // With sharing on, constructing the same geometry twice gives the same mesh buffer object.
    EXPECT_EQ(first->getMeshBuffer(0), shared->getMeshBuffer(0));
    // With sharing off the mesh buffer is a new object, but the index and vertex buffers below it
    // are still the ones made for the first mesh. Sharing therefore works on two levels, and this
    // switch affects only the upper one.
    m_testFactory->sharing = false;
    const boost::intrusive_ptr<IMesh> own = geometry("quad");
    EXPECT_NE(own->getMeshBuffer(0), first->getMeshBuffer(0));
    EXPECT_EQ(own->getMeshBuffer(0)->primitiveStream.IndexBuffer, first->getMeshBuffer(0)->primitiveStream.IndexBuffer);
    EXPECT_EQ(own->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer,
              first->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer);

    // A clone shares buffers and materials but not the id.
    own->setMaterial(0, video::CMaterial::allocate(nullRenderer(*m_recording, false)), nullptr);
    const boost::intrusive_ptr<scene::IMesh> clone = own->clone();
    EXPECT_EQ(clone->getMeshBuffer(0), own->getMeshBuffer(0));
    EXPECT_EQ(clone->getMaterial(0), own->getMaterial(0));
    EXPECT_STREQ(static_cast<IMesh*>(clone.get())->getObjectUID().c_str(), "");
}

TEST_F(MeshBufferTest, TheLastConfigurationAppliedWins)
{
    // Sharing is off so that each construction builds a mesh buffer anew and applies the current
    // configuration to the hardware buffers, which stay the same.
    m_testFactory->sharing = false;
    m_testFactory->vertexConfig = {video::EBU_STATIC, true, false};
    m_testFactory->indexConfig = {video::EBU_STATIC, false, false};
    const boost::intrusive_ptr<IMesh> first = geometry("quad");
    const boost::intrusive_ptr<video::IBuffer> vertices =
        first->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer;
    const boost::intrusive_ptr<video::IBuffer> indices = first->getMeshBuffer(0)->primitiveStream.IndexBuffer;
    // The second member of a configuration asks for the bind. It is true for the vertices, which
    // record one, and false for the indices, which record none.
    EXPECT_EQ(recorded(vertices)->calls, (std::vector<std::string>{"bind"}));
    EXPECT_TRUE(recorded(indices)->calls.empty());

    m_testFactory->vertexConfig = {video::EBU_DYNAMIC, true, false};
    const boost::intrusive_ptr<IMesh> second = geometry("quad");
    EXPECT_EQ(vertices->getUsage(), video::EBU_DYNAMIC);
    // The list runs on from the first construction. The buffer was already bound as static, so the
    // change to dynamic unbinds it and binds it again.
    EXPECT_EQ(recorded(vertices)->calls, (std::vector<std::string>{"bind", "unbind", "bind"}));
    // Usage 4 never binds, even when asked to.
    m_testFactory->indexConfig = {4, true, false};
    const boost::intrusive_ptr<IMesh> third = geometry("quad");
    EXPECT_TRUE(recorded(indices)->calls.empty());
}

// The quad's texture coordinate of vertex 1 and its six indices, read through
// the mesh buffer.
void expectQuadData(const scene::CMeshBuffer& buffer)
{
    const video::SVertexStream* uv = buffer.vertexStreams->getStream(video::EVA_TEXCOORD0);
    // In a helper, ASSERT leaves only the helper, which is enough to keep the copy below from
    // reading through null.
    ASSERT_NE(uv->Buffer->getData(), nullptr);
    float coords[2];
    std::memcpy(coords, static_cast<const std::uint8_t*>(uv->Buffer->getData()) + 20 + 12, sizeof(coords));
    EXPECT_EQ(coords[0], 1.0f);
    EXPECT_EQ(coords[1], 1.0f);
    const video::IBuffer* index = buffer.primitiveStream.IndexBuffer.get();
    ASSERT_NE(index->getData(), nullptr);
    // Two triangles of 16-bit indices, 12 bytes in all, sharing the edge from vertex 0 to vertex
    // 2.
    std::uint16_t indices[6];
    std::memcpy(indices, index->getData(), sizeof(indices));
    EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 6), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
}

// Freeing a removable segment must not leave the buffers made over its data
// pointing into freed memory (ASan reads the freed segment otherwise).
TEST_F(MeshBufferTest, BuffersOverAFreedSegmentKeepTheirData)
{
    addFixture("segments-mesh.bdae", "data/segments-mesh.bdae");
    const CColladaDatabase db("data/segments-mesh.bdae", m_testFactory.get());
    ASSERT_TRUE(db.isValid());
    const boost::intrusive_ptr<IMesh> mesh = db.constructGeometry(m_recording.get(), "quad");
    ASSERT_NE(mesh, nullptr);
    const boost::intrusive_ptr<scene::CMeshBuffer> buffer = mesh->getMeshBuffer(0);
    ASSERT_NE(buffer, nullptr);
    const video::IBuffer* vertices = buffer->vertexStreams->getStream(video::EVA_TEXCOORD0)->Buffer.get();
    // The address is remembered so that a later comparison shows whether the buffer still reads
    // from the image or has moved to a copy.
    const void* inImage = vertices->getData();

    // Another kind's segment: the geometry's buffers are not touched.
    CLogCatcher log;
    db.getResFile()->releaseRemovableBuffer(2);
    EXPECT_EQ(vertices->getData(), inImage);
    EXPECT_FALSE(vertices->hasFlags(video::EBF_OWNS_DATA));

    // This segment holds the geometry's data. Both buffers have no copy in the driver, so they
    // must take their own before the memory goes: the address changes and the ownership flag
    // appears.
    db.getResFile()->releaseRemovableBuffer(1);
    EXPECT_TRUE(log.contains("Buffer released is not in VRAM"));
    EXPECT_NE(vertices->getData(), inImage);
    EXPECT_TRUE(vertices->hasFlags(video::EBF_OWNS_DATA));
    EXPECT_TRUE(buffer->primitiveStream.IndexBuffer->hasFlags(video::EBF_OWNS_DATA));
    expectQuadData(*buffer);
}

// A buffer the driver holds a current copy of gives up its client data.
TEST_F(MeshBufferTest, ABufferInVideoMemoryDropsItsClientData)
{
    addFixture("segments-mesh.bdae", "data/segments-mesh.bdae");
    // Set before construction, because that is when it is applied. The bind it asks for gives the
    // buffer the driver object asserted below, without which the release would make a copy
    // instead.
    m_testFactory->vertexConfig = SBufferConfig{0, true, false};
    const CColladaDatabase db("data/segments-mesh.bdae", m_testFactory.get());
    const boost::intrusive_ptr<IMesh> mesh = db.constructGeometry(m_recording.get(), "quad");
    ASSERT_NE(mesh, nullptr);
    const video::IBuffer* vertices =
        mesh->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer.get();
    ASSERT_TRUE(vertices->hasFlags(video::EBF_DRIVER_OBJECT));
    const std::uint32_t size = vertices->getSize();
    db.getResFile()->releaseRemovableBuffer(1);
    EXPECT_EQ(vertices->getData(), nullptr);
    // The size outlives the client data, so null data does not mean an empty buffer.
    EXPECT_EQ(vertices->getSize(), size);
}

// A mesh held past the unload of its database keeps no pointer into the
// freed image: its client buffers are emptied.
TEST_F(MeshBufferTest, AMeshHeldPastItsDatabaseKeepsNoPointerIntoTheImage)
{
    boost::intrusive_ptr<IMesh> mesh = geometry("quad");
    const boost::intrusive_ptr<video::IBuffer> vertices =
        mesh->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer;
    ASSERT_NE(vertices->getData(), nullptr);
    // The fixture's database and then the mesh are let go, leaving only the vertex buffer held by
    // the test.
    m_db = CColladaDatabase();
    mesh = nullptr;
    // Confirms that the manager no longer has the file, so the buffer is examined after the image
    // has really gone.
    ASSERT_EQ(m_manager->get("data/construct.bdae", false), nullptr);
    EXPECT_EQ(vertices->getData(), nullptr);
    // Here the size drops to 0 too, unlike a buffer in video memory, because no copy of the data
    // is left anywhere.
    EXPECT_EQ(vertices->getSize(), 0u);
}

} // namespace
} // namespace travik::collada::test
