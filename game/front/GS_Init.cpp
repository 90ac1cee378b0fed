#include "game/front/GS_Init.h"

#include "game/base/Game.h"
#include "game/front/MenuData.h"

void GS_Init::StateCreate()
{
    BaseState::StateCreate();
    m_elapsed = 0;
}

void GS_Init::StateUpdate(int dt)
{
    // The time of the earlier updates decides, so the request comes at the
    // first update after more than 100 ms have passed.
    if (m_elapsed > 100)
        if (Game* game = Game::s_pInstance)
            game->SetCurrentMenu(MENU_SPLASH, true);
    m_elapsed += dt;
}
