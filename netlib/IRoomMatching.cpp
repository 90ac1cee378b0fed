/*
 * Keeps the current room-matching provider in an atomic pointer, with a no-room fallback for when
 * none is set, and maps member ids to mask bits.
 */
#include "netlib/IRoomMatching.h"

#include <atomic>

namespace netlib
{
namespace
{

class NoRoom : public IRoomMatching
{
public:
    int32_t GetMemberId() override { return -1; }
    int32_t GetServerMemberId() override { return -1; }
    bool IsServer() override { return false; }
    uint32_t GetRoomMask() override { return 0; }
};

NoRoom s_noRoom;
std::atomic<IRoomMatching*> s_matching{nullptr};

} // namespace

uint32_t IRoomMatching::GetMemberMask(int32_t memberId)
{
    if (memberId < 1)
    {
        return 0;
    }
    // Sixteen consecutive ids share a bit: 1 to 16 shift by 0, 17 by 1. Id 513 would shift by 32,
    // undefined for 32 bits, so it gets 0.
    uint32_t shift = uint32_t(memberId - 1) >> 4;
    return shift >= 32 ? 0 : 1u << shift;
}

bool IRoomMatching::TestRoomMask(uint32_t mask)
{
    uint32_t room = GetRoomMask();
    // Every room bit must be in the mask; a room mask of 0 passes anything.
    return (mask & room) == room;
}

int32_t IRoomMatching::GetMemberIndex(int32_t memberId)
{
    uint32_t mask = GetMemberMask(memberId);
    if (mask == 0)
    {
        return -1;
    }
    int32_t index = 0;
    while ((mask & 1u) == 0)
    {
        mask >>= 1;
        ++index;
    }
    return index;
}

IRoomMatching* GetRoomMatching()
{
    IRoomMatching* matching = s_matching.load();
    return matching ? matching : &s_noRoom;
}

void SetRoomMatching(IRoomMatching* matching)
{
    s_matching.store(matching);
}

} // namespace netlib
