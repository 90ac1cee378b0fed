// A database scene with a billboard and a corona drawn by the scene manager
// through the GL driver on Mesa, compared pixel by pixel with the picture
// billboard_scene_reference.py rasterises from the scene's description.
#include "engine/collada/tests/gl/SceneOnMesaTest.h"
#include "engine/collada/CColladaBillboardSceneNode.h"
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaCoronasSceneNode.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CSceneManager.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/CGLSLShader.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "engine/video/material/CGLSLShaderManager.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/textures/ITexture.h"
#include "engine/testing/TestPaths.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::collada::test
{
namespace
{

constexpr int Width = SceneWidth;
constexpr int Height = SceneHeight;

constexpr const char* Vertex = "attribute highp vec4 Vertex;\n"
                               "attribute mediump vec2 TexCoord0;\n"
                               "uniform highp mat4 WorldViewProjectionMatrix;\n"
                               "varying mediump vec2 v_uv;\n"
                               "void main(void)\n"
                               "{\n"
                               "    v_uv = TexCoord0;\n"
                               "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                               "}\n";
constexpr const char* Textured = "uniform sampler2D Texture0;\n"
                                 "varying mediump vec2 v_uv;\n"
                                 "void main(void) { gl_FragColor = texture2D(Texture0, v_uv); }\n";
constexpr const char* Glow = "varying mediump vec2 v_uv;\n"
                             "void main(void) { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";

class CEngineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { travik::init(); }
    void TearDown() override { travik::exit(); }
};

::testing::Environment* const EngineEnvironment = ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

// "mat-glow" is a flat yellow drawn with blending (so in the transparent
// list, after the solid wall); the other materials show the database's image.
class CSceneFactory : public CColladaFactory
{
public:
    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                          const SMaterial* record, CRootSceneNode*) override
    {
        const bool glow = std::strcmp(database.getResFile()->getString(record->id), "mat-glow") == 0;
        auto* gles = static_cast<video::COpenGLES2Driver*>(driver);
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*gles->getShaderManager());
        const char* name = glow ? "glow" : "textured";
        const char* vertexSources[] = {Vertex, nullptr};
        const char* fragmentSources[] = {glow ? Glow : Textured, nullptr};
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, name, new video::CGLSLShaderCode(name, vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode(name, fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles, true));
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *gles->getMaterialRendererManager();
        renderers.beginMaterialRenderer(name, true);
        renderers.beginTechnique("T", true);
        video::detail::renderpass::SRenderState state;
        state.BlendEnable = glow ? 1 : 0;
        renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), state);
        renderers.endTechnique(true, 0);
        boost::intrusive_ptr<video::CMaterial> material =
            video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), name);
        if (!glow)
        {
            video::ITexture* texture = database.getResFile()->getTexture(database.getImage(0));
            EXPECT_NE(texture, nullptr);
            texture->setMinFilter(video::ETFT_NEAREST);
            texture->setMagFilter(video::ETFT_NEAREST);
            const std::uint16_t sampler = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
            EXPECT_TRUE(material->setParameter(sampler, 0u, boost::intrusive_ptr<video::ITexture>(texture)));
        }
        return material;
    }
};

class BillboardSceneOnMesa : public CSceneOnMesaTest
{
protected:
    const char* database() const override { return "billboard-scene.bdae"; }
    std::string moreInputs() const override
    {
        return "convert -size 1x1 \\( xc:red xc:blue +append \\) \\( xc:lime xc:white +append \\) "
               "-append -depth 8 PNG24:quads.png";
    }
};

TEST_F(BillboardSceneOnMesa, ABillboardAndACoronaOverAWallMatchTheirReference)
{
    CSceneFactory factory;
    boost::intrusive_ptr<CRootSceneNode> root =
        adopt(CColladaDatabase::constructScene(m_driver.get(), "billboard-scene.bdae", &factory));
    ASSERT_NE(root, nullptr);
    auto* camera = dynamic_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("cam"));
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(dynamic_cast<CBillboardSceneNode*>(root->getSceneNodeFromUID("sign")), nullptr);
    ASSERT_NE(root->getSceneNodeFromType(scene::ESNT_CORONAS), nullptr);
    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    m_scene->setActiveCamera(camera);

    m_driver->setClearColor(video::SColor(20, 30, 60, 255));
    // The first frame gives the camera its view, which the billboard reads
    // in the next.
    for (int frame = 0; frame < 2; ++frame)
    {
        m_scene->update(0.0f, false);
        m_driver->clearBuffers(3);
        m_scene->drawAll();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(m_driver->getDepthFunc(), video::ECF_ALWAYS);

    const std::filesystem::path frame = std::filesystem::temp_directory_path() / "travik_billboard_scene.png";
    ASSERT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), s_gl->readPixels(), Width, Height));
    const std::string raw = (m_root / "reference.rgba").string();
    const std::string reference = (m_root / "reference.png").string();
    const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/gl/billboard_scene_reference.py' '" +
                             raw + "' && convert -size 128x96 -depth 8 rgba:'" + raw + "' PNG32:'" + reference + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::filesystem::copy_file(reference, std::filesystem::temp_directory_path() / "travik_billboard_reference.png",
                               std::filesystem::copy_options::overwrite_existing);
    const long differing = ::travik::test::differingPixels(reference, frame.string());
    EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
    EXPECT_LE(differing, 8) << "frame left in " << frame;
    m_scene->getRootSceneNode()->removeAll();
}

} // namespace
} // namespace travik::collada::test
