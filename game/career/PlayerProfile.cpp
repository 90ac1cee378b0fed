/*
 * Builds a player's starting or reset state and keeps the small records that races and menus
 * update: lap times, one-time flags and the player's name. Init assembles a complete new profile
 * and then assigns it over the old one, taking its list sizes from the career and catalogue
 * managers, so those need their data loaded beforehand. The per-track calls turn a track id into a
 * record slot first and do nothing when no slot holds it. The displayed name comes from a text
 * file in the save folder when that can be read, filtered down to short, valid UTF-8, and
 * otherwise from the name stored in the profile.
 */
#include "game/career/PlayerProfile.h"

#include "game/base/DeviceConfig.h"
#include "game/base/GameFolders.h"
#include "game/base/IOManager.h"
#include "game/base/Utf8.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/EventManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/catalog/TrackManager.h"

#include <cstring>
#include <filesystem>

namespace
{
constexpr const char* kDefaultName = "John_Doe";
constexpr const char* kNameFile = "localname.txt";
// The longest first line read from the name file: 16 characters of at most
// four bytes each.
constexpr int kNameLineBytes = 4 * PlayerProfile::NAME_SIZE;

// Value-initialised records: every id and state starts at 0, and a count of zero or less gives an
// empty list.
template <class T> std::vector<T> zeroRecords(int count)
{
    return std::vector<T>(count > 0 ? static_cast<std::size_t>(count) : 0);
}

// A manager that does not exist counts as having no goods, so its state list in the profile ends
// up empty.
int unlockableCount(const IUnlockable* goods)
{
    return goods ? goods->IUL_GetCount() : 0;
}
} // namespace

PlayerProfile::PlayerProfile()
{
    // m_controls has no initialiser in the class, so this loop is what marks each control as never
    // placed; Init relies on it through its fresh profile.
    for (float* control : m_controls)
        control[0] = control[1] = -1.0f;
}

void PlayerProfile::Init(bool reset)
{
    // Without a reset, a second call must not touch a profile that already holds progress.
    if (m_initialised && !reset)
        return;
    m_initialised = true;

    // Whatever is not copied into this object returns to its default, so a new setting that should
    // survive a reset has to be added to the list below.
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
        // The leading :: picks the track table's type; inside this class the plain name would mean
        // the nested saved record.
        const ::TrackRecord* record = tracks ? tracks->GetTrackRecord(i) : nullptr;
        fresh.m_trackRecords[i].id = record ? record->m_id : 0;
    }
    const CarManager* cars = CarManager::Peek();
    const EventManager* events = EventManager::Peek();
    const CareerManager* career = CareerManager::Peek();
    // Only the lengths are right at this point; the ids in these lists are still 0.
    fresh.m_trackStates = zeroRecords<ObjectState>(TrackManager::GetTrackCount());
    fresh.m_carStates = zeroRecords<CarStatus>(cars ? cars->GetCarCount() : 0);
    fresh.m_eventStates = zeroRecords<EventState>(events ? events->GetEventCount() : 0);
    fresh.m_cupStates = zeroRecords<ObjectState>(career ? career->GetCupCount() : 0);
    fresh.m_sponsorStates = zeroRecords<ObjectState>(unlockableCount(SponsorMng::Peek()));
    fresh.m_tuningStates = zeroRecords<ObjectState>(unlockableCount(TuningManager::Peek()));
    fresh.m_decalStates = zeroRecords<ObjectState>(unlockableCount(DecalsManager::Peek()));
    // The assignment below overwrites the flag as well, so without this line the next Init(false)
    // would wipe the profile again.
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
    // A stored 0 means no lap yet, so it has to be tested apart: no unsigned time is below 0.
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
    // The bound is tested first because an unknown id gives 12, one past the last record.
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
    // The range tests guard the index: sound 90 uses entry 0 and sound 255 entry 165.
    return sound < VFX_FIRST || sound > VFX_LAST || m_playedVFX[sound - VFX_FIRST] != 0;
}

void PlayerProfile::SetPlayedVFX(int sound)
{
    if (sound >= VFX_FIRST && sound <= VFX_LAST)
        m_playedVFX[sound - VFX_FIRST] = 1;
}

void PlayerProfile::SetPlayerName(const char* name)
{
    // Clearing the whole field keeps a zero after the at most 15 bytes copied below. The argument
    // must not point into m_name, as it would be erased before being read.
    std::memset(m_name, 0, sizeof m_name);
    if (!name)
        return;
    const std::string kept = Utf8Prefix(std::string_view(name, strnlen(name, NAME_SIZE)), NAME_SIZE - 1);
    std::memcpy(m_name, kept.data(), kept.size());
}

std::string PlayerProfile::GetStoredName() const
{
    // The length is bounded so that a field with all 16 bytes in use, and no end mark, is still
    // read correctly.
    return std::string(m_name, strnlen(m_name, NAME_SIZE));
}

std::string PlayerProfile::GetPlayerName() const
{
    // The name file is looked for in the save folder only. It must be a file
    // that reads: a folder or a read error falls back to the stored name.
    IOManager* io = IOManager::GetInstance();
    const std::string path = m_gSavPath + kNameFile;
    std::error_code error;
    if (!io || !io->fileExists(path) || !std::filesystem::is_regular_file(path, error))
        return GetStoredName();
    std::FILE* file = io->open(path, "rb");
    if (!file)
        return GetStoredName();
    // The first line, up to as many bytes as 16 characters of UTF-8 take.
    std::string line;
    for (int i = 0; i < kNameLineBytes; ++i)
    {
        const int c = std::fgetc(file);
        if (c == EOF || c == '\r' || c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    // fgetc returns EOF both at the end of the file and on an error, so the error flag decides,
    // and it must be read before the stream is closed.
    const bool failed = std::ferror(file) != 0;
    io->close(file);
    if (failed)
        return GetStoredName();
    // An empty first line gives an empty name here, not the stored one.
    return CleanPlayerName(line);
}

std::string PlayerProfile::CleanPlayerName(const std::string& text)
{
    // The name goes to other players and into 16-byte name fields: it keeps
    // whole UTF-8 characters up to 15 bytes, drops bytes that are not UTF-8
    // (stray continuation bytes, overlong forms, surrogates, code points past
    // U+10FFFF, sequences cut short) and control characters.
    std::string name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size)
    {
        const unsigned char lead = bytes[at];
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            // The second byte's range is narrowed for some leads: after E0 it starts at A0, which
            // bars overlong forms, and after ED it ends at 9F, which bars surrogates.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            // Likewise F0 needs 90 or more to bar overlong forms, and F4 allows at most 8F, which
            // ends the range at U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        // The length test comes before any following byte is read, so a sequence cut short never
        // reads past the text.
        bool valid = length > 0 && at + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = bytes[at + k];
            valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (!valid)
        {
            // Only the lead byte is skipped, so a good character right behind it survives: E2 41
            // 42 yields "AB".
            ++at;
            continue;
        }
        // The mask strips the length bits from the lead. For C3 A9 it is 1F, leaving 3; then 3 <<
        // 6 | 29 gives E9.
        std::uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            code = code << 6 | (bytes[at + k] & 0x3F);
        // Tested on the code point, because 80 to 9F arrive as two bytes, C2 80 to C2 9F.
        const bool control = code < 0x20 || (code >= 0x7F && code < 0xA0);
        if (!control)
        {
            // Stops at the first character that does not fit: after 14 bytes a two-byte character
            // ends the name, even if a one-byte one follows.
            if (name.size() + length > static_cast<std::size_t>(NAME_SIZE - 1))
                break;
            name.append(text, at, length);
        }
        at += length;
    }
    return name;
}
