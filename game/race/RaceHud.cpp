/*
 * Brings the HUD movie up to date from a RaceHudFrame that the caller fills, and advances the
 * start countdown through the pointers in it. LookUpHandles has to run first, because slot numbers
 * reach display objects through the handles it stores. RaceUpdateHud is then called with the
 * elapsed milliseconds and works from the notices and the countdown down to the side panels and
 * the time gaps. Values leave by two routes, calls to the movie's controller or direct changes to
 * a slot's object. Repeats are held back by comparing with a FlashDataBase entry, with a member
 * that keeps the last value, or with the object's own state.
 */
#include "game/race/RaceHud.h"

#include "flash/player/flint_root.h"
#include "flash/script/flint_player.h"
#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/career/TrophyManager.h"
#include "game/level/SceneHelper.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashConfig.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/base/StringManager.h"
#include "game/front/T_SWFManager.h"
#include "game/base/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>


namespace
{
// Larger than the 16 bytes a time text may fill, because FormatHtmlColor later wraps the same
// buffer in colour markup in place.
constexpr int kHudTextSize = 128;
constexpr int kHudTrophyDelay = 3500; // ms between trophy notices
constexpr int kHudRedTime = 10000;    // ms left below which the timers turn red
constexpr std::int64_t kHudMaxShownTime = 99 * 60000 + 59999; // 99:59.99

FlashDataBase* hudValueTable()
{
    return FlashDataBase::GetInstance();
}

// An entry that is absent or holds another type counts as different, so the first value after a
// reset or a type change goes out. NaN equals nothing, itself included, and so never counts as
// cached.
bool hudCachedNumberIs(int entry, double value)
{
    const flint::as_value* slot = hudValueTable() ? hudValueTable()->GetSlot(entry) : nullptr;
    return slot && slot->is_number() && hudValueTable()->ReadFromDBDouble(entry) == value;
}

bool hudCachedStringIs(int entry, const char* text)
{
    const flint::as_value* slot = hudValueTable() ? hudValueTable()->GetSlot(entry) : nullptr;
    return slot && slot->is_string() && std::strcmp(hudValueTable()->ReadFromDBString(entry), text ? text : "") == 0;
}

bool hudCachedBoolIs(int entry, bool value)
{
    const flint::as_value* slot = hudValueTable() ? hudValueTable()->GetSlot(entry) : nullptr;
    return slot && slot->is_bool() && hudValueTable()->ReadFromDBBool(entry) == value;
}

// The result tells whether the call was delivered. The UpdateHudItem methods store a value in the
// table after a true result and at no other time.
bool invokeHud(const char* method, const flint::as_value* args, int count)
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    return swf && swf->SWFInvokeASCallback(FLASH_FILE_HUD, RaceHud::CONTROLLER, method, args, count);
}

const char* hudString(int id)
{
    StringManager* strings = StringManager::GetInstance();
    const char* text = strings ? strings->GetString(id) : nullptr;
    return text ? text : "";
}

// The four timer texts of a panel: hundredths, seconds, minutes, the
// separator between seconds and hundredths, the one between minutes and
// seconds.
constexpr int kHudLeftTimer[5] = {24, 25, 26, 27, 28};
// These slots lie 13 past the left timer's, not 15 like the rest of the panel, because the left
// panel has the two drift slots 21 and 22 ahead of its timer.
constexpr int kHudRightTimer[5] = {37, 38, 39, 40, 41};
// The short timer's texts: hundredths, seconds, separator.
constexpr int kHudShortTimer[3] = {43, 44, 45};
} // namespace

void RaceHud::LookUpHandles()
{
    FlashFXHandler* movie = GetMovie();
    for (int i = 0; i < HANDLE_COUNT; ++i)
        m_handles[i] = movie && movie->IsLoaded() ? movie->Find(aHUD_HANDLES[i]) : nullptr;
    // The fields just looked up may show something else than the old ones did, so what was last
    // written is forgotten and the next text goes out even if it is equal.
    for (std::optional<std::string>& shown : m_timerTexts)
        shown.reset();
}

// A slot out of range, a path that was not found and an object that has since gone all give null,
// so callers test the result before using it.
flint::character* RaceHud::Get(int slot) const
{
    return slot >= 0 && slot < HANDLE_COUNT ? m_handles[slot].get_ptr() : nullptr;
}

FlashFXHandler* RaceHud::GetMovie() const
{
    T_SWFManager* swf = T_SWFManager::GetInstance();
    return swf ? swf->GetFxByByFlashFile(FLASH_FILE_HUD) : nullptr;
}

void RaceHud::HudSetText(int slot, int entry, const char* text, bool html)
{
    // Null means leave the field alone. To empty a field, pass an empty string.
    if (!text || hudCachedStringIs(entry, text))
        return;
    FlashFXHandler* movie = GetMovie();
    if (movie)
        movie->SetText(Get(slot), text, html);
    if (hudValueTable())
        hudValueTable()->WriteToDB<const char*>(entry, text);
}

void RaceHud::timerSetText(int slot, int entry, const char* text)
{
    // A field with no recorded text compares unequal to any string, so even an empty first text is
    // written.
    if (slot < 0 || slot >= HANDLE_COUNT || m_timerTexts[slot] == text)
        return;
    FlashFXHandler* movie = GetMovie();
    // Leaving before the text is recorded means the write is tried again on the next frame, until
    // both the movie and the field are there.
    if (!movie || !Get(slot))
        return;
    movie->SetText(Get(slot), text, true);
    m_timerTexts[slot] = text;
    if (hudValueTable())
        hudValueTable()->WriteToDB<const char*>(entry, text);
}

void RaceHud::HudGotoFrame(int slot, int entry, double value)
{
    if (hudCachedNumberIs(entry, value))
        return;
    // Converting a double that does not fit an int is undefined in C++, so infinities, NaN and
    // huge values never reach the cast.
    if (flint::character* ch = Get(slot); ch && std::isfinite(value) && std::fabs(value) < 1.0e9)
        ch->goto_frame(static_cast<int>(value));
    if (hudValueTable())
        hudValueTable()->WriteToDB<double>(entry, value);
}

void RaceHud::HudSetLabel(bool left, int stringId)
{
    HudSetText(left ? 20 : 35, left ? FDB_Label1 : FDB_Label2, hudString(stringId), false);
}

bool RaceHud::UpdateHudItemChar(const char* method, int entry, const char* text)
{
    if (!text || hudCachedStringIs(entry, text))
        return false;
    const flint::as_value argument(text);
    if (!invokeHud(method, &argument, 1))
        return false;
    hudValueTable()->WriteToDB<const char*>(entry, text);
    return true;
}

void RaceHud::ClearMessageLines()
{
    const flint::as_value empty("");
    for (const char* method : {"applyMessageIGM1", "applyMessageIGM2", "applyMessageIGM3"})
        invokeHud(method, &empty, 1);
}

bool RaceHud::UpdateHudItemCharBool(const char* method, int entry, const char* text, bool flag)
{
    // The text alone is compared and cached. A change of the flag with the same text is not sent,
    // so a caller has to give each flag state a text of its own, as the network notice does with
    // "off".
    if (!text || hudCachedStringIs(entry, text))
        return false;
    const flint::as_value arguments[2] = {flint::as_value(text), flint::as_value(flag)};
    if (!invokeHud(method, arguments, 2))
        return false;
    hudValueTable()->WriteToDB<const char*>(entry, text);
    return true;
}

bool RaceHud::UpdateHudItemDouble(const char* method, int entry, double value)
{
    if (hudCachedNumberIs(entry, value))
        return false;
    const flint::as_value argument(value);
    if (!invokeHud(method, &argument, 1))
        return false;
    hudValueTable()->WriteToDB<double>(entry, value);
    return true;
}

bool RaceHud::UpdateHudItemBool(const char* method, int entry, bool value)
{
    if (hudCachedBoolIs(entry, value))
        return false;
    const flint::as_value argument(value);
    if (!invokeHud(method, &argument, 1))
        return false;
    hudValueTable()->WriteToDB<bool>(entry, value);
    return true;
}

void RaceHud::setVisible(int slot, bool visible)
{
    // Compares with the object's real state instead of a cached one, so it stays right after the
    // handles are looked up again or the movie changes visibility by itself.
    if (flint::character* ch = Get(slot); ch && ch->get_visible() != visible)
        ch->set_visible(visible);
}

void RaceHud::PlaySound(int id)
{
    if (SoundManager* sounds = SoundManager::GetInstance())
        sounds->Play2D(id, false, 0, false);
}

void RaceHud::Fade(int from, int to, int duration)
{
    if (Game::s_pInstance)
        Game::s_pInstance->Fade(from, to, duration, false);
}

int RaceHud::GetDisplaySpeed(const RaceCar* car, int unit)
{
    if (!car)
        return 0;
    float v = std::fabs(car->GetCurrentSpeed(false));
    // Kilometres to miles: 100 km/h gives 62.1371, which the cast below cuts to 62.
    if (unit == 1)
        v *= 0.621371f;
    // Keeps the cast to int within range. A broken speed value shows as 0.
    if (!std::isfinite(v) || v > 1.0e9f)
        return 0;
    return static_cast<int>(v);
}

// The buffers are emptied first, so every early return leaves empty texts. Example: a limit of 90
// s at race time 25500 leaves 64500 ms, that is 1 minute, 4 seconds and 50 hundredths. For a time
// attack a negative result, -1 included, can be a real time, so a caller cannot take it as meaning
// no timer.
int RaceHud::GetRaceTypeTimeLeftText(const RaceHudFrame& frame, char* minutes, char* seconds, char* hundredths)
{
    for (char* text : {minutes, seconds, hundredths})
        if (text)
            text[0] = '\0';
    if (frame.raceKind != 2)
        return -1;
    // Limits come from the event files: the sums are taken in 64 bits and
    // held to what a time of the race can be.
    std::int64_t wide = -1;
    switch (frame.raceType)
    {
    // This value is already the time left, so the race time is not subtracted as it is in the
    // other cases.
    case RACE_LAST_MAN_STANDING:
        wide = frame.eliminationTimeLeft;
        break;
    case RACE_TIME_ATTACK:
        wide = static_cast<std::int64_t>(frame.timeAttackDeadline) - frame.raceTime;
        break;
    case RACE_BEAT_THEM_ALL:
    case RACE_COLLECTOR:
    case RACE_DRIFT:
        wide = 1000 * static_cast<std::int64_t>(frame.timeLimitSeconds) - frame.raceTime;
        break;
    default:
        return -1;
    }
    // The bound of 5999999 ms makes the 64-bit value fit an int and keeps std::abs away from the
    // one int that has no positive counterpart.
    int t = static_cast<int>(std::clamp<std::int64_t>(wide, -kHudMaxShownTime, kHudMaxShownTime));
    // A time attack may run past its deadline and count on below zero. The other timers stop at
    // zero.
    if (frame.raceType != RACE_TIME_ATTACK && t < 0)
        t = 0;
    const int magnitude = std::abs(t);
    char m[16] = "";
    char s[16] = "";
    char h[16] = "";
    // The digits are made from the magnitude and the sign is put before the minutes alone: -5250
    // ms becomes a minus with the minutes, then 5 seconds and 25 hundredths. A caller that passes
    // null for the minutes loses the sign with them.
    FormatTime(magnitude, nullptr, m, s, h, 2, false);
    if (minutes)
        std::snprintf(minutes, 16, t < 0 ? "-%s" : "%s", m);
    if (seconds)
        std::snprintf(seconds, 16, "%s", s);
    if (hundredths)
        std::snprintf(hundredths, 16, "%s", h);
    return t;
}

// Maps the spring value linearly from 120 percent at its lower limit to 80 at its upper one. With
// limits -1 and 2, a value of 0.5 gives 80 + 40 * 1.5 / 3 = 100. The sign of the lower limit does
// not matter, as its magnitude is taken.
int RaceHud::HudScale(bool driving, float x, float upper, float lower)
{
    if (!driving)
        return 100;
    const float U = upper;
    const float L = std::fabs(lower);
    const float v = std::clamp(x, -L, U);
    // Limits that span nothing would divide by zero below. A caller without a spring passes three
    // zeros and lands here, so its HUD stands at 120 while driving.
    if (std::fabs(U + L) < 0.0001f || -L == U || v < -L)
        return 120;
    if (v > U)
        return 80;
    return static_cast<int>(80.0f + 40.0f * (U - v) / (U + L));
}

// The schemes overlap: slot 58 belongs to types 1, 2 and 3, and slots 52 and 53 to types 0 and 3.
// An unknown control type shows no touch controls.
bool RaceHud::SlotInScheme(int controlType, int slot)
{
    switch (controlType)
    {
    case 0:
        return slot == 52 || slot == 53 || slot == 54 || slot == 55;
    case 1:
        return slot == 56 || slot == 58 || slot == 59;
    case 2:
        return slot == 50 || slot == 51 || slot == 57 || slot == 58;
    case 3:
        return slot == 52 || slot == 53 || slot == 56 || slot == 57 || slot == 58;
    default:
        return false;
    }
}

bool RaceHud::PanelSlotShown(int kind, bool left, int slot)
{
    // Slots are given as on the left; the right panel is 15 further on.
    const int s = left ? slot : slot - 15;
    const bool label = s == 19 || s == 20;
    switch (kind)
    {
    case 1:
    case 2:
    case 5:
    case 6:
        return s >= 16 && s <= 20;
    case 3:
        return label || (left ? (s >= 23 && s <= 28) : (s >= 21 && s <= 26));
    case 4:
        // The short timer exists on the right side alone, in slots 42 to 45. On the left this kind
        // shows nothing but its label.
        return label || (!left && s >= 27 && s <= 30);
    case 7:
        return label || (left && s == 29);
    case 8:
        // The lives of kind 7 and the drift score of this kind have slots on the left side alone.
        return label || (left && (s == 21 || s == 22));
    default:
        return false;
    }
}

int RaceHud::PanelLabel(int kind)
{
    static constexpr int labels[9] = {0, 393573, 393574, 393576, 393579, 393575, 393577, 393578, 393580};
    // The upper bound follows the table's nine entries; a new kind needs both changed, and a case
    // in PanelSlotShown and updatePanel. The ids do not run in the order of the kinds.
    return kind >= 0 && kind <= 8 ? labels[kind] : 0;
}

// The scale is absolute, 120 meaning a factor of 1.2. Rotation and position are read from the
// current matrix and put back around the change, so the parts grow or shrink where they stand.
// Values that are not finite are replaced by 0 so that they do not stay in the matrix.
void RaceHud::applyScale(int scale)
{
    for (int slot : {HUD_CONTAINER, HUD_SIDES, HUD_CENTER})
    {
        flint::character* ch = Get(slot);
        if (!ch)
            continue;
        flint::matrix m = ch->get_matrix();
        const float rotation = m.get_rotation();
        float tx = m.m_[0][2];
        float ty = m.m_[1][2];
        if (!std::isfinite(tx))
            tx = 0.0f;
        if (!std::isfinite(ty))
            ty = 0.0f;
        const float s = static_cast<float>(scale) / 100.0f;
        m.set_scale_rotation(s, s, std::isfinite(rotation) ? rotation : 0.0f);
        m.m_[0][2] = tx;
        m.m_[1][2] = ty;
        ch->set_matrix(m);
    }
}

// Begun at step 5 with 1000 ms, each step ends when its timer falls below zero and then shows its
// label: "step_1" after about one second, "step_2" after two, "step_3" after three and "step_4"
// with the go flag after four. Step 1 just keeps that last label up for a second, and step 0 hides
// the object.
void RaceHud::updateCountdown(int dt, RaceHudFrame& frame)
{
    if (!frame.countdownStep || !frame.countdownTimer)
        return;
    int& step = *frame.countdownStep;
    int& timer = *frame.countdownTimer;
    // A paused single-player race returns before the timer is touched, so the countdown resumes
    // where it stopped. In multiplayer it runs on through a pause.
    if (step < 1 || (frame.paused && !frame.multiplayer))
    {
        setVisible(HUD_COUNTDOWN, false);
        return;
    }
    // During step 5 no label has been chosen yet, so the object stays hidden until the first one
    // is set.
    setVisible(HUD_COUNTDOWN, step != 5);
    // Runs before the step is lowered, so the flash leads into the first three labels and not into
    // the go. It is asked for again on each frame of the last 150 ms.
    if (timer < 150 && step >= 3 && step <= 5)
        Fade(0, 100, 50);
    if (timer < 0)
    {
        static constexpr struct
        {
            int step;
            int voice;
            int sound;
            const char* label;
        } kSteps[] = {{5, VFX_COUNTDOWN_3, SFX_INGAME_COUNTDOWN, "step_1"},
                      {4, VFX_COUNTDOWN_2, SFX_INGAME_COUNTDOWN, "step_2"},
                      {3, VFX_COUNTDOWN_1, SFX_INGAME_COUNTDOWN, "step_3"},
                      {2, VFX_COUNTDOWN_GO, SFX_INGAME_COUNTER_GO, "step_4"}};
        for (const auto& s : kSteps)
            if (s.step == step)
            {
                PlaySound(s.voice);
                PlaySound(s.sound);
                if (FlashFXHandler* movie = GetMovie(); movie && Get(HUD_COUNTDOWN))
                    movie->GotoFrame(Get(HUD_COUNTDOWN), s.label, false);
                // Raised whether or not the movie or its countdown object was found, so the start
                // of the race does not depend on the display.
                if (step == 2 && frame.go)
                    *frame.go = true;
            }
        --step;
        // The timer starts afresh instead of adding the overshoot, and this frame's dt is still
        // taken below: with dt 33 the next step begins at 967 ms.
        timer = 1000;
    }
    timer -= dt;
}

void RaceHud::updateTouchControls(const RaceHudFrame& frame, bool driving)
{
    const float alpha = driving ? 1.0f : 0.5f;
    FlashFXHandler* movie = GetMovie();
    for (int slot = HUD_WHEEL; slot <= HUD_PEDAL; ++slot)
    {
        flint::character* ch = Get(slot);
        if (!ch)
            continue;
        const bool scheme = SlotInScheme(frame.controlType, slot);
        // The scheme's controls already stand at half alpha during the countdown page, before they
        // come into use.
        const bool visible = scheme && (driving || frame.menu == MENU_RACE_COUNTDOWN);
        // Skips a slot whose visibility is right, unless the alpha has changed and the slot
        // belongs to the scheme.
        if (ch->get_visible() == visible && !(alpha != m_lastAlpha && scheme))
            continue;
        ch->set_visible(visible);
        if (!movie)
            continue;
        if (slot == HUD_PEDAL)
            movie->SetAlpha(aHUD_HANDLES[HUD_PEDAL], 100.0f);
        if (scheme && slot != HUD_BTN_BRAKE && slot != HUD_BTN_NITRO && frame.controlType != 0)
            movie->SetAlpha(aHUD_HANDLES[slot], alpha);
    }
    // Stored after the loop, so all the slots are compared with the previous frame's alpha.
    // Storing it inside would let the first slot hide the change from the rest.
    m_lastAlpha = alpha;
}

void RaceHud::updatePanel(const RaceHudFrame& frame, bool left, int kind, bool driving)
{
    const int first = left ? HUD_LEFT_FIRST : HUD_RIGHT_FIRST;
    const int last = left ? HUD_LEFT_LAST : HUD_RIGHT_LAST;
    // Nobody has a place before the cars stand on the grid: the track
    // preview and the hints would show "1 / 1", the start's cut-scene the
    // places of cars still rolling to their grid spots. The place panel
    // waits for the countdown.
    if (kind == 1 && (frame.menu == MENU_RACE_TRACK_PREVIEW || frame.menu == MENU_RACE_HINTS ||
                      frame.menu == MENU_RACE_START))
    {
        for (int slot = first; slot <= last; ++slot)
            setVisible(slot, false);
        return;
    }
    for (int slot = first; slot <= last; ++slot)
        setVisible(slot, PanelSlotShown(kind, left, slot));
    // The numerator and denominator clips of the counting kinds 1, 2, 5 and 6, again 15 apart
    // between the sides.
    const int current = left ? 17 : 32;
    const int total = left ? 18 : 33;
    char minutes[kHudTextSize] = "";
    char seconds[kHudTextSize] = "";
    char hundredths[kHudTextSize] = "";
    switch (kind)
    {
    case 1:
        HudGotoFrame(current, FDB_hud_playerPosition, frame.playerRank);
        HudGotoFrame(total, FDB_totalPlayers, frame.multiplayer ? frame.playerCount : frame.activePlayers);
        break;
    case 2:
        HudGotoFrame(current, FDB_hud_playerLap, frame.displayedLap);
        HudGotoFrame(total, FDB_totalLap, frame.lapCount);
        break;
    case 3: {
        const int t = GetRaceTypeTimeLeftText(frame, minutes, seconds, hundredths);
        // Outside driving there is no time to show: the separators go with
        // the digits, rather than stand alone in red.
        char dot[kHudTextSize] = ".";
        char colon[kHudTextSize] = ":";
        // Emptied separators are still passed to timerSetText below, which is what removes the
        // text left from driving.
        if (!driving)
            dot[0] = colon[0] = '\0';
        else if (t < kHudRedTime)
            for (char* text : {minutes, seconds, hundredths, dot, colon})
                FormatHtmlColor(text, 0xff0000);
        const int* slots = left ? kHudLeftTimer : kHudRightTimer;
        timerSetText(slots[0], FDB_TimerText, hundredths);
        timerSetText(slots[1], FDB_TimerText, seconds);
        timerSetText(slots[2], FDB_TimerText, minutes);
        timerSetText(slots[3], FDB_TimerText, dot);
        timerSetText(slots[4], FDB_TimerText, colon);
        break;
    }
    case 4: {
        // No minutes are asked for, so 64500 ms would read as 4 seconds and 50 hundredths: this
        // panel suits times under a minute. Unlike kind 3 it colours the text in both cases, white
        // as well as red.
        const int t = GetRaceTypeTimeLeftText(frame, nullptr, seconds, hundredths);
        char dot[kHudTextSize] = ".";
        if (!driving)
            dot[0] = '\0';
        else
            for (char* text : {seconds, hundredths, dot})
                FormatHtmlColor(text, t < kHudRedTime ? 0xff0000 : 0xffffff);
        timerSetText(kHudShortTimer[0], FDB_TimerText, hundredths);
        timerSetText(kHudShortTimer[1], FDB_TimerText, seconds);
        timerSetText(kHudShortTimer[2], FDB_TimerText, dot);
        break;
    }
    // Kinds 5 and 6 write through the same two table entries. Shown side by side, one panel would
    // take the other's cached count for its own.
    case 5:
        HudGotoFrame(current, FDB_current_takedown, frame.collectedItems);
        HudGotoFrame(total, FDB_objective_takedown, frame.collectorObjective);
        break;
    case 6:
        HudGotoFrame(current, FDB_current_takedown, frame.takedowns);
        HudGotoFrame(total, FDB_objective_takedown, frame.takedownObjective);
        break;
    case 7:
        HudGotoFrame(29, FDB_hud_playerLife, frame.lives);
        break;
    case 8:
        if (!driving)
        {
            // A stored -1 marks the field as emptied. It keeps this branch from repeating and
            // differs from a score of 0, so the text is written again once driving starts.
            if (!hudCachedNumberIs(FDB_DriftSum, -1))
            {
                hudValueTable()->WriteToDB<double>(FDB_DriftSum, -1.0);
                HudSetText(22, FDB_DriftText, "", true);
            }
        }
        else if (!hudCachedNumberIs(FDB_DriftSum, frame.driftScore))
        {
            hudValueTable()->WriteToDB<double>(FDB_DriftSum, frame.driftScore);
            char score[kHudTextSize] = "";
            char objective[kHudTextSize] = "";
            char text[2 * kHudTextSize + 2] = "";
            // 2.0e9 lies within the range of int, which keeps the cast defined. The fraction is
            // dropped: a move from 1200.2 to 1200.7 formats the same text again, and HudSetText
            // then sends nothing.
            const float clamped = std::clamp(frame.driftScore, -2.0e9f, 2.0e9f);
            FormatLength(static_cast<int>(clamped), score, -1);
            FormatLength(frame.driftObjective, objective, -1);
            std::snprintf(text, sizeof text, "%s/%s", score, objective);
            HudSetText(22, FDB_DriftText, text, true);
        }
        break;
    default:
        break;
    }
    if (kind != 0)
        HudSetLabel(left, PanelLabel(kind));
}

void RaceHud::RaceUpdateHud(int dt, RaceHudFrame& frame)
{
    // While the controls are being customised the whole update stands still, the countdown, the
    // notice time and the trophy timer included.
    if (frame.customizeControls)
    {
        setVisible(HUD_BTN_IGM, false);
        setVisible(HUD_BTN_INFO, false);
        return;
    }
    const bool driving = frame.raceKind == 2;
    // The skip button's own visibility remembers the last state, so the animation is started when
    // the state changes and not on every frame.
    if (flint::character* skip = Get(HUD_SKIP_BUTTON); skip && skip->get_visible() != frame.touchToSkip)
    {
        if (flint::character* panel = Get(HUD_TOUCH_TO_SKIP))
        {
            panel->set_visible(frame.touchToSkip);
            if (FlashFXHandler* movie = GetMovie())
                movie->PlayAnim(panel, "show");
        }
        skip->set_visible(frame.touchToSkip);
    }
    m_trophyTimer += dt;

    // Network notice.
    std::string notice;
    int kind = 0;
    if (frame.online)
    {
        // A disconnect comes before the waiting notice, which can show once this time has run out.
        // The time is counted down in the caller's own variable.
        if (frame.disconnectTime && *frame.disconnectTime > 0)
        {
            kind = 1;
            *frame.disconnectTime -= dt;
            // The player's name is an argument of the format, never the
            // format itself.
            const char* format = hudString(STRING_DISCONNECTED);
            // Cuts the text at its first placeholder: "%s left" with the name "Ann" gives "Ann
            // left". A text without a placeholder is shown as it is.
            const char* at = std::strstr(format, "%s");
            notice = at ? std::string(format, at) + frame.disconnectedName + (at + 2) : format;
        }
        else if (frame.waitingForClients)
        {
            kind = 2;
            notice = hudString(STRING_WAITING);
        }
    }
    m_noticeKind = kind;
    if (kind != 0)
        UpdateHudItemCharBool("online_showErrorMessage1", FDB_hud_multiMsg, notice.c_str(), true);
    else
        UpdateHudItemCharBool("online_showErrorMessage1", FDB_hud_multiMsg, "off", false);
    for (int slot = HUD_ERROR_FIRST; slot < HUD_ERROR_FIRST + 4; ++slot)
        setVisible(slot, kind != 0);

    // The countdown's last frame, "GO", stands where the messages show, in
    // their colour: a message of the race's first second waits until it
    // has gone (the race state holds the message's time meanwhile).
    const bool countdownShown = frame.countdownStep != nullptr && *frame.countdownStep >= 1;
    updateCountdown(dt, frame);

    // Trophy notice.
    if (m_trophyTimer >= kHudTrophyDelay)
        if (TrophyManager* trophies = TrophyManager::GetInstance())
        {
            const int trophy = trophies->GetATrophy();
            // The range is checked before the number is used as a table index. With nothing to
            // show the timer is left running, so a trophy that comes after a long gap appears
            // without further delay.
            if (trophy >= 0 && trophy < TROPHY_COUNT)
            {
                // The text at this id is preceded by the one 30 ids later in brackets: index 100
                // gives "(text 130) text 100". An index of -1 shows a single space.
                const int id = aScriptTrophyData[trophy].textIndex;
                const std::string text = id == -1 ? std::string(" ")
                                                  : "(" + std::string(hudString(id + 30)) + ") " + hudString(id);
                // Both states are sent ahead of show_achievement, so the movie has them when the
                // notice is started.
                UpdateHudItemDouble("set_achievementState", FDB_hud_trophyState,
                                    driving || frame.raceKind == 4 ? 1 : 0);
                UpdateHudItemDouble("set_achievementState2", FDB_hud_trophyState2, frame.multiplayer ? 1 : 0);
                UpdateHudItemChar("show_achievement", FDB_hud_trophy, text.c_str());
                m_trophyTimer = 0;
            }
        }

    UpdateHudItemDouble("GoingWrongWay", FDB_hud_wrongway,
                        frame.player && (frame.player->m_flags & PhysicCar::FLAG_WRONG_WAY) ? 1 : 0);

    const int speed = GetDisplaySpeed(frame.player, frame.unit);
    // m_lastSpeed starts at -1, which GetDisplaySpeed never returns, so the first frame always
    // writes the text.
    if (speed != m_lastSpeed)
    {
        m_lastSpeed = speed;
        setVisible(HUD_SPEED, driving);
        char text[kHudTextSize] = "";
        const int unit = frame.unit == 0 ? STRING_KMH : frame.unit == 1 ? STRING_MPH : -1;
        FormatLength(speed, text, unit);
        if (FlashFXHandler* movie = GetMovie(); movie && Get(HUD_SPEED))
            movie->SetText(Get(HUD_SPEED), text, false);
    }

    const int scale = frame.hasSpring ? HudScale(driving, frame.springValue, frame.springUpper, frame.springLower)
                                      : HudScale(driving, 0.0f, 0.0f, 0.0f);
    if (scale != m_lastScale)
    {
        m_lastScale = scale;
        applyScale(scale);
    }

    UpdateHudItemDouble("applyNITRO", FDB_hud_nitroValue, frame.player ? frame.player->m_nitroGauge : 0.0);

    if (frame.messages)
    {
        // Outside driving the race's own strings are emptied, so old messages do not come back
        // later. During the countdown an empty text is sent in their place and the strings are
        // kept, to go out once the countdown is over.
        if (!driving)
            for (int i = 0; i < 3; ++i)
                frame.messages[i].clear();
        UpdateHudItemChar("applyMessageIGM1", FDB_PrimeText, countdownShown ? "" : frame.messages[0].c_str());
        UpdateHudItemChar("applyMessageIGM2", FDB_SecText, countdownShown ? "" : frame.messages[1].c_str());
        UpdateHudItemChar("applyMessageIGM3", FDB_ThirdText, countdownShown ? "" : frame.messages[2].c_str());
    }

    setVisible(HUD_BTN_IGM, driving);
    updateTouchControls(frame, driving);
    HudGotoFrame(HUD_CONTAINER, FDB_hud_raceType, frame.raceType);
    updatePanel(frame, true, frame.leftPanel, driving);
    updatePanel(frame, false, frame.rightPanel, driving);
    if (frame.raceType != RACE_DRIFT)
        ShowTimeDifference(frame);
}

void RaceHud::CalcTimeDifference(const RaceHudFrame& frame, const RaceCar* car, std::string& timeText,
                                 std::string& nameText)
{
    const RaceCar* player = frame.player;
    if (!player || !car)
    {
        timeText.clear();
        nameText.clear();
        return;
    }
    // The gap in race distance (game units, PhysicCar::UNITS_PER_METRE to
    // the metre) over the pace of the pair: the faster of the two speeds
    // (km/h). The player's speed alone would make a stopped or crashed
    // player's gap minutes long for a rival a few metres away.
    const float d = player->GetDistanceWithCar(car, true, false);
    const float speed = std::max(std::fabs(player->GetCurrentSpeed(false)), std::fabs(car->GetCurrentSpeed(false)));
    // A floor of 1 km/h avoids dividing by zero when both cars stand still. Two stopped cars 10 m
    // apart then show 36 seconds.
    const float s = speed > 1.0f ? speed : 1.0f;
    // At 92 units to the metre, 920 units are 10 m; at 100 km/h that gives 920 * 3600 / (92 * 100)
    // = 360 ms. The sign of the distance carries through to the time.
    float estimate = d * 3600.0f / (PhysicCar::UNITS_PER_METRE * s); // ms: 1000 x d / 92 / (s / 3.6)
    // Tested before the clamp, because std::clamp lets NaN through. The limit below is 100 hours
    // in milliseconds, which fits an int.
    if (!std::isfinite(estimate))
        estimate = 0.0f;
    estimate = std::clamp(estimate, -3.6e8f, 3.6e8f);
    const std::string rank = frame.rankText ? frame.rankText(car) : std::to_string(car->m_Rank);
    timeText = rank + " " + SceneHelper::FormatTimeString(static_cast<int>(estimate));
    const std::string name = frame.carName ? frame.carName(car) : std::string();
    nameText = SceneHelper::GetPlayerNameByCar(name.c_str(), 13);
}

// Slots 46 and 48 hold the time and name of the car ahead, 47 and 49 those of the car behind.
void RaceHud::TimeDifferenceSetVisible(bool visible)
{
    for (int slot = 46; slot <= 49; ++slot)
        setVisible(slot, visible);
}

// Empties the stored texts as well as the fields. ShowTimeDifferenceGeneric takes an empty pair as
// not yet worked out, so this is what makes the next showing calculate new gaps.
void RaceHud::ClearTimeDifference(RaceHudFrame& frame)
{
    if (frame.timeTexts)
        for (int i = 0; i < 4; ++i)
            frame.timeTexts[i].clear();
    if (FlashFXHandler* movie = GetMovie())
        for (int slot = 46; slot <= 49; ++slot)
            if (Get(slot))
                movie->SetText(Get(slot), "", false);
}

void RaceHud::ShowTimeDifference(RaceHudFrame& frame)
{
    if (frame.raceKind != 2 || frame.paused)
    {
        TimeDifferenceSetVisible(false);
        return;
    }
    if (frame.raceType == RACE_TIME_ATTACK)
        return;
    if (frame.raceType != RACE_DUEL)
    {
        ShowTimeDifferenceGeneric(frame);
        return;
    }
    FlashFXHandler* movie = GetMovie();
    // The duel's texts are prepared by the caller. The flag is taken down here, so each new gap
    // starts one showing, and a gap that arrives during a showing extends it by a full 5000 ms.
    if (frame.duelNewGap && *frame.duelNewGap)
    {
        *frame.duelNewGap = false;
        m_hideTimeDifference = frame.raceTime + TIME_DIFFERENCE_SHOWN;
        m_timeDifferenceUp = true;
        TimeDifferenceSetVisible(true);
        // Names go in as plain text.
        static constexpr int slots[4] = {46, 48, 47, 49};
        if (movie && frame.timeTexts)
            for (int i = 0; i < 4; ++i)
                if (Get(slots[i]))
                    movie->SetText(Get(slots[i]), frame.timeTexts[i].c_str(), false);
    }
    if (m_timeDifferenceUp && frame.raceTime > m_hideTimeDifference)
    {
        m_timeDifferenceUp = false;
        TimeDifferenceSetVisible(false);
    }
}

// Shows the gaps in a cycle of race time. If the first call past 10000 comes at 10016, the texts
// stay until the time exceeds 15016; if that happens at 15032, the next showing waits until after
// 45032.
void RaceHud::ShowTimeDifferenceGeneric(RaceHudFrame& frame)
{
    const int T = frame.raceTime;
    if (T <= m_nextTimeDifference)
        return;
    if (!m_timeDifferenceUp)
    {
        m_hideTimeDifference = T + TIME_DIFFERENCE_SHOWN;
        m_timeDifferenceUp = true;
        TimeDifferenceSetVisible(true);
        ClearTimeDifference(frame);
    }
    FlashFXHandler* movie = GetMovie();
    std::string* texts = frame.timeTexts;
    const int r = frame.playerRank;
    if (texts && frame.carAtRank)
    {
        // The pair is worked out once and then stays fixed for the showing, even if the ranks
        // change. The leader has no car ahead and skips this, but a leader who drops back during
        // the showing gets the pair filled in then.
        if (texts[0].empty() && texts[1].empty() && r > 1)
        {
            // When no car is found at that rank both texts come back empty, so the search is
            // repeated on the next frame.
            CalcTimeDifference(frame, frame.carAtRank(r - 1), texts[0], texts[1]);
            if (movie && Get(46) && Get(48))
            {
                movie->SetText(Get(46), texts[0].c_str(), false);
                movie->SetText(Get(48), texts[1].c_str(), false);
            }
        }
        // The last car has no one behind it, and the limit keeps carAtRank from being asked for a
        // rank past the last.
        if (r < frame.lastRank && texts[2].empty() && texts[3].empty())
        {
            CalcTimeDifference(frame, frame.carAtRank(r + 1), texts[2], texts[3]);
            if (movie && Get(47) && Get(49))
            {
                movie->SetText(Get(47), texts[2].c_str(), false);
                movie->SetText(Get(49), texts[3].c_str(), false);
            }
        }
    }
    if (T > m_hideTimeDifference)
    {
        m_timeDifferenceUp = false;
        // The pause counts from the moment of hiding, not from the start of the showing.
        m_nextTimeDifference = T + TIME_DIFFERENCE_PAUSE;
        TimeDifferenceSetVisible(false);
        ClearTimeDifference(frame);
    }
}
