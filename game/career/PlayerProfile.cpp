#include "game/career/PlayerProfile.h"

#include "game/base/DeviceConfig.h"
#include "game/base/GameFolders.h"
#include "game/base/IOManager.h"
#include "game/car/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/track/TrackManager.h"

#include <cctype>
#include <cstring>

namespace
{
constexpr const char* kDefaultName = "John_Doe";
constexpr const char* kNameFile = "localname.txt";

template <class T> std::vector<T> zeroRecords(int count)
{
    return std::vector<T>(count > 0 ? static_cast<std::size_t>(count) : 0);
}

int unlockableCount(const IUnlockable* goods)
{
    return goods ? goods->IUL_GetCount() : 0;
}
} // namespace

PlayerProfile::PlayerProfile()
{
    for (float* control : m_controls)
        control[0] = control[1] = -1.0f;
}

void PlayerProfile::Init(bool reset)
{
    if (m_initialised && !reset)
        return;
    m_initialised = true;

    PlayerProfile fresh;
    if (reset)
    {
        fresh.m_language = m_language;
        fresh.m_unit = m_unit;
        fresh.m_camera = m_camera;
        fresh.m_controlType = m_controlType;
        std::memcpy(fresh.m_controls, m_controls, sizeof m_controls);
        fresh.m_controlSensitivity = m_controlSensitivity;
        fresh.m_masterVolume = m_masterVolume;
        fresh.m_musicVolume = m_musicVolume;
        fresh.m_coDriverVolume = m_coDriverVolume;
        fresh.m_effectsVolume = m_effectsVolume;
        fresh.m_engineVolume = m_engineVolume;
    }
    else
    {
        fresh.m_controlSensitivity = DeviceConfig::s_isLowResPlatform ? 35.0f : 50.0f;
    }
    fresh.SetPlayerName(kDefaultName);
    const TrackManager* tracks = TrackManager::Peek();
    for (int i = 0; i < TRACK_RECORDS; ++i)
    {
        const ::TrackRecord* record = tracks ? tracks->GetTrackRecord(i) : nullptr;
        fresh.m_trackRecords[i].id = record ? record->m_id : 0;
    }
    const CarManager* cars = CarManager::Peek();
    const EventManager* events = EventManager::Peek();
    const CareerManager* career = CareerManager::Peek();
    fresh.m_trackStates = zeroRecords<ObjectState>(TrackManager::GetTrackCount());
    fresh.m_carStates = zeroRecords<CarStatus>(cars ? cars->GetCarCount() : 0);
    fresh.m_eventStates = zeroRecords<EventState>(events ? events->GetEventCount() : 0);
    fresh.m_cupStates = zeroRecords<ObjectState>(career ? career->GetCupCount() : 0);
    fresh.m_sponsorStates = zeroRecords<ObjectState>(unlockableCount(SponsorMng::Peek()));
    fresh.m_tuningStates = zeroRecords<ObjectState>(unlockableCount(TuningManager::Peek()));
    fresh.m_decalStates = zeroRecords<ObjectState>(unlockableCount(DecalsManager::Peek()));
    fresh.m_initialised = true;
    *this = std::move(fresh);
}

int PlayerProfile::GetTrackIndexFromTrackID(int id) const
{
    for (int i = 0; i < TRACK_RECORDS; ++i)
        if (m_trackRecords[i].id == id)
            return i;
    return TRACK_RECORDS;
}

void PlayerProfile::DoBestLapTime(int trackId, unsigned int time)
{
    const int i = GetTrackIndexFromTrackID(trackId);
    if (i >= TRACK_RECORDS)
        return;
    if (m_trackRecords[i].bestLap == 0 || time < m_trackRecords[i].bestLap)
        m_trackRecords[i].bestLap = time;
}

void PlayerProfile::SetRacedOnTrack(int trackId)
{
    const int i = GetTrackIndexFromTrackID(trackId);
    if (i < TRACK_RECORDS)
        m_trackRecords[i].raced = 1;
}

bool PlayerProfile::RacedOnTrack(int trackId) const
{
    const int i = GetTrackIndexFromTrackID(trackId);
    return i < TRACK_RECORDS && m_trackRecords[i].raced != 0;
}

bool PlayerProfile::IsShortcutTaken(int track, int shortcut) const
{
    if (track < 0 || track >= TRACK_RECORDS || shortcut < 0 || shortcut >= SHORTCUTS)
        return true;
    return m_shortcuts[track][shortcut] != 0;
}

void PlayerProfile::SetShortcutTaken(int track, int shortcut)
{
    if (track >= 0 && track < TRACK_RECORDS && shortcut >= 0 && shortcut < SHORTCUTS)
        m_shortcuts[track][shortcut] = 1;
}

bool PlayerProfile::PlayedRaceType(int raceType) const
{
    return raceType < 0 || raceType >= RACE_TYPE_COUNT || m_playedRaceTypes[raceType] != 0;
}

void PlayerProfile::SetPlayedRaceType(int raceType)
{
    if (raceType >= 0 && raceType < RACE_TYPE_COUNT)
        m_playedRaceTypes[raceType] = 1;
}

bool PlayerProfile::ControlSchemeUsed(int scheme) const
{
    return scheme < 0 || scheme >= CONTROL_SCHEME_COUNT || m_controlSchemesUsed[scheme] != 0;
}

void PlayerProfile::SetControlSchemeUsed(int scheme)
{
    if (scheme >= 0 && scheme < CONTROL_SCHEME_COUNT)
        m_controlSchemesUsed[scheme] = 1;
}

bool PlayerProfile::PlayedVFX(int sound) const
{
    return sound < VFX_FIRST || sound > VFX_LAST || m_playedVFX[sound - VFX_FIRST] != 0;
}

void PlayerProfile::SetPlayedVFX(int sound)
{
    if (sound >= VFX_FIRST && sound <= VFX_LAST)
        m_playedVFX[sound - VFX_FIRST] = 1;
}

void PlayerProfile::SetPlayerName(const char* name)
{
    std::memset(m_name, 0, sizeof m_name);
    if (name)
        std::strncpy(m_name, name, NAME_SIZE - 1);
}

std::string PlayerProfile::GetStoredName() const
{
    return std::string(m_name, strnlen(m_name, NAME_SIZE));
}

std::string PlayerProfile::GetPlayerName() const
{
    // The name file is looked for in the save folder only, and read as plain
    // text: it goes to other players, so it is cut to what the name field
    // holds and keeps printable characters only.
    IOManager* io = IOManager::GetInstance();
    const std::string path = m_gSavPath + kNameFile;
    std::FILE* file = io && io->fileExists(path) ? io->open(path, "rb") : nullptr;
    if (!file)
        return GetStoredName();
    std::string name;
    for (int i = 0; i < NAME_SIZE; ++i)
    {
        const int c = std::fgetc(file);
        if (c == EOF || c == '\r' || c == '\n')
            break;
        if (name.size() < NAME_SIZE - 1 && std::isprint(c))
            name.push_back(static_cast<char>(c));
    }
    io->close(file);
    return name;
}
