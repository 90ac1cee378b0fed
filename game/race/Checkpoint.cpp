/*
 * Tracks which cars pass a track's ordered checkpoints, and turns the passes into gap and deadline
 * messages for the race. A contact is recorded by SceneObjDidCollide, as a duel or as generic
 * splits, while SceneObjDoResult handles what follows for the item itself in time attack and duel.
 * Both read laps, times and ranks from the CheckpointRace and write into its CheckpointMessages.
 * SceneObjReset must run with the race already set, because it sizes the lap records and decides
 * which items start hidden.
 */
#include "game/race/Checkpoint.h"

#include "game/level/SceneHelper.h"
#include "game/level/SceneObjectManager.h"

#include "engine/scene/ISceneNode.h"

#include <stdexcept>

namespace
{

CheckpointRace& neutralCheckpointRace()
{
    // One shared instance, built on first use, stands in for a null race. It keeps
    // m_checkpointRace non-null, so the methods here use it without a test.
    static CheckpointRace race;
    return race;
}
} // namespace

const std::vector<int>& CheckpointRace::GetCheckpointTimes() const
{
    // Static because the caller gets a reference. With an empty list timeAt gives -1 throughout,
    // so time attack sets neither margin nor deadline.
    static const std::vector<int> none;
    return none;
}

Checkpoint::Checkpoint(CheckpointRace* race) : m_checkpointRace(&neutralCheckpointRace())
{
    // The race comes first: the reset below reads its laps, cars and type.
    SetCheckpointRace(race);
    Checkpoint::SceneObjReset();
}

Checkpoint::Checkpoint(std::vector<std::unique_ptr<TrackObject>> records, CheckpointRace* race)
    : BaseSceneObject(std::move(records)), m_checkpointRace(&neutralCheckpointRace())
{
    SetCheckpointRace(race);
    Checkpoint::SceneObjReset();
}

Checkpoint::~Checkpoint() = default;

void Checkpoint::SetCheckpointRace(CheckpointRace* race)
{
    m_checkpointRace = race != nullptr ? race : &neutralCheckpointRace();
    SetRace(m_checkpointRace);
}

int Checkpoint::SceneObjGetAnimIndex(int behaviour)
{
    // Behaviours 1 and 2 share one attribute; -1 tells the caller that there is none for the
    // behaviour.
    switch (behaviour)
    {
    case 0:
        return CHECKPOINT_ATTR_ANIMATION_START;
    case 1:
    case 2:
        return CHECKPOINT_ATTR_ANIMATION;
    default:
        return -1;
    }
}

void Checkpoint::SceneObjReset()
{
    BaseSceneObject::SceneObjReset();
    m_laps.clear();
    m_lastPassedOrder = 0;
    m_expectedOrder.clear();
    m_passedCount.clear();
    CheckpointRace& race = *m_checkpointRace;
    // Without a track scene both containers stay empty. Duel contacts then return early and
    // lapRecord finds nothing, so no pass is recorded.
    if (race.HasTrackScene())
    {
        const int laps = race.GetRaceLaps();
        if (laps > 0)
        {
            m_laps.resize(static_cast<std::size_t>(laps));
            for (int i = 0; i < laps; ++i)
                m_laps[static_cast<std::size_t>(i)].m_lap = i + 1;
        }
        // Keyed by player index, not by the loop's slot, since the collision code looks cars up by
        // GetPlayerIndex. Each car starts by owing checkpoint 1.
        for (int i = 0; i < race.GetCarCount(); ++i)
            if (const SceneObjectCar* car = race.GetCar(i))
                m_expectedOrder[car->GetPlayerIndex()] = 1;
    }
    // Time attack and duel hide just the checkpoint of order 3, which comes back when order 1 is
    // passed in lap 1. Other race types hide them all.
    const int type = race.GetRaceType();
    if (type == RACE_TIME_ATTACK || type == RACE_DUEL)
        HideByOrder(3);
    else
        HideAll();
}

void Checkpoint::SceneObjRelease()
{
    BaseSceneObject::SceneObjRelease();
    // Clearing these makes later duel contacts return at once and lapRecord answer null, until the
    // next reset fills them again.
    m_expectedOrder.clear();
    m_laps.clear();
}

bool Checkpoint::SceneObjAlwaysTestPickup(int)
{
    return m_checkpointRace->GetRaceType() != RACE_TIME_ATTACK;
}

bool Checkpoint::SceneObjTestPickup(int, int index, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    if (item == nullptr || !item->node || car == nullptr)
        return false;
    // Compared as squares, so no root is taken. The factor 30 widens the reach: r = 160 gives 30 *
    // 25600 = 768000, about 876 units, and r = 360 about 1972.
    const double r = SceneObjGetAttributeBool(index, BONUS_ATTR_PINNED) != 0 ? 360.0 : 160.0;
    const travik::core::vector3df a = car->GetPosition();
    const travik::core::vector3df b = item->node->getAbsolutePosition();
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz < 30.0 * r * r;
}

void Checkpoint::SceneObjDidCollide(int index, SceneObjectCar* car)
{
    if (m_checkpointRace->GetRaceType() == RACE_DUEL)
        SceneObjDidCollide_Duel(index, car);
    else
        SceneObjDidCollide_Generic(index, car);
}

void Checkpoint::SceneObjDoResult(int index, SceneObjectCar* car)
{
    const int type = m_checkpointRace->GetRaceType();
    if (type == RACE_TIME_ATTACK)
        SceneObjDoResult_TimeAttack(index, car);
    else if (type == RACE_DUEL)
        SceneObjDoResult_Duel(index, car);
}

Checkpoint::LapRecord* Checkpoint::lapRecord(int lap)
{
    // Laps count from 1 and the vector from 0. Lap 0 or one past the race's end gives null, which
    // callers must test.
    if (lap < 1 || lap > static_cast<int>(m_laps.size()))
        return nullptr;
    return &m_laps[static_cast<std::size_t>(lap - 1)];
}

void Checkpoint::SceneObjDidCollide_Generic(int index, const SceneObjectCar* car)
{
    CheckpointRace& race = *m_checkpointRace;
    if (car == nullptr || race.GetPageKind() != 2)
        return;
    const int order = GetOrder(index);
    // Orders outside 1 to 3 address no entry.
    if (order < 1 || order > ORDER_COUNT)
        return;
    const int id = car->GetPlayerIndex();
    const int lap = race.GetCarLap(id);
    if (lap < 1 || lap > race.GetRaceLaps())
        return;
    LapRecord* record = lapRecord(lap);
    if (record == nullptr)
        return;
    // The third checkpoint counts in a lap only once some car, not necessarily this one, has
    // passed the first in that same lap.
    if (order == 3 && record->m_split[0].m_count == 0)
        return;
    SplitEntry& entry = record->m_split[order - 1];
    // A full entry takes no more cars, which keeps the write to m_cars below in bounds. The loop
    // after it lets a car count once per lap and checkpoint.
    if (entry.m_count >= SPLIT_CARS)
        return;
    for (int i = 0; i < entry.m_count; ++i)
        if (entry.m_cars[i] == id)
            return;
    // Taken before this car is added. The player's own pass is subtracted, so a count of 1 with
    // the player in it means that no other car has been here.
    const bool hadOther = entry.m_count > (entry.m_playerPassed ? 1 : 0);
    entry.m_cars[entry.m_count] = id;
    CheckpointMessages& messages = race.GetCheckpointMessages();
    if (!car->IsPlayerCar())
    {
        // Overwritten by each further car, so the player is later compared with the latest one
        // through, not the first.
        entry.m_otherTime = race.GetPlayerRaceTime();
        entry.m_otherRank = race.GetCarRank(id);
        // Only the first car after the player gives a gap: the player at 61000 and the car at
        // 62500 show 1500. m_behindGiven stops later cars from replacing it.
        if (entry.m_playerPassed && !entry.m_behindGiven)
        {
            messages.m_behindTime = SceneHelper::TimeToStrMSC(entry.m_otherTime - entry.m_playerTime);
            messages.m_behindRank = entry.m_otherRank;
            entry.m_behindGiven = true;
        }
    }
    else
    {
        entry.m_playerPassed = true;
        entry.m_playerTime = race.GetPlayerRaceTime();
        // The leader has nobody ahead, so an old text is cleared, even when other cars were
        // recorded here earlier.
        if (race.GetCarRank(id) == 1)
        {
            messages.m_aheadTime.clear();
        }
        else if (hadOther)
        {
            messages.m_aheadTime = SceneHelper::TimeToStrMSC(entry.m_playerTime - entry.m_otherTime);
            messages.m_aheadRank = entry.m_otherRank;
        }
    }
    ++entry.m_count;
}

int Checkpoint::GetExpectedOrder(int car) const
{
    const auto it = m_expectedOrder.find(car);
    // 0 is no checkpoint's order, so it marks a car that is not tracked.
    return it != m_expectedOrder.end() ? it->second : 0;
}

void Checkpoint::SceneObjDidCollide_Duel(int index, const SceneObjectCar* car)
{
    CheckpointRace& race = *m_checkpointRace;
    if (car == nullptr || m_expectedOrder.empty())
        return;
    const int id = car->GetPlayerIndex();
    const int lap = race.GetCarLap(id);
    const auto expected = m_expectedOrder.find(id);
    if (lap > race.GetRaceLaps() || expected == m_expectedOrder.end())
        return;
    const int order = GetOrder(index);
    if (order < 1 || order > ORDER_COUNT)
        return;
    LapRecord* record = lapRecord(lap);
    // Only the checkpoint the car owes counts. A skipped or repeated one leaves the expected order
    // as it was.
    if (lap >= 1 && order == expected->second && record != nullptr)
    {
        // The orders run 1, 2, 3 and back to 1 for the next lap.
        expected->second = order == 3 ? 1 : order + 1;
        DuelEntry& entry = record->m_duel[order - 1];
        const int now = race.GetGameTime();
        // -1 means that no car has passed yet. The first car only leaves its time; the gap exists
        // once a different car comes second.
        if (entry.m_first == -1)
        {
            entry.m_first = id;
            entry.m_firstTime = now;
        }
        else if (entry.m_first != id && entry.m_second == -1)
        {
            entry.m_second = id;
            CheckpointMessages& messages = race.GetCheckpointMessages();
            int gap = now - entry.m_firstTime;
            messages.m_newGap = true;
            // The sign tells who trails. With passes at 40000 and 41500, the player coming second
            // gets 1500 and the ahead texts; the other car coming second gives -1500 and the
            // behind texts. The opposite pair is cleared so that just one shows.
            if (car->IsPlayerCar())
            {
                messages.m_duelGap = gap;
                messages.m_aheadTime = race.GetCarRankText(entry.m_first) + " " + SceneHelper::FormatTimeString(gap);
                messages.m_aheadName = SceneHelper::GetPlayerNameByCar(race.GetCarName(entry.m_first).c_str(), NAME_LENGTH);
                messages.m_behindTime.clear();
                messages.m_behindName.clear();
            }
            else
            {
                gap = -gap;
                messages.m_duelGap = gap;
                messages.m_aheadTime.clear();
                messages.m_aheadName.clear();
                messages.m_behindTime = race.GetCarRankText(id) + " " + SceneHelper::FormatTimeString(gap);
                messages.m_behindName = SceneHelper::GetPlayerNameByCar(race.GetCarName(id).c_str(), NAME_LENGTH);
            }
        }
    }
    // Stands outside the test above, so any tracked car's contact with checkpoint 1 in lap 1
    // brings checkpoint 3 back.
    if (lap == 1 && order == 1)
        UnhideByOrder(3);
}

void Checkpoint::SceneObjDoResult_Duel(int index, SceneObjectCar*)
{
    // Back at once, so that the other car can pass it too.
    Respawn(index);
}

void Checkpoint::SceneObjDoResult_TimeAttack(int index, SceneObjectCar* car)
{
    CheckpointRace& race = *m_checkpointRace;
    if (car == nullptr)
        return;
    const int id = car->GetPlayerIndex();
    const int lap = race.GetCarLap(id);
    const int order = GetOrder(index);
    // Done before the player test, so another car can bring checkpoint 3 back too.
    if (lap == 1 && order == 1)
        UnhideByOrder(3);
    // Other cars must not use up the player's checkpoint, so it is put back and nothing is
    // counted.
    if (!car->IsPlayerCar())
    {
        Respawn(index);
        return;
    }
    // After checkpoint 1 only order 2 fits; touching 3 is refused and m_lastPassedOrder stays 1.
    // After 3 nothing fits until RespawnAll or a reset sets it back to 0.
    if (lap < 1 || order < 1 || order > ORDER_COUNT || order != m_lastPassedOrder + 1)
    {
        // Taken out of order: it does not count and comes back.
        Respawn(index);
        return;
    }
    m_lastPassedOrder = order;
    const int t = race.GetPlayerRaceTime();
    const std::vector<int>& times = race.GetCheckpointTimes();
    const auto timeAt = [&times](int k) {
        // The list's values are scaled by 1000 to match the race time. -1 stands for an index
        // outside the list.
        return k >= 0 && k < static_cast<int>(times.size()) ? 1000 * times[static_cast<std::size_t>(k)] : -1;
    };
    CheckpointMessages& messages = race.GetCheckpointMessages();
    bool haveMargin = false;
    if (race.IsCareerEvent())
    {
        // Counts from 0 through the whole race, not per lap; RespawnAll leaves it alone.
        const int k = m_passedCount[id]++;
        // The career's list holds one time per checkpoint of the race; a
        // checkpoint past its end gives no message.
        if (timeAt(k) >= 0)
        {
            messages.m_timeAttackMargin = t - timeAt(k);
            haveMargin = true;
        }
        // k + 2 is the next checkpoint's number counted from 1. In a race of 2 laps, k = 4 still
        // has a sixth to reach, while k = 5 gives 7 > 6 and sets no deadline.
        if (k + 2 <= 3 * race.GetRaceLaps() && timeAt(k + 1) >= 0)
            messages.m_timeAttackDeadline = timeAt(k + 1);
    }
    else
    {
        const int next = order == 3 ? 1 : order + 1;
        if (timeAt(order - 1) >= 0)
        {
            // Here the list restarts each lap and is measured from the car's lap mark: mark 60000,
            // list value 20 and t = 79000 give -1000, one second early.
            messages.m_timeAttackMargin = t - (race.GetCarLapMark(id) + timeAt(order - 1));
            haveMargin = true;
        }
        if (timeAt(next - 1) >= 0)
            messages.m_timeAttackDeadline = t + timeAt(next - 1);
    }
    if (haveMargin)
        messages.m_timeAttackMessage = true;
}

sAnimatedObjectItem& Checkpoint::item(int index)
{
    // Negative, too large and empty slots all throw, so loops over m_items test the slot before
    // they call Hide or Respawn.
    if (index < 0 || index >= static_cast<int>(m_items.size()) || !m_items[static_cast<std::size_t>(index)])
        throw std::out_of_range("Checkpoint: no item of that index");
    return *m_items[static_cast<std::size_t>(index)];
}

void Checkpoint::Hide(int index)
{
    sAnimatedObjectItem& it = item(index);
    it.state = OBJ_STATE_RESPAWN;
    it.isHidden = true;
}

void Checkpoint::Unhide(int index)
{
    sAnimatedObjectItem& it = item(index);
    it.state = OBJ_STATE_START;
    it.isHidden = false;
}

void Checkpoint::Respawn(int index)
{
    Unhide(index);
}

void Checkpoint::HideAll()
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[static_cast<std::size_t>(i)])
            Hide(i);
}

void Checkpoint::RespawnAll()
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[static_cast<std::size_t>(i)])
            Respawn(i);
    // Lets the player begin again at checkpoint 1; without it time attack would refuse each
    // checkpoint after the third.
    m_lastPassedOrder = 0;
}

void Checkpoint::HideByOrder(int order)
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[static_cast<std::size_t>(i)] && GetOrder(i) == order)
        {
            // Stops at the first match; another item with the same order keeps its state.
            Hide(i);
            return;
        }
}

void Checkpoint::UnhideByOrder(int order)
{
    for (int i = 0; i < static_cast<int>(m_items.size()); ++i)
        if (m_items[static_cast<std::size_t>(i)] && GetOrder(i) == order)
        {
            Unhide(i);
            return;
        }
}

void EliminationCheckPoint::Respawn()
{
    // The lookup may give null for an index within the count, so each item is tested.
    for (int i = 0; i < SceneObjGetCount(); ++i)
        if (sAnimatedObjectItem* it = SceneObjGetItem(i))
        {
            it->state = OBJ_STATE_START;
            it->isHidden = false;
        }
}

void EliminationCheckPoint::ForceUpdate()
{
    for (int i = 0; i < SceneObjGetCount(); ++i)
        if (sAnimatedObjectItem* it = SceneObjGetItem(i))
            it->isCulled = false;
}

void InstallCheckpointKinds(SceneObjectManager& manager, CheckpointRace* race)
{
    // The manager takes ownership of both kinds, but the race stays a plain pointer and must
    // outlive the Checkpoint. Null selects the neutral race.
    manager.SetKind(TOT_CHECKPOINT, std::make_unique<Checkpoint>(race));
    manager.SetKind(TOT_ELIMINATION_CHECKPOINT, std::make_unique<EliminationCheckPoint>());
}
