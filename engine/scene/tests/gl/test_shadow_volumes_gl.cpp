// A box floating over a ground square under a point light, drawn on Mesa
// with stencil shadow volumes by each volume method and stencil technique.
// Every pixel is checked against a ray test of the same geometry made here:
// the camera ray finds the visible point, and the point is in shadow when
// the segment from it to the light crosses one of the box's triangles.
#include "engine/scene/CAnimatedMeshSceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/scene/CShadowVolumeSceneNode.h"
#include "engine/scene/SAnimatedMesh.h"
#include "engine/scene/tests/gl/SceneOnMesa.h"
#include "engine/testing/gl/OffscreenGL.h"

#include <GLES2/gl2.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace travik::scene::shadowgl
{

// Draws one small scene per shadow case and decides for each compared pixel whether it should be
// lit, shadowed or background. The corner and index lists feed both sides: glMesh() uploads them
// for drawing, while triangles() turns them into the input of hit() and expected(). While a case
// runs, the fixture keeps a loader hook installed, through which the engine obtains the shadow
// effect built by loadEffect(). The test draws two frames, reads the second back, reduces each
// grey to a Seen value and compares it with the ray test away from outlines.
constexpr int Width = 128;
constexpr int Height = 96;

constexpr const char* FlatVertex = "attribute highp vec4 Vertex;\n"
                                   "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                   "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
// Lit surfaces come out as 255, the shadow zone as 0 and the clear colour as 128, far enough apart
// for the thresholds 64 and 192 to tell them from each other.
constexpr const char* White = "void main(void) { gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0); }\n";
constexpr const char* Black = "void main(void) { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n";

const glm::vec3 Eye(3.0f, 14.0f, -12.0f);
const glm::vec3 Target(0.0f, 1.0f, 0.0f);
// The light stands above the box's top face and within its outline, so only that face is lit. Seen
// from height 7, the top at height 4 is enlarged on the ground by 7 / 3: its side at x = -1 lands
// at 0.5 - 1.5 * 7 / 3 = -3.
const glm::vec3 LightAt(0.5f, 7.0f, 0.3f);

struct STriangle
{
    glm::vec3 a, b, c;
};

// The box [-1, 1] x [3, 4] x [-1, 1], faces wound counter-clockwise seen
// from outside.
const std::vector<glm::vec3> BoxCorners = {{-1, 3, -1}, {1, 3, -1}, {1, 3, 1}, {-1, 3, 1},
                                           {-1, 4, -1}, {1, 4, -1}, {1, 4, 1}, {-1, 4, 1}};
// The twelve triangles share eight corners, so the surface is closed and each edge belongs to
// exactly two triangles. Keep both properties when changing the shape.
const std::vector<std::uint16_t> BoxIndices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                               1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
// The ground fills the lower picture: a depth-pass volume has no far cap,
// and a view through its open end into the background would count.
const std::vector<glm::vec3> GroundCorners = {{-200, 0, -200}, {200, 0, -200}, {200, 0, 200}, {-200, 0, 200}};
// This order makes both triangles face up: for 0, 2, 1 the cross product of the edges points along
// +y.
const std::vector<std::uint16_t> GroundIndices = {0, 2, 1, 0, 3, 2};

// Expands an index list into separate triangles, three indices each, so 36 box indices give 12.
// One or two left-over indices are ignored, and an empty list gives an empty result.
std::vector<STriangle> triangles(const std::vector<glm::vec3>& corners, const std::vector<std::uint16_t>& indices)
{
    std::vector<STriangle> out;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
        out.push_back({corners[indices[i]], corners[indices[i + 1]], corners[indices[i + 2]]});
    return out;
}

// Moeller-Trumbore; the ray parameter of the hit, in units of dir.
std::optional<float> hit(const glm::vec3& origin, const glm::vec3& dir, const STriangle& t)
{
    // The determinant keeps its sign through the divisions, so a triangle is hit from either side
    // and winding does not matter here. A determinant near zero means that the ray runs parallel
    // to the plane, which counts as a miss. The result may be negative for a hit behind the
    // origin, so callers must check its range themselves.
    const glm::vec3 e1 = t.b - t.a, e2 = t.c - t.a;
    const glm::vec3 p = glm::cross(dir, e2);
    const float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-9f)
        return std::nullopt;
    const glm::vec3 s = origin - t.a;
    const float u = glm::dot(s, p) / det;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(dir, q) / det;
    if (u < 0 || v < 0 || u + v > 1)
        return std::nullopt;
    return glm::dot(e2, q) / det;
}

enum class Seen
{
    Background,
    Lit,
    Shadow
};

// One run of the test. The name becomes part of the test's name and of its picture files, so it
// must be unique and hold only letters, digits and underscores.
struct Case
{
    const char* name;
    std::uint32_t type;
};

class ShadowVolumesOnMesa : public SceneOnMesaTest, public ::testing::WithParamInterface<Case>
{
protected:
    ShadowVolumesOnMesa() : SceneOnMesaTest(Width, Height) {}

    // One context serves all cases of the suite, so each case has to clear what the one before it
    // left in the buffers.
    static void SetUpTestSuite() { s_gl = std::make_unique<::travik::test::COffscreenGL>(Width, Height); }
    static void TearDownTestSuite() { s_gl.reset(); }
    void requireContext() override { ASSERT_TRUE(s_gl->valid()) << s_gl->failure(); }

    void SetUp() override
    {
        SceneOnMesaTest::SetUp();
        // A fatal failure or skip in the base set-up only returns from that function, so it has to
        // be asked for here before the hook is installed.
        if (IsSkipped() || HasFatalFailure())
            return;
        s_fixture = this;
        IShadowVolumeSceneNode::ShadowEffectLoader = &ShadowVolumesOnMesa::loadEffect;
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing can reach this fixture through it while the base
        // class takes the rest down.
        IShadowVolumeSceneNode::ShadowEffectLoader = nullptr;
        s_fixture = nullptr;
        SceneOnMesaTest::TearDown();
    }

    // The shadow effect: one pass each, drawn black. The volume passes
    // neither write depth nor colour (the manager masks the colour) and cull
    // the faces the other pass counts; the zone ignores depth.
    static boost::intrusive_ptr<video::CMaterialRenderer> loadEffect(video::IVideoDriver*, const char*, const char*)
    {
        // The hook is a plain function pointer and carries no object, so the running fixture is
        // found through s_fixture. It must therefore be called only between SetUp() and
        // TearDown().
        ShadowVolumesOnMesa& self = *s_fixture;
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*self.driver->getShaderManager());
        video::COpenGLES2Driver* gles = self.driver.get();
        const char* vertexSources[] = {FlatVertex, nullptr};
        const char* fragmentSources[] = {Black, nullptr};
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, "shadow", new video::CGLSLShaderCode("shadow", vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode("shadow", fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles,
            true));
        // This is EXPECT and not ASSERT because the function returns a value, and ASSERT works
        // only in functions returning void.
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *self.driver->getMaterialRendererManager();
        renderers.beginMaterialRenderer("ShadowVolume", true);
        const struct
        {
            const char* name;
            int cull; // -1 none
            bool depthTest;
        } techniques[] = {{"DepthPassFirstPass", video::EFS_BACK, true},  {"DepthPassSecondPass", video::EFS_FRONT, true},
                          {"DepthFailFirstPass", video::EFS_FRONT, true}, {"DepthFailSecondPass", video::EFS_BACK, true},
                          {"DrawShadowZone", -1, false}};
        // All five techniques share the one black shader and differ only in render state. The
        // state is created anew in each turn, so no setting carries over from one technique to the
        // next.
        for (const auto& t : techniques)
        {
            video::detail::renderpass::SRenderState state;
            state.DepthMask = 0;
            state.DepthTestEnable = t.depthTest ? 1 : 0;
            state.CullFaceEnable = t.cull >= 0 ? 1 : 0;
            // With a cull of -1 culling is switched off above, and the face stored here is only a
            // valid filler.
            state.CullFace = t.cull >= 0 ? static_cast<std::uint32_t>(t.cull) : video::EFS_BACK;
            renderers.beginTechnique(t.name, true);
            renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), state);
            renderers.endTechnique(true, 0);
        }
        return renderers.get(renderers.endMaterialRenderer());
    }

    // Copies the corners and indices into driver buffers and wraps them in a mesh with a single
    // mesh buffer. A corner takes 12 bytes, three floats, and an index 2, so the box needs 96 and
    // 72 bytes. The 16-bit indices limit a mesh to 65536 corners.
    boost::intrusive_ptr<CMesh> glMesh(const std::vector<glm::vec3>& corners, const std::vector<std::uint16_t>& indices,
                                       const boost::intrusive_ptr<video::CMaterial>& look)
    {
        const auto vertexBytes = static_cast<std::uint32_t>(corners.size() * 12);
        auto* vertexData = new std::uint8_t[vertexBytes];
        std::memcpy(vertexData, corners.data(), vertexBytes);
        auto vertices = driver->createBuffer(video::EBT_VERTEX, video::EBU_STATIC, vertexBytes, vertexData, true);
        auto streams = video::CVertexStreams::allocate(1u << video::EVA_POSITION);
        streams->setupStreams(vertices, 1u << video::EVA_POSITION);
        streams->VertexCount = static_cast<std::uint32_t>(corners.size());
        const auto indexBytes = static_cast<std::uint32_t>(indices.size() * 2);
        auto* indexData = new std::uint8_t[indexBytes];
        std::memcpy(indexData, indices.data(), indexBytes);
        video::CPrimitiveStream primitives;
        primitives.IndexBuffer = driver->createBuffer(video::EBT_INDEX, video::EBU_STATIC, indexBytes, indexData, true);
        primitives.IndexCount = static_cast<std::uint32_t>(indices.size());
        primitives.VertexEnd = streams->VertexCount;
        primitives.IndexType = video::EIT_16BIT;
        primitives.PrimitiveType = video::EPT_TRIANGLES;
        boost::intrusive_ptr<CMesh> mesh(new CMesh);
        mesh->addMeshBuffer(new CMeshBuffer(streams, primitives), look, nullptr);
        // The box is computed only after the buffer has been added, since it depends on the mesh's
        // contents.
        mesh->recalculateBoundingBox();
        return mesh;
    }

    // What the ray test says pixel (x, y), row 0 at the top, shows.
    Seen expected(int x, int y, const glm::mat4& view, const glm::mat4& projection) const
    {
        const glm::vec4 viewport(0, 0, Width, Height);
        // Takes the pixel's centre and turns the row over, because glm's window y grows upwards:
        // row 0 becomes 95.5 and row 95 becomes 0.5.
        const glm::vec3 window(x + 0.5f, Height - y - 0.5f, 0.0f);
        const glm::vec3 near = glm::unProjectZO(window, view, projection, viewport);
        const glm::vec3 far = glm::unProjectZO(glm::vec3(window.x, window.y, 1.0f), view, projection, viewport);
        // The ray is left unnormalised: parameter 0 is the near plane and 1 the far plane, and the
        // hit point is scaled back with the same vector.
        const glm::vec3 dir = far - near;
        // The box is kept apart from the full list because only its triangles cast shadows, while
        // the ground can merely receive them.
        const auto box = triangles(BoxCorners, BoxIndices);
        auto all = box;
        for (const auto& t : triangles(GroundCorners, GroundIndices))
            all.push_back(t);
        std::optional<float> nearest;
        for (const STriangle& t : all)
            if (const auto h = hit(near, dir, t); h && *h > 0 && (!nearest || *h < *nearest))
                nearest = h;
        if (!nearest)
            return Seen::Background;
        const glm::vec3 point = near + dir * *nearest;
        // On this segment 0 is the visible point and 1 the light. From the ground point (0, 0, 0)
        // it meets the box's underside at 3 / 7, about 0.43, so the point is in shadow. The lower
        // bound of 0.001 keeps a point on the box from being shadowed by its own triangle, and the
        // upper bound ignores anything beyond the light.
        const glm::vec3 toLight = LightAt - point;
        for (const STriangle& t : box)
            if (const auto h = hit(point, toLight, t); h && *h > 1e-3f && *h < 1.0f)
                return Seen::Shadow;
        return Seen::Lit;
    }

    static inline std::unique_ptr<::travik::test::COffscreenGL> s_gl;
    // Not owned; it points at the running fixture and is null between cases.
    static inline ShadowVolumesOnMesa* s_fixture = nullptr;
};

TEST_P(ShadowVolumesOnMesa, ShadowedPixelsMatchARayTest)
{
    const Case& c = GetParam();
    driver->setOption(0x8, true);
    const auto white = material("white", FlatVertex, White);
    ISceneNode* root = manager->getRootSceneNode();

    auto* ground = new CMeshSceneNode(glMesh(GroundCorners, GroundIndices, white), -1, core::vector3df(0, 0, 0),
                                      core::quaternion(), core::vector3df(1, 1, 1));
    root->addChild(ground);
    ground->drop();
    boost::intrusive_ptr<SAnimatedMesh> boxMesh(new SAnimatedMesh(glMesh(BoxCorners, BoxIndices, white)));
    auto* box = new CAnimatedMeshSceneNode(boxMesh, -1, core::vector3df(0, 0, 0), core::quaternion(),
                                           core::vector3df(1, 1, 1));
    root->addChild(box);
    box->setSceneManager(manager.get());
    box->drop();
    auto* light = new CLightSceneNode(-1, core::vector3df(LightAt.x, LightAt.y, LightAt.z),
                                      video::SColorf(1, 1, 1, 1), 1000.0f);
    root->addChild(light);
    light->drop();
    auto* camera = new CCameraSceneNode(-1, core::vector3df(Eye.x, Eye.y, Eye.z),
                                        core::vector3df(Target.x, Target.y, Target.z), false);
    root->addChild(camera);
    camera->drop();
    camera->setFarValue(20000.0f);
    manager->setActiveCamera(camera);
    root->setSceneManager(manager.get());

    CShadowVolumeSceneNode* shadow = nullptr;
    const bool zFail = (c.type & 0xAA) != 0;
    // The caster's own factory takes only the z-fail choice, not the full type. Types with any of
    // the 0xCC bits, or with none of the 0xF0 bits, are therefore built directly with their type
    // below.
    if ((c.type & 0xCC) == 0 && (c.type & 0xF0) != 0)
    {
        // The caster's own shadow: updated by the caster once per frame.
        shadow = static_cast<CShadowVolumeSceneNode*>(box->addShadowVolumeSceneNode(nullptr, -1, zFail, 100.0f));
        ASSERT_NE(shadow, nullptr);
    }
    else
    {
        shadow = new CShadowVolumeSceneNode(driver.get(), box->getMesh(), -1, c.type, 100.0f);
        box->addChild(shadow);
        shadow->setSceneManager(manager.get());
        shadow->drop();
    }
    // Caps pushed a hundredth of a unit away from the light, a band the
    // picture cannot show.
    shadow->SetBiasFactor(0.01f);

    // The lights reach the driver during a frame; a shadow node that no
    // caster updates is updated between two frames.
    for (int frame = 0; frame < 2; ++frame)
    {
        // Each frame starts from a full clear, so the pixels read afterwards are those of the
        // second frame, drawn after the volumes had been updated once.
        driver->setClearColor(video::SColor(128, 128, 128, 255));
        driver->clearBuffers(7);
        manager->drawAll();
        shadow->updateShadowVolumes();
    }
    // Without a volume the picture would simply lack its shadow; stopping here names the cause
    // before any pixel is compared.
    ASSERT_GT(shadow->getUsedVolumeCount(), 0u);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> rgba = s_gl->readPixels();
    const std::filesystem::path shot =
        std::filesystem::temp_directory_path() / (std::string("shadow_volume_") + c.name + ".png");
    ASSERT_TRUE(::travik::test::writeRgbaPng(shot.c_str(), rgba, Width, Height));

    // The engine's view looks down +z with +x on the left: glm's right-handed
    // look-at with z mirrored, and depth into [0, 1].
    const glm::mat4 view =
        glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::lookAtRH(Eye, Target, glm::vec3(0, 1, 0));
    // Field of view and depth range come from the camera, but the ratio 128 / 96 is set here. The
    // camera has to use the same ratio, or the rays would miss the pixels they stand for.
    const glm::mat4 projection = glm::perspectiveLH_ZO(camera->getFOV(), static_cast<float>(Width) / Height,
                                                       camera->getNearValue(), camera->getFarValue());
    std::vector<Seen> oracle(Width * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            oracle[y * Width + x] = expected(x, y, view, projection);
    // Filling with 255 also sets alpha, since the loop writes only the three colour channels. The
    // picture is saved for comparison by eye and takes no part in the checks.
    std::vector<std::uint8_t> picture(rgba.size(), 255);
    for (std::size_t i = 0; i < oracle.size(); ++i)
        picture[i * 4] = picture[i * 4 + 1] = picture[i * 4 + 2] =
            oracle[i] == Seen::Shadow ? 0 : oracle[i] == Seen::Lit ? 255 : 128;
    const std::filesystem::path expectedShot =
        std::filesystem::temp_directory_path() / (std::string("shadow_volume_") + c.name + "_expected.png");
    ASSERT_TRUE(::travik::test::writeRgbaPng(expectedShot.c_str(), picture, Width, Height));
    int shadowed = 0;
    int checked = 0;
    int wrong = 0;
    // The outermost rows and columns are left out so that the 3 x 3 neighbourhood below stays
    // inside the picture.
    for (int y = 1; y + 1 < Height; ++y)
        for (int x = 1; x + 1 < Width; ++x)
        {
            const Seen want = oracle[y * Width + x];
            // A pixel counts as an edge when any neighbour has another expected value. Rasteriser
            // and ray test may round differently along an outline, so such pixels are not
            // compared.
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    edge = edge || oracle[(y + dy) * Width + x + dx] != want;
            if (edge)
                continue;
            const std::uint8_t value = rgba[static_cast<std::size_t>((y * Width + x) * 4)];
            const Seen got = value < 64 ? Seen::Shadow : value > 192 ? Seen::Lit : Seen::Background;
            ++checked;
            shadowed += want == Seen::Shadow ? 1 : 0;
            // The counter rises only on a mismatch, because the comparison comes first. Five
            // pixels are reported one by one, and the total is checked after the loop.
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " shows " << int(value) << " in " << shot;
        }
    EXPECT_EQ(wrong, 0) << shot;
    EXPECT_GT(shadowed, 100) << "the picture must show a real shadow: " << shot;
    // Guards against an oracle so broken up that nearly everything is skipped as an edge: of the
    // 126 x 94 = 11844 inner pixels, more than 9216 must have been compared.
    EXPECT_GT(checked, Width * Height * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Methods, ShadowVolumesOnMesa,
                         ::testing::Values(Case{"zpass_facing", ESV_DYNAMIC_ZPASS_FACING},
                                           Case{"zfail_facing", ESV_DYNAMIC_ZFAIL_FACING},
                                           Case{"zpass_silhouette", ESV_DYNAMIC_ZPASS_SILHOUETTE},
                                           Case{"zfail_silhouette_kept", ESV_STATIC_ZFAIL_SILHOUETTE}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace travik::scene::shadowgl
