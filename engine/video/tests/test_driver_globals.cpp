/*
 * Checks the global material parameters that a null driver registers for its lights and fogs, and
 * the shaders its manager makes. The parameters live in a manager that a wrapping driver shares
 * with the driver it wraps, and code finds them by name or by ids the driver remembers. Those ids
 * are consecutive, so a light or fog is reached by adding to a first id. A slot without a light of
 * its own holds the default light.
 */
#include "engine/video/CNullShader.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/testing/RecordingDriver.h"

#include <gtest/gtest.h>

#include <string>

namespace travik::video::test
{
namespace
{


TEST(DriverGlobals, NullDriverRegistersOneLightAndFourFogs)
{
    CCountingDriver driver;
    CGlobalMaterialParameterManager& globals = *driver.getGlobalMaterialParameterManager();
    // One ambient light, one dynamic light, and a colour, a density and a start-end pair for each
    // of four fogs: 14 parameters.
    EXPECT_EQ(globals.getParameterCount(), 1 + 1 + 12);
    EXPECT_EQ(driver.getMaxDynamicLights(), 1);
    EXPECT_EQ(driver.getFirstDynamicLightId(), globals.getId("DynamicLight0"));
    EXPECT_EQ(driver.getSceneAmbientLightId(), globals.getId("SceneAmbientLight"));
    boost::intrusive_ptr<CLight> light;
    ASSERT_TRUE(globals.getParameter(driver.getFirstDynamicLightId(), 0u, light));
    EXPECT_EQ(light, driver.getDefaultLight());
    SColor fog;
    ASSERT_TRUE(globals.getParameter(driver.getFogParameterId(2), 0u, fog));
    EXPECT_EQ(fog, SColor(255, 0, 128, 255));
    float density = 0.0f;
    ASSERT_TRUE(globals.getParameter(globals.getId("FogDensity3"), 0u, density));
    EXPECT_FLOAT_EQ(density, 1.0f);
    core::vector2d<float> range;
    ASSERT_TRUE(globals.getParameter(globals.getId("FogStartEnd0"), 0u, range));
    EXPECT_EQ(range, core::vector2d<float>(0.0f, 1.0f));
}

TEST(DriverGlobals, EightLightsGiveTwentyOneConsecutiveParameters)
{
    CCountingDriver driver;
    CGlobalMaterialParameterManager& globals = *driver.getGlobalMaterialParameterManager();
    // The parameters from construction have to go before init registers a new set; otherwise the
    // count below would include both.
    driver.clearImplementationDependentData();
    globals.removeUnused();
    ASSERT_EQ(globals.getParameterCount(), 0);
    driver.init(8, 8, 8);

    // One ambient light, eight dynamic lights and twelve fog parameters.
    EXPECT_EQ(globals.getParameterCount(), 21);
    const std::uint16_t first = driver.getFirstDynamicLightId();
    for (std::uint16_t light = 0; light < 8; ++light)
    {
        EXPECT_EQ(globals.getId(("DynamicLight" + std::to_string(light)).c_str()), first + light);
    }
    for (std::uint32_t fog = 0; fog < 4; ++fog)
    {
        // The three parameters of a fog follow each other, so its colour id also leads to density
        // (+ 1) and start-end (+ 2).
        const std::uint16_t color = driver.getFogParameterId(fog);
        EXPECT_EQ(globals.getId(("FogColor" + std::to_string(fog)).c_str()), color);
        EXPECT_EQ(globals.getId(("FogDensity" + std::to_string(fog)).c_str()), color + 1);
        EXPECT_EQ(globals.getId(("FogStartEnd" + std::to_string(fog)).c_str()), color + 2);
    }

    // Nine lights into eight slots: the ninth is ignored.
    boost::intrusive_ptr<CLight> lights[9];
    for (auto& light : lights)
    {
        light = CLight::allocate();
        driver.addDynamicLight(light);
    }
    EXPECT_EQ(driver.getDynamicLightCount(), 8);
    EXPECT_EQ(driver.getDynamicLight(7), lights[7]);
    EXPECT_EQ(driver.getDynamicLight(8), nullptr);
    // A count of 1 is the test's own array entry: the driver took no reference to the light it
    // ignored.
    EXPECT_EQ(lights[8]->getReferenceCount(), 1);
    driver.deleteAllDynamicLights();
    EXPECT_EQ(driver.getDynamicLightCount(), 0);
    EXPECT_EQ(driver.getDynamicLight(0), nullptr);
    // Deleting the lights puts the default light back into each slot and drops the references of
    // both the driver and the parameter, which leaves the array as sole owner.
    for (std::uint16_t light = 0; light < 8; ++light)
    {
        boost::intrusive_ptr<CLight> held;
        globals.getParameter(static_cast<std::uint16_t>(first + light), 0u, held);
        EXPECT_EQ(held, driver.getDefaultLight());
        EXPECT_EQ(lights[light]->getReferenceCount(), 1);
    }
}

// The wrapper takes over the ids along with the manager but has a shader manager of its own. It is
// dropped first, and the owner must still find its 14 parameters: a wrapper may not remove what it
// merely shares.
TEST(DriverGlobals, WrappingDriverSharesTheParameters)
{
    auto* owner = new CCountingDriver;
    auto* wrapper = new CNullDriver(owner);
    EXPECT_EQ(wrapper->getGlobalMaterialParameterManager(), owner->getGlobalMaterialParameterManager());
    EXPECT_EQ(wrapper->getFirstDynamicLightId(), owner->getFirstDynamicLightId());
    EXPECT_EQ(wrapper->getSceneAmbientLightId(), owner->getSceneAmbientLightId());
    for (std::uint32_t fog = 0; fog < 4; ++fog)
    {
        EXPECT_EQ(wrapper->getFogParameterId(fog), owner->getFogParameterId(fog));
    }
    EXPECT_NE(wrapper->getShaderManager(), owner->getShaderManager());
    wrapper->drop();
    EXPECT_EQ(owner->getGlobalMaterialParameterManager()->getParameterCount(), 14);
    owner->drop();
}

TEST(NullShaders, HashIsTheIdAndTheManagerMakesThemOnce)
{
    CCountingDriver driver;
    auto* manager = static_cast<CNullShaderManager*>(driver.getShaderManager());
    boost::intrusive_ptr<IShader> first = manager->createShader("first");
    boost::intrusive_ptr<IShader> second = manager->createShader("second");
    // Shaders are kept by name, so asking again returns the same object instead of one with a new
    // id.
    EXPECT_EQ(manager->createShader("first"), first);
    auto* shader = static_cast<CNullShader*>(second.get());
    EXPECT_EQ(shader->getHashValue(), shader->getId());
    EXPECT_NE(first->getId(), second->getId());
    EXPECT_EQ(shader->getShaderSize(), 0u);
    EXPECT_EQ(shader->getVertexAttributeMask(), 1u);
    EXPECT_EQ(shader->getDriver(), &driver);

    CNullShader seven(7, "seven", &driver);
    EXPECT_EQ(seven.getHashValue(), 7u);
    // The empty shader ignores the name it is given and has hash 0 and no vertex attributes.
    boost::intrusive_ptr<IShader> empty = manager->createEmptyShader("ignored");
    EXPECT_EQ(static_cast<CNullShader*>(empty.get())->getHashValue(), 0u);
    EXPECT_STREQ(empty->getName(), "");
    EXPECT_EQ(empty->getVertexAttributeMask(), 0u);
}

} // namespace
} // namespace travik::video::test
