/*
 * Holds the members of a room at a numbered point until the server lets them go on. TestSyncPoint
 * is a state machine stepped by repeated calls: it works on the replicated fields alone, while the
 * packet slot callbacks carry those fields between machines. The static callbacks lead to one
 * shared instance, which writes and loads the server's structure first and then the 32 member
 * structures in index order. Acknowledged and lost packets are reported to the same structures.
 * RegisterDataStream has to succeed before the callbacks can run.
 */
#include "netlib/CSyncPointManager.h"

#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"

#include <sys/time.h>

namespace netlib
{
namespace
{

// The slot callbacks receive no object pointer, so the static functions at the end reach their
// object through this instance.
CSyncPointManager s_syncPointManager;

} // namespace

CSyncPointManager* GetSyncPointMgr()
{
    return &s_syncPointManager;
}

uint32_t GetCurrentTimeMiliseconds()
{
    // The start is kept in whole seconds, so the first call gives 0 to 999. First used at 100.250
    // s, the clock reads 250 then and 2100 at 102.100 s. The 32-bit result wraps after about 49.7
    // days.
    static const time_t s_start = [] {
        timeval now{};
        gettimeofday(&now, nullptr);
        return now.tv_sec;
    }();
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint32_t(uint64_t(now.tv_sec - s_start) * 1000 + uint64_t(now.tv_usec) / 1000);
}

CSyncPointManager::CSyncPointManager()
{
    m_alive = true;
}

CSyncPointManager::~CSyncPointManager()
{
    UnregisterDataStream();
    m_alive = false;
}

int32_t CSyncPointManager::RegisterDataStream(int32_t slot)
{
    // A refused call leaves m_slot alone, so UnregisterDataStream cannot later free a slot that
    // another user holds.
    if (CPacketManager::IsPacketSlotUsed(slot))
    {
        return 1;
    }
    m_slot = slot;
    CPacketManager::RegisterPacketSlot(slot, &sWritePacketData, &sReadPacketData, &sProcessAcknowledgedPacket,
                                       &sProcessLostPacket);
    return 0;
}

void CSyncPointManager::UnregisterDataStream()
{
    if (m_slot >= 0 && m_slot < PACKET_SLOT_COUNT && CPacketManager::IsPacketSlotUsed(m_slot))
    {
        CPacketManager::UnregisterPacketSlot(m_slot);
        m_slot = PACKET_SLOT_NONE;
    }
}

// Tests the members that are both asked for and in the room, so one who left holds nobody up. With
// mask 0b0110 and room 0b0011 only index 1 is tested; with no common bit the answer is true for
// either value.
bool CSyncPointManager::TestMask(uint32_t mask, bool value)
{
    uint32_t room = GetRoomMatching()->GetRoomMask();
    for (int32_t i = 0; i < kMembers; ++i)
    {
        if ((mask & room) >> i & 1)
        {
            if (m_memberStates[i].m_reached.GetValue() != value)
            {
                return false;
            }
        }
    }
    return true;
}

bool CSyncPointManager::TestSyncPoint(tSyncPointId id, uint32_t memberMask)
{
    if (!GetOnline()->IsOnlineGame())
    {
        return true;
    }
    // The open point travels in 3 bits, 0 meaning none.
    if (id < 1 || id > 7)
    {
        return false;
    }
    uint32_t current = m_serverState.m_current.GetValue();
    if (current != 0 && current != id)
    {
        return false;
    }
    IRoomMatching* matching = GetRoomMatching();
    int32_t own = matching->GetMemberIndex(matching->GetMemberId());
    // A negative index would reach outside m_memberStates below.
    if (own < 0)
    {
        return false;
    }
    NetStructBool& reached = m_memberStates[own].m_reached;
    if (matching->IsServer())
    {
        if (current == id && m_serverState.m_release.GetValue())
        {
            // The point stays open until the cleared flags have come in. Closed earlier, a member
            // that had not yet seen the release would find 0 and go on waiting.
            if (TestMask(memberMask, false))
            {
                m_serverState.m_current.SetValue(0);
                m_serverState.m_release.SetValue(false);
                return true;
            }
            // Cleared after the test, so when the mask names the server itself, the first call
            // after the release cannot close the point; a later one does.
            reached.SetValue(false);
            return false;
        }
        if (current == 0)
        {
            m_serverState.m_current.SetValue(id);
            m_serverState.m_release.SetValue(false);
            reached.SetValue(true);
        }
        // The releasing call still answers false. With the server at index 0 and mask 3, the point
        // opens, is released once flag 1 arrives, and closes after both flags are cleared again.
        if (TestMask(memberMask, true))
        {
            m_serverState.m_release.SetValue(true);
        }
        return false;
    }
    // Here current can only be 0. Clearing the flag keeps an arrival at the last point from
    // counting for the next.
    if (current != id)
    {
        reached.SetValue(false);
        return false;
    }
    if (m_serverState.m_release.GetValue())
    {
        // The cleared flag is this member's answer to the release, which the server waits for.
        reached.SetValue(false);
        return true;
    }
    reached.SetValue(true);
    return false;
}

bool CSyncPointManager::WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    IRoomMatching* matching = GetRoomMatching();
    bool server = matching->IsServer();
    int32_t own = matching->GetMemberIndex(matching->GetMemberId());
    bool wrote = false;
    m_serverState.Resend();
    m_serverState.SetEnabled(server);
    wrote = m_serverState.Serialize(stream, memberId, int32_t(sequence)) != NetStruct::SERIALIZE_NOTHING || wrote;
    for (int32_t i = 0; i < kMembers; ++i)
    {
        NetStructMemberSync& state = m_memberStates[i];
        state.Resend();
        state.SetEnabled(server || i == own);
        // Serialize stands left of the || so that it runs for each structure; the other way round,
        // the first one that wrote would suppress the rest.
        wrote = state.Serialize(stream, memberId, int32_t(sequence)) != NetStruct::SERIALIZE_NOTHING || wrote;
    }
    return wrote;
}

void CSyncPointManager::ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    m_lastReceivedTime = GetCurrentTimeMiliseconds();
    IRoomMatching* matching = GetRoomMatching();
    bool server = matching->IsServer();
    int32_t own = matching->GetMemberIndex(matching->GetMemberId());
    int32_t sender = matching->GetMemberIndex(memberId);
    bool fromServer = memberId == matching->GetServerMemberId();
    // The server's state comes only from the server; a member's flag only
    // from that member, or relayed by the server.
    m_serverState.ConditionalLoad(!server && fromServer, stream, memberId, 0);
    for (int32_t i = 0; i < kMembers; ++i)
    {
        // A client leaves out its own flag although the server relays it, as the returning copy
        // may be older than the local value.
        bool owner = server ? i == sender : fromServer;
        m_memberStates[i].ConditionalLoad(i != own && owner, stream, memberId, 0);
    }
}

void CSyncPointManager::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    m_serverState.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    for (NetStructMemberSync& state : m_memberStates)
    {
        state.ProcessAcknowledgedPacket(memberId, int32_t(sequence));
    }
}

void CSyncPointManager::ForgetMember(int32_t memberId)
{
    m_serverState.ForgetDestination(memberId);
    for (NetStructMemberSync& state : m_memberStates)
    {
        state.ForgetDestination(memberId);
    }
}

// Adds up the histories of all 33 structures, so a packet recorded in several of them counts once
// for each.
size_t CSyncPointManager::GetPacketHistoryCount(int32_t memberId) const
{
    size_t count = m_serverState.GetHistorySize(memberId);
    for (const NetStructMemberSync& state : m_memberStates)
    {
        count += state.GetHistorySize(memberId);
    }
    return count;
}

void CSyncPointManager::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    m_serverState.ProcessLostPacket(memberId, int32_t(sequence));
    for (NetStructMemberSync& state : m_memberStates)
    {
        state.ProcessLostPacket(memberId, int32_t(sequence));
    }
}

bool CSyncPointManager::sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    return s_syncPointManager.WritePacketData(memberId, sequence, stream);
}

void CSyncPointManager::sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    s_syncPointManager.ReadPacketData(memberId, sequence, stream);
}

void CSyncPointManager::sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    s_syncPointManager.ProcessAcknowledgedPacket(memberId, sequence);
}

void CSyncPointManager::sProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    s_syncPointManager.ProcessLostPacket(memberId, sequence);
}

} // namespace netlib
