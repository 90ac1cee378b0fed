#pragma once

#include "netlib/CMessage.h"
#include "netlib/CNetMutex.h"

#include <atomic>
#include <vector>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>

namespace netlib
{

// Delivers game messages between the members of a room in a star: a client
// sends everything to the server, which delivers it locally and forwards it
// to the other addressees. Pending messages are packed into packet slot 1;
// the packet layer's acknowledgements finish them and its losses make them
// go out again. Arrivals are told apart from duplicates by sender and
// serial number, and the game polls the receive queue by type name.
//
// Who sent a message is taken from the connection it arrived over: the
// server stamps it on everything it receives, and a client hears only the
// server.
class CMessaging
{
public:
    // Missing serials kept per sender at most, over all its ranges. Serials
    // a sender gave to messages for other members leave gaps that never
    // fill; those of the ranges left longest ago go first, then the lowest
    // of the range in use, as a resent message arrives long before
    // thousands of newer serials.
    static constexpr size_t kMaxMissingPerSender = 4096;
    // Serial ranges kept per sender: the one in use and those far jumps
    // left behind, whose messages may still arrive again as resent copies
    // for as long as the sender resends them. A range costs a few words
    // (its missing serials share the budget above), so many are kept: a
    // sender would have to jump far this many times while one message
    // still went unacknowledged before a repeat of it got through.
    static constexpr size_t kMaxRangesPerSender = 256;

    // A message's identity in duplicate tests and packet records: its
    // sender and its serial. (The 16-bit hash of a message cannot tell
    // members 65 and 81 apart, nor serials 4096 apart.)
    using tMessageKey = std::pair<int32_t, uint32_t>;

    struct tCounters
    {
        uint64_t packed = 0;
        uint64_t received = 0;
        uint64_t duplicates = 0;
        uint64_t forwarded = 0;
        uint64_t refused = 0;
    };

    static int32_t Initialize();
    static void Terminate();
    static bool IsInitialized();
    // Creates the singleton on first use, but never on the transport's
    // receiver thread (null there when there is none).
    static CMessaging* GetInstance();
    // The singleton or null; never creates it. The receiver thread uses the
    // object only while it holds the connections' lock, which Terminate
    // takes to withdraw it, so it cannot be destroyed under that use.
    static CMessaging* GetExisting() { return s_messaging.load(); }
    static CMessaging* Get() { return GetInstance(); }

    // Free-standing instances (not the singleton, no packet slot) let one
    // process act as two members.
    CMessaging();
    virtual ~CMessaging();
    CMessaging(const CMessaging&) = delete;
    CMessaging& operator=(const CMessaging&) = delete;

    int32_t Update() { return 0; }
    void ResetQueues(bool full);
    // Forgets what was tracked for a member whose connection ended: its
    // serials (a member that joins again under the same id starts them
    // anew) and the records of packets sent to it.
    void ForgetMember(int32_t memberId);

    void SendMsg(CMessage* message);
    void SendMsgTo(CMessage* message, int32_t memberId);
    void SendMsgToServer(CMessage* message);

    CMessage* GetMessageFromQueue(const char* typeName);
    bool IsMessageReceived(const char* typeName);

    void ProcessRecvQueue();
    void ProcessSendQueue();

    bool WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    void ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    void ProcessLostPacket(int32_t memberId, uint32_t sequence);
    // The messages a sent packet carried, taken out of the record (none
    // when the packet is unknown).
    std::set<tMessageKey> TakePacketRecord(int32_t memberId, uint32_t sequence);

    static bool sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream);
    static void sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence);
    static void sProcessLostPacket(int32_t memberId, uint32_t sequence);

    bool HasMessageBeenQueued(CMessage* message);
    size_t GetSendQueueSize();
    size_t GetRecvQueueSize();
    size_t GetMissingCount();
    size_t GetPacketRecordCount();
    const tCounters& GetCounters() const { return m_counters; }

private:
    void AddToSendQueue(CMessage* message);
    void AddToRecvQueue(CMessage* message);
    void ReceiveMessage(CMessage* message);
    // The serials seen from one sender: every serial from lowest to highest
    // arrived but those still missing.
    struct tSerialRange
    {
        int32_t lowest = 0;
        int32_t highest = 0;
        std::set<int32_t> missing;

        bool Holds(int32_t serial) const { return serial >= lowest && serial <= highest; }
        bool IsNear(int32_t serial) const
        {
            return int64_t(serial) - highest <= int64_t(kMaxMissingPerSender) &&
                   int64_t(lowest) - serial <= int64_t(kMaxMissingPerSender);
        }
    };
    void ProcessMissingMessages(int32_t sender, int32_t serial);
    static void AddMissingMessages(tSerialRange& range, int64_t first, int64_t last);
    // Sheds missing serials past the sender's budget: from the ranges left
    // longest ago first, then the lowest of the range in use.
    static void BoundMissing(std::vector<tSerialRange>& ranges);
    std::set<tMessageKey> PackMessages(int32_t memberId, NetBitStream& stream);
    static tMessageKey KeyOf(const CMessage* message)
    {
        return {message->GetSenderId(), message->GetSerial()};
    }

    bool m_initialized = false;
    CNetMutex m_recvQueueMutex;
    CNetMutex m_sendQueueMutex;
    CNetMutex m_spareMutex;
    CNetMutex m_recvTrackingMutex;
    CNetMutex m_packetRecordMutex;
    std::list<CMessage*> m_recvQueue;
    std::list<CMessage*> m_sendQueue;
    // Per sender, its serial ranges, the one in use first, then those left
    // by far jumps, the most recent first.
    std::map<int32_t, std::vector<tSerialRange>> m_serialRanges;
    std::map<int32_t, std::map<uint32_t, std::set<tMessageKey>>> m_packetRecord;
    tCounters m_counters;

    static std::atomic<CMessaging*> s_messaging;
};

CMessaging* GetMessaging();

} // namespace netlib
