// The batch file is a zip archive: written here, then checked and taken
// apart by python's zipfile and `unzip -t`, and read back whole, damaged or
// rewritten with consistent checksums but wrong contents.
#include "engine/batch/tests/BatchNodeTestSupport.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/LogCatcher.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace travik::scene::test
{
namespace
{

using Bytes = std::vector<std::uint8_t>;

// Writes small batch meshes to zip archives in memory and on disk, then checks them from two
// sides. The fixture's save() turns a mesh into bytes, write() puts them where python and unzip
// can open them, and load() reads bytes back into a new mesh that expectSameMesh() compares field
// by field with the source. The refusal tests take the same good bytes, spoil them in one way each
// and expect load() to return false and leave the mesh empty. Files live in a directory per test,
// which exists only between SetUp() and TearDown().
class BatchFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver = std::make_unique<CIndexRecordingDriver>();
        maker = std::make_unique<CBatchMeshMaker>(*driver);
        // The test's name is part of the path, so tests of this fixture that run side by side
        // under different names do not overwrite or delete each other's archives.
        directory =
            std::filesystem::temp_directory_path() /
            ("travik_batch_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }

    void TearDown() override
    {
        std::filesystem::remove_all(directory);
        // The maker was built on the driver, so it is released first.
        maker = nullptr;
        driver = nullptr;
    }

    // Two solid batches of boxes and one transparent, sorted as a node's
    // setup sorts them.
    boost::intrusive_ptr<CBatchMesh> makeMesh()
    {
        // The transparent batch is given second, and sorting moves it to the end: index 2 of the
        // sorted mesh has three segments, and indices 0 and 1 are the solid ones. load() and the
        // material names expected further down depend on this order. No segment is dynamic, so the
        // header stores 0 dynamic batches, 3 batches and 2 + 3 + 1 = 6 segments.
        boost::intrusive_ptr<CBatchMesh> mesh =
            maker->make({{{{{0, 0, 0, 1, 1, 1}, false, 3}, {{2, 0, 0, 3, 2, 1}, false, -2}}},
                         {{{{0, 5, 0, 1, 6, 1}}, {{4, 4, 4, 5, 5, 5}}, {{-3, -3, -3, -2, -1, -2}}}, true},
                         {{{{7, 0, 0, 9, 1, 1}, false, 7}}}});
        mesh->sort(driver.get());
        mesh->updateBoundingBox();
        mesh->initStaticSegmentBoundingBoxes();
        return mesh;
    }

    static Bytes save(const CBatchMesh& mesh, std::uint32_t byteOrder, bool streaming = true)
    {
        io::CMemoryWriteFile file(64);
        EXPECT_TRUE(mesh.save(&file, nullptr, byteOrder, streaming));
        // The bytes are copied out because the buffer belongs to the file object, which ends with
        // this call. A failed save is reported by the line before but still returns whatever was
        // written.
        return Bytes(file.getBuffer(), file.getBuffer() + file.getBufferSize());
    }

    bool load(CBatchMesh& mesh, const Bytes& bytes, bool withMaterials = true)
    {
        // The file reads straight from the caller's bytes, so they have to stay alive until load()
        // returns.
        boost::intrusive_ptr<io::IReadFile> file = adopt(io::createMemoryReadFile(
            bytes.data(), static_cast<std::int32_t>(bytes.size()), "mesh.zip", false));
        // Stands in for a material library by position: the sorted mesh has its transparent batch
        // at index 2, and other indices get the solid material.
        const CBatchMesh::MaterialSource materials = [this](std::uint16_t index)
        { return index == 2 ? maker->transparent : maker->solid; };
        // A null source asks for a load without materials, which leaves the batches' Material
        // null.
        return mesh.load(file.get(), driver.get(), withMaterials ? &materials : nullptr);
    }

    std::filesystem::path write(const Bytes& bytes, const char* name)
    {
        const std::filesystem::path path = directory / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // another process can open the path at once.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static Bytes read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take the bytes as they are, with no whitespace skipped. A file
        // that cannot be opened gives an empty vector rather than an error.
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs a python script with the archive's path as its argument; returns
    // what it printed.
    std::string python(const std::string& script, const std::filesystem::path& archive)
    {
        const std::filesystem::path file = directory / "check.py";
        std::ofstream(file) << script;
        // Error output is folded into the result, so a python traceback ends up in the returned
        // text and makes the caller's comparison fail with the reason in view.
        const std::string command = "python3 '" + file.string() + "' '" + archive.string() + "' 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
        {
            return out;
        }
        char buffer[256];
        // A line longer than the buffer arrives in several pieces, which are simply joined again.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        {
            out += buffer;
        }
        // The exit status is not passed on. Callers judge a run by its text, which is why scripts
        // that only write files print "ok" as their last act.
        pclose(pipe);
        return out;
    }

    static void expectSameMesh(const CBatchMesh& a, const CBatchMesh& b)
    {
        // The counts are asserted because the loops below index both meshes by the first one's
        // counts. A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(a.getBatchCount(), b.getBatchCount());
        ASSERT_EQ(a.getSegmentCount(), b.getSegmentCount());
        EXPECT_EQ(a.getDynamicBatchCount(), b.getDynamicBatchCount());
        EXPECT_EQ(a.getStaticBoundingBox(), b.getStaticBoundingBox());
        for (std::uint32_t s = 0; s < a.getSegmentCount(); ++s)
        {
            EXPECT_EQ(a.getSegmentInfos()[s].Batch, b.getSegmentInfos()[s].Batch);
            EXPECT_EQ(a.getSegmentInfos()[s].LocalIndex, b.getSegmentInfos()[s].LocalIndex);
            const CBatchMesh::SSegment& x = a.getSegment(s);
            const CBatchMesh::SSegment& y = b.getSegment(s);
            EXPECT_EQ(x.Index, y.Index);
            // Each mesh has its own box objects, so the values are compared and not the pointers.
            EXPECT_EQ(*x.BoundingBox, *y.BoundingBox);
            EXPECT_EQ(x.IndexStart, y.IndexStart);
            EXPECT_EQ(x.IndexEnd, y.IndexEnd);
            EXPECT_EQ(x.IndexCapacityEnd, y.IndexCapacityEnd);
            EXPECT_EQ(x.Visible, y.Visible);
            EXPECT_EQ(x.RenderingLayer, y.RenderingLayer);
            EXPECT_EQ(x.VertexStart, y.VertexStart);
            EXPECT_EQ(x.VertexEnd, y.VertexEnd);
            EXPECT_EQ(x.VertexCapacityEnd, y.VertexCapacityEnd);
            // Checked on the second mesh alone: segments that were loaded own their boxes,
            // whatever the source does. The loaded mesh therefore has to be the second argument.
            EXPECT_EQ(y.OwnsBoundingBox, 1);
        }
        for (std::uint32_t i = 0; i < a.getBatchCount(); ++i)
        {
            const CBatchMesh::SBatch& x = a.getBatch(i);
            const CBatchMesh::SBatch& y = b.getBatch(i);
            EXPECT_EQ(x.getSegmentCount(), y.getSegmentCount());
            EXPECT_EQ(x.StaticSegmentCount, y.StaticSegmentCount);
            const SBatchGeometry gx = readGeometry(*x.MeshBuffer);
            const SBatchGeometry gy = readGeometry(*y.MeshBuffer);
            EXPECT_EQ(gx.indices, gy.indices);
            // Asserted so that the loop cannot run past the end of the shorter list.
            ASSERT_EQ(gx.positions.size(), gy.positions.size());
            for (std::size_t v = 0; v < gx.positions.size(); ++v)
            {
                EXPECT_EQ(gx.positions[v], gy.positions[v]);
            }
        }
    }

    std::unique_ptr<CIndexRecordingDriver> driver;
    std::unique_ptr<CBatchMeshMaker> maker;
    std::filesystem::path directory;
};

TEST_F(BatchFileTest, RoundTripInBothByteOrdersIsAValidZip)
{
    const boost::intrusive_ptr<CBatchMesh> mesh = makeMesh();
    // The script reads an order byte of 0 as little-endian, so the native file matches it on a
    // little-endian host.
    const Bytes native = save(*mesh, CBatchMesh::NativeByteOrder);
    const Bytes swapped = save(*mesh, CBatchMesh::SwappedByteOrder);
    const std::filesystem::path nativePath = write(native, "native.zip");
    const std::filesystem::path swappedPath = write(swapped, "swapped.zip");

    // Entry names in order, checksums, and the byte order of the values.
    const std::string script = R"(import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.testzip())
print(','.join(i.filename for i in z.infolist()))
h = z.read('header.bin')
order = '>' if h[3] == 1 else '<'
print(h[:4], struct.unpack(order + '6fIIII', h[4:]))
t = z.read('segments_table.bin')
print(list(struct.unpack(order + '%dI' % (len(t) // 4), t)))
s = z.read('segment_streaming_info.bin')
print(list(struct.unpack('<%dI' % (len(s) // 4), s)))
)";
    const std::string fromNative = python(script, nativePath);
    const std::string fromSwapped = python(script, swappedPath);
    // testzip() returns the first entry with a bad checksum, or None if all are good, and its
    // answer is the first line printed.
    EXPECT_EQ(fromNative.substr(0, fromNative.find('\n')), "None") << fromNative;
    EXPECT_NE(fromNative.find("header.bin,segments_table.bin,segment_streaming_info.bin,batch_info.bin,"
                              "segments_info.bin,batch_data.bin"),
              std::string::npos)
        << fromNative;
    EXPECT_NE(fromNative.find("b'BAT\\x00'"), std::string::npos) << fromNative;
    EXPECT_NE(fromSwapped.find("b'BAT\\x01'"), std::string::npos) << fromSwapped;
    // Same values once each is read in its order; streaming offsets are
    // little-endian in both.
    EXPECT_EQ(fromNative.substr(fromNative.find(" (")), fromSwapped.substr(fromSwapped.find(" (")));
    // These are the last four values of the 44-byte header: 4 bytes of mark and order, six floats
    // up to byte 28, then four integers at 28, 32, 36 and 40.
    EXPECT_NE(fromNative.find(", 0, 3, 6, 44)"), std::string::npos)
        << "dynamic, batches, segments, record size\n"
        << fromNative;
    // A second, independent reader has to accept the archive too; unzip exits with 0 only if its
    // test finds nothing wrong.
    EXPECT_EQ(std::system(("unzip -tq '" + nativePath.string() + "' > /dev/null").c_str()), 0);

    // load() is not told the byte order, so the reader has to find it from the archive itself.
    for (const Bytes* bytes : {&native, &swapped})
    {
        boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
        ASSERT_TRUE(load(*loaded, *bytes));
        expectSameMesh(*mesh, *loaded);
        EXPECT_EQ(loaded->getBoundingBox(), mesh->getBoundingBox());
        // The attribute tables come back for the materials' passes.
        for (std::uint32_t b = 0; b < mesh->getBatchCount(); ++b)
        {
            const auto& original = mesh->getBatch(b).AttributeMap->getMap(0);
            const auto& read = loaded->getBatch(b).AttributeMap->getMap(0);
            // Guards the memcmp below, which would otherwise read through a null pointer.
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(std::memcmp(original->getStreamIndices(), read->getStreamIndices(), video::EVA_COUNT),
                      0);
        }
    }

    // Without streaming information the other entries stay the same.
    const Bytes plain = save(*mesh, CBatchMesh::NativeByteOrder, false);
    const std::string fromPlain = python(R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(','.join(i.filename for i in z.infolist()))
print(sorted((i.filename, i.CRC) for i in z.infolist()))
)",
                                         write(plain, "plain.zip"));
    // Compares the whole first line, so a leftover segment_streaming_info.bin would fail here.
    EXPECT_EQ(fromPlain.substr(0, fromPlain.find('\n')),
              "header.bin,segments_table.bin,batch_info.bin,segments_info.bin,batch_data.bin");
    boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
    ASSERT_TRUE(load(*loaded, plain, false));
    expectSameMesh(*mesh, *loaded);
    EXPECT_EQ(loaded->getBatch(0).Material, nullptr) << "no materials without a source";
}

// Materials of the database's library, on one renderer, named by their ids.
class CNamingFactory : public collada::CColladaFactory
{
public:
    explicit CNamingFactory(boost::intrusive_ptr<video::CMaterialRenderer> renderer) : m_renderer(std::move(renderer))
    {
    }
    boost::intrusive_ptr<video::CMaterial> createMaterial(const collada::CColladaDatabase& database,
                                                          video::IVideoDriver*, const collada::SMaterial* record,
                                                          collada::CRootSceneNode*) override
    {
        // All materials share one renderer, so the name looked up from the record's id is what
        // tells them apart in the test. The driver and the root node are not needed for that.
        return video::CMaterial::allocate(m_renderer, database.getResFile()->getString(record->id));
    }

private:
    boost::intrusive_ptr<video::CMaterialRenderer> m_renderer;
};

// A batch file that carries "materials.bdae" (added by python's zipfile; the
// database written by the .bdae writer) gives each batch the material its
// record names in the database's library; a damaged database refuses the file.
TEST_F(BatchFileTest, MaterialsComeFromTheDatabaseTheArchiveCarries)
{
    const boost::intrusive_ptr<CBatchMesh> mesh = makeMesh();
    const Bytes saved = save(*mesh, CBatchMesh::NativeByteOrder);
    // One script serves both archives and cuts the database to 40 bytes only if the path ends in
    // damaged.zip. The checksum is computed over the data already cut, so the zip entry itself is
    // valid and the refusal has to come from reading the database.
    const std::string script = R"(import sys, zipfile
sys.path.insert(0, ')" + travik::test::sourceDir() + R"(/tools/bdaegen')
import bdaegen
db = bdaegen.Database()
db.materials = [bdaegen.material(n, 0) for n in ('first', 'second', 'third')]
data = db.write()
if sys.argv[1].endswith('damaged.zip'):
    data = data[:40]
with zipfile.ZipFile(sys.argv[1], 'a') as z:
    z.writestr('materials.bdae', data)
print('ok')
)";
    const std::filesystem::path good = write(saved, "with-materials.zip");
    const std::filesystem::path damaged = write(saved, "damaged.zip");
    // The whole output has to be "ok", so a missing module or a failed write stops the test here
    // instead of showing up as a puzzling load result.
    ASSERT_EQ(python(script, good), "ok\n");
    ASSERT_EQ(python(script, damaged), "ok\n");

    // Declared before the manager, which gets a plain pointer to it, so that it is released after
    // the manager.
    const boost::intrusive_ptr<io::CFileSystem> files = adopt(new io::CFileSystem);
    const boost::intrusive_ptr<collada::CResFileManager> manager =
        adopt(new collada::CResFileManager(files.get(), nullptr));
    CNamingFactory factory(maker->solid->getMaterialRenderer());
    const auto loadFile = [&](const std::filesystem::path& path, CBatchMesh& into)
    {
        const Bytes bytes = read(path);
        boost::intrusive_ptr<io::IReadFile> file = adopt(io::createMemoryReadFile(
            bytes.data(), static_cast<std::int32_t>(bytes.size()), path.c_str(), false));
        // With no material source given, the factory and the database inside the archive are the
        // only origin of the materials.
        return into.load(file.get(), driver.get(), nullptr, &factory);
    };

    boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
    ASSERT_TRUE(loadFile(good, *loaded));
    expectSameMesh(*mesh, *loaded);
    const char* const names[] = {"first", "second", "third"};
    for (std::uint32_t b = 0; b < loaded->getBatchCount(); ++b)
    {
        const CBatchMesh::SBatch& batch = loaded->getBatch(b);
        ASSERT_NE(batch.Material, nullptr) << b;
        // Batches follow the library's order: batch 0 gets "first", and the transparent batch,
        // sorted to the end, gets "third".
        EXPECT_STREQ(batch.Material->getName().c_str(), names[b]);
        ASSERT_NE(batch.AttributeMap, nullptr) << b;
    }

    // Has to exist before the damaged file is loaded in order to catch its message.
    travik::test::CLogCatcher log;
    boost::intrusive_ptr<CBatchMesh> refused(new CBatchMesh);
    EXPECT_FALSE(loadFile(damaged, *refused));
    EXPECT_TRUE(log.contains("the materials database cannot be read")) << log.joined();
    EXPECT_EQ(refused->getBatchCount(), 0u);
}

TEST_F(BatchFileTest, MeshWithoutBatchesKeepsTheHeaderBoxAsItsStaticBox)
{
    boost::intrusive_ptr<CBatchMesh> empty(new CBatchMesh);
    // Deliberately differs from the initial box. If the whole box were stored instead of the
    // static one, the checks below would see 2 to 3 and not -1 to 1.
    empty->setBoundingBox({2, 2, 2, 3, 3, 3});
    // Only the static box is stored; it starts as the initial box.
    const Bytes bytes = save(*empty, CBatchMesh::SwappedByteOrder);
    boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
    ASSERT_TRUE(load(*loaded, bytes));
    EXPECT_EQ(loaded->getBatchCount(), 0u);
    EXPECT_EQ(loaded->getStaticBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
    EXPECT_EQ(loaded->getBoundingBox(), core::aabbox3d<float>(-1, -1, -1, 1, 1, 1));
}

TEST_F(BatchFileTest, TruncatedOrCorruptedArchivesAreRefused)
{
    const boost::intrusive_ptr<CBatchMesh> mesh = makeMesh();
    const Bytes bytes = save(*mesh, CBatchMesh::NativeByteOrder);
    // A zip ends with the record that locates its directory, so every cut, even by one byte,
    // damages that record. The step is not a multiple of 4, so cuts also fall inside 4-byte
    // values.
    for (std::size_t size = 0; size < bytes.size(); size += 37)
    {
        boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(load(*loaded, cut)) << size;
        EXPECT_EQ(loaded->getBatchCount(), 0u);
        EXPECT_EQ(loaded->getSegmentCount(), 0u);
    }
    // A flipped byte inside an entry the reader reads fails its checksum.
    const std::string offsets = python(R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    if i.filename != 'segment_streaming_info.bin':
        print(i.header_offset + 30 + len(i.filename), i.file_size)
)",
                                       write(bytes, "good.zip"));
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t entries = 0;
    // Takes one line of two numbers per round and moves past its newline. Python ends each line
    // with one, so after the last line the position equals the size and the loop stops.
    for (std::size_t at = 0;
         at < offsets.size() && std::sscanf(offsets.c_str() + at, "%zu %zu", &start, &length) == 2;
         at = offsets.find('\n', at) + 1, ++entries)
    {
        // Starts from the good bytes each time, so just one entry is wrong per round.
        Bytes damaged = bytes;
        // Flips one bit in the middle of the data, which a CRC-32 always detects. For header.bin
        // with 44 bytes at 40 this is byte 40 + 22 = 62.
        damaged[start + length / 2] ^= 0x40;
        boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
        EXPECT_FALSE(load(*loaded, damaged)) << "entry at " << start;
    }
    // Five of the six entries are damaged in turn. The count also catches a failed script, whose
    // output would end the loop before its first round.
    EXPECT_EQ(entries, 5u) << offsets;
}

TEST_F(BatchFileTest, InconsistentContentsUnderValidChecksumsAreRefused)
{
    const boost::intrusive_ptr<CBatchMesh> mesh = makeMesh();
    // The edits below aim at single claims of the format: 60000 segments where there are 6, 9
    // batches where there are 3, a wrong mark, a table starting at 7, entries cut short or
    // removed. Four spare bytes after the batch records have to be refused as well.
    const std::filesystem::path good = write(save(*mesh, CBatchMesh::NativeByteOrder), "good.zip");
    // Each line rewrites one entry of the archive (struct offsets in the
    // little-endian file) and stores the result as its own archive.
    const char* const edits[] = {
        "e['header.bin'] = e['header.bin'][:36] + struct.pack('<I', 60000) + e['header.bin'][40:]",
        "e['header.bin'] = e['header.bin'][:32] + struct.pack('<I', 9) + e['header.bin'][36:]",
        "e['header.bin'] = b'TAB' + e['header.bin'][3:]",
        "e['batch_info.bin'] = e['batch_info.bin'][:4] + struct.pack('<H', 5) + e['batch_info.bin'][6:]",
        "e['batch_info.bin'] = e['batch_info.bin'][:6] + struct.pack('<H', 9) + e['batch_info.bin'][8:]",
        "e['segments_table.bin'] = struct.pack('<I', 7) + e['segments_table.bin'][4:]",
        "e['segments_info.bin'] = e['segments_info.bin'][:47] + struct.pack('<H', 65535) + "
        "e['segments_info.bin'][49:]",
        "e['segments_info.bin'] = e['segments_info.bin'][:28] + struct.pack('<I', 90) + "
        "e['segments_info.bin'][32:]",
        "e['segments_info.bin'] = e['segments_info.bin'][:-3]",
        "e['batch_data.bin'] = e['batch_data.bin'][:len(e['batch_data.bin']) // 2]",
        "del e['segments_table.bin']",
        "e['batch_info.bin'] = e['batch_info.bin'] + b'ABAT'",
    };
    // One python run writes every edited archive.
    std::string script = "import struct, sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "def rewrite(n, edit):\n"
                         "    e = {i.filename: z.read(i) for i in z.infolist()}\n"
                         "    exec(edit)\n"
                         "    with zipfile.ZipFile('" +
                         directory.string() +
                         "/edit%d.zip' % n, 'w') as w:\n"
                         "        for k, v in e.items():\n"
                         "            w.writestr(k, v)\n";
    // Numbers the edits from 0, so that editN.zip belongs to edits[N] in the loop further down.
    int count = 0;
    for (const char* edit : edits)
    {
        // The edit is placed between double quotes in the python source and run there by exec, so
        // its own strings have to use single quotes. It sees the entries as the dictionary e.
        script += "rewrite(" + std::to_string(count++) + ", \"" + edit + "\")\n";
    }
    script += "print('ok')\n";
    // Needed for the loop below to mean anything: an archive that was never written would read as
    // empty bytes and be refused too.
    ASSERT_EQ(python(script, good), "ok\n");
    for (int index = 0; index < count; ++index)
    {
        boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
        EXPECT_FALSE(load(*loaded, read(directory / ("edit" + std::to_string(index) + ".zip"))))
            << edits[index];
        EXPECT_EQ(loaded->getSegmentCount(), 0u) << edits[index];
    }
    // The same rewrite without an edit reads back.
    boost::intrusive_ptr<CBatchMesh> loaded(new CBatchMesh);
    // good.zip is accepted as saved, so the refusals above are due to the edits and not to the way
    // the files are written and read.
    EXPECT_TRUE(load(*loaded, read(good)));
}

} // namespace
} // namespace travik::scene::test
