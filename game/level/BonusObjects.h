// Bonus pick-ups placed on the road, kind codes 1 to 7. They share one
// configuration: attribute 0 the amount, 1 pinned on the ground, 2 the
// respawn wait in ms (-1 never), 3 the mesh file, 4 to 7 the start, idle,
// pick-up and after-pick-up clips, 8 the pick-up sound. A pinned item is
// taken within 360 units, any other within 160; items stay visible up to
// 30000 units away.
#pragma once

#include "game/level/BaseSceneObject.h"

class BonusObject : public BaseSceneObject
{
public:
    // Squared: 30000 units.
    static constexpr float BONUS_CULLING_DISTANCE = 900000000.0f;
    // The full nitro gauge.
    static constexpr float NITRO_MAX = 96.0f;
    static constexpr float CASH_MAX = 100.0f;

    int SceneObjGetAttributeMeshFile() override { return BONUS_ATTR_MESH; }
    int SceneObjGetAttributeValue() override { return BONUS_ATTR_AMOUNT; }
    int SceneObjGetAttributeRespawnTime() override { return BONUS_ATTR_RESPAWN; }
    int SceneObjGetAttributePinnedOnGround() override { return BONUS_ATTR_PINNED; }
    int SceneObjGetAttributeSoundPickup() override { return BONUS_ATTR_SOUND; }
    int SceneObjGetAnimIndex(int behaviour) override;
    float SceneObjGetRadius(int index) override;
    float SceneObjGetCullingDistance(int) override { return BONUS_CULLING_DISTANCE; }

protected:
    // Adds to the car's nitro, kept within 0 to 96.
    static void addNitro(SceneObjectCar* car, float amount);
};

// Nitro: the amount (attribute 0) goes into the nitro gauge; an active
// sponsor's nitro bonus is paid through scripted event 27; the trophies
// count the pick-up.
class BonusNitro : public BonusObject
{
public:
    int SceneObjGetAttributeValue() override { return -1; }
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};

class NitroAcademyBlue : public BonusNitro
{
};

class NitroAcademyGold : public BonusNitro
{
};

// Power: the amount in km/h (attribute 0) goes onto the car's forward
// velocity, with the start boost's 2500 ms timer and state flag.
class BonusPower : public BonusObject
{
public:
    static constexpr int BOOST_TIME = 2500;
    static constexpr std::uint32_t BOOST_FLAG = 0x400000;

    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};

// Cash: the amount goes into the cash gauge (0 to 100, negative amounts
// lower it), scripted event 26 credits it, and the player's collected-cash
// total takes it.
class BonusCash : public BonusObject
{
public:
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};

// EMP: only the car's power-up hook (flag 2), which the cars leave empty;
// the item still runs its cycle and sound.
class BonusEMP : public BonusObject
{
public:
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};

// Rage: three more nitro, whatever the item holds.
class BonusRage : public BonusObject
{
public:
    void SceneObjDoResult(int index, SceneObjectCar* car) override;
};
