// Mesh connectivity, shadow-volume geometry and the shadow-volume node on a
// counting null driver. The "STSV" and connectivity files are decoded by an
// independent reader (shadow_files.py, python's struct) and compared with
// values worked out by hand.
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMeshConnectivity.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/scene/tests/MeshTestSupport.h"
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CLight.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace meshtest
{
namespace
{

using V = core::vector3df;

// Runs shadow_files.py on the file and returns what it prints, so callers compare the decoded text
// in one go. If the pipe can't be opened the result is an empty string, which no caller expects,
// so the comparison fails there.
std::string runReader(const char* kind, const std::filesystem::path& file)
{
    // Single quotes keep a path with spaces together as one shell argument.
    const std::string command = "python3 '" + travik::test::sourceDir() + "/engine/scene/tests/shadow_files.py' " +
                                kind + " '" + file.string() + "'";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char line[512];
    // A line longer than 511 characters arrives in several pieces; appending them one after
    // another restores it whole.
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
        out += line;
    // pclose waits for the script and hands back its exit status, so a reader that stops with an
    // error fails the test even if its output up to then looked right.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// Puts the bytes under the given name in the temp directory, replacing what was there, and returns
// the path for runReader. The stream is a temporary, so it is flushed and closed at the end of its
// statement, before another process opens the file.
std::filesystem::path writeBytes(const char* name, const std::uint8_t* bytes, std::size_t size)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return file;
}

// ---- connectivity ---------------------------------------------------------

struct SEdgeRow
{
    std::uint16_t a, b, count;
    // f1 means something only while count is 2; edgesOf sets it to 0 otherwise.
    std::uint32_t f0, f1;
};

std::vector<SEdgeRow> edgesOf(const CMeshConnectivity& connectivity)
{
    std::vector<SEdgeRow> rows;
    // The second face slot is read only for an edge with two faces. The expected tables can then
    // write 0 there, whatever the connectivity keeps in an unused slot.
    for (const auto& e : connectivity.getEdges())
        rows.push_back({e.first, e.second, e.faceCount, e.faces[0], e.faceCount == 2 ? e.faces[1] : 0});
    return rows;
}

// Lets whole tables be compared with ==, so the order of the edges counts as well as their
// contents.
bool operator==(const SEdgeRow& x, const SEdgeRow& y)
{
    return x.a == y.a && x.b == y.b && x.count == y.count && x.f0 == y.f0 && x.f1 == y.f1;
}

// Unit square in the plane y = 0. The triangles 0 1 2 and 2 1 3 share the diagonal 1-2.
const std::vector<V> QuadPositions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};

// Builds the edge table for each case and compares it row by row, which pins the order of the
// edges, the order of the two vertices in an edge and the faces that are recorded.
TEST(MeshConnectivity, EdgeTablesByCase)
{
    // Vertices 3 and 4 lie where 2 and 1 lie: only welding joins the faces.
    const std::vector<V> split = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    struct Case
    {
        const char* name;
        std::vector<V> positions;
        std::vector<std::uint32_t> indices;
        bool weld;
        // Edges are listed as the faces first reach them, going round v0-v1, v1-v2, v2-v0, with
        // the lower vertex first. Face 2 1 3 meets 1-2 again and fills its second slot, then adds
        // 1-3 and, from 3-2, the row 2-3. With welding, 3 4 5 is treated as 2 1 5, so the new rows
        // are 1-5 and 2-5.
        std::vector<SEdgeRow> edges;
    };
    const Case cases[] = {
        {"shared edge", QuadPositions, {0, 1, 2, 2, 1, 3}, false,
         {{0, 1, 1, 0, 0}, {1, 2, 2, 0, 1}, {0, 2, 1, 0, 0}, {1, 3, 1, 1, 0}, {2, 3, 1, 1, 0}}},
        {"trailing indices ignored", QuadPositions, {0, 1, 2, 2, 1, 3, 0, 3}, false,
         {{0, 1, 1, 0, 0}, {1, 2, 2, 0, 1}, {0, 2, 1, 0, 0}, {1, 3, 1, 1, 0}, {2, 3, 1, 1, 0}}},
        {"duplicates welded", split, {0, 1, 2, 3, 4, 5}, true,
         {{0, 1, 1, 0, 0}, {1, 2, 2, 0, 1}, {0, 2, 1, 0, 0}, {1, 5, 1, 1, 0}, {2, 5, 1, 1, 0}}},
        {"duplicates apart", split, {0, 1, 2, 3, 4, 5}, false,
         {{0, 1, 1, 0, 0}, {1, 2, 1, 0, 0}, {0, 2, 1, 0, 0}, {3, 4, 1, 1, 0}, {4, 5, 1, 1, 0}, {3, 5, 1, 1, 0}}},
        // A third face on edge 0-1 is refused; the edge keeps faces 0 and 1.
        {"third face", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}}, {0, 1, 2, 1, 0, 3, 0, 1, 4}, false,
         {{0, 1, 2, 0, 1}, {1, 2, 1, 0, 0}, {0, 2, 1, 0, 0}, {0, 3, 1, 1, 0}, {1, 3, 1, 1, 0}, {1, 4, 1, 2, 0},
          {0, 4, 1, 2, 0}}},
    };
    for (const Case& c : cases)
    {
        CMeshConnectivity connectivity(makeMeshBuffer(c.positions, c.indices));
        connectivity.creatEdgeList(c.weld);
        // The division drops an incomplete last triangle: 8 indices give 2 faces. Neither welding
        // nor a refused third face on an edge lowers the count.
        EXPECT_EQ(connectivity.getFaceCount(), c.indices.size() / 3) << c.name;
        EXPECT_TRUE(edgesOf(connectivity) == c.edges) << c.name;
    }
}

TEST(MeshConnectivity, FileReadByAnIndependentReaderAndLoadedBack)
{
    const auto buffer = makeMeshBuffer(QuadPositions, {0, 1, 2, 2, 1, 3});
    CMeshConnectivity connectivity(buffer);
    connectivity.creatEdgeList(false);
    io::CMemoryWriteFile out(64);
    // Three 32-bit counts (vertices, indices, edges), five edges of 16 bytes, the face count, two
    // faces of three 16-bit indices and the closing marker: 12 + 80 + 4 + 12 + 4 = 112.
    ASSERT_EQ(connectivity.save(&out), 12u + 5 * 16 + 4 + 2 * 6 + 4);
    const auto file = writeBytes("connectivity.bin", out.getBuffer(), out.getBufferSize());
    // The reader prints a dash for the second face of an edge that has one face. Just edge 1-2
    // shows two.
    EXPECT_EQ(runReader("connectivity", file), "counts 4 6\nedges 5\ne 0 1 1 0 -\ne 1 2 2 0 1\ne 0 2 1 0 -\n"
                                                "e 1 3 1 1 -\ne 2 3 1 1 -\nfaces 2\nf 0 1 2\nf 2 1 3\n"
                                                "marker 0xc0ffe808\nsize 112 112\n");

    CMeshConnectivity loaded(buffer);
    io::IReadFile* in = io::createMemoryReadFile(out.getBuffer(), static_cast<std::int32_t>(out.getBufferSize()),
                                                 "c", false);
    // load answers the number of bytes it read, the same 112 that save wrote.
    EXPECT_EQ(loaded.load(in), 112u);
    in->drop();
    EXPECT_TRUE(edgesOf(loaded) == edgesOf(connectivity));
    ASSERT_EQ(loaded.getFaceCount(), 2u);
    // Two faces of three 16-bit indices make the 12 bytes compared. The face count is asserted
    // first so that both arrays really hold that much.
    EXPECT_EQ(std::memcmp(loaded.getFaces().data(), connectivity.getFaces().data(), 12), 0);

    CMeshConnectivity empty(buffer);
    io::CMemoryWriteFile emptyOut(64);
    // Without creatEdgeList both tables are empty, which leaves the three counts, the face count
    // of 0 and the marker: 12 + 4 + 4 = 20.
    EXPECT_EQ(empty.save(&emptyOut), 20u);
}

// Any file that does not describe the buffer exactly leaves both tables empty
// and answers 0, instead of keeping indices that reach past the buffer.
TEST(MeshConnectivity, LoadRefusesFilesThatDoNotFitTheBuffer)
{
    const auto buffer = makeMeshBuffer(QuadPositions, {0, 1, 2, 2, 1, 3});
    CMeshConnectivity source(buffer);
    source.creatEdgeList(false);
    io::CMemoryWriteFile out(64);
    source.save(&out);
    // A valid file of 112 bytes. Each case damages a copy of it in one place, so a refusal can be
    // traced to that one change.
    const std::vector<std::uint8_t> good(out.getBuffer(), out.getBuffer() + out.getBufferSize());
    // Patches the value in the machine's own byte order, at a byte offset into the file.
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    const auto put16 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
    struct Case
    {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
    };
    const std::size_t faces = 12 + 5 * 16; // offset of the face count
    // Edge i starts at 12 + 16 * i, with its vertices at +0 and +2, its faces at +4 and +8 and its
    // face count at +12. "Edge face outside" therefore changes the second face of edge 1, the one
    // edge that has two, to 2 where 0 and 1 exist. 0x10000000 edges of 16 bytes come to exactly
    // 2^32, which is 0 in 32-bit arithmetic, so a size check that wraps would let that count
    // through.
    const Case cases[] = {
        {"vertex count", [&](auto& b) { put32(b, 0, 5); }},
        {"index count", [&](auto& b) { put32(b, 4, 9); }},
        {"edge count beyond the file", [&](auto& b) { put32(b, 8, 0x10000000); }},
        {"face count beyond the file", [&](auto& b) { put32(b, faces, 0x40000000); }},
        {"marker", [&](auto& b) { b.back() ^= 1; }},
        {"cut short", [&](auto& b) { b.pop_back(); }},
        {"edge vertex outside", [&](auto& b) { put16(b, 12 + 2, 4); }},
        {"edge face outside", [&](auto& b) { put32(b, 12 + 16 + 8, 2); }},
        {"edge with three faces", [&](auto& b) { put16(b, 12 + 12, 3); }},
        {"edge with no face", [&](auto& b) { put16(b, 12 + 12, 0); }},
        {"face vertex outside", [&](auto& b) { put16(b, faces + 4, 7); }},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> bytes = good;
        c.change(bytes);
        CMeshConnectivity loaded(buffer);
        io::IReadFile* in =
            io::createMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "c", false);
        EXPECT_EQ(loaded.load(in), 0u) << c.name;
        in->drop();
        // A refusal has to leave no partial result: with a bad face vertex, the edges before it in
        // the file were still well formed, yet they must not stay behind.
        EXPECT_TRUE(loaded.getEdges().empty()) << c.name;
        EXPECT_EQ(loaded.getFaceCount(), 0u) << c.name;
    }
}

// ---- volumes ---------------------------------------------------------------

class ShadowVolumeTest : public DriverTest
{
protected:
    // The base set-up has to run first, because the fake manager is given the driver it provides.
    // The parent gets the manager before any shadow node is hung below it.
    void SetUp() override
    {
        DriverTest::SetUp();
        manager.driver = driver.get();
        parent = adopt(new CEmptySceneNode(0));
        parent->setSceneManager(&manager);
    }
    // Lets go of the parent, and with it the shadow nodes below it, before the base tear-down,
    // since those nodes were built with the driver's raw pointer.
    void TearDown() override
    {
        parent = nullptr;
        DriverTest::TearDown();
    }

    // Creates a shadow node below the parent. drop() gives up the reference from new, which leaves
    // the parent's as the one that keeps the node alive, so the returned pointer is good until the
    // node is removed from the parent.
    CShadowVolumeSceneNode* addShadow(const boost::intrusive_ptr<IMesh>& mesh, std::uint32_t type, float extrusion = 100.0f)
    {
        auto* node = new CShadowVolumeSceneNode(driver.get(), mesh, -1, type, extrusion);
        parent->addChild(node);
        node->setSceneManager(&manager);
        node->drop();
        return node;
    }

    // Makes this the driver's single dynamic light. A volume count is therefore 0 or 1, and
    // getVolume(0) belongs to this light.
    void light(video::E_LIGHT_TYPE type, const V& position, float radius = 1000.0f, bool casts = true,
               const V& direction = {0, 1, 0})
    {
        auto l = video::CLight::allocate();
        core::matrix4 m;
        m.setTranslation(position);
        // The direction goes straight into the third basis vector, elements 8 to 10. The other
        // axes are not turned to match, so the matrix is not a proper rotation in general.
        float* e = m.pointer();
        e[8] = direction.x;
        e[9] = direction.y;
        e[10] = direction.z;
        l->setAbsoluteTransformation(m);
        l->Type = type;
        l->Radius = radius;
        l->CastShadows = casts;
        driver->deleteAllDynamicLights();
        driver->addDynamicLight(l);
    }

    // Nodes are handed this object's address. It is declared before parent and so outlives it.
    scenetest::FakeSceneManager manager;
    boost::intrusive_ptr<CEmptySceneNode> parent;
};

// Triangle facing +y (its normal is (p1 - p0) x (p2 - p0)).
const std::vector<V> Triangle = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};

// Repeats the same three indices, so the number of triangles grows while the vertices stay at
// three.
boost::intrusive_ptr<CMesh> triangleMesh(std::uint32_t copies = 1)
{
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < copies; ++i)
        indices.insert(indices.end(), {0, 1, 2});
    return makeMesh({makeMeshBuffer(Triangle, indices)});
}

// The light stands 10 above the parent, so a radius of 5 reaches exactly 2 * 5 = 10 and still
// casts, while 4.99 reaches 9.98 and does not. One node serves all cases, which also shows that a
// volume from one light is not counted for the next.
TEST_F(ShadowVolumeTest, LightsThatCastAndLightsThatDoNot)
{
    struct Case
    {
        const char* name;
        video::E_LIGHT_TYPE type;
        V position;
        float radius;
        bool casts;
        std::uint32_t volumes;
    };
    const Case cases[] = {
        {"ambient", video::ELT_AMBIENT, {0, 10, 0}, 1000, true, 0},
        {"point at exactly twice its radius", video::ELT_POINT, {0, 10, 0}, 5.0f, true, 1},
        {"point beyond twice its radius", video::ELT_POINT, {0, 10, 0}, 4.99f, true, 0},
        {"point that casts no shadow", video::ELT_POINT, {0, 10, 0}, 1000, false, 0},
        {"spot", video::ELT_SPOT, {0, 10, 0}, 1000, true, 1},
        {"point on the parent's origin", video::ELT_POINT, {0, 0, 0}, 1000, true, 0},
        // Neither the flag nor the radius matters for the sun.
        {"directional that casts no shadow", video::ELT_DIRECTIONAL, {0, 10000, 0}, 0.0f, false, 1},
    };
    CShadowVolumeSceneNode* node = addShadow(triangleMesh(), ESV_DYNAMIC_ZPASS_FACING);
    for (const Case& c : cases)
    {
        light(c.type, c.position, c.radius, c.casts);
        node->updateShadowVolumes();
        EXPECT_EQ(node->getUsedVolumeCount(), c.volumes) << c.name;
    }
    // The last case left one volume in use. That volume is registered twice in the shadow pass,
    // told apart by the small numbers 1 and 2 carried in the pointer-sized renderData.
    manager.registrations.clear();
    node->onRegisterSceneNode();
    ASSERT_EQ(manager.registrations.size(), 2u);
    EXPECT_EQ(manager.registrations[0].pass, ESNRP_SHADOW);
    EXPECT_EQ(manager.registrations[0].renderData, reinterpret_cast<void*>(1));
    EXPECT_EQ(manager.registrations[1].pass, ESNRP_SHADOW);
    EXPECT_EQ(manager.registrations[1].renderData, reinterpret_cast<void*>(2));
}

// A tetrahedron lit from the upper left: faces ACD and BCD face the light and
// share edge CD. The silhouette method extrudes the four outer edges only;
// the facing method extrudes all six, CD twice in opposite directions.
TEST_F(ShadowVolumeTest, IndexCountsOfBothMethods)
{
    const std::vector<V> tetra = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    // Outward windings: ABC (down), ABD (-z), ACD (-x), BCD.
    const std::vector<std::uint32_t> tetraIndices = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    struct Case
    {
        const char* name;
        std::vector<V> positions;
        std::vector<std::uint32_t> indices;
        V light;
        std::uint32_t type;
        std::uint32_t indexCount;
    };
    // An extruded edge is a quad of two triangles, 6 indices, and a lit triangle adds 6 more when
    // capped at both ends. One triangle gives 3 * 6 = 18, or 24 with caps. For the tetrahedron,
    // facing gives 2 faces * 3 edges * 6 = 36, and silhouette 4 * 6 = 24, or 24 + 2 * 6 = 36 with
    // caps. A light in the triangle's own plane counts as facing it.
    const Case cases[] = {
        {"triangle, facing", Triangle, {0, 1, 2}, {0, 10, 0}, ESV_DYNAMIC_ZPASS_FACING, 18},
        {"triangle, facing, caps", Triangle, {0, 1, 2}, {0, 10, 0}, ESV_DYNAMIC_ZFAIL_FACING, 24},
        {"triangle seen edge-on", Triangle, {0, 1, 2}, {5, 0, 5}, ESV_DYNAMIC_ZPASS_FACING, 18},
        {"triangle from behind", Triangle, {0, 1, 2}, {0, -10, 0}, ESV_DYNAMIC_ZPASS_FACING, 0},
        {"tetrahedron, facing", tetra, tetraIndices, {-5, 10, 0.3f}, ESV_DYNAMIC_ZPASS_FACING, 36},
        {"tetrahedron, silhouette", tetra, tetraIndices, {-5, 10, 0.3f}, ESV_DYNAMIC_ZPASS_SILHOUETTE, 24},
        {"tetrahedron, silhouette, caps", tetra, tetraIndices, {-5, 10, 0.3f}, ESV_STATIC_ZFAIL_SILHOUETTE, 36},
    };
    for (const Case& c : cases)
    {
        CShadowVolumeSceneNode* node = addShadow(makeMesh({makeMeshBuffer(c.positions, c.indices)}), c.type);
        light(video::ELT_POINT, c.light);
        node->updateShadowVolumes();
        // Even the triangle seen from behind uses a record, with 0 indices in it. The check must
        // stop the test on failure because getVolume(0) needs that record.
        ASSERT_EQ(node->getUsedVolumeCount(), 1u) << c.name;
        EXPECT_EQ(node->getVolume(0).indexCount, c.indexCount) << c.name;
        // The count is held both in the record and in its primitive stream, and the two must
        // agree.
        EXPECT_EQ(node->getVolume(0).primitiveStream.IndexCount, c.indexCount) << c.name;
        parent->removeChild(node);
    }
}

TEST_F(ShadowVolumeTest, RecordsAreReusedOnlyWhileTheyAreLargeEnough)
{
    light(video::ELT_POINT, {0, 10, 0});
    CShadowVolumeSceneNode* node = addShadow(triangleMesh(), ESV_DYNAMIC_ZPASS_FACING);
    node->updateShadowVolumes();
    // The array's address and the driver's buffer count are noted after the first update; if both
    // are unchanged after the second, nothing was reallocated or created anew.
    const V* vertices = node->getVolume(0).vertices.data();
    const std::uint32_t buffers = driver->createdBuffers;
    node->updateShadowVolumes();
    EXPECT_EQ(node->getVolume(0).vertices.data(), vertices);
    EXPECT_EQ(driver->createdBuffers, buffers);
    EXPECT_EQ(node->getVolume(0).indexCount, 18u);

    // As many vertices, ten times the triangles: the index room must grow
    // (ASan reports the overflow otherwise), and the buffer wraps the new
    // array.
    node->setShadowMesh(triangleMesh(10));
    node->updateShadowVolumes();
    const auto& grown = node->getVolume(0);
    EXPECT_EQ(grown.indexCount, 180u);
    // The room covers 24 indices per triangle, sides and caps, for 10 * 24 = 240, although this
    // depth-pass volume fills just 10 * 18 = 180.
    EXPECT_GE(grown.indices.size(), 240u);
    // Growing the vector can move its storage, so the buffer has to point at the new array and not
    // at the released one.
    EXPECT_EQ(grown.indexBuffer->getData(), grown.indices.data());
    EXPECT_EQ(grown.vertexBuffer->getData(), grown.vertices.data());
}

TEST_F(ShadowVolumeTest, SilhouetteFollowsANewMeshAndHugeBuffersCastNothing)
{
    light(video::ELT_POINT, {0, 10, 0});
    CShadowVolumeSceneNode* node = addShadow(triangleMesh(), ESV_DYNAMIC_ZPASS_SILHOUETTE);
    node->updateShadowVolumes();
    // A lone lit triangle shares no edge, so all three edges belong to the silhouette: 3 * 6 = 18.
    EXPECT_EQ(node->getVolume(0).indexCount, 18u);
    // Same vertices, the triangle turned away from the light: a silhouette
    // kept from the old buffer would still extrude three edges.
    node->setShadowMesh(makeMesh({makeMeshBuffer(Triangle, {0, 2, 1})}));
    node->updateShadowVolumes();
    EXPECT_EQ(node->getVolume(0).indexCount, 0u);

    // One vertex above the limit. Just the first three are used by the triangle, so the limit goes
    // by the size of the buffer and not by what the indices name.
    std::vector<V> many(CShadowVolumeSceneNode::MaxSourceVertices + 1, V(0, 0, 0));
    many[1] = V(0, 0, 1);
    many[2] = V(1, 0, 0);
    node->setShadowMesh(makeMesh({makeMeshBuffer(many, {0, 1, 2})}));
    node->updateShadowVolumes();
    EXPECT_EQ(node->getUsedVolumeCount(), 0u);
    // Exactly MaxSourceVertices is still accepted.
    many.pop_back();
    node->setShadowMesh(makeMesh({makeMeshBuffer(many, {0, 1, 2})}));
    node->updateShadowVolumes();
    EXPECT_EQ(node->getUsedVolumeCount(), 1u);
}

// Indices beyond the vertices make no slots outside the record.
TEST_F(ShadowVolumeTest, TrianglesNamingMissingVerticesAreSkipped)
{
    light(video::ELT_POINT, {0, 10, 0});
    for (const std::uint32_t type : {ESV_DYNAMIC_ZFAIL_FACING, ESV_DYNAMIC_ZFAIL_SILHOUETTE})
    {
        CShadowVolumeSceneNode* node = addShadow(makeMesh({makeMeshBuffer(Triangle, {0, 1, 2, 0, 1, 900})}), type);
        node->updateShadowVolumes();
        // 18 side indices and 6 for the caps, all from the first triangle. The second one also
        // names edge 0-1, so for the silhouette the count shows that the skipped triangle does not
        // pair up with that edge and hide it.
        EXPECT_EQ(node->getVolume(0).indexCount, 24u) << type;
        parent->removeChild(node);
    }
}

// ---- "STSV" -------------------------------------------------------------------

// One triangle lit from (0, 10, 0) above its parent at (5, 0, 0), depth pass,
// extrusion 100 without normalisation: a vertex p extrudes to
// p - 100 (L - p). Slots 0-5 are first used in order by the three quads.
TEST_F(ShadowVolumeTest, FileReadByAnIndependentReader)
{
    parent->setPosition(5, 0, 0);
    // The light's distance is taken from the parent's absolute position, which has to be brought
    // up to date first. From (5, 0, 0) the light is 10 away, exactly twice its radius of 5; from
    // the world origin it would be about 11.2 and cast nothing.
    parent->updateAbsolutePosition(true);
    light(video::ELT_POINT, {5, 10, 0}, 5.0f);
    CShadowVolumeSceneNode* node = addShadow(triangleMesh(), ESV_DYNAMIC_ZPASS_FACING);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "volume.stsv";
    // save builds the volume itself, as no updateShadowVolumes call comes before it.
    EXPECT_EQ(node->save(file.c_str(), true, core::matrix4()), 151u);
    // Even slots hold the vertex and odd ones its extruded copy, moved by the parent's 5 along x.
    // For p = (1, 0, 0), L - p is (-1, 10, 0), so p goes to (101, -1000, 0) and is written as 106
    // -1000 0.
    EXPECT_EQ(runReader("stsv", file), "order little\nzfail 0\nbox -1 -1 -1 1 1 1\nvertices 6\n"
                                       "p 5 0 0\np 5 -1000 0\np 5 0 1\np 5 -1000 101\np 6 0 0\np 106 -1000 0\n"
                                       "indices 18 0 1 2 2 1 3 2 3 4 4 3 5 4 5 0 0 5 1\nrange 0 6\nsize 151 151\n");
    // With false as the second argument save answers 0 here, while the file from the call above is
    // in place.
    EXPECT_EQ(node->save(file.c_str(), false, core::matrix4()), 0u);

    io::CMemoryWriteFile big(64);
    EXPECT_EQ(node->save(&big, true, core::matrix4(), os::EEN_BIG), 151u);
    const auto bigFile = writeBytes("volume-big.stsv", big.getBuffer(), big.getBufferSize());
    // Bytes 4 and 5 hold the 16-bit value 0x1234 in the byte order of the file, which lets a
    // reader tell the two orders apart.
    EXPECT_EQ(big.getBuffer()[4], 0x12);
    EXPECT_EQ(big.getBuffer()[5], 0x34);
    const std::string decoded = runReader("stsv", bigFile);
    EXPECT_EQ(decoded.substr(0, decoded.find('\n')), "order big");
    // A vertex that decodes properly shows that the floats were swapped too, and not just the
    // mark.
    EXPECT_NE(decoded.find("p 106 -1000 0\n"), std::string::npos);
}

TEST_F(ShadowVolumeTest, EmptyFileAndFilesTooLargeForSixteenBits)
{
    CShadowVolumeSceneNode* node = addShadow(nullptr, ESV_DYNAMIC_ZPASS_FACING);
    io::CMemoryWriteFile empty(64);
    // 43 bytes are there even without geometry. The 151 of the single triangle are these plus 6
    // positions of 12 bytes and 18 indices of 2: 43 + 72 + 36.
    EXPECT_EQ(node->save(&empty, true, core::matrix4(), os::EEN_LITTLE), 43u);
    EXPECT_EQ(empty.getBuffer()[4], 0x34);
    EXPECT_EQ(empty.getBuffer()[5], 0x12);

    // Two buffers of 20,000 vertices: 80,000 slots cannot be numbered.
    std::vector<V> many(20000, V(0, 0, 0));
    many[1] = V(0, 0, 1);
    many[2] = V(1, 0, 0);
    light(video::ELT_POINT, {0, 10, 0});
    // Two slots per vertex make 40,000 per buffer, which 16 bits can number; it is the sum in one
    // file that goes past 65,536.
    node->setShadowMesh(makeMesh({makeMeshBuffer(many, {0, 1, 2}), makeMeshBuffer(many, {0, 1, 2})}));
    io::CMemoryWriteFile big(64);
    EXPECT_EQ(node->save(&big, true, core::matrix4(), os::EEN_LITTLE), 0u);
    // The refusal comes before the first byte is written, so the target holds no half-finished
    // header.
    EXPECT_EQ(big.getBufferSize(), 0u);
    // Refused by file name: no file is left behind, and one already there
    // is kept as it was.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "volume-refused.stsv";
    // Clears a file left by an earlier run, which would otherwise make the check for existence
    // fail.
    std::filesystem::remove(file);
    EXPECT_EQ(node->save(file.c_str(), true, core::matrix4()), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    writeBytes("volume-refused.stsv", reinterpret_cast<const std::uint8_t*>("kept"), 4);
    EXPECT_EQ(node->save(file.c_str(), true, core::matrix4()), 0u);
    // Opening the file for writing before deciding to refuse would have cut it to 0 bytes; the 4
    // bytes of "kept" must still be there.
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
}

} // namespace
} // namespace meshtest
