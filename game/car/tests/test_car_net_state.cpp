// Car states and inputs over the network: a remote copy of a car is pulled
// toward what its owner sent, smoothly or by a snap; a state or input from
// a member that does not own the car, or with values that are not finite,
// changes nothing.
#include "LogicCarTestSupport.h"

#include "netlib/CSocket.h"
#include "netlib/NetBitStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{

using car_test::LogicCarTest;
using car_test::TestLogicCar;
using travik::core::vector3df;

constexpr float kNetTestPi = 3.1415927f;

class CarNetState : public LogicCarTest
{
protected:
    // A structure holding a state at (x, y, z) with that velocity and yaw.
    static void fill(NetCarStruct& s, vector3df pos, vector3df velocity, float yaw, float yawRate = 0)
    {
        s.m_posX.SetValue(pos.x);
        s.m_posY.SetValue(pos.y);
        s.m_posZ.SetValue(pos.z);
        s.m_velX.SetValue(velocity.x);
        s.m_velY.SetValue(velocity.y);
        s.m_velZ.SetValue(velocity.z);
        s.m_yaw.SetValue(yaw);
        s.m_yawRate.SetValue(yawRate);
    }
};

TEST_F(CarNetState, TwoThousandUnitsCorrectSmoothlyAndBeyondSnaps)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_NETWORK);
    car.PhysicSetup(vector3df(100, 0, 100), vector3df(0, 0, 0), false, true);
    NetCarStruct s;
    fill(s, vector3df(2100, 0, 100), vector3df(1, 0, 30), 0.5f, 0.25f);
    car.HandleCarState(s);
    EXPECT_EQ(car.m_netCorrectionTime, 500);
    EXPECT_FLOAT_EQ(car.m_netCorrection.x, 2000 * 0.002f);
    EXPECT_FLOAT_EQ(car.m_netYawCorrection, 0.5f / 500);
    EXPECT_EQ(car.m_localVelocity, vector3df(1, 0, 30));
    EXPECT_EQ(car.m_yawRate, 0.25f);
    fill(s, vector3df(2100.1f, 0, 100), vector3df(1, 0, 30), 7.0f);
    car.HandleCarState(s);
    EXPECT_EQ(car.m_netCorrectionTime, 1000);
    EXPECT_EQ(car.m_netCorrection, vector3df(2100.1f, 0, 100));
    EXPECT_NEAR(car.m_netYawCorrection, 7.0f - 2 * kNetTestPi, 1e-5f);
}

TEST_F(CarNetState, A350DegreeTurnIsCorrectedByMinusTen)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_NETWORK_AI);
    car.PhysicSetup(vector3df(100, 0, 100), vector3df(0, 0.1f, 0), false, true);
    NetCarStruct s;
    fill(s, vector3df(150, 0, 100), vector3df(), 0.1f + 350 * kNetTestPi / 180);
    car.HandleCarState(s);
    EXPECT_NEAR(car.m_netYawCorrection * 500, -10 * kNetTestPi / 180, 1e-5f);
    // A yaw no step of 2 pi can change (1e30 - 2 pi == 1e30 in floats) is
    // still folded, at once.
    fill(s, vector3df(160, 0, 100), vector3df(), 1e30f);
    car.HandleCarState(s);
    EXPECT_TRUE(std::isfinite(car.m_netYawCorrection));
    EXPECT_LE(std::fabs(car.m_netYawCorrection * 500), kNetTestPi + 1e-5f);
    // The record form does not fold the difference.
    NetCarState st;
    st.m_position[0] = 150;
    st.m_position[2] = 100;
    st.m_yaw = 0.1f + 350 * kNetTestPi / 180;
    car.HandleCarState(st);
    EXPECT_NEAR(car.m_netYawCorrection * 500, 350 * kNetTestPi / 180, 1e-5f);
}

TEST_F(CarNetState, RepeatsApplyOnlyToAStoppedCarAndOwnCarsIgnoreStates)
{
    TestLogicCar car(&world, 1, CONTROL_TYPE_NETWORK);
    car.PhysicSetup(vector3df(100, 0, 100), vector3df(0, 0, 0), false, true);
    NetCarStruct s;
    fill(s, vector3df(0, 5, 0), vector3df(), 0); // nothing received yet
    car.HandleCarState(s);
    EXPECT_EQ(car.m_netCorrectionTime, 0);
    fill(s, vector3df(300, 0, 100), vector3df(0, 0, 20), 0);
    car.HandleCarState(s);
    ASSERT_EQ(car.m_netCorrectionTime, 500);
    car.m_netCorrectionTime = -20; // the correction ran out
    car.HandleCarState(s);         // same place, still moving: not again
    EXPECT_EQ(car.m_netCorrectionTime, -20);
    fill(s, vector3df(300, 0, 100), vector3df(0, 0, -3), 0); // stopped (reversing counts)
    car.HandleCarState(s);
    EXPECT_EQ(car.m_netCorrectionTime, 500);
    for (eControlType own : {CONTROL_TYPE_PLAYER, CONTROL_TYPE_AI})
    {
        TestLogicCar local(&world, 0, own);
        local.PhysicSetup(vector3df(100, 0, 100), vector3df(0, 0, 0), false, true);
        fill(s, vector3df(900, 0, 900), vector3df(0, 0, 20), 1);
        local.HandleCarState(s);
        EXPECT_EQ(local.m_netCorrectionTime, 0) << own;
        EXPECT_EQ(local.m_netCorrection, vector3df()) << own;
    }
}

TEST_F(CarNetState, InputsReachMirroredAIAndRemotePlayerCars)
{
    TestLogicCar host(&world, 1, CONTROL_TYPE_AI);
    host.m_inputFlags = PhysicCar::INPUT_ACCELERATE;
    host.m_aiSteeringAngle = 0.2f;
    NetCarStruct s;
    host.m_control->BuildCarInput(s);
    EXPECT_EQ(s.m_actions.GetValue(), PhysicCar::INPUT_ACCELERATE);
    EXPECT_EQ(s.m_gyroAngle.GetValue(), 0.2f);
    TestLogicCar mirror(&world, 1, CONTROL_TYPE_NETWORK_AI);
    mirror.m_control->HandleCarInput(s);
    EXPECT_EQ(mirror.m_control->m_controlFlags, PhysicCar::INPUT_ACCELERATE);
    EXPECT_EQ(mirror.m_aiSteeringAngle, 0.2f);
    TestLogicCar remote(&world, 2, CONTROL_TYPE_NETWORK);
    s.m_wheelSteering.SetValue(-0.4f);
    remote.m_control->HandleCarInput(s);
    EXPECT_EQ(remote.m_control->m_netInput.m_wheelSteering, -0.4f);
    EXPECT_EQ(remote.m_aiSteeringAngle, 0.0f);
    // Not finite: refused whole; too large: clamped.
    s.m_gyroAngle.SetValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(mirror.m_control->ReceiveCarInput(s, 1, 1));
    EXPECT_EQ(mirror.m_aiSteeringAngle, 0.2f);
    s.m_gyroAngle.SetValue(1e30f);
    EXPECT_TRUE(mirror.m_control->ReceiveCarInput(s, 1, 1));
    EXPECT_FLOAT_EQ(mirror.m_aiSteeringAngle, kNetTestPi);
    s.m_gyroAngle.SetValue(0.1f);
    EXPECT_FALSE(mirror.m_control->ReceiveCarInput(s, 4, 1)); // not the host
    EXPECT_FLOAT_EQ(mirror.m_aiSteeringAngle, kNetTestPi);
}

// Two devices' structures over real UDP sockets on the loopback address:
// the receiver knows its peers by their ports, as the transport knows them
// by their connections. The owner (member 2) and a forger (member 5) send
// the same car's state; only the owner's is taken.
TEST_F(CarNetState, AForgedStateOverLoopbackChangesNothing)
{
    netlib::CSocket::SetBindAddress(htonl(INADDR_LOOPBACK));
    netlib::CSocket receiver;
    netlib::CSocket owner;
    netlib::CSocket forger;
    ASSERT_GE(receiver.OpenUDP(0, 0), 0);
    ASSERT_GE(owner.OpenUDP(0, 0), 0);
    ASSERT_GE(forger.OpenUDP(0, 0), 0);
    const std::map<std::uint16_t, int> members = {{owner.GetLocalPort(), 2}, {forger.GetLocalPort(), 5}};
    constexpr int kOwner = 2;

    TestLogicCar remote(&world, 1, CONTROL_TYPE_NETWORK_AI);
    remote.PhysicSetup(vector3df(1000, 0, 1000), vector3df(0, 0.3f, 0), false, true);

    const auto send = [&](netlib::CSocket& from, const LogicCar& car) {
        NetCarStruct s;
        car.BuildCarState(s);
        netlib::NetBitStream stream(256);
        s.Serialize(stream, -1, 1);
        from.SendTo(htonl(INADDR_LOOPBACK), receiver.GetLocalPort(), stream.GetData(),
                    static_cast<std::int32_t>(stream.GetSizeBytes()));
    };
    // One datagram applied by its sender's rights; whether it was taken.
    const auto receive = [&]() {
        std::uint8_t buffer[512];
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::int32_t count = 0;
        for (int tries = 0; tries < 2000 && count <= 0; ++tries)
            count = receiver.ReceiveFrom(address, port, buffer, sizeof buffer);
        EXPECT_GT(count, 0);
        const auto member = members.find(port);
        if (count <= 0 || member == members.end())
            return false;
        netlib::NetBitStream stream(512);
        stream.SetBuffer(buffer, static_cast<std::uint32_t>(count));
        NetCarStruct s;
        s.Load(stream, member->second, 0);
        return remote.ReceiveCarStruct(s, member->second, kOwner);
    };

    TestLogicCar forged(&world, 1, CONTROL_TYPE_AI);
    forged.PhysicSetup(vector3df(1500, 0, 1200), vector3df(0, 2.0f, 0), false, true);
    forged.m_localVelocity = vector3df(0, 0, 80);
    send(forger, forged);
    EXPECT_FALSE(receive());
    EXPECT_EQ(remote.m_netCorrectionTime, 0);
    EXPECT_EQ(remote.m_netCorrection, vector3df());
    EXPECT_EQ(remote.m_localVelocity, vector3df());
    EXPECT_EQ(remote.m_lastNetX, 0.0f);

    TestLogicCar hosted(&world, 1, CONTROL_TYPE_AI);
    hosted.PhysicSetup(vector3df(1200, 0, 1000), vector3df(0, 0.3f, 0), false, true);
    hosted.m_localVelocity = vector3df(0, 0, 1e9f); // beyond any car: clamped
    send(owner, hosted);
    EXPECT_TRUE(receive());
    EXPECT_EQ(remote.m_netCorrectionTime, 500);
    EXPECT_FLOAT_EQ(remote.m_netCorrection.x, 200 * 0.002f);
    EXPECT_EQ(remote.m_localVelocity.z, LogicCar::NET_MAX_VELOCITY);

    // The owner's state with a value that is not finite: refused.
    hosted.SetPhysicPosition(vector3df(std::numeric_limits<float>::infinity(), 0, 1000));
    send(owner, hosted);
    EXPECT_FALSE(receive());
    EXPECT_EQ(remote.m_lastNetX, 1200.0f);
    netlib::CSocket::SetBindAddress(0);
}

} // namespace
