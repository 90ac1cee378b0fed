// The level-object kinds that are props rather than bonuses: scripted props
// fired by linked trigger volumes (11) and those volumes (14), decorative
// animated scenery (13), props whose clip only the race pages set (17), the
// jump camera's markers (19) and breakable props (12).
#pragma once

#include "game/collision/CCollidable.h"
#include "game/level/BaseSceneObject.h"
#include "game/level/TriggerObjects.h"

#include <cstdint>
#include <vector>

// Kind 11. Attributes: 0 trigger link number; 1 pinned; 2 mesh; 3 to 6
// clips; 7 sound; 8 always visible; 9, 10, 11 cut-scene camera node, clip
// and name; 12 sound without position; 13 AI cars ignore it. A car passing
// through a linked trigger (kind 14 records with the same link number)
// fires the prop with the trigger's chance, which grows after each miss of
// the player's; a missed player waits 5000 ms before the next test.
class SceneObject : public BaseSceneObject
{
public:
    static constexpr int MISS_COOLDOWN = 5000;

    int SceneObjGetAttributeMeshFile() override { return SCENE_OBJECT_ATTR_MESH; }
    int SceneObjGetAttributePinnedOnGround() override { return SCENE_OBJECT_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return SCENE_OBJECT_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int behaviour) override;
    bool SceneObjGetAlwaysVisible(int index) override
    {
        return SceneObjGetAttributeBool(index, SCENE_OBJECT_ATTR_ALWAYS_VISIBLE) != 0;
    }
    bool SceneObjUse2DSound(int index) override
    {
        return SceneObjGetAttributeBool(index, SCENE_OBJECT_ATTR_SOUND_2D) != 0;
    }
    bool SceneObjIsAICheckAllowed(int index) override
    {
        return SceneObjGetAttributeBool(index, SCENE_OBJECT_ATTR_AI_IGNORES) == 0;
    }
    void SceneObjItemInit(int index) override;
    bool SceneObjTestPickup(int elapsed, int index, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
    void SceneObjRelease() override;

    // Per record: the trigger records linked to it, their extra chances in
    // percent, and the wait before the next test.
    const std::vector<int>& GetLinkedTriggers(int index) const { return m_linkedTriggers.at(static_cast<std::size_t>(index)); }
    const std::vector<std::int32_t>& GetChanceBonus(int index) const { return m_chanceBonus.at(static_cast<std::size_t>(index)); }
    std::int32_t GetCooldown(int index) const { return m_cooldowns.at(static_cast<std::size_t>(index)); }

private:
    std::vector<std::int32_t> m_cooldowns;
    BaseSceneObject* m_triggerKind = nullptr;
    std::vector<std::vector<int>> m_linkedTriggers;
    std::vector<std::vector<std::int32_t>> m_chanceBonus;
    std::vector<std::vector<CCollisionBody>> m_triggerBodies;
};

// Kind 14, data only. Attributes: 0 link number; 1 radius (-1: the box); 2
// box size B; 4 box size A; 5 chance in percent; 6 chance increment; 7 lap
// condition (fires for the player in lap 4 - value; -1 none); 8 mesh.
class TriggerObject : public BaseSceneObject
{
public:
    int SceneObjGetAttributeMeshFile() override { return TRIGGER_ATTR_MESH; }
};

// Kind 13. Attributes: 0 pinned; 1 mesh; 2 the clip of every behaviour; 3
// culling group; 4 culling distance in hundreds (-1: 30000 units); 5 shown
// during the race intro.
class AnimatedSceneObject : public BaseSceneObject
{
public:
    int SceneObjGetAttributeMeshFile() override { return ANIMATED_ATTR_MESH; }
    int SceneObjGetAttributePinnedOnGround() override { return ANIMATED_ATTR_PINNED; }
    int SceneObjGetAnimIndex(int) override { return ANIMATED_ATTR_ANIMATION; }
    float SceneObjGetCullingDistance(int index) override;
    bool SceneObjTypeUsesCullingGroups() override { return true; }
    int SceneObjGetCullingGroupID(int index) override
    {
        return SceneObjGetAttributeInt(index, ANIMATED_ATTR_CULLING_GROUP);
    }
    bool SceneObjDisplayInIntro(int index) override
    {
        return SceneObjGetAttributeBool(index, ANIMATED_ATTR_IN_INTRO) != 0;
    }
};

// Kind 17. Attributes: 0 mesh; 1 pinned; 3 the clip of behaviours 0, 1 and
// 3; 4 the clip of behaviour 2. Its items stay in the start state; the race
// pages change their clip (idle when the race-start page opens, pick-up when
// the countdown ends).
class ControllableAnimatedSceneObject : public BaseSceneObject
{
public:
    int SceneObjGetAttributeMeshFile() override { return CONTROLLABLE_ATTR_MESH; }
    int SceneObjGetAttributePinnedOnGround() override { return CONTROLLABLE_ATTR_PINNED; }
    int SceneObjGetAnimIndex(int behaviour) override
    {
        return behaviour == ANIM_BHV_PICKUP ? CONTROLLABLE_ATTR_ANIMATION_PICKUP
                                            : CONTROLLABLE_ATTR_ANIMATION;
    }
    bool SceneObjItemUpdate(int, int, sAnimatedObjectItem*, SceneObjectCar*) override { return false; }
};

// Kind 19, data only. Attributes: 0 mesh; 1 the id jump camera triggers
// look for.
class JumpCamPosition : public BaseSceneObject
{
public:
    int SceneObjGetAttributeMeshFile() override { return JUMP_POSITION_ATTR_MESH; }
};

// Kind 12. Attributes: 0 pinned; 1 mesh; 2 start and idle clip; 3 breaking
// clip; 4 broken clip; 5 sound; 6 number of sound variants; 7 pick-up
// radius (-1: the trigger box); 8, 10 box sizes A and B; 11 culling
// distance in hundreds (-1: 15000 units). Broken by any car; the player's
// breaks are counted; the breaking plays towards the car.
class BreakableObject : public BaseSceneObject, public BasicTriggerBox
{
public:
    static constexpr int EVENT_BREAK = 18;

    int SceneObjGetAttributeMeshFile() override { return BREAKABLE_ATTR_MESH; }
    int SceneObjGetAttributePinnedOnGround() override { return BREAKABLE_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return BREAKABLE_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int behaviour) override;
    float SceneObjGetRadius(int index) override
    {
        return static_cast<float>(SceneObjGetAttributeInt(index, BREAKABLE_ATTR_RADIUS));
    }
    float SceneObjGetCullingDistance(int index) override;
    void SceneObjItemInit(int index) override;
    bool SceneObjTestPickup(int elapsed, int index, sAnimatedObjectItem* item, SceneObjectCar* car) override;
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
    void SceneObjRelease() override;
};
