// Loading, caching, post-load fix-ups and unloading of databases written by
// tools/bdaegen.
#include "engine/collada/tests/ColladaTestSupport.h"

#include "engine/io/CMemoryReadFile.h"
#include "engine/video/textures/ITexture.h"

#include <cstring>
#include <optional>

namespace travik::collada::test
{
namespace
{

using travik::test::CLogCatcher;

// Pointer identity is the proof here: four spellings of one path must give the same CResFile, and
// the lookup count must stay at 2, since a second load would run the fix-ups and their texture
// lookups again. The zipped copies then show that a different path gives a separate file even when
// version and material count are the same.
TEST_F(ColladaTest, RawZippedAndRelativeNamesShareOneFixedUpFile)
{
    // Both archives are stored under names ending in .bdae, so the name gives the loader no hint
    // that it has to unpack them.
    addFixture("basic.zip", "data/zipped.bdae");
    addFixture("stored.zip", "data/sub/stored.bdae");
    CLogCatcher log;
    CResFile* raw = m_manager->get("data/basic.bdae", true);
    ASSERT_NE(raw, nullptr);
    // img0 and img2 are looked up; img1 skips its texture.
    EXPECT_EQ(m_factory.calls, 2);
    EXPECT_EQ(m_manager->get("./data/sub/../basic.bdae", true), raw);
    // From inside data the bare name must lead to the same cached file, so the table cannot be
    // keyed by names as typed. The directory is put back afterwards because the zipped names below
    // are relative to the root folder.
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo((m_root / "data").c_str()));
    EXPECT_EQ(m_manager->get("basic.bdae", true), raw);
    ASSERT_TRUE(m_fileSystem->changeWorkingDirectoryTo(m_root.c_str()));
    EXPECT_EQ(m_manager->get((m_root / "data/basic.bdae").c_str(), false), raw);
    EXPECT_EQ(m_factory.calls, 2);

    for (const char* name : {"data/zipped.bdae", "data/sub/stored.bdae"})
    {
        SCOPED_TRACE(name);
        CResFile* zipped = m_manager->get(name, true);
        ASSERT_NE(zipped, nullptr);
        EXPECT_NE(zipped, raw);
        const CColladaDatabase db(zipped);
        EXPECT_STREQ(db.getVersion(), "0,0,0,779");
        EXPECT_EQ(db.getRoot()->materials.count, 7);
        EXPECT_TRUE(zipped->isPostLoaded());
    }
}

TEST_F(ColladaTest, AZipWithoutTheEntryIsRefusedAndNotCached)
{
    addFixture("no-entry.zip", "data/no-entry.bdae");
    CLogCatcher log;
    EXPECT_EQ(m_manager->get("data/no-entry.bdae", true), nullptr);
    // Exactly one error is expected, so a refusal reported twice fails as well. The joined log is
    // printed on failure to show which lines were caught.
    EXPECT_EQ(log.count(ELL_ERROR), 1u) << log.joined();
    EXPECT_EQ(m_manager->getFileCount(), 0u);
    // A refused file must leave nothing in the table, or this second lookup would hand out a file
    // that did not load.
    EXPECT_EQ(m_manager->get("data/no-entry.bdae", false), nullptr);
}

TEST_F(ColladaTest, AMissingFileGivesNull)
{
    CLogCatcher log;
    EXPECT_EQ(m_manager->get("data/nothing.bdae", true), nullptr);
    // A handle built on a missing name does not fail in its constructor but comes out invalid, so
    // a caller has to ask isValid() before using it.
    EXPECT_FALSE(CColladaDatabase("data/nothing.bdae").isValid());
    EXPECT_EQ(m_manager->getFileCount(), 0u);
    // The same file loads through get() in other tests, so the null here and the count of 0 after
    // it belong to load() and not to the file.
    EXPECT_EQ(m_manager->load("data/basic.bdae", true), nullptr); // asynchronous: nothing
    EXPECT_EQ(m_manager->getFileCount(), 0u);
}

TEST_F(ColladaTest, AVersionMismatchWarnsInSevenLinesAndLoadsOn)
{
    addFixture("old-version.bdae", "data/old.bdae");
    CLogCatcher log;
    CResFile* file = m_manager->get("data/old.bdae", true);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> warnings;
    // Keeps the first seven warnings and ignores later ones and other levels, so messages from the
    // fix-ups that follow the version check cannot disturb the comparison.
    for (const auto& entry : log.entries)
    {
        if (entry.level == ELL_WARNING && warnings.size() < 7)
        {
            warnings.push_back(entry.text);
        }
    }
    // Text and order are both compared, down to the tabs and the closing row of 54 dashes. The
    // third line is the absolute path although the file was asked for by a relative one, and the
    // fourth is the version found in the file, 778 against the expected 779.
    const std::vector<std::string> expected = {
        "- Error - Collada binary version check failed -----",
        "- Expected versions : 0,0,0,779",
        (m_root / "data/old.bdae").string(),
        "0,0,0,778",
        "- The file will be loaded\t\t\t\t\t\t\t -",
        "- see CColladaDatabase::setVersionCheckBehavior(...) -",
        std::string(54, '-'),
    };
    EXPECT_EQ(warnings, expected);
    // The mismatch must not cut loading short: the fix-ups have run and lookups by name work as in
    // a file of the right version.
    EXPECT_TRUE(file->isPostLoaded());
    EXPECT_NE(CColladaDatabase(file).getNode("node-b"), nullptr);
}

TEST_F(ColladaTest, AMatchingVersionLoadsWithoutAMessage)
{
    // The catcher has to exist before the load, because the messages it looks for are written
    // during get(). An empty log rules out entries of every level, not just warnings.
    CLogCatcher log;
    ASSERT_NE(m_manager->get("data/other.bdae", true), nullptr);
    EXPECT_TRUE(log.entries.empty()) << log.joined();
}

TEST_F(ColladaTest, StreamedDataKeepsTheFileName)
{
    addFixture("streamed.bdae", "data/streamed.bdae");
    CResFile* streamed = m_manager->get("data/streamed.bdae", true);
    CResFile* whole = m_manager->get("data/other.bdae", true);
    ASSERT_NE(streamed, nullptr);
    ASSERT_NE(whole, nullptr);
    // This must stop the test on null, since the next check builds a std::string from the pointer.
    ASSERT_NE(streamed->getFileName(), nullptr);
    EXPECT_TRUE(std::string(streamed->getFileName()).ends_with("data/streamed.bdae"))
        << streamed->getFileName();
    // A file without streamed data reports no name, so code that calls getFileName() has to expect
    // null.
    EXPECT_EQ(whole->getFileName(), nullptr);
}

TEST_F(ColladaTest, AFileInMemoryLoadsFromItsBuffer)
{
    // The string is declared before the read file and the database, and so is destroyed after
    // them; its buffer is there for as long as they are.
    const std::string bytes = fixtureBytes("basic.zip");
    boost::intrusive_ptr<io::IReadFile> memory = adopt(
        io::createMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "mem.bdae", false));
    CLogCatcher log;
    const CColladaDatabase db(memory.get(), true);
    ASSERT_TRUE(db.isValid());
    // The name given to the memory file is completed with the working directory like a path on
    // disk, although no mem.bdae exists there.
    EXPECT_STREQ(db.getResFile()->getPath().c_str(), (m_root / "mem.bdae").c_str());
    // The first handle is still alive, so a second one made from the same read file must find the
    // cached CResFile instead of reading the buffer again.
    EXPECT_EQ(CColladaDatabase(memory.get(), true).getResFile(), db.getResFile());
}

// The fix-up table of the basic database (see bdaegen.py's description).
TEST_F(BasicDatabaseTest, PostLoadResolvesEffectsImagesMorphTargetsAndEmitters)
{
    const CResFile& file = *m_db.getResFile();
    const SCollada& root = *m_db.getRoot();
    struct SEffectCase
    {
        const char* material;
        const char* effect;
    };
    // A null effect means that the link must stay empty. Such materials remain in the database and
    // can still be looked up; just their effect is missing.
    const SEffectCase effects[] = {{"mat-a", "fx1"},      {"mat-b", nullptr},   {"mat-c", nullptr},
                                   {"mat-d", "fx-other"}, {"shared-id", "fx0"}, {"mat-e", nullptr},
                                   {"mat-f", nullptr}};
    for (const SEffectCase& c : effects)
    {
        SCOPED_TRACE(c.material);
        const SEffectLink& link = file.getEffect(m_db.getMaterial(c.material));
        if (!c.effect)
        {
            EXPECT_EQ(link.effect, nullptr);
            continue;
        }
        ASSERT_NE(link.effect, nullptr);
        // A link without a file points into this database. With one, the effect's id is a
        // reference into the other file's data, so the string has to be read through the owner:
        // for mat-d that is the file holding fx-other.
        const CResFile& owner = link.file ? *link.file : file;
        EXPECT_STREQ(owner.getString(link.effect->id), c.effect);
    }
    EXPECT_NE(file.getEffect(m_db.getMaterial("mat-d")).file, nullptr);

    // Sampler cells, in stored order: -1 and out-of-range indices give none.
    const auto cells = [&](Ref<std::uint32_t> value, std::uint32_t count)
    {
        // There are two steps from a parameter to its images: the value refers to an array of
        // 32-bit words, and each word is in turn the reference of a sampler cell that
        // getSamplerImage() resolves.
        std::vector<const SImage*> images;
        const std::uint32_t* refs = file.get(value, count);
        // If the array itself is missing, the loop does not run and the result is an empty list,
        // which fails the comparison by its length instead of reading through null.
        for (std::uint32_t i = 0; refs && i < count; ++i)
        {
            images.push_back(file.getSamplerImage(Ref<std::int32_t>{refs[i]}));
        }
        return images;
    };
    const SImage* img0 = m_db.getImage(0);
    const SImage* img1 = m_db.getImage(1);
    const SImage* img2 = m_db.getImage(2);
    const SMaterial* matA = m_db.getMaterial("mat-a");
    EXPECT_EQ(cells(file.get(matA->setParams)[0].value, 3),
              (std::vector<const SImage*>{img0, nullptr, nullptr}));
    const SEffect* fx0 = m_db.getEffect("fx0");
    EXPECT_EQ(cells(file.get(fx0->gles2NewParams)[0].value, 1), (std::vector<const SImage*>{img1}));
    // The one valid cell comes last, so this catches code that stops at the first bad index or
    // moves the good images to the front.
    EXPECT_EQ(cells(file.get(fx0->thirdNewParams)[0].value, 3),
              (std::vector<const SImage*>{nullptr, nullptr, img0}));
    EXPECT_EQ(cells(file.get(m_db.getEffect("fx1")->fourthNewParams)[0].value, 1),
              (std::vector<const SImage*>{img2}));

    // Indices 1 and 3 give null while 2 still gives geometry 3: a target without a geometry keeps
    // its place and does not shift the ones after it.
    const SController* morph = m_db.getController("morph");
    EXPECT_EQ(file.getMorphTarget(morph, 0), m_db.getGeometry(1));
    EXPECT_EQ(file.getMorphTarget(morph, 1), nullptr);
    EXPECT_EQ(file.getMorphTarget(morph, 2), m_db.getGeometry(3));
    EXPECT_EQ(file.getMorphTarget(morph, 3), nullptr);

    const SInstanceEntry* meshOfEmitter = file.getEmitterInstance(m_db.getEmitter(0));
    ASSERT_NE(meshOfEmitter, nullptr);
    EXPECT_EQ(meshOfEmitter->type, SInstanceEntry::Geometry);
    // Addresses are compared, not contents: the emitter must point at the entry inside node-b's
    // own instance array, not at an equal one elsewhere.
    EXPECT_EQ(meshOfEmitter, file.get(m_db.getNode("node-b")->instances));
    EXPECT_EQ(file.getEmitterInstance(m_db.getTNPSEmitter(0)), nullptr);

    video::ITexture* texture = file.getTexture(img0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize().width, 4);
    EXPECT_EQ(file.getTexture(img1), nullptr);
    EXPECT_EQ(file.getTexture(img2), nullptr);
    // Images without a texture keep their records, so the count stays 3 and image indices remain
    // valid.
    EXPECT_EQ(root.images.count, 3);
}

TEST_F(ColladaTest, PostLoadMessagesNameWhatWasDropped)
{
    CLogCatcher log;
    ASSERT_NE(m_manager->get("data/basic.bdae", true), nullptr);
    // The texture manager's own error lines for missing.png pass as well.
    EXPECT_EQ(log.count(ELL_ERROR), 3u) << log.joined();
    EXPECT_TRUE(log.contains("File : [missing-file.bdae] not found"));
    EXPECT_TRUE(log.contains("missing.png"));
    // Effect -7, image 9 of a material and image 7 of an effect; and the
    // texture-transform and material-parameter animations that lack the
    // default value their tracks read.
    EXPECT_EQ(log.count(ELL_WARNING), 5u) << log.joined();
    // The two animations named above join the three dropped references to make 5 warnings. This
    // text pins down one of the two by its channel type.
    EXPECT_TRUE(log.contains("animation left without track: no default value for channel type 107"));
}

TEST_F(ColladaTest, UnloadCodes)
{
    // Three copies of one fixture count as three files, because the table tells files apart by
    // path and not by content.
    addFixture("other.bdae", "data/a.bdae");
    addFixture("other.bdae", "data/b.bdae");
    addFixture("other.bdae", "data/c.bdae");
    // The file is on disk but has not been loaded yet, and that is what code 3 reports.
    EXPECT_EQ(m_manager->unload("data/a.bdae"), 3);
    std::optional<CColladaDatabase> held(std::in_place, "data/other.bdae");
    const SCollada* heldRoot = held->getRoot();
    for (const char* name : {"data/a.bdae", "data/b.bdae", "data/c.bdae"})
    {
        ASSERT_NE(m_manager->get(name, true), nullptr);
    }
    m_manager->setAutoUnload(false);
    // Code 2 is a refusal: the handle in held still uses the file, so it stays in the table.
    EXPECT_EQ(m_manager->unload("data/other.bdae"), 2);
    // This 3 is a number of files and not the code from above: a, b and c go, while the file in
    // use stays and leaves a count of 1.
    EXPECT_EQ(m_manager->unloadAll(), 3);
    EXPECT_EQ(m_manager->getFileCount(), 1u);
    // The file can also be named by its root record. Passing true removes it from the table
    // despite the handle, and code 1 tells this apart from the plain success, 0, at the end of the
    // test.
    EXPECT_EQ(m_manager->unload(heldRoot, true), 1);
    EXPECT_EQ(m_manager->getFileCount(), 0u);
    // The handle keeps its file alive after the table let go of it.
    EXPECT_NE(held->getEffect("fx-other"), nullptr);
    held.reset();
    ASSERT_NE(m_manager->get("data/a.bdae", true), nullptr);
    EXPECT_EQ(m_manager->unload("data/a.bdae"), 0);
}

TEST_F(ColladaTest, TheLastHandleUnloadsWhenAutomaticUnloadingIsOn)
{
    std::optional<CColladaDatabase> first(std::in_place, "data/other.bdae");
    std::optional<CColladaDatabase> second(std::in_place, "data/other.bdae");
    ASSERT_TRUE(first->isValid());
    EXPECT_EQ(first->getResFile(), second->getResFile());
    // Two handles share one file, so dropping the first must leave the entry in place; the count
    // falls to 0 with the second.
    first.reset();
    EXPECT_EQ(m_manager->getFileCount(), 1u);
    second.reset();
    EXPECT_EQ(m_manager->getFileCount(), 0u);

    // Assigning an empty handle drops the last reference as well.
    CColladaDatabase db("data/other.bdae");
    EXPECT_EQ(m_manager->getFileCount(), 1u);
    db = CColladaDatabase();
    EXPECT_EQ(m_manager->getFileCount(), 0u);
    EXPECT_FALSE(db.isValid());
}

TEST_F(ColladaTest, WithoutAutomaticUnloadingTheFileStaysCached)
{
    m_manager->setAutoUnload(false);
    // The raw pointer outlives the handle it came from. That works because automatic unloading is
    // off; with it on, the end of the block would unload the file.
    CResFile* loaded = nullptr;
    {
        const CColladaDatabase db("data/basic.bdae");
        loaded = db.getResFile();
    }
    const int lookups = m_factory.calls;
    // Two files are cached although one was asked for: the effect of mat-d lies in another
    // database, which the fix-ups load too.
    EXPECT_EQ(m_manager->getFileCount(), 2u);
    EXPECT_EQ(m_manager->get("data/basic.bdae", false), loaded);
    EXPECT_EQ(CColladaDatabase("data/basic.bdae").getResFile(), loaded);
    EXPECT_EQ(m_factory.calls, lookups);
}

TEST_F(ColladaTest, RemovableSegmentsAreFreedByKind)
{
    addFixture("segments.bdae", "data/segments.bdae");
    addFixture("segments-shared.bdae", "data/segments-shared.bdae");
    // Reads words through the reference kept in a reserved slot of the root. It gives null once
    // the segment behind that slot is freed, so the tests below check the pointer before reading
    // where a release has come between.
    const auto words = [](const CResFile* file, int slot, std::uint32_t count)
    { return file->get(Ref<std::uint32_t>{file->getRoot()->reserved[slot]}, count); };
    CResFile* separate = m_manager->get("data/segments.bdae", true);
    ASSERT_NE(separate, nullptr);
    ASSERT_NE(words(separate, 0, 2), nullptr);
    EXPECT_EQ(words(separate, 0, 2)[1], 0x22222222u);
    EXPECT_EQ(words(separate, 1, 1)[0], 0x33333333u);
    // Kind 1 frees the segment behind slot 0 and kind 2 the one behind slot 1. Slot 1 is read
    // again in between to show that the first release left it alone.
    separate->releaseRemovableBuffer(1);
    EXPECT_EQ(words(separate, 0, 1), nullptr);
    ASSERT_NE(words(separate, 1, 1), nullptr);
    EXPECT_EQ(words(separate, 1, 1)[0], 0x33333333u);
    separate->releaseRemovableBuffer(2);
    EXPECT_EQ(words(separate, 1, 1), nullptr);
    // Both segments are gone by now, so this call has nothing left to check except that it
    // returns.
    separate->releaseRemovableBuffer(3);

    // Segments in one allocation go together.
    CResFile* shared = m_manager->get("data/segments-shared.bdae", true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(words(shared, 1, 1)[0], 0x33333333u);
    // Asking for kind 1 takes slot 1 with it here, so after such a release neither segment may be
    // read.
    shared->releaseRemovableBuffer(1);
    EXPECT_EQ(words(shared, 0, 1), nullptr);
    EXPECT_EQ(words(shared, 1, 1), nullptr);
}

// A second post-load pass only refreshes the textures, of every image.
TEST_F(BasicDatabaseTest, PostLoadRunsOnceThenRefreshesTextures)
{
    CResFile* file = m_db.getResFile();
    const SImage* img0 = m_db.getImage(0);
    const int before = m_factory.calls;
    // The catcher is there to collect the messages of the repeated lookups, such as those for the
    // missing picture; its contents are not checked.
    CLogCatcher quiet;
    EXPECT_EQ(m_manager->postLoadProcess(file, nullptr), 0);
    // The first pass made 2 lookups because img1 skipped its texture. The refresh makes no such
    // exception and adds 3, one for each image.
    EXPECT_EQ(m_factory.calls, before + 3);
    EXPECT_NE(file->getTexture(img0), nullptr);
}

} // namespace
} // namespace travik::collada::test
