// The menu cameras: a menu's camera row sets an animated camera up, a
// transition row is played first with its whoosh, the up node aims the up
// vector, and a row whose node is missing still gets a working camera.
#include "CameraTestSupport.h"

#include "engine/scene/CEmptySceneNode.h"

namespace
{

class MenuCameraTest : public CameraTest
{
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        m_savedLastRow = Camera::s_pLastCamInfo;
    }
    void TearDown() override
    {
        Camera::s_pLastCamInfo = m_savedLastRow;
        CameraTest::TearDown();
    }
    int m_savedLastRow = 0;
};

TEST_F(MenuCameraTest, AMenuRowSetsUpAnAnimatedCameraAimedAtItsUpNode)
{
    // The up node of the rows, 10 units above the origin.
    auto* up = new travik::scene::CEmptySceneNode(-1);
    up->setName("Camera02_UpNode");
    up->setPosition({0, 10, 0});
    manager->getRootSceneNode()->addChild(up);
    up->drop();
    up->updateAbsolutePosition(true);

    Camera::s_pLastCamInfo = 0;
    world.menuRow = 1;
    camera->Camera_Init();
    EXPECT_EQ(camera->m_type, CAM_TYPE_ANIMATED);
    EXPECT_EQ(camera->m_pCamInfo, &aCamInfoData[1]);
    EXPECT_EQ(camera->m_pTransitionInfo, nullptr);
    EXPECT_EQ(Camera::s_pLastCamInfo, 1);
    // No "camera02_node" in the scene: a node of the camera's own, active.
    ASSERT_NE(camera->GetCameraNode(), nullptr);
    EXPECT_EQ(manager->getActiveCamera(), camera->GetCameraNode());
    EXPECT_EQ(camera->m_pUpNode, up);
    expectNear(camera->GetCameraNode()->getUpVector(), vector3df(0, 10, 0), 1e-4f);
    EXPECT_TRUE(world.sounds.empty());
    EXPECT_EQ(world.transitionsBegun, 0);

    // Menu row 2 from row 1: transition row 16 plays first, forward whoosh.
    world.menuRow = 2;
    camera->Camera_Init();
    EXPECT_EQ(camera->m_pTransitionInfo, &aCamInfoData[16]);
    EXPECT_EQ(camera->m_type, CAM_TYPE_MENU_TRANSITION);
    EXPECT_EQ(world.sounds, std::vector<int>{626});
    EXPECT_EQ(world.transitionsBegun, 1);
    EXPECT_EQ(Camera::s_pLastCamInfo, 2);

    // The transition ended: the scene asks for the destination row, which
    // now has no transition from row 2 to itself.
    camera->m_initPending = true;
    camera->Camera_PreUpdate();
    EXPECT_EQ(camera->m_type, CAM_TYPE_ANIMATED);
    EXPECT_EQ(camera->m_pCamInfo, &aCamInfoData[2]);
    EXPECT_EQ(world.sounds.size(), 1u);
}

TEST_F(MenuCameraTest, WhooshesFollowTheTransitionRows)
{
    // Backward rows 21, 23 and 26; row 18 plays nothing.
    struct Case
    {
        int from;
        int to;
        int transition;
        int sound;
    };
    for (const Case& c : {Case{3, 2, 21, 627}, Case{4, 3, 23, 627}, Case{6, 2, 26, 627}, Case{2, 5, 18, 0},
                          Case{2, 8, 19, 0}, Case{3, 4, 22, 626}, Case{2, 6, 20, 626}, Case{2, 3, 17, 626}})
    {
        SCOPED_TRACE(c.transition);
        world.sounds.clear();
        Camera::s_pLastCamInfo = c.from;
        world.menuRow = c.to;
        camera->Camera_Init();
        ASSERT_EQ(camera->m_pTransitionInfo, &aCamInfoData[c.transition]);
        EXPECT_EQ(world.sounds, c.sound ? std::vector<int>{c.sound} : std::vector<int>{});
    }
}

TEST_F(MenuCameraTest, AMenuWithoutARowKeepsItsCamera)
{
    raceCamera(0);
    travik::scene::ICameraSceneNode* node = camera->GetCameraNode();
    world.menuRow = 0;
    camera->Camera_Init();
    EXPECT_EQ(camera->m_type, CAM_TYPE_RACE);
    EXPECT_EQ(camera->GetCameraNode(), node);
    EXPECT_EQ(camera->m_pCamInfo, nullptr);
}

} // namespace

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/CColladaRootSceneNode.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/RecordingDriver.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "game/level/CustomAnimator.h"

#include <cstdlib>

namespace
{

class AnimatedCameraEnd : public travik::test::TempFolderTest
{
};

// The animated camera tells the game state when its animation has played
// out (a plain row: not a transition), and not before.
TEST_F(AnimatedCameraEnd, TheStateHearsWhenTheAnimationEnds)
{
    const std::string command = "/usr/bin/python3 '" + travik::test::sourceDir() +
                                "/game/level/tests/level_object_fixtures.py' '" + m_root.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    travik::init();
    {
        auto files = travik::adopt(new travik::io::CFileSystem);
        ASSERT_TRUE(files->changeWorkingDirectoryTo(m_root.c_str()));
        auto driver = travik::adopt(new travik::video::test::CRecordingDriver);
        auto resFiles =
            travik::adopt(new travik::collada::CResFileManager(files.get(), driver->getTextureManager()));
        auto manager =
            travik::adopt(new travik::scene::CSceneManager(driver.get(), files.get(), nullptr, nullptr, nullptr));
        travik::collada::CColladaDatabase database("bonus.bdae");
        ASSERT_TRUE(database.isValid());
        boost::intrusive_ptr<travik::scene::ISceneNode> root(database.constructScene(driver.get()), false);
        ASSERT_TRUE(root);
        std::unique_ptr<CustomAnimator> animator = CustomAnimator::createAnimator(root.get(), "bonus.bdae");
        ASSERT_TRUE(animator);

        FakeWorld world;
        Camera camera(animator.get());
        camera.SetSceneManager(manager.get());
        camera.SetWorld(&world);
        // Without a node name the clip is not chosen by the set-up.
        ASSERT_TRUE(animator->setAnimation("pickup", false, false));
        camera.Camera_SetUp(CAM_TYPE_ANIMATED, true, nullptr, "idle", nullptr, nullptr, nullptr, false);
        EXPECT_EQ(animator->getTimeLeft(), 200);
        // No node named: the first database camera, else one of the camera's own.
        ASSERT_NE(camera.GetCameraNode(), nullptr);
        EXPECT_TRUE(world.animEnds.empty());
        root->onAnimate(5000);
        root->onAnimate(5150);
        camera.Camera_Update(16);
        EXPECT_TRUE(world.animEnds.empty()) << "50 ms of the clip are left";
        root->onAnimate(5400);
        camera.Camera_Update(16);
        EXPECT_EQ(world.animEnds, std::vector<bool>{false});

        // A state told of the end may set the camera up anew at once: the
        // node the update was working with goes, and the update touches it
        // no more.
        struct ResettingWorld : FakeWorld
        {
            void OnCamAnimEnd(bool transition) override
            {
                FakeWorld::OnCamAnimEnd(transition);
                camera->Camera_SetUp(CAM_TYPE_FREE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
            }
            Camera* camera = nullptr;
        } resetting;
        resetting.camera = &camera;
        camera.SetWorld(&resetting);
        camera.Camera_SetUp(CAM_TYPE_ANIMATED, true, nullptr, "idle", nullptr, nullptr, nullptr, false);
        ASSERT_TRUE(animator->setAnimation("pickup", false, false));
        root->onAnimate(5400);
        root->onAnimate(5700);
        camera.Camera_Update(16);
        EXPECT_EQ(resetting.animEnds, std::vector<bool>{false});
        EXPECT_EQ(camera.m_type, CAM_TYPE_FREE);
        camera.SetWorld(&world);

        // A preview-animation point lasts as long as its clip, not its own
        // 5000 ms: the next point follows once "pickup" (200 ms) is over.
        CameraScript script;
        sCameraPointAttributes preview;
        preview.id = 1;
        preview.name = "pickup";
        preview.previewAnimation = true;
        preview.duration = 5000;
        sCameraPointAttributes still;
        still.id = 2;
        still.name = "3";
        still.lookAtPlayer = true;
        still.duration = 5000;
        script.SceneObjItemInit(preview);
        script.SceneObjItemInit(still);
        script.SceneObjCreate();
        ASSERT_EQ(script.GetCameraScript(0)->kind, 2);
        camera.SetCameraScript(&script);
        camera.Camera_SetUp(CAM_TYPE_SCRIPT, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        EXPECT_EQ(animator->getTimeLeft(), 200);
        int frames = 0;
        for (int time = 6000; frames < 40 && camera.m_scriptInfo.id == 1; time += 50, ++frames)
        {
            root->onAnimate(static_cast<std::uint32_t>(time));
            camera.Camera_Update(50);
        }
        EXPECT_EQ(camera.m_scriptInfo.id, 2);
        EXPECT_LE(frames, 6);
        animator->removeAnimator(root.get());
    }
    travik::exit();
}

} // namespace
