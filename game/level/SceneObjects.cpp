#include "game/level/SceneObjects.h"

#include "game/base/GameConstants.h"
#include "game/collision/CCollisionManager.h"

#include <algorithm>

namespace
{

// Squared distance in double: positions far apart overflow no float.
double sceneObjectDistanceSQ(const travik::core::vector3df& a, const travik::core::vector3df& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The square of a radius attribute, as the integer it is: in 64 bits, since
// a file's radius may be large.
double sceneObjectRadiusSQ(std::int32_t radius)
{
    return static_cast<double>(static_cast<std::int64_t>(radius) * radius);
}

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
    switch (behaviour)
    {
    case ANIM_BHV_IDLE:
        return 4;
    case ANIM_BHV_PICKUP:
        return 5;
    case ANIM_BHV_AFTER:
        return 6;
    default:
        return 3;
    }
}

void SceneObject::SceneObjItemInit(int index)
{
    const std::int32_t link = SceneObjGetAttributeInt(index, 0);
    m_triggerKind = SceneObjGetKind(TOT_TRIGGER_OBJECT);
    std::vector<int> triggers;
    std::vector<CCollisionBody> bodies;
    std::vector<std::int32_t> chances;
    for (int j = 0; m_triggerKind != nullptr && j < m_triggerKind->SceneObjGetCount(); ++j)
    {
        if (m_triggerKind->SceneObjGetAttributeInt(j, 0) != link)
        {
            continue;
        }
        triggers.push_back(j);
        bodies.push_back(BasicTriggerBox::MakeTriggerBody(
            m_triggerKind->SceneObjGetAttributeInt(j, 4), m_triggerKind->SceneObjGetAttributeInt(j, 2),
            m_triggerKind->SceneObjGetPosition(j), m_triggerKind->SceneObjGetRotation(j)));
        chances.push_back(0);
    }
    m_linkedTriggers.push_back(std::move(triggers));
    m_triggerBodies.push_back(std::move(bodies));
    m_chanceBonus.push_back(std::move(chances));
    m_cooldowns.push_back(0);
}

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
        m_cooldowns[i] = std::max(0, m_cooldowns[i] - elapsed);
        return false;
    }
    const std::vector<int>& triggers = m_linkedTriggers[i];
    for (std::size_t k = 0; k < triggers.size(); ++k)
    {
        const int j = triggers[k];
        const std::int32_t radius = m_triggerKind->SceneObjGetAttributeInt(j, 1);
        bool hit = false;
        if (radius != -1)
        {
            hit = sceneObjectRadiusSQ(radius) >
                  sceneObjectDistanceSQ(car->GetPosition(), m_triggerKind->SceneObjGetPosition(j));
        }
        else if (CCollisionBody* body = car->GetCollisionBody())
        {
            const travik::core::vector3df still(0, 0, 0);
            hit = CCollisionManager::TestCollideBodies(m_triggerBodies[i][k], *body, still, still, 0.0f, 0.0f);
        }
        if (!hit)
        {
            continue;
        }
        bool result = true;
        const std::int32_t lapCondition = m_triggerKind->SceneObjGetAttributeInt(j, 7);
        if (car->IsPlayerCar() && lapCondition != -1)
        {
            result = lapCondition == 4 - car->GetCurrentLap();
        }
        const std::int32_t chance = m_triggerKind->SceneObjGetAttributeInt(j, 5);
        std::int32_t& bonus = m_chanceBonus[i][k];
        if (chance > 99)
        {
            bonus = 0;
            return result;
        }
        if (!car->IsPlayerCar())
        {
            return false;
        }
        if (chance + bonus > getRand() % 100)
        {
            bonus = 0;
            return result;
        }
        bonus += m_triggerKind->SceneObjGetAttributeInt(j, 6);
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
    const char* camera = SceneObjGetAttributeString(index, 9);
    const char* clip = SceneObjGetAttributeString(index, 10);
    const char* name = SceneObjGetAttributeString(index, 11);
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
    m_triggerKind = nullptr;
}

// ---------------------------------------------------------------------------
// Animated scenery

float AnimatedSceneObject::SceneObjGetCullingDistance(int index)
{
    return sceneObjectCullingDistance(SceneObjGetAttributeInt(index, 4), 900000000.0f);
}

// ---------------------------------------------------------------------------
// Breakables

int BreakableObject::SceneObjGetAnimIndex(int behaviour)
{
    switch (behaviour)
    {
    case ANIM_BHV_PICKUP:
        return 3;
    case ANIM_BHV_AFTER:
        return 4;
    default:
        return 2;
    }
}

float BreakableObject::SceneObjGetCullingDistance(int index)
{
    return sceneObjectCullingDistance(SceneObjGetAttributeInt(index, 11), DEFAULT_CULLING_DISTANCE);
}

void BreakableObject::SceneObjItemInit(int index)
{
    BaseTriggerBox_Init(SceneObjGetAttributeInt(index, 8), SceneObjGetAttributeInt(index, 10),
                        SceneObjGetPosition(index), SceneObjGetRotation(index), false);
}

bool BreakableObject::SceneObjTestPickup(int /*elapsed*/, int index, sAnimatedObjectItem* item, SceneObjectCar* car)
{
    if (car == nullptr)
    {
        return false;
    }
    const std::int32_t radius = SceneObjGetAttributeInt(index, 7);
    const bool hit = radius != -1
                         ? sceneObjectRadiusSQ(radius) > sceneObjectDistanceSQ(car->GetPosition(), SceneObjGetPosition(index))
                         : BaseTriggerBox_TestBody(index, car);
    if (hit && item != nullptr)
    {
        const char* sound = SceneObjGetAttributeString(index, 5);
        int id = sound != nullptr && *sound != '\0' ? GetRace().GetSoundID(sound) : -1;
        const std::int32_t variants = SceneObjGetAttributeInt(index, 6);
        if (variants > 0 && id != -1)
        {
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
