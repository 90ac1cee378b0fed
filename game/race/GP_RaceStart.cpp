/*
 * Hands every car to the AI while the start cut-scene plays, then moves the race on to the
 * countdown. In a single race ExecuteOnCamAnimEnd decides the way, whether the cut-scene ran out
 * or the player skipped it: straight to the countdown, or first through the tutorial, whose
 * messages NextMessage steps through. In a network race it only records that the cut-scene is
 * over, and ExecuteGPUpdate changes the menu. ExecuteGPInit saves the control types by car index
 * and ExecuteGPClose restores them by the same index, so the two lists must stay aligned.
 */
#include "game/race/GP_RaceStart.h"

#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/race/RacePageHost.h"
#include "game/base/StringManager.h"

#include <cmath>
#include <cstdio>

using travik::core::vector3df;

namespace
{
PlayerProfile* startProfile()
{
    ProfileManager* profiles = ProfileManager::Peek();
    return profiles != nullptr ? profiles->GetPlayerProfile(profiles->GetCurrentProfile()) : nullptr;
}

// The first string id of a race type's introduction (two texts).
int raceTypeIntroduction(int raceType)
{
    // The bases lie two apart because the caller also uses base + 1; a race type without a case
    // shares the default pair.
    switch (raceType)
    {
    case RACE_LAST_MAN_STANDING:
        return 0xB0036;
    case RACE_UNDER_PRESSURE:
        return 0xB0038;
    case RACE_BEAT_THEM_ALL:
        return 0xB003A;
    case RACE_DUEL:
        return 0xB003C;
    case RACE_DRIFT:
        return 0xB003E;
    case RACE_COLLECTOR:
        return 0xB0040;
    case RACE_TIME_ATTACK:
        return 0xB0042;
    default:
        return 0xB0034;
    }
}
} // namespace

// Control type 2 not yet shown gives 0xB002A to 0xB002D, and an unplayed drift race adds 0xB003E
// and 0xB003F: six ids, so three messages. A control type outside 0 to 3 adds nothing, since its
// block would run past 0xB0031 towards the race type texts.
std::vector<int> TutorialStringIds(int controlType, bool controlShown, int raceType, bool raceTypePlayed)
{
    std::vector<int> ids;
    if (!controlShown && controlType >= 0 && controlType <= 3)
        for (int k = 0; k < 4; ++k)
            ids.push_back(0xB0022 + 4 * controlType + k);
    if (!raceTypePlayed)
        for (int k = 0; k < 2; ++k)
            ids.push_back(raceTypeIntroduction(raceType) + k);
    return ids;
}

void GetTutorialStringAndSoundIDs(std::vector<const char*>& texts)
{
    // Cleared before the profile is looked up, so without a profile the list is empty and Tutorial
    // reports that there is nothing to show.
    texts.clear();
    const PlayerProfile* profile = startProfile();
    if (profile == nullptr)
        return;
    const int control = profile->GetControlTypeUsed();
    const int raceType = RacePageHost::Get().GetRaceType();
    const StringManager* strings = StringManager::GetInstance();
    for (int id : TutorialStringIds(control, profile->ControlSchemeUsed(control), raceType,
                                    profile->PlayedRaceType(raceType)))
    {
        const char* text = strings != nullptr ? strings->GetString(id) : nullptr;
        // A missing string still takes its place as an empty text; dropping it would shift every
        // later title and body by one. The list holds bare pointers and does not own the texts.
        texts.push_back(text != nullptr ? text : "");
    }
}

void GP_RaceStart::ExecuteGPOn3DLoad()
{
    RacePageHost& host = RacePageHost::Get();
    vector3df before;
    vector3df last;
    if (!host.GetStartLineEnd(before, last))
        return;
    const vector3df d = last - before;
    // The heading about the vertical axis, from the z axis towards x; the height difference is
    // left out, so a sloping start does not tilt the scene. A direction of (1, 0, 0) gives a
    // quarter turn and the quaternion (0, 0.707, 0, 0.707).
    const float h = std::atan2(d.x, d.z);
    host.ExtraSceneActivate(RacePageHost::EXTRA_RACE_START, last,
                            travik::core::quaternion(0.0f, std::sin(h / 2.0f), 0.0f, std::cos(h / 2.0f)));
    host.ExtraSceneLaunchCutSceneCam(RacePageHost::EXTRA_RACE_START);
}

void GP_RaceStart::ExecuteGPInit()
{
    RacePageHost& host = RacePageHost::Get();
    host.ResetTrack();
    m_savedControlTypes.clear();
    for (int i = 0; i < host.GetCarCount(); ++i)
    {
        RaceCar* car = host.GetCar(i);
        if (car == nullptr)
        {
            // A placeholder for the empty slot keeps the later entries at their car's index.
            m_savedControlTypes.push_back(CONTROL_TYPE_AI);
            continue;
        }
        car->SetToStartingPosition(-1, false, false);
        car->ResetCarDamage(0);
        // Must be read before the next call puts the AI in its place.
        m_savedControlTypes.push_back(car->m_controlType);
        car->SetCarControlType(CONTROL_TYPE_AI);
        car->SetActive(true);
        host.GiveStartBoost(car);
    }
    host.SetStartObjectBehaviour(1);
    m_introEnded = false;
    m_tutorialStarted = false;
    m_tutorialShown = false;
    if (host.IsNetworkGame())
        host.SyncTime();
    else
        host.m_touchToSkip = true;
    m_tutorialFx = false;
}

// Runs at the end of the cut-scene and also as its skip. Once the tutorial has started, a further
// call in a single race only clears the skip prompt, so the messages do not start over.
void GP_RaceStart::ExecuteOnCamAnimEnd()
{
    RacePageHost& host = RacePageHost::Get();
    if (host.IsNetworkGame())
    {
        m_introEnded = true;
    }
    else if (!m_tutorialStarted)
    {
        m_tutorialShown = false;
        m_messageIndex = 0;
        // Tutorial refuses to run while this flag is set, and ExecuteGPInit does not reset it, so
        // it has to be cleared here.
        m_tutorialPrepared = false;
        if (!Tutorial())
        {
            host.SetCurrentMenu(MENU_RACE_COUNTDOWN, true);
        }
        else
        {
            m_tutorialStarted = true;
            // The race stands still behind the messages until NextMessage lifts the pause after
            // the last one.
            host.RequestSilentPause();
        }
    }
    host.m_touchToSkip = false;
}

void GP_RaceStart::ExecuteGPUpdate(int)
{
    RacePageHost& host = RacePageHost::Get();
    if (!host.IsNetworkGame())
        return;
    // The sync point is asked about only once this game's own cut-scene is over. An academy race
    // in a network game waits for neither.
    if ((m_introEnded && host.AllReachedSyncPoint(1)) || host.IsAcademyRace())
        host.SetCurrentMenu(MENU_RACE_COUNTDOWN, false);
}

// False tells the caller to go straight to the countdown: the messages were prepared before, or
// there are none.
bool GP_RaceStart::Tutorial()
{
    if (m_tutorialPrepared)
        return false;
    m_tutorialPrepared = true;
    m_tutorialShown = true;
    GetTutorialStringAndSoundIDs(m_tutorialTexts);
    if (m_tutorialTexts.empty())
    {
        // No message is on screen: releases must not count as confirmations.
        m_tutorialShown = false;
        return false;
    }
    RacePageHost& host = RacePageHost::Get();
    // Remembered so that ExecuteGPClose puts the HUD back only when the movie was there to change.
    m_tutorialFx = host.HasHudMovie();
    host.SetHudVisible("menu_Tutorial", true);
    host.SetHudVisible("hud.mc_touchToSkip.txt_touchToSkip.tf", false);
    SetMessages();
    return true;
}

void GP_RaceStart::SetMessages()
{
    RacePageHost& host = RacePageHost::Get();
    const std::size_t m = static_cast<std::size_t>(m_messageIndex);
    // Message m needs texts 2m and 2m + 1: message 1 uses texts 2 and 3, so the list must hold at
    // least four.
    if (2 * m + 1 >= m_tutorialTexts.size())
        return;
    host.SetHudVisible("menu_Tutorial.mc_title.mc_title_text.tf", true);
    host.SetHudText("menu_Tutorial.mc_title.mc_title_text.tf", m_tutorialTexts[2 * m]);
    host.SetHudVisible("menu_Tutorial.txt_tutorial_Info.txt_label", true);
    host.SetHudText("menu_Tutorial.txt_tutorial_Info.txt_label", m_tutorialTexts[2 * m + 1]);
    host.SetHudVisible("menu_Tutorial.pad", false);
    char name[64];
    for (int n = 1; n <= CONTROL_BUTTONS; ++n)
    {
        std::snprintf(name, sizeof name, "menu_Tutorial.txt_control_btn%d", n);
        host.SetHudVisible(name, false);
    }
}

void GP_RaceStart::NextMessage()
{
    RacePageHost& host = RacePageHost::Get();
    ++m_messageIndex;
    // Two texts make one message: with six texts, indexes 1 and 2 are shown and index 3 ends the
    // tutorial.
    if (m_tutorialTexts.empty() || static_cast<std::size_t>(m_messageIndex) >= m_tutorialTexts.size() / 2)
    {
        m_tutorialShown = false;
        host.SetCurrentMenu(MENU_RACE_COUNTDOWN, true);
        host.SetGamePause(false, true);
    }
    else
    {
        SetMessages();
    }
    host.Play2D(SOUND_CONFIRM);
}

void GP_RaceStart::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost& host = RacePageHost::Get();
    // The pause menu takes its keys over the cut-scene too; its up key
    // neither skips the cut-scene nor opens the tutorial under it.
    host.PausePadNavigation(action, pad);
    // The released mask must be exactly 1, so letting go of another button at the same moment does
    // nothing.
    if (host.m_igmState != 0 || host.IsNetworkGame() || action != GAMEPAD_RELEASED ||
        host.GetPadMask(GAMEPAD_RELEASED) != 1)
        return;
    if (m_tutorialShown)
        NextMessage();
    else
        ExecuteOnCamAnimEnd();
}

void GP_RaceStart::ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race*)
{
    RacePageHost& host = RacePageHost::Get();
    if (host.IsNetworkGame())
        return;
    // While the skip prompt is up, a type 2 event counts only on the skip button, and it goes no
    // further either way. The tutorial below takes a type 6 event wherever it lands.
    if (event.type == 2 && host.m_touchToSkip && host.m_igmState == 0)
    {
        if (host.IsSkipButton(event))
        {
            ExecuteOnCamAnimEnd();
            host.m_touchToSkip = false;
            host.Play2D(SOUND_CONFIRM);
        }
        return;
    }
    if (event.type == 6 && m_tutorialShown)
        NextMessage();
}

void GP_RaceStart::ExecuteGPClose()
{
    RacePageHost& host = RacePageHost::Get();
    host.ClearTouch();
    for (int i = 0; i < host.GetCarCount(); ++i)
    {
        RaceCar* car = host.GetCar(i);
        if (car == nullptr)
            continue;
        // A car added after ExecuteGPInit has no saved entry and keeps the control type it has.
        if (static_cast<std::size_t>(i) < m_savedControlTypes.size())
            car->SetCarControlType(m_savedControlTypes[static_cast<std::size_t>(i)]);
        car->InputBlock();
        car->SetToStartingPosition(-1, true, true);
    }
    host.SetCameraPreset(3);
    host.ExtraSceneDeactivate(RacePageHost::EXTRA_RACE_START);
    host.m_touchToSkip = false;
    // The tutorial's messages go, and the prompt they stood in for comes
    // back for the pages that offer it later (the win page, a restarted
    // preview).
    if (m_tutorialFx)
    {
        host.SetHudVisible("menu_Tutorial", false);
        host.SetHudVisible("hud.mc_touchToSkip.txt_touchToSkip.tf", true);
    }
}
