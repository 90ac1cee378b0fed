/*
 * Checks how CFileSystem turns a name into a file: which source answers first, which names it
 * refuses, and how the working directory takes part. A typical test writes files whose text tells
 * their origin, registers archives or a name map, and asks for a name through contentOf, so the
 * returned text shows the source that won. Relative names depend on the last
 * changeWorkingDirectoryTo, which also moves the directory of the process, so that call has to
 * come before the lookups that need it. The map tests use name prefixes of their own, so an entry
 * of one cannot answer for another.
 */
#include "IoTestSupport.h"
#include "engine/io/CFileSystem.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/DataScramble.h"
#include "engine/io/archive/CUnZipReader.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/Refusal.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace travik::io;
using travik::core::stringc;
namespace fs = std::filesystem;
using travik::io::test::FilePtr;
using CFileSystemPtr = boost::intrusive_ptr<CFileSystem>;

class FileSystem : public travik::io::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // A new object for each test starts without archives. Its construction also clears the
        // stored working directory, which WorkingDirectoryAndAbsolutePaths relies on when it first
        // expects an empty string.
        m_fileSystem = CFileSystemPtr(new CFileSystem());
    }

    // The content of the named file as the file system opens it, or "<none>".
    std::string contentOf(const char* name)
    {
        // The false takes over the reference that createAndOpenFile returned, so the file is
        // closed when this function returns.
        const FilePtr file(m_fileSystem->createAndOpenFile(name), false);
        if (!file)
        {
            return "<none>";
        }
        std::string bytes(static_cast<std::size_t>(file->getSize()), '\0');
        // A failed read may be negative; it is raised to 0 so that the cast gives an empty string
        // and not a huge size.
        bytes.resize(static_cast<std::size_t>(std::max(file->read(bytes.data(), file->getSize()), 0)));
        return bytes;
    }

    // Registers the archive; the file system keeps its own reference.
    void addArchive(E_FILE_ARCHIVE_TYPE type, IFileArchive* archive)
    {
        m_fileSystem->addFileArchive(type, archive);
        // Ends the caller's reference, and only after the file system has taken its own. The raw
        // pointer must not be used by the caller after this.
        archive->drop();
    }

    // The closing slash matters in two places: removeFileArchive compares with the stored base
    // path, which ends in one, and a map prefix is put directly in front of the stored name.
    std::string folder(const std::string& relative) const { return path(relative).string() + "/"; }

    CFileSystemPtr m_fileSystem;
};

TEST_F(FileSystem, FolderArchivesInOrderOfAdding)
{
    writeFile("A/x.tex", "from A");
    writeFile("B/x.tex", "from B");
    writeFile("B/y.tex", "only B");
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive(folder("A").c_str()));
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive(folder("B").c_str()));
    // Both folders hold x.tex and the one added first wins. y.tex is missing from A, so the search
    // goes on to B.
    EXPECT_EQ(contentOf("x.tex"), "from A");
    EXPECT_EQ(contentOf("y.tex"), "only B");

    const FilePtr file(m_fileSystem->createAndOpenFile("x.tex"), false);
    // The file keeps the name it was asked for, while the full path tells which folder answered.
    EXPECT_STREQ(file->getFileName(), "x.tex");
    EXPECT_EQ(std::string(file->getFullPath()), path("A/x.tex").string());

    // Taking A away uncovers the copy in B. The second removal finds no archive of that name and
    // returns false.
    EXPECT_TRUE(m_fileSystem->removeFileArchive(folder("A").c_str()));
    EXPECT_EQ(contentOf("x.tex"), "from B");
    EXPECT_FALSE(m_fileSystem->removeFileArchive(folder("A").c_str()));
    m_fileSystem->clear();
    EXPECT_EQ(contentOf("y.tex"), "<none>");
}

TEST_F(FileSystem, ArchivesComeBeforeTheDisk)
{
    writeFile("x.tex", "from disk");
    writeFile("only.tex", "disk only");
    writeFile("A/x.tex", "from A");
    // Without this the plain names would be looked for in whatever directory the process was
    // started in or left in.
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    EXPECT_EQ(contentOf("x.tex"), "from disk");
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive("A"));
    // The same name now gives other bytes although the disk file is still there, while only.tex,
    // which A lacks, still falls through to the disk.
    EXPECT_EQ(contentOf("x.tex"), "from A");
    EXPECT_EQ(contentOf("only.tex"), "disk only");
    EXPECT_EQ(contentOf("missing.tex"), "<none>");
    EXPECT_TRUE(m_fileSystem->existFile("x.tex"));
    EXPECT_TRUE(m_fileSystem->existFile(stringc("only.tex")));
    EXPECT_FALSE(m_fileSystem->existFile("missing.tex"));
}

// Archives written by python's zipfile: a stored member, and a zip inside the
// zip holding a deflated member.
TEST_F(FileSystem, PathsIntoNestedZipArchives)
{
    writeFile("dir/plain.bin", "not an archive");
    // The inner zip is built in memory first, because its finished bytes become a member of the
    // outer one. The outer archive stores its members as they are, so the deflated d.tex is
    // reached through one stored and one compressed layer.
    const std::string script = "import zipfile, io\n"
                               "inner = io.BytesIO()\n"
                               "with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    z.writestr('d.tex', 'deep ' * 20)\n"
                               "with zipfile.ZipFile('" +
                               path("dir/a.zip").string() +
                               "', 'w', zipfile.ZIP_STORED) as z:\n"
                               "    z.writestr('b.txt', 'stored member')\n"
                               "    z.writestr('inner.zip', inner.getvalue())\n";
    writeFile("make_zip.py", script);
    // Stops the test here if the interpreter or the script fails, so that the lookups below do not
    // fail for lack of an archive.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + path("make_zip.py").string() + "'").c_str()), 0);
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));

    EXPECT_EQ(contentOf("dir/a.zip/b.txt"), "stored member");
    EXPECT_EQ(contentOf("dir/a.zip/B.TXT"), "stored member") << "simple names, case ignored";
    std::string deep;
    // Builds the same 100 characters as 'deep ' * 20 in the script.
    for (int i = 0; i < 20; ++i)
    {
        deep += "deep ";
    }
    EXPECT_EQ(contentOf("dir/a.zip/inner.zip/d.tex"), deep);
    EXPECT_EQ(contentOf("dir/a.zip/missing.txt"), "<none>");
    // Neither a member that is no archive nor a disk file that is no archive can serve as a folder
    // in a path; both give no file.
    EXPECT_EQ(contentOf("dir/a.zip/b.txt/more"), "<none>");
    EXPECT_EQ(contentOf("dir/plain.bin/b.txt"), "<none>");
    EXPECT_EQ(contentOf("nowhere/a.zip/b.txt"), "<none>");
}

// A new folder is compared as given with the stored base paths. "data/" equals its stored form and
// is refused the second time; "more" is stored as "more/", does not match, and is added twice.
// That is why two removals of "more/" succeed and the third fails. The test creates neither
// folder, and adding them works all the same.
TEST_F(FileSystem, FolderAddedOncePerBasePath)
{
    EXPECT_TRUE(m_fileSystem->addFolderFileArchive("data/"));
    EXPECT_FALSE(m_fileSystem->addFolderFileArchive("data/"));
    EXPECT_TRUE(m_fileSystem->addFolderFileArchive("more"));
    EXPECT_TRUE(m_fileSystem->addFolderFileArchive("more")) << "the stored base path is more/";
    EXPECT_TRUE(m_fileSystem->removeFileArchive("more/"));
    EXPECT_TRUE(m_fileSystem->removeFileArchive("more/"));
    EXPECT_FALSE(m_fileSystem->removeFileArchive("more/"));
}

// An archive holding one member, standing for the zip and pak readers.
class COneMemberArchive : public IFileArchive
{
public:
    // The counter is borrowed, not owned, and may be left out. It must be alive whenever
    // releaseUnusedPoolHandles is called.
    COneMemberArchive(const char* archiveName, const char* member, int* poolHandles = nullptr)
        : m_archiveName(archiveName), m_member(member), m_poolHandles(poolHandles)
    {
    }

    IReadFile* openFile(const char* name) override
    {
        if (m_member != name)
        {
            return nullptr;
        }
        // The content is the archive's own name, so a test can read which archive answered. The
        // last argument leaves the bytes with the archive, so the file must be read while the
        // archive is still alive.
        return createMemoryReadFile(m_archiveName.data(), static_cast<std::int32_t>(m_archiveName.size()),
                                    name, false);
    }
    std::int32_t findFile(const char* name) override { return m_member == name ? 0 : -1; }
    const char* getArchiveName() const override { return m_archiveName.c_str(); }
    // Returns the counter and then raises it by one, so a later result also tells how often the
    // archive was asked before.
    std::uint32_t releaseUnusedPoolHandles() override { return m_poolHandles ? (*m_poolHandles)++ : 0; }

private:
    std::string m_archiveName;
    std::string m_member;
    int* m_poolHandles;
};

// The kinds are searched in a fixed order, whatever the order of adding: the folder is added first
// and the zips last, yet the zips answer first. Within the zips the earlier one wins. Removing the
// winner step by step uncovers zip2, and at last the folder.
TEST_F(FileSystem, ZipThenPakThenFolderArchives)
{
    writeFile("folder/x.tex", "folder");
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive(folder("folder").c_str()));
    addArchive(EFAT_PAK, new COneMemberArchive("pak1", "x.tex"));
    EXPECT_EQ(contentOf("x.tex"), "pak1");
    addArchive(EFAT_ZIP, new COneMemberArchive("zip1", "x.tex"));
    addArchive(EFAT_ZIP, new COneMemberArchive("zip2", "x.tex"));
    EXPECT_EQ(contentOf("x.tex"), "zip1");
    EXPECT_TRUE(m_fileSystem->removeFileArchive("zip1"));
    EXPECT_EQ(contentOf("x.tex"), "zip2");
    EXPECT_TRUE(m_fileSystem->removeFileArchive("zip2"));
    EXPECT_TRUE(m_fileSystem->removeFileArchive("pak1"));
    EXPECT_EQ(contentOf("x.tex"), "folder");
}

TEST_F(FileSystem, PoolHandlesAreReleasedByZipArchives)
{
    int first = 2;
    int second = 3;
    addArchive(EFAT_ZIP, new COneMemberArchive("a.zip", "m", &first));
    addArchive(EFAT_ZIP, new COneMemberArchive("b.zip", "m", &second));
    // Shares the counter of b.zip, so asking this archive too would show in the sums.
    addArchive(EFAT_PAK, new COneMemberArchive("c.pak", "m", &second));
    // 2 from a.zip and 3 from b.zip make 5; with the pak asked as well the sum would be 9. Both
    // counters are one higher afterwards, so b.zip alone gives 4 in the next call.
    EXPECT_EQ(m_fileSystem->releaseUnusedPoolHandles(), 5u);
    EXPECT_EQ(m_fileSystem->releaseUnusedPoolHandles("b.zip"), 4u);
    // A pak is not asked even when named, and an unknown name counts as nothing released; both
    // give 0.
    EXPECT_EQ(m_fileSystem->releaseUnusedPoolHandles("c.pak"), 0u);
    EXPECT_EQ(m_fileSystem->releaseUnusedPoolHandles("none.zip"), 0u);
}

// Stored data the way the game finds it: the map and the stored files in the
// data folder, which is the working directory, and no prefix.
TEST_F(FileSystem, NameMapLeadsToStoredFiles)
{
    writeFile("src/fs_map_test/textures/wheel.pvr", "WHEEL-DATA");
    writeFile("src/fs_map_test/a.txt", "first file");
    ASSERT_TRUE(travik::io::test::runDatapack({"pack", path("src").string(), path("data").string()}));
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
    // The map's own name is relative, so it is found only because the working directory was set to
    // the data folder just before.
    ASSERT_TRUE(m_fileSystem->addObfuscationFileMap(datascramble::MapFileName, datascramble::MapKey, ""));

    const FilePtr file(m_fileSystem->createAndOpenFile("fs_map_test/textures/wheel.pvr"), false);
    ASSERT_TRUE(file);
    // With an empty prefix the full path is the bare stored name, which opens relative to the
    // working directory.
    EXPECT_STREQ(file->getFullPath(), "file000002.dat");
    EXPECT_EQ(contentOf("fs_map_test/a.txt"), "first file");
    EXPECT_TRUE(m_fileSystem->existFile("fs_map_test/a.txt"));

    // The map knows one spelling of the name. A leading "./", backslashes, and the working
    // directory in front must all be brought back to that spelling before the lookup.
    const std::string inWorkingDirectory = path("data").string() + "/fs_map_test/textures/wheel.pvr";
    const std::string backslashes = path("data").string() + "\\fs_map_test\\textures\\wheel.pvr";
    for (const std::string& name :
         {std::string("./fs_map_test/textures/wheel.pvr"), std::string(".\\fs_map_test\\textures\\wheel.pvr"),
          inWorkingDirectory, backslashes})
    {
        EXPECT_EQ(contentOf(name.c_str()), "WHEEL-DATA") << name;
    }
    // Gives a path ending in "datafs_map_test/a.txt". It begins with the same characters as the
    // working directory, and cutting them off without looking for a separator would leave a mapped
    // name and open the wrong file.
    const std::string glued = path("data").string() + "fs_map_test/a.txt";
    EXPECT_EQ(contentOf(glued.c_str()), "<none>") << "the working directory counts only as a whole folder";
}

TEST_F(FileSystem, NameMapLinesAndPrefix)
{
    writeFile("stored/one.dat", "one");
    writeFile("stored/two.dat", "two");
    const std::string mapFile = path("lines.map").string();
    // Of the five lines the first three take effect: dup is set to one.dat, then replaced by
    // two.dat, and other is set. The fourth ends the list, so after stays unmapped although its
    // stored file exists. The key is given here as text and has to be the number used for loading.
    ASSERT_TRUE(travik::io::test::runDatapack({"map", mapFile, "0x3C", "one.dat:fs_lines_test/dup",
                                               "two.dat:fs_lines_test/dup", "one.dat:fs_lines_test/other",
                                               "no colon here", "two.dat:fs_lines_test/after"}));
    ASSERT_TRUE(m_fileSystem->addObfuscationFileMap(mapFile.c_str(), 0x3C, folder("stored").c_str()));
    EXPECT_EQ(contentOf("fs_lines_test/dup"), "two") << "a later line replaces an earlier one";
    EXPECT_EQ(contentOf("fs_lines_test/other"), "one");
    EXPECT_EQ(contentOf("fs_lines_test/after"), "<none>") << "a line without ':' ends the list";
}

TEST_F(FileSystem, DamagedMapChangesNothing)
{
    writeFile("stored/one.dat", "one");
    const std::string mapFile = path("bad.map").string();
    ASSERT_TRUE(travik::io::test::runDatapack({"map", mapFile, "7", "one.dat:fs_bad_map_test/name"}));
    // The map was written with key 7. A wrong key must be noticed as such, not end in a list of
    // garbled names.
    EXPECT_FALSE(m_fileSystem->addObfuscationFileMap(mapFile.c_str(), 8, folder("stored").c_str()))
        << "wrong key";

    std::string bytes = readFile(mapFile);
    // Flips one bit in the last byte; this time the key is right, so the refusal comes from the
    // changed content.
    bytes.back() ^= 0x01;
    writeFile("bad.map", bytes);
    EXPECT_FALSE(m_fileSystem->addObfuscationFileMap(mapFile.c_str(), 7, folder("stored").c_str()));
    // The stored file is there and the name was in both attempts, so getting nothing shows that a
    // refused map leaves no entries behind.
    EXPECT_EQ(contentOf("fs_bad_map_test/name"), "<none>");

    // Three bytes and a missing file cover the two ways in which there is no complete map to
    // decode.
    writeFile("short.map", "abc");
    EXPECT_FALSE(m_fileSystem->addObfuscationFileMap(path("short.map").c_str(), 7, ""));
    EXPECT_FALSE(m_fileSystem->addObfuscationFileMap(path("missing.map").c_str(), 7, ""));
}

TEST_F(FileSystem, PathHelpers)
{
    struct Case
    {
        const char* path;
        const char* dir;
        const char* base;
        const char* baseWithoutExtension;
    };
    // The last separator of either kind splits the path, and the extension starts at the last dot
    // of the base name, so the dot in "dir.v2/file" cuts nothing. A name without a folder gives
    // ".", while "/x" gives an empty string because nothing stands before its slash. A closing
    // slash leaves an empty base name.
    const Case cases[] = {
        {"a/b\\c.txt", "a/b", "c.txt", "c"},
        {"c.txt", ".", "c.txt", "c"},
        {"a/b.c.txt", "a", "b.c.txt", "b.c"},
        {"dir.v2/file", "dir.v2", "file", "file"},
        {"/x", "", "x", "x"},
        {"folder/", "folder", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(m_fileSystem->getFileDir(c.path), c.dir) << c.path;
        EXPECT_EQ(m_fileSystem->getFileBasename(c.path, true), c.base) << c.path;
        EXPECT_EQ(m_fileSystem->getFileBasename(c.path, false), c.baseWithoutExtension) << c.path;
    }
}

TEST_F(FileSystem, WorkingDirectoryAndAbsolutePaths)
{
    // Nothing has been set yet, so the stored directory is empty and getAbsolutePath falls back on
    // the current directory of the process.
    EXPECT_STREQ(m_fileSystem->getWorkingDirectory(), "");
    EXPECT_EQ(m_fileSystem->getAbsolutePath("x"), stringc(fs::current_path().string().c_str()) + "/x");

    const std::string root = m_root.string();
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(root.c_str()));
    EXPECT_EQ(m_fileSystem->getWorkingDirectory(), root);
    // A path that is already absolute comes back as it is; the working directory is put in front
    // of relative ones.
    EXPECT_EQ(m_fileSystem->getAbsolutePath("/x"), "/x");
    EXPECT_EQ(m_fileSystem->getAbsolutePath("x"), stringc((root + "/x").c_str()));

    // A failed change must leave both the stored directory and that of the process where they
    // were, or later relative names would go astray.
    EXPECT_FALSE(m_fileSystem->changeWorkingDirectoryTo(path("missing").c_str()));
    EXPECT_EQ(m_fileSystem->getWorkingDirectory(), root);
    EXPECT_EQ(fs::current_path(), m_root);

    // The closing slash given here must not be doubled when a name is joined to it.
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo((root + "/").c_str()));
    EXPECT_EQ(m_fileSystem->getAbsolutePath("x"), stringc((root + "/x").c_str()));

    fs::create_directories(path("sub"));
    // A relative folder is stored as the full path it led to; kept as "sub" it would point
    // elsewhere after the process has moved into it.
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo("sub"));
    EXPECT_EQ(m_fileSystem->getWorkingDirectory(), fs::current_path().string())
        << "kept as the folder it led to";
}

TEST_F(FileSystem, LongWorkingDirectoryIsKeptWhole)
{
    fs::path deep = m_root;
    for (int i = 0; i < 30; ++i)
    {
        // Thirty parts of 60 characters and a slash add 1830 characters to the root. That is well
        // past 1024, while each single folder name stays short enough for common file systems.
        deep /= std::string(60, static_cast<char>('a' + i % 26));
    }
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 1024u);
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(deep.c_str()));
    EXPECT_EQ(m_fileSystem->getWorkingDirectory(), deep.string());

    // Goes back to the root without telling the file system object. The relative change that
    // follows then covers the other way, where the long path has to be asked from the system
    // instead of copied from the argument.
    fs::current_path(m_root);
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(fs::relative(deep, m_root).c_str()));
    EXPECT_EQ(m_fileSystem->getWorkingDirectory(), fs::current_path().string());
    EXPECT_GT(std::string(m_fileSystem->getWorkingDirectory()).size(), 1024u);
}

TEST_F(FileSystem, ConstructionClearsTheWorkingDirectory)
{
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    const CFileSystemPtr second(new CFileSystem());
    // The first object's directory was emptied by constructing the second, so the instances share
    // this state. Code that creates another CFileSystem has to set the working directory again.
    EXPECT_STREQ(m_fileSystem->getWorkingDirectory(), "");
}

TEST_F(FileSystem, DataNamesStayBelowTheDataFolder)
{
    struct Case
    {
        const char* name;
        bool valid;
    };
    // A name is refused when it starts with a separator or when a whole part of it is "..". Dots
    // inside a longer part, as in "a..b" or "..name", are ordinary. Both kinds of slash separate
    // parts, and "a/.." is refused even though it would not climb above the data folder.
    const Case cases[] = {
        {"Track/Alps/Alps.track", true},
        {"a..b/c", true},
        {"..name", true},
        {"", true},
        {"/etc/passwd", false},
        {"\\root\\x", false},
        {"../x", false},
        {"a/../../x", false},
        {"a\\..\\x", false},
        {"a/..", false},
        {"..", false},
    };
    for (const Case& c : cases)
    {
        ::travik::test::CLogCatcher logger;
        EXPECT_EQ(m_fileSystem->isValidDataName(c.name), c.valid) << c.name;
        // The catcher is new for each case, so the count belongs to this name alone: one line for
        // a refusal, none for an accepted name.
        EXPECT_EQ(logger.texts().size(), c.valid ? 0u : 1u) << c.name;
    }
    EXPECT_REFUSED(m_fileSystem->isValidDataName(nullptr), std::string(m_fileSystem->getWorkingDirectory()),
                   std::string(fs::current_path()));
}

// Names asked of a folder archive, and both sides of a map line, stay below
// their folder: the file beside the data folder is never reached through them.
TEST_F(FileSystem, DataNamesCannotLeaveTheirFolder)
{
    // Lies beside the data folder, so "../secret.txt" from the working directory names a file that
    // really exists. A refusal below is therefore due to the rule and not to a missing file.
    writeFile("secret.txt", "secret");
    writeFile("data/x.tex", "data");
    writeFile("stored/one.dat", "one");
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive(folder("data").c_str()));
    const std::string absolute = path("secret.txt").string();
    // An absolute path is still opened from the disk; the rule for data names does not cover it
    // here.
    EXPECT_EQ(contentOf(absolute.c_str()), "secret") << "a path the program built itself";
    {
        travik::test::CLogCatcher logger;
        EXPECT_EQ(contentOf("x.tex"), "data");
        EXPECT_TRUE(logger.texts().empty());
    }
    // The folder archive and the disk are both searched for a name, so both must refuse it, and
    // existFile must agree with opening.
    for (const std::string& name : {std::string("../secret.txt"), std::string("..\\secret.txt")})
    {
        travik::test::CLogCatcher logger;
        EXPECT_EQ(contentOf(name.c_str()), "<none>") << name;
        EXPECT_FALSE(m_fileSystem->existFile(name.c_str())) << name;
        EXPECT_FALSE(logger.texts().empty()) << name;
    }
    // The folder archive on its own refuses the name too.
    const boost::intrusive_ptr<IFileArchive> data(
        new CUnZipReader(m_fileSystem.get(), folder("data").c_str(), true, true), false);
    EXPECT_EQ(travik::io::test::adopt(data->openFile("../secret.txt")), nullptr);

    const std::string mapFile = path("names.map").string();
    // The first two lines leave the folder on the stored side, the next two on the name side, and
    // the last is a good one.
    ASSERT_TRUE(travik::io::test::runDatapack(
        {"map", mapFile, "0x21", "../secret.txt:fs_confined_test/up", absolute + ":fs_confined_test/absolute",
         "one.dat:../fs_confined_test/climb", "one.dat:/fs_confined_test/root",
         "one.dat:fs_confined_test/kept"}));
    travik::test::CLogCatcher logger;
    ASSERT_TRUE(m_fileSystem->addObfuscationFileMap(mapFile.c_str(), 0x21, folder("stored").c_str()));
    // One message for each of the four bad lines. The load as a whole still succeeds and keeps the
    // good line, unlike a damaged map. The count is taken before the lookups below, which may log
    // refusals of their own.
    EXPECT_EQ(logger.texts().size(), 4u);
    EXPECT_EQ(contentOf("fs_confined_test/kept"), "one");
    for (const char* name : {"fs_confined_test/up", "fs_confined_test/absolute", "../fs_confined_test/climb",
                             "/fs_confined_test/root"})
    {
        EXPECT_EQ(contentOf(name), "<none>") << name;
    }
}

TEST_F(FileSystem, WrittenNamesFollowTheRuleOfReadNames)
{
    writeFile("data/keep.txt", "keep");
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(path("data").c_str()));
    using WriteFilePtr = boost::intrusive_ptr<IWriteFile>;
    // The third name goes down into a folder first and then climbs two levels, so checking only
    // its beginning would let it through.
    for (const char* name : {"../escaped.txt", "..\\escaped.txt", "sub/../../escaped.txt"})
    {
        travik::test::CLogCatcher logger;
        EXPECT_EQ(WriteFilePtr(m_fileSystem->createAndWriteFile(name), false), nullptr) << name;
        EXPECT_FALSE(logger.texts().empty()) << name;
    }
    // Besides the null results, no file may have been left outside the data folder by an attempt
    // that was given up late.
    EXPECT_FALSE(fs::exists(path("escaped.txt")));
    EXPECT_NE(WriteFilePtr(m_fileSystem->createAndWriteFile("inside.txt"), false), nullptr);
    // As with reading, an absolute path is accepted. The temporary pointer releases the file at
    // the end of the statement, before the check that it exists.
    EXPECT_NE(WriteFilePtr(m_fileSystem->createAndWriteFile(path("built.txt").c_str()), false), nullptr)
        << "a path the program built itself";
    EXPECT_TRUE(fs::exists(path("built.txt")));
}

// Folders and FIFOs are not files: opening one gives nothing, without a false
// complaint about its size, and without waiting for a writer.
TEST_F(FileSystem, OnlyRegularFilesOpen)
{
    writeFile("dir/inner/x.tex", "x");
    ASSERT_EQ(mkfifo(path("dir/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    travik::test::CLogCatcher logger;
    // Two folders, the pipe and a missing file should look the same to the caller: no file, and
    // existFile says no.
    for (const char* name : {"dir", "dir/inner", "dir/pipe", "dir/inner/missing.tex"})
    {
        EXPECT_EQ(contentOf(name), "<none>") << name;
        EXPECT_FALSE(m_fileSystem->existFile(name)) << name;
    }
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logger.texts().empty()) << logger.texts().front();
    EXPECT_EQ(contentOf("dir/inner/x.tex"), "x");
    EXPECT_TRUE(m_fileSystem->existFile("dir/inner/x.tex"));
}

// Registering something that is not a zip archive says so and adds nothing.
TEST_F(FileSystem, FileThatIsNotAZipIsNotRegistered)
{
    writeFile("A/x.tex", "from A");
    writeFile("plain.zip", "this is text, not an archive");
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    // Registered first, so that the last check can show that a failed addition leaves earlier
    // archives working.
    ASSERT_TRUE(m_fileSystem->addFolderFileArchive("A"));
    travik::test::CLogCatcher logger;
    EXPECT_FALSE(m_fileSystem->addZipFileArchive("plain.zip"));
    ASSERT_EQ(logger.texts().size(), 1u);
    EXPECT_NE(logger.texts()[0].find("plain.zip"), std::string::npos);
    // Removal by name fails, which shows that the refused file was not entered in the list of
    // archives.
    EXPECT_FALSE(m_fileSystem->removeFileArchive("plain.zip"));
    EXPECT_EQ(contentOf("x.tex"), "from A");
}

TEST_F(FileSystem, FactoriesRefuseWhatTheyCannotMake)
{
    // A null block with a length, a folder that does not exist and a null name all give a null
    // result, so callers have to test the pointer.
    EXPECT_EQ(m_fileSystem->createMemoryReadFile(nullptr, 4, "m", false), nullptr);
    EXPECT_EQ(m_fileSystem->createAndWriteFile(path("no/such/f.txt").c_str()), nullptr);
    EXPECT_EQ(m_fileSystem->createAndOpenFile(nullptr), nullptr);

    const boost::intrusive_ptr<IWriteFile> written(m_fileSystem->createAndWriteFile(path("w.txt").c_str()),
                                                   false);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->write("abc", 3), 3);

    const boost::intrusive_ptr<IFileList> list(m_fileSystem->createFileList(), false);
    EXPECT_EQ(list->getFileCount(), 0u);
    // The list is empty, so index 0 is already out of range. Names then come back as null and
    // isDirectory as false.
    EXPECT_EQ(list->getFileName(0), nullptr);
    EXPECT_EQ(list->getFullFileName(0), nullptr);
    EXPECT_FALSE(list->isDirectory(0));
}

} // namespace
