// The base state's frame update, its switch to a new menu's page, movies and
// scene, and the input it passes on.
#include "StatesTestSupport.h"

#include "game/base/GameIds.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashDataBase.h"
#include "platform/hooks/AllocHooks.h"

namespace
{

using states_test::GameFixture;
using states_test::NotingPage;
using states_test::NotingScene;
using states_test::Steps;

class BaseStateTest : public GameFixture
{
protected:
    // Enters the garage (menu 19, the plain state with page 2 and its own
    // scene file) with a noting page and a noting scene in place.
    void enterGarage()
    {
        stack->DoStateChange();
        page = replacePage(2, "garage");
        enter(MENU_GARAGE);
        state = stack->StateCurrent();
        game->FreeScene();
        scene = new NotingScene("NewGarage.bdae");
        game->SetScene(scene);
        Steps().clear();
    }

    const std::vector<std::string> kUpdate = {"garage", "scene", "camera", "T_SWFManager::SWFUpdate"};

    NotingPage* page = nullptr;
    NotingScene* scene = nullptr;
    BaseState* state = nullptr;
};

TEST_F(BaseStateTest, TheFirstUpdateAdvancesSceneAndPageByOneMillisecond)
{
    enterGarage();
    Game::s_nTrueDT = 40;
    state->StateUpdate(40);
    EXPECT_EQ(startingWith(kUpdate),
              (std::vector<std::string>{"scene preUpdate 1", "garage update 1", "scene update 1",
                                        "garage postUpdateScene 1", "camera update 1", "scene audio 1",
                                        "T_SWFManager::SWFUpdate 40"}));
    Steps().clear();
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(kUpdate).front(), "scene preUpdate 16");
}

TEST_F(BaseStateTest, APausedSceneStopsPageSceneAndCameraButNotTheMovies)
{
    enterGarage();
    state->StateUpdate(1);
    scene->m_paused = true;
    Game::s_nTrueDT = 16;
    Steps().clear();
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(kUpdate), std::vector<std::string>{"T_SWFManager::SWFUpdate 16"});

    // Without a scene the 3D menu's page waits too; a menu without a scene
    // file runs its page.
    scene->m_paused = false;
    game->FreeScene();
    Steps().clear();
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(kUpdate), std::vector<std::string>{"T_SWFManager::SWFUpdate 16"});
    auto* result = replacePage(17, "garage");
    enter(35);
    state->StateUpdate(16);
    Steps().clear();
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(kUpdate),
              (std::vector<std::string>{"garage update 16", "T_SWFManager::SWFUpdate 16"}));
    (void)result;
}

TEST_F(BaseStateTest, AMenuOfTheSameStateSwitchesAtTheNextUpdate)
{
    stack->DoStateChange();
    NotingPage* main = replacePage(1, "main");
    NotingPage* career = replacePage(20, "career");
    // The menus' rows with a plain state: the main-menu state builds its
    // garage extras over its first updates.
    replaceState(3, new BaseState);
    enter(MENU_MAIN);
    state = stack->StateCurrent();
    state->StateUpdate(16);
    const std::vector<std::string> pages = {"main",
                                            "career",
                                            "MenuScene",
                                            "T_SWFManager::SWFUnLoad",
                                            "T_SWFManager::SWFLoad",
                                            "T_SWFManager::SWFManageFlashState"};

    // Same page: nothing closes or starts; the movies are planned again.
    // The menu's transition camera has no clip in this scene: it ends in the
    // first update, and the movies take the menu's own states.
    Steps().clear();
    game->SetCurrentMenu(MENU_MAIN_RETURN, false);
    EXPECT_TRUE(startingWith(pages).empty());
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(pages),
              (std::vector<std::string>{"T_SWFManager::SWFUnLoad false", "T_SWFManager::SWFLoad",
                                        "T_SWFManager::SWFManageFlashState", "main update 16",
                                        "main postUpdateScene 16", "T_SWFManager::SWFManageFlashState",
                                        "main camAnimEnd"}));

    // The same page that asks to be reset starts again.
    main->m_allwaysReset = true;
    Steps().clear();
    game->SetCurrentMenu(MENU_MAIN_SUBMENUS, false);
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(pages), (std::vector<std::string>{"main close", "T_SWFManager::SWFUnLoad false",
                                                             "T_SWFManager::SWFLoad", "main on3DLoad",
                                                             "T_SWFManager::SWFManageFlashState", "main init",
                                                             "main update 16", "main postUpdateScene 16"}));

    // A new page: the old one closes, the new one loads and starts.
    Steps().clear();
    game->SetCurrentMenu(MENU_CAREER, false);
    state->StateUpdate(16);
    EXPECT_EQ(startingWith(pages), (std::vector<std::string>{
                                       "main close", "T_SWFManager::SWFUnLoad false", "T_SWFManager::SWFLoad",
                                       "career on3DLoad", "T_SWFManager::SWFManageFlashState", "career init",
                                       "career update 16", "career postUpdateScene 16",
                                       "T_SWFManager::SWFManageFlashState", "career camAnimEnd"}));
    EXPECT_EQ(state->GetPage(), career);
}

TEST_F(BaseStateTest, TheSceneIsLoadedOnlyForANewFileOrTrack)
{
    stack->DoStateChange();
    replaceState(3, new BaseState);
    enter(MENU_MAIN);
    ASSERT_STREQ(BaseScene::m_currentScene, "Garage.bdae");
    BaseScene* garage = game->GetScene();
    ASSERT_NE(garage, nullptr);
    EXPECT_NE(game->GetCamera(), nullptr);
    BaseState* menu = stack->StateCurrent();

    Steps().clear();
    game->SetCurrentMenu(MENU_MAIN_RETURN, false);
    menu->StateUpdate(16);
    EXPECT_EQ(count("MenuScene::MenuScene Garage.bdae"), 0);
    EXPECT_EQ(game->GetScene(), garage);

    // A race track other than the loaded scene's asks for a new load.
    game->m_raceTrackIndex = 3;
    game->SetCurrentMenu(MENU_MAIN_SUBMENUS, false);
    menu->StateUpdate(16);
    EXPECT_EQ(count("MenuScene::MenuScene Garage.bdae"), 1);
    game->m_raceTrackIndex = -1;

    // A menu without a scene file frees the scene.
    Steps().clear();
    enter(35);
    EXPECT_STREQ(BaseScene::m_currentScene, "NO_LOADED_SCENE");
    EXPECT_EQ(game->GetScene(), nullptr);
    EXPECT_EQ(game->GetCamera(), nullptr);
    EXPECT_EQ(count("T_SWFManager::SWFRelease3DRenderTargets"), 1);

    // The race builds its own scene: loading the track's menu leaves none.
    enter(MENU_MAIN);
    ASSERT_NE(game->GetScene(), nullptr);
    enter(MENU_RACE_TRACK_PREVIEW);
    EXPECT_EQ(game->GetScene(), nullptr);
    EXPECT_STREQ(BaseScene::m_currentScene, "NO_LOADED_SCENE");
}

TEST_F(BaseStateTest, TouchesReachTheSceneOnlyWhileOneIsLoaded)
{
    enterGarage();
    state->StateOnTouch(TOUCH_MOVE, 5, 6, 1);
    EXPECT_EQ(startingWith({"scene touch", "T_SWFManager::SWFDispatchTouchEvent", "garage touch"}),
              (std::vector<std::string>{"scene touch 1", "T_SWFManager::SWFDispatchTouchEvent 1 5 6 1",
                                        "garage touch 1"}));
    std::snprintf(BaseScene::m_currentScene, BaseScene::NAME_SIZE, "%s", "NO_LOADED_SCENE");
    Steps().clear();
    state->StateOnTouch(TOUCH_MOVE, 5, 6, 1);
    EXPECT_EQ(count("scene touch 1"), 0);
    EXPECT_EQ(count("garage touch 1"), 1);
    std::snprintf(BaseScene::m_currentScene, BaseScene::NAME_SIZE, "%s", "NewGarage.bdae");
}

TEST_F(BaseStateTest, TheMusicButtonsSwitchTheMusicAndThePageStillHearsOfIt)
{
    enterGarage();
    SoundManager* sound = game->GetSoundManager();
    FlashDataBase* values = game->GetFlashDB();
    const struct
    {
        const char* name;
        const char* button;
        bool switched;
    } cases[] = {{"buttonClick", "mute_btn", true},
                 {"buttonClick", "btn_music", true},
                 {"buttonClick", "btn_back", false},
                 {"otherData", "mute_btn", false}};
    for (const auto& c : cases)
    {
        values->WriteToDB(FDB_buttonClick, c.button);
        const bool before = sound->IsMusicPlaying();
        flint::FlashFX::Data data;
        state->StateOnSetGameData(c.name, data);
        EXPECT_EQ(sound->IsMusicPlaying(), c.switched ? !before : before) << c.button;
    }
}

TEST_F(BaseStateTest, TheTabButtonAlonePrintsTheMemoryStatistics)
{
    enterGarage();
    const struct
    {
        std::uint32_t mask;
        int action;
        bool printed;
    } cases[] = {{0x800000u, GAMEPAD_PRESSED, true},
                 {0x800001u, GAMEPAD_PRESSED, false},
                 {0x000001u, GAMEPAD_PRESSED, false}};
    for (const auto& c : cases)
    {
        game->ClearAllGamePads();
        game->GamePadEvt(true, c.mask, 0);
        ::testing::internal::CaptureStdout();
        game->ProcessGamePads();
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Memory Stats") != std::string::npos, c.printed) << c.mask;
        EXPECT_GE(count("garage pad 0"), 1);
        Steps().clear();
    }
}

} // namespace
