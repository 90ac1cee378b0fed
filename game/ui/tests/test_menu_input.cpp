// The main menu's sign-in fields, button events, pad focus and hidden tap
// sequences, through the state stack on menu movies written by the SWF
// writer: "menu_multiplayer.swf", "main_menu.swf" and
// "main_menu_2d_hud.swf" hold the buttons the menus address and functions
// that append "name(first argument) " to "_root.log".
#include "UiTestSupport.h"

#include "flash/player/flint_root.h"
#include "flash/script/flint_player.h"
#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/PlayerProfile.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignIn.h"
#include "game/net/rooms/CSignInQuenlo.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/Keyboard.h"
#include "game/front/StateStack.h"
#include "game/testing/GameDriver.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GarageManager.h"
#include "game/ui/MenuSignIn.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"
#include "game/base/GameFolders.h"
#include "netlib/COnline.h"
#include "platform/Feed.h"
#include "platform/Platform.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// The sign-ins the online sign-in started since the last call (its "login
// sent" events).
int loginsStarted()
{
    int started = 0;
    while (CSignIn::Get()->GetEventQueue().HasEventOccured(SIGNIN_EVENT_LOGIN_STARTED, true))
        ++started;
    return started;
}

const char* const kInputPacks = R"(
for i, name in enumerate(p.CAR_FILES):
    words = {0: 100 + i, 1: 7, 5: 1000 * (i + 1), 14: 3 if i % 2 == 0 else 1, 57: 11}
    put(name, p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T,
                         strings=p.car_strings({(1, 0): 'Make %d' % i, (1, 1): 'Model %d' % i})))
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, default_state=1)))
)";

const char* const kInputMovies = R"(
import bdaegen as d
open('Garage.bdae', 'wb').write(d.quad_scene([d.node('Car_PositionGarage01_node'), d.node('Car_PositionOptions_node')]))
KEYS = ['onUp', 'onDown', 'onLeft', 'onRight', 'onEnter']
def movie(filename, methods, clips):
    tags = [w.define_shape(1, bounds=(0, 2000, 0, 2000))]
    next_id = [10]
    def clip(frames, children=()):
        inner = [w.place_object2(1, 1)]
        for depth, (name, cid) in enumerate(children, start=2):
            inner.append(w.place_object2(depth, cid, name=name))
        inner.append(w.do_action(w.Asm().op('stop').bytes() + b'\x00'))
        inner += [w.show_frame()] * frames
        next_id[0] += 1
        tags.append(w.define_sprite(next_id[0], frames, inner))
        return next_id[0]
    s = w.Asm().push('log', '').op('set_var')
    for fn in methods + KEYS:
        # Text fields get a one-element array: its element is logged.
        body = w.Asm().push('_root.log', '_root.log').op('get_var').push(fn + '(').op('add_t')
        if fn.startswith('update_'):
            body.push('a').op('get_var').push(0).op('get_member')
        else:
            body.push('a').op('get_var')
        body.op('add_t').push(') ').op('add_t').op('set_var')
        s.push(fn).function('', ['a', 'b'], body).op('set_var')
    m = w.Movie(frame_count=1, frame_size=(0, 20480, 0, 12000))
    placed = []
    for depth, (name, frames, children) in enumerate(clips, start=1):
        kids = [(n, clip(1)) for n in children]
        placed.append((depth, clip(frames, kids), name))
    m.add(*tags)
    for depth, cid, name in placed:
        m.add(w.place_object2(depth, cid, name=name))
    m.add(w.do_action(s.bytes() + b'\x00'), w.show_frame())
    m.write(filename)
movie('menu_multiplayer.swf',
      ['update_KeyboardUserName_txt', 'select_KeyboardStyle', 'update_Username_txt', 'update_Password_txt',
       'login_set_remember_me', 'popMenu', 'pushMenu', 'showErrorMessage', 'updateAcademyChallenge',
       'hide_start_Btn'],
      [('btn_option_local', 1, []), ('btn_option_online', 1, []), ('menu_3', 1, ['mc_label']),
       ('menu_10', 1, []), ('menu_17', 1, []), ('error_screen', 1, [])])
movie('main_menu.swf', ['apply_CarrerBtn_String'],
      [(n, 1, []) for n in ('btnCareer', 'btnQuickRace', 'btnGarage', 'btnMultiplayer', 'btnOptions',
                            'btnMoreGames')])
movie('main_menu_2d_hud.swf', ['show_loading_sym', 'set_car_stats', 'setCareerStuff', 'onBack'],
      [('btn_exit', 1, []), ('btn_i', 1, []), ('btn_QUENLO', 1, []), ('btn_color', 40, []),
       ('btn_tunning', 40, []), ('btn_free_view', 40, []), ('btn_race', 1, []), ('btn_to_buy', 1, [])])
for name in ('quickrace.swf', 'main_menu_option.swf', 'career_mode_menu.swf'):
    movie(name, ['option_menu_back', 'quickrace_menu_back'], [])
)";

void removeInputFiles()
{
    game_test::removeDataFiles({".car", ".track"});
    // The taps below count money from a new player's 0.
    game_test::removeSavedProfiles();
    std::error_code ignored;
    for (const char* name :
         {"Garage.bdae", "menu_multiplayer.swf", "main_menu.swf", "main_menu_2d_hud.swf", "quickrace.swf",
          "main_menu_option.swf", "career_mode_menu.swf", "ID.bar", "UK.bar", "DE.bar"})
        std::filesystem::remove(m_gAppPath + name, ignored);
}

class MenuInput : public ::testing::Test, protected game_test::GameDriver
{
protected:
    MenuInput() : GameDriver(100000, 16) {}
    void SetUp() override
    {
        removeInputFiles();
        ASSERT_TRUE(game_test::runPackWriter(kInputPacks));
        ASSERT_TRUE(ui_test::runWriter(kInputMovies));
        ASSERT_TRUE(ui_test::runWriter(game_test::kSampleStringPacks));
        createGame();
        ASSERT_NE(game, nullptr);
        profile = game->GetCurrentProfile();
        profile->SetCurrentLanguage(1);
        profile->m_selectedCar = 100;
        MenuSignIn::Reset();
        CSignIn::Destroy();
        CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL; // the local network, as at start
        NetworkManager* network = NetworkManager::GetInstance();
        network->m_menuCalls.clear();
        network->m_online = false;
        network->m_isHost = false;
        nl::platform::trace().invokedUris.clear();
        nl::platform::feed::setNetworkAvailable(true);
        lastTapOkTime = -1;
        currIndex = 0;
        currIndexCareer = 0;
        WaitTimeForPad = 0;
        WaitTimeForBack = 0;
        actionPerformed = true;
        game->SetCurrentMenu(MENU_MAIN, true);
        game->GetStateStack()->DoStateChange();
        menu = static_cast<GS_MenuMain*>(game->GetCurrentState());
        ASSERT_TRUE(menu->IsStateOfKind("GS_MenuMain"));
        for (int step = 0; step < 4 && menu->m_loading3D; ++step)
            menu->StateUpdate(16);
        goTo(5);
    }
    void TearDown() override
    {
        if (GarageManager::Peek())
            GarageManager::ManageInstance(true);
        if (StateStack* stack = StateStack::Peek())
            stack->PopAllStates();
        RaceCarLoadingThread::wait();
        RaceCarLoadingThread::clear();
        Application::DestroyInstance();
        releaseDriverClock();
        nl::platform::feed::setNetworkAvailable(true);
        // The rooms the buttons created (their track, host and calls) stay
        // in this test.
        *NetworkManager::GetInstance() = NetworkManager{};
        removeInputFiles();
    }

    // A menu of the main-menu state, switched to at the state's update.
    void goTo(int target)
    {
        game->SetCurrentMenu(target, false);
        game->GetStateStack()->DoStateChange();
        menu->StateUpdate(16);
        ASSERT_EQ(game->GetCurrentMenu(), target);
    }

    FlashFXHandler* movie(int file) const { return T_SWFManager::GetInstance()->GetFxByByFlashFile(file); }

    std::string log(int file) const
    {
        FlashFXHandler* fx = movie(file);
        flint::as_value value;
        if (!fx || !fx->IsLoaded() || !fx->GetFlashRoot()->get_member(flint::rt_stringi("log"), &value))
            return "<none>";
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
    void clearLog(int file) const
    {
        if (FlashFXHandler* fx = movie(file); fx && fx->IsLoaded())
            fx->GetFlashRoot()->set_member(flint::rt_stringi("log"), flint::as_value(""));
    }

    void click(const char* button)
    {
        FlashDataBase::GetInstance()->WriteToDB<const char*>(FDB_buttonClick, button);
        flint::FlashFX::Data data;
        game->GetStateStack()->HandleSetGameData("buttonClick", data);
    }

    void tap(int x, int y)
    {
        game->GetStateStack()->HandleTouch(TOUCH_PRESS, x, y, 0);
        game->GetStateStack()->HandleTouch(TOUCH_RELEASE, x, y, 0);
    }

    PlayerProfile* profile = nullptr;
    GS_MenuMain* menu = nullptr;
};

// ---- the sign-in fields and the movie's keyboard ------------------------

TEST_F(MenuInput, TheKeyboardTypesInThreeLayoutsUpToThirteenCharacters)
{
    goTo(8);
    ASSERT_TRUE(movie(4)->IsLoaded());
    Keyboard* keyboard = Application::s_pInstance->GetKeyboard();
    MenuSignIn::NativePressTextField("UserName_txt");
    EXPECT_STREQ(menu->m_editField, "UserName_txt");
    EXPECT_TRUE(keyboard->m_shown);
    EXPECT_EQ(MenuSignIn::keyboardStyle, 1);
    // Key 1 in each layout, the shift from 2 going back to lower case.
    const struct
    {
        int key;
        int layout;
        const char* text;
    } keys[] = {{1, 1, "q"},      {27, 0, "q"},    {1, 0, "qQ"},    {26, 0, "qQM"},
                {27, 1, "qQM"},   {29, 2, "qQM"},  {1, 2, "qQM1"},  {26, 2, "qQM1$"},
                {27, 1, "qQM1$"}, {28, 1, "qQM1"}, {30, 1, "qQM1"}, {10, 1, "qQM1p"}};
    for (const auto& k : keys)
    {
        clearLog(4);
        MenuSignIn::NativePressKeyboardKey(k.key);
        EXPECT_EQ(MenuSignIn::keyboardStyle, k.layout) << k.key;
        EXPECT_STREQ(MenuSignIn::loginString, k.text) << k.key;
        // Every key tells the movie the layout, then shows the text with or
        // without the cursor.
        EXPECT_EQ(log(4).rfind("select_KeyboardStyle(" + std::to_string(k.layout) + ") ", 0), 0u) << log(4);
    }
    for (int i = 0; i < 20; ++i)
        MenuSignIn::NativePressKeyboardKey(3);
    EXPECT_STREQ(MenuSignIn::loginString, "qQM1peeeeeeee");
    // Backspace down to nothing, and once more.
    for (int i = 0; i < 14; ++i)
        MenuSignIn::NativePressKeyboardKey(28);
    EXPECT_STREQ(MenuSignIn::loginString, "");
    MenuSignIn::NativePressKeyboardKey(9);
    MenuSignIn::NativePressKeyboardKey(9);

    // Key 31 lowers the keyboard; the next update commits the user name.
    MenuSignIn::NativePressKeyboardKey(31);
    EXPECT_FALSE(keyboard->m_shown);
    EXPECT_FALSE(keyboard->m_active);
    clearLog(4);
    menu->StateUpdate(16);
    EXPECT_STREQ(MenuSignIn::s_username, "oo");
    EXPECT_STREQ(menu->m_editField, "");
    EXPECT_TRUE(menu->m_keyboardClosed);
    EXPECT_NE(log(4).find("update_Username_txt(oo) "), std::string::npos) << log(4);
    EXPECT_NE(log(4).find("popMenu("), std::string::npos);
}

TEST_F(MenuInput, ThePasswordShowsItsLastCharacterForThreeSeconds)
{
    goTo(8);
    MenuSignIn::NativePressTextField("Password_txt");
    EXPECT_TRUE(MenuSignIn::inputPassword);
    for (const int key : {11, 24, 22}) // a, b, c in lower case
        MenuSignIn::NativePressKeyboardKey(key);
    EXPECT_STREQ(MenuSignIn::passwordString, "abc");
    EXPECT_STREQ(MenuSignIn::tmpPassword, "**c");
    EXPECT_EQ(MenuSignIn::mUpdatePasswordMask, m_now + 3000);
    // The cursor blinks every 500 ms: shown on one phase, not on the next.
    clearLog(4);
    m_now += 499;
    menu->StateUpdate(16);
    EXPECT_EQ(log(4), "") << "not due yet";
    m_now += 1;
    menu->StateUpdate(16);
    const std::string first = log(4);
    m_now += 500;
    clearLog(4);
    menu->StateUpdate(16);
    const std::string second = log(4);
    EXPECT_TRUE(
        (first == "update_KeyboardUserName_txt(**c_) " && second == "update_KeyboardUserName_txt(**c) ") ||
        (first == "update_KeyboardUserName_txt(**c) " && second == "update_KeyboardUserName_txt(**c_) "))
        << first << "|" << second;
    // 3000 ms after the last key everything is masked.
    m_now += 1999;
    menu->StateUpdate(16);
    EXPECT_STREQ(MenuSignIn::tmpPassword, "**c");
    m_now += 1;
    menu->StateUpdate(16);
    EXPECT_STREQ(MenuSignIn::tmpPassword, "***");
    // Backspace masks at once.
    MenuSignIn::NativePressKeyboardKey(1);
    EXPECT_STREQ(MenuSignIn::tmpPassword, "***q");
    MenuSignIn::NativePressKeyboardKey(28);
    EXPECT_STREQ(MenuSignIn::tmpPassword, "***");
    // Committed masked; the typed copy is wiped.
    MenuSignIn::NativePressKeyboardKey(31);
    clearLog(4);
    menu->StateUpdate(16);
    EXPECT_STREQ(MenuSignIn::s_password, "abc");
    EXPECT_STREQ(MenuSignIn::passwordString, "");
    EXPECT_NE(log(4).find("update_Password_txt(***) "), std::string::npos) << log(4);
}

// The refill of the remembered login skips once after the keyboard closed
// on a field; a remembered name longer than 13 characters is cut. Signing
// in hands the typed credentials and the device token to the online
// matching's sign-in chain at once (the chain waits itself for the
// service's configuration), with the page's remember flag; both fields
// empty sign nothing in.
TEST_F(MenuInput, CredentialsFillAndTheSignInGoesToTheOnlineChain)
{
    goTo(8);
    // The remembered login of the save folder ("profile.sav": header, flag,
    // user name, remember key) fills the fields.
    const auto writeProfile = [](const std::string& user, const std::string& key) {
        std::string image = "_Quenlo_Profile_Head_V_0.0.0.1";
        image.push_back('\0');
        image.push_back('\1');
        image += user + std::string(16 - user.size(), '\0') + key + std::string(16 - key.size(), '\0');
        std::ofstream(m_gSavPath + "profile.sav", std::ios::binary) << image;
    };
    writeProfile("averyverylongnm", "secret");
    menu->m_keyboardClosed = true;
    clearLog(4);
    click("btn_option_online");
    EXPECT_FALSE(menu->m_keyboardClosed);
    EXPECT_STREQ(MenuSignIn::s_username, "");
    EXPECT_EQ(log(4), "pushMenu(menu_10) ");
    click("btn_option_online");
    EXPECT_STREQ(MenuSignIn::s_username, "averyverylong");
    EXPECT_STREQ(MenuSignIn::s_password, "secret");
    EXPECT_NE(log(4).find("update_Username_txt(averyverylong) update_Password_txt(******) "),
              std::string::npos)
        << log(4);
    EXPECT_NE(log(4).find("login_set_remember_me(true) "), std::string::npos);
    EXPECT_TRUE(MenuSignIn::s_remember);

    writeProfile("kim", "key-from-svc");
    MenuSignIn::s_remember = false;
    click("btn_option_online");
    std::filesystem::remove(m_gSavPath + "profile.sav");
    EXPECT_STREQ(MenuSignIn::s_username, "kim");
    EXPECT_STREQ(MenuSignIn::s_password, "key-from-svc");
    EXPECT_TRUE(MenuSignIn::s_remember);

    MenuSignIn::Reset();
    NetworkManager::GetInstance()->m_menuCalls.clear();
    click("btn_comfirm_loggin");
    EXPECT_EQ(NetworkManager::GetInstance()->m_menuCalls, std::vector<std::string>{});
    std::snprintf(MenuSignIn::s_password, sizeof(MenuSignIn::s_password), "pw");
    MenuSignIn::NativeLoginRememberIsCheck(true);
    click("btn_comfirm_loggin");
    EXPECT_EQ(NetworkManager::GetInstance()->m_menuCalls, std::vector<std::string>{"InitConnection 3"});
    ASSERT_NE(CSignInQuenlo::GetOnline(), nullptr) << "the online chain signs in";
    ASSERT_EQ(loginsStarted(), 1);
    EXPECT_EQ(CSignIn::Get()->m_credentials.m_user, "");
    EXPECT_EQ(CSignIn::Get()->m_credentials.m_password, "pw");
    ASSERT_NE(CMatchingQuenlo::GetOnline(), nullptr);
    EXPECT_TRUE(CMatchingQuenlo::GetOnline()->Profile().GetRemember());
    MenuSignIn::NativeLoginRememberIsCheck(false);
    EXPECT_FALSE(MenuSignIn::s_remember);
    EXPECT_FALSE(CMatchingQuenlo::GetOnline()->Profile().GetRemember());
#ifndef NDEBUG
    // The developer accounts exist in debug builds only.
    MenuSignIn::NativePlayer(3);
    EXPECT_STREQ(MenuSignIn::s_username, "kxq3");
    EXPECT_STREQ(MenuSignIn::s_password, "kxq");
#endif
    // The token: five characters, the same for the whole installation.
    const std::string token = CSignIn::Get()->m_credentials.m_extraData;
    EXPECT_EQ(token.size(), 5u);
    EXPECT_EQ(token, MenuSignIn::DeviceToken());
}

// ---- the button table ---------------------------------------------------

TEST_F(MenuInput, EveryButtonOfTheTableActs)
{
    NetworkManager* network = NetworkManager::GetInstance();
    const struct
    {
        int menu;
        const char* button;
        int after;
        std::vector<std::string> calls;
        const char* movieLog;
    } cases[] = {
        {5, "btnMultiplayer", 8, {}, nullptr},
        {5, "btnCareer", 7, {}, nullptr},
        {5, "btnQuickRace", 21, {}, nullptr},
        {5, "btnOptions", 18, {}, nullptr},
        {5, "btn_i", 23, {}, nullptr},
        {15, "btnCareer", 15, {}, nullptr},
        {15, "btnOptions", 15, {}, nullptr},
        {8, "btn_play_now", 8, {"SearchRooms"}, nullptr},
        {8, "btn_join_game", 8, {"SearchRooms"}, nullptr},
        {8, "btn_option_local", 8, {"InitConnection 1"}, "pushMenu(menu_2) "},
        {8, "btn_wifi", 8, {"InitConnection 1"}, "pushMenu(menu_2) "},
        {8, "btn_bluetooth", 8, {"InitConnection 2"}, "pushMenu(menu_2) "},
        {8, "btn_back_lobby", 8, {"LeaveRoom"}, nullptr},
        {8, "btn_back_loggin", 5, {"TerminateConnection"}, nullptr},
        {8, "btn_back_search", 8, {"TerminateConnection", "InitConnection 1"}, nullptr},
        {8, "btn_back", 5, {"TerminateConnection"}, nullptr},
        {8, "btn_readyStart", 8, {"UpdatePlayerParam"}, nullptr},
        {8, "btn_Academy_Ranking", 8, {"ResetWeek"}, nullptr},
        {7, "btn_back", 5, {}, nullptr},
        {41, "btn_back", 5, {}, nullptr},
        {12, "btn_back", 11, {}, nullptr},
        {13, "btn_back", 11, {}, nullptr},
        {16, "btn_back", 15, {}, nullptr},
        {11, "btn_free_view", 12, {}, nullptr},
        {15, "btn_free_view", 15, {}, nullptr},
        {21, "btn_normal_race", 10, {}, nullptr},
        {5, "btn_CarSelect", 15, {}, nullptr},
        {14, "btn_back", 11, {}, nullptr},
        {17, "btn_back", 15, {}, nullptr},
        {18, "btn_back", 18, {}, nullptr},
        {21, "btn_back", 21, {}, nullptr},
        {8, "btn_back_main", 8, {"TerminateConnection", "InitConnection 1"}, nullptr},
        {5, "btn_unknown_name", 5, {}, nullptr},
    };
    for (const auto& c : cases)
    {
        goTo(c.menu);
        network->m_menuCalls.clear();
        clearLog(4);
        const int terminations = network->m_terminations;
        // The rows that restart the connection restart the local network's
        // (the Bluetooth row before them really selects Bluetooth).
        if (std::string(c.button).rfind("btn_back_", 0) == 0)
            CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
        click(c.button);
        std::vector<std::string> calls = network->m_menuCalls;
        if (network->m_terminations != terminations)
            calls.insert(calls.begin(), "TerminateConnection");
        EXPECT_EQ(game->GetCurrentMenu(), c.after) << c.menu << " " << c.button;
        EXPECT_EQ(calls, c.calls) << c.menu << " " << c.button;
        if (c.movieLog)
            EXPECT_EQ(log(4), c.movieLog) << c.button;
    }

    // The host's ready button: the local network loads the race; online the
    // game starts through the matching and everyone is asked to start.
    // This device alone, no network game running: it serves the game.
    CMatching::Destroy();
    netlib::GetOnline()->SetIsOnlineGame(false);
    goTo(8);
    network->m_isHost = true;
    network->m_menuCalls.clear();
    click("btn_readyStart");
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_ONLINE;
    clearLog(4);
    click("btn_readyStart");
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
    network->m_isHost = false;
    EXPECT_EQ(network->m_menuCalls,
              (std::vector<std::string>{"LoadRace", "UpdatePlayerParam", "AskStartGame 1"}));
    EXPECT_EQ(log(4), "hide_start_Btn(undefined) ");
    // "Back to the main choice" shows the connection choice again.
    movie(4)->Find("btn_option_local")->set_visible(false);
    click("btn_back_main");
    EXPECT_TRUE(movie(4)->Find("btn_option_local")->get_visible());

    // The multiplayer movie's room choice creates, or joins after "next join".
    goTo(8);
    network->m_menuCalls.clear();
    FlashDataBase* values = FlashDataBase::GetInstance();
    values->WriteToDB<int>(FDB_multi_trackID, 7);
    values->WriteToDB<bool>(FDB_multi_private, true);
    values->WriteToDB<bool>(FDB_multi_addAI, false);
    values->WriteToDB<int>(FDB_multi_roomID, 42);
    flint::FlashFX::Data data;
    game->GetStateStack()->HandleSetGameData("Multiplayer", data);
    click("btn_next_join");
    game->GetStateStack()->HandleSetGameData("Multiplayer", data);
    game->GetStateStack()->HandleSetGameData("Multiplayer", data);
    EXPECT_EQ(network->m_menuCalls,
              (std::vector<std::string>{"CreateRoom 7 1 0", "JoinRoom 42", "CreateRoom 7 1 0"}));

    // Without a network the connection buttons show the error screen.
    nl::platform::feed::setNetworkAvailable(false);
    network->m_menuCalls.clear();
    clearLog(4);
    click("btn_option_online");
    click("btn_option_local");
    EXPECT_TRUE(network->m_menuCalls.empty());
    const std::string noWifi = StringManager::GetInstance()->GetString(0x40052);
    EXPECT_EQ(log(4), "showErrorMessage(" + noWifi + ") showErrorMessage(" + noWifi + ") ");

    // The garage button starts a visit.
    goTo(5);
    click("btnGarage");
    ASSERT_NE(GarageManager::Peek(), nullptr);
    EXPECT_TRUE(GarageManager::Peek()->Needs3DSetup());
    game->GetStateStack()->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
}

TEST_F(MenuInput, RaceButtonsSetTheirRaceTypes)
{
    const char* const buttons[] = {
        "btn_normal_race", "btn_last_man_standing", "btn_beat_them_all", "btn_under_pressure",
        "btn_duel",        "btn_time_attack",       "btn_collector",     "btn_drift_challenge"};
    const int types[] = {0, 1, 5, 4, 3, 2, 8, 9};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(GS_MenuMain::MenuBtnToRaceType(47 + i), types[i]);
        goTo(21);
        click(buttons[i]);
        EXPECT_EQ(game->m_raceType, types[i]) << buttons[i];
        EXPECT_EQ(game->GetCurrentMenu(), MENU_TUNING_TRANSITION);
    }
    EXPECT_EQ(GS_MenuMain::MenuBtnToRaceType(46), -1);
    EXPECT_EQ(GS_MenuMain::MenuBtnToRaceType(55), -1);
}

// The web buttons open secure addresses with the query keys in order; the
// portal follows the profile's language.
TEST_F(MenuInput, WebButtonsOpenTheirPagesInTheBrowser)
{
    click("btnMoreGames");
    click("btn_createAccount");
    click("btn_Twitter");
    profile->SetCurrentLanguage(3);
    click("btn_QUENLO");
    profile->SetCurrentLanguage(12);
    click("btn_QUENLO");
    const std::vector<std::string>& uris = nl::platform::trace().invokedUris;
    ASSERT_EQ(uris.size(), 5u);
    EXPECT_EQ(uris[0],
              "https://promo.nitrolane.example/redir/?from=NLMG&game=K3TX&op=NLOP&game_type=DM&lg=EN&emb=1");
    EXPECT_EQ(uris[1],
              "https://promo.nitrolane.example/redir/?from=NLCA&game=K3TX&op=NLOP&game_type=DM&lg=EN&emb=1");
    EXPECT_EQ(uris[2], "https://promo.nitrolane.example/redir/?from=K3TX&op=NLOP&game=K3TX&t=twitter");
    EXPECT_EQ(uris[3], "https://portal.nitrolane.example/quenloweb/index/index?lg=DE&KGI=NL01");
    EXPECT_EQ(uris[4], "https://portal.nitrolane.example/quenloweb/index/index?lg=EN&KGI=NL01");
    // Only web addresses reach the browser.
    EXPECT_FALSE(GS_MenuMain::OpenWebPage("file:///etc/passwd"));
    EXPECT_EQ(uris.size(), 5u);
}

// "btn_next_vehicle" pressed twice before the new car shows steps once.
TEST_F(MenuInput, TheNextVehicleButtonStepsOnceUntilTheCarShows)
{
    goTo(15);
    const int before = menu->m_selected;
    menu->m_vehicleStepPending = false;
    click("btn_next_vehicle");
    const int after = menu->m_selected;
    EXPECT_NE(after, before);
    // The loader showed the car at once; a step whose car is still being
    // built holds the flag until then.
    EXPECT_FALSE(menu->m_vehicleStepPending);
    menu->m_vehicleStepPending = true;
    click("btn_next_vehicle");
    click("btn_previous_vehicle");
    EXPECT_EQ(menu->m_selected, after);
    // "btn_back" in menu 15 without a preview car does nothing.
    RaceCarLoadingThread::wait();
    RaceCarLoadingThread::manage(menu->m_pCar);
    menu->m_pCar = nullptr;
    click("btn_back");
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MP_CAR_SELECTION);
}

// ---- the pad ------------------------------------------------------------

TEST_F(MenuInput, ThePadMovesTheMainMenuFocusByTheTableAndConfirms)
{
    FlashFXHandler* column = movie(2);
    ASSERT_TRUE(column && column->IsLoaded());
    auto focused = [&]() -> std::string
    {
        flint::character* ch = column->GetController(0).focused.get_ptr();
        return ch ? ch->get_name().c_str() : "";
    };
    pressPad(2);
    EXPECT_EQ(focused(), "btnCareer") << "no focus: the first button";
    const struct
    {
        std::uint32_t mask;
        const char* to;
    } moves[] = {{1, "btnMoreGames"}, {1, "btnOptions"}, {1, "btnMultiplayer"}, {1, "btnGarage"},
                 {1, "btnQuickRace"}, {1, "btnCareer"},  {2, "btnQuickRace"},   {2, "btnGarage"},
                 {8, "btn_exit"},     {1, "btn_QUENLO"}, {1, "btn_i"},          {1, "btn_exit"},
                 {2, "btn_i"},        {2, "btn_QUENLO"}, {2, "btn_exit"},       {4, "btnCareer"},
                 {2, "btnQuickRace"}, {4, "btn_exit"},   {8, "btnCareer"},      {2 | 1, "btnCareer"}};
    for (const auto& m : moves)
    {
        pressPad(m.mask);
        EXPECT_EQ(focused(), m.to) << m.mask;
    }
    // Confirm on the focused button.
    const struct
    {
        const char* button;
        int menu;
    } confirms[] = {{"btnCareer", 7},      {"btnQuickRace", 21}, {"btnOptions", 18}, {"btn_i", 23},
                    {"btnMultiplayer", 8}, {"btnMoreGames", 5},  {"btn_QUENLO", 5}};
    for (const auto& c : confirms)
    {
        goTo(5);
        flint::character* target = column->Find(c.button);
        if (!target)
            target = movie(6)->Find(c.button);
        ASSERT_NE(target, nullptr) << c.button;
        column->SetFocusManual(target, 0);
        pressPad(0x8000);
        EXPECT_EQ(game->GetCurrentMenu(), c.menu) << c.button;
    }
    goTo(5);
    column->SetFocusManual(column->Find("btnGarage"), 0);
    pressPad(0x8000);
    game->GetStateStack()->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
    EXPECT_NE(GarageManager::Peek(), nullptr);
}

// Menus with key calls get "onUp" ... "onEnter" on their movie; the
// multiplayer menu takes a confirm only every 500 ms; the splash steps on.
TEST_F(MenuInput, PadButtonsBecomeKeyCallsOfTheMenusMovie)
{
    goTo(8);
    clearLog(4);
    for (const std::uint32_t mask : {1u, 2u, 4u, 8u, 0x8000u, 0x8000u})
        pressPad(mask);
    m_now += 501;
    pressPad(0x8000u);
    EXPECT_EQ(log(4),
              "onUp(undefined) onDown(undefined) onLeft(undefined) onRight(undefined) onEnter(undefined) "
              "onEnter(undefined) ");
    goTo(4);
    pressPad(1);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MAIN_RETURN);

    // The back button in the multiplayer menu's room search ("menu_17"
    // shown, "menu_10" and "menu_3" not) opens a new connection with the
    // current provider and pops the movie's menu.
    goTo(8);
    movie(4)->Find("menu_10")->set_visible(false);
    movie(4)->Find("menu_3")->set_visible(false);
    NetworkManager* network = NetworkManager::GetInstance();
    network->m_menuCalls.clear();
    network->m_quickSearch = true;
    const int terminations = network->m_terminations;
    clearLog(4);
    pressPad(0x10000u);
    menu->StateUpdate(16);
    EXPECT_EQ(network->m_terminations, terminations + 1);
    EXPECT_FALSE(network->m_quickSearch);
    EXPECT_EQ(network->m_menuCalls, std::vector<std::string>{"InitConnection 1"});
    EXPECT_EQ(log(4).rfind("popMenu(undefined) ", 0), 0u) << log(4);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MULTIPLAYER);
}

// In the car view the arrows step the car while no button is on frame 12
// or 34, and otherwise become the movie's key calls.
TEST_F(MenuInput, TheCarViewPadStepsCarsOnlyWithoutAFocusedButton)
{
    goTo(15);
    FlashFXHandler* hud = movie(6);
    ASSERT_TRUE(hud && hud->IsLoaded());
    const int start = menu->m_selected;
    clearLog(6);
    pressPad(8);
    EXPECT_NE(menu->m_selected, start);
    menu->m_vehicleStepPending = false;
    pressPad(4);
    EXPECT_EQ(menu->m_selected, start);
    pressPad(1);
    pressPad(2);
    EXPECT_EQ(log(6).find("onUp"), std::string::npos);
    EXPECT_NE(log(6).find("onDown(undefined) "), std::string::npos);
    hud->Find("btn_tunning")->goto_frame(34);
    ASSERT_EQ(hud->Find("btn_tunning")->get_current_frame(), 34);
    clearLog(6);
    pressPad(8);
    pressPad(0x8000);
    EXPECT_EQ(menu->m_selected, start);
    EXPECT_EQ(log(6), "onRight(undefined) onEnter(undefined) ");
    hud->Find("btn_tunning")->goto_frame(0);
    hud->Find("btn_free_view")->goto_frame(12);
    clearLog(6);
    pressPad(1);
    pressPad(4);
    EXPECT_EQ(log(6), "onUp(undefined) onLeft(undefined) ");
    pressPad(0x8000);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_TUNING_FREE_VIEW);
}

// ---- the hidden tap sequences -------------------------------------------

#ifndef NDEBUG
// The unlock sequence is a developer's: it exists in debug builds only.
TEST_F(MenuInput, SixTapsInTheOptionsMenuUnlockEverythingOnce)
{
    const int bottomRight[2] = {1000, 590};
    const int bottomLeft[2] = {10, 590};
    const int* const sequence[6] = {bottomRight, bottomLeft,  bottomLeft,
                                    bottomRight, bottomRight, bottomLeft};
    // Elsewhere the taps count nothing.
    goTo(5);
    for (const int* t : sequence)
        tap(t[0], t[1]);
    EXPECT_EQ(profile->m_money, 0);
    EXPECT_EQ(currIndexCareer, 0);

    goTo(18);
    CarManager* cars = CarManager::GetInstance();
    ASSERT_EQ(cars->GetCarState(1), BaseCarManager::STATE_UNLOCKED);
    cars->SetCarState(1, BaseCarManager::STATE_LOCKED);
    for (int i = 0; i < 5; ++i)
        tap(sequence[i][0], sequence[i][1]);
    EXPECT_EQ(profile->m_money, 0);
    EXPECT_EQ(currIndexCareer, 5);
    EXPECT_TRUE(menu->m_academyTapArmed);
    tap(sequence[5][0], sequence[5][1]);
    EXPECT_EQ(profile->m_money, 10000000);
    EXPECT_EQ(cars->GetCarState(1), BaseCarManager::STATE_UNLOCKED);
    // A wrong tap starts the count again.
    tap(bottomRight[0], bottomRight[1]);
    tap(500, 300);
    EXPECT_EQ(currIndexCareer, 0);

    // Armed: a press in the top-right third of the multiplayer menu moves
    // the weekly challenge on.
    goTo(8);
    NetworkManager* network = NetworkManager::GetInstance();
    const int track = network->GetAcademyTrack();
    clearLog(4);
    tap(1000, 10);
    tap(600, 10);
    EXPECT_EQ(network->GetAcademyTrack(), track % 12 + 1);
    EXPECT_EQ(log(4), "updateAcademyChallenge() ");
}
#endif

TEST_F(MenuInput, SixDiagnosticTapsShowTheMemoryReportAndLapseAfterEightSeconds)
{
    goTo(18);
    const int taps[6][2] = {{1000, 590}, {1000, 590}, {100, 590}, {100, 10}, {100, 10}, {1000, 10}};
    // A pause of more than 8 s between taps starts again: the third tap,
    // late, is taken as a first one (and does not match it).
    tap(taps[0][0], taps[0][1]);
    tap(taps[1][0], taps[1][1]);
    EXPECT_EQ(currIndex, 2);
    game->m_time += 8001;
    tap(taps[2][0], taps[2][1]);
    EXPECT_EQ(currIndex, 0);
    for (const auto& t : taps)
    {
        game->m_time += 1000;
        tap(t[0], t[1]);
    }
    EXPECT_EQ(currIndex, 6);
    EXPECT_TRUE(game->m_debugDrawing);
    const bool fps = game->m_showFps;
    tap(100, 10);
    EXPECT_EQ(game->m_showFps, !fps);
    EXPECT_EQ(currIndex, 0);
}

} // namespace
