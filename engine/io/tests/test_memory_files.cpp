/*
 * Checks three kinds of file that share an interface with disk files: a reader over a memory
 * block, a writer into a growing buffer, and a window over part of another file. The test data
 * holds bytes equal to their offsets, so the value read tells where the read took place. The kinds
 * treat positions out of range differently: the memory reader refuses them, the writer grows to
 * meet them up to a limit, and the window stops relative seeks at its end but refuses those below
 * its start. Asynchronous reads report through a callback, whose results are checked straight
 * after the call.
 */
#include "IoTestSupport.h"
#include "engine/io/CLimitReadFile.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/CReadFile.h"
#include "engine/testing/LogCatcher.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace
{

using namespace travik::io;
using travik::io::test::adopt;
using travik::io::test::FilePtr;

// Each byte equals its offset as long as the size is at most 256; beyond that the values would
// wrap round. The tests stay at 200 or below.
std::vector<std::uint8_t> counting(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

struct AsyncResult
{
    std::int32_t bytes = -1;
    std::int32_t failed = -1;
    IReadFile* file = nullptr;
    // Tells a callback that was not made from one that reported values equal to the defaults.
    int calls = 0;
};

// The new value is built from the old call count before the assignment replaces it, so calls goes
// on counting while the other fields show the latest call.
void recordAsync(std::int32_t bytes, std::int32_t failed, IReadFile* file, void* user)
{
    auto* result = static_cast<AsyncResult*>(user);
    *result = {bytes, failed, file, result->calls + 1};
}

struct SeekCase
{
    std::int32_t start;
    std::int32_t offset;
    bool relative;
    bool accepted;
    std::int32_t positionAfter;
};

TEST(MemoryReadFile, SeekTable)
{
    const std::vector<std::uint8_t> bytes = counting(10);
    // The end, 10, is a valid position and 11 is not. A refused seek leaves the position alone:
    // from 5, an offset of -6 would give -1, so the file stays at 5.
    const SeekCase cases[] = {
        {0, 10, false, true, 10}, {0, 11, false, false, 0}, {0, -1, false, false, 0}, {5, -6, true, false, 5},
        {5, -5, true, true, 0},   {5, 5, true, true, 10},   {5, 6, true, false, 5},
    };
    for (const SeekCase& c : cases)
    {
        const FilePtr file = adopt(createMemoryReadFile(bytes.data(), 10, "m", false));
        ASSERT_TRUE(file->seek(c.start));
        EXPECT_EQ(file->seek(c.offset, c.relative), c.accepted)
            << c.start << " " << c.offset << " " << c.relative;
        EXPECT_EQ(file->getPos(), c.positionAfter) << c.start << " " << c.offset << " " << c.relative;
    }
}

TEST(MemoryReadFile, ReadsStopAtTheEnd)
{
    const std::vector<std::uint8_t> bytes = counting(10);
    const FilePtr file = adopt(createMemoryReadFile(bytes.data(), 10, "m", false));
    std::uint8_t out[16] = {};
    ASSERT_TRUE(file->seek(8));
    // Two of the ten bytes are left from 8. The next read finds nothing and returns 0, and the
    // position stays at the end.
    EXPECT_EQ(file->read(out, 4), 2);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(file->read(out, 4), 0);
    EXPECT_EQ(file->getPos(), 10);
    EXPECT_TRUE(file->isAllInMemory());
    std::uint32_t position = 0;
    // The buffer is the caller's own block, not a copy, so the block must outlive the file. The
    // position comes back through the argument.
    EXPECT_EQ(file->getBuffer(&position), bytes.data());
    EXPECT_EQ(position, 10u);
    EXPECT_STREQ(file->getFullPath(), "m");
}

TEST(MemoryReadFile, ClonesShareTheOwnedBlock)
{
    auto* block = new std::uint8_t[6]{'a', 'b', 'c', 'd', 'e', 'f'};
    // The true hands the block over to the file, so the test must not delete it.
    FilePtr original = adopt(createMemoryReadFile(block, 6, "owned", true));
    ASSERT_TRUE(original->seek(2));
    FilePtr kept = adopt(original->clone(true));
    const FilePtr fresh = adopt(original->clone(false));
    // The block has to live as long as any clone does. The original goes first, then kept, and
    // fresh must still read "abc" from the same memory.
    original.reset();

    char out[4] = {};
    EXPECT_EQ(kept->read(out, 2), 2);
    EXPECT_EQ(std::string(out, 2), "cd");
    kept.reset();
    EXPECT_EQ(fresh->getPos(), 0);
    EXPECT_EQ(fresh->read(out, 3), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_STREQ(fresh->getFileName(), "owned");
}

TEST(MemoryReadFile, AsyncReadsCallBackAtOnce)
{
    const std::vector<std::uint8_t> bytes = counting(10);
    const FilePtr file = adopt(createMemoryReadFile(bytes.data(), 10, "m", false));
    std::uint8_t out[8] = {};
    AsyncResult result;
    // Four bytes are left from 6, and a short read counts as success.
    EXPECT_TRUE(file->readAsync(out, 8, 6, recordAsync, &result));
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.bytes, 4);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.file, file.get());
    EXPECT_EQ(out[0], 6);

    // The position is now at the end. The call is still accepted, and the callback reports 0 bytes
    // with failed set.
    EXPECT_TRUE(file->readAsync(out, 8, recordAsync, &result));
    EXPECT_EQ(result.bytes, 0);
    EXPECT_EQ(result.failed, 1);

    // Set back so that calls can show 0: a position outside the file makes readAsync return false
    // without calling back.
    result = {};
    EXPECT_FALSE(file->readAsync(out, 8, 11, recordAsync, &result)) << "past the end";
    EXPECT_EQ(result.calls, 0);
}

TEST(MemoryWriteFile, GrowsWithZerosAndSeeksBothWays)
{
    CMemoryWriteFile file(0);
    EXPECT_EQ(file.getBuffer(), nullptr);
    EXPECT_EQ(file.getBufferSize(), 0u);
    EXPECT_EQ(file.write("abc", 3), 3);
    // From 3 the position moves to 8, and the file grows to 9 so that the byte under the position
    // exists. The "z" then fills that byte, and the size stays 9.
    EXPECT_TRUE(file.seek(5, true));
    EXPECT_EQ(file.getPos(), 8);
    EXPECT_EQ(file.getBufferSize(), 9u);
    EXPECT_EQ(file.write("z", 1), 1);
    EXPECT_EQ(file.getBufferSize(), 9u);
    // The length is given on both sides because the content holds zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.getBuffer()), 9),
              std::string("abc\0\0\0\0\0z", 9));

    EXPECT_TRUE(file.seek(1));
    EXPECT_EQ(file.getPos(), 1);
    EXPECT_EQ(file.write("XY", 2), 2);
    EXPECT_TRUE(file.seek(11));
    EXPECT_EQ(file.getBufferSize(), 12u) << "an absolute seek past the end grows the file";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.getBuffer()), 12),
              std::string("aXY\0\0\0\0\0z\0\0\0", 12));

    // From 11 this would lead to -89. The relative form stops at 0 and succeeds, while the
    // absolute form below refuses a negative position.
    EXPECT_TRUE(file.seek(-100, true));
    EXPECT_EQ(file.getPos(), 0) << "a relative seek stops at the start";
    EXPECT_FALSE(file.seek(-1));
    EXPECT_EQ(file.getPos(), 0);
    EXPECT_STREQ(file.getFileName(), "<memory>");
}

TEST(MemoryWriteFile, LargeWritesKeepEarlierBytes)
{
    // The starting value is far below the 200 bytes written, so the buffer has to grow while
    // earlier bytes are kept. It does not count as content: the final size is exactly what was
    // written.
    CMemoryWriteFile file(4);
    const std::vector<std::uint8_t> bytes = counting(200);
    for (std::size_t at = 0; at < bytes.size(); at += 40)
    {
        ASSERT_EQ(file.write(bytes.data() + at, 40), 40);
    }
    ASSERT_EQ(file.getBufferSize(), 200u);
    EXPECT_EQ(std::memcmp(file.getBuffer(), bytes.data(), 200), 0);
}

// A seek or write that would take the file past its limit asks for no memory
// and leaves the file as it was.
TEST(MemoryWriteFile, GrowthBeyondTheLimitIsRefused)
{
    CMemoryWriteFile file(0);
    ASSERT_EQ(file.write("abc", 3), 3);
    // The file stands at 3, so position - 3 as a relative offset leads to the same target as the
    // absolute seek. At INT32_MAX the needed size, one more than the position, would no longer fit
    // a signed 32-bit number.
    for (const std::int32_t position : {0x40000000, INT32_MAX - 1, INT32_MAX})
    {
        travik::test::CLogCatcher logger;
        EXPECT_FALSE(file.seek(position)) << position;
        EXPECT_FALSE(file.seek(position - 3, true)) << position;
        EXPECT_EQ(logger.texts().size(), 2u) << position;
    }
    EXPECT_EQ(file.getPos(), 3);
    EXPECT_EQ(file.getBufferSize(), 3u);
    EXPECT_EQ(std::memcmp(file.getBuffer(), "abc", 3), 0);
    // From 3 the position goes to 13, so the size becomes 14.
    EXPECT_TRUE(file.seek(10, true)) << "growth inside the limit goes on";
    EXPECT_EQ(file.getBufferSize(), 14u);
}

class LimitReadFile : public travik::io::test::TempFolderTest
{
protected:
    // A 120-byte file on disk holding the bytes 0 to 119.
    FilePtr openUnderlying()
    {
        const std::vector<std::uint8_t> bytes = counting(120);
        writeFile("under.bin", std::string(bytes.begin(), bytes.end()));
        return adopt(createReadFile(path("under.bin").c_str()));
    }
};

TEST_F(LimitReadFile, WindowOverADiskFile)
{
    const FilePtr under = openUnderlying();
    ASSERT_TRUE(under);
    // The window starts where the underlying file stands when it is created, so this seek must
    // come first.
    ASSERT_TRUE(under->seek(50));
    const FilePtr window = adopt(createLimitReadFile("part", under.get(), 100));
    EXPECT_EQ(window->getSize(), 100);
    EXPECT_EQ(window->getPos(), 0);
    EXPECT_EQ(std::string(window->getFullPath()), path("under.bin").string() + "/part");

    std::vector<std::uint8_t> out(200);
    // The window claims 100 bytes, but just 120 - 50 = 70 are there. getSize still says 100, so
    // readers must go by the returned count.
    EXPECT_EQ(window->read(out.data(), 200), 70) << "to the end of the underlying file";
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[69], 119);

    EXPECT_FALSE(window->seek(101));
    EXPECT_TRUE(window->seek(100));
    // Back from 100 to 60; adding 500 then stops at 100 and succeeds, although the absolute seek
    // to 101 was refused.
    EXPECT_TRUE(window->seek(-40, true));
    EXPECT_EQ(window->getPos(), 60);
    EXPECT_TRUE(window->seek(500, true));
    EXPECT_EQ(window->getPos(), 100) << "a relative seek stops at the window's end";
    EXPECT_EQ(window->read(out.data(), 1), 0);
}

TEST_F(LimitReadFile, SeeksBelowTheStartAreRefused)
{
    const FilePtr under = openUnderlying();
    ASSERT_TRUE(under->seek(50));
    const FilePtr window = adopt(createLimitReadFile("part", under.get(), 20));
    ASSERT_TRUE(window->seek(5));
    // From 5 this would lead to -1, one byte before the window. The underlying file does have a
    // byte there, so the window has to refuse by itself. The next read still gives 50 + 5 = 55.
    EXPECT_FALSE(window->seek(-6, true));
    EXPECT_FALSE(window->seek(-1));
    EXPECT_EQ(window->getPos(), 5);
    std::uint8_t out = 0;
    EXPECT_EQ(window->read(&out, 1), 1);
    EXPECT_EQ(out, 55);
}

TEST_F(LimitReadFile, SharedFileMovedByAnotherReader)
{
    const std::vector<std::uint8_t> bytes = counting(120);
    const FilePtr under = adopt(createMemoryReadFile(bytes.data(), 120, "mem", false));
    ASSERT_TRUE(under->seek(30));
    CLimitReadFile window(under.get(), 10, "w", "custom/path", false);
    EXPECT_STREQ(window.getFullPath(), "custom/path");
    std::uint8_t out[4] = {};
    ASSERT_EQ(window.read(out, 2), 2);

    // Another user moves the shared file between two reads. The window must set the file's
    // position from its own before reading: it stands at 2, so the next byte is 30 + 2 = 32.
    ASSERT_TRUE(under->seek(100));
    ASSERT_EQ(window.read(out, 2), 2);
    EXPECT_EQ(out[0], 32);
    EXPECT_EQ(out[1], 33);
    ASSERT_TRUE(under->seek(0));
    // The window stands at 4 after two reads of two bytes. One further is 5, which gives byte 35,
    // wherever the shared file has been moved.
    ASSERT_TRUE(window.seek(1, true));
    ASSERT_EQ(window.read(out, 1), 1);
    EXPECT_EQ(out[0], 35) << "seeks count from the window's own position";
}

TEST_F(LimitReadFile, ClonesReadIndependently)
{
    const FilePtr under = openUnderlying();
    ASSERT_TRUE(under->seek(10));
    const FilePtr window = adopt(createLimitReadFile("part", under.get(), 20));
    ASSERT_TRUE(window->seek(4));
    const FilePtr kept = adopt(window->clone(true));
    const FilePtr fresh = adopt(window->clone(false));
    EXPECT_EQ(kept->getPos(), 4);
    EXPECT_EQ(fresh->getPos(), 0);

    std::uint8_t a = 0;
    std::uint8_t b = 0;
    // Both stand at 4 and read byte 10 + 4 = 14. If the clone shared its position with the window,
    // the second read would give 15.
    ASSERT_EQ(kept->read(&a, 1), 1);
    ASSERT_EQ(window->read(&b, 1), 1);
    EXPECT_EQ(a, 14);
    EXPECT_EQ(b, 14);
    ASSERT_EQ(fresh->read(&a, 1), 1);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(kept->getSize(), 20);
}

TEST_F(LimitReadFile, PositionedAsyncReadStaysInsideTheWindow)
{
    const FilePtr under = openUnderlying();
    ASSERT_TRUE(under->seek(20));
    const FilePtr window = adopt(createLimitReadFile("part", under.get(), 10));
    std::uint8_t out[16] = {};
    AsyncResult result;
    // The window covers bytes 20 to 29. From 6 there are four left, so the read stops at 29
    // although the underlying file goes on.
    EXPECT_TRUE(window->readAsync(out, 16, 6, recordAsync, &result));
    EXPECT_EQ(result.bytes, 4);
    EXPECT_EQ(out[0], 26);
    EXPECT_EQ(window->getPos(), 10);

    result = {};
    // The end is refused as a start for a positioned read, and so is a negative one; in both cases
    // no callback is made.
    EXPECT_FALSE(window->readAsync(out, 1, 10, recordAsync, &result));
    EXPECT_FALSE(window->readAsync(out, 1, -1, recordAsync, &result));
    EXPECT_EQ(result.calls, 0);
}

TEST(LimitReadFileWithoutFile, IsEmpty)
{
    // Without a file the given length of 10 is ignored and the size is 0. Even a seek to 0 is
    // refused, but reads and clones can still be asked for and give no bytes.
    CLimitReadFile window(nullptr, 10, "none");
    std::uint8_t out = 0;
    EXPECT_EQ(window.getSize(), 0);
    EXPECT_EQ(window.read(&out, 1), 0);
    EXPECT_FALSE(window.seek(0));
    EXPECT_EQ(adopt(window.clone(true))->read(&out, 1), 0);
}

} // namespace
