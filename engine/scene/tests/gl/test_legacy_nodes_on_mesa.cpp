// The older scene nodes drawn on Mesa.
//
// A terrain from an ImageMagick heightmap drawn from straight above
// with an orthogonal camera, its height written as grey, at three camera
// heights and so three levels of detail. The expected grey of each pixel is
// sampled from the image itself (ImageMagick's dump of its pixels): at the
// finest level the pixel's own luminance, at a coarser level step s the
// plane through the three samples, s pixels apart, of the triangle the
// pixel lies in (each s x s cell split along the diagonal from its first
// row and column to its last).
//
// The camera looks down -y with +z up, so the view's x axis (forward x up)
// is the world's -x: pixel (px, py) shows world (32 - px, 32 - py), grid
// row 32 - px, column 32 - py, which reads the image's pixel (px, 32 - py):
// the frame is the heightmap flipped top to bottom.
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CParticleSystemSceneNode.h"
#include "engine/scene/CTerrainSceneNode.h"
#include "engine/scene/tests/gl/SceneOnMesa.h"
#include "engine/testing/gl/OffscreenGL.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::scene
{
namespace
{

constexpr int Side = 33;
constexpr float HeightScale = 0.1f;

constexpr const char* HeightVertex = "attribute highp vec4 Vertex;\n"
                                     "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                     "varying highp float v_height;\n"
                                     "void main(void)\n"
                                     "{\n"
                                     "    v_height = Vertex.y / 25.5;\n"
                                     "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                     "}\n";
constexpr const char* HeightFragment = "varying highp float v_height;\n"
                                       "void main(void) { gl_FragColor = vec4(v_height, v_height, v_height, 1.0); }\n";

class LegacyNodesOnMesa : public SceneOnMesaTest
{
protected:
    LegacyNodesOnMesa() : SceneOnMesaTest(Side, Side) {}

    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(Side, Side); }
    static void TearDownTestSuite() { s_gl.reset(); }
    void requireContext() override { ASSERT_TRUE(s_gl->valid()) << s_gl->failure(); }

    // Image luminance by (x, y), from ImageMagick's dump.
    bool readLuminance(const std::string& file)
    {
        const std::string command = "convert '" + path(file).string() + "' -depth 8 txt:-";
        FILE* pipe = popen(command.c_str(), "r");
        char line[256];
        int read = 0;
        while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
        {
            int x = 0;
            int y = 0;
            unsigned rgb = 0;
            const char* hash = std::strchr(line, '#');
            if (line[0] != '#' && hash != nullptr && std::sscanf(line, "%d,%d:", &x, &y) == 2 &&
                std::sscanf(hash + 1, "%6x", &rgb) == 1 && x < Side && y < Side)
            {
                luminance[x][y] = 0.3f * static_cast<float>(rgb >> 16 & 0xFF) +
                                  0.59f * static_cast<float>(rgb >> 8 & 0xFF) + 0.11f * static_cast<float>(rgb & 0xFF);
                ++read;
            }
        }
        return pipe != nullptr && pclose(pipe) == 0 && read == Side * Side;
    }

    // The heightmap's height of grid row r, column c.
    float sample(int r, int c) const { return luminance[Side - 1 - r][c]; }

    // The surface at grid (r, c) when every step-th sample is drawn.
    float expectedHeight(int r, int c, int step) const
    {
        const int z = r / step * step;
        const int x = c / step * step;
        const float dr = static_cast<float>(r - z) / step;
        const float dc = static_cast<float>(c - x) / step;
        if (dr == 0 && dc == 0)
            return sample(r, c);
        const float h0 = sample(z, x);
        const float h2 = sample(z + step, x + step);
        if (dr >= dc)
            return h0 + (dr - dc) * (sample(z + step, x) - h0) + dc * (h2 - h0);
        return h0 + (dc - dr) * (sample(z, x + step) - h0) + dr * (h2 - h0);
    }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    float luminance[Side][Side] = {};
};

TEST_F(LegacyNodesOnMesa, TerrainAtThreeLevelsOfDetailMatchesTheImageSampledAtTheirSteps)
{
    const std::string make = "cd '" + m_root.string() + "' && convert -seed 12 -size 33x33 plasma: PNG24:height.png";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_TRUE(readLuminance("height.png"));

    auto* terrain = new CTerrainSceneNode(fileSystem, 0, 1u << video::EVA_POSITION, 4, ETPS_17, {0, 0, 0},
                                          core::quaternion(0, 0, 0, 1), {1, HeightScale, 1});
    manager->getRootSceneNode()->addChild(terrain);
    terrain->drop();
    io::IReadFile* file = fileSystem->createAndOpenFile("height.png");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(terrain->loadHeightMap(file, video::SColor(255, 255, 255, 255), 0));
    file->drop();
    terrain->getMesh()->setMaterial(0, material("height", HeightVertex, HeightFragment), nullptr);

    auto* camera = new CCameraSceneNode(0, {16, 30, 16}, {16, 0, 16}, false);
    manager->getRootSceneNode()->addChild(camera);
    camera->drop();
    camera->setUpVector({0, 0, 1});
    camera->setProjectionMatrix(core::buildProjectionMatrixOrtho(33.0f, 33.0f, 1.0f, 1000.0f), true);
    manager->setActiveCamera(camera);

    // The patch centres lie 8 units beside the camera on both axes and
    // between 0 and 25.5 high; the squared distances from these heights
    // fall under 1156 (LOD 0), between 1156 and 4624 (LOD 1), and above
    // 7225 (LOD 3).
    const struct
    {
        float height;
        int lod;
    } frames[] = {{30.0f, 0}, {65.0f, 1}, {200.0f, 3}};
    for (const auto& frame : frames)
    {
        SCOPED_TRACE(frame.lod);
        camera->setPosition({16, frame.height, 16});
        driver->setClearColor(video::SColor(255, 0, 0, 255));
        driver->clearBuffers(3);
        manager->update(0.0f, false);
        manager->drawAll();
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<std::int32_t> lods;
        terrain->getCurrentLODOfPatches(lods);
        EXPECT_EQ(lods, std::vector<std::int32_t>(4, frame.lod));
        const std::vector<std::uint8_t> rgba = s_gl->readPixels();
        const std::filesystem::path picture =
            std::filesystem::temp_directory_path() / ("travik_terrain_lod" + std::to_string(frame.lod) + ".png");
        ASSERT_TRUE(::travik::test::writeRgbaPng(picture.c_str(), rgba, Side, Side));
        int wrong = 0;
        // The outermost pixels' centres lie on the terrain's border, which
        // the rasteriser's fill rule may leave out.
        for (int py = 1; py < Side - 1; ++py)
        {
            for (int px = 1; px < Side - 1; ++px)
            {
                const float expected = expectedHeight(Side - 1 - px, Side - 1 - py, 1 << frame.lod) / 255.0f;
                const std::uint8_t* p = &rgba[4 * (py * Side + px)];
                if (std::fabs(p[0] / 255.0f - expected) > 1.5f / 255.0f || p[1] != p[0] || p[2] != p[0])
                {
                    if (++wrong <= 5)
                        ADD_FAILURE() << "pixel " << px << "," << py << " is " << int(p[0]) << "," << int(p[1]) << ","
                                      << int(p[2]) << ", expected " << expected * 255.0f << "; frame in " << picture;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The particle node only simulates: with a material, an emitter and live
// particles in front of the camera it still leaves every pixel at the
// clear colour.
TEST_F(LegacyNodesOnMesa, ParticlesSimulateButDrawNothing)
{
    auto* particles = new CParticleSystemSceneNode(true, 0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    manager->getRootSceneNode()->addChild(particles);
    particles->drop();
    IParticleEmitter* sphere = particles->createSphereEmitter({0, 0, 0}, 2.0f, {0, 0.001f, 0}, 100, 100,
                                                              video::SColor(255, 255, 255, 255),
                                                              video::SColor(255, 255, 255, 255), 5000, 5000, 0);
    particles->setEmitter(sphere);
    sphere->drop();
    particles->getMaterial(0) = material("white", HeightVertex,
                                         "void main(void) { gl_FragColor = vec4(1.0); }\n");
    auto* camera = new CCameraSceneNode(0, {0, 0, -10}, {0, 0, 0}, false);
    manager->getRootSceneNode()->addChild(camera);
    camera->drop();
    manager->setActiveCamera(camera);
    for (std::uint32_t now = 1000; now <= 1100; now += 20)
    {
        particles->doParticleSystem(now);
    }
    ASSERT_GT(particles->getNumberOfParticles(), 5u);
    driver->setClearColor(video::SColor(0, 0, 255, 255));
    driver->clearBuffers(3);
    manager->drawAll();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> rgba = s_gl->readPixels();
    for (std::size_t i = 0; i < rgba.size(); i += 4)
    {
        ASSERT_EQ(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2], 0x0000FF) << "pixel " << i / 4;
    }
}

} // namespace
} // namespace travik::scene
