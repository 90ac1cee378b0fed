// The terrain node on a counting null driver, built from heightmaps that
// ImageMagick makes; the expected heights come from ImageMagick's own dump
// of the pixels, the stitched indices and smoothed heights are worked by
// hand.
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CTerrainSceneNode.h"
#include "engine/scene/tests/SceneFolderTestSupport.h"
#include "engine/testing/BuiltInTestEffects.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace scenetest
{
namespace
{

using video::EVA_COLOR0;
using video::EVA_NORMAL;
using video::EVA_POSITION;
using video::EVA_TEXCOORD0;
using video::EVA_TEXCOORD1;

constexpr std::uint32_t FullMask =
    1u << EVA_POSITION | 1u << EVA_TEXCOORD0 | 1u << EVA_TEXCOORD1 | 1u << EVA_NORMAL | 1u << EVA_COLOR0;
constexpr float Outside = -999999.9f;

// The pixels of an image as ImageMagick reads them, by (x, y).
using Pixels = std::map<std::pair<int, int>, video::SColor>;

class CDrawCountDriver : public CJournalDriver
{
public:
    explicit CDrawCountDriver(Journal* journal) : CJournalDriver(journal) {}
    void drawImpl(const video::CVertexStreams&, const video::CPrimitiveStream& primitives,
                  video::CDriverBinding**) override
    {
        drawnIndices.push_back(primitives.IndexCount);
    }
    std::vector<std::uint32_t> drawnIndices;
};

class TerrainTest : public SceneFolderTest<CDrawCountDriver>
{
protected:
    // Runs ImageMagick's convert in the temporary folder.
    void convert(const std::string& arguments)
    {
        const std::string command = "cd '" + m_root.string() + "' && convert " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    Pixels pixels(const std::string& file)
    {
        Pixels out;
        const std::string command = "convert '" + path(file).string() + "' -depth 8 txt:-";
        FILE* pipe = popen(command.c_str(), "r");
        char line[256];
        while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
        {
            int x = 0;
            int y = 0;
            const char* hash = std::strchr(line, '#');
            unsigned rgb = 0;
            if (line[0] != '#' && hash != nullptr && std::sscanf(line, "%d,%d:", &x, &y) == 2 &&
                std::sscanf(hash + 1, "%6x", &rgb) == 1)
            {
                out[{x, y}] = video::SColor(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
            }
        }
        EXPECT_NE(pipe, nullptr);
        if (pipe != nullptr)
            EXPECT_EQ(pclose(pipe), 0);
        return out;
    }

    // A terrain under the root, which holds it.
    CTerrainSceneNode* addTerrain(std::uint32_t mask = FullMask, std::int32_t maxLOD = 5,
                                  E_TERRAIN_PATCH_SIZE patchSize = ETPS_17, core::vector3df position = {0, 0, 0},
                                  core::vector3df scale = {1, 1, 1})
    {
        auto* terrain = new CTerrainSceneNode(fileSystem, -1, mask, maxLOD, patchSize, position,
                                              core::quaternion(0, 0, 0, 1), scale);
        manager->getRootSceneNode()->addChild(terrain);
        terrain->drop();
        return terrain;
    }

    bool load(CTerrainSceneNode* terrain, const char* file, std::int32_t smooth = 0)
    {
        auto* read = fileSystem->createAndOpenFile(file);
        const bool loaded = terrain->loadHeightMap(read, video::SColor(10, 20, 30, 40), smooth);
        if (read != nullptr)
            read->drop();
        return loaded;
    }

    // A flat grey square heightmap of the side.
    void flat(const char* file, int side, int grey = 0)
    {
        convert("-size " + std::to_string(side) + "x" + std::to_string(side) + " xc:'rgb(" + std::to_string(grey) +
                "," + std::to_string(grey) + "," + std::to_string(grey) + ")' PNG24:" + file);
    }

    CCameraSceneNode* addCamera(const core::vector3df& position, const core::vector3df& target)
    {
        auto* camera = new CCameraSceneNode(0, position, target, false);
        manager->getRootSceneNode()->addChild(camera);
        camera->drop();
        camera->setFarValue(10000.0f);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
        manager->setActiveCamera(camera);
        return camera;
    }

    static std::vector<float> values(const CTerrainSceneNode& terrain, video::E_VERTEX_ATTRIBUTE attribute,
                                     std::uint32_t components, bool renderBuffer = false)
    {
        const auto buffer = renderBuffer ? terrain.getRenderBuffer() : terrain.getMesh()->getMeshBuffer(0);
        const video::SVertexStream* stream = buffer->vertexStreams->getStream(attribute);
        std::vector<float> out;
        if (stream == buffer->vertexStreams->getStreamsEnd() || stream->Buffer == nullptr)
            return out;
        const auto* bytes = static_cast<const std::uint8_t*>(stream->Buffer->getData());
        for (std::uint32_t i = 0; i < buffer->vertexStreams->VertexCount; ++i)
        {
            for (std::uint32_t k = 0; k < components; ++k)
            {
                float v;
                std::memcpy(&v, bytes + stream->Offset + i * stream->Stride + k * 4, 4);
                out.push_back(v);
            }
        }
        return out;
    }

    SBuiltInEffects effects;
};

// The heightmap is read rotated: row r of the grid is the image's column
// size - 1 - r, and the height is the pixel's luminance. The grid's side is
// the image's longer side: in a wide image the columns beyond its height, in
// a tall one the rows beyond its width, read as 0. Texture coordinates run
// from 1 at row 0 to 0 at the last row.
TEST_F(TerrainTest, HeightsFollowThePixelsRotatedWithTheirLuminance)
{
    CTerrainSceneNode* terrain = nullptr;
    for (const auto& [file, width, height] : {std::tuple{"wide.png", 9, 7}, {"tall.png", 7, 9}})
    {
        convert("-seed 5 -size " + std::to_string(width) + "x" + std::to_string(height) + " plasma:red-blue PNG24:" +
                file);
        const Pixels image = pixels(file);
        ASSERT_EQ(image.size(), 63u);
        terrain = addTerrain();
        ASSERT_TRUE(load(terrain, file));
        EXPECT_EQ(terrain->getTerrainData().Size, 9) << file;
        const std::vector<float> positions = values(*terrain, EVA_POSITION, 3);
        const std::vector<float> uv0 = values(*terrain, EVA_TEXCOORD0, 2);
        const std::vector<float> uv1 = values(*terrain, EVA_TEXCOORD1, 2);
        ASSERT_EQ(positions.size(), 81u * 3);
        for (int r = 0; r < 9; ++r)
        {
            for (int c = 0; c < 9; ++c)
            {
                const int i = r * 9 + c;
                float expected = 0.0f;
                if (8 - r < width && c < height)
                {
                    const video::SColor p = image.at({8 - r, c});
                    expected = 0.3f * p.getRed() + 0.59f * p.getGreen() + 0.11f * p.getBlue();
                }
                EXPECT_FLOAT_EQ(positions[3 * i], static_cast<float>(r));
                EXPECT_NEAR(positions[3 * i + 1], expected, 1e-3f) << file << " row " << r << " column " << c;
                EXPECT_FLOAT_EQ(positions[3 * i + 2], static_cast<float>(c));
                EXPECT_NEAR(uv0[2 * i], 1.0f - r / 8.0f, 1e-5f);
                EXPECT_NEAR(uv0[2 * i + 1], c / 8.0f, 1e-5f);
                EXPECT_EQ(uv1[2 * i], uv0[2 * i]);
            }
        }
    }
    // The vertex colour, as given.
    const auto& streams = *terrain->getMesh()->getMeshBuffer(0)->vertexStreams;
    const video::SVertexStream* color = streams.getStream(EVA_COLOR0);
    std::uint32_t word;
    std::memcpy(&word, static_cast<const std::uint8_t*>(color->Buffer->getData()) + color->Offset + 5 * color->Stride,
                4);
    EXPECT_EQ(word, video::SColor(10, 20, 30, 40).color);
}

TEST_F(TerrainTest, WhitePixelsGiveTheFullHeight)
{
    flat("white.png", 3, 255);
    CTerrainSceneNode* terrain = addTerrain();
    ASSERT_TRUE(load(terrain, "white.png"));
    EXPECT_EQ(values(*terrain, EVA_POSITION, 3)[4 * 3 + 1], 255.0f);
}

// The mask the default factory gives (TexCoord1 alone) writes only the
// streams it has: position and the second coordinate set, 20 bytes a vertex.
TEST_F(TerrainTest, TexCoord1AloneIsWrittenInsideItsBuffer)
{
    convert("-seed 2 -size 17x17 plasma: PNG24:h.png");
    CTerrainSceneNode* terrain = addTerrain(1u << EVA_TEXCOORD1);
    ASSERT_TRUE(load(terrain, "h.png"));
    terrain->scaleTexture(4.0f, 2.0f);
    const auto& streams = *terrain->getRenderBuffer()->vertexStreams;
    EXPECT_EQ(streams.getStream(EVA_TEXCOORD0), streams.getStreamsEnd());
    EXPECT_EQ(streams.getStream(EVA_POSITION)->Buffer->getSize(), 17u * 17u * 20u);
    const std::vector<float> uv1 = values(*terrain, EVA_TEXCOORD1, 2, true);
    ASSERT_EQ(uv1.size(), 17u * 17u * 2);
    // Row 16, column 16 with the second scale: (1 - 2, 2).
    EXPECT_NEAR(uv1[2 * 288], -1.0f, 1e-5f);
    EXPECT_NEAR(uv1[2 * 288 + 1], 2.0f, 1e-5f);
    const std::vector<float> grid = values(*terrain, EVA_TEXCOORD1, 2);
    EXPECT_NEAR(grid[0], 1.0f, 1e-6f);
    EXPECT_NEAR(grid[2 * 288], 0.0f, 1e-5f);
}

struct SGridCase
{
    int side;
    E_TERRAIN_PATCH_SIZE patchSize;
    std::int32_t maxLOD;
    std::int32_t patches;
    std::int32_t lods;
    video::E_INDEX_TYPE indexType;
};

TEST_F(TerrainTest, PatchCountsLODLimitAndIndexWidth)
{
    const SGridCase cases[] = {
        {129, ETPS_17, 17, 8, 4, video::EIT_16BIT}, {100, ETPS_17, 17, 6, 4, video::EIT_16BIT},
        {100, ETPS_17, 2, 6, 2, video::EIT_16BIT},  {33, ETPS_9, 17, 4, 3, video::EIT_16BIT},
        {255, ETPS_129, 17, 1, 7, video::EIT_16BIT}, {256, ETPS_65, 17, 3, 6, video::EIT_32BIT},
    };
    for (const SGridCase& c : cases)
    {
        SCOPED_TRACE(c.side);
        const std::string file = "g" + std::to_string(c.side) + ".png";
        flat(file.c_str(), c.side, 40);
        CTerrainSceneNode* terrain = addTerrain(FullMask, c.maxLOD, c.patchSize);
        ASSERT_TRUE(load(terrain, file.c_str()));
        EXPECT_EQ(terrain->getPatchCount(), c.patches);
        EXPECT_EQ(terrain->getTerrainData().MaxLOD, c.lods);
        const video::CPrimitiveStream& primitives = terrain->getRenderBuffer()->primitiveStream;
        EXPECT_EQ(primitives.IndexType, c.indexType);
        const std::uint32_t step = c.patchSize - 1;
        const std::uint32_t indices = c.patches * c.patches * step * step * 6;
        EXPECT_EQ(primitives.IndexCount, indices);
        EXPECT_EQ(primitives.IndexBuffer->getSize(), indices * (c.indexType == video::EIT_16BIT ? 2 : 4));
        EXPECT_EQ(primitives.VertexEnd, static_cast<std::uint32_t>(c.side * c.side));
    }
}

// A grid whose vertex data would pass 4 GB (10000² vertices of 44 bytes) is
// refused before anything is allocated, and the terrain keeps what it had.
// A few bytes of PNG describe a long row or column of pixels, whose square
// grid would take gigabytes: refused with a line in the log before anything
// is allocated, the terrain kept as it was. The 4096-pixel row is PIL's, kept
// in the heightmap fuzz corpus; the others are ImageMagick's.
TEST_F(TerrainTest, GridBeyondTheBoundIsRefused)
{
    flat("small.png", 17, 10);
    convert("-size 10000x1 xc:gray PNG24:wide.png");
    convert("-size 1x1026 xc:gray PNG24:tall.png");
    const std::string row = travik::test::sourceDir() + "/engine/scene/fuzz/corpus_heightmap/row-4096x1.png";
    CTerrainSceneNode* terrain = addTerrain();
    ASSERT_TRUE(load(terrain, "small.png"));
    for (const std::string& file : {row, std::string("wide.png"), std::string("tall.png")})
    {
        travik::test::CLogCatcher log;
        EXPECT_FALSE(load(terrain, file.c_str())) << file;
        EXPECT_TRUE(log.contains("too large")) << file;
        EXPECT_EQ(terrain->getTerrainData().Size, 17);
        EXPECT_EQ(terrain->getHeightmapFileName(), "small.png");
    }
}

TEST_F(TerrainTest, FailedLoadsChangeNothing)
{
    travik::test::CLogCatcher log;
    writeFile("broken.png", "not an image");
    CTerrainSceneNode* terrain = addTerrain();
    EXPECT_FALSE(terrain->loadHeightMap(nullptr, video::SColor(0u), 0));
    EXPECT_FALSE(load(terrain, "broken.png"));
    EXPECT_TRUE(log.contains("Unable to load heightmap."));
    EXPECT_EQ(terrain->getTerrainData().Size, 0);
    EXPECT_EQ(terrain->getHeight(0, 0), Outside);
    EXPECT_FALSE(terrain->loadHeightMapRAW(nullptr, 8, video::SColor(0u), 0));
}

// A flat map's normals point down, except at the two corners whose two
// triangles cancel; a single vertex points up.
TEST_F(TerrainTest, NormalsOfAFlatMapAndOfASingleVertex)
{
    flat("flat.png", 4, 80);
    flat("one.png", 1, 80);
    CTerrainSceneNode* terrain = addTerrain();
    ASSERT_TRUE(load(terrain, "flat.png"));
    const std::vector<float> normals = values(*terrain, EVA_NORMAL, 3);
    for (int i = 0; i < 16; ++i)
    {
        const bool corner = i == 0 || i == 15;
        EXPECT_EQ(core::vector3df(normals[3 * i], normals[3 * i + 1], normals[3 * i + 2]),
                  corner ? core::vector3df(0, 0, 0) : core::vector3df(0, -1, 0))
            << i;
    }
    CTerrainSceneNode* single = addTerrain();
    ASSERT_TRUE(load(single, "one.png"));
    EXPECT_EQ(values(*single, EVA_NORMAL, 3), (std::vector<float>{0, 1, 0}));
}

// One smoothing pass works in place, row by row: a spike of 100 at (2, 2)
// in a 5 x 5 map of zeros, worked by hand:
//   (1,2) = (0 + 100 + 0 + 0) / 4 = 25        (2,1) = (0 + 0 + 0 + 100) / 4 = 25
//   (2,2) = (25 + 0 + 25 + 0) / 4 = 12.5      (1,3) = (0 + 0 + 25 + 0) / 4 = 6.25
//   (2,3) = (6.25 + 0 + 12.5 + 0) / 4        (3,1) = (25 + 0 + 0 + 0) / 4 = 6.25
//   (3,2) = (12.5 + 0 + 6.25 + 0) / 4        (3,3) = (4.6875 + 0 + 4.6875 + 0) / 4
TEST_F(TerrainTest, SmoothingSeesTheHeightsAlreadySmoothed)
{
    convert("-size 5x5 xc:black -fill 'rgb(100,100,100)' -draw 'point 2,2' PNG24:spike.png");
    CTerrainSceneNode* terrain = addTerrain();
    ASSERT_TRUE(load(terrain, "spike.png", 1));
    const std::vector<float> p = values(*terrain, EVA_POSITION, 3);
    const auto h = [&](int r, int c) { return p[3 * (r * 5 + c) + 1]; };
    const float expected[5][5] = {{0, 0, 0, 0, 0},
                                  {0, 0, 25, 6.25f, 0},
                                  {0, 25, 12.5f, 4.6875f, 0},
                                  {0, 6.25f, 4.6875f, 2.34375f, 0},
                                  {0, 0, 0, 0, 0}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_NEAR(h(r, c), expected[r][c], 1e-3f) << r << "," << c;
}

// getHeight at every vertex of a placed and scaled terrain is the pixel's
// luminance scaled; half-way along a grid line it is the mean of the two
// ends; from the last row on it is outside.
TEST_F(TerrainTest, HeightAtVerticesAndEdges)
{
    convert("-seed 9 -size 9x9 plasma: PNG24:h.png");
    const Pixels image = pixels("h.png");
    CTerrainSceneNode* terrain = addTerrain(FullMask, 5, ETPS_9, {10, 5, 20}, {2, 0.5f, 3});
    ASSERT_TRUE(load(terrain, "h.png"));
    const auto luminance = [&](int r, int c)
    {
        const video::SColor px = image.at({8 - r, c});
        return 0.3f * px.getRed() + 0.59f * px.getGreen() + 0.11f * px.getBlue();
    };
    for (int r = 0; r < 8; ++r)
    {
        for (int c = 0; c < 8; ++c)
        {
            EXPECT_NEAR(terrain->getHeight(10.0f + 2 * r, 20.0f + 3 * c), 5.0f + 0.5f * luminance(r, c), 1e-3f);
        }
    }
    EXPECT_NEAR(terrain->getHeight(11.0f, 26.0f), 5.0f + 0.25f * (luminance(0, 2) + luminance(1, 2)), 1e-3f);
    EXPECT_NEAR(terrain->getHeight(14.0f, 27.5f), 5.0f + 0.25f * (luminance(2, 2) + luminance(2, 3)), 1e-3f);
    EXPECT_EQ(terrain->getHeight(10.0f + 2 * 8, 20.0f), Outside);
    EXPECT_EQ(terrain->getHeight(10.0f, 20.0f + 3 * 8), Outside);
    EXPECT_EQ(terrain->getHeight(9.9f, 20.0f), Outside);
    EXPECT_EQ(terrain->getHeight(1e30f, 20.0f), Outside);
}

TEST_F(TerrainTest, ThresholdsAndTheirOverride)
{
    flat("g.png", 33, 0);
    CTerrainSceneNode* terrain = addTerrain(FullMask, 17, ETPS_17, {0, 0, 0}, {2, 1, 3});
    ASSERT_TRUE(load(terrain, "g.png"));
    // 17^2 * 2 * 3 = 1734 times 1, 4, 16 and 25.
    EXPECT_EQ(terrain->getTerrainData().LODDistanceThreshold, (std::vector<double>{1734, 6936, 27744, 43350}));
    EXPECT_FALSE(terrain->overrideLODDistance(4, 10.0));
    EXPECT_TRUE(terrain->overrideLODDistance(1, 10.0));
    terrain->setScale({1, 1, 1});
    EXPECT_EQ(terrain->getTerrainData().LODDistanceThreshold, (std::vector<double>{1734, 100, 27744, 43350}));
}

class StitchTest : public TerrainTest
{
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        flat("g.png", 33, 0);
        terrain = addTerrain();
        ASSERT_TRUE(load(terrain, "g.png"));
        ASSERT_EQ(terrain->getPatchCount(), 2);
    }
    CTerrainSceneNode* terrain = nullptr;
};

// Patch (row 1, column 0) at LOD 0 under a row-0 neighbour at LOD 2: its
// first row of vertices (grid row 16, index 16 * 33 + x) snaps x down to
// multiples of 4, so x = 1, 2, 3 land on 0 and 5, 6, 7 on 4. Each quad's
// indices are i12, i11, i22, i22, i11, i21.
TEST_F(StitchTest, EdgeNextToACoarserPatchSnapsToItsVertices)
{
    terrain->setCurrentLODOfPatches(0);
    terrain->setLODOfPatch(0, 0, 2);
    std::vector<std::uint32_t> indices;
    ASSERT_EQ(terrain->getIndicesForPatch(indices, 1, 0, -1), 16 * 16 * 6);
    for (std::uint32_t x = 0; x < 16; ++x)
    {
        const std::uint32_t* quad = &indices[6 * x];
        EXPECT_EQ(quad[1], 528 + x / 4 * 4) << x;
        EXPECT_EQ(quad[5], 528 + (x + 1) / 4 * 4) << x;
        EXPECT_EQ(quad[0], 561 + x) << x;
        EXPECT_EQ(quad[2], 562 + x) << x;
    }
    // The coarser patch itself keeps its own vertices.
    terrain->setLODOfPatch(0, 0, 0);
    terrain->setLODOfPatch(1, 0, 2);
    ASSERT_EQ(terrain->getIndicesForPatch(indices, 1, 0, -1), 4 * 4 * 6);
    for (std::uint32_t q = 0; q < 4; ++q)
    {
        EXPECT_EQ(indices[6 * q + 1], 528 + 4 * q);
        EXPECT_EQ(indices[6 * q + 5], 528 + 4 * q + 4);
    }
}

TEST_F(StitchTest, PatchIndicesAtOtherLODsAndBadArguments)
{
    std::vector<std::int32_t> lods{0, 1, 3, -1};
    terrain->setCurrentLODOfPatches(lods);
    std::vector<std::uint32_t> indices{7};
    EXPECT_EQ(terrain->getIndicesForPatch(indices, 1, 1, 2), 96);
    std::vector<std::int32_t> after;
    EXPECT_EQ(terrain->getCurrentLODOfPatches(after), 4);
    EXPECT_EQ(after, lods);
    EXPECT_EQ(terrain->getIndicesForPatch(indices, 1, 1, -1), -2);
    // LOD 5 is more than the patch: one quad with its corners on the step.
    terrain->setLODOfPatch(0, 1, 5);
    EXPECT_EQ(terrain->getIndicesForPatch(indices, 0, 1, -1), 6);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 6),
              (std::vector<std::uint32_t>{16 * 33 + 16, 16, 16 * 33 + 32, 16 * 33 + 32, 16, 32}));
    indices = {7};
    for (auto [row, column, lod] : {std::tuple{2, 0, 0}, {0, -1, 0}, {0, 0, 4}, {0, 0, -2}})
    {
        EXPECT_EQ(terrain->getIndicesForPatch(indices, row, column, lod), -1);
    }
    EXPECT_EQ(indices, std::vector<std::uint32_t>{7});
    // Patches outside the grid are refused by the per-patch calls.
    terrain->setLODOfPatch(2, 0, 1);
    terrain->setLODOfPatch(0, -1, 1);
    EXPECT_EQ(terrain->getBoundingBox(5, 5), terrain->getBoundingBox());
    terrain->getCurrentLODOfPatches(after);
    EXPECT_EQ(after, (std::vector<std::int32_t>{0, 5, 3, -1}));
}

// The frame pass: LODs by distance, patches outside the view's box dropped,
// recomputation only beyond the camera deltas, and the index list drawn
// only once a material is given.
TEST_F(StitchTest, FramePassPicksLODsAndDrawsOnlyWithAMaterial)
{
    // Patch centres at (8, 0, 8), (8, 0, 24), (24, 0, 8), (24, 0, 24).
    CCameraSceneNode* camera = addCamera({8, 40, 8}, {8, 0, 8.001f});
    manager->drawAll();
    std::vector<std::int32_t> lods;
    terrain->getCurrentLODOfPatches(lods);
    // Squared distances 1600, 1856, 1856, 2112 against 289, 1156, 4624.
    EXPECT_EQ(lods, (std::vector<std::int32_t>{1, 1, 1, 1}));
    EXPECT_TRUE(driver->drawnIndices.empty());

    terrain->getMesh()->setMaterial(
        0, driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED), nullptr);
    // Within the deltas: the LODs stay, whatever they were set to.
    terrain->setCurrentLODOfPatches(3);
    camera->setPosition({17.9f, 49.9f, 17.9f});
    camera->setTarget({17.9f, 9.9f, 17.901f});
    camera->updateAbsolutePosition(false);
    manager->drawAll();
    terrain->getCurrentLODOfPatches(lods);
    EXPECT_EQ(lods, (std::vector<std::int32_t>{3, 3, 3, 3}));
    ASSERT_EQ(driver->drawnIndices.size(), 1u);
    EXPECT_EQ(driver->drawnIndices[0], 4u * 2u * 2u * 6u);

    // Ten units along one axis from the last pass's camera: recomputed.
    camera->setPosition({8, 50, 8});
    camera->setTarget({8, 0, 8.001f});
    camera->updateAbsolutePosition(false);
    camera->recalculateMatrices();
    manager->drawAll();
    terrain->getCurrentLODOfPatches(lods);
    EXPECT_EQ(lods, (std::vector<std::int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(driver->drawnIndices.back(), 4u * 8u * 8u * 6u);
    // Looking away from the terrain: nothing drawn.
    const std::size_t draws = driver->drawnIndices.size();
    camera->setPosition({8, 40, -100});
    camera->setTarget({8, 40, -200});
    camera->updateAbsolutePosition(false);
    camera->recalculateMatrices();
    manager->drawAll();
    terrain->getCurrentLODOfPatches(lods);
    EXPECT_EQ(lods, (std::vector<std::int32_t>{-1, -1, -1, -1}));
    EXPECT_TRUE(driver->drawnIndices.size() == draws || driver->drawnIndices.back() == 0u);
}

// Saved with its heightmap's name and texture scales, a terrain comes back
// through the default factory with the same grid; reading the same
// attributes again does not reload, a scale of 0 reads as 1, and a missing
// heightmap is logged while the rest is still read.
TEST_F(TerrainTest, SceneFilesAndAttributes)
{
    convert("-seed 4 -size 33x33 plasma: PNG24:hills.png");
    auto* terrain = static_cast<CTerrainSceneNode*>(manager->addSceneNode("terrain"));
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->getType(), ESNT_TERRAIN);
    terrain->setName("land");
    auto attributes = adopt(new io::CAttributes(driver.get()));
    attributes->addString("Heightmap", "hills.png", false);
    attributes->addFloat("TextureScale1", 0.0f, false);
    attributes->addFloat("TextureScale2", 3.0f, false);
    attributes->addString("Name", "land", false);
    attributes->addVector3d("Position", {1, 2, 3}, false);
    attributes->addVector3d("Scale", {1, 1, 1}, false);
    terrain->deserializeAttributes(attributes.get(), nullptr);
    ASSERT_EQ(terrain->getTerrainData().Size, 33);
    EXPECT_EQ(terrain->getPosition(), core::vector3df(1, 2, 3));
    const float height = terrain->getHeight(5.0f, 7.0f);
    ASSERT_TRUE(manager->saveScene("land.xml"));

    auto second = adopt(new CSceneManager(driver.get(), fileSystem.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(second->loadScene("land.xml"));
    auto* loaded = static_cast<CTerrainSceneNode*>(second->getRootSceneNode()->getSceneNodeFromName("land"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getHeightmapFileName(), "hills.png");
    EXPECT_EQ(loaded->getTerrainData().Size, 33);
    EXPECT_EQ(loaded->getHeight(5.0f, 7.0f), height);
    auto saved = adopt(new io::CAttributes(driver.get()));
    loaded->serializeAttributes(saved.get(), nullptr);
    EXPECT_EQ(saved->getFloat("TextureScale1"), 1.0f);
    EXPECT_EQ(saved->getFloat("TextureScale2"), 3.0f);

    travik::test::CLogCatcher log;
    std::filesystem::remove(path("hills.png"));
    loaded->deserializeAttributes(saved.get(), nullptr);
    EXPECT_FALSE(log.contains("could not open heightmap"));
    saved->setAttribute("Heightmap", "gone.png");
    saved->setAttribute("Position", core::vector3df(0, 0, 0));
    loaded->deserializeAttributes(saved.get(), nullptr);
    EXPECT_TRUE(log.contains("could not open heightmap: gone.png"));
    EXPECT_EQ(loaded->getHeightmapFileName(), "hills.png");
    EXPECT_EQ(loaded->getPosition(), core::vector3df(0, 0, 0));
}

// The copy loads the heightmap again with the default LOD and patch size,
// shares the material, and belongs to the parent.
TEST_F(TerrainTest, CloneReloadsTheHeightmap)
{
    convert("-seed 4 -size 33x33 plasma: PNG24:hills.png");
    CTerrainSceneNode* terrain = addTerrain(FullMask, 2, ETPS_9, {4, 0, 4}, {2, 1, 2});
    ASSERT_TRUE(load(terrain, "hills.png"));
    const auto material = driver->getMaterialRendererManager()->createMaterialInstance(video::EMT_UNLIT_NON_TEXTURED);
    terrain->getMesh()->setMaterial(0, material, nullptr);
    CTerrainSceneNode* copy = terrain->clone(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getParent(), manager->getRootSceneNode());
    EXPECT_EQ(copy->getMaterial(0), material);
    EXPECT_EQ(copy->getTerrainData().PatchSize, 17);
    EXPECT_EQ(copy->getTerrainData().MaxLOD, 4);
    EXPECT_EQ(copy->getPatchCount(), 2);
    EXPECT_EQ(copy->getHeight(20.0f, 30.0f), terrain->getHeight(20.0f, 30.0f));
    EXPECT_EQ(static_cast<ISceneNode*>(terrain)->clone(), nullptr);
}

} // namespace
} // namespace scenetest
