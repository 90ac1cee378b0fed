/*
 * Checks the archives CZipWriter produces from three sides: exact byte offsets in a memory file,
 * the outside programs unzip and Python run on out.zip, and CZipReader reading that same file
 * back. The central directory and end record appear only once the writer is closed, so a test lets
 * the writer go out of scope, or calls close(), before it looks at the result. The last two tests
 * cover members the writer must refuse and a target whose write fails midway.
 */
#include "ZipTestSupport.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/CWriteFile.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/io/archive/CZipWriter.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{

using namespace travik::io;
using namespace travik::io::test;

// Zip fields are little-endian, so the bytes 50 4b 05 06 give 0x06054b50. The last byte is cast
// before its shift because it would otherwise be promoted to int, where a value of 0x80 or more
// shifted by 24 does not fit.
std::uint32_t field32(const std::uint8_t* bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t field16(const std::uint8_t* bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// An independent checksum to hold against the one the writer stores.
std::uint32_t zlibCrc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

struct WrittenMember
{
    std::string name;
    std::string bytes;
};

// Built once, so the bytes written and the bytes compared later are the same objects. Two members
// are longer than 65535 bytes and need more than 16 bits of size, one is empty, one has folders,
// capitals and a space in its name, and one starts with 70000 zero bytes that must not be taken
// for the end of a string.
const std::vector<WrittenMember>& sampleMembers()
{
    static const std::vector<WrittenMember> members = {
        {"header.bin", sampleBytes(100000, 21)},
        {"empty.bin", ""},
        {"Folder/Sub/Mixed Case.txt", "some text\n"},
        {"three", "abc"},
        {"batch_data.bin", std::string(70000, '\0') + sampleBytes(10, 22)},
    };
    return members;
}

class ZipWriterTest : public ArchiveTest
{
protected:
    // Writes the members to out.zip on disk with a writer that is then
    // destroyed, which closes the archive.
    void writeArchive(const std::vector<WrittenMember>& members)
    {
        // Locals are destroyed in reverse order, so the writer goes first and can still put its
        // directory into the file.
        const auto file = adopt(createWriteFile(path("out.zip").c_str(), false));
        // A fatal assertion leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_TRUE(file);
        const auto writer = adopt(new CZipWriter(file.get()));
        for (const WrittenMember& member : members)
        {
            writer->addNewFile(member.name.c_str(), member.bytes.data(),
                               static_cast<std::uint32_t>(member.bytes.size()));
        }
    }

    // Python reads every member back, checks each CRC-32 against zlib's and
    // compares the bytes with the copies written beside the archive.
    bool pythonAgrees(const std::vector<WrittenMember>& members)
    {
        // Becomes a Python list of (member name, path of the copy) pairs. Names are pasted between
        // single quotes as they are, so they must hold no quote or backslash.
        std::string expected = "expected = [";
        for (std::size_t i = 0; i < members.size(); ++i)
        {
            // Copies are named by index, which keeps folders and spaces in member names out of the
            // paths.
            writeFile("expected/" + std::to_string(i), members[i].bytes);
            expected += "('" + members[i].name + "', 'expected/" + std::to_string(i) + "'), ";
        }
        // Comparing namelist() as a whole also checks the order of the members and that there are
        // no extra ones. testzip() gives None when no member is damaged.
        return runPython(expected + "]\n"
                                    "import zipfile, zlib\n"
                                    "z = zipfile.ZipFile('out.zip')\n"
                                    "assert z.testzip() is None\n"
                                    "assert z.namelist() == [n for n, _ in expected], z.namelist()\n"
                                    "for (name, source), info in zip(expected, z.infolist()):\n"
                                    "    data = open(source, 'rb').read()\n"
                                    "    assert z.read(name) == data, name\n"
                                    "    assert info.CRC == zlib.crc32(data), name\n"
                                    "    assert info.compress_type == zipfile.ZIP_STORED\n");
    }
};

TEST_F(ZipWriterTest, ArchiveWithoutMembersIsTheEndRecordAlone)
{
    const auto file = adopt(new CMemoryWriteFile(0));
    // The temporary is destroyed at the end of this statement, which closes the archive. The 22
    // bytes below are an end record without a comment.
    adopt(new CZipWriter(file.get()));
    ASSERT_EQ(file->getBufferSize(), 22u);
    const std::uint8_t* bytes = file->getBuffer();
    EXPECT_EQ(field32(bytes, 0), 0x06054b50u);
    for (std::size_t offset = 4; offset < 22; ++offset)
    {
        EXPECT_EQ(bytes[offset], 0) << offset;
    }
}

TEST_F(ZipWriterTest, OneMemberLaysOutHeaderDirectoryAndEndRecord)
{
    const auto file = adopt(new CMemoryWriteFile(0));
    {
        const auto writer = adopt(new CZipWriter(file.get()));
        writer->addNewFile("a.bin", "xyz", 3);
    }
    // 111 is 38 bytes of member (30 header, 5 name, 3 data), 51 of directory entry (46 and the
    // name again) and 22 of end record.
    ASSERT_EQ(file->getBufferSize(), 111u);
    const std::uint8_t* bytes = file->getBuffer();
    const std::string all(reinterpret_cast<const char*>(bytes), 111);
    // Local header: version needed, method 0 for stored, CRC-32, then two equal sizes because
    // nothing is compressed.
    EXPECT_EQ(field32(bytes, 0), 0x04034b50u);
    EXPECT_EQ(field16(bytes, 4), 10);
    EXPECT_EQ(field16(bytes, 8), 0);
    EXPECT_EQ(field32(bytes, 14), zlibCrc("xyz"));
    EXPECT_EQ(field32(bytes, 18), 3u);
    EXPECT_EQ(field32(bytes, 22), 3u);
    EXPECT_EQ(field16(bytes, 26), 5);
    EXPECT_EQ(all.substr(30, 5), "a.bin");
    EXPECT_EQ(all.substr(35, 3), "xyz");

    // The directory entry starts where the member ends, at 30 + 5 + 3 = 38. Its last field is the
    // offset of the local header, 0 for the first member.
    EXPECT_EQ(field32(bytes, 38), 0x02014b50u);
    EXPECT_EQ(field32(bytes, 38 + 16), zlibCrc("xyz"));
    EXPECT_EQ(field16(bytes, 38 + 28), 5);
    EXPECT_EQ(field32(bytes, 38 + 42), 0u);
    EXPECT_EQ(all.substr(38 + 46, 5), "a.bin");

    // The end record follows at 38 + 51 = 89 and repeats the entry count, the directory's size and
    // its offset.
    EXPECT_EQ(field32(bytes, 89), 0x06054b50u);
    EXPECT_EQ(field16(bytes, 89 + 8), 1);
    EXPECT_EQ(field16(bytes, 89 + 10), 1);
    EXPECT_EQ(field32(bytes, 89 + 12), 51u);
    EXPECT_EQ(field32(bytes, 89 + 16), 38u);
}

TEST_F(ZipWriterTest, WrittenArchivePassesUnzipAndPython)
{
    writeArchive(sampleMembers());
    EXPECT_TRUE(run("unzip -tq out.zip > /dev/null"));
    EXPECT_TRUE(pythonAgrees(sampleMembers()));
}

TEST_F(ZipWriterTest, OurReaderFindsEveryMemberUnchanged)
{
    writeArchive(sampleMembers());
    // The members must come out the same for both values of the reader's last argument.
    for (const std::uint32_t pool : {0u, 1u})
    {
        const auto reader = adopt(new CZipReader(openDisk("out.zip").get(), false, false, pool));
        ASSERT_EQ(reader->getFileCount(), sampleMembers().size());
        for (const WrittenMember& member : sampleMembers())
        {
            SCOPED_TRACE(member.name);
            const FilePtr file = adopt(reader->openFile(member.name.c_str()));
            ASSERT_TRUE(file);
            EXPECT_EQ(readAll(file.get()), member.bytes);
        }
    }
}

TEST_F(ZipWriterTest, MemberFromReadFileTakesTheBytesFromItsPosition)
{
    const std::string bytes = sampleBytes(1000, 23);
    const FilePtr source =
        adopt(createMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "source", false));
    // The writer must neither rewind the source nor expect 1000 bytes: 600 remain from here.
    source->seek(400);
    {
        const auto file = adopt(createWriteFile(path("out.zip").c_str(), false));
        const auto writer = adopt(new CZipWriter(file.get()));
        writer->addNewFile("tail.bin", source.get());
    }
    EXPECT_TRUE(pythonAgrees({{"tail.bin", bytes.substr(400)}}));
}

// What the zip fields cannot describe, or what comes after closing, is left
// out; the archive written stays valid.
TEST_F(ZipWriterTest, MembersThatCannotBeWrittenAreRefusedWithALogLine)
{
    const auto file = adopt(createWriteFile(path("out.zip").c_str(), false));
    ::travik::test::CLogCatcher logger;
    {
        const auto writer = adopt(new CZipWriter(file.get()));
        writer->addNewFile("kept.txt", "kept", 4);
        // One character more than a 16-bit name length can state.
        writer->addNewFile(std::string(65536, 'n').c_str(), "long", 4);
        writer->addNewFile(nullptr, "none", 4);
        // The cast selects the overload that takes a file.
        writer->addNewFile("none.bin", static_cast<IReadFile*>(nullptr));
        writer->close();
        writer->addNewFile("late.txt", "late", 4);
        writer->close();
    }
    // One line each for the long name, the null name, the null file and the late member; closing
    // again adds none.
    EXPECT_EQ(logger.texts().size(), 4u);
    // The file is still open here, so its bytes must reach the disk before other programs read it.
    file->flush();
    EXPECT_TRUE(run("unzip -tq out.zip > /dev/null"));
    EXPECT_TRUE(pythonAgrees({{"kept.txt", "kept"}}));
}

// A target that refuses one write (a full disk that is then cleared) and
// takes everything else.
class RefusingOneWrite : public CMemoryWriteFile
{
public:
    explicit RefusingOneWrite(int refused) : CMemoryWriteFile(0), m_refused(refused) {}

    // Calls are counted from 0. The refused one stores nothing and reports 0 bytes; the next one
    // works again, so only the writer's own memory of the failure can stop it.
    std::int32_t write(const void* data, std::uint32_t count) override
    {
        return m_calls++ == m_refused ? 0 : CMemoryWriteFile::write(data, count);
    }

private:
    int m_refused;
    int m_calls = 0;
};

// Once a write has failed the offsets no longer match the file: nothing more
// is written, neither later members nor a directory naming wrong places.
TEST_F(ZipWriterTest, WriterStopsAfterAFailedWrite)
{
    // Writes 0 to 2 are the first member; write 4 is the second one's name.
    const auto file = adopt(new RefusingOneWrite(4));
    travik::test::CLogCatcher logger;
    std::uint32_t sizeAtFailure = 0;
    {
        const auto writer = adopt(new CZipWriter(file.get()));
        writer->addNewFile("one.txt", "first", 5);
        writer->addNewFile("two.txt", "second", 6);
        sizeAtFailure = file->getBufferSize();
        writer->addNewFile("three.txt", "third", 5);
    }
    EXPECT_EQ(sizeAtFailure, 30u + 7 + 5 + 30) << "the first member and the second one's header";
    // Checked after the writer is gone: closing must not have added a directory to the 72 bytes.
    EXPECT_EQ(file->getBufferSize(), sizeAtFailure);
    EXPECT_EQ(logger.texts().size(), 2u) << "the failed write and the refused third member";
}

} // namespace
