/*
 * Tests the zip reader directly: how it indexes an archive, matches names, opens stored and
 * deflated members, and refuses damaged ones. A test writes source files under the test root, has
 * python or Info-ZIP pack them, opens the result through openReader() and compares what it reads
 * with the sources. Damaged archives are made by changing or cutting the bytes of a good one.
 * Where log lines count, a log catcher is created before the calls that may write them. A second
 * fixture, built on the first, covers the pooled handles through which several members of one
 * archive are read at once.
 */
#include "ZipTestSupport.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace travik::io;
using namespace travik::io::test;
using ZipReaderPtr = boost::intrusive_ptr<CZipReader>;

// One member to pack: its name in the archive, the file it comes from relative to the test root,
// and the method. The tests also use the method to predict whether the opened file lies wholly in
// memory.
struct Member
{
    std::string name;
    std::string source;
    bool deflated;
};

// The members of the python archive and the files they are made from.
const std::vector<Member>& pythonMembers()
{
    // The names mix upper and lower case and have zero, one or two folders. The empty file is
    // packed both ways because the cases differ: deflated it still has a short stream, stored it
    // has no data bytes at all.
    static const std::vector<Member> members = {
        {"A/Tex.PVR", "src/tex", false},
        {"b.pvr", "src/b", true},
        {"Dir/Sub/Mixed.Case.txt", "src/mixed", true},
        {"empty.bin", "src/empty", true},
        {"stored/Empty.raw", "src/empty", false},
    };
    return members;
}

// SetUp() writes only the source files. A test that wants mixed.zip calls makePythonArchive()
// itself, and the others build archives of their own.
class ZipReaderTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        writeFile("src/tex", sampleBytes(3000, 1));
        writeFile("src/b", sampleBytes(200000, 2));
        // One repeated letter, so the deflated data is far smaller than the 5000 bytes it must
        // expand to.
        writeFile("src/mixed", std::string(5000, 'm'));
        writeFile("src/empty", "");
    }

    // mixed.zip holds pythonMembers() and a folder entry.
    void makePythonArchive()
    {
        // The folder entry comes first, so the walk has to pass an entry without data before it
        // reaches a real member. It also makes the entry count one higher than pythonMembers().
        std::string script = "import zipfile\n"
                             "with zipfile.ZipFile('mixed.zip', 'w') as z:\n"
                             "    z.writestr(zipfile.ZipInfo('Dir/'), b'')\n";
        for (const Member& member : pythonMembers())
        {
            // Adds one python line for each member, with the method named explicitly, because
            // zipfile stores members by default.
            script += "    z.write('" + member.source + "', '" + member.name + "', zipfile." +
                      (member.deflated ? "ZIP_DEFLATED" : "ZIP_STORED") + ")\n";
        }
        ASSERT_TRUE(runPython(script));
    }

    // The flags are fixed when the reader is built, so a test that wants another lookup mode opens
    // another reader. The file from openDisk() is a temporary that goes away with this statement;
    // the reader must hold on to what it needs from it. A pool of 0 is the default.
    ZipReaderPtr openReader(const std::string& archive, bool ignoreCase, bool ignorePaths,
                            std::uint32_t pool = 0) const
    {
        return adopt(new CZipReader(openDisk(archive).get(), ignoreCase, ignorePaths, pool));
    }

    // A copy of the archive with the 32-bit field at the offset replaced.
    std::string patchField(const std::string& archive, std::size_t offset, std::uint32_t value) const
    {
        // Writes the low byte first, as zip headers do: the value 3001 (0x0BB9) becomes B9 0B 00
        // 00. The offset must leave four bytes before the end, since nothing checks it. The result
        // goes to patched.zip each time, so a second call replaces the first patch and the source
        // archive stays as it was.
        std::string bytes = readFile(path(archive));
        for (int i = 0; i < 4; ++i)
        {
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        }
        writeFile("patched.zip", bytes);
        return "patched.zip";
    }

    // The reverse of patchField(): it starts at the highest byte and shifts, so 50 C3 00 00 gives
    // 0xC350, which is 50000. The cast to an unsigned byte matters for bytes of 0x80 and above,
    // which a signed char would spread over the upper bits.
    std::uint32_t readHeaderField(const std::string& archive, std::size_t offset) const
    {
        const std::string bytes = readFile(path(archive));
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
        {
            value = value << 8 | static_cast<std::uint8_t>(bytes[offset + static_cast<std::size_t>(i)]);
        }
        return value;
    }
};

TEST_F(ZipReaderTest, PythonArchiveMembersReadBackUnchanged)
{
    makePythonArchive();
    const ZipReaderPtr reader = openReader("mixed.zip", false, false);
    // Five members and the folder entry make 6.
    ASSERT_EQ(reader->getFileCount(), pythonMembers().size() + 1);
    for (const Member& member : pythonMembers())
    {
        SCOPED_TRACE(member.name);
        const FilePtr file = adopt(reader->openFile(member.name.c_str()));
        ASSERT_TRUE(file);
        const std::string expected = readFile(path(member.source));
        EXPECT_EQ(file->getSize(), static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(file->getPos(), 0);
        // A deflated member is unpacked into memory when it is opened, while a stored one is read
        // from the archive as needed. The empty members follow the same rule.
        EXPECT_EQ(file->isAllInMemory(), member.deflated);
        EXPECT_EQ(readAll(file.get()), expected);
    }
}

TEST_F(ZipReaderTest, MembersAreNamedByStoredOrSimpleName)
{
    makePythonArchive();
    const ZipReaderPtr reader = openReader("mixed.zip", true, true);
    // The two kinds of member report different names: the deflated one gives its whole stored
    // name, folded because case is ignored, and the stored one gives its simple name without
    // folders.
    const FilePtr deflated = adopt(reader->openFile("MIXED.CASE.TXT"));
    ASSERT_TRUE(deflated);
    EXPECT_STREQ(deflated->getFileName(), "dir/sub/mixed.case.txt");
    const FilePtr stored = adopt(reader->openFile("tex.pvr"));
    ASSERT_TRUE(stored);
    EXPECT_STREQ(stored->getFileName(), "tex.pvr");
    // Until the reader is marked as registered, the full path of a stored member starts with the
    // path of the archive.
    EXPECT_EQ(std::string(stored->getFullPath()), path("mixed.zip").string() + "/tex.pvr");

    // From here on the full path is the bare member name, which is also what a file system with
    // registered archives reports.
    reader->markRegistered();
    const FilePtr registered = adopt(reader->openFile("tex.pvr"));
    EXPECT_STREQ(registered->getFullPath(), "tex.pvr");
}

TEST_F(ZipReaderTest, LookupFoldsCaseAndPathsAsAsked)
{
    makePythonArchive();
    struct Case
    {
        bool ignoreCase;
        bool ignorePaths;
        const char* name;
        const char* found; // stored name, or null when absent
    };
    // Ignoring case folds the stored names too, so "A/Tex.PVR" is expected back as "a/tex.pvr".
    // Ignoring paths cuts the query down to its last part, so "C:\dir\B.PVR" finds "b.pvr". With
    // paths kept the whole name must match, which is why both "tex.pvr" and "x/a/tex.pvr" fail.
    // "tex.pv" shows that a mere beginning of a name is no match.
    const Case cases[] = {
        {true, true, "tex.pvr", "a/tex.pvr"},
        {true, true, "x/y/TEX.pvr", "a/tex.pvr"},
        {true, true, "C:\\dir\\B.PVR", "b.pvr"},
        {true, true, "a/tex.pvr", "a/tex.pvr"},
        {true, true, "Other/Folder/tex.pvr", "a/tex.pvr"},
        {true, true, "tex.pv", nullptr},
        {true, false, "a/tex.pvr", "a/tex.pvr"},
        {true, false, "A/TEX.PVR", "a/tex.pvr"},
        {true, false, "tex.pvr", nullptr},
        {true, false, "x/a/tex.pvr", nullptr},
        {false, false, "A/Tex.PVR", "A/Tex.PVR"},
        {false, false, "a/tex.pvr", nullptr},
        {false, true, "Tex.PVR", "A/Tex.PVR"},
        {false, true, "TEX.PVR", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ZipReaderPtr reader = openReader("mixed.zip", c.ignoreCase, c.ignorePaths);
        const std::int32_t index = reader->findFile(c.name);
        if (!c.found)
        {
            EXPECT_EQ(index, -1);
            EXPECT_FALSE(adopt(reader->openFile(c.name)));
            continue;
        }
        // Must be fatal: the index is cast to unsigned next, and -1 would become 4294967295.
        ASSERT_GE(index, 0);
        EXPECT_EQ(reader->getFileInfo(static_cast<std::uint32_t>(index))->storedName, c.found);
        EXPECT_TRUE(adopt(reader->openFile(c.name)));
    }
}

TEST_F(ZipReaderTest, EntriesAreSortedBySimpleNameAsUnsignedBytes)
{
    writeFile("src/x", "x");
    // "z/a" has the simple name "a", so two entries share one name and both must be kept. "B"
    // (0x42) sorts before "a" (0x61) because case is not ignored here.
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('order.zip', 'w') as z:\n"
                          "    for n in ['b', 'ab', 'a', '\\u00e9', 'B', 'z/a', 'abc']:\n"
                          "        z.write('src/x', n)\n"));
    const ZipReaderPtr reader = openReader("order.zip", false, true);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < reader->getFileCount(); ++i)
    {
        names.emplace_back(reader->getFileInfo(i)->simpleName.c_str());
    }
    // UTF-8 bytes of the accented letter are above every ASCII byte.
    const std::vector<std::string> expected = {"B", "a", "a", "ab", "abc", "b", "\xc3\xa9"};
    EXPECT_EQ(names, expected);
    // Sorting such a name is not enough; the lookup has to cope with bytes above 0x7F as well.
    // Taken as signed, 0xC3 would be -61 and come before all ASCII letters.
    EXPECT_GE(reader->findFile("\xc3\xa9"), 0);
}

TEST_F(ZipReaderTest, InfoZipArchiveOfFoldersAndStoredMembers)
{
    writeFile("Folder/Sub/File.TXT", sampleBytes(40000, 3));
    writeFile("Folder/Readme", "read me\n");
    writeFile("Stored.BIN", sampleBytes(1234, 4));
    // The first call packs the folder tree with the default method, the second adds a stored
    // member to the same archive, so one index covers both kinds.
    ASSERT_TRUE(run("zip -q -r info.zip Folder && zip -q -0 info.zip Stored.BIN"));
    const ZipReaderPtr reader = openReader("info.zip", true, true);
    // The first two rows reach the same member, once by its simple name and once by its full path,
    // and both are expected to work when paths are ignored.
    const struct
    {
        const char* name;
        const char* source;
    } members[] = {{"FILE.txt", "Folder/Sub/File.TXT"},
                   {"folder/sub/file.txt", "Folder/Sub/File.TXT"},
                   {"readme", "Folder/Readme"},
                   {"stored.bin", "Stored.BIN"}};
    for (const auto& member : members)
    {
        SCOPED_TRACE(member.name);
        const FilePtr file = adopt(reader->openFile(member.name));
        ASSERT_TRUE(file);
        EXPECT_EQ(readAll(file.get()), readFile(path(member.source)));
    }
}

TEST_F(ZipReaderTest, LongMemberNamesAreKeptWhole)
{
    // With "/Leaf.txt" the member name is 3009 bytes long. A name cut to a fixed buffer would fail
    // the lookup by path, and a walk that stepped over too few bytes would miss "after.txt", which
    // is packed behind it for that reason.
    const std::string folder(3000, 'd');
    writeFile("src/long", "long name");
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('long.zip', 'w') as z:\n"
                          "    z.write('src/long', '" +
                          folder +
                          "/Leaf.txt', zipfile.ZIP_DEFLATED)\n"
                          "    z.write('src/long', 'after.txt')\n"));
    const ZipReaderPtr byPath = openReader("long.zip", false, false);
    const FilePtr file = adopt(byPath->openFile((folder + "/Leaf.txt").c_str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(file.get()), "long name");
    EXPECT_GE(byPath->findFile("after.txt"), 0);
    EXPECT_GE(openReader("long.zip", true, true)->findFile("leaf.txt"), 0);
}

TEST_F(ZipReaderTest, UnsupportedMethodGivesNullAndOneError)
{
    writeFile("src/packed", std::string(1000, 'p'));
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('bz.zip', 'w') as z:\n"
                          "    z.write('src/packed', 'Packed.bz', zipfile.ZIP_BZIP2)\n"));
    const ZipReaderPtr reader = openReader("bz.zip", false, false);
    // Method 12 is bzip2. The member is still listed in the index; it is refused only when it is
    // opened.
    ASSERT_EQ(reader->getFileInfo(0)->header.method, 12);
    ::travik::test::CLogCatcher logger;
    EXPECT_FALSE(adopt(reader->openFile("Packed.bz")));
    // Comparing the whole list checks the wording and also that nothing else was logged.
    EXPECT_EQ(logger.texts(),
              std::vector<std::string>{"file has unsupported compression method.: Packed.bz"});
}

TEST_F(ZipReaderTest, DamagedDeflatedMemberIsRefused)
{
    writeFile("src/data", sampleBytes(50000, 5));
    ASSERT_TRUE(runPython("import zipfile\n"
                          "with zipfile.ZipFile('one.zip', 'w') as z:\n"
                          "    z.write('src/data', 'data.bin', zipfile.ZIP_DEFLATED)\n"));
    // The only member starts at offset 0, so offsets in its local header are offsets in the file:
    // 18 is the compressed size, 22 the uncompressed size.
    const std::uint32_t compressed = readHeaderField("one.zip", 18);
    const std::uint32_t size = readHeaderField("one.zip", 22);
    const ZipReaderPtr intact = openReader("one.zip", false, false);
    // Taken from an intact reader so that one case can hit the deflate stream itself, a third of
    // the way in.
    const std::uint32_t dataPosition = intact->getFileInfo(0)->dataPosition;
    ASSERT_TRUE(adopt(intact->openFile("data.bin")));

    struct Case
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // The true size is 50000, so the first two rows claim 49999 and 50001. Deflate grows data by
    // about 1032 to 1 at most, so a stream of some 50000 bytes could give around 52 million, far
    // below 0x7FFFFFFF. The last value does not even fit the signed 32-bit size of a file. The
    // central directory is left alone in all rows.
    const Case cases[] = {
        {"stream longer than the size", 22, size - 1},
        {"stream shorter than the size", 22, size + 1},
        {"stream cut short", 18, compressed / 2},
        {"stream bytes damaged", dataPosition + compressed / 3, 0xFFFFFFFF},
        {"size beyond any deflate stream", 22, 0x7FFFFFFF},
        {"size beyond a memory file", 22, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case patches the intact archive afresh, so the damage of one row does not carry
        // over to the next.
        const ZipReaderPtr reader = openReader(patchField("one.zip", c.offset, c.value), false, false);
        // The damage does not keep the member out of the index; it shows when the member is
        // opened.
        ASSERT_EQ(reader->getFileCount(), 1u);
        ::travik::test::CLogCatcher logger;
        EXPECT_FALSE(adopt(reader->openFile("data.bin")));
        EXPECT_EQ(logger.texts(), std::vector<std::string>{"Error decompressing: data.bin"});
    }
}

// One byte changed in the middle of each member's data, inside a deflate
// stream of stored blocks (compression level 0) so that the stream itself
// stays whole: only the CRC-32 can tell.
TEST_F(ZipReaderTest, MemberWhoseBytesDoNotMatchItsCrcIsRefused)
{
    writeFile("src/data", sampleBytes(20000, 9));
    ASSERT_TRUE(
        runPython("import zipfile\n"
                  "with zipfile.ZipFile('crc.zip', 'w') as z:\n"
                  "    z.write('src/data', 'stored.bin', zipfile.ZIP_STORED)\n"
                  "    z.write('src/data', 'deflated.bin', zipfile.ZIP_DEFLATED, compresslevel=0)\n"));
    const std::string original = readFile(path("src/data"));
    for (const char* member : {"stored.bin", "deflated.bin"})
    {
        SCOPED_TRACE(member);
        const ZipReaderPtr intact = openReader("crc.zip", false, false);
        // The entry belongs to the intact reader, which therefore has to stay alive until the
        // offsets below have been used.
        const SZipFileEntry* entry =
            intact->getFileInfo(static_cast<std::uint32_t>(intact->findFile(member)));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(readAll(adopt(intact->openFile(member)).get()), original);

        std::string bytes = readFile(path("crc.zip"));
        // Flips a single bit, so the byte is certain to change whatever its value. For the stored
        // member the spot is 10000 bytes into its 20000.
        bytes[entry->dataPosition + entry->header.compressedSize / 2] ^= 0x20;
        writeFile("damaged.zip", bytes);
        for (const std::uint32_t pool : {0u, 1u})
        {
            const ZipReaderPtr reader = openReader("damaged.zip", false, false, pool);
            travik::test::CLogCatcher logger;
            EXPECT_FALSE(adopt(reader->openFile(member))) << "pool " << pool;
            // Asking twice shows that a refusal is not forgotten: the second attempt must fail and
            // log again, hence two lines.
            EXPECT_FALSE(adopt(reader->openFile(member))) << "pool " << pool << ", asked again";
            ASSERT_EQ(logger.texts().size(), 2u);
            EXPECT_NE(logger.texts()[0].find("CRC-32"), std::string::npos) << logger.texts()[0];
            // A refused member must not stay counted as open, or the pool's bookkeeping would be
            // off from then on.
            EXPECT_EQ(reader->getOpenPooledFileCount(), 0u);
        }
    }
}

TEST_F(ZipReaderTest, StoredMemberWithTwoSizesIsRefused)
{
    makePythonArchive();
    const ZipReaderPtr reader = openReader("mixed.zip", false, false);
    const SZipFileEntry* entry =
        reader->getFileInfo(static_cast<std::uint32_t>(reader->findFile("A/Tex.PVR")));
    // Goes back from the data to the local header: 30 fixed bytes, then the name and the extra
    // field. With the 9-byte name "A/Tex.PVR" and no extra field that is 39 bytes. The folder
    // entry lies in front, so this header is not at offset 0.
    const std::size_t header =
        entry->dataPosition - 30u - entry->header.nameLength - entry->header.extraLength;
    // A stored member has the same size packed and unpacked. Here the header claims 3001 bytes
    // against 3000.
    const std::string patched = patchField("mixed.zip", header + 22, entry->header.uncompressedSize + 1);
    ::travik::test::CLogCatcher logger;
    for (const std::uint32_t pool : {0u, 1u})
    {
        EXPECT_FALSE(adopt(openReader(patched, false, false, pool)->openFile("A/Tex.PVR")));
    }
    // One line for each pool setting. The catcher was created before both readers, so a line
    // written while indexing would count as well.
    EXPECT_EQ(logger.texts().size(), 2u);
}

// A python stream that cannot seek: zipfile then writes every member with a
// data descriptor after its data.
constexpr const char* UnseekableStreamScript = "import io, zipfile\n"
                                               "class Stream(io.RawIOBase):\n"
                                               "    def __init__(self): self.data = bytearray()\n"
                                               "    def writable(self): return True\n"
                                               "    def write(self, b): self.data += b; return len(b)\n";

// Members whose sizes follow their data (python writing to a stream it cannot
// seek, Info-ZIP writing to a pipe) take their sizes and CRC-32 from the
// central directory, and the members after them stay readable.
TEST_F(ZipReaderTest, MembersWithDataDescriptorsAreReadThroughTheDirectory)
{
    writeFile("first.txt", "first member");
    writeFile("second.txt", sampleBytes(3000, 6));
    // The stored member sits between two deflated ones: its data does not mark its own end, so the
    // walk depends on the directory to get past it. The closing python assert shows that the
    // archive is sound before the reader sees it.
    ASSERT_TRUE(runPython(std::string(UnseekableStreamScript) +
                          "stream = Stream()\n"
                          "with zipfile.ZipFile(stream, 'w') as z:\n"
                          "    z.write('second.txt', compress_type=zipfile.ZIP_DEFLATED)\n"
                          "    z.write('first.txt', 'third.txt', compress_type=zipfile.ZIP_STORED)\n"
                          "    z.write('first.txt', compress_type=zipfile.ZIP_DEFLATED)\n"
                          "open('streamed.zip', 'wb').write(bytes(stream.data))\n"
                          "assert zipfile.ZipFile('streamed.zip').testzip() is None\n"));
    // The pipe through cat is needed: with its output sent straight to a file, zip could seek back
    // and fill in the sizes.
    ASSERT_TRUE(run("zip -q - first.txt second.txt | cat > piped.zip"));
    const std::string second = readFile(path("second.txt"));

    travik::test::CLogCatcher logger;
    const ZipReaderPtr streamed = openReader("streamed.zip", false, false);
    ASSERT_EQ(streamed->getFileCount(), 3u);
    EXPECT_EQ(readAll(adopt(streamed->openFile("second.txt")).get()), second);
    EXPECT_EQ(readAll(adopt(streamed->openFile("third.txt")).get()), "first member");
    EXPECT_EQ(readAll(adopt(streamed->openFile("first.txt")).get()), "first member");

    const ZipReaderPtr piped = openReader("piped.zip", false, false);
    ASSERT_EQ(piped->getFileCount(), 2u);
    EXPECT_EQ(readAll(adopt(piped->openFile("first.txt")).get()), "first member");
    EXPECT_EQ(readAll(adopt(piped->openFile("second.txt")).get()), second);
    // The catcher was created before both readers, so this covers indexing as well as opening.
    EXPECT_TRUE(logger.texts().empty());
}

// A small member that python marks as zip64 carries a zip64 extra field; when
// its sizes follow its data, the descriptor holds them in 8 bytes each, and
// the walk must step over all 24 bytes to find the members after it.
TEST_F(ZipReaderTest, MembersAfterAZip64MemberStayReadable)
{
    writeFile("first.txt", "first member");
    writeFile("second.txt", sampleBytes(3000, 6));
    // Both archives are filled by the same function and differ only in whether the stream can
    // seek. The forced member has others behind it, which a wrong step would lose.
    const std::string forced = "def fill(z):\n"
                               "    z.write('first.txt', compress_type=zipfile.ZIP_STORED)\n"
                               "    with z.open('big.bin', 'w', force_zip64=True) as m:\n"
                               "        m.write(open('second.txt', 'rb').read())\n"
                               "    z.write('second.txt', compress_type=zipfile.ZIP_DEFLATED)\n"
                               "    z.write('first.txt', 'last.txt', compress_type=zipfile.ZIP_STORED)\n";
    ASSERT_TRUE(runPython(std::string(UnseekableStreamScript) + forced +
                          "with zipfile.ZipFile('seekable.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    fill(z)\n"
                          "stream = Stream()\n"
                          "with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    fill(z)\n"
                          "open('streamed.zip', 'wb').write(bytes(stream.data))\n"
                          "for name in ('seekable.zip', 'streamed.zip'):\n"
                          "    assert zipfile.ZipFile(name).testzip() is None\n"));
    const std::string second = readFile(path("second.txt"));
    for (const char* archive : {"seekable.zip", "streamed.zip"})
    {
        SCOPED_TRACE(archive);
        travik::test::CLogCatcher logger;
        const ZipReaderPtr reader = openReader(archive, false, false);
        // The 24 bytes are a 4-byte signature, a 4-byte CRC-32 and two sizes of 8 bytes. Stepping
        // over the usual 16 would land inside the descriptor, and "second.txt" and "last.txt"
        // would be missing.
        ASSERT_EQ(reader->getFileCount(), 4u);
        EXPECT_EQ(readAll(adopt(reader->openFile("first.txt")).get()), "first member");
        EXPECT_EQ(readAll(adopt(reader->openFile("big.bin")).get()), second);
        EXPECT_EQ(readAll(adopt(reader->openFile("second.txt")).get()), second);
        EXPECT_EQ(readAll(adopt(reader->openFile("last.txt")).get()), "first member");
        EXPECT_TRUE(logger.texts().empty());
    }
}

// Without a directory that names the member, the walk cannot step over it: it
// and the members after it are left out, and the log says so.
TEST_F(ZipReaderTest, DescriptorMemberWithoutDirectoryEndsTheIndexWithALogLine)
{
    writeFile("first.txt", "first member");
    writeFile("second.txt", sampleBytes(3000, 6));
    // Both parts are cut at their first central directory header (PK 01 02), so only local entries
    // remain. "first.txt" comes from a seekable stream and has its sizes in its header; the two
    // behind it have theirs after the data.
    ASSERT_TRUE(runPython(std::string(UnseekableStreamScript) +
                          "plain = io.BytesIO()\n"
                          "with zipfile.ZipFile(plain, 'w') as z:\n"
                          "    z.write('first.txt')\n"
                          "stream = Stream()\n"
                          "with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          "    z.write('second.txt')\n"
                          "    z.write('first.txt', 'third.txt')\n"
                          "head = plain.getvalue()\n"
                          "head = head[:head.find(b'PK\\x01\\x02')]\n"
                          "data = bytes(stream.data)\n"
                          "open('joined.zip', 'wb').write(head + data[:data.find(b'PK\\x01\\x02')])\n"));

    ::travik::test::CLogCatcher logger;
    const ZipReaderPtr joined = openReader("joined.zip", false, false);
    // "third.txt" is present in the file, but the walk stops at "second.txt", whose end it cannot
    // tell, so one member is left.
    EXPECT_EQ(joined->getFileCount(), 1u);
    EXPECT_EQ(readAll(adopt(joined->openFile("first.txt")).get()), "first member");
    EXPECT_EQ(joined->findFile("second.txt"), -1);
    EXPECT_EQ(joined->findFile("third.txt"), -1);
    ASSERT_EQ(logger.texts().size(), 1u);
    EXPECT_NE(logger.texts()[0].find("second.txt"), std::string::npos);
    EXPECT_NE(logger.texts()[0].find("members after it"), std::string::npos);
}

TEST_F(ZipReaderTest, TruncatedArchiveKeepsTheMembersThatAreWhole)
{
    writeFile("a.txt", "whole");
    writeFile("b.bin", sampleBytes(10000, 7));
    ASSERT_TRUE(run("zip -q -0 cut.zip a.txt b.bin"));
    const std::string bytes = readFile(path("cut.zip"));
    // Searching from offset 4 skips the signature of the first member and finds the header of the
    // second.
    const std::size_t second = bytes.find("PK\x03\x04", 4);
    ASSERT_NE(second, std::string::npos);
    // The three cuts fall in different places: inside the 30-byte fixed header, two bytes into the
    // 5-byte name "b.bin", and inside the 10000 bytes of data.
    for (const std::size_t length : {second + 10, second + 32, second + 1000})
    {
        SCOPED_TRACE(length);
        writeFile("short.zip", bytes.substr(0, length));
        ::travik::test::CLogCatcher logger;
        const ZipReaderPtr reader = openReader("short.zip", false, false);
        EXPECT_EQ(readAll(adopt(reader->openFile("a.txt")).get()), "whole");
        EXPECT_EQ(reader->findFile("b.bin"), -1);
        // Each cut is reported once, whichever part of the member is missing.
        EXPECT_EQ(logger.texts().size(), 1u);
    }
}

TEST_F(ZipReaderTest, IsValidLooksAtTheStartAndKeepsThePosition)
{
    makePythonArchive();
    // Three bytes, one short of the 4-byte signature, so the check must also cope with a file that
    // ends too early.
    writeFile("short.zip", "PK\x03");
    writeFile("text.txt", "just some text");
    const struct
    {
        const char* name;
        bool valid;
    } cases[] = {{"mixed.zip", true}, {"short.zip", false}, {"text.txt", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FilePtr file = openDisk(c.name);
        // Starting at 2 separates the two promises: the signature must be read from offset 0, and
        // the position must be 2 again afterwards.
        file->seek(2);
        EXPECT_EQ(CZipReader::isValid(file.get()), c.valid);
        EXPECT_EQ(file->getPos(), 2);
        EXPECT_EQ(CZipReader::isValid(path(c.name).c_str()), c.valid);
    }
    EXPECT_FALSE(CZipReader::isValid(path("missing.zip").c_str()));
    // The cast picks the overload for files; a bare nullptr would fit the one for paths too.
    EXPECT_FALSE(CZipReader::isValid(static_cast<IReadFile*>(nullptr)));
}

TEST_F(ZipReaderTest, ReaderOverMissingOrForeignFileIsEmpty)
{
    writeFile("text.txt", "no archive here");
    const ZipReaderPtr missing = adopt(new CZipReader(path("missing.zip").c_str(), true, true, 0));
    const ZipReaderPtr foreign = adopt(new CZipReader(path("text.txt").c_str(), true, true, 0));
    const ZipReaderPtr none = adopt(new CZipReader(static_cast<IReadFile*>(nullptr), true, true, 1));
    // A reader without a usable archive is still a valid object: lookups give -1 and opening gives
    // null, by name and by index alike.
    for (const ZipReaderPtr& reader : {missing, foreign, none})
    {
        EXPECT_EQ(reader->getFileCount(), 0u);
        EXPECT_EQ(reader->findFile("text.txt"), -1);
        EXPECT_FALSE(adopt(reader->openFile("text.txt")));
        EXPECT_FALSE(adopt(reader->openFile(0)));
        EXPECT_EQ(reader->getFileInfo(0), nullptr);
    }
    EXPECT_STREQ(foreign->getArchiveName(), path("text.txt").c_str());
}

TEST_F(ZipReaderTest, ArchiveInMemoryIsReadThroughClones)
{
    makePythonArchive();
    const std::string bytes = readFile(path("mixed.zip"));
    auto* block = new std::uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), block);
    const FilePtr memory =
        adopt(createMemoryReadFile(block, static_cast<std::int32_t>(bytes.size()), "memory.zip", true));
    // Both passes use the same memory file, so the first reader must leave it usable for the
    // second.
    for (const std::uint32_t pool : {0u, 1u})
    {
        SCOPED_TRACE(pool);
        // The index starts where the file stands.
        memory->seek(0);
        const ZipReaderPtr reader = adopt(new CZipReader(memory.get(), false, false, pool));
        for (const Member& member : pythonMembers())
        {
            SCOPED_TRACE(member.name);
            const FilePtr file = adopt(reader->openFile(member.name.c_str()));
            ASSERT_TRUE(file);
            EXPECT_EQ(readAll(file.get()), readFile(path(member.source)));
        }
    }
}

// Works on four stored members, because a deflated one is unpacked into memory and would not go on
// reading from the archive. The pool is switched on with 1.
class ZipPoolTest : public ZipReaderTest
{
protected:
    void SetUp() override
    {
        ZipReaderTest::SetUp();
        // Each file gets different sample bytes, so reading through the wrong position shows up as
        // wrong content.
        for (int i = 0; i < 4; ++i)
        {
            writeFile("s" + std::to_string(i), sampleBytes(5000, 10 + static_cast<std::uint32_t>(i)));
        }
        // A fatal failure inside SetUp() makes GoogleTest skip the test body, so the tests can
        // rely on m_reader being set.
        ASSERT_TRUE(run("zip -q -0 pool.zip s0 s1 s2 s3"));
        m_reader = openReader("pool.zip", false, false, 1);
    }

    FilePtr open(int member) const
    {
        return adopt(m_reader->openFile(("s" + std::to_string(member)).c_str()));
    }

    std::string source(int member) const { return readFile(path("s" + std::to_string(member))); }

    ZipReaderPtr m_reader;
};

TEST_F(ZipPoolTest, HandlesFormAStackReleasedWhileTwoAreOpen)
{
    // A braced list is evaluated from left to right, so the members are opened in the order s0,
    // s1, s2. Three open members are expected to leave two handles in the pool.
    FilePtr files[3] = {open(0), open(1), open(2)};
    EXPECT_EQ(m_reader->getPoolSize(), 2u);
    EXPECT_EQ(m_reader->getOpenPooledFileCount(), 3u);
    // Closes the last one opened first, the order that suits a stack. The handles stay in the pool
    // afterwards, and a release with nothing open is expected to free none.
    for (int i = 2; i >= 0; --i)
    {
        files[i].reset();
    }
    EXPECT_EQ(m_reader->getOpenPooledFileCount(), 0u);
    EXPECT_EQ(m_reader->releaseUnusedPoolHandles(), 0u);
    EXPECT_EQ(m_reader->getPoolSize(), 2u);

    const FilePtr first = open(0);
    const FilePtr second = open(1);
    EXPECT_EQ(m_reader->getPoolSize(), 2u);
    // With two members open, one of the two handles is spare. Both members must still read their
    // own bytes once it is gone, the later one first.
    EXPECT_EQ(m_reader->releaseUnusedPoolHandles(), 1u);
    EXPECT_EQ(m_reader->getPoolSize(), 1u);
    EXPECT_EQ(readAll(second.get()), source(1));
    EXPECT_EQ(readAll(first.get()), source(0));
}

TEST_F(ZipPoolTest, OpenMembersReadTheirOwnBytesInterleaved)
{
    std::vector<FilePtr> files;
    std::vector<std::string> read(4);
    for (int i = 0; i < 4; ++i)
    {
        files.push_back(open(i));
    }
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (int i = 0; i < 4; ++i)
        {
            // 5000 is 16 times 311 plus 24, so each member takes 17 reads with data, and between
            // two of them the other three members have their turn.
            char buffer[311];
            const std::int32_t got = files[static_cast<std::size_t>(i)]->read(buffer, sizeof(buffer));
            // A negative result counts as nothing read; cast to an unsigned size it would ask for
            // an enormous append.
            read[static_cast<std::size_t>(i)].append(buffer, static_cast<std::size_t>(std::max(got, 0)));
            // The loop ends after a full round in which none of the members gave any bytes.
            progress = progress || got > 0;
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(read[static_cast<std::size_t>(i)], source(i));
    }
}

// Members closed out of order may end up sharing a handle; each still reads its
// own bytes because a window seeks its handle before every read, and releasing
// handles in between must not break the bookkeeping.
TEST_F(ZipPoolTest, MembersClosedOutOfOrderStillReadTheirBytes)
{
    FilePtr a = open(0);
    FilePtr b = open(1);
    FilePtr c = open(2);
    // Closes the oldest member while two newer ones are open, the reverse of a stack. The release
    // that follows has its result ignored, since only the reading matters here.
    a.reset();
    m_reader->releaseUnusedPoolHandles();
    const FilePtr d = open(3);
    EXPECT_EQ(readAll(d.get()), source(3));
    EXPECT_EQ(readAll(c.get()), source(2));
    b.reset();
    c.reset();
    // Opened while "d" is still open, after the members between them have gone.
    const FilePtr e = open(0);
    EXPECT_EQ(readAll(e.get()), source(0));
}

TEST_F(ZipPoolTest, MemberKeepsItsReaderAlive)
{
    const FilePtr file = open(2);
    // Drops the fixture's own reference, so from here on the open member has to keep alive what it
    // reads through.
    m_reader.reset();
    EXPECT_EQ(readAll(file.get()), source(2));
}

} // namespace
