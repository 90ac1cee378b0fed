/*
 * Keeps the career's table of race events and turns a race result into unlocked content. Init
 * reads the file and Load parses it; after that, events are addressed by position, so an id from a
 * cup or another event goes through GetEventIndexByID first. ProcessEventUnlockable connects the
 * managers: it completes the event, opens its tracks and next event, checks cups and cars against
 * the star total, opens the remaining goods and saves the profile last. The stars of the race just
 * run must be set before that call, or the total misses them.
 */
#include "game/career/EventManager.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/catalog/CarManager.h"
#include "game/career/CareerData.h"
#include "game/career/CareerManager.h"
#include "game/career/DecalsManager.h"
#include "game/career/ProfileManager.h"
#include "game/career/SponsorMng.h"
#include "game/career/TuningManager.h"
#include "game/career/UnlockManager.h"
#include "game/catalog/TrackManager.h"

#include <algorithm>

namespace
{

// Position of the car info word that is compared with the star total to unlock a car and that
// sorts the garage list.
constexpr int kCarStarsInfo = 57;
// These three come first in the garage whatever their stars.
constexpr int kGarageFirstCars[] = {42, 38, 29};

bool readEvent(career_data::Reader& in, sRaceEvent& e)
{
    std::int32_t money = 0;
    // The chain fixes the file's field order and stops at the first value cut short. Its last
    // operand runs only after every read succeeded: it keeps the file's state as the default state
    // and turns hundredths into a factor, so 150 becomes 1.5, and the comma operator makes it
    // yield true.
    return in.Int(e.m_id) && in.Int(e.m_state) && in.Int(e.m_catLow) && in.Int(e.m_catHigh) &&
           in.Int(e.m_firstTip) && in.Int(e.m_lastTip) && in.Int(money) && in.Int(e.m_trackId) &&
           in.Int(e.m_raceType) && in.List(e.m_raceParams) && in.Int(e.m_levels[0]) && in.Int(e.m_levels[1]) &&
           in.Int(e.m_levels[2]) && in.Int(e.m_bonus[0]) && in.Int(e.m_bonus[1]) && in.Int(e.m_bonus[2]) &&
           in.Int(e.m_bonus[3]) && in.List(e.m_tracks) && in.List(e.m_cars) && in.List(e.m_tunings) &&
           in.List(e.m_decals) && in.Int(e.m_sponsor) && in.Int(e.m_nextEvent) && in.Int(e.m_lastField) &&
           (e.m_defaultState = e.m_state, e.m_moneyMultiplier = static_cast<float>(money) / 100.0f, true);
}

// Opens the locked items of an unlockable set that the list names, queueing
// a notice of the kind for each; true when one opened.
bool openItems(IUnlockable* goods, const std::vector<std::int32_t>& items, UnlockType kind, UnlockManager* queue)
{
    bool opened = false;
    for (const std::int32_t item : items)
    {
        // The range is checked before the state is asked for. An item listed twice is already new
        // at its second turn, so it gets one notice only.
        if (!goods || item < 0 || item >= goods->IUL_GetCount() || goods->IUL_GetState(item) != IUnlockable::STATE_LOCKED)
            continue;
        goods->IUL_SetState(item, IUnlockable::STATE_NEW);
        if (queue)
            queue->AddUnlockedItem({kind, item});
        opened = true;
    }
    return opened;
}

} // namespace

// Must run before CareerManager::Init, whose OpenFirstCup looks these events up and changes their
// states. Loading again puts each event back to the state in the file.
void EventManager::Init()
{
    GameTrace::Note("EventManager::Init");
    std::vector<std::uint8_t> bytes;
    if (!career_data::ReadDataFile(FILE_NAME, bytes))
    {
        m_events.clear();
        career_data::Refuse(FILE_NAME, "Event file missing: the career has no events");
        return;
    }
    if (!Load(bytes.data(), bytes.size()))
        career_data::Refuse(FILE_NAME, "Event file refused: cut short or a count out of range");
}

bool EventManager::Load(const std::uint8_t* data, std::size_t size)
{
    m_events.clear();
    career_data::Reader in(data, size);
    std::int32_t count = 0;
    if (!in.Count(count, MIN_RECORD_SIZE))
        return false;
    // Filled aside and swapped in only when whole, so a refused file leaves the table empty.
    std::vector<sRaceEvent> events(static_cast<std::size_t>(count));
    for (sRaceEvent& e : events)
        if (!readEvent(in, e))
            return false;
    m_events.swap(events);
    return true;
}

int EventManager::GetEventIDByIndex(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_id : -1;
}

int EventManager::GetEventIndexByID(int id) const
{
    // With duplicate ids the first record wins, and the later ones can be reached by position
    // only.
    for (int i = 0; i < GetEventCount(); ++i)
        if (m_events[static_cast<std::size_t>(i)].m_id == id)
            return i;
    return -1;
}

std::int16_t EventManager::GetEventState(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? static_cast<std::int16_t>(e->m_state) : 0;
}

void EventManager::SetEventState(int index, int state)
{
    if (sRaceEvent* e = event(index))
        e->m_state = state;
}

// False for a missing event whatever state is asked for, whereas GetEventState answers 0 there,
// just as it does for a real state of 0.
bool EventManager::TestEventState(int index, int state) const
{
    const sRaceEvent* e = GetEvent(index);
    return e && e->m_state == state;
}

// SetEventState leaves the default state alone, so this still tells which events began as
// cup-locked after they were opened or completed.
bool EventManager::TestDefaultEventState(int index, int state) const
{
    const sRaceEvent* e = GetEvent(index);
    return e && e->m_defaultState == state;
}

std::int16_t EventManager::GetEventStar(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_stars : 0;
}

void EventManager::SetEventStar(int index, std::int16_t stars)
{
    if (sRaceEvent* e = event(index))
        e->m_stars = stars;
}

int EventManager::GetEventTrackID(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_trackId : 0;
}

int EventManager::GetEventGameType(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_raceType : 0;
}

const char* EventManager::GetEventGameTypeString(int index) const
{
    return Game::GetRaceTypeString(GetEventGameType(index));
}

int EventManager::GetEventParam(int index, int column) const
{
    const sRaceEvent* e = GetEvent(index);
    if (!e || column < 0)
        return 0;
    // Column 0 is the number of parameters and the values start at column 1. For parameters {60,
    // 3}, columns 0 to 3 give 2, 60, 3 and 0.
    if (column == 0)
        return static_cast<int>(e->m_raceParams.size());
    const std::size_t at = static_cast<std::size_t>(column) - 1;
    return at < e->m_raceParams.size() ? e->m_raceParams[at] : 0;
}

float EventManager::GetEventMoneyMultiplier(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_moneyMultiplier : 0.0f;
}

int EventManager::GetEventCatLow(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_catLow : 0;
}

int EventManager::GetEventCatHigh(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    return e ? e->m_catHigh : 0;
}

int EventManager::GetLoadingTipStringID(int index) const
{
    const sRaceEvent* e = GetEvent(index);
    if (!e)
        return -1;
    // A random tip is drawn only from a real range; when the last id is not above the first, the
    // first is the single tip.
    return e->m_lastTip > e->m_firstTip ? getRand(e->m_firstTip, e->m_lastTip) : e->m_firstTip;
}

int EventManager::GetLevelParameter(int index, int level) const
{
    const sRaceEvent* e = GetEvent(index);
    if (!e || level < 1 || level > 3)
        return -1;
    // Thresholds are stored from the hardest down: level 3 is at place 0 and level 1 at place 2.
    return e->m_levels[3 - level];
}

int EventManager::GetEventStarLevel(int index, int score) const
{
    const sRaceEvent* e = GetEvent(index);
    if (!e)
        return 0;
    // Tested from three stars down, with -1 marking a level the event does not offer. For levels
    // {900, -1, 300}, a score of 950 earns 3 stars, 500 earns 1 and 200 earns none.
    if (e->m_levels[0] != -1 && score >= e->m_levels[0])
        return 3;
    if (e->m_levels[1] != -1 && score >= e->m_levels[1])
        return 2;
    if (e->m_levels[2] == -1)
        return 0;
    return score >= e->m_levels[2] ? 1 : 0;
}

int EventManager::GetBonusParam(int index, int kind) const
{
    const sRaceEvent* e = GetEvent(index);
    return e && kind >= 0 && kind < 4 ? e->m_bonus[kind] : 0;
}

int EventManager::GetNextBonusType(int index, int kind) const
{
    const sRaceEvent* e = GetEvent(index);
    if (!e)
        return -1;
    // Any negative kind starts at the beginning, so a caller can pass each result back in until -1
    // ends the walk. For bonuses {-1, 5, -1, 2} that gives 1, then 3, then -1.
    for (int next = kind < 0 ? 0 : kind + 1; next < 4; ++next)
        if (e->m_bonus[next] != -1)
            return next;
    return -1;
}

int EventManager::GetPlayerBonus(int kind) const
{
    return kind >= 0 && kind < 4 ? static_cast<int>(m_playerBonus[kind]) : 0;
}

bool EventManager::TestBonus(int index, int kind) const
{
    const int player = GetPlayerBonus(kind);
    const int objective = GetBonusParam(index, kind);
    // Kind 2 is a limit not to be passed, the others are targets to reach: with an objective of 3,
    // a count of 3 passes in both cases. An objective of -1 is not singled out here, so kinds
    // should come from GetNextBonusType.
    switch (kind)
    {
    case 0:
    case 1:
    case 3:
        return player >= objective;
    case 2:
        return player <= objective;
    default:
        return false;
    }
}

// A race that was not won skips the event's own rewards but still runs the cup and car checks and
// the save. The result is true when a cup, car, decal, tuning or sponsor opened; a track or the
// next event alone leaves it false.
bool EventManager::ProcessEventUnlockable(int index, bool won)
{
    UnlockManager* queue = UnlockManager::GetInstance();
    if (queue)
        queue->UnlockInit();
    const auto notice = [queue](UnlockType kind, int id)
    {
        if (queue)
            queue->AddUnlockedItem({kind, id});
    };
    bool result = false;
    sRaceEvent* e = event(index);
    CareerManager* career = CareerManager::GetInstance();
    if (won && e)
    {
        // Set before the cup check below, which would otherwise find this very event unfinished
        // and hold back the next one.
        e->m_state = IUnlockable::STATE_COMPLETED;
        if (TrackManager* tracks = TrackManager::GetInstance())
        {
            for (const std::int32_t id : e->m_tracks)
            {
                // An id the catalogue lacks opens nothing but is still shown.
                const int track = tracks->GetTrackIdxFromId(id);
                if (track >= 0)
                    tracks->SetTrackState(track, 1);
                notice(UNLOCK_TRACK, id);
            }
        }
        if (e->m_nextEvent != -1)
        {
            bool gated = false;
            // An event that began cup-locked opens its successor only once all such events of the
            // current cup are completed. With three of them and two won, the gate holds; the third
            // win lifts it. Default states pick the group, because the current ones changed when
            // the cup opened.
            if (e->m_defaultState == IUnlockable::STATE_CUP_LOCKED && career)
            {
                const Game* game = Game::s_pInstance;
                const int cup = career->GetCupIndexByID(game ? game->m_currentCupId : 0);
                for (const std::int32_t id : career->GetCupEvents(cup))
                {
                    const int other = GetEventIndexByID(id);
                    if (other >= 0 && TestDefaultEventState(other, IUnlockable::STATE_CUP_LOCKED) &&
                        !TestEventState(other, IUnlockable::STATE_COMPLETED))
                        gated = true;
                }
            }
            if (!gated)
            {
                const int next = GetEventIndexByID(e->m_nextEvent);
                // Only a locked event changes, so winning an old race again cannot turn a
                // completed successor back into a new one.
                if (next >= 0 && TestEventState(next, IUnlockable::STATE_LOCKED))
                {
                    m_newUnlock = true;
                    SetEventState(next, IUnlockable::STATE_NEW);
                }
                // Records the id, not the position, whenever the gate is open, even if the next
                // event had been opened earlier.
                if (ProfileManager* profiles = ProfileManager::GetInstance())
                    if (PlayerProfile* profile = profiles->GetPlayerProfile(profiles->GetCurrentProfile()))
                        profile->m_lastUnlockedEvent = e->m_nextEvent;
            }
        }
    }
    if (career)
    {
        // At most one cup opens per call. With 60 stars and locked cups at 40 and 50, this call
        // opens the first and the next call the second.
        const int cup = career->GetNextUnlockCup();
        if (cup != -1)
        {
            career->SetCupState(cup, IUnlockable::STATE_NEW);
            m_newUnlock = true;
            notice(UNLOCK_CUP, career->GetCupIDByIndex(cup));
            result = true;
            for (const std::int32_t id : career->GetCupEvents(cup))
            {
                const int other = GetEventIndexByID(id);
                // Tests the current state, unlike OpenFirstCup, so events of this cup that were
                // already opened or completed keep their progress.
                if (TestEventState(other, IUnlockable::STATE_CUP_LOCKED))
                    SetEventState(other, IUnlockable::STATE_NEW);
            }
        }
    }
    const int stars = career ? career->GetStarTotal() : 0;
    if (CarManager* cars = CarManager::GetInstance())
    {
        for (int car = 0; car < cars->GetCarCount(); ++car)
        {
            // A car whose star requirement equals the total opens. Changing its state below keeps
            // later calls from announcing it again.
            if (!cars->IsCarPresent(car) || cars->GetCarState(car) != BaseCarManager::STATE_LOCKED ||
                cars->GetCarInfo(car, kCarStarsInfo) > stars)
                continue;
            cars->SetCarState(car, BaseCarManager::STATE_CAREER_UNLOCKED);
            notice(UNLOCK_CAR, cars->GetCarInfo(car, BaseCarManager::INFO_ID));
            result = true;
        }
    }
    if (won && e)
    {
        // The |= operator always makes the call, so each kind of goods is handled even when
        // something has already opened; a short-circuiting || would skip the rest.
        result |= openItems(DecalsManager::GetInstance(), e->m_decals, UNLOCK_DECAL, queue);
        result |= openItems(TuningManager::GetInstance(), e->m_tunings, UNLOCK_TUNING, queue);
        // The event names a single sponsor, with -1 for none, so it is passed as a list of one.
        if (e->m_sponsor != -1)
            result |= openItems(SponsorMng::GetInstance(), {e->m_sponsor}, UNLOCK_SPONSOR, queue);
    }
    // Saving comes after all the state changes above, so that the save can take them in.
    if (ProfileManager* profiles = ProfileManager::GetInstance())
        profiles->SaveCurrentProfile();
    return result;
}

int EventManager::GetUnlockList(std::vector<int>& cars) const
{
    // Goes by id rather than position, so cars are gathered in the order of event ids, each one
    // once. Cars already in the caller's list stay and are sorted along with the rest.
    for (int id = 0; id < GetEventCount(); ++id)
    {
        const sRaceEvent* e = GetEvent(GetEventIndexByID(id));
        if (!e)
            continue;
        for (const std::int32_t car : e->m_cars)
            if (std::find(cars.begin(), cars.end(), car) == cars.end())
                cars.push_back(car);
    }
    const CarManager* catalogue = CarManager::GetInstance();
    const auto stars = [catalogue](int id)
    {
        const int car = catalogue ? catalogue->GetCarIdxFromId(id) : -1;
        // A car that the catalogue does not know counts as 0 stars and so sorts toward the front.
        return car >= 0 ? catalogue->GetCarInfo(car, kCarStarsInfo) : 0;
    };
    // The stable sort keeps the gathering order among cars with equal stars.
    std::stable_sort(cars.begin(), cars.end(), [&](int a, int b) { return stars(a) < stars(b); });
    // Each insert goes to the very front, so taking the array backwards makes the list begin 42,
    // 38, 29. They are added after the sort to stay ahead of it, and the returned size includes
    // them.
    for (const int first : {kGarageFirstCars[2], kGarageFirstCars[1], kGarageFirstCars[0]})
        cars.insert(cars.begin(), first);
    return static_cast<int>(cars.size());
}

void EventManager::UnlockAllEvents()
{
    // New and completed events are left alone. The default state is not touched either, so the cup
    // check in ProcessEventUnlockable still recognises its group.
    for (sRaceEvent& e : m_events)
        if (e.m_state == IUnlockable::STATE_LOCKED || e.m_state == IUnlockable::STATE_CUP_LOCKED)
            e.m_state = IUnlockable::STATE_OPEN;
}
