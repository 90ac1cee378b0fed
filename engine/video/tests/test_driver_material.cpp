/*
 * Checks when setting a material makes the driver send something. The counting driver separates
 * full commits of a material from commits that apply a renderer's pass again. A full commit is due
 * when the material or technique differs from the last one committed or a parameter changed;
 * otherwise a pass is applied again if its render state is dirty or the technique has several. The
 * fixture builds a small renderer for this and marks its passes clean, so that each test starts
 * from a known state.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace travik::video::test
{
namespace
{

using detail::material_renderer_manager::SBuiltPass;
using detail::material_renderer_manager::STechniqueList;

// A renderer with one float parameter and the techniques "One" (one pass)
// and "Two" (two passes), on null shaders.
class DriverMaterialTest : public ::testing::Test
{
protected:
    // The driver is a member, so it is constructed before init runs and destroyed after exit.
    // Materials and renderers are locals of a test and are gone before exit.
    void SetUp() override { travik::init(); }
    void TearDown() override { travik::exit(); }

    boost::intrusive_ptr<CMaterialRenderer> build()
    {
        auto* shaders = static_cast<CNullShaderManager*>(driver.getShaderManager());
        SBuiltPass pass;
        // Zeroing the bytes gives the passes the same defined state, padding included.
        std::memset(&pass.RenderState, 0, sizeof(pass.RenderState));
        pass.Shader = shaders->createShader("plain");
        STechniqueList list;
        list.Techniques.push_back({"One", {pass}});
        list.Techniques.push_back({"Two", {pass, pass}});
        SShaderParameterDef alpha;
        alpha.Name = "Alpha";
        alpha.Type = ESPT_CONSTANT;
        alpha.ValueType = ESPVT_FLOAT;
        alpha.ArraySize = 1;
        const SShaderParameterDef* defs[] = {&alpha};
        boost::intrusive_ptr<CMaterialRenderer> renderer =
            CMaterialRenderer::allocate(&driver, 0, "Effect", list, 1, defs, alpha.getByteSize(), 0, nullptr);
        // As after a driver applied every pass once.
        for (std::uint8_t technique = 0; technique < renderer->getTechniqueCount(); ++technique)
        {
            for (std::uint8_t pass = 0; pass < renderer->getTechnique(technique).PassCount; ++pass)
            {
                // A pass left dirty would be applied again by the next setMaterial and spoil the
                // counts of renderer commits.
                renderer->getPass(technique, pass).RenderStateDirty = 0;
            }
        }
        return renderer;
    }

    CCountingDriver driver;
};

TEST_F(DriverMaterialTest, SameMaterialTwiceCommitsOnce)
{
    boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    ASSERT_NE(renderer, nullptr);
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(renderer, "m");
    boost::intrusive_ptr<CVertexAttributeMap> map;

    driver.setMaterial(material, 0, &map);
    EXPECT_EQ(driver.materialCommits, 1);
    EXPECT_EQ(driver.getCurrentMaterial(), material.get());
    EXPECT_EQ(driver.getCurrentTechnique(), 0);
    EXPECT_EQ(driver.getCurrentAttributeMap(), &map);
    EXPECT_EQ(material->getParametersChangedMask() & 1u, 0u);

    // Unchanged, one pass with a clean render state: nothing is sent.
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 1);
    EXPECT_EQ(driver.rendererCommits, 0);

    // A pass whose render state changed is applied again, without the
    // material's values.
    renderer->getPass(0, 0).RenderStateDirty = 1;
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 1);
    EXPECT_EQ(driver.rendererCommits, 1);
    // The counting driver does not clear the mark, so the test does it; otherwise the steps below
    // would start with a dirty pass.
    renderer->getPass(0, 0).RenderStateDirty = 0;

    // A changed parameter commits it in full and clears its dirty bit.
    EXPECT_TRUE(material->setParameter(0, 0u, 0.5f));
    EXPECT_NE(material->getParametersChangedMask() & 1u, 0u);
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 2);
    EXPECT_EQ(material->getParametersChangedMask() & 1u, 0u);

    // Setting the same value marks nothing.
    EXPECT_TRUE(material->setParameter(0, 0u, 0.5f));
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 2);
}

// After a technique with two passes, the state of its last pass is in force. Setting the same
// material again therefore has to apply passes again, but the material's values are not sent a
// second time.
TEST_F(DriverMaterialTest, MultiPassTechniquesReapplyTheirPasses)
{
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(build(), "m");
    material->setTechnique(1);
    driver.setMaterial(material, 1, nullptr);
    driver.setMaterial(material, 1, nullptr);
    EXPECT_EQ(driver.materialCommits, 1);
    EXPECT_EQ(driver.rendererCommits, 1);

    // Another technique, or another material, is a full commit.
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 2);
    // A clone has the same values but is another material. The driver goes by identity, so it
    // commits in full.
    boost::intrusive_ptr<CMaterial> other = material->clone("other");
    driver.setMaterial(other, 0, nullptr);
    EXPECT_EQ(driver.materialCommits, 3);
}

TEST_F(DriverMaterialTest, NullAndDestroyedMaterials)
{
    boost::intrusive_ptr<CMaterialRenderer> renderer = build();
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(renderer, "m");
    driver.setMaterial(material, 0, nullptr);
    boost::intrusive_ptr<CVertexAttributeMap> map;
    // Null clears the current material and sets the technique to 255, but the attribute map is
    // still taken over and nothing is committed.
    driver.setMaterial(nullptr, 0, &map);
    EXPECT_EQ(driver.getCurrentMaterial(), nullptr);
    EXPECT_EQ(driver.getCurrentTechnique(), 255);
    EXPECT_EQ(driver.getCurrentAttributeMap(), &map);
    EXPECT_EQ(driver.materialCommits, 1);

    // The committed material dies: a new one at any address commits in full.
    driver.setMaterial(material, 0, nullptr);
    // Drops the last reference. The driver holds none, so its current material becomes null
    // instead of dangling.
    material = nullptr;
    EXPECT_EQ(driver.getCurrentMaterial(), nullptr);
    boost::intrusive_ptr<CMaterial> next = CMaterial::allocate(renderer, "n");
    // With the changed mark cleared, a commit can only come from the driver seeing a different
    // material, even if it was allocated at the old address.
    next->clearParametersChanged(0);
    driver.setMaterial(next, 0, nullptr);
    // One commit for the first material and one for this one. Setting the first again after null
    // added none, so null does not make the driver forget what it committed.
    EXPECT_EQ(driver.materialCommits, 2);
}

// With no baker to defer to, setMaterial commits at once despite batching, and a later draw is
// issued directly, even after the material was set to null.
TEST_F(DriverMaterialTest, BatchingWithoutABakerDrawsWithTheMaterial)
{
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(build(), "m");
    driver.setOption(EVDO_BATCHING, true);
    driver.setMaterial(material, 0, nullptr);
    EXPECT_EQ(driver.getCurrentMaterial(), material.get());
    EXPECT_EQ(driver.materialCommits, 1);
    driver.setMaterial(nullptr, 0, nullptr);
    boost::intrusive_ptr<CVertexStreams> streams = CVertexStreams::allocate(1u << EVA_POSITION);
    CPrimitiveStream primitives;
    primitives.IndexCount = 3;
    driver.draw(*streams, primitives, nullptr, nullptr);
    EXPECT_EQ(driver.draws, 1);
}

} // namespace
} // namespace travik::video::test
