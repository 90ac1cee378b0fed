// The career's cups, loaded once from "file01c.bin": each cup's name, the
// events it lists, the star total that opens it, and its unlock state; with
// the star total, completion and the next event to race.
#pragma once

#include "game/base/Singleton.h"

#include <cstdint>
#include <vector>

struct sCup
{
    std::int32_t m_id = 0;
    std::int32_t m_nameStringId = 0;
    std::vector<std::int32_t> m_events; // event ids in the cup's order
    std::int32_t m_state = 0;
    std::int32_t m_starUnlock = 0;
};

class CareerManager : public Singleton<CareerManager>
{
public:
    static constexpr const char* FILE_NAME = "file01c.bin";
    static constexpr int MIN_RECORD_SIZE = 20;

    // Loads the table from "file01c.bin" (after the events are loaded); a
    // missing or damaged file leaves an empty career (and is logged). The
    // events of the cup with id 0 that wait for their cup are opened.
    void Init();
    // Replaces the table with the file's bytes; false, with an empty table,
    // when they are not a whole cup file.
    bool Load(const std::uint8_t* data, std::size_t size);
    // The events of the cup with id 0 that wait for their cup open.
    void OpenFirstCup();

    int GetCupCount() const { return static_cast<int>(m_cups.size()); }
    int GetCupIDByIndex(int index) const;
    // The first position holding the id, or -1.
    int GetCupIndexByID(int id) const;
    // The cup's event ids (empty for a position outside the table).
    const std::vector<std::int32_t>& GetCupEvents(int index) const;
    // The id at a 0-based position of the cup's list, or -1.
    int GetEventID(int index, int position) const;
    int GetCupNameStringID(int index) const;
    int GetCupState(int index) const;
    void SetCupState(int index, int state);
    bool TestCupState(int index, int state) const;
    int GetCupStarUnlock(int index) const;
    // index + 1 when that cup exists and is newly opened, else index.
    int GetNextCup(int index) const;
    // Stars of every listed event (an event listed twice counts twice).
    int GetStarTotal() const;
    // The first locked cup that the star total reaches, or -1.
    int GetNextUnlockCup() const;
    int GetLastUnlockCupID() const;
    // Percent of list entries completed, truncated; 0 with no entries.
    int GetCompletion() const;
    bool IsCupCompleted(int index) const;
    // The next event to race as a position in a cup's list, or -1. cup is a
    // position (-1: the one after the selected cup); unless peek, it
    // receives the cup where the event was found.
    int GetNextEvent(int& cup, bool peek) const;
    void UnlockAll();

    std::vector<sCup> m_cups;
    // The "selectedCup" value of the career menu.
    int m_selectedCup = 0;

private:
    const sCup* cup(int index) const
    {
        return index >= 0 && index < GetCupCount() ? &m_cups[static_cast<std::size_t>(index)] : nullptr;
    }
    int scanCup(int index) const;
};
