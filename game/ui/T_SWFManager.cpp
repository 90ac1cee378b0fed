#include "game/ui/T_SWFManager.h"

#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "flash/base/rt_file.h"
#include "flash/fx/menufx.h"
#include "game/base/Game.h"

#include <string>

namespace
{

travik::io::IReadFile* movieFile(void* data)
{
    return static_cast<travik::io::IReadFile*>(data);
}

// The Flash runtime reads its movies through the engine's file system, so
// they come from the data folder and its archives: a name a movie gives is
// refused when it is absolute or climbs out with "..". It writes nothing.
void* openMovieFile(const char* path, const char* mode)
{
    Game* game = Game::s_pInstance;
    travik::io::IFileSystem* files = game && game->m_device ? game->m_device->getFileSystem() : nullptr;
    if (!files || !path || !mode || mode[0] != 'r' || !files->isValidDataName(path))
        return nullptr;
    return files->createAndOpenFile(path);
}

flint::host_file_callbacks movieFileCallbacks()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = openMovieFile;
    callbacks.read = [](void* dst, int bytes, void* data)
    { return bytes > 0 ? movieFile(data)->read(dst, static_cast<std::uint32_t>(bytes)) : 0; };
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data) { return movieFile(data)->seek(position) ? 0 : -1; };
    callbacks.seek_to_end = [](void* data)
    { return movieFile(data)->seek(movieFile(data)->getSize()) ? 0 : -1; };
    callbacks.tell = [](const void* data)
    { return static_cast<int>(static_cast<const travik::io::IReadFile*>(data)->getPos()); };
    callbacks.get_eof = [](void* data) { return movieFile(data)->getPos() >= movieFile(data)->getSize(); };
    callbacks.close = [](void* data)
    {
        movieFile(data)->drop();
        return 0;
    };
    return callbacks;
}

} // namespace

void T_SWFManager::SWFInit()
{
    GameTrace::Note("T_SWFManager::SWFInit");
    flint::register_host_file_callbacks(movieFileCallbacks());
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
    flint::register_host_file_callbacks(flint::host_file_callbacks{});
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
