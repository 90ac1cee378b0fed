// The car's control, in its first form: what the driving model reads of it
// (the steering and throttle kinds of the settings, the pad input word and
// the largest steering angle the control asks for). The full control (tilt,
// wheel and button steering, pedals, gearbox) comes with the race's input.
#pragma once

#include <cstdint>

class LogicCar;

struct CarControlSettings
{
    // 0 buttons, 1 tilt, 2 on-screen wheel.
    std::int32_t m_steeringControl = 1;
    // 0 pedals, 2 automatic accelerator.
    std::int32_t m_throttleControl = 2;
};

class CarControl
{
public:
    explicit CarControl(LogicCar* car) : m_car(car) {}

    // The largest steering angle the control asks for, radians.
    float GetMaxSteeringAngle(int) const { return m_maxSteeringAngle; }

    LogicCar* m_car;
    // 1 accelerate, 2 brake, 4 steer left, 8 steer right, 0x20 reverse.
    std::uint32_t m_controlFlags = 0;
    CarControlSettings m_settings;
    float m_maxSteeringAngle = 0.5235988f;
};
