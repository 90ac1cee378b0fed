/*
 * Connects the Flash runtime to the engine: SWFInit installs the log, file and texture hooks and
 * starts the runtime, and SWFUninit takes them down again. Movie files pass through callbacks that
 * wrap the engine's read files, and pictures through a loader that tries a high-resolution name
 * before the requested one. The update, input and callback entry points leave trace notes, while
 * SWFLoad also has the loading screen display a frame.
 */
#include "game/ui/T_SWFManager.h"

#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "flash/base/container.h"
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/fx/menufx.h"
#include "game/base/Game.h"
#include "game/states/Loading.h"
#include "game/ui/StringManager.h"

#include <cstring>
#include <string>

namespace
{

// The runtime carries each open file as an untyped handle; it is the IReadFile that openMovieFile
// returned.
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
    // Only the first letter of the mode counts: "r" and "rb" pass, "w" and "a" give null.
    if (!files || !path || !mode || mode[0] != 'r' || !files->isValidDataName(path))
        return nullptr;
    return files->createAndOpenFile(path);
}

flint::host_file_callbacks movieFileCallbacks()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = openMovieFile;
    // A count of zero or less reads nothing; cast to unsigned, -1 would ask for 4294967295 bytes.
    callbacks.read = [](void* dst, int bytes, void* data)
    { return bytes > 0 ? movieFile(data)->read(dst, static_cast<std::uint32_t>(bytes)) : 0; };
    callbacks.write = [](const void*, int, void*) { return 0; };
    // The engine reports success as true but the runtime expects 0, so the result is translated
    // here and in seek_to_end.
    callbacks.seek = [](int position, void* data)
    { return movieFile(data)->seek(position) ? 0 : int(flint::rt_file::SEEK_FAILED); };
    callbacks.seek_to_end = [](void* data)
    { return movieFile(data)->seek(movieFile(data)->getSize()) ? 0 : int(flint::rt_file::SEEK_FAILED); };
    callbacks.tell = [](const void* data)
    { return static_cast<int>(static_cast<const travik::io::IReadFile*>(data)->getPos()); };
    // True as soon as the position reaches the size, without waiting for a read to fail as feof
    // does.
    callbacks.get_eof = [](void* data) { return movieFile(data)->getPos() >= movieFile(data)->getSize(); };
    // Gives up the reference obtained when the file was opened; the handle must not be used
    // afterwards.
    callbacks.close = [](void* data)
    {
        movieFile(data)->drop();
        return 0;
    };
    return callbacks;
}

// The high-resolution picture of a name: "_hires" before its extension.
std::string hiresName(const std::string& name)
{
    // The general rule would give "CarSelect_new_hires.tga", so this name is handled on its own.
    if (name == "CarSelect_new.tga")
        return "CarSelect_hires.tga";
    // The last dot counts: "menu.tga" becomes "menu_hires.tga", and a name without a dot gets the
    // suffix at its end.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "_hires";
    return name.substr(0, dot) + "_hires" + name.substr(dot);
}

// The name a movie's picture is looked for under first.
std::string formedTextureName(const char* requested, const Game* game)
{
    std::string name = requested;
    const int deviceKind = game ? game->m_deviceType : 0;
    // The suffixes added here come before the high-resolution one: on device kind 7, outside
    // language 8, "Loading02.tga" becomes "Loading02_IPAD.tga" and leaves as
    // "Loading02_IPAD_hires.tga".
    if (std::strstr("Loading02.tga", requested))
    {
        const StringManager* strings = StringManager::GetInstance();
        const std::size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        const char* language = strings ? strings->GetLanguageString() : nullptr;
        if (strings && strings->m_language == 8 && language)
            name = stem + "_" + language + (deviceKind == 7 ? "_IPAD" : "") + extension;
        else if (deviceKind == 7)
            name = stem + "_IPAD" + extension;
    }
    // These pictures are looked for under their own names, with no "_hires" added.
    static const char* const fullSize[] = {"Hud.tga", "quickrace.tga", "Career.tga", "K3_multiplayerB.tga",
                                           "Unlocks.tga", "Sponsors.tga"};
    for (const char* text : fullSize)
        if (std::strstr(text, name.c_str()))
            return name;
    return hiresName(name);
}

flint::stringi_hash<flint::rt_string>& configMap()
{
    // Built on first use, so it does not depend on the order in which other static objects are
    // constructed.
    static flint::stringi_hash<flint::rt_string> s_config;
    return s_config;
}

} // namespace

// Drops the runtime's messages while the movies are up; SWFUninit puts the standard logger back.
void LogCallback(bool, const char*)
{
}

void* SwfTextureLoader(const char* name, int, int)
{
    Game* game = Game::s_pInstance;
    travik::video::IVideoDriver* driver = game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    travik::video::CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    // Files open through the engine's file system, which takes only names
    // inside the data folder.
    if (!name || !*name || !textures)
        return nullptr;
    // Both settings are shared with every other user of the driver and texture manager, so they
    // are saved, forced on for this load and restored below. A return added in between would leave
    // them changed.
    const bool bindOnCreate = textures->getFlag(travik::video::ETMF_BIND_ON_CREATE);
    const bool uploadAtOnce = (driver->getOptions() & 0x2000) != 0;
    textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, true);
    driver->setOption(0x2000, true);

    const std::string formed = formedTextureName(name, game);
    const bool option10 = (driver->getOptions() & 0x10) != 0;
    // Switched off for the load only if it was on, and switched back on under the same condition.
    if (option10)
        driver->setOption(0x10, false);
    boost::intrusive_ptr<travik::video::ITexture> texture = textures->getTexture(formed.c_str(), formed.c_str());
    // When the formed name finds nothing, the movie's own name is tried: "menu_hires.tga", then
    // "menu.tga". If both fail, the result is null.
    if (!texture)
        texture = textures->getTexture(name, name);
    if (option10)
        driver->setOption(0x10, true);

    textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, bindOnCreate);
    driver->setOption(0x2000, uploadAtOnce);
    // The texture manager keeps the texture alive.
    return texture.get();
}

flint::rt_string GetConfigValue(const char* key, const char* defaultValue)
{
    flint::rt_string value;
    // A null key skips the lookup, and a null default gives an empty string, so the caller always
    // gets a usable value.
    if (key && configMap().get(flint::rt_stringi(key), &value))
        return value;
    return flint::rt_string(defaultValue ? defaultValue : "");
}

void T_SWFManager::SWFInit()
{
    GameTrace::Note("T_SWFManager::SWFInit");
    // The hooks go in before the runtime and the loading screen start, so they are in place for
    // any movie opened from then on.
    flint::register_log_callback(LogCallback);
    flint::register_host_file_callbacks(movieFileCallbacks());
    ZavovoZO::InitializationParameters parameters;
    Game* game = Game::s_pInstance;
    parameters.video_driver = game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    parameters.m_texture_loader = SwfTextureLoader;
    parameters.glyph_cache_width = 1024;
    parameters.glyph_cache_height = 1024;
    parameters.bitmap_glyph_cache_width = 0;
    parameters.bitmap_glyph_cache_height = 0;
    parameters.glyph_flag = true;
    parameters.glyph_scale = 1.0f;
    ZavovoZO::Initialize(parameters);
    Loading::Init();
    // Set last, because SWFUninit takes down only what a completed SWFInit put up.
    m_initialized = true;
}

void T_SWFManager::SWFUninit()
{
    GameTrace::Note("T_SWFManager::SWFUninit");
    if (!m_initialized)
        return;
    // Undone in reverse order: the loading screen goes before the runtime it was started on, and
    // the hooks go last. A second call leaves only its trace note.
    Loading::Uninit();
    ZavovoZO::Finalize();
    flint::register_host_file_callbacks(flint::host_file_callbacks{});
    flint::register_log_callback(flint::standard_logger);
    m_initialized = false;
}

void T_SWFManager::SWFRender(bool in3D)
{
    // Only the pass outside 3D leaves a note.
    if (!in3D)
        GameTrace::Note("T_SWFManager::SWFRender false");
}

void T_SWFManager::SWFUnLoad(bool all)
{
    GameTrace::Note(all ? "T_SWFManager::SWFUnLoad true" : "T_SWFManager::SWFUnLoad false");
}

void T_SWFManager::SWFLoad()
{
    GameTrace::Note("T_SWFManager::SWFLoad");
    Loading::DisplayFrame();
}

void T_SWFManager::On3DLoad()
{
    GameTrace::Note("T_SWFManager::On3DLoad");
}

void T_SWFManager::SWFRelease3DRenderTargets(bool)
{
    GameTrace::Note("T_SWFManager::SWFRelease3DRenderTargets");
}

void T_SWFManager::SWFManageFlashState(bool, bool)
{
    GameTrace::Note("T_SWFManager::SWFManageFlashState");
}

void T_SWFManager::SWFUpdate(int dt)
{
    // The text is put together only while tracing is active, which spares a string on each update;
    // the touch, key and callback entries do the same.
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFUpdate " + std::to_string(dt));
}

void T_SWFManager::SWFDispatchTouchEvent(int type, int x, int y, int index)
{
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFDispatchTouchEvent " + std::to_string(type) + " " + std::to_string(x) + " " +
                        std::to_string(y) + " " + std::to_string(index));
}

void T_SWFManager::SWFDispatchKeyEvent(bool pressed, int pad)
{
    if (GameTrace::Active())
        GameTrace::Note(std::string("T_SWFManager::SWFDispatchKeyEvent ") + (pressed ? "true " : "false ") +
                        std::to_string(pad));
}

void T_SWFManager::OnTransitionCamAnimEnd()
{
    GameTrace::Note("T_SWFManager::OnTransitionCamAnimEnd");
}

void T_SWFManager::SWFInvokeASCallback(int flashFile, const char* target, const char* method, const flint::as_value*,
                                       int count)
{
    // Null names are written as empty text, since adding a null pointer to a string is undefined.
    // The arguments themselves are not read, only their count.
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFInvokeASCallback " + std::to_string(flashFile) + " " +
                        (target ? target : "") + " " + (method ? method : "") + " " + std::to_string(count));
}
