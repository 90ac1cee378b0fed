/*
 * Holds the career's cups and works out which cup or event comes next. Init reads the file, Load
 * parses it into m_cups, and OpenFirstCup then changes event states, so the events must be loaded
 * first. A cup lists event ids while EventManager works by position, so each look at an event's
 * stars or state goes through GetEventIndexByID. Stars and event states live in EventManager; only
 * the cup's own state is kept here.
 */
#include "game/career/CareerManager.h"

#include "game/base/Game.h"
#include "game/career/CareerData.h"
#include "game/career/EventManager.h"
#include "game/career/IUnlockable.h"

#include <algorithm>
#include <climits>

void CareerManager::Init()
{
    GameTrace::Note("CareerManager::Init");
    std::vector<std::uint8_t> bytes;
    if (!career_data::ReadDataFile(FILE_NAME, bytes))
    {
        m_cups.clear();
        career_data::Refuse(FILE_NAME, "Cup file missing: the career has no cups");
    }
    else if (!Load(bytes.data(), bytes.size()))
    {
        career_data::Refuse(FILE_NAME, "Cup file refused: cut short or a count out of range");
    }
    // Runs even after a refused file: the table is then empty, cup id 0 is not found, and the
    // empty event list leaves nothing to change.
    OpenFirstCup();
}

void CareerManager::OpenFirstCup()
{
    EventManager* events = EventManager::GetInstance();
    if (!events)
        return;
    for (const std::int32_t id : GetCupEvents(GetCupIndexByID(0)))
    {
        const int event = events->GetEventIndexByID(id);
        // The state tested is the one from the file, not the current one. This therefore belongs
        // before any saved progress is put back, since a later call would turn a completed event
        // of this cup into a new one.
        if (events->TestDefaultEventState(event, IUnlockable::STATE_CUP_LOCKED))
            events->SetEventState(event, IUnlockable::STATE_NEW);
    }
}

bool CareerManager::Load(const std::uint8_t* data, std::size_t size)
{
    m_cups.clear();
    career_data::Reader in(data, size);
    std::int32_t count = 0;
    // The smallest record is four values and an empty list's count, 5 x 4 = 20 bytes. With 100
    // bytes left after the count, at most 5 cups are accepted.
    if (!in.Count(count, MIN_RECORD_SIZE))
        return false;
    // Records are parsed into a local table, so a failure halfway leaves m_cups empty rather than
    // partly filled.
    std::vector<sCup> cups(static_cast<std::size_t>(count));
    for (sCup& c : cups)
        if (!in.Int(c.m_id) || !in.Int(c.m_state) || !in.Int(c.m_nameStringId) || !in.Int(c.m_starUnlock) ||
            !in.List(c.m_events))
            return false;
    m_cups.swap(cups);
    return true;
}

int CareerManager::GetCupIDByIndex(int index) const
{
    const sCup* c = cup(index);
    return c ? c->m_id : -1;
}

int CareerManager::GetCupIndexByID(int id) const
{
    for (int i = 0; i < GetCupCount(); ++i)
        if (m_cups[static_cast<std::size_t>(i)].m_id == id)
            return i;
    return -1;
}

const std::vector<std::int32_t>& CareerManager::GetCupEvents(int index) const
{
    // Static, so that the reference returned for an unknown position stays valid after the call.
    static const std::vector<std::int32_t> none;
    const sCup* c = cup(index);
    return c ? c->m_events : none;
}

int CareerManager::GetEventID(int index, int position) const
{
    const std::vector<std::int32_t>& events = GetCupEvents(index);
    return position >= 0 && static_cast<std::size_t>(position) < events.size() ? events[static_cast<std::size_t>(position)]
                                                                                 : -1;
}

int CareerManager::GetCupNameStringID(int index) const
{
    const sCup* c = cup(index);
    return c ? c->m_nameStringId : 0;
}

int CareerManager::GetCupState(int index) const
{
    const sCup* c = cup(index);
    return c ? c->m_state : 0;
}

void CareerManager::SetCupState(int index, int state)
{
    if (index >= 0 && index < GetCupCount())
        m_cups[static_cast<std::size_t>(index)].m_state = state;
}

bool CareerManager::TestCupState(int index, int state) const
{
    const sCup* c = cup(index);
    return c && c->m_state == state;
}

int CareerManager::GetCupStarUnlock(int index) const
{
    const sCup* c = cup(index);
    return c ? c->m_starUnlock : 0;
}

int CareerManager::GetNextCup(int index) const
{
    // For the last cup, index + 1 lies outside the table, the test is false and index itself comes
    // back.
    return TestCupState(index + 1, IUnlockable::STATE_NEW) ? index + 1 : index;
}

int CareerManager::GetStarTotal() const
{
    const EventManager* events = EventManager::GetInstance();
    if (!events)
        return 0;
    // Summed wide and capped: a damaged table may list many events.
    long long total = 0;
    for (const sCup& c : m_cups)
        for (const std::int32_t id : c.m_events)
            total += events->GetEventStar(events->GetEventIndexByID(id));
    return static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

int CareerManager::GetNextUnlockCup() const
{
    const int total = GetStarTotal();
    for (int i = 0; i < GetCupCount(); ++i)
    {
        const sCup& c = m_cups[static_cast<std::size_t>(i)];
        // Table order decides, not the lowest price, and an exact match is enough. With 30 stars
        // and locked cups at 30 and then 25, the first of them is returned.
        if (c.m_state == IUnlockable::STATE_LOCKED && c.m_starUnlock <= total)
            return i;
    }
    return -1;
}

int CareerManager::GetLastUnlockCupID() const
{
    // Looks for the first open cup followed directly by a locked one: open, open, locked gives the
    // second cup's id. Without such a pair the last cup's id is the answer.
    for (int i = 0; i + 1 < GetCupCount(); ++i)
        if (m_cups[static_cast<std::size_t>(i)].m_state != IUnlockable::STATE_LOCKED &&
            m_cups[static_cast<std::size_t>(i) + 1].m_state == IUnlockable::STATE_LOCKED)
            return m_cups[static_cast<std::size_t>(i)].m_id;
    return m_cups.empty() ? -1 : m_cups.back().m_id;
}

int CareerManager::GetCompletion() const
{
    const EventManager* events = EventManager::GetInstance();
    long long total = 0;
    long long completed = 0;
    for (const sCup& c : m_cups)
    {
        for (const std::int32_t id : c.m_events)
        {
            ++total;
            if (events && events->TestEventState(events->GetEventIndexByID(id), IUnlockable::STATE_COMPLETED))
                ++completed;
        }
    }
    // Multiplying before dividing keeps the whole percent: 7 of 24 entries give 700 / 24 = 29.
    return total == 0 ? 0 : static_cast<int>(completed * 100 / total);
}

bool CareerManager::IsCupCompleted(int index) const
{
    const EventManager* events = EventManager::GetInstance();
    // One unfinished entry is enough to fail, so a cup with no events, or a position outside the
    // table, counts as completed.
    for (const std::int32_t id : GetCupEvents(index))
        if (!events || !events->TestEventState(events->GetEventIndexByID(id), IUnlockable::STATE_COMPLETED))
            return false;
    return true;
}

// Gives the position in the cup's list, not an event id, of the first event that is new or open.
// Locked and completed events are passed over.
int CareerManager::scanCup(int index) const
{
    const EventManager* events = EventManager::GetInstance();
    const std::vector<std::int32_t>& list = GetCupEvents(index);
    for (std::size_t i = 0; events && i < list.size(); ++i)
    {
        const int event = events->GetEventIndexByID(list[i]);
        if (events->TestEventState(event, IUnlockable::STATE_NEW) || events->TestEventState(event, IUnlockable::STATE_OPEN))
            return static_cast<int>(i);
    }
    return -1;
}

int CareerManager::GetNextEvent(int& cup, bool peek) const
{
    int c = cup;
    if (c == -1)
        c = GetNextCup(m_selectedCup);
    // The game keeps its current cup as an id: look its position up.
    const Game* game = Game::s_pInstance;
    const int k = GetCupIndexByID(game ? game->m_currentCupId : 0);
    // The game's current cup is searched first, even when the caller asked for another one.
    int found = scanCup(k);
    if (found != -1)
    {
        if (!peek)
            cup = k;
        return found;
    }
    // When the caller asked for the current cup, the search moves on to the following one;
    // otherwise it takes the cup asked for. With four cups and k = 1, c = 1 searches cup 2 and c =
    // 3 searches cup 3. If nothing is found, the caller's cup stays unchanged.
    const int t = c == k && k + 1 < GetCupCount() ? k + 1 : c;
    found = scanCup(t);
    if (found != -1 && !peek)
        cup = t;
    return found;
}

void CareerManager::UnlockAll()
{
    EventManager* events = EventManager::GetInstance();
    for (sCup& c : m_cups)
    {
        // Only a locked cup changes, so one that is already open or completed keeps its state.
        if (c.m_state == IUnlockable::STATE_LOCKED)
            c.m_state = IUnlockable::STATE_NEW;
        for (const std::int32_t id : c.m_events)
        {
            const int event = events ? events->GetEventIndexByID(id) : -1;
            if (events && events->TestEventState(event, IUnlockable::STATE_LOCKED))
                events->SetEventState(event, IUnlockable::STATE_NEW);
        }
    }
}
