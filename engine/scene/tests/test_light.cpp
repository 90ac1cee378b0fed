/*
 * Checks a scene node that owns a light: its culling box, the light data it shares by pointer,
 * cloning, registration with a scene manager, and attribute round trips. The tests edit the light
 * data directly and then query the node, because the box and culling mode are refreshed lazily by
 * the box query. World transforms come from an explicit update call, so tests that read them make
 * that call first.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/tests/SceneTestSupport.h"
#include "engine/testing/RecordingDriver.h"

namespace scenetest
{
namespace
{

using Box = core::aabbox3d<float>;

void expectBox(const Box& box, const core::vector3df& low, const core::vector3df& high)
{
    EXPECT_EQ(box.minEdge, low);
    EXPECT_EQ(box.maxEdge, high);
}

boost::intrusive_ptr<CLightSceneNode> makeLight(float radius, const video::SColorf& color = {1, 1, 1, 1})
{
    // Passing false adopts the reference that new already holds. Letting the pointer add another
    // would leave the count at one after the test, and the node would leak.
    return boost::intrusive_ptr<CLightSceneNode>(new CLightSceneNode(5, {0, 0, 0}, color, radius), false);
}

TEST(Light, BoxAndCullingFollowTheRadius)
{
    // The one-argument constructor gives a different starting state from makeLight: id -1, culling
    // off and a unit box that does not come from a radius.
    boost::intrusive_ptr<CLightSceneNode> factoryLight(new CLightSceneNode(false), false);
    EXPECT_EQ(factoryLight->getID(), -1);
    EXPECT_EQ(factoryLight->getType(), ESNT_LIGHT);
    EXPECT_EQ(factoryLight->getAutomaticCulling(), EAC_OFF);
    expectBox(factoryLight->getBoundingBox(), {-1, -1, -1}, {1, 1, 1});

    // Half the box is the squared radius halved, not the radius.
    const struct
    {
        float radius;
        float half;
    } cases[] = {{10.0f, 50.0f}, {0.0f, 0.0f}, {3.0f, 4.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        auto light = makeLight(c.radius);
        EXPECT_EQ(light->getID(), 5);
        EXPECT_EQ(light->getAutomaticCulling(), EAC_BOX);
        expectBox(light->getBoundingBox(), {-c.half, -c.half, -c.half}, {c.half, c.half, c.half});
    }
}

TEST(Light, SpecularIsTheColourMovedTowardsWhite)
{
    auto light = makeLight(10.0f, {1, 0, 0, 1});
    const video::CLight& data = *light->getLightData();
    EXPECT_EQ(data.Radius, 10.0f);
    EXPECT_EQ(data.DiffuseColor, video::SColorf(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(data.SpecularColor.r, 1.0f);
    // Each channel covers 0.3 of its distance to 1, so the 0 in green and blue becomes 0.3 while
    // red, already 1, stays put.
    EXPECT_FLOAT_EQ(data.SpecularColor.g, 0.3f);
    EXPECT_FLOAT_EQ(data.SpecularColor.b, 0.3f);
    EXPECT_FLOAT_EQ(data.SpecularColor.a, 1.0f);
}

TEST(Light, ATypeChangeIsNoticedByTheNextBoxQuery)
{
    auto light = makeLight(4.0f);
    // Writing through the data pointer bypasses the node, so culling still reads EAC_BOX
    // afterwards. The box query spots the new type, empties the box and turns culling off, which
    // makes the order of these checks matter.
    light->getLightData()->Type = video::ELT_DIRECTIONAL;
    EXPECT_EQ(light->getAutomaticCulling(), EAC_BOX);
    expectBox(light->getBoundingBox(), {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(light->getAutomaticCulling(), EAC_OFF);

    // Ambient lights keep whatever box and culling they had.
    light->getLightData()->Type = video::ELT_AMBIENT;
    expectBox(light->getBoundingBox(), {0, 0, 0}, {0, 0, 0});
    // Leaving ambient for spot is a type change again, so the query rebuilds the box from radius
    // 4: 4 * 4 / 2 = 8.
    light->getLightData()->Type = video::ELT_SPOT;
    expectBox(light->getBoundingBox(), {-8, -8, -8}, {8, 8, 8});
    EXPECT_EQ(light->getAutomaticCulling(), EAC_BOX);

    // A radius change alone waits for an explicit recalculation.
    light->getLightData()->Radius = 2.0f;
    expectBox(light->getBoundingBox(), {-8, -8, -8}, {8, 8, 8});
    // The type is still spot, so the query above had nothing to notice and kept 8. The explicit
    // call applies the new radius: 2 * 2 / 2 = 2.
    light->doLightRecalc();
    expectBox(light->getBoundingBox(), {-2, -2, -2}, {2, 2, 2});
}

TEST(Light, TheLightReadsTheNodesWorldTransformInPlace)
{
    boost::intrusive_ptr<CEmptySceneNode> parent(new CEmptySceneNode(0), false);
    parent->setPosition(100, 0, 0);
    auto light = makeLight(2.0f);
    parent->addChild(light.get());
    light->setPosition(1, 2, 3);
    // Updating from the parent with true also reaches the light, giving x = 100 + 1 = 101. The box
    // half of 2 around (101, 2, 3) then spans 99 to 103 in x.
    parent->updateAbsolutePosition(true);

    const video::CLight& data = *light->getLightData();
    ASSERT_TRUE(data.isAttached());
    // Comparing addresses shows that the light points at the node's own matrix, so a later node
    // update is visible without copying anything over.
    EXPECT_EQ(data.getAbsoluteTransformation(), &light->getAbsoluteTransformation());
    EXPECT_EQ(data.getAbsoluteTransformation()->getTranslation(), core::vector3df(101, 2, 3));
    // The culling box moves with the node.
    expectBox(light->getTransformedBoundingBox(), {99, 0, 1}, {103, 4, 5});
}

TEST(Light, CloneHasItsOwnLightBoundToItsOwnTransform)
{
    auto source = makeLight(10.0f, {0, 1, 0, 1});
    source->setName("lamp");
    source->setPosition(4, 5, 6);
    source->updateAbsolutePosition(false);
    boost::intrusive_ptr<ISceneNode> copyNode(source->clone(), false);
    auto* copy = static_cast<CLightSceneNode*>(copyNode.get());

    EXPECT_STREQ(copy->getName(), "lamp");
    EXPECT_EQ(copy->getID(), 5);
    EXPECT_NE(copy->getLightData(), source->getLightData());
    EXPECT_EQ(copy->getLightData()->DiffuseColor, video::SColorf(0, 1, 0, 1));
    // The copied light must point at the copy's matrix. If it kept the source's pointer, it would
    // follow the wrong node.
    EXPECT_EQ(copy->getLightData()->getAbsoluteTransformation(), &copy->getAbsoluteTransformation());
    expectBox(copy->getBoundingBox(), {-50, -50, -50}, {50, 50, 50});
    EXPECT_EQ(copy->getAutomaticCulling(), EAC_BOX);

    copy->getLightData()->Radius = 1.0f;
    EXPECT_EQ(source->getLightData()->Radius, 10.0f);
}

TEST(Light, ALightStillHeldKeepsTheNodesLastTransform)
{
    boost::intrusive_ptr<video::CLight> held;
    {
        auto light = makeLight(2.0f);
        light->setPosition(7, 8, 9);
        light->updateAbsolutePosition(false);
        held = light->getLightData();
    }
    // A count of one proves the node has let go of the light. The transform must then live in
    // storage that outlasts the node, since the node's own matrix is gone.
    ASSERT_EQ(held->getReferenceCount(), 1);
    EXPECT_FALSE(held->isAttached());
    ASSERT_NE(held->getAbsoluteTransformation(), nullptr);
    EXPECT_EQ(held->getAbsoluteTransformation()->getTranslation(), core::vector3df(7, 8, 9));
}

// The driver's global parameters need the engine's process set-up.
class LightOnDriver : public ::testing::Test
{
protected:
    void SetUp() override { travik::init(); }
    void TearDown() override { travik::exit(); }
};

TEST_F(LightOnDriver, RegistersInTheLightPassAndHandsItsLightToTheDriver)
{
    FakeSceneManager manager;
    auto light = makeLight(2.0f);
    // Rendering and registering must both tolerate a node without a scene manager.
    light->render(nullptr);
    EXPECT_TRUE(light->onRegisterSceneNode());

    light->setSceneManager(&manager);
    EXPECT_TRUE(light->onRegisterSceneNode());
    expectOwnRegistration(manager, light.get(), ESNRP_LIGHT);

    // The manager is set by now but has not been given a driver, so this call must cope with that
    // as well.
    light->render(nullptr);
    video::test::CCountingDriver driver;
    manager.driver = &driver;
    light->render(nullptr);
    ASSERT_EQ(driver.getDynamicLightCount(), 1);
    EXPECT_EQ(driver.getDynamicLight(0), light->getLightData());
    // Locals are destroyed in reverse order, driver first and manager last, so the links between
    // them are undone here beforehand.
    driver.deleteAllDynamicLights();
    light->setSceneManager(nullptr);
}

TEST(Light, AttributesGoIntoTheLightGroup)
{
    auto source = makeLight(6.0f, {0.5f, 0.25f, 1, 1});
    source->getLightData()->Type = video::ELT_SPOT;
    boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(), false);
    source->serializeAttributes(attributes.get(), nullptr);

    // Radius 1 would give a box half of 0.5, so the 18 expected below can only come from the
    // radius read back: 6 * 6 / 2.
    auto copy = makeLight(1.0f);
    copy->deserializeAttributes(attributes.get(), nullptr);
    const video::CLight& data = *copy->getLightData();
    EXPECT_EQ(data.Type, video::ELT_SPOT);
    EXPECT_EQ(data.Radius, 6.0f);
    EXPECT_EQ(data.DiffuseColor, video::SColorf(0.5f, 0.25f, 1, 1));
    // Nothing is recalculated until the box is asked for.
    EXPECT_EQ(copy->getAutomaticCulling(), EAC_BOX);
    expectBox(copy->getBoundingBox(), {-18, -18, -18}, {18, 18, 18});
}

} // namespace
} // namespace scenetest
