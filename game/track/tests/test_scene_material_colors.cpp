// The colour flash on real engine materials: renderers with and without a
// "Diffuse Color" parameter on a null driver, in a small node tree.
#include "game/track/SceneMaterialColors.h"

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShader.h"
#include "engine/video/material/IShaderManager.h"

#include <gtest/gtest.h>

namespace
{

using namespace travik;

// Checks which materials a colour flash reaches and what they hold during and after it. The
// helpers build two one-pass renderers that differ in their single shader parameter, and nodes
// that expose a plain list of materials. The test records a small tree and a level object, starts
// the flash, advances it by one update, then stops it and advances again, reading the parameter
// back from the materials each time. Recording has to come before the effect, because a material
// without a record is left alone.
class FlashShader : public video::IShader
{
public:
    FlashShader(video::IVideoDriver* driver, const char* name, bool withDiffuse) : IShader(0, name, driver)
    {
        // Both definition arrays are members because the setters below receive bare pointers into
        // them; as members they live as long as the shader does.
        m_attributes.push_back({"a", static_cast<std::uint16_t>(video::EVA_POSITION), 0});
        setVertexAttributeDefs(m_attributes.data(), 1, video::getAttributeBit(video::EVA_POSITION));
        m_params.resize(1);
        m_params[0].Name = withDiffuse ? "Diffuse Color" : "Tint";
        m_params[0].Type = withDiffuse ? video::ESPT_DIFFUSE_COLOR : video::ESPT_NONE;
        m_params[0].ValueType = video::ESPVT_FLOAT4;
        m_params[0].ArraySize = 1;
        setParameterDefs(video::ESS_STAGE0, m_params.data(), 1, 0);
    }
    void releaseDriverSpecificResources() override {}

private:
    std::vector<video::SVertexAttributeDef> m_attributes;
    std::vector<video::SShaderParameterDef> m_params;
};

// The manager is driven as a strict bracket: begin renderer, begin technique, add pass, end
// technique, end renderer. Only the last call yields the id that get() turns into the renderer. A
// failed step is reported without stopping here, so the caller must check the result for null.
boost::intrusive_ptr<video::CMaterialRenderer> flashRenderer(video::IVideoDriver& driver, const char* name,
                                                             bool withDiffuse)
{
    boost::intrusive_ptr<video::IShader> shader(new FlashShader(&driver, name, withDiffuse));
    driver.getShaderManager()->addShader(shader);
    video::CMaterialRendererManager& manager = *driver.getMaterialRendererManager();
    EXPECT_TRUE(manager.beginMaterialRenderer(name, true));
    EXPECT_TRUE(manager.beginTechnique("T", true));
    EXPECT_TRUE(manager.addRenderPass(boost::intrusive_ptr<const video::IShader>(shader), {}));
    manager.endTechnique(true, 0);
    return manager.get(manager.endMaterialRenderer());
}

class MaterialNode : public scene::CEmptySceneNode
{
public:
    MaterialNode() : CEmptySceneNode(-1) {}
    // There is no range check, so index must be below getMaterialCount().
    boost::intrusive_ptr<video::CMaterial> getMaterial(std::uint32_t index) const override { return materials[index]; }
    std::uint32_t getMaterialCount() const override { return static_cast<std::uint32_t>(materials.size()); }
    std::vector<boost::intrusive_ptr<video::CMaterial>> materials;
};

class FlashDriver : public video::CNullDriver
{
public:
    FlashDriver() : CNullDriver(nullptr, video::SDriverParameters{{64, 64}}) { initImplementationDependentData(); }
};

// Reads parameter 0, the only one either shader has, so it serves both kinds of material. A failed
// read fails the test instead of passing unnoticed.
core::vector4df colourOf(const video::CMaterial& material)
{
    core::vector4df value;
    EXPECT_TRUE(material.getParameter(0, 0u, value));
    return value;
}

} // namespace

TEST(SceneMaterialColors, FlashesRecordedDiffuseMaterialsOnly)
{
    // The block that follows makes the driver, renderers, materials and nodes go out of scope
    // before travik::exit() runs.
    travik::init();
    {
        FlashDriver driver;
        driver.init(0, 2, 8);
        auto diffuse = flashRenderer(driver, "flash_diffuse", true);
        auto plain = flashRenderer(driver, "flash_plain", false);
        ASSERT_TRUE(diffuse && plain);

        // root (node 0) -> child -> grandchild; node 2 separate; a level object.
        boost::intrusive_ptr<MaterialNode> root(new MaterialNode), child(new MaterialNode), grandchild(new MaterialNode),
            road(new MaterialNode), object(new MaterialNode), stray(new MaterialNode);
        root->addChild(child.get());
        child->addChild(grandchild.get());
        auto make = [](const boost::intrusive_ptr<video::CMaterialRenderer>& r) {
            return video::CMaterial::allocate(r, nullptr, 0);
        };
        root->materials = {make(diffuse)};
        grandchild->materials = {make(diffuse), make(plain)};
        road->materials = {make(diffuse)};
        object->materials = {make(diffuse)};
        stray->materials = {make(diffuse)}; // never recorded: not under an effect node
        // A material first seen after Init has no record.
        const core::vector4df start(0.25f, 0.25f, 0.25f, 0.25f);
        stray->materials[0]->setParameter(0, 0u, start);
        grandchild->materials[1]->setParameter(0, 0u, start);

        SceneMaterialColors colors;
        // Empty places in the node array are allowed. The position matters: it decides which of
        // the effect's colours a node's materials take.
        scene::ISceneNode* const nodes[5] = {root.get(), nullptr, road.get(), nullptr, nullptr};
        colors.Init(nodes, {object.get()});
        // The four are the materials of root, road and object and the grandchild's first one. The
        // plain material and the stray one are not counted.
        EXPECT_EQ(colors.GetRecordCount(), 4u);

        MaterialEffectManager effects(&colors);
        // The first colour goes to node 0 and the level object, the second to node 2. The single
        // 16 step that follows is enough to reach full strength.
        effects.StartEffect(1, 1, 0x804020, 0x00FF00, 0x000000);
        effects.UpdateEffect(16);
        // 0x804020 split into bytes is 0x80 = 128, 0x40 = 64 and 0x20 = 32, each divided by 255.
        const core::vector4df a(128.0f / 255.0f, 64.0f / 255.0f, 32.0f / 255.0f, 1.0f);
        // The grandchild hangs below a child that has no materials, so this also shows that
        // recording goes down the whole subtree.
        for (const auto* m : {root->materials[0].get(), grandchild->materials[0].get(), object->materials[0].get()})
        {
            const core::vector4df c = colourOf(*m);
            EXPECT_FLOAT_EQ(c.x, a.x);
            EXPECT_FLOAT_EQ(c.y, a.y);
            EXPECT_FLOAT_EQ(c.z, a.z);
        }
        EXPECT_FLOAT_EQ(colourOf(*road->materials[0]).x, 0.0f); // node 2 takes colour B
        EXPECT_FLOAT_EQ(colourOf(*road->materials[0]).y, 1.0f);
        // The material without "Diffuse Color" and the unrecorded one keep their values.
        EXPECT_FLOAT_EQ(colourOf(*grandchild->materials[1]).x, 0.25f);
        EXPECT_FLOAT_EQ(colourOf(*stray->materials[0]).x, 0.25f);

        effects.StopEffect();
        effects.UpdateEffect(16);
        // The channels read here are ones the flash had lowered, root's green to 64 / 255 and
        // road's red to 0, so 1.0 proves that they came back.
        EXPECT_FLOAT_EQ(colourOf(*root->materials[0]).y, 1.0f);
        EXPECT_FLOAT_EQ(colourOf(*road->materials[0]).x, 1.0f);
        EXPECT_FLOAT_EQ(colourOf(*grandchild->materials[1]).x, 0.25f);

        child->remove();
    }
    travik::exit();
}
