// Light and camera nodes from the construction database's records.
#include "engine/collada/CColladaCameraSceneNode.h"
#include "engine/collada/CColladaLightSceneNode.h"
#include "engine/collada/tests/ConstructTestSupport.h"
#include "engine/video/CLight.h"

#include <cmath>

namespace travik::collada::test
{
namespace
{

// Builds light and camera nodes by id from m_db, or within a whole scene, and compares their
// fields with values worked out from the records. Colours go through this helper, whose tolerance
// of 1e-5 absorbs the rounding of terms such as 20/255. The static casts rely on the construct
// calls returning the collada node classes, and adopt() holds each node for the length of its
// test.
void expectColor(const video::SColorf& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.r, r, 1e-5f);
    EXPECT_NEAR(c.g, g, 1e-5f);
    EXPECT_NEAR(c.b, b, 1e-5f);
    EXPECT_NEAR(c.a, a, 1e-5f);
}

TEST_F(ConstructTest, LightsTakeTheirColourTimesIntensity)
{
    const auto light = [&](const char* id) {
        return adopt(static_cast<CLightSceneNode*>(m_db.constructLight(id, nullptr)));
    };
    const auto sun = light("sun");
    const video::CLight& point = *sun->getLightData();
    EXPECT_EQ(point.Type, video::ELT_POINT);
    // (255, 128, 0, 255) x 2 / 255.
    expectColor(point.DiffuseColor, 2.0f, 256.0f / 255.0f, 0.0f, 2.0f);
    expectColor(point.SpecularColor, 2.0f, 256.0f / 255.0f, 0.0f, 2.0f);
    EXPECT_STREQ(sun->getUID(), "sun");
    EXPECT_EQ(sun->getType(), scene::ESNT_LIGHT);

    const auto sky = light("sky");
    const video::CLight& ambient = *sky->getLightData();
    EXPECT_EQ(ambient.Type, video::ELT_AMBIENT);
    // An ambient light puts its colour in AmbientColor alone; diffuse and specular stay zero,
    // alpha included.
    expectColor(ambient.AmbientColor, 10.0f / 255, 20.0f / 255, 30.0f / 255, 1.0f);
    expectColor(ambient.DiffuseColor, 0, 0, 0, 0);
    expectColor(ambient.SpecularColor, 0, 0, 0, 0);

    const auto dir = light("dir");
    const video::CLight& directional = *dir->getLightData();
    EXPECT_EQ(directional.Type, video::ELT_DIRECTIONAL);
    expectColor(directional.DiffuseColor, 1, 1, 1, 1);
    expectColor(directional.SpecularColor, 1, 1, 1, 1);

    const auto cone = light("spot");
    const video::CLight& spot = *cone->getLightData();
    EXPECT_EQ(spot.Type, video::ELT_SPOT);
    EXPECT_EQ(spot.Attenuation, core::vector3df(1, 2, 3));
    EXPECT_EQ(spot.OuterConeAngle, 30.0f);
    EXPECT_EQ(spot.Falloff, 4.0f);
}

TEST_F(ConstructTest, CamerasTakeTheirProjectionAndTheDatabaseUpAxis)
{
    const auto eye = adopt(static_cast<CCameraSceneNode*>(m_db.constructCamera("eye", nullptr)));
    // 90 degrees across at aspect 2: 2 atan(0.5) down.
    EXPECT_NEAR(eye->getFOV(), 2.0 * std::atan(0.5), 1e-5);
    // The same angle as a plain number, 2 x 0.46365 radians, so that the expectation does not rest
    // on the formula alone.
    EXPECT_NEAR(eye->getFOV(), 0.9273f, 1e-4f);
    EXPECT_FALSE(eye->isOrthogonal());
    // The up vector is the database's z axis, not a value of the camera record.
    EXPECT_EQ(eye->getUpVector(), core::vector3df(0, 0, 1));
    EXPECT_EQ(eye->getNearValue(), 1.0f);
    EXPECT_EQ(eye->getFarValue(), 1000.0f);
    EXPECT_STREQ(eye->getUID(), "eye");

    const auto ortho = adopt(static_cast<CCameraSceneNode*>(m_db.constructCamera("ortho", nullptr)));
    EXPECT_TRUE(ortho->isOrthogonal());
    EXPECT_EQ(ortho->getMAG(), 5.0f);
    EXPECT_EQ(ortho->getAspectRatio(), 2.0f);
}

TEST_F(ConstructTest, ACameraLooksAtItsTargetOrAlongItsAxis)
{
    const boost::intrusive_ptr<CRootSceneNode> root = constructScene();
    // Taken from a whole scene, since the target is another node that has to exist beside the
    // camera.
    auto* camera = static_cast<CCameraSceneNode*>(root->getSceneNodeFromUID("eye"));
    ASSERT_NE(camera, nullptr);
    scene::ISceneNode* actor = camera->getTargetNode();
    ASSERT_NE(actor, nullptr);
    actor->setPosition(core::vector3df(7, 8, 9));
    // Registering the camera is what refreshes its target, so the moved actor's absolute position
    // has to be up to date before that call.
    root->updateAbsolutePosition(true);
    camera->onRegisterSceneNode();
    EXPECT_EQ(camera->getTarget(), core::vector3df(7, 8, 9));

    const auto free = adopt(static_cast<CCameraSceneNode*>(m_db.constructCamera("ortho", nullptr)));
    free->setPosition(core::vector3df(1, 0, 0));
    free->updateAbsolutePosition(false);
    free->onRegisterSceneNode();
    // Without a target node the camera looks 100 units down -z from where it stands: (1, 0, 0)
    // becomes (1, 0, -100).
    EXPECT_EQ(free->getTarget(), core::vector3df(1, 0, -100));
}

} // namespace
} // namespace travik::collada::test
