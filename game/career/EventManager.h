// The career's race events, loaded once from "file01e.bin": track, race type
// and its parameters, star thresholds, bonus objectives, money multiplier,
// opponent car classes, loading tips, what winning opens; plus each event's
// unlock state and best stars, and the unlock processing after a race.
#pragma once

#include <cstddef>

#include "game/base/Singleton.h"

#include <cstdint>
#include <vector>

struct sRaceEvent
{
    std::int32_t m_id = 0;
    std::int32_t m_trackId = 0;
    std::int32_t m_raceType = 0;
    // Thresholds of star levels 3, 2 and 1; -1 where a level is not used.
    std::int32_t m_levels[3] = {-1, -1, -1};
    // Drift metres, takedowns, most wrecks, pick-up cash; -1 where none.
    std::int32_t m_bonus[4] = {-1, -1, -1, -1};
    float m_moneyMultiplier = 0.0f;
    std::int32_t m_nextEvent = -1;
    std::int32_t m_lastField = 0;
    std::int32_t m_catLow = 0;
    std::int32_t m_catHigh = 0;
    std::int32_t m_firstTip = 0;
    std::int32_t m_lastTip = 0;
    // The lists hold their values only; an empty list is the file's null.
    std::vector<std::int32_t> m_tracks;
    std::vector<std::int32_t> m_cars;
    std::vector<std::int32_t> m_tunings;
    std::vector<std::int32_t> m_decals;
    std::vector<std::int32_t> m_raceParams; // columns 1 and on
    std::int32_t m_sponsor = -1;
    std::int32_t m_state = 0;
    std::int32_t m_defaultState = 0;
    std::int16_t m_stars = 0;
};

class EventManager : public Singleton<EventManager>
{
public:
    static constexpr const char* FILE_NAME = "file01e.bin";
    static constexpr int MIN_RECORD_SIZE = 96;

    // Loads the table from "file01e.bin"; a missing or damaged file leaves
    // an empty table (and is logged).
    void Init();
    // Replaces the table with the file's bytes; false, with an empty table,
    // when they are not a whole event file.
    bool Load(const std::uint8_t* data, std::size_t size);

    int GetEventCount() const { return static_cast<int>(m_events.size()); }
    int GetEventIDByIndex(int index) const;
    // The first position holding the id, or -1.
    int GetEventIndexByID(int id) const;
    std::int16_t GetEventState(int index) const;
    void SetEventState(int index, int state);
    bool TestEventState(int index, int state) const;
    bool TestDefaultEventState(int index, int state) const;
    std::int16_t GetEventStar(int index) const;
    void SetEventStar(int index, std::int16_t stars);
    int GetEventTrackID(int index) const;
    int GetEventGameType(int index) const;
    // The localised name of the event's race type.
    const char* GetEventGameTypeString(int index) const;
    // Column 0 is the parameter count; 0 for what is not there.
    int GetEventParam(int index, int column) const;
    float GetEventMoneyMultiplier(int index) const;
    int GetEventCatLow(int index) const;
    int GetEventCatHigh(int index) const;
    // A tip between the first and the last inclusive; the first when the
    // range is empty or reversed; -1 for an absent event.
    int GetLoadingTipStringID(int index) const;
    // The threshold of star level 1 to 3; -1 for another level.
    int GetLevelParameter(int index, int level) const;
    int GetEventStarLevel(int index, int score) const;
    int GetBonusParam(int index, int kind) const;
    // The first defined bonus kind after kind (-1 to start), or -1.
    int GetNextBonusType(int index, int kind) const;
    // The player's value for a bonus kind, as the race car last reported it.
    int GetPlayerBonus(int kind) const;
    bool TestBonus(int index, int kind) const;
    // "progress/objective unit" for a bonus kind 0 to 3 (progress stops at
    // the objective but for wrecks), at most size bytes with the end mark;
    // nothing for another kind. Written where the number formats live
    // (game/ui/CareerTexts.cpp).
    void GetBonusString(int index, int kind, char* buffer, std::size_t size) const;
    // After a race of the event: opens what winning (or the star total)
    // reaches, queues the notices and saves the profile. True when a cup,
    // car, tuning item, decal or sponsor was opened.
    bool ProcessEventUnlockable(int index, bool won);
    // The garage's car order; returns its length.
    int GetUnlockList(std::vector<int>& cars) const;
    void UnlockAllEvents();

    const sRaceEvent* GetEvent(int index) const
    {
        return index >= 0 && index < GetEventCount() ? &m_events[static_cast<std::size_t>(index)] : nullptr;
    }

    std::vector<sRaceEvent> m_events;
    bool m_newUnlock = false;
    // The player's drift distance, takedowns, wrecks and pick-up cash in the
    // running race, kept up to date by the race.
    float m_playerBonus[4] = {};

private:
    sRaceEvent* event(int index)
    {
        return index >= 0 && index < GetEventCount() ? &m_events[static_cast<std::size_t>(index)] : nullptr;
    }
};
