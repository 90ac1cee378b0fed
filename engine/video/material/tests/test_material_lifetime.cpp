#include "engine/video/CNullDriver.h"
#include "engine/video/CNullShader.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/CMaterialRendererManager.h"
#include "engine/video/material/IShaderManager.h"
#include "engine/video/material/tests/test_material_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace travik::video
{
namespace
{

// A material (its renderer and the renderer's shader with it) kept past the
// driver that made it: releasing it afterwards must not reach back into the
// destroyed driver or its managers (the address checker catches that).
TEST(MaterialLifetime, MaterialReleasedAfterItsDriverLeavesTheDriverAlone)
{
    auto driver = std::make_unique<CNullDriver>(nullptr, SDriverParameters{});
    boost::intrusive_ptr<IShader> shader = static_cast<CNullShaderManager*>(driver->getShaderManager())->createShader("kept");
    ASSERT_NE(shader, nullptr);
    CMaterialRendererManager& renderers = *driver->getMaterialRendererManager();
    ASSERT_TRUE(renderers.beginMaterialRenderer("kept", true));
    ASSERT_TRUE(renderers.beginTechnique("T", true));
    ASSERT_TRUE(renderers.addRenderPass(boost::intrusive_ptr<const IShader>(shader), {}));
    renderers.endTechnique(true, 0);
    const std::uint16_t id = renderers.endMaterialRenderer();
    boost::intrusive_ptr<CMaterial> material = CMaterial::allocate(renderers.get(id), "kept");
    ASSERT_NE(material, nullptr);

    driver.reset();
    EXPECT_EQ(shader->getDriver(), nullptr);
    EXPECT_EQ(material->getMaterialRenderer()->getDriver(), nullptr);
    EXPECT_EQ(shader->getBatchBaker(), nullptr);
    shader = nullptr;
    material = nullptr;
}

} // namespace
} // namespace travik::video
