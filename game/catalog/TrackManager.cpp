/*
 * Holds one heap array of twelve tracks and answers lookups from it. Init allocates the array,
 * then opens each pack and passes it to LoadTrack, which decodes the record and sets the starting
 * unlock state. Until Init has succeeded the array is null, and lookups by index then give their
 * out-of-range answers. The manager is a single object made by GetInstance and ended by
 * DestroyInstance, which frees the array as well.
 */
#include "game/catalog/TrackManager.h"

#include "engine/io/IReadFile.h"
#include "game/base/DeviceConfig.h"
#include "game/base/PackFile.h"
#include "platform/hooks/AllocHooks.h"

#include <cstring>
#include <new>

TrackManager* TrackManager::s_instance = nullptr;

const char* const TrackManager::TrackFileNames[TRACK_COUNT] = {
    "Alps.track",   "Bahamas.track", "CapeTown.track",   "Havana.track",  "Iceland.track",  "LA.track",
    "Monaco.track", "Moscow.track",  "NewOrleans.track", "NewYork.track", "Shanghai.track", "Tokyo.track",
};

namespace
{

// Built byte by byte, low byte first, so neither alignment nor the host's byte order matters: 2C
// 01 00 00 gives 300.
std::int32_t recordWord(const std::uint8_t* bytes, int at)
{
    return static_cast<std::int32_t>(std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                                     std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24);
}

void recordWords(const std::uint8_t* bytes, int at, std::int32_t* words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = recordWord(bytes, at + 4 * i);
}

// Map announcement sound ids by track id 1 to 12.
const int kMapAudioIds[12] = {102, 109, 101, 104, 106, 103, 105, 108, 112, 111, 107, 110};

} // namespace

// Bytes 4 to 7, 42 to 43 and 144 to 147 are not decoded. The eleven far clips fill bytes 80 to
// 123, so a larger FAR_CLIP_COUNT would run into the light direction at 124.
void TrackRecord::Decode(const std::uint8_t (&bytes)[SIZE])
{
    m_id = recordWord(bytes, 0);
    m_weather = recordWord(bytes, 8);
    m_lensFlareOff = recordWord(bytes, 12);
    m_ambientColor = recordWord(bytes, 16);
    m_diffuseColor = recordWord(bytes, 20);
    m_fogColor = recordWord(bytes, 24);
    recordWords(bytes, 28, m_checkpointTimes, 3);
    m_defaultState = static_cast<std::int16_t>(std::uint16_t(bytes[40]) | std::uint16_t(bytes[41]) << 8);
    recordWords(bytes, 44, m_takedownColors, 3);
    recordWords(bytes, 56, m_crashColors, 3);
    recordWords(bytes, 68, m_ferovinColors, 3);
    recordWords(bytes, 80, m_farClip, FAR_CLIP_COUNT);
    recordWords(bytes, 124, m_lightDirection, 3);
    m_lodPercentage = recordWord(bytes, 136);
    m_trafficRespawnTime = recordWord(bytes, 140);
}

// Null when the allocation fails; nothing is stored then, so the next call tries again.
TrackManager* TrackManager::GetInstance()
{
    if (!s_instance)
    {
        void* block = CustomAlloc(sizeof(TrackManager));
        if (block)
        {
            GameTrace::Note("create TrackManager");
            s_instance = new (block) TrackManager;
        }
    }
    return s_instance;
}

void TrackManager::DestroyInstance()
{
    if (!s_instance)
        return;
    GameTrace::Note("destroy TrackManager");
    // The object was built by placement new in a CustomAlloc block, so its destructor is called by
    // hand and the block goes back through CustomFree; a plain delete would not match.
    s_instance->~TrackManager();
    CustomFree(s_instance);
    s_instance = nullptr;
}

TrackManager::~TrackManager()
{
    delete[] m_tracks;
}

void TrackManager::Init()
{
    GameTrace::Note("TrackManager::Init");
    // A second Init discards all records and unlock states, and pointers got from GetTrackRecord
    // stop being valid.
    delete[] m_tracks;
    m_tracks = new (std::nothrow) Track[TRACK_COUNT];
    if (!m_tracks)
        return;
    for (int i = 0; i < TRACK_COUNT; ++i)
    {
        Track& t = m_tracks[i];
        // The name must be set first, as GetPackFile reads it from this track.
        t.m_fileName = TrackFileNames[i];
        if (travik::io::IReadFile* file = GetPackFile(i, 0))
        {
            LoadTrack(i, file);
            file->drop();
        }
    }
}

// True means the index and file were usable, not that the record was read in full. The file is
// left for the caller to drop.
bool TrackManager::LoadTrack(int index, travik::io::IReadFile* file)
{
    if (!file || !track(index))
        return false;
    Track& t = m_tracks[index];
    t.m_record = TrackRecord();
    t.m_state = 0;
    std::uint8_t skipped = 0;
    std::uint8_t bytes[TrackRecord::SIZE];
    // A cut record leaves the track zeroed rather than half read.
    if (file->read(&skipped, 1) == 1 && file->read(bytes, sizeof bytes) == TrackRecord::SIZE)
    {
        t.m_record.Decode(bytes);
        t.m_state = t.m_record.m_defaultState;
    }
    return true;
}

const TrackManager::Track* TrackManager::track(int index) const
{
    return m_tracks && index >= 0 && index < TRACK_COUNT ? &m_tracks[index] : nullptr;
}

const TrackRecord* TrackManager::GetTrackRecord(int index) const
{
    const Track* t = track(index);
    return t ? &t->m_record : nullptr;
}

// A track whose record was not read has id 0, so a search for 0 can find it.
int TrackManager::GetTrackIdxFromId(int id) const
{
    for (int i = 0; m_tracks && i < TRACK_COUNT; ++i)
        if (m_tracks[i].m_record.m_id == id)
            return i;
    return -1;
}

int TrackManager::GetTrackState(int index) const
{
    const Track* t = track(index);
    return t ? t->m_state : 0;
}

void TrackManager::SetTrackState(int index, int state)
{
    if (track(index))
        m_tracks[index].m_state = static_cast<std::int16_t>(static_cast<std::uint16_t>(state & 0xFFFF));
}

void TrackManager::UnlockAll()
{
    for (int i = 0; m_tracks && i < TRACK_COUNT; ++i)
        if (m_tracks[i].m_state == 0)
            m_tracks[i].m_state = 1;
}

float TrackManager::GetGameplayFarClip(int index) const
{
    const float global = DeviceConfig::s_GameplayFarClip;
    const Track* t = track(index);
    const int type = DeviceConfig::s_DeviceType;
    // Before the device is set up there is no column for it.
    if (!t || type < 0 || type >= TrackRecord::FAR_CLIP_COUNT)
        return global;
    const std::int32_t d = t->m_record.m_farClip[type];
    if (d == -1)
        return global;
    const float own = static_cast<float>(d);
    // With a global clip of 500, a track value of 300 gives 300 and one of 800 gives 500.
    return own < global ? own : global;
}

int TrackManager::GetMapAudioID(int index) const
{
    const Track* t = track(index);
    if (!t || t->m_record.m_id < 1 || t->m_record.m_id > 12)
        return -1;
    // Chosen by id, not index: id 3 takes the third entry, 101. The range test above also turns
    // away the id 0 of an unread record.
    return kMapAudioIds[t->m_record.m_id - 1];
}

travik::io::IReadFile* TrackManager::GetPackFile(int index, int entry) const
{
    const Track* t = track(index);
    return t ? OpenGamePackEntry(t->m_fileName.c_str(), entry) : nullptr;
}

std::string TrackManager::GetTrackFileName(int index) const
{
    const Track* t = track(index);
    return t ? t->m_fileName : std::string();
}

std::string TrackManager::GetTrackPathname(int index) const
{
    const Track* t = track(index);
    if (!t)
        return std::string();
    // "NewYork.track" gives "NewYork"; a name without a dot comes back whole.
    const std::size_t dot = t->m_fileName.rfind('.');
    return dot == std::string::npos ? t->m_fileName : t->m_fileName.substr(0, dot);
}
