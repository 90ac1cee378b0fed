/*
 * Checks what a driver does around drawing: when a draw call or a flush is really issued, what
 * options, features and counters report, and how process buffers are handed out and taken back. A
 * driver that counts its calls stands in for a real one, and most tests with vertex data share a
 * small mesh of 16 vertices. getProcessBuffer points the chosen streams at a buffer for a vertex
 * range, kept in a binding or borrowed from the driver's pool, and releaseProcessBuffer undoes
 * that. Bindings are plain pointers, so the tests delete them.
 */
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/CVertexStreams.h"

#include <gtest/gtest.h>

#include <memory>

namespace travik::video::test
{
namespace
{

// Two vectors of three floats, 24 bytes per vertex with the normal at offset 12. The sizes and
// offsets expected below rest on this layout.
const std::uint32_t PositionNormal = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_NORMAL);

// Builds 16 zeroed vertices of 28 bytes: 12 for the position, 12 for the normal and 4 for the
// colour. The colour is there so that tests can ask for position and normal and see that the third
// stream is left alone.
boost::intrusive_ptr<CVertexStreams> meshStreams()
{
    const std::uint32_t all = PositionNormal | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(all);
    std::uint8_t* bytes = new std::uint8_t[28 * 16]();
    CNullDriver::CBuffer* buffer = new CNullDriver::CBuffer(EBT_VERTEX, EBU_STATIC, 28 * 16, bytes, true);
    set->setupStreams(buffer, all);
    return set;
}

CPrimitiveStream primitives(std::uint32_t indexCount)
{
    CPrimitiveStream stream;
    stream.IndexCount = indexCount;
    return stream;
}

// An index count of 0 must not reach the driver's draw, with batching on or off. With batching on
// and no baker to collect the geometry, six indices are drawn at once instead of being lost.
TEST(DriverDraw, EmptyStreamsDrawNothingAndBatchingWithoutBakerDrawsDirect)
{
    CCountingDriver driver;
    boost::intrusive_ptr<CVertexStreams> streams = meshStreams();
    for (const bool batching : {false, true})
    {
        SCOPED_TRACE(batching);
        driver.setOption(EVDO_BATCHING, batching);
        driver.draws = 0;
        driver.draw(*streams, primitives(0), nullptr, nullptr);
        EXPECT_EQ(driver.draws, 0);
        driver.draw(*streams, primitives(6), nullptr, nullptr);
        EXPECT_EQ(driver.draws, 1);
    }
}

// The limit is inclusive: 65535 passes silently, 65536 fails with one error. Without the override,
// even the largest 32-bit count passes.
TEST(DriverDraw, PrimitiveCountCheck)
{
    class CLimitedDriver : public CCountingDriver
    {
    public:
        std::uint32_t getMaximalPrimitiveCount() const override { return 65535; }
    } driver;
    ::travik::test::CLogCatcher log;
    EXPECT_TRUE(driver.checkPrimitiveCount(65535));
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(driver.checkPrimitiveCount(65536));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].text, "Could not draw triangles, too many primitives(65536), maxium is 65535.");
    EXPECT_EQ(log.entries[0].level, ELL_ERROR);
    EXPECT_TRUE(CCountingDriver().checkPrimitiveCount(0xFFFFFFFFu));
}

// Turning batching off flushes what was collected, while turning it on, or turning another option
// off, does not.
TEST(DriverOptions, BatchingOffFlushesAndScopesRestore)
{
    CCountingDriver driver;
    EXPECT_EQ(driver.getOptions(), static_cast<std::uint32_t>(EVDO_GENERATE_MIPMAPS));
    driver.setOption(EVDO_BATCHING, true);
    EXPECT_EQ(driver.flushes, 0);
    driver.setOption(EVDO_BATCHING, false);
    EXPECT_EQ(driver.flushes, 1);
    driver.setOption(EVDO_TEXTURE_WARMUP, false);
    EXPECT_EQ(driver.flushes, 1);

    {
        // The two scopes end in reverse order. Batching goes back to off first, and that restore
        // flushes like a direct call, which takes the count from 1 to 2.
        SScopedDriverOption off(&driver, EVDO_GENERATE_MIPMAPS, false);
        EXPECT_FALSE(driver.hasOption(EVDO_GENERATE_MIPMAPS));
        SScopedDriverOption on(&driver, EVDO_BATCHING, true);
        EXPECT_TRUE(driver.hasOption(EVDO_BATCHING));
    }
    EXPECT_TRUE(driver.hasOption(EVDO_GENERATE_MIPMAPS));
    EXPECT_FALSE(driver.hasOption(EVDO_BATCHING));
    EXPECT_EQ(driver.flushes, 2);
}

TEST(DriverFeatures, OnlyTwoDimensionalTexturesByDefault)
{
    CCountingDriver driver;
    for (std::uint32_t feature = 0; feature < EVDF_COUNT; ++feature)
    {
        EXPECT_EQ(driver.queryFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(feature)), feature == EVDF_TEXTURE_2D);
    }
    EXPECT_FALSE(driver.queryFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(40)));
}

TEST(DriverStatistics, CountersPerFrame)
{
    CCountingDriver driver;
    EXPECT_EQ(driver.getFPS(), 60u);
    EXPECT_EQ(driver.getFrameStamp(), 0u);
    // The qualified calls bypass virtual dispatch, so the counting of IVideoDriver itself is
    // tested, not an override in a derived driver.
    driver.IVideoDriver::beginScene();
    driver.IVideoDriver::beginScene();
    EXPECT_EQ(driver.getFrameStamp(), 2u);
    EXPECT_TRUE(driver.IVideoDriver::endScene());
    EXPECT_EQ(driver.getPrimitiveCountDrawn(0), 0u);
    EXPECT_EQ(driver.getPrimitiveCountDrawn(7), 0u);
}

// The slot is filled when it is null and returned untouched afterwards, so a second call neither
// leaks nor replaces the binding. A new binding has no buffer yet.
TEST(DriverBindings, EnsureCreatesOnce)
{
    CCountingDriver driver;
    CDriverBinding* slot = nullptr;
    CDriverBinding* binding = driver.ensureBinding(&slot);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(slot, binding);
    EXPECT_EQ(binding->Driver, &driver);
    EXPECT_EQ(binding->Buffer, nullptr);
    EXPECT_EQ(driver.ensureBinding(&slot), binding);
    delete binding;
}

// The end of a range is exclusive: 2 to 6 is four vertices, 96 bytes. The last argument decides
// whether the binding may be changed. With false a different range is just reported and the old
// one stays; with true the same buffer object is resized, so createdBuffers grows by one over the
// whole test.
TEST(ProcessBuffers, BindingKeepsItsRange)
{
    CCountingDriver driver;
    boost::intrusive_ptr<CVertexStreams> streams = meshStreams();
    CDriverBinding* binding = nullptr;
    const int before = driver.createdBuffers;

    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 2, 6, PositionNormal, *streams, &binding, true), EDAR_OK);
    ASSERT_NE(binding, nullptr);
    ASSERT_NE(binding->Buffer, nullptr);
    IBuffer* first = binding->Buffer.get();
    EXPECT_EQ(first->getSize(), 4u * 24u);
    EXPECT_EQ(binding->Stride, 24);
    EXPECT_EQ(streams->getStream(EVA_NORMAL)->Buffer, first);
    // Vertex 2 lies at the start of the buffer, so the offset is moved back by 2 * 24 bytes. It
    // wraps below zero as an unsigned number, and adding 48 for vertex 2 wraps it back to 12.
    // Indices of the mesh therefore stay valid without renumbering.
    EXPECT_EQ(streams->getStream(EVA_NORMAL)->Offset, 12u - 48u);

    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 2, 6, PositionNormal, *streams, &binding, false), EDAR_OK);
    EXPECT_EQ(binding->Buffer.get(), first);
    EXPECT_EQ(driver.createdBuffers, before + 1);

    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 0, 3, PositionNormal, *streams, &binding, false),
              EDAR_RANGE_CHANGED);
    EXPECT_EQ(binding->FirstVertex, 2u);
    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 0, 3, PositionNormal, *streams, &binding, true), EDAR_OK);
    EXPECT_EQ(binding->Buffer.get(), first);
    EXPECT_EQ(first->getSize(), 3u * 24u);
    EXPECT_EQ(driver.createdBuffers, before + 1);

    // An empty range leaves the binding without a buffer.
    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 3, 3, PositionNormal, *streams, &binding, true),
              EDAR_UNAVAILABLE);
    EXPECT_EQ(binding->Buffer, nullptr);
    // Without a buffer, a call that may not change the binding has nothing to offer, even for a
    // range that worked before.
    EXPECT_EQ(driver.getProcessBuffer(EPBT_BINDING, 0, 3, PositionNormal, *streams, &binding, false),
              EDAR_UNAVAILABLE);
    delete binding;
}

// Ranges from files: a reversed one, or one whose bytes wrap 32 bits (2^30
// vertices of 24 bytes are 6 x 2^32 bytes, which wrap to none), gets no
// buffer, where a wrapped size would leave streams over a buffer far too
// small for their vertices.
TEST(ProcessBuffers, RangesWhoseBytesDoNotFit32BitsGetNoBuffer)
{
    struct Case
    {
        const char* name;
        E_PROCESS_BUFFER_TYPE type;
        std::uint32_t first;
        std::uint32_t end;
    };
    // The third case needs just 24 bytes, but its first vertex would start at 0x6000000 * 24 =
    // 0x90000000, past 2^31. So the start of a range is checked as well as its size.
    const Case cases[] = {
        {"binding, bytes wrap", EPBT_BINDING, 0, 1u << 30},
        {"binding, reversed", EPBT_BINDING, 6, 2},
        {"binding, first offset past 2^31", EPBT_BINDING, 0x6000000, 0x6000001},
        {"scratch, bytes wrap", EPBT_SCRATCH, 0, 1u << 30},
        {"scratch, reversed", EPBT_SCRATCH, 6, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCountingDriver driver;
        // Fills the scratch pool with one buffer. The count at the end of the loop shows that a
        // refused request did not take it.
        driver.initImplementationDependentData();
        boost::intrusive_ptr<CVertexStreams> streams = meshStreams();
        CDriverBinding* binding = nullptr;
        EXPECT_EQ(driver.getProcessBuffer(c.type, c.first, c.end, PositionNormal, *streams,
                                          c.type == EPBT_BINDING ? &binding : nullptr, true),
                  EDAR_UNAVAILABLE);
        if (binding != nullptr)
        {
            EXPECT_EQ(binding->Buffer, nullptr);
        }
        EXPECT_EQ(driver.getProcessBufferPoolSize(), 1u);
        delete binding;
    }
}

TEST(ProcessBuffers, ScratchBuffersComeFromThePoolAndGoBack)
{
    CCountingDriver driver;
    driver.initImplementationDependentData();
    ASSERT_EQ(driver.getProcessBufferPoolSize(), 1u);
    boost::intrusive_ptr<CVertexStreams> streams = meshStreams();

    // An empty range or an empty attribute mask needs no buffer. That is a result of its own,
    // apart from EDAR_UNAVAILABLE, and the pool stays full.
    EXPECT_EQ(driver.getProcessBuffer(EPBT_SCRATCH, 4, 4, PositionNormal, *streams, nullptr, true),
              EDAR_NO_BUFFER);
    EXPECT_EQ(driver.getProcessBuffer(EPBT_SCRATCH, 0, 4, 0, *streams, nullptr, true), EDAR_NO_BUFFER);
    EXPECT_EQ(driver.getProcessBufferPoolSize(), 1u);

    EXPECT_EQ(driver.getProcessBuffer(EPBT_SCRATCH, 2, 5, PositionNormal, *streams, nullptr, true), EDAR_OK);
    EXPECT_EQ(driver.getProcessBufferPoolSize(), 0u);
    boost::intrusive_ptr<IBuffer> scratch = streams->getStream(EVA_POSITION)->Buffer;
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->getSize(), 3u * 24u);
    // The buffer object only points at scratch memory and does not own it, so it can be emptied
    // and reused.
    EXPECT_FALSE(scratch->hasFlags(EBF_OWNS_DATA));
    EXPECT_EQ(streams->getStream(EVA_NORMAL)->Buffer, scratch);
    EXPECT_NE(streams->getStream(EVA_COLOR0)->Buffer, scratch);

    // Vertex 2 lies at the start of the scratch memory.
    auto* position = streams->getStream(EVA_POSITION)->mapBuffer<core::vector3d<float>>(EBMA_WRITE);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(position) + 2 * 24, scratch->getData());
    streams->getStream(EVA_POSITION)->unmapBuffer();

    // An empty mask releases nothing. The next call passes the attributes that were requested, and
    // only then does the buffer return to the pool, without size or data, and the streams lose it.
    driver.releaseProcessBuffer(EPBT_SCRATCH, streams, 2, 0, nullptr);
    EXPECT_EQ(driver.getProcessBufferPoolSize(), 0u);
    driver.releaseProcessBuffer(EPBT_SCRATCH, streams, 2, PositionNormal, nullptr);
    EXPECT_EQ(driver.getProcessBufferPoolSize(), 1u);
    EXPECT_EQ(streams->getStream(EVA_POSITION)->Buffer, nullptr);
    EXPECT_EQ(scratch->getSize(), 0u);
    EXPECT_EQ(scratch->getData(), nullptr);

    // A binding that already holds data gets no scratch buffer.
    CDriverBinding* binding = nullptr;
    driver.getProcessBuffer(EPBT_BINDING, 0, 2, PositionNormal, *streams, &binding, true);
    EXPECT_EQ(driver.getProcessBuffer(EPBT_SCRATCH, 0, 2, PositionNormal, *streams, &binding, true),
              EDAR_UNAVAILABLE);
    delete binding;
}

TEST(ProcessBuffers, BindingReleaseEmptiesTheBuffer)
{
    CCountingDriver driver;
    boost::intrusive_ptr<CVertexStreams> streams = meshStreams();
    CDriverBinding* binding = nullptr;
    driver.getProcessBuffer(EPBT_BINDING, 0, 4, PositionNormal, *streams, &binding, true);
    boost::intrusive_ptr<IBuffer> held = binding->Buffer;
    // Releasing detaches the streams and frees the contents, but the binding keeps the buffer
    // object for the next request, which fills the same one again.
    driver.releaseProcessBuffer(EPBT_BINDING, streams, 0, PositionNormal, binding);
    EXPECT_EQ(streams->getStream(EVA_POSITION)->Buffer, nullptr);
    EXPECT_EQ(binding->Buffer, held);
    EXPECT_EQ(held->getSize(), 0u);

    driver.getProcessBuffer(EPBT_BINDING, 0, 4, PositionNormal, *streams, &binding, true);
    EXPECT_EQ(held->getSize(), 4u * 24u);
    delete binding;
    // Deleting the binding empties the buffer even though the test still holds a reference to it.
    EXPECT_EQ(held->getSize(), 0u);
}

} // namespace
} // namespace travik::video::test
