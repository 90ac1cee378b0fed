// The race-opening pages on a race scene's cars, with a host that records
// what they ask of the race state, the sounds and the network.
#include "RaceTestSupport.h"

#include "game/camera/FadeEffect.h"
#include "game/car/CarControl.h"
#include "game/career/PlayerProfile.h"
#include "game/race/GP_RaceCountDown.h"
#include "game/race/GP_RaceStart.h"
#include "game/race/GP_RaceTrackPreview.h"
#include "game/race/RacePageHost.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using race_test::RaceTest;

// Stands in for the race behind the pages. Calls that ask for something are recorded, and the
// queries answer from plain fields that a test sets between updates. The pages run against real
// cars, taken from the scene.
class RecordingHost : public RacePageHost
{
public:
    explicit RecordingHost(TrackSceneRace& race) : race(race) {}
    bool IsRaceState() const override { return true; }
    FadeEffect* GetFade() override { return &fade; }
    void SetGamePause(bool pause, bool silent) override { pauses.emplace_back(pause, silent); }
    void SetCurrentMenu(int menu, bool force) override { menus.emplace_back(menu, force); }
    std::uint32_t GetPadMask(eGamePadActions) const override { return pad; }
    int GetCarCount() const override { return static_cast<int>(race.m_cars.size()); }
    // An index past the last car gives null instead of reading beyond the vector.
    RaceCar* GetCar(int i) const override { return i < GetCarCount() ? race.m_cars[static_cast<std::size_t>(i)] : nullptr; }
    bool IsNetworkGame() const override { return network; }
    int GetRaceType() const override { return raceType; }
    int GetNumberOfOpponents() const override { return opponents; }
    // The clock moves on with each call, so two reads never give the same value. Code that must
    // share one time has to read it once and pass it on.
    int GetGameTime() const override { return ++time; }
    void ResetCamera() override { ++cameraResets; }
    bool CameraScriptFinished() const override { return scriptDone; }
    void BlendIntoRaceCamera(int preset) override { blendPreset = preset; }
    int Play2D(int id) override
    {
        // 2D and 3D sounds go into the same list, so played.back() is the latest sound of either
        // kind.
        played.push_back(id);
        return 0;
    }
    void Play3D(int id, const travik::core::vector3df&) override { played.push_back(id); }
    bool IsSoundPlaying(int, int) override { return voicePlaying; }
    void StopSound(int id, int fade, int) override { stopped.emplace_back(id, fade); }
    // Only the name decides; the event's type plays no part here.
    bool IsSkipButton(const ZavovoZO::Event& event) const override { return std::string(event.name) == "btn_skip"; }
    bool HasHudMovie() const override { return true; }
    void SetHudVisible(const char* path, bool visible) override { visibility[path] = visible; }
    void SetHudText(const char* path, const char* text) override { texts[path] = text; }
    bool AllPlayersLoaded() const override { return loaded; }
    void SendSkipTrackPreview() override { ++skipMessages; }
    void RaiseConnectionLost() override { ++connectionLost; }
    void StartChronometer(RaceCar* car, int t) override { starts[car] = t; }
    void StartSceneChronometer(int t) override { sceneStart = t; }

    // A reference, not a copy: the scene has to outlive the host.
    TrackSceneRace& race;
    FadeEffect fade;
    std::vector<std::pair<bool, bool>> pauses;
    std::vector<std::pair<int, bool>> menus;
    std::uint32_t pad = 0;
    bool network = false;
    int raceType = 0;
    int opponents = 5;
    mutable int time = 5000;
    int cameraResets = 0;
    bool scriptDone = false;
    int blendPreset = -1;
    std::vector<int> played;
    // Pairs of sound id and fade-out time; the third argument of StopSound is dropped.
    std::vector<std::pair<int, int>> stopped;
    bool voicePlaying = true;
    std::map<std::string, bool> visibility;
    std::map<std::string, std::string> texts;
    bool loaded = false;
    int skipMessages = 0;
    int connectionLost = 0;
    // Keyed by car, so a car started twice would keep only its last time.
    std::map<RaceCar*, int> starts;
    // -1 means not started. The clock counts up from 5000, so a real start cannot be mistaken for
    // it.
    int sceneStart = -1;
};

class RaceOpening : public RaceTest
{
protected:
    void SetUp() override
    {
        start("for i in range(4): car(i, 1)");
        load(4);
        host = std::make_unique<RecordingHost>(*scene);
        // The pages find their host through this installed pointer, so it has to be in place
        // before a test runs any page.
        RacePageHost::Install(host.get());
        profile = Game::s_pInstance->GetCurrentProfile();
    }
    void TearDown() override
    {
        // The pointer is cleared before the host is destroyed, so that it never dangles. The host
        // goes before the base teardown because it refers to the scene.
        RacePageHost::Install(nullptr);
        host.reset();
        RaceTest::TearDown();
    }
    // Builds a HUD event. Type 2 is the default for button presses; the tutorial test passes 6 for
    // a release.
    ZavovoZO::Event click(const char* name, int type = 2)
    {
        ZavovoZO::Event event;
        event.name = name;
        event.type = type;
        return event;
    }
    std::unique_ptr<RecordingHost> host;
    PlayerProfile* profile = nullptr;
};

TEST_F(RaceOpening, OfflineThePreviewEndsWhenTheScriptAndTheVoiceAreDone)
{
    struct
    {
        // The last column is true only where the script has finished and the voice has stopped;
        // either one alone keeps the preview running.
        bool script, voice, ends;
    } cases[] = {{false, true, false}, {true, true, false}, {false, false, false}, {true, false, true}};
    for (const auto& c : cases)
    {
        // A race type whose line the profile has not heard yet.
        ++host->raceType;
        GP_RaceTrackPreview preview;
        preview.ExecuteGPInit();
        host->scriptDone = c.script;
        host->voicePlaying = c.voice;
        preview.ExecuteGPPostUpdateScene(16);
        EXPECT_EQ(preview.m_ended, c.ends) << c.script << c.voice;
        EXPECT_TRUE(host->m_touchToSkip);
    }
    // The ended preview faded to black selects the race start.
    EXPECT_EQ(host->fade.m_state, FadeEffect::FADE_DARKENING);
    EXPECT_EQ(host->fade.m_fadeTime, 1000);
    EXPECT_EQ(host->fade.m_holdTime, 250);
    host->menus.clear();
    GP_RaceTrackPreview preview;
    preview.ExecuteGPInit();
    // Ending the preview only starts the fade. The next page is selected by a later update, once
    // the screen is black, so the update straight after this call must leave the menu list empty.
    preview.EndTrackPreview(true);
    preview.ExecuteGPPostUpdateScene(16);
    EXPECT_TRUE(host->menus.empty());
    // The black state is set by hand, since nothing in this test advances the fade.
    host->fade.m_state = FadeEffect::FADE_BLACK;
    preview.ExecuteGPPostUpdateScene(16);
    ASSERT_EQ(host->menus.size(), 1u);
    EXPECT_EQ(host->menus[0], std::make_pair(26, true));
}

TEST_F(RaceOpening, TheSkipButtonOrTheAcceleratorAloneEndThePreviewAtOnce)
{
    GP_RaceTrackPreview preview;
    preview.ExecuteGPInit();
    preview.ExecuteGPPostUpdateScene(16);
    ZavovoZO::Event other = click("btn_other");
    preview.ExecuteFlashEventRace(other, nullptr);
    // While m_igmState is not 0 the skip button is ignored. The same event ends the preview as
    // soon as the state is back at 0.
    host->m_igmState = 1;
    ZavovoZO::Event skip = click("btn_skip");
    preview.ExecuteFlashEventRace(skip, nullptr);
    EXPECT_FALSE(preview.m_ended);
    host->m_igmState = 0;
    preview.ExecuteFlashEventRace(skip, nullptr);
    EXPECT_TRUE(preview.m_ended);
    EXPECT_FALSE(host->m_touchToSkip);
    EXPECT_EQ(host->played.back(), 616);
    EXPECT_EQ(host->fade.m_fadeTime, 1000);
    // The announcer line fades out over a second.
    ASSERT_FALSE(host->stopped.empty());
    EXPECT_EQ(host->stopped.back().second, 1000);

    // The mask must be exactly 1. With 3 the accelerator is pressed along with another action, and
    // the preview goes on.
    for (auto [mask, ends] : {std::pair{3u, false}, std::pair{1u, true}})
    {
        GP_RaceTrackPreview pad;
        pad.ExecuteGPInit();
        host->pad = mask;
        pad.ExecuteGamePad(GAMEPAD_PRESSED, 0);
        EXPECT_EQ(pad.m_ended, ends) << mask;
    }
}

TEST_F(RaceOpening, OnlineThePreviewEndsForEveryoneOnceAllHaveLoaded)
{
    host->network = true;
    GP_RaceTrackPreview preview;
    EXPECT_TRUE(preview.ExecuteGPAllwaysReset());
    preview.ExecuteGPInit();
    preview.ExecuteGPPostUpdateScene(16);
    EXPECT_FALSE(host->m_touchToSkip);
    host->pad = 1;
    preview.ExecuteGamePad(GAMEPAD_PRESSED, 0);
    // The skip flag is forced on to show that an online preview refuses the button by itself, not
    // merely because the prompt is hidden. The accelerator, the finished script and the silent
    // voice do not end it either.
    host->m_touchToSkip = true;
    ZavovoZO::Event skip = click("btn_skip");
    preview.ExecuteFlashEventRace(skip, nullptr);
    host->scriptDone = true;
    host->voicePlaying = false;
    preview.ExecuteGPPostUpdateScene(16);
    EXPECT_FALSE(preview.m_ended);
    EXPECT_EQ(host->skipMessages, 0);
    // A minute of waiting raises the connection-lost request.
    for (int t = 0; t < 59000; t += 1000) // 32 ms waited already
        preview.ExecuteGPPostUpdateScene(1000);
    EXPECT_EQ(host->connectionLost, 0);
    // The wait stands at 59,032 ms before this update and at 60,032 after it, which is the first
    // time it passes a minute.
    preview.ExecuteGPPostUpdateScene(1000);
    EXPECT_EQ(host->connectionLost, 1);
    host->loaded = true;
    // Loading can still complete after the connection-lost request, and the preview then ends
    // normally. Two updates run but only one skip message is counted, so the end is not sent
    // again.
    preview.ExecuteGPPostUpdateScene(16);
    preview.ExecuteGPPostUpdateScene(16);
    EXPECT_TRUE(preview.m_ended);
    EXPECT_EQ(host->skipMessages, 1);
    // A skip received from another device ends it without sending.
    GP_RaceTrackPreview received;
    received.ExecuteGPInit();
    // The return value tells whether this call ended the preview: true the first time, false once
    // it has ended. The argument false keeps a received skip from being sent back out.
    EXPECT_TRUE(received.EndTrackPreview(false));
    EXPECT_EQ(host->skipMessages, 1);
    EXPECT_FALSE(received.EndTrackPreview(false));
}

TEST_F(RaceOpening, TheRaceTypesLinePlaysOnceThenTheTracksOwn)
{
    ASSERT_NE(profile, nullptr);
    // Pairs of race type and voice id. The ids are not simply 90 plus the type: 5 gives 95, but 8
    // gives 96.
    const int expected[][2] = {{0, 90}, {3, 93}, {5, 95}, {8, 96}, {9, 97}};
    for (const auto& e : expected)
        EXPECT_EQ(GP_RaceTrackPreview::IntroVoice(e[0]), e[1]);
    host->raceType = 5;
    GP_RaceTrackPreview preview;
    preview.ExecuteGPInit();
    EXPECT_EQ(preview.m_voiceId, 95);
    EXPECT_EQ(host->played.back(), 95);
    EXPECT_TRUE(profile->PlayedVFX(95));
    // The profile marks the line as heard during the first init, not when it finishes playing, so
    // a second init in the same race type already picks another one.
    preview.ExecuteGPInit();
    EXPECT_NE(preview.m_voiceId, 95);
}

TEST_F(RaceOpening, ThePreviewHandsTheCarsToTheAIAndGivesThemBack)
{
    // Placing a car on the grid resets it, control type included: offline
    // every opponent is the AI's again, whatever it was before.
    scene->m_cars[2]->SetCarControlType(CONTROL_TYPE_NETWORK);
    GP_RaceTrackPreview preview;
    preview.ExecuteGPInit();
    for (RaceCar* car : scene->m_cars)
    {
        EXPECT_EQ(car->m_controlType, CONTROL_TYPE_AI);
        // During the preview the AI controls the player's car as well, yet that car is the only
        // active one.
        EXPECT_EQ(car->IsActive(), car->IsPlayerCar());
    }
    // Closing returns car 0 to the player but leaves the opponents inactive. The countdown's test
    // expects every car active after its own init.
    preview.ExecuteGPClose();
    EXPECT_EQ(scene->m_cars[0]->m_controlType, CONTROL_TYPE_PLAYER);
    EXPECT_EQ(scene->m_cars[1]->m_controlType, CONTROL_TYPE_AI);
    EXPECT_EQ(scene->m_cars[2]->m_controlType, CONTROL_TYPE_AI);
    EXPECT_FALSE(scene->m_cars[1]->IsActive());
}

TEST_F(RaceOpening, TutorialMessagesByProfileFlags)
{
    using Ids = std::vector<int>;
    // The flags say whether the control scheme and the race type are already known. An unknown
    // scheme adds four strings and an unknown race type two, so this case gives six, scheme first,
    // and the last case, with both known, gives none.
    EXPECT_EQ(TutorialStringIds(2, false, 5, false), (Ids{0xB002A, 0xB002B, 0xB002C, 0xB002D, 0xB003A, 0xB003B}));
    EXPECT_EQ(TutorialStringIds(0, true, 0, false), (Ids{0xB0034, 0xB0035}));
    EXPECT_EQ(TutorialStringIds(3, false, 2, true), (Ids{0xB002E, 0xB002F, 0xB0030, 0xB0031}));
    EXPECT_EQ(TutorialStringIds(1, true, 6, false), (Ids{0xB0034, 0xB0035})); // no row of its own
    EXPECT_EQ(TutorialStringIds(1, true, 8, false), (Ids{0xB0040, 0xB0041}));
    EXPECT_TRUE(TutorialStringIds(0, true, 3, true).empty());
}

TEST_F(RaceOpening, AFirstRaceShowsThreeMessagesUnderASilentPauseThenTheCountdown)
{
    ASSERT_NE(profile, nullptr);
    profile->SetControlTypeUsed(2);
    host->raceType = 5;
    // Both flags must still be unset, or fewer strings would be shown and the counts below would
    // not hold.
    ASSERT_FALSE(profile->ControlSchemeUsed(2));
    ASSERT_FALSE(profile->PlayedRaceType(5));
    GP_RaceStart start;
    start.ExecuteGPInit();
    EXPECT_TRUE(host->m_touchToSkip);
    // The end of the camera animation, not the init, opens the tutorial. The pause is requested
    // through a host flag, so the SetGamePause call recorded later is the one that lifts it.
    start.ExecuteOnCamAnimEnd();
    EXPECT_TRUE(host->m_silentPauseRequested);
    EXPECT_TRUE(start.m_tutorialShown);
    // Two strings make one message, so six strings take three releases to get through.
    EXPECT_EQ(start.m_tutorialTexts.size(), 6u);
    EXPECT_TRUE(host->visibility["menu_Tutorial"]);
    EXPECT_FALSE(host->visibility["menu_Tutorial.txt_control_btn10"]);
    EXPECT_TRUE(host->menus.empty());
    // A second cut-scene end (a skip after the camera ended) does nothing.
    start.ExecuteOnCamAnimEnd();
    EXPECT_EQ(start.m_messageIndex, 0);
    // Two releases of the accelerator, then one on the HUD.
    host->pad = 1;
    start.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    start.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    EXPECT_EQ(start.m_messageIndex, 2);
    EXPECT_TRUE(host->menus.empty());
    // On the HUD a release counts wherever it lands, so the name does not matter. This third one
    // passes the last message, lifts the pause silently and selects menu 27.
    ZavovoZO::Event release = click("anything", 6);
    start.ExecuteFlashEventRace(release, nullptr);
    ASSERT_EQ(host->menus.size(), 1u);
    EXPECT_EQ(host->menus[0], std::make_pair(27, true));
    ASSERT_EQ(host->pauses.size(), 1u);
    EXPECT_EQ(host->pauses[0], std::make_pair(false, true));
    EXPECT_EQ(std::count(host->played.begin(), host->played.end(), 616), 3);
    start.ExecuteGPClose();
    EXPECT_FALSE(host->visibility["menu_Tutorial"]);

    // The countdown records the flags: the next race goes straight on.
    GP_RaceCountDown countdown;
    // The flags are recorded here and not by the start page, so a race left before its countdown
    // would show the tutorial again.
    countdown.ExecuteGPInit();
    EXPECT_TRUE(profile->ControlSchemeUsed(2));
    EXPECT_TRUE(profile->PlayedRaceType(5));
    host->menus.clear();
    GP_RaceStart again;
    again.ExecuteGPInit();
    again.ExecuteOnCamAnimEnd();
    EXPECT_FALSE(again.m_tutorialShown);
    ASSERT_EQ(host->menus.size(), 1u);
    EXPECT_EQ(host->menus[0].first, 27);
}

TEST_F(RaceOpening, RevSoundsByOpponentsAndVehicle)
{
    // Rows are opponents, vehicle and sound. They fit a base per vehicle plus the opponents capped
    // at two: vehicle 6 starts at 20, so five opponents give 20 + 2 = 22, and vehicle 4 with one
    // opponent gives 23 + 1 = 24.
    const int table[][3] = {{5, 6, 22}, {1, 4, 24}, {0, 0, 17}, {2, 0, 19}, {0, 6, 20}, {1, 1, 18}, {3, 4, 25}};
    for (const auto& row : table)
        EXPECT_EQ(GP_RaceCountDown::RevSound(row[0], row[1]), row[2]) << row[0] << " " << row[1];
}

TEST_F(RaceOpening, TheGoStartsEveryChronometerOnOneClockValue)
{
    for (int raceType : {0, 1, 5, 8, 9})
    {
        host->raceType = raceType;
        // The host lives through all five race types, so its records are emptied before each one;
        // otherwise a start left from the previous type could pass for a new one.
        host->starts.clear();
        host->sceneStart = -1;
        host->menus.clear();
        GP_RaceCountDown countdown;
        countdown.ExecuteGPInit();
        EXPECT_EQ(host->m_countdownStep, 5);
        EXPECT_EQ(host->m_countdownTimer, 1000);
        for (RaceCar* car : scene->m_cars)
        {
            ASSERT_NE(car->m_control, nullptr);
            EXPECT_EQ(car->m_control->m_inputAllowed, 0);
            EXPECT_TRUE(car->IsActive());
        }
        // Updates alone start nothing. The page waits for m_countdownGo and clears it on use, so
        // one go cannot start the race twice.
        countdown.ExecuteGPUpdate(16);
        EXPECT_TRUE(host->starts.empty());
        host->m_countdownGo = true;
        countdown.ExecuteGPUpdate(16);
        EXPECT_FALSE(host->m_countdownGo);
        ASSERT_EQ(host->starts.size(), 4u);
        // The set drops duplicates, so a size of one means that all four cars got the same time.
        // As the host's clock never repeats a value, a separate read for each car would leave four
        // entries.
        std::set<int> times;
        for (auto [car, t] : host->starts)
            times.insert(t);
        EXPECT_EQ(times.size(), 1u);
        // The scene's chronometer, the race's clock, starts with them in
        // every race type.
        EXPECT_EQ(host->sceneStart, *times.begin());
        ASSERT_EQ(host->menus.size(), 1u);
        EXPECT_EQ(host->menus[0], std::make_pair(28, false));
        // Input stays blocked until the page closes.
        for (RaceCar* car : scene->m_cars)
            EXPECT_EQ(car->m_control->m_inputAllowed, 0);
        // Closing the page is what gives input back. If it were skipped, the cars would stay
        // blocked after the go.
        countdown.ExecuteGPClose();
        for (RaceCar* car : scene->m_cars)
            EXPECT_EQ(car->m_control->m_inputAllowed, 1);
    }
    // The cut-scene's end blends into the race preset of camera mode 1 for
    // a car of kind 0.
    profile->SetCameraUsed(1);
    GP_RaceCountDown countdown;
    // This runs without an ExecuteGPInit first, so the blend must not rely on anything the init
    // sets up.
    countdown.ExecuteOnCamAnimEnd();
    EXPECT_EQ(host->blendPreset, 3);
}

TEST_F(RaceOpening, ANetworkCountdownRaisesConnectionLostEvery40Seconds)
{
    host->network = true;
    GP_RaceCountDown countdown;
    countdown.ExecuteGPInit();
    // Forty updates bring the wait to 40,000 ms, which is not yet enough; the next one raises the
    // request. The wait then restarts from 0, so a countdown that is still stuck asks again later.
    for (int t = 0; t < 40; ++t)
        countdown.ExecuteGPUpdate(1000);
    EXPECT_EQ(host->connectionLost, 0);
    countdown.ExecuteGPUpdate(1000);
    EXPECT_EQ(host->connectionLost, 1);
    EXPECT_EQ(countdown.m_waitTime, 0);
}

} // namespace
