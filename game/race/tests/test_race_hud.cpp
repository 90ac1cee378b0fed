// The race HUD over a real HUD movie: what the movie holds after each
// update (its texts, frames, visibility, the controller's recorded calls).
#include "HudTestSupport.h"

#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/race/RacePageHost.h"
#include "game/base/StringManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

using hud_test::HudMovieTest;

// A HUD that records its sounds and screen flashes.
struct RecordingHud : RaceHud
{
    void PlaySound(int id) override { sounds.push_back(id); }
    void Fade(int, int, int) override { ++fades; }
    std::vector<int> sounds;
    int fades = 0;
};

class RaceHudMovie : public HudMovieTest
{
protected:
    void SetUp() override
    {
        HudMovieTest::SetUp();
        rec.LookUpHandles();
    }
    std::string plain(int slot)
    {
        const char* t = movie->GetText(rec.Get(slot));
        return t ? t : "<none>";
    }
    RecordingHud rec;
    RaceHudFrame frame;
};

TEST_F(RaceHudMovie, EveryHandleOfTheTableIsFoundInTheMovie)
{
    for (int i = 0; i < RaceHud::HANDLE_COUNT; ++i)
        EXPECT_NE(rec.Get(i), nullptr) << RaceHud::aHUD_HANDLES[i];
    EXPECT_EQ(rec.Get(-1), nullptr);
    EXPECT_EQ(rec.Get(60), nullptr);
}

TEST_F(RaceHudMovie, AValueIsSentOnlyWhenItChangesAndAgainUntilTheMovieTakesIt)
{
    EXPECT_TRUE(rec.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, 40.0));
    EXPECT_EQ(rootVariable("applyNITRO"), "40");
    EXPECT_FALSE(rec.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, 40.0));
    EXPECT_EQ(log(), "applyNITRO(40,undefined) ");
    EXPECT_TRUE(rec.UpdateHudItemChar("applyMessageIGM1", FDB_PrimeText, "Go!"));
    EXPECT_FALSE(rec.UpdateHudItemChar("applyMessageIGM1", FDB_PrimeText, "Go!"));
    EXPECT_TRUE(rec.UpdateHudItemCharBool("online_showErrorMessage1", FDB_hud_multiMsg, "off", false));
    EXPECT_EQ(log(), "applyNITRO(40,undefined) applyMessageIGM1(Go!,undefined) online_showErrorMessage1(off,false) ");

    // Without the movie nothing reaches it and nothing is cached: the same
    // value goes out once the movie is back.
    swf->SWFUnLoad(true);
    EXPECT_FALSE(rec.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, 24.0));
    swf->SWFLoad();
    movie = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(rec.UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, 24.0));
    EXPECT_EQ(rootVariable("applyNITRO"), "24");
}

// The colour wrapping of the timer texts, as the movie receives them.
std::string red(const char* text)
{
    return std::string("<font color=\"#FF0000\">") + text + "</font>";
}
std::string white(const char* text)
{
    return std::string("<font color=\"#FFFFFF\">") + text + "</font>";
}

TEST_F(RaceHudMovie, TimersTurnRedUnderTenSecondsAndShowNegativeTimeAttacks)
{
    frame.raceType = RACE_BEAT_THEM_ALL;
    frame.timeLimitSeconds = 60;
    frame.leftPanel = 3;
    // Frames 33 ms apart around the ten seconds left.
    frame.raceTime = 49967; // 10.033 s left
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(plain(26), "0");
    EXPECT_EQ(plain(25), "10");
    EXPECT_EQ(plain(24), "03");
    EXPECT_EQ(plain(27), ".");
    EXPECT_EQ(plain(28), ":");
    frame.raceTime = 50000; // exactly 10 s: not red yet
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(plain(25), "10");
    EXPECT_EQ(plain(24), "00");
    frame.raceTime = 50001; // 9.999 s: the five texts turn red
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(plain(26), red("0"));
    EXPECT_EQ(plain(25), red("09"));
    EXPECT_EQ(plain(24), red("99"));
    EXPECT_EQ(plain(27), red("."));
    EXPECT_EQ(plain(28), red(":"));
    // Past the limit the time stays at 0, every field of it: the seconds
    // read "00" like the hundredths beside them, not the "09" before.
    frame.raceTime = 70000;
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(plain(24), red("00"));
    EXPECT_EQ(plain(25), red("00"));
    EXPECT_EQ(plain(26), red("0"));
    // The end page (race kind 3) has no time to show: the five fields are
    // empty, the separators too.
    frame.raceKind = 3;
    rec.RaceUpdateHud(33, frame);
    for (int slot = 24; slot <= 28; ++slot)
        EXPECT_EQ(plain(slot), "") << slot;
    frame.raceKind = 2;

    // A time attack behind its deadline counts on with a minus sign.
    frame.raceType = RACE_TIME_ATTACK;
    frame.timeAttackDeadline = 60000;
    frame.raceTime = 125000;
    char m[16], s[16], h[16];
    EXPECT_EQ(RaceHud::GetRaceTypeTimeLeftText(frame, m, s, h), -65000);
    EXPECT_STREQ(m, "-1");
    EXPECT_STREQ(s, "05");
    EXPECT_STREQ(h, "00");
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(plain(26), red("-1"));
    EXPECT_EQ(plain(25), red("05"));
    // Outside driving, and for a race type without a limit, no time.
    frame.raceKind = 1;
    EXPECT_EQ(RaceHud::GetRaceTypeTimeLeftText(frame, m, s, h), -1);
    EXPECT_STREQ(m, "");
    frame.raceKind = 2;
    frame.raceType = RACE_NORMAL;
    EXPECT_EQ(RaceHud::GetRaceTypeTimeLeftText(frame, m, s, h), -1);
    // A time limit from an event file that does not fit in milliseconds
    // shows the longest time the timer can, not a wrapped one.
    frame.raceType = RACE_COLLECTOR;
    frame.timeLimitSeconds = 3000000; // 3e9 ms
    frame.raceTime = 0;
    EXPECT_EQ(RaceHud::GetRaceTypeTimeLeftText(frame, m, s, h), 99 * 60000 + 59999);
    EXPECT_STREQ(m, "99");
    EXPECT_STREQ(s, "59");
    EXPECT_STREQ(h, "99");
}

TEST_F(RaceHudMovie, TheShortTimerShowsTheSecondsWithinTheMinute)
{
    frame.raceType = RACE_COLLECTOR;
    frame.timeLimitSeconds = 70;
    frame.rightPanel = 4;
    const struct
    {
        int raceTime;
        std::string seconds, hundredths;
    } cases[] = {
        {9967, white("00"), white("03")}, // 60.033 s left
        {10000, white("00"), white("00")}, // 60 s left: 00 seconds within the minute
        {10410, white("59"), white("59")}, // both fields "59": each is written
        {10433, white("59"), white("56")},
        {60001, red("09"), red("99")},
    };
    for (const auto& c : cases)
    {
        frame.raceTime = c.raceTime;
        rec.RaceUpdateHud(33, frame);
        EXPECT_EQ(plain(44), c.seconds) << c.raceTime;
        EXPECT_EQ(plain(43), c.hundredths) << c.raceTime;
        EXPECT_EQ(plain(45), c.raceTime > 60000 ? red(".") : white(".")) << c.raceTime;
    }
    // The end page: nothing left of the timer.
    frame.raceKind = 3;
    rec.RaceUpdateHud(33, frame);
    for (int slot = 43; slot <= 45; ++slot)
        EXPECT_EQ(plain(slot), "") << slot;
}

TEST_F(RaceHudMovie, TheCountdownShowsItsStepsOneSecondApartWithTheirSounds)
{
    int step = 5;
    int timer = 1000;
    bool go = false;
    frame.countdownStep = &step;
    frame.countdownTimer = &timer;
    frame.go = &go;
    frame.raceKind = 1;
    frame.menu = 27;
    int goFrame = -1;
    int firstFrame = -1;
    for (int f = 0; f < 200 && step > 0; ++f)
    {
        rec.RaceUpdateHud(33, frame);
        if (firstFrame >= 0 && f == firstFrame + 1)
            EXPECT_TRUE(visible(RaceHud::HUD_COUNTDOWN));
        if (firstFrame < 0 && step == 4)
        {
            firstFrame = f;
            EXPECT_EQ(rec.sounds, (std::vector<int>{631, 613}));
            EXPECT_EQ(frameOf(RaceHud::HUD_COUNTDOWN), 1); // "step_1"
            EXPECT_FALSE(visible(RaceHud::HUD_COUNTDOWN)); // shown from the next frame
            EXPECT_FALSE(go);
        }
        if (goFrame < 0 && go)
        {
            goFrame = f;
            EXPECT_EQ(frameOf(RaceHud::HUD_COUNTDOWN), 4); // "step_4"
            EXPECT_EQ(rec.sounds, (std::vector<int>{631, 613, 632, 613, 633, 613, 634, 614}));
        }
    }
    // 1000 ms in 33 ms frames: the timer goes below 0 on the 32nd frame;
    // each later step takes 31 frames (1000 ms less the frame of the change).
    EXPECT_EQ(firstFrame, 31);
    EXPECT_EQ(goFrame - firstFrame, 3 * 31);
    EXPECT_GT(rec.fades, 0);
    // Step 1 keeps the last frame a second more; step 0 hides the clip.
    EXPECT_EQ(step, 0);
    rec.RaceUpdateHud(33, frame);
    EXPECT_FALSE(visible(RaceHud::HUD_COUNTDOWN));
}

TEST_F(RaceHudMovie, TouchControlsFollowTheSchemeAndTheMenu)
{
    const struct
    {
        int controlType;
        int menu;
        int raceKind;
        std::vector<int> shown;
        float alpha;
    } cases[] = {
        {1, 28, 2, {56, 58, 59}, 1.0f},
        {1, 27, 1, {56, 58, 59}, 0.5f},
        {1, 30, 4, {}, 0.5f},
        {2, 28, 2, {50, 51, 57, 58}, 1.0f},
        {3, 28, 2, {52, 53, 56, 57, 58}, 1.0f},
        {0, 28, 2, {52, 53, 54, 55}, 1.0f},
        {7, 28, 2, {}, 1.0f},
    };
    for (const auto& c : cases)
    {
        frame.controlType = c.controlType;
        frame.menu = c.menu;
        frame.raceKind = c.raceKind;
        rec.RaceUpdateHud(0, frame);
        for (int slot = 50; slot <= 59; ++slot)
        {
            const bool want = std::find(c.shown.begin(), c.shown.end(), slot) != c.shown.end();
            EXPECT_EQ(visible(slot), want) << c.controlType << " menu " << c.menu << " slot " << slot;
        }
        // The pedal takes the scheme's alpha; other schemes' slots keep theirs.
        if (c.controlType == 1 && !c.shown.empty())
            EXPECT_FLOAT_EQ(rec.Get(59)->get_cxform().m_[3][0], c.alpha);
    }
}

TEST_F(RaceHudMovie, SidePanelsShowTheObjectsOfTheirKind)
{
    frame.raceType = RACE_BEAT_THEM_ALL;
    frame.timeLimitSeconds = 60;
    for (int kind = 0; kind <= 8; ++kind)
    {
        frame.leftPanel = kind;
        frame.rightPanel = kind == 7 || kind == 8 ? 0 : kind;
        rec.RaceUpdateHud(0, frame);
        for (int slot = 16; slot <= 30; ++slot)
        {
            bool want = false;
            switch (kind)
            {
            case 1: case 2: case 5: case 6: want = slot >= 16 && slot <= 20; break;
            case 3: want = slot == 19 || slot == 20 || (slot >= 23 && slot <= 28); break;
            case 4: want = slot == 19 || slot == 20; break;
            case 7: want = slot == 19 || slot == 20 || slot == 29; break;
            case 8: want = slot >= 19 && slot <= 22; break;
            default: break;
            }
            EXPECT_EQ(visible(slot), want) << "kind " << kind << " slot " << slot;
        }
        if (kind == 3)
            for (int slot : {34, 35, 36, 37, 38, 39, 40, 41})
                EXPECT_TRUE(visible(slot)) << slot;
        if (kind == 4)
            for (int slot = 31; slot <= 45; ++slot)
                EXPECT_EQ(visible(slot), slot == 34 || slot == 35 || slot >= 42) << slot;
    }
    // The counters go to the frame of their value, once.
    frame.leftPanel = 2;
    frame.displayedLap = 2;
    frame.lapCount = 3;
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(frameOf(17), 2);
    EXPECT_EQ(frameOf(18), 3);
    rec.Get(17)->goto_frame(0);
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(frameOf(17), 0); // unchanged value: nothing sent
}

TEST_F(RaceHudMovie, SpeedNitroAndWrongWayReachTheMovie)
{
    RaceCar car;
    car.m_speed = -100.0f;
    frame.player = &car;
    frame.unit = 1;
    car.m_nitroGauge = 32.5f;
    car.m_flags = PhysicCar::FLAG_WRONG_WAY;
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(RaceHud::GetDisplaySpeed(&car, 1), 62); // 100 x 0.621371
    EXPECT_EQ(RaceHud::GetDisplaySpeed(&car, 0), 100);
    EXPECT_EQ(plain(RaceHud::HUD_SPEED).rfind("62", 0), 0u) << plain(RaceHud::HUD_SPEED);
    EXPECT_EQ(rootVariable("applyNITRO"), "32.5");
    EXPECT_EQ(rootVariable("GoingWrongWay"), "1");
    clearLog();
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(log(), ""); // nothing changed, nothing sent
}

TEST_F(RaceHudMovie, TheTimeDifferenceShowsFiveSecondsInEveryThirtyFive)
{
    RaceCar cars[3];
    for (int i = 0; i < 3; ++i)
        cars[i].m_Rank = i + 1;
    std::string texts[4];
    frame.timeTexts = texts;
    frame.lastRank = 3;
    frame.carAtRank = [&](int rank) { return rank >= 1 && rank <= 3 ? &cars[rank - 1] : nullptr; };
    frame.carName = [](const RaceCar* car) { return "<b>Car" + std::to_string(car->m_Rank) + "</b>"; };
    frame.player = &cars[0];
    frame.playerRank = 1;
    frame.raceTime = 10000;
    rec.RaceUpdateHud(33, frame);
    EXPECT_TRUE(texts[3].empty()); // not before 10 s
    frame.raceTime = 10001;
    rec.RaceUpdateHud(33, frame);
    for (int slot = 46; slot <= 49; ++slot)
        EXPECT_TRUE(visible(slot)) << slot;
    // First place: only the car behind; names go in as plain text.
    EXPECT_TRUE(texts[0].empty() && texts[1].empty());
    EXPECT_EQ(texts[2], "2 +0:00.00");
    EXPECT_EQ(texts[3], "<b>Car2</b>");
    EXPECT_EQ(plain(49), "<b>Car2</b>");
    frame.raceTime = 15002;
    rec.RaceUpdateHud(33, frame);
    for (int slot = 46; slot <= 49; ++slot)
        EXPECT_FALSE(visible(slot)) << slot;
    EXPECT_TRUE(texts[2].empty());
    // The next showing, 30 s later, in last place: only the car ahead.
    frame.playerRank = 3;
    frame.raceTime = 45002;
    rec.RaceUpdateHud(33, frame);
    EXPECT_FALSE(visible(46));
    frame.raceTime = 45003;
    rec.RaceUpdateHud(33, frame);
    EXPECT_TRUE(visible(46));
    EXPECT_EQ(texts[0], "2 +0:00.00");
    EXPECT_TRUE(texts[2].empty() && texts[3].empty());
    // Outside driving the four objects are hidden.
    frame.raceKind = 1;
    rec.RaceUpdateHud(33, frame);
    EXPECT_FALSE(visible(46));
}

// The gap to a rival is the race distance between the two cars over the
// pace of the pair, the faster car's speed: by hand, 25 m (2300 units at 92
// to the metre) ahead of a stopped player at 90 km/h (25 m/s) is 1.00 s;
// 50 m behind the player at 180 km/h (50 m/s) is 1.00 s too.
TEST_F(RaceHudMovie, TheGapToARivalIsTheDistanceOverThePairsPace)
{
    RaceCar cars[3];
    for (int i = 0; i < 3; ++i)
        cars[i].m_Rank = i + 1;
    cars[1].m_distanceLeft = 50000.0f; // the player, second
    cars[0].m_distanceLeft = 50000.0f - 2300.0f;
    cars[2].m_distanceLeft = 50000.0f + 4600.0f;
    cars[0].m_speed = 90.0f;
    cars[2].m_speed = 90.0f;
    std::string texts[4];
    frame.timeTexts = texts;
    frame.lastRank = 3;
    frame.carAtRank = [&](int rank) { return rank >= 1 && rank <= 3 ? &cars[rank - 1] : nullptr; };
    frame.player = &cars[1];
    frame.playerRank = 2;
    frame.raceTime = 10001;
    cars[1].m_speed = 0.0f; // stopped: the rival ahead sets the pace
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(texts[0], "1 -0:01.00");
    EXPECT_EQ(texts[2], "3 +0:02.00");
    // The next showing, the player at 180 km/h.
    frame.raceTime = 15002;
    rec.RaceUpdateHud(33, frame);
    cars[1].m_speed = 180.0f;
    frame.raceTime = 45003;
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(texts[0], "1 -0:00.50");
    EXPECT_EQ(texts[2], "3 +0:01.00");
}

TEST_F(RaceHudMovie, ADisconnectedPlayersNameIsPlainTextInTheNotice)
{
    ASSERT_TRUE(game_test::runFixtureWriter(R"(
t = b.sample_tables('UK')
t[6][266] = 'Lost %s! %d'
t[6][272] = 'Waiting'
b.write('UK.bar', t)
)"));
    StringManager* strings = StringManager::GetInstance();
    ASSERT_NE(strings, nullptr);
    strings->InitStrings(1);
    ASSERT_STREQ(strings->GetString(RaceHud::STRING_DISCONNECTED), "Lost %s! %d");
    int left = 1000;
    frame.online = true;
    frame.disconnectTime = &left;
    // A name is never read as a format.
    frame.disconnectedName = "%n%s<b>";
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(rootVariable("online_showErrorMessage1"), "Lost %n%s<b>! %d");
    EXPECT_EQ(left, 967);
    for (int slot = 12; slot <= 15; ++slot)
        EXPECT_TRUE(visible(slot)) << slot;
    left = 0;
    frame.waitingForClients = true;
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(rootVariable("online_showErrorMessage1"), "Waiting");
    EXPECT_EQ(rec.m_noticeKind, 2);
    frame.waitingForClients = false;
    rec.RaceUpdateHud(33, frame);
    EXPECT_EQ(rootVariable("online_showErrorMessage1"), "off");
    EXPECT_FALSE(visible(12));
}

TEST(RaceHudScale, TheScaleFollowsTheCameraSpring)
{
    const struct
    {
        bool driving;
        float x, upper, lower;
        int scale;
    } cases[] = {
        {false, 0, 10, -10, 100}, {true, 10, 10, -10, 80},  {true, -10, 10, -10, 120},
        {true, 0, 10, -10, 100},  {true, 50, 10, -10, 80},  {true, -50, 10, -10, 120},
        {true, 5, 0, 0, 120},     {true, 5, -10, 10, 120}, // -L equals U
        {true, 5, 10, -30, 85},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaceHud::HudScale(c.driving, c.x, c.upper, c.lower), c.scale)
            << c.x << " " << c.upper << " " << c.lower;
}

// A race restarted from the pause menu opens with the track preview, which
// resets the HUD's values; a message line the last race left on the HUD
// must not stay over the new one.
TEST_F(RaceHudMovie, TheHudResetOfANewRaceEmptiesTheMessageLines)
{
    std::string lines[3] = {"ONCOMING", "", "$100"};
    frame.messages = lines;
    frame.raceKind = 2;
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(rootVariable("applyMessageIGM1"), "ONCOMING");
    EXPECT_EQ(rootVariable("applyMessageIGM3"), "$100");
    // The restart: the preview resets the HUD, then the pre-race frames
    // clear the lines (not driving).
    RacePageHost::Get().ResetHud();
    frame.raceKind = 1;
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(rootVariable("applyMessageIGM1"), "");
    EXPECT_EQ(rootVariable("applyMessageIGM3"), "");
    // The next race's first message is shown again.
    lines[0] = "ONCOMING";
    frame.raceKind = 2;
    rec.RaceUpdateHud(0, frame);
    EXPECT_EQ(rootVariable("applyMessageIGM1"), "ONCOMING");
}

} // namespace
