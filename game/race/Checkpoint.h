// The checkpoints of a track (level-object kinds 8 and 9). Up to three
// checkpoint orders per lap, 1 to 3 in driving order. The Checkpoint kind
// watches every car pass them and turns the passes into the race's time
// messages: split times against the cars just ahead and just behind, the
// gap between the two cars of a duel, and in a time attack the margin to
// the checkpoint times and the deadline for the next checkpoint. The
// elimination kind only shows and hides its items.
#pragma once

#include "game/level/BaseSceneObject.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class SceneObjectManager;

// The race's time messages that the checkpoints write and the HUD shows.
struct CheckpointMessages
{
    int m_duelGap = 0; // ms; negative when the player leads
    bool m_newGap = false;
    int m_timeAttackMargin = 0; // ms; negative when ahead of the time
    bool m_timeAttackMessage = false;
    int m_timeAttackDeadline = 0; // race time, ms
    std::string m_aheadTime;
    std::string m_aheadName;
    int m_aheadRank = 0;
    std::string m_behindTime;
    int m_behindRank = 0;
    std::string m_behindName;
};

// What the checkpoints read of the race beyond what every level object
// does: cars are known by their index (0 the local player).
class CheckpointRace : public SceneObjectRace
{
public:
    virtual bool HasTrackScene() const { return false; }
    virtual int GetRaceLaps() const { return 0; }
    virtual bool IsCareerEvent() const { return false; }
    // The race's checkpoint times in whole seconds.
    virtual const std::vector<int>& GetCheckpointTimes() const;
    virtual int GetGameTime() const { return 0; }
    // The local player car's race chronometer, ms.
    virtual int GetPlayerRaceTime() const { return 0; }
    virtual int GetCarLap(int /*car*/) const { return 0; }
    virtual int GetCarRank(int /*car*/) const { return 0; }
    // The race time at which the car started its current lap, ms.
    virtual int GetCarLapMark(int /*car*/) const { return 0; }
    virtual std::string GetCarRankText(int car) const { return std::to_string(GetCarRank(car)); }
    virtual std::string GetCarName(int /*car*/) const { return {}; }
    virtual CheckpointMessages& GetCheckpointMessages() { return m_messages; }

    CheckpointMessages m_messages;
};

class Checkpoint : public BaseSceneObject
{
public:
    static constexpr int ORDER_COUNT = 3;
    static constexpr int SPLIT_CARS = 6;
    static constexpr int ATTRIBUTE_ORDER = 9;
    static constexpr int NAME_LENGTH = 13;

    struct DuelEntry
    {
        int m_first = -1; // car index, -1 none
        int m_second = -1;
        int m_firstTime = 0; // game time, ms
    };
    struct SplitEntry
    {
        int m_cars[SPLIT_CARS] = {-1, -1, -1, -1, -1, -1};
        int m_count = 0;
        int m_otherTime = 0; // race time of the latest other car to pass
        int m_otherRank = 0;
        bool m_behindGiven = false;
        int m_playerTime = -1;
        bool m_playerPassed = false;
    };
    struct LapRecord
    {
        int m_lap = 0;
        DuelEntry m_duel[ORDER_COUNT];
        SplitEntry m_split[ORDER_COUNT];
    };

    explicit Checkpoint(CheckpointRace* race = nullptr);
    Checkpoint(std::vector<std::unique_ptr<TrackObject>> records, CheckpointRace* race);
    ~Checkpoint() override;

    void SetCheckpointRace(CheckpointRace* race);
    CheckpointRace& GetCheckpointRace() const { return *m_checkpointRace; }

    int SceneObjGetAttributeMeshFile() override { return BONUS_ATTR_MESH; }
    int SceneObjGetAttributeValue() override { return BONUS_ATTR_AMOUNT; }
    int SceneObjGetAttributeRespawnTime() override { return BONUS_ATTR_RESPAWN; }
    int SceneObjGetAttributePinnedOnGround() override { return BONUS_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return CHECKPOINT_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int behaviour) override;
    float SceneObjGetRadius(int) override { return -1.0f; }
    void SceneObjReset() override;
    float SceneObjGetCullingDistance(int) override { return 900000000.0f; }
    bool SceneObjAlwaysTestPickup(int kindCode) override;
    void SceneObjDidCollide(int index, SceneObjectCar* car) override;
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
    bool SceneObjTestPickup(int elapsed, int index, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    void SceneObjRelease() override;

    void SceneObjDidCollide_Generic(int index, const SceneObjectCar* car);
    void SceneObjDidCollide_Duel(int index, const SceneObjectCar* car);
    void SceneObjDoResult_TimeAttack(int index, SceneObjectCar* car);
    void SceneObjDoResult_Duel(int index, SceneObjectCar* car);

    // By item index; an index outside the items throws std::out_of_range.
    void Hide(int index);
    void Unhide(int index);
    void Respawn(int index);
    void HideAll();
    void RespawnAll();
    // The first item of that order; nothing when none has it.
    void HideByOrder(int order);
    void UnhideByOrder(int order);

    // The order attribute of an item (1 to 3 in a well-made track).
    int GetOrder(int index) const { return SceneObjGetAttributeInt(index, ATTRIBUTE_ORDER); }
    const std::vector<LapRecord>& GetLapRecords() const { return m_laps; }
    int GetLastPassedOrder() const { return m_lastPassedOrder; }
    int GetExpectedOrder(int car) const;

private:
    sAnimatedObjectItem& item(int index);
    // The record and entry for a car's lap and an order, or null.
    LapRecord* lapRecord(int lap);

    std::vector<LapRecord> m_laps;
    std::map<int, int> m_expectedOrder;
    int m_lastPassedOrder = 0;
    // Per car, the checkpoints passed in this race (career time attack).
    std::map<int, int> m_passedCount;
    CheckpointRace* m_checkpointRace;
};

class EliminationCheckPoint : public BaseSceneObject
{
public:
    EliminationCheckPoint() = default;
    explicit EliminationCheckPoint(std::vector<std::unique_ptr<TrackObject>> records)
        : BaseSceneObject(std::move(records))
    {
    }

    int SceneObjGetAttributeMeshFile() override { return BONUS_ATTR_MESH; }
    int SceneObjGetAttributeValue() override { return BONUS_ATTR_AMOUNT; }
    int SceneObjGetAttributeRespawnTime() override { return BONUS_ATTR_RESPAWN; }
    int SceneObjGetAttributePinnedOnGround() override { return BONUS_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return ELIMINATION_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int) override { return -1; }
    float SceneObjGetRadius(int index) override
    {
        return static_cast<float>(SceneObjGetAttributeInt(index, ELIMINATION_ATTR_RADIUS));
    }
    float SceneObjGetCullingDistance(int) override { return 900000000.0f; }
    void SceneObjDoResult(int, SceneObjectCar*) override {}

    // Every item back to state 0 and shown.
    void Respawn();
    // Clears every item's update-skip flag.
    void ForceUpdate();
};

// Puts the two checkpoint kinds into the level objects, in place of the
// base behaviour, before the level file's records are added.
void InstallCheckpointKinds(SceneObjectManager& manager, CheckpointRace* race);
