// The race state entered from the state stack on a round track written by
// tools/packs/trackarchive.py (--circuit) and packwriter.py, with six cars
// from the writer's car packs: the sixteen loading stages one per frame, the
// grid, a race run to its end with a pause and a restart, and the win or
// lose page with the profile's statistics.
#include "RaceTestSupport.h"

#include "game/base/GameClock.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/camera/Camera.h"
#include "game/race/ScriptManager.h"
#include "game/race/GS_Race.h"
#include "game/race/GS_RaceHosts.h"
#include "game/race/RaceTrackScene.h"
#include "game/states/MenuData.h"
#include "game/states/StateStack.h"

#include "game/testing/RaceStart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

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

class RaceState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        race_test::removePacks();
        ASSERT_TRUE(race_test::runPackWriter(std::string(race_test::kRaceCars) + kWriteCircuit));
        GameClock::SetSource([this] { return m_now; });
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        app = Application::s_pInstance;
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        GameRandom::Seed(4321);
    }
    void TearDown() override
    {
        Application::DestroyInstance();
        GameClock::SetSource({});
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
    void frame(std::uint32_t elapsed = 33)
    {
        m_now += elapsed;
        const GS_Race* r = race();
        if (r == nullptr || r->IsLoading())
        {
            app->Update();
            return;
        }
        if (!game->GetStateStack()->DoStateChange())
            game->GameUpdate(static_cast<int>(elapsed));
    }

    // Selects the menu and lets the next frame carry it out.
    void select(int menu)
    {
        game->SetCurrentMenu(menu, false);
        frame();
        ASSERT_EQ(game->GetCurrentMenu(), menu);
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

    std::uint32_t m_now = 1000;
    Application* app = nullptr;
    Game* game = nullptr;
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
    ASSERT_EQ(game->GetCurrentMenu(), 27);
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
    EXPECT_EQ(game->GetCurrentMenu(), 27);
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
