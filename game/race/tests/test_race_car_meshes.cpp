// The race car's model parts: visibility by level of detail, lights,
// damage and owner; the LOD boundaries; the wheel and rank-marker
// rotations, whose expected values were computed with scipy's Rotation
// (from_euler('XY', [-spin, steer]) for the front rims, 'X' and 'Y' for the
// back rims and front wheels, 'y' for the marker).
#include "RaceTestSupport.h"

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CGeometryCreator.h"
#include "engine/scene/CMesh.h"
#include "engine/scene/CMeshSceneNode.h"
#include "engine/video/CNullDriver.h"
#include "game/base/DeviceConfig.h"
#include "game/camera/Camera.h"
#include "game/camera/BaseScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using race_test::RaceTest;
using travik::core::quaternion;
using travik::core::vector3df;
using travik::scene::CEmptySceneNode;
using travik::scene::ISceneNode;

bool shown(const ISceneNode* node)
{
    return (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

// Equal as rotations: q or -q.
void expectSameRotation(const quaternion& q, float x, float y, float z, float w)
{
    const float sign = q.x * x + q.y * y + q.z * z + q.w * w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, sign * x, 1e-5f);
    EXPECT_NEAR(q.y, sign * y, 1e-5f);
    EXPECT_NEAR(q.z, sign * z, 1e-5f);
    EXPECT_NEAR(q.w, sign * w, 1e-5f);
}

class MeshTest : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(2): car(i, 3)");
        load(2);
        ASSERT_EQ(scene->m_cars.size(), 2u);
        player = scene->m_cars[0];
        ai = scene->m_cars[1];
        for (RaceCar* car : {player, ai})
        {
            // A model with every named part once ("GlassLights" serves both
            // of its entries).
            auto* root = new CEmptySceneNode(-1);
            for (int i = 0; i < RaceCar::CAR_MESH_COUNT; ++i)
            {
                if (i == 41)
                    continue;
                auto part = travik::adopt(new CEmptySceneNode(-1));
                part->setName(RaceCar::CAR_MESH_NAMES[i]);
                part->setPosition(vector3df(static_cast<float>(i), 10.0f + static_cast<float>(i), 0.0f));
                root->addChild(part.get());
            }
            car->m_rootNode = root;
            EXPECT_EQ(car->InitMeshNodes(), 1);
            car->m_lightFlags = 0;
        }
        scene->m_raceKind = 2;
    }
    RaceCar* player = nullptr;
    RaceCar* ai = nullptr;
};

TEST_F(MeshTest, VisibilityTable)
{
    EXPECT_EQ(player->m_MeshNodes[29], player->m_MeshNodes[41]);
    EXPECT_EQ(player->m_wheels[0].wheelNode, player->m_MeshNodes[13]);
    EXPECT_FLOAT_EQ(player->m_wheels[3].nodeHeight, 10.0f + 16.0f);

    // GlassLights shows at LOD 2 and 3 only; the body mesh follows the LOD.
    for (int lod = 0; lod <= 3; ++lod)
    {
        SCOPED_TRACE(lod);
        ai->m_lod = lod;
        ai->UpdateMeshes(33);
        EXPECT_EQ(shown(ai->m_MeshNodes[29]), lod >= 2);
        for (int body = 0; body <= 3; ++body)
            EXPECT_EQ(shown(ai->m_MeshNodes[body]), body == lod);
        EXPECT_EQ(shown(ai->m_MeshNodes[38]), lod >= 1);
        EXPECT_EQ(shown(ai->m_MeshNodes[9]), lod >= 2); // normal wheels in race view
        EXPECT_FALSE(shown(ai->m_MeshNodes[17]));       // never high-resolution in race view
    }
    // Lights and damage: damage part 0 hides the head glow, part 1 the stop
    // glow; the reverse glow never shows.
    ai->m_lod = 3;
    ai->m_lightFlags = 1 | 2 | 4;
    ai->UpdateMeshes(33);
    EXPECT_TRUE(shown(ai->m_MeshNodes[25]));
    EXPECT_TRUE(shown(ai->m_MeshNodes[27]));
    EXPECT_FALSE(shown(ai->m_MeshNodes[26]));
    ai->m_lightFlags = 1 | 2 | 16 | 32;
    ai->UpdateMeshes(33);
    EXPECT_FALSE(shown(ai->m_MeshNodes[25]));
    EXPECT_FALSE(shown(ai->m_MeshNodes[28]));
    EXPECT_FALSE(shown(ai->m_MeshNodes[27]));
    // The rank marker: opponents only, in race view.
    EXPECT_TRUE(shown(ai->m_MeshNodes[40]));
    player->m_lod = 3;
    player->UpdateMeshes(33);
    EXPECT_FALSE(shown(player->m_MeshNodes[40]));
    EXPECT_TRUE(shown(player->m_MeshNodes[4])); // the player's interior
    EXPECT_FALSE(shown(ai->m_MeshNodes[4]));
    // Outside race view the high-resolution wheels show at LOD 3.
    scene->m_raceKind = 0;
    ai->UpdateMeshes(33);
    EXPECT_TRUE(shown(ai->m_MeshNodes[17]));
    EXPECT_FALSE(shown(ai->m_MeshNodes[9]));
    EXPECT_FALSE(shown(ai->m_MeshNodes[40]));

    // LOD -1 hides every part and leaves the wheels alone.
    scene->m_raceKind = 2;
    const quaternion before = ai->m_MeshNodes[9]->getRotation();
    ai->m_lod = -1;
    ai->m_frontWheelSpin = 1.0f;
    ai->UpdateMeshes(33);
    for (ISceneNode* node : ai->m_MeshNodes)
        if (node != nullptr)
            EXPECT_FALSE(shown(node));
    EXPECT_EQ(ai->m_MeshNodes[9]->getRotation().x, before.x);
}

TEST_F(MeshTest, AnimationStopsOnceAHiddenPartAnimatedOnce)
{
    ISceneNode* glow = ai->m_MeshNodes[26];
    glow->setVisible(true);
    glow->setFlags(glow->getFlags() | ISceneNode::ESNF_ANIMATE_ONLY_VISIBLE);
    ai->m_lod = 3;
    ai->UpdateMeshes(33);
    EXPECT_FALSE(shown(glow));
    EXPECT_EQ(glow->getFlags() & ISceneNode::ESNF_ANIMATE_ONLY_VISIBLE, 0u);
    ai->UpdateMeshes(33);
    EXPECT_NE(glow->getFlags() & ISceneNode::ESNF_ANIMATE_ONLY_VISIBLE, 0u);
}

TEST_F(MeshTest, LodBoundaries)
{
    const int saved = DeviceConfig::s_DeviceType;
    DeviceConfig::s_DeviceType = 2;
    EXPECT_EQ(RaceCar::CalculateLOD(15000000.0f), 2);
    EXPECT_EQ(RaceCar::CalculateLOD(15000001.0f), 1);
    EXPECT_EQ(RaceCar::CalculateLOD(27500000.0f), 1);
    EXPECT_EQ(RaceCar::CalculateLOD(27500002.0f), 0);
    EXPECT_EQ(RaceCar::CalculateLOD(225000000.0f), 0);
    EXPECT_EQ(RaceCar::CalculateLOD(225000016.0f), -1);
    DeviceConfig::s_DeviceType = saved;
}

TEST_F(MeshTest, LodFollowsTheCameraDistance)
{
    // A scene whose camera stands at the origin.
    BaseScene view("TRACK_SCENE");
    Camera camera;
    auto node = travik::adopt(new travik::scene::CCameraSceneNode(-1, vector3df(0, 0, 0), vector3df(0, 0, 1), false));
    node->updateAbsolutePosition(false);
    camera.m_pCamNode = node.get();
    view.m_camera = &camera;
    Game::s_pInstance->SetScene(&view);
    const int savedType = DeviceConfig::s_DeviceType;
    DeviceConfig::s_DeviceType = 2;

    player->PhysicSetup(vector3df(20000, 0, 0), vector3df(0, 0, 0), true, true);
    player->UpdateLOD();
    EXPECT_EQ(player->m_lod, DeviceConfig::s_GameplayCarLOD);
    // 3000 x 3000 + 2449.4898^2 = 15,000,000 (the near boundary).
    ai->PhysicSetup(vector3df(3000, 0, 2449.4898f), vector3df(0, 0, 0), true, true);
    ai->m_collisionFlags = 0;
    ai->UpdateLOD();
    EXPECT_EQ(ai->m_lod, 2);
    ai->PhysicSetup(vector3df(16000, 0, 0), vector3df(0, 0, 0), true, true);
    ai->m_collisionFlags = 0;
    ai->UpdateLOD();
    EXPECT_EQ(ai->m_lod, -1);
    // Taken down by the player: shown in full detail however far.
    ai->m_collisionFlags |= PhysicCar::COLLISION_CRASH_MODE;
    ai->m_lastCollidedCar = player;
    ai->UpdateLOD();
    EXPECT_EQ(ai->m_lod, 2);

    DeviceConfig::s_DeviceType = savedType;
    Game::s_pInstance->SetScene(nullptr);
    camera.m_pCamNode = nullptr;
    // The scene deletes a camera it still holds.
    view.m_camera = nullptr;
}

TEST(CarShadowBox, LargestVertexTimesOnePointTwo)
{
    travik::video::CNullDriver driver(nullptr, travik::video::SDriverParameters{});
    // A cube of side 3 (x and z from -1.5 to 1.5) under an empty node.
    const auto cube = travik::scene::createCubeMesh(0, &driver, 3.0f);
    ASSERT_NE(cube, nullptr);
    auto root = travik::adopt(new CEmptySceneNode(-1));
    auto mesh = travik::adopt(
        new travik::scene::CMeshSceneNode(cube, -1, vector3df(0, 0, 0), quaternion(), vector3df(1, 1, 1)));
    root->addChild(mesh.get());
    float x = -1;
    float z = -1;
    getCarShadowBox(root.get(), x, z);
    EXPECT_NEAR(x, 1.8f, 1e-5f);
    EXPECT_NEAR(z, 1.8f, 1e-5f);
    // A node without a mesh gives 0.
    auto bare = travik::adopt(new CEmptySceneNode(-1));
    getCarShadowBox(bare.get(), x, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 0.0f);
}

TEST_F(MeshTest, WheelRotationsMatchScipy)
{
    expectSameRotation(RaceCar::FrontRimRotation(0.7f, 0.3f), -0.33904743f, 0.1403781f, -0.05124201f, 0.92882457f);
    expectSameRotation(RaceCar::FrontRimRotation(-2.5f, -0.2f), 0.94424365f, -0.03147971f, -0.09474038f,
                       0.31374706f);
    expectSameRotation(RaceCar::FrontRimRotation(4.0f, 0.0f), -0.90929743f, 0.0f, 0.0f, -0.41614684f);
    expectSameRotation(RaceCar::BackRimRotation(0.7f), -0.34289781f, 0.0f, 0.0f, 0.93937271f);
    expectSameRotation(RaceCar::BackRimRotation(-2.5f), 0.94898462f, 0.0f, 0.0f, 0.31532236f);
    expectSameRotation(RaceCar::FrontWheelRotation(0.3f), 0.0f, 0.14943813f, 0.0f, 0.98877108f);
    expectSameRotation(RaceCar::FrontWheelRotation(-0.2f), 0.0f, -0.09983342f, 0.0f, 0.99500417f);

    // Through the frame: the rims spin, the front wheels steer, the back
    // wheels keep their rotation; on the countdown the wheels point ahead.
    ai->m_lod = 2;
    ai->m_frontWheelSpin = 0.7f;
    ai->m_rearWheelSpin = -2.5f;
    ai->UpdateMeshes(33);
    const float steer = ai->ComputeMeshSteeringAngle();
    const quaternion front = ai->m_MeshNodes[10]->getRotation();
    const quaternion expected = RaceCar::FrontRimRotation(0.7f, steer);
    expectSameRotation(front, expected.x, expected.y, expected.z, expected.w);
    expectSameRotation(ai->m_MeshNodes[12]->getRotation(), 0.94898462f, 0.0f, 0.0f, 0.31532236f);
    expectSameRotation(ai->m_MeshNodes[16]->getRotation(), 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(ai->m_MeshNodes[13]->getPosition().y, ai->m_wheels[0].nodeHeight);
    EXPECT_FLOAT_EQ(ai->m_MeshNodes[9]->getPosition().y, ai->m_wheels[0].nodeHeight);
    scene->m_currentMenu = 27;
    scene->m_raceKind = 1;
    ai->m_wheelSteerAngle = 0.2f;
    ai->UpdateMeshes(33);
    expectSameRotation(ai->m_MeshNodes[13]->getRotation(), 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST_F(MeshTest, RankMarkerScaleAndTurn)
{
    ai->PhysicSetup(vector3df(0, 0, 0), vector3df(0, 0, 0), true, true);
    // Camera 1000 away looking along (0.6, 0.8): scale 1, turn -0.6435 rad.
    ai->PlaceRankMarker(vector3df(0, 0, -1000), vector3df(600, 0, -200));
    const ISceneNode* marker = ai->m_MeshNodes[40];
    EXPECT_NEAR(marker->getScale().x, 1.0f, 1e-5f);
    EXPECT_NEAR(marker->getScale().y, 1.0f, 1e-5f);
    EXPECT_EQ(marker->getScale().z, 0.0f);
    expectSameRotation(marker->getRotation(), 0.0f, -0.31622777f, 0.0f, 0.9486833f);
    // 8000 away looking along -x: scale 2.5, a quarter turn.
    ai->PlaceRankMarker(vector3df(0, 0, 8000), vector3df(-5, 0, 8000));
    EXPECT_NEAR(marker->getScale().x, 2.5f, 1e-5f);
    expectSameRotation(marker->getRotation(), 0.0f, 0.70710678f, 0.0f, 0.70710678f);
}

} // namespace
