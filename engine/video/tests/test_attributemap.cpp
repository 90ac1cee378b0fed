/*
 * Tests the table that maps vertex attributes to stream indices, and the binding code that points
 * streams at a buffer and detaches them again. The map tests build a small stream set, apply
 * redirections and compare whole tables. The binding tests follow one buffer through assignment
 * and clearing, checking offsets, strides and reference counts at each stage, and then check when
 * destroying a binding makes the driver record a release.
 */
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CDriverBinding.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"

#include <gtest/gtest.h>

namespace travik::video::test
{
namespace
{

using Pair = CVertexAttributeMap::SAttributePair;

// Three streams, which the tests below expect at index 0 for the position, 1 for the texture
// coordinate and 2 for the colour.
boost::intrusive_ptr<CVertexStreams> positionTexColour()
{
    return CVertexStreams::allocate(getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) |
                                    getAttributeBit(EVA_COLOR0));
}

// Copies the full table, so a comparison also catches an entry that was changed by mistake, not
// just the ones a test names.
std::vector<std::uint8_t> entries(const CVertexAttributeMap& map)
{
    return std::vector<std::uint8_t>(map.getStreamIndices(), map.getStreamIndices() + EVA_COUNT);
}

// Attributes not listed are expected to have no stream; an empty list therefore describes a table
// without any mapping.
std::vector<std::uint8_t>
expectedEntries(std::initializer_list<std::pair<E_VERTEX_ATTRIBUTE, std::uint8_t>> set)
{
    std::vector<std::uint8_t> result(EVA_COUNT, CVertexAttributeMap::NoStream);
    for (const auto& [attribute, index] : set)
    {
        result[attribute] = index;
    }
    return result;
}

TEST(AttributeMap, FromAStreamSet)
{
    const CVertexAttributeMap map(positionTexColour());
    EXPECT_EQ(entries(map), expectedEntries({{EVA_POSITION, 0}, {EVA_TEXCOORD0, 1}, {EVA_COLOR0, 2}}));
    // A map on the stack starts with a count of zero, since no smart pointer holds it.
    EXPECT_EQ(map.getReferenceCount(), 0);
    EXPECT_EQ(map.getStreamIndex(EVA_NONE), CVertexAttributeMap::NoStream);

    // The braces are needed: with parentheses this line would declare a function instead of an
    // object. A null stream set is accepted and gives an empty table.
    const CVertexAttributeMap empty{boost::intrusive_ptr<CVertexStreams>()};
    EXPECT_EQ(entries(empty), expectedEntries({}));
}

TEST(AttributeMap, RedirectingPairs)
{
    boost::intrusive_ptr<CVertexStreams> set = positionTexColour();
    CVertexAttributeMap map(set);
    // A pair names the target first and the source second: TEXCOORD1 is made to read the stream of
    // TEXCOORD0, index 1.
    const Pair second[] = {{EVA_TEXCOORD1, EVA_TEXCOORD0}};
    map.set(set, 1, second, false);
    EXPECT_EQ(map.getStreamIndex(EVA_TEXCOORD1), 1);

    // Sorted lookups start at the previous hit, so a lower source is missed.
    CVertexAttributeMap sorted(set);
    // COLOR0 is found at index 2, so a sorted search for TEXCOORD0 begins there and never sees
    // index 1. Sorted mode therefore needs sources in ascending stream order; the unsorted search
    // finds both.
    const Pair backwards[] = {{EVA_NORMAL, EVA_COLOR0}, {EVA_TEXCOORD3, EVA_TEXCOORD0}};
    sorted.set(set, 2, backwards, true);
    EXPECT_EQ(sorted.getStreamIndex(EVA_NORMAL), 2);
    EXPECT_EQ(sorted.getStreamIndex(EVA_TEXCOORD3), CVertexAttributeMap::NoStream);
    CVertexAttributeMap unsorted(set);
    unsorted.set(set, 2, backwards, false);
    EXPECT_EQ(unsorted.getStreamIndex(EVA_TEXCOORD3), 1);

    // Absent sources and targets outside the table change nothing.
    const Pair ignored[] = {{EVA_POSITION, EVA_NORMAL}, {200, EVA_POSITION}};
    // Built from pairs, the map starts empty and does not take over the set's own indices, which
    // is why even the position has no stream here.
    const CVertexAttributeMap built(set, 2, ignored, false);
    EXPECT_EQ(entries(built), expectedEntries({}));
}

TEST(AttributeMap, CopiesAndSharing)
{
    boost::intrusive_ptr<CVertexAttributeMap> shared = new CVertexAttributeMap(positionTexColour());
    boost::intrusive_ptr<CVertexAttributeMap> other = shared;
    EXPECT_EQ(shared->getReferenceCount(), 2);
    const CVertexAttributeMap copy(*shared);
    // Copying takes the table but not the count, because the copy has no holders of its own.
    EXPECT_EQ(copy.getReferenceCount(), 0);
    EXPECT_EQ(entries(copy), entries(*shared));

    std::uint8_t table[EVA_COUNT];
    std::fill(std::begin(table), std::end(table), 4);
    *other = CVertexAttributeMap(table);
    // Assigning through one pointer replaces the contents and leaves the count alone; otherwise
    // the two holders would no longer match it. Both see the new table.
    EXPECT_EQ(shared->getReferenceCount(), 2);
    EXPECT_EQ(shared->getStreamIndex(EVA_SKIN_INDICES), 4);
}

TEST(DriverBinding, StridesAssignAndClear)
{
    const std::uint32_t all = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_TEXCOORD0) |
                              getAttributeBit(EVA_NORMAL) | getAttributeBit(EVA_COLOR0);
    boost::intrusive_ptr<CVertexStreams> set = CVertexStreams::allocate(all);
    boost::intrusive_ptr<IBuffer> mesh = makeBuffer(512);
    set->setupStreams(mesh, all);
    const std::uint32_t mask = getAttributeBit(EVA_POSITION) | getAttributeBit(EVA_COLOR0);
    // Returns the packed size of the masked attributes, 12 + 4 = 16, and rewrites their offsets to
    // match: position at 0, colour at 12. Strides stay at 36 and streams outside the mask are
    // untouched.
    EXPECT_EQ(detail::getStrides(mask, *set), 16);
    EXPECT_EQ(set->getStream(EVA_POSITION)->Offset, 0u);
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Offset, 12u);
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Stride, 36);
    EXPECT_EQ(set->getStream(EVA_TEXCOORD0)->Offset, 12u);

    boost::intrusive_ptr<IBuffer> process = makeBuffer(160);
    detail::assignBuffer(process, 16, -160, mask, *set);
    EXPECT_EQ(set->getStream(EVA_POSITION)->Buffer, process);
    // The negative base is added to the packed offset in unsigned arithmetic, so the result wraps
    // around; the expected value is written to wrap the same way.
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Offset, 12u - 160u);
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Stride, 16);
    EXPECT_EQ(set->getStream(EVA_NORMAL)->Buffer, mesh);
    // The normal still reads from the mesh while the masked streams read from the new buffer, so
    // the set no longer counts as homogeneous.
    EXPECT_FALSE(set->Flags & CVertexStreams::EVSF_HOMOGENEOUS);
    // One reference is the local pointer, the other two belong to the position and colour streams.
    EXPECT_EQ(process->getReferenceCount(), 3);

    boost::intrusive_ptr<IBuffer> returned = detail::clearBuffer(10, mask, *set);
    EXPECT_EQ(returned, process);
    EXPECT_EQ(set->getStream(EVA_POSITION)->Buffer, nullptr);
    // Clearing moves the offsets down by the 10 vertices given, at the old stride of 16: -160 -
    // 160 = -320. The stride has to be read before it is set to 0.
    EXPECT_EQ(set->getStream(EVA_POSITION)->Offset, static_cast<std::uint32_t>(-320));
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Offset, 12u - 320u);
    EXPECT_EQ(set->getStream(EVA_COLOR0)->Stride, 0);
    // Both stream references are gone; the local pointer and the returned one remain.
    EXPECT_EQ(process->getReferenceCount(), 2);
}

TEST(DriverBinding, Lifecycle)
{
    CRecordingDriver driver;
    {
        CDriverBinding binding(&driver);
        EXPECT_EQ(binding.Driver, &driver);
        EXPECT_EQ(binding.Buffer, nullptr);
        EXPECT_EQ(binding.BatchSource, nullptr);
        EXPECT_EQ(binding.BatchIndex, 0u);
        boost::intrusive_ptr<IBuffer> allocator = binding.getNewAllocator(&driver);
        ASSERT_NE(allocator, nullptr);
        EXPECT_EQ(allocator->getType(), EBT_VERTEX);
        EXPECT_EQ(allocator->getUsage(), EBU_CLIENT_ONLY);
        EXPECT_EQ(allocator->getSize(), 0u);
        EXPECT_EQ(allocator->getFlags(), EBF_OWNS_DATA);
        EXPECT_EQ(driver.createdBuffers, 1);
    }
    // The allocator was handed out but not stored in the binding, so its destructor had no buffer
    // to release and did not call on the driver.
    EXPECT_TRUE(driver.releases.empty());

    auto* binding = new CDriverBinding(&driver);
    binding->Buffer = binding->getNewAllocator(&driver);
    // Once a buffer is stored, the same one is handed out again, which keeps the creation count at
    // 2.
    EXPECT_EQ(binding->getNewAllocator(&driver), binding->Buffer);
    EXPECT_EQ(driver.createdBuffers, 2);
    delete binding;
    ASSERT_EQ(driver.releases.size(), 1u);
    EXPECT_EQ(driver.releases[0].type, EPBT_BINDING);
    // A release from the destructor concerns the binding alone: no streams, no first vertex and an
    // empty attribute mask.
    EXPECT_FALSE(driver.releases[0].withStreams);
    EXPECT_EQ(driver.releases[0].firstVertex, 0u);
    EXPECT_EQ(driver.releases[0].attributeMask, 0u);
    EXPECT_EQ(driver.releases[0].binding, binding);
}

} // namespace
} // namespace travik::video::test
