// The main loop against scripted platform events, headless on Mesa.
#include "app/shell/AppTablet.h"
#include "app/shell/EventHandler.h"
#include "app/shell/QNGame.h"
#include "app/shell/Screen.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameTrace.h"
#include "game/base/Accelerometer.h"
#include "game/front/StateStack.h"
#include "platform/Feed.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace feed = nl::platform::feed;

namespace
{

// Drives QNGame one runPass() at a time, without start() and so without the intro, and records
// each GameTrace step in m_steps. The tests feed platform events first, run a pass, then compare
// the recorded steps and the platform's trace counters.
class MainLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nl::platform::reset();
        nl::platform::setBackend(nl::platform::Backend::Headless);
        m_steps.clear();
        // The listener holds this fixture's address, so TearDown replaces it with an empty one
        // before m_steps is destroyed.
        GameTrace::SetListener([this](const std::string& step) { m_steps.push_back(step); });
        game.m_isActive = 1;
        ASSERT_TRUE(game.init());
        // The event handler outlives the fixture while game is new for each test, so the listener
        // is pointed at this game before a pass runs.
        EventHandler::instance().m_listener = &game;
        ASSERT_NE(Application::s_pInstance, nullptr);
    }

    void TearDown() override
    {
        // A test that fed an exit request has already shut the game down; destroying it again here
        // would be a second shutdown.
        if (!game.m_hasExited)
            game.destroy();
        GameTrace::SetListener({});
    }

    // Compares the whole step text, arguments included: "StateStack::HandleTouch 0 1 1 0" matches
    // that exact call and no other touch.
    int count(const std::string& step) const
    {
        return static_cast<int>(std::count(m_steps.begin(), m_steps.end(), step));
    }

    QNGame game;
    std::vector<std::string> m_steps;
};

// Running totals since the scenario began, not the increase of one pass. The table fills them by
// position, so {0, 1, 1, 1} is no update, one resume, one pause and one swap.
struct Counts
{
    int updates;
    int resumes;
    int pauses;
    int swaps;
    bool operator==(const Counts&) const = default;
};

// GoogleTest picks this up when an EXPECT_EQ on Counts fails, so the message shows named totals
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{updates " << c.updates << ", resumes " << c.resumes << ", pauses " << c.pauses
               << ", swaps " << c.swaps << "}";
}


// The events are fed before the pass, so the pass that follows is the one that reads them.
struct Step
{
    std::function<void()> events;
    Counts after; // totals after one main-loop pass
};

struct Scenario
{
    std::string name;
    std::vector<Step> steps;
};

// Since the totals accumulate, a pass is judged by its difference from the row before. In
// "invisible, then full screen", pass 1 only pauses {0, 0, 1, 0}, pass 2 resumes and swaps but
// does not update {0, 1, 1, 1}, and pass 3 is the first to update {1, 1, 1, 2}.
const std::vector<Scenario> kScenarios = {
    {"active window runs a frame and swaps each pass", {{[] {}, {1, 0, 0, 1}}, {[] {}, {2, 0, 0, 2}}}},
    {"thumbnail pauses and sleeps", {{[] { feed::windowState(1); }, {0, 0, 1, 0}}, {[] {}, {0, 0, 1, 0}}}},
    {"invisible, then full screen: the first active pass only resumes",
     {{[] { feed::windowState(2); }, {0, 0, 1, 0}},
      {[] { feed::windowState(0); }, {0, 1, 1, 1}},
      {[] {}, {1, 1, 1, 2}}}},
    {"two full-screen events before a frame give one resume",
     {{[] { feed::windowState(1); }, {0, 0, 1, 0}},
      {[]
       {
           // Both events are waiting when the pass starts, so the second finds the game already
           // resuming and the resume total must stay at 1.
           feed::windowState(0);
           feed::windowState(0);
       },
       {0, 1, 1, 1}},
      {[] {}, {1, 1, 1, 2}}}},
    {"keyboard shown while active pauses, hidden resumes",
     {{[] { feed::keyboard(true); }, {0, 0, 1, 0}},
      {[] { feed::keyboard(false); }, {0, 1, 1, 1}},
      {[] {}, {1, 1, 1, 2}}}},
    {"keyboard while in the thumbnail state has no effect",
     {{[]
       {
           // The thumbnail state has already paused the game. Showing the keyboard must not add a
           // second pause, and hiding it must not resume a game whose window is still a thumbnail.
           feed::windowState(1);
           feed::keyboard(true);
           feed::keyboard(false);
       },
       {0, 0, 1, 0}},
      {[] {}, {0, 0, 1, 0}}}},
    {"locale events are ignored", {{[] { feed::localeChanged(); }, {1, 0, 0, 1}}}},
};

// All scenarios run on the one game of the fixture, so a new row in the table needs no set-up of
// its own but must start from the state restored at the top of the loop.
TEST_F(MainLoop, ScriptedWindowStates)
{
    for (const Scenario& scenario : kScenarios)
    {
        SCOPED_TRACE(scenario.name);
        // A scenario may end paused, as the thumbnail one does. Without restoring the counters,
        // the pause flags and the active state, its ending would change the totals of the next
        // one.
        nl::platform::trace().framesPosted = 0;
        Application::s_pInstance->m_isPaused = false;
        Application::s_pInstance->m_requestPauseMenu = false;
        m_steps.clear();
        game.m_isActive = 1;
        EventHandler::instance().m_isWindowActive = true;
        m_timerForResume = 0;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i)
        {
            scenario.steps[i].events();
            ASSERT_TRUE(game.runPass());
            const Counts counts{count("Game::GameUpdate"), count("Application::ResumeGame"),
                                count("Application::PauseGame"), nl::platform::trace().framesPosted};
            EXPECT_EQ(counts, scenario.steps[i].after) << "after pass " << i + 1;
        }
    }
}

TEST_F(MainLoop, ExitShutsDownOnceAndStopsReadingEvents)
{
    feed::exitRequest();
    // This press is queued behind the exit request, so an event is still waiting when the game
    // shuts down.
    feed::touch(feed::TouchPress, 1, 5, 5);
    EXPECT_FALSE(game.runPass());
    EXPECT_TRUE(game.m_hasExited);
    EXPECT_EQ(Application::s_pInstance, nullptr);
    EXPECT_FALSE(EventHandler::instance().m_isRunning);
    EXPECT_EQ(Screen::instance().m_display, EGL_NO_DISPLAY);

    // The counters are taken after the shutdown pass. The two further passes must return false and
    // leave both unchanged, which shows that an exited game no longer polls the platform.
    const auto reads = nl::platform::trace().eventReads;
    const auto accelerometer = nl::platform::trace().accelerometerReads;
    EXPECT_FALSE(game.runPass());
    EXPECT_FALSE(game.runPass());
    EXPECT_EQ(nl::platform::trace().eventReads, reads);
    EXPECT_EQ(nl::platform::trace().accelerometerReads, accelerometer);
}

TEST_F(MainLoop, TouchesOfOnePumpArriveInOrder)
{
    feed::touch(feed::TouchPress, 3, 10, 20);
    feed::touch(feed::TouchMove, 3, 11, 21);
    feed::touch(feed::TouchPress, 4, 500, 300);
    feed::touch(feed::TouchRelease, 3, 12, 22);
    // Drops the steps recorded during init(), leaving those of the single pass below.
    m_steps.clear();
    ASSERT_TRUE(game.runPass());
    // The game's touch indices: finger 3 takes index 0, finger 4 index 1; the
    // press of the one pump is handled in the frame that follows it.
    const std::vector<std::string> touches = {"StateStack::HandleTouch 0 10 20 0", "StateStack::HandleTouch 1 11 21 0",
                                              "StateStack::HandleTouch 0 500 300 1",
                                              "StateStack::HandleTouch 2 12 22 0"};
    std::vector<std::string> seen;
    // rfind with position 0 can match only at the start of the text, so this keeps the steps that
    // begin with the touch prefix, in the order they were recorded.
    for (const std::string& step : m_steps)
        if (step.rfind("StateStack::HandleTouch", 0) == 0)
            seen.push_back(step);
    EXPECT_EQ(seen, touches);
}

// The axes are swapped as well as scaled: x comes from the fed y, y from the negated fed x, and z
// is negated. The forces 0.25, -0.5 and 1.0 become about -2.45 in y, -4.91 in x and -9.81 in z.
// Their different sizes make a mixed-up axis or sign visible.
TEST_F(MainLoop, AccelerometerReachesTheApplicationRotated)
{
    EXPECT_EQ(nl::platform::trace().accelerometerFrequency, 25);
    feed::setAccelerometerForces(0.25, -0.5, 1.0);
    ASSERT_TRUE(game.runPass());
    const Accelerometer* a = Game::s_pInstance->GetAccelerometer();
    EXPECT_FLOAT_EQ(a->x, static_cast<float>(9.81 * -0.5));
    EXPECT_FLOAT_EQ(a->y, static_cast<float>(-9.81 * 0.25));
    EXPECT_FLOAT_EQ(a->z, static_cast<float>(-9.81 * 1.0));
}

TEST_F(MainLoop, KeysOfTheDesktopPressThePadButtonsOfTheGame)
{
    Game* g = Game::s_pInstance;
    // Key 38 sets button bit 0 and key 32 bit 9. Both go down before one pass, so the pressed mask
    // must hold the two bits together.
    feed::key(38, true);
    feed::key(32, true);
    ASSERT_TRUE(game.runPass());
    EXPECT_EQ(g->GetGamePadAction(GAMEPAD_PRESSED, 0), (1u << 0) | (1u << 9));
    EXPECT_EQ(count("StateStack::HandleGamePadAction 0 0"), 1);
    feed::key(38, false);
    ASSERT_TRUE(game.runPass());
    // Only key 38 was released. Key 32 is still down, so in this second pass its bit has moved
    // from the pressed mask to the held mask.
    EXPECT_EQ(g->GetGamePadAction(GAMEPAD_RELEASED, 0), 1u << 0);
    EXPECT_EQ(g->GetGamePadAction(GAMEPAD_HELD, 0), 1u << 9);
    // Key "1" pauses the game, key "2" resumes it.
    feed::key(49, true);
    ASSERT_TRUE(game.runPass());
    EXPECT_TRUE(Application::s_pInstance->m_isPaused);
    // The game is paused when this key arrives, so the pass must go on reading keys while paused
    // or nothing could resume it.
    feed::key(50, true);
    ASSERT_TRUE(game.runPass());
    EXPECT_FALSE(Application::s_pInstance->m_isPaused);
}

TEST_F(MainLoop, IntroVideosPlayLogoThenIntroAndKeepTouchesFromTheGame)
{
    feed::scriptVideo("qnlogo.mp4", 4);
    feed::scriptVideo("k3intro.mp4", 4);
    // The files must exist for the renderer to attach them.
    for (const char* name : {"qnlogo.mp4", "k3intro.mp4"})
    {
        // The file is created empty: how long a video plays comes from scriptVideo(), not from its
        // contents.
        const std::string path = m_gAppPath + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fclose(file);
    }
    // The touches are queued before the intro starts, so the intro is what reads them.
    // ProcessMouseEvents() afterwards would hand the game whatever had leaked through, and the
    // count of touch steps below must be 0.
    feed::touch(feed::TouchPress, 1, 1, 1);
    feed::touch(feed::TouchRelease, 1, 1, 1);
    game.playIntroVideo();
    Game::s_pInstance->ProcessMouseEvents();

    const auto& inputs = nl::platform::trace().videoInputs;
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_NE(inputs[0].find("qnlogo.mp4"), std::string::npos);
    EXPECT_NE(inputs[1].find("k3intro.mp4"), std::string::npos);
    EXPECT_EQ(count("StateStack::HandleTouch 0 1 1 0"), 0);
    EXPECT_EQ(EventHandler::instance().m_listener, nullptr);
}

// start() end to end, as the launcher runs it: init, the intro, the loop.
class IntroVideos : public ::testing::Test
{
protected:
    // The game is not initialised here, because start() does that itself.
    void SetUp() override
    {
        nl::platform::reset();
        nl::platform::setBackend(nl::platform::Backend::Headless);
        // The files must exist for the renderer to attach them.
        for (int index : {0, 1})
        {
            std::FILE* file = std::fopen(AppTablet::instance().getVideoFileName(index), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
    }

    // The flag is set under the mutex and the watchdog waits with a predicate, so the wake-up is
    // not lost even if the watchdog has not begun to wait. The join must come before the members
    // go, since destroying a joinable std::thread ends the process.
    void TearDown() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    // Should the paused intro never end, showing the window ends the pause
    // after a long while, so that the test fails instead of hanging.
    void startWatchdog()
    {
        m_watchdog = std::thread(
            [this]
            {
                std::unique_lock lock(m_mutex);
                // wait_for returns the value of the predicate, so it is false only when the 30
                // seconds passed without TearDown setting m_finished.
                if (!m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_finished; }))
                    feed::windowState(0);
            });
    }

    QNGame game;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watchdog;
};

TEST_F(IntroVideos, ExitRequestDuringTheIntroShutsTheGameDown)
{
    // A thousand polls is far longer than the test needs, so the intro ends because of the exit
    // and not because a video ran out.
    feed::scriptVideo("qnlogo.mp4", 1000);
    feed::scriptVideo("k3intro.mp4", 1000);
    // Were the exit lost, the main loop would run and end at the sixth posted frame.
    nl::platform::setFrameLimit(6);
    feed::exitRequest();
    EXPECT_EQ(game.start(), 0);
    EXPECT_TRUE(game.m_hasExited);
    // One input means the logo was attached and the exit kept the second video from starting.
    EXPECT_EQ(nl::platform::trace().videoInputs.size(), 1u);
    // The game drew no frame (the clears before the intro are not frames).
    EXPECT_EQ(nl::platform::trace().framesPosted, 0);
    EXPECT_EQ(Application::s_pInstance, nullptr);
    EXPECT_FALSE(EventHandler::instance().m_isRunning);
}

// The launcher's frame limit counts the game's frames.
TEST_F(IntroVideos, EveryFramePostedIsOneFrameOfTheGame)
{
    int updates = 0;
    int renders = 0;
    GameTrace::SetListener(
        [&](const std::string& step)
        {
            // The comparison adds 1 when the step matches and 0 otherwise.
            updates += step == "Game::GameUpdate";
            renders += step == "Game::GameRender";
        });
    nl::platform::setFrameLimit(7);
    EXPECT_EQ(game.start(), 0);
    GameTrace::SetListener({});
    EXPECT_EQ(updates, 7);
    EXPECT_EQ(renders, 7);
    EXPECT_EQ(nl::platform::trace().framesPosted, 7);
}

TEST_F(IntroVideos, IntroHiddenFirstWaitsUntilTheWindowComesBack)
{
    feed::scriptVideo("qnlogo.mp4", 4);
    feed::scriptVideo("k3intro.mp4", 4);
    feed::windowState(2);
    int waits = 0;
    // Stands in for the sleep of the hidden intro. The third call feeds the full-screen event, so
    // a final count of exactly 3 shows that the intro waited while hidden and stopped waiting once
    // the window was back.
    game.m_wait = [&waits]
    {
        if (++waits == 3)
            feed::windowState(0);
    };
    // Two frames of the game, then the exit.
    nl::platform::setFrameLimit(2);
    startWatchdog();
    EXPECT_EQ(game.start(), 0);
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(nl::platform::trace().videoInputs.size(), 2u);
    EXPECT_EQ(nl::platform::trace().framesPosted, 2);
}

// On a device that shows 60 frames a second the launcher reaches the splash
// screen through the menu loading screen within its first ten frames.
TEST_F(IntroVideos, TheLauncherReachesTheSplashScreenThroughTheLoadingScreen)
{
    // Time advances 16 ms with each posted frame instead of with the wall clock, so the tenth
    // frame reads 100160 on a slow machine and a fast one alike.
    GameClock::SetSource([] { return 100000u + 16u * static_cast<std::uint32_t>(nl::platform::trace().framesPosted); });
    std::vector<std::string> steps;
    GameTrace::SetListener([&](const std::string& step) { steps.push_back(step); });
    nl::platform::setFrameLimit(12);
    EXPECT_EQ(game.start(), 0);
    GameTrace::SetListener({});
    GameClock::SetSource({});
    // The filtered steps must equal this list exactly, so a repeated or reordered step fails the
    // test as surely as one that is absent.
    const std::vector<std::string> wanted = {"StateStack::DoStateChange 1", "StateStack::DoStateChange 4",
                                             "Loading::Start loading.swf", "Loading::DisplayFrame", "Loading::Stop"};
    std::vector<std::string> seen;
    for (const std::string& step : steps)
        if (std::find(wanted.begin(), wanted.end(), step) != wanted.end())
            seen.push_back(step);
    EXPECT_EQ(seen, wanted);
}

} // namespace
