// The catalogue of the game's twelve tracks: for each, the pack it comes
// from, the fixed settings of the pack's track record and the unlock state.
// A track has an index (0 to 11, catalogue order, used to load and race) and
// an id (1 to 12, in the record, used by profiles, events and menus).
#pragma once

#include "game/base/GameTrace.h"

#include <cstdint>
#include <string>

namespace travik::io
{
class IReadFile;
}

// The 148-byte track record of entry 0 of a track pack, decoded.
struct TrackRecord
{
    static constexpr int SIZE = 148;
    static constexpr int FAR_CLIP_COUNT = 11;

    std::int32_t m_id = 0;
    std::int32_t m_weather = 0; // 0 rain, 1 snow, else none
    std::int32_t m_lensFlareOff = 0;
    std::int32_t m_ambientColor = 0; // 0xRRGGBB
    std::int32_t m_diffuseColor = 0;
    std::int32_t m_fogColor = 0;
    std::int32_t m_checkpointTimes[3] = {};
    std::int16_t m_defaultState = 0;
    std::int32_t m_takedownColors[3] = {};
    std::int32_t m_crashColors[3] = {};
    std::int32_t m_ferovinColors[3] = {};
    std::int32_t m_farClip[FAR_CLIP_COUNT] = {}; // per device type, -1 none
    std::int32_t m_lightDirection[3] = {};
    std::int32_t m_lodPercentage = 0;
    std::int32_t m_trafficRespawnTime = 0; // ms

    // Decodes the record's bytes.
    void Decode(const std::uint8_t (&bytes)[SIZE]);
};

class TrackManager
{
public:
    static constexpr int TRACK_COUNT = 12;
    static const char* const TrackFileNames[TRACK_COUNT];

    // Created on first use.
    static TrackManager* GetInstance();
    // Destroys the manager; the next GetInstance makes a new one.
    static void DestroyInstance();
    static TrackManager* Peek() { return s_instance; }

    ~TrackManager();

    // Reads the record of every track from entry 0 of its pack; a track whose
    // pack or record cannot be read keeps a zeroed record (id 0, locked).
    void Init();
    // Reads the track's record from a pack open at its entry 0 (one skipped
    // byte, then the record); a cut record leaves the track zeroed. False
    // for an index outside the catalogue or no file.
    bool LoadTrack(int index, travik::io::IReadFile* file);
    static int GetTrackCount() { return TRACK_COUNT; }

    // The index of the first track with that id, or -1.
    int GetTrackIdxFromId(int id) const;
    // The unlock state (0 locked, 1 unlocked); 0 for an index out of range.
    int GetTrackState(int index) const;
    // Keeps the state's low 16 bits.
    void SetTrackState(int index, int state);
    // Every locked track becomes unlocked; other states stay.
    void UnlockAll();
    // The track's far clip for the current device type, capped at the
    // global gameplay far clip; the global one when the track has none.
    float GetGameplayFarClip(int index) const;
    // The sound id of the track's map announcement, or -1.
    int GetMapAudioID(int index) const;
    // The track's pack open at the entry, or null (see OpenPackEntry).
    travik::io::IReadFile* GetPackFile(int index, int entry) const;
    std::string GetTrackFileName(int index) const;
    // The pack's file name up to its last '.', or "" for an index out of
    // range.
    std::string GetTrackPathname(int index) const;
    // The decoded record, or null for an index out of range or before Init.
    const TrackRecord* GetTrackRecord(int index) const;

private:
    struct Track
    {
        std::string m_fileName;
        TrackRecord m_record;
        std::int16_t m_state = 0;
    };
    const Track* track(int index) const;

    Track* m_tracks = nullptr;
    static TrackManager* s_instance;
};
