/*
 * Applies the effect of a picked-up bonus to the car that took it, and gives the base class the
 * clip position and pick-up radius for an item. Nitro, cash and power read their amount from the
 * item's record; rage and EMP use fixed values. With a null car, no effect changes anything.
 * Race-wide results go through GetRace().
 */
#include "game/level/BonusObjects.h"

#include <algorithm>

namespace
{

constexpr int SPONSOR_BONUS_NITRO = 6;
constexpr int EVENT_CASH = 26;
constexpr int EVENT_SPONSOR_NITRO = 27;

} // namespace

int BonusObject::SceneObjGetAnimIndex(int behaviour)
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
        // The start behaviour and any unknown code share the first clip position.
        return BONUS_ATTR_ANIMATION;
    }
}

float BonusObject::SceneObjGetRadius(int index)
{
    // A missing pinned attribute reads as 0 and so gets the smaller radius.
    return SceneObjGetAttributeBool(index, SceneObjGetAttributePinnedOnGround()) != 0 ? 360.0f : 160.0f;
}

void BonusObject::addNitro(SceneObjectCar* car, float amount)
{
    car->SetNitro(std::clamp(car->GetNitro() + amount, 0.0f, NITRO_MAX));
}

void BonusNitro::SceneObjDoResult(int index, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return;
    }
    SceneObjRotateToPlayer(index, car);
    // Reads the position directly because SceneObjGetAttributeValue() is -1 for this kind, which
    // would give an amount of -1.
    addNitro(car, static_cast<float>(SceneObjGetAttributeInt(index, BONUS_ATTR_AMOUNT)));
    const int sponsorBonus = GetRace().GetSponsorBonus(SPONSOR_BONUS_NITRO);
    if (sponsorBonus != 0)
    {
        GetRace().FireScriptedEvent(EVENT_SPONSOR_NITRO, 0, 0.0f, static_cast<float>(sponsorBonus));
    }
    GetRace().AddNitroPickup();
}

void BonusCash::SceneObjDoResult(int index, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return;
    }
    SceneObjRotateToPlayer(index, car);
    const float value = static_cast<float>(SceneObjGetAttributeInt(index, SceneObjGetAttributeValue()));
    car->SetCashGauge(std::clamp(car->GetCashGauge() + value, 0.0f, CASH_MAX));
    // The event and the total take the unclamped value: a gauge at 95 given 10 stops at 100, yet
    // both receive 10.
    GetRace().FireScriptedEvent(EVENT_CASH, 0, 0.0f, value);
    GetRace().AddCollectedCash(0, value);
}

void BonusRage::SceneObjDoResult(int /*index*/, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return;
    }
    car->SetPowerUp(1);
    addNitro(car, 3.0f);
}

void BonusPower::SceneObjDoResult(int index, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return;
    }
    // The factor is 1/3.6, km/h to m/s: 36 adds about 10.
    car->AddForwardVelocity(static_cast<float>(SceneObjGetAttributeInt(index, BONUS_ATTR_AMOUNT)) *
                            0.2777778f);
    car->SetBoostTimer(BOOST_TIME);
    car->AddStateFlags(BOOST_FLAG);
}

void BonusEMP::SceneObjDoResult(int /*index*/, SceneObjectCar* car)
{
    if (car != nullptr)
    {
        car->SetPowerUp(2);
    }
}
