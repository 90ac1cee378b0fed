// Kind 10: the items of the collector race (race type 8). An item is taken
// only by a car in the item's lap, is owned by the car that took it, and
// goes back on the road one lap further on when its owner begins a new lap
// (a car past the race's last lap keeps its items). Attributes: 1 pinned; 2
// respawn; 3 mesh; 4 to 7 clips; 9 sound; 10 the item's navigation line
// (empty: line 0). Taken within 500 units; visible up to 30000.
#pragma once

#include "game/base/GameIds.h"
#include "game/level/BaseSceneObject.h"

#include <map>
#include <vector>

class CollectibleItem : public BaseSceneObject
{
public:
    int SceneObjGetAttributeMeshFile() override { return BONUS_ATTR_MESH; }
    int SceneObjGetAttributeValue() override { return BONUS_ATTR_AMOUNT; }
    int SceneObjGetAttributeRespawnTime() override { return BONUS_ATTR_RESPAWN; }
    int SceneObjGetAttributePinnedOnGround() override { return BONUS_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return COLLECTIBLE_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int behaviour) override;
    float SceneObjGetRadius(int) override { return 500.0f; }
    float SceneObjGetCullingDistance(int) override { return 900000000.0f; }
    void SceneObjReset() override;
    void SceneObjItemInit(int index) override;
    bool SceneObjItemUpdate(int index, int elapsed, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
    void SceneObjRelease() override;

    // The owner of an item, or null.
    SceneObjectCar* GetItemOwner(int index) const;
    int GetItemLap(int index) const { return m_laps[static_cast<std::size_t>(index)]; }
    void SetItemLap(int index, int lap) { m_laps[static_cast<std::size_t>(index)] = lap; }
    const std::vector<int>& GetItemLines() const { return m_lines; }
    const std::vector<int>& GetItemSegments() const { return m_segments; }
    const std::vector<int>& GetItemLanes() const { return m_lanes; }
    const std::vector<int>& GetItemLaps() const { return m_laps; }

    // Every item of lap lap or earlier belongs to lap + 1.
    void OnAllCarsCompletedLap(int lap);
    // The car's items back on the road, one lap on; nothing once the car
    // has finished. Throws std::out_of_range for an owned index past the
    // items.
    void ReleaseCollectedItems(const SceneObjectCar* car);
    // Culling never stops a shown item from being updated.
    void ForceUpdate();
    // The closest free item on the car's line by along-track distance
    // (|d| into distance), or -1 with the largest float; with aheadOnly the
    // items behind (d > 0) are left out.
    int GetClosestItemToPlayer(const SceneObjectCar* car, float& distance, bool aheadOnly) const;

private:
    std::map<int, SceneObjectCar*> m_owners;
    std::vector<int> m_laps;
    std::vector<int> m_lines;
    std::vector<int> m_segments;
    std::vector<int> m_lanes;
};
