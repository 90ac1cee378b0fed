/*
 * Tests how the file system finds a member by name when zip archives, pak archives and plain files
 * can all supply it. Archives are built with python and Info-ZIP, the working directory is set to
 * where they lie, and they are then registered by relative name, so that order of steps matters.
 * Lookups go through contentOf(), which turns the answer into a string to compare. Removing an
 * archive and asking again shows which source comes next.
 */
#include "ZipTestSupport.h"
#include "engine/io/CFileSystem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace travik::io;
using namespace travik::io::test;

// The texture archives as the game registers them at start-up: in this order,
// case and paths ignored, pooled.
const char* const TextureArchives[] = {"trackTextures.zip",   "carTextures.zip",   "trafficTextures.zip",
                                       "objectsTextures.zip", "sceneTextures.zip", "particleTextures.zip"};

// GoogleTest builds a new fixture for each test, so each one starts with a file system of its own
// and registers the archives it needs.
class ZipFileSystemTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        m_fileSystem = boost::intrusive_ptr<CFileSystem>(new CFileSystem());
    }

    std::string contentOf(const char* name) const
    {
        const FilePtr file = adopt(m_fileSystem->createAndOpenFile(name));
        return file ? readAll(file.get()) : "<none>";
    }

    // Each texture archive holds "<archive>.pvr" and a shared "shared.pvr"
    // naming its archive; the car archive is written by Info-ZIP, the others by
    // python, stored and deflated members alike.
    void makeTextureArchives()
    {
        std::string script = "import zipfile\n";
        for (const char* archive : TextureArchives)
        {
            // The part before the first dot: "trackTextures.zip" gives "trackTextures".
            const std::string stem = std::string(archive).substr(0, std::string(archive).find('.'));
            // The sample bytes are the same for all archives; the stem appended at the end is what
            // tells the members apart.
            writeFile("src/" + stem + "/Textures/" + stem + ".PVR", sampleBytes(4000, 31) + stem);
            writeFile("src/" + stem + "/Shared.PVR", stem);
            if (stem == "carTextures")
            {
                writeFile("src/carTextures/Textures/Cars/Wheel.PVR", "wheel texture");
                // Running zip inside the folder keeps "src/carTextures" out of the member names.
                // The second call adds to the archive the first one made. A failed ASSERT leaves
                // only this helper, not the test that called it.
                ASSERT_TRUE(run("cd src/carTextures && zip -q -r -0 ../../data/carTextures.zip Textures && "
                                "zip -q ../../data/carTextures.zip Shared.PVR"));
                continue;
            }
            script += "with zipfile.ZipFile('data/" + std::string(archive) +
                      "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                      "    z.write('src/" +
                      stem + "/Textures/" + stem + ".PVR', 'Textures/" + stem +
                      ".PVR', zipfile.ZIP_STORED)\n"
                      "    z.write('src/" +
                      stem + "/Shared.PVR', 'Shared.PVR')\n";
        }
        ASSERT_TRUE(runPython(script));
    }

    boost::intrusive_ptr<CFileSystem> m_fileSystem;
};

TEST_F(ZipFileSystemTest, TextureArchivesAnswerFoldedNamesInOrderOfAdding)
{
    // Neither python nor zip creates the folder of the archive it writes.
    fs::create_directories(path("data"));
    makeTextureArchives();
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
    for (const char* archive : TextureArchives)
    {
        ASSERT_TRUE(m_fileSystem->addZipFileArchive(archive, true, true, 1)) << archive;
    }
    EXPECT_FALSE(m_fileSystem->addZipFileArchive("missingTextures.zip", true, true, 1));

    EXPECT_EQ(contentOf("Textures/Cars/WHEEL.pvr"), "wheel texture");
    const FilePtr wheel = adopt(m_fileSystem->createAndOpenFile("Textures/Cars/WHEEL.pvr"));
    EXPECT_STREQ(wheel->getFullPath(), "wheel.pvr");
    // The folder asked for does not exist in the archives; the lookup drops it, backslashes
    // included, and folds the rest.
    for (const char* archive : TextureArchives)
    {
        const std::string stem = std::string(archive).substr(0, std::string(archive).find('.'));
        EXPECT_EQ(contentOf(("Some\\Folder\\" + stem + ".pvr").c_str()), sampleBytes(4000, 31) + stem);
    }

    // All six archives hold this name, so the first one added answers, and once it is removed the
    // second does.
    EXPECT_EQ(contentOf("SHARED.pvr"), "trackTextures");
    EXPECT_TRUE(m_fileSystem->removeFileArchive("trackTextures.zip"));
    EXPECT_EQ(contentOf("shared.pvr"), "carTextures");
}

TEST_F(ZipFileSystemTest, PooledMembersOpenAtOnceAndReleaseTheirHandles)
{
    fs::create_directories(path("data"));
    makeTextureArchives();
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
    ASSERT_TRUE(m_fileSystem->addZipFileArchive("carTextures.zip", true, true, 1));
    {
        const FilePtr a = adopt(m_fileSystem->createAndOpenFile("wheel.pvr"));
        const FilePtr b = adopt(m_fileSystem->createAndOpenFile("cartextures.pvr"));
        const FilePtr c = adopt(m_fileSystem->createAndOpenFile("wheel.pvr"));
        // With three members open, a release is expected to find no spare handle, and the members
        // must still read correctly after it.
        EXPECT_EQ(m_fileSystem->releaseUnusedPoolHandles("carTextures.zip"), 0u);
        EXPECT_EQ(readAll(c.get()), "wheel texture");
        EXPECT_EQ(readAll(b.get()), sampleBytes(4000, 31) + "carTextures");
        EXPECT_EQ(readAll(a.get()), "wheel texture");
    }
    EXPECT_EQ(contentOf("wheel.pvr"), "wheel texture");
}

TEST_F(ZipFileSystemTest, ZipArchivesComeBeforePakArchivesAndMayLieInsideArchives)
{
    // This file is packed below and also stays on disk, where the last lookup finds it.
    writeFile("x.tex", "from the zip");
    writeFile("inner/deep.txt", "deep inside");
    ASSERT_TRUE(
        run("cd inner && zip -q ../inner.zip deep.txt && cd .. && zip -q -0 outer.zip inner.zip x.tex && "
            "rm inner.zip"));
    // The pak has a 12-byte header, 12 bytes of data and one 64-byte entry (56 + 4 + 4), so the
    // directory offset is 12 + 12 = 24.
    ASSERT_TRUE(runPython("import struct\n"
                          "data = b'from the pak'\n"
                          "entry = struct.pack('<56sii', b'x.tex', 12, len(data))\n"
                          "open('game.pak', 'wb').write(struct.pack('<4sii', b'PACK', 12 + len(data), 64)"
                          " + data + entry)\n"
                          "open('foreign.pak', 'wb').write(b'not a pak archive')\n"));
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));

    ASSERT_TRUE(m_fileSystem->addPakFileArchive("game.pak", true, true));
    // A file that exists is accepted even if it is no pak; only the missing one gives false.
    EXPECT_TRUE(m_fileSystem->addPakFileArchive("foreign.pak", true, true));
    EXPECT_FALSE(m_fileSystem->addPakFileArchive("missing.pak", true, true));
    EXPECT_EQ(contentOf("X.TEX"), "from the pak");
    // Added after the pak, yet it answers first: the kind of archive decides here, not the order
    // of adding.
    ASSERT_TRUE(m_fileSystem->addZipFileArchive("outer.zip", true, true, 0));
    EXPECT_EQ(contentOf("X.TEX"), "from the zip");
    EXPECT_EQ(contentOf("outer.zip/inner.zip/deep.txt"), "deep inside");

    // The inner archive is opened through the outer one.
    EXPECT_FALSE(m_fileSystem->existFile("deep.txt"));
    // Reading through the nested path above did not register the inner archive; its members answer
    // to a bare name only from here on.
    ASSERT_TRUE(m_fileSystem->addZipFileArchive("inner.zip", true, true, 0));
    EXPECT_EQ(contentOf("DEEP.TXT"), "deep inside");

    EXPECT_TRUE(m_fileSystem->removeFileArchive("outer.zip"));
    EXPECT_EQ(contentOf("x.tex"), "from the pak");
    EXPECT_TRUE(m_fileSystem->removeFileArchive("game.pak"));
    EXPECT_EQ(contentOf("x.tex"), "from the zip") << "the file on disk";
}

} // namespace
