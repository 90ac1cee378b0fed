#include "game/car/BaseCar.h"

#include "engine/scene/CEmptySceneNode.h"

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

namespace
{

class CTestCar : public BaseCar
{
public:
    using BaseCar::BaseCar;
    void SetDamageWeight(int, float) override {}
    float GetDamageWeight(int) override { return 0; }
};

TEST(BaseCarTest, Construction)
{
    CTestCar car(4);
    car.InitCar(17);
    EXPECT_EQ(car.m_carIndex, 4);
    EXPECT_EQ(car.m_catalogueIndex, 17);
    EXPECT_EQ(car.m_lod, LOD_HIGH);
    EXPECT_EQ(car.m_lightFlags, 1u);
    EXPECT_TRUE(car.m_showMeshes);
    EXPECT_EQ(car.m_rootNode, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(car.m_baseAmbientColor[i], 1.0f);
        EXPECT_EQ(car.m_ambientColor[i], 1.0f);
        EXPECT_EQ(car.m_targetAmbientColor[i], 1.0f);
    }
    EXPECT_TRUE(car.IsActive());
    EXPECT_FALSE(car.IsDisabled());
}

TEST(BaseCarTest, WheelAnglesFoldOncePerUpdate)
{
    struct
    {
        float angle, spin;
        int dt;
        float out;
    } cases[] = {
        {6.3f, 0, 16, 0.0168145f},   {13.0f, 0, 16, 6.7168145f}, {-6.3f, 0, 16, -0.0168145f},
        {6.0f, 10, 100, 0.7168145f}, {1.0f, -2, 500, 0.0f},      {-13.0f, 0, 16, -6.7168145f},
    };
    for (const auto& c : cases)
    {
        CTestCar car(0);
        car.m_rearWheelAngle = c.angle;
        car.m_frontWheelAngle = c.angle;
        car.m_rearWheelSpin = c.spin;
        car.m_frontWheelSpin = c.spin;
        car.UpdateCar(c.dt);
        EXPECT_NEAR(car.m_rearWheelAngle, c.out, 1e-5f) << c.angle;
        EXPECT_NEAR(car.m_frontWheelAngle, c.out, 1e-5f) << c.angle;
    }
}

TEST(BaseCarTest, AmbientColourStepGrowsWithTheInput)
{
    struct
    {
        float x;
        float from[3];
        float to[3];
        float out[3];
    } cases[] = {
        {5, {100, 0, 50}, {0, 100, 50}, {91, 9, 50}},
        {-5, {100, 0, 50}, {95, 100, 50}, {95, 9, 50}},
        {50, {100, 0, 50}, {0, 100, 60}, {55, 45, 60}},
        {1000, {200, 0, 50}, {0, 200, 50}, {110, 90, 50}},
    };
    for (const auto& c : cases)
    {
        CTestCar car(0);
        for (int i = 0; i < 3; ++i)
        {
            car.m_ambientColor[i] = c.from[i];
            car.m_targetAmbientColor[i] = c.to[i];
        }
        car.UpdateCarAmbientColor(c.x);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(car.m_ambientColor[i], c.out[i]) << c.x << " channel " << i;
        }
    }
}

TEST(BaseCarTest, MorphingNames)
{
    EXPECT_EQ(BaseCar::GetCarMorphingMeshName(LOD_BOX), "BoxRes-mesh-morpher");
    EXPECT_EQ(BaseCar::GetCarMorphingMeshName(LOD_HIGH), "HiRes-mesh-morpher");
    EXPECT_EQ(BaseCar::GetCarMorphingMeshName(LOD_NONE), "");
    EXPECT_EQ(BaseCar::GetCarMorphingMeshName(static_cast<eLOD>(4)), "");

    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(LOD_FULL, CAR_DAMAGE_BACK), "FullRes_B-mesh");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(LOD_LOW, CAR_DAMAGE_FRONT), "LowRes_F-mesh");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(LOD_HIGH, static_cast<eCarDamage>(2)), "HiRes");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(LOD_NONE, CAR_DAMAGE_FRONT), "_F-mesh");

    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(MOTO_DRIVER_STOPPED), "Driver_Stopped-mesh");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(MOTO_DRIVER_HARD_RIGHT), "Driver_HardRight-mesh");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(MOTO_DRIVER_RB_STEP), "Driver_RBStep-mesh");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(static_cast<eMotoDriver>(12)), "");
    EXPECT_EQ(BaseCar::GetCarMorphingSubMeshName(static_cast<eMotoDriver>(-1)), "");
}

TEST(BaseCarTest, NodeIsTakenOutAndDroppedWithTheCar)
{
    using travik::scene::CEmptySceneNode;
    boost::intrusive_ptr<CEmptySceneNode> parent(new CEmptySceneNode(-1), false);
    boost::intrusive_ptr<CEmptySceneNode> marker(new CEmptySceneNode(-1), false);
    marker->setPosition({1, 2, 3});
    marker->setRotation(travik::core::quaternion(0, 0.6f, 0, 0.8f));

    CEmptySceneNode* node = new CEmptySceneNode(-1); // the car's reference
    parent->addChild(node);
    node->grab(); // the test's own, to look after the car is gone
    {
        CTestCar car(0);
        car.m_rootNode = node;
        car.MoveToNode(marker.get());
        EXPECT_EQ(node->getPosition(), marker->getPosition());
        EXPECT_EQ(node->getRotation(), marker->getRotation());
        car.MoveToNode(nullptr);
        car.Render(); // no game scene: nothing to draw with
    }
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(node->getReferenceCount(), 1);
    node->drop();

    CTestCar bare(1); // a car without a node leaves nothing to undo
}

} // namespace
