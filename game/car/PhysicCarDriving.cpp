// The per-frame driving model of PhysicCar: engine, gears and throttle,
// traction of the two axles, brakes, resistance, grip, turning, the player's
// drift and nitro, and the step that turns the local velocity (m/s, car
// frame) into world motion (92 game units a metre). Several terms are per
// step rather than per second (the drift damping, the speed lost over a
// change of slope, the lateral reset when braking stops the car): they are
// the game's feel and stay as they are.
#include "game/car/PhysicCar.h"

#include "game/base/GameConstants.h"
#include "game/car/CarControl.h"

#include <algorithm>
#include <cmath>

using travik::core::vector3df;

namespace
{
constexpr float kDrivePi = 3.1415927f;
constexpr float kGravity = 9.80665f; // m/s^2

// Zero counts as positive, so the result is never 0. Callers that compare two signs therefore
// treat a centred wheel as steered to the positive side.
float signOf(float v)
{
    return v >= 0.0f ? 1.0f : -1.0f;
}

// Keeps the index within 0 to 7 for the per-gear factor tables; gear -1 reads slot 0.
int gearSlot(int gear)
{
    return std::clamp(gear, 0, 7);
}
} // namespace

void PhysicCar::SetCurrentThrottle(float t)
{
    // The upper bound is raised to 0 when m_maxThrottle is negative, because std::clamp is
    // undefined if its bounds are crossed.
    m_throttle = std::clamp(t, 0.0f, std::max(m_maxThrottle, 0.0f));
}

void PhysicCar::SetCurrentBrake(float b)
{
    m_brake = std::clamp(b, 0.0f, 100.0f);
}

void PhysicCar::ReverseThrottleAndBreak()
{
    std::swap(m_throttle, m_brake);
}

float PhysicCar::GetMaxSteeringAngle() const
{
    return attr(CAR_ATTR_MAX_STEERING) * kDrivePi / 180.0f;
}

// The raw angle is stored, but the cached sine and cosine come from GetSteeringAngle, which adds
// the drift assist. A later change of assist or drift side reaches them only when this is called
// again.
void PhysicCar::SetSteeringAngle(float a)
{
    m_steeringAngle = a;
    const float used = GetSteeringAngle();
    m_steeringSin = std::sin(used);
    m_steeringCos = std::cos(used);
}

// In a player's drift the wheels are turned further toward m_driftSide by a share of the control's
// maximum, then held within the car's own limit. Outside a drift the stored angle comes back
// unclamped.
float PhysicCar::GetSteeringAngle() const
{
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER && m_carControl != nullptr)
    {
        const float limit = GetMaxSteeringAngle();
        const float a = m_steeringAngle + m_carControl->GetMaxSteeringAngle(1) * m_driftSteerAssist * m_driftSide;
        return std::clamp(a, -std::fabs(limit), std::fabs(limit));
    }
    return m_steeringAngle;
}

float PhysicCar::GetSteeringAngleRatio() const
{
    if (m_isPlayerCar == 0 || m_carControl == nullptr)
        return 0.0f;
    const float max = m_carControl->GetMaxSteeringAngle(1);
    if (max == 0.0f)
        return 0.0f;
    // Works out to the steering angle's size over the maximum: with a maximum of 0.5, an angle of
    // -0.2 gives 0.4. It is not clamped here.
    return 1.0f - (max - std::fabs(GetSteeringAngle())) / max;
}

// ComputeVisualDriftRotation turns the body to the side opposite m_driftSide, so steering that
// shares the body's sign is steering against the drift.
bool PhysicCar::IsDriftCounterSteer() const
{
    return m_driftVisualRotation != 0.0f && signOf(GetSteeringAngle()) == signOf(m_driftVisualRotation);
}

// The ratio matters only for kinds 1 and 2, which need the steering to pass a threshold. Kinds 0
// and 3 read control flag bits instead.
bool PhysicCar::CanEnterDriftMode(float ratio) const
{
    if (m_isPlayerCar == 0 || m_carControl == nullptr)
        return false;
    const int kind = m_carControl->m_settings.m_steeringControl;
    // The keyboard's arrows (kind 3) steer as the on-screen buttons do (kind
    // 0), full left or right: brake with a side held enters the drift with
    // either.
    if (kind == 0 || kind == 3)
        return (m_carControl->m_controlFlags & 2u) != 0 && (m_carControl->m_controlFlags & 0xCu) != 0;
    if (kind == 1 || kind == 2)
        return m_driftEnterSteerRatio < ratio;
    return false;
}

// UpdatePhysics calls this on every step that does not start in a player's drift, so leftover body
// rotation and a pending exit are gone before a new drift can begin.
void PhysicCar::ResetDriftValues(bool clearDrift)
{
    m_driftVisualRotation = 0;
    m_driftSide = 0;
    m_driftSteerAssist = 0;
    m_counterSteerTime = -1;
    m_driftExitPending = 0;
    if (clearDrift)
        m_flags &= ~FLAG_DRIFT;
}

// Adds ms to the running total and then tests it, so callers that only want the answer pass 0.
bool PhysicCar::IsNitroMinimalUseOver(int ms)
{
    m_nitroMinimalUse += static_cast<float>(ms);
    return m_nitroMinimalUse >= 16.0f;
}

// Sets engine speed, gear and torque for the step. A positive m_shiftTimer is an upshift counting
// down to 0, a negative one a downshift counting up to 0.
void PhysicCar::UpdateThrottle(bool idle)
{
    const int maxRpm = m_rawAttributes[CAR_ATTR_MAX_RPM];
    if (idle)
    {
        m_engineRpm = 2000;
        if ((m_inputFlags & INPUT_ACCELERATE) != 0)
            m_engineTorque = curveTorqueSum(2000) * m_throttle / 10000.0f;
        return;
    }
    m_engineTorque = 0;
    if (m_gear == -1)
    {
        // With no gear engaged the throttle sets the revs directly: with a maximum of 8000, a
        // throttle of 50 gives 5000.
        const double rpm = (static_cast<double>(maxRpm) - 2000.0) * m_throttle / 100.0;
        m_engineRpm = static_cast<int>(std::clamp(std::trunc(rpm) + 2000.0, -2.0e9, 2.0e9));
        return;
    }
    if (m_shiftTimer >= 1)
    {
        // A negative drop means none has been drawn for this shift yet. The end of the upshift
        // puts it back to -1 so that the next one draws its own.
        if (m_shiftRpmDrop < 0)
            m_shiftRpmDrop = static_cast<int>(std::clamp<long long>(
                static_cast<long long>(getRand(-500, 499)) + m_rawAttributes[CAR_ATTR_SHIFT_RPM_DROP],
                -2000000000LL, 2000000000LL));
        // In 64 bits: the drop and the shift time are the pack's words.
        if (m_rawAttributes[CAR_ATTR_SHIFT_TIME] != 0)
            m_engineRpm = static_cast<int>(std::clamp<long long>(
                static_cast<long long>(m_engineRpm) -
                    static_cast<long long>(m_stepMs) * m_shiftRpmDrop / m_rawAttributes[CAR_ATTR_SHIFT_TIME],
                -2000000000LL, 2000000000LL));
    }
    else
    {
        // The revs move a tenth of the way to the wheels' demand on each step: at 3000 with the
        // wheels asking for 5000, the next value is 3200. m_wheelSpeed is still last step's, as
        // UpdateTraction runs later.
        const float rpm =
            std::fabs(m_wheelSpeed) * m_gearRpmFactor[gearSlot(m_gear)] * 0.1f + static_cast<float>(m_engineRpm) * 0.9f;
        // Clamped before the conversion: the limit below needs a whole number.
        m_engineRpm = static_cast<int>(std::isfinite(rpm) ? std::clamp(rpm, -2.0e9f, 2.0e9f) : 0.0f);
    }
    // The floor of 2000 is applied last, so it wins even if the pack's maximum is lower;
    // std::clamp would not allow such bounds.
    m_engineRpm = std::max(std::min(m_engineRpm, maxRpm), 2000);
    if (m_gear <= 0)
        m_gear = 1;

    // The engine gives no torque during a shift, including the step on which the shift completes.
    bool torqueStep = true;
    if ((m_flags & FLAG_REVERSE) != 0)
    {
        m_gear = 0;
        m_shiftTimer = 0;
    }
    else if (m_shiftTimer > 0)
    {
        torqueStep = false;
        m_shiftTimer -= m_stepMs;
        if (m_shiftTimer <= 0)
        {
            m_shiftRpmDrop = -1;
            m_shiftTimer = 0;
            m_gear = std::min(m_gear + 1, 7);
        }
    }
    else if (m_shiftTimer < 0)
    {
        torqueStep = false;
        m_shiftTimer += m_stepMs;
        if (m_shiftTimer >= 0)
        {
            // A finished downshift opens the throttle fully, without going through the setter's
            // m_maxThrottle limit.
            m_throttle = 100;
            m_shiftTimer = 0;
            m_gear = std::max(m_gear - 1, 1);
        }
    }
    if (torqueStep && (m_inputFlags & INPUT_ACCELERATE) != 0)
        m_engineTorque = curveTorqueSum(m_engineRpm) * m_throttle / 10000.0f;

    // Added after the shift logic, so nitro keeps pushing through a gear change and without the
    // accelerator. The level picks one of three consecutive attributes, hence the range check.
    if ((IsNitroBoosting(false) || !IsNitroMinimalUseOver(0)) && m_nitroLevel >= 0 && m_nitroLevel <= 2)
        m_engineTorque += static_cast<float>(m_rawAttributes[CAR_ATTR_NITRO_TORQUE + m_nitroLevel]);
}

void PhysicCar::UpdateResistance()
{
    const vector3df& v = m_localVelocity;
    m_airDrag.y = m_downforce.y + attr(CAR_ATTR_AIR_DRAG) * v.y * v.y;
    m_airDrag.x = signOf(v.x) * (m_downforce.x + attr(CAR_ATTR_AIR_DRAG) * v.x * v.x);
    m_airDrag.z = signOf(v.z) * (m_downforce.z + attr(CAR_ATTR_AIR_DRAG) * v.z * v.z);

    // The landed flag lasts one step: it is cleared here and set again only on the first step with
    // both axles down after time in the air.
    m_flags &= ~FLAG_LANDED;
    if ((m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) != 0)
    {
        // With either axle off the ground the method ends here, so rolling resistance, surface
        // drag and side forces are not recomputed while airborne.
        m_airTime += m_stepMs;
        return;
    }
    if (m_airTime != 0)
    {
        m_flags |= FLAG_LANDED;
        m_lastAirTime = m_airTime;
        m_airTime = 0;
    }

    // Half of the rolling resistance goes to each axle. The front half is split over x and z by
    // the steering sine and cosine; stepForces subtracts both.
    const float l = v.z * attr(CAR_ATTR_ROLLING_RESISTANCE) * 0.5f;
    m_rollingResistance[0].x = -l * m_steeringSin;
    m_rollingResistance[0].z = m_steeringCos * l;
    m_rollingResistance[1].z = l;

    m_surfaceDrag = v * m_surfaceResistance;

    m_surfaceSideForce[0] = m_surfaceSideForce[1] = vector3df(0, 0, 0);
    // Unequal resistance under the two wheels of an axle pulls the car sideways. The factor grows
    // with the difference, about 0.05 at 150, and stops at 0.1 from 300 on; it is then scaled by
    // forward speed and axle load.
    const float dFront = m_wheels[0].resistance - m_wheels[1].resistance;
    const float dRear = m_wheels[2].resistance - m_wheels[3].resistance;
    m_surfaceSideForce[0].x = signOf(dFront) * InterpolateFloatClamp(0.0f, 0.1f, 0.0f, std::fabs(dFront), 300.0f) *
                              v.z * (m_wheelLoad[1] + m_wheelLoad[0]);
    m_surfaceSideForce[1].x = signOf(dRear) * InterpolateFloatClamp(0.0f, 0.1f, 0.0f, std::fabs(dRear), 300.0f) *
                              v.z * (m_wheelLoad[3] + m_wheelLoad[2]);
}

// Integrates a wheel speed for each axle from drive, braking, slope and grip, then makes the
// traction force from the gap between wheel and ground speed. It needs this step's torque and
// gear, so UpdateThrottle must run first.
void PhysicCar::UpdateTraction()
{
    const float a = m_groundPitchSin;
    const float b = m_groundPitchCos;
    const float r = attr(CAR_ATTR_WHEEL_RADIUS);
    const float m = attr(CAR_ATTR_MASS);
    const float s = KMH_TO_MS * m_speed; // ground speed, m/s
    const bool reverse = (m_flags & FLAG_REVERSE) != 0;

    if (m_gear == -1)
    {
        m_frontWheelSpeed = m_rearWheelSpeed = 0;
        m_wheelSpeed = m_gearRpmFactor[1] != 0.0f ? static_cast<float>(m_engineRpm) / m_gearRpmFactor[1] : 0.0f;
    }
    else
    {
        const int slot = gearSlot(m_gear);
        float h = 0;
        float l = 0;
        // h and l are the front and rear shares of the drive. In the split case the front share
        // moves with last step's front slide: 0.5 gripping and 0.3 sliding give 0.4 at half slide,
        // leaving 0.6 for the rear.
        switch (m_rawAttributes[CAR_ATTR_DRIVE])
        {
        case 1:
            h = 1;
            break;
        case 2:
            l = 1;
            break;
        case 0:
            h = m_frontSlide != 0.0f
                    ? InterpolateFloat(attr(CAR_ATTR_AWD_FRONT_GRIPPING), attr(CAR_ATTR_AWD_FRONT_SLIDING),
                                       0.0f, m_frontSlide, 1.0f)
                    : attr(CAR_ATTR_AWD_FRONT_GRIPPING);
            l = 1.0f - h;
            break;
        default:
            break;
        }
        // Speed is measured along the driving direction, so wheel speeds stay positive in reverse
        // too; the signs are turned back once the forces are known.
        float u = s;
        if (reverse)
            u = -s;
        else if (m_carControl != nullptr && m_carControl->m_settings.m_throttleControl == 2 && s < 0.0f &&
                 m_gear == 1 && m_throttle > 0.0f)
            u = -s;

        // Engine braking applies only at a throttle of exactly zero.
        const float engineBrake = (m_throttle != 0.0f)
                                      ? 0.0f
                                      : static_cast<float>(m_engineRpm) * attr(CAR_ATTR_ENGINE_BRAKING) *
                                            m_gearTorqueFactor[slot] * 2.0f * kDrivePi * r * 10.0f /
                                            (m != 0.0f ? m : 1.0f);
        float cf;
        float cr;
        if (u >= 0.0f)
        {
            // Grip pulls each wheel toward ground speed. With a grip of 1, a wheel at 10 m/s over
            // ground passing at 8 slows by about 39 m/s^2.
            cf = (u - m_frontWheelSpeed) * kGravity * attr(CAR_ATTR_FRONT_GRIP) * 2.0f;
            cr = (u - m_rearWheelSpeed) * kGravity * attr(CAR_ATTR_REAR_GRIP) * 2.0f;
        }
        else
        {
            // When the car rolls against the driving direction, the pull depends on the ground
            // speed alone and spins the wheels up.
            cf = -kGravity * u * attr(CAR_ATTR_FRONT_GRIP) * 2.0f;
            cr = -kGravity * u * attr(CAR_ATTR_REAR_GRIP) * 2.0f;
        }
        // The slope's pull along z is taken into the wheel acceleration here. It is then zeroed
        // because stepForces adds m_gravityForce to the axles and would count it a second time.
        const float G = m != 0.0f ? (m_gravityForce[0].z + m_gravityForce[1].z) / m * 0.5f : 0.0f;
        m_gravityForce[0].z = m_gravityForce[1].z = 0;

        const float drive = m_engineTorque * m_gearTorqueFactor[slot] - engineBrake;
        const float brake = m_brake * attr(CAR_ATTR_BRAKE_TORQUE) / 100.0f * 2.0f * kDrivePi * r;
        const float I = m_wheelInertia;
        // The cap keeps the grip term stable on long frames. With a grip of 1 it closes about 0.78
        // of the speed gap at 0.04 s; at 0.1 s it would overshoot to nearly twice the gap.
        const float t = std::min(m_stepSeconds, 0.04f);
        if (I != 0.0f)
        {
            m_frontWheelSpeed += t * (drive * h / I - brake * attr(CAR_ATTR_FRONT_BRAKE) / I + cf + G);
            m_rearWheelSpeed +=
                t * (G + drive * l / I - brake * (1.0f - attr(CAR_ATTR_FRONT_BRAKE)) / I + cr);
        }

        // In top gear under nitro the rev limit is worked out with the nitro final drive. With a
        // factor of 200, final drives of 4 and 3 and 7500 rpm, the factor drops to 150 and the
        // limit rises from 37.5 to 50 m/s.
        float limitFactor = m_gearRpmFactor[slot];
        if (m_gear == m_rawAttributes[CAR_ATTR_GEAR_COUNT] && m_nitroLevel >= 0 && m_nitroLevel <= 2 &&
            attr(CAR_ATTR_FINAL_DRIVE) != 0.0f)
            limitFactor = m_gearRpmFactor[slot] / attr(CAR_ATTR_FINAL_DRIVE) *
                          attr(CAR_ATTR_NITRO_FINAL_DRIVE + m_nitroLevel);
        const float W = limitFactor != 0.0f ? attr(CAR_ATTR_MAX_RPM) / limitFactor : 0.0f;
        // Only a driven axle is held between standstill and the rev limit; the other keeps its
        // integrated speed.
        if (h > 0.0f)
            m_frontWheelSpeed = std::clamp(m_frontWheelSpeed, 0.0f, std::max(W, 0.0f));
        if (l > 0.0f)
            m_rearWheelSpeed = std::clamp(m_rearWheelSpeed, 0.0f, std::max(W, 0.0f));

        // Braking beyond half locks both axles below 20 m/s. The speed tested is last step's,
        // since m_wheelSpeed is updated just below.
        if (std::fabs(m_wheelSpeed) < 20.0f && m_brake > 50.0f)
            m_frontWheelSpeed = m_rearWheelSpeed = 0;
        m_wheelSpeed = l * m_rearWheelSpeed + h * m_frontWheelSpeed;
    }

    // Each m/s of difference is worth 1400 units of force: wheels at 12 over ground at 10 push
    // with 2800 on a flat, straight road. Wheels slower than the ground give a negative, braking
    // force.
    const float df = m_frontWheelSpeed - std::fabs(s);
    const float dr = m_rearWheelSpeed - std::fabs(s);
    m_tractionForce[0] = vector3df(df * b * m_steeringSin * 1400.0f, df * -a * 1400.0f,
                                   df * b * m_steeringCos * 1400.0f);
    m_tractionForce[1] = vector3df(0.0f, dr * -a * 1400.0f, dr * b * 1400.0f);
    if (reverse)
    {
        m_wheelSpeed = -m_wheelSpeed;
        m_tractionForce[0] = -m_tractionForce[0];
        m_tractionForce[1] = -m_tractionForce[1];
    }
    if ((m_flags & FLAG_FRONT_AIR) != 0)
        m_tractionForce[0] = vector3df(0, 0, 0);
    if ((m_flags & FLAG_REAR_AIR) != 0)
        m_tractionForce[1] = vector3df(0, 0, 0);
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER && df > 0.0f && dr > 0.0f)
    {
        const float k = 1.0f + std::fabs(2.0f * m_driftAngle);
        m_tractionForce[0].z *= k;
        m_tractionForce[1].z *= k;
    }
    float c;
    // Traction along z follows the car's speed: one ramp up to the first speed, another from there
    // to the second. Nitro replaces only the second ramp, holding the factor at 1.
    if (m_speed < attr(CAR_ATTR_TRACTION_SPEED1))
        c = InterpolateFloatClamp(attr(CAR_ATTR_TRACTION_AT_0), attr(CAR_ATTR_TRACTION_AT_SPEED1), 0.0f,
                                  m_speed, attr(CAR_ATTR_TRACTION_SPEED1));
    else if (IsNitroBoosting(false))
        c = 1.0f;
    else
        c = InterpolateFloatClamp(attr(CAR_ATTR_TRACTION_AT_SPEED1), attr(CAR_ATTR_TRACTION_AT_SPEED2),
                                  attr(CAR_ATTR_TRACTION_SPEED1), m_speed, attr(CAR_ATTR_TRACTION_SPEED2));
    m_tractionForce[0].z *= c;
    m_tractionForce[1].z *= c;
}

// Turns without any sideways motion: the radius is wheelbase over steering sine. At 2 m/s with a
// wheelbase of 2.5 and a sine of 0.5, the radius is 5 m and the yaw rate 0.4 rad/s.
void PhysicCar::UpdateTurning_LowSpeed()
{
    m_yawRate = 0;
    m_localVelocity.x = 0;
    if (GetSteeringAngle() != 0.0f && m_steeringSin != 0.0f && attr(CAR_ATTR_WHEELBASE) != 0.0f)
        m_yawRate = KMH_TO_MS * m_speed / (attr(CAR_ATTR_WHEELBASE) / m_steeringSin);
}

void PhysicCar::UpdateTurning_HighSpeed()
{
    m_yawRate = 0;
    m_localVelocity.x = 0;
    // These cases leave the car going straight, and the first and last also guard the division
    // below.
    if (m_steeringSin == 0.0f || (m_flags & FLAG_FRONT_AIR) != 0 || attr(CAR_ATTR_WHEELBASE) == 0.0f)
    {
        m_turnRoll = 0;
        return;
    }
    const float R = attr(CAR_ATTR_WHEELBASE) / m_steeringSin; // turning radius, m
    // w is in half turns per second, the form the roll term uses; multiplying by pi gives rad/s.
    // At 25 m/s on a 50 m radius the yaw rate is 0.5 rad/s.
    const float w = KMH_TO_MS * m_speed / (R * kDrivePi);
    m_yawRate = w * kDrivePi;
    m_driftAngle = 0;
    // The sideways speed is rebuilt on each step rather than accumulated, and its sign is opposite
    // to the steering sine.
    m_localVelocity.x = -(R * 0.5f / std::cos(m_yawRate * m_stepSeconds) - R * 0.5f);
    m_turnRoll =
        w * 5000.0f * (attr(CAR_ATTR_LATERAL_TRANSFER) > 0.0f ? attr(CAR_ATTR_LATERAL_TRANSFER) : 0.4f);
}

void PhysicCar::UpdateTurning_Drift()
{
    if (m_driftExitPending != 0)
    {
        m_yawRate = 0;
        m_localVelocity.x = 0;
        m_turnRoll = 0;
        return;
    }
    const float realSin = m_steeringSin;
    // The steering sine is eased from its value at drift entry to the real one: from 0.2 to 0.6, a
    // quarter of the way through, it is 0.3. It is swapped into the member because
    // UpdateTurning_HighSpeed reads it there, and restored afterwards. A blend time of 0 skips the
    // division.
    if (m_driftSteerTime < m_driftSteerBlendTime)
        m_steeringSin = m_driftStartSteerSin - (m_driftStartSteerSin - realSin) * static_cast<float>(m_driftSteerTime) /
                                                   static_cast<float>(m_driftSteerBlendTime);
    UpdateTurning_HighSpeed();
    m_steeringSin = realSin;
}

// Measures how far the front axle's force exceeds its grip; it sets slide values and flags and
// leaves the force itself alone. A grip of 0.8 against a demand of 1.0 gives a slide of 0.2, which
// UpdateTraction uses on the next step.
void PhysicCar::UpdateGrip()
{
    m_flags &= ~(FLAG_FRONT_SLIDE | FLAG_SLIDE_SHOWN);
    m_frontSlide = 0;
    const float load = (m_wheelLoad[0] + m_wheelLoad[1]) * kGravity;
    const float ratio = load != 0.0f ? m_axleForce[0].getLength() / load : 0.0f;
    if (ratio != 0.0f && m_frontGrip / ratio < 1.0f && (m_flags & FLAG_FRONT_AIR) == 0)
    {
        m_frontSlide = 1.0f - m_frontGrip / ratio;
        m_flags |= FLAG_FRONT_SLIDE;
    }
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER)
    {
        // In a drift the shown slide follows the body's rotation instead, reaching 0.5 at the
        // maximum angle.
        m_visualSlide[0] = m_visualSlide[1] = std::fabs(m_driftVisualRotation) / (2.0f * m_driftVisualMaxAngle);
    }
    else
    {
        m_visualSlide[0] = m_visualSlide[1] = m_frontSlide;
        if (m_frontSlide > 0.0f)
            m_flags |= FLAG_SLIDE_SHOWN;
    }
}

float PhysicCar::ComputeVisualDriftRotation(int ms)
{
    const float t = static_cast<float>(ms);
    // While leaving, the body turns toward the drift side at a steady rate. It has to pass through
    // zero, which is what UpdatePhysicsDriftFake waits for before ending the drift.
    if (m_driftExitPending != 0)
        return m_driftVisualRotation + t * m_driftVisualMinAngle / static_cast<float>(m_driftReturnTime) * m_driftSide;
    const float ratio = GetSteeringAngleRatio();
    const float A = IsDriftCounterSteer()
                        ? InterpolateFloatClamp(m_driftVisualMinAngle, m_driftVisualCounterAngle, 0.0f, ratio, 1.0f)
                        : InterpolateFloatClamp(m_driftVisualMinAngle, m_driftVisualMaxAngle, 0.0f, ratio, 1.0f);
    const float target = -m_driftSide * A;
    // The turn is limited per step, in degrees: 16 ms at a speed of 90 allows 1.44.
    const float most = t * m_driftVisualSpeed / 1000.0f;
    // The assist is switched on only here, so it is still 0 during the first drift step up to this
    // point.
    m_driftSteerAssist = m_driftSteerAssistValue;
    return m_driftVisualRotation + std::clamp(target - m_driftVisualRotation, -most, most);
}

// Steps 5 to 7 of a driving step: time factor, gear and reverse, then the
// force groups of the step.
void PhysicCar::stepBegin(int ms)
{
    SetPhysicsTimeFactor(ms);
    // UpdateThrottle and UpdateTraction therefore never see gear -1 from a driving step.
    if (m_gear == -1)
        m_gear = 1;
    if ((m_inputFlags & INPUT_REVERSE) != 0)
        m_flags |= FLAG_REVERSE;
    else
        m_flags &= ~FLAG_REVERSE;
    UpdateGravity(false);
    UpdateRoadSurface();
    UpdateThrottle(false);
    UpdateResistance();
    UpdateTraction();
    m_driftSteerTime += ms;
}

// Sums each axle's forces, limits them by static friction and returns the
// yaw change.
void PhysicCar::stepForces(int ms)
{
    for (int axle = 0; axle < 2; ++axle)
        m_axleForce[axle] = m_tractionForce[axle] + m_gravityForce[axle] + m_surfaceSideForce[axle] -
                            m_rollingResistance[axle];
    UpdateGrip();
    UpdateCollisionCarImpact(ms);

    const float m = attr(CAR_ATTR_MASS);
    const float dt = m_stepSeconds;
    // px and pz are the forces that would carry half the car's momentum in one step. Adding them
    // lets the drag below be judged against the motion as well as the force. The step time must
    // not be 0.
    const float px = m * m_localVelocity.x * 0.5f / dt;
    const float pz = m * m_localVelocity.z * 0.5f / dt;
    const float lx = std::fabs((m_airDrag.x + m_surfaceDrag.x) / 2.0f);
    const float lz = std::fabs((m_airDrag.z + m_surfaceDrag.z) / 2.0f);
    for (vector3df& f : m_axleForce)
    {
        const float sx = f.x + px;
        const float sz = f.z + pz;
        // Drag can cancel what is left but not reverse it: with a remaining 250 and a drag of 300,
        // only 250 is removed and the car stops instead of creeping back.
        f.x -= signOf(sx) * std::min(std::fabs(sx), lx);
        f.z -= signOf(sz) * std::min(std::fabs(sz), lz);
    }
}

// Must run before stepVelocity, which divides the axle forces by the mass in place; here they are
// still forces, acting on their lever arms about the centre of gravity.
void PhysicCar::stepYaw()
{
    if (m_yawInertia != 0.0f)
        m_yawRate += (m_axleForce[0].x * m_cgToFront - m_axleForce[1].x * m_cgToRear) / m_yawInertia * m_stepSeconds;
}

// Steps 14 to 17: accelerations from the axle forces, the direction guard
// and the speed lost over a change of slope.
void PhysicCar::stepVelocity()
{
    if (m_speed == 0.0f)
        m_yawRate = 0;
    const float m = attr(CAR_ATTR_MASS);
    if (m != 0.0f)
    {
        for (vector3df& f : m_axleForce)
            f /= m;
    }
    const float dt = m_stepSeconds;
    float dvx = (m_axleForce[0].x + m_axleForce[1].x) * m_groundRollCos * dt;
    float dvy = (m_axleForce[0].y + m_axleForce[1].y) * dt;
    float dvz = (m_axleForce[0].z + m_axleForce[1].z) * dt;
    vector3df& v = m_localVelocity;
    // In a forward gear, backward acceleration may stop the car but not drive it into reverse: at
    // 0.5 m/s a change of -0.8 is cut to -0.5. The branch for gear 0 mirrors this.
    if (m_gear >= 1 && dvz < 0.0f)
    {
        if (v.z < 0.0f)
            dvx = dvy = dvz = 0;
        else if (v.z + dvz < 0.0f)
        {
            dvz = -v.z;
            v.x = 0;
            dvx = 0;
        }
    }
    else if (m_gear == 0 && dvz >= 0.0f)
    {
        if (v.z >= 0.0f)
            dvx = dvy = dvz = 0;
        else if (v.z + dvz > 0.0f)
        {
            dvz = -v.z;
            v.x = 0;
            dvx = 0;
        }
    }
    v += vector3df(dvx, dvy, dvz);
    // Only a change of pitch costs speed: 0.1 rad between steps keeps about 99.5 percent, a
    // constant slope keeps it all.
    v.z *= std::cos(m_previousPitch - m_groundPitch);
}

// Runs one ordinary step, or hands over to UpdatePhysicsDriftFake when a player's drift is already
// on. A drift entered here still finishes this step normally. A step of 0 ms returns before
// anything divides by the time.
void PhysicCar::UpdatePhysics(int ms, bool isPlayer)
{
    m_isPlayerCar = isPlayer ? 1 : 0;
    if (ms == 0)
        return;
    m_damageChanged = 0;
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER)
    {
        UpdatePhysicsDriftFake(ms, isPlayer);
        return;
    }
    ResetDriftValues(true);

    // FLAG_BRAKE_DRIFT allows one drift per press of the brake: entry sets it, and it is cleared
    // only once the brake is released.
    const bool canDrift = (m_carFlags & CARFLAG_TWO_WHEELER) == 0 &&
                          (m_flags & (FLAG_FRONT_AIR | FLAG_REAR_AIR)) == 0 && m_speed > m_driftMinSpeed &&
                          (m_flags & FLAG_BRAKE_DRIFT) == 0 && m_brake > 0.0f && isPlayer &&
                          m_controlType == CONTROL_TYPE_PLAYER;
    if (canDrift)
    {
        m_driftTime = 0;
        if (CanEnterDriftMode(GetSteeringAngleRatio()))
        {
            m_flags |= FLAG_DRIFT | FLAG_BRAKE_DRIFT;
            // Records whether nitro was already on at entry, because a boost started later is what
            // ends a drift.
            if (IsNitroBoosting(false))
                m_flags |= FLAG_NITRO_DRIFT;
            else
                m_flags &= ~FLAG_NITRO_DRIFT;
            m_driftStartSteerSin = m_steeringSin;
            m_driftSteerTime = 0;
        }
    }
    else if (m_brake <= 0.0f)
    {
        m_flags &= ~FLAG_BRAKE_DRIFT;
    }

    stepBegin(ms);
    // The slide flags are last step's, since UpdateGrip runs in stepForces. The second test alone,
    // under 2 m/s, is enough for the low-speed turn.
    if ((std::max(std::fabs(m_speed), std::fabs(m_wheelSpeed)) < 2.0f &&
         (m_flags & (FLAG_FRONT_SLIDE | FLAG_SLIDE_SHOWN)) == 0) ||
        m_localVelocity.getLengthSQ() < 4.0f)
        UpdateTurning_LowSpeed();
    else
        UpdateTurning_HighSpeed();
    stepForces(ms);
    stepYaw();

    if ((m_flags & FLAG_DRIFT) != 0 && std::fabs(m_driftAngle) < 0.06981317f && std::fabs(m_yawRate) < 0.05f &&
        m_driftTime > 850)
    {
        m_flags &= ~FLAG_DRIFT;
        m_driftAngle = 0;
        m_yawRate = 0;
        m_axleForce[0].x = m_axleForce[1].x = 0;
        m_localVelocity.x = 0;
    }
    stepVelocity();
    PostUpdatePhysics(ms);
}

// Runs the same phases as the ordinary step with drift turning, then decides on the exit, rotates
// the body and damps the speed. Once set, m_driftExitPending stays until ResetDriftValues, so an
// exit cannot be cancelled here.
void PhysicCar::UpdatePhysicsDriftFake(int ms, bool isPlayer)
{
    m_isPlayerCar = isPlayer ? 1 : 0;
    if (ms == 0)
        return;
    // The side is chosen once, on the first drift step, since ResetDriftValues left it at 0.
    if (m_driftSide == 0.0f)
        m_driftSide = signOf(GetSteeringAngle());

    stepBegin(ms);
    UpdateTurning_Drift();
    stepForces(ms);
    m_driftTime += ms;
    stepYaw();

    // Dropping below the minimum speed asks for the exit at once; the other causes below wait
    // until the drift has lasted 850 ms.
    if (m_speed < m_driftMinSpeed)
        m_driftExitPending = 1;
    m_driftCounterSteerRatio = 0.1f;
    if (m_carControl != nullptr && m_carControl->m_settings.m_steeringControl == 0)
    {
        m_driftCounterSteerRatio = 0;
        m_driftCounterSteerExitTime = 300;
    }
    // Counter-steering must be held without a break: any step that fails the test restarts the
    // count.
    if (m_driftExitPending == 0 && (m_flags & FLAG_DRIFT) != 0 && GetSteeringAngleRatio() > m_driftCounterSteerRatio &&
        m_driftTime > 850 && IsDriftCounterSteer())
    {
        m_counterSteerTime += ms;
        if (m_counterSteerTime >= m_driftCounterSteerExitTime)
            m_driftExitPending = 1;
    }
    else
    {
        m_counterSteerTime = 0;
    }
    const bool boosting = IsNitroBoosting(false);
    // A boost carried into the drift does not end it. Once that boost stops, the flag is cleared
    // and a fresh one will.
    if (m_driftTime > 850 && ((boosting && (m_flags & FLAG_NITRO_DRIFT) == 0) || m_brake > 0.0f))
        m_driftExitPending = 1;
    if (!boosting)
        m_flags &= ~FLAG_NITRO_DRIFT;

    stepVelocity();
    m_driftVisualRotation = ComputeVisualDriftRotation(ms);

    // The drift ends when the returning body has crossed zero: with side +1 it comes from, say,
    // -20 and stops at the first positive value. The jolt then kicks the suspension of wheels 0
    // and 2, or of 1 and 3.
    if (m_driftExitPending != 0 && m_driftVisualRotation != 0.0f &&
        signOf(m_driftVisualRotation) == signOf(m_driftSide))
    {
        m_flags &= ~FLAG_DRIFT;
        m_driftSteerTime = 0;
        float jolt;
        if (m_speed < m_driftMinSpeed)
        {
            m_driftStartSteerSin = 0;
            jolt = 10;
        }
        else
        {
            m_driftStartSteerSin = m_steeringSin;
            jolt = 60;
        }
        if (m_driftSide >= 0.0f)
        {
            m_wheels[0].joltSpeed -= jolt;
            m_wheels[2].joltSpeed -= jolt;
        }
        else
        {
            m_wheels[1].joltSpeed -= jolt;
            m_wheels[3].joltSpeed -= jolt;
        }
    }

    float k;
    if (m_driftSteerTime < m_driftStartTime)
        k = m_driftStartDamping;
    else if (boosting || !IsNitroMinimalUseOver(0))
        k = m_driftNitroDamping;
    else
        k = InterpolateFloatClamp(m_driftDampingMin, m_driftDampingMax, m_driftVisualMinAngle,
                                  std::fabs(m_driftVisualRotation), m_driftVisualMaxAngle);
    // A damping of 0.5 over a 0.02 s step takes 1 percent off the speed.
    m_localVelocity *= 1.0f - k * m_stepSeconds;
    PostUpdatePhysics(ms);
}

// Leaves out engine, tyres and turning, so the car carries on with the local velocity and yaw rate
// it already has, apart from gravity and collisions.
void PhysicCar::UpdatePhysicsLite(int ms, bool isPlayer)
{
    m_isPlayerCar = isPlayer ? 1 : 0;
    if (ms == 0)
        return;
    SetPhysicsTimeFactor(ms);
    UpdateGravity(true);
    UpdateCollisionCarImpact(ms);
    PostUpdatePhysics(ms);
}

void PhysicCar::PostUpdatePhysics(int ms)
{
    const bool boosting = IsNitroBoosting(false);
    // The factor stretches the world motion only. It is divided out again where m_speed is
    // computed, so the driving model works with the unscaled speed in km/h.
    const float F = boosting ? m_nitroSpeedFactor : m_upgradeSpeedFactor;
    m_velocity = GetLocalToWorldVec(m_localVelocity * UNITS_PER_METRE) * F;

    // Predicted before the car is moved, on the flat displacement; the outcome decides which wall
    // response runs after the move.
    m_wallPredicted = false;
    vector3df d = ComputePhysicDisplacement(1.0f);
    d.y = 0;
    if (UseWallCollisionPrediction(d))
        m_wallPredicted = UpdateWallCollisionPrediction(d, false);

    float yaw = m_yawRate;
    if ((m_flags & FLAG_DRIFT) != 0 && m_controlType == CONTROL_TYPE_PLAYER)
    {
        // The limit is 320 degrees a second. It works on a copy, so m_yawRate keeps its full
        // value.
        yaw = std::clamp(yaw, -5.585054f, 5.585054f);
        if (IsDriftCounterSteer())
            yaw *= m_driftCounterSteerYawFactor;
    }
    AddTorque(0, yaw, 0, false);
    PhysicObject::UpdatePhysics();

    // The drift angle goes into the collidable's rotation offset alone, so the car's heading and
    // path do not turn with it.
    m_collidable.m_rotationOffset = vector3df(0, m_driftVisualRotation * kDrivePi / -180.0f, 0);
    m_collidable.m_dirtyFlags |= CCollidable::DIRTY_ROTATION;

    const vector3df back = GetLocalToWorldVec(vector3df(0, 0, -1));
    if (F != 0.0f)
        m_speed = back.dotProduct(ComputePhysicDisplacementOneSecond(1.0f / F)) / -UNITS_PER_METRE * 3.6f;
    SetPhysicPosition(vector3df(m_position.x, m_groundHeight, m_position.z));

    bool snap = false;
    if ((m_controlType == CONTROL_TYPE_NETWORK || m_controlType == CONTROL_TYPE_NETWORK_AI) &&
        m_netCorrectionTime >= 1)
    {
        // The value 1000 marks a jump: the correction is then an absolute position and yaw.
        // Otherwise the time is what remains in ms and the correction is an amount per ms.
        if (m_netCorrectionTime == 1000)
        {
            SetPhysicPosition(m_netCorrection);
            SetPhysicRotation(vector3df(m_rotation.x, m_netYawCorrection, m_rotation.z), true);
            m_netCorrectionTime = 0;
            snap = true;
        }
        else
        {
            // Limited to the time left so the correction does not overshoot: with 10 ms left in a
            // 16 ms step, 10 ms worth is applied.
            const float c = static_cast<float>(std::min(m_netCorrectionTime, ms));
            SetPhysicPosition(m_position + m_netCorrection * c);
            SetPhysicRotation(vector3df(m_rotation.x, m_rotation.y + c * m_netYawCorrection, m_rotation.z), true);
            m_netCorrectionTime -= ms;
            snap = m_groundPitch > -0.017453292f && (m_flags & FLAG_FRONT_AIR) == 0;
        }
    }

    if (m_wallCollisionEnabled != 0)
    {
        if (m_wallPredicted)
            UpdateWallCollisionPostPredition(true, m_collidable.m_wallResult);
        else
            UpdateWallCollision(true);
    }

    if (!UpdateGroundPosition(snap, false))
    {
        m_collisionFlags |= COLLISION_REPOSITION;
        PrintDebugInfo(1);
    }
    // Set again because network corrections and walls may have moved the car since the height was
    // last applied.
    SetPhysicPosition(vector3df(m_position.x, m_groundHeight, m_position.z));
    UpdateGroundRotation();
    if (m_stepSeconds > 0.0f)
        m_lastStepSeconds = m_stepSeconds;

    const bool brakeHeld = (m_inputFlags & INPUT_BRAKE) != 0;
    const bool reverse = (m_flags & FLAG_REVERSE) != 0;
    // Holding the brake at a near standstill for 500 ms requests reverse, and throttle while
    // reversing keeps the count going. Braking while rolling backwards needs 1500 ms; anything
    // else restarts the shared timer.
    if ((m_wheelSpeed < 1.0f && std::fabs(m_speed) < 1.0f && brakeHeld) || (reverse && m_throttle > 0.0f))
    {
        m_brakeHoldTime += ms;
        m_reverseRequest = m_brakeHoldTime > 499 ? 1 : 0;
    }
    else if (m_wheelSpeed < 0.0f && m_speed < 0.0f && brakeHeld)
    {
        m_brakeHoldTime += ms;
        m_reverseRequest = m_brakeHoldTime > 1499 ? 1 : 0;
    }
    else
    {
        m_brakeHoldTime = 0;
        m_reverseRequest = 0;
    }
    m_bigHitCooldown = std::max(m_bigHitCooldown - ms, 0);
    m_carHitCooldown = std::max(m_carHitCooldown - ms, 0);
    // On the crash pages a car that is not crashing stays on the ground.
    if (GetPhysicRaceKind() == 4 && (m_collisionFlags & COLLISION_CRASH_MODE) == 0)
    {
        UpdateGroundPosition(true, false);
        SetPhysicPosition(vector3df(m_position.x, m_groundHeight, m_position.z));
    }
}
