/*
 * Pins down the buffer's state machine: which copy of the data a mapping returns, which flags each
 * operation sets or clears, and who frees the memory. A recording buffer stands in for a driver,
 * keeping its own copy of the bytes and a list of the map, unmap and unbind calls it receives. Two
 * tables cover mapping and reset case by case, each bringing a new buffer into a starting state,
 * performing one operation and comparing the complete flag byte. The remaining tests cover
 * nesting, copying, cloning, usage changes, scoped mappings and display names.
 */
#include "engine/core/coreUtil.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/Refusal.h"
#include "engine/video/IBuffer.h"

#include <gtest/gtest.h>

#include <functional>

namespace travik::video::test
{
namespace
{

// Short forms that keep the table rows readable. Flags are compared as a whole byte, so a flag
// left out of a row is expected to be clear.
constexpr std::uint8_t O = EBF_OWNS_DATA;
constexpr std::uint8_t D = EBF_DIRTY;
constexpr std::uint8_t S = EBF_STALE;
constexpr std::uint8_t X = EBF_DRIVER_OBJECT;
constexpr std::uint8_t M = EBF_DRIVER_MAPPED;

// Packs a mapping state as the buffer stores it: the nesting count in the low five bits, the
// access kind above them. The count can thus reach 31; 32 would spill into the kind.
constexpr std::uint8_t state(std::uint8_t count, E_BUFFER_MAP_ACCESS kind)
{
    return static_cast<std::uint8_t>(count | (kind << 5));
}

// Gives the buffer a driver object and uploads the data: it ends up clean, with the client copy
// still present.
void bound(CRecordingBuffer& b)
{
    b.bindImpl(false);
}

// As above, but the client copy is dropped after the upload, so getData() is null and the driver
// holds the sole copy.
void released(CRecordingBuffer& b)
{
    b.bindImpl(true);
}

// Writing to the client copy after the upload makes it the newer one, so the buffer is dirty while
// its driver object still exists.
void boundThenWritten(CRecordingBuffer& b)
{
    b.bindImpl(false);
    b.map(EBMA_WRITE_CLIENT);
    b.unmap();
}

// The reverse case: the driver's copy is filled with 7 and is now newer than the client copy,
// which becomes stale.
void boundThenStale(CRecordingBuffer& b)
{
    b.bindImpl(false);
    b.changeDriverCopy(7);
}

// Leaves neither client memory nor a driver object, so there is nothing a mapping could return.
void emptied(CRecordingBuffer& b)
{
    b.reset(0, nullptr, true);
}

// Where the mapped pointer is expected to lead: the client copy, the driver's copy or nowhere.
enum class EWhere
{
    Client,
    Driver,
    Null
};

// One row of the mapping table. The setup runs first and its driver calls are discarded, so the
// list of calls holds what the mapping itself caused.
struct SMapCase
{
    const char* name;
    E_BUFFER_USAGE usage;
    std::function<void(CRecordingBuffer&)> setup;
    std::function<const void*(CRecordingBuffer&)> map;
    EWhere where;
    std::uint8_t flags;
    std::uint8_t mappingState;
    std::vector<std::string> calls;
};

std::function<const void*(CRecordingBuffer&)> write(E_BUFFER_MAP_ACCESS access)
{
    return [access](CRecordingBuffer& b) { return static_cast<const void*>(b.map(access)); };
}

// The const view selects the read overload of map; called on the plain reference, the write
// overload would be considered instead.
std::function<const void*(CRecordingBuffer&)> read(E_BUFFER_READ_MAP_ACCESS access)
{
    return [access](CRecordingBuffer& b) { return std::as_const(b).map(access); };
}

TEST(Buffer, MappingTable)
{
    // Leaves the buffer as constructed: owned and dirty, or just owned when the usage is client
    // only.
    const auto none = [](CRecordingBuffer&) {};
    // Writes go to the driver's copy once it exists, unless a client kind is asked for; writing
    // the client copy sets the dirty flag, except for client-only usage. A read kind passed to the
    // write overload is widened to include writing. Reads prefer a clean driver copy, but take the
    // client copy when that is newer. A stale client copy is refreshed first, hence "map0"
    // followed by "unmap". When the client copy was released, even client kinds fall back to the
    // driver and the state records the plain kind.
    const std::vector<SMapCase> cases = {
        {"write, no driver object",
         EBU_STATIC,
         none,
         write(EBMA_WRITE),
         EWhere::Client,
         O | D,
         state(1, EBMA_WRITE),
         {}},
        {"write, client only",
         EBU_CLIENT_ONLY,
         none,
         write(EBMA_WRITE),
         EWhere::Client,
         O,
         state(1, EBMA_WRITE),
         {}},
        {"write, bound",
         EBU_STATIC,
         bound,
         write(EBMA_WRITE),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_WRITE),
         {"map2"}},
        {"read-write, bound",
         EBU_STATIC,
         bound,
         write(EBMA_READ_WRITE),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_READ_WRITE),
         {"map3"}},
        {"read kind as write, bound",
         EBU_STATIC,
         bound,
         write(EBMA_READ),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_WRITE),
         {"map2"}},
        {"read-client kind as write, bound",
         EBU_STATIC,
         bound,
         write(EBMA_READ_CLIENT),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_READ_WRITE),
         {"map3"}},
        {"write client, bound",
         EBU_DYNAMIC,
         bound,
         write(EBMA_WRITE_CLIENT),
         EWhere::Client,
         O | D | X,
         state(1, EBMA_WRITE_CLIENT),
         {}},
        {"read-write client, bound",
         EBU_STREAM,
         bound,
         write(EBMA_READ_WRITE_CLIENT),
         EWhere::Client,
         O | D | X,
         state(1, EBMA_READ_WRITE_CLIENT),
         {}},
        {"write client, client copy released",
         EBU_STATIC,
         released,
         write(EBMA_WRITE_CLIENT),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_WRITE),
         {"map2"}},
        {"write, nothing to map", EBU_STATIC, emptied, write(EBMA_WRITE), EWhere::Null, O | D, 0, {}},
        {"read, nothing to map", EBU_STATIC, emptied, read(EBRMA_READ_CLIENT), EWhere::Null, O | D, 0, {}},
        {"read, no driver object",
         EBU_STATIC,
         none,
         read(EBRMA_READ),
         EWhere::Client,
         O | D,
         state(1, EBMA_READ),
         {}},
        {"read, bound and clean",
         EBU_STATIC,
         bound,
         read(EBRMA_READ),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_READ),
         {"map0"}},
        {"read, bound and dirty",
         EBU_STATIC,
         boundThenWritten,
         read(EBRMA_READ),
         EWhere::Client,
         O | D | X,
         state(1, EBMA_READ),
         {}},
        {"read client, stale",
         EBU_STATIC,
         boundThenStale,
         read(EBRMA_READ_CLIENT),
         EWhere::Client,
         O | X,
         state(1, EBMA_READ_CLIENT),
         {"map0", "unmap"}},
        {"read client, bound and clean",
         EBU_STATIC,
         bound,
         read(EBRMA_READ_CLIENT),
         EWhere::Client,
         O | X,
         state(1, EBMA_READ_CLIENT),
         {}},
        {"read client, client copy released",
         EBU_STATIC,
         released,
         read(EBRMA_READ_CLIENT),
         EWhere::Driver,
         O | X | M,
         state(1, EBMA_READ),
         {"map0"}},
        {"read client, client only",
         EBU_CLIENT_ONLY,
         none,
         read(EBRMA_READ_CLIENT),
         EWhere::Client,
         O,
         state(1, EBMA_READ_CLIENT),
         {}},
    };
    for (const SMapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(16, c.usage);
        c.setup(*b);
        // Drops what the setup recorded, such as its own unmap, so that it is not charged to the
        // mapping under test.
        b->calls.clear();
        const void* pointer = c.map(*b);
        switch (c.where)
        {
        case EWhere::Client:
            EXPECT_NE(pointer, nullptr);
            // The null check comes first because getData() may itself be null, and the comparison
            // alone would then pass.
            EXPECT_EQ(pointer, b->getData());
            break;
        case EWhere::Driver:
            EXPECT_EQ(pointer, b->driverCopy.data());
            break;
        case EWhere::Null:
            EXPECT_EQ(pointer, nullptr);
            break;
        }
        EXPECT_EQ(b->getFlags(), c.flags);
        EXPECT_EQ(b->getMappingState(), c.mappingState);
        EXPECT_EQ(b->calls, c.calls);
        // Called for the failed mappings too, where the count is already zero; unmapping must then
        // leave the state at 0. In the other rows it ends the single level and clears the
        // driver-mapped flag.
        b->unmap();
        EXPECT_EQ(b->getMappingState(), 0);
        EXPECT_FALSE(b->hasFlags(M));
    }
}

TEST(Buffer, ConstructionFlags)
{
    // Passing true hands this array to the buffer, which frees it, so the test must not delete it.
    auto* data = new std::uint8_t[100];
    boost::intrusive_ptr<CRecordingBuffer> owned =
        new CRecordingBuffer(EBT_VERTEX, EBU_STATIC, 100, data, true);
    EXPECT_EQ(owned->getFlags(), O | D);
    EXPECT_EQ(owned->getReferenceCount(), 1);

    std::uint8_t outside[100] = {};
    boost::intrusive_ptr<CRecordingBuffer> clientOnly =
        new CRecordingBuffer(EBT_INDEX, EBU_CLIENT_ONLY, 100, outside, false);
    // Neither flag applies: the memory belongs to the test, and a client-only buffer has no driver
    // copy that could be out of date.
    EXPECT_EQ(clientOnly->getFlags(), 0);

    boost::intrusive_ptr<CRecordingBuffer> empty =
        new CRecordingBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, true);
    // With no bytes there is nothing to upload, so the buffer does not start out dirty although
    // ownership was requested.
    EXPECT_EQ(empty->getFlags(), O);
    EXPECT_EQ(empty->getMappingState(), 0);
}

TEST(Buffer, StaleReadCopiesDriverContents)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(8);
    boundThenStale(*b);
    // Reading the stale client copy first brings the driver's bytes over, so the pointer shows 7
    // in all eight places rather than the values the buffer was made with.
    const auto* bytes = static_cast<const std::uint8_t*>(std::as_const(*b).map(EBRMA_READ_CLIENT));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), std::vector<std::uint8_t>(8, 7));
    b->unmap();
}

TEST(Buffer, NestedMappingsKeepTheFirstKind)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(16);
    bound(*b);
    b->calls.clear();
    void* first = b->map(EBMA_WRITE);
    // Asks for the client copy while the driver's is mapped. The open mapping decides: the same
    // pointer comes back and the state keeps the first kind, so the matching unmaps know what to
    // close.
    void* second = b->map(EBMA_WRITE_CLIENT);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, b->driverCopy.data());
    EXPECT_EQ(b->getMappingState(), state(2, EBMA_WRITE));
    b->unmap();
    // The inner unmap just lowers the count. The driver is told when the last level ends, since
    // unmapping earlier would invalidate the pointer still held by the outer level.
    EXPECT_EQ(b->calls, std::vector<std::string>{"map2"});
    EXPECT_EQ(b->getMappingState(), state(1, EBMA_WRITE));
    b->unmap();
    EXPECT_EQ(b->calls, (std::vector<std::string>{"map2", "unmap"}));
    EXPECT_EQ(b->getMappingState(), 0);

    // Nested client mappings hand out the client copy again.
    void* client = b->map(EBMA_WRITE_CLIENT);
    // On its own a plain read of this bound buffer could go to the driver; nested in a client
    // mapping it must return the client pointer.
    EXPECT_EQ(std::as_const(*b).map(EBRMA_READ), client);
    EXPECT_EQ(b->getMappingCount(), 2);
}

TEST(Buffer, NestingIsLimitedToThirtyOneLevels)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(4);
    // Fills the five-bit count completely, leaving no room for another level.
    for (int i = 0; i < IBuffer::MaxMappingCount; ++i)
    {
        ASSERT_NE(b->map(EBMA_WRITE_CLIENT), nullptr);
    }
    EXPECT_EQ(b->getMappingState(), state(31, EBMA_WRITE_CLIENT));
    // Both overloads refuse a 32nd level and leave the state as it was. Counting on would carry
    // into the bits of the access kind.
    EXPECT_REFUSED(b->map(EBMA_WRITE_CLIENT), b->getMappingState());
    EXPECT_REFUSED(std::as_const(*b).map(EBRMA_READ), b->getMappingState());
    EXPECT_EQ(b->getMappingState(), state(31, EBMA_WRITE_CLIENT));
    for (int i = 0; i < IBuffer::MaxMappingCount; ++i)
    {
        b->unmap();
    }
    EXPECT_EQ(b->getMappingState(), 0);
    // One unmap too many is ignored at zero; an underflow would turn the count into 31 and damage
    // the kind as well.
    b->unmap();
    EXPECT_EQ(b->getMappingState(), 0);
}

// Names the pointer given to reset and the one expected afterwards. Same means the block the
// buffer already holds.
enum class EData
{
    Null,
    Fresh,
    Same,
    Outside
};

// One row of the reset table: the starting state, the arguments for reset, and the data and flags
// expected afterwards.
struct SResetCase
{
    const char* name;
    bool ownedAtStart;
    E_BUFFER_USAGE usage;
    bool stale;
    std::uint32_t size;
    EData data;
    bool take;
    EData expectData;
    std::uint8_t expectFlags;
};

TEST(Buffer, ResetTable)
{
    static std::uint8_t outside[64];
    // A null pointer drops the client copy and clears stale; it sets dirty when the size changes,
    // 16 to 32, but not when it stays 16. New memory sets dirty unless the usage is client only,
    // and leaves a stale flag in place. Passing the current pointer again changes the size without
    // marking the data dirty. Size 0 sets dirty just where an owned copy is freed and the usage is
    // not client only.
    const std::vector<SResetCase> cases = {
        {"to 0 frees an owned copy", true, EBU_STATIC, false, 0, EData::Null, true, EData::Null, O | D | X},
        {"to 0 of memory not owned", false, EBU_STATIC, false, 0, EData::Null, false, EData::Null, O | X},
        {"to 0, client only", true, EBU_CLIENT_ONLY, false, 0, EData::Null, true, EData::Null, O | X},
        {"to 0 clears stale", true, EBU_STATIC, true, 0, EData::Null, true, EData::Null, O | D | X},
        {"null, same size", true, EBU_STATIC, false, 16, EData::Null, false, EData::Null, O | X},
        {"null, new size", true, EBU_STATIC, false, 32, EData::Null, false, EData::Null, O | D | X},
        {"null clears stale", true, EBU_STATIC, true, 16, EData::Null, true, EData::Null, O | X},
        {"new owned copy", true, EBU_STATIC, false, 16, EData::Fresh, true, EData::Fresh, O | D | X},
        {"new copy keeps stale", true, EBU_STATIC, true, 16, EData::Fresh, true, EData::Fresh, O | D | S | X},
        {"outside memory", true, EBU_STATIC, false, 16, EData::Outside, false, EData::Outside, D | X},
        {"outside memory, client only", true, EBU_CLIENT_ONLY, false, 16, EData::Outside, false,
         EData::Outside, X},
        {"same owned pointer", true, EBU_STATIC, false, 8, EData::Same, true, EData::Same, O | X},
        {"same pointer, ownership refused", false, EBU_STATIC, false, 8, EData::Same, false, EData::Same, X},
    };
    for (const SResetCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        boost::intrusive_ptr<CRecordingBuffer> b =
            c.ownedAtStart ? makeBuffer(16, c.usage)
                           : new CRecordingBuffer(EBT_VERTEX, c.usage, 16, outside, false);
        // Binding clears the dirty flag and creates the driver object, so a D in the expected
        // flags comes from reset, and X appears in each row.
        bound(*b);
        if (c.stale)
        {
            b->changeDriverCopy(1);
        }
        // Taken before the call, because reset may free this block or replace the pointer.
        void* before = b->getData();
        // Allocated just for rows that transfer ownership to the buffer, which then frees it.
        void* fresh = c.data == EData::Fresh ? new std::uint8_t[c.size] : nullptr;
        void* argument = c.data == EData::Fresh     ? fresh
                         : c.data == EData::Same    ? before
                         : c.data == EData::Outside ? outside
                                                    : nullptr;
        b->reset(c.size, argument, c.take);
        const void* expected = c.expectData == EData::Fresh     ? fresh
                               : c.expectData == EData::Same    ? before
                               : c.expectData == EData::Outside ? static_cast<void*>(outside)
                                                                : nullptr;
        EXPECT_EQ(b->getData(), expected);
        EXPECT_EQ(b->getSize(), c.size);
        EXPECT_EQ(b->getFlags(), c.expectFlags);
    }
}

TEST(Buffer, CopyDetachesFromOutsideMemory)
{
    std::uint8_t outside[4] = {1, 2, 3, 4};
    boost::intrusive_ptr<CRecordingBuffer> b = new CRecordingBuffer(EBT_INDEX, EBU_STATIC, 4, outside, false);
    // The buffer replaces the outside pointer with a block of its own and becomes its owner, so
    // the later change to outside[0] does not reach it.
    ASSERT_TRUE(b->copy());
    EXPECT_NE(b->getData(), static_cast<void*>(outside));
    EXPECT_TRUE(b->hasFlags(O));
    outside[0] = 9;
    EXPECT_EQ(static_cast<std::uint8_t*>(b->getData())[0], 1);
    // A buffer that already owns its data has nothing to detach from, so false means that no copy
    // was made, not that the data is unusable.
    EXPECT_FALSE(b->copy());

    boost::intrusive_ptr<CRecordingBuffer> empty =
        new CRecordingBuffer(EBT_INDEX, EBU_STATIC, 0, nullptr, false);
    EXPECT_FALSE(empty->copy());
    boost::intrusive_ptr<CRecordingBuffer> noClientCopy = makeBuffer(4);
    released(*noClientCopy);
    // There are no client bytes to duplicate, and copy does not fetch them from the driver: the
    // pointer stays null.
    EXPECT_FALSE(noClientCopy->copy());
    EXPECT_EQ(noClientCopy->getData(), nullptr);
}

TEST(Buffer, CloneOwnsAPrivateCopyOfOwnedData)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(12, EBU_DYNAMIC, EBT_INDEX);
    boost::intrusive_ptr<IBuffer> copy = b->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getData(), b->getData());
    EXPECT_TRUE(copy->hasFlags(O));
    EXPECT_EQ(copy->getType(), EBT_INDEX);
    EXPECT_EQ(copy->getUsage(), EBU_DYNAMIC);
    EXPECT_EQ(copy->getSize(), 12u);
    EXPECT_EQ(std::memcmp(copy->getData(), b->getData(), 12), 0);
    // Each buffer frees its own block exactly once (checked by the sanitizers).
    b = nullptr;
    // Read after the original is gone, which would fail if the two shared a block. Test buffers
    // are filled with their byte index, hence 11 at position 11.
    EXPECT_EQ(static_cast<std::uint8_t*>(copy->getData())[11], 11);
}

TEST(Buffer, CloneSharesMemoryItDoesNotOwn)
{
    std::uint8_t outside[6] = {};
    boost::intrusive_ptr<CRecordingBuffer> b =
        new CRecordingBuffer(EBT_VERTEX, EBU_STATIC, 6, outside, false);
    boost::intrusive_ptr<IBuffer> copy = b->clone();
    // Memory the buffer does not own is shared, not duplicated, so it has to outlive the clone as
    // well as the original.
    EXPECT_EQ(copy->getData(), static_cast<void*>(outside));
    EXPECT_FALSE(copy->hasFlags(O));
}

TEST(Buffer, SetUsage)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(8);
    bound(*b);
    b->calls.clear();
    // Setting the usage it already has must not cost the buffer its driver object.
    b->setUsage(EBU_STATIC);
    EXPECT_TRUE(b->calls.empty());
    EXPECT_EQ(b->getFlags(), O | X);

    b->setUsage(EBU_STREAM);
    // The driver object was made for the old usage, so a real change gives it up and marks the
    // data dirty for upload at the next binding.
    EXPECT_EQ(b->calls, std::vector<std::string>{"unbind"});
    EXPECT_EQ(b->getUsage(), EBU_STREAM);
    EXPECT_EQ(b->getFlags(), O | D);

    boost::intrusive_ptr<CRecordingBuffer> clientOnly = makeBuffer(8);
    bound(*clientOnly);
    // The driver's unbind marks the data dirty; the client-only usage then
    // adds nothing of its own.
    clientOnly->setUsage(EBU_CLIENT_ONLY);
    EXPECT_EQ(clientOnly->getUsage(), EBU_CLIENT_ONLY);
    EXPECT_FALSE(clientOnly->hasFlags(X));

    boost::intrusive_ptr<CRecordingBuffer> unbound = makeBuffer(8, EBU_CLIENT_ONLY);
    unbound->setUsage(EBU_SYSTEM);
    EXPECT_TRUE(unbound->calls.empty());
    // Without a driver object there is nothing to unbind, but the buffer has left client-only
    // usage, under which it was not marked dirty, so its data now counts as not yet uploaded.
    EXPECT_EQ(unbound->getFlags(), O | D);
}

TEST(Buffer, ScopedMappingsHoldTheBuffer)
{
    boost::intrusive_ptr<CRecordingBuffer> b = makeBuffer(8);
    // A plain pointer, used to watch the counts without adding to them. It is valid just as long
    // as a scoped mapping holds the buffer.
    const CRecordingBuffer* raw = b.get();
    {
        const SMapBufferWrite writing(b, EBMA_WRITE_CLIENT);
        EXPECT_EQ(writing.get(), raw->getData());
        b = nullptr;
        // The scoped mapping has its own reference. Without it, dropping b would destroy the
        // buffer while its memory is still mapped.
        EXPECT_EQ(raw->getReferenceCount(), 1);
        {
            const SMapBufferRead reading(boost::intrusive_ptr<const IBuffer>(raw), EBRMA_READ);
            EXPECT_EQ(reading.get(), writing.get());
            EXPECT_EQ(raw->getMappingCount(), 2);
        }
        // Leaving the inner scope ends one level and the outer mapping stays open, so destruction
        // undoes exactly what construction did.
        EXPECT_EQ(raw->getMappingCount(), 1);
    }

    boost::intrusive_ptr<CRecordingBuffer> empty =
        new CRecordingBuffer(EBT_VERTEX, EBU_STATIC, 0, nullptr, true);
    {
        // A mapping that yields null must also be harmless to destroy: the count stays 0 and the
        // extra reference is returned.
        const SMapBufferWrite nothing(empty, EBMA_WRITE);
        EXPECT_EQ(nothing.get(), nullptr);
    }
    EXPECT_EQ(empty->getMappingState(), 0);
    EXPECT_EQ(empty->getReferenceCount(), 1);
}

TEST(Buffer, DisplayNames)
{
    const char* const* types = core::getStrings<E_BUFFER_TYPE>();
    EXPECT_STREQ(types[EBT_VERTEX], "Vertex");
    EXPECT_STREQ(types[EBT_PIXEL_UNPACK], "Pixel Unpack");
    EXPECT_STREQ(types[EBT_TEXTURE_REFERENCE], "Texture Reference");
    // The entry at the count is null, so the list can be walked without knowing its length.
    EXPECT_EQ(types[EBT_COUNT], nullptr);
    const char* const* usages = core::getStrings<E_BUFFER_USAGE>();
    EXPECT_STREQ(usages[EBU_SYSTEM], "System");
    // Client-only usage has no display name; code that shows names must expect null here, and a
    // walk to the first null does not reach it.
    EXPECT_EQ(usages[EBU_CLIENT_ONLY], nullptr);
    EXPECT_EQ(usages[EBU_COUNT], nullptr);
}

} // namespace
} // namespace travik::video::test
