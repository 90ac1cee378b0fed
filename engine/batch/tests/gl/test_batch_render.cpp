// A field of 12 x 12 coloured boxes in three materials, seen at a slant from
// one corner so that the grid culls part of it, drawn twice through the GL
// driver on Mesa: once as one batch grid node (three batches), once as one
// mesh node per box. The two frames must be the same picture, pixel for
// pixel by ImageMagick's count of differing pixels, and the batched frame
// must cost one draw call per visible batch. Both frames are left in the
// temporary folder ("travik_batch_grid.png", "travik_batch_nodes.png"): red,
// green and blue boxes of varied heights on a dark background, the nearest
// box at the bottom centre, the field spreading to both sides and cut off
// by the far plane across the middle of the picture.
#include "engine/batch/BatchCompiler.h"
#include "engine/batch/CBatchGridSceneNode.h"
#include "engine/batch/CBatchingFactory.h"
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/BoxGeometry.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::scene
{
namespace
{

// The 4:3 size serves the offscreen surface, the driver's window, the camera's aspect ratio and
// the written pictures alike, so they have to change together.
constexpr int Width = 160;
constexpr int Height = 120;
constexpr int Side = 12;

// Only the position is transformed and the fragment colour is constant. A pixel therefore depends
// on nothing but which box covers it, which is what makes an exact comparison of two frames
// possible.
constexpr const char* PlainVertex = "attribute highp vec4 Vertex;\n"
                                    "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";

core::aabbox3d<float> boxOf(int i, int j)
{
    // Boxes are 2 wide on a pitch of 3, which leaves a gap of 1 between neighbours.
    const float x = static_cast<float>(i) * 3.0f;
    const float z = static_cast<float>(j) * 3.0f;
    // The height runs from 0.5 to 2.9 in steps of 0.6. For i = 1, j = 2 the remainder is 13 % 5 =
    // 3, so the box spans x 3 to 5, z 6 to 8 and is 2.3 high.
    return {x, 0.0f, z, x + 2.0f, 0.5f + static_cast<float>((i * 7 + j * 3) % 5) * 0.6f, z + 2.0f};
}

int colourOf(int i, int j)
{
    // Neighbours along either axis differ in colour, as a step in i adds 1 and a step in j adds 2
    // modulo 3. Each colour gets 4 boxes in every row of 12, so 48 of the 144.
    return (i + 2 * j) % 3;
}

// The offscreen surface is shared by the whole suite, while driver, manager and materials are made
// anew for each test. The driver is thus created and released while the surface still exists.
class BatchRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(Width, Height); }
    static void TearDownTestSuite() { s_gl.reset(); }

    void SetUp() override
    {
        // A fatal failure here skips the rest of SetUp and the test body. TearDown still runs, and
        // copes because it only clears pointers that may already be null.
        ASSERT_TRUE(s_gl->valid()) << s_gl->failure();
        video::SDriverParameters parameters;
        parameters.WindowSize = {Width, Height};
        // The cast gives access to the concrete type that the shader code objects ask for; the
        // false takes over the initial reference without adding one.
        driver.reset(static_cast<video::COpenGLES2Driver*>(video::createOpenGLES2Driver(nullptr, parameters)),
                     false);
        ASSERT_NE(driver, nullptr);
        manager.reset(new CSceneManager(driver.get(), nullptr, nullptr, nullptr, nullptr), false);
        const char* colours[] = {"0.9, 0.2, 0.15", "0.2, 0.75, 0.3", "0.25, 0.35, 0.95"};
        for (int c = 0; c < 3; ++c)
        {
            materials[c] = material(c, colours[c]);
        }
        auto* camera = new CCameraSceneNode(0, {-6.0f, 9.0f, -6.0f}, {14.0f, 0.0f, 14.0f}, false);
        attach(camera);
        camera->setAspectRatio(static_cast<float>(Width) / Height);
        // Cuts the field: along the view direction the near corner (0, 0, 0) lies about 11 units
        // deep and the far corner (35, 0, 35) about 58, well past 32.
        camera->setFarValue(32.0f);
        manager->setActiveCamera(camera);
    }

    void TearDown() override
    {
        // The manager's nodes hold buffers and materials made with the driver, so the manager goes
        // first, then the fixture's own materials, and the driver last.
        manager = nullptr;
        for (auto& m : materials)
            m = nullptr;
        driver = nullptr;
    }

    boost::intrusive_ptr<video::CMaterial> material(int index, const char* rgb)
    {
        const std::string name = "colour" + std::to_string(index);
        // Kept in a member because the shader code is given a pointer into this string; a local
        // one would be gone when the function returns.
        fragments[index] = std::string("void main(void) { gl_FragColor = vec4(") + rgb + ", 1.0); }\n";
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*driver->getShaderManager());
        // The source lists end with a null pointer.
        const char* vertexSources[] = {PlainVertex, nullptr};
        const char* fragmentSources[] = {fragments[index].c_str(), nullptr};
        video::COpenGLES2Driver* gles = driver.get();
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, name.c_str(),
            new video::CGLSLShaderCode(name.c_str(), vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode(name.c_str(), fragmentSources, video::EST_FRAGMENT_SHADER, gles, true),
            gles, true));
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
        renderers.beginMaterialRenderer(name.c_str(), true);
        renderers.beginTechnique("T", true);
        // The empty braces leave the render state at its defaults, the same for the three colours,
        // so the materials differ in colour alone.
        renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
        renderers.endTechnique(true, 0);
        return video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), name.c_str());
    }

    boost::intrusive_ptr<CMeshBuffer> makeBuffer(const std::vector<core::aabbox3d<float>>& boxes)
    {
        ::travik::test::SBoxGeometry geometry = ::travik::test::makeBoxGeometry(*driver, boxes);
        return new CMeshBuffer(geometry.streams, geometry.primitives);
    }

    void attach(ISceneNode* node)
    {
        // The tree must hold the node before drop() gives up the creator's reference.
        manager->getRootSceneNode()->addChild(node);
        node->setSceneManager(manager.get());
        node->drop();
    }

    // One batch per colour, one segment per box.
    CBatchGridSceneNode* addGrid()
    {
        boost::intrusive_ptr<CBatchMesh> mesh(new CBatchMesh);
        // The field is walked once per colour, because a batch has one material and its segments
        // must be added together.
        for (int c = 0; c < 3; ++c)
        {
            std::vector<core::aabbox3d<float>> boxes;
            const std::uint32_t batch = mesh->addBatch();
            for (int i = 0; i < Side; ++i)
            {
                for (int j = 0; j < Side; ++j)
                {
                    if (colourOf(i, j) == c)
                    {
                        // Box and segment are added in the same step, so segment n of the batch
                        // describes box n of the buffer built below.
                        boxes.push_back(boxOf(i, j));
                        mesh->addSegment(8, 36, 0);
                    }
                }
            }
            mesh->setBuffer(batch, makeBuffer(boxes), materials[c]);
        }
        auto* grid = new CBatchGridSceneNode({6, 6}, 1, -1, mesh);
        attach(grid);
        // Runs once the node has its scene manager and the mesh is complete. The returned pointer
        // is good until the caller removes the grid, since the tree owns it.
        grid->setup(false, driver.get());
        return grid;
    }

    void addNodes()
    {
        for (int i = 0; i < Side; ++i)
        {
            for (int j = 0; j < Side; ++j)
            {
                boost::intrusive_ptr<CMesh> mesh(new CMesh);
                // The vertices are in world space, as in the grid, and the nodes stand at the
                // origin without rotation or scale. Both ways of drawing thus start from equal
                // coordinates.
                mesh->addMeshBuffer(makeBuffer({boxOf(i, j)}), materials[colourOf(i, j)], nullptr);
                // Follows addMeshBuffer, because the bounds come from the buffers the mesh already
                // has.
                mesh->recalculateBoundingBox();
                attach(new CMeshSceneNode(mesh, 0, {0, 0, 0}, {}, {1, 1, 1}));
            }
        }
    }

    // One frame; returns its draw calls and leaves the picture in the file.
    std::uint32_t drawFrame(const std::filesystem::path& file)
    {
        os::Timer::tick();
        driver->beginScene();
        // The colour has to be set before the clear that uses it. It is dark and unlike the three
        // box colours, so a missing box changes pixels.
        driver->setClearColor(video::SColor(20, 20, 30, 255));
        driver->clearBuffers(3);
        manager->update(0.0f, false);
        manager->drawAll();
        driver->endScene();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The pixels are read before another frame can draw over them.
        EXPECT_TRUE(::travik::test::writeRgbaPng(file.c_str(), s_gl->readPixels(), Width, Height));
        // The tests take this as the count of the frame just drawn: one of them expects exactly 2
        // right after a frame with far more calls.
        return driver->getDrawCallCount();
    }

    // Returns the number of differing pixels, or -1 when the pipe cannot be opened or yields no
    // text, so that neither case compares equal to 0.
    static long absoluteError(const std::filesystem::path& a, const std::filesystem::path& b)
    {
        // The compare tool prints its metric to the error stream, hence the redirection into the
        // pipe; "null:" discards the difference image.
        const std::string command = "compare -metric AE '" + a.string() + "' '" + b.string() + "' null: 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char text[64] = {};
        const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
        pclose(pipe);
        // atol reads the leading number and stops at whatever follows it.
        return read ? std::atol(text) : -1;
    }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    boost::intrusive_ptr<video::COpenGLES2Driver> driver;
    boost::intrusive_ptr<CSceneManager> manager;
    boost::intrusive_ptr<video::CMaterial> materials[3];
    // One source text per material index; they outlive the shaders, which TearDown lets go before
    // the fixture's members are destroyed.
    std::string fragments[3];
};

TEST_F(BatchRender, GridNodeDrawsTheSamePictureAsOneNodePerBoxWithOneCallPerBatch)
{
    const std::filesystem::path batched = std::filesystem::temp_directory_path() / "travik_batch_grid.png";
    const std::filesystem::path separate = std::filesystem::temp_directory_path() / "travik_batch_nodes.png";

    CBatchGridSceneNode* grid = addGrid();
    const std::uint32_t batchedCalls = drawFrame(batched);
    std::uint32_t visibleBatches = 0;
    std::uint32_t visibleSegments = 0;
    // The batch states are those the frame just drawn left behind, so they are read before the
    // grid is removed.
    for (std::uint32_t b = 0; b < 3; ++b)
    {
        visibleBatches += grid->getBatchState(b).VisibleCount != 0 ? 1u : 0u;
        visibleSegments += grid->getBatchState(b).VisibleCount;
    }
    // A batch without visible segments must cost no call, which is why the count is compared with
    // the visible batches and not simply with 3.
    EXPECT_EQ(batchedCalls, visibleBatches);
    EXPECT_EQ(visibleBatches, 3u);
    EXPECT_LT(visibleSegments, static_cast<std::uint32_t>(Side * Side)) << "the far corner is culled";
    // The lower bound guards against a view that shows next to nothing, where equal pictures would
    // prove little.
    EXPECT_GT(visibleSegments, 20u);
    // The grid must leave the scene before the single nodes enter, or the second frame would hold
    // both. The pointer is not used after this.
    grid->remove();

    addNodes();
    const std::uint32_t separateCalls = drawFrame(separate);
    // With three batched calls this asks for more than 30, so culling may drop many boxes without
    // failing the test.
    EXPECT_GT(separateCalls, 10 * batchedCalls);
    std::printf("draw calls: batched %u, one node per box %u\n", batchedCalls, separateCalls);

    EXPECT_EQ(absoluteError(batched, separate), 0) << "frames left in " << batched << " and " << separate;
}

// The same field in two materials, each box a node of its own placed by its
// node's position, drawn node by node and then compiled into two batch nodes,
// one per material (their vertices baked into world space): the two
// pictures must be the same. Frames: "travik_batch_compiled.png" and
// "travik_batch_sources.png".
TEST_F(BatchRender, CompiledSceneDrawsTheSamePictureAsItsNodes)
{
    driver->setBatchingFactory(video::getGenericBatchingFactory());
    const std::filesystem::path compiled = std::filesystem::temp_directory_path() / "travik_batch_compiled.png";
    const std::filesystem::path sources = std::filesystem::temp_directory_path() / "travik_batch_sources.png";

    // One group per material, so that each compiled node can end up with a single batch.
    CEmptySceneNode* groups[2] = {new CEmptySceneNode(7), new CEmptySceneNode(8)};
    for (CEmptySceneNode* group : groups)
    {
        attach(group);
    }
    for (int i = 0; i < Side; ++i)
    {
        for (int j = 0; j < Side; ++j)
        {
            const core::aabbox3d<float> world = boxOf(i, j);
            // A checkerboard: 72 boxes for each material.
            const int m = (i + j) % 2;
            boost::intrusive_ptr<CMesh> mesh(new CMesh);
            // The mesh starts at the origin and has only the box's size; the node's position moves
            // it into place. Box (1, 2) is stored as (0, 0, 0) to (2, 2.3, 2) and placed at (3, 0,
            // 6), so the compiler has a real transform to bake.
            mesh->addMeshBuffer(makeBuffer({{{0, 0, 0}, world.maxEdge - world.minEdge}}), materials[m], nullptr);
            mesh->recalculateBoundingBox();
            auto* node = new CMeshSceneNode(mesh, 0, world.minEdge, {}, {1, 1, 1});
            // Added to the group and not through attach(), which would put the node directly under
            // the root and outside the compiled subtree.
            groups[m]->addChild(node);
            node->setSceneManager(manager.get());
            node->drop();
        }
    }
    const std::uint32_t sourceCalls = drawFrame(sources);

    std::vector<boost::intrusive_ptr<CBatchSceneNode>> batched;
    for (CEmptySceneNode* group : groups)
    {
        // Compiled while the group still hangs in the scene with its nodes in place. The vector
        // keeps a reference, as the new node has no parent yet.
        batched.push_back(compileBatch(*manager, group, nullptr, false, nullptr, nullptr, SBatchCompileOptions{}));
        ASSERT_NE(batched.back(), nullptr);
        EXPECT_EQ(batched.back()->getBatchMesh()->getSegmentCount(), static_cast<std::uint32_t>(Side * Side / 2));
        EXPECT_EQ(batched.back()->getBatchMesh()->getBatchCount(), 1u);
    }
    for (std::size_t g = 0; g < 2; ++g)
    {
        // The sources leave before the compiled node enters; otherwise the boxes would be drawn
        // twice and the count below would exceed 2.
        groups[g]->remove();
        // No drop() here, unlike in attach(): the reference belongs to the vector, which releases
        // it at the end of the test.
        manager->getRootSceneNode()->addChild(batched[g].get());
        batched[g]->setSceneManager(manager.get());
    }
    const std::uint32_t compiledCalls = drawFrame(compiled);
    EXPECT_EQ(compiledCalls, 2u);
    std::printf("draw calls: compiled %u, sources %u\n", compiledCalls, sourceCalls);

    // Equal pixels show that the baked positions match those the node transforms produced.
    EXPECT_EQ(absoluteError(compiled, sources), 0) << "frames left in " << compiled << " and " << sources;
}

} // namespace
} // namespace travik::scene
