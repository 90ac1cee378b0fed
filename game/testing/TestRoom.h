// A room for the network tests: this device as member `local` of a room
// served by member 1, installed as the network library's room matching for
// the fake's lifetime.
#pragma once

#include "netlib/IRoomMatching.h"

#include <cstdint>

namespace net_test
{

class TestRoom : public netlib::IRoomMatching
{
public:
    explicit TestRoom(int local) : m_local(local) { netlib::SetRoomMatching(this); }
    ~TestRoom() override { netlib::SetRoomMatching(nullptr); }
    int32_t GetMemberId() override { return m_local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return m_local == 1; }
    uint32_t GetRoomMask() override { return GetMemberMask(1) | GetMemberMask(m_local); }

private:
    int m_local;
};

} // namespace net_test
