#include "game/car/AIRaceView.h"

#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/car/TrafficCar.h"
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

LogicCar* AIRaceView::GetTrafficCar(int index) const
{
    const TrafficManager* traffic = TrafficManager::Peek();
    return traffic != nullptr ? traffic->GetTrafficCar(index) : nullptr;
}

int AIRaceView::GetRaceType() const
{
    return Game::s_pInstance != nullptr ? Game::s_pInstance->m_raceType : 0;
}

AIRaceView& AIRaceView::Current()
{
    static AIRaceView gameView;
    return g_currentView != nullptr ? *g_currentView : gameView;
}

void AIRaceView::SetCurrent(AIRaceView* view)
{
    g_currentView = view;
}
