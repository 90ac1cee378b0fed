/*
 * Turns trigger sizes and placements into oriented collision boxes, tests cars against them, and
 * decides when a jump item cuts the race to the jump page. Boxes are appended by each init call
 * and later found by that order, so the calls must follow item order. The jump result passes
 * through its gates in turn (kind of race, chance, speed) before it touches the race's camera and
 * menu.
 */
#include "game/level/TriggerObjects.h"

#include "game/base/GameConstants.h"
#include "game/collision/PhysicObject.h"
#include "game/collision/CCollisionManager.h"

#include <stdexcept>

CCollisionBody BasicTriggerBox::MakeTriggerBody(int sizeA, int sizeB, const travik::core::vector3df& position,
                                                const travik::core::vector3df& rotationDegrees)
{
    // Only negative sizes become 10; a size of 0 stays 0.
    const float a = static_cast<float>(sizeA < 0 ? 10 : sizeA);
    const float b = static_cast<float>(sizeB < 0 ? 10 : sizeB);
    // A temporary physics object set on the floor; the box follows it.
    PhysicObject placement;
    // The factor also flips the sign: 90 degrees becomes about -1.5708 radians.
    const float toRadians = 3.14159265358979323846f * (-1.0f / 180.0f);
    placement.PhysicSetup(position, rotationDegrees * toRadians, true, true);
    const travik::core::vector3df forward = placement.GetLocalToWorldVec(travik::core::vector3df(0, 0, -1));
    const travik::core::vector3df side = placement.GetLocalToWorldVec(travik::core::vector3df(1, 0, 0));
    // Read back from the placed object, not from the argument, because the setup may have moved
    // it; x and z are negated for the collision world.
    const travik::core::vector3df centre(-placement.m_position.x, placement.m_position.y, -placement.m_position.z);
    CCollisionBody body;
    // Half sizes, length first: sizes 4 and -1 give 5 and 2.
    body.SetBox(centre, forward, side, b / 2.0f, a / 2.0f);
    return body;
}

// No debug cube: the scene helpers draw no debug shapes, and no trigger asks
// for one.
void BasicTriggerBox::BaseTriggerBox_Init(int sizeA, int sizeB, const travik::core::vector3df& position,
                                          const travik::core::vector3df& rotationDegrees, bool /*debugDisplay*/)
{
    m_boxes.push_back(MakeTriggerBody(sizeA, sizeB, position, rotationDegrees));
}

bool BasicTriggerBox::BaseTriggerBox_TestBody(int index, SceneObjectCar* car)
{
    // Checked before the car, so a bad index throws even for a null car.
    if (index < 0 || static_cast<std::size_t>(index) >= m_boxes.size())
    {
        throw std::out_of_range("trigger box index");
    }
    CCollisionBody* body = car != nullptr ? car->GetCollisionBody() : nullptr;
    if (body == nullptr)
    {
        return false;
    }
    const travik::core::vector3df still(0, 0, 0);
    return CCollisionManager::TestCollideBodies(m_boxes[static_cast<std::size_t>(index)], *body, still, still, 0.0f,
                                                0.0f);
}

float JumpCamTrigger::SceneObjGetRadius(int index)
{
    return static_cast<float>(SceneObjGetAttributeInt(index, JUMP_TRIGGER_ATTR_RADIUS));
}

void JumpCamTrigger::SceneObjDoResult(int index, SceneObjectCar* car)
{
    SceneObjectRace& race = GetRace();
    if (car == nullptr || race.IsOnlineGame() || race.IsWeeklyChallenge())
    {
        return;
    }
    // This draw is discarded, but it still advances the random sequence.
    getRand();
    if (getRand() % 100 > 14)
    {
        return;
    }
    if (car->GetCurrentSpeed() <
        static_cast<float>(SceneObjGetAttributeInt(index, JUMP_TRIGGER_ATTR_MIN_SPEED)))
    {
        return;
    }
    const int id = SceneObjGetAttributeInt(index, JUMP_TRIGGER_ATTR_POSITION);
    if (id != -1)
    {
        if (const BaseSceneObject* markers = SceneObjGetKind(TOT_JUMP_CAM_POSITION))
        {
            for (int i = 0; i < markers->SceneObjGetCount(); ++i)
            {
                // No break after a match, so the last marker with the id wins.
                if (markers->SceneObjGetAttributeInt(i, JUMP_POSITION_ATTR_NUMBER) == id)
                {
                    race.SetJumpCameraPosition(markers->SceneObjGetPosition(i));
                }
            }
        }
    }
    // Reached also when no marker matched; the camera position is then left alone.
    race.SetCurrentMenu(JUMP_MENU, false);
}
