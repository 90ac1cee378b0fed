/*
 * Checks the Pak archive reader against archives that a small Python script writes for the tests.
 * A test hands pak() calls to makePaks, opens the result through openReader, then compares entry
 * counts, lookups and member bytes. Header fields and member starts can be set to wrong values,
 * which shows how the reader treats a directory or member that does not fit the file. The two
 * flags of openReader choose between lookup by folded name without its folder and lookup by the
 * exact stored path.
 */
#include "ZipTestSupport.h"
#include "engine/io/archive/CPakReader.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/Refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace travik::io;
using namespace travik::io::test;
using ReaderPtr = boost::intrusive_ptr<CPakReader>;

// Pak archives are packed by python's struct: header, members, directory.
// Optional arguments replace the directory's offset or length in the header.
const char* const PakWriter =
    "import struct\n"
    "def pak(path, members, tag=b'PACK', offset=None, length=None):\n"
    "    body = b''\n"
    "    directory = b''\n"
    "    for name, data, *at in members:\n"
    "        start = at[0] if at else 12 + len(body)\n"
    "        directory += struct.pack('<56sii', name, start, len(data))\n"
    "        body += data\n"
    "    offset = 12 + len(body) if offset is None else offset\n"
    "    length = len(directory) if length is None else length\n"
    "    with open(path, 'wb') as f:\n"
    "        f.write(struct.pack('<4sii', tag, offset, length) + body + directory)\n";

class PakReaderTest : public ArchiveTest
{
protected:
    // The calls are Python source run after the definition of pak(), so one string can write
    // several archives and share variables between them. ASSERT_TRUE returns without a value, so
    // this has to be a void function.
    void makePaks(const std::string& calls) { ASSERT_TRUE(runPython(std::string(PakWriter) + calls)); }

    ReaderPtr openReader(const std::string& archive, bool ignoreCase = true, bool ignorePaths = true) const
    {
        // The handle from openDisk is a temporary that ends with this statement, so later reads
        // rely on the reader keeping its own reference to the file.
        return adopt(new CPakReader(openDisk(archive).get(), ignoreCase, ignorePaths));
    }

    static std::vector<std::string> simpleNames(const CPakReader& reader)
    {
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < reader.getFileCount(); ++i)
        {
            names.emplace_back(reader.getFileInfo(i)->simpleName.c_str());
        }
        return names;
    }
};

TEST_F(PakReaderTest, MembersAreFoundByFoldedSimpleNameAndReadThroughWindows)
{
    makePaks("pak('game.pak', [(b'maps/E1M1.bsp', b'level data'), (b'sound/a.wav', b'RIFF....WAVE')])\n");
    const ReaderPtr reader = openReader("game.pak");
    ASSERT_EQ(reader->getFileCount(), 2u);
    // The folder is dropped and case is folded, so even a folder that is not in the archive, as in
    // X\E1M1.BSP, leads to the member. A folder alone finds nothing.
    const struct
    {
        const char* name;
        const char* bytes; // null when absent
    } cases[] = {{"e1m1.bsp", "level data"},
                 {"X\\E1M1.BSP", "level data"},
                 {"sound/A.WAV", "RIFF....WAVE"},
                 {"maps", nullptr},
                 {"maps/", nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FilePtr file = adopt(reader->openFile(c.name));
        if (!c.bytes)
        {
            EXPECT_FALSE(file);
            EXPECT_EQ(reader->findFile(c.name), -1);
            continue;
        }
        ASSERT_TRUE(file);
        // The file is a window on its member: the first starts at byte 12 of the archive and the
        // second at 12 + 10 = 22, yet size and position count from the member's own start.
        EXPECT_EQ(file->getSize(), static_cast<std::int32_t>(std::string(c.bytes).size()));
        EXPECT_EQ(file->getPos(), 0);
        EXPECT_EQ(readAll(file.get()), c.bytes);
    }
    const FilePtr file = adopt(reader->openFile("e1m1.bsp"));
    // The full path is built from the simple name, so maps/ is missing here, while storedName
    // below still has it.
    EXPECT_EQ(std::string(file->getFullPath()), path("game.pak").string() + "/e1m1.bsp");
    const SPakFileEntry* entry =
        reader->getFileInfo(static_cast<std::uint32_t>(reader->findFile("e1m1.bsp")));
    EXPECT_EQ(entry->storedName, "maps/e1m1.bsp");
    EXPECT_EQ(entry->path, "maps/");
}

TEST_F(PakReaderTest, WithoutFoldingNamesMustMatchExactly)
{
    makePaks("pak('game.pak', [(b'maps/E1M1.bsp', b'level data')])\n");
    const ReaderPtr reader = openReader("game.pak", false, false);
    EXPECT_GE(reader->findFile("maps/E1M1.bsp"), 0);
    EXPECT_EQ(reader->findFile("maps/e1m1.bsp"), -1);
    EXPECT_EQ(reader->findFile("E1M1.bsp"), -1);
}

TEST_F(PakReaderTest, DirectoryFormsAndNames)
{
    // Fills the 56-byte name field to its end, which leaves no zero to stop at before the offset.
    const std::string name56(56, 'n');
    // An entry takes 56 + 4 + 4 = 64 bytes, so a length of 130 holds two whole entries and the
    // last 2 bytes are ignored.
    makePaks("three = [(b'a', b'1'), (b'b', b'2'), (b'c', b'3')]\n"
             "pak('remainder.pak', three, length=130)\n"
             "pak('long.pak', [(b'" +
             name56 +
             "', b'whole name')])\n"
             "pak('zip.pak', three, tag=b'PK\\x03\\x04')\n"
             "pak('signed.pak', [(b'b', b''), (b'\\xe9', b''), (b'a', b''), (b'ab', b'')])\n");
    EXPECT_EQ(openReader("remainder.pak")->getFileCount(), 2u);
    EXPECT_EQ(openReader("zip.pak")->getFileCount(), 0u);

    const ReaderPtr longName = openReader("long.pak", false, false);
    EXPECT_EQ(readAll(adopt(longName->openFile(name56.c_str())).get()), "whole name");

    // Names sort as signed bytes: the accented letter comes before ASCII.
    const ReaderPtr sorted = openReader("signed.pak", false, false);
    EXPECT_EQ(simpleNames(*sorted), (std::vector<std::string>{"\xe9", "a", "ab", "b"}));
    // The listing alone would not show a search that orders bytes differently from the sort, so
    // the names are looked up too.
    for (const char* name : {"\xe9", "a", "ab", "b"})
    {
        EXPECT_GE(sorted->findFile(name), 0) << name;
    }
}

// The directory lies at the end of the archive, so a length that is negative
// or runs past the end is taken as the rest of the file.
TEST_F(PakReaderTest, DirectoryLengthThatDoesNotFitGivesTheEntriesThatFit)
{
    // Three one-byte members put the directory at 12 + 3 = 15, with 3 * 64 = 192 bytes up to the
    // end. Lengths of 64000 and -64 both come down to those 192 bytes, while a bad offset gives no
    // entries.
    makePaks("three = [(b'a', b'1'), (b'b', b'2'), (b'c', b'3')]\n"
             "pak('long.pak', three, length=64 * 1000)\n"
             "pak('negative.pak', three, length=-64)\n"
             "pak('beyond.pak', three, offset=10000)\n"
             "pak('before.pak', three, offset=-12)\n");
    const struct
    {
        const char* archive;
        std::uint32_t entries;
    } cases[] = {{"long.pak", 3}, {"negative.pak", 3}, {"beyond.pak", 0}, {"before.pak", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.archive);
        ::travik::test::CLogCatcher logger;
        // Made after the catcher, so that a message from the constructor is counted.
        const ReaderPtr reader = openReader(c.archive);
        EXPECT_EQ(reader->getFileCount(), c.entries);
        EXPECT_EQ(logger.texts().size(), 1u);
        if (c.entries == 3)
        {
            EXPECT_EQ(readAll(adopt(reader->openFile("c")).get()), "3");
        }
    }
}

TEST_F(PakReaderTest, MemberStartingOutsideTheArchiveIsRefused)
{
    // The third value replaces the computed start. The bytes are still written, so "fine" begins
    // at 12 + 2 = 14. A bad start does not remove the entry: the count stays 3 and opening it is
    // what fails.
    makePaks("pak('odd.pak', [(b'before', b'x', -5), (b'after', b'y', 100000), (b'fine', b'z')])\n");
    const ReaderPtr reader = openReader("odd.pak");
    ASSERT_EQ(reader->getFileCount(), 3u);
    EXPECT_REFUSED(adopt(reader->openFile("before")), reader->getFileCount());
    EXPECT_REFUSED(adopt(reader->openFile("after")), reader->getFileCount());
    EXPECT_EQ(readAll(adopt(reader->openFile("fine")).get()), "z");
}

TEST_F(PakReaderTest, NullOrShortFileGivesAnEmptyReader)
{
    writeFile("short.pak", "PA");
    const ReaderPtr none = adopt(new CPakReader(nullptr, true, true));
    const ReaderPtr shortFile = openReader("short.pak");
    for (const ReaderPtr& reader : {none, shortFile})
    {
        EXPECT_EQ(reader->getFileCount(), 0u);
        EXPECT_EQ(reader->findFile("a"), -1);
        EXPECT_FALSE(adopt(reader->openFile(0)));
    }
}

} // namespace
