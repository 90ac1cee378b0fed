// What the race scene answers its cars about scripted events, menus,
// the traffic and the other race cars, and the traffic reset of the crash
// pages.
#include "game/race/TrackSceneRace.h"
#include "game/car/TrafficManager.h"

#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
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
