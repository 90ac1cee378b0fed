// What the race's cars read of the local player's input: the buttons held
// on the game's pad 0 (the hardware pad and the driving page's touch
// buttons alike) and the driving page's nitro drive.
#include "game/race/TrackSceneRace.h"

#include "game/base/Game.h"

bool TrackSceneRace::IsGamePadButtonActive(std::uint32_t mask) const
{
    return Game::s_pInstance && Game::s_pInstance->IsGamePadButtonActive(GAMEPAD_HELD, mask, 0);
}

bool TrackSceneRace::OnScreenAccelerator() const
{
    return Game::s_pInstance && Game::s_pInstance->m_nitroDrive != 0;
}
