// Skinned meshes built from the skins database: CPU skinning and the shader
// parameters against skin_reference.py (numpy and scipy), the technique
// choice, the bone texture, the bounding boxes and the skins that build
// nothing.
#include "engine/collada/CColladaSkinnedMeshSceneNode.h"
#include "engine/collada/tests/SkinTestSupport.h"
#include "engine/video/textures/ITexture.h"

#include <cmath>

namespace travik::collada::test
{
namespace
{

using video::ESPT_BONE_MATRICES;
using video::ESPT_BONE_QUATERNIONS;
using video::ESPT_BONE_TEXTURE;
using video::ESPT_BONE_TEXTURE_PARAMS;
using video::ESPT_WEIGHT_MASK;

// One bit per vertex attribute. The two masks differ in the weight and index bits alone, so a
// shader given Plain has no skin attributes to read, whatever bone parameters it declares.
constexpr std::uint32_t Skinned = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL) |
                                  (1u << video::EVA_SKIN_WEIGHTS) | (1u << video::EVA_SKIN_INDICES);
constexpr std::uint32_t Plain = (1u << video::EVA_POSITION) | (1u << video::EVA_NORMAL);

// The position in this array is the joint index used by the reference, the boxes and the joint
// cache, so the order must not change. No node has the last name, which gives the tests a joint
// with a null matrix.
const char* const JointNames[] = {"j0", "j1", "j2", "nowhere"};

// Looks the joints up by scope id and returns pointers into the nodes themselves, not copies, so
// the result is usable only while the scene lives. A missing node, or a null root, gives a null
// entry rather than a shorter list, which keeps the joint indices aligned.
std::vector<const core::matrix4*> jointsOf(scene::ISceneNode* root)
{
    std::vector<const core::matrix4*> joints;
    for (const char* name : JointNames)
    {
        const scene::ISceneNode* node = root ? root->getSceneNodeFromScopeID(name) : nullptr;
        joints.push_back(node ? &node->getAbsoluteTransformation() : nullptr);
    }
    return joints;
}

class SkinnedMeshTest : public SkinTest
{
protected:
    // Skins buffer 0 into a temporary buffer and checks every vertex.
    void expectSkinnedLike(CSkinnedMesh& mesh, const SSkinReference& expected)
    {
        // The order matters: animate, prepare, read, release. The streams point at skinned data
        // only between the prepare and the release, so the comparison has to sit between them. A
        // failed ASSERT here leaves this helper but not the calling test.
        mesh.onAnimate(0);
        ASSERT_EQ(mesh.onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0),
                  static_cast<std::uint32_t>(video::EDAR_OK));
        const video::CVertexStreams& streams = *mesh.getMeshBuffer(0)->vertexStreams;
        const video::SVertexStream& position = *streams.getStream(video::EVA_POSITION);
        const video::SVertexStream& normal = *streams.getStream(video::EVA_NORMAL);
        // Without this count an empty reference would skip the loop and pass.
        ASSERT_EQ(expected.positions.size(), 6u);
        for (const auto& [v, p] : expected.positions)
        {
            expectNear(readVertex(position, v), p, 2e-5f, "position " + std::to_string(v));
            expectNear(readVertex(normal, v), expected.normals.at(v), 2e-5f, "normal " + std::to_string(v));
        }
        mesh.releaseProcessBuffer(m_driver.get(), 0);
        // The stream object outlives its temporary buffer, so the reference taken above can still
        // be asked whether the buffer was given back.
        EXPECT_EQ(position.Buffer, nullptr);
    }

    // One renderer whose techniques offer the skinning parameters in the
    // combinations of the choice table.
    boost::intrusive_ptr<video::CMaterial> skinningMaterial()
    {
        using P = CDescribedShader::SParameter;
        // The initialisers run name, parameter type, value type, and for arrays the element count
        // and then the sub index; the scalar and vector parameters leave the last two out.
        const P texture{"BoneTexture", ESPT_BONE_TEXTURE, video::ESPVT_SAMPLER2D};
        const P textureParams{"BoneTextureParams", ESPT_BONE_TEXTURE_PARAMS, video::ESPVT_FLOAT};
        const P matrices{"BoneMatrices", ESPT_BONE_MATRICES, video::ESPVT_FLOAT4X4, 8};
        // Declared dual parts first: the sub index decides, not the order.
        const P dual{"BoneQuat1", ESPT_BONE_QUATERNIONS, video::ESPVT_FLOAT4, 8, 1};
        const P real{"BoneQuat0", ESPT_BONE_QUATERNIONS, video::ESPVT_FLOAT4, 8, 0};
        // Differs from the parameter above in its name only. Together they offer two quaternion
        // arrays but a single sub index, which is not enough for real and dual parts.
        const P alsoReal{"BoneQuat_0", ESPT_BONE_QUATERNIONS, video::ESPVT_FLOAT4, 8, 0};
        const P mask{"WeightMask", ESPT_WEIGHT_MASK, video::ESPVT_FLOAT4};
        // The position in this list becomes the technique number that the tests pass to
        // setTechnique, 0 for "texture" up to 5 for "plain". Inserting or moving an entry shifts
        // the numbers in the choice table and in the shader parameter test.
        const std::vector<std::pair<const char*, boost::intrusive_ptr<video::IShader>>> techniques = {
            {"texture", new CDescribedShader(m_driver.get(), "t", Skinned, {matrices, texture, textureParams, mask})},
            {"matrices", new CDescribedShader(m_driver.get(), "m", Skinned, {matrices, mask})},
            {"quaternions", new CDescribedShader(m_driver.get(), "q", Skinned, {dual, real, mask})},
            {"unskinned", new CDescribedShader(m_driver.get(), "u", Plain, {matrices, mask})},
            {"one-sub-index", new CDescribedShader(m_driver.get(), "o", Skinned, {real, alsoReal})},
            {"plain", new CDescribedShader(m_driver.get(), "p", Plain, {})},
        };
        video::CMaterialRendererManager& renderers = *m_driver->getMaterialRendererManager();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method has to return a material.
        EXPECT_TRUE(renderers.beginMaterialRenderer("skinning", true));
        for (const auto& [name, shader] : techniques)
        {
            renderers.beginTechnique(name, true);
            renderers.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {});
            renderers.endTechnique(true, 0);
        }
        // The renderer has to be ended before a material can be allocated from it: ending it
        // yields the id that get() looks up.
        return video::CMaterial::allocate(renderers.get(renderers.endMaterialRenderer()), "skinning");
    }
};

TEST_F(SkinnedMeshTest, CpuSkinningMatchesTheNumpyReference)
{
    // Vertex 0 stops at its zero weight, vertex 1 starts with one and lands
    // at the origin, vertex 2 uses the identity joint and the joint no node
    // has, vertex 3 names joint 7 of four, and "J1" is found as "j1".
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    CSkinnedMesh* mesh = skinOf(root.get(), "body");
    ASSERT_NE(mesh, nullptr);
    // Technique 3 is the CPU one. Checking it first makes sure that the vertices compared below
    // come from CPU skinning and not from a shader path.
    EXPECT_EQ(mesh->getSkinBuffer(0).technique, mesh->getTechnique(3));
    expectSkinnedLike(*mesh, reference(jointsOf(root.get())));
}

TEST_F(SkinnedMeshTest, ASkinNeverAttachedSkinsWithIdentityMatrices)
{
    boost::intrusive_ptr<IMesh> mesh = controller("skin");
    ASSERT_NE(mesh, nullptr);
    mesh->init(m_driver.get(), true);
    // Four null matrices stand for the four joints, since this controller was built without a root
    // to find joints in.
    expectSkinnedLike(static_cast<CSkinnedMesh&>(*mesh), reference({nullptr, nullptr, nullptr, nullptr}, 4, true));
}

TEST_F(SkinnedMeshTest, ASkinOverAMorphSkinsTheBlend)
{
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    // The controller is built against the scene's root, so its joints are the same nodes that
    // jointsOf reads for the reference below.
    boost::intrusive_ptr<IMesh> mesh = m_db.constructController(m_driver.get(), m_db.getController("skin-morph"),
                                                                root.get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(static_cast<CSkinnedMesh&>(*mesh).getSourceMesh()->getType(), IMesh::ET_MORPHING);
    mesh->init(m_driver.get(), true);
    // The morph keeps bound buffers and blends them as the skin registers.
    EXPECT_EQ(mesh->onPrepareBufferForRendering(EPBS_REGISTER, m_driver.get(), 0),
              static_cast<std::uint32_t>(video::EDAR_UNAVAILABLE));
    expectSkinnedLike(static_cast<CSkinnedMesh&>(*mesh), reference(jointsOf(root.get())));
}

TEST_F(SkinnedMeshTest, SkinsWithoutUsableDataBuildNothing)
{
    travik::test::CLogCatcher quiet;
    // No such mesh, a source that is the skin itself, a morph based on itself.
    for (const char* id : {"skin-nosource", "skin-loop", "morph-loop"})
    {
        EXPECT_EQ(controller(id), nullptr) << id;
    }
}

TEST_F(SkinnedMeshTest, ASkinLetsGoOfItsJointsWithItsRoot)
{
    // Joint 0's empty scope id would name the root itself, which holds the
    // skin: neither that nor a joint holding the skin's node may keep the
    // scene alive.
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    boost::intrusive_ptr<IMesh> hollow = skinOf(root.get(), "hollow");
    boost::intrusive_ptr<IMesh> body = skinOf(root.get(), "body");
    ASSERT_TRUE(hollow && body);
    // Both skins are put to use before the root goes, one through its box and the other through a
    // full prepare and release, so that the counts below cover meshes that have already worked
    // with their joints.
    hollow->getBoundingBox();
    body->onAnimate(0);
    body->onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0);
    body->releaseProcessBuffer(m_driver.get(), 0);
    EXPECT_EQ(static_cast<CSkinnedMesh&>(*hollow).getCache().joints[0], nullptr);
    root = nullptr;
    // The one remaining reference is the pointer held by this test. A node kept alive by a joint
    // would still hold its mesh and push the count above 1.
    EXPECT_EQ(hollow->getReferenceCount(), 1);
    EXPECT_EQ(body->getReferenceCount(), 1);
}

TEST_F(SkinnedMeshTest, TheTechniqueFollowsWhatTheMaterialTechniqueOffers)
{
    boost::intrusive_ptr<IMesh> built = controller("skin");
    auto& mesh = static_cast<CSkinnedMesh&>(*built);
    const boost::intrusive_ptr<video::CMaterial> material = skinningMaterial();
    ASSERT_NE(material, nullptr);
    mesh.setMaterial(0, material, nullptr);
    mesh.init(m_driver.get(), true);
    // The usage is read while the material is still on its first technique, before the cases below
    // switch it to the CPU path.
    video::IBuffer* influences = m_db.getResFile()->getBuffer(mesh.getSkinData().record);
    ASSERT_NE(influences, nullptr);
    EXPECT_EQ(influences->getUsage(), video::EBU_STATIC) << "technique 0 is a shader technique";

    // The first column is the material's technique number, the second the index of the skin
    // technique that the mesh should pick for it. The cases share one mesh and run in order, so
    // each also tests the change from the one before; the last returns from the CPU path to a
    // shader.
    const struct
    {
        std::uint8_t technique;
        int expected;
    } cases[] = {
        {0, 0}, // bone texture wins over bone matrices
        {1, 1}, // bone matrices
        {2, 2}, // dual quaternions of two sub indices
        {3, 3}, // "Bone Matrices" without the skin attributes: CPU
        {4, 3}, // two "Bone Quaternions" of one sub index: CPU
        {5, 3}, // nothing: CPU
        {1, 1}, // back again
    };
    for (const auto& c : cases)
    {
        material->setTechnique(c.technique);
        mesh.updateTechnique(0);
        // The technique is printed as an int because a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(mesh.getSkinBuffer(0).technique, mesh.getTechnique(c.expected)) << int{c.technique};
        EXPECT_EQ(mesh.getSkinBuffer(0).initialisedTechniqueIndex, c.technique);
        // Only the CPU technique writes skinned vertices, so it alone needs an output buffer; the
        // shader techniques skin while drawing.
        EXPECT_EQ(mesh.needOutputBuffer(), c.expected == 3);
    }
    // The same material again forces a new choice and initialisation.
    mesh.setMaterial(0, material, nullptr);
    EXPECT_EQ(mesh.getSkinBuffer(0).initialisedTechniqueIndex, SSkinBuffer::NoTechnique);
    mesh.updateTechnique(0);
    // The material still stands on technique 1 from the last case, so the new choice lands there
    // again.
    EXPECT_EQ(mesh.getSkinBuffer(0).initialisedTechniqueIndex, 1);
}

TEST_F(SkinnedMeshTest, ShaderTechniquesHandTheReferenceValuesToTheMaterial)
{
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    boost::intrusive_ptr<IMesh> built =
        m_db.constructController(m_driver.get(), m_db.getController("skin-n3"), root.get());
    auto& mesh = static_cast<CSkinnedMesh&>(*built);
    const boost::intrusive_ptr<video::CMaterial> material = skinningMaterial();
    mesh.setMaterial(0, material, nullptr);
    mesh.init(m_driver.get(), true);
    // One reference serves all three techniques below, because nothing moves the joints between
    // them. The 3 is the number of influences per vertex, matching the mask checked further down.
    const SSkinReference expected = reference(jointsOf(root.get()), 3);
    const video::CMaterialRenderer& renderer = *material->getMaterialRenderer();

    // Bone matrices: one element per joint.
    material->setTechnique(1);
    mesh.onAnimate(0);
    // The preparation fills the material's parameters, so they can be read back only after it.
    EXPECT_EQ(mesh.onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0), std::uint32_t{EPR_READY});
    const std::uint16_t matrices = renderer.getParameterID(ESPT_BONE_MATRICES);
    for (const auto& [joint, m] : expected.matrices)
    {
        core::matrix4 actual;
        ASSERT_TRUE(material->getParameter(matrices, static_cast<std::uint32_t>(joint), actual));
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(actual.pointer()[i], m[i], 2e-5f) << "joint " << joint << " element " << i;
        }
    }
    core::vector4df mask;
    ASSERT_TRUE(material->getParameter(renderer.getParameterID(ESPT_WEIGHT_MASK), 0u, mask));
    // The mask holds 1 for an influence in use and 0 for the rest, so three influences leave the
    // fourth component at 0.
    EXPECT_EQ(mask, core::vector4df(1, 1, 1, 0)) << "three influences";

    // Dual quaternions: the real parts go to the array of sub index 0 although
    // it is declared second; scipy's may differ in sign.
    material->setTechnique(2);
    mesh.onAnimate(0);
    mesh.onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0);
    const std::uint16_t first = renderer.getParameterID(ESPT_BONE_QUATERNIONS);
    // The second search starts just behind the first hit and so finds the other array of the same
    // type. The ids follow the declaration order, which is why SubID has to tell which array holds
    // the real parts.
    const std::uint16_t second = renderer.getParameterID(ESPT_BONE_QUATERNIONS, first + 1);
    const std::uint16_t realId = renderer.getParameterDef(first)->SubID == 0 ? first : second;
    const std::uint16_t dualId = realId == first ? second : first;
    // If the real parts came first, code that ignored the sub index would pass as well, and the
    // test would prove nothing about it.
    ASSERT_NE(realId, first) << "the fixture declares the dual parts first";
    for (const auto& [joint, q] : expected.quaternions)
    {
        core::vector4df real;
        core::vector4df dual;
        ASSERT_TRUE(material->getParameter(realId, static_cast<std::uint32_t>(joint), real));
        ASSERT_TRUE(material->getParameter(dualId, static_cast<std::uint32_t>(joint), dual));
        // A quaternion and its negative describe the same rotation. A negative dot product of the
        // two real parts means that they have opposite signs; the factor then flips all eight
        // components, since real and dual parts must change sign together.
        const float sign = real.x * q[0] + real.y * q[1] + real.z * q[2] + real.w * q[3] < 0 ? -1.0f : 1.0f;
        const float got[8] = {real.x, real.y, real.z, real.w, dual.x, dual.y, dual.z, dual.w};
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_NEAR(got[i] * sign, q[i], 2e-5f) << "joint " << joint << " component " << i;
        }
    }

    // Bone texture: four texels of the matrix's rows per joint.
    material->setTechnique(0);
    mesh.onAnimate(0);
    mesh.onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0);
    const video::ITexture* texture = mesh.getCache().boneTexture.get();
    ASSERT_NE(texture, nullptr);
    // The cast is there because map() needs a non-const texture, while unmap() below is called
    // through the const pointer.
    const auto* texels = static_cast<const float*>(const_cast<video::ITexture*>(texture)->map(video::EBMA_READ));
    ASSERT_NE(texels, nullptr);
    for (const auto& [joint, m] : expected.matrices)
    {
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                // A texel holds four floats, and a joint takes four texels, one per matrix row.
                // The reference stores columns one after the other, so the indices swap: joint 2,
                // row 1, column 3 is float (2 * 4 + 1) * 4 + 3 = 39 of the texture and element 3 *
                // 4 + 1 = 13 of the matrix, its y translation.
                EXPECT_NEAR(texels[(joint * 4 + r) * 4 + c], m[c * 4 + r], 2e-5f) << joint << ' ' << r << ' ' << c;
            }
        }
    }
    texture->unmap();
    float width = 0;
    ASSERT_TRUE(material->getParameter(renderer.getParameterID(ESPT_BONE_TEXTURE_PARAMS), 0u, width));
    // The parameter carries the inverse of the width, so that a shader can multiply instead of
    // divide: four joints of four texels make 16.
    EXPECT_FLOAT_EQ(width, 1.0f / 16.0f);
}

TEST_F(SkinnedMeshTest, TheBoneTextureIsAPowerOfTwoWideOnlyWhereTheDriverNeedsIt)
{
    // Five joints of four texels need 20; the next power of two is 32.
    const struct
    {
        bool npot;
        int width;
    } cases[] = {{true, 20}, {false, 32}};
    for (const auto& c : cases)
    {
        // Both branches are converted to the interface pointer, because the conditional operator
        // needs one common type for the two driver classes.
        boost::intrusive_ptr<video::IVideoDriver> driver =
            c.npot ? boost::intrusive_ptr<video::IVideoDriver>(adopt(new CTextureDriver(m_fileSystem.get())))
                   : boost::intrusive_ptr<video::IVideoDriver>(adopt(new CPowerOfTwoDriver(m_fileSystem.get())));
        boost::intrusive_ptr<IMesh> built =
            m_db.constructController(driver.get(), m_db.getController("skin-five"), nullptr);
        auto& mesh = static_cast<CSkinnedMesh&>(*built);
        mesh.init(driver.get(), true);
        auto& technique = static_cast<detail::CColladaHardwareTextureSkinTechnique&>(*mesh.getTechnique(0));
        // A local record stands in for the mesh's own, so the texture technique can be set up
        // directly without a material that would choose it.
        SSkinBuffer record;
        technique.init(record, *mesh.getSourceMesh()->getMeshBuffer(0), driver.get(), true);
        mesh.onAnimate(0);
        // The option is on before the texture is made and on again afterwards, yet the texture has
        // a single mip level, so prepareCache has to switch it off in between. Filtering down
        // would mix the matrices of neighbouring joints.
        EXPECT_TRUE(driver->hasOption(video::EVDO_GENERATE_MIPMAPS));
        technique.prepareCache();
        ASSERT_NE(mesh.getCache().boneTexture, nullptr);
        EXPECT_EQ(mesh.getCache().boneTexture->getWidth(), c.width);
        EXPECT_EQ(mesh.getCache().boneTexture->getSize().height, 1);
        EXPECT_EQ(mesh.getCache().boneTexture->getMipmapCount(), 1);
        EXPECT_FLOAT_EQ(technique.getInverseTextureWidth(), 1.0f / static_cast<float>(c.width));
        EXPECT_TRUE(driver->hasOption(video::EVDO_GENERATE_MIPMAPS)) << "the option comes back";
        built = nullptr;
    }
}

TEST_F(SkinnedMeshTest, DualQuaternionsOfEveryTraceBranchMatchScipy)
{
    // Turns of 40 degrees about (1, 2, 3), and of 170 degrees about x, y and
    // z, so that each diagonal element leads once; each moved by (1, -2, 3).
    const auto turn = [](core::vector3df axis, float degrees) {
        axis.normalize();
        const float a = degrees * 3.14159265f / 180.0f;
        const float c = std::cos(a);
        const float s = std::sin(a);
        const float t = 1 - c;
        core::matrix4 m;
        // Rotation acting on column vectors, element (row, column).
        m(0, 0) = t * axis.x * axis.x + c;
        m(0, 1) = t * axis.x * axis.y - s * axis.z;
        m(0, 2) = t * axis.x * axis.z + s * axis.y;
        m(1, 0) = t * axis.x * axis.y + s * axis.z;
        m(1, 1) = t * axis.y * axis.y + c;
        m(1, 2) = t * axis.y * axis.z - s * axis.x;
        m(2, 0) = t * axis.x * axis.z - s * axis.y;
        m(2, 1) = t * axis.y * axis.z + s * axis.x;
        m(2, 2) = t * axis.z * axis.z + c;
        // The translation goes into the last column, in keeping with column vectors; it is what
        // gives the dual part something to hold.
        m(0, 3) = 1;
        m(1, 3) = -2;
        m(2, 3) = 3;
        return m;
    };
    // The trace of a rotation is 1 + 2 cos(angle): about 2.53 at 40 degrees and -0.97 at 170. With
    // the trace negative the largest diagonal element decides; for the axis (1, 0.1, 0.1) the
    // diagonal is about 0.96, -0.97, -0.97, so x leads. A smaller angle could make the trace
    // positive and leave those branches untested.
    const core::matrix4 matrices[] = {turn({1, 2, 3}, 40), turn({1, 0.1f, 0.1f}, 170), turn({0.1f, 1, 0.1f}, 170),
                                      turn({0.1f, 0.1f, 1}, 170)};
    const std::string in = path("matrices.txt").string();
    const std::string out = path("quaternions.txt").string();
    {
        // The surrounding block closes the file, so that its contents are written out before the
        // script opens it.
        std::ofstream file(in);
        // Nine significant digits are enough to read a float back exactly, so the text form adds
        // no error to the comparison.
        file.precision(9);
        for (const core::matrix4& m : matrices)
        {
            for (int i = 0; i < 16; ++i)
            {
                file << m.pointer()[i] << ' ';
            }
            file << '\n';
        }
    }
    // The paths are quoted so that a space in the temporary directory does not split an argument.
    const SSkinReference expected = run("--quaternions '" + in + "' '" + out + "'", out);
    ASSERT_EQ(expected.quaternions.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const float trace = matrices[i](0, 0) + matrices[i](1, 1) + matrices[i](2, 2);
        // Guards the choice of inputs: if a matrix were changed so that its trace had the wrong
        // sign, the test would say so instead of quietly covering one branch twice.
        EXPECT_EQ(trace > 0, i == 0) << "matrix " << i << " takes its own branch";
        const SDualQuaternion q = makeDualQuaternion(matrices[i]);
        const std::array<float, 8>& e = expected.quaternions.at(i);
        const float sign = q.real.x * e[0] + q.real.y * e[1] + q.real.z * e[2] + q.real.w * e[3] < 0 ? -1.0f : 1.0f;
        const float got[8] = {q.real.x, q.real.y, q.real.z, q.real.w, q.dual.x, q.dual.y, q.dual.z, q.dual.w};
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_NEAR(got[k] * sign, e[k], 1e-5f) << "matrix " << i << " component " << k;
        }
    }
}

TEST_F(SkinnedMeshTest, BoxesComeFromJointBoxesOrJointPositions)
{
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    const std::vector<const core::matrix4*> joints = jointsOf(root.get());
    // Joint boxes (skin): each box's two corners through its joint, sorted
    // per axis; the joint without a node keeps its box as it is.
    const float boxes[4][6] = {{-1, -1, -1, 1, 1, 1}, {0, 0, 0, 1, 2, 3}, {-2, -0.5f, 0, -1, 0.5f, 4}, {5, 5, 5, 6, 6, 6}};
    // The limits start inside out, so the first corner replaces both. The pair with a T gathers
    // joint positions instead of box corners.
    core::vector3df low(1e30f, 1e30f, 1e30f);
    core::vector3df high(-1e30f, -1e30f, -1e30f);
    core::vector3df lowT = low;
    core::vector3df highT = high;
    for (int i = 0; i < 4; ++i)
    {
        core::vector3df a(boxes[i][0], boxes[i][1], boxes[i][2]);
        core::vector3df b(boxes[i][3], boxes[i][4], boxes[i][5]);
        core::vector3df t(0, 0, 0);
        // A joint without a node leaves its corners unmoved, here (5, 5, 5) and (6, 6, 6), and
        // counts as the origin among the joint positions.
        if (joints[i])
        {
            const float* m = joints[i]->pointer();
            const auto apply = [m](const core::vector3df& v) {
                // The elements lie column by column, with the translation in 12 to 14.
                return core::vector3df(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                                       m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                                       m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
            };
            a = apply(a);
            b = apply(b);
            t = core::vector3df(m[12], m[13], m[14]);
        }
        // A rotation can turn a minimum into a maximum, so both corners go into both limits. A
        // quarter turn about z takes (1, 2, 3) to (-2, 1, 3), which now gives the smaller x
        // against (0, 0, 0). The other six corners of the box are not transformed, so the expected
        // box is not a full enclosure of the turned one.
        for (const core::vector3df& v : {a, b})
        {
            low = core::vector3df(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = core::vector3df(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
        lowT = core::vector3df(std::min(lowT.x, t.x), std::min(lowT.y, t.y), std::min(lowT.z, t.z));
        highT = core::vector3df(std::max(highT.x, t.x), std::max(highT.y, t.y), std::max(highT.z, t.z));
    }
    CSkinnedMesh* withBoxes = skinOf(root.get(), "body");
    ASSERT_NE(withBoxes, nullptr);
    const core::aabbox3d<float>& box = withBoxes->getBoundingBox();
    expectNear(box.minEdge, low, 1e-5f, "joint boxes, minimum");
    expectNear(box.maxEdge, high, 1e-5f, "joint boxes, maximum");

    // This skin takes the other path: its box spans the joints' positions alone and has no margin
    // around them.
    boost::intrusive_ptr<IMesh> translations =
        m_db.constructController(m_driver.get(), m_db.getController("skin-n3"), root.get());
    expectNear(translations->getBoundingBox().minEdge, lowT, 1e-5f, "joint positions, minimum");
    expectNear(translations->getBoundingBox().maxEdge, highT, 1e-5f, "joint positions, maximum");
}

TEST_F(SkinnedMeshTest, WithSkinningOffTheNodeDrawsTheSourceUnderTheBindShape)
{
    boost::intrusive_ptr<CRootSceneNode> root = adopt(m_db.constructScene(m_driver.get()));
    scene::ISceneNode* body = root->getSceneNodeFromUID("body");
    // The skin's node is the first child of the "body" node. The child list is const here, hence
    // the cast, and a node of another type gives null.
    auto* node = dynamic_cast<CSkinnedMeshSceneNode*>(const_cast<scene::ISceneNode*>(&body->getChildren().front()));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getType(), scene::ESNT_DAE_SKINNED_MESH);
    auto& mesh = static_cast<CSkinnedMesh&>(*node->getColladaMesh());
    // While skinning is on, the joints' absolute transformations already place the vertices in the
    // scene; a transform on the node as well would move them twice.
    EXPECT_TRUE(node->getAbsoluteTransformation().isIdentity());

    node->setIsSkinningEnabled(false);
    // The node sits at the origin: its own transform carries the identity
    // flag and the bind shape is used as it is.
    const core::matrix4 bindShape = mesh.getSkinData().bindShapeMatrix;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(node->getAbsoluteTransformation().pointer()[i], bindShape.pointer()[i]);
    }
    core::matrix4 moved;
    moved.setTranslation(core::vector3df(1, 2, 3));
    // With column vectors the right-hand factor acts first: a vertex goes through the bind shape
    // and then through the node's transform. Swapping the two would give another result as soon as
    // the bind shape turns or scales.
    const core::matrix4 expected = moved * bindShape;
    const core::matrix4 actual = mesh.getTransform(moved);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(actual.pointer()[i], expected.pointer()[i], 1e-6f);
    }
    // The unskinned vertices are the source's own.
    const video::CVertexStreams& streams = *mesh.getMeshBuffer(0)->vertexStreams;
    // Comparing the pointers shows that the buffer is shared with the source and not copied.
    EXPECT_EQ(streams.getStream(video::EVA_POSITION)->Buffer,
              mesh.getSourceMesh()->getMeshBuffer(0)->vertexStreams->getStream(video::EVA_POSITION)->Buffer);
    // A missing driver binding is in no batch.
    EXPECT_EQ(mesh.getMeshBuffer(0)->binding, nullptr);
    EXPECT_EQ(mesh.onPrepareBufferForRendering(EPBS_RENDER, m_driver.get(), 0), std::uint32_t{EPR_READY});

    // Back on: every cache is stale again, and the box is still the joints'.
    node->setIsSkinningEnabled(true);
    // The low 16 bits are the stale flags looked at here, and all of them have to be set, since
    // joints may have moved while skinning was off.
    EXPECT_EQ(mesh.getCache().dirtyFlags & 0xFFFFu, 0xFFFFu);
    // The stream no longer borrows the source's buffer; it stays empty until a preparation
    // supplies skinned vertices.
    EXPECT_EQ(streams.getStream(video::EVA_POSITION)->Buffer, nullptr);
    // The addresses are compared, not the values: the node hands out the mesh's own box without
    // transforming a copy.
    EXPECT_EQ(&node->getTransformedBoundingBox(), &mesh.getBoundingBox());
}

} // namespace
} // namespace travik::collada::test
