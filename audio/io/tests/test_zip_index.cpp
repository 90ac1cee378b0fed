/*
 * Checks the archive index through the file system: an archive is made with python's zipfile, set
 * with SetArchive and read back by name, so scanning, name folding and the window over an entry
 * are tested together. Some scripts change the bytes of a finished archive or cut it, to reach
 * entries zipfile wouldn't write itself. A test has to write its archive before SetArchive, which
 * reads the headers at once. The last test covers the splitting of a path on its own and needs no
 * archive.
 */
#include "audio/testing/AudioTestSupport.h"

#include "audio/io/FileSystem.h"
#include "audio/io/ZipReader.h"

#include <gtest/gtest.h>

#include <string>

namespace melto::test
{
namespace
{

constexpr const char* kMissing = "<missing>";

// The start of a python script that writes an archive to `pipe`, a stream
// that cannot seek: zipfile then keeps every entry's sizes after its data.
const std::string kPipeArchive = "import io, zipfile\n"
                                 "class Pipe(io.RawIOBase):\n"
                                 "    def __init__(self): self.data = bytearray()\n"
                                 "    def writable(self): return True\n"
                                 "    def write(self, b): self.data += b; return len(b)\n"
                                 "    def seekable(self): return False\n"
                                 "pipe = Pipe()\n";

class ZipIndexTest : public AudioFolderTest
{
protected:
    FileSystemInterface& fileSystem() { return *FileSystemInterface::GetInstance(); }

    // Makes "sounds.zip" with python's zipfile; the script gets `z`, an open
    // ZipFile, and may use ZIP_STORED and ZIP_DEFLATED.
    void makeArchive(const std::string& body, bool ignoreCase = true, bool ignorePaths = true,
                     bool archiveFirst = false)
    {
        // The body's lines need four spaces in front, since they go inside the with block. A
        // failed ASSERT here ends only this helper, not the test that called it.
        ASSERT_TRUE(runPython("import zipfile\nfrom zipfile import ZIP_STORED, ZIP_DEFLATED\n"
                              "with zipfile.ZipFile('sounds.zip', 'w', ZIP_STORED) as z:\n" +
                              body));
        ASSERT_EQ(fileSystem().SetArchive(path("sounds.zip").c_str(), ignoreCase, ignorePaths, archiveFirst),
                  0);
    }

    std::string readEntry(const std::string& name)
    {
        FileInterface* file = fileSystem().OpenFile(name.c_str(), MELTO_FILE_READ_BINARY);
        if (!file)
            return kMissing;
        std::string bytes;
        char buffer[7];
        for (int got = 0; (got = file->Read(buffer, 1, sizeof(buffer))) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(got));
        fileSystem().CloseFile(file);
        return bytes;
    }
};

TEST_F(ZipIndexTest, NamesMatchWithoutCaseAndFolders)
{
    makeArchive("    z.writestr('SFX/ENGINE.WAV', b'engine bytes')\n"
                "    z.writestr('other.wav', b'x')\n");
    // Each of these folds to "engine.wav", the key the entry was stored under; the shorter name
    // after the loop shows that a mere prefix doesn't match.
    for (const char* name : {"Sfx/Engine.WAV", "engine.wav", "x/y\\ENGINE.wav", "ENGINE.WAV"})
        EXPECT_EQ(readEntry(name), "engine bytes") << name;
    EXPECT_EQ(readEntry("engine.wa"), kMissing);
}

TEST_F(ZipIndexTest, CaseAndFoldersCountWhenNotIgnored)
{
    makeArchive("    z.writestr('SFX/ENGINE.WAV', b'engine bytes')\n", false, false);
    EXPECT_EQ(readEntry("SFX/ENGINE.WAV"), "engine bytes");
    EXPECT_EQ(readEntry("sfx/engine.wav"), kMissing);
    EXPECT_EQ(readEntry("ENGINE.WAV"), kMissing);
}

TEST_F(ZipIndexTest, LaterDuplicateWins)
{
    // Both names reduce to "dup.wav", and the entry scanned last replaces the first.
    makeArchive("    z.writestr('a/dup.wav', b'first')\n"
                "    z.writestr('b/DUP.wav', b'second')\n");
    EXPECT_EQ(readEntry("dup.wav"), "second");
}

TEST_F(ZipIndexTest, DeflatedEntryIsNotFound)
{
    // The packed entry comes first, so reaching the plain one also shows that the scan moves on by
    // the compressed size.
    makeArchive("    z.writestr('packed.wav', b'p' * 4000, ZIP_DEFLATED)\n"
                "    z.writestr('plain.wav', b'plain')\n");
    EXPECT_EQ(readEntry("packed.wav"), kMissing);
    EXPECT_EQ(readEntry("plain.wav"), "plain");
}

TEST_F(ZipIndexTest, LooseFileComesFirstUnlessArchiveFirst)
{
    writeFile("data/shot.wav", "loose");
    makeArchive("    z.writestr('shot.wav', b'packed')\n");
    // The full path names the loose file and, reduced to "shot.wav", the archive entry as well, so
    // only the order of search decides.
    const std::string loose = path("data/shot.wav");
    EXPECT_EQ(readEntry(loose), "loose");
    ASSERT_EQ(fileSystem().SetArchive(path("sounds.zip").c_str(), true, true, true), 0);
    EXPECT_EQ(readEntry(loose), "packed");
}

TEST_F(ZipIndexTest, DirectoryStackPrefixesNames)
{
    writeFile("data/shot.wav", "loose");
    ASSERT_EQ(fileSystem().PushDirectory((m_root.string() + "/data/").c_str()), 0);
    EXPECT_EQ(readEntry("shot.wav"), "loose");
    fileSystem().PopDirectory();
    EXPECT_EQ(readEntry("shot.wav"), kMissing);
}

TEST_F(ZipIndexTest, WindowEndsExactlyAtItsEnd)
{
    makeArchive("    z.writestr('first.wav', b'0123456789')\n"
                "    z.writestr('second.wav', b'abcdef')\n");
    FileInterface* file = fileSystem().OpenFile("first.wav", MELTO_FILE_READ_BINARY);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(file->Seek(-3, MELTO_SEEK_END), 0);
    // Asks for 16 bytes from position 7: the read must stop after 3 and not run on into the header
    // of the second entry.
    EXPECT_EQ(file->Read(buffer, 1, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // Items that do not fit whole are not read.
    EXPECT_EQ(file->Seek(7, MELTO_SEEK_SET), 0);
    // Three bytes are left, which makes one whole item of 2; the position moves to 9, not 10.
    EXPECT_EQ(file->Read(buffer, 2, 4), 1);
    EXPECT_EQ(file->Tell(), 9);

    EXPECT_EQ(file->Seek(10, MELTO_SEEK_SET), 0);
    EXPECT_EQ(file->Read(buffer, 1, 1), 0);
    // Position 10 is the end and allowed, 11 isn't. Neither this nor the two failed seeks below
    // move the position.
    EXPECT_EQ(file->Seek(11, MELTO_SEEK_SET), -1);
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_EQ(file->Seek(1, MELTO_SEEK_END), -1);
    EXPECT_EQ(file->Seek(-11, MELTO_SEEK_CUR), -1);
    EXPECT_EQ(file->Read(buffer, 1, 1), 0);
    EXPECT_EQ(file->Write("x", 1, 1), 0);
    fileSystem().CloseFile(file);
}

TEST_F(ZipIndexTest, MissingArchiveLeavesNone)
{
    EXPECT_EQ(fileSystem().SetArchive(path("absent.zip").c_str(), true, true, false), -1);
    EXPECT_EQ(readEntry("anything.wav"), kMissing);
}

// Entries the index cannot serve safely are left out; the others stay.
TEST_F(ZipIndexTest, RefusedEntries)
{
    // A null in refused or kept skips that check; each kept entry holds the text "kept".
    struct Case
    {
        const char* name;
        std::string script;
        const char* refused;
        const char* kept;
    };
    // The first name is 1020 + 4 = 1024 bytes, the shortest length that is refused. In the third
    // case the search from byte 4 passes over the header at 0, and both size fields get the same
    // value, so the rule on differing sizes doesn't come into play. In the fourth the uncompressed
    // size becomes 60 while the compressed one stays 3, so the scan still finds the next header.
    // The last cut leaves 93 of the entry's 500 bytes, as the 100 kept include its 7-byte name.
    const Case cases[] = {
        {"a name of 1024 bytes",
         "import zipfile\n"
         "with zipfile.ZipFile('sounds.zip', 'w') as z:\n"
         "    z.writestr('n' * 1020 + '.wav', b'long')\n"
         "    z.writestr('kept.wav', b'kept')\n",
         nullptr, "kept.wav"},
        {"sizes after the data and no directory to give them",
         kPipeArchive +
         "with zipfile.ZipFile(pipe, 'w') as z:\n"
         "    z.writestr('streamed.wav', b'streamed')\n"
         "data = bytes(pipe.data)\n"
         "open('sounds.zip', 'wb').write(data[:data.index(b'PK\\x01\\x02')])\n",
         "streamed.wav", nullptr},
        {"a window past the archive's end",
         "import struct, zipfile\n"
         "with zipfile.ZipFile('sounds.zip', 'w') as z:\n"
         "    z.writestr('kept.wav', b'kept')\n"
         "    z.writestr('big.wav', b'big')\n"
         "data = bytearray(open('sounds.zip', 'rb').read())\n"
         "at = data.index(b'PK\\x03\\x04', 4)\n"
         "data[at + 18:at + 26] = struct.pack('<II', 100000, 100000)\n"
         "open('sounds.zip', 'wb').write(data)\n",
         "big.wav", "kept.wav"},
        {"a stored entry with two sizes",
         "import struct, zipfile\n"
         "with zipfile.ZipFile('sounds.zip', 'w') as z:\n"
         "    z.writestr('odd.wav', b'odd')\n"
         "    z.writestr('kept.wav', b'kept')\n"
         "data = bytearray(open('sounds.zip', 'rb').read())\n"
         "data[22:26] = struct.pack('<I', 60)\n"
         "open('sounds.zip', 'wb').write(data)\n",
         "odd.wav", "kept.wav"},
        {"an archive cut inside an entry",
         "import zipfile\n"
         "with zipfile.ZipFile('sounds.zip', 'w') as z:\n"
         "    z.writestr('kept.wav', b'kept')\n"
         "    z.writestr('cut.wav', b'c' * 500)\n"
         "data = open('sounds.zip', 'rb').read()\n"
         "open('sounds.zip', 'wb').write(data[:data.index(b'cut.wav') + 100])\n",
         "cut.wav", "kept.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runPython(c.script));
        // The log lines are written while SetArchive scans, so capturing has to start before it.
        testing::internal::CaptureStderr();
        ASSERT_EQ(fileSystem().SetArchive(path("sounds.zip").c_str(), true, true, false), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("melto: "), std::string::npos);
        if (c.refused)
            EXPECT_EQ(readEntry(c.refused), kMissing);
        if (c.kept)
            EXPECT_EQ(readEntry(c.kept), "kept");
    }
}

// python's zipfile writing to a stream that cannot seek keeps every entry's
// sizes in a data descriptor after its data: the central directory gives
// them, and every entry after a deflated one is still found.
TEST_F(ZipIndexTest, ArchivesWrittenToAStreamServeTheirEntries)
{
    // The count of 3 makes sure that each entry really has a descriptor with a signature, so the
    // scan has to skip 4 + 12 = 16 bytes after each one's data.
    ASSERT_TRUE(runPython(kPipeArchive +
                          "with zipfile.ZipFile(pipe, 'w') as z:\n"
                          "    z.writestr('first.wav', b'first bytes')\n"
                          "    z.writestr('packed.wav', b'p' * 300, zipfile.ZIP_DEFLATED)\n"
                          "    z.writestr('Sub/LAST.wav', b'last')\n"
                          "data = bytes(pipe.data)\n"
                          "assert data.count(b'PK\\x07\\x08') == 3\n"
                          "open('sounds.zip', 'wb').write(data)\n"));
    ASSERT_EQ(fileSystem().SetArchive(path("sounds.zip").c_str(), true, true, false), 0);
    EXPECT_EQ(readEntry("first.wav"), "first bytes");
    EXPECT_EQ(readEntry("packed.wav"), kMissing);
    // The deflated entry isn't served, but its compressed size from the directory is what leads
    // the scan to this one.
    EXPECT_EQ(readEntry("last.wav"), "last");
}

TEST(ZipDirectory, GetDirectory)
{
    char folder[16];
    EXPECT_EQ(FileSystemInterface::GetDirectory(folder, sizeof(folder), "sfx/car/a.wav"), 0);
    EXPECT_STREQ(folder, "sfx/car/");
    // No folder in the name: the call fails and leaves an empty string, not the earlier text.
    EXPECT_EQ(FileSystemInterface::GetDirectory(folder, sizeof(folder), "a.wav"), -1);
    EXPECT_STREQ(folder, "");
    // "sfx/car/" has 8 characters and needs a ninth byte for the terminating zero, so a size of 8
    // is too small.
    EXPECT_EQ(FileSystemInterface::GetDirectory(folder, 8, "sfx/car/a.wav"), -1);
    EXPECT_EQ(FileSystemInterface::GetDirectory(nullptr, 8, "a/b"), -1);
}

} // namespace
} // namespace melto::test
