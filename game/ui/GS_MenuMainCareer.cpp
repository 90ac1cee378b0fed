// The career menu's side of the main-menu state: the cup and event the
// player picked, and the start of a career event.
#include "game/ui/GS_MenuMain.h"

#include "game/base/Game.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/ProfileManager.h"
#include "game/net/NetworkManager.h"
#include "game/ui/FlashDataBase.h"

#include <cmath>

namespace
{

constexpr int kCupNew = 2;
constexpr int kEntered = 1;
constexpr int kRaceMenu = 24;
constexpr int kTuningTransitionMenu = 10;

int labelAsInt(int label)
{
    return static_cast<int>(FlashDataBase::GetInstance()->ReadFromDBDouble(label));
}

} // namespace

void GS_MenuMain::SetEventInfo(bool starting)
{
    CareerManager* career = CareerManager::GetInstance();
    EventManager* events = EventManager::GetInstance();
    Game* game = Game::s_pInstance;
    if (!career || !events || !game)
        return;
    const int c = labelAsInt(FDB_selectedCup);
    if (starting && career->TestCupState(c, kCupNew))
        career->SetCupState(c, kEntered);
    game->m_currentCupId = career->GetCupIDByIndex(c);
    const int eventId = career->GetEventID(c, labelAsInt(FDB_selectedEvent));
    game->m_currentEventId = eventId;
    const int e = events->GetEventIndexByID(eventId);
    if (starting && events->TestEventState(e, kCupNew))
        events->SetEventState(e, kEntered);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_trackID, events->GetEventTrackID(e));
    game->SetRaceType(static_cast<eRaceType>(events->GetEventGameType(e)), e);
}

void GS_MenuMain::SetCupInfo()
{
    CallMovie(3, "initFlippers", nullptr, 0);
    const Game* game = Game::s_pInstance;
    const CareerManager* career = CareerManager::GetInstance();
    int cup = 0;
    if (game && career && game->m_currentCupId != -1)
        cup = career->GetCupIndexByID(game->m_currentCupId);
    const flint::as_value argument(static_cast<double>(cup));
    CallMovie(3, "set_cup_list_page", &argument, 1);
}

void GS_MenuMain::NativeCareerSelectCar()
{
    SelectCar();
    SetEventInfo(false);
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(kTuningTransitionMenu, false);
}

void GS_MenuMain::NativeCareerStartRace()
{
    if (NetworkManager::GetInstance()->m_online)
        return;
    SetEventInfo(true);
    if (ProfileManager* profiles = ProfileManager::Peek())
        profiles->SaveCurrentProfile();
    SetSelectedCar();
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(kRaceMenu, false);
}
