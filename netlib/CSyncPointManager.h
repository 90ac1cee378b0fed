#pragma once

#include "netlib/CPacketManager.h"
#include "netlib/NetStruct.h"

#include <cstdint>

namespace netlib
{

using tSyncPointId = uint32_t;

// Lets every member of a room wait for the others before going on. Each
// member calls TestSyncPoint with the same id once per frame until it
// answers true. The server opens the point, releases it once every member
// reached it, and closes it once every member saw the release. The state
// travels in a packet slot as replicated structures: one the server writes
// (the open point and the release flag) and one per member (its reached
// flag), which only that member writes and the server relays.
class CSyncPointManager
{
public:
    static constexpr int32_t kMembers = 32;

    class NetStructSyncPoint : public NetStruct
    {
    public:
        NetStructSyncPoint()
        {
            DeclareMember(&m_current);
            DeclareMember(&m_release);
        }
        ~NetStructSyncPoint() override = default;

        NetStructUInt<3u> m_current;
        NetStructBool m_release;
    };

    class NetStructMemberSync : public NetStruct
    {
    public:
        NetStructMemberSync() { DeclareMember(&m_reached); }
        ~NetStructMemberSync() override = default;

        NetStructBool m_reached;
    };

    CSyncPointManager();
    ~CSyncPointManager();
    CSyncPointManager(const CSyncPointManager&) = delete;
    CSyncPointManager& operator=(const CSyncPointManager&) = delete;

    // True (registering nothing) when the slot is taken; 0 otherwise.
    int32_t RegisterDataStream(int32_t slot);
    void UnregisterDataStream();
    bool TestSyncPoint(tSyncPointId id, uint32_t memberMask);

    bool WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    void ProcessLostPacket(int32_t memberId, uint32_t sequence);
    // Frees the packet histories kept for a member whose connection ended;
    // GetPacketHistoryCount tells how many of its packets are still recorded.
    void ForgetMember(int32_t memberId);
    size_t GetPacketHistoryCount(int32_t memberId) const;

    static bool sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    static void sProcessLostPacket(int32_t memberId, uint32_t sequence);

    uint32_t GetCurrent() const { return m_serverState.m_current.GetValue(); }
    bool IsReleased() const { return m_serverState.m_release.GetValue(); }
    bool HasReached(int32_t index) const { return m_memberStates[index].m_reached.GetValue(); }
    // Time of the last slot data received, in the game's milliseconds.
    uint32_t GetLastReceivedTime() const { return m_lastReceivedTime; }

private:
    bool TestMask(uint32_t mask, bool value);

    NetStructSyncPoint m_serverState;
    NetStructMemberSync m_memberStates[kMembers];
    bool m_alive = false;
    int32_t m_slot = PACKET_SLOT_NONE;
    uint32_t m_lastReceivedTime = 0;
};

CSyncPointManager* GetSyncPointMgr();

// The game's millisecond clock: milliseconds since its first use.
uint32_t GetCurrentTimeMiliseconds();

} // namespace netlib
