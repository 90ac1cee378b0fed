// The race car's damage morphs: the targets are found by name in the morph
// records of the car's own database (data/car_morph.py writes one whose
// high-resolution body names its back target before its front one, and
// whose full-resolution body has no back target), and the damage weights
// reach exactly those targets, never the body's base.
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaMorphingMesh.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/io/CFileSystem.h"
#include "engine/core/InitializationSteps.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/video/CNullDriver.h"
#include "game/base/DeviceConfig.h"
#include "game/car/RaceCar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace
{

using namespace travik;

class RaceCarMorph : public test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        travik::init();
        m_savedMorph = DeviceConfig::s_useCarMorphMesh;
        DeviceConfig::s_useCarMorphMesh = true;
        const std::string file = (m_root / "car_morph.bdae").string();
        const std::string make = "/usr/bin/python3 '" + test::sourceDir() + "/game/race/tests/data/car_morph.py' '" +
                                 file + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        files = adopt(new io::CFileSystem);
        ASSERT_TRUE(files->changeWorkingDirectoryTo(m_root.c_str()));
        databases = adopt(new collada::CResFileManager(files.get(), driver.getTextureManager()));
        const collada::CColladaDatabase db("car_morph.bdae");
        ASSERT_TRUE(db.isValid());
        root = db.constructScene(&driver);
        ASSERT_NE(root, nullptr);
    }
    void TearDown() override
    {
        databases = nullptr;
        files = nullptr;
        DeviceConfig::s_useCarMorphMesh = m_savedMorph;
        travik::exit();
        TempFolderTest::TearDown();
    }

    video::CNullDriver driver{nullptr, video::SDriverParameters{}};
    boost::intrusive_ptr<io::CFileSystem> files;
    boost::intrusive_ptr<collada::CResFileManager> databases;
    collada::CRootSceneNode* root = nullptr;
    bool m_savedMorph = false;
};

TEST_F(RaceCarMorph, DamageWeightsReachTheNamedTargetsAndNeverTheBase)
{
    RaceCar car;
    car.m_rootNode = root; // the car holds the scene's one reference
    car.m_carFlags |= PhysicCar::CARFLAG_DAMAGE_MORPH;
    ASSERT_FALSE(RaceCar::s_findMorphTarget);
    EXPECT_EQ(car.InitMeshMorph(), 1);
    collada::CMorphingMesh* hi = car.m_MorphMeshes[3];
    collada::CMorphingMesh* full = car.m_MorphMeshes[2];
    ASSERT_NE(hi, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(car.m_MorphMeshes[1], nullptr);
    // Position plus one; 0 for a name the record lacks.
    EXPECT_EQ(car.m_DamageMorphTargets[3][0], 2);
    EXPECT_EQ(car.m_DamageMorphTargets[3][1], 1);
    EXPECT_EQ(car.m_DamageMorphTargets[2][0], 1);
    EXPECT_EQ(car.m_DamageMorphTargets[2][1], 0);

    const float hiBase = hi->getWeight(0);
    const float fullBase = full->getWeight(0);
    car.UpdateDamageWeight(0, 0.75f);
    car.UpdateDamageWeight(1, 0.5f);
    car.UpdateCarDamage();
    EXPECT_FLOAT_EQ(hi->getWeight(2), 0.75f);
    EXPECT_FLOAT_EQ(hi->getWeight(1), 0.5f);
    EXPECT_FLOAT_EQ(full->getWeight(1), 0.75f);
    // The full body has no back target: its base keeps its weight.
    EXPECT_FLOAT_EQ(full->getWeight(0), fullBase);
    EXPECT_FLOAT_EQ(hi->getWeight(0), hiBase);
    // The front damage hides the head-light glow, the back the stop glow.
    EXPECT_EQ(car.m_lightFlags & 48u, 48u);
}

} // namespace
