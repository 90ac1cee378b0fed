// The profile files against tools/career/careerwriter.py: byte for byte,
// the start-up fallback between "profile1.sav" and "profile1.bak", saves
// cut short, and what a load may hand to the game's managers.
#include "CareerTestSupport.h"

#include "game/base/DeviceConfig.h"
#include "game/base/IOManager.h"
#include "game/base/PrintScreen.h"
#include "game/base/StringManager.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/Money.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/catalog/TrackManager.h"

#include <GLES2/gl2.h>
#include <cmath>
#include <gtest/gtest.h>

namespace
{

using namespace career_test;

class RecordingFont : public IPrintScreenFont
{
public:
    void draw(const wchar_t* text, const travik::core::rect<std::int32_t>& at, travik::video::SColor colour) override
    {
        lines.emplace_back(text);
        colours.push_back(colour);
        places.push_back(at.y0);
    }
    std::vector<std::wstring> lines;
    std::vector<travik::video::SColor> colours;
    std::vector<int> places;
};

// Every field with a value of its own; the arrays as large as the sample
// game's tables.
const char* const kRichProfile = R"(c.profile({
    'selected_car': 7, 'last_unlocked_event': 2, 'name': b'Racer_Fifteen!!',
    'vfx': bytes([i % 2 for i in range(166)]), 'race_types': bytes([1, 0] * 5),
    'schemes': bytes([0, 1, 1, 0]), 'career_complete': 1, 'language': 3,
    'unit': 1, 'camera': 2, 'control_type': 3,
    'controls': [(10.5 + i, 20.25 + i) for i in range(10)],
    'sensitivity': 35.0, 'volumes': (10.0, 20.0, 30.0, 40.0, 50.0), 'mini_map': 0,
    'tracks': [(i + 1, i % 2) for i in range(12)],
    'cars': [dict(car_id=i + 1, state=i % 4, colour=i % 3, custom=(0x102030 + i, 0x405060, 0x708090),
                  decal=i % 24 - 1, tuning=tuple((i + k) % 4 - 1 for k in range(10))) for i in range(42)],
    'events': [(0, 4, 3), (1, 2, 1), (2, 0, 0)], 'cups': [(0, 1)],
    'sponsors': [(i, i % 3) for i in range(7)], 'tuning': [(i, 1) for i in range(30)],
    'decals': [(i, 2) for i in range(24)],
    'counters': (11, 5, 3, 2, 2500, 17, 4), 'shortcuts': bytes([i % 2 for i in range(60)]),
    'drift': 123.5, 'jump': 45.25, 'records': (900, 6, 3, 0x8001, 4),
    'track_records': [(i + 1, 60000 + i, i % 2) for i in range(12)],
    'garage': [(i + 3, i + 1) for i in range(9)]}))";

ProfileManager::Counts gameTables()
{
    ProfileManager::Counts c;
    const std::uint32_t n[7] = {12, 42, 3, 1, 7, 30, 24};
    std::copy(n, n + 7, c.n);
    return c;
}

TEST(ProfileFile, ReadAndWrittenByteForByteAsTheWriterLaysItOut)
{
    const struct
    {
        const char* expression;
        std::size_t size;
    } cases[] = {
        {"c.profile()", 696},
        {"c.profile({'tracks': [(1, 1)], 'cars': [dict(car_id=1, state=3)], 'events': [(0, 4, 2)], "
         "'cups': [(0, 1)], 'sponsors': [(0, 5)], 'tuning': [(0, 1)], 'decals': [(0, 2)]})",
         784},
        {kRichProfile, 2792 + 12 * 3 + 8 * 1},
    };
    for (const auto& c : cases)
    {
        const std::vector<std::uint8_t> bytes = writerBytes(c.expression);
        ASSERT_EQ(bytes.size(), c.size) << c.expression;
        PlayerProfile profile;
        ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), gameTables(), profile)) << c.expression;
        EXPECT_EQ(ProfileManager::Serialize(profile), bytes) << c.expression;
    }

    // The fields land where the writer put them.
    const std::vector<std::uint8_t> bytes = writerBytes(kRichProfile);
    PlayerProfile p;
    ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), gameTables(), p));
    EXPECT_EQ(p.m_selectedCar, 7);
    EXPECT_EQ(p.m_lastUnlockedEvent, 2);
    EXPECT_EQ(p.GetStoredName(), "Racer_Fifteen!!");
    EXPECT_TRUE(p.PlayedVFX(91));
    EXPECT_FALSE(p.PlayedVFX(90));
    EXPECT_TRUE(p.PlayedRaceType(8));
    EXPECT_FALSE(p.PlayedRaceType(9));
    EXPECT_TRUE(p.ControlSchemeUsed(2));
    EXPECT_EQ(p.m_careerCompleteShown, 1);
    EXPECT_EQ(p.GetCurrentLanguage(), 3);
    EXPECT_EQ(p.GetUnitUsed(), 1);
    EXPECT_EQ(p.GetCameraUsed(), 2);
    EXPECT_EQ(p.GetControlTypeUsed(), 3);
    EXPECT_EQ(p.m_controls[9][0], 19.5f);
    EXPECT_EQ(p.m_controls[9][1], 29.25f);
    EXPECT_EQ(p.GetControlSensitivity(), 35.0f);
    EXPECT_EQ(p.m_masterVolume, 10.0f);
    EXPECT_EQ(p.m_musicVolume, 20.0f);
    EXPECT_EQ(p.m_coDriverVolume, 30.0f);
    EXPECT_EQ(p.m_effectsVolume, 40.0f);
    EXPECT_EQ(p.m_engineVolume, 50.0f);
    EXPECT_FALSE(p.GetMiniMapEnabled());
    ASSERT_EQ(p.m_carStates.size(), 42u);
    const PlayerProfile::CarStatus& car = p.m_carStates[5];
    EXPECT_EQ(car.id, 6);
    EXPECT_EQ(car.state, 1);
    EXPECT_EQ(car.colour, 2);
    EXPECT_EQ(car.customColours[0], 0x102035u);
    EXPECT_EQ(car.customColours[2], 0x708090u);
    EXPECT_EQ(car.decal, 4);
    EXPECT_EQ(car.tuning[0], 0);
    EXPECT_EQ(car.tuning[9], 1);
    EXPECT_EQ(p.m_eventStates[0].state, 4);
    EXPECT_EQ(p.m_eventStates[0].stars, 3);
    EXPECT_EQ(p.m_sponsorStates[5].state, 2);
    EXPECT_EQ(p.m_racesDriven, 11u);
    EXPECT_EQ(p.m_money, 2500);
    // A debt is read as it stands; money outside [-MONEY_MAX, MONEY_MAX] in
    // a file is read as the nearest bound.
    for (const auto& [written, read] :
         {std::pair<long long, std::int32_t>{-1, -1}, {-250, -250}, {-2147483000, -MONEY_MAX},
          {2147483000, MONEY_MAX}, {MONEY_MAX, MONEY_MAX}})
    {
        const std::vector<std::uint8_t> file =
            writerBytes("c.profile({'counters': (0, 0, 0, 0, " + std::to_string(written) + ", 0, 0)})");
        PlayerProfile q;
        ASSERT_TRUE(ProfileManager::Parse(file.data(), file.size(), gameTables(), q)) << written;
        EXPECT_EQ(q.m_money, read) << written;
    }
    EXPECT_EQ(p.m_crashes, 4u);
    EXPECT_TRUE(p.IsShortcutTaken(0, 1));
    EXPECT_FALSE(p.IsShortcutTaken(11, 3));
    EXPECT_TRUE(p.IsShortcutTaken(11, 4));
    EXPECT_EQ(p.m_longestDrift, 123.5f);
    EXPECT_EQ(p.m_longestJump, 45.25f);
    EXPECT_EQ(p.m_mostBonusCash, 900u);
    EXPECT_EQ(p.m_scriptedTrophies, 0x8001u);
    EXPECT_EQ(p.m_winStreak, 4u);
    EXPECT_EQ(p.m_trackRecords[11].id, 12);
    EXPECT_EQ(p.m_trackRecords[11].bestLap, 60011u);
    EXPECT_EQ(p.m_trackRecords[11].raced, 1);
    EXPECT_EQ(p.m_garage[8].carId, 11);
    EXPECT_EQ(p.m_garage[8].slot, 9);
}

TEST(ProfileFile, DamagedFilesAreRefusedAndLeaveTheProfile)
{
    const std::vector<std::uint8_t> good = writerBytes("c.profile({'cars': [dict(car_id=1)], 'name': b'Kept'})");
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
        {"cut by one byte", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"a byte too many", [&] { auto b = good; b.push_back(0); return b; }()},
        {"version 27", writerBytes("c.profile({'version': 27})")},
        {"more cars than the game", writerBytes("c.profile({'cars': [dict(car_id=i) for i in range(43)]})")},
        {"a count of 2^32 - 1", writerBytes("c.profile(counts=[0, 0xFFFFFFFF, 0, 0, 0, 0, 0])")},
        {"counts that wrap 32 bits", writerBytes("c.profile(counts=[0x20000000, 0, 0, 0, 0, 0, 0])")},
    };
    for (const auto& c : cases)
    {
        PlayerProfile profile;
        profile.SetPlayerName("Before");
        EXPECT_FALSE(ProfileManager::Parse(c.bytes.data(), c.bytes.size(), gameTables(), profile)) << c.what;
        EXPECT_EQ(profile.GetStoredName(), "Before") << c.what;
    }
}

TEST(ProfileFile, SettingsThatIndexTablesAreKeptInRange)
{
    const std::vector<std::uint8_t> bytes = writerBytes(
        "c.profile({'control_type': 7, 'camera': -3, 'unit': 9, 'volumes': (float('nan'), 250.0, -5.0, 50.0, "
        "float('inf')), 'name': b'A' * 16})");
    PlayerProfile p;
    ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), gameTables(), p));
    EXPECT_EQ(p.GetControlTypeUsed(), 0);
    EXPECT_EQ(p.GetCameraUsed(), 1);
    EXPECT_EQ(p.GetUnitUsed(), 0);
    EXPECT_EQ(p.m_masterVolume, 70.0f);
    EXPECT_EQ(p.m_musicVolume, 100.0f);
    EXPECT_EQ(p.m_coDriverVolume, 0.0f);
    EXPECT_EQ(p.m_effectsVolume, 50.0f);
    EXPECT_EQ(p.m_engineVolume, 100.0f);
    EXPECT_EQ(p.GetStoredName(), std::string(15, 'A'));
}

class Profiles : public CareerGame
{
protected:
    ProfileManager* profiles() { return game->GetProfileManager(); }
    PlayerProfile* current() { return game->GetCurrentProfile(); }
};

TEST_F(Profiles, FirstStartSaveLoadSaveGivesTheSameBytes)
{
    writeData();
    start();
    EXPECT_TRUE(std::filesystem::exists(savePath("profileInit.sav")));
    const auto sav = fileBytes(savePath("profile1.sav"));
    // The sample game: 12 tracks, 42 cars, 3 events, 1 cup, 7 sponsors, 30
    // tuning items, 24 decals.
    EXPECT_EQ(sav.size(), 2792u + 12 * 3 + 8 * 1);
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), sav);

    PlayerProfile* p = current();
    ASSERT_NE(p, nullptr);
    p->m_money = 4321;
    p->SetPlayerName("Roundtrip");
    p->DoBestLapTime(3, 65000);
    game->GetCarMgr()->SetCarInfo(4, 42, 2);
    EventManager::Peek()->SetEventStar(1, 2);
    SponsorMng::Peek()->SetSponsor(4);
    profiles()->SaveCurrentProfile();
    const auto first = fileBytes(savePath("profile1.sav"));
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), first);

    restart();
    EXPECT_EQ(current()->m_money, 4321);
    EXPECT_EQ(current()->GetStoredName(), "Roundtrip");
    EXPECT_EQ(game->GetCarMgr()->GetCarInfo(4, 42), 2);
    EXPECT_EQ(EventManager::Peek()->GetEventStar(1), 2);
    EXPECT_EQ(SponsorMng::Peek()->GetSponsor(), 4);
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(fileBytes(savePath("profile1.sav")), first);
}

// What start-up makes of "profile1.sav" beside "profile1.bak".
TEST_F(Profiles, StartUpFallsBackToTheBackupAndNeverOverwritesAGoodOne)
{
    const std::string backup = "c.profile({'name': b'Backup', 'language': 2, 'counters': (0, 0, 0, 0, 1234, 0, 0)})";
    const std::string player = "c.profile({'name': b'Player', 'language': 2})";
    const std::string cut = "c.profile({'name': b'Player'})[:500]";
    const std::string overCount = "c.profile({'name': b'Player', 'cars': [dict(car_id=1)] * 43})";
    const std::string trailing = "c.profile({'name': b'Player'}) + b'\\0'";
    const struct
    {
        const char* what;
        std::string sav; // "" missing
        std::string bak;
        const char* name; // of the current profile after start-up
        bool bakKept;     // "profile1.bak" unchanged
    } cases[] = {
        {"first start", "", "", "John_Doe", false},
        {"both good", player, backup, "Player", false},
        {"version 27 with a good backup", "c.profile({'version': 27})", backup, "Backup", true},
        {"missing with a good backup", "", backup, "Backup", true},
        {"empty with a good backup", "b''", backup, "Backup", true},
        {"cut with a good backup", cut, backup, "Backup", true},
        {"over-count with a good backup", overCount, backup, "Backup", true},
        {"trailing bytes with a good backup", trailing, backup, "Backup", true},
        {"both bad", "c.profile({'version': 27})", "b'xx'", "John_Doe", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        removeCareerFiles();
        std::string code = "os.chdir('" + m_gSavPath + "')\n";
        if (!c.sav.empty())
            code += "put('profile1.sav', " + c.sav + ")\n";
        if (!c.bak.empty())
            code += "put('profile1.bak', " + c.bak + ")\n";
        writeData(code);
        const auto bakBefore = fileBytes(savePath("profile1.bak"));
        start();
        EXPECT_EQ(current()->GetStoredName(), c.name);
        if (c.bakKept)
        {
            EXPECT_EQ(fileBytes(savePath("profile1.bak")), bakBefore);
            EXPECT_EQ(current()->m_money, 1234);
        }
        // Whatever was there, both files now hold a whole profile of the
        // current one's content.
        const auto sav = fileBytes(savePath("profile1.sav"));
        PlayerProfile check;
        ASSERT_TRUE(ProfileManager::Parse(sav.data(), sav.size(), ProfileManager::TableCounts(), check));
        EXPECT_EQ(check.GetStoredName(), c.name);
        const auto bak = fileBytes(savePath("profile1.bak"));
        EXPECT_TRUE(ProfileManager::Parse(bak.data(), bak.size(), ProfileManager::TableCounts(), check));
        Application::DestroyInstance();
    }
}

// A save that no table of the game can read any more (here written for a
// catalogue of 43 cars), with no readable backup: the new profile does not
// take its place on the disk; the old file is kept as "profile1.sav.old",
// byte for byte, and the player is told.
TEST_F(Profiles, AnUnreadableSaveIsPutAsideAndThePlayerIsTold)
{
    const std::string overCount =
        "c.profile({'name': b'Player', 'cars': [dict(car_id=1)] * 43, 'counters': (0, 0, 0, 0, 1234, 0, 0)})";
    writeData("os.chdir('" + m_gSavPath + "')\nput('profile1.sav', " + overCount + ")\nput('profile1.bak', " +
              overCount + ")\n");
    const auto before = fileBytes(savePath("profile1.sav"));
    ASSERT_FALSE(before.empty());
    start();
    EXPECT_EQ(current()->GetStoredName(), "John_Doe");
    EXPECT_EQ(fileBytes(savePath("profile1.sav.old")), before);
    const char* notice = profiles()->SaveNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(std::string(notice).find("could not be read"), std::string::npos);
    EXPECT_NE(std::string(notice).find("profile1.sav.old"), std::string::npos);
    // The new profile is whole in both files, and the next start reads it
    // without a notice and leaves the old save where it was put.
    const auto sav = fileBytes(savePath("profile1.sav"));
    PlayerProfile check;
    EXPECT_TRUE(ProfileManager::Parse(sav.data(), sav.size(), ProfileManager::TableCounts(), check));
    restart();
    EXPECT_EQ(profiles()->SaveNotice(), nullptr);
    EXPECT_EQ(fileBytes(savePath("profile1.sav.old")), before);
}

TEST_F(Profiles, ASaveCutShortLosesNeitherTheSaveNorTheBackup)
{
    writeData();
    start();
    current()->m_money = 500;
    profiles()->SaveCurrentProfile();
    const auto saved = fileBytes(savePath("profile1.sav"));

    // Cut inside "profile1.sav": both files keep the last whole save.
    current()->m_money = 900;
    IOManager::s_cutWrite = 100;
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(fileBytes(savePath("profile1.sav")), saved);
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), saved);
    EXPECT_TRUE(std::filesystem::exists(savePath("profile1.sav.tmp")));

    // Cut inside "profile1.bak" after a whole "profile1.sav".
    IOManager::s_cutSkipWrites = 1;
    IOManager::s_cutWrite = 0;
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), saved);
    const auto newer = fileBytes(savePath("profile1.sav"));
    EXPECT_NE(newer, saved);

    // The next start reads the newer save; the leftover temporary files
    // change nothing, and the older backup stays.
    restart();
    EXPECT_EQ(current()->m_money, 900);
    EXPECT_EQ(fileBytes(savePath("profile1.sav")), newer);
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), saved);
}

// The paint page stores a custom paint as scheme 10 (its colours info 89
// to 91), whatever number of preset schemes the car has.
TEST_F(Profiles, ACustomPaintSurvivesARestart)
{
    writeData();
    start();
    BaseCarManager* cars = game->GetCarMgr();
    ASSERT_EQ(cars->GetCarInfo(4, 58), 3); // three preset schemes
    cars->SetCarInfo(4, 42, 10);
    cars->SetCarInfo(4, 89, 0x123456);
    cars->SetCarInfo(4, 90, 0xABCDEF);
    cars->SetCarInfo(4, 91, 0x0F0F0F);
    cars->SetCarInfo(5, 42, 2);
    profiles()->SaveCurrentProfile();

    restart();
    cars = game->GetCarMgr();
    EXPECT_EQ(cars->GetCarInfo(4, 42), 10);
    EXPECT_EQ(cars->GetCarInfo(4, 89), 0x123456);
    EXPECT_EQ(cars->GetCarInfo(4, 90), 0xABCDEF);
    EXPECT_EQ(cars->GetCarInfo(4, 91), 0x0F0F0F);
    EXPECT_EQ(cars->GetCarInfo(5, 42), 2);
    // The next save writes the custom paint again, to both files.
    profiles()->SaveCurrentProfile();
    for (const char* file : {"profile1.sav", "profile1.bak"})
    {
        const auto bytes = fileBytes(savePath(file));
        PlayerProfile check;
        ASSERT_TRUE(ProfileManager::Parse(bytes.data(), bytes.size(), ProfileManager::TableCounts(), check)) << file;
        EXPECT_EQ(check.m_carStates[4].colour, 10) << file;
        EXPECT_EQ(check.m_carStates[4].customColours[0], 0x123456u) << file;
    }
}

// A custom paint stored as scheme 10 is kept; other schemes past the car's
// presets are still refused.
TEST_F(Profiles, OnlyThePresetsAndTheCustomSchemeAreTakenFromAFile)
{
    writeData();
    start();
    int before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = game->GetCarMgr()->GetCarInfo(5 + i, 42);
    Application::DestroyInstance();
    const std::string profile =
        "c.profile({'cars': [dict(car_id=5, colour=10, custom=(0x010203, 0x040506, 0x070809)), "
        "dict(car_id=6, colour=9), dict(car_id=7, colour=11), dict(car_id=8, colour=-1)]})";
    writeData("os.chdir('" + m_gSavPath + "')\nput('profile1.sav', " + profile + ")\nput('profile1.bak', " + profile +
              ")\n");
    start();
    BaseCarManager* cars = game->GetCarMgr();
    EXPECT_EQ(cars->GetCarInfo(4, 42), 10);
    EXPECT_EQ(cars->GetCarInfo(4, 89), 0x010203);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cars->GetCarInfo(5 + i, 42), before[i]) << i;
}

// A save whose "profile1.sav" cannot be written: nothing changes on the
// disk, the player sees a notice over the game, and the next start reads
// the last save.
TEST_F(Profiles, ASaveThatCannotBeWrittenTellsThePlayerAndKeepsTheLastSave)
{
    writeData();
    start();
    current()->m_money = 500;
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(profiles()->SaveNotice(), nullptr);
    const auto saved = fileBytes(savePath("profile1.sav"));

    // A folder where the whole file is first written.
    ASSERT_TRUE(std::filesystem::create_directory(savePath("profile1.sav.tmp")));
    current()->m_money = 900;
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(fileBytes(savePath("profile1.sav")), saved);
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), saved);
    EXPECT_EQ(profiles()->m_failedSaves, 1);
    ASSERT_NE(profiles()->SaveNotice(), nullptr);
    EXPECT_NE(std::string(profiles()->SaveNotice()).find("could not be saved"), std::string::npos);

    // The notice is drawn over the game's frames, for a while.
    RecordingFont font;
    SetPrintScreenFont(&font);
    game->GameUpdate(16);
    game->GameRender();
    const auto shown = [&] {
        for (const auto& line : font.lines)
            if (line.find(L"could not be saved") != std::wstring::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(shown());
    font.lines.clear();
    profiles()->SaveNotice(ProfileManager::SAVE_NOTICE_MS);
    game->GameUpdate(16);
    game->GameRender();
    EXPECT_FALSE(shown());

    // In German, the notice is German; it reads at 7:1 or more against the
    // band drawn behind it, whatever the game shows there.
    StringManager::GetInstance()->m_language = 3;
    profiles()->SaveCurrentProfile();
    font.lines.clear();
    font.colours.clear();
    font.places.clear();
    game->GameUpdate(16);
    game->GameRender();
    int german = -1;
    for (std::size_t i = 0; i < font.lines.size(); ++i)
        if (font.lines[i] == L"Dein Fortschritt konnte nicht gespeichert werden. Der letzte Spielstand bleibt erhalten.")
            german = static_cast<int>(i);
    ASSERT_GE(german, 0) << "the German notice";
    std::uint8_t band[4] = {};
    glReadPixels(512, 600 - 1 - (font.places[german] + 4), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, band);
    const auto luminance = [](double r, double g, double b) {
        const auto channel = [](double c) {
            c /= 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const travik::video::SColor ink = font.colours[german];
    const double a = luminance(ink.getRed(), ink.getGreen(), ink.getBlue());
    const double b = luminance(band[0], band[1], band[2]);
    EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 7.0)
        << "ink " << ink.getRed() << "," << ink.getGreen() << "," << ink.getBlue() << " on " << int(band[0]) << ","
        << int(band[1]) << "," << int(band[2]);
    StringManager::GetInstance()->m_language = 1;
    SetPrintScreenFont(nullptr);

    // The next start reads the last save.
    restart();
    EXPECT_EQ(current()->m_money, 500);

    // Once saving works again, the next save clears the notice.
    current()->m_money = 700;
    profiles()->SaveCurrentProfile();
    EXPECT_NE(profiles()->SaveNotice(), nullptr);
    std::filesystem::remove(savePath("profile1.sav.tmp"));
    profiles()->SaveCurrentProfile();
    EXPECT_EQ(profiles()->SaveNotice(), nullptr);
    restart();
    EXPECT_EQ(current()->m_money, 700);
}

TEST_F(Profiles, ALoadNeverLowersACarAndSkipsWhatTheGameDoesNotKnow)
{
    writeData();
    start();
    BaseCarManager* cars = game->GetCarMgr();
    ASSERT_EQ(cars->GetCarState(0), 3); // car id 1 is owned from the start
    ASSERT_EQ(cars->GetCarState(1), 0);
    const int decalBefore = cars->GetCarInfo(2, 43);
    const int colourBefore = cars->GetCarInfo(2, 42);
    Application::DestroyInstance();

    const std::string profile = R"(c.profile({
        'tracks': [(99, 1), (2, 1)],
        'cars': [dict(car_id=1, state=0), dict(car_id=2, state=3), dict(car_id=999, state=3),
                 dict(car_id=3, state=9, colour=3, decal=500, tuning=(9, 2, -1, 3, 0, 0, 0, 0, 0, -7)),
                 dict(car_id=4, colour=2, decal=23)],
        'events': [(77, 4, 3), (1, 4, 9)], 'cups': [(55, 2)]}))";
    writeData("os.chdir('" + m_gSavPath + "')\nput('profile1.sav', " + profile + ")\nput('profile1.bak', " +
              profile + ")\n");
    start();
    cars = game->GetCarMgr();
    EXPECT_EQ(cars->GetCarState(0), 3);
    EXPECT_EQ(cars->GetCarState(1), 3);
    // Values outside their tables are not applied.
    EXPECT_EQ(cars->GetCarState(2), 0);
    EXPECT_EQ(cars->GetCarInfo(2, 42), colourBefore);
    EXPECT_EQ(cars->GetCarInfo(2, 43), decalBefore);
    EXPECT_EQ(cars->GetCarInfo(2, 47), 0);
    EXPECT_EQ(cars->GetCarInfo(2, 48), 2);
    EXPECT_EQ(cars->GetCarInfo(2, 49), -1);
    EXPECT_EQ(cars->GetCarInfo(2, 50), 0);
    EXPECT_EQ(cars->GetCarInfo(2, 56), 0);
    EXPECT_EQ(cars->GetCarInfo(3, 42), 2);
    EXPECT_EQ(cars->GetCarInfo(3, 43), 23);
    EXPECT_EQ(TrackManager::Peek()->GetTrackState(1), 1);
    EventManager* events = EventManager::Peek();
    EXPECT_EQ(events->GetEventState(1), 4);
    EXPECT_EQ(events->GetEventStar(1), 0); // 9 stars cannot be won
    EXPECT_EQ(CareerManager::Peek()->GetCupState(0), 1);
}

// A career saved with every car pack, started again while one pack is
// missing ("Car05.car", the owned car of id 6): the career is read (no
// fresh profile, nothing put aside, no notice), the missing car's record
// stays in the saves made meanwhile, and the car is back as the player left
// it once its pack is.
TEST_F(Profiles, AMissingCarPackKeepsTheCareerAndTheCarsRecord)
{
    std::filesystem::remove(savePath("profile1.sav.old"));
    writeData();
    start();
    CarManager* cars = CarManager::GetInstance();
    cars->SetCarState(cars->GetCarIdxFromId(6), 3);
    cars->SetCarState(cars->GetCarIdxFromId(10), 3);
    current()->m_money = 4321;
    current()->SetPlayerName("Keeper");
    profiles()->SaveCurrentProfile();
    Application::DestroyInstance();

    ASSERT_TRUE(std::filesystem::remove(m_gAppPath + "Car05.car"));
    start();
    cars = CarManager::GetInstance();
    EXPECT_EQ(cars->GetCarIdxFromId(6), -1);
    EXPECT_EQ(current()->GetStoredName(), "Keeper");
    EXPECT_EQ(current()->m_money, 4321);
    EXPECT_EQ(cars->GetCarState(cars->GetCarIdxFromId(10)), 3);
    EXPECT_FALSE(std::filesystem::exists(savePath("profile1.sav.old")));
    EXPECT_EQ(profiles()->SaveNotice(), nullptr);
    current()->m_money = 5000;
    profiles()->SaveCurrentProfile();
    Application::DestroyInstance();

    writeData(); // the pack is back
    start();
    cars = CarManager::GetInstance();
    EXPECT_EQ(current()->m_money, 5000);
    EXPECT_EQ(cars->GetCarState(cars->GetCarIdxFromId(6)), 3);
    EXPECT_EQ(cars->GetCarState(cars->GetCarIdxFromId(10)), 3);
}

TEST_F(Profiles, ResetKeepsTheSettingsAndClearsTheCareer)
{
    writeData();
    start();
    PlayerProfile* p = current();
    p->m_money = 999;
    p->m_musicVolume = 12.0f;
    p->SetControlTypeUsed(2);
    p->SetShortcutTaken(3, 1);
    p->m_garage[0] = {5, 1};
    p->DoBestLapTime(1, 5000);
    game->GetCarMgr()->SetCarState(5, 3);
    profiles()->SaveCurrentProfile();

    profiles()->ResetProfile();
    p = current();
    EXPECT_EQ(profiles()->GetCurrentProfile(), ProfileManager::PROFILE_PLAYER);
    EXPECT_EQ(p->m_money, 0);
    EXPECT_EQ(p->m_musicVolume, 12.0f);
    EXPECT_EQ(p->GetControlTypeUsed(), 2);
    EXPECT_FALSE(p->IsShortcutTaken(3, 1));
    EXPECT_EQ(p->m_garage[0].carId, 0);
    EXPECT_EQ(p->m_trackRecords[0].bestLap, 0u);
    EXPECT_EQ(game->GetCarMgr()->GetCarState(5), 0);
    const auto sav = fileBytes(savePath("profile1.sav"));
    EXPECT_EQ(fileBytes(savePath("profile1.bak")), sav);
    PlayerProfile check;
    ASSERT_TRUE(ProfileManager::Parse(sav.data(), sav.size(), ProfileManager::TableCounts(), check));
    EXPECT_EQ(check.m_money, 0);
    EXPECT_EQ(check.m_musicVolume, 12.0f);
}

TEST(PlayerProfileFields, RangesNameAndRecords)
{
    PlayerProfile p;
    p.Init(false);
    EXPECT_EQ(p.GetStoredName(), "John_Doe");
    EXPECT_EQ(p.m_camera, 1);
    EXPECT_EQ(p.m_masterVolume, 70.0f);
    p.SetPlayerName("ABCDEFGHIJKLMNO");
    EXPECT_EQ(p.GetStoredName(), "ABCDEFGHIJKLMNO");
    p.SetPlayerName("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(p.GetStoredName(), "ABCDEFGHIJKLMNO");
    // Nine two-byte characters: the 15th byte is the lead of the eighth,
    // which is left out with it.
    p.SetPlayerName("\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc\u00ff\u00e9");
    EXPECT_EQ(p.GetStoredName(), "\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc");
    // Out of range counts as done and is never stored.
    EXPECT_TRUE(p.PlayedVFX(89));
    EXPECT_TRUE(p.PlayedVFX(256));
    p.SetPlayedVFX(255);
    p.SetPlayedVFX(256);
    EXPECT_TRUE(p.PlayedVFX(255));
    EXPECT_FALSE(p.PlayedVFX(254));
    EXPECT_TRUE(p.IsShortcutTaken(12, 0));
    EXPECT_TRUE(p.IsShortcutTaken(0, 5));
    EXPECT_FALSE(p.IsShortcutTaken(11, 4));
    p.SetShortcutTaken(11, 4);
    EXPECT_TRUE(p.IsShortcutTaken(11, 4));
    EXPECT_TRUE(p.PlayedRaceType(10));
    EXPECT_TRUE(p.ControlSchemeUsed(-1));
    // Best laps; an id no record holds (index 12) touches nothing.
    p.m_trackRecords[2].id = 7;
    p.DoBestLapTime(7, 65000);
    p.DoBestLapTime(7, 64000);
    p.DoBestLapTime(7, 70000);
    EXPECT_EQ(p.m_trackRecords[2].bestLap, 64000u);
    EXPECT_EQ(p.GetTrackIndexFromTrackID(99), 12);
    const PlayerProfile before = p;
    p.DoBestLapTime(99, 1);
    p.SetRacedOnTrack(99);
    EXPECT_FALSE(p.RacedOnTrack(99));
    EXPECT_EQ(ProfileManager::Serialize(p), ProfileManager::Serialize(before));
    // A second Init without reset changes nothing.
    p.m_money = 5;
    p.Init(false);
    EXPECT_EQ(p.m_money, 5);
}

TEST(PlayerProfileFields, TheNameFileInTheSaveFolder)
{
    const std::string path = m_gSavPath + "localname.txt";
    PlayerProfile p;
    p.Init(false);
    std::remove(path.c_str());
    EXPECT_EQ(p.GetPlayerName(), "John_Doe");
    const struct
    {
        std::string content;
        std::string name;
    } cases[] = {
        {"Bob\nrest", "Bob"},
        {"Ann\r\n", "Ann"},
        {"", ""},
        {std::string(20, 'x'), "xxxxxxxxxxxxxxx"},
        {std::string("a<b>\x01\x7f" "c"), "a<b>c"},
        // UTF-8 is kept whole, cut at 15 bytes on a character boundary.
        {"Zo\xc3\xab \xc3\x91", "Zo\xc3\xab \xc3\x91"},
        {std::string(8, 'A') + "\xc3\x84\xc3\x84\xc3\x84\xc3\x84", std::string(8, 'A') + "\xc3\x84\xc3\x84\xc3\x84"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88",
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x83\x86\xe3\x82\xad"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
        // Twenty two-byte letters on one line: seven fit.
        {[] { std::string t; for (int i = 0; i < 20; ++i) t += "\xc3\xa9"; return t; }(),
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
        // Bytes that are not UTF-8 are dropped: a stray continuation byte,
        // bytes that never start a character, a lead without its
        // continuation, an overlong form, a surrogate, a code point past
        // U+10FFFF, another overlong form, a sequence cut by the line's end;
        // a C1 control character goes like the ASCII ones.
        {std::string("a\x80" "b\xff\xfe" "c\xc3(" "\xe0\x80\x80" "d\xed\xa0\x80" "e\xf4\x90\x80\x80" "f\xc0\xaf" "g\xe2\x82"),
         "abc(defg"},
        {std::string("\xc2\x85" "x\xe2\x82\xac"), "x\xe2\x82\xac"},
    };
    for (const auto& c : cases)
    {
        putBytes(path, std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
        EXPECT_EQ(p.GetPlayerName(), c.name) << c.content;
    }
    std::remove(path.c_str());

    // A folder of that name is no name file: the stored name is kept.
    p.SetPlayerName("Stored");
    std::filesystem::create_directory(path);
    EXPECT_EQ(p.GetPlayerName(), "Stored");
    std::filesystem::remove(path);
    EXPECT_EQ(p.GetPlayerName(), "Stored");
    IOManager::ManageInstance(true);
}

} // namespace

namespace
{

TEST(PlayerProfileFields, InitGivesTheDefaultsAndResetKeepsOnlyTheSettings)
{
    const bool lowRes = DeviceConfig::s_isLowResPlatform;
    DeviceConfig::s_isLowResPlatform = true;
    PlayerProfile small;
    small.Init(false);
    EXPECT_EQ(small.GetControlSensitivity(), 35.0f);
    DeviceConfig::s_isLowResPlatform = false;

    PlayerProfile p;
    EXPECT_FALSE(p.IsInitialised());
    p.Init(false);
    EXPECT_TRUE(p.IsInitialised());
    EXPECT_EQ(p.m_version, 28u);
    EXPECT_EQ(p.m_selectedCar, -1);
    EXPECT_EQ(p.m_lastUnlockedEvent, 0);
    EXPECT_EQ(p.GetStoredName(), "John_Doe");
    EXPECT_EQ(p.GetCurrentLanguage(), -1);
    EXPECT_EQ(p.GetUnitUsed(), 0);
    EXPECT_EQ(p.GetCameraUsed(), 1);
    EXPECT_EQ(p.GetControlTypeUsed(), 0);
    for (const float* control : p.m_controls)
        EXPECT_TRUE(control[0] == -1.0f && control[1] == -1.0f);
    EXPECT_EQ(p.GetControlSensitivity(), 50.0f);
    EXPECT_EQ(p.m_masterVolume, 70.0f);
    for (float v : {p.m_musicVolume, p.m_coDriverVolume, p.m_effectsVolume, p.m_engineVolume})
        EXPECT_EQ(v, 100.0f);
    EXPECT_TRUE(p.GetMiniMapEnabled());
    EXPECT_EQ(p.m_money, 0);
    EXPECT_EQ(p.m_winStreak, 0u);

    // The player changes settings and makes progress; a reset keeps the
    // settings and clears the rest, name and mini-map option included.
    p.SetCurrentLanguage(2);
    p.SetUnitUsed(1);
    p.SetCameraUsed(0);
    p.SetControlTypeUsed(3);
    p.m_controls[4][0] = 300.0f;
    p.SetControlSensitivity(80.0f);
    p.m_masterVolume = 5.0f;
    p.m_engineVolume = 6.0f;
    p.m_miniMap = 0;
    p.SetPlayerName("Speedy");
    p.m_money = 1234;
    p.m_longestJump = 55.0f;
    p.SetShortcutTaken(2, 3);
    p.SetPlayedVFX(100);
    p.m_garage[3] = {9, 4};
    p.m_trackRecords[0].bestLap = 61000;
    p.m_firsts = 4;
    p.Init(true);
    EXPECT_EQ(p.GetCurrentLanguage(), 2);
    EXPECT_EQ(p.GetUnitUsed(), 1);
    EXPECT_EQ(p.GetCameraUsed(), 0);
    EXPECT_EQ(p.GetControlTypeUsed(), 3);
    EXPECT_EQ(p.m_controls[4][0], 300.0f);
    EXPECT_EQ(p.GetControlSensitivity(), 80.0f);
    EXPECT_EQ(p.m_masterVolume, 5.0f);
    EXPECT_EQ(p.m_engineVolume, 6.0f);
    EXPECT_TRUE(p.GetMiniMapEnabled());
    EXPECT_EQ(p.GetStoredName(), "John_Doe");
    EXPECT_EQ(p.m_money, 0);
    EXPECT_EQ(p.m_longestJump, 0.0f);
    EXPECT_FALSE(p.IsShortcutTaken(2, 3));
    EXPECT_FALSE(p.PlayedVFX(100));
    EXPECT_EQ(p.m_garage[3].carId, 0);
    EXPECT_EQ(p.m_trackRecords[0].bestLap, 0u);
    EXPECT_EQ(p.m_firsts, 0u);
    DeviceConfig::s_isLowResPlatform = lowRes;
}

} // namespace
