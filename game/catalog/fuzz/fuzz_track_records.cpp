// Feeds a track pack to the track catalogue's reader: its entry 0 becomes
// the record of the track the first byte picks, and the catalogue then
// answers what the game asks of it: the track by id, its state and the
// unlocks, its far clip for every device type (and none), its map
// announcement and its names.
#include "engine/io/CMemoryReadFile.h"
#include "game/base/DeviceConfig.h"
#include "game/base/PackFile.h"
#include "game/catalog/TrackManager.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const int index = data[0] % TrackManager::TRACK_COUNT;
    travik::io::CMemoryReadFile file(data + 1, static_cast<std::int32_t>(size - 1), "fuzz.track", false);
    TrackManager* tracks = TrackManager::GetInstance();
    // No game: every track's record starts zeroed.
    tracks->Init();
    if (SeekPackEntry(&file, 0) && !tracks->LoadTrack(index, &file))
        std::abort();
    const TrackRecord* record = tracks->GetTrackRecord(index);
    if (!record)
        std::abort();
    const int found = tracks->GetTrackIdxFromId(record->m_id);
    if (found < 0 || found > index)
        std::abort();
    std::size_t sum = tracks->GetTrackPathname(index).size() + tracks->GetTrackFileName(index).size();
    const int deviceType = DeviceConfig::s_DeviceType;
    for (int type = -1; type <= TrackRecord::FAR_CLIP_COUNT; ++type)
    {
        DeviceConfig::s_DeviceType = type;
        const float clip = tracks->GetGameplayFarClip(index);
        if (std::isnan(clip) || clip > DeviceConfig::s_GameplayFarClip)
            std::abort();
    }
    DeviceConfig::s_DeviceType = deviceType;
    const int audio = tracks->GetMapAudioID(index);
    if (audio != -1 && (audio < 101 || audio > 112))
        std::abort();
    tracks->SetTrackState(index, record->m_defaultState);
    tracks->UnlockAll();
    sum += static_cast<std::size_t>(tracks->GetTrackState(index));
    TrackManager::DestroyInstance();
    static volatile std::size_t sink;
    sink = sum;
    return 0;
}
