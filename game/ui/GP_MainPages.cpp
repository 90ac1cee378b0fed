#include "game/ui/GP_MainPages.h"

#include "flash/script/flint_function.h"
#include "flash/script/flint_standard.h"
#include "game/base/Game.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"

#include <cstring>

namespace
{

// The language whose packs carry the rating mark of the title screens.
constexpr int kLanguageWithMark = 9;

bool languageShowsMark()
{
    const StringManager* strings = StringManager::GetInstance();
    return strings && strings->m_language == kLanguageWithMark;
}

FlashFXHandler* loadedMovie(int flashFile)
{
    T_SWFManager* movies = T_SWFManager::Peek();
    FlashFXHandler* movie = movies ? movies->GetFxByByFlashFile(flashFile) : nullptr;
    return movie && movie->IsLoaded() ? movie : nullptr;
}

GS_MenuMain* currentMenuState()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    return state && state->IsStateOfKind("GS_MenuMain") ? static_cast<GS_MenuMain*>(state) : nullptr;
}

void NativeCloseInfoMenu(const flint::fn_call&)
{
    PageKit::SelectMenu(MENU_MAIN_RETURN);
}

} // namespace

void GP_Main::ExecuteGPInit()
{
    FlashFXHandler* splash = loadedMovie(1);
    if (flint::character* mark = splash ? splash->Find("mc_coreen_stuff") : nullptr)
        mark->set_visible(languageShowsMark());
}

void GP_Main::ExecuteFlashEvent(ZavovoZO::Event& event)
{
    // Without a car on show there is nothing to buy.
    if (!event.name || std::strcmp(event.name, "btn_to_buy") != 0)
        return;
    const GS_MenuMain* menu = currentMenuState();
    if (menu && !menu->GetGarageCar())
        event.handled = 1;
}

void GP_Career::ExecuteGPInit()
{
    if (GS_MenuMain* menu = currentMenuState())
        menu->SetCupInfo();
}

void GP_CareerTrans::ExecuteOnCamAnimEnd()
{
    PageKit::SelectMenu(m_toMainMenu ? MENU_MAIN_RETURN : MENU_CAREER);
}

void GP_Info::ExecuteGPInit()
{
    flint::register_as_native_function("closeInfoMenu", &NativeCloseInfoMenu);
    FlashFXHandler* info = loadedMovie(FLASH_INFO);
    if (flint::character* mark = info ? info->Find("menu_About.mc_coreen_stuff") : nullptr)
        if (!languageShowsMark())
            mark->set_visible(false);
}

void GP_InitLanguage::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    // The movie has already set the language ("setLanguage").
    if (title && std::strcmp(title, "buttonClick") == 0)
        PageKit::SelectMenu(MENU_SPLASH);
}
