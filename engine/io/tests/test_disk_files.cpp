/*
 * Checks reading and writing of real files in a temporary folder, first straight through
 * createReadFile and createWriteFile, then through a CFileSystem that finds packed data by a
 * mapped name. The mapped tests run the packing tool over a small source tree in their set-up and
 * register the map it writes, so a source name leads to a numbered .dat file. The stored bytes
 * differ from the source at the head, and the reader puts them right as it reads, which is why raw
 * disk content is compared beside what the reader returns. Clones are checked in both parts for a
 * position of their own.
 */
#include "IoTestSupport.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CReadFile.h"
#include "engine/io/CWriteFile.h"
#include "engine/io/DataScramble.h"
#include "engine/testing/Refusal.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using namespace travik::io;
using travik::io::test::adopt;
using travik::io::test::FilePtr;
using WritePtr = boost::intrusive_ptr<IWriteFile>;
using FileSystemPtr = boost::intrusive_ptr<IFileSystem>;

// Returns the bytes really read, so a short read shows as a short string: position 7 with count 8
// in a ten-byte file gives "789". A failed seek gives a marker text that differs from the expected
// contents instead of an empty string, which could pass for a read at the end.
std::string readAt(IReadFile& file, std::int32_t position, std::uint32_t count)
{
    std::string out(count, '\0');
    if (!file.seek(position))
    {
        return "<seek failed>";
    }
    // A negative result is raised to 0 first, since cast to an unsigned size it would ask for a
    // huge string.
    out.resize(static_cast<std::size_t>(std::max(file.read(out.data(), count), 0)));
    return out;
}

class DiskFiles : public travik::io::test::TempFolderTest
{
};

TEST_F(DiskFiles, MissingAndEmptyFiles)
{
    EXPECT_EQ(createReadFile(path("missing.bin").c_str()), nullptr);
    EXPECT_EQ(createReadFile(""), nullptr);
    EXPECT_EQ(createReadFile(nullptr), nullptr);

    // An empty file is not a missing one: it opens, has size 0, and a read returns 0 bytes.
    const FilePtr empty = adopt(createReadFile(writeFile("empty.bin", "").c_str()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getSize(), 0);
    char out[4];
    EXPECT_EQ(empty->read(out, 4), 0);
    EXPECT_FALSE(empty->isAllInMemory());
    EXPECT_EQ(empty->getBuffer(), nullptr);
}

// Engine file sizes and positions are 32-bit: a file of 2 GiB is refused with
// a log line, one byte less is read. Sparse files take no room on disk.
TEST_F(DiskFiles, FilesOfTwoGibibytesAreRefused)
{
    const std::string largest = writeFile("largest.bin", "").string();
    // The largest signed 32-bit value, so the size still fits the int32 that getSize is compared
    // with.
    std::filesystem::resize_file(largest, 0x7FFFFFFF);
    const FilePtr file = adopt(createReadFile(largest.c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getSize(), 0x7FFFFFFF);

    const std::string tooLarge = writeFile("too-large.bin", "").string();
    std::filesystem::resize_file(tooLarge, 0x80000000);
    EXPECT_REFUSED(adopt(createReadFile(tooLarge.c_str())), std::filesystem::file_size(tooLarge),
                   std::filesystem::last_write_time(tooLarge));
}

TEST_F(DiskFiles, ReadSeekAndShortReads)
{
    const std::string name = writeFile("plain.bin", "0123456789").string();
    const FilePtr file = adopt(createReadFile(name.c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getSize(), 10);
    EXPECT_STREQ(file->getFileName(), name.c_str());
    EXPECT_STREQ(file->getFullPath(), name.c_str());
    EXPECT_EQ(readAt(*file, 7, 8), "789");
    // The short read before this left the position at the end, 10, so five back is 5. Without the
    // flag the offset counts from the start, and -1 is refused.
    EXPECT_TRUE(file->seek(-5, true));
    EXPECT_EQ(file->getPos(), 5);
    EXPECT_FALSE(file->seek(-1));
}

TEST_F(DiskFiles, PositionedAsyncReadReadsAndCallsBack)
{
    const FilePtr file = adopt(createReadFile(writeFile("async.bin", "abcdefgh").c_str()));
    struct Result
    {
        std::int32_t bytes = -1;
        std::int32_t failed = -1;
        IReadFile* file = nullptr;
    } result;
    // Captures nothing and reaches the result through the user pointer. The result is a local read
    // right after the call, so these checks hold only if the callback has run before readAsync
    // returns.
    auto record = [](std::int32_t bytes, std::int32_t failed, IReadFile* from, void* user) {
        *static_cast<Result*>(user) = {bytes, failed, from};
    };
    char out[4] = {};
    // Two bytes are left from position 6 of eight. A short read still counts as success: bytes is
    // 2 and failed is 0.
    ASSERT_TRUE(file->readAsync(out, 4, 6, record, &result));
    EXPECT_EQ(result.bytes, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.file, file.get());
    EXPECT_EQ(std::string(out, 2), "gh");
    // The form without a position goes on where the last read stopped, here the end at 8. The call
    // itself is accepted, and the callback reports zero bytes as a failure.
    ASSERT_TRUE(file->readAsync(out, 4, record, &result));
    EXPECT_EQ(result.bytes, 0);
    EXPECT_EQ(result.failed, 1);
}

TEST_F(DiskFiles, ClonesHaveTheirOwnPosition)
{
    const FilePtr file = adopt(createReadFile(writeFile("clone.bin", "abcdefgh").c_str()));
    ASSERT_TRUE(file->seek(3));
    // The clone made with true starts at 3, the other at 0. Reads then alternate: if the clone
    // moved the original, its next byte would be 'f' instead of 'd'.
    const FilePtr kept = adopt(file->clone(true));
    const FilePtr fresh = adopt(file->clone(false));
    char out[2] = {};
    ASSERT_EQ(kept->read(out, 2), 2);
    EXPECT_EQ(std::string(out, 2), "de");
    EXPECT_EQ(file->getPos(), 3);
    ASSERT_EQ(file->read(out, 1), 1);
    EXPECT_EQ(out[0], 'd');
    EXPECT_EQ(kept->getPos(), 5);
    EXPECT_EQ(fresh->getPos(), 0);
}

TEST_F(DiskFiles, WriteFilesCreateTruncateAndAppend)
{
    const std::string name = path("out.bin").string();
    {
        // The false makes the pointer take over the reference from the factory without adding one,
        // so leaving the block releases the file before the next block opens the same name.
        const WritePtr file(createWriteFile(name.c_str(), false), false);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->write("hello", 5), 5);
        EXPECT_EQ(file->getPos(), 5);
        EXPECT_STREQ(file->getFileName(), name.c_str());
    }
    {
        const WritePtr file(createWriteFile(name.c_str(), true), false);
        // The position counts from where this opening began to write, so it is 0 although the file
        // already holds five bytes.
        EXPECT_EQ(file->getPos(), 0);
        EXPECT_EQ(file->write(" world", 6), 6);
        // The file is still open when it is read back by name, so buffered bytes have to reach the
        // disk first.
        file->flush();
        EXPECT_EQ(readFile(name), "hello world");
    }
    {
        // Opening without append cuts the eleven bytes away, so one written byte is the whole
        // content afterwards.
        const WritePtr file(createWriteFile(name.c_str(), false), false);
        EXPECT_EQ(file->write("x", 1), 1);
    }
    EXPECT_EQ(readFile(name), "x");
    EXPECT_EQ(createWriteFile(path("no/such/folder/f.bin").c_str(), false), nullptr);
    EXPECT_EQ(createWriteFile("", false), nullptr);
}

// Data files stored by the packing tool, opened through the file-name map.
class MappedFiles : public DiskFiles
{
protected:
    // Packs two files, one of 16 bytes and one shorter than the four bytes of the altered head,
    // and loads the map from file000000.dat. The prefix is joined to the stored names as it is, so
    // it has to end in a slash.
    void SetUp() override
    {
        DiskFiles::SetUp();
        writeFile("src/mapped_disk_test/long.bin", Original);
        writeFile("src/mapped_disk_test/tiny.bin", "xyz");
        ASSERT_TRUE(travik::io::test::runDatapack({"pack", path("src").string(), path("data").string()}));
        m_fileSystem = FileSystemPtr(new CFileSystem());
        const std::string prefix = path("data").string() + "/";
        ASSERT_TRUE(m_fileSystem->addObfuscationFileMap(path("data/file000000.dat").c_str(),
                                                        datascramble::MapKey, prefix.c_str()));
    }

    FilePtr open(const char* name) { return adopt(m_fileSystem->createAndOpenFile(name)); }

    static constexpr const char* Original = "ABCDEFGHIJKLMNOP";
    FileSystemPtr m_fileSystem;
};

TEST_F(MappedFiles, HeadIsRestoredOnlyAtPositionsZeroToThree)
{
    const FilePtr file = open("mapped_disk_test/long.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->getFullPath()), path("data/file000001.dat").string());
    EXPECT_STREQ(file->getFileName(), "mapped_disk_test/long.bin");

    // Size and tail are the same as in the source, so offsets into the stored file need no
    // conversion; just the first four bytes have to be restored.
    const std::string stored = readFile(path("data/file000001.dat"));
    ASSERT_EQ(stored.size(), 16u);
    EXPECT_NE(stored.substr(0, 4), "ABCD") << "the tool alters the head";
    EXPECT_EQ(stored.substr(4), std::string(Original).substr(4));

    struct Case
    {
        std::int32_t position;
        std::uint32_t count;
    };
    // The ranges lie on both sides of the boundary at 4: {2, 10} starts inside the head and ends
    // outside, {3, 1} is the last head byte, {4, 8} starts right behind it. {15, 5} runs past the
    // end and gives "P", as substr also cuts at the end. All use one file object, so the position
    // jumps back as well as forward.
    for (const Case c :
         {Case{0, 16}, Case{2, 10}, Case{3, 1}, Case{1, 2}, Case{4, 8}, Case{0, 3}, Case{15, 5}})
    {
        const std::string expected = std::string(Original).substr(c.position, c.count);
        EXPECT_EQ(readAt(*file, c.position, c.count), expected) << c.position << "+" << c.count;
    }
}

TEST_F(MappedFiles, ShortFileIsReadUnchanged)
{
    const FilePtr file = open("mapped_disk_test/tiny.bin");
    ASSERT_TRUE(file);
    // Three bytes are fewer than the head, so restoring must not count on four bytes being there.
    EXPECT_EQ(readAt(*file, 0, 3), "xyz");
}

TEST_F(MappedFiles, ClonesKeepRestoringTheHead)
{
    const FilePtr file = open("mapped_disk_test/long.bin");
    ASSERT_TRUE(file->seek(2));
    const FilePtr kept = adopt(file->clone(true));
    const FilePtr fresh = adopt(file->clone(false));
    char out[4] = {};
    // Reading four bytes from 2 takes "CD" from the restored head and "EF" from the plain rest, so
    // the clone must carry over both the position and the restoring.
    ASSERT_EQ(kept->read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "CDEF");
    EXPECT_EQ(readAt(*fresh, 0, 6), "ABCDEF");
    EXPECT_EQ(readAt(*file, 0, 2), "AB");
    EXPECT_STREQ(fresh->getFileName(), "mapped_disk_test/long.bin");
}

} // namespace
