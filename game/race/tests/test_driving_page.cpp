// The driving page over the HUD movie: touches of its buttons become
// presses and releases of the virtual pad, the wheel steers the player's
// car, and the nitro button spends the gauge in boosts on a 30 fps clock.
#include "HudTestSupport.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/camera/Camera.h"
#include "game/car/CarControl.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/race/GP_RaceNormal.h"
#include "game/race/TrackSceneRace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using hud_test::HudMovieTest;

// Gives the car a race to belong to without running one; it overrides nothing, so the car gets the
// base class's answers.
struct OfflineWorld : CarRaceWorld
{
};

// The race around the page, recording what the page asks of it.
struct TestHost : RaceDrivingHost
{
    RaceHud* GetHud() override { return hud; }
    int GetPlayerCount() const override { return 1; }
    RaceCar* GetPlayer(int index) const override { return index == 0 ? car : nullptr; }
    PlayerProfile* GetProfile() const override { return profile; }
    void SaveProfile() override { calls.push_back("save"); }
    Camera* GetCamera() const override { return nullptr; }
    // Rank and result go into one string, so a test can check both at once, as in "end 1 won".
    void ForceRaceEnd(int rank, bool won) override { calls.push_back("end " + std::to_string(rank) + (won ? " won" : " lost")); }
    void SetFerovinModeActivated(bool on, bool start) override
    {
        calls.push_back(std::string("ferovin ") + (on ? "on" : "off") + (start ? " start" : ""));
    }
    void SetTrafficEnabled(bool on) override { calls.push_back(on ? "traffic on" : "traffic off"); }
    bool IsOnline() const override { return online; }
    void SetMinimapShown(bool shown) override { minimap = shown; }
    bool IsSoundPlaying(int) const override { return soundPlaying; }
    // Only the sound's number is kept; the place it is played at is dropped.
    void PlaySound3D(int id, const travik::core::vector3df&) override { calls.push_back("sound " + std::to_string(id)); }
    int GetCurrentMenu() const override { return menu; }
    int GetTime() const override { return time; }
    void InvokeIGM(const char* method) override { calls.push_back(method); }
    int GetIGMState() const override { return igm; }

    RaceHud* hud = nullptr;
    RaceCar* car = nullptr;
    PlayerProfile* profile = nullptr;
    // The actions asked of the host, in order. Tests compare the whole list, so one extra or
    // misplaced call fails them, and a test that checks a later step clears it first.
    std::vector<std::string> calls;
    bool online = false;
    bool minimap = false;
    bool soundPlaying = false;
    // 28 stands for the driving page here: the tests put it back after naming another page with
    // 29, 30 or 32.
    int menu = 28;
    // Stands still unless a test advances it; page updates do not move it.
    int time = 100000;
    int igm = 0;
};

// Drives one page with no race running. event() hands the page a touch as the movie would,
// ExecuteGPUpdate() turns what the page remembers into pad presses, gauge drain and steering, and
// the tests then read the pad through padHeld(), the car, or the host's list of calls.
class DrivingPage : public HudMovieTest
{
protected:
    void SetUp() override
    {
        HudMovieTest::SetUp();
        // The boost bookkeeping is shared rather than held by a page, so a new page alone would
        // not clear it; burn time left by an earlier test would drain this test's gauge.
        GP_RaceNormal::Shared() = GP_RaceNormal::NitroShared();
        car = std::make_unique<RaceCar>(0, &world, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
        profile.Init(false);
        host.hud = &hud;
        host.car = car.get();
        host.profile = &profile;
        page = std::make_unique<GP_RaceNormal>(&host);
        // Starts with an empty pad, so that padHeld() reports just what the test itself pressed.
        game->ProcessGamePads();
        game->ClearAllGamePads();
    }
    void TearDown() override
    {
        // The page goes before the car, because it reaches the car through the host's plain
        // pointer.
        page.reset();
        car.reset();
        // The flag belongs to the game, not the page, and a test that ends in the middle of a
        // boost leaves it set.
        game->m_nitroDrive = 0;
        HudMovieTest::TearDown();
    }
    // Sends one touch event on a HUD character; touch is the finger's number, by which the page
    // tells who holds a button. The page must mark the event handled even when it ignores it, as
    // with the release by a finger that holds nothing.
    void event(int slot, int type, int touch)
    {
        ZavovoZO::Event e;
        e.character = hud.Get(slot);
        e.type = type;
        e.controller = touch;
        page->ExecuteFlashEventRace(e, nullptr);
        EXPECT_TRUE(e.handled);
    }
    // The pad as the car control reads it after the frame step.
    std::uint32_t padHeld()
    {
        // The pad changes its held state only on this step, so reading without it would give the
        // state of the step before.
        game->ProcessGamePads();
        return game->GetGamePadAction(GAMEPAD_HELD, 0);
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            page->ExecuteGPUpdate(33);
    }

    // Members are destroyed in reverse order, so the world declared first outlives the car that
    // points to it.
    OfflineWorld world;
    std::unique_ptr<RaceCar> car;
    PlayerProfile profile;
    TestHost host;
    std::unique_ptr<GP_RaceNormal> page;
};

TEST_F(DrivingPage, ButtonsFollowTheControlTypeAndTheFingerThatHoldsThem)
{
    // Control type 0: brake and nitro; the pedal accelerates.
    profile.SetControlTypeUsed(0);
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_PRESS, 1);
    event(RaceHud::HUD_PEDAL, GP_RaceNormal::EVENT_PRESS, 2);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(padHeld(), GP_RaceNormal::PAD_BRAKE | GP_RaceNormal::PAD_ACCELERATE);
    EXPECT_NE(log().find("btn_brake.halfScreen"), std::string::npos);
    // Another finger's release leaves the brake held; its own releases it.
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_RELEASE, 3);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(padHeld(), GP_RaceNormal::PAD_BRAKE | GP_RaceNormal::PAD_ACCELERATE);
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_RELEASE_OUTSIDE, 1);
    // Three events count as letting go: a release on the button, a release outside it, and the
    // finger rolling off it.
    event(RaceHud::HUD_PEDAL, GP_RaceNormal::EVENT_ROLL_OUT, 2);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(padHeld(), 0u);

    // Control type 3: the brake and nitro buttons steer left and right.
    profile.SetControlTypeUsed(3);
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_PRESS, 0);
    // There is no page update before this read: steering presses go to the pad straight from the
    // event, while the brake and the pedal above are read after an update.
    EXPECT_EQ(padHeld(), GP_RaceNormal::PAD_LEFT);
    // Sliding a finger onto a button works like pressing it.
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_DRAG_OVER, 1);
    EXPECT_EQ(padHeld(), GP_RaceNormal::PAD_LEFT | GP_RaceNormal::PAD_RIGHT);
    // Under this control type the two buttons must leave the brake and nitro flags alone, or
    // steering left would also brake.
    EXPECT_FALSE(page->m_brakePressed || page->m_nitroPressed);
    // The pedal brake and the second nitro button keep their own jobs.
    event(RaceHud::HUD_PEDAL_BRAKE, GP_RaceNormal::EVENT_PRESS, 2);
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_PRESS, 3);
    EXPECT_TRUE(page->m_brakePressed && page->m_nitroPressed);
    // Each release names the finger that made the press; with another number the button would stay
    // held.
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_RELEASE, 0);
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_RELEASE, 1);
    event(RaceHud::HUD_PEDAL_BRAKE, GP_RaceNormal::EVENT_RELEASE, 2);
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_RELEASE, 3);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(padHeld(), 0u);
    EXPECT_FALSE(page->m_nitroPressed);

    // Control type 2: the finger on the wheel cannot also brake or fire.
    profile.SetControlTypeUsed(2);
    event(RaceHud::HUD_WHEEL, GP_RaceNormal::EVENT_PRESS, 1);
    // Finger 1 still holds the wheel, so sliding over the brake and the nitro button must do
    // nothing. The same nitro button pressed by finger 2 works at once.
    event(RaceHud::HUD_PEDAL_BRAKE_RIGHT, GP_RaceNormal::EVENT_DRAG_OVER, 1);
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_DRAG_OVER, 1);
    EXPECT_FALSE(page->m_brakePressed);
    EXPECT_FALSE(page->m_nitroPressed);
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_PRESS, 2);
    EXPECT_TRUE(page->m_nitroPressed);
    EXPECT_EQ(page->m_nitroTouch, 2);
}

TEST_F(DrivingPage, ButtonsAlreadyHeldAreTakenOverOnEntry)
{
    profile.SetControlTypeUsed(3);
    // Fingers 0 and 2 were down before the page opened, so no press event will come for them;
    // ExecuteGPInit() has to find them in the movie's controllers.
    movie->GetController(0).state = 1;
    movie->GetController(0).pressed = hud.Get(RaceHud::HUD_BTN_BRAKE);
    movie->GetController(2).state = 1;
    movie->GetController(2).pressed = hud.Get(RaceHud::HUD_BTN_NITRO2);
    page->m_ferovinActive = true;
    page->ExecuteGPInit();
    EXPECT_EQ(padHeld(), GP_RaceNormal::PAD_LEFT);
    EXPECT_TRUE(page->m_nitroPressed);
    // The mode a takedown interrupted goes on at level 2.
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_LEVEL_3);
    // Going on with the mode is told apart from starting it: a fresh start is recorded as "ferovin
    // on start".
    EXPECT_EQ(host.calls, (std::vector<std::string>{"traffic on", "ferovin on"}));
    EXPECT_TRUE(host.minimap);
    movie->GetController(0).state = 0;
    movie->GetController(2).state = 0;
}

TEST_F(DrivingPage, TheWheelSteersFromWhereTheFingerIs)
{
    profile.SetControlTypeUsed(2);
    // With a scale of 1 the centre is the wheel's corner plus half its size: 100 + 50 = 150 across
    // and 400 + 50 = 450 down.
    page->m_wheelScaleX = page->m_wheelScaleY = 1.0f;
    page->SetWheelCenterFromHud();
    // The wheel lies at (100, 400) pixels, 100 pixels square, inside "hud".
    EXPECT_FLOAT_EQ(page->m_wheelCenterX, 150.0f);
    EXPECT_FLOAT_EQ(page->m_wheelCenterY, 450.0f);
    event(RaceHud::HUD_WHEEL, GP_RaceNormal::EVENT_PRESS, 1);
    // Steering is the sideways distance from the centre divided by the whole distance. For (180,
    // 490) that is 30 / sqrt(30*30 + 40*40) = 30 / 50 = 0.6, and for (250, 350) it is 100 / 141.42
    // = 0.7071. Whether the finger is above or below does not change the sign, and a finger on the
    // centre itself, where the distance is zero, must give 0.
    const struct
    {
        int x, y;
        float steering;
    } cases[] = {
        {150, 450, 0.0f},                        // on the centre
        {150, 100, 0.0f},                        // straight above
        {150, 700, 0.0f},                        // straight below
        {400, 450, 1.0f},                        // right, same height
        {0, 450, -1.0f},                         // left, same height
        {250, 350, 0.70710677f},                 // up and right at 45 degrees
        {180, 490, 0.6f},                        // a 3-4-5 triangle
    };
    for (const auto& c : cases)
    {
        page->ExecuteTouch(TOUCH_MOVE, c.x, c.y, 1);
        page->ExecuteGPUpdate(33);
        EXPECT_NEAR(car->m_wheelInput, c.steering, 1e-6f) << c.x << "," << c.y;
        // The input is the sine of the wheel's angle, so the drawn wheel turns by its arcsine: 0.6
        // gives about 0.6435 radians, and full lock is a quarter turn.
        EXPECT_NEAR(hud.Get(RaceHud::HUD_WHEEL)->get_matrix().get_rotation(), std::asin(c.steering), 1e-4f);
    }
    // Another finger moving leaves the wheel where it is.
    page->ExecuteTouch(TOUCH_MOVE, 0, 450, 3);
    page->ExecuteGPUpdate(33);
    EXPECT_NEAR(car->m_wheelInput, 0.6f, 1e-6f);
    // Sliding off the wheel keeps steering; lifting anywhere lets go.
    event(RaceHud::HUD_WHEEL, GP_RaceNormal::EVENT_DRAG_OUT, 1);
    page->ExecuteTouch(TOUCH_MOVE, 400, 450, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_NEAR(car->m_wheelInput, 1.0f, 1e-6f);
    // The finger is lifted over the nitro button, so the release arrives with that character. The
    // wheel must let go by the finger's number, not by the character named in the event.
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_RELEASE, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_FALSE(page->m_wheelHeld);
    EXPECT_EQ(car->m_wheelInput, 0.0f);
    EXPECT_NEAR(hud.Get(RaceHud::HUD_WHEEL)->get_matrix().get_rotation(), 0.0f, 1e-6f);
    // The wheel's position survived every turn.
    EXPECT_FLOAT_EQ(hud.Get(RaceHud::HUD_WHEEL)->get_matrix().m_[0][2], 2000.0f);
    // The matrix counts 20 units to the pixel: 8000 is the wheel's top edge at 400 pixels, as 2000
    // is its left edge at 100.
    EXPECT_FLOAT_EQ(hud.Get(RaceHud::HUD_WHEEL)->get_matrix().m_[1][2], 8000.0f);
}

TEST(WheelMaths, FactorsByScreenWidthAndTurnsKeepScaleAndPlace)
{
    // The listed widths have factors of their own, and 1024 and 1280 stretch only x. Widths
    // without an entry, here 800 and 0, fall back to 1.5 both ways.
    const struct
    {
        int width;
        float x, y;
    } cases[] = {{480, 2.39f, 2.39f}, {854, 1.29f, 1.29f}, {960, 1.19f, 1.19f}, {1024, 1.17f, 1.0f},
                 {1280, 1.15f, 1.0f}, {800, 1.5f, 1.5f},   {0, 1.5f, 1.5f}};
    for (const auto& c : cases)
    {
        // Both start at 0, which is no case's answer, so a factor left unwritten shows up.
        float x = 0, y = 0;
        GP_RaceNormal::WheelScaleForWidth(c.width, x, y);
        EXPECT_EQ(x, c.x) << c.width;
        EXPECT_EQ(y, c.y) << c.width;
    }
}

TEST_F(DrivingPage, RotatingKeepsAMirroredScaleAndTheTranslation)
{
    flint::character* ch = hud.Get(RaceHud::HUD_STICK);
    ASSERT_NE(ch, nullptr);
    flint::matrix m;
    m.m_[0][0] = -2.0f; // mirrored, twice as wide
    m.m_[1][1] = 0.5f;
    m.m_[0][2] = 123.0f;
    m.m_[1][2] = -45.0f;
    ch->set_matrix(m);
    rotateCh(ch, 0.5f);
    const flint::matrix& r = ch->get_matrix();
    // The result is the rotation applied after the scale: the first column is -2 * (cos, sin) and
    // the second 0.5 * (-sin, cos). At 0.5 radians that gives about -1.755 and -0.959, then -0.240
    // and 0.439.
    EXPECT_NEAR(r.m_[0][0], -2.0f * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(r.m_[1][1], 0.5f * std::cos(0.5f), 1e-5f);
    // The mirroring lives in the sign. Scales taken from the column lengths alone would be 2 and
    // 0.5, giving a determinant of +1 instead of -1 and an unmirrored character.
    EXPECT_LT(r.get_determinant(), 0.0f);
    EXPECT_NEAR(r.m_[1][0], -2.0f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(r.m_[0][1], -0.5f * std::sin(0.5f), 1e-5f);
    EXPECT_EQ(r.m_[0][2], 123.0f);
    EXPECT_EQ(r.m_[1][2], -45.0f);
}

TEST_F(DrivingPage, ABoostFromFortyLeavesTwentyFourAfterThreeSeconds)
{
    car->m_nitroGauge = 40.0f;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_LEVEL_1);
    EXPECT_TRUE(page->m_nitroInUse);
    float last = car->m_nitroGauge;
    EXPECT_LT(last, 40.0f);
    // Holding the button fires no second boost; the gauge runs down.
    int elapsed = 33;
    // The limit of 5000 ms keeps a boost that never ends from hanging the test; the range check
    // below then fails.
    while (page->m_nitroTime > 0 && elapsed < 5000)
    {
        page->ExecuteGPUpdate(33);
        elapsed += 33;
        EXPECT_EQ(game->m_nitroDrive, 1);
        EXPECT_LE(car->m_nitroGauge, last);
        last = car->m_nitroGauge;
    }
    EXPECT_GE(elapsed, 3000);
    EXPECT_LT(elapsed, 3033 + 33);
    // An exact comparison: a boost drains 16 units in 3000 ms, or 0.176 a frame, and 91 whole
    // frames would take 16.016. The end of the boost must therefore settle the gauge on 40 - 16
    // and not on the running sum.
    EXPECT_EQ(car->m_nitroGauge, 24.0f);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_NONE);
    EXPECT_FALSE(page->m_nitroInUse);
    // The drive flag is still set in the frame that ends the boost and clears one update later.
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(game->m_nitroDrive, 0);

    // A second boost needs a new press.
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_RELEASE, 1);
    // The page needs an update with the button up before the next press counts as new. The 24
    // units left are enough for another 16.
    page->ExecuteGPUpdate(33);
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_LEVEL_1);
}

TEST_F(DrivingPage, StackedBoostsBurnFasterAndAddTheirUnits)
{
    car->m_nitroGauge = 64.0f;
    // Each press gets an update to fire its boost and each release one to arm the next, so two
    // boosts of 16 units are running afterwards.
    for (int press = 0; press < 2; ++press)
    {
        event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_PRESS, 1);
        page->ExecuteGPUpdate(33);
        event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_RELEASE, 1);
        page->ExecuteGPUpdate(33);
    }
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_LEVEL_2);
    // 6000 ms of burn, spent at twice the rate after the second press.
    frames(200);
    EXPECT_EQ(car->m_nitroGauge, 32.0f);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_NONE);
    // Nothing may stay in the shared bookkeeping, or the next boost would start with leftover time
    // and units.
    EXPECT_EQ(GP_RaceNormal::Shared().totalTime, 0);
    EXPECT_EQ(GP_RaceNormal::Shared().nitroToRemove, 0.0f);
}

TEST_F(DrivingPage, TooLittleGaugePlaysTheEmptySoundOncePerPress)
{
    // One unit short of the 16 that a boost costs.
    car->m_nitroGauge = 15.0f;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    frames(10);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_NONE);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"sound 49"}));
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_RELEASE, 1);
    page->ExecuteGPUpdate(33);
    // With the sound reported as still playing, a new press must not start it again, so the list
    // stays at one call.
    host.soundPlaying = true;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    frames(2);
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(car->m_nitroGauge, 15.0f);
}

TEST_F(DrivingPage, TheBrakeEndsABoostAndRoundsTheGauge)
{
    car->m_nitroGauge = 50.0f;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    frames(20);
    // Makes sure the gauge is at a fraction before the brake; otherwise the rounding check below
    // would pass without proving anything.
    EXPECT_NE(car->m_nitroGauge, std::floor(car->m_nitroGauge));
    // Finger 1 still holds the nitro button, so the brake has to end the boost against a held
    // button, and that button must not fire a new one.
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_PRESS, 2);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(car->m_nitroGauge, std::floor(car->m_nitroGauge));
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_NONE);
    EXPECT_EQ(page->m_nitroTime, 0);
    // 20 frames of 33 ms of a 3000 ms boost of 16 units: 3.52 units drained.
    EXPECT_EQ(car->m_nitroGauge, 46.0f);
}

TEST_F(DrivingPage, AFullGaugeStartsTheFerovinModeThatLastsSixSeconds)
{
    car->m_nitroGauge = 96.0f;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_TRUE(page->m_ferovinActive);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_LEVEL_3);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"ferovin on start"}));
    // Further presses change nothing while the mode runs.
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_RELEASE, 1);
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    int elapsed = 0;
    while (page->m_ferovinActive && elapsed < 10000)
    {
        page->ExecuteGPUpdate(33);
        elapsed += 33;
    }
    // 48 units per 3000 ms: the 96 units last 6000 ms (and one frame for the
    // drain that the mode takes a frame late).
    EXPECT_GE(elapsed, 6000);
    // 6000 ms round up to 182 frames, or 6006 ms; the late frame and one to spare fit within the
    // bound.
    EXPECT_LE(elapsed, 6000 + 3 * 33);
    EXPECT_EQ(car->m_nitroGauge, 0.0f);
    EXPECT_EQ(host.calls.back(), "ferovin off");
}

TEST_F(DrivingPage, TheFerovinModeSurvivesTheTakedownAndJumpPagesButNotACrash)
{
    // The page closes differently by what follows. Before a takedown (30) the host is told to
    // switch the mode off but the page remembers it, before a jump (32) the host hears nothing,
    // and before a crash (29) the mode is switched off and forgotten.
    const struct
    {
        int menu;
        bool keeps;
        const char* call;
    } cases[] = {{30, true, "ferovin off"}, {32, true, nullptr}, {29, false, "ferovin off"}};
    for (const auto& c : cases)
    {
        host.calls.clear();
        car->m_nitroGauge = 96.0f;
        // The cases share one page and car, so the state left by the case before is undone by
        // hand.
        car->SetNitroLevel(NITRO_NONE);
        page->m_ferovinActive = false;
        GP_RaceNormal::Shared() = GP_RaceNormal::NitroShared();
        page->ExecuteGPInit();
        event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
        page->ExecuteGPUpdate(33);
        ASSERT_TRUE(page->m_ferovinActive);
        host.calls.clear();
        // The next menu must be set before the close, since the page asks the host for it to
        // decide whether the mode is kept.
        host.menu = c.menu;
        page->ExecuteGPClose();
        EXPECT_EQ(page->m_ferovinActive, c.keeps) << c.menu;
        if (c.call)
            EXPECT_EQ(host.calls, std::vector<std::string>{c.call}) << c.menu;
        else
            EXPECT_TRUE(host.calls.empty()) << c.menu;
        EXPECT_FALSE(host.minimap);
        host.menu = 28;
        // With the level taken away, any level found after ExecuteGPInit() was put there by the
        // page.
        car->SetNitroLevel(NITRO_NONE);
        page->ExecuteGPInit();
        EXPECT_EQ(car->GetNitroLevel(false), c.keeps ? NITRO_LEVEL_3 : NITRO_NONE) << c.menu;
        event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_RELEASE, 1);
        // Ends a mode that was kept, so that it does not run into the next case.
        page->FerovinStop();
    }
}

TEST_F(DrivingPage, ABoostBurningWhenThePageClosesIsOverWhenItReturns)
{
    car->m_nitroGauge = 40.0f;
    event(RaceHud::HUD_BTN_NITRO, GP_RaceNormal::EVENT_PRESS, 1);
    frames(30);
    const float kept = car->m_nitroGauge;
    host.menu = 29;
    page->ExecuteGPClose();
    host.menu = 28;
    page->ExecuteGPInit();
    EXPECT_EQ(page->m_nitroTime, 0);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(car->GetNitroLevel(false), NITRO_NONE);
    // What was burnt stays burnt and the rest is neither taken nor rounded off, unlike with the
    // brake: 30 frames leave about 40 - 5.28 = 34.72.
    EXPECT_EQ(car->m_nitroGauge, kept);
}

TEST_F(DrivingPage, TheCameraButtonChangesTheModeAtMostOnceASecond)
{
    profile.SetCameraUsed(1);
    page->m_infoRequested = true;
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(profile.GetCameraUsed(), 2);
    host.time += 500;
    page->m_infoRequested = true;
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(profile.GetCameraUsed(), 2);
    // A request that comes too early is dropped, not saved up for when the second is over.
    EXPECT_FALSE(page->m_infoRequested);
    // Now 1100 ms after the last change but only 600 ms after the refused request, so the wait
    // must be counted from the change.
    host.time += 600;
    page->m_infoRequested = true;
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(profile.GetCameraUsed(), 0); // the third mode wraps
    // Two saves for three requests: the refused one does not write the profile.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save", "save"}));
}

TEST_F(DrivingPage, TheHardwarePadDrivesNitroTestKeysAndThePauseMenu)
{
    game->GamePadEvt(true, GP_RaceNormal::PAD_NITRO, 0);
    game->ProcessGamePads();
    page->ExecuteGamePad(GAMEPAD_PRESSED, 0);
    EXPECT_TRUE(page->m_nitroPressed);
    // -1 means that no finger holds the button, so it is the pad's release that lets go.
    EXPECT_EQ(page->m_nitroTouch, -1);
    game->GamePadEvt(false, GP_RaceNormal::PAD_NITRO, 0);
    game->ProcessGamePads();
    page->ExecuteGamePad(GAMEPAD_RELEASED, 0);
    EXPECT_FALSE(page->m_nitroPressed);

    // The page acts on these keys when they are let go, and the pad reports a release only for a
    // key held in the step before, hence two steps.
    const auto releaseKeys = [&](unsigned mask) {
        game->GamePadEvt(true, mask, 0);
        game->ProcessGamePads();
        game->GamePadEvt(false, mask, 0);
        game->ProcessGamePads();
        page->ExecuteGamePad(GAMEPAD_RELEASED, 0);
    };
    releaseKeys(GP_RaceNormal::PAD_TEST_WIN);
    releaseKeys(GP_RaceNormal::PAD_TEST_LOSE);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"end 1 won", "end 6 lost"}));
    // A network race ignores the test keys.
    host.online = true;
    host.calls.clear();
    releaseKeys(GP_RaceNormal::PAD_TEST_WIN);
    EXPECT_TRUE(host.calls.empty());
    // The pause menu takes one direction per release, the first in order.
    host.igm = 1;
    // Both keys are released together and only "onDown" is recorded, so the brake serves as down
    // and is looked at before right.
    releaseKeys(GP_RaceNormal::PAD_RIGHT | GP_RaceNormal::PAD_BRAKE);
    releaseKeys(GP_RaceNormal::PAD_CONFIRM);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"onDown", "onEnter"}));
    // The brake alone ends the ferovin mode.
    page->m_ferovinActive = true;
    releaseKeys(GP_RaceNormal::PAD_BRAKE);
    EXPECT_FALSE(page->m_ferovinActive);
}

} // namespace

namespace
{

TEST(RaceCameraBlend, FromThePresetInUseAndFromTheView)
{
    Camera camera;
    camera.m_camPosConfigIndex = 3;
    RaceCameraBlendFromCurrentPreset(camera);
    const sCamPosData& row = aCamPosData[3];
    EXPECT_EQ(camera.m_blendFov, row.fov);
    EXPECT_EQ(camera.m_blendRoll, row.roll);
    EXPECT_EQ(camera.m_blendPos, travik::core::vector3df(row.posX, row.posY, row.posZ));
    EXPECT_EQ(camera.m_blendTarget, travik::core::vector3df(row.tgtX, row.tgtY, row.tgtZ));
    EXPECT_EQ(camera.m_blendBytes[1], row.springMotion);
    EXPECT_EQ(camera.m_blendDuration, 1000);
    EXPECT_EQ(camera.m_blendElapsed, 0);
    EXPECT_FALSE(camera.m_blendFastTarget);
    EXPECT_TRUE(camera.m_blendAdvance);
    // Without a node the view keeps the values there are but for the roll.
    camera.m_roll = 0.25f;
    // Cleared so that finding it set afterwards proves the second call set it.
    camera.m_blendAdvance = false;
    // With no node to read a view from, the field of view must still be the one the first call
    // copied from the preset, while the roll comes from the camera itself.
    RaceCameraBlendFromCurrentView(camera, nullptr, 700, true);
    EXPECT_EQ(camera.m_blendRoll, 0.25f);
    EXPECT_EQ(camera.m_blendFov, row.fov);
    EXPECT_EQ(camera.m_blendBytes[1], 0);
    EXPECT_EQ(camera.m_blendDuration, 700);
    EXPECT_TRUE(camera.m_blendFastTarget && camera.m_blendAdvance);
    // The race camera modes: preset by car kind, then the name.
    EXPECT_EQ(aGameplayCamPosData[1 * 3 + 1], 32);
    EXPECT_EQ(aGameplayCamPosData[2 * 3 + 2], 0x60016);
}

} // namespace

namespace
{

// The whole path: a touch button of the HUD, the game's pad, the race the
// car asks, the car control's input flags.
TEST_F(DrivingPage, TouchButtonsAndTheNitroDriveReachThePlayersCarControl)
{
    // The fixture's car sits in the empty world, whose race knows no pad; this test needs a real
    // scene for the car to ask, and therefore a second car.
    TrackSceneRace race;
    RaceCar player(0, &race, 0, true, CONTROL_TYPE_PLAYER, nullptr, -1);
    ASSERT_NE(player.m_control, nullptr);
    host.car = &player;
    CarControl& control = *player.m_control;
    // Leaves accelerating to the pedal, so that FLAG_ACCELERATE can be traced to a touch or to the
    // boost.
    control.m_settings.m_throttleControl = 0; // pedals
    // The pad must step before the control reads it. The mask keeps the four driving flags, so
    // that other bits of the control do not upset the exact comparisons.
    const auto flags = [&] {
        game->ProcessGamePads();
        control.SetManualInputFlags();
        return control.m_controlFlags & (CarControl::FLAG_ACCELERATE | CarControl::FLAG_BRAKE |
                                         CarControl::FLAG_LEFT | CarControl::FLAG_RIGHT);
    };
    profile.SetControlTypeUsed(3);
    event(RaceHud::HUD_PEDAL, GP_RaceNormal::EVENT_PRESS, 0);
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_PRESS, 1);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(flags(), CarControl::FLAG_ACCELERATE | CarControl::FLAG_LEFT);
    event(RaceHud::HUD_PEDAL, GP_RaceNormal::EVENT_RELEASE, 0);
    event(RaceHud::HUD_BTN_BRAKE, GP_RaceNormal::EVENT_RELEASE, 1);
    event(RaceHud::HUD_PEDAL_BRAKE, GP_RaceNormal::EVENT_PRESS, 2);
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(flags(), CarControl::FLAG_BRAKE);
    // A burning boost accelerates the car with no finger on the pedal.
    event(RaceHud::HUD_PEDAL_BRAKE, GP_RaceNormal::EVENT_RELEASE, 2);
    player.m_nitroGauge = 50.0f;
    event(RaceHud::HUD_BTN_NITRO2, GP_RaceNormal::EVENT_PRESS, 3);
    page->ExecuteGPUpdate(33);
    // The first update fires the boost and the second runs with it burning, which is when the
    // drive flag is expected.
    page->ExecuteGPUpdate(33);
    EXPECT_EQ(flags(), CarControl::FLAG_ACCELERATE);
    // The local car is destroyed at the end of this test while the page lives until TearDown(), so
    // the host must not keep pointing to it.
    host.car = car.get();
}

} // namespace
