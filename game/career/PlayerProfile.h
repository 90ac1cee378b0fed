// One player's saved state: name, settings, career money and counters,
// records, per-track best laps, shortcuts, garage slots, one-time flags and
// the unlock states of the game's tracks, cars, events, cups, sponsors,
// tuning items and decals. The profile manager moves it between the save
// files and the game's managers.
#pragma once

#include "game/base/GameIds.h"

#include <cstdint>
#include <string>
#include <vector>

class PlayerProfile
{
public:
    static constexpr std::uint32_t VERSION = 28;
    static constexpr int NAME_SIZE = 16;
    static constexpr int VFX_FIRST = 90;
    static constexpr int VFX_LAST = 255;
    static constexpr int VFX_COUNT = VFX_LAST - VFX_FIRST + 1; // 166
    static constexpr int RACE_TYPE_COUNT = RACE_TYPE_LIMIT;
    static constexpr int CONTROL_SCHEME_COUNT = 4;
    static constexpr int CONTROL_POSITIONS = 10;
    static constexpr int CUSTOM_CONTROLS = 5; // the movable controls, the first pairs
    static constexpr int TRACK_RECORDS = 12;
    static constexpr int SHORTCUTS = 5;
    static constexpr int GARAGE_SLOTS = 9;
    static constexpr int TUNING_KINDS = 10;

    struct ObjectState
    {
        std::int32_t id = 0;
        std::int16_t state = 0;
    };
    struct EventState
    {
        std::int32_t id = 0;
        std::int16_t state = 0;
        std::int16_t stars = 0;
    };
    struct CarStatus
    {
        std::int32_t id = 0;
        std::int16_t state = 0;
        std::int16_t colour = 0;
        std::uint32_t customColours[3] = {};
        std::int16_t decal = 0;
        std::int8_t tuning[TUNING_KINDS] = {};
    };
    struct TrackRecord
    {
        std::int32_t id = 0;
        std::uint32_t bestLap = 0; // ms, 0 none
        std::uint8_t raced = 0;
    };
    struct GarageSlot
    {
        std::int32_t carId = 0;
        std::int32_t slot = 0;
    };

    PlayerProfile();

    // With false: initialises a profile that never was, and leaves one that
    // was alone. With true: clears the progress and keeps the settings.
    void Init(bool reset);
    bool IsInitialised() const { return m_initialised; }

    // 0 to 11, or 12 when no record holds the id.
    int GetTrackIndexFromTrackID(int id) const;
    // Keeps the lower time; an id no record holds changes nothing.
    void DoBestLapTime(int trackId, unsigned int time);
    void SetRacedOnTrack(int trackId);
    bool RacedOnTrack(int trackId) const;
    int GetCurrentLanguage() const { return m_language; }
    void SetCurrentLanguage(int language) { m_language = language; }
    // Out of range counts as taken and is never stored.
    bool IsShortcutTaken(int track, int shortcut) const;
    void SetShortcutTaken(int track, int shortcut);
    // Race types 0 to 9 and control types 0 to 3; others count as done and
    // are never stored.
    bool PlayedRaceType(int raceType) const;
    void SetPlayedRaceType(int raceType);
    bool ControlSchemeUsed(int scheme) const;
    void SetControlSchemeUsed(int scheme);
    int GetUnitUsed() const { return m_unit; }
    void SetUnitUsed(int unit) { m_unit = unit; }
    int GetCameraUsed() const { return m_camera; }
    void SetCameraUsed(int camera) { m_camera = camera; }
    int GetControlTypeUsed() const { return m_controlType; }
    void SetControlTypeUsed(int type) { m_controlType = type; }
    float GetControlSensitivity() const { return m_controlSensitivity; }
    void SetControlSensitivity(float value) { m_controlSensitivity = value; }
    bool GetMiniMapEnabled() const { return m_miniMap != 0; }
    // Sound ids 90 to 255; others count as played and are never stored.
    bool PlayedVFX(int sound) const;
    void SetPlayedVFX(int sound);
    // Keeps the whole UTF-8 characters of the name up to 15 bytes.
    void SetPlayerName(const char* name);
    // The name to show and to send: the first line of "localname.txt" in
    // the save folder, cleaned by CleanPlayerName, when that is a file that
    // opens and reads; else the stored name.
    std::string GetPlayerName() const;
    // Whole UTF-8 characters of the text up to 15 bytes, without control
    // characters; bytes that are not UTF-8 are dropped.
    static std::string CleanPlayerName(const std::string& text);
    std::string GetStoredName() const;

    std::uint32_t m_version = VERSION;
    std::int32_t m_selectedCar = -1;
    std::int32_t m_lastUnlockedEvent = 0;
    char m_name[NAME_SIZE] = {};
    std::uint8_t m_playedVFX[VFX_COUNT] = {};
    std::uint8_t m_playedRaceTypes[RACE_TYPE_COUNT] = {};
    std::uint8_t m_controlSchemesUsed[CONTROL_SCHEME_COUNT] = {};
    std::int32_t m_careerCompleteShown = 0;
    std::int32_t m_language = -1;
    std::int32_t m_unit = 0;
    std::int32_t m_camera = 1;
    std::int32_t m_controlType = 0;
    // x and y of each control; x below 0 when the control was never placed.
    float m_controls[CONTROL_POSITIONS][2];
    float m_controlSensitivity = 50.0f;
    float m_masterVolume = 70.0f;
    float m_musicVolume = 100.0f;
    float m_coDriverVolume = 100.0f;
    float m_effectsVolume = 100.0f;
    float m_engineVolume = 100.0f;
    std::uint8_t m_miniMap = 1;
    float m_longestDrift = 0.0f;
    float m_longestJump = 0.0f;
    std::uint32_t m_mostBonusCash = 0;
    std::uint32_t m_mostTakedowns = 0;
    std::uint32_t m_mostCrashes = 0;
    std::uint32_t m_scriptedTrophies = 0;
    std::uint32_t m_winStreak = 0;
    TrackRecord m_trackRecords[TRACK_RECORDS];
    std::vector<ObjectState> m_trackStates;
    std::vector<CarStatus> m_carStates;
    std::vector<EventState> m_eventStates;
    std::vector<ObjectState> m_cupStates;
    std::vector<ObjectState> m_sponsorStates;
    std::vector<ObjectState> m_tuningStates;
    std::vector<ObjectState> m_decalStates;
    std::uint32_t m_racesDriven = 0;
    std::uint32_t m_firsts = 0;
    std::uint32_t m_seconds = 0;
    std::uint32_t m_thirds = 0;
    std::int32_t m_money = 0;
    std::uint32_t m_takedowns = 0;
    std::uint32_t m_crashes = 0;
    std::uint8_t m_shortcuts[TRACK_RECORDS][SHORTCUTS] = {};
    GarageSlot m_garage[GARAGE_SLOTS];

private:
    bool m_initialised = false;
};
