/*
 * Runs the loading screen from one shared LoadingState and one movie player. Start loads the
 * movie, sizes it, fills in its texts and raises isLoading; Stop lowers the flag and unloads the
 * movie. In between, a menu load is drawn by DisplayFrame, which Init registers as the refresh
 * callback and which opens and presents whole frames itself. A race load is drawn by
 * DisplayLoadingFrame, which relies on the scene its caller has open.
 */
#include "game/front/Loading.h"

#include "game/base/LoadingRefresh.h"

#include "engine/device/IDevice.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "flash/fx/flashfx.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameTrace.h"
#include "game/career/EventManager.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/catalog/TrackManager.h"
#include "game/front/FlashDataBase.h"
#include "game/base/TextFormat.h"
#include "game/base/StringManager.h"
#include "netlib/COnline.h"

#include <cstdio>
#include <string>

namespace
{

struct LoadingState
{
    bool isLoading = false;
    // Set by Start and not cleared by Stop, so after a load it still tells which kind the last one
    // was.
    bool raceLoading = false;
    // True just while Start is loading the race movie.
    bool overWriteTexture = false;
    bool needRemoveTexture = false;
    std::uint32_t lastTime = 0;
};

LoadingState& state()
{
    static LoadingState current;
    return current;
}

constexpr std::uint32_t kFrameInterval = 100;
constexpr int kLoadingMusic = 606;

// The name of each track (ids 1 to 12): an entry of string table 5.
constexpr int kTrackNameEntries[12] = {12, 19, 13, 15, 16, 14, 20, 17, 18, 23, 22, 21};

travik::video::IVideoDriver* videoDriver()
{
    Game* game = Game::s_pInstance;
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    return device ? device->getVideoDriver() : nullptr;
}

const char* text(int id)
{
    const StringManager* strings = StringManager::GetInstance();
    const char* found = strings ? strings->GetString(id) : nullptr;
    return found ? found : "";
}

const char* trackName(int trackId)
{
    if (trackId < 1 || trackId > 12)
        return "";
    // The table number sits above the low 16 bits and the entry in them: track 1 has entry 12,
    // which gives 0x5000C.
    return text((5 << 16) + kTrackNameEntries[trackId - 1]);
}

int quickRaceTip(int raceType)
{
    switch (raceType)
    {
    case RACE_LAST_MAN_STANDING:
        return 0x60047;
    case RACE_TIME_ATTACK:
        return 0x6004A;
    case RACE_UNDER_PRESSURE:
        return 0x6004C;
    case RACE_BEAT_THEM_ALL:
        return 0x6004B;
    case RACE_COLLECTOR:
        return 0x6004D;
    // Race types without a tip of their own share this one.
    default:
        return 0x60046;
    }
}

// Calls "initLoadingScreen" of the movie's root; a listener of the game's
// trace sees the arguments as text.
void initLoadingScreen(const flint::as_value* args, int count)
{
    // The arguments are turned into text just when a trace is listening, so a normal load skips
    // that work.
    if (GameTrace::Active())
    {
        std::string line = "Loading::initLoadingScreen";
        for (int i = 0; i < count; ++i)
        {
            line += i ? '|' : ' ';
            flint::rt_string buffer;
            line += args[i].to_string(buffer).c_str();
        }
        GameTrace::Note(line);
    }
    Loading::GetFlashFX().InvokeASCallback("_root", "initLoadingScreen", args, count);
}

void setString(flint::as_value& value, const char* textValue)
{
    value.set_string(textValue);
}

std::string formattedBonus(int value)
{
    // The value with thousands separators, in the gold of the bonus texts.
    // A number of at most 14 characters and 29 of colour tags fit.
    char html[96];
    FormatNumber(value, html, false);
    FormatHtmlColor(html, 0xFFCC00);
    return html;
}

} // namespace

namespace Loading
{

flint::FlashFX& GetFlashFX()
{
    static flint::FlashFX flashfx;
    return flashfx;
}

void Init()
{
    state().isLoading = false;
    state().needRemoveTexture = false;
    LoadingRefresh::Set(&DisplayFrame);
}

void Uninit()
{
    // Withdraws the callback only if it is still this one, so that a different callback set since
    // Init stays in place.
    if (LoadingRefresh::Get() == &DisplayFrame)
        LoadingRefresh::Set(nullptr);
    GetFlashFX().Unload();
}

const char* MovieFile(bool race, int deviceType)
{
    return !race && deviceType == 7 ? "loading2_IPAD.swf" : "loading.swf";
}

void Start(bool race)
{
    LoadingState& s = state();
    s.overWriteTexture = race;
    s.raceLoading = race;
    s.needRemoveTexture = false;
    flint::FlashFX& flashfx = GetFlashFX();
    const char* file = MovieFile(race, DeviceConfig::s_DeviceType);
    if (GameTrace::Active())
        GameTrace::Note(std::string("Loading::Start ") + file);
    flashfx.Load(file, nullptr);
    // Lowered as soon as the load returns, so textures made later are not treated as part of the
    // race movie.
    s.overWriteTexture = false;
    if (travik::video::IVideoDriver* driver = videoDriver())
    {
        const travik::video::IRenderTarget* target = driver->getCurrentRenderTarget();
        // The movie fills the current render target; without one it keeps the viewport it had.
        if (target)
            flashfx.SetViewport(0, 0, target->getSize().width, target->getSize().height);
    }
    SetLoadingString(race);
    SoundManager* sound = SoundManager::GetInstance();
    sound->StopAllSounds();
    sound->SetMusicTrack(kLoadingMusic);
    // Set ahead, so that the first DisplayFrame draws at once.
    s.lastTime = GameClock::Now() + kFrameInterval;
    // Raised last, so that after a Stop a refresh made during the steps above does not draw a
    // half-filled movie.
    s.isLoading = true;
}

void SetLoadingString(bool race)
{
    GetFlashFX().Update(1, false);
    Game* game = Game::s_pInstance;
    flint::as_value args[13];
    // A menu load, or a missing game, sends 13 empty strings. Both race cases below send 12 values
    // in one fixed order: the tip at 2, the track's name and id at 3 and 4, the race type and its
    // name at 5 and 6, and bonus texts from 7 to 11.
    if (!race || !game)
    {
        for (flint::as_value& arg : args)
            setString(arg, "");
        initLoadingScreen(args, 13);
        return;
    }
    const int raceType = game->m_raceType;
    if (game->m_isCareerEvent)
    {
        EventManager* events = game->GetEventMgr();
        const int event = events->GetEventIndexByID(game->m_currentEventId);
        const int trackId = events->GetEventTrackID(event);
        // Asking from -1 gives the first bonus type, and asking from that one gives the next.
        const int first = events->GetNextBonusType(event, -1);
        const int second = events->GetNextBonusType(event, first);
        // Named strings keep the c_str pointers below valid through the movie call and the two
        // titles.
        const std::string value1 = formattedBonus(events->GetBonusParam(event, first));
        const std::string value2 = formattedBonus(events->GetBonusParam(event, second));
        // Bonus names are consecutive string ids, so bonus type 3 reads 0x6015B.
        const std::string name1 = text(0x60158 + first);
        const std::string name2 = text(0x60158 + second);
        setString(args[0], "");
        setString(args[1], "");
        setString(args[2], text(events->GetLoadingTipStringID(event)));
        setString(args[3], trackName(trackId));
        args[4].set_double(trackId);
        args[5].set_double(raceType);
        setString(args[6], Game::GetRaceTypeString(raceType));
        setString(args[7], name1.c_str());
        setString(args[8], value1.c_str());
        setString(args[9], name2.c_str());
        setString(args[10], value2.c_str());
        setString(args[11], text(0x60157));
        initLoadingScreen(args, 12);
        char title[256];
        std::snprintf(title, sizeof title, "%s %s", name1.c_str(), value1.c_str());
        GetFlashFX().SetText("extra_bonus.txt_bonus_title1", title, true);
        std::snprintf(title, sizeof title, "%s %s", name2.c_str(), value2.c_str());
        GetFlashFX().SetText("extra_bonus.txt_bonus_title2", title, true);
        return;
    }
    // An online game takes the track from the room; otherwise it comes from the value table, where
    // it is a double and is truncated.
    const int trackId = netlib::GetOnline()->IsOnlineGame()
                            ? NetworkManager::GetInstance()->m_roomTrackId
                            : static_cast<int>(game->GetFlashDB()->ReadFromDBDouble(FDB_trackID));
    setString(args[0], "");
    setString(args[1], "");
    setString(args[2], text(quickRaceTip(raceType)));
    setString(args[3], trackName(trackId));
    args[4].set_double(trackId);
    args[5].set_double(raceType);
    setString(args[6], Game::GetRaceTypeString(raceType));
    // These places carry the bonus texts of a career event; outside one they are blanked.
    for (int i = 7; i < 12; ++i)
        setString(args[i], "");
    initLoadingScreen(args, 12);
}

void Stop()
{
    LoadingState& s = state();
    // A Stop without a running load does nothing, so callers need not check first.
    if (!s.isLoading)
        return;
    GameTrace::Note("Loading::Stop");
    s.isLoading = false;
    GetFlashFX().Unload();
    // Follows the unload, so that resources held just by the loading movie can count as unused.
    if (travik::video::IVideoDriver* driver = videoDriver())
        driver->removeUnused();
}

void DisplayFrame()
{
    LoadingState& s = state();
    // A race load is drawn inside the race's own frames, so this function must not open a scene
    // for it.
    if (!s.isLoading || s.raceLoading)
        return;
    const std::uint32_t now = GameClock::Now();
    // Unsigned subtraction stays right when the clock wraps. It also makes the time set ahead by
    // Start count as due: 20 ms after Start the difference is 20 - 100, which wraps to 4294967216
    // and passes.
    if (now - s.lastTime < kFrameInterval)
        return;
    GameTrace::Note("Loading::DisplayFrame");
    // Taken before the device runs: a task it runs that loads (and so asks
    // for a loading frame) must not open a frame inside this one.
    s.lastTime = now;
    Game* game = Game::s_pInstance;
    if (travik::IDevice* device = game ? game->GetDevice() : nullptr)
        device->run();
    // From here a complete frame is begun, drawn and presented, so this must not be called while
    // another scene is open.
    if (travik::video::IVideoDriver* driver = videoDriver())
    {
        driver->beginScene();
        // The step is a fixed 100 however long the gap was, so a slow load slows the animation
        // instead of making it jump.
        GetFlashFX().Update(100, false);
        GetFlashFX().Render();
        driver->endScene();
        driver->swapBuffers(2);
    }
}

void DisplayLoadingFrame()
{
    // There is no interval test here: the caller sets the pace, and each call advances the movie
    // by 100.
    if (!state().isLoading)
        return;
    GetFlashFX().Update(100, false);
    GetFlashFX().Render();
}

bool IsOverWriteTexture()
{
    return state().overWriteTexture;
}

bool NeedRemoveTexture()
{
    return state().needRemoveTexture;
}

bool IsLoading()
{
    return state().isLoading;
}

bool IsRaceLoading()
{
    return state().raceLoading;
}

// Straight after Start this lies 100 ms ahead of the clock, before a frame has been drawn.
std::uint32_t LastFrameTime()
{
    return state().lastTime;
}

} // namespace Loading
