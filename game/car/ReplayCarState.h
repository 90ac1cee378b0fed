// One recorded state of a car in a replay: where it was at a replay time,
// how it was turned and how fast it went, and for the player's car its
// power-up state with the power-up effect it showed.
#pragma once

#include "engine/core/math/vector3d.h"

struct ReplayCarState
{
    // Replay time of the record, ms.
    int m_time = 0;
    travik::core::vector3df m_position{0, 0, 0};
    // Pitch, yaw and roll in radians, as the physics part keeps them.
    travik::core::vector3df m_rotation{0, 0, 0};
    // km/h.
    float m_speed = 0;
    // Bit 0: the player's car is invincible against other cars.
    int m_poweredUp = 0;
    // The power-up effect shown: its effect node index and its id.
    int m_effectIndex = 0;
    int m_effectId = -1;
};
