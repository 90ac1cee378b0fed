/*
 * Runs the items of the collector race, where each car picks items up, owns them for a while and
 * gives them back. Init fills four parallel vectors (line, segment, lane, lap) that share the item
 * index, while a map from item index to car records ownership. An update reaches the base class
 * only when the car is in the item's lap, and a pickup then sets the owner, raises the car's count
 * and refreshes the race margin. Releasing a car's items clears the owner but moves the item's lap
 * on, so the same car can't take it twice in one lap.
 */
#include "game/level/CollectibleItem.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

int CollectibleItem::SceneObjGetAnimIndex(int behaviour)
{
    switch (behaviour)
    {
    case ANIM_BHV_IDLE:
        return BONUS_ATTR_ANIMATION + 1;
    case ANIM_BHV_PICKUP:
        return BONUS_ATTR_ANIMATION + 2;
    case ANIM_BHV_AFTER:
        return BONUS_ATTR_ANIMATION + 3;
    default:
        return BONUS_ATTR_ANIMATION;
    }
}

// Keeps the line, segment and lane of each item, since a reset moves nothing. Only ownership and
// laps go back to their starting values, with lap 1 as in SceneObjItemInit.
void CollectibleItem::SceneObjReset()
{
    BaseSceneObject::SceneObjReset();
    m_owners.clear();
    for (int& lap : m_laps)
    {
        lap = 1;
    }
}

// The values are appended, not stored at index, so the calls must come in item order from 0 for
// the vectors to match the base class's indices.
void CollectibleItem::SceneObjItemInit(int index)
{
    const char* name = SceneObjGetAttributeString(index, COLLECTIBLE_ATTR_NAV_LINE);
    const int line = name == nullptr || *name == '\0' ? 0 : GetRace().GetNavLineIndexByName(name);
    const travik::core::vector3df position = SceneObjGetPosition(index);
    // An item on no known line gets no segment or lane either: the line
    // look-ups know nothing of line -1.
    const int segment = line == -1 ? -1 : GetRace().GetClosestSegmentToPos(line, position);
    const int lane = line == -1 ? -1 : GetRace().GetClosestLane(line, segment, position);
    m_lines.push_back(line);
    m_segments.push_back(segment);
    m_lanes.push_back(lane);
    m_laps.push_back(1);
}

// False means the base update is skipped altogether for this car. The range check comes before
// m_laps is read, so an index with no lap entry also ends here.
bool CollectibleItem::SceneObjItemUpdate(int index, int elapsed, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    if (GetRace().GetRaceType() != RACE_COLLECTOR || car == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= m_laps.size() ||
        m_laps[static_cast<std::size_t>(index)] != car->GetCurrentLap())
    {
        return false;
    }
    return BaseSceneObject::SceneObjItemUpdate(index, elapsed, item, car);
}

// Ownership and the car's count are written before the ranking, so the margin already includes
// this item.
void CollectibleItem::SceneObjDoResult(int index, SceneObjectCar* car)
{
    SceneObjectRace& race = GetRace();
    if (race.GetRaceType() != RACE_COLLECTOR || car == nullptr)
    {
        return;
    }
    SceneObjRotateToPlayer(index, car);
    m_owners[index] = car;
    car->SetCollectedItems(car->GetCollectedItems() + 1);
    int place = -1;
    const std::vector<SceneObjectCar*> ranked = race.SortCarsByCollectedItems(place);
    if (ranked.size() >= 2)
    {
        // Without a player car among the ranked cars the margin stays.
        if (place == 1)
        {
            // The leader's margin is its lead over second place: counts of 7, 5 and 4 give 2. For
            // a car in place 3 the branch below gives 7 - 4 = 3, how far it trails the leader.
            race.SetCollectedItemsMargin(ranked[0]->GetCollectedItems() - ranked[1]->GetCollectedItems());
        }
        else if (place >= 2 && static_cast<std::size_t>(place) <= ranked.size())
        {
            race.SetCollectedItemsMargin(ranked[0]->GetCollectedItems() -
                                         ranked[static_cast<std::size_t>(place) - 1]->GetCollectedItems());
        }
    }
    else if (ranked.size() == 1)
    {
        race.SetCollectedItemsMargin(ranked[0]->GetCollectedItems());
    }
    // The sound below is played only for cars other than the player's.
    if (car->IsPlayerCar())
    {
        return;
    }
    const sAnimatedObjectItem* item = SceneObjGetItem(index);
    if (item != nullptr && item->soundId != -1)
    {
        const travik::core::vector3df position = SceneObjGetPosition(index);
        race.PlaySound(item->soundId, SceneObjUse2DSound(index) ? nullptr : &position);
    }
}

void CollectibleItem::SceneObjRelease()
{
    BaseSceneObject::SceneObjRelease();
    m_owners.clear();
    m_laps.clear();
    m_lines.clear();
    m_segments.clear();
    m_lanes.clear();
}

SceneObjectCar* CollectibleItem::GetItemOwner(int index) const
{
    const auto found = m_owners.find(index);
    return found != m_owners.end() ? found->second : nullptr;
}

// Only raises laps: with lap 2, items of laps 1 and 2 go to 3, while an item already moved on to
// lap 4 by ReleaseCollectedItems stays there.
void CollectibleItem::OnAllCarsCompletedLap(int lap)
{
    for (int& itemLap : m_laps)
    {
        if (itemLap <= lap)
        {
            itemLap = lap + 1;
        }
    }
}

void CollectibleItem::ReleaseCollectedItems(const SceneObjectCar* car)
{
    if (car == nullptr || car->GetCurrentLap() > GetRace().GetLapCount())
    {
        return;
    }
    for (auto& [index, owner] : m_owners)
    {
        if (owner != car)
        {
            continue;
        }
        // Checked before the item is touched, so a bad index throws with its own entry unchanged,
        // though entries earlier in the map have already been released.
        if (index < 0 || static_cast<std::size_t>(index) >= m_laps.size())
        {
            throw std::out_of_range("collectible item index");
        }
        if (sAnimatedObjectItem* item = SceneObjGetItem(index))
        {
            item->state = OBJ_STATE_START;
            item->isHidden = false;
            // The start clip replaces the looping after clip, which would
            // otherwise keep the item from ever becoming takeable again.
            playAnim(item, index, ANIM_BHV_START, false);
        }
        // The entry stays in the map with a null owner, which GetItemOwner reports like a missing
        // one. Erasing it here would invalidate the iterator of the running loop.
        owner = nullptr;
        ++m_laps[static_cast<std::size_t>(index)];
    }
}

void CollectibleItem::ForceUpdate()
{
    for (int i = 0; i < SceneObjGetCount(); ++i)
    {
        sAnimatedObjectItem* item = SceneObjGetItem(i);
        if (item != nullptr && !item->isHidden)
        {
            item->isCulled = false;
        }
    }
}

// Signed distances are compared by size: items at -300 and 200 give the second with distance 200,
// but with aheadOnly the first with 300. On a tie the lower index wins, because the comparison is
// strict.
int CollectibleItem::GetClosestItemToPlayer(const SceneObjectCar* car, float& distance, bool aheadOnly) const
{
    distance = FLT_MAX;
    if (car == nullptr || m_lines.empty())
    {
        return -1;
    }
    int closest = -1;
    for (std::size_t i = 0; i < m_lines.size(); ++i)
    {
        if (GetItemOwner(static_cast<int>(i)) != nullptr || m_lines[i] != car->GetNavLine())
        {
            continue;
        }
        const float d = car->GetDistanceWithPos(m_lines[i], m_segments[i], SceneObjGetPosition(static_cast<int>(i)));
        if (aheadOnly && d > 0.0f)
        {
            continue;
        }
        if (std::fabs(d) < distance)
        {
            distance = std::fabs(d);
            closest = static_cast<int>(i);
        }
    }
    return closest;
}
