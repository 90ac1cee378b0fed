// A strip bent by two joints (bent.bdae of tools/bdaegen), drawn on Mesa by
// each skinning technique of one material: the bone texture and bone matrix
// shaders must cover the same pixels as the CPU path, which the unit tests
// check against numpy; the dual-quaternion shader, whose blend keeps the
// elbow wider, those of the same blend made by bent_reference.py. The
// frames are left as PNGs.
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaFactory.h"
#include "engine/collada/CColladaMeshSceneNode.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/collada/CColladaSkinnedMesh.h"
#include "engine/collada/tests/gl/SceneOnMesaTest.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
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

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace travik::collada::test
{
namespace
{

// The preprocessor puts these literals directly before those of the shader, and the compiler joins
// neighbouring literals into one string. The macro must therefore end without a semicolon or
// comma.
#define NL_SKIN_INPUTS                                                                                             \
    "attribute highp vec4 Vertex;\n"                                                                               \
    "attribute highp vec4 SkinWeights;\n"                                                                          \
    "attribute highp vec4 SkinIndices;\n"                                                                          \
    "uniform highp mat4 WorldViewProjectionMatrix;\n"                                                              \
    "uniform highp vec4 WeightMask;\n"

// Linear blend of two joints. Only x and y of weights and indices are read, and the indices must
// be 0 or 1 to stay inside the array. WeightMask can switch an influence off by a 0. The result's
// w is set to 1 and not to the sum of the weights, so the projection is not scaled by it.
constexpr const char* MatrixVertex = NL_SKIN_INPUTS
    "uniform highp mat4 BoneMatrices[2];\n"
    "void main(void)\n"
    "{\n"
    "    highp vec4 w = SkinWeights * WeightMask;\n"
    "    highp vec4 p = vec4(Vertex.xyz, 1.0);\n"
    "    highp vec4 skinned = (BoneMatrices[int(SkinIndices.x)] * p) * w.x\n"
    "                       + (BoneMatrices[int(SkinIndices.y)] * p) * w.y;\n"
    "    gl_Position = WorldViewProjectionMatrix * vec4(skinned.xyz, 1.0);\n"
    "}\n";

// Four texels per joint hold the rows of its matrix.
constexpr const char* TextureVertex = NL_SKIN_INPUTS
    "uniform highp sampler2D BoneTexture;\n"
    "uniform highp float BoneTextureParams;\n"
    "highp vec3 bone(highp float joint, highp vec4 p)\n"
    "{\n"
    "    highp float u = (4.0 * joint + 0.5) * BoneTextureParams;\n"
    "    highp vec4 r0 = texture2D(BoneTexture, vec2(u, 0.5));\n"
    "    highp vec4 r1 = texture2D(BoneTexture, vec2(u + BoneTextureParams, 0.5));\n"
    "    highp vec4 r2 = texture2D(BoneTexture, vec2(u + 2.0 * BoneTextureParams, 0.5));\n"
    "    return vec3(dot(r0, p), dot(r1, p), dot(r2, p));\n"
    "}\n"
    "void main(void)\n"
    "{\n"
    "    highp vec4 w = SkinWeights * WeightMask;\n"
    "    highp vec4 p = vec4(Vertex.xyz, 1.0);\n"
    "    highp vec3 skinned = bone(SkinIndices.x, p) * w.x + bone(SkinIndices.y, p) * w.y;\n"
    "    gl_Position = WorldViewProjectionMatrix * vec4(skinned, 1.0);\n"
    "}\n";

// Real parts turn by the inverse of the joint's rotation; the translation
// is twice the dual part times the conjugate of the real part.
constexpr const char* QuaternionVertex = NL_SKIN_INPUTS
    "uniform highp vec4 BoneQuat0[2];\n"
    "uniform highp vec4 BoneQuat1[2];\n"
    "void main(void)\n"
    "{\n"
    "    highp vec4 w = SkinWeights * WeightMask;\n"
    "    highp vec4 r0 = BoneQuat0[int(SkinIndices.x)];\n"
    "    highp vec4 r1 = BoneQuat0[int(SkinIndices.y)];\n"
    "    highp float side = dot(r0, r1) < 0.0 ? -1.0 : 1.0;\n"
    "    highp vec4 r = r0 * w.x + r1 * (w.y * side);\n"
    "    highp vec4 d = BoneQuat1[int(SkinIndices.x)] * w.x + BoneQuat1[int(SkinIndices.y)] * (w.y * side);\n"
    "    highp float len = length(r);\n"
    "    r /= len;\n"
    "    d /= len;\n"
    "    highp vec3 q = -r.xyz;\n"
    "    highp vec3 p = Vertex.xyz;\n"
    "    highp vec3 turned = p + 2.0 * cross(q, cross(q, p) + r.w * p);\n"
    "    highp vec3 t = 2.0 * (r.w * d.xyz - d.w * r.xyz + cross(r.xyz, d.xyz));\n"
    "    gl_Position = WorldViewProjectionMatrix * vec4(turned + t, 1.0);\n"
    "}\n";

// Does no skinning of its own: in the CPU technique the vertices arrive already bent, so only the
// camera's matrix is left to apply.
constexpr const char* PlainVertex = "attribute highp vec4 Vertex;\n"
                                    "uniform highp mat4 WorldViewProjectionMatrix;\n"
                                    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n";
// Plain white leaves nothing but the outline to compare, so a differing pixel means differing
// coverage.
constexpr const char* WhiteFragment = "void main(void) { gl_FragColor = vec4(1.0); }\n";

// Material techniques in the order of the mesh's preference.
enum E_TECHNIQUE : std::uint8_t
{
    // The values serve as indices for setTechnique and getTechnique, so they must match the order
    // in which createMaterial adds the techniques.
    ET_TEXTURE = 0,
    ET_MATRICES = 1,
    ET_QUATERNIONS = 2,
    ET_CPU = 3,
};

// Puts all four techniques into one material and keeps hold of it, so the test can switch the
// skinning path without building the scene again.
class CSkinningFactory : public CColladaFactory
{
public:
    // Ignores the record and gives any material the same four techniques. The test switches only
    // the material of the latest call, so the mesh under test has to use that one.
    boost::intrusive_ptr<video::CMaterial> createMaterial(const CColladaDatabase&, video::IVideoDriver* driver,
                                                          const SMaterial*, CRootSceneNode*) override
    {
        auto* gles = static_cast<video::COpenGLES2Driver*>(driver);
        auto& shaders = static_cast<video::CGLSLShaderManager&>(*gles->getShaderManager());
        video::CMaterialRendererManager& renderers = *gles->getMaterialRendererManager();
        renderers.beginMaterialRenderer("skinning", true);
        // Keep this in the order of E_TECHNIQUE. The name labels the shader, the technique and the
        // failure messages alike.
        const std::pair<const char*, const char*> techniques[] = {
            {"texture", TextureVertex}, {"matrices", MatrixVertex}, {"quaternions", QuaternionVertex},
            {"cpu", PlainVertex}};
        for (const auto& [name, vertex] : techniques)
        {
            const char* vertexSources[] = {vertex, nullptr};
            const char* fragmentSources[] = {WhiteFragment, nullptr};
            boost::intrusive_ptr<video::IShader> shader(new video::CGLSLShader(
                0, name, new video::CGLSLShaderCode(name, vertexSources, video::EST_VERTEX_SHADER, gles, true),
                new video::CGLSLShaderCode(name, fragmentSources, video::EST_FRAGMENT_SHADER, gles, true), gles,
                true));
            // Reports a broken shader by its name here, where otherwise the first sign would be a
            // wrong frame much later.
            EXPECT_TRUE(shader->isValid()) << name;
            EXPECT_TRUE(shaders.addShader(shader)) << name;
            renderers.beginTechnique(name, true);
            renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
            // Each technique is closed before the next one begins; the renderer stays open around
            // the loop until all four are in.
            renderers.endTechnique(true, 0);
        }
        material = video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), "skinning");
        return material;
    }

    // Null until constructScene has called createMaterial, so the test checks it before use.
    boost::intrusive_ptr<video::CMaterial> material;
};

// Needs no inputs beyond the database, since no shader here samples an image from a file.
class SkinningOnMesa : public CSceneOnMesaTest
{
protected:
    const char* database() const override { return "bent.bdae"; }

    // Draws the scene and leaves the frame in a PNG; returns its path.
    std::string drawFrame(const char* name)
    {
        // Opaque black as background makes an uncovered pixel read 0x000000FF and leaves the
        // widest contrast to the white strip.
        m_driver->setClearColor(video::SColor(0, 0, 0, 255));
        m_driver->clearBuffers(3);
        m_scene->update(0.0f, false);
        m_scene->drawAll();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
        // Each technique gets its own file. The CPU frame in particular must survive, because the
        // later frames are compared with it.
        const std::filesystem::path frame =
            std::filesystem::temp_directory_path() / (std::string("travik_skinning_") + name + ".png");
        EXPECT_TRUE(::travik::test::writeRgbaPng(frame.c_str(), s_gl->readPixels(), SceneWidth, SceneHeight));
        return frame.string();
    }

    // The pixel of a world point under the orthographic camera (half height
    // 1.5, half width 2, looking down -z from (0, 0, 5)).
    static std::uint32_t pixelAt(float x, float y)
    {
        // Maps x from -2..2 to columns 0..128, and the cast drops the fraction: -0.68 gives 0.33 *
        // 128 = 42.24, so column 42. A point at x = 2 would land on 128, one past the last column.
        const int column = static_cast<int>((x / 2.0f + 1.0f) / 2.0f * SceneWidth);
        // Rows count from the top, so y is turned over: 0.55 gives about 0.317 * 96 = 30.4, so row
        // 30.
        const int row = static_cast<int>((1.0f - y / 1.5f) / 2.0f * SceneHeight);
        return s_gl->pixel(column, row);
    }
};

// Draws with the CPU technique first and checks that frame at three points, then uses it as the
// yardstick for the two linear shaders. The quaternion shader gets a reference of its own.
TEST_F(SkinningOnMesa, EveryShaderTechniqueDrawsTheSilhouetteOfTheCpuPath)
{
    CSkinningFactory factory;
    boost::intrusive_ptr<CRootSceneNode> root =
        adopt(CColladaDatabase::constructScene(m_driver.get(), "bent.bdae", &factory));
    ASSERT_NE(root, nullptr);
    ASSERT_NE(factory.material, nullptr);
    auto* camera = dynamic_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("cam"));
    ASSERT_NE(camera, nullptr);
    // The node named "body" is only the holder; the mesh node is its first child.
    scene::ISceneNode* body = root->getSceneNodeFromUID("body");
    ASSERT_TRUE(body && !body->getChildren().empty());
    auto* node = dynamic_cast<CMeshSceneNode*>(const_cast<scene::ISceneNode*>(&body->getChildren().front()));
    ASSERT_NE(node, nullptr);
    // The cast is unchecked and relies on bent.bdae giving this node a skinned mesh.
    auto& mesh = static_cast<CSkinnedMesh&>(*node->getColladaMesh());
    m_scene->getRootSceneNode()->addChild(root.get());
    root->setSceneManager(m_scene.get());
    m_scene->setActiveCamera(camera);

    // The technique has to be set before the draw, as the mesh takes its skinning path from it.
    factory.material->setTechnique(ET_CPU);
    const std::string cpu = drawFrame("cpu");
    // Confirms that the mesh really took the chosen technique. If it had fallen back to another, a
    // matching picture would prove nothing about this one.
    EXPECT_EQ(mesh.getSkinBuffer(0).technique, mesh.getTechnique(3));
    // The tip joint turns by the quaternion of -50 degrees about z, which
    // the scene graph applies as a turn to the left: the strip's end lies
    // near (-0.77, 0.64), where the unbent end (0, 1) stays empty.
    EXPECT_EQ(pixelAt(-0.68f, 0.55f), 0xFFFFFFFFu) << "bent tip, in " << cpu;
    // A strip that ignored its joints would reach up to (0, 1) and cover this point.
    EXPECT_EQ(pixelAt(0.0f, 0.9f), 0x000000FFu) << "unbent tip, in " << cpu;
    // Below the elbow the strip stays upright, so this catches a bend that drags the root part
    // along.
    EXPECT_EQ(pixelAt(0.0f, -0.5f), 0xFFFFFFFFu) << "root part, in " << cpu;

    const struct
    {
        E_TECHNIQUE technique;
        const char* name;
    } shaders[] = {{ET_TEXTURE, "texture"}, {ET_MATRICES, "matrices"}, {ET_QUATERNIONS, "quaternions"}};
    for (const auto& s : shaders)
    {
        // The scene and its pose stay the same between passes; only the technique changes, so a
        // difference in the frames comes from the skinning.
        factory.material->setTechnique(s.technique);
        const std::string frame = drawFrame(s.name);
        EXPECT_EQ(mesh.getSkinBuffer(0).technique, mesh.getTechnique(s.technique)) << s.name;
        if (s.technique != ET_QUATERNIONS)
        {
            const long differing = ::travik::test::differingPixels(cpu, frame);
            EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
            // Rasterisation may round an edge pixel the other way.
            EXPECT_LE(differing, 6) << s.name << ": " << frame << " against " << cpu;
            continue;
        }
        // Blended dual quaternions keep the strip's width through the elbow
        // where the linear blend of the CPU path narrows it: this frame is
        // held against bent_reference.py, which blends them with numpy.
        const std::string joints = (m_root / "joints.txt").string();
        {
            // The braces end the stream's life before the script starts. That closes the file and
            // flushes it; otherwise the script might read only part of the numbers.
            std::ofstream out(joints);
            // Nine significant digits are enough to bring any float back exactly, so the text
            // loses nothing.
            out.precision(9);
            // One line per joint, the root first, and 16 numbers on each in the order in which the
            // matrix stores them. The script depends on this layout.
            for (const char* name : {"root-joint", "tip-joint"})
            {
                const scene::ISceneNode* joint = root->getSceneNodeFromScopeID(name);
                ASSERT_NE(joint, nullptr) << name;
                for (int i = 0; i < 16; ++i)
                {
                    out << joint->getAbsoluteTransformation().pointer()[i] << ' ';
                }
                out << '\n';
            }
        }
        const std::string reference = (m_root / "bent.png").string();
        const std::string make = "/usr/bin/python3 '" + travik::test::sourceDir() + "/engine/collada/tests/gl/bent_reference.py' '" + joints + "' '" +
                                 (m_root / "bent.rgba").string() + "' && convert -size 128x96 -depth 8 rgba:'" +
                                 (m_root / "bent.rgba").string() + "' PNG32:'" + reference + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const long differing = ::travik::test::differingPixels(reference, frame);
        EXPECT_GE(differing, 0) << "ImageMagick compare did not run";
        EXPECT_LE(differing, 6) << frame << " against the numpy blend";
        // Guards against a quaternion technique that quietly gives the linear blend. A failed
        // comparison also fails here, because -1 is not above 6.
        EXPECT_GT(::travik::test::differingPixels(cpu, frame), 6) << "the two blends differ at the elbow";
        // Away from the elbow the two blends must still agree that the bent tip is covered.
        EXPECT_EQ(pixelAt(-0.68f, 0.55f), 0xFFFFFFFFu) << s.name;
    }
    // Takes the scene out of the manager before TearDown releases the manager and the driver.
    m_scene->getRootSceneNode()->removeAll();
}

} // namespace
} // namespace travik::collada::test
