// The unlocks screen over car packs written by tools/packs/packwriter.py and
// an unlocks movie written by the SWF writer whose "screen" clip records its
// calls: the notices in the manager's order, the labels of each kind, the
// voice lines (the first ever, then one of five drawn from the game's random
// source), each car's name line once after its unlock line, the jingle and
// the way on when no notice is left.
#include "MenuPagesTestSupport.h"

#include "game/app/Application.h"
#include "game/base/GameClock.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/UnlockManager.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GP_Unlock.h"
#include "game/ui/RaceCarLoadingThread.h"

#include <gtest/gtest.h>

namespace
{

using pages_test::Recorder;

RaceCar* unlockTestBuild(int index, CarRaceWorld*, int, eControlType, const std::atomic<bool>*)
{
    auto* car = new RaceCar();
    car->m_catalogueIndex = index;
    return car;
}

class UnlockPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(game_test::runPackWriter(R"(
for i, car_id in enumerate([3, 5]):
    put(p.CAR_FILES[i], p.car_pack(p.car_info({0: car_id, 5: 20000 * (i + 1), 26: 11, 27: 22, 29: 44, 30: 33}),
                                   attributes=p.car_attribute_words(A), torque=T,
                                   strings=p.car_strings({(1, 0): 'Make %d' % car_id, (1, 1): 'Model %d' % car_id})))
)"));
        ASSERT_TRUE(pages_test::writeMovies(R"(
log_movie('unlocks_screen.swf', [], {'screen': ['init_unlockables_screen', 'new_career_total'],
                                     'RenderUnlockedCar': []})
)"));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        db = FlashDataBase::GetInstance();
        db->InitDB();
        swf = T_SWFManager::GetInstance();
        swf->SWFInit();
        game->GetStateStack()->m_currentMenu = 37;
        swf->SWFLoad();
        movie = swf->GetFxByByFlashFile(GP_Unlock::FLASH_UNLOCKS);
        ASSERT_NE(movie, nullptr);
        ASSERT_TRUE(movie->IsLoaded());
        savedBuilder = RaceCarLoadingThread::s_builder;
        RaceCarLoadingThread::s_builder = &unlockTestBuild;
    }
    void TearDown() override
    {
        RaceCarLoadingThread::s_builder = savedBuilder;
        swf->SWFUninit();
        Application::DestroyInstance();
        pages_test::removeSaves();
        game_test::removeDataFiles({".car"});
        for (const char* name : {"unlocks_screen.swf", "write_fixture.py", "write_packs.py"})
            std::remove((m_gAppPath + name).c_str());
    }
    std::string label(int l) const { return db->ReadFromDBString(l); }
    int number(int l) const { return static_cast<int>(db->ReadFromDBDouble(l)); }

    Game* game = nullptr;
    FlashDataBase* db = nullptr;
    T_SWFManager* swf = nullptr;
    FlashFXHandler* movie = nullptr;
    RaceCarLoadingThread::Builder savedBuilder = nullptr;
};

TEST_F(UnlockPage, NoticesInOrderWithTheirVoiceLinesAndNameLinesOnce)
{
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    ASSERT_FALSE(profile->PlayedVFX(98));
    profile->m_money = 4321;
    UnlockManager* unlocks = UnlockManager::GetInstance();
    unlocks->UnlockInit();
    for (UnlockInfos notice : {UnlockInfos{UNLOCK_TUNING, 4}, UnlockInfos{UNLOCK_CAR, 3}, UnlockInfos{UNLOCK_CAR, 5},
                               UnlockInfos{UNLOCK_TRACK, 2}, UnlockInfos{UNLOCK_EVENT, 2},
                               UnlockInfos{UNLOCK_CUP, -1}})
        unlocks->AddUnlockedItem(notice);
    db->WriteToDB(FDB_unlock_type, 77);
    db->WriteToDB(FDB_event_name, "none");
    Recorder recorder;
    GP_Unlock page;
    game->GetStateStack()->m_currentMenu = 37;

    // The cup without an id comes first: no type, only the jingle, money
    // and the movie call.
    page.ExecuteGPInit();
    EXPECT_EQ(number(FDB_unlock_type), 77);
    EXPECT_EQ(Recorder::sounds, std::vector<int>{625});
    EXPECT_EQ(pages_test::movieLog(movie), "screen.init_unlockables_screen([object Object]) ");
    EXPECT_EQ(unlocks->m_queue.size(), 5u);
    // The event of id 2: its type, nothing else.
    Recorder::sounds.clear();
    page.NextUnlock();
    EXPECT_EQ(number(FDB_unlock_type), 3);
    EXPECT_EQ(label(FDB_event_name), "none");
    EXPECT_EQ(Recorder::sounds, std::vector<int>{625});
    // The track: its icon is the id itself.
    page.NextUnlock();
    EXPECT_EQ(number(FDB_unlock_type), 6);
    EXPECT_EQ(number(FDB_unlock_icon), 2);

    // The first car ever: line 98, then its name line 212 + 3 once.
    Recorder::sounds.clear();
    page.NextUnlock();
    EXPECT_EQ(number(FDB_unlock_type), 0);
    EXPECT_EQ(label(FDB_car_name), "Make 3 Model 3");
    EXPECT_EQ(number(FDB_car_stat_1), 22);
    EXPECT_EQ(number(FDB_car_stat_2), 11);
    EXPECT_EQ(number(FDB_car_stat_3), 33);
    EXPECT_EQ(number(FDB_car_stat_4), 44);
    EXPECT_TRUE(db->ReadFromDBBool(FDB_buy_now));
    ASSERT_NE(page.m_car, nullptr);
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{98, 625}));
    EXPECT_TRUE(profile->PlayedVFX(98));
    page.ExecuteGPUpdate(33);
    page.ExecuteGPUpdate(33);
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{98, 625, 215}));

    // The second car: two draws of the game's generator from seed 4321
    // (59682, then 13732): line 186 + 13732 % 5 = 188.
    Recorder::sounds.clear();
    GameRandom::Seed(4321);
    page.NextUnlock();
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{188, 625}));
    EXPECT_EQ(label(FDB_car_name), "Make 5 Model 5");
    page.ExecuteGPUpdate(33);
    page.ExecuteGPUpdate(33);
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{188, 625, 217}));
    // The tuning kit: icon id + 1, its first line.
    Recorder::sounds.clear();
    page.NextUnlock();
    EXPECT_EQ(number(FDB_unlock_type), 1);
    EXPECT_EQ(number(FDB_unlock_icon), 5);
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{100, 625}));
    // "btn_buy" refreshes the money in the movie.
    pages_test::clearLog(movie);
    db->WriteToDB(FDB_buttonClick, "btn_buy");
    flint::FlashFX::Data data;
    page.ExecuteSetGameData("buttonClick", data);
    EXPECT_EQ(pages_test::movieLog(movie), "screen.new_career_total(4321) ");
    // None left: without a next career event, the retry screen.
    page.NextUnlock();
    EXPECT_EQ(pages_test::takeRequestedMenu(game), 39);
    page.ExecuteGPClose();
    EXPECT_EQ(page.m_car, nullptr);

    // The same unlocks again for this profile: the later lines, no name
    // lines.
    Recorder::sounds.clear();
    unlocks->AddUnlockedItem({UNLOCK_CAR, 3});
    unlocks->AddUnlockedItem({UNLOCK_TUNING, 1});
    GameRandom::Seed(4321);
    page.ExecuteGPInit();
    page.ExecuteGPUpdate(33);
    page.NextUnlock();
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{188, 625, 192, 625}));
    page.ExecuteGPClose();
}

} // namespace
