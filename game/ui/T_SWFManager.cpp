#include "game/ui/T_SWFManager.h"

#include "engine/device/IDevice.h"
#include "flash/fx/menufx.h"
#include "game/base/Game.h"

#include <string>

void T_SWFManager::SWFInit()
{
    GameTrace::Note("T_SWFManager::SWFInit");
    ZavovoZO::InitializationParameters parameters;
    Game* game = Game::s_pInstance;
    parameters.video_driver = game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    parameters.glyph_cache_width = 1024;
    parameters.glyph_cache_height = 1024;
    ZavovoZO::Initialize(parameters);
    m_initialized = true;
}

void T_SWFManager::SWFUninit()
{
    GameTrace::Note("T_SWFManager::SWFUninit");
    if (!m_initialized)
        return;
    ZavovoZO::Finalize();
    m_initialized = false;
}

void T_SWFManager::SWFRender(bool)
{
}

void T_SWFManager::SWFInvokeASCallback(int flashFile, const char* target, const char* method, const flint::as_value*,
                                       int count)
{
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFInvokeASCallback " + std::to_string(flashFile) + " " +
                        (target ? target : "") + " " + (method ? method : "") + " " + std::to_string(count));
}
