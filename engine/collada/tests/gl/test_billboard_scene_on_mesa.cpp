// A database scene with a billboard, a corona and a modular skinned
// character drawn by the scene manager through the GL driver on Mesa,
// compared pixel by pixel with the picture billboard_scene_reference.py
// rasterises from the scene's description, before and after the character's
// head is swapped for another module.
#include "engine/collada/CColladaBillboardSceneNode.h"
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaCoronasSceneNode.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaModularSkinnedMesh.h"
#include "engine/collada/CColladaModularSkinnedMeshSceneNode.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/tests/gl/SceneOnMesaTest.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CMeshBuffer.h"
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
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace travik::collada::test
{
namespace
{

// Both kinds of material use this shader. The texture coordinates pass through unchanged.
// createMaterial sets neither the matrix nor the attributes, so they have to come from the engine
// when it draws.
constexpr const char* Vertex = "attribute highp vec4 Vertex;\n"
                               "attribute mediump vec2 TexCoord0;\n"
                               "uniform highp mat4 WorldViewProjectionMatrix;\n"
                               "varying mediump vec2 v_uv;\n"
                               "void main(void)\n"
                               "{\n"
                               "    v_uv = TexCoord0;\n"
                               "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                               "}\n";
// v_uv needs its own mediump here: a GLES2 fragment shader has no default precision for floats,
// and the declaration would not compile without one.
constexpr const char* Textured = "uniform sampler2D Texture0;\n"
                                 "varying mediump vec2 v_uv;\n"
                                 "void main(void) { gl_FragColor = texture2D(Texture0, v_uv); }\n";
// v_uv is declared as in the vertex shader but not read, so this material needs no texture and
// createMaterial binds none for it.
constexpr const char* Glow = "varying mediump vec2 v_uv;\n"
                             "void main(void) { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";

// "mat-glow" is a flat yellow drawn with blending (so in the transparent
// list, after the solid wall); the other materials show the database's image.
class CSceneFactory : public CColladaFactory
{
public:
    // Builds a shader, a renderer with one technique of one pass, and a material on that renderer.
    // The checks are EXPECT_* because ASSERT_* returns without a value, which does not compile in
    // a function that returns a material.
    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase& database, video::IVideoDriver* driver,
                                                          const SMaterial* record, CRootSceneNode*) override
    {
        // strcmp gives 0 on equality, so just the exact id "mat-glow" takes the glow path and any
        // other id is textured.
        const bool glow = std::strcmp(database.getResFile()->getString(record->id), "mat-glow") == 0;
        // The cast is unchecked. It holds because the fixture creates its driver with
        // createOpenGLES2Driver and build passes that same driver to constructScene.
        auto* gles = static_cast<video::COpenGLES2Driver*>(driver);
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*gles->getShaderManager());
        const char* name = glow ? "glow" : "textured";
        // The source lists are passed without a count, so the null pointer has to mark their end.
        const char* vertexSources[] = {Vertex, nullptr};
        const char* fragmentSources[] = {glow ? Glow : Textured, nullptr};
        boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
            0, name, new video::CGLSLShaderCode(name, vertexSources, video::EST_VERTEX_SHADER, gles, true),
            new video::CGLSLShaderCode(name, fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles, true));
        EXPECT_TRUE(shaders.addShader(shader));
        video::CMaterialRendererManager& renderers = *gles->getMaterialRendererManager();
        // The calls nest: the technique opens inside the renderer, the pass is added while the
        // technique is open, and both are closed before the renderer can be looked up from the
        // result of endMaterialRenderer.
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
            // Nearest filtering gives each pixel the exact colour of one texel. Linear filtering
            // would mix neighbouring texels along their borders and produce colours that the image
            // does not hold.
            texture->setMinFilter(video::ETFT_NEAREST);
            texture->setMagFilter(video::ETFT_NEAREST);
            // The sampler is found by its parameter type, not by the name Texture0, so renaming
            // the uniform does not affect this lookup.
            const std::uint16_t sampler = material->getMaterialRenderer()->getParameterID(video::ESPT_TEXTURE);
            EXPECT_TRUE(material->setParameter(sampler, 0u, boost::intrusive_ptr<video::ITexture>(texture)));
        }
        return material;
    }
};

// A test calls build once and then drawAndCompare for each head it wants to see. Between draws it
// may swap modules on the node that character returns.
class BillboardSceneOnMesa : public CSceneOnMesaTest
{
protected:
    const char* database() const override { return "billboard-scene.bdae"; }
    std::string moreInputs() const override
    {
        // +append joins side by side and -append stacks, so the 2x2 image has red and blue in its
        // top row and lime and white below. PNG24 forces plain RGB, where ImageMagick might
        // otherwise pick a palette for so few colours.
        return "convert -size 1x1 \\( xc:red xc:blue +append \\) \\( xc:lime xc:white +append \\) "
               "-append -depth 8 PNG24:quads.png";
    }

    // Builds the database's scene under the scene manager, seen by its camera.
    boost::intrusive_ptr<CRootSceneNode> build(CColladaFactory& factory)
    {
        boost::intrusive_ptr<CRootSceneNode> root =
            adopt(CColladaDatabase::constructScene(m_driver.get(), "billboard-scene.bdae", &factory));
        // A missing scene, a missing "cam" node and a node of another class all end as a null
        // camera, so the one check below covers the three cases.
        auto* camera = root ? dynamic_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("cam")) : nullptr;
        if (!camera)
        {
            ADD_FAILURE() << "no scene or no camera";
            return nullptr;
        }
        m_scene->getRootSceneNode()->addChild(root.get());
        root->setSceneManager(m_scene.get());
        m_scene->setActiveCamera(camera);
        // Pixels that no geometry covers keep this colour, so the reference picture has to use the
        // same background.
        m_driver->setClearColor(video::SColor(20, 30, 60, 255));
        return root;
    }

    // Draws the scene, leaves the frame and the reference for the named head
    // module ("none" for none) in PNGs named after `name`, and returns the
    // count of pixels where they differ (-1 when ImageMagick did not run).
    long drawAndCompare(const std::string& name, const char* head)
    {
        // The first frame gives the camera its view, which the billboard
        // reads in the next.
        for (int frame = 0; frame < 2; ++frame)
        {
            // The step is 0, so both frames show the same moment. The clear keeps the second from
            // being drawn over the first.
            m_scene->update(0.0f, false);
            m_driver->clearBuffers(3);
            m_scene->drawAll();
        }
        // GL keeps an error flag until it is read, so one check after the loop also catches an
        // error raised in the first frame.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
        // The two PNGs go to the system's temporary directory so they can be looked at after a
        // failure, while the raw pixels stay in the test's own folder.
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        const std::string frame = (temporary / ("travik_" + name + ".png")).string();
        EXPECT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), s_gl->readPixels(), SceneWidth, SceneHeight))
            << name;
        const std::string raw = (m_root / (name + ".rgba")).string();
        const std::string reference = (temporary / ("travik_" + name + "_reference.png")).string();
        // Raw RGBA has no header, so convert must be told size and depth: 128 x 96 x 4 is 49152
        // bytes. The literal size has to follow SceneWidth and SceneHeight if they change. The &&
        // skips convert when the script fails.
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/gl/billboard_scene_reference.py' '" +
                                 raw + "' " + head + " && convert -size 128x96 -depth 8 rgba:'" + raw +
                                 "' PNG32:'" + reference + "'";
        if (std::system(make.c_str()) != 0)
        {
            ADD_FAILURE() << make;
            return -1;
        }
        return ::travik::test::differingPixels(reference, frame);
    }

    // The node with the UID is just a holder; the skinned mesh node is its first child. Returns
    // null if the holder is missing, has no children, or its first child is of another class.
    // getChildren gives const access, hence the const_cast.
    static CModularSkinnedMeshSceneNode* character(CRootSceneNode& root)
    {
        scene::ISceneNode* holder = root.getSceneNodeFromUID("character");
        return holder && !holder->getChildren().empty()
                   ? dynamic_cast<CModularSkinnedMeshSceneNode*>(
                         const_cast<scene::ISceneNode*>(&holder->getChildren().front()))
                   : nullptr;
    }
};

TEST_F(BillboardSceneOnMesa, ABillboardACoronaAndAModularCharacterMatchTheirReference)
{
    CSceneFactory factory;
    boost::intrusive_ptr<CRootSceneNode> root = build(factory);
    ASSERT_NE(root, nullptr);
    // Checks the classes of the built nodes before any drawing, so a wrongly built scene stops
    // here and not as an unexplained pixel count.
    ASSERT_NE(dynamic_cast<CBillboardSceneNode*>(root->getSceneNodeFromUID("sign")), nullptr);
    ASSERT_NE(root->getSceneNodeFromType(scene::ESNT_CORONAS), nullptr);
    ASSERT_NE(character(*root), nullptr);

    const long differing = drawAndCompare("billboard_scene", "head-square");
    // drawAndCompare returns -1 on failure, which would pass the upper limit alone, so the lower
    // bound is needed too.
    EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
    // The limit is 8 of the 128 x 96 = 12288 pixels.
    EXPECT_LE(differing, 8) << "frame left in travik_billboard_scene.png";
    // This looks at driver state, not pixels: a depth function left at ALWAYS would make later
    // draws ignore what is already in front.
    EXPECT_NE(m_driver->getDepthFunc(), video::ECF_ALWAYS);
    m_scene->getRootSceneNode()->removeAll();
}

TEST_F(BillboardSceneOnMesa, ASwappedPartOfTheModularCharacterIsDrawnInItsPlace)
{
    CSceneFactory factory;
    boost::intrusive_ptr<CRootSceneNode> root = build(factory);
    ASSERT_NE(root, nullptr);
    CModularSkinnedMeshSceneNode* node = character(*root);
    ASSERT_NE(node, nullptr);
    CModularSkinnedMesh* mesh = node->getModularMesh();
    ASSERT_NE(mesh, nullptr);

    // The head comes before the torso in the merged buffer, so a head of
    // another size moves every torso vertex and texture coordinate.
    const struct
    {
        // Null stands for taking the head away.
        const char* module;
        const char* reference;
        // The torso has 4 vertices, as the frame without a head shows, so the square head adds 4
        // to make 8 and the pointed one adds 5 to make 9.
        std::uint32_t vertices;
    } frames[] = {
        {"#head-square", "head-square", 8}, // the database's default, as built
        {"#head-point", "head-point", 9},
        {nullptr, "none", 4},
        {"#head-square", "head-square", 8},
    };
    int shown = 0;
    for (const auto& f : frames)
    {
        // shown is raised while the name is built, so it is already 1 in the first pass and the
        // test below skips the swap there. The number also keeps the two head-square frames apart:
        // modular_0_head-square and modular_3_head-square.
        const std::string name = "modular_" + std::to_string(shown++) + "_" + f.reference;
        if (shown > 1)
        {
            // A module is chosen by category and module name, while removal goes by index:
            // category 0 is the head and -1 means no module.
            EXPECT_TRUE(f.module ? node->setCategoryModule("head", f.module) : node->setCategoryModule(0, -1))
                << name;
        }
        EXPECT_EQ(node->getCurrentModuleId(0), f.module ? mesh->getModuleId(f.module) : -1) << name;
        // Category 1 must keep its torso through every swap of the head.
        EXPECT_STREQ(node->getCurrentModuleName(1), "#torso") << name;
        // The parts share one material and are skinned on the CPU: one
        // merged buffer, one draw.
        ASSERT_EQ(mesh->getMeshBufferCount(), 1u) << name;
        // Read from the mesh anew in each pass, so it tells whether the merged buffer was rebuilt
        // for the current head and not left at its former size.
        EXPECT_EQ(mesh->getMeshBuffer(0)->primitiveStream.VertexEnd, f.vertices) << name;
        const long differing = drawAndCompare(name, f.reference);
        EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
        EXPECT_LE(differing, 8) << "frame left in travik_" << name << ".png";
    }
    m_scene->getRootSceneNode()->removeAll();
}

} // namespace
} // namespace travik::collada::test
