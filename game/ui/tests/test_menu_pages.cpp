// The pages after a race and the option and paint pages, with their natives:
// the colour conversions against python's colorsys, the result screen's
// count-up and its exits, the next-event and retry pads, the multiplayer
// result's lobby rule and its ways back, the options applied and saved with
// their feedback sounds, and the leaderboard lists. Movie calls and sounds
// are recorded where the pages make them.
#include "MenuPagesTestSupport.h"
#include "UiTestSupport.h"

#include "game/base/GameIds.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/IUnlockable.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/ResultManager.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GP_CarCustom.h"
#include "game/ui/GP_MPresult.h"
#include "game/ui/GP_MainPages.h"
#include "game/catalog/TrackManager.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/testing/PackWriter.h"
#include "game/race/GP_Option.h"
#include "game/ui/GP_RaceResult.h"
#include "game/ui/GP_Result.h"
#include "game/ui/MenuNatives.h"
#include "game/base/TextFormat.h"
#include "netlib/COnline.h"
#include "audio/engine/MeltoEngine.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

using pages_test::Recorder;

// --- colours --------------------------------------------------------------------

TEST(PaintColours, ConversionsFollowColorsysAndARoundTripLosesAtMostOneStep)
{
    // colorsys on a grid of colours: h, s, v on the page's scales and the
    // colour back from them, each channel truncated.
    ASSERT_TRUE(game_test::runFixtureWriter(R"(
import colorsys
with open('colorsys_grid.txt', 'w') as out:
    for r in range(0, 256, 15):
        for g in range(0, 256, 15):
            for b in range(0, 256, 15):
                h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
                back = colorsys.hsv_to_rgb(h, s, v)
                out.write('%d %d %d %.6f %.6f %.6f %d %d %d\n' % (r, g, b, h * 360, s * 100, v * 255,
                          int(back[0] * 255 + 1e-9), int(back[1] * 255 + 1e-9), int(back[2] * 255 + 1e-9)))
)"));
    std::ifstream grid(m_gAppPath + "colorsys_grid.txt");
    int rows = 0;
    int r, g, b, br, bg, bb;
    double eh, es, ev;
    while (grid >> r >> g >> b >> eh >> es >> ev >> br >> bg >> bb)
    {
        ++rows;
        float h = 0, s = 0, v = 0;
        ConvertRGBtoHSV(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), &h, &s, &v);
        EXPECT_NEAR(h, eh, 0.01) << r << " " << g << " " << b;
        EXPECT_NEAR(s, es, 0.001) << r << " " << g << " " << b;
        EXPECT_NEAR(v, ev, 0.001) << r << " " << g << " " << b;
        float fr = 0, fg = 0, fb = 0;
        ConvertHSVtoRGB(h, s / 100.0f, v / 255.0f, &fr, &fg, &fb);
        const int back[3] = {static_cast<int>(fr), static_cast<int>(fg), static_cast<int>(fb)};
        const int original[3] = {r, g, b};
        const int python[3] = {br, bg, bb};
        for (int c = 0; c < 3; ++c)
        {
            // Truncation can only lower a channel, by one at most; python's
            // double precision may land on either side of a whole number.
            EXPECT_LE(back[c], original[c]) << r << " " << g << " " << b;
            EXPECT_GE(back[c], original[c] - 1) << r << " " << g << " " << b;
            EXPECT_LE(std::abs(back[c] - python[c]), 1) << r << " " << g << " " << b;
        }
    }
    EXPECT_EQ(rows, 18 * 18 * 18);
    std::remove((m_gAppPath + "colorsys_grid.txt").c_str());
}

TEST(PaintColours, TheWorkedVectorsAndTheHueEdges)
{
    struct Case
    {
        float r, g, b, h, s, v;
    };
    const Case cases[] = {{255, 0, 0, 0, 100, 255},      {0, 255, 0, 120, 100, 255}, {0, 0, 255, 240, 100, 255},
                          {255, 255, 255, 0, 0, 255},    {128, 64, 32, 20, 75, 128}, {0, 0, 0, 0, 0, 0},
                          {10, 20, 30, 210, 66.66667f, 30}};
    for (const Case& c : cases)
    {
        float h = -1, s = -1, v = -1;
        ConvertRGBtoHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(h, c.h, 1e-3) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-3) << c.r << " " << c.g << " " << c.b;
        EXPECT_FLOAT_EQ(v, c.v);
    }
    // Round trips through truncation: (10, 20, 30) comes back (9, 19, 30),
    // (200, 100, 50) unchanged.
    const float in[2][3] = {{10, 20, 30}, {200, 100, 50}};
    const int out[2][3] = {{9, 19, 30}, {200, 100, 50}};
    for (int k = 0; k < 2; ++k)
    {
        float h, s, v, r, g, b;
        ConvertRGBtoHSV(in[k][0], in[k][1], in[k][2], &h, &s, &v);
        ConvertHSVtoRGB(h, s / 100.0f, v / 255.0f, &r, &g, &b);
        EXPECT_EQ(static_cast<int>(r), out[k][0]);
        EXPECT_EQ(static_cast<int>(g), out[k][1]);
        EXPECT_EQ(static_cast<int>(b), out[k][2]);
    }
    // A hue of 360 is the colour of hue 0; hues no sector holds give black.
    float a[3], z[3];
    ConvertHSVtoRGB(360.0f, 0.5f, 0.8f, &a[0], &a[1], &a[2]);
    ConvertHSVtoRGB(0.0f, 0.5f, 0.8f, &z[0], &z[1], &z[2]);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a[c], z[c], 1e-3);
    for (float hue : {-61.0f, 420.0f, 1e30f, std::nanf("")})
    {
        ConvertHSVtoRGB(hue, 0.5f, 0.8f, &a[0], &a[1], &a[2]);
        EXPECT_EQ(a[0] + a[1] + a[2], 0.0f) << hue;
    }
}

// --- the win page's books ------------------------------------------------------------

TEST(RaceWinBooks, CashByCategoryExperienceAndTheNetworkResultOrder)
{
    std::int32_t cash[28] = {};
    cash[5] = 25000;
    cash[3] = 2000;
    cash[17] = 300;
    cash[13] = 620;
    cash[21] = -500;
    cash[18] = 150;
    GP_RaceWin::BookCash(cash, 777);
    ResultManager* results = ResultManager::GetInstance();
    const int expected[8] = {25000, 2000, 300, 620, -500, 150, 27570, 777};
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(results->GetResult(static_cast<ResultType>(t)), expected[t]) << t;
    ResultManager::ManageInstance(true);
    EXPECT_EQ(GP_RaceWin::ExperienceForCash(30000), 60);
    EXPECT_EQ(GP_RaceWin::ExperienceForCash(499), 0);
    EXPECT_EQ(GP_RaceWin::ExperienceForCash(-1000), -2);

    // An entry without a positive time never moves forward.
    auto order = [](std::initializer_list<int> times) {
        GP_RaceWin::NetResult table[6] = {};
        int id = 0;
        for (int t : times)
        {
            table[id].time = t;
            table[id].memberId = id;
            ++id;
        }
        GP_RaceWin::SortNetResults(table);
        std::vector<int> ids;
        for (const auto& entry : table)
            ids.push_back(entry.memberId);
        return ids;
    };
    EXPECT_EQ(order({5000, 0, 3000, 4000, 0, 0}), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(order({5000, 3000, 4000, 0, 0, 0}), (std::vector<int>{1, 2, 0, 3, 4, 5}));
    EXPECT_EQ(order({6, 5, 4, 3, 2, 1}), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_STREQ(GP_RaceWin::PodiumAnimation(3), "r_3");
    EXPECT_STREQ(GP_RaceWin::PodiumAnimation(7), "");
}

// --- the result screen ---------------------------------------------------------------

class MenuPages : public ui_test::GameWithStrings
{
protected:
    void SetUp() override
    {
        GameWithStrings::SetUp();
        db = FlashDataBase::GetInstance();
        db->InitDB();
        stack = game->GetStateStack();
    }
    void TearDown() override
    {
        game->m_isCareerEvent = false;
        game->m_raceWon = false;
        // The results these tests book outlive the game (the result book
        // is the process's): the next test starts without them.
        ResultManager::ManageInstance(true);
        GameWithStrings::TearDown();
        pages_test::removeSaves();
    }
    std::string money(int amount) const
    {
        char text[96] = {};
        FormatMoney(amount, text, 2);
        return text;
    }
    std::string label(int l) const { return db->ReadFromDBString(l); }
    int requested() { return pages_test::takeRequestedMenu(game); }
    void click(GP_Base& page, const char* button)
    {
        db->WriteToDB(FDB_buttonClick, button);
        flint::FlashFX::Data data;
        page.ExecuteSetGameData("buttonClick", data);
    }
    // A frame whose released mask is that.
    void release(unsigned mask)
    {
        game->GamePadEvt(true, mask, 0);
        game->ProcessGamePads();
        game->GamePadEvt(false, mask, 0);
        game->ProcessGamePads();
    }

    Recorder recorder;
    FlashDataBase* db = nullptr;
    StateStack* stack = nullptr;
};

TEST_F(MenuPages, TheResultScreenCountsUpRowByRowSkippingEmptyRows)
{
    ResultManager* results = ResultManager::GetInstance();
    results->m_results.clear();
    results->SetResult(RESULT_PRIZE, 1500);
    results->SetResult(RESULT_RACE_TOTAL, 1500);
    results->SetResult(RESULT_CAREER_TOTAL, 9000);
    db->WriteToDB(FDB_prize_cash, "stale");
    GP_Result page;
    page.ExecuteGPInit();
    for (int l : {86, 87, 88, 89, 90, 91, 92, 93})
        EXPECT_EQ(label(l), money(0)) << l;
    ASSERT_EQ(Recorder::calls, std::vector<std::string>{"12:startCounters(true,true)"});

    // The first frame only spends the delay.
    page.ExecuteGPUpdate(34);
    EXPECT_EQ(page.m_step, 0);
    EXPECT_EQ(Recorder::calls.size(), 1u);
    // Then one step per frame of 34 ms: step s shows s/15 of the prize.
    for (int s = 1; s <= 15; ++s)
    {
        page.ExecuteGPUpdate(34);
        EXPECT_EQ(label(86), money(1500 * s / 15)) << s;
        EXPECT_EQ(page.m_row, 0);
    }
    EXPECT_EQ(Recorder::calls[1], "12:startCounters(false,false)");
    // Step 16 writes the whole amount and moves on; the next frame skips
    // rows 1 to 5 and counts the race total.
    page.ExecuteGPUpdate(34);
    EXPECT_EQ(label(86), money(1500));
    EXPECT_EQ(page.m_row, 1);
    page.ExecuteGPUpdate(34);
    EXPECT_EQ(page.m_row, 6);
    EXPECT_EQ(label(92), money(100));
    for (int l : {87, 88, 89, 90, 91})
        EXPECT_EQ(label(l), money(0)) << l;
    for (int s = 2; s <= 16; ++s)
        page.ExecuteGPUpdate(34);
    // Row 6 done, the career total shown at once, counting finished.
    EXPECT_EQ(label(92), money(1500));
    EXPECT_EQ(label(93), money(9000));
    EXPECT_EQ(page.m_row, 8);
    EXPECT_EQ(Recorder::calls.back(), "12:startCounters(true,false)");
    // Exactly 33 ms is not a full step: frames of 33 ms start stepping one
    // frame late (delay, 33 ms waiting, then a step a frame).
    GP_Result slow;
    slow.ExecuteGPInit();
    for (int f = 0; f < 5; ++f)
        slow.ExecuteGPUpdate(33);
    EXPECT_EQ(slow.m_step, 3);
}

TEST_F(MenuPages, LeavingTheResultScreenOpensUnlocksNextEventCareerOrRetry)
{
    GP_Result page;
    stack->m_currentMenu = MENU_RESULT;
    struct Case
    {
        bool unlock, career, won;
        int menu;
    };
    // Without a career loaded no cup has a next event: a won career race
    // goes back to the career menu.
    for (const Case& c : {Case{true, false, false, 37}, Case{true, true, true, 37}, Case{false, true, true, 7},
                          Case{false, true, false, 39}, Case{false, false, true, 39}})
    {
        db->WriteToDB(FDB_unlock_required, c.unlock);
        game->m_isCareerEvent = c.career;
        game->m_raceWon = c.won;
        click(page, "result_next_btn");
        EXPECT_EQ(requested(), c.menu) << c.unlock << c.career << c.won;
        EXPECT_FALSE(db->ReadFromDBBool(FDB_unlock_required));
    }
    click(page, "btn_back_to_main");
    EXPECT_EQ(requested(), 3);
    click(page, "btn_next");
    EXPECT_EQ(requested(), 35);
    // The confirm key tells the movie and leaves the same way.
    Recorder::calls.clear();
    game->m_isCareerEvent = false;
    release(0x8000);
    page.m_delay = -1;
    page.m_row = 8;
    page.ExecuteGPUpdate(16);
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"12:onUp()"});
    EXPECT_EQ(requested(), 39);
}

TEST_F(MenuPages, NextEventAndRetryPadsAndButtons)
{
    GP_NextEvent next;
    GP_RetryEvent retry;
    stack->m_currentMenu = MENU_NEXT_EVENT;
    // Up and left together: the next-event screen takes the first, the
    // retry screen wants exactly one button.
    release(1 | 4);
    next.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    retry.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"15:onUp()"});
    Recorder::calls.clear();
    // Only releases count on the retry screen.
    release(2);
    retry.ExecuteGamePad(GAMEPAD_PRESSED, 0);
    retry.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    release(0x8000);
    retry.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"16:onDown()", "16:onEnter()"}));

    // A quick race: the retry screen is mode 0, both menu buttons lead to
    // the main menu, retry to the track preview.
    Recorder::calls.clear();
    game->m_raceType = 2;
    retry.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0].rfind("16:set_next_event_grp(0,", 0), 0u) << Recorder::calls[0];
    for (const char* button : {"btn_to_career_menu", "btn_to_main_menu"})
    {
        click(retry, button);
        EXPECT_EQ(requested(), 5) << button;
    }
    click(retry, "btn_retry");
    EXPECT_EQ(requested(), 24);
    // A lost career race: mode 2, back to the career menu.
    Recorder::calls.clear();
    game->m_isCareerEvent = true;
    retry.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0].rfind("16:set_next_event_grp(2,", 0), 0u) << Recorder::calls[0];
    click(retry, "btn_to_main_menu");
    EXPECT_EQ(requested(), 7);

    // The next event that cannot be resolved: track and race type -1 with
    // empty track texts, and "btn_next_event" ends on the track preview.
    Recorder::calls.clear();
    next.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0].rfind("15:set_next_event_grp(1,-1,,-1,", 0), 0u) << Recorder::calls[0];
    click(next, "btn_next_event");
    EXPECT_EQ(requested(), 24);
    // In a network game the next event returns to the lobby first.
    netlib::COnline* online = netlib::GetOnline();
    ASSERT_NE(online, nullptr);
    online->SetIsOnlineGame(true);
    MenuReturn::m_returnToLobby = false;
    EXPECT_EQ(SetNextEvent(), 0);
    EXPECT_EQ(requested(), 8);
    EXPECT_TRUE(MenuReturn::m_returnToLobby);
    online->SetIsOnlineGame(false);
    MenuReturn::m_returnToLobby = false;
}

TEST_F(MenuPages, ACareerLeadsToItsNextEventAndCelebratesItsCompletionOnce)
{
    // The sample career of tools/career/careerwriter.py: one cup of events
    // 0, 1 and 2 on tracks 1, 2 and 1.
    ASSERT_TRUE(game_test::runFixtureWriter("sys.path.insert(0, '" + travik::test::sourceDir() +
                                            "/tools/career')\nimport careerwriter as c\nc.write_samples('.')\n"));
    auto bytes = [](const char* name) {
        std::ifstream file(m_gAppPath + name, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const std::vector<std::uint8_t> eventFile = bytes("file01e.bin");
    const std::vector<std::uint8_t> cupFile = bytes("file01c.bin");
    EventManager* events = EventManager::GetInstance();
    CareerManager* career = CareerManager::GetInstance();
    ASSERT_TRUE(events->Load(eventFile.data(), eventFile.size()));
    ASSERT_TRUE(career->Load(cupFile.data(), cupFile.size()));
    game->m_isCareerEvent = true;
    game->m_raceWon = true;
    game->m_currentCupId = 0;
    stack->m_currentMenu = MENU_RESULT;

    // Event 0 won, event 1 open: the result screen leads to the next event.
    events->SetEventState(0, IUnlockable::STATE_COMPLETED);
    events->SetEventState(1, IUnlockable::STATE_OPEN);
    GP_Result result;
    click(result, "result_next_btn");
    EXPECT_EQ(requested(), 38);
    db->WriteToDB(FDB_selectedCup, 0);
    GP_NextEvent next;
    next.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0], std::string("15:set_next_event_grp(1,2,UK 5.19,3,") +
                                      events->GetEventGameTypeString(1) + ",UK 5.31,UK 6.298)");
    EXPECT_EQ(SetNextEvent(), 1);
    EXPECT_EQ(requested(), 7);
    EXPECT_EQ(PageKit::LabelInt(FDB_selectedEvent), 1);
    EXPECT_EQ(PageKit::LabelInt(FDB_trackID), 2);
    EXPECT_EQ(PageKit::LabelInt(FDB_current_event), 0);
    EXPECT_EQ(game->m_currentEventId, 1);

    // Every event completed: the retry screen celebrates once (mode 3, the
    // profile saved); afterwards the completed cup sends a won race to the
    // career menu without a movie call, a lost one gets mode 2.
    for (int e = 0; e < 3; ++e)
        events->SetEventState(e, IUnlockable::STATE_COMPLETED);
    PlayerProfile* profile = game->GetCurrentProfile();
    profile->m_careerCompleteShown = 0;
    const int saves = ProfileManager::GetInstance()->m_saves;
    GP_RetryEvent retry;
    Recorder::calls.clear();
    retry.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0].rfind("16:set_next_event_grp(3,", 0), 0u) << Recorder::calls[0];
    EXPECT_EQ(ProfileManager::GetInstance()->m_saves, saves + 1);
    Recorder::calls.clear();
    retry.ExecuteGPInit();
    EXPECT_TRUE(Recorder::calls.empty());
    EXPECT_EQ(requested(), 7);
    game->m_raceWon = false;
    retry.ExecuteGPInit();
    ASSERT_EQ(Recorder::calls.size(), 1u);
    EXPECT_EQ(Recorder::calls[0].rfind("16:set_next_event_grp(2,", 0), 0u) << Recorder::calls[0];
    for (const char* name : {"file01e.bin", "file01c.bin"})
        std::remove((m_gAppPath + name).c_str());
}

// --- the multiplayer result ---------------------------------------------------------

TEST_F(MenuPages, TheLobbyButtonIsOfferedOnTheLocalNetworkOnceEveryResultIsIn)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    struct Case
    {
        CMatching::MATCHING_PROVIDERS provider;
        int completed, players;
        bool academy, show;
    };
    const Case cases[] = {
        {CMatching::MATCHING_PROVIDER_DEFAULT, 3, 3, false, true},        {CMatching::MATCHING_PROVIDER_LOCAL, 3, 3, false, true},
        {CMatching::MATCHING_PROVIDER_DEFAULT, 2, 3, false, false},       {CMatching::MATCHING_PROVIDER_DEFAULT, 3, 3, true, false},
        {CMatching::MATCHING_PROVIDER_BLUETOOTH, 3, 3, false, false}, {CMatching::MATCHING_PROVIDER_ONLINE, 3, 3, false, false},
    };
    GP_MPresult page;
    for (const Case& c : cases)
    {
        CMatching::s_matchingProvider = c.provider;
        manager->m_completedRaces = c.completed;
        manager->ClearPlayerInfo();
        for (int member = 1; member <= c.players; ++member)
            manager->AddPlayer(member);
        manager->m_academyRaceEnded = c.academy;
        Recorder::calls.clear();
        page.ExecuteGPInit();
        EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"13:SetPlayersInfos(true)",
                                                              std::string("13:ShowLobbyButton(") +
                                                                  (c.show ? "true)" : "false)")}))
            << c.provider << c.completed << c.players << c.academy;
    }
    // The refresh: once a second, and the button is not decided again.
    Recorder::calls.clear();
    manager->m_completedRaces = 0;
    for (int i = 0; i < 60; ++i)
        page.ExecuteGPUpdate(33);
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"13:SetPlayersInfos(false)"});
    manager->m_academyRaceEnded = false;
    manager->ClearPlayerInfo();
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
}

TEST_F(MenuPages, TheMultiplayerResultWindsBackToTheRightScreen)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    GP_MPresult page;
    auto reset = [&] {
        MenuReturn::m_openLogin = MenuReturn::m_returnToLobby = false;
        MenuReturn::m_openMultiMenu = MenuReturn::m_openAcademyMenu = false;
        GS_MenuMain::isFromShouldGoMultiMenu = false;
        manager->m_academyRaceEnded = false;
    };
    // Online, both buttons end the connection and open the sign-in screen;
    // only "btnMainMenu" marks the menu as re-entered.
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_ONLINE;
    for (const char* button : {"btnLobby", "btnMainMenu"})
    {
        reset();
        const int terminations = manager->m_terminations;
        click(page, button);
        EXPECT_EQ(manager->m_terminations, terminations + 1);
        EXPECT_TRUE(MenuReturn::m_openLogin);
        EXPECT_FALSE(MenuReturn::m_returnToLobby);
        EXPECT_EQ(GS_MenuMain::isFromShouldGoMultiMenu, std::string(button) == "btnMainMenu") << button;
    }
    // The local network: the lobby again, the host reopening its room.
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
    reset();
    manager->m_isHost = true;
    CMatching::Get()->m_roomLocked = true;
    click(page, "btnLobby");
    EXPECT_TRUE(MenuReturn::m_returnToLobby);
    EXPECT_TRUE(manager->m_isServer);
    EXPECT_FALSE(CMatching::Get()->m_roomLocked);
    EXPECT_FALSE(CMatching::Get()->IsRoomClosed());
    EXPECT_FALSE(GS_MenuMain::isFromShouldGoMultiMenu);
    // After a weekly challenge the main-menu button leads to its screen.
    reset();
    manager->m_academyRaceEnded = true;
    click(page, "btnMainMenu");
    EXPECT_TRUE(MenuReturn::m_openAcademyMenu);
    EXPECT_FALSE(MenuReturn::m_openMultiMenu);
    EXPECT_FALSE(GS_MenuMain::isFromShouldGoMultiMenu);
    reset();
    click(page, "btnMainMenu");
    EXPECT_TRUE(MenuReturn::m_openMultiMenu);
    EXPECT_TRUE(GS_MenuMain::isFromShouldGoMultiMenu);
    // Bluetooth: back to a local matching with a Bluetooth connection.
    reset();
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_BLUETOOTH;
    click(page, "btnMainMenu");
    EXPECT_EQ(CMatching::s_matchingProvider, CMatching::MATCHING_PROVIDER_BLUETOOTH);
    EXPECT_EQ(manager->m_connectionProvider, CMatching::MATCHING_PROVIDER_BLUETOOTH);
    EXPECT_TRUE(MenuReturn::m_openMultiMenu);
    reset();
    manager->m_isHost = manager->m_isServer = false;
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
}

TEST_F(MenuPages, TheMultiplayerPageOpensWhereTheLastGameLeftIt)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    struct Case
    {
        CMatching::MATCHING_PROVIDERS provider;
        bool host, login, lobby, multi, academy;
        std::vector<std::string> calls;
        // What stays set afterwards: the sign-in (never: it opens once) and
        // the lobby.
        bool loginAfter, lobbyAfter;
    };
    const auto local = CMatching::MATCHING_PROVIDER_LOCAL;
    const auto online = CMatching::MATCHING_PROVIDER_ONLINE;
    const Case cases[] = {
        {local, false, false, false, false, false, {}, false, false},
        {local, false, false, true, false, false, {"4:nextRaceLobby()"}, false, false},
        {online, true, false, true, false, false, {"4:nextRaceLobby()"}, false, false},
        {online, false, false, true, false, false, {"4:nextRaceNotFound()"}, false, false},
        // The sign-in keeps the lobby for later; the first screen still
        // opens in the same call.
        {online, false, true, true, true, false, {"4:gotoLoggin()", "4:gotoMultiMenu()"}, false, true},
        {local, false, false, false, true, true, {"4:gotoMultiMenu()", "4:go_to_academyMenu()"}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.provider << c.host << c.login << c.lobby << c.multi << c.academy);
        CMatching::s_matchingProvider = c.provider;
        manager->m_isHost = c.host;
        manager->m_playerReady = true;
        manager->m_friendSearch = false;
        manager->m_challengeRace = true;
        manager->m_state = NetworkManager::STATE_NONE;
        manager->m_menuCalls.clear();
        CMatchingQuenlo::s_IsGameStarting = true;
        MenuReturn::m_openLogin = c.login;
        MenuReturn::m_returnToLobby = c.lobby;
        MenuReturn::m_openMultiMenu = c.multi;
        MenuReturn::m_openAcademyMenu = c.academy;
        Recorder::calls.clear();
        GP_Multiplayer page;
        page.ExecuteGPInit();
        EXPECT_EQ(Recorder::calls, c.calls);
        EXPECT_EQ(MenuReturn::m_openLogin, c.loginAfter);
        EXPECT_EQ(MenuReturn::m_returnToLobby, c.lobbyAfter);
        EXPECT_FALSE(MenuReturn::m_openMultiMenu);
        EXPECT_FALSE(MenuReturn::m_openAcademyMenu);
        const auto noted = [&](const char* call) {
            return std::count(manager->m_menuCalls.begin(), manager->m_menuCalls.end(), call);
        };
        // Online, the lobby or the first screen start over: no race is
        // starting and the player is not ready.
        const bool startsOver = c.provider == online && ((c.lobby && !c.login) || c.multi);
        EXPECT_EQ(CMatchingQuenlo::s_IsGameStarting.load(), !startsOver);
        const bool notReady = c.provider == online && ((c.lobby && !c.login && !c.host) || c.multi);
        EXPECT_EQ(manager->m_playerReady, !notReady);
        EXPECT_EQ(noted("UpdatePlayerParam"), notReady ? 1 : 0);
        // The guest seeks the host's room again.
        const bool seeks = c.provider == online && c.lobby && !c.login && !c.host;
        EXPECT_EQ(manager->m_friendSearch, seeks);
        EXPECT_EQ(manager->m_state == NetworkManager::STATE_SEARCHING, seeks);
        EXPECT_EQ(manager->m_challengeRace, !c.academy);
    }
    manager->m_isHost = false;
    manager->m_playerReady = false;
    manager->m_friendSearch = false;
    manager->m_joinByNamePending = false;
    manager->m_state = NetworkManager::STATE_NONE;
    CMatchingQuenlo::s_IsGameStarting = false;
    MenuReturn::m_openLogin = MenuReturn::m_returnToLobby = false;
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
}

// Online results, then the multiplayer page's showings, then a local
// network race's results: the sign-in shows once, where the online game
// left off; later the page opens on its first screen, and "Back to the
// room" after the local race leads to the room.
TEST_F(MenuPages, AfterAnOnlineGameTheSignInShowsOnceAndTheLocalRoomComesBack)
{
    NetworkManager* manager = NetworkManager::GetInstance();
    GP_MPresult results;
    GP_Multiplayer page;
    const auto show = [&] {
        Recorder::calls.clear();
        page.ExecuteGPInit();
        return Recorder::calls;
    };
    MenuReturn::Reset();
    for (const char* button : {"btnMainMenu", "btnLobby"})
    {
        SCOPED_TRACE(button);
        CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_ONLINE;
        click(results, button);
        EXPECT_EQ(show(), std::vector<std::string>{"4:gotoLoggin()"});
        // "Back" to the main menu, "Multiplayer" again, twice.
        EXPECT_EQ(show(), std::vector<std::string>{});
        EXPECT_EQ(show(), std::vector<std::string>{});
        // "Local network", a room, its race: "Back to the room".
        CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
        manager->m_isHost = false;
        click(results, "btnLobby");
        EXPECT_EQ(show(), std::vector<std::string>{"4:nextRaceLobby()"});
        EXPECT_EQ(show(), std::vector<std::string>{});
    }
    // The online connection the results started again ends with the test.
    manager->TerminateConnection();
    MenuReturn::Reset();
    GS_MenuMain::isFromShouldGoMultiMenu = false;
    manager->m_isServer = false;
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
}

TEST_F(MenuPages, TheKeysOneAndTwoStepTheChallengeTrackOverTracksTheGameKnows)
{
    // Tracks 1, 2, 5 and 12 only.
    ASSERT_TRUE(game_test::runPackWriter(R"(
for name, track in zip(p.TRACK_FILES, (1, 2, 5, 12)):
    put(name, p.track_pack(p.track_record(track_id=track, default_state=1)))
)"));
    TrackManager::GetInstance()->Init();
    NetworkManager* manager = NetworkManager::GetInstance();
    GP_Multiplayer page;
    const auto press = [&](unsigned mask) {
        game->GamePadEvt(true, mask, 0);
        game->ProcessGamePads();
        page.ExecuteGamePad(GAMEPAD_PRESSED, 0);
        // A release alone steps nothing.
        game->GamePadEvt(false, mask, 0);
        game->ProcessGamePads();
        page.ExecuteGamePad(GAMEPAD_RELEASED, 0);
    };
    struct Case
    {
        int from;
        unsigned mask;
        int to;
    };
    const Case cases[] = {
        {2, GP_Multiplayer::PAD_KEY_1, 1},  {1, GP_Multiplayer::PAD_KEY_1, 12},
        {12, GP_Multiplayer::PAD_KEY_2, 1}, {2, GP_Multiplayer::PAD_KEY_2, 5},
        {12, GP_Multiplayer::PAD_KEY_1, 5}, {2, GP_Multiplayer::PAD_KEY_1 | GP_Multiplayer::PAD_KEY_2, 2},
        {2, GP_Multiplayer::PAD_KEY_2 | 0x200u, 2}, {2, PageKit::PAD_UP, 2},
    };
    for (const Case& c : cases)
    {
        manager->m_academyTrack = c.from;
        press(c.mask);
        EXPECT_EQ(manager->GetAcademyTrack(), c.to) << c.from << " " << std::hex << c.mask;
    }
    // Without a challenge the keys do nothing; with no known track at all
    // the track stays as it was.
    manager->m_academyTrack = -1;
    press(GP_Multiplayer::PAD_KEY_2);
    EXPECT_EQ(manager->GetAcademyTrack(), -1);
    game_test::removeDataFiles({".track"});
    TrackManager::GetInstance()->Init();
    manager->m_academyTrack = 3;
    press(GP_Multiplayer::PAD_KEY_2);
    EXPECT_EQ(manager->GetAcademyTrack(), 3);
    manager->m_academyTrack = 1;
}

// --- options ----------------------------------------------------------------------------

TEST_F(MenuPages, OptionsAreAppliedWithFeedbackAndSaved)
{
    ProfileManager* profiles = ProfileManager::GetInstance();
    PlayerProfile* profile = game->GetCurrentProfile();
    SoundManager* sound = game->GetSoundManager();
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(sound, nullptr);
    profile->m_effectsVolume = 70.0f;
    profile->m_musicVolume = 40.0f;
    profile->m_unit = 2;
    profile->m_camera = 1;
    sound->SetVolume(SoundManager::GROUP_EFFECTS, 0.7f);
    sound->SetVolume(SoundManager::GROUP_MUSIC, 0.25f);
    sound->SetVolume(SoundManager::GROUP_ENGINE, 1.0f);
    sound->SetVolume(SoundManager::GROUP_VOICE, 1.0f);
    GP_Option page;
    page.ExecuteGPInit();
    EXPECT_EQ(Recorder::calls, std::vector<std::string>{"19:init_options()"});
    EXPECT_DOUBLE_EQ(db->ReadFromDBDouble(FDB_sound_sfx_lvl), 70.0);
    EXPECT_TRUE(db->ReadFromDBBool(FDB_units_kmh));
    EXPECT_DOUBLE_EQ(db->ReadFromDBDouble(FDB_camera_type), 1.0);

    // 70.4: no sound, the gain still follows.
    db->WriteToDB(FDB_sound_sfx_lvl, 70.4);
    const int saves = profiles->m_saves;
    flint::FlashFX::Data data;
    page.ExecuteSetGameData("Option Menu", data);
    EXPECT_TRUE(Recorder::sounds.empty());
    EXPECT_NEAR(sound->GetVolume(SoundManager::GROUP_EFFECTS), 0.704f, 1e-6);
    // The music value did not change: its group is left alone.
    EXPECT_NEAR(sound->GetVolume(SoundManager::GROUP_MUSIC), 0.25f, 1e-6);
    EXPECT_EQ(profiles->m_saves, saves + 1);
    EXPECT_FLOAT_EQ(profile->m_effectsVolume, 70.4f);
    EXPECT_EQ(profile->m_unit, 1);
    // 71 plays the effects sound; the engine slider its own.
    db->WriteToDB(FDB_sound_sfx_lvl, 71.0);
    db->WriteToDB(FDB_sound_engine_lvl, 50.0);
    page.ExecuteSetGameData("Option Menu", data);
    EXPECT_EQ(Recorder::sounds, (std::vector<int>{53, 630}));
    EXPECT_NEAR(sound->GetVolume(SoundManager::GROUP_ENGINE), 0.5f, 1e-6);
    // A camera type from the movie beyond the table is brought into it.
    db->WriteToDB(FDB_camera_type, 7);
    db->WriteToDB(FDB_mini_map_option, false);
    page.ExecuteSetGameData("Option Menu", data);
    EXPECT_EQ(profile->GetCameraUsed(), 2);
    EXPECT_FALSE(profile->GetMiniMapEnabled());
    EXPECT_EQ(profiles->m_saves, saves + 3);
}

// The sample sound archive in the data folder: the feedback sounds play for
// real on the audio engine, whose emitters tell their gains.
class MenuPagesWithSounds : public MenuPages
{
protected:
    void SetUp() override
    {
        const std::filesystem::path archive =
            std::filesystem::path(travik::test::binaryDir()) / "sample_data" / "file00a.bin";
        ASSERT_TRUE(std::filesystem::exists(archive)) << "the sample data step has not run: " << archive;
        std::filesystem::copy_file(archive, m_gAppPath + "file00a.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        MenuPages::SetUp();
    }
    void TearDown() override
    {
        MenuPages::TearDown();
        std::filesystem::remove(m_gAppPath + "file00a.bin");
    }
    // The gains of the emitters playing a sound.
    static std::vector<float> playingGains(SoundManager* sound, int id)
    {
        melto::MeltoEngine* engine = melto::MeltoEngine::GetMeltoEngine();
        melto::DataHandle data = sound->GetMeltoDataHandle(id);
        melto::EmitterHandle handles[10];
        const int count = engine->GetEmitterHandles(data, handles, 10);
        std::vector<float> gains;
        for (int i = 0; i < count; ++i)
            gains.push_back(engine->GetGain(handles[i]));
        return gains;
    }
};

// The engine slider's feedback sound plays at 0.4 of the gain the same
// sound has when played plainly; the engine's emitters tell their gains once
// the mixer has run.
TEST_F(MenuPagesWithSounds, TheEngineFeedbackSoundPlaysAtFourTenths)
{
    SoundManager* sound = game->GetSoundManager();
    ASSERT_NE(sound, nullptr);
    const int id = GP_Option::SND_ENGINE_FEEDBACK;
    sound->LoadSound(id);
    melto::DataHandle data = sound->GetMeltoDataHandle(id);
    for (int i = 0; i < 200 && !melto::MeltoEngine::GetMeltoEngine()->IsReady(data); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(melto::MeltoEngine::GetMeltoEngine()->IsReady(data));
    sound->SetVolume(SoundManager::GROUP_ENGINE, 1.0f);
    GP_Option page;
    page.ExecuteGPInit();
    db->WriteToDB(FDB_sound_engine_lvl, 50.0);
    flint::FlashFX::Data movieData;
    page.ExecuteSetGameData("Option Menu", movieData);
    EXPECT_EQ(Recorder::sounds, std::vector<int>{id});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<float> fromPage = playingGains(sound, id);
    sound->Stop(id, 0, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(playingGains(sound, id).empty());
    sound->Play2D(id, false, 0, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<float> plain = playingGains(sound, id);
    ASSERT_EQ(fromPage.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_GT(plain[0], 0.0f);
    EXPECT_NEAR(fromPage[0], 0.4f * plain[0], 1e-4f);
}

// --- leaderboards and credits -------------------------------------------------------

TEST_F(MenuPages, LeaderboardEntriesCarryTheirKindsArguments)
{
    using MenuNatives::Leaderboard;
    using MenuNatives::LeaderboardEntry;
    NetworkManager* manager = NetworkManager::GetInstance();
    Leaderboard::s_signedInName = "Zed";
    Leaderboard::s_answer.clear();
    for (int i = 0; i < 10; ++i)
        Leaderboard::s_answer.push_back({i + 1, "p" + std::to_string(i), 1000 * (i + 1), false, 0, 0});
    Leaderboard::s_answer[3].name = "zED";
    Leaderboard::s_ready = true;
    manager->m_currentLeaderboard = 1;
    MenuNatives::FillLeaderboard();
    ASSERT_EQ(Recorder::calls.size(), 10u);
    EXPECT_EQ(Recorder::calls[0], "4:addLeaderboardEntry(0,1,p0,false,00:01.000)");
    EXPECT_EQ(Recorder::calls[3], "4:addLeaderboardEntry(3,4,zED,true,00:04.000)");
    EXPECT_EQ(Recorder::calls[9], "4:addLeaderboardEntry(9,10,p9,false,00:10.000)");
    EXPECT_FALSE(Leaderboard::s_ready);

    // Experience: the rank and the score; the player's experience only for
    // the exact name.
    Recorder::calls.clear();
    Leaderboard::s_answer = {{1, "zed", 150, false, 0, 0}, {2, "Zed", 210, false, 0, 0}};
    manager->m_currentLeaderboard = 2;
    manager->m_mainCharacterXP = -1;
    MenuNatives::FillLeaderboard();
    ASSERT_EQ(Recorder::calls.size(), 2u);
    EXPECT_EQ(Recorder::calls[0], "4:addLeaderboardEntry(0,1,zed,true,2,150)");
    EXPECT_EQ(Recorder::calls[1], "4:addLeaderboardEntry(1,2,Zed,true,3,210)");
    EXPECT_EQ(manager->m_mainCharacterXP, 210);

    // Score data: b, a and the percentage (0 for b below 1 or no data).
    Recorder::calls.clear();
    Leaderboard::s_answer = {{1, "a", 0, true, 3, 4}, {2, "b", 0, true, 5, 0}, {3, "c", 0, false, 9, 9}};
    manager->m_currentLeaderboard = 3;
    MenuNatives::FillLeaderboard();
    EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"4:addLeaderboardEntry(0,1,a,false,4,3,75)",
                                                         "4:addLeaderboardEntry(1,2,b,false,0,5,0)",
                                                         "4:addLeaderboardEntry(2,3,c,false,0,0,0)"}));
    // Kinds 0 and 4 show nothing and keep the answer waiting.
    for (int kind : {0, 4})
    {
        Recorder::calls.clear();
        Leaderboard::s_ready = true;
        manager->m_currentLeaderboard = kind;
        MenuNatives::FillLeaderboard();
        EXPECT_TRUE(Recorder::calls.empty());
        EXPECT_TRUE(Leaderboard::s_ready);
    }
    manager->m_currentLeaderboard = 0;
    manager->m_mainCharacterXP = -1;
    Leaderboard::s_answer.clear();
}

} // namespace
