/*
 * Answers questions about the player cars from two sources: the records the base class loads from
 * the packs, and the fixed tables below. Sound lookups take a set number, which GetCrashCamSFX
 * reads from the car's info words, while the turbo test goes by the car's id rather than its
 * index. The setters change only the records in memory, so running InitCarMng again rebuilds them
 * and drops those changes.
 */
#include "game/catalog/CarManager.h"

#include "game/base/GameConstants.h"

namespace
{

struct SoundSet
{
    bool rumble;
    int soundId, fullRpm, startRpm, stopRpm;
    float fadeStart, fadeEnd;
    // Independent of rumble: set 6 rumbles with no clutch sound (-1), while set 18 has one without
    // rumbling.
    int clutch;
    int crashCam;
};

// Sets 0 to 20 by number; the limiter is there for every even set but 4.
const SoundSet kSoundSets[21] = {
    {true, 271, 5000, 4300, 8500, 0.2f, 0.4f, 548, 557},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 271, 5000, 4300, 7500, 0.2f, 0.4f, 546, 560},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {false, 0, 0, 0, 0, 0, 0, -1, 563},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 290, 4500, 3000, 14000, 0.3f, 0.4f, -1, 566},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 341, 4400, 3000, 8000, 0.3f, 0.4f, 551, 578},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 352, 7000, 3000, 9000, 0.1f, 0.5f, 550, 581},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 302, 3700, 3000, 6900, 0.2f, 0.3f, 547, 569},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 314, 4300, 2750, 8000, 0.25f, 0.37f, 547, 572},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 357, 4000, 2100, 8500, 0.25f, 0.4f, 545, 584},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {false, 0, 0, 0, 0, 0, 0, 545, 587},
    {false, 0, 0, 0, 0, 0, 0, -1, 578},
    {true, 325, 3600, 3000, 7000, 0.2f, 0.3f, 549, 575},
};

// A car's sound type comes from pack data and may be any number, so callers must handle null.
const SoundSet* soundSet(int set)
{
    return set >= 0 && set <= 20 ? &kSoundSets[set] : nullptr;
}

const int kTurboIds[] = {16, 17, 19, 22, 26, 28, 31, 32, 37, 38, 39};

} // namespace

void CarManager::InitCarMng()
{
    GameTrace::Note("CarManager::InitCarMng");
    InitCarMng("", ".car");
}

void CarManager::InitCarMng(const char* folder, const char* extension)
{
    BaseCarManager::InitCarMng(folder, extension);
}

bool CarManager::HasRumble(int set)
{
    const SoundSet* s = soundSet(set);
    return s && s->rumble;
}

void CarManager::GetRumbleInitParams(int set, int& soundId, int& fullRpm, int& startRpm, int& stopRpm,
                                     float& fadeStart, float& fadeEnd)
{
    const SoundSet* s = soundSet(set);
    if (!s || !s->rumble)
        return;
    soundId = s->soundId;
    fullRpm = s->fullRpm;
    startRpm = s->startRpm;
    stopRpm = s->stopRpm;
    fadeStart = s->fadeStart;
    fadeEnd = s->fadeEnd;
}

bool CarManager::HasLimiterSFX(int set)
{
    return set != 4 && set % 2 == 0;
}

int CarManager::GetClutchSFX(int set)
{
    const SoundSet* s = soundSet(set);
    return s ? s->clutch : -1;
}

int CarManager::GetCrashCamSFX(int car) const
{
    // A car outside the records or with a missing pack reads sound type 0 and so gets 557 to 559;
    // the 578 here serves only sound types outside 0 to 20.
    const SoundSet* s = soundSet(GetCarInfo(car, INFO_SOUND_TYPE));
    return (s ? s->crashCam : 578) + getRand() % 3;
}

bool CarManager::HasTurboByDefault(int car) const
{
    const int id = GetCarInfo(car, INFO_ID);
    for (int turbo : kTurboIds)
        if (turbo == id)
            return true;
    return false;
}

int CarManager::GetCarIdxFromId(int id) const
{
    // The presence test matters for id 0, which a missing car's zeroed record would otherwise
    // match.
    for (int i = 0; i < GetCarCount(); ++i)
        if (m_cars[static_cast<std::size_t>(i)].m_present && m_cars[static_cast<std::size_t>(i)].m_info[INFO_ID] == id)
            return i;
    return -1;
}

void CarManager::ResetCarToDefaultState(int car)
{
    SetCarState(car, GetCarInfo(car, INFO_DEFAULT_STATE));
}

void CarManager::ResetAllCarsToDefaultState()
{
    for (int i = 0; i < GetCarCount(); ++i)
        ResetCarToDefaultState(i);
}

void CarManager::SetTuningLevel(int car, int kind, int level)
{
    // Kinds 0 to 9 land in words 47 to 56; any other kind would overwrite unrelated info words.
    if (kind >= 0 && kind <= 9)
        SetCarInfo(car, INFO_TUNING + kind, level);
}

void CarManager::SetCarDecal(int car, int decal)
{
    SetCarInfo(car, INFO_DECAL, decal);
}

void CarManager::SetCarDecal(int car, int decalSet, int position)
{
    int decal = -1;
    if (decalSet >= 0 && position != 0)
    {
        // Positions count from 1, six to a set: set 2, position 3 gives 2 * 6 + 3 - 1 = 14.
        decal = decalSet * 6 + position - 1;
        if (decal < 0)
            decal = -1;
    }
    SetCarDecal(car, decal);
}

void CarManager::UnlockAllCars()
{
    // The state is written directly, not through SetCarState, so the presence test has to be made
    // here to keep missing cars locked.
    for (CarDesc& car : m_cars)
        if (car.m_present && car.m_state == STATE_LOCKED)
            car.m_state = STATE_UNLOCKED;
}
