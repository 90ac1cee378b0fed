// The game from its first frame through every kind of state, the initial
// state's timer, the video state's black screen, and the small state tools.
#include "StatesTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Accelerometer.h"
#include "game/front/GS_Init.h"
#include "game/front/GS_Video.h"
#include "game/base/Gyroscope.h"
#include "game/front/Keyboard.h"
#include "game/front/Loading.h"
#include "game/app/MenuRows.h"
#include "platform/hooks/AllocHooks.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <new>

namespace
{

using states_test::GameFixture;
using states_test::Steps;

// Adds nothing to GameFixture but a suite name. GoogleTest builds a new fixture for each test, so
// the game starts over each time, while static settings such as the slow motion carry over unless
// a test puts them back.
class StatesWalk : public GameFixture
{
};

TEST_F(StatesWalk, TheGameReachesTheSplashThroughTheLoadingScreenAndVisitsEveryState)
{
    // First frame: the initial state, without a loading screen.
    frame(16);
    ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Init"));
    EXPECT_EQ(count("Loading::Start loading.swf"), 0);
    // Its eighth update asks for the splash screen, which the next frame's
    // state change reaches through the menu loading screen.
    int frames = 1;
    // The limit of 20 only keeps a game that never reaches the splash from looping for ever; the
    // exact count is checked after the loop.
    while (!game->GetCurrentState()->IsStateOfKind("GS_MenuMain") && frames < 20)
    {
        frame(16);
        ++frames;
    }
    // Frames 1 to 8 each give the initial state one update, the eighth asks for the splash, and
    // frame 9 carries out the change.
    EXPECT_EQ(frames, 9);
    // The menu must be checked as well as the state, since MENU_MAIN is served by a GS_MenuMain
    // too.
    EXPECT_EQ(game->GetCurrentMenu(), MENU_SPLASH);
    EXPECT_EQ(
        only({"Loading::Start loading.swf", "Loading::DisplayFrame", "Loading::Stop"}),
        (std::vector<std::string>{"Loading::Start loading.swf", "Loading::DisplayFrame", "Loading::Stop"}));
    EXPECT_FALSE(Loading::IsLoading());

    const struct
    {
        int menu;
        const char* kind;
    } walk[] = {
        {MENU_MAIN, "GS_MenuMain"},    {MENU_GARAGE, "BaseState"}, {MENU_RACE_TRACK_PREVIEW, "GS_Race"},
        {MENU_RACE_NORMAL, "GS_Race"}, {MENU_RESULT, "BaseState"}, {MENU_VIDEO, "GS_Video"},
        {MENU_INIT, "GS_Init"},        {MENU_MAIN, "GS_MenuMain"}};
    for (const auto& step : walk)
    {
        game->SetCurrentMenu(step.menu, false);
        frame(16);
        frame(16);
        // The race loads its track in sixteen stages, one per frame.
        for (int extra = 0; extra < 20 && Loading::IsLoading(); ++extra)
            frame(16);
        EXPECT_EQ(game->GetCurrentMenu(), step.menu);
        EXPECT_TRUE(game->GetCurrentState()->IsStateOfKind(step.kind)) << step.menu;
        // Each step replaces the state before it instead of piling up on it, so the depth stays at
        // one through the whole walk.
        EXPECT_EQ(stack->GetStateCount(), 1u);
        // Other states end the loading screen; the race keeps it up here,
        // since this walk's folder holds no track: it is refused, and the
        // loading screen says so for three seconds.
        if (std::strcmp(step.kind, "GS_Race") != 0)
            EXPECT_FALSE(Loading::IsLoading()) << step.menu;
    }
}

TEST_F(StatesWalk, TheInitialStateAsksAfterMoreThan100Ms)
{
    stack->DoStateChange();
    // The cast is unchecked and relies on the first state change having put a GS_Init on the
    // stack.
    auto* init = static_cast<GS_Init*>(stack->StateCurrent());
    for (int update = 1; update <= 8; ++update)
    {
        // Looks at the request before each update as well, so the eighth pass also shows that
        // seven updates, 112 ms in all, have not asked yet.
        EXPECT_EQ(stack->m_pendingMenu, 0) << update;
        stack->UpdateStateStack(16);
        EXPECT_EQ(stack->m_pendingMenu, update >= 8 ? MENU_SPLASH : 0) << update;
    }
    // The limit is compared with the time gathered before the current update: the seventh sees 96
    // and stays quiet, the eighth sees 112, asks, and still adds its own 16, which makes 128.
    EXPECT_EQ(init->m_elapsed, 128);

    // One long frame does not ask; the next update does.
    init->StateCreate();
    // No state change runs here to use up the first request, so it is cleared by hand; otherwise
    // the checks below would see the old one.
    stack->m_pendingMenu = 0;
    stack->m_nextStateBhv = StateStack::NEXT_NONE;
    // 5000 ms is far past the limit, but this update still sees the zero left by StateCreate.
    stack->UpdateStateStack(5000);
    EXPECT_EQ(stack->m_pendingMenu, 0);
    stack->UpdateStateStack(16);
    EXPECT_EQ(stack->m_pendingMenu, MENU_SPLASH);

    // It draws nothing, not even the movies.
    Steps().clear();
    stack->RenderStateStack();
    // The recorded steps were cleared just before the render, so the count covers this one call.
    EXPECT_EQ(count("T_SWFManager::SWFRender false"), 0);
}

TEST_F(StatesWalk, TheVideoStateKeepsTheScreenBlack)
{
    stack->DoStateChange();
    enter(MENU_VIDEO);
    travik::video::IVideoDriver* driver = game->GetDevice()->getVideoDriver();
    // A bright, opaque colour is put on the screen first, so the zeros read below can only come
    // from GameRender.
    driver->setClearColor(travik::video::SColor(255, 0, 0, 255));
    driver->clearBuffers(1);
    game->GameRender();
    // Starts at 1 so that a read which writes nothing fails the test instead of passing as black.
    std::uint8_t pixel[4] = {1, 1, 1, 1};
    glReadPixels(512, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    // Alpha is zero too: the screen is cleared to all zeros, not to opaque black.
    EXPECT_EQ(pixel[3], 0);
    auto* video = static_cast<GS_Video*>(stack->StateCurrent());
    // Entering the state starts no movie by itself; the flag goes up only with PlayMovie. The
    // pixel is read before that, so no movie has a part in it.
    EXPECT_FALSE(video->IsPlayingMovie());
    video->PlayMovie("logo.m4v", false);
    EXPECT_TRUE(video->IsPlayingMovie());
}

TEST_F(StatesWalk, GameTools)
{
    // Pairs of interface orientation and expected result; 1 and 5 share the result 0.
    const int orientations[][2] = {{1, 0}, {2, 2}, {3, 3}, {4, 1}, {5, 0}};
    for (const auto& o : orientations)
        EXPECT_EQ(Game::FromUIOrientToOrthoOrient(static_cast<eInterfaceOrient>(o[0])), o[1]) << o[0];
    game->OnOrientationChange(ORIENT_LANDSCAPE_RIGHT);
    EXPECT_EQ(game->GetDevice()->getVideoDriver()->getOrientation(), travik::video::EO_90);
    // Turning back after the landscape step shows that portrait sets the driver's orientation, not
    // that it was merely never changed.
    game->OnOrientationChange(ORIENT_PORTRAIT);
    EXPECT_EQ(game->GetDevice()->getVideoDriver()->getOrientation(), travik::video::EO_0);

    // For 10 and -1 the result is an empty string and not null, so it can be used as text without
    // a check.
    EXPECT_STREQ(Game::GetRaceTypeString(10), "");
    EXPECT_STREQ(Game::GetRaceTypeString(-1), "");
    EXPECT_NE(Game::GetRaceTypeString(9), nullptr);

    // The highest of the held buttons; bit 31 never.
    game->GamePadEvt(true, (1u << 3) | (1u << 17) | (1u << 31), 0);
    game->ProcessGamePads();
    // Bits 3, 17 and 31 are held: 31 is passed over and 17 wins over 3.
    EXPECT_EQ(game->GetCurrentSingleUserAction(GAMEPAD_HELD), 17);
    // With no button in the asked group the answer is -1, because 0 is itself a button number.
    EXPECT_EQ(game->GetCurrentSingleUserAction(GAMEPAD_RELEASED), -1);

    EXPECT_EQ(Game::GetSlowMotion(), 1);
    Game::SetSlowMotion(4);
    EXPECT_EQ(Game::GetSlowMotion(), 4);
    // The factor is static and would slow the tests that run after this one.
    Game::SetSlowMotion(1);

    // Car detail: the menu's level outside the race, the race's inside it.
    const int menuLod = DeviceConfig::s_MenuCarLOD;
    const int raceLod = DeviceConfig::s_GameplayCarLOD;
    // Both levels are static and differ on purpose, so each check shows which of them was used.
    // They are put back below; EXPECT carries on after a failure, so that point is still reached.
    DeviceConfig::s_MenuCarLOD = 3;
    DeviceConfig::s_GameplayCarLOD = 2;
    stack->DoStateChange();
    EXPECT_TRUE(game->UseHiResCarMeshType(false));
    enter(MENU_RACE_NORMAL);
    // Level 2 is not enough for the detailed mesh; the same call succeeds once the level is 3.
    EXPECT_FALSE(game->UseHiResCarMeshType(true));
    DeviceConfig::s_GameplayCarLOD = 3;
    EXPECT_TRUE(game->UseHiResCarMeshType(true));
    // Both levels are 3 by now, so the refusal comes from asking with false while in the race.
    EXPECT_FALSE(game->UseHiResCarMeshType(false));
    DeviceConfig::s_MenuCarLOD = menuLod;
    DeviceConfig::s_GameplayCarLOD = raceLod;
    EXPECT_FALSE(game->EndTrackPreview(true));
    EXPECT_EQ(game->GetPlayerCount(), 0);
    EXPECT_EQ(game->GetPlayer(0), nullptr);
    class RaceScene : public BaseScene
    {
    public:
        RaceScene() : BaseScene("TRACK_SCENE") {}
        int GetCarCount() const override { return 6; }
        int GetDisabledCarCount() const override { return 2; }
    };
    game->FreeScene();
    game->SetScene(new RaceScene);
    EXPECT_EQ(game->GetPlayerCount(), 6);
    // Active players are the cars less the disabled ones: 6 - 2 = 4.
    EXPECT_EQ(game->GetActivePlayersCount(), 4);
    game->FreeScene();
    // With the scene gone the count is zero, and both index 0 and a negative index give null
    // instead of reading outside a list.
    EXPECT_EQ(game->GetTrafficCount(), 0);
    EXPECT_EQ(game->GetTrafficCar(0), nullptr);
    EXPECT_EQ(game->GetTrafficCar(-1), nullptr);
}

TEST_F(StatesWalk, MenuTableRows)
{
    // MENU_NONE has no state, so a caller must be ready for null.
    EXPECT_EQ(stack->GetStatePtr(MENU_NONE), nullptr);
    EXPECT_FALSE(stack->GetIsPushState(MENU_MAIN));
    // Menus that share the main menu's page.
    for (int menu : {3, 4, 5, 6, 9, 11, 12, 14, 15, 17, 21, 41})
        EXPECT_EQ(MenuPage(menu), sMenuData::aGameplayInfoData[1]) << menu;
    // This compares pointers: these menus share one state object, not just one kind of state, so
    // whatever that object holds is common to them.
    for (int menu : {19, 20, 35, 36, 37, 38, 39})
        EXPECT_EQ(MenuState(menu), sMenuData::aStateInfoData[1].state) << menu;
    // Pages 4, 22 and 23 exist but no menu shows them.
    for (int page : {4, 22, 23})
    {
        EXPECT_NE(sMenuData::aGameplayInfoData[page], nullptr);
        for (int menu = 0; menu < MENU_COUNT; ++menu)
            EXPECT_NE(aMenuData[menu].page, page);
    }
    // Slot 0 stays empty, which lets page number 0 stand for no page.
    EXPECT_EQ(sMenuData::aGameplayInfoData[0], nullptr);
    EXPECT_STREQ(aMenuData[2].param, "logo.m4v");
    EXPECT_STREQ(aMenuData[24].sceneFile, "TRACK_SCENE");
}

TEST(MotionSensors, ReadingsAndTheFilterSection)
{
    Accelerometer accelerometer;
    EXPECT_EQ(accelerometer.x, 0.0f);
    accelerometer.moved(1.0f, -2.0f, 9.81f);
    EXPECT_EQ(accelerometer.z, 9.81f);

    Gyroscope gyroscope;
    gyroscope.moved(1, 2, 3, 0.1f, 0.2f, 0.3f);
    // The second reading moves the first one's angles into previousAngles, hence the 0.1 expected
    // there while angles holds the new values.
    gyroscope.moved(4, 5, 6, 0.4f, 0.5f, 0.6f);
    EXPECT_EQ(gyroscope.y, 5.0f);
    EXPECT_EQ(gyroscope.angles[2], 0.6f);
    EXPECT_EQ(gyroscope.previousAngles[0], 0.1f);

    // Worked in double precision in Python from the section's formulas.
    qnFilter filter;
    filter.init(5.0f, 25.0f, 0);
    // The first two samples pass through; from the third on the section's formula applies. The
    // last input is 0 but the output is still about 4.02, as the earlier samples weigh in.
    const float expected[] = {1.0f, 2.0f, 2.4663256f, 3.2245073f, 4.3638007f, 4.0198743f};
    const float inputs[] = {1, 2, 3, 4, 5, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(filter.filter(inputs[i]), expected[i], 1e-5f) << i;
}

TEST(KeyboardState, ShowHideTextAndCopies)
{
    Keyboard keyboard;
    EXPECT_FALSE(keyboard.m_shown);
    keyboard.ShowKeyboard();
    const char* text = keyboard.GetKeyboardText();
    ASSERT_NE(text, nullptr);
    keyboard.ShowKeyboard();
    // Showing the keyboard again keeps the text buffer it already has, so a pointer taken earlier
    // still matches.
    EXPECT_EQ(keyboard.GetKeyboardText(), text);
    keyboard.HideKeyboard();
    EXPECT_FALSE(keyboard.m_shown);
    // Hiding clears only m_shown; m_active stays up.
    EXPECT_TRUE(keyboard.m_active);

    keyboard.SetKeyboardText("abcdefghijklmnopqrstuvwxyz");
    // The default type holds 16 characters, so the 26 letters are cut after "p"; type 2 below
    // holds 256.
    EXPECT_STREQ(keyboard.GetKeyboardText(), "abcdefghijklmnop");
    keyboard.m_type = 2;
    const std::string longText(300, 'x');
    keyboard.SetKeyboardText(longText.c_str());
    EXPECT_EQ(std::strlen(keyboard.GetKeyboardText()), 256u);

    Keyboard copy(keyboard);
    // The copy has a buffer of its own with equal text. Sharing one would let a change in either
    // object reach the other.
    EXPECT_NE(copy.GetKeyboardText(), keyboard.GetKeyboardText());
    EXPECT_STREQ(copy.GetKeyboardText(), keyboard.GetKeyboardText());
    Keyboard assigned;
    assigned = copy;
    copy.SetKeyboardText(nullptr);
    EXPECT_EQ(copy.GetKeyboardText(), nullptr);
    // Dropping the text of the copy leaves the assigned object's 256 characters alone, so
    // assignment duplicates the buffer as well.
    EXPECT_EQ(std::strlen(assigned.GetKeyboardText()), 256u);
    EXPECT_EQ(assigned.m_values[3], 30);

    CCustomEditBox box(1, 2, 3, 4, 5, 6, false, true);
    box.SetValue(longText.c_str());
    EXPECT_EQ(std::strlen(box.GetValue()), 256u);
    box.SetValue("pin");
    box.m_masked = true;
    // Masking changes only what GetText returns, one star for each character; the value is kept
    // and shows again once the mask is off.
    EXPECT_STREQ(box.GetText(), "***");
    box.m_masked = false;
    EXPECT_STREQ(box.GetText(), "pin");
}

} // namespace

namespace
{

// Counts destructor calls from both test classes below.
int g_destroyed = 0;

class CountingState : public BaseState
{
public:
    ~CountingState() override { ++g_destroyed; }
};

class CountingPage : public GP_Base
{
public:
    ~CountingPage() override { ++g_destroyed; }
};

// The registry's objects are destroyed, not only freed, at shut-down: what a
// state or page holds by then is released with it.
TEST(MenuRegistry, ReleaseDestroysEveryStateAndPage)
{
    MenuDataInit();
    // A reference to the registry's slot, so that the assignment below replaces the entry itself.
    BaseState*& state = sMenuData::aStateInfoData[1].state;
    state->~BaseState();
    // The object lives in CustomAlloc memory, so it is destroyed and freed in two steps, and its
    // replacement is built in place in memory from the same allocator; plain new and delete would
    // not match.
    CustomFree(state);
    state = new (CustomAlloc(sizeof(CountingState))) CountingState;
    GP_Base*& page = sMenuData::aGameplayInfoData[7];
    page->~GP_Base();
    CustomFree(page);
    page = new (CustomAlloc(sizeof(CountingPage))) CountingPage;
    g_destroyed = 0;
    sMenuData::MenuDataRelease();
    // Exactly two, one state and one page: a lower count means a destructor was skipped, a higher
    // one that an object was destroyed twice.
    EXPECT_EQ(g_destroyed, 2);
    // Every slot must be null after the release, so that no pointer to freed memory stays in the
    // tables.
    for (const sStateInfo& info : sMenuData::aStateInfoData)
        EXPECT_EQ(info.state, nullptr);
    for (GP_Base* entry : sMenuData::aGameplayInfoData)
        EXPECT_EQ(entry, nullptr);
}

} // namespace
