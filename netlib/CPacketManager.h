#pragma once

#include "netlib/CNetMutex.h"
#include "netlib/NetBitStream.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace netlib
{

// The eight data slots of a packet and their owners; 8 is "no slot".
enum PACKET_SLOTS : int32_t
{
    PACKET_SLOT_MATCHING = 0,
    PACKET_SLOT_MESSAGING = 1,
    PACKET_SLOT_PLAYERS = 2,
    PACKET_SLOT_GAME = 3,
    PACKET_SLOT_SYNC_POINTS = 4,
    PACKET_SLOT_COUNT = 8,
    PACKET_SLOT_NONE = 8,
};

using tWritePacketData = bool (*)(int32_t memberId, uint32_t sequence, NetBitStream& stream);
using tReadPacketData = void (*)(int32_t memberId, uint32_t sequence, NetBitStream& stream);
using tPacketReport = void (*)(int32_t memberId, uint32_t sequence);

struct tPacketSlotFunctions
{
    bool used = false;
    tWritePacketData write = nullptr;
    tReadPacketData read = nullptr;
    tPacketReport acknowledged = nullptr;
    tPacketReport lost = nullptr;
};

// Where packets go out and whom they go to. The default is the connection
// manager; tests put a recorder in its place.
class IPacketLink
{
public:
    virtual ~IPacketLink() = default;
    virtual bool IsConnected(int32_t memberId) = 0;
    // On the server every connected member, on a client the server.
    virtual std::vector<int32_t> GetSendList() = 0;
    // Sends a transport packet of the type; false when it did not leave.
    virtual bool Send(uint8_t type, int32_t memberId, const uint8_t* bytes, int32_t length) = 0;
};

// The link in use: the one set with CPacketManager::SetLink, else the
// connection manager.
IPacketLink& GetPacketLink();

// The sequenced packet layer: once per frame one packet to every peer, a
// 13-byte header (sequence, acknowledgement of the peer's packets, sender,
// destination, slot bitmap) and the slots' data. The layer resends nothing
// itself: it tells every slot owner which of its packets arrived and which
// were lost (unacknowledged after a second), and the owners decide.
//
// Threads: the receiver thread only appends to the received queue, under
// m_mutex; everything else runs on the main thread.
class CPacketManager
{
public:
    static constexpr uint32_t kHeaderBytes = 13;
    static constexpr uint32_t kMaxPacketBytes = 1400;
    static constexpr uint32_t kStreamBytes = 4088;
    // A send step sends only when more than this many milliseconds passed
    // since the last frame that sent.
    static constexpr uint32_t kSendIntervalMs = 62;
    static constexpr int32_t kLossTimeoutMs = 1000;
    // How far back the received bits look.
    static constexpr int32_t kWindow = 31;
    static constexpr uint8_t kDefaultSlotBitMap = 7;
    // How far a slot's data may fill the packet, in bits: the packet's limit
    // less the presence bit of every slot after it, which must still follow.
    static constexpr uint64_t SlotLimitBits(int32_t slot)
    {
        return uint64_t(kMaxPacketBytes) * 8 - uint64_t(PACKET_SLOT_COUNT - 1 - slot);
    }
    // Packets of one member waiting in the received queue beyond which its
    // new arrivals are dropped. A peer sends about 16 a second, all read
    // every frame; only a member whose packets stall the queue (naming a
    // slot not registered here) or a flood reaches it.
    static constexpr size_t kMaxQueuedPerMember = 64;

    struct tPacketMgrHeader
    {
        uint32_t sequence = 0;
        uint32_t lastReceived = 0;
        uint32_t ackBits = 0;
        uint32_t destination = 0;
        uint32_t sender = 0;
        uint32_t slotBitMap = 0;
    };

    struct tPacketMemberInfo
    {
        uint32_t lastSent = 0;
        uint32_t lastReceived = 0;
        uint32_t receivedBits = 0;
        uint8_t slotBitMap = kDefaultSlotBitMap;
        uint8_t presence = 0;
    };

    // What the layer did since it was created: packets built, sent, parsed,
    // dropped as invalid, acknowledged and lost.
    struct tCounters
    {
        uint64_t built = 0;
        uint64_t sent = 0;
        uint64_t parsed = 0;
        uint64_t dropped = 0;
        uint64_t acknowledged = 0;
        uint64_t lost = 0;
    };

    static int32_t Initialize();
    static void Terminate();
    static bool IsInitialized();
    static CPacketManager* GetInstance();

    // A used slot keeps its callbacks; both forms answer 0.
    static int32_t RegisterPacketSlot(int32_t slot, tWritePacketData write, tReadPacketData read,
                                      tPacketReport acknowledged, tPacketReport lost);
    static void UnregisterPacketSlot(int32_t slot);
    static bool IsPacketSlotUsed(int32_t slot);
    static uint8_t GetSlotBitMap() { return s_packetSlotBitMap.load(); }
    // Null returns to the connection manager.
    static void SetLink(IPacketLink* link);

    // Signed distance a - b of two 16-bit sequence numbers, folded into
    // -32768 to 32768.
    static int32_t GetSequenceOffset(uint32_t a, uint32_t b);
    static void WriteHeader(NetBitStream& stream, const tPacketMgrHeader& header);
    static void ReadHeader(NetBitStream& stream, tPacketMgrHeader& header);

    virtual ~CPacketManager();

    int32_t SendPackets();
    void ReceivePackets();

    static void sPacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length);
    // Queues a copy of a packet that arrived over the connection of the member.
    void PacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length);
    // Forgets a member whose connection ended: its sequence state and the
    // packets it left in the queue. A member joining again under the same
    // id numbers its packets from 1 again, which the old state would take
    // for packets far too old. Main thread.
    void ForgetMember(int32_t memberId);
    bool ArePacketsAvailable();
    size_t GetPacketCount();

    // Makes the next send step send whatever the time (urgent messages).
    void SetLastSendTime(uint32_t time) { m_lastSendTime = time; }
    uint32_t GetLastSendTime() const { return m_lastSendTime; }
    const tPacketMemberInfo* GetMemberInfo(int32_t memberId) const;
    size_t GetUnresolvedCount() const { return m_sentPackets.size(); }
    const tCounters& GetCounters() const { return m_counters; }

private:
    struct tReceived
    {
        int32_t memberId;
        std::unique_ptr<NetBitStream> stream;
    };

    CPacketManager();
    bool SendPacket(int32_t memberId);
    void PreparePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ReportAcknowledged();
    void ReportLost();
    void ProcessAcknowledgements(int32_t sender, const tPacketMgrHeader& header);
    // False when the packet names a slot that cannot be read here.
    bool ProcessPacket(tReceived& packet);
    // Takes the first received packet off the queue; call with m_mutex held.
    tReceived PopReceived();
    tPacketMemberInfo& MemberInfo(int32_t memberId);
    static uint32_t Key(int32_t memberId, uint32_t sequence) { return uint32_t(memberId) << 16 | (sequence & 0xFFFF); }

    bool m_initialized = false;
    CNetMutex m_mutex;
    std::deque<tReceived> m_received;
    std::map<int32_t, size_t> m_queuedPerMember;
    uint32_t m_lastSendTime = 0;
    std::map<int32_t, tPacketMemberInfo> m_members;
    std::map<uint32_t, uint64_t> m_sentPackets;
    std::vector<uint32_t> m_acknowledged;
    uint8_t m_validFlag = 0;
    tCounters m_counters;
    // Every packet is built in this one stream, emptied before each.
    NetBitStream m_sendStream{kStreamBytes};

    static std::atomic<CPacketManager*> s_packetManager;
    static tPacketSlotFunctions s_PacketSlots[PACKET_SLOT_COUNT];
    static std::atomic<uint8_t> s_packetSlotBitMap;
};

inline CPacketManager* GetPacketManager()
{
    return CPacketManager::GetInstance();
}

} // namespace netlib
