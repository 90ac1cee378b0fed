// The race start page in tests whose tracks have no extra scenes: with the
// player's introductions marked as seen (no tutorial), the start's
// cut-scene ends on the frame that shows the page and the countdown
// (menu 27) follows at once.
#pragma once

#include "game/base/Game.h"
#include "game/base/GameIds.h"
#include "game/career/PlayerProfile.h"
#include "game/front/MenuData.h"

#include <gtest/gtest.h>

namespace game_test
{

// Marks the current profile's control type and the game's race type as
// introduced, then selects the race start page; frame() runs one frame,
// after which the countdown page (menu 27) is current.
template <class Frame>
void passRaceStart(Game* game, Frame&& frame)
{
    PlayerProfile* profile = game->GetCurrentProfile();
    ASSERT_NE(profile, nullptr);
    profile->SetControlSchemeUsed(profile->GetControlTypeUsed());
    profile->SetPlayedRaceType(game->m_raceType);
    game->SetCurrentMenu(MENU_RACE_START, false);
    frame();
    ASSERT_EQ(game->GetCurrentMenu(), MENU_RACE_COUNTDOWN);
}

} // namespace game_test
