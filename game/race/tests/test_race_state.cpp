// The race state entered from the state stack on a round track written by
// tools/packs/trackarchive.py (--circuit) and packwriter.py, with six cars
// from the writer's car packs: the sixteen loading stages one per frame, the
// grid, a race run to its end with a pause and a restart, and the win or
// lose page with the profile's statistics.
#include "RaceTestSupport.h"

#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/camera/Camera.h"
#include "game/race/ScriptManager.h"
#include "game/race/GS_Race.h"
#include "game/race/GS_RaceHosts.h"
#include "game/race/RaceTrackScene.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/career/EventManager.h"
#include "game/career/Money.h"
#include "game/career/TrophyManager.h"
#include "game/front/FlashDataBase.h"

#include "game/testing/GameDriver.h"
#include "game/testing/RaceStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace
{

const char* const kWriteCircuit = R"(
sys.path.insert(0, os.path.join(os.path.dirname(p.__file__)))
import trackarchive
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, weather=7, lod=75)))
trackarchive.write('.', 'Alps', circuit=6000)
for i in range(6): car(i, 3)
)";

class RaceState : public ::testing::Test, protected game_test::GameDriver
{
protected:
    RaceState() : GameDriver(1000, 33) {}
    void SetUp() override
    {
        race_test::removePacks();
        ASSERT_TRUE(race_test::runPackWriter(std::string(race_test::kRaceCars) + kWriteCircuit));
        createGame();
        ASSERT_NE(game, nullptr);
        GameRandom::Seed(4321);
    }
    void TearDown() override
    {
        Application::DestroyInstance();
        releaseDriverClock();
        std::error_code ignored;
        for (const char* name : {"Alps.bdae", "AlpsCol.bdae", "AlpsNitroLine.bdae", "AlpsExtra.bdae", "road.tga",
                                 "grass.tga", "sky.tga", "lens_flare.tga", "Car_Skidmark.tga",
                                 "Car_SkidmarkTurbo.tga", "Car_Nitro_Streak.tga", "rank_1.tga", "rank_2.tga",
                                 "rank_3.tga", "rank_4.tga", "rank_5.tga", "rank_6.tga"})
            std::filesystem::remove(m_gAppPath + name, ignored);
        std::filesystem::remove_all(m_gAppPath + "shaders", ignored);
        game_test::removeDataFiles({".track", ".car", ".traffic", ".py"});
    }

    // One frame of the application; once the race has loaded, the frame
    // is not drawn (the last loading stage ends in the race state's
    // render), which keeps the test short.
    void runFrame(std::uint32_t elapsed) override
    {
        const GS_Race* r = race();
        if (r == nullptr || r->IsLoading())
        {
            app->Update();
            return;
        }
        if (!game->GetStateStack()->DoStateChange())
            game->GameUpdate(static_cast<int>(elapsed));
    }

    GS_Race* race() const { return dynamic_cast<GS_Race*>(game->GetCurrentState()); }

    // Enters the race from the main menu and loads it; returns the loading
    // stage seen after each frame.
    std::vector<int> enterAndLoad()
    {
        game->SetRaceType(RACE_NORMAL, -1);
        game->m_laps = 1;
        game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
        std::vector<int> stages;
        for (int i = 0; i < 60; ++i)
        {
            frame();
            GS_Race* r = race();
            if (r == nullptr)
                continue;
            stages.push_back(r->m_loadStage);
            if (!r->IsLoading())
                break;
        }
        return stages;
    }

    // The countdown's go: every chronometer starts and driving begins, with
    // the player's car driven by the AI.
    //
    // The race start first. This test's track has no extra scenes: the
    // start's cut-scene has nothing to play and ends on the frame that
    // shows the page; with the player's introductions already seen (no
    // tutorial), the countdown follows at once.
    void go()
    {
        game_test::passRaceStart(game, [this] { frame(); });
        if (HasFatalFailure())
            return;
        game->GetPlayer(0)->SetCarControlType(CONTROL_TYPE_AI);
        // The HUD shows 3, 2, 1 and go a second apart (four steps of 1000
        // ms); at the go the countdown page starts the chronometers on one
        // clock value and selects the driving page.
        int frames = 0;
        for (; frames < 400 && game->GetCurrentMenu() != MENU_RACE_NORMAL; ++frames)
        {
            EXPECT_FALSE(game->GetPlayer(0)->m_Chrono.IsRunning());
            frame();
        }
        ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_NORMAL);
        EXPECT_GE(frames * 33, 4000);
        EXPECT_LE(frames * 33, 4400); // a step ends on the first frame its timer is below 0
        const int start = game->GetPlayer(0)->m_Chrono.m_startClock;
        for (int i = 0; i < game->GetPlayerCount(); ++i)
        {
            EXPECT_TRUE(game->GetPlayer(i)->m_Chrono.IsRunning()) << i;
            EXPECT_EQ(game->GetPlayer(i)->m_Chrono.m_startClock, start) << i;
        }
    }
};

TEST_F(RaceState, LoadsInSixteenStagesAndRacesSixCarsToTheWinOrLosePage)
{
    const std::vector<int> stages = enterAndLoad();
    GS_Race* r = race();
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(r->IsLoading());
    EXPECT_FALSE(Loading::IsLoading());
    // One stage per frame: textures and cars take a frame each, stages 11
    // and 12 share one, stage 15 ends in the render of the frame that ran 14.
    ASSERT_GE(stages.size(), 14u);
    for (std::size_t i = 1; i < stages.size(); ++i)
    {
        const int step = stages[i] - stages[i - 1];
        EXPECT_TRUE(step == 0 || step == 1 || ((stages[i - 1] == 11 || stages[i - 1] == 14) && step == 2)) << i;
    }
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 11), 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 12), 0);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 13), 1);
    EXPECT_EQ(std::count(stages.begin(), stages.end(), 15), 0);
    EXPECT_EQ(stages.back(), GS_Race::LOAD_STAGE_DONE);

    RaceTrackScene* scene = r->GetRaceScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(game->GetScene(), scene);
    ASSERT_EQ(game->GetPlayerCount(), 6);
    ASSERT_NE(scene->m_camera, nullptr);
    // The grid: car i on start line 5 - i, standing on its first point.
    for (int i = 0; i < 6; ++i)
    {
        RaceCar* car = game->GetPlayer(i);
        const int slot = 5 - i;
        EXPECT_EQ(car->m_StartSlot, slot);
        const float x = 6000.0f + (slot % 2 == 0 ? -200.0f : 200.0f);
        const float z = -600.0f * static_cast<float>(slot / 2 + 1);
        EXPECT_NEAR(car->m_position.x, x, 1.0f) << i;
        EXPECT_NEAR(car->m_position.z, z, 1.0f) << i;
        EXPECT_EQ(car->m_currentLap, 0);
        EXPECT_FALSE(car->m_Chrono.IsRunning());
    }

    go();
    // Some driving, then the pause menu: the race time stands still while
    // the clock runs on.
    for (int i = 0; i < 60; ++i)
        frame();
    RaceCar* player = game->GetPlayer(0);
    app->m_requestPauseMenu = true;
    frame();
    EXPECT_EQ(r->m_igmState, 1);
    EXPECT_TRUE(r->m_paused);
    EXPECT_TRUE(scene->m_paused);
    const int raceTime = player->m_Chrono.GetElapsedRaceTime();
    const int clockTime = player->m_Chrono.GetElapsedClockTime();
    const travik::core::vector3df where = player->m_position;
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_EQ(player->m_Chrono.GetElapsedRaceTime(), raceTime);
    EXPECT_EQ(player->m_Chrono.GetElapsedClockTime(), clockTime + 30 * 33);
    EXPECT_EQ(player->m_position, where);
    // Restart: the fade goes black, the race goes back to the track preview
    // with every car on the grid and the chronometers cleared.
    r->IGMExecuteButton(GS_Race::BTN_RESTART);
    EXPECT_TRUE(r->m_restartRequested);
    for (int i = 0; i < 200 && game->GetCurrentMenu() != MENU_RACE_TRACK_PREVIEW; ++i)
        frame();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_TRACK_PREVIEW);
    EXPECT_FALSE(r->m_restartRequested);
    EXPECT_FALSE(r->m_paused);
    EXPECT_EQ(player->m_Chrono.GetElapsedRaceTime(), 0);
    EXPECT_EQ(player->m_currentLap, 0);
    EXPECT_NEAR(player->m_position.z, -1800.0f, 1.0f);

    // The race again, to its end.
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    const PlayerProfile before = *profile;
    go();
    int frames = 0;
    // Takedowns and crashes show their pages on the way; the race runs on
    // through them.
    std::vector<int> menus;
    for (; frames < 30000 && !r->m_raceEnded; ++frames)
    {
        frame();
        if (menus.empty() || menus.back() != game->GetCurrentMenu())
            menus.push_back(game->GetCurrentMenu());
    }
    ASSERT_TRUE(r->m_raceEnded);
    for (int menu : menus)
        EXPECT_TRUE(menu >= MENU_RACE_NORMAL && menu <= MENU_RACE_LOSE) << menu;
    frame();
    const int rank = player->m_Rank;
    ASSERT_GE(rank, 1);
    EXPECT_EQ(game->GetCurrentMenu(), rank < 4 ? MENU_RACE_WIN : MENU_RACE_LOSE);
    EXPECT_EQ(game->m_raceWon, rank < 4);
    EXPECT_GT(player->m_currentLap, 1);
    EXPECT_FALSE(player->m_Chrono.IsRunning());
    // The first lap line after the start gives the race time so far; the
    // lap line of the finish gives the finish time.
    EXPECT_GT(player->m_Chrono.m_lapMark, 0);
    EXPECT_EQ(player->m_Chrono.m_lastLapTime, player->m_Chrono.m_lapMark);
    EXPECT_EQ(player->m_Chrono.m_lapStart, player->m_Chrono.m_lapMark);
    EXPECT_GE(player->m_Chrono.GetTotalRaceTime(), player->m_Chrono.m_lapMark);
    EXPECT_EQ(profile->m_racesDriven, before.m_racesDriven + 1);
    EXPECT_EQ(profile->m_firsts, before.m_firsts + (rank == 1 ? 1u : 0u));
    EXPECT_EQ(profile->m_seconds, before.m_seconds + (rank == 2 ? 1u : 0u));
    EXPECT_EQ(profile->m_thirds, before.m_thirds + (rank == 3 ? 1u : 0u));
    EXPECT_EQ(profile->m_winStreak, rank == 1 ? before.m_winStreak + 1 : 0u);
    // The statistics were saved: the profile file holds them.
    ProfileManager* profiles = game->GetProfileManager();
    std::ifstream file(profiles->GetRealSaveFilePath(profiles->GetCurrentProfile()), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    PlayerProfile saved;
    ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), ProfileManager::TableCounts(), saved));
    EXPECT_EQ(saved.m_racesDriven, before.m_racesDriven + 1);
    EXPECT_EQ(saved.m_winStreak, profile->m_winStreak);
}

// This test's track has none of the extra scenes. The race start and the
// countdown still name their cut-scene cameras to the script manager
// ("racestart_cam" with "racestart_anim" and no up node, then
// "countdown_cam", "countdown_anim", "UpVector"), with no animator; having
// nothing to play, each cut-scene ends on its first update: the race start
// goes on to the countdown (the introductions seen), and the countdown
// hands the camera to the race camera, which shows the player's car from
// behind while the grid waits. Before the go the cars run: the ranks are
// counted, and the player's car, on the last row, is fifth or sixth.
TEST_F(RaceState, WithoutItsExtraScenesTheOpeningCutScenesEndAtOnceBehindTheRaceCamera)
{
    enterAndLoad();
    ASSERT_NE(race(), nullptr);
    ASSERT_FALSE(race()->IsLoading());
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    profile->SetControlSchemeUsed(profile->GetControlTypeUsed());
    profile->SetPlayedRaceType(game->m_raceType);
    ScriptManager* scripts = ScriptManager::GetInstance();
    scripts->m_cutsceneAnimator = nullptr;
    game->SetCurrentMenu(MENU_RACE_START, false);
    frame();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_COUNTDOWN);
    EXPECT_EQ(scripts->m_cutsceneCamera, "racestart_cam");
    EXPECT_EQ(scripts->m_cutsceneAnimation, "racestart_anim");
    EXPECT_EQ(scripts->m_cutsceneTarget, "");
    frame();
    EXPECT_EQ(scripts->m_cutsceneCamera, "countdown_cam");
    EXPECT_EQ(scripts->m_cutsceneAnimation, "countdown_anim");
    EXPECT_EQ(scripts->m_cutsceneTarget, "UpVector");
    EXPECT_EQ(scripts->m_cutsceneAnimator, nullptr);
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_COUNTDOWN);
    const Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->m_type == CAM_TYPE_RACE || camera->m_type == CAM_TYPE_RACE_BLEND) << camera->m_type;
    const travik::scene::ICameraSceneNode* node = camera->GetCameraNode();
    ASSERT_NE(node, nullptr);
    const RaceCar* player = game->GetPlayer(0);
    // The grid faces +z: the camera stands behind the car, within the
    // race presets' reach (at most 600 back and 200 up).
    const travik::core::vector3df d = node->getAbsolutePosition() - player->m_position;
    EXPECT_LT(d.z, 0.0f);
    EXPECT_LT(d.getLength(), 700.0f);
    EXPECT_TRUE(player->m_Rank == 5 || player->m_Rank == 6) << player->m_Rank;
}

// A time attack runs against its first checkpoint time (30 s, the track
// record's first) from the go, before any checkpoint has set a deadline.
TEST_F(RaceState, ATimeAttackCountsDownToItsFirstCheckpointTimeFromTheGo)
{
    game->SetRaceType(RACE_TIME_ATTACK, -1);
    game->m_laps = 1;
    game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
    for (int i = 0; i < 60 && (race() == nullptr || race()->IsLoading()); ++i)
        frame();
    GS_Race* r = race();
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(r->IsLoading());
    go();
    for (int i = 0; i < 10; ++i)
        frame();
    RaceHudFrame hud;
    r->FillHudFrame(hud);
    EXPECT_EQ(hud.timeAttackDeadline, 30000);
    const int raceTime = game->GetPlayer(0)->m_Chrono.GetElapsedRaceTime();
    ASSERT_GT(raceTime, 0);
    char minutes[8];
    char seconds[8];
    char hundredths[8];
    EXPECT_EQ(RaceHud::GetRaceTypeTimeLeftText(hud, minutes, seconds, hundredths), 30000 - raceTime);
    // A new duel gap from the checkpoints reaches the HUD's four texts once.
    ASSERT_NE(r->GetLevelRace(), nullptr);
    CheckpointMessages& messages = r->GetLevelRace()->m_messages;
    messages.m_aheadTime = "+1.00";
    messages.m_aheadName = "Ahead";
    messages.m_behindTime = "-2.00";
    messages.m_behindName = "Behind";
    messages.m_newGap = true;
    RaceHudFrame next;
    r->FillHudFrame(next);
    EXPECT_TRUE(r->m_duelNewGap);
    EXPECT_FALSE(messages.m_newGap);
    EXPECT_EQ(r->m_timeTexts[0], "+1.00");
    EXPECT_EQ(r->m_timeTexts[1], "Ahead");
    EXPECT_EQ(r->m_timeTexts[2], "-2.00");
    EXPECT_EQ(r->m_timeTexts[3], "Behind");
}

} // namespace

namespace
{

// The race state entered as the quick race page enters it (the race type
// set, then the track preview selected), with one lap; run from the go with
// the player's car driven by the AI.
class RaceStateTypes : public RaceState
{
protected:
    // Enters and loads a race of the type (one lap unless given); false
    // when it did not load.
    bool enter(eRaceType type, int laps = 1)
    {
        game->SetRaceType(type, -1);
        game->m_laps = laps;
        game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
        for (int i = 0; i < 60 && (race() == nullptr || race()->IsLoading()); ++i)
            frame();
        return race() != nullptr && !race()->IsLoading();
    }
    // Frames until the end check reports the end (at most the given game
    // time); then one more, which shows the end page. The race time of the
    // scene's clock on each frame is kept.
    void runToTheEnd(int maxMs)
    {
        GS_Race* r = race();
        times.clear();
        for (int t = 0; t < maxMs && !r->m_raceEnded; t += 33)
        {
            frame();
            if (r->GetRaceScene() != nullptr)
                times.push_back(r->GetRaceScene()->m_chrono.GetElapsedRaceTime());
        }
        frame();
    }
    int menu() const { return game->GetCurrentMenu(); }

    std::vector<int> times;
};

class RaceTypeEnds : public RaceStateTypes, public ::testing::WithParamInterface<int>
{
};

// Each race type the menus offer, run through the race state from the go
// to its end page, ends by its own rule: laps for the normal race, the duel,
// the time attack and under pressure (or the player's lives), eliminations
// (or the player's out) for the last man standing, and the time limit of
// the race's own clock for beat them all, collector and drift (3 minutes,
// 3.5 and 3), whose HUD timer counts that clock down to 0:00.00 as the race
// ends.
TEST_P(RaceTypeEnds, ByItsOwnRuleOnItsEndPage)
{
    const auto type = static_cast<eRaceType>(GetParam());
    ASSERT_TRUE(enter(type));
    go();
    ASSERT_FALSE(HasFatalFailure());
    GS_Race* r = race();
    RaceCar* player = game->GetPlayer(0);
    const int limit = 1000 * game->m_raceInfo.m_timeLimit;
    const bool timed = type == RACE_BEAT_THEM_ALL || type == RACE_COLLECTOR || type == RACE_DRIFT;
    if (timed)
    {
        ASSERT_GT(limit, 0);
        // Three seconds in, the HUD shows the time left on the race's clock.
        for (int t = 0; t < 3000; t += 33)
            frame();
        RaceHudFrame hud;
        r->FillHudFrame(hud);
        char minutes[16];
        char seconds[16];
        char hundredths[16];
        const int left = RaceHud::GetRaceTypeTimeLeftText(hud, minutes, seconds, hundredths);
        EXPECT_GT(left, limit - 4000);
        EXPECT_LT(left, limit - 2000);
        EXPECT_NEAR(left, limit - r->GetRaceScene()->m_chrono.GetElapsedRaceTime(), 100);
    }
    runToTheEnd(timed || type == RACE_LAST_MAN_STANDING ? 240000 : 120000);
    ASSERT_TRUE(r->m_raceEnded) << "the race never ended";
    ASSERT_FALSE(times.empty());
    const int rank = player->m_Rank;
    const bool lapsDone = player->m_currentLap > game->m_laps;
    bool won = false;
    switch (type)
    {
    case RACE_NORMAL:
        EXPECT_TRUE(lapsDone);
        won = rank < 4;
        break;
    case RACE_DUEL:
        EXPECT_TRUE(lapsDone);
        won = rank == 1;
        break;
    case RACE_TIME_ATTACK:
    {
        EXPECT_TRUE(lapsDone);
        const std::int64_t t = player->m_Chrono.GetElapsedRaceTime();
        won = t < GS_Race::TimeAttackLimit(game->m_raceInfo.m_checkPointTimes, game->m_laps, false);
        break;
    }
    case RACE_UNDER_PRESSURE:
        EXPECT_TRUE(lapsDone || player->IsOutOfLives());
        won = lapsDone && !player->IsOutOfLives();
        break;
    case RACE_LAST_MAN_STANDING:
        // Four eliminations at 60, 105, 150 and 180 s, the end at 210 s.
        EXPECT_TRUE(player->IsOutOfLives() || r->m_eliminations > 4);
        if (!player->IsOutOfLives())
            EXPECT_GE(times.back(), 210000);
        won = rank < 4;
        break;
    default:
        // The first frame past the limit ends the race; the one before did
        // not.
        ASSERT_GE(times.size(), 2u);
        EXPECT_GT(times.back(), limit);
        EXPECT_LE(times[times.size() - 2], limit);
        if (type == RACE_BEAT_THEM_ALL)
            won = player->m_TakedownCount >= game->m_raceInfo.m_takedownTarget;
        else if (type == RACE_COLLECTOR)
            won = player->m_collectedItems >= game->m_raceInfo.m_collectorTarget;
        else
            won = player->m_TotalDrift >= static_cast<float>(game->m_raceInfo.m_driftTarget);
        break;
    }
    EXPECT_EQ(game->m_raceWon, won);
    EXPECT_EQ(menu(), won ? MENU_RACE_WIN : MENU_RACE_LOSE);
    // Every chronometer stopped with the end.
    EXPECT_FALSE(player->m_Chrono.IsRunning());
    EXPECT_FALSE(r->GetRaceScene()->m_chrono.IsRunning());
}

std::string raceTypeName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[10] = {
        "Normal",      "LastManStanding", "TimeAttack", "Duel",      "UnderPressure",
        "BeatThemAll", "Type6",           "Type7",      "Collector", "Drift"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryRaceType, RaceTypeEnds,
                         ::testing::Values(RACE_NORMAL, RACE_LAST_MAN_STANDING, RACE_TIME_ATTACK, RACE_DUEL,
                                           RACE_UNDER_PRESSURE, RACE_BEAT_THEM_ALL, RACE_COLLECTOR,
                                           RACE_DRIFT),
                         raceTypeName);

// A beat-them-all race in which the player's car takes five opponents down,
// jumps and drifts: the HUD, the trophies won while driving (five
// takedowns), the race's end (won: three were needed), the profile's record
// and the trophies of the finished race all see what the car did.
TEST_F(RaceStateTypes, TheTakedownsJumpsAndDriftsOfTheRaceAreWhatEveryPageShows)
{
    ASSERT_TRUE(enter(RACE_BEAT_THEM_ALL));
    go();
    ASSERT_FALSE(HasFatalFailure());
    GS_Race* r = race();
    RaceCar* player = game->GetPlayer(0);
    PlayerProfile* profile = game->GetCurrentProfile();
    const std::uint32_t before = profile->m_mostTakedowns;
    for (int i = 0; i < 30; ++i)
        frame();
    // The player's own driving: the drift counts under the player's
    // control only.
    player->SetCarControlType(CONTROL_TYPE_PLAYER);
    race_test::jump(player, 45.0f);
    race_test::drift(player, 12.5f);
    player->SetCarControlType(CONTROL_TYPE_AI);
    for (int i = 1; i <= 5; ++i)
    {
        race_test::takeDown(player, game->GetPlayer(i));
        // The takedown page, then driving again.
        for (int k = 0; k < 200 && menu() != MENU_RACE_NORMAL; ++k)
            frame();
        frame();
    }
    ASSERT_EQ(menu(), MENU_RACE_NORMAL);
    EXPECT_EQ(player->m_TakedownCount, 5);
    // The HUD's takedown panel: 5 of the 3 needed.
    RaceHudFrame hud;
    r->FillHudFrame(hud);
    EXPECT_EQ(hud.takedowns, 5);
    EXPECT_EQ(hud.takedownObjective, 3);
    EXPECT_EQ(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_current_takedown), 5.0);
    EXPECT_NEAR(hud.driftScore, 12.5f, 0.01f);
    // Trophy 5 (five takedowns in a race) is won while driving.
    const TrophyManager* trophies = TrophyManager::GetInstance();
    EXPECT_EQ(trophies->m_takedowns, 5);
    EXPECT_NE(std::find(trophies->m_newTrophies.begin(), trophies->m_newTrophies.end(), 5),
              trophies->m_newTrophies.end());
    // The rest of the race: the AI driving the player's car may take more
    // opponents down and jump again; every book reads the same counts.
    runToTheEnd(200000);
    ASSERT_TRUE(r->m_raceEnded);
    const int takedowns = player->m_TakedownCount;
    EXPECT_GE(takedowns, 5);
    EXPECT_TRUE(game->m_raceWon);
    EXPECT_EQ(menu(), MENU_RACE_WIN);
    EXPECT_EQ(profile->m_mostTakedowns, std::max(before, static_cast<std::uint32_t>(takedowns)));
    EXPECT_EQ(trophies->m_takedowns, takedowns);
    EXPECT_GE(trophies->m_jumpTotal, 45.0f - 0.01f);
    EXPECT_EQ(trophies->m_jumpTotal, player->m_TotalJump);
    EXPECT_NEAR(trophies->m_driftTotal, 12.5f, 0.01f);
    EXPECT_EQ(trophies->m_driftTotal, player->m_TotalDrift);
}

// A career time attack of two laps: its event holds three checkpoint times
// per lap counted from the go (as its checkpoints read them), the last one
// the finish. The player's car, driven by the AI, takes about 145 s for the
// two laps of this track.
class CareerTimeAttack : public RaceStateTypes
{
protected:
    // Loads the career's one time-attack event: two laps, no opponents,
    // the six checkpoint times evenly up to the finish (s).
    void loadEvent(int finish)
    {
        const std::string times = std::to_string(finish / 6) + ", " + std::to_string(finish / 3) + ", " +
                                  std::to_string(finish / 2) + ", " + std::to_string(2 * finish / 3) + ", " +
                                  std::to_string(5 * finish / 6) + ", " + std::to_string(finish);
        ASSERT_TRUE(game_test::runPackWriter(
            "sys.path.insert(0, os.path.join(os.path.dirname(p.__file__), '..', 'career'))\n"
            "import careerwriter as c\n"
            "put('race_events.bin', c.event_file([c.event(4, state=2, race_type=2, params=(2, 0, " +
                times + "), stars=(1, 5, 10))]))",
            "write_race_packs.py"));
        std::ifstream file(m_gAppPath + "race_events.bin", std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        file.close();
        std::filesystem::remove(m_gAppPath + "race_events.bin");
        ASSERT_TRUE(EventManager::GetInstance()->Load(bytes.data(), bytes.size()));
    }
    // The event's race from the go to its end page; the player's time.
    int race(int finish)
    {
        loadEvent(finish);
        if (HasFatalFailure())
            return -1;
        game->SetRaceType(RACE_TIME_ATTACK, 0);
        game->m_currentEventId = 4;
        game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
        for (int i = 0; i < 60 && (RaceState::race() == nullptr || RaceState::race()->IsLoading()); ++i)
            frame();
        EXPECT_EQ(game->m_laps, 2);
        go();
        if (HasFatalFailure())
            return -1;
        // The event's six times, counted from the go.
        EXPECT_EQ(game->m_raceInfo.m_checkPointTimes.size(), 6u);
        runToTheEnd(300000);
        EXPECT_TRUE(RaceState::race()->m_raceEnded);
        return game->GetPlayer(0)->m_Chrono.GetElapsedRaceTime();
    }
};

TEST_F(CareerTimeAttack, OverItsFinishTimeTheRaceIsLostUnderItWon)
{
    // A finish of 100 s: the two laps take longer (and less than twice
    // 100 s, the limit the laps would have multiplied it to).
    const int slow = race(100);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(slow, 100000);
    EXPECT_LT(slow, 200000);
    EXPECT_FALSE(game->m_raceWon);
    EXPECT_EQ(menu(), MENU_RACE_LOSE);
    EventManager* events = EventManager::GetInstance();
    EXPECT_EQ(events->GetEventStar(0), 0);
    // Back to the track preview for the same event with a finish of 180 s:
    // won, by the time under it.
    game->SetCurrentMenu(MENU_MAIN, false);
    for (int i = 0; i < 30 && RaceState::race() != nullptr; ++i)
        frame();
    const int fast = race(180);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(fast, 180000);
    EXPECT_TRUE(game->m_raceWon);
    EXPECT_EQ(menu(), MENU_RACE_WIN);
    EXPECT_EQ(game->m_timeAttackMargin, fast - 180000);
    EXPECT_GT(events->GetEventStar(0), 0);
}

// Money read from a profile file and paid by a level's cash bonuses stays
// within [-MONEY_MAX, MONEY_MAX]: a file holding 2,147,483,000 gives the
// maximum, a debt stays a debt, a race's prizes on top of the maximum keep
// it there; a cash bonus of 2^31 or -2^31 (as a level file may hold) takes
// the most a bonus may, never past a bound, and the race's cash books sum
// without overflow.
TEST_F(RaceStateTypes, MoneyStaysBetweenTheDebtAndTheMaximum)
{
    // The game started on a profile file holding that money.
    const auto startWithMoney = [&](std::int32_t money)
    {
        ProfileManager* profiles = game->GetProfileManager();
        PlayerProfile saved = *game->GetCurrentProfile();
        saved.m_money = money;
        const std::vector<std::uint8_t> bytes = ProfileManager::Serialize(saved);
        const std::string path = profiles->GetRealSaveFilePath(ProfileManager::PROFILE_PLAYER);
        Application::DestroyInstance();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        app = Application::s_pInstance;
        game = Game::s_pInstance;
        GameRandom::Seed(4321);
        const PlayerProfile* loaded = game != nullptr ? game->GetCurrentProfile() : nullptr;
        return loaded != nullptr ? loaded->m_money : -1;
    };
    EXPECT_EQ(startWithMoney(2147483000), MONEY_MAX);
    EXPECT_EQ(startWithMoney(-5), -5);
    ASSERT_EQ(startWithMoney(12630), 12630);
    PlayerProfile* profile = game->GetCurrentProfile();

    ASSERT_TRUE(enter(RACE_NORMAL));
    go();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 30; ++i)
        frame();
    GS_RaceLevelRace* level = race()->GetLevelRace();
    ASSERT_NE(level, nullptr);
    constexpr int kCashBonus = 26;
    ScriptManager* scripts = ScriptManager::GetInstance();
    const std::int32_t before = profile->m_money;
    level->FireScriptedEvent(kCashBonus, 0, 0.0f, -2147483648.0f);
    EXPECT_EQ(profile->m_money, before - MONEY_MAX);
    // A bonus is held to the maximum: the debt is paid back, no more.
    level->FireScriptedEvent(kCashBonus, 0, 0.0f, 2147483648.0f);
    EXPECT_EQ(profile->m_money, before);
    level->FireScriptedEvent(kCashBonus, 0, 0.0f, 2147483648.0f);
    EXPECT_EQ(profile->m_money, MONEY_MAX);
    for (int i = 0; i < 4; ++i)
        level->FireScriptedEvent(kCashBonus, 0, 0.0f, 2147483648.0f);
    EXPECT_EQ(profile->m_money, MONEY_MAX);
    EXPECT_GT(scripts->m_eventCash[kCashBonus], 0);
    level->FireScriptedEvent(kCashBonus, 0, 0.0f, std::numeric_limits<float>::quiet_NaN());
    level->FireScriptedEvent(kCashBonus, 0, 0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(profile->m_money, MONEY_MAX);
    // The race to its end: the place's prize on top of the maximum.
    runToTheEnd(120000);
    ASSERT_TRUE(race()->m_raceEnded);
    EXPECT_EQ(profile->m_money, MONEY_MAX);
    EXPECT_GE(profile->m_money, 0);
}

// A track whose files are missing (the track pack without its geometry,
// collision and guide lines) is refused while it loads: the loading screen
// says so, and the race goes back to the main menu.
TEST_F(RaceStateTypes, ATrackWhoseFilesAreMissingIsRefusedAndTheMenuComesBack)
{
    // Track 2 ("Bahamas"): its pack is written, its world is not.
    FlashDataBase::GetInstance()->WriteToDB<double>(FDB_trackID, 2);
    game->SetRaceType(RACE_NORMAL, -1);
    game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
    GS_Race* refused = nullptr;
    for (int i = 0; i < 30 && refused == nullptr; ++i)
    {
        frame();
        if (race() != nullptr && race()->IsTrackRefused())
            refused = race();
    }
    ASSERT_NE(refused, nullptr) << "the race of a track without its files was not refused";
    EXPECT_EQ(refused->GetRaceScene()->m_trackRoot, nullptr);
    EXPECT_EQ(game->GetPlayerCount(), 0) << "no car is built for it";
    // The loading movie's title says why (when the data set has the movie).
    if (flint::character* title = Loading::GetFlashFX().Find("loading_txt"))
    {
        const char* shown = Loading::GetFlashFX().GetText(title);
        EXPECT_EQ(std::string(shown != nullptr ? shown : ""), GS_Race::TrackRefusedText());
    }
    // The message stays for its time, then the main menu.
    int frames = 0;
    for (; frames < 400 && race() != nullptr; ++frames)
        frame();
    EXPECT_EQ(race(), nullptr);
    EXPECT_EQ(menu(), MENU_MAIN);
    EXPECT_GE(frames * 33, GS_Race::TRACK_REFUSED_MS - 100);
}

} // namespace
