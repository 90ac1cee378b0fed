#include "game/car/CarControl.h"

#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/camera/Camera.h"
#include "game/car/LogicCar.h"
#include "game/career/PlayerProfile.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kControlPi = 3.1415927f;
constexpr float kTiltDeadZone = 0.034906585f;  // 2 degrees
constexpr float kDriftDeadZone = 0.05235988f;  // 3 degrees
// The most forward gears the shift tables hold.
constexpr int kMaxShiftGears = 7;

float signPlus(float v)
{
    return v >= 0.0f ? 1.0f : -1.0f;
}

int forwardGears(const PhysicCar& car)
{
    return std::clamp(static_cast<int>(car.m_rawAttributes[CAR_ATTR_GEAR_COUNT]), 1, kMaxShiftGears);
}
} // namespace

CarControlSettings CarControl::s_options;
void (*CarControl::s_readOptionValues)(CarControlSettings&) = nullptr;

CarControl::CarControl(LogicCar* car) : m_car(car)
{
    Setup();
    InitCarControlSettings(m_settings);
}

void CarControl::InitCarControlSettings(CarControlSettings& s)
{
    s = s_options;
    if (s_readOptionValues != nullptr)
        s_readOptionValues(s);
    int type = 0;
    if (Game::s_pInstance != nullptr)
        if (const PlayerProfile* profile = Game::s_pInstance->GetCurrentProfile())
            type = profile->GetControlTypeUsed();
    if (type < 0 || type > 3)
        type = 0;
    s.m_steeringControl = CAR_CONTROLS_TYPE[type][0];
    s.m_throttleControl = CAR_CONTROLS_TYPE[type][1];
}

void CarControl::UpdateCarControlSettings()
{
    InitCarControlSettings(m_settings);
    m_needCstRecalculation = 1;
}

void CarControl::SetCarControlSettings(const CarControlSettings& s)
{
    m_settings = s;
    m_netInput = NetCarInput();
}

void CarControl::Setup()
{
    if (m_car == nullptr)
        return;
    const PhysicCar& car = *m_car;
    // The tables hold seven forward gears; a pack asking for more keeps seven.
    const int n = forwardGears(car);
    const float e = static_cast<float>(car.m_rawAttributes[CAR_ATTR_SHIFT_RPM]);
    for (int i = 0; i <= n - 2; ++i)
    {
        NewUpShiftRPM(i);
        const float below = car.m_attributes[CAR_ATTR_GEAR_RATIO + 1 + i];
        const float x = below != 0.0f ? e * car.m_attributes[CAR_ATTR_GEAR_RATIO + 2 + i] / below : 0.0f;
        m_downShiftRpm[i] = x - 1000.0f > 2000.0f ? static_cast<int>(x - 1000.0f) : 2000;
        m_downShiftRpmBraking[i] = x - 50.0f > 2000.0f ? static_cast<int>(x - 50.0f) : 2000;
    }
    NewUpShiftRPM(n - 1);
}

void CarControl::NewUpShiftRPM(int gear)
{
    if (m_car == nullptr || gear < 0 || gear >= 8)
        return;
    getRand(); // decides a sign that is never used
    const int r = getRand();
    m_upShiftRpm[gear] = m_car->m_rawAttributes[CAR_ATTR_SHIFT_RPM] - 20 * gear - r % 101;
}

bool CarControl::isLocalPlayerControl() const
{
    return m_car->m_controlType == CONTROL_TYPE_PLAYER;
}

bool CarControl::inDriftAsPlayer() const
{
    return (m_car->m_flags & PhysicCar::FLAG_DRIFT) != 0 && isLocalPlayerControl();
}

void CarControl::UpdateCarControl(int dt)
{
    if (m_car == nullptr)
        return;
    LogicCar& car = *m_car;
    if (m_gearTimer > 0)
        m_gearTimer -= dt;
    const int type = car.m_controlType;
    const bool manual = type == 0 || type == 2 || type == 3;
    if (manual)
    {
        UpdateAccelValues(dt);
        SetManualInputFlags();
        if ((car.m_flags & PhysicCar::FLAG_REVERSE) != 0 && car.m_wheelSpeed < -0.5f)
        {
            m_controlFlags |= FLAG_REVERSE;
            car.ReverseThrottleAndBreak();
        }
    }
    else
    {
        // Backing out of a blocked position.
        if (m_stuckState == 1 && m_stuckTimer > 0)
        {
            m_stuckTimer -= dt;
        }
        else
        {
            m_stuckState = 0;
            if ((car.m_previousCollisionFlags & PhysicCar::COLLISION_WALL_IMPACT) != 0)
            {
                if (std::fabs(car.m_wallAngleB) <= 0.87266463f)
                {
                    m_stuckTime += dt;
                    if (m_stuckTime >= 1000)
                    {
                        m_stuckState = 1;
                        m_stuckTimer = 1200;
                    }
                }
            }
            else
            {
                m_stuckTime = 0;
            }
        }
        if (m_stuckState == 1)
            car.m_gear = 0;
        if (car.m_gear == 0)
        {
            const float speed = car.GetCurrentSpeed(false);
            if (m_stuckState == 1)
            {
                m_controlFlags = FLAG_ACCELERATE | FLAG_REVERSE;
                car.SetCurrentThrottle(speed < 0.0f ? (speed + 75.0f) * 100.0f / 75.0f
                                                    : (75.0f - speed) * 100.0f / 75.0f);
            }
            else
            {
                m_controlFlags = FLAG_BRAKE | FLAG_REVERSE;
                car.SetCurrentBrake(100);
                if (speed <= 0.0f)
                {
                    car.m_gear = 1;
                    car.m_flags &= ~PhysicCar::FLAG_REVERSE;
                    m_controlFlags = FLAG_ACCELERATE;
                }
            }
        }
    }
    if (m_inputAllowed == 0)
        m_controlFlags = 0;

    const bool soft = (m_controlFlags & FLAG_SOFT) != 0;
    const int throttleKind = m_settings.m_throttleControl;
    const float fdt = static_cast<float>(dt);
    if (throttleKind == 0 || throttleKind == 2)
    {
        const float rate = (m_controlFlags & FLAG_BRAKE) != 0 ? (soft ? 0.15f : 0.45f) : -0.45f;
        car.SetCurrentBrake(car.m_brake + fdt * rate);
    }
    else if (throttleKind == 1 && (m_controlFlags & FLAG_BRAKE) != 0)
    {
        car.SetCurrentBrake(m_tiltThrottle);
    }

    if (car.m_shiftTimer != 0)
    {
        car.SetCurrentThrottle(car.m_throttle - fdt * 0.01f);
    }
    else if (throttleKind == 0 || throttleKind == 2)
    {
        const float rate = (m_controlFlags & FLAG_ACCELERATE) != 0 ? (soft ? 0.05f : 0.15f) : -0.3f;
        car.SetCurrentThrottle(car.m_throttle + fdt * rate);
    }
    else if (throttleKind == 1 && (m_controlFlags & FLAG_ACCELERATE) != 0)
    {
        car.SetCurrentThrottle(m_tiltThrottle);
        car.SetCurrentBrake(0);
    }

    UpdateSteering(dt);
    if (!(manual && m_settings.m_gearShift == 1))
        UpdateGearAuto();

    if (manual && ((m_controlFlags & FLAG_REVERSE) != 0 ||
                   (car.m_reverseRequest != 0 && (m_controlFlags & FLAG_BRAKE) != 0)))
    {
        const std::uint32_t pedals = m_controlFlags & (FLAG_ACCELERATE | FLAG_BRAKE);
        m_controlFlags = (m_controlFlags & ~(FLAG_ACCELERATE | FLAG_BRAKE)) | FLAG_REVERSE;
        if ((pedals & FLAG_ACCELERATE) != 0)
            m_controlFlags |= FLAG_BRAKE;
        if ((pedals & FLAG_BRAKE) != 0)
            m_controlFlags |= FLAG_ACCELERATE;
        car.ReverseThrottleAndBreak();
    }
    else
    {
        car.m_maxThrottle = GetTractionControl(car.m_maxThrottle);
    }
    car.m_inputFlags = m_controlFlags;
    m_controlFlags &= ~FLAG_SOFT;
}

void CarControl::UpdateAccelValues(int)
{
    CarRaceWorld& world = m_car->World();
    if (m_settings.m_steeringControl != 1 || world.IsPaused())
        return;
    const float range = (100.0f - m_settings.m_throttleSensitivity) * 0.13962635f / 100.0f + 0.05235988f;
    travik::core::vector3df sensor;
    if (isLocalPlayerControl())
        sensor = world.UsesGyroscope() ? world.GetGyroscope() : world.GetAccelerometer();
    if (world.IsOnlineRace())
    {
        if (isLocalPlayerControl())
        {
            m_netInput.m_sensor[0] = sensor.x;
            m_netInput.m_sensor[1] = sensor.y;
            m_netInput.m_sensor[2] = sensor.z;
        }
        else
        {
            sensor = {m_netInput.m_sensor[0], m_netInput.m_sensor[1], m_netInput.m_sensor[2]};
        }
    }
    const float s[3] = {sensor.x, sensor.y, sensor.z};
    for (int i = 0; i < 3; ++i)
        m_filteredAccel[i] = 0.6f * m_filteredAccel[i] + 0.4f * s[i];
    const float x = m_filteredAccel[0], y = m_filteredAccel[1], z = m_filteredAccel[2];
    m_tiltAngle = kControlPi * m_settings.m_throttleCalibration / -180.0f - std::atan2(z, std::sqrt(x * x + y * y));
    m_tiltThrottle = std::min(m_tiltAngle * -100.0f / range, 100.0f);
}

bool CarControl::IsGamePadDown(std::uint32_t mask, int) const
{
    if (!isLocalPlayerControl())
        return (mask & m_netInput.m_actionFlags) != 0;
    const CarRaceWorld& world = m_car->World();
    if (world.IsOnlineRace() && world.IsPaused())
        return false;
    return world.IsGamePadButtonActive(mask);
}

void CarControl::SetManualInputFlags()
{
    m_controlFlags = 0;
    const bool onScreen = m_car->World().OnScreenAccelerator();
    switch (m_settings.m_throttleControl)
    {
    case 1:
        if (m_tiltAngle < -kTiltDeadZone)
            m_controlFlags |= FLAG_BRAKE;
        if (m_tiltAngle > kTiltDeadZone || onScreen)
            m_controlFlags |= FLAG_ACCELERATE;
        break;
    case 2: {
        const bool brake = IsGamePadDown(2, 0);
        if (brake)
            m_controlFlags |= FLAG_BRAKE;
        if (IsGamePadDown(1, 0) || !brake || onScreen)
            m_controlFlags |= FLAG_ACCELERATE;
        break;
    }
    case 0:
        if (IsGamePadDown(2, 0))
            m_controlFlags |= FLAG_BRAKE;
        if (IsGamePadDown(1, 0) || onScreen)
            m_controlFlags |= FLAG_ACCELERATE;
        break;
    default:
        if (onScreen)
            m_controlFlags |= FLAG_ACCELERATE;
        break;
    }
    if (IsGamePadDown(4, 0))
        m_controlFlags |= FLAG_LEFT;
    if (IsGamePadDown(8, 0))
        m_controlFlags |= FLAG_RIGHT;
}

void CarControl::UpdateSteering(int dt)
{
    LogicCar& car = *m_car;
    const int type = car.m_controlType;
    const float m = car.GetMaxSteeringAngle();
    float angle = 0;
    if (type == 0 || type == 2 || type == 6)
    {
        const float w = CalculateWheelAngle(dt);
        const float r = m != 0.0f ? std::fabs(w - HALF_PI) / m : 0.0f;
        if (car.m_wheelPosition < HALF_PI)
            angle = -r * m;
        else if (car.m_wheelPosition > HALF_PI)
            angle = r * m;
    }
    else if (type == 1 || type == 3)
    {
        angle = car.m_gear == 0 ? car.m_aiSteeringAngle : -car.m_aiSteeringAngle;
    }
    else
    {
        return;
    }
    if (std::fabs(car.m_impactSpin) > 0.001f)
        angle += car.m_impactSpin;
    car.SetSteeringAngle(std::clamp(angle, -m, m));
}

float CarControl::CalculateWheelAngle(int dt)
{
    switch (m_settings.m_steeringControl)
    {
    case 1:
        return UpdateSteeringAccelerometer();
    case 2:
        return UpdateSteeringOnscreenWheel();
    default:
        return UpdateSteeringOnscreenButtons(dt);
    }
}

float CarControl::commonEnding()
{
    LogicCar& car = *m_car;
    const float a = GetMaxSteeringAngle(0);
    const float m = car.GetMaxSteeringAngle();
    car.m_wheelPosition = std::clamp(car.m_wheelPosition, HALF_PI - m, HALF_PI + m);
    if (m == 0.0f)
        return HALF_PI;
    return a * (car.m_wheelPosition - HALF_PI) / m + HALF_PI;
}

void CarControl::trackWheel(float v)
{
    float& wheel = m_car->m_wheelPosition;
    if (std::fabs(v - m_lastWheelTarget) > HALF_PI)
    {
        m_lastWheelTarget += signPlus(v - m_lastWheelTarget) * HALF_PI;
        wheel -= signPlus(v - m_lastWheelTarget) * HALF_PI;
    }
    else if (v != m_lastWheelTarget)
    {
        m_lastWheelTarget = v;
        wheel = HALF_PI - v;
    }
}

void CarControl::limitedStep(float v, float k)
{
    float& wheel = m_car->m_wheelPosition;
    const float d = (110.0f / k) * kControlPi / 180.0f;
    if (std::fabs(v - m_lastWheelTarget) > d)
    {
        m_lastWheelTarget += signPlus(v - m_lastWheelTarget) * d;
        wheel -= signPlus(v) * d;
    }
    else
    {
        m_lastWheelTarget = 0;
        wheel -= v;
    }
}

float CarControl::UpdateSteeringAccelerometer()
{
    LogicCar& car = *m_car;
    CarRaceWorld& world = car.World();
    const float m = car.GetMaxSteeringAngle();
    float theta = 0;
    if (world.UsesGyroscope())
    {
        if (isLocalPlayerControl())
        {
            theta = world.GetGyroscopeSteering();
            if (world.IsOnlineRace())
            {
                m_netInput.m_gyroAngle = world.GetGyroscopeAngle();
                m_netInput.m_gyroSteering = theta;
            }
        }
        else
        {
            theta = m_netInput.m_gyroSteering;
        }
    }
    else
    {
        // Every orientation reads the same axes; only 4 turns the sign.
        const float x = m_filteredAccel[0], y = m_filteredAccel[1], z = m_filteredAccel[2];
        theta = -std::atan2(y, std::sqrt(x * x + z * z));
    }
    if (world.GetInterfaceOrientation() == 4)
        theta = -theta;

    const float sensitivity = m_settings.m_controlSensitivity;
    bool centred = false;
    float v = 0;
    if (inDriftAsPlayer())
    {
        const float r = (100.0f - sensitivity) * 0.5235988f / 100.0f + 0.20943952f;
        theta = std::clamp(theta, -(r + kDriftDeadZone), r + kDriftDeadZone);
        if (std::fabs(theta) <= kDriftDeadZone || r == 0.0f)
            centred = true;
        else
            v = m * (theta - signPlus(theta) * kDriftDeadZone) / r;
    }
    else
    {
        const float r = (100.0f - sensitivity) * 0.31415927f / 100.0f + 0.122173056f;
        theta = std::clamp(theta, -(r + kTiltDeadZone), r + kTiltDeadZone);
        if (std::fabs(theta) <= kTiltDeadZone)
            centred = true;
        else
            v = GetTransformedAccelerometerAngle(theta - signPlus(theta) * kTiltDeadZone, m, r);
    }
    if (centred)
    {
        car.m_wheelPosition = HALF_PI;
        m_lastWheelTarget = 0;
        return HALF_PI;
    }
    trackWheel(v);
    return commonEnding();
}

float CarControl::GetTransformedAccelerometerAngle(float x, float maxOut, float range)
{
    if (m_needCstRecalculation != 0)
    {
        const float r2 = range * range;
        m_accelCurveA = 0.2f * maxOut / (0.09f * r2 - 0.3f * r2);
        m_accelCurveB = maxOut / range - range * m_accelCurveA;
        m_needCstRecalculation = 0;
    }
    const float ax = std::fabs(x);
    return signPlus(x) * (m_accelCurveA * x * x + m_accelCurveB * ax);
}

float CarControl::UpdateSteeringOnscreenWheel()
{
    LogicCar& car = *m_car;
    CarRaceWorld& world = car.World();
    float v = car.GetMaxSteeringAngle() * car.m_wheelInput;
    if (world.IsOnlineRace())
    {
        if (isLocalPlayerControl())
            m_netInput.m_wheelSteering = v;
        else
            v = m_netInput.m_wheelSteering;
    }
    if (std::fabs(v) <= kTiltDeadZone)
    {
        car.m_wheelPosition = HALF_PI;
        return HALF_PI;
    }
    m_lastWheelTarget = v;
    car.m_wheelPosition = HALF_PI - v;
    const float w = commonEnding();
    return v >= 0.0f ? w - 0.005f : w + 0.005f;
}

float CarControl::UpdateSteeringOnscreenButtons(int dt)
{
    LogicCar& car = *m_car;
    float& wheel = car.m_wheelPosition;
    const float wheelAtStart = wheel;
    const float m = car.GetMaxSteeringAngle();
    const int step = 3 * dt / 16;
    int s = 0;
    if ((m_controlFlags & FLAG_RIGHT) != 0)
        s = step;
    else if ((m_controlFlags & FLAG_LEFT) != 0)
        s = -step;
    const bool drift = inDriftAsPlayer();
    if ((s < 0 && wheel < HALF_PI) || (s > 0 && wheel > HALF_PI))
    {
        if (!drift)
            wheel = HALF_PI;
        if ((m_buttonSteer >= 0) != (s >= 0))
            m_buttonSteer = 0;
    }
    const float sensitivity = m_settings.m_controlSensitivity;
    if (drift)
    {
        if (m_driftSteerActive == 0)
        {
            m_buttonSteer = 0;
            wheel = car.GetSteeringAngle() >= 0.0f ? 1.5709709f : 1.5706218f;
            m_lastWheelTarget = 0;
            m_driftSteerActive = 1;
            m_driftSteerTimer = 200;
        }
        const float side = signPlus(car.m_driftSide);
        if (s == 0 || signPlus(static_cast<float>(s)) != side)
            car.m_counterSteerTime = 0;
        m_driftSteerTimer -= dt;
        if (m_driftSteerTimer > 0)
            return wheelAtStart;
        int k = static_cast<int>((100.0f - sensitivity) * 150.0f / 100.0f + 150.0f);
        if (s != 0 && signPlus(static_cast<float>(s)) != side)
            k = static_cast<int>(static_cast<float>(k) * 1.1f);
        m_buttonSteer = std::clamp(m_buttonSteer + s, -k, k);
        if (s == 0)
        {
            const float ratio = car.GetSteeringAngleRatio();
            if (car.IsDriftCounterSteer() || ratio < 0.059999995f)
                wheel *= side > 0.0f ? 1.005f : 0.995f;
            else if (ratio > 0.26f)
                wheel *= side > 0.0f ? 0.995f : 1.005f;
        }
        else if (k != 0)
        {
            const float v = signPlus(static_cast<float>(m_buttonSteer)) * m *
                            static_cast<float>(std::abs(m_buttonSteer)) / static_cast<float>(k);
            limitedStep(v, static_cast<float>(k));
        }
        return commonEnding();
    }
    m_driftSteerActive = 0;
    float k = (100.0f - sensitivity) * 30.0f / 100.0f + 10.0f;
    if (s == 0)
    {
        wheel = (50.265484f + 32.0f * wheel) * 0.015625f;
        if (std::fabs(wheel - HALF_PI) <= 0.07853982f)
            wheel = HALF_PI;
        if (m == 0.0f)
            return HALF_PI;
        return GetMaxSteeringAngle(0) * (wheel - HALF_PI) / m + HALF_PI;
    }
    k = static_cast<float>(static_cast<int>(k));
    const float v = signPlus(static_cast<float>(s)) * m * static_cast<float>(std::abs(s)) / k;
    limitedStep(v, k);
    return commonEnding();
}

float CarControl::GetMaxSteeringAngle(int) const
{
    if (m_car == nullptr)
        return m_maxSteeringAngle;
    const PhysicCar& car = *m_car;
    const float s = std::fabs(car.GetCurrentSpeed(false));
    const bool drift = inDriftAsPlayer();
    const float a0 = car.m_attributes[drift ? CAR_ATTR_DRIFT_STEERING_A0 : CAR_ATTR_MAX_STEERING];
    const float a1 = car.m_attributes[drift ? CAR_ATTR_DRIFT_STEERING_A1 : CAR_ATTR_STEERING_A1];
    float a2 = car.m_attributes[drift ? CAR_ATTR_DRIFT_STEERING_A2 : CAR_ATTR_STEERING_A2];
    const float s1 = car.m_attributes[CAR_ATTR_STEERING_S1];
    const float s2 = car.m_attributes[CAR_ATTR_STEERING_S2];
    if (car.m_nitroLevel == NITRO_LEVEL_3)
        a2 *= car.m_attributes[CAR_ATTR_NITRO_STEERING];
    float degrees = 0;
    if (s < s1)
        degrees = std::fabs(s1) < 1e-4f ? a0 : a0 + (a1 - a0) * s / s1;
    else if (std::fabs(s2 - s1) < 1e-4f)
        degrees = a1;
    else if (s > s2)
        degrees = a2;
    else
        degrees = a1 + (a2 - a1) * (s - s1) / (s2 - s1);
    return degrees * kControlPi / 180.0f;
}

void CarControl::UpdateGearAuto()
{
    PhysicCar& car = *m_car;
    const float speed = std::fabs(car.GetCurrentSpeed(true));
    const float q = speed == 0.0f ? 0.0f : car.m_wheelSpeed / (speed * 0.2777778f);
    if (m_gearTimer > 0 || car.m_shiftTimer != 0 || q > 1.5f)
        return;
    const int n = forwardGears(car);
    const int g = car.m_gear;
    const int duration = car.m_rawAttributes[CAR_ATTR_SHIFT_TIME];
    if (g > 1 && g <= kMaxShiftGears)
    {
        const float maxRpm = car.m_attributes[CAR_ATTR_MAX_RPM];
        const bool lugging = maxRpm != 0.0f && car.m_attributes[CAR_ATTR_DOWNSHIFT_SPEED] >
                                                   car.m_wheelSpeed * car.m_gearRpmFactor[g - 1] / maxRpm;
        const bool braking = (m_controlFlags & FLAG_BRAKE) != 0;
        const int low = braking ? (g - 2 < 6 ? m_downShiftRpmBraking[g - 2] : 2000) : m_downShiftRpm[g - 2];
        if (lugging || (car.m_throttle == 0.0f && car.m_engineRpm <= low))
        {
            car.m_shiftTimer = -duration;
            m_gearTimer = duration;
            return;
        }
    }
    if (g >= 0 && g < n && car.m_throttle > 0.0f && car.m_engineRpm >= m_upShiftRpm[g])
    {
        NewUpShiftRPM(g);
        car.m_shiftTimer = duration;
        m_gearTimer = duration;
    }
}

float CarControl::GetTractionControl(float current) const
{
    if (m_settings.m_tractionControl == 0)
        return 100;
    const float ground = std::fabs(m_car->GetCurrentSpeed(false)) * 0.2777778f;
    if ((m_controlFlags & FLAG_ACCELERATE) != 0 && m_car->m_wheelSpeed - ground > 10.0f)
        return std::max(current - 2.5f, 10.0f);
    return std::min(current + 2.5f, 100.0f);
}
