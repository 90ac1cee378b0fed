// The race set-up of each race type, date and time formatting, the menus'
// race kinds, the device profile, the random draws, the message ids, the
// save-folder files, a fresh profile's volumes and the debug text.
#include "engine/video/EDriverTypes.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/base/GameFolders.h"
#include "game/base/GameIds.h"
#include "game/base/IOManager.h"
#include "game/base/PrintScreen.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/StateStack.h"
#include "game/front/FlashDataBase.h"
#include "game/app/GameRoot.h"
#include "game/net/GameMessages.h"
#include "netlib/CMessage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Each test starts the application in SetUp and destroys it in TearDown, so no test sees the
// profile settings or race values another left in the game object. The game pointer is borrowed
// from the singleton and must not be used after TearDown.
class GameRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        // A fatal failure here makes gtest skip the test body, so the tests can use game without
        // checking it. TearDown still runs.
        ASSERT_NE(game, nullptr);
    }
    void TearDown() override { Application::DestroyInstance(); }

    void setLanguage(int language) { game->GetCurrentProfile()->SetCurrentLanguage(language); }

    Game* game = nullptr;
};

// Gathers nine values that lie scattered over the game, its race info and a static, so one
// comparison covers a whole row and a failure shows them all.
struct RaceSetUp
{
    // The rows of the table and the value read back are filled by position, so a new or moved
    // field must be changed in all of them together.
    int playerLives, opponentLives, laps, opponents, playerSeconds, takedowns, timeLimit, collect, drift;
    bool operator==(const RaceSetUp&) const = default;
};

// gtest finds this operator when a comparison fails and prints readable values instead of the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RaceSetUp& r)
{
    return out << "{lives " << r.playerLives << "/" << r.opponentLives << ", laps " << r.laps << ", opp "
               << r.opponents << ", secs " << r.playerSeconds << ", takedowns " << r.takedowns << ", time "
               << r.timeLimit << ", collect " << r.collect << ", drift " << r.drift << "}";
}

TEST_F(GameRules, RaceSetUpByRaceType)
{
    // Career event 7 has the parameters 11, 12, 13, 14.
    EventManager* events = game->GetEventMgr();
    // Index 7 exists only once the list holds eight events, so the resize comes before the
    // parameters are set.
    events->m_events.resize(8);
    // Four different numbers show which parameter lands where. A drift event takes 11 as laps, 12
    // as opponents, 13 as drift target and 14 as time limit, while a beat-them-all event takes 11
    // as takedowns and 12 as time limit.
    events->m_events[7].m_raceParams = {11, 12, 13, 14};
    const struct
    {
        eRaceType type;
        // With -1 the race belongs to no career event and the type's own defaults apply; 7 picks
        // the event prepared above.
        int event;
        RaceSetUp expected;
    } cases[] = {
        {RACE_NORMAL, -1, {1, 1, 3, 5, 5, 0, 0, 0, 0}},
        {RACE_NORMAL, 7, {1, 1, 11, 5, 5, 0, 0, 0, 0}},
        {RACE_LAST_MAN_STANDING, 7, {2, 2, 3, 5, 5, 0, 0, 0, 0}},
        {RACE_TIME_ATTACK, -1, {1, 1, 3, 0, 5, 0, 0, 0, 0}},
        {RACE_TIME_ATTACK, 7, {1, 1, 11, 12, 5, 0, 0, 0, 0}},
        {RACE_DUEL, 7, {1, 1, 11, 1, 5, 0, 0, 0, 0}},
        {RACE_UNDER_PRESSURE, -1, {0, 1, 3, 5, 5, 0, 0, 0, 0}},
        {RACE_UNDER_PRESSURE, 7, {0, 1, 11, 5, 12, 0, 0, 0, 0}},
        {RACE_BEAT_THEM_ALL, -1, {1, 1, 3, 5, 5, 3, 180, 0, 0}},
        {RACE_BEAT_THEM_ALL, 7, {1, 1, 3, 5, 5, 11, 12, 0, 0}},
        {RACE_COLLECTOR, -1, {1, 1, 3, 5, 5, 0, 210, 10, 0}},
        {RACE_COLLECTOR, 7, {1, 1, 3, 5, 5, 0, 12, 11, 0}},
        {RACE_DRIFT, -1, {1, 1, 1, 0, 5, 0, 180, 0, 100}},
        {RACE_DRIFT, 7, {1, 1, 11, 12, 5, 0, 14, 0, 13}},
    };
    for (const auto& c : cases)
    {
        // Everything a row checks is cleared or set to -9 first. No row expects -9, so a value
        // left over from the row before cannot pass for one that SetRaceType wrote.
        game->m_raceInfo = Game::RaceInfo{};
        game->m_playerLives = game->m_opponentLives = -9;
        Game::SetNumberOfOpponents(-9);
        game->SetRaceType(c.type, c.event);
        const RaceSetUp got{game->m_playerLives,         game->m_opponentLives,          game->m_raceInfo.m_laps,
                            Game::m_numberOfOpponents,   game->m_playerSecondCounter,    game->m_raceInfo.m_takedownTarget,
                            game->m_raceInfo.m_timeLimit, game->m_raceInfo.m_collectorTarget, game->m_raceInfo.m_driftTarget};
        EXPECT_EQ(got, c.expected) << "type " << c.type << " event " << c.event;
        EXPECT_EQ(game->m_isCareerEvent, c.event != -1);
        // The lap count is kept both in the game and in the race info, and the two must agree
        // after each set-up.
        EXPECT_EQ(game->m_laps, game->m_raceInfo.m_laps);
        EXPECT_EQ(game->m_opponentSecondCounter, 1);
    }
    // Types 6 and 7 change only the common values.
    game->m_playerLives = -9;
    // The -9 must survive this call, which shows that type 6 leaves lives and opponents as they
    // were.
    Game::SetNumberOfOpponents(-9);
    game->SetRaceType(static_cast<eRaceType>(6), -1);
    EXPECT_EQ(game->m_playerLives, -9);
    EXPECT_EQ(Game::m_numberOfOpponents, -9);
    EXPECT_EQ(game->m_raceType, 6);
    // The last row of the table left 11 laps here, so a 3 can only have been written by this call.
    EXPECT_EQ(game->m_raceInfo.m_laps, 3);
}

TEST_F(GameRules, DatesFollowTheLanguage)
{
    // Day 4 and month 12 differ, so a swapped order shows: language 1 puts the month first, 2 the
    // day, and 6 the year. The values -1, 7 and 9 give the same text as language 1.
    const struct
    {
        int language;
        const char* text;
    } cases[] = {{-1, "12/04/2026"}, {1, "12/04/2026"}, {2, "04/12/2026"}, {3, "04.12.2026"}, {4, "04/12/2026"},
                 {5, "04/12/2026"},  {6, "2026.12.04"}, {7, "12/04/2026"}, {9, "12/04/2026"}};
    char buffer[32];
    for (const auto& c : cases)
    {
        setLanguage(c.language);
        // The packed form is year, month and day as decimal digits: 20261204 is 2026, 12, 04. The
        // second overload takes day, month and year apart and must give the same text.
        EXPECT_STREQ(Game::FormatDate(20261204, buffer), c.text) << c.language;
        EXPECT_STREQ(Game::FormatDate(4, 12, 2026, buffer), c.text) << c.language;
    }
}

TEST(GameFormat, PrecisionTimeKeepsMinutesWhole)
{
    char buffer[32];
    // Minutes are not carried into hours: 3723456 ms is 62 minutes, 3 seconds and 456 ms, written
    // 62:03.456. The pair 59999 and 60000 checks both sides of the step to a full minute.
    const struct
    {
        unsigned ms;
        const char* text;
    } cases[] = {{0, "00:00.000"},
                 {(62 * 60 + 3) * 1000 + 456, "62:03.456"},
                 {59999, "00:59.999"},
                 {60000, "01:00.000"},
                 {7, "00:00.007"}};
    for (const auto& c : cases)
        EXPECT_STREQ(Game::FormatPrecisionTimeNotFake(c.ms, buffer), c.text);
}

TEST_F(GameRules, MenusTellRacesApart)
{
    // Menus 28, 31 and 32 count as race, gameplay and camera menus at once. Menus 24, 27, 29 and
    // 30 are gameplay only, and 3 and 33 are none of these.
    const struct
    {
        int menu;
        bool race, gameplay, camera;
    } cases[] = {{3, false, false, false}, {24, false, true, false}, {27, false, true, false},
                 {28, true, true, true},   {29, false, true, false}, {30, false, true, false},
                 {31, true, true, true},   {32, true, true, true},   {33, false, false, false}};
    for (const auto& c : cases)
    {
        game->SetCurrentMenu(c.menu, true);
        // A menu of another state only becomes current with the state change, so the three
        // questions are asked after it.
        game->GetStateStack()->DoStateChange();
        EXPECT_EQ(game->IsInRaceMode(), c.race) << c.menu;
        EXPECT_EQ(game->isGameplay(), c.gameplay) << c.menu;
        EXPECT_EQ(game->canChangeCamera(), c.camera) << c.menu;
    }
}

TEST_F(GameRules, SplashMenuWritesItsMarkerEvenWhenAlreadyCurrent)
{
    const std::string marker = m_gSavPath + "filek3_int";
    // Without this removal a marker from an earlier run could satisfy the checks below.
    std::filesystem::remove(marker);
    game->SetCurrentMenu(MENU_SPLASH, false);
    game->GetStateStack()->DoStateChange();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_SPLASH);
    EXPECT_EQ(std::filesystem::file_size(marker), 1u);
    std::ifstream in(marker, std::ios::binary);
    // The read gives 0 for a zero byte but -1 at the end of an empty file, so this also proves
    // that the byte is there.
    EXPECT_EQ(in.get(), 0);
    std::filesystem::remove(marker);
    // The splash menu is current already and no state change follows, so the marker must come from
    // the request itself. No menu may stay pending after it.
    game->SetCurrentMenu(MENU_SPLASH, false);
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(game->GetStateStack()->m_pendingMenu, 0);
}

TEST_F(GameRules, CheckPointTimesAreStoredOrAppended)
{
    Game::RaceInfo info;
    // Check points count from 1. On the empty list, 1 appends 100; 5 is past the end and appends
    // 200; the second 1 finds its slot and replaces 100 with 150; 0 has no slot and appends 300.
    info.SetCheckPointTime(1, 100);
    info.SetCheckPointTime(5, 200);
    info.SetCheckPointTime(1, 150);
    info.SetCheckPointTime(0, 300);
    EXPECT_EQ(info.m_checkPointTimes, (std::vector<int>{150, 200, 300}));
}

TEST_F(GameRules, VersionTextIsCutToFitWithItsSpace)
{
    Application* app = Application::s_pInstance;
    // The flag is raised first so that the check after the call can show that SetVersion leaves it
    // alone.
    app->m_isPaused = true;
    app->SetVersion("1.0.2-beta-candidate-7");
    // The text keeps 14 characters, then comes the space; with the terminator that makes 16. The
    // space is kept and the version is cut, not the other way round.
    EXPECT_STREQ(app->m_version, "1.0.2-beta-can ");
    EXPECT_TRUE(app->m_isPaused);
    app->SetVersion(nullptr);
    EXPECT_STREQ(app->m_version, " ");
    app->m_isPaused = false;
}

TEST(DeviceProfile, DriverTypeChoosesTheColumn)
{
    // The driver type is static and outlives the test, so it is put back at the end. The checks
    // are EXPECTs, which do not leave the function, so the last line is reached even when one
    // fails.
    const int previous = Application::m_DriverType;
    Application::m_DriverType = 1;
    DeviceConfig::SetupGameForDevice();
    EXPECT_EQ(DeviceConfig::s_DeviceType, 2);
    EXPECT_EQ(DeviceConfig::s_MenuCarLOD, 3);
    EXPECT_EQ(DeviceConfig::s_GameplayCarLOD, 3);
    EXPECT_TRUE(DeviceConfig::s_DrawInteriorIngameplay);
    EXPECT_EQ(DeviceConfig::s_GameplayFarClip, 150000.0f);
    EXPECT_TRUE(DeviceConfig::s_useGarageReflection);
    EXPECT_TRUE(DeviceConfig::s_useCarMorphMesh);
    EXPECT_FALSE(DeviceConfig::s_useFullSounds);
    EXPECT_EQ(DeviceConfig::s_nbRaceCarAudio, 2);
    EXPECT_EQ(DeviceConfig::s_skidMarksTrailLength, 24);
    EXPECT_EQ(DeviceConfig::s_nitroTrailLength, 6);
    EXPECT_EQ(DeviceConfig::s_carParticleMultiplier, 1.0f);
    EXPECT_EQ(DeviceConfig::GetDeviceFactorLOD(), -1.0f);
    EXPECT_EQ(DeviceConfig::s_renderTargetScreenRatio, 0.9f);
    EXPECT_FALSE(DeviceConfig::s_useAIParticules);

    // The same process sets the profile up a second time, so the values of the first column must
    // be overwritten: the far clip falls from 150000 to 70000 and the gameplay car detail from 3
    // to 2.
    Application::m_DriverType = 0;
    DeviceConfig::SetupGameForDevice();
    EXPECT_EQ(DeviceConfig::s_DeviceType, 1);
    EXPECT_EQ(DeviceConfig::s_GameplayCarLOD, 2);
    EXPECT_FALSE(DeviceConfig::s_DrawInteriorIngameplay);
    EXPECT_TRUE(DeviceConfig::s_isLowResPlatform);
    EXPECT_EQ(DeviceConfig::s_GameplayFarClip, 70000.0f);
    EXPECT_EQ(DeviceConfig::s_crashAmplitudeModifier, 2.0f);
    Application::m_DriverType = previous;
}

TEST(DeviceProfile, OnlyASmallScreenIsLowResolution)
{
    // No pixels are drawn here: the game's device takes the null driver.
    Game::s_deviceDriverType = travik::video::EDT_NULL;
    for (const auto& size : {std::pair{1024, 600}, std::pair{480, 320}})
    {
        // Cleared on each pass, so a true value can only come from this pass's set-up. The sizes
        // are static and must be set before the game is created.
        DeviceConfig::s_isLowResScreen = false;
        Game::NATIVE_SCREEN_WIDTH = size.first;
        Game::NATIVE_SCREEN_HEIGHT = size.second;
        GameRoot::CreateGame();
        DeviceConfig::SetupGameForDevice();
        EXPECT_EQ(DeviceConfig::s_isLowResScreen, size.first == 480) << size.first;
        EXPECT_EQ(Application::m_CheckForMipmap, size.first == 480);
        GameRoot::DestroyGame();
    }
    // These statics outlive the test, so fixed values are written back for the tests that follow.
    Game::s_deviceDriverType = travik::video::EDT_OGLES2;
    Game::NATIVE_SCREEN_WIDTH = 1024;
    Game::NATIVE_SCREEN_HEIGHT = 600;
    DeviceConfig::s_isLowResScreen = false;
    Application::m_CheckForMipmap = false;
}

TEST(RandomDraws, TheGeneratorMatchesItsDefinition)
{
    // Expected values computed outside (python: s = (s*1664525+1013904223) % 2**32; s >> 16).
    GameRandom::Seed(12345);
    // For the first draw, 12345 * 1664525 + 1013904223 leaves 87628868 modulo 2^32, and its top 16
    // bits are 1337.
    for (int expected : {1337, 1084, 35596, 41609, 59639})
        EXPECT_EQ(getRand(), expected);
    GameRandom::Seed(12345);
    // The same five-state sequence is folded into the range by remainder: 1337 % 5 is 2, which
    // gives 3 + 2 = 5, and 1084 % 5 is 4, which gives 7. Both ends can be drawn.
    for (int expected : {5, 7, 4, 7})
        EXPECT_EQ(getRand(3, 7), expected);
    // Seeds whose next state has 65535 and 0 in its top half.
    GameRandom::Seed(3440447461u);
    // A top half of 65535 must give exactly 1.0, so the upper end of a float range is included
    // too.
    EXPECT_EQ(getRand(0.0f, 1.0f), 1.0f);
    GameRandom::Seed(2142943008u);
    EXPECT_EQ(getRand(0.0f, 1.0f), 0.0f);
}

TEST(RandomDraws, RangesOfOneValueAndEmptyRanges)
{
    GameRandom::Seed(1);
    EXPECT_EQ(getRand(9, 9), 9);
    bool seen[2] = {};
    // The seed is fixed, so these 64 draws are the same on each run and the test cannot fail by
    // chance.
    for (int i = 0; i < 64; ++i)
        seen[getRand(4, 5) - 4] = true;
    EXPECT_TRUE(seen[0] && seen[1]);
    // An empty range gives its low end instead of dividing by zero.
    EXPECT_EQ(getRand(5, 4), 5);
    EXPECT_EQ(getRand(5, 1), 5);
    // This range holds 2^32 values, more than a 32-bit width can count, so the call tries the
    // width at its extreme.
    const int wide = getRand(INT_MIN, INT_MAX);
    EXPECT_GE(wide, INT_MIN);
}

TEST(RandomDraws, TheClockMovesFromItsFirstSecond)
{
    std::uint32_t now = 7123456;
    GameClock::SetSource([&now] { return now; });
    // The first reading drops the whole seconds: 7123456 becomes 456, so the clock starts from
    // 7123000. After 2100 ms more, 7125556 - 7123000 gives 2556.
    EXPECT_EQ(S_GetTime(), 456u);
    now += 2100;
    EXPECT_EQ(S_GetTime(), 2556u);
    // The source refers to the local variable now, so it has to be taken out before the test
    // returns.
    GameClock::SetSource({});
}

TEST_F(GameRules, MessageIdsStayOnRegistrationAgain)
{
    RegisterGameMessages();
    RegisterGameMessages();
    // The index of each name is its expected id, so the order of this list matters. A second
    // registration must not hand out new ids.
    const char* names[16] = {"MsgCarControl",  "MsgCarInput",   "MsgCarState",         "MsgLoadRace",
                             "MsgLobbyReady",  "MsgGetLobbyUserInfo", "MsgLobbyUserInfo", "MsgPauseGame",
                             "MsgQuitToLobby", "MsgResumeGame", "MsgSkipTrackPreview", "MsgStartRace",
                             "MsgSyncPing",    "MsgTotalTime",  "MsgSetNitroLevel",    "MsgSetLap"};
    for (int id = 0; id < 16; ++id)
    {
        // The map is shifted by one: MsgCarInput has id 1 and stands in slot 2. Slot 0 belongs to
        // none of these messages and stays 0.
        EXPECT_EQ(messageCreationMap[1 + id], id) << names[id];
        EXPECT_EQ(netlib::CMessage::FindTypeId(names[id]), id);
        netlib::CMessage* message = netlib::CMessage::CreateMessage(id, false);
        ASSERT_NE(message, nullptr) << names[id];
        // The created message belongs to the caller.
        delete message;
    }
    EXPECT_EQ(messageCreationMap[0], 0);
}

TEST(SaveFolderFiles, ExistOpenCloseCreate)
{
    IOManager* io = IOManager::GetInstance();
    const std::string file = m_gSavPath + "io.sav";
    // A folder counts as existing too, not only a file.
    EXPECT_TRUE(io->fileExists(m_gSavPath));
    EXPECT_FALSE(io->fileExists(file));
    std::FILE* out = io->open(file, "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("profile", out);
    io->close(out);
    // fputs writes no terminator, so the seven letters make seven bytes.
    EXPECT_EQ(std::filesystem::file_size(file), 7u);
    // Creating a file that exists empties it.
    io->createFile(file);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    io->close(nullptr);
    // A missing parent folder is not created on the way: open returns null and createFile leaves
    // nothing behind.
    EXPECT_EQ(io->open(m_gSavPath + "missing/x.sav", "rb"), nullptr);
    io->createFile(m_gSavPath + "missing/x.sav");
    EXPECT_FALSE(io->fileExists(m_gSavPath + "missing/x.sav"));
    IOManager::ManageInstance(true);
}

// The first start has no profile file to read the settings from: the fresh
// profile's volumes reach the sound as the options show them; a later start
// applies what was saved.
TEST(FreshProfile, TheFirstStartPlaysAtTheVolumesTheOptionsShow)
{
    const auto removeProfiles = [] {
        // With an error code, remove reports a failure there instead of throwing, so the clean-up
        // goes through all three names.
        std::error_code ignored;
        for (const char* name : {"profileInit.sav", "profile1.sav", "profile1.bak"})
            std::filesystem::remove(m_gSavPath + name, ignored);
    };
    removeProfiles();
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    Game* game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_EQ(profile->m_masterVolume, 70.0f);
    EXPECT_EQ(game->GetFlashDB()->ReadFromDBDouble(FDB_sound_master_lvl), 70.0);
    // The master gain is half the volume: 70 shows as 0.35.
    EXPECT_FLOAT_EQ(game->GetSoundManager()->GetMasterVolume(), 0.35f);

    profile->m_masterVolume = 40.0f;
    game->GetProfileManager()->SaveCurrentProfile();
    // The old instance ends before the new one starts, so 40 can only reach the second start
    // through the saved profile. It shows as 40 and sounds at a gain of 0.2.
    Application::DestroyInstance();
    Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
    game = Game::s_pInstance;
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetFlashDB()->ReadFromDBDouble(FDB_sound_master_lvl), 40.0);
    EXPECT_FLOAT_EQ(game->GetSoundManager()->GetMasterVolume(), 0.2f);
    Application::DestroyInstance();
    removeProfiles();
}

// Stands in for the real font and notes each draw call, so the tests can compare text, place,
// colour and order without any pixels.
class RecordingFont : public IPrintScreenFont
{
public:
    struct Line
    {
        std::wstring text;
        int x, y;
        std::uint32_t color;
        bool operator==(const Line&) const = default;
    };
    void draw(const wchar_t* text, const travik::core::rect<std::int32_t>& position,
              travik::video::SColor color) override
    {
        // The text is copied into a string, so the record does not depend on how long the caller
        // keeps its buffer. Of the rectangle only the top left corner is kept.
        lines.push_back({text, position.x0, position.y0, color.color});
    }
    std::vector<Line> lines;
};

class DebugText : public GameRules
{
protected:
    void SetUp() override
    {
        GameRules::SetUp();
        SetPrintScreenFont(&font);
    }
    void TearDown() override
    {
        // The font is a member of the fixture, so the printer must let go of it before the fixture
        // is destroyed.
        SetPrintScreenFont(nullptr);
        GameRules::TearDown();
    }
    RecordingFont font;
};

TEST_F(DebugText, LinesLastOneFrameInQueueOrder)
{
    PrintScreenDraw();
    EXPECT_TRUE(font.lines.empty());
    PrintScreen(L"one", 1, 2, PRINT_GREEN);
    // Colour 7 is unknown, so the line takes the colour of the line before it, here green.
    PrintScreen("two", 3, 4, static_cast<ePrintColor>(7));
    // A bare nullptr would fit both the narrow and the wide overload, so the cast picks one. The
    // null text still makes a line, an empty one.
    PrintScreen(static_cast<const char*>(nullptr), 5, 6, PRINT_WHITE);
    PrintScreenDraw();
    const std::uint32_t green = 0xFF00FF00u;
    EXPECT_EQ(font.lines, (std::vector<RecordingFont::Line>{
                              {L"one", 1, 2, green}, {L"two", 3, 4, green}, {L"", 5, 6, 0xFFFFFFFFu}}));
    // Only the record is cleared here, not the printer's queue, so the empty result below shows
    // that drawing used the queue up.
    font.lines.clear();
    PrintScreenDraw();
    EXPECT_TRUE(font.lines.empty());
    // An unknown colour as the first line of a frame draws black.
    PrintScreen("three", 0, 0, static_cast<ePrintColor>(7));
    PrintScreenDraw();
    ASSERT_EQ(font.lines.size(), 1u);
    // The last line of the earlier frame was white, so black shows that no colour is carried over
    // from one frame to the next.
    EXPECT_EQ(font.lines[0].color, 0xFF000000u);
}

TEST_F(DebugText, FrameRateLineIsDrawnWhenAskedInTheColourOfTheLoad)
{
    game->m_showFps = true;
    game->GameUpdate(16);
    game->GameRender();
    ASSERT_EQ(font.lines.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(font.lines[0].text.rfind(L"FPS: ", 0), 0u);
    EXPECT_NE(font.lines[0].text.find(L" | DrawCalls3D: "), std::wstring::npos);
    EXPECT_EQ(font.lines[0].x, 10);
    EXPECT_EQ(font.lines[0].y, 10);
    game->m_showFps = false;
    font.lines.clear();
    game->GameUpdate(16);
    game->GameRender();
    EXPECT_TRUE(font.lines.empty());

    EXPECT_EQ(FpsLineColor(50, 2500), PRINT_YELLOW);
    // With a first value of 0 even 11999 as the second stays green. First values of 50, 60 and 99
    // give yellow, and 100 gives red.
    EXPECT_EQ(FpsLineColor(0, 11999), PRINT_GREEN);
    EXPECT_EQ(FpsLineColor(60, 0), PRINT_YELLOW);
    EXPECT_EQ(FpsLineColor(99, 199), PRINT_YELLOW);
    EXPECT_EQ(FpsLineColor(100, 0), PRINT_RED);
}

} // namespace
