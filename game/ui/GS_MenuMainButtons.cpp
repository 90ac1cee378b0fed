// The main-menu state's answers to the movies' button events ("buttonClick"
// with the button's name) and to the multiplayer movie's room choice, the
// web pages some buttons open, and the sign-in.
#include "game/ui/GS_MenuMain.h"
#include "game/ui/GP_MainPages.h"

#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/AppHost.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CSignIn.h"
#include "game/net/NetworkManager.h"
#include "game/net/OnlineSession.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GarageManager.h"
#include "game/ui/MenuSignIn.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "netlib/COnline.h"
#include "platform/bps.h"

#include <cstring>

namespace
{

// The same number is given to CallMovie and to GetFxByByFlashFile, so both must go on meaning the
// same movie.
constexpr int kButtonsMultiplayerMovie = 4;
constexpr int kNoWifiText = 0x40052;
constexpr int kNoBluetoothText = 0x40053;
constexpr int kAlertButtonText = 0x40029;

// The addresses of the web pages: secure hosts, set here as configuration.
constexpr const char* kPromotionHost = "https://promo.nitrolane.example";
constexpr const char* kPortalHost = "https://portal.nitrolane.example";
constexpr const char* kSourceMoreGames = "NLMG";
constexpr const char* kSourceCreateAccount = "NLCA";
constexpr const char* kCampaign = "NLOP";
constexpr const char* kPortalId = "NL01";

Game* buttonGame()
{
    return Game::s_pInstance;
}

// With no game it reports 0, and the snapshot that buttonClick takes of it is then 0 as well.
int buttonMenu()
{
    const Game* game = buttonGame();
    return game ? game->GetCurrentMenu() : 0;
}

void goToMenu(int menu)
{
    if (Game* game = buttonGame())
        game->SetCurrentMenu(menu, false);
}

// A missing string manager or an unknown id gives "", so the callers below can pass the result on
// without testing for null.
const char* buttonText(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* found = strings ? strings->GetString(id) : nullptr;
    return found ? found : "";
}

// An empty list goes out as a null pointer with count 0. The values in the braces live only until
// the calling statement ends, so nothing here may keep the pointer.
void callMultiplayerMovie(const char* method, std::initializer_list<flint::as_value> args)
{
    GS_MenuMain::CallMovie(kButtonsMultiplayerMovie, method, args.size() ? args.begin() : nullptr,
                           static_cast<int>(args.size()));
}

void showNoConnection(int textId)
{
    callMultiplayerMovie("showErrorMessage",
                         {flint::as_value(buttonText(textId)), flint::as_value("menu_10")});
}

// Run wherever a button starts a connection anew, so that the quick search chosen with button 3
// does not carry over into the next room search.
void clearRoomSearches(NetworkManager* network)
{
    network->m_quickSearch = false;
    network->m_friendSearch = false;
}

// Counterpart of saveButtonCameraInto: the position saved on the way into a car page is put back
// on the way out. Without a game, camera or node it does nothing.
void restoreButtonCamera(const travik::core::vector3df& position)
{
    const Game* game = buttonGame();
    Camera* camera = game ? game->GetCamera() : nullptr;
    if (travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr)
        node->setPosition(position);
}

// With no camera node the argument keeps its old value, so an earlier saved position survives.
void saveButtonCameraInto(travik::core::vector3df& position)
{
    const Game* game = buttonGame();
    Camera* camera = game ? game->GetCamera() : nullptr;
    if (travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr)
        position = node->getPosition();
}

void saveButtonProfile()
{
    if (ProfileManager* profiles = ProfileManager::Peek())
        profiles->SaveCurrentProfile();
}

// The index is tested before GetCarState is called, so a negative one counts as not owned and
// never reaches the catalogue.
bool buttonCarOwned(int index)
{
    const CarManager* cars = CarManager::Peek();
    return cars && index >= 0 && cars->GetCarState(index) == BaseCarManager::STATE_OWNED;
}

bool isOnlineGame()
{
    return NetworkManager::GetInstance()->m_online;
}

} // namespace

// The table follows the button numbers: 47 reads entry 0, RACE_NORMAL, and 50 reads entry 3,
// RACE_UNDER_PRESSURE. A new race button needs its entry here, a wider range in the test and a
// case in buttonClick. Numbers outside 47 to 54 give -1, which is no index into the table.
int GS_MenuMain::MenuBtnToRaceType(int button)
{
    static constexpr int kTypes[8] = {
        RACE_NORMAL, RACE_LAST_MAN_STANDING, RACE_BEAT_THEM_ALL, RACE_UNDER_PRESSURE,
        RACE_DUEL,   RACE_TIME_ATTACK,       RACE_COLLECTOR,     RACE_DRIFT};
    return button >= 47 && button <= 54 ? kTypes[button - 47] : -1;
}

// Form 3 returns early because its parameters differ in content and order. The other forms share
// one tail and differ only in the source code: form 2 gives from=NLCA, while form 1 and any other
// number give from=NLMG.
std::string GS_MenuMain::PromotionPageUrl(int form)
{
    std::string url = std::string(kPromotionHost) + "/redir/?";
    if (form == 3)
        return url + "from=K3TX&op=" + kCampaign + "&game=K3TX&t=twitter";
    url += "from=";
    url += form == 2 ? kSourceCreateAccount : kSourceMoreGames;
    return url + "&game=K3TX&op=" + kCampaign + "&game_type=DM&lg=EN&emb=1";
}

// The order of the table is the order of the profile's language numbers. Entries 0 and 1 are both
// EN, 4 gives ES, and a number outside 0 to 9, such as -1 or 12, falls back to EN instead of
// reading past the table.
std::string GS_MenuMain::PortalPageUrl(int language)
{
    static constexpr const char* kLanguages[10] = {"EN", "EN", "FR", "DE", "ES",
                                                   "IT", "JA", "BR", "CN", "KO"};
    const char* lg = language >= 0 && language < 10 ? kLanguages[language] : "EN";
    return std::string(kPortalHost) + "/quenloweb/index/index?lg=" + lg + "&KGI=" + kPortalId;
}

namespace
{

// The address handed to the browser last, for the notice when its launcher
// fails afterwards.
std::string& lastWebPage()
{
    static std::string url;
    return url;
}

void showWebPageNotice(const std::string& url)
{
    const flint::as_value argument(url.c_str());
    GS_MenuMain::CallMovie(6, "showNotice", &argument, 1);
}

} // namespace

// Success here only means that the launch was accepted; a later failure is picked up by
// CheckWebPage. The rfind calls with position 0 can match only at the start of the string, so they
// are prefix tests for the two web schemes.
bool GS_MenuMain::OpenWebPage(const std::string& url)
{
    char* error = nullptr;
    const bool opened = nav_invoke(url.c_str(), &error) == BPS_SUCCESS;
    // The error text is released whether or not the launch worked, so no return path leaks it.
    if (error)
        bps_free(error);
    // Only a web address that found no browser is the player's to know
    // about; anything else is not a page.
    if (!opened && (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0))
        showWebPageNotice(url);
    // Remembered only on success: an address that failed at once has had its notice already, and
    // CheckWebPage must name the one that was accepted.
    if (opened)
        lastWebPage() = url;
    return opened;
}

// The second half of OpenWebPage: it asks whether a launch accepted earlier has failed since, and
// shows the notice for the last address that was accepted.
void GS_MenuMain::CheckWebPage()
{
    if (nav_invoke_failed() != 0)
        showWebPageNotice(lastWebPage());
}

void GS_MenuMain::Login()
{
    // A fresh online matching: its sign-in chain (web login, lobby address,
    // lobby connect, lobby login) waits itself for the service's
    // configuration. Once signed in, the manager hands the web session to
    // OnlineSession and the matching saves the remembered login when the
    // page's flag is set.
    // Whoever was signed in before is forgotten until the chain succeeds.
    OnlineSession::Get().SignOut();
    // The old connection has to end before the new one starts, and GetOnline is asked only
    // afterwards, so that the remember flag lands on the new matching. The flag is set before
    // SignIn because the chain reads it once it succeeds.
    NetworkManager* network = NetworkManager::GetInstance();
    network->TerminateConnection();
    network->InitConnection(CMatching::MATCHING_PROVIDER_ONLINE);
    if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
        online->Profile().SetRemember(MenuSignIn::s_remember);
    const CSignInCredentials credentials(MenuSignIn::s_username, MenuSignIn::s_password,
                                         MenuSignIn::DeviceToken());
    if (CSignIn* signIn = CSignIn::Get())
        signIn->SignIn(credentials);
}

// The event name picks the action, while the values themselves are read from FlashDataBase. Title
// 9 is the room choice, title 0 a button click; other names get only the base class's handling.
// The result is 0 on every path.
int GS_MenuMain::StateOnSetGameData(const char* name, flint::FlashFX::Data& data)
{
    BaseState::StateOnSetGameData(name, data);
    if (!name)
        return 0;
    FlashDataBase* values = FlashDataBase::GetInstance();
    if (std::strcmp(name, BaseFlashDataBase::SETGDTITLE_ELEMENTS[9]) == 0)
    {
        NetworkManager* network = NetworkManager::GetInstance();
        // One event serves both joining and creating. Button 11 sets m_joinPending beforehand, and
        // the flag is cleared after use, so the next room event without that button creates a room
        // instead of joining one.
        if (m_joinPending)
        {
            network->JoinRoom(static_cast<int>(values->ReadFromDBDouble(FDB_multi_roomID)));
            m_joinPending = false;
        }
        else
            network->CreateRoom(static_cast<int>(values->ReadFromDBDouble(FDB_multi_trackID)),
                                values->ReadFromDBBool(FDB_multi_private),
                                values->ReadFromDBBool(FDB_multi_addAI));
        return 0;
    }
    if (std::strcmp(name, BaseFlashDataBase::SETGDTITLE_ELEMENTS[0]) != 0)
        return 0;
    const int button = values->GetDataID(FDB_buttonClick);
    // While a car is being chosen for multiplayer, the main-menu buttons 0 and 20 to 24 are
    // swallowed, since each would lead away to another page. The rest, such as Back (41) and
    // colour (58), still go through to buttonClick.
    if (buttonMenu() == MENU_MP_CAR_SELECTION)
        switch (button)
        {
        case 0:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
            return 0;
        default:
            break;
        }
    buttonClick(button);
    return 0;
}

void GS_MenuMain::buttonClick(int button)
{
    Game* game = buttonGame();
    NetworkManager* network = NetworkManager::GetInstance();
    AppHost* app = AppHost::Current();
    // Without an application host this is false, so the buttons that need Wi-Fi take their refusal
    // path.
    const bool wifi = app && app->IsWifiEnabled();
    // Taken once, before any goToMenu, so the cases below go on testing the menu in which the
    // button was pressed even after they have changed the current one.
    const int menu = buttonMenu();
    switch (button)
    {
    case 0: // btnMultiplayer
        goToMenu(MENU_MULTIPLAYER);
        // Replaces a race type left over from one of the race buttons 47 to 54.
        if (game)
            game->SetRaceType(RACE_NORMAL, -1);
        break;
    case 3: // btn_play_now
        // The flags are set before SearchRooms so that they are in place when the search starts.
        // Button 5 runs the same search but leaves the flags as they stand.
        network->m_quickSearch = true;
        network->m_friendSearch = false;
        network->SearchRooms();
        break;
    case 5: // btn_join_game
        network->SearchRooms();
        break;
    case 6: // btn_option_online
        if (!wifi)
        {
            showNoConnection(kNoWifiText);
            break;
        }
        clearRoomSearches(network);
        network->InitConnection(CMatching::MATCHING_PROVIDER_ONLINE);
        if (T_SWFManager* movies = T_SWFManager::Peek())
            movies->SWFLoad();
        // A player signed in already goes straight to the signed-in page,
        // but only on a connection that signed in itself: one started anew
        // (the last one ended: "Back", the results' way back, a lost
        // service, a sign-in elsewhere) serves no room until it does, so
        // the sign-in page asks again, its fields filled.
        if (OnlineSession::Get().IsSignedIn() && network->m_signedIn)
        {
            callMultiplayerMovie("set_lvl_after_login",
                                 {flint::as_value(0), flint::as_value(OnlineSession::Get().UserName().c_str())});
            callMultiplayerMovie("gotoMultiMenu", {});
            break;
        }
        callMultiplayerMovie("pushMenu", {flint::as_value("menu_10")});
        MenuSignIn::FillCredentials();
        break;
    case 7: // btn_option_local
    case 8: // btn_wifi
        // Both buttons open the same local connection and differ only in how a refusal is shown: 7
        // reports inside the multiplayer movie, 8 through the host's alert.
        if (!wifi)
        {
            if (button == 7)
                showNoConnection(kNoWifiText);
            else if (app)
                app->ShowAlert("", buttonText(kNoWifiText), buttonText(kAlertButtonText));
            break;
        }
        callMultiplayerMovie("pushMenu", {flint::as_value("menu_2")});
        clearRoomSearches(network);
        network->InitConnection(CMatching::MATCHING_PROVIDER_LOCAL);
        break;
    case 9: // btn_bluetooth
        // A missing host is treated like Bluetooth switched off, except that there is then nothing
        // to show the alert with.
        if (!app || !app->IsBluetoothEnabled())
        {
            if (app)
                app->ShowAlert("", buttonText(kNoBluetoothText), buttonText(kAlertButtonText));
            break;
        }
        callMultiplayerMovie("pushMenu", {flint::as_value("menu_2")});
        clearRoomSearches(network);
        network->InitConnection(CMatching::MATCHING_PROVIDER_BLUETOOTH);
        break;
    case 11: // btn_next_join
        // Only notes the intention. The room number arrives with the movie's room event, and
        // StateOnSetGameData makes the actual JoinRoom call then.
        m_joinPending = true;
        break;
    case 12: // btn_CarSelect
        SelectCar();
        // Saved before the menu changes, because Back from the car selection puts the camera at
        // this position again.
        saveButtonCameraInto(m_savedCameraPos);
        goToMenu(MENU_MP_CAR_SELECTION);
        break;
    case 13: // btn_readyStart
        // The button means "start" for the host and "ready" for everyone else. An online host
        // marks itself ready, sends that, and then asks for the start; with another provider the
        // host loads the race directly. A guest's press flips the ready state, so a second press
        // withdraws it.
        if (network->m_isHost && netlib::GetOnline()->IsServer())
        {
            if (CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_ONLINE)
            {
                network->m_playerReady = true;
                network->UpdatePlayerParam();
                if (CMatchingQuenlo* online = CMatchingQuenlo::GetOnline())
                    online->StartGame();
                network->AskStartGame(true);
                callMultiplayerMovie("hide_start_Btn", {});
            }
            else
                network->LoadRace();
        }
        else
        {
            network->m_playerReady = !network->m_playerReady;
            network->UpdatePlayerParam();
        }
        break;
    case 16: // btn_back_lobby
        network->LeaveRoom();
        // Takes back the start request that button 13 makes for an online host; other providers
        // never get one from these buttons.
        if (CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_ONLINE)
            network->AskStartGame(false);
        break;
    case 17: // btn_comfirm_loggin
        // The press is ignored only when both fields are empty; one filled field is enough to
        // start the sign-in.
        if (MenuSignIn::s_username[0] != '\0' || MenuSignIn::s_password[0] != '\0')
            Login();
        break;
    case 18: // btn_back_loggin
        network->TerminateConnection();
        netlib::GetOnline()->SetIsOnlineGame(false);
        ReturnCar();
        goToMenu(MENU_MAIN_RETURN);
        break;
    case 19: // btn_back_search
        // Ends the connection and opens a new one with the provider already in use, so the player
        // comes back to the search on the same kind of network.
        network->TerminateConnection();
        clearRoomSearches(network);
        network->InitConnection(CMatching::s_matchingProvider);
        break;
    case 20: // btnGarage
        // The garage is set up before its menu becomes current.
        GarageManager::GetInstance()->InitGarage();
        goToMenu(GarageManager::MENU_GARAGE);
        break;
    case 21: // btnMoreGames
        OpenWebPage(PromotionPageUrl(1));
        break;
    case 22: // btnOptions
        goToMenu(MENU_OPTIONS);
        break;
    case 23: // btnCareer
        goToMenu(MENU_CAREER);
        break;
    case 24: // btnQuickRace
        goToMenu(MENU_QUICK_RACE);
        break;
    case 41: // btn_back
        // Back depends on the menu that was showing when it was pressed; a menu not listed here
        // ignores it.
        switch (menu)
        {
        case MENU_MULTIPLAYER:
            network->TerminateConnection();
            netlib::GetOnline()->SetIsOnlineGame(false);
            ReturnCar();
            goToMenu(MENU_MAIN_RETURN);
            break;
        case MENU_CAREER:
            ReturnCar();
            goToMenu(MENU_MAIN_RETURN);
            break;
        case MENU_MAIN_BARE:
            goToMenu(MENU_MAIN_RETURN);
            break;
        case MENU_TUNING:
        case MENU_MP_CAR_SELECTION:
            // Without a car Back does nothing. Otherwise the loading thread is waited for first,
            // so the page is not left while a car is still being loaded.
            if (!m_pCar)
                break;
            RaceCarLoadingThread::wait();
            restoreButtonCamera(m_savedCameraPos);
            // An online player returns to the lobby and sends the parameters again after the visit
            // to the car page. Offline, m_fromCareer tells which of the two pages led here.
            if (isOnlineGame())
            {
                goToMenu(MENU_MULTIPLAYER);
                network->UpdatePlayerParam();
            }
            else
                goToMenu(m_fromCareer ? MENU_CAREER : MENU_QUICK_RACE);
            break;
        case MENU_TUNING_FREE_VIEW:
            goToMenu(MENU_TUNING);
            break;
        case MENU_CAR_CUSTOM:
            // Saved on leaving the customisation page, before the tuning menu takes over; the
            // multiplayer page below does the same.
            saveButtonProfile();
            goToMenu(MENU_TUNING);
            break;
        case MENU_TUNING_SHOP:
            goToMenu(MENU_TUNING);
            // The menu is changed first, then the current car's details are sent again for the
            // page that is now showing.
            SendCarInfo(GetCarIndex());
            break;
        case MENU_MP_CAR_CUSTOM:
            saveButtonProfile();
            goToMenu(MENU_MP_CAR_SELECTION);
            break;
        case MENU_MP_TUNING_SHOP:
            goToMenu(MENU_MP_CAR_SELECTION);
            SendCarInfo(GetCarIndex());
            break;
        case MENU_OPTIONS:
            // Only the movie is told here; the current menu is left as it is. The quick-race page
            // below works the same way, after returning the car.
            CallMovie(19, "option_menu_back", nullptr, 0);
            break;
        case MENU_QUICK_RACE:
            ReturnCar();
            CallMovie(5, "quickrace_menu_back", nullptr, 0);
            break;
        default:
            break;
        }
        break;
    case 43: // btn_back_main
    {
        network->TerminateConnection();
        clearRoomSearches(network);
        network->InitConnection(CMatching::s_matchingProvider);
        T_SWFManager* movies = T_SWFManager::Peek();
        FlashFXHandler* fx = movies ? movies->GetFxByByFlashFile(kButtonsMultiplayerMovie) : nullptr;
        // Makes the three parts visible again. Each one is looked up separately, so an unloaded
        // movie or a missing part is skipped without stopping the others.
        for (const char* name : {"btn_option_local", "btn_option_online", "menu_3.mc_label"})
            if (flint::character* ch = fx && fx->IsLoaded() ? fx->Find(name) : nullptr)
                ch->set_visible(true);
        break;
    }
    case 44: // btn_next_vehicle
    case 45: // btn_previous_vehicle
    {
        // One step at a time: the flag is set below and not cleared in this function, so further
        // presses are dropped until it has been reset.
        if (m_vehicleStepPending)
            break;
        const flint::as_value hide(false);
        // The loading symbol is sent and the buffers are swapped before the car step begins, so
        // this must stay ahead of NextCar and PreviousCar.
        CallMovie(6, "show_loading_sym", &hide, 1);
        travik::IDevice* device = game ? game->GetDevice() : nullptr;
        if (travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr)
            driver->swapBuffers(2);
        m_vehicleStepPending = true;
        if (button == 44)
            NextCar();
        else
            PreviousCar();
        break;
    }
    case 46: // btn_race
        // For offline play with a car in view only. The loading thread is waited for before the
        // ownership test, and a car that is not owned leaves the player on this page. The profile
        // is saved once the preview has been chosen.
        if (isOnlineGame() || !m_pCar)
            break;
        RaceCarLoadingThread::wait();
        if (buttonCarOwned(GetCarIndex()))
        {
            restoreButtonCamera(m_savedCameraPos);
            goToMenu(MENU_RACE_TRACK_PREVIEW);
            saveButtonProfile();
        }
        break;
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
        // These labels match the range of MenuBtnToRaceType exactly, so the cast never sees its
        // -1.
        if (game)
            game->SetRaceType(static_cast<eRaceType>(MenuBtnToRaceType(button)), -1);
        SelectCar();
        saveButtonCameraInto(m_savedCameraPos);
        goToMenu(MENU_TUNING_TRANSITION);
        break;
    case 55: // btn_exit: the game ends as when its window is closed
        nav_request_exit();
        break;
    case 56: // btn_i
        GP_Info::OpenFrom(menu);
        break;
    case 58: // btn_color
        // The multiplayer page asks for no ownership, the tuning page does. Both tests use the
        // menu from before the press, so the first branch cannot set off the second.
        if (menu == MENU_MP_CAR_SELECTION)
        {
            goToMenu(MENU_MP_CAR_CUSTOM);
            PushCustomMenu(58);
            SelectCar();
        }
        if (buttonCarOwned(GetCarIndex()) && menu == MENU_TUNING)
        {
            goToMenu(MENU_CAR_CUSTOM);
            PushCustomMenu(58);
            SelectCar();
        }
        break;
    case 59: // btn_free_view
        if (menu == MENU_TUNING)
            goToMenu(MENU_TUNING_FREE_VIEW);
        break;
    case 63: // btn_buy
    {
        const int index = GetCarIndex();
        if (CarManager* cars = CarManager::Peek(); cars && index >= 0)
        {
            ProfileManager* profiles = ProfileManager::Peek();
            // Without a profile there is no money to pay with, and the purchase is skipped.
            if (PlayerProfile* profile =
                    profiles ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr)
                cars->BuyCar(index, profile->m_money);
            // Ownership is asked again after the purchase, so only a car the player really holds
            // becomes the last valid one. The details are sent either way, to show the outcome.
            if (buttonCarOwned(index))
                SetLastValidCar(m_selected);
            SendCarInfo(index);
        }
        break;
    }
    case 75: // btn_tunning
        // Online play opens its shop for any car, while offline the car must be owned.
        if (isOnlineGame())
            goToMenu(MENU_MP_TUNING_SHOP);
        else if (buttonCarOwned(GetCarIndex()))
        {
            goToMenu(MENU_TUNING_SHOP);
            CallMovie(18, "init_tunning_shop", nullptr, 0);
        }
        break;
    case 79: // btn_QUENLO
    {
        const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
        // With no profile, language 1 is used, which PortalPageUrl turns into EN.
        OpenWebPage(PortalPageUrl(profile ? profile->GetCurrentLanguage() : 1));
        break;
    }
    case 80: // btn_createAccount
        OpenWebPage(PromotionPageUrl(2));
        break;
    case 82: // btn_Twitter
        OpenWebPage(PromotionPageUrl(3));
        break;
    case 96: // btn_Academy_Ranking
        network->ResetWeek();
        break;
    default:
        break;
    }
}
