// A static mesh of a database written by tools/bdaegen, textured with a PNG
// made by ImageMagick, built by the scene construction and drawn by the
// scene manager through the GL driver on Mesa. The reference picture is
// rasterised by textured_quad_reference.py from the scene's description
// alone: the quad covers x 0..1, y -0.25..0.75 of the world under an
// orthographic camera of half height 1.5 at (0, 0, 5), red on its left
// half and blue on its right. The same scene with its node and material
// animated, lit by a lamp whose colour is animated, is played by the scene
// manager's clock and compared at chosen times with pictures that
// animated_quad_reference.py computes from the keys.
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/tests/gl/SceneOnMesaTest.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::collada::test
{
namespace
{

// The default vertex shader of CTexturedFactory. It passes the texture coordinates on unchanged,
// so the image lies on the quad just as the mesh maps it.
constexpr const char* TexturedVertex = "attribute highp vec4 Vertex;\n"
                                       "attribute mediump vec2 TexCoord0;\n"
                                       "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                       "varying mediump vec2 v_uv;\n"
                                       "void main(void)\n"
                                       "{\n"
                                       "    v_uv = TexCoord0;\n"
                                       "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                       "}\n";
// Writes the texel as it is, with no tint or light, so the frame can hold the exact red and blue
// of the image.
constexpr const char* TexturedFragment = "uniform sampler2D Texture0;\n"
                                         "varying mediump vec2 v_uv;\n"
                                         "void main(void) { gl_FragColor = texture2D(Texture0, v_uv); }\n";

// The animated material: the texture through a texture matrix, times a tint.
constexpr const char* AnimatedVertex = "attribute highp vec4 Vertex;\n"
                                       "attribute mediump vec2 TexCoord0;\n"
                                       "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                       "uniform highp mat4 TexMatrix;\n"
                                       "varying mediump vec2 v_uv;\n"
                                       "void main(void)\n"
                                       "{\n"
                                       "    v_uv = (TexMatrix * vec4(TexCoord0, 1.0, 0.0)).xy;\n"
                                       "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                                       "}\n";
// The three colours multiply channel by channel: a red texel (1, 0, 0) with tint red 0.5 under
// light red 0.5 gives 0.25, and its green and blue stay 0 whatever the other two are. Alpha is
// fixed at 1, so an alpha in the tint has no effect.
constexpr const char* AnimatedFragment =
    "uniform sampler2D Texture0;\n"
    "uniform mediump vec4 Tint;\n"
    "uniform mediump vec4 LightDiffuseColor0;\n"
    "varying mediump vec2 v_uv;\n"
    "void main(void)\n"
    "{\n"
    "    gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb * Tint.rgb * LightDiffuseColor0.rgb, 1.0);\n"
    "}\n";

// Materials of one unlit textured renderer, showing the first image of the
// database, as the game's own factory would make them.
class CTexturedFactory : public CColladaFactory
{
public:
    // Light uniforms of the shaders read the first `lights` lights the
    // material is given.
    CTexturedFactory(const char* vertex = TexturedVertex, const char* fragment = TexturedFragment,
                     std::uint16_t lights = 0)
        : m_vertex(vertex), m_fragment(fragment), m_lights(lights)
    {
    }

    // Ignores the record, so every material of the database gets the same shader pair and the same
    // image. Whatever differs between two tests comes from the constructor's arguments.
    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                          const SMaterial* record, CRootSceneNode*) override
    {
        // The unchecked cast relies on the tests passing the fixture's own GLES2 driver to
        // constructScene.
        auto* gles = static_cast<video::COpenGLES2Driver*>(driver);
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*gles->getShaderManager());
        // Each list ends with a null pointer, since no count goes with it.
        const char* vertexSources[] = {m_vertex, nullptr};
        const char* fragmentSources[] = {m_fragment, nullptr};
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, "textured", new video::CGLSLShaderCode("textured", vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode("textured", fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles,
            true));
        // Failures are only recorded here: the function returns a value, so the ASSERT_* macros,
        // which leave with a plain return, cannot be used.
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *gles->getMaterialRendererManager();
        // Renderer, technique and pass are opened and closed in nested order. Only
        // endMaterialRenderer yields what get needs to find the finished renderer for the
        // material.
        renderers.beginMaterialRenderer("textured", true);
        renderers.beginTechnique("T", true);
        // The empty braces ask for a default render state; this pass changes nothing in it.
        renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
        // The light count belongs to the technique. It has to be 1 for AnimatedFragment, which
        // reads LightDiffuseColor0, and stays 0 for the unlit default pair.
        renderers.endTechnique(true, m_lights);
        boost::intrusive_ptr<video::CMaterial> material =
            video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), "textured");
        video::ITexture* texture = database.getResFile()->getTexture(database.getImage(0));
        EXPECT_NE(texture, nullptr);
        // The image is two texels wide, so linear filtering would spread a purple blend between
        // red and blue, where the reference has a sharp edge.
        texture->setMinFilter(video::ETFT_NEAREST);
        texture->setMagFilter(video::ETFT_NEAREST);
        const std::uint16_t sampler = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
        // 0xFFFF is the id for a parameter that the renderer does not have. Getting it here would
        // mean that the shader's sampler was not recognised.
        EXPECT_NE(sampler, 0xFFFF);
        EXPECT_TRUE(material->setParameter(sampler, 0u, boost::intrusive_ptr<video::ITexture>(texture)));
        return material;
    }

private:
    // Only the pointers are kept, so the source strings must outlive the factory. The constants
    // above last for the whole program.
    const char* m_vertex;
    const char* m_fragment;
    std::uint16_t m_lights;
};

// Both tests share the striped image. The fixture copies just textured.bdae, so the animated test
// fetches its own database.
class DatabaseOnMesa : public CSceneOnMesaTest
{
protected:
    const char* database() const override { return "textured.bdae"; }
    std::string moreInputs() const override
    {
        // Gives a 2x1 image with red on the left and blue on the right, the halves that the
        // reference scripts expect.
        return "convert -size 1x1 xc:red xc:blue +append -depth 8 PNG24:stripes.png";
    }
};

// Runs the whole path once: build the scene, hang it under the scene manager, draw one frame, then
// compare it with a picture made without the engine.
TEST_F(DatabaseOnMesa, ATexturedStaticMeshMatchesItsReference)
{
    CTexturedFactory factory;
    boost::intrusive_ptr<CRootSceneNode> root =
        adopt(CColladaDatabase::constructScene(m_driver.get(), "textured.bdae", &factory));
    ASSERT_NE(root, nullptr);
    // dynamic_cast passes a null through, so this also covers a database without a node called
    // "cam".
    auto* camera = dynamic_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("cam"));
    ASSERT_NE(camera, nullptr);
    // The scene has to hang under the manager's root and know its manager before update and
    // drawAll, which work on the manager's tree.
    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    m_scene->setActiveCamera(camera);

    m_driver->setClearColor(video::SColor(20, 30, 60, 255));
    m_driver->clearBuffers(3);
    m_scene->update(0.0f, false);
    m_scene->drawAll();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // The frame goes to the system's temporary directory so it can be looked at later; the
    // reference is remade on each run and stays in the test's folder.
    const std::filesystem::path frame = std::filesystem::temp_directory_path() / "travik_database_quad.png";
    ASSERT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), s_gl->readPixels(), SceneWidth, SceneHeight));
    const std::string reference = (m_root / "reference.png").string();
    // The script writes bare RGBA bytes, so convert is given the size and depth that a header
    // would hold. The 128x96 must stay equal to SceneWidth x SceneHeight.
    const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/gl/textured_quad_reference.py' '" +
                             (m_root / "reference.rgba").string() + "' && convert -size 128x96 -depth 8 rgba:'" +
                             (m_root / "reference.rgba").string() + "' PNG32:'" + reference + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const long differing = ::travik::test::differingPixels(reference, frame.string());
    // A negative count means that the comparison itself failed; without this check it would pass
    // the limit below.
    EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
    // Three world units fill 96 rows, so one unit is 32 pixels and the quad covers 32 x 32. Moving
    // it by one pixel would change at least 32 pixels along an edge, far above the limit of 4.
    EXPECT_LE(differing, 4) << "frame left in " << frame;
    m_scene->getRootSceneNode()->removeAll();
}

TEST_F(DatabaseOnMesa, AnAnimatedSceneMatchesItsReferencesAtChosenTimes)
{
    // SetUp generated all the fixtures but copied only the one that database() names, so this one
    // is copied next to stripes.png by hand.
    ASSERT_EQ(std::system(("cp '" + (m_root / "fixtures/animated-textured.bdae").string() + "' '" +
                           (m_root / "animated-textured.bdae").string() + "'")
                              .c_str()),
              0);
    // The vertex shader multiplies TexMatrix by (u, v, 1, 0), so the matrix's third column acts as
    // the offset of the texture. The 1 is the light that the fragment shader reads.
    CTexturedFactory factory(AnimatedVertex, AnimatedFragment, 1);
    boost::intrusive_ptr<CRootSceneNode> root =
        adopt(CColladaDatabase::constructScene(m_driver.get(), "animated-textured.bdae", &factory));
    ASSERT_NE(root, nullptr);
    // Without an animator on the root the clock would move nothing, and only the first picture
    // could match.
    ASSERT_EQ(root->getAnimators().size(), 1u);
    auto* camera = dynamic_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("cam"));
    ASSERT_NE(camera, nullptr);
    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    m_scene->setActiveCamera(camera);
    m_driver->setClearColor(video::SColor(20, 30, 60, 255));
    // The material lights its texture with the scene's lamp.
    const boost::intrusive_ptr<video::CMaterial> material = root->hasMaterial("mat-tex");
    ASSERT_NE(material, nullptr);
    // The id is looked up by the light type. 0xFFFF would mean that the renderer has no light
    // parameter to bind the lamp to.
    const std::uint16_t light = material->getMaterialRenderer()->getParameterID(video::ESPT_LIGHT);
    ASSERT_NE(light, 0xFFFF);
    ASSERT_NE(root->getLight("sun"), nullptr);
    // Bound once, before the loop. The expected pictures follow the lamp's animated colour, so the
    // test also requires that the material keep up with the lamp without being given it again.
    ASSERT_TRUE(material->setParameter(light, 0u, root->getLight("sun")->getLightData()));

    // The first update starts the clock at 0; each later one moves it on.
    const float steps[] = {0.0f, 500.0f, 500.0f, 600.0f};
    // These are the running sums of the steps: 0, 0 + 500, 500 + 500 and 1000 + 600 milliseconds.
    // Change both arrays together, because the scene plays by the steps while the reference script
    // is told the times.
    const int times[] = {0, 500, 1000, 1600};
    for (int i = 0; i < 4; ++i)
    {
        // The update comes before the draw, so the frame shows the new time and not that of the
        // pass before.
        m_scene->update(steps[i], false);
        m_driver->clearBuffers(3);
        m_scene->drawAll();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The time in the name keeps the files of the four passes apart.
        const std::string name = "travik_animated_quad_" + std::to_string(times[i]);
        const std::filesystem::path frame = std::filesystem::temp_directory_path() / (name + ".png");
        ASSERT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), s_gl->readPixels(), SceneWidth, SceneHeight));
        const std::string raw = (m_root / (name + ".rgba")).string();
        const std::string reference = (m_root / (name + ".png")).string();
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/gl/animated_quad_reference.py' " +
                                 std::to_string(times[i]) + " '" + raw + "' && convert -size 128x96 -depth 8 rgba:'" +
                                 raw + "' PNG32:'" + reference + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const long differing = ::travik::test::differingPixels(reference, frame.string());
        EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
        EXPECT_LE(differing, 4) << "at " << times[i] << " ms; frame left in " << frame;
    }
    m_scene->getRootSceneNode()->removeAll();
}

} // namespace
} // namespace travik::collada::test
