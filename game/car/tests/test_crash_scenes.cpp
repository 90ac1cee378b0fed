// The canned crash scenes on real databases: 16 scenes loaded hidden on
// their "idle" clip, a crash scene carrying the car node (mirrored, turned
// half round) on its "Crash_car" joint while "crash" plays, and the car node
// given back when the clip ends or the car goes.
#include "game/car/PhysicCar.h"

#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/animation/CColladaTimelineController.h"
#include "engine/core/InitializationSteps.h"
#include "engine/io/CFileSystem.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "game/level/CustomAnimator.h"
#include "game/fx/CustomSceneManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

bool visible(const travik::scene::ISceneNode* node)
{
    return (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0;
}

// A physics car whose scene node the test gives.
class NodeCar : public PhysicCar
{
public:
    using PhysicCar::PhysicCar;
    // The release happens here and not only in the base because virtual calls made from ~PhysicCar
    // no longer reach this class, so GetCrashCarNode would not return the node below.
    ~NodeCar() override { ReleaseCrashAnims(); }
    travik::scene::ISceneNode* GetCrashCarNode() const override { return node; }
    // Borrowed, not owned: the test sets it before LoadCrashAnims, and the node has to outlive the
    // car, whose destructor still hands it back to the graph.
    travik::scene::ISceneNode* node = nullptr;
};

// Each test gets freshly generated databases in its own temporary folder. The engine objects are
// built from the file system up to the scene manager, each on top of the earlier ones.
class CrashScenes : public travik::test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // Both paths are quoted so that a folder name with spaces stays one argument.
        const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                    "/game/car/tests/crash_scene_fixtures.py' '" + m_root.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        travik::init();
        files = travik::adopt(new travik::io::CFileSystem);
        // Relative file names now resolve inside the generated folder.
        ASSERT_TRUE(files->changeWorkingDirectoryTo(m_root.c_str()));
        driver = travik::adopt(new travik::video::test::CRecordingDriver);
        resFiles = travik::adopt(new travik::collada::CResFileManager(files.get(), driver->getTextureManager()));
        manager = travik::adopt(new CustomSceneManager(driver.get(), files.get(), nullptr, nullptr, nullptr));
    }
    void TearDown() override
    {
        // Released in the reverse order of creation, and all of them before travik::exit() ends
        // the engine they were made under.
        manager = nullptr;
        resFiles = nullptr;
        driver = nullptr;
        files = nullptr;
        travik::exit();
        TempFolderTest::TearDown();
    }

    boost::intrusive_ptr<travik::io::CFileSystem> files;
    boost::intrusive_ptr<travik::video::test::CRecordingDriver> driver;
    boost::intrusive_ptr<travik::collada::CResFileManager> resFiles;
    boost::intrusive_ptr<CustomSceneManager> manager;
};

TEST_F(CrashScenes, ASceneCarriesTheCarUntilItsClipEnds)
{
    travik::scene::ISceneNode* root = manager->getRootSceneNode();
    const std::size_t before = root->getChildren().size();
    auto* carNode = new travik::scene::CEmptySceneNode(-1);
    root->addChild(carNode);
    // Gives up the creator's reference, so from here the raw pointer is good only while some
    // parent in the graph holds the node.
    carNode->drop();
    // Off the origin, so that the zero position expected on the joint shows a real reset.
    carNode->setPosition({5, 0, 0});
    {
        // The block ends the car's life before the last two checks, which look at what its
        // destructor leaves behind.
        NodeCar car(0, CONTROL_TYPE_PLAYER, CARTYPE_CAR, nullptr, 0);
        car.node = carNode;
        car.LoadCrashAnims(manager.get());
        EXPECT_EQ(root->getChildren().size(), before + 1 + PhysicCar::CRASH_ANIM_COUNT);
        for (int i = 0; i < PhysicCar::CRASH_ANIM_COUNT; ++i)
        {
            ASSERT_NE(car.m_crashAnimNodes[i], nullptr) << i;
            ASSERT_NE(car.m_crashAnimators[i], nullptr) << i;
            EXPECT_FALSE(visible(car.m_crashAnimNodes[i])) << i;
        }

        // Differs from the node's own (5, 0, 0), so the check on the scene's position proves it is
        // taken from the car.
        car.m_position = {100, 0, 50};
        car.StartCrashAnim(13, true);
        travik::scene::ISceneNode* scene = car.m_crashAnimNodes[13];
        EXPECT_EQ(car.m_crashAnimIndex, 13);
        EXPECT_TRUE(visible(scene));
        EXPECT_EQ(scene->getPosition(), travik::core::vector3df(100, 0, 50));
        EXPECT_EQ(scene->getScale(), travik::core::vector3df(-1, 1, 1));
        ASSERT_NE(carNode->getParent(), nullptr);
        EXPECT_STREQ(carNode->getParent()->getName(), "Crash_car");
        EXPECT_EQ(carNode->getPosition(), travik::core::vector3df(0, 0, 0));
        // The scene and the car node are both scaled by -1 in x. Two reflections restore the
        // handedness, so the mirrored path does not turn the car's body into its mirror image.
        EXPECT_EQ(carNode->getScale(), travik::core::vector3df(-1, 1, 1));
        // Half a turn about y: (0, 1, 0, 0) up to rounding.
        EXPECT_NEAR(std::fabs(carNode->getRotation().y), 1.0f, 1e-6f);
        EXPECT_NEAR(carNode->getRotation().w, 0.0f, 1e-6f);
        travik::collada::CTimelineController* timeline = car.m_crashAnimators[13]->getTimeline();
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->getCurrentTime(), 500) << "the \"crash\" clip starts at 500 ms";

        // Not yet ended: the car stays on the joint.
        scene->onAnimate(1000);
        scene->onAnimate(1300);
        car.UpdateCrashAnim(0);
        EXPECT_EQ(car.m_crashAnimIndex, 13);
        scene->onAnimate(1600);
        // The clip is still running at 1300 and over at 1600. Animating the scene only moves its
        // time on; this call notices the end and returns the node.
        car.UpdateCrashAnim(0);
        EXPECT_EQ(car.m_crashAnimIndex, -1);
        EXPECT_EQ(carNode->getParent(), root);
        EXPECT_EQ(carNode->getScale(), travik::core::vector3df(1, 1, 1));
        EXPECT_FALSE(visible(scene));

        // A car that goes while its scene plays gives the node back too.
        car.StartCrashAnim(4, false);
        EXPECT_STREQ(carNode->getParent()->getName(), "Crash_car");
    }
    // The node is still alive to be asked only because it was moved back under the root before its
    // scene was removed.
    EXPECT_EQ(carNode->getParent(), root);
    EXPECT_EQ(root->getChildren().size(), before + 1) << "the 16 scenes left the graph";
}

} // namespace
