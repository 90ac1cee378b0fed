/*
 * Answers the AI's questions about the running race: its cars, traffic, race type and
 * collectibles. Nothing is cached here; each query goes back to the game's own managers, and where
 * the game, traffic or scene object manager is absent it yields 0, null or false. Callers reach
 * the view through Current(), which SetCurrent can point at another instance.
 */
#include "game/car/AIRaceView.h"

#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
#include "game/level/CollectibleItem.h"
#include "game/level/SceneObjectManager.h"
#include "game/net/NetworkManager.h"

#include <cfloat>
#include <cmath>
#include "game/car/TrafficManager.h"

namespace
{
AIRaceView* g_currentView = nullptr;
} // namespace

int AIRaceView::GetRaceCarCount() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetPlayerCount() : 0;
}

RaceCar* AIRaceView::GetRaceCar(int index) const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->GetPlayer(index) : nullptr;
}

int AIRaceView::GetHumanPlayerCount() const
{
    const NetworkManager* network = NetworkManager::GetInstance();
    // Outside multiplayer this is 0, not 1, even with someone at the wheel.
    return network->IsMultiplayer() ? network->GetPlayerCount() : 0;
}

LogicCar* AIRaceView::GetTrafficCar(int index) const
{
    const TrafficManager* traffic = TrafficManager::Peek();
    return traffic != nullptr ? traffic->GetTrafficCar(index) : nullptr;
}

int AIRaceView::GetRaceType() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->m_raceType : 0;
}

namespace
{
const CollectibleItem* levelCollectibles()
{
    const SceneObjectManager* objects = SceneObjectManager::Peek();
    // The cast gives null for a missing object or one of another type, which callers treat as a
    // level without collectibles.
    return objects != nullptr ? dynamic_cast<const CollectibleItem*>(objects->GetObj(TOT_COLLECTIBLE_ITEM)) : nullptr;
}
} // namespace

int AIRaceView::GetCollectibleCount() const
{
    const CollectibleItem* items = levelCollectibles();
    return items != nullptr ? static_cast<int>(items->GetItemLaps().size()) : 0;
}

bool AIRaceView::GetCollectible(int index, AICollectible& item) const
{
    const CollectibleItem* items = levelCollectibles();
    // The lap list sets the valid range, so the line, segment and lane lists must be at least as
    // long. On false, item is left untouched.
    if (items == nullptr || index < 0 || static_cast<std::size_t>(index) >= items->GetItemLaps().size())
        return false;
    const auto i = static_cast<std::size_t>(index);
    item.line = items->GetItemLines()[i];
    item.point = items->GetItemSegments()[i];
    item.lane = items->GetItemLanes()[i];
    item.lap = items->GetItemLaps()[i];
    item.position = items->SceneObjGetPosition(index);
    return true;
}

int AIRaceView::GetClosestCollectibleAhead(const RaceCar* car, float& distance) const
{
    // Stays at FLT_MAX when -1 is returned.
    distance = FLT_MAX;
    const CollectibleItem* items = levelCollectibles();
    if (car == nullptr || items == nullptr)
        return -1;
    int closest = -1;
    for (int i = 0; i < GetCollectibleCount(); ++i)
    {
        AICollectible item;
        // GetCollectible must run before item.line is read, since it fills item.
        if (items->GetItemOwner(i) != nullptr || !GetCollectible(i, item) || item.line != car->m_navLineIndex)
            continue;
        // Negative when the item is ahead.
        const float d = car->GetDistanceWithPos(item.line, item.point, item.position);
        if (d > 0.0f)
            continue;
        // Distances of -300, -120 and 50 give 120: the last is behind and already skipped. On a
        // tie the lower index wins.
        if (std::fabs(d) < distance)
        {
            distance = std::fabs(d);
            closest = i;
        }
    }
    return closest;
}

AIRaceView& AIRaceView::Current()
{
    static AIRaceView gameView;
    return g_currentView != nullptr ? *g_currentView : gameView;
}

void AIRaceView::SetCurrent(AIRaceView* view)
{
    // Only the pointer is kept, so the view must outlive its use here; null brings back the
    // default view.
    g_currentView = view;
}
