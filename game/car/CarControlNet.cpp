// The control input over the network: what the owner of a car publishes
// and what a remote copy of the car takes of it.
#include "game/car/CarControl.h"

#include "game/car/LogicCar.h"
#include "game/net/NetCarStruct.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kNetSteerLimit = 3.1415927f; // radians
constexpr float kNetSensorLimit = 16.0f;      // g

NetCarInput inputFromStruct(const NetCarStruct& s)
{
    NetCarInput in;
    in.m_actionFlags = s.m_actions.GetValue();
    in.m_sensor[0] = s.m_sensorX.GetValue();
    in.m_sensor[1] = s.m_sensorY.GetValue();
    in.m_sensor[2] = s.m_sensorZ.GetValue();
    in.m_gyroAngle = s.m_gyroAngle.GetValue();
    in.m_gyroSteering = s.m_gyroSteering.GetValue();
    in.m_wheelSteering = s.m_wheelSteering.GetValue();
    return in;
}

// All six values are tested before the first one is changed, so a refused block stays as it was.
// The test has to come before the clamps because std::clamp gives NaN back for NaN. The action
// flags pass through unchanged.
bool sanitiseNetInput(NetCarInput& in)
{
    const float values[6] = {in.m_sensor[0], in.m_sensor[1],     in.m_sensor[2],
                             in.m_gyroAngle, in.m_gyroSteering, in.m_wheelSteering};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    for (float& v : in.m_sensor)
        v = std::clamp(v, -kNetSensorLimit, kNetSensorLimit);
    in.m_gyroAngle = std::clamp(in.m_gyroAngle, -kNetSteerLimit, kNetSteerLimit);
    in.m_gyroSteering = std::clamp(in.m_gyroSteering, -kNetSteerLimit, kNetSteerLimit);
    in.m_wheelSteering = std::clamp(in.m_wheelSteering, -kNetSteerLimit, kNetSteerLimit);
    return true;
}

// Routes one input block by the car's control type. An AI car mirrored here takes flags and
// steering request straight into the fields it drives by, leaving m_netInput alone, while a remote
// player's car only has the block stored. Other types, a locally driven car among them, ignore it.
void applyNetInput(CarControl& control, const NetCarInput& in)
{
    if (control.m_car == nullptr)
        return;
    const int type = control.m_car->m_controlType;
    if (type == CONTROL_TYPE_NETWORK_AI)
    {
        control.m_controlFlags = in.m_actionFlags;
        control.m_car->m_aiSteeringAngle = in.m_gyroAngle;
    }
    else if (type == CONTROL_TYPE_NETWORK)
    {
        control.m_netInput = in;
    }
}

// The local pad's buttons as action flags.
std::uint32_t localPadActions(const LogicCar* car)
{
    if (car == nullptr)
        return 0;
    std::uint32_t flags = 0;
    // Walks the eight bits 0x01 to 0x80; the shift after 0x80 gives 0x100 and ends the loop.
    for (std::uint32_t bit = 1; bit != 0x100; bit <<= 1)
        if (car->World().IsGamePadButtonActive(bit))
            flags |= bit;
    return flags;
}

} // namespace

void CarControl::BuildCarInput(NetCarStruct& s)
{
    const bool ai = m_car != nullptr && m_car->m_controlType == CONTROL_TYPE_AI;
    // The flags are also kept in m_netInput, not only published. Without a car, ai is false and
    // the flags become 0.
    m_netInput.m_actionFlags = ai ? m_car->m_inputFlags : localPadActions(m_car);
    s.m_actions.SetValue(m_netInput.m_actionFlags);
    s.m_sensorX.SetValue(m_netInput.m_sensor[0]);
    s.m_sensorY.SetValue(m_netInput.m_sensor[1]);
    s.m_sensorZ.SetValue(m_netInput.m_sensor[2]);
    // For an AI car this slot carries the steering request, which applyNetInput writes to
    // m_aiSteeringAngle on the receiving side.
    s.m_gyroAngle.SetValue(ai ? m_car->m_aiSteeringAngle : m_netInput.m_gyroAngle);
    s.m_gyroSteering.SetValue(m_netInput.m_gyroSteering);
    s.m_wheelSteering.SetValue(m_netInput.m_wheelSteering);
}

void CarControl::HandleCarInput(NetCarStruct& s)
{
    applyNetInput(*this, inputFromStruct(s));
}

void CarControl::BuildCarInput(NetCarInput& in)
{
    m_netInput.m_actionFlags = localPadActions(m_car);
    in = m_netInput;
}

void CarControl::HandleCarInput(const NetCarInput& in)
{
    m_netInput = in;
}

bool CarControl::ReceiveCarInput(NetCarStruct& s, int sender, int owner)
{
    NetCarInput in = inputFromStruct(s);
    // The sender is compared first, so a block from another member is not even examined. Clamping
    // works on the local copy, and nothing reaches the car until both tests pass.
    if (sender != owner || !sanitiseNetInput(in))
        return false;
    applyNetInput(*this, in);
    return true;
}

bool CarControl::ReceiveCarInput(const NetCarInput& received, int sender, int owner)
{
    // The received block is const, so the clamping needs its own copy.
    NetCarInput in = received;
    if (sender != owner || !sanitiseNetInput(in))
        return false;
    HandleCarInput(in);
    return true;
}
