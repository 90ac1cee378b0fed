/*
 * Decides when a car sets off a scripted prop or a breakable, and what follows. SceneObjItemInit
 * prepares a record's trigger volumes, SceneObjTestPickup then tests one car against them by
 * radius or by collision box, and SceneObjDoResult launches the cut-scene or reports the break
 * through GetRace(). Scripted props keep parallel per-record lists that are filled in step, so
 * their records must be initialised in index order from 0, and SceneObjRelease empties the lists
 * for the next fill. The other methods map a behaviour to its clip attribute and turn culling
 * attributes into squared distances.
 */
#include "game/level/SceneObjects.h"

#include "game/base/GameConstants.h"
#include "game/collision/CCollisionManager.h"

#include <algorithm>

namespace
{

// Squared distance in double: positions far apart overflow no float.
double sceneObjectDistanceSQ(const travik::core::vector3df& a, const travik::core::vector3df& b)
{
    // Widening the first operand makes the subtraction itself run in double, not just the squares.
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The square of a radius attribute, as the integer it is: in 64 bits, since
// a file's radius may be large.
double sceneObjectRadiusSQ(std::int32_t radius)
{
    // The cast widens the product before it is taken: radius 50000 gives 2500000000, more than 32
    // signed bits hold.
    return static_cast<double>(static_cast<std::int64_t>(radius) * radius);
}

// Returns a squared distance, so the fallback must come in squared already. An attribute of 150
// means 15000 units and returns 225000000.
float sceneObjectCullingDistance(std::int32_t hundreds, float fallback)
{
    if (hundreds == -1)
    {
        return fallback;
    }
    const float units = static_cast<float>(hundreds) * 100.0f;
    return units * units;
}

} // namespace

// ---------------------------------------------------------------------------
// Scripted props

int SceneObject::SceneObjGetAnimIndex(int behaviour)
{
    // The four clip attributes stand in a row, and the first serves every behaviour not named
    // here.
    switch (behaviour)
    {
    case ANIM_BHV_IDLE:
        return SCENE_OBJECT_ATTR_ANIMATION + 1;
    case ANIM_BHV_PICKUP:
        return SCENE_OBJECT_ATTR_ANIMATION + 2;
    case ANIM_BHV_AFTER:
        return SCENE_OBJECT_ATTR_ANIMATION + 3;
    default:
        return SCENE_OBJECT_ATTR_ANIMATION;
    }
}

// Appends one entry to each list and never places it by index, so it must run once per record in
// ascending order. A record without matching triggers still gets its empty entries, which keeps
// the later records aligned.
void SceneObject::SceneObjItemInit(int index)
{
    const std::int32_t link = SceneObjGetAttributeInt(index, SCENE_OBJECT_ATTR_LINK);
    m_triggerKind = SceneObjGetKind(TOT_TRIGGER_OBJECT);
    std::vector<int> triggers;
    std::vector<CCollisionBody> bodies;
    std::vector<std::int32_t> chances;
    for (int j = 0; m_triggerKind != nullptr && j < m_triggerKind->SceneObjGetCount(); ++j)
    {
        if (m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_LINK) != link)
        {
            continue;
        }
        triggers.push_back(j);
        // Built even for a trigger that works by radius, so that one position k names the same
        // trigger in all three inner lists.
        bodies.push_back(BasicTriggerBox::MakeTriggerBody(
            m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_BOX_A),
            m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_BOX_B),
            m_triggerKind->SceneObjGetPosition(j), m_triggerKind->SceneObjGetRotation(j)));
        chances.push_back(0);
    }
    m_linkedTriggers.push_back(std::move(triggers));
    m_triggerBodies.push_back(std::move(bodies));
    m_chanceBonus.push_back(std::move(chances));
    m_cooldowns.push_back(0);
}

// The first linked trigger the car touches settles the call, fired or not; the ones after it are
// not looked at.
bool SceneObject::SceneObjTestPickup(int elapsed, int index, sAnimatedObjectItem* /*item*/, SceneObjectCar* car)
{
    if (car == nullptr || index < 0 || static_cast<std::size_t>(index) >= m_cooldowns.size() ||
        m_triggerKind == nullptr)
    {
        return false;
    }
    const auto i = static_cast<std::size_t>(index);
    if (m_cooldowns[i] > 0)
    {
        // The call that brings the wait down to 0 still returns false, and the next one tests
        // again. The wait belongs to the record, so it holds for whichever car is passed in.
        m_cooldowns[i] = std::max(0, m_cooldowns[i] - elapsed);
        return false;
    }
    const std::vector<int>& triggers = m_linkedTriggers[i];
    for (std::size_t k = 0; k < triggers.size(); ++k)
    {
        const int j = triggers[k];
        const std::int32_t radius = m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_RADIUS);
        bool hit = false;
        if (radius != -1)
        {
            hit = sceneObjectRadiusSQ(radius) >
                  sceneObjectDistanceSQ(car->GetPosition(), m_triggerKind->SceneObjGetPosition(j));
        }
        else if (CCollisionBody* body = car->GetCollisionBody())
        {
            // Reached only when the car has a collision body; without one, hit stays false and a
            // box trigger is passed over.
            const travik::core::vector3df still(0, 0, 0);
            hit = CCollisionManager::TestCollideBodies(m_triggerBodies[i][k], *body, still, still, 0.0f, 0.0f);
        }
        if (!hit)
        {
            continue;
        }
        bool result = true;
        const std::int32_t lapCondition = m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_LAP);
        if (car->IsPlayerCar() && lapCondition != -1)
        {
            // A value of 3 asks for lap 1, and 1 asks for lap 3. Other cars skip this condition.
            result = lapCondition == 4 - car->GetCurrentLap();
        }
        const std::int32_t chance = m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_CHANCE);
        std::int32_t& bonus = m_chanceBonus[i][k];
        // From 100 percent up there is no draw, but the lap condition still counts: a player in
        // the wrong lap gets false, without a cooldown.
        if (chance > 99)
        {
            bonus = 0;
            return result;
        }
        // Below 100 percent other cars never fire the prop, and they leave the player's bonus and
        // the wait as they were.
        if (!car->IsPlayerCar())
        {
            return false;
        }
        // With chance 30 and bonus 20, a draw below 50 wins. A win clears the bonus even when the
        // lap condition makes the result false.
        if (chance + bonus > getRand() % 100)
        {
            bonus = 0;
            return result;
        }
        bonus += m_triggerKind->SceneObjGetAttributeInt(j, TRIGGER_ATTR_CHANCE_STEP);
        m_cooldowns[i] = MISS_COOLDOWN;
        return false;
    }
    return false;
}

void SceneObject::SceneObjDoResult(int index, SceneObjectCar* /*car*/)
{
    if (GetRace().GetPageKind() == 1)
    {
        return;
    }
    const char* camera = SceneObjGetAttributeString(index, SCENE_OBJECT_ATTR_CUT_CAMERA);
    const char* clip = SceneObjGetAttributeString(index, SCENE_OBJECT_ATTR_CUT_ANIMATION);
    const char* name = SceneObjGetAttributeString(index, SCENE_OBJECT_ATTR_CUT_NAME);
    // Camera node and clip are both required; the name is passed on as it is, even when null.
    if (camera != nullptr && *camera != '\0' && clip != nullptr && *clip != '\0')
    {
        GetRace().LaunchScriptedCutscene(name, SceneObjGetPosition(index), camera, clip, nullptr);
    }
}

void SceneObject::SceneObjRelease()
{
    BaseSceneObject::SceneObjRelease();
    m_cooldowns.clear();
    m_linkedTriggers.clear();
    m_chanceBonus.clear();
    m_triggerBodies.clear();
    // With the kind forgotten, SceneObjTestPickup returns false until SceneObjItemInit has run
    // again.
    m_triggerKind = nullptr;
}

// ---------------------------------------------------------------------------
// Animated scenery

float AnimatedSceneObject::SceneObjGetCullingDistance(int index)
{
    // The fallback is 30000 units squared, because the helper returns it unchanged.
    return sceneObjectCullingDistance(SceneObjGetAttributeInt(index, ANIMATED_ATTR_CULLING), 900000000.0f);
}

// ---------------------------------------------------------------------------
// Breakables

int BreakableObject::SceneObjGetAnimIndex(int behaviour)
{
    switch (behaviour)
    {
    case ANIM_BHV_PICKUP:
        return BREAKABLE_ATTR_ANIMATION_PICKUP;
    case ANIM_BHV_AFTER:
        return BREAKABLE_ATTR_ANIMATION_AFTER;
    default:
        return BREAKABLE_ATTR_ANIMATION_START;
    }
}

float BreakableObject::SceneObjGetCullingDistance(int index)
{
    return sceneObjectCullingDistance(SceneObjGetAttributeInt(index, BREAKABLE_ATTR_CULLING),
                                      DEFAULT_CULLING_DISTANCE);
}

void BreakableObject::SceneObjItemInit(int index)
{
    BaseTriggerBox_Init(SceneObjGetAttributeInt(index, BREAKABLE_ATTR_BOX_A),
                        SceneObjGetAttributeInt(index, BREAKABLE_ATTR_BOX_B), SceneObjGetPosition(index),
                        SceneObjGetRotation(index), false);
}

bool BreakableObject::SceneObjTestPickup(int /*elapsed*/, int index, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return false;
    }
    const std::int32_t radius = SceneObjGetAttributeInt(index, BREAKABLE_ATTR_RADIUS);
    const bool hit = radius != -1
                         ? sceneObjectRadiusSQ(radius) > sceneObjectDistanceSQ(car->GetPosition(), SceneObjGetPosition(index))
                         : BaseTriggerBox_TestBody(index, car);
    // The sound is chosen only on a hit, and anew each time, so repeated breaks can sound
    // different.
    if (hit && item != nullptr)
    {
        const char* sound = SceneObjGetAttributeString(index, BREAKABLE_ATTR_SOUND);
        int id = sound != nullptr && *sound != '\0' ? GetRace().GetSoundID(sound) : -1;
        const std::int32_t variants = SceneObjGetAttributeInt(index, BREAKABLE_ATTR_SOUND_VARIANTS);
        if (variants > 0 && id != -1)
        {
            // Variants must have consecutive ids: a base id of 40 with 3 variants gives 40, 41 or
            // 42. An id of -1 is left alone, since adding to it would name some other sound.
            id += getRand() % variants;
        }
        item->soundId = id;
    }
    return hit;
}

void BreakableObject::SceneObjDoResult(int index, SceneObjectCar* car)
{
    if (car == nullptr || GetRace().GetPageKind() == 1)
    {
        return;
    }
    // Only the player's breaks are counted, while the turn and the event below happen for every
    // car.
    if (car->GetPlayerIndex() == 0)
    {
        GetRace().AddBrokenObject();
    }
    SceneObjRotateToPlayer(index, car);
    GetRace().FireScriptedEvent(EVENT_BREAK, car->GetPlayerIndex(), 0.0f, 0.0f);
}

void BreakableObject::SceneObjRelease()
{
    BaseTriggerBox_Release();
    BaseSceneObject::SceneObjRelease();
}
