// The game's own camera world on a real menu scene written with the
// project's database writer: the menu's camera row sets the scene's camera
// up on the file's camera node and clip, the end of a clip reaches the
// state's page, a transition between two menus' rows plays first with the
// scene's picking off, and the destination row follows once it ends; the
// cut-scene rows take the script manager's camera every time.
#include "StatesTestSupport.h"

#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/base/GameIds.h"
#include "game/level/CustomAnimator.h"
#include "game/race/ScriptManager.h"
#include "game/race/GameCameraWorld.h"
#include "game/testing/FixtureWriter.h"
#include "game/ui/MenuScene.h"

namespace
{

using states_test::GameFixture;
using states_test::NotingPage;
using states_test::NotingState;
using states_test::Steps;
using travik::core::vector3df;

// "camera02_node" is a camera moved along x by 100 units a second (keys at
// 0, 1000 and 2000 ms: x = 0, 100, 200); "Camera02_UpNode" stands 100 units
// up. Clips: "camera02_idle01" 0-500 (row 1), "camera02_anim01" 1000-1500
// (transition row 16, from row 1 to row 2), "camera02_idle02" 1500-2000
// (row 2).
const char* const kGarageFile = R"(
import struct
import bdaegen as d
db = d.Database()
db.cameras = [d.camera('eye')]
db.visual_scenes = [d.visual_scene('main', [
    d.node('camera02_node', instances=[(1, d.instance('#eye'))]),
    d.node('Camera02_UpNode', position=(0.0, 100.0, 0.0)),
])]
db.scene = [(6, d.instance('#main'))]
sources = [(3, struct.pack('<3i', 0, 1000, 2000)),
           (9, struct.pack('<9f', 0, 0, 0, 100, 0, 0, 200, 0, 0))]
db.animations = [d.keyed_animation('move', [d.channel('camera02_node', 1)], [d.keyed_sampler(0, 1)])]
db.segments = [d.keyed_segment(0, 2001, d.key_block(sources))]
db.whole_range = ('whole', 0, 2000)
db.clips = [d.clip('camera02_idle01', 0, 500), d.clip('camera02_anim01', 1000, 1500),
            d.clip('camera02_idle02', 1500, 2000)]
with open('Garage.bdae', 'wb') as f:
    f.write(db.write())
)";

class GameCameraWorldTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        m_savedLastRow = Camera::s_pLastCamInfo;
        Camera::s_pLastCamInfo = 0;
        ASSERT_TRUE(game_test::runFixtureWriter(kGarageFile));
        stack->DoStateChange();
        page = replacePage(1, "main");
        replaceState(3, new NotingState<BaseState>("menu"));
    }
    void TearDown() override
    {
        if (ScriptManager* script = ScriptManager::Peek())
            script->m_cutsceneAnimator = nullptr;
        GameFixture::TearDown();
        Camera::s_pLastCamInfo = m_savedLastRow;
    }

    int camAnimEnds() const { return count("main camAnimEnd"); }

    NotingPage* page = nullptr;
    int m_savedLastRow = 0;
};

TEST_F(GameCameraWorldTest, MenuRowsPlayTheirClipsAndTransitionsReachTheStateAndTheScene)
{
    enter(MENU_MAIN);
    auto* scene = dynamic_cast<MenuScene*>(game->GetScene());
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->m_animator, nullptr) << "the scene plays the file's clips";
    Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_pAnimator, scene->m_animator.get());
    EXPECT_EQ(&camera->World(), &CameraWorld::Default());

    // Menu 3 has camera row 1: the file's camera on "camera02_idle01".
    EXPECT_EQ(camera->m_pCamInfo, &aCamInfoData[1]);
    EXPECT_EQ(camera->m_type, CAM_TYPE_ANIMATED);
    travik::scene::ISceneManager* manager = game->GetSceneManager();
    ASSERT_NE(camera->GetCameraNode(), nullptr);
    // The database camera under "camera02_node".
    travik::scene::ISceneNode* fileCamera = manager->getSceneNodeFromName("camera02_node");
    ASSERT_NE(fileCamera, nullptr);
    fileCamera = manager->getSceneNodeFromType(travik::scene::ESNT_DAE_CAMERA, fileCamera);
    ASSERT_NE(fileCamera, nullptr);
    EXPECT_EQ(camera->GetCameraNode(), fileCamera);
    EXPECT_EQ(manager->getActiveCamera(), camera->GetCameraNode());
    EXPECT_EQ(camera->m_pUpNode, manager->getSceneNodeFromName("Camera02_UpNode"));
    EXPECT_EQ(scene->m_animator->getTimeLeft(), 500);

    // The clip plays with the frames; its end reaches the page, not as a
    // transition (the scene keeps its picking).
    Steps().clear();
    for (int i = 0; i < 4; ++i)
        frame(100);
    EXPECT_EQ(camAnimEnds(), 0);
    for (int i = 0; i < 3; ++i)
        frame(100);
    EXPECT_GE(camAnimEnds(), 1);
    EXPECT_TRUE(scene->m_selectionEnabled);
    EXPECT_EQ(camera->m_type, CAM_TYPE_ANIMATED);

    // Menu 5 has row 2: transition row 16 from row 1 plays first, the scene's
    // picking off while it runs.
    game->SetCurrentMenu(MENU_MAIN_RETURN, false);
    frame(16);
    EXPECT_EQ(camera->m_type, CAM_TYPE_MENU_TRANSITION);
    EXPECT_EQ(camera->m_pTransitionInfo, &aCamInfoData[16]);
    EXPECT_EQ(Camera::s_pLastCamInfo, 2);
    EXPECT_FALSE(scene->m_selectionEnabled);
    Steps().clear();
    // Halfway (about 250 ms into "camera02_anim01", which runs from x = 100
    // to x = 150) the camera node is between the two.
    for (int i = 0; i < 2; ++i)
        frame(120);
    const float x = camera->GetCameraNode()->getAbsolutePosition().x;
    EXPECT_GT(x, 100.0f);
    EXPECT_LT(x, 150.0f);
    EXPECT_EQ(camAnimEnds(), 0);
    EXPECT_FALSE(scene->m_selectionEnabled);

    // Its end: the page hears of it once, the scene picks again, and the
    // next frame sets the destination row up on "camera02_idle02".
    for (int i = 0; i < 4 && camera->m_type == CAM_TYPE_MENU_TRANSITION; ++i)
        frame(100);
    EXPECT_EQ(camAnimEnds(), 1);
    EXPECT_TRUE(scene->m_selectionEnabled);
    EXPECT_EQ(camera->m_type, CAM_TYPE_ANIMATED);
    EXPECT_EQ(camera->m_pCamInfo, &aCamInfoData[2]);
    EXPECT_EQ(camera->m_pTransitionInfo, nullptr);
    EXPECT_EQ(camera->GetCameraNode(), fileCamera);
    EXPECT_GT(scene->m_animator->getTimeLeft(), 400);
}

TEST_F(GameCameraWorldTest, ARowKeepsItsCameraUnlessItTakesTheCutScenesAndTheChildNodeFollows)
{
    enter(MENU_MAIN);
    auto* scene = dynamic_cast<MenuScene*>(game->GetScene());
    ASSERT_NE(scene, nullptr);
    Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    auto* child = new travik::scene::CEmptySceneNode(-1);
    game->GetSceneManager()->getRootSceneNode()->addChild(child);
    child->drop();
    scene->m_cameraChildNode = child;

    // Row 1 kept without force: the clip goes on where it was (the first
    // frame after the state's creation is a step of 1 ms).
    frame(16);
    frame(200);
    const int left = scene->m_animator->getTimeLeft();
    EXPECT_LT(left, 500);
    scene->SceneResetCamera(false);
    EXPECT_EQ(scene->m_animator->getTimeLeft(), left);
    EXPECT_EQ(child->getParent(), camera->GetCameraNode());
    // Forced: set up anew, the clip from its start.
    scene->SceneResetCamera(true);
    EXPECT_EQ(scene->m_animator->getTimeLeft(), 500);

    // Menu 20's row 13 takes the script manager's cut-scene (empty texts as
    // none), and is set up anew on every reset.
    ScriptManager* script = ScriptManager::GetInstance();
    script->m_cutsceneCamera = "camera02_node";
    script->m_cutsceneAnimation = "camera02_idle02";
    script->m_cutsceneTarget = "";
    script->m_cutsceneAnimator = scene->m_animator.get();
    const char* node = nullptr;
    const char* anim = nullptr;
    const char* up = "unset";
    CustomAnimator* animator = nullptr;
    ASSERT_TRUE(CameraWorld::Default().GetCutSceneCamera(node, anim, up, animator));
    EXPECT_STREQ(node, "camera02_node");
    EXPECT_STREQ(anim, "camera02_idle02");
    EXPECT_EQ(up, nullptr);
    EXPECT_EQ(animator, scene->m_animator.get());

    stack->m_currentMenu = MENU_GARAGE_CAR_VIEW;
    Camera::s_pLastCamInfo = 13;
    scene->SceneResetCamera(false);
    EXPECT_EQ(camera->m_pCamInfo, &aCamInfoData[13]);
    EXPECT_EQ(camera->GetCameraNode()->getParent(), game->GetSceneManager()->getSceneNodeFromName("camera02_node"));
    EXPECT_EQ(camera->m_pUpNode, nullptr);
    EXPECT_EQ(scene->m_animator->getTimeLeft(), 500);
    script->m_cutsceneAnimation = "camera02_anim01";
    scene->SceneResetCamera(false);
    EXPECT_EQ(scene->m_animator->getTimeLeft(), 500);
    EXPECT_TRUE(scene->m_animator->hasAnimation("camera02_anim01"));
    EXPECT_EQ(child->getParent(), camera->GetCameraNode());

    // A menu row past the camera table is none: the camera stays.
    stack->m_currentMenu = MENU_MAIN_BARE;
    const sCameraInfo* before = camera->m_pCamInfo;
    scene->SceneResetCamera(true);
    EXPECT_EQ(camera->m_pCamInfo, before);
}

// Another world (the race's) that answers only its own questions asks the
// game's for the rest: the current state hears of the end of an animation.
TEST_F(GameCameraWorldTest, OtherWorldsPassTheGameWideQuestionsOn)
{
    enter(MENU_MAIN);
    struct RaceLikeWorld : CameraWorld
    {
        int GetRaceKind() const override { return 2; }
    } race;
    EXPECT_EQ(race.GetMenuCameraRowIndex(), 1);
    Steps().clear();
    race.OnCamAnimEnd(false);
    EXPECT_EQ(camAnimEnds(), 1);
    auto* scene = dynamic_cast<MenuScene*>(game->GetScene());
    ASSERT_NE(scene, nullptr);
    race.OnTransitionCamAnimBegin();
    EXPECT_FALSE(scene->m_selectionEnabled);
    race.OnCamAnimEnd(true);
    EXPECT_TRUE(scene->m_selectionEnabled);
    EXPECT_TRUE(game->GetCamera()->m_initPending);

    // The game's own answers: the fade of the current state, the menu's
    // race kind.
    GameCameraWorld& world = static_cast<GameCameraWorld&>(CameraWorld::Default());
    EXPECT_EQ(world.GetFade(), &stack->StateCurrent()->m_fade);
    EXPECT_EQ(world.GetRaceKind(), 0);
    EXPECT_FALSE(world.IsRaceState());
}

} // namespace
