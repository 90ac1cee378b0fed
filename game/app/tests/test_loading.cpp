// The loading screen: its movie, its throttle of one frame per 100 ms drawn
// through the real driver, and what it tells the movie about a race.
#include "StatesTestSupport.h"

#include "engine/core/thread/CTask.h"
#include "engine/device/IDevice.h"
#include "engine/video/IVideoDriver.h"
#include "flash/fx/flashfx.h"
#include "game/base/DeviceConfig.h"
#include "game/career/EventManager.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/Loading.h"
#include "game/front/FlashDataBase.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <filesystem>

namespace
{

using states_test::GameFixture;
using states_test::Steps;

class LoadingScreen : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A two-frame movie made by the project's SWF writer, in the data
        // folder under both loading movies' names.
        const std::string command = "cd '" + m_gAppPath + "' && /usr/bin/python3 '" +
                                    travik::test::sourceDir() +
                                    "/tools/swfwriter/swfwriter.py' loading.swf --frames 2 && cp loading.swf "
                                    "loading2_IPAD.swf";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    void TearDown() override
    {
        Loading::Stop();
        std::filesystem::remove(m_gAppPath + "loading.swf");
        std::filesystem::remove(m_gAppPath + "loading2_IPAD.swf");
        GameFixture::TearDown();
    }

    std::uint32_t frameStamp() const { return game->GetDevice()->getVideoDriver()->getFrameStamp(); }

    // Whether a DisplayFrame call made now draws.
    bool draws()
    {
        const std::uint32_t before = frameStamp();
        const int notes = count("Loading::DisplayFrame");
        Loading::DisplayFrame();
        const bool drew = count("Loading::DisplayFrame") > notes;
        EXPECT_EQ(frameStamp() - before, drew ? 1u : 0u);
        return drew;
    }
};

TEST_F(LoadingScreen, AFrameIsDrawnAtOnceThenAtMostEvery100Ms)
{
    // Start sets the last frame 100 ms ahead: a call within 100 ms of it
    // draws, one between 100 and 199 ms does not.
    const struct
    {
        std::uint32_t after;
        bool drawn;
    } firstCalls[] = {{0, true},    {50, true},   {99, true}, {100, false},
                      {150, false}, {199, false}, {200, true}};
    for (const auto& c : firstCalls)
    {
        Loading::Start(false);
        m_now += c.after;
        EXPECT_EQ(draws(), c.drawn) << c.after;
        Loading::Stop();
    }

    Loading::Start(false);
    EXPECT_TRUE(draws());
    m_now += 99;
    EXPECT_FALSE(draws());
    m_now += 1;
    EXPECT_TRUE(draws());
    EXPECT_FALSE(draws());
    // The clock wrapping round 2^32 keeps the throttle.
    m_now = 0xFFFFFFC0u;
    EXPECT_TRUE(draws());
    m_now += 100;
    EXPECT_TRUE(draws());
    EXPECT_EQ(Loading::LastFrameTime(), 0x24u);
}

// The device step of a loading frame runs the main thread's tasks; one that
// loads asks for a loading frame of its own, which must not open a frame
// inside the one being drawn.
TEST_F(LoadingScreen, ATaskRunByTheLoadingFrameDrawsNoFrameInsideIt)
{
    Loading::Start(false);
    int nestedStamp = -1;
    travik::task::CCpuGraphicsTask task(
        [&]
        {
            const std::uint32_t before = frameStamp();
            Loading::DisplayFrame();
            nestedStamp = static_cast<int>(frameStamp() - before);
        });
    task.push();
    EXPECT_TRUE(draws());
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(nestedStamp, 0);
    EXPECT_EQ(count("Loading::DisplayFrame"), 1);
}

TEST_F(LoadingScreen, NothingIsDrawnWithoutAMenuLoadingScreen)
{
    m_now += 1000;
    EXPECT_FALSE(draws());
    Loading::Start(true);
    EXPECT_FALSE(draws());
    m_now += 1000;
    EXPECT_FALSE(draws());
    // The race state draws it inside its own frame.
    const std::uint32_t before = frameStamp();
    Loading::DisplayLoadingFrame();
    EXPECT_EQ(frameStamp(), before);
}

TEST_F(LoadingScreen, StartLoadsTheMovieAndStopUnloadsItOnce)
{
    flint::FlashFX& movie = Loading::GetFlashFX();
    Loading::Stop();
    EXPECT_EQ(count("Loading::Stop"), 0);
    SoundManager* sound = game->GetSoundManager();
    sound->SetMusicTrack(3);
    Loading::Start(false);
    EXPECT_TRUE(Loading::IsLoading());
    EXPECT_TRUE(movie.IsLoaded());
    EXPECT_STREQ(movie.GetPath(), "loading.swf");
    EXPECT_EQ(sound->GetCurrentMusic(), 606);
    EXPECT_EQ(count("SoundManager::StopAllSounds"), 1);
    Loading::Stop();
    Loading::Stop();
    EXPECT_EQ(count("Loading::Stop"), 1);
    EXPECT_FALSE(movie.IsLoaded());
    EXPECT_FALSE(Loading::IsLoading());
}

TEST_F(LoadingScreen, DeviceTypeSevenHasItsOwnMenuMovieOnly)
{
    const int type = DeviceConfig::s_DeviceType;
    DeviceConfig::s_DeviceType = 7;
    Loading::Start(false);
    EXPECT_STREQ(Loading::GetFlashFX().GetPath(), "loading2_IPAD.swf");
    Loading::Start(true);
    EXPECT_STREQ(Loading::GetFlashFX().GetPath(), "loading.swf");
    DeviceConfig::s_DeviceType = type;
    EXPECT_STREQ(Loading::MovieFile(false, 2), "loading.swf");
}

TEST_F(LoadingScreen, TheMovieIsToldAboutTheRace)
{
    // No string pack is loaded: every text looked up reads the string
    // manager's "!!NOT LOADED!!".
    const std::string quickRace = "Loading::initLoadingScreen ||!!NOT LOADED!!|!!NOT LOADED!!|7|2|!!NOT LOADED!!|||||";
    game->GetFlashDB()->WriteToDB(FDB_trackID, 7.0);
    game->m_isCareerEvent = false;
    game->m_raceType = 2;
    Loading::Start(true);
    EXPECT_EQ(count(quickRace), 1);

    // A network race shows the room's track.
    netlib::GetOnline()->SetIsOnlineGame(true);
    NetworkManager::GetInstance()->m_roomTrackId = 11;
    game->m_raceType = 9;
    Loading::Start(true);
    netlib::GetOnline()->SetIsOnlineGame(false);
    EXPECT_EQ(count("Loading::initLoadingScreen ||!!NOT LOADED!!|!!NOT LOADED!!|11|9|!!NOT LOADED!!|||||"), 1);

    // A career event shows its two bonus objectives, in gold.
    EventManager* events = game->GetEventMgr();
    events->m_events.resize(3);
    sRaceEvent& record = events->m_events[2];
    record.m_id = 305;
    record.m_trackId = 4;
    record.m_firstTip = record.m_lastTip = -1;
    const int bonus[4] = {-1, 12345, -1, 750};
    std::copy(bonus, bonus + 4, record.m_bonus);
    game->m_isCareerEvent = true;
    game->m_currentEventId = 305;
    game->m_raceType = 5;
    Loading::Start(true);
    EXPECT_EQ(count("Loading::initLoadingScreen |||!!NOT LOADED!!|4|5|!!NOT LOADED!!|!!NOT LOADED!!|"
                    "<font color=\"#FFCC00\">12,345</font>|!!NOT LOADED!!|<font color=\"#FFCC00\">750</font>|"
                    "!!NOT LOADED!!"),
              1);

    // The menu loading screen gets thirteen empty texts.
    Loading::Start(false);
    EXPECT_EQ(count("Loading::initLoadingScreen " + std::string(12, '|')), 1);
    game->m_isCareerEvent = false;
    events->m_events.clear();
}

} // namespace
