#include "game/ui/GP_MPresult.h"

#include "game/base/Game.h"
#include "game/net/rooms/CMatching.h"
#include "game/net/NetworkManager.h"
#include "game/net/OnlineSession.h"
#include "game/front/StateStack.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/race/TrackSceneRace.h"
#include "netlib/COnline.h"

#include <cstring>

namespace
{

constexpr int MP_BTN_LOBBY = 77;
constexpr int MP_BTN_MAIN_MENU = 78;
constexpr int MP_MENU_MULTIPLAYER = 8;

void mpCloseToMultiplayer()
{
    if (Game* game = PageKit::GetGame())
        game->CloseMenu(MP_MENU_MULTIPLAYER);
}

} // namespace

bool GP_MPresult::ShowLobbyButton()
{
    const NetworkManager* manager = NetworkManager::GetInstance();
    const int provider = CMatching::s_matchingProvider;
    bool show = true;
    if (manager->m_completedRaces < manager->GetPlayerCount() || manager->m_academyRaceEnded ||
        provider == CMatching::MATCHING_PROVIDER_ONLINE)
        show = false;
    if (provider == CMatching::MATCHING_PROVIDER_BLUETOOTH)
        show = false;
    return show;
}

void GP_MPresult::ExecuteGPInit()
{
    const flint::as_value first(true);
    PageKit::Call(FLASH_MP_RESULT, "SetPlayersInfos", &first, 1);
    const flint::as_value show(ShowLobbyButton());
    PageKit::Call(FLASH_MP_RESULT, "ShowLobbyButton", &show, 1);
    m_refreshTimer = REFRESH_MS;
}

void GP_MPresult::ExecuteGPUpdate(int dt)
{
    // The race's state and its scene have gone, but a finish with an
    // earlier time than the player's can still arrive: the books of the
    // player's place follow the place these results give it.
    TrackSceneRace::SettleBookedPlace();
    m_refreshTimer -= dt;
    if (m_refreshTimer <= 0)
    {
        const flint::as_value later(false);
        PageKit::Call(FLASH_MP_RESULT, "SetPlayersInfos", &later, 1);
        m_refreshTimer = REFRESH_MS;
    }
}

void GP_MPresult::ExecuteGamePad(eGamePadActions, int)
{
    const Game* game = PageKit::GetGame();
    if (game && game->IsGamePadButtonActive(GAMEPAD_RELEASED, PageKit::PAD_CONFIRM, 0))
        PageKit::Call(FLASH_MP_RESULT, "onEnter");
}

void GP_MPresult::restartOnline()
{
    NetworkManager* manager = NetworkManager::GetInstance();
    manager->TerminateConnection();
    manager->m_quickSearch = false;
    manager->m_friendSearch = false;
    manager->InitConnection(CMatching::MATCHING_PROVIDER_ONLINE);
    mpCloseToMultiplayer();
    MenuReturn::m_openMultiMenu = false;
    MenuReturn::m_returnToLobby = false;
    MenuReturn::m_openLogin = true;
    MenuReturn::m_loginSaysLost = false;
}

void GP_MPresult::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    if (!title || std::strcmp(title, "buttonClick") != 0)
        return;
    const FlashDataBase* db = PageKit::DB();
    const int button = db ? db->GetDataID(FDB_buttonClick) : -1;
    NetworkManager* manager = NetworkManager::GetInstance();
    // The selection as it stands: Get creates the provider of a default
    // selection and rewrites it.
    const int provider = CMatching::s_matchingProvider;
    CMatching* matching = CMatching::Get();
    Game* game = PageKit::GetGame();
    if (button == MP_BTN_LOBBY)
    {
        if (provider == CMatching::MATCHING_PROVIDER_ONLINE)
        {
            restartOnline();
            return;
        }
        if (game)
            game->GetStateStack()->CloseToMenu(MP_MENU_MULTIPLAYER);
        // A room that ended while the results showed has no page to go
        // back to, nor is it offered again: the manager shows the rooms,
        // and why, once off them.
        const bool ended = manager->RoomEndedOnResults();
        MenuReturn::m_returnToLobby = !ended;
        MenuReturn::m_openMultiMenu = false;
        manager->m_isServer = manager->m_isHost;
        if (manager->m_isHost && matching && !ended)
        {
            matching->m_roomLocked = false;
            matching->OpenRoom(true);
        }
        manager->ClearAIInfo();
        return;
    }
    if (button != MP_BTN_MAIN_MENU)
        return;
    if (provider == CMatching::MATCHING_PROVIDER_ONLINE && manager->m_academyRaceEnded)
    {
        // A weekly challenge is raced alone, in no room: the player stays
        // signed in and goes back to the challenge's page.
        MenuReturn::m_openAcademyMenu = true;
        MenuReturn::m_openMultiMenu = false;
        MenuReturn::m_returnToLobby = false;
        if (game)
            game->GetStateStack()->CloseToMenu(MP_MENU_MULTIPLAYER);
    }
    else if (provider == CMatching::MATCHING_PROVIDER_ONLINE)
        restartOnline();
    else if (manager->m_academyRaceEnded && OnlineSession::Get().IsSignedIn())
    {
        // The challenge was raced signed in, and its connection ended while
        // the results showed (the lobby gone): no challenge page over no
        // connection, but the sign-in on a new one, saying why.
        manager->m_challengeRace = false;
        manager->m_academyRaceEnded = false;
        restartOnline();
        MenuReturn::m_loginSaysLost = true;
    }
    else if (provider == CMatching::MATCHING_PROVIDER_BLUETOOTH)
    {
        CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_DEFAULT);
        if (matching)
            matching->Terminate();
        if (netlib::COnline* online = netlib::GetOnline())
            online->SetIsOnlineGame(false);
        manager->InitConnection(CMatching::MATCHING_PROVIDER_BLUETOOTH);
        MenuReturn::m_openMultiMenu = true;
        MenuReturn::m_returnToLobby = false;
        mpCloseToMultiplayer();
        return;
    }
    else
    {
        if (provider == CMatching::MATCHING_PROVIDER_LOCAL)
            manager->LeaveRoom();
        manager->m_isServer = manager->m_isHost;
        if (manager->m_academyRaceEnded)
        {
            MenuReturn::m_openAcademyMenu = true;
            MenuReturn::m_openMultiMenu = false;
        }
        else
            MenuReturn::m_openMultiMenu = true;
        MenuReturn::m_returnToLobby = false;
        if (game)
            game->GetStateStack()->CloseToMenu(MP_MENU_MULTIPLAYER);
    }
    if (MenuReturn::m_openMultiMenu || MenuReturn::m_openLogin)
        GS_MenuMain::isFromShouldGoMultiMenu = true;
}
