// A race's end through the real pages, headless, on the round track and the
// car packs of the race tests (tools/packs) and result movies written by the
// SWF writer: the win page offers to go on after 3 seconds and leads to the
// result screen, which counts the money up and leads to the retry screen,
// and from there to the main menu; the lose page leads to the retry screen
// at once.
#include "MenuPagesTestSupport.h"

#include "game/app/Application.h"
#include "game/base/GameClock.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ResultManager.h"
#include "game/race/GS_Race.h"
#include "game/race/RaceTrackScene.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GP_RaceResult.h"
#include "game/ui/GP_Result.h"
#include "game/base/TextFormat.h"

#include "game/testing/GameDriver.h"
#include "game/testing/RaceStart.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// Six cars of class 3 with the writer's sample attributes, ids 100 to 105,
// on a round track of radius 6000.
const char* const kCircuit = R"(
def car(i, cls):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: 100 + i, 11: cls}), attributes=p.car_attribute_words(A),
                                   torque=T))
sys.path.insert(0, os.path.join(os.path.dirname(p.__file__)))
import trackarchive
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, weather=7, lod=75)))
trackarchive.write('.', 'Alps', circuit=6000)
for i in range(6): car(i, 3)
)";

class RaceEndPages : public ::testing::Test, protected game_test::GameDriver
{
protected:
    RaceEndPages() : GameDriver(1000, 33) {}
    void SetUp() override
    {
        game_test::removeDataFiles({".car", ".traffic", ".py"});
        ASSERT_TRUE(game_test::runPackWriter(kCircuit, "write_race_packs.py"));
        ASSERT_TRUE(pages_test::writeMovies(R"(
log_movie('result_screen.swf', ['startCounters', 'onUp'])
log_movie('End_Race_Single.swf', ['set_next_event_grp', 'onUp', 'onDown', 'onEnter'])
)"));
        createGame();
        ASSERT_NE(game, nullptr);
        GameRandom::Seed(4321);
    }
    void TearDown() override
    {
        Application::DestroyInstance();
        pages_test::removeSaves();
        releaseDriverClock();
        std::error_code ignored;
        for (const char* name : {"Alps.bdae", "AlpsCol.bdae", "AlpsNitroLine.bdae", "AlpsExtra.bdae", "road.tga",
                                 "grass.tga", "sky.tga", "lens_flare.tga", "Car_Skidmark.tga",
                                 "Car_SkidmarkTurbo.tga", "Car_Nitro_Streak.tga", "rank_1.tga", "rank_2.tga",
                                 "rank_3.tga", "rank_4.tga", "rank_5.tga", "rank_6.tga", "result_screen.swf",
                                 "End_Race_Single.swf", "write_fixture.py"})
            std::filesystem::remove(m_gAppPath + name, ignored);
        std::filesystem::remove_all(m_gAppPath + "shaders", ignored);
        game_test::removeDataFiles({".track", ".car", ".traffic", ".py"});
    }

    GS_Race* race() const { return dynamic_cast<GS_Race*>(game->GetCurrentState()); }
    // Into the race and driving.
    void drive()
    {
        game->SetRaceType(RACE_NORMAL, -1);
        game->m_laps = 1;
        game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, false);
        for (int i = 0; i < 60; ++i)
        {
            frame();
            if (race() && !race()->IsLoading())
                break;
        }
        ASSERT_NE(race(), nullptr);
        ASSERT_FALSE(race()->IsLoading());
        // The race start: this test's track has no extra scenes, so its
        // cut-scene ends at once and, the player's introductions seen (no
        // tutorial), the countdown follows on the same frame.
        game_test::passRaceStart(game, [this] { frame(); });
        if (HasFatalFailure())
            return;
        race()->GetRaceScene()->StartAllCarChronos();
        select(MENU_RACE_NORMAL);
        for (int i = 0; i < 20; ++i)
            frame();
    }
    // A frame in which the confirm button is released, after one where it
    // was pressed.
    void confirm()
    {
        game->GamePadEvt(true, 0x8000, 0);
        frame();
        game->GamePadEvt(false, 0x8000, 0);
        frame();
    }
    // Runs frames until the menu is that one (at most n).
    bool until(int menu, int n = 30)
    {
        for (int i = 0; i < n && game->GetCurrentMenu() != menu; ++i)
            frame();
        return game->GetCurrentMenu() == menu;
    }
    std::string movieLog(int file)
    {
        T_SWFManager* swf = T_SWFManager::Peek();
        return pages_test::movieLog(swf ? swf->GetFxByByFlashFile(file) : nullptr);
    }
    void click(const char* button)
    {
        FlashDataBase::GetInstance()->WriteToDB(FDB_buttonClick, button);
        flint::FlashFX::Data data;
        game->OnSetGameData("buttonClick", data);
    }
    // From the retry screen of a quick race back to the main menu.
    void retryScreenToMainMenu()
    {
        ASSERT_TRUE(until(39));
        // Within one state the menu changes at once and the page at the
        // state's next update.
        frame();
        EXPECT_NE(dynamic_cast<GP_RetryEvent*>(game->GetCurrentState()->GetPage()), nullptr);
        EXPECT_EQ(movieLog(GP_RetryEvent::FLASH_RETRY).rfind("set_next_event_grp(0,", 0), 0u)
            << movieLog(GP_RetryEvent::FLASH_RETRY);
        click("btn_to_main_menu");
        ASSERT_TRUE(until(5));
        EXPECT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_MenuMain"));
    }
};

TEST_F(RaceEndPages, AWonRaceCountsItsMoneyAndLeadsBackToTheMainMenu)
{
    drive();
    GS_Race* r = race();
    ASSERT_TRUE(r->CheckRaceEnd(true, true));
    frame();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_WIN);
    auto* win = dynamic_cast<GP_RaceWin*>(r->GetPage());
    ASSERT_NE(win, nullptr);
    const int place = game->GetPlayer(0)->m_Rank;
    const int voice = win->m_voiceLine;
    if (place == 1)
        EXPECT_TRUE(voice >= 131 && voice <= 136) << voice;
    else if (place == 2)
        EXPECT_TRUE(voice >= 137 && voice <= 141) << voice;
    else if (place == 3)
        EXPECT_TRUE(voice >= 142 && voice <= 146) << voice;
    EXPECT_EQ(static_cast<int>(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_player_position)), place);
    const PlayerProfile* profile = game->GetCurrentProfile();
    EXPECT_EQ(ResultManager::GetInstance()->GetResult(RESULT_CAREER_TOTAL), profile->m_money);

    // Confirm does nothing before 3 seconds.
    confirm();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_WIN);
    EXPECT_FALSE(r->m_touchToSkip);
    for (int i = 0; i < 95; ++i)
        frame();
    EXPECT_TRUE(r->m_touchToSkip);
    EXPECT_EQ(win->m_continueTimer, -1);
    confirm();
    ASSERT_TRUE(until(35));
    EXPECT_FALSE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    auto* result = dynamic_cast<GP_Result*>(game->GetCurrentState()->GetPage());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(movieLog(GP_Result::FLASH_RESULT).rfind("startCounters(true,true) ", 0), 0u)
        << movieLog(GP_Result::FLASH_RESULT);
    // The count-up runs to its end: every row at most 16 frames.
    for (int i = 0; i < 8 * 17 && result->m_row < 8; ++i)
        frame();
    EXPECT_EQ(result->m_row, 8);
    char money[96] = {};
    FormatMoney(profile->m_money, money, 2);
    EXPECT_EQ(std::string(FlashDataBase::GetInstance()->ReadFromDBString(FDB_totalCareer_cash)), money);
    EXPECT_NE(movieLog(GP_Result::FLASH_RESULT).find("startCounters(true,false) "), std::string::npos);
    confirm();
    retryScreenToMainMenu();
}

TEST_F(RaceEndPages, ALostRaceLeavesAtOnceForTheRetryScreen)
{
    drive();
    GS_Race* r = race();
    ASSERT_TRUE(r->CheckRaceEnd(true, false));
    frame();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_LOSE);
    auto* lose = dynamic_cast<GP_RaceLose*>(r->GetPage());
    ASSERT_NE(lose, nullptr);
    EXPECT_TRUE(lose->m_voiceLine >= 147 && lose->m_voiceLine <= 154) << lose->m_voiceLine;
    EXPECT_EQ(game->GetPlayer(0)->m_controlType, CONTROL_TYPE_AI);
    EXPECT_TRUE(game->GetPlayer(0)->m_ai.m_stopped);
    confirm();
    retryScreenToMainMenu();
    EXPECT_FALSE(game->GetPlayer(0) && game->GetPlayer(0)->m_ai.m_stopped);
}

} // namespace
