// The car state and control input one device publishes for a car it owns
// (each player his own car, the host the AI cars): the replicated structure
// sent as changed members, and the two fixed records of the "MsgCarState"
// and "MsgCarInput" messages.
#pragma once

#include "netlib/NetStruct.h"
#include "netlib/NetStructMember.h"

#include <cstdint>

class NetCarStruct : public netlib::NetStruct
{
public:
    static constexpr int MEMBER_COUNT = 15;

    NetCarStruct()
    {
        netlib::NetStructMember* const members[MEMBER_COUNT] = {
            &m_posX,    &m_posY,    &m_posZ,    &m_velX,    &m_velY,      &m_velZ,         &m_yaw,          &m_yawRate,
            &m_actions, &m_sensorX, &m_sensorY, &m_sensorZ, &m_gyroAngle, &m_gyroSteering, &m_wheelSteering};
        for (netlib::NetStructMember* m : members)
            DeclareMember(m);
        SetEnabled(true);
    }

    // Position, local velocity (x lateral, z forward), yaw and yaw rate.
    netlib::NetStructFloat m_posX, m_posY, m_posZ;
    netlib::NetStructFloat m_velX, m_velY, m_velZ;
    netlib::NetStructFloat m_yaw, m_yawRate;
    // The control input; for an AI car member 12 is the AI steering request.
    netlib::NetStructUInt<32> m_actions;
    netlib::NetStructFloat m_sensorX, m_sensorY, m_sensorZ;
    netlib::NetStructFloat m_gyroAngle, m_gyroSteering, m_wheelSteering;
};

// Eight words: position x, y, z; local velocity x, y, z; yaw; yaw rate.
struct NetCarState
{
    float m_position[3] = {};
    float m_localVelocity[3] = {};
    float m_yaw = 0;
    float m_yawRate = 0;
};
static_assert(sizeof(NetCarState) == 32);
