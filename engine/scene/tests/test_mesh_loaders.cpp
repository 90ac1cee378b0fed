// Meshes by file name through the scene manager: the mesh cache first, then
// the mesh loaders from the last added to the first, on files written into a
// temporary folder.
#include "engine/io/IReadFile.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/IMeshCache.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/tests/SceneFolderTestSupport.h"
#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace scenetest
{
namespace
{

// Takes names holding its extension and makes a mesh of the file's first
// byte when that byte is its mark; records what it was offered and read.
class CMarkLoader : public IMeshLoader
{
public:
    CMarkLoader(std::string extension, char mark, std::vector<std::string>* journal)
        : m_extension(std::move(extension)), m_mark(mark), m_journal(journal)
    {
    }

    bool isALoadableFileExtension(const char* fileName) const override
    {
        m_journal->push_back(m_extension + "? " + fileName);
        return std::string(fileName).find(m_extension) != std::string::npos;
    }

    boost::intrusive_ptr<IAnimatedMesh> createMesh(io::IReadFile* file) override
    {
        char first = 0;
        file->read(&first, 1);
        m_journal->push_back(m_extension + " read " + first);
        if (first != m_mark)
        {
            return nullptr;
        }
        return boost::intrusive_ptr<IAnimatedMesh>(new SAnimatedMesh(createCubeMesh(0x60003, nullptr, 1.0f)));
    }

private:
    std::string m_extension;
    char m_mark;
    std::vector<std::string>* m_journal;
};

class MeshLoaderTest : public SceneFolderTest<>
{
protected:
    // Adds a loader; the manager holds the only reference.
    void addLoader(const char* extension, char mark)
    {
        auto* loader = new CMarkLoader(extension, mark, &loaderJournal);
        manager->addExternalMeshLoader(loader);
        loader->drop();
    }

    // What the loaders were offered and read.
    std::vector<std::string> loaderJournal;
};

// The loader added last is asked first and reads the file from its start;
// the name is offered lower-cased, cached as given, and a second request
// never reaches the file system or a loader.
TEST_F(MeshLoaderTest, LastLoaderFirstWithTheLoweredNameAndTheCacheAfter)
{
    writeFile("Track.MSH", "B");
    addLoader(".msh", 'A');
    addLoader(".msh", 'B');
    ::travik::test::CLogCatcher logs;
    const boost::intrusive_ptr<IAnimatedMesh> mesh = manager->getMesh("Track.MSH");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loaderJournal, (std::vector<std::string>{".msh? track.msh", ".msh read B"}));
    EXPECT_TRUE(logs.contains("Loaded mesh"));
    EXPECT_STREQ(manager->getMeshCache()->getMeshFilename(mesh.get()), "track.msh");

    loaderJournal.clear();
    std::filesystem::remove(path("Track.MSH"));
    EXPECT_EQ(manager->getMesh("track.msh"), mesh);
    EXPECT_TRUE(loaderJournal.empty());

    // A loader whose mark is not in the file passes it on to the one before.
    writeFile("other.msh", "A");
    loaderJournal.clear();
    EXPECT_NE(manager->getMesh("other.msh"), nullptr);
    EXPECT_EQ(loaderJournal,
              (std::vector<std::string>{".msh? other.msh", ".msh read A", ".msh? other.msh", ".msh read A"}));
}

TEST_F(MeshLoaderTest, MissingAndUnsupportedFilesAreLoggedAndGiveNoMesh)
{
    addLoader(".msh", 'A');
    ::travik::test::CLogCatcher logs;
    EXPECT_EQ(manager->getMesh("absent.msh"), nullptr);
    EXPECT_TRUE(logs.contains("Could not load mesh, because file could not be opened."));
    EXPECT_TRUE(loaderJournal.empty());

    writeFile("picture.png", "A");
    EXPECT_EQ(manager->getMesh("picture.png"), nullptr);
    EXPECT_TRUE(logs.contains("Could not load mesh, file format seems to be unsupported"));
    EXPECT_EQ(manager->getMeshCache()->getMeshCount(), 0u);

    manager->addExternalMeshLoader(nullptr);
    EXPECT_EQ(manager->getMesh("picture.png"), nullptr);
    EXPECT_EQ(manager->createMeshWriter(EMWT_UNKNOWN), nullptr);
}

// An open file is read under its own name and stays the caller's.
TEST_F(MeshLoaderTest, OpenFileFormLeavesTheFileOpen)
{
    writeFile("box.msh", "A");
    addLoader(".msh", 'A');
    io::IReadFile* file = fileSystem->createAndOpenFile("box.msh");
    ASSERT_NE(file, nullptr);
    file->seek(1);
    const boost::intrusive_ptr<IAnimatedMesh> mesh = manager->getMesh(file);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loaderJournal.back(), ".msh read A");
    EXPECT_EQ(file->getReferenceCount(), 1);
    EXPECT_EQ(manager->getMesh(file), mesh);
    file->drop();
    EXPECT_EQ(manager->getMesh("box.msh"), mesh);
}

} // namespace
} // namespace scenetest
