// The race car's AI part of the frame.
#include "game/car/RaceCar.h"

void RaceCar::AIPreUpdate(int dt)
{
    if (m_controlType != CONTROL_TYPE_AI || (m_collisionFlags & COLLISION_CRASH_MODE) != 0)
        return;
    m_ai.AIUpdate(dt);
}
