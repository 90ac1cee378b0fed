// The car state over the network: what the owner of a car publishes, and
// how a remote copy of the car is pulled toward the received state (a
// smooth correction over 500 ms, or a snap when it is far off).
#include "game/car/LogicCar.h"

#include <algorithm>
#include <cmath>

using travik::core::vector3df;

namespace
{

constexpr float kNetPi = 3.1415927f;
constexpr float kNetTwoPi = 6.2831855f;
constexpr float kSnapDistanceSQ = 4000000.0f; // 2000 units

// Into [-pi, pi] by steps of 2 pi; a value too large to step is folded at
// once.
float wrapNetYaw(float a)
{
    // An infinity would keep the loops below running for ever, and a NaN would fall through them
    // into the car's yaw, so both become 0.
    if (!std::isfinite(a))
        return 0;
    // Near 1e9 neighbouring floats are 64 apart, so subtracting 2 pi changes nothing and the loop
    // would not end; std::remainder folds such a value in one step.
    if (std::fabs(a) > 64.0f * kNetTwoPi)
        a = std::remainder(a, kNetTwoPi);
    while (a > kNetPi)
        a -= kNetTwoPi;
    while (a < -kNetPi)
        a += kNetTwoPi;
    return a;
}

NetCarState netStateFromStruct(const NetCarStruct& s)
{
    NetCarState st;
    st.m_position[0] = s.m_posX.GetValue();
    st.m_position[1] = s.m_posY.GetValue();
    st.m_position[2] = s.m_posZ.GetValue();
    st.m_localVelocity[0] = s.m_velX.GetValue();
    st.m_localVelocity[1] = s.m_velY.GetValue();
    st.m_localVelocity[2] = s.m_velZ.GetValue();
    st.m_yaw = s.m_yaw.GetValue();
    st.m_yawRate = s.m_yawRate.GetValue();
    return st;
}

// False when a value is not finite; else the values clamped to what a car
// can reach.
bool sanitiseNetState(NetCarState& st)
{
    const float values[8] = {st.m_position[0],      st.m_position[1],      st.m_position[2], st.m_localVelocity[0],
                             st.m_localVelocity[1], st.m_localVelocity[2], st.m_yaw,         st.m_yawRate};
    // All eight values are tested before the first clamp, because std::clamp would hand a NaN on
    // unchanged.
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    for (float& p : st.m_position)
        p = std::clamp(p, -LogicCar::NET_MAX_COORDINATE, LogicCar::NET_MAX_COORDINATE);
    for (float& v : st.m_localVelocity)
        v = std::clamp(v, -LogicCar::NET_MAX_VELOCITY, LogicCar::NET_MAX_VELOCITY);
    st.m_yaw = std::clamp(st.m_yaw, -2 * kNetTwoPi, 2 * kNetTwoPi);
    st.m_yawRate = std::clamp(st.m_yawRate, -LogicCar::NET_MAX_YAW_RATE, LogicCar::NET_MAX_YAW_RATE);
    return true;
}

} // namespace

void LogicCar::BuildCarState(NetCarStruct& s) const
{
    s.m_posX.SetValue(m_position.x);
    s.m_posY.SetValue(m_position.y);
    s.m_posZ.SetValue(m_position.z);
    s.m_velX.SetValue(m_localVelocity.x);
    s.m_velY.SetValue(m_localVelocity.y);
    s.m_velZ.SetValue(m_localVelocity.z);
    s.m_yaw.SetValue(m_rotation.y);
    s.m_yawRate.SetValue(m_yawRate);
}

void LogicCar::BuildCarState(NetCarState& st) const
{
    st.m_position[0] = m_position.x;
    st.m_position[1] = m_position.y;
    st.m_position[2] = m_position.z;
    st.m_localVelocity[0] = m_localVelocity.x;
    st.m_localVelocity[1] = m_localVelocity.y;
    st.m_localVelocity[2] = m_localVelocity.z;
    st.m_yaw = m_rotation.y;
    st.m_yawRate = m_yawRate;
}

// Applies a state only to a car under network control. A state without news is dropped before any
// field changes, so a correction under way runs on.
void LogicCar::HandleCarState(NetCarStruct& s)
{
    if (m_controlType != CONTROL_TYPE_NETWORK && m_controlType != CONTROL_TYPE_NETWORK_AI)
        return;
    const NetCarState st = netStateFromStruct(s);
    const float x = st.m_position[0];
    const float z = st.m_position[2];
    if (x == 0.0f && z == 0.0f)
        return;
    // A change of height alone does not count as a move. A repeated position passes only once the
    // correction time has gone below 0.
    const bool moved = x != m_lastNetX || z != m_lastNetZ;
    const bool pinned = m_netCorrectionTime < 0 && st.m_localVelocity[0] < 0.001f && st.m_localVelocity[2] < 0.001f;
    if (!moved && !pinned)
        return;
    m_lastNetX = x;
    m_lastNetZ = z;
    m_localVelocity = vector3df(st.m_localVelocity[0], st.m_localVelocity[1], st.m_localVelocity[2]);
    m_yawRate = st.m_yawRate;
    const vector3df received(st.m_position[0], st.m_position[1], st.m_position[2]);
    const vector3df e = received - m_position;
    // Squares are compared, which spares the root: 1500 units off gives 2250000 and a smooth pull,
    // 2500 units gives 6250000 and a snap.
    if (e.getLengthSQ() > kSnapDistanceSQ)
    {
        // The correction fields hold two kinds of value: here the received position and yaw
        // themselves, with the time at 1000; in the other branch amounts per ms, with the time at
        // 500.
        m_netCorrectionTime = 1000;
        m_netCorrection = received;
        m_netYawCorrection = wrapNetYaw(st.m_yaw);
    }
    else
    {
        // 0.002 is 1/500, so an error of 1000 units becomes 2 units per ms.
        m_netCorrection = e * 0.002f;
        m_netCorrectionTime = 500;
        // Wrapping makes the car turn the short way: from 3.0 to -3.0 the difference of -6.0
        // becomes 0.283.
        m_netYawCorrection = wrapNetYaw(st.m_yaw - m_rotation.y) / 500.0f;
    }
}

// Does not test the control type, a repeated position or the distance, so a car that is far off is
// also drawn in over 500 ms.
void LogicCar::HandleCarState(const NetCarState& st)
{
    m_localVelocity = vector3df(st.m_localVelocity[0], st.m_localVelocity[1], st.m_localVelocity[2]);
    m_yawRate = st.m_yawRate;
    m_netCorrectionTime = 500;
    const vector3df received(st.m_position[0], st.m_position[1], st.m_position[2]);
    m_netCorrection = (received - m_position) * 0.002f;
    m_netYawCorrection = (st.m_yaw - m_rotation.y) / 500.0f;
}

// True means that the state came from the owner and was finite, not that the car took it:
// HandleCarState may still drop it, for instance as a repeated position.
bool LogicCar::ReceiveCarStruct(NetCarStruct& s, int sender, int owner)
{
    if (sender != owner)
        return false;
    NetCarState st = netStateFromStruct(s);
    if (!sanitiseNetState(st))
        return false;
    // The rules of the structure form read the clamped values.
    NetCarStruct clamped;
    clamped.m_posX.SetValue(st.m_position[0]);
    clamped.m_posY.SetValue(st.m_position[1]);
    clamped.m_posZ.SetValue(st.m_position[2]);
    clamped.m_velX.SetValue(st.m_localVelocity[0]);
    clamped.m_velY.SetValue(st.m_localVelocity[1]);
    clamped.m_velZ.SetValue(st.m_localVelocity[2]);
    clamped.m_yaw.SetValue(st.m_yaw);
    clamped.m_yawRate.SetValue(st.m_yawRate);
    HandleCarState(clamped);
    return true;
}

bool LogicCar::ReceiveCarState(const NetCarState& received, int sender, int owner)
{
    if (sender != owner)
        return false;
    NetCarState st = received;
    if (!sanitiseNetState(st))
        return false;
    HandleCarState(st);
    return true;
}
