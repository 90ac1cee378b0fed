/*
 * Registers a native function that lets the splash movie move on to menu 5.
 */
#include "app/shell/MenuStandIns.h"

#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "game/base/Game.h"

namespace
{

void launcherSplashRelease(const flint::fn_call&)
{
    // Does nothing while no game exists.
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(5, false);
}

} // namespace

void RegisterLauncherMenuStandIns()
{
    flint::register_as_native_function("Splash_Sreen_Release", &launcherSplashRelease);
}
