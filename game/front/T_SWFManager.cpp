/*
 * Loads Flash movies, places them on a fixed set of planes, and draws them flat on the screen or
 * into textures on scene meshes. The aFlashConfig row of the current menu says what each plane
 * shows; m_planePlayer leads from a plane to a pooled player, and m_planeSlot to the render target
 * of its mesh. On a page change SWFUnLoad drops what the new row does not need, SWFLoad fills the
 * planes, and SWFSet3DRenderTargets ties them to meshes once the scene is there. Touches are
 * stored as cursors first and reach the movies in the next SWFUpdate. SWFInit has to run before
 * movies load.
 */
#include "game/front/T_SWFManager.h"

#include "engine/device/IDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CTextureManager.h"
#include "flash/base/container.h"
#include "flash/base/rt_file.h"
#include "flash/flint_log.h"
#include "flash/fx/menufx.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/text/flint_freetype.h"
#include "game/front/FlashConfig.h"
#include "game/base/Game.h"
#include "game/front/Loading.h"
#include "game/base/GamePadManager.h"
#include "game/front/CustomizeControls.h"
#include "game/camera/Camera.h"
#include "game/camera/BaseScene.h"
#include "game/level/RayCastManager.h"
#include "game/level/SceneHelper.h"
#include "game/net/NetworkManager.h"
#include "game/front/MenuData.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "netlib/COnline.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/EShaderParameterTypes.h"
#include "engine/video/textures/ITexture.h"
#include "flash/script/flint_value.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_sprite.h"

#include <cstring>
#include <utility>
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
    // Only the first letter of the mode counts, so "rb" goes on to the name check and "wb" fails
    // here.
    if (!files || !path || !mode || mode[0] != 'r' || !files->isValidDataName(path))
        return nullptr;
    return files->createAndOpenFile(path);
}

// Adapts IReadFile to the runtime's stdio-like callbacks. The data pointer each one gets is what
// openMovieFile returned, and the seeks turn the reader's true into 0 and its false into
// SEEK_FAILED.
flint::host_file_callbacks movieFileCallbacks()
{
    flint::host_file_callbacks callbacks;
    callbacks.open = openMovieFile;
    // The test for a positive count comes before the cast: -1 as an unsigned number would ask for
    // 4294967295 bytes.
    callbacks.read = [](void* dst, int bytes, void* data)
    { return bytes > 0 ? movieFile(data)->read(dst, static_cast<std::uint32_t>(bytes)) : 0; };
    callbacks.write = [](const void*, int, void*) { return 0; };
    callbacks.seek = [](int position, void* data)
    { return movieFile(data)->seek(position) ? 0 : int(flint::rt_file::SEEK_FAILED); };
    callbacks.seek_to_end = [](void* data)
    { return movieFile(data)->seek(movieFile(data)->getSize()) ? 0 : int(flint::rt_file::SEEK_FAILED); };
    callbacks.tell = [](const void* data)
    { return static_cast<int>(static_cast<const travik::io::IReadFile*>(data)->getPos()); };
    // Reports the end as soon as the position reaches the size, without waiting for a read to fail
    // as feof does: a 100-byte file is at its end at position 100.
    callbacks.get_eof = [](void* data) { return movieFile(data)->getPos() >= movieFile(data)->getSize(); };
    callbacks.close = [](void* data)
    {
        // Gives up the reference held for the runtime since the file was opened, so the handle
        // must not be used after this.
        movieFile(data)->drop();
        return 0;
    };
    return callbacks;
}

// The high-resolution picture of a name: "_hires" before its extension.
std::string hiresName(const std::string& name)
{
    // Here the suffix takes the place of "_new"; the general rule below would give
    // "CarSelect_new_hires.tga".
    if (name == "CarSelect_new.tga")
        return "CarSelect_hires.tga";
    // The last dot marks the extension, so "a.b.tga" becomes "a.b_hires.tga".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + "_hires";
    return name.substr(0, dot) + "_hires" + name.substr(dot);
}

// The name a movie's picture is looked for under first.
std::string formedTextureName(const char* requested, Game* game)
{
    std::string name = requested;
    const int deviceKind = game ? game->m_deviceType : 0;
    if (Loading::IsOverWriteTexture() && game)
    {
        // A race's loading screen shows the picture of the track to come.
        const int trackId = netlib::GetOnline()->IsOnlineGame()
                                ? NetworkManager::GetInstance()->m_roomTrackId
                                : static_cast<int>(game->GetFlashDB()->ReadFromDBDouble(FDB_trackID));
        // The new name still passes through the steps below: a track path "x" gives
        // "x_loading.tga" here and is looked for as "x_loading_hires.tga".
        const TrackManager* tracks = TrackManager::GetInstance();
        name = tracks->GetTrackPathname(tracks->GetTrackIdxFromId(trackId)) + "_loading.tga";
    }
    else if (std::strstr("Loading02.tga", requested))
    {
        // The parts go on in the order stem, language, device, extension. With language 8 and the
        // string "xx" on a device of kind 7, "Loading02.tga" becomes "Loading02_xx_IPAD.tga";
        // another language gets only "_IPAD" there. hiresName then adds its own suffix.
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
    // These pictures are looked for under their own names, without the "_hires" suffix that other
    // names get below.
    static const char* const fullSize[] = {"Hud.tga", "quickrace.tga", "Career.tga", "K3_multiplayerB.tga",
                                           "Unlocks.tga", "Sponsors.tga"};
    for (const char* text : fullSize)
        if (std::strstr(text, name.c_str()))
            return name;
    return hiresName(name);
}

// The map is built on first use, so a lookup made while other static objects are still being set
// up finds it ready.
flint::stringi_hash<flint::rt_string>& configMap()
{
    static flint::stringi_hash<flint::rt_string> s_config;
    return s_config;
}

} // namespace

// Swallows the runtime's log messages while the manager is up; SWFUninit puts the standard logger
// back.
void LogCallback(bool, const char*)
{
}

// Looks for a picture under the name formedTextureName makes and, when that gives no texture,
// under the name the movie asked for, so a picture without a high-resolution variant can still
// load. Null means that both lookups failed or that there is no name or texture manager.
void* SwfTextureLoader(const char* name, int, int)
{
    Game* game = Game::s_pInstance;
    travik::video::IVideoDriver* driver = game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    travik::video::CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    // Files open through the engine's file system, which takes only names
    // inside the data folder.
    if (!name || !*name || !textures)
        return nullptr;
    // Both settings belong to the shared engine objects, so their old values are kept here and put
    // back below. A new early return between the two places would leave them changed for
    // everything loaded later.
    const bool bindOnCreate = textures->getFlag(travik::video::ETMF_BIND_ON_CREATE);
    const bool uploadAtOnce = (driver->getOptions() & 0x2000) != 0;
    textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, true);
    driver->setOption(0x2000, true);

    const std::string formed = formedTextureName(name, game);
    // Option 0x10 is off for both lookups and comes back only if it was on before, so a driver
    // that runs without it stays that way.
    const bool option10 = (driver->getOptions() & 0x10) != 0;
    if (option10)
        driver->setOption(0x10, false);
    boost::intrusive_ptr<travik::video::ITexture> texture = textures->getTexture(formed.c_str(), formed.c_str());
    if (!texture)
        texture = textures->getTexture(name, name);
    if (option10)
        driver->setOption(0x10, true);

    textures->setFlag(travik::video::ETMF_BIND_ON_CREATE, bindOnCreate);
    driver->setOption(0x2000, uploadAtOnce);
    // The texture manager keeps the texture alive.
    return texture.get();
}

// A null or unknown key gives the default. A null default is replaced as well, since a string must
// not be built from a null pointer.
flint::rt_string GetConfigValue(const char* key, const char* defaultValue)
{
    flint::rt_string value;
    if (key && configMap().get(flint::rt_stringi(key), &value))
        return value;
    return flint::rt_string(defaultValue ? defaultValue : "");
}

// Registers the log, file and font callbacks before the runtime starts, so what it opens from then
// on goes through the engine. m_initialized is set last; SWFUninit does nothing without it.
void T_SWFManager::SWFInit()
{
    GameTrace::Note("T_SWFManager::SWFInit");
    flint::register_log_callback(LogCallback);
    flint::register_host_file_callbacks(movieFileCallbacks());
    // Text fields find their font files through the game's font table.
    flint::register_fontfile_callback(&::get_fontfile);
    ZavovoZO::InitializationParameters parameters;
    Game* game = Game::s_pInstance;
    parameters.video_driver = game && game->m_device ? game->m_device->getVideoDriver() : nullptr;
    parameters.m_texture_loader = SwfTextureLoader;
    // Movies draw through the engine's video driver.
    if (parameters.video_driver)
        parameters.create_render_handler = flint::create_render_handler_travik;
    parameters.glyph_cache_width = 1024;
    parameters.glyph_cache_height = 1024;
    parameters.bitmap_glyph_cache_width = 0;
    parameters.bitmap_glyph_cache_height = 0;
    parameters.glyph_flag = true;
    parameters.glyph_scale = 1.0f;
    ZavovoZO::Initialize(parameters);
    Loading::Init();
    m_initialized = true;
}

// Takes things down in the reverse order of SWFInit. The callbacks go only after Finalize, because
// the runtime may still use them while it shuts down.
void T_SWFManager::SWFUninit()
{
    GameTrace::Note("T_SWFManager::SWFUninit");
    if (!m_initialized)
        return;
    // The movies go while the runtime they were loaded by still stands.
    unloadPlayers();
    Loading::Uninit();
    ZavovoZO::Finalize();
    flint::register_host_file_callbacks(flint::host_file_callbacks{});
    flint::register_fontfile_callback(nullptr);
    flint::register_log_callback(flint::standard_logger);
    m_initialized = false;
}


// ---------------------------------------------------------------- planes

namespace
{

// Null as long as there is no game or no device, so callers test the result before they use it.
travik::video::IVideoDriver* managerDriver()
{
    Game* game = Game::s_pInstance;
    return game && game->GetDevice() ? game->GetDevice()->getVideoDriver() : nullptr;
}

travik::scene::CSceneManager* managerScenes()
{
    Game* game = Game::s_pInstance;
    return game && game->GetDevice() ? game->GetDevice()->getSceneManager() : nullptr;
}

bool validPlane(int plane)
{
    return plane >= 0 && plane < T_SWFManager::PLANES;
}

// Also false for -1, the mark m_planeSlot holds for a plane without a mesh, so one test covers
// both cases.
bool validSlot(int slot)
{
    return slot >= 0 && slot < T_SWFManager::SLOTS;
}

// The name a movie is loaded from: the iPad variant ("_IPAD.swf" in place
// of the extension) on a device of kind 7 for the rows that have one.
std::string moviePath(const sFlashFileInfo& info)
{
    std::string path = info.name;
    const Game* game = Game::s_pInstance;
    if (info.ipadVariant && game && game->m_deviceType == 7)
    {
        // "menu.swf" becomes "menu_IPAD.swf"; a name without a dot just gets the ending added.
        const std::size_t dot = path.rfind('.');
        if (dot != std::string::npos)
            path.resize(dot);
        path += "_IPAD.swf";
    }
    return path;
}

// The texture a screen shows its movie with: one registered under the name
// is reused whatever its size.
boost::intrusive_ptr<travik::video::ITexture> screenTexture(int width, int height, const char* name)
{
    travik::video::IVideoDriver* driver = managerDriver();
    travik::video::CTextureManager* textures = driver ? driver->getTextureManager() : nullptr;
    // A movie without a size gets no texture, even when one is registered under the name.
    // SWFSet3DRenderTargets then still takes a slot but has no target for it, and SWFRender skips
    // the plane.
    if (!textures || width <= 0 || height <= 0)
        return nullptr;
    if (boost::intrusive_ptr<travik::video::ITexture> known = textures->findTexture(name))
        return known;
    travik::video::STextureDesc desc;
    desc.Format = travik::video::EPF_R8G8B8A8;
    desc.Width = width;
    desc.Height = height;
    desc.IsRenderTarget = true;
    return textures->addTexture(name, desc, true);
}

} // namespace

namespace
{

// False without a game or a camera, in which case SWFManageFlashState sends the row's own states
// at once.
bool cameraHasTransition()
{
    const Game* game = Game::s_pInstance;
    const Camera* camera = game ? game->GetCamera() : nullptr;
    return camera && camera->m_type == CAM_TYPE_MENU_TRANSITION;
}

// The movie a plane shows. A screen of the menu scene that the row names
// without a movie shows what the main menu shows on it (the main menu stays
// on its screen behind the pages, whatever way the player came), or its own
// picture when the main menu shows nothing there: a page left is gone from
// its screen. showOnly tells the borrowed main-menu movie.
int planeFile(const sFlashConfig& config, int plane, bool* showOnly = nullptr)
{
    // Set before the first return, so the caller's flag has a value on each path.
    if (showOnly)
        *showOnly = false;
    if (!validPlane(plane))
        return 0;
    // Only a plane with a mesh and no movie goes on to the search. With file 0 and object 3 the
    // main menu's planes are searched for object 3; with file 0 and object 0 or -1 the result is
    // 0.
    if (config.file[plane] != 0 || config.object[plane] <= 0)
        return config.file[plane];
    const sFlashConfig& main = aFlashConfig[MenuRow(MENU_MAIN_RETURN).flashConfig];
    // Planes are matched by object and not by number: the main menu may show the same mesh on
    // another plane. The first match that has a movie wins.
    for (int other = 0; other < T_SWFManager::PLANES; ++other)
        if (main.object[other] == config.object[plane] && main.file[other] != 0)
        {
            if (showOnly)
                *showOnly = true;
            return main.file[other];
        }
    return 0;
}

// File number 0 stands for no movie, so entry 0 of aFlashFileData is never handed out; a number
// past the table gives null too.
const sFlashFileInfo* planeFlash(const sFlashConfig& config, int plane)
{
    const int file = planeFile(config, plane);
    return file > 0 && file < FLASH_FILE_COUNT ? &aFlashFileData[file] : nullptr;
}

} // namespace

// Starts with empty planes and creates the pool of players, which the manager then reuses until it
// is destroyed.
T_SWFManager::T_SWFManager()
{
    for (int i = 0; i < PLANES; ++i)
    {
        m_planePlayer[i] = -1;
        m_planeSlot[i] = -1;
        m_slotTargets[i] = nullptr;
        m_slotNodes[i] = nullptr;
        for (int t = 0; t < TOUCHES; ++t)
        {
            SWFSetCursor(i, -1.0f, -1.0f, TOUCH_RELEASE, t);
            // -1 fails the range test in SWFIsFlashClicked, so no plane counts as touched before a
            // real touch arrives.
            m_touchPositions[i][t][0] = -1;
            m_touchPositions[i][t][1] = -1;
            m_clicked[i][t] = 0;
        }
    }
    for (FlashFXHandler*& player : m_players)
    {
        // The player is built in place in memory from CustomAlloc, so it has to be destroyed by
        // hand and given to CustomFree; a plain delete would not match. A failed allocation leaves
        // null, which is why loops over m_players test each entry.
        void* block = CustomAlloc(sizeof(FlashFXHandler));
        player = block ? new (block) FlashFXHandler : nullptr;
    }
    m_pendingBinding = false;
}

T_SWFManager::~T_SWFManager()
{
    // The movies are unloaded while the player objects still exist; the loop below then destroys
    // the objects and returns their memory.
    unloadPlayers();
    for (FlashFXHandler*& player : m_players)
    {
        if (player)
        {
            player->~FlashFXHandler();
            CustomFree(player);
        }
        player = nullptr;
    }
    for (int i = SLOTS - 1; i >= 0; --i)
        m_slotTextures[i] = nullptr;
    for (int i = SLOTS - 1; i >= 0; --i)
        m_slotTargets[i] = nullptr;
}

void T_SWFManager::unloadPlayers()
{
    // The planes let go of their players first, so a lookup by plane or by file number made during
    // the unloading finds null and not a player that is half gone.
    for (int plane = 0; plane < PLANES; ++plane)
        m_planePlayer[plane] = -1;
    for (FlashFXHandler* player : m_players)
    {
        if (!player)
            continue;
        player->m_active = false;
        // Only a player that is in use or loaded is unloaded, since the destructor runs this pass
        // again after SWFUninit may have done so.
        if (!player->IsFree() || player->IsLoaded())
        {
            player->SetFileName(nullptr);
            player->Unload();
        }
    }
}

// Reads the game's current menu on each call, so the answer changes as soon as the menu does,
// while a caller that holds on to the reference keeps the old row. Without a game menu 0 is used,
// and a row number outside the table falls back to row 0.
const sFlashConfig& T_SWFManager::CurrentConfig()
{
    const Game* game = Game::s_pInstance;
    const int row = MenuRow(game ? game->GetCurrentMenu() : 0).flashConfig;
    return aFlashConfig[row >= 0 && row < FLASH_CONFIG_COUNT ? row : 0];
}

// Unloads the movies that the current row does not show, or all of them when all is true. The
// game's current menu must already be the new one, or the old page's movies are the ones that
// stay.
void T_SWFManager::SWFUnLoad(bool all)
{
    GameTrace::Note(all ? "T_SWFManager::SWFUnLoad true" : "T_SWFManager::SWFUnLoad false");
    const sFlashConfig& config = CurrentConfig();
    bool unloaded = false;
    for (int plane = 0; plane < PLANES; ++plane)
    {
        FlashFXHandler* player = GetFxByPlane(plane);
        if (!player)
            continue;
        bool keep = false;
        // The movie is compared with every plane of the row and not just its own, because SWFLoad
        // finds a loaded movie by name and can move it to another plane without reading it again.
        for (int other = 0; !all && other < PLANES && !keep; ++other)
        {
            const sFlashFileInfo* info = planeFlash(config, other);
            keep = info && info->name && std::strcmp(player->GetFileName(), info->name) == 0;
        }
        if (!keep)
        {
            player->SetFileName(nullptr);
            player->Unload();
            m_planePlayer[plane] = -1;
            unloaded = true;
        }
        // A kept movie is switched off as well, so it is neither updated nor drawn until
        // placePlayer puts it on a plane of the new row.
        player->m_active = false;
    }
    // A movie that no plane shows (its plane found no free player once) is
    // unloaded by the same rule, or it would hold its player for good.
    for (FlashFXHandler* player : m_players)
    {
        if (!player || player->IsFree())
            continue;
        bool onPlane = false;
        for (int plane = 0; plane < PLANES && !onPlane; ++plane)
            onPlane = GetFxByPlane(plane) == player;
        bool keep = false;
        for (int other = 0; !all && !onPlane && other < PLANES && !keep; ++other)
        {
            const sFlashFileInfo* info = planeFlash(config, other);
            keep = info && info->name && std::strcmp(player->GetFileName(), info->name) == 0;
        }
        if (!onPlane && !keep)
        {
            player->SetFileName(nullptr);
            player->Unload();
            player->m_active = false;
            unloaded = true;
        }
    }
    if (unloaded)
        if (travik::video::IVideoDriver* driver = managerDriver())
            driver->removeUnused();
}

// Fills the planes from the last to the first. A movie that is still loaded is only placed again,
// while a new one takes a free player, so SWFUnLoad has to run first to make room in the pool.
void T_SWFManager::SWFLoad()
{
    GameTrace::Note("T_SWFManager::SWFLoad");
    const sFlashConfig& config = CurrentConfig();
    for (int plane = PLANES - 1; plane >= 0; --plane)
    {
        m_planePlayer[plane] = -1;
        const sFlashFileInfo* info = planeFlash(config, plane);
        if (!info || !info->name)
            continue;
        int index = GetFxIDByName(info->name);
        const bool isHud = std::strcmp(info->name, "hud.swf") == 0;
        if (index == -1)
        {
            // Shows a frame of the loading screen before each movie that has to be read, as the
            // load below holds up the game.
            Loading::DisplayFrame();
            index = GetFxIDByName("");
            // Six players fit every row after the unload step; a row that
            // still finds none leaves the plane empty.
            if (index == -1)
                continue;
            FlashFXHandler* player = m_players[index];
            player->SetFileName(info->name);
            // Only the path carries the iPad variant; the player keeps the plain name set above.
            // GetFxIDByName and SWFUnLoad compare with the row's plain name and would miss the
            // movie otherwise.
            const std::string path = moviePath(*info);
            // A "swf" entry in the configuration map would replace this path; without one the path
            // itself comes back as the default.
            player->Load(GetConfigValue("swf", path.c_str()).c_str(), nullptr);
            player->SetInputBehavior(isHud ? 128 : 208);
            player->SetTextBufferingEnabled(info->textBuffering != 0);
            // Has to follow the general setting above, which it overrides: this movie ends with
            // 144 and not 208.
            if (std::strcmp(info->name, "menu_multiplayer.swf") == 0)
                player->SetInputBehavior(144);
            if (isHud)
            {
                // The HUD is placed here already, ahead of the common call below, so lookups by
                // plane or file number find it when CustomizeControlsInitBaseValues runs.
                placePlayer(plane, index, config);
                player->PreloadGlyphs(static_cast<flint::character*>(nullptr));
                CustomizeControlsInitBaseValues();
            }
            player->Update(0, false);
        }
        placePlayer(plane, index, config);
        FlashFXHandler* player = m_players[index];
        player->PreloadGlyphs(static_cast<flint::character*>(nullptr));
        SWFSetBounds(player, 0);
    }
}

// Ties a player to a plane and copies there what the row says about it. The index must come from
// GetFxIDByName, which returns only players that exist.
void T_SWFManager::placePlayer(int plane, int index, const sFlashConfig& config)
{
    FlashFXHandler* player = m_players[index];
    bool showOnly = false;
    const int file = planeFile(config, plane, &showOnly);
    // Object 0 leaves the movie loaded but inactive, -1 draws it flat on the screen, and a
    // positive number puts it on a mesh.
    player->m_active = config.object[plane] != 0;
    player->m_showOnly = showOnly;
    // Two planes with the same movie share one player. As SWFLoad goes from the last plane down,
    // m_plane ends as the lowest of them, and SWFUpdate and ClearTouch work with that plane's
    // cursors.
    player->m_plane = plane;
    player->m_2D = config.object[plane] == -1;
    player->m_fileId = static_cast<eFlashFiles>(file);
    m_planePlayer[plane] = index;
    player->SetFlashInfo(planeFlash(config, plane));
}

// The meshes are looked up by name in the scene, so the planes can be tied to them only once the
// 3D data is loaded.
void T_SWFManager::On3DLoad()
{
    GameTrace::Note("T_SWFManager::On3DLoad");
    SWFSet3DRenderTargets();
}

// Gives each plane that shows a movie on a mesh a slot with a texture to draw into. The release
// step comes first: it frees the slots the row no longer uses and clears m_planeSlot, which the
// loop fills again.
void T_SWFManager::SWFSet3DRenderTargets()
{
    m_pendingBinding = false;
    const sFlashConfig& config = CurrentConfig();
    SWFRelease3DRenderTargets(false);
    travik::scene::CSceneManager* scenes = managerScenes();
    travik::video::IVideoDriver* driver = managerDriver();
    for (int plane = 0; plane < PLANES; ++plane)
    {
        const char* meshName = config.object[plane] > 0 ? config.GetFlashMeshName(plane) : nullptr;
        travik::scene::ISceneNode* node = meshName && scenes ? scenes->getSceneNodeFromName(meshName) : nullptr;
        FlashFXHandler* player = GetFxByPlane(plane);
        if (!node || !player)
            continue;
        int slot = -1;
        // A mesh kept by the release above, or shared with an earlier plane, already has a slot.
        // Taking a second one would save the movie's texture as the mesh's scene texture, and the
        // real one could not be put back.
        for (int s = 0; s < SLOTS && slot == -1; ++s)
            if (m_slotNodes[s] == node)
                slot = s;
        if (slot != -1)
        {
            m_planeSlot[plane] = slot;
            continue;
        }
        for (int s = 0; s < SLOTS && slot == -1; ++s)
            if (!m_slotNodes[s])
                slot = s;
        // With no slot left the plane stays at -1, and SWFRender draws nothing for it.
        if (slot == -1)
            continue;
        // Textures are reused by name, so the screen named here gets one of its own, and movies on
        // other meshes cannot draw over its picture.
        const char* textureName = std::strcmp(node->getName(), "MenuFlash_Screen_node03") == 0
                                      ? node->getName()
                                      : "MenuRenderTarget";
        boost::intrusive_ptr<travik::video::ITexture> texture =
            screenTexture(player->GetW(), player->GetH(), textureName);
        boost::intrusive_ptr<travik::video::IRenderTarget> target;
        if (texture && driver)
            target = driver->createRenderTarget(texture, 0);
        m_planeSlot[plane] = slot;
        m_slotNodes[slot] = node;
        m_slotTextures[slot] = texture;
        m_slotTargets[slot] = target;
        // The mesh's own texture has to be read before the next line replaces it;
        // SWFRelease3DRenderTargets hands it back from here.
        m_slotSceneTextures[slot] = SceneHelper::GetNodeTexture(node);
        SceneHelper::AssignTextureToNodeMesh(node, texture);
        // Makes the mesh known to the ray cast that turns touches into movie positions; the
        // release step takes it out again.
        RayCastManager::GetInstance()->RegisterNodeForRaycasting(node);
    }
}

// Frees the slots whose mesh shows no movie in the current row, or all slots when all is true.
void T_SWFManager::SWFRelease3DRenderTargets(bool all)
{
    GameTrace::Note("T_SWFManager::SWFRelease3DRenderTargets");
    const sFlashConfig& config = CurrentConfig();
    for (int slot = 0; slot < SLOTS; ++slot)
    {
        bool keep = false;
        for (int plane = 0; !all && m_slotNodes[slot] && plane < PLANES && !keep; ++plane)
        {
            // A screen keeps its render target while a movie shows on it.
            const char* meshName =
                config.object[plane] > 0 && planeFile(config, plane) != 0 ? config.GetFlashMeshName(plane) : nullptr;
            keep = meshName && std::strcmp(m_slotNodes[slot]->getName(), meshName) == 0;
        }
        if (!keep)
        {
            if (m_slotNodes[slot])
            {
                // The mesh gets its scene texture back before the slot forgets it; otherwise it
                // would go on showing the movie's last picture.
                SceneHelper::AssignTextureToNodeMesh(m_slotNodes[slot], m_slotSceneTextures[slot]);
                if (RayCastManager* picking = RayCastManager::Peek())
                    picking->UnregisterNodeForRaycasting(m_slotNodes[slot]);
            }
            m_slotNodes[slot] = nullptr;
            m_slotTargets[slot] = nullptr;
            m_slotTextures[slot] = nullptr;
            m_slotSceneTextures[slot] = nullptr;
        }
    }
    // Kept slots lose their planes too, since the new row may show the mesh on another plane.
    // Until SWFSet3DRenderTargets fills this in again, SWFRender skips the mesh planes.
    for (std::int32_t& slot : m_planeSlot)
        slot = -1;
}

// Sends each movie the state its row gives. While the camera is in a menu transition the movies
// get 99 instead, and the row's states follow when OnTransitionCamAnimEnd calls this with
// cameraEnd true.
void T_SWFManager::SWFManageFlashState(bool cameraEnd, bool all)
{
    GameTrace::Note("T_SWFManager::SWFManageFlashState");
    const sFlashConfig& config = CurrentConfig();
    const bool transition = !cameraEnd && cameraHasTransition();
    for (int plane = 0; plane < PLANES; ++plane)
    {
        FlashFXHandler* player = GetFxByPlane(plane);
        // With all set, movies that are loaded but inactive are reached too. A borrowed main-menu
        // movie is left out in either case, as this row has no file number for it.
        if (!player || !(player->m_active || all) || !player->m_flashInfo || player->m_showOnly)
            continue;
        for (int j = 0; j < player->m_flashInfo->controllerCount; ++j)
        {
            // The states of a row run along its planes; none lies past the
            // last plane.
            const int state = plane + j < PLANES ? config.state[plane + j] : 0;
            SWFSetFlashState(config.file[plane], player->m_flashInfo->controller, transition ? 99 : state);
        }
    }
}

void T_SWFManager::OnTransitionCamAnimEnd()
{
    GameTrace::Note("T_SWFManager::OnTransitionCamAnimEnd");
    // The camera still has the transition type at this point, so true is passed to get the row's
    // states; with false the movies would be sent 99 again.
    if (cameraHasTransition())
        SWFManageFlashState(true, false);
}

void T_SWFManager::SWFUpdate(int dt)
{
    // The text is put together only while tracing is on, since this runs with each update.
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFUpdate " + std::to_string(dt));
    // Goes through the players and not the planes, so a movie shared by two planes moves on by dt
    // once and not twice.
    for (FlashFXHandler* player : m_players)
    {
        if (!player || !player->m_active || !validPlane(player->m_plane))
            continue;
        const int p = player->m_plane;
        for (int t = 0; t < TOUCHES && !player->m_showOnly; ++t)
        {
            // m_clicked remembers that the touch was inside the movie while down. From then on the
            // movie follows it even outside its area, until the release; a touch that starts
            // outside counts once it slides in.
            if (m_cursors[p][t].state != 0 && SWFIsFlashClicked(p, t))
                m_clicked[p][t] = 1;
            if (m_clicked[p][t])
                player->UpdateCursor(m_cursors[p][t], t);
            // Cleared only after UpdateCursor, so the release still reaches the movie; clearing it
            // earlier would leave the movie with the touch held down.
            if (m_cursors[p][t].state == 0)
                m_clicked[p][t] = 0;
        }
        // A borrowed main-menu movie keeps playing like the others, though the loop above gives it
        // no cursors.
        player->Update(dt, false);
    }
}

// Draws one kind of plane per call: with in3D true the movies go into the textures of their
// meshes, with false the flat ones go to the current target. The first kind must come before the
// scene is drawn if the meshes are to show this frame's picture.
void T_SWFManager::SWFRender(bool in3D)
{
    if (!in3D)
        GameTrace::Note("T_SWFManager::SWFRender false");
    travik::video::IVideoDriver* driver = managerDriver();
    // Goes from the last plane to the first, so a lower plane is drawn over a higher one.
    for (int plane = PLANES - 1; plane >= 0; --plane)
    {
        FlashFXHandler* player = GetFxByPlane(plane);
        if (!player || !player->m_active || !player->IsLoaded())
            continue;
        if (!player->m_2D)
        {
            const int slot = m_planeSlot[plane];
            if (!in3D || !driver || !validSlot(slot) || !m_slotTargets[slot])
                continue;
            // The push and the pop must stay paired around the draw, or what is drawn next would
            // land in the mesh's texture.
            driver->pushRenderTarget(m_slotTargets[slot]);
            driver->setClearColor(travik::video::SColor(0));
            driver->clearBuffers(1);
            player->Render();
            driver->popRenderTarget();
        }
        else
        {
            if (in3D)
                continue;
            SWFSetBounds(player, 0);
            player->Render();
        }
        // Opens the viewport to the whole current target again, so that later drawing does not
        // inherit the one used for this movie.
        if (travik::video::IRenderTarget* target = driver ? driver->getCurrentRenderTarget() : nullptr)
            target->setViewport(travik::core::rect<std::int32_t>(0, 0, target->getSize().width,
                                                                 target->getSize().height));
    }
}

// Turns a touch into a position for each active movie and stores it; nothing is sent to a movie
// here. A borrowed main-menu movie gets no touches.
void T_SWFManager::SWFDispatchTouchEvent(int type, int x, int y, int index)
{
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFDispatchTouchEvent " + std::to_string(type) + " " + std::to_string(x) + " " +
                        std::to_string(y) + " " + std::to_string(index));
    if (index < 0 || index >= TOUCHES)
        return;
    const sFlashConfig& config = CurrentConfig();
    travik::video::IVideoDriver* driver = managerDriver();
    for (int plane = 0; plane < PLANES; ++plane)
    {
        FlashFXHandler* player = GetFxByPlane(plane);
        if (!player || !player->m_active || player->m_showOnly)
            continue;
        // Each plane starts from a fresh copy, because the conversion below changes the position
        // and the next plane needs the original one.
        int px = x;
        int py = y;
        if (!player->m_2D)
        {
            const int slot = m_planeSlot[plane];
            travik::scene::ISceneNode* node = validSlot(slot) ? m_slotNodes[slot] : nullptr;
            if (node)
            {
                // When m_touchRay is set, it takes the place of the ray cast manager for finding
                // the position on the mesh.
                if (m_touchRay)
                    m_touchRay(plane, config.GetRayCastFlags(plane), px, py, node);
                else
                {
                    travik::core::position2d<int> position(px, py);
                    RayCastManager::GetInstance()->GetCurrentFlashTouchPosition(
                        plane, config.GetRayCastFlags(plane), position, node, type);
                    px = position.x;
                    py = position.y;
                }
            }
        }
        else if (driver)
        {
            driver->device2ScreenPos(px, py);
        }
        // The whole-number copy is for the hit test in SWFIsFlashClicked and the cursor is what
        // the movie gets, so both must be set from the same point.
        m_touchPositions[plane][index][0] = px;
        m_touchPositions[plane][index][1] = py;
        SWFSetCursor(plane, static_cast<float>(px), static_cast<float>(py), type, index);
    }
}

void T_SWFManager::SWFDispatchKeyEvent(bool pressed, int pad)
{
    if (GameTrace::Active())
        GameTrace::Note(std::string("T_SWFManager::SWFDispatchKeyEvent ") + (pressed ? "true " : "false ") +
                        std::to_string(pad));
    int code = 0;
    if (pressed)
    {
        const Game* game = Game::s_pInstance;
        const int button = game ? game->GetCurrentSingleUserAction(static_cast<eGamePadActions>(0)) : -1;
        // Buttons 0 to 3 become codes 64 to 67, so button 2 sends 66. Another button, a missing
        // game or a release sends code 0.
        code = button >= 0 && button <= 3 ? 64 + button : 0;
    }
    for (FlashFXHandler* player : m_players)
    {
        if (!player || !player->m_active || player->m_showOnly)
            continue;
        flint::FlashFX::KeyState state;
        state.a = 0;
        state.b = code;
        state.c = pressed ? 1 : 0;
        player->SendKeyState(state);
    }
}

void T_SWFManager::SWFSetCursor(int plane, float x, float y, int event, int touch)
{
    if (!validPlane(plane) || touch < 0 || touch >= TOUCHES)
        return;
    ZavovoZO::Cursor& cursor = m_cursors[plane][touch];
    cursor.x = x;
    cursor.y = y;
    cursor.rotation = 0.0f;
    // An event that is neither press, move nor release moves the cursor but leaves its state as it
    // was.
    if (event == TOUCH_PRESS || event == TOUCH_MOVE)
        cursor.state = 1;
    else if (event == TOUCH_RELEASE)
        cursor.state = 0;
}

bool T_SWFManager::SWFIsFlashClicked(int plane, int touch)
{
    FlashFXHandler* player = GetFxByPlane(plane);
    if (!player || touch < 0 || touch >= TOUCHES)
        return false;
    const int x = m_touchPositions[plane][touch][0];
    const int y = m_touchPositions[plane][touch][1];
    // The right and bottom edges lie outside: in a movie 480 wide, x 479 is a hit and 480 is not.
    return x >= 0 && x < player->GetW() && y >= 0 && y < player->GetH();
}

// Drops the touches held on active movies. As m_clicked is cleared along with the state, the next
// SWFUpdate passes no release on to the movies.
void T_SWFManager::ClearTouch()
{
    for (FlashFXHandler* player : m_players)
    {
        if (!player || !player->m_active || !validPlane(player->m_plane))
            continue;
        for (int t = 0; t < TOUCHES; ++t)
        {
            m_cursors[player->m_plane][t].state = 0;
            m_clicked[player->m_plane][t] = 0;
        }
    }
}

FlashFXHandler* T_SWFManager::GetFx(int index) const
{
    return index >= 0 && index < PLANES ? m_players[index] : nullptr;
}

// An empty plane holds -1, which GetFx turns into null, so callers have a single pointer to test
// for a bad plane and for one without a movie.
FlashFXHandler* T_SWFManager::GetFxByPlane(int plane) const
{
    return validPlane(plane) ? GetFx(m_planePlayer[plane]) : nullptr;
}

// Names are compared exactly, so the case of the letters matters; a null name and a name nobody
// holds both give -1.
int T_SWFManager::GetFxIDByName(const char* name) const
{
    if (!name)
        return -1;
    for (int i = 0; i < PLANES; ++i)
        if (m_players[i] && std::strcmp(m_players[i]->GetFileName(), name) == 0)
            return i;
    return -1;
}

const char* T_SWFManager::SWFGetCurrentFlashFile(int plane) const
{
    const FlashFXHandler* player = GetFxByPlane(plane);
    return player ? player->GetFileName() : nullptr;
}

// Searches the planes and not the pool, so a loaded movie that is on no plane is not found, while
// a borrowed one is found under its main-menu number. Of two planes with the same file the lower
// one is returned.
int T_SWFManager::GetPlaneByFlashFile(int flashFile) const
{
    for (int plane = 0; plane < PLANES; ++plane)
    {
        const FlashFXHandler* player = GetFxByPlane(plane);
        if (player && player->m_fileId == flashFile)
            return plane;
    }
    return -1;
}

FlashFXHandler* T_SWFManager::GetFxByByFlashFile(int flashFile) const
{
    // A file on no plane gives -1, which GetFxByPlane turns into null.
    return GetFxByPlane(GetPlaneByFlashFile(flashFile));
}

// Returns false without a call when the movie is on no plane or not loaded, so callers may address
// a movie without checking that the page shows it.
bool T_SWFManager::SWFInvokeASCallback(int flashFile, const char* target, const char* method,
                                       const flint::as_value* args, int count)
{
    if (GameTrace::Active())
        GameTrace::Note("T_SWFManager::SWFInvokeASCallback " + std::to_string(flashFile) + " " +
                        (target ? target : "") + " " + (method ? method : "") + " " + std::to_string(count));
    FlashFXHandler* player = GetFxByByFlashFile(flashFile);
    if (!player || !player->IsLoaded() || !target || !method)
        return false;
    return player->InvokeASCallback(target, method, args, count);
}

// Calls "useState" on the clip that aFlashControllerData names for the controller; the range check
// keeps the index inside that table. The state goes over as a double, the number type of
// ActionScript.
bool T_SWFManager::SWFSetFlashState(int flashFile, int controller, int state)
{
    if (controller < 0 || controller >= FLASH_CONTROLLER_COUNT)
        return false;
    const flint::as_value argument(static_cast<double>(state));
    return SWFInvokeASCallback(flashFile, aFlashControllerData[controller], "useState", &argument, 1);
}

bool T_SWFManager::SWFRefreshFlashData(int flashFile, int controller)
{
    if (controller < 0 || controller >= FLASH_CONTROLLER_COUNT)
        return false;
    return SWFInvokeASCallback(flashFile, aFlashControllerData[controller], "refresh_flash_data", nullptr, 0);
}

// Places the movie at the top left corner in its own size, so the area it covers is the one
// SWFIsFlashClicked tests.
void T_SWFManager::SWFSetBounds(FlashFXHandler* fx, int scaleMode)
{
    if (!fx)
        return;
    fx->SetViewport(0, 0, fx->GetW(), fx->GetH());
    fx->SetBounds(0, 0, fx->GetW(), fx->GetH(), scaleMode);
}

void T_SWFManager::SWFChangeLanguage(const char* language)
{
    // A movie that switches the language again from its handler would
    // otherwise start this pass over and over.
    if (m_changingLanguage)
        return;
    m_changingLanguage = true;
    const flint::as_value argument(language ? language : "");
    // Number 0 stands for no movie, so the count starts at 1. A movie that is on no plane gives
    // null below and is passed over.
    for (int file = 1; file <= 21; ++file)
    {
        FlashFXHandler* player = GetFxByByFlashFile(file);
        if (!player || !player->IsLoaded())
            continue;
        // The handlers may add or remove clips: the list is taken first and
        // a clip removed meanwhile reads null.
        ZavovoZO::CharacterIterator& found = player->FindCharacters(player->GetFlashRoot(), nullptr, 0);
        flint::array<flint::weak_ptr<flint::character>> clips = found.m_list;
        for (int i = 0; i < clips.size(); ++i)
        {
            flint::character* clip = clips[i].get_ptr();
            // The search is not limited to sprites, so other characters, such as text, are skipped
            // here.
            if (clip && clip->is(flint::AS_SPRITE))
                player->InvokeASCallback(clip, "onChangeLanguage", &argument, 1);
        }
    }
    // The pass has to reach this line: a return added above it would leave the flag set, and later
    // language changes would be ignored.
    m_changingLanguage = false;
}
