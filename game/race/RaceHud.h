// The race HUD: the "hud" movie (Flash file 8) over the race. Once a frame
// it receives the network notice, the 3-2-1-go countdown, the trophy notice,
// the wrong-way warning, the speed, the HUD scale, the nitro gauge, the race
// scripts' messages, the touch controls of the player's control scheme, the
// race type's frame and side panels, and the time difference to the cars
// ahead and behind. Every value goes through the Flash value table first:
// a value equal to the one sent before is not sent again, so unchanged
// values cost no Flash work.
#pragma once

#include "game/base/GameIds.h"
#include "flash/base/smart_ptr.h"
#include "game/front/CustomizeControls.h"

#include <functional>
#include <optional>
#include <string>

class FlashFXHandler;
class RaceCar;
namespace flint
{
class character;
}

// What the frame update reads of the race, and the countdown it drives.
struct RaceHudFrame
{
    int menu = MENU_RACE_NORMAL;
    // The current menu row's race kind: 2 driving, 4 crash page.
    int raceKind = 2;
    int raceType = 0;
    bool multiplayer = false;
    bool online = false;
    bool paused = false;
    bool customizeControls = false;
    bool touchToSkip = false;
    // The countdown the countdown page starts at 5 and 1000 ms; the go flag
    // is raised at the go.
    int* countdownStep = nullptr;
    int* countdownTimer = nullptr;
    bool* go = nullptr;
    // Network notices: the time the disconnected notice still shows (ms)
    // with the player's name, and whether the race waits for its clients.
    int* disconnectTime = nullptr;
    std::string disconnectedName;
    bool waitingForClients = false;
    // The player's car and the profile's choices.
    RaceCar* player = nullptr;
    int controlType = 0;
    int unit = 0;
    // The race camera's first spring: value, upper limit, lower limit.
    bool hasSpring = false;
    float springValue = 0.0f;
    float springUpper = 0.0f;
    float springLower = 0.0f;
    // The race scripts' three message lines (emptied outside driving menus).
    std::string* messages = nullptr;
    // Side-panel kinds (left, right) of the race type, 0 to 8.
    int leftPanel = 0;
    int rightPanel = 0;
    // What the panels show.
    int playerRank = 1;
    int playerCount = 1;
    int activePlayers = 1;
    int displayedLap = 0;
    int lapCount = 3;
    int collectedItems = 0;
    int collectorObjective = 0;
    int takedowns = 0;
    int takedownObjective = 0;
    int lives = 0;
    float driftScore = 0.0f;
    int driftObjective = 0;
    // The player's race time and the time limits the timers count down.
    int raceTime = 0;
    int eliminationTimeLeft = 0;
    int timeAttackDeadline = 0;
    int timeLimitSeconds = 0;
    // The time difference: the four texts the game holds for the race
    // (ahead time, ahead name, behind time, behind name), the duel's
    // new-gap flag, the cars by rank (1 first) with the last rank, and the
    // rank and name texts of a car (its rank number and no name without).
    std::string* timeTexts = nullptr;
    bool* duelNewGap = nullptr;
    std::function<RaceCar*(int rank)> carAtRank;
    int lastRank = 1;
    std::function<std::string(const RaceCar*)> rankText;
    std::function<std::string(const RaceCar*)> carName;
};

class RaceHud
{
public:
    static constexpr int HANDLE_COUNT = HUD_HANDLE_COUNT;
    // The game's table of HUD paths (game/base/CustomizeControls.h).
    static constexpr const char* const* aHUD_HANDLES = ::aHUD_HANDLES;
    // Slots the program names.
    enum : int
    {
        HUD_CONTAINER = 0,
        HUD_SIDES = 1,
        HUD_CENTER = 2,
        HUD_SPEED = 3,
        HUD_BTN_IGM = 6,
        HUD_BTN_INFO = 7,
        HUD_TOUCH_TO_SKIP = 8,
        HUD_SKIP_BUTTON = 10,
        HUD_COUNTDOWN = 11,
        HUD_ERROR_FIRST = 12,
        HUD_LEFT_FIRST = 16,
        HUD_LEFT_LAST = 30,
        HUD_RIGHT_FIRST = 31,
        HUD_RIGHT_LAST = 45,
        HUD_WHEEL = 50,
        HUD_STICK = 51,
        HUD_BTN_BRAKE = 52,
        HUD_BTN_NITRO = 53,
        HUD_BRAKE_ICON = 54,
        HUD_NITRO_ICON = 55,
        HUD_PEDAL_BRAKE = 56,
        HUD_PEDAL_BRAKE_RIGHT = 57,
        HUD_BTN_NITRO2 = 58,
        HUD_PEDAL = 59,
    };
    static constexpr const char* CONTROLLER = "hud_movie_clip_controller";
    // Unit string ids for km/h and mph.
    static constexpr int STRING_KMH = 393418;
    static constexpr int STRING_MPH = 393419;
    static constexpr int STRING_DISCONNECTED = 393482;
    static constexpr int STRING_WAITING = 393488;
    // Sounds of the countdown.
    static constexpr int VFX_COUNTDOWN_3 = 631;
    static constexpr int VFX_COUNTDOWN_2 = 632;
    static constexpr int VFX_COUNTDOWN_1 = 633;
    static constexpr int VFX_COUNTDOWN_GO = 634;
    static constexpr int SFX_INGAME_COUNTDOWN = 613;
    static constexpr int SFX_INGAME_COUNTER_GO = 614;

    RaceHud() = default;
    virtual ~RaceHud() = default;

    // The HUD movie's display objects by path, looked up again at every menu
    // change; a missing path gives a null handle.
    void LookUpHandles();
    flint::character* Get(int slot) const;
    FlashFXHandler* GetMovie() const;

    // Writes guarded by the value table: the object changes only when the
    // value differs from the one cached under the entry.
    void HudSetText(int slot, int entry, const char* text, bool html);
    void HudGotoFrame(int slot, int entry, double value);
    void HudSetLabel(bool left, int stringId);
    // Calls of "hud_movie_clip_controller" in the HUD movie; the cache takes
    // the value only when the call reached the movie, so a value is sent
    // again on the next frame until the movie is there.
    bool UpdateHudItemChar(const char* method, int entry, const char* text);
    bool UpdateHudItemCharBool(const char* method, int entry, const char* text, bool flag);
    bool UpdateHudItemDouble(const char* method, int entry, double value);
    bool UpdateHudItemBool(const char* method, int entry, bool value);

    // The frame update.
    void RaceUpdateHud(int dt, RaceHudFrame& frame);
    // Empties the HUD movie's three message lines. The HUD reset stores
    // empty texts for them, which the cached writes would never send: a
    // line left from the last race stayed on screen after a restart.
    static void ClearMessageLines();

    // The speed shown: |speed| in km/h, or in mph for unit 1, truncated.
    static int GetDisplaySpeed(const RaceCar* car, int unit);
    // The time left of the race type (ms, -1 for a type without one, and -1
    // outside driving menus), with its minutes (signed for a time attack
    // behind its deadline), seconds within the minute and hundredths.
    // Buffers may be null and take at least 16 bytes.
    static int GetRaceTypeTimeLeftText(const RaceHudFrame& frame, char* minutes, char* seconds, char* hundredths);
    // The HUD scale in percent from the race camera's first spring.
    static int HudScale(bool driving, float value, float upper, float lower);
    // The HUD slots of a control type's touch scheme, or null for none.
    static bool SlotInScheme(int controlType, int slot);
    // Whether a side-panel slot is shown for the panel kind.
    static bool PanelSlotShown(int kind, bool left, int slot);
    // The label string id of a panel kind, 0 for none.
    static int PanelLabel(int kind);

    // The estimated time to another car ("<rank> <+m:ss.hh>") and its name.
    static void CalcTimeDifference(const RaceHudFrame& frame, const RaceCar* car, std::string& timeText,
                                   std::string& nameText);
    void ShowTimeDifference(RaceHudFrame& frame);
    void ShowTimeDifferenceGeneric(RaceHudFrame& frame);
    void ClearTimeDifference(RaceHudFrame& frame);
    void TimeDifferenceSetVisible(bool visible);
    static constexpr int TIME_DIFFERENCE_FIRST = 10000; // ms of race time
    static constexpr int TIME_DIFFERENCE_SHOWN = 5000;
    static constexpr int TIME_DIFFERENCE_PAUSE = 30000;
    int m_nextTimeDifference = TIME_DIFFERENCE_FIRST;
    int m_hideTimeDifference = 0;
    bool m_timeDifferenceUp = false;

    // The last values applied (not in the value table).
    int m_lastSpeed = -1;
    int m_lastScale = -1;
    float m_lastAlpha = -1.0f;
    int m_trophyTimer = 0;
    // The network notice on show: 0 none, 1 disconnected, 2 waiting.
    int m_noticeKind = 0;

protected:
    // Sounds and the screen flash of the countdown (tests record them).
    virtual void PlaySound(int id);
    virtual void Fade(int from, int to, int duration);

private:
    void setVisible(int slot, bool visible);
    void updateCountdown(int dt, RaceHudFrame& frame);
    void updateTouchControls(const RaceHudFrame& frame, bool driving);
    void updatePanel(const RaceHudFrame& frame, bool left, int kind, bool driving);
    void applyScale(int scale);
    // A timer's text, written when it differs from what that text field
    // shows: the timer's fields share one value-table entry, and two of them
    // often hold the same text ("00" seconds and "00" hundredths), which
    // the entry's one cached value would take for the other's and skip.
    void timerSetText(int slot, int entry, const char* text);

    flint::weak_ptr<flint::character> m_handles[HANDLE_COUNT];
    // What each timer field was last given since the handles were looked up
    // (none before its first write).
    std::optional<std::string> m_timerTexts[HANDLE_COUNT];
};
