#pragma once

#include <cstdint>

namespace netlib
{

// What the multiplayer library asks of the room matching: this device's
// member id, the server's, member masks and the room mask. The room
// matching registers its current provider with SetRoomMatching; until one
// is registered the device is in no room.
class IRoomMatching
{
public:
    virtual ~IRoomMatching() = default;

    // This device's member id in the current room; negative when it has none.
    virtual int32_t GetMemberId() = 0;
    virtual int32_t GetServerMemberId() = 0;
    virtual bool IsServer() = 0;
    // On the server the server's bit and every member's; on a client the
    // server's bit and its own.
    virtual uint32_t GetRoomMask() = 0;
    // One bit per room member: member ids 1, 17, 33, ... have the bits 0, 1,
    // 2, ...; ids below 1, and ids whose bit would lie beyond 31, have none.
    virtual uint32_t GetMemberMask(int32_t memberId);

    bool TestRoomMask(uint32_t mask);
};

IRoomMatching* GetRoomMatching();
void SetRoomMatching(IRoomMatching* matching);

} // namespace netlib
