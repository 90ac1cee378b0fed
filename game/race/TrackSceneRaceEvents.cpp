// What the race scene answers its cars about scripted events, menus,
// the traffic and the other race cars, and the traffic reset of the crash
// pages.
#include "game/race/TrackSceneRace.h"
#include "game/car/TrafficManager.h"

#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/SponsorMng.h"
#include "game/level/SceneObjectManager.h"
#include "game/race/ScriptManager.h"
#include "game/front/MenuData.h"

void TrackSceneRace::FireScriptedEvent(LogicCar* car, int event, float length, float cash, float nitro)
{
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    ScriptManager::GetInstance()->FireScriptedEvent(car, static_cast<eScriptEvent>(event), length, cash, nitro);
}

void TrackSceneRace::FireScriptedEvent(LogicCar* car, int event, float length)
{
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    ScriptManager::GetInstance()->FireScriptedEvent(car, static_cast<eScriptEvent>(event), length);
}

void TrackSceneRace::GetScriptEventRow(int event, int& cash, int& nitro) const
{
    cash = 0;
    nitro = 0;
    if (event < 0 || event >= SCRIPT_EVENT_COUNT)
        return;
    cash = aScriptEventData[event].cash;
    nitro = aScriptEventData[event].nitro;
}

void TrackSceneRace::notePlacePrize(int place, const std::function<void(int event)>& pay)
{
    // What the prize adds is read off the books it goes to, so that it can
    // be taken back as it was paid (scaled by the sponsor, held to what
    // money can be, not paid at all online).
    Game* game = Game::s_pInstance;
    const PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr;
    ScriptManager* scripts = ScriptManager::GetInstance();
    PlaceBooks& books = scripts->m_placeBooks;
    const std::int32_t moneyBefore = profile != nullptr ? profile->m_money : 0;
    const float raceCashBefore = scripts->m_raceCash;
    books.prizeEvent = place >= 1 && place <= 3 ? SCRIPT_EVENT_FIRST + place - 1 : -1;
    const std::int32_t countedBefore = books.prizeEvent >= 0 ? scripts->m_eventCash[books.prizeEvent] : 0;
    pay(books.prizeEvent);
    books.prizeCounted = books.prizeEvent >= 0 ? scripts->m_eventCash[books.prizeEvent] - countedBefore : 0;
    books.prizeRaceCash = scripts->m_raceCash - raceCashBefore;
    books.prizePaid = profile != nullptr ? profile->m_money - moneyBefore : 0;
}

void TrackSceneRace::PayPlacePrize(int place)
{
    RaceCar* player = GetPlayerCar();
    if (player == nullptr)
        return;
    // The scripted event of the place, with the sponsor's bonus of that
    // place.
    notePlacePrize(place, [player, place](int) {
        const SponsorMng* sponsors = SponsorMng::Peek();
        for (int p = 1; p <= 3; ++p)
            player->ManageTriggeredReward(SCRIPT_EVENT_FIRST + p - 1, place == p,
                                          sponsors != nullptr ? sponsors->GetBonus(7 + p) : 0.0f);
    });
}

bool TrackSceneRace::HasScriptedEventLaunched(const std::string& name) const
{
    const ScriptManager* scripts = ScriptManager::Peek();
    return scripts != nullptr ? scripts->HasScriptedEventLaunched(name) : name.empty();
}

void TrackSceneRace::SelectMenu(int menu)
{
    if (menu <= MENU_NONE || menu >= MENU_COUNT)
        return;
    m_currentMenu = menu;
    m_raceKind = MenuRow(menu).raceKind;
    if (m_onSelectMenu)
        m_onSelectMenu(menu);
}

bool TrackSceneRace::IsOppositeSideDriving() const
{
    const SceneObjectManager* objects = SceneObjectManager::Peek();
    return objects != nullptr && objects->IsOppositeSideDriving();
}

LogicCar* TrackSceneRace::GetTrafficCarAt(int index) const
{
    return index >= 0 && index < GetTrafficCarCount() ? m_trafficCars[static_cast<std::size_t>(index)] : nullptr;
}

LogicCar* TrackSceneRace::GetRaceCarAt(int index) const
{
    return index >= 0 && index < GetRaceCarCount() ? m_cars[static_cast<std::size_t>(index)] : nullptr;
}

void TrackSceneRace::ResetTraffic()
{
    if (TrafficManager* traffic = TrafficManager::Peek())
        traffic->ResetTraffic();
}
