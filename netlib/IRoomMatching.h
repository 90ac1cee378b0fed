#pragma once

#include "netlib/CNetworkId.h"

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

    // The member's slot 0 to 31: the lowest bit of its mask; -1 without one.
    int32_t GetMemberIndex(int32_t memberId);
    // The transport kind that carries a protocol (0, 1 or 2); 0 for any
    // other. The local network carries all three over UDP.
    virtual int32_t GetTransportType(int32_t protocol) { return protocol >= 0 && protocol <= 2 ? 1 : 0; }
    // A member id for a member that joins without one; -1 when the provider
    // has none to give.
    virtual int32_t GenerateNewMemberId() { return -1; }
    // The same for a request that came from that address with that
    // connection key (a peer asks again with the key it chose until it is
    // answered): a server can keep one address from taking every place, or
    // leave its request unanswered (-1).
    virtual int32_t GenerateNewMemberIdFor(const CNetworkId& sender, uint64_t key) { return GenerateNewMemberId(); }
    // Replaces this device's own member id (the one the server assigned).
    virtual void SetMemberId(int32_t memberId) {}
    // This device is in a room.
    virtual bool IsInRoom() { return GetMemberId() >= 0; }
    // The member is in the current room.
    virtual bool IsInRoom(int32_t memberId) { return (GetMemberMask(memberId) & GetRoomMask()) != 0; }
    // A closed room takes nobody new: its server answers no connection
    // requests.
    virtual bool IsRoomClosed() { return false; }
    // On a client: whether a connection request from another member of the
    // room, arriving from that address, is taken (members of a room link to
    // each other, not only to the server). Nobody is taken unless the room
    // matching knows the member at that address.
    virtual bool AcceptsPeer(int32_t memberId, const CNetworkId& sender) { return false; }
    virtual const char* GetMemberName(int32_t memberId) { return "PLAYER"; }
    // The room matching's own per-frame step.
    virtual void Update() {}
};

IRoomMatching* GetRoomMatching();
void SetRoomMatching(IRoomMatching* matching);

} // namespace netlib
