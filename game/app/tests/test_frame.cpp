// One frame of the application: the frame time from the game's clock, pause
// and resume, the network frame, skipped frames and the rule that gives up a
// network game paused in a race.
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/GameIds.h"
#include "game/base/GameTrace.h"
#include "game/car/RaceCar.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/race/GS_Race.h"
#include "game/sound/SoundManager.h"
#include "game/front/StateStack.h"
#include "game/testing/GameDriver.h"
#include "game/ui/GS_MenuMain.h"
#include "netlib/COnline.h"
#include "platform/Feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Each test runs frames of chosen length through the driver and judges them in two ways: by the
// trace steps the game reported, collected in order in one list, and by the fields the frame left
// behind. The list only grows, so a test empties it just before the stretch it wants to measure.
// The network manager is reset to a fresh value at the start, which lets tests compare its
// counters with absolute numbers.
class Frame : public ::testing::Test, protected game_test::GameDriver
{
protected:
    Frame() : GameDriver(100000, 16) {}
    void SetUp() override
    {
        createGame();
        ASSERT_NE(game, nullptr);
        manager = NetworkManager::GetInstance();
        *manager = NetworkManager{};
        // Set only after the game exists, so the steps of its creation are not recorded. The
        // lambda holds this fixture's pointer and must be removed before the fixture goes.
        GameTrace::SetListener([this](const std::string& step) { steps.push_back(step); });
    }

    // The listener goes first, which keeps the steps of the shutdown out of the list. The driver's
    // clock is released last, once the application is gone.
    void TearDown() override
    {
        GameTrace::SetListener({});
        netlib::GetOnline()->SetIsOnlineGame(false);
        Application::DestroyInstance();
        releaseDriverClock();
    }

    // Compares whole strings, arguments included: a step ending in 16 does not count for one
    // ending in 160.
    int count(const std::string& step) const
    {
        return static_cast<int>(std::count(steps.begin(), steps.end(), step));
    }

    NetworkManager* manager = nullptr;
    std::vector<std::string> steps;
};

TEST_F(Frame, FrameTimeComesFromTheGameClock)
{
    frame(16);
    frame(40);
    EXPECT_EQ(count("StateStack::UpdateStateStack 16"), 1);
    EXPECT_EQ(count("StateStack::UpdateStateStack 40"), 1);
    EXPECT_EQ(count("Game::GameRender"), 2);
    // The game's time adds up, 16 + 40 = 56, while the true frame time below holds the last frame
    // alone.
    EXPECT_EQ(game->m_time, 56);
    EXPECT_EQ(Game::s_nTrueDT, 40);
}

TEST_F(Frame, PendingRequestsGiveAFrameTimeOfZero)
{
    app->m_requestGamePause = true;
    frame(30);
    // The first request is withdrawn before the second is raised, so each is shown to hold the
    // time at zero by itself.
    app->m_requestGamePause = false;
    app->m_requestPauseMenu = true;
    frame(30);
    EXPECT_EQ(count("StateStack::UpdateStateStack 0"), 2);
    EXPECT_EQ(game->m_time, 0);
}

TEST_F(Frame, PausedWithoutANetworkGameRunsNothing)
{
    frame(16);
    app->PauseGame();
    steps.clear();
    frame(16);
    frame(16);
    EXPECT_TRUE(steps.empty());
    app->ResumeGame();
    // The frame after the resume counts from the last frame that ran.
    frame(16);
    // 48 is the two paused frames of 16 ms plus this one: a paused frame does not use up its time.
    EXPECT_EQ(count("StateStack::UpdateStateStack 48"), 1);
}

TEST_F(Frame, PausedInANetworkGameUpdatesWithZeroAndDrawsNothing)
{
    netlib::GetOnline()->SetIsOnlineGame(true);
    app->PauseGame();
    const std::uint32_t networkFrame = netlib::GetOnline()->GetNetworkFrame();
    frame(20);
    EXPECT_EQ(count("StateStack::UpdateStateStack 0"), 1);
    EXPECT_EQ(count("Game::GameRender"), 0);
    EXPECT_EQ(netlib::GetOnline()->GetNetworkFrame(), networkFrame + 1);
}

TEST_F(Frame, AStateChangeThatAsksForItSkipsTheGameButNotTheNetwork)
{
    select(5, true);
    // A state pushed on top of the main menu's.
    StateStack* stack = game->GetStateStack();
    stack->SetNextState(stack->GetStatePtr(35), StateStack::NEXT_PUSH);
    frame(16);
    // The way back needs a state below the top one; with a single state the close below would test
    // something else.
    ASSERT_EQ(stack->GetStateCount(), 2u);
    netlib::GetOnline()->SetIsOnlineGame(true);
    // Going back to a menu whose state is lower on the stack.
    game->CloseMenu(MENU_MAIN);
    const std::uint32_t networkFrame = netlib::GetOnline()->GetNetworkFrame();
    steps.clear();
    frame(16);
    EXPECT_EQ(count("Game::GameUpdate"), 0);
    EXPECT_EQ(count("Game::GameRender"), 0);
    EXPECT_EQ(netlib::GetOnline()->GetNetworkFrame(), networkFrame + 1);
    // The skip lasts for one frame only; the next one updates the game again.
    frame(16);
    EXPECT_EQ(count("Game::GameUpdate"), 1);
}

// The paused time of a network game counts in race menus only; past 7500 ms
// the connection ends and the race opens its in-game menu, at every paused
// frame from then on.
TEST_F(Frame, PausedNetworkRaceIsGivenUpAfter7500Ms)
{
    // The limit is strict: 3 x 2500 = 7500 ends nothing, one millisecond more does. With 4000,
    // 4000, 10 the sum passes the limit at the second frame, so the second and third each end the
    // game and give reason 12. Rows do not add up either: the 6000 ms of the first would otherwise
    // push the second over the limit.
    const struct
    {
        int menu;
        bool loading;
        std::vector<std::uint32_t> frames;
        int terminations;
        std::vector<int> reasons;
        bool lostLink;
    } cases[] = {
        {28, false, {3000, 3000}, 0, {}, false},
        {28, false, {2500, 2500, 2500}, 0, {}, false},
        {28, false, {2500, 2500, 2501}, 1, {12}, false},
        {28, false, {4000, 4000, 10}, 2, {12, 12}, false},
        // The flag raised for the loading race ends the game again in step 7.
        {24, true, {8000}, 2, {}, true},
        {33, false, {8000}, 1, {12}, false},
        {3, false, {8000, 8000}, 0, {}, false},
    };
    netlib::GetOnline()->SetIsOnlineGame(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.menu);
        select(c.menu, true);
        // Null for menu 3, which has no race state; the reasons column of that row is not
        // compared.
        auto* race = dynamic_cast<GS_Race*>(game->GetCurrentState());
        if (race)
        {
            race->m_loading = c.loading;
            // Several rows use menu 28, and reasons left on its state by an earlier row would
            // spoil the comparison.
            race->m_pauseReasons.clear();
        }
        *manager = NetworkManager{};
        app->PauseGame();
        for (std::uint32_t elapsed : c.frames)
            frame(elapsed);
        EXPECT_EQ(manager->m_terminations, c.terminations);
        if (race)
            EXPECT_EQ(race->m_pauseReasons, c.reasons);
        EXPECT_EQ(manager->m_lostLink, c.lostLink);
        app->ResumeGame();
        // Resuming in a running race raises this request, and while it is pending frames get a
        // time of zero.
        app->m_requestPauseMenu = false;
    }
}

TEST_F(Frame, LostLinkInTheMultiplayerMenuShowsTheErrorMessage)
{
    select(8, true);
    netlib::GetOnline()->SetIsOnlineGame(true);
    manager->m_lostLink = true;
    steps.clear();
    frame(16);
    EXPECT_EQ(count("T_SWFManager::SWFInvokeASCallback 4 _root showErrorMessage 2"), 1);
    EXPECT_FALSE(manager->m_lostLink);
    EXPECT_EQ(manager->m_terminations, 1);

    // Elsewhere the flag stays for the menu that shows it; the game still ends.
    select(5, true);
    manager->m_lostLink = true;
    steps.clear();
    frame(16);
    EXPECT_EQ(count("T_SWFManager::SWFInvokeASCallback 4 _root showErrorMessage 2"), 0);
    EXPECT_TRUE(manager->m_lostLink);
    // The counter was not reset after the first half, so it already stands at 1; at least one more
    // must come from this frame.
    EXPECT_GE(manager->m_terminations, 2);
}

TEST_F(Frame, ResumeAsksForThePauseMenuOnlyInRunningRaces)
{
    const struct
    {
        int menu;
        // Menu 33 differs from the rule for paused network races: its paused time counts there,
        // yet resuming asks for no pause menu.
        bool request;
    } cases[] = {{3, false}, {24, true}, {28, true}, {29, true}, {33, false}, {34, true}};
    for (const auto& c : cases)
    {
        select(c.menu, true);
        app->m_requestPauseMenu = false;
        app->PauseGame();
        app->ResumeGame();
        EXPECT_EQ(app->m_requestPauseMenu, c.request) << c.menu;
    }
}

// Pause and resume are each called twice to show that the repeat has no effect: the sound is held
// once, and the car regenerates once.
TEST_F(Frame, PauseAndResumeHoldAndReleaseTheSound)
{
    select(3, true);
    RaceCar car;
    static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = &car;
    app->PauseGame();
    app->PauseGame();
    EXPECT_EQ(SoundManager::Peek()->m_pauseCount, 1);
    EXPECT_TRUE(SoundManager::Peek()->m_engineSuspended);
    app->ResumeGame();
    app->ResumeGame();
    EXPECT_EQ(SoundManager::Peek()->m_pauseCount, 0);
    EXPECT_FALSE(SoundManager::Peek()->m_engineSuspended);
    EXPECT_EQ(car.m_regenerations, 1);
    // The car lives on this function's stack while the menu state lives until TearDown, so the
    // pointer must be cleared before the test returns.
    static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = nullptr;
}

TEST_F(Frame, ALostNetworkEndsTheMultiplayerGameWhenTheGameComesBack)
{
    // Only the last row ends the game: it is online, its provider needs the network, and the
    // network is gone. Bluetooth carries on without it.
    const struct
    {
        bool online;
        CMatching::MATCHING_PROVIDERS provider;
        bool network;
        int terminations;
    } cases[] = {
        {false, CMatching::MATCHING_PROVIDER_DEFAULT, false, 0},
        {true, CMatching::MATCHING_PROVIDER_BLUETOOTH, false, 0},
        {true, CMatching::MATCHING_PROVIDER_DEFAULT, true, 0},
        {true, CMatching::MATCHING_PROVIDER_ONLINE, false, 1},
    };
    for (const auto& c : cases)
    {
        *manager = NetworkManager{};
        steps.clear();
        netlib::GetOnline()->SetIsOnlineGame(c.online);
        CMatching::s_matchingProvider = c.provider;
        nl::platform::feed::setNetworkAvailable(c.network);
        app->DidBecomeActive();
        EXPECT_EQ(manager->m_terminations, c.terminations) << c.provider;
        EXPECT_EQ(count("T_SWFManager::SWFInvokeASCallback 4 _root goto_Multi_Root 0"), c.terminations);
    }
    // The network setting and the provider are global and would carry over into later tests.
    nl::platform::feed::setNetworkAvailable(true);
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;

    app->CloseNetworkConnection();
    EXPECT_TRUE(manager->m_lostLink);
    netlib::GetOnline()->SetIsOnlineGame(false);
    // Lowered by hand, so that the second close, now outside an online game, can show that it does
    // not raise the flag.
    manager->m_lostLink = false;
    app->CloseNetworkConnection();
    EXPECT_FALSE(manager->m_lostLink);
}

TEST_F(Frame, AFadeRunningIsReplacedOnlyWhenForced)
{
    select(3, true);
    FadeEffect& fade = game->GetCurrentState()->m_fade;
    // The first argument picks the starting state: 0 darkens at once, 300 waits first, and -1
    // leaves the fade idle. The second becomes the fade time.
    game->Fade(0, 500, 100, false);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_DARKENING);
    EXPECT_EQ(fade.m_fadeTime, 500);
    // Darkening: an unforced fade is ignored, a forced one restarts it.
    game->Fade(300, 200, 50, false);
    EXPECT_EQ(fade.m_fadeTime, 500);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_DARKENING);
    game->Fade(300, 200, 50, true);
    EXPECT_EQ(fade.m_fadeTime, 200);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_WAITING);
    // Waiting: an unforced fade replaces it.
    game->Fade(-1, 200, 50, false);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_IDLE);
}

TEST_F(Frame, OrientationIsLockedByTheRaceExceptOnDeviceSeven)
{
    game->m_orientationLocked = true;
    EXPECT_TRUE(game->OrientationLocked());
    // The device type is static, so it is put back after the check.
    const int type = DeviceConfig::s_DeviceType;
    DeviceConfig::s_DeviceType = 7;
    EXPECT_FALSE(game->OrientationLocked());
    DeviceConfig::s_DeviceType = type;
    game->m_orientationLocked = false;
    EXPECT_FALSE(game->OrientationLocked());
}

TEST_F(Frame, AutoStartLeavesALoadedRaceOrGoesToTheMultiplayerMenu)
{
    const struct
    {
        int menu;
        bool loading;
        // The menu the stack is asked to go to, 0 for none: a race still loading is left alone, a
        // loaded one goes to menu 3, and menu 35 goes to 8.
        int pending;
    } cases[] = {{3, false, 0}, {35, false, 8}, {28, true, 0}, {28, false, 3}};
    for (const auto& c : cases)
    {
        select(c.menu, true);
        if (auto* race = dynamic_cast<GS_Race*>(game->GetCurrentState()))
            race->m_loading = c.loading;
        // Lowered in each row so that the check below proves this call raised it.
        Application::m_autoStartGame = false;
        autoStartGame(1, "a room with a long name");
        EXPECT_EQ(game->GetStateStack()->m_pendingMenu, c.pending) << c.menu;
        EXPECT_TRUE(Application::m_autoStartGame);
        EXPECT_TRUE(Application::m_autoStartGameIsHost);
        // The name is cut to its first 15 characters.
        EXPECT_STREQ(Application::m_autoStartRoomName, "a room with a l");
        // Drops the requested change before it is carried out; otherwise it would disturb the next
        // row's menu selection.
        game->GetStateStack()->m_pendingMenu = 0;
        game->GetStateStack()->m_nextStateBhv = StateStack::NEXT_NONE;
    }
    // A null room name is accepted and leaves an empty one, replacing the name of the last row.
    autoStartGame(0, nullptr);
    EXPECT_FALSE(Application::m_autoStartGameIsHost);
    EXPECT_STREQ(Application::m_autoStartRoomName, "");
    Application::m_autoStartGame = false;
}

} // namespace
