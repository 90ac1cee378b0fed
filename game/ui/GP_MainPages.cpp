#include "game/ui/GP_MainPages.h"

#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/catalog/TrackManager.h"
#include "game/track/TrackScene.h"
#include "game/net/NetworkManager.h"
#include "game/net/OnlineSession.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "netlib/CNetPlayerManager.h"

#include <cstring>

namespace
{

// The language whose packs carry the rating mark of the title screens.
constexpr int kLanguageWithMark = 9;

bool languageShowsMark()
{
    const StringManager* strings = StringManager::GetInstance();
    return strings && strings->m_language == kLanguageWithMark;
}

FlashFXHandler* loadedMovie(int flashFile)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* movie = movies ? movies->GetFxByByFlashFile(flashFile) : nullptr;
    return movie && movie->IsLoaded() ? movie : nullptr;
}

GS_MenuMain* currentMenuState()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_MenuMain") ? static_cast<GS_MenuMain*>(state) : nullptr;
}

void NativeCloseInfoMenu(const flint::fn_call&)
{
    GP_Info::Close();
}

} // namespace

void GP_Main::ExecuteGPInit()
{
    FlashFXHandler* splash = loadedMovie(1);
    if (flint::character* mark = splash ? splash->Find("mc_coreen_stuff") : nullptr)
        mark->set_visible(languageShowsMark());
}

void GP_Main::ExecuteFlashEvent(ZavovoZO::Event& event)
{
    // Without a car on show there is nothing to buy.
    if (!event.name || std::strcmp(event.name, "btn_to_buy") != 0)
        return;
    const GS_MenuMain* menu = currentMenuState();
    if (menu && !menu->GetGarageCar())
        event.handled = 1;
}

void GP_Main::ExecuteGamePad(eGamePadActions action, int)
{
    if (action != GAMEPAD_PRESSED)
        return;
    const unsigned pressed = PageKit::Pressed();
    int target = PageKit::CurrentMenu();
    if (pressed == PAD_SPACE)
    {
        TrackScene::m_ForceOneCarModel = true;
        target = MENU_RACE_TRACK_PREVIEW;
    }
    else if (pressed == PAD_F7)
        target = MENU_MAIN_BARE;
    if (target != PageKit::CurrentMenu())
        PageKit::SelectMenu(target);
}

void GP_Career::ExecuteGPInit()
{
    if (GS_MenuMain* menu = currentMenuState())
        menu->SetCupInfo();
}

void GP_CareerTrans::ExecuteOnCamAnimEnd()
{
    PageKit::SelectMenu(m_toMainMenu ? MENU_MAIN_RETURN : MENU_CAREER);
}

int GP_Info::s_returnMenu = MENU_MAIN_RETURN;

void GP_Info::OpenFrom(int menu)
{
    s_returnMenu = menu > 0 && menu != MENU_INFO ? menu : MENU_MAIN_RETURN;
    PageKit::SelectMenu(MENU_INFO);
}

void GP_Info::Close()
{
    const int back = s_returnMenu;
    s_returnMenu = MENU_MAIN_RETURN;
    PageKit::SelectMenu(back);
}

void GP_Info::ExecuteGPInit()
{
    flint::register_as_native_function("closeInfoMenu", &NativeCloseInfoMenu);
    FlashFXHandler* info = loadedMovie(FLASH_INFO);
    if (flint::character* mark = info ? info->Find("menu_About.mc_coreen_stuff") : nullptr)
        if (!languageShowsMark())
            mark->set_visible(false);
}

void GP_InitLanguage::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    // The movie has already set the language ("setLanguage").
    if (title && std::strcmp(title, "buttonClick") == 0)
        PageKit::SelectMenu(MENU_SPLASH);
}

void GP_Multiplayer::ExecuteGPInit()
{
    NetworkManager* network = NetworkManager::GetInstance();
    const bool online = CMatching::s_matchingProvider == CMatching::MATCHING_PROVIDER_ONLINE;
    for (int slot = 0; slot < NetworkManager::LOBBY_SLOTS; ++slot)
        network->UpdateSlot(slot);

    // A new showing of the page has no keyboard entry behind it: the sign-in
    // fields are filled afresh.
    if (GS_MenuMain* menu = currentMenuState())
        menu->m_keyboardClosed = false;
    // The sign-in screen wins over the lobby: a restarted online connection
    // must sign in before any room can show, and the lobby waits for then.
    // It opens once, where the online game left off; the page's later
    // showings offer every way to play again.
    if (MenuReturn::m_openLogin)
    {
        MenuReturn::m_openLogin = false;
        PageKit::Call(FLASH_MULTIPLAYER, "gotoLoggin");
        if (MenuReturn::m_loginSaysLost)
        {
            MenuReturn::m_loginSaysLost = false;
            network->ShowError(NetworkManager::STR_CONNECTION_LOST, "menu_10");
        }
    }
    else if (MenuReturn::m_returnToLobby)
    {
        network->SetMainCharacterXP(network->m_mainCharacterXP);
        MenuReturn::m_returnToLobby = false;
        if (online)
        {
            CMatchingQuenlo::s_IsGameStarting = false;
            if (network->m_isHost)
                PageKit::Call(FLASH_MULTIPLAYER, "nextRaceLobby");
            else
            {
                // The guest finds the host's room again and joins it.
                PageKit::Call(FLASH_MULTIPLAYER, "nextRaceNotFound");
                network->m_friendSearch = true;
                network->m_joinByNamePending = true;
                network->m_playerReady = false;
                network->UpdatePlayerParam();
                network->SearchRoomLastHost();
            }
        }
        else
            PageKit::Call(FLASH_MULTIPLAYER, "nextRaceLobby");
    }

    if (MenuReturn::m_openMultiMenu)
    {
        if (online)
        {
            CMatchingQuenlo::s_IsGameStarting = false;
            network->m_playerReady = false;
            network->UpdatePlayerParam();
        }
        MenuReturn::m_openMultiMenu = false;
        PageKit::Call(FLASH_MULTIPLAYER, "gotoMultiMenu");
    }

    if (MenuReturn::m_openAcademyMenu)
    {
        MenuReturn::m_openAcademyMenu = false;
        network->m_challengeRace = false;
        network->m_academyRaceEnded = false;
        // The movie came back with the menus: the signed-in page behind the
        // challenge's "Back" is told the player's rank and name again.
        network->SetMainCharacterXP(network->m_mainCharacterXP);
        PageKit::Call(FLASH_MULTIPLAYER, "go_to_academyMenu");
        const CarManager* cars = CarManager::Peek();
        OnlineSession::Get().StartChallenge(TrackManager::GetTrackCount(), cars ? cars->GetCarCount() : 0);
        if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
            players->ResetPlayers();
    }

    if (FlashFXHandler* movie = loadedMovie(FLASH_MULTIPLAYER))
    {
        if (flint::character* lobbyCar = movie->Find("menu_9.RenderCar"))
            movie->RegisterDisplayCallback(lobbyCar, &RenderCarMultiLobby, this);
        if (flint::character* academyCar = movie->Find("menu_15.RenderCar"))
            movie->RegisterDisplayCallback(academyCar, &RenderCarAcademy, this);
    }
}

void GP_Multiplayer::ExecuteGamePad(eGamePadActions action, int)
{
    if (action != GAMEPAD_PRESSED)
        return;
    const unsigned pressed = PageKit::Pressed();
    const int step = pressed == PAD_KEY_2 ? 1 : pressed == PAD_KEY_1 ? -1 : 0;
    NetworkManager* network = NetworkManager::GetInstance();
    const int from = network->GetAcademyTrack();
    if (step == 0 || from == -1)
        return;
    // The challenge's tracks are numbered 1 to 12 round a ring; ids the
    // track manager does not know are passed over. A ring of unknown ids
    // leaves the track as it was.
    const TrackManager* tracks = TrackManager::Peek();
    int track = from;
    for (int tries = 0; tries < NetworkManager::TRACKS; ++tries)
    {
        track = step > 0 ? (track >= NetworkManager::TRACKS ? 1 : track + 1)
                         : (track <= 1 ? NetworkManager::TRACKS : track - 1);
        if (tracks && tracks->GetTrackIdxFromId(track) != -1)
        {
            network->SetAcademyTrack(track);
            return;
        }
    }
}
