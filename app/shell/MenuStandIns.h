// The menu movies' calls that the launcher answers until the menu state
// registers its own natives: the state's later registration of the same
// names replaces these.
#pragma once

// "Splash_Sreen_Release": the splash screen selects the main menu (menu 5).
void RegisterLauncherMenuStandIns();
