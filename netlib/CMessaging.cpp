/*
 * Delivers messages between room members over packets that can get lost. A sent message waits in a
 * queue sorted by priority and is packed for each member it concerns; a record of what each packet
 * held turns the packet's acknowledgement or loss into flags on those messages. On arrival,
 * serials tracked per sender sort out repeats before a copy joins the receive queue, where it is
 * found by type name. The server also queues copies for other addressees. Both queues own their
 * messages and delete them once they are processed.
 */
#include "netlib/CMessaging.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransportManager.h"
#include "netlib/IRoomMatching.h"

#include <algorithm>
#include <mutex>

namespace netlib
{
namespace
{

std::mutex s_instanceMutex;

bool IsRoomServer()
{
    return GetRoomMatching()->IsServer();
}

} // namespace

std::atomic<CMessaging*> CMessaging::s_messaging{nullptr};

int32_t CMessaging::Initialize()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_messaging.load())
    {
        s_messaging.store(new CMessaging());
        CPacketManager::RegisterPacketSlot(PACKET_SLOT_MESSAGING, &sWritePacketData, &sReadPacketData,
                                           &sProcessAcknowledgedPacket, &sProcessLostPacket);
    }
    return 0;
}

void CMessaging::Terminate()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    CMessaging* messaging = nullptr;
    {
        // The receiver thread may be using it while it handles a notice of
        // a member leaving; it does so under this lock.
        CNetMutexLock connections(CConnectionManager::GetMutex());
        messaging = s_messaging.exchange(nullptr);
    }
    // Callbacks that load the pointer from now on find null. The slot is given up before the
    // object is deleted, and both happen outside the connection lock.
    if (messaging)
    {
        CPacketManager::UnregisterPacketSlot(PACKET_SLOT_MESSAGING);
        delete messaging;
    }
}

bool CMessaging::IsInitialized()
{
    CMessaging* messaging = s_messaging.load();
    return messaging && messaging->m_initialized;
}

CMessaging* CMessaging::GetInstance()
{
    // The receiver thread does not create the instance and gets null when there is none, so its
    // callers must test the result.
    if (!s_messaging.load() && !CTransportManager::IsReceiverThread())
    {
        Initialize();
    }
    return s_messaging.load();
}

CMessaging* GetMessaging()
{
    return CMessaging::GetInstance();
}

CMessaging::CMessaging()
{
    ResetQueues(true);
    m_initialized = true;
}

CMessaging::~CMessaging()
{
    m_initialized = false;
    ResetQueues(true);
}

// Deletes all queued messages and packet records. Without full, the serial ranges stay but lose
// their gaps, so a serial that was missing now counts as received and a late copy of it is
// refused. With full, all senders are forgotten and numbering restarts at 0.
void CMessaging::ResetQueues(bool full)
{
    {
        CNetMutexLock lock(m_sendQueueMutex);
        for (CMessage* message : m_sendQueue)
        {
            delete message;
        }
        m_sendQueue.clear();
    }
    {
        CNetMutexLock lock(m_recvQueueMutex);
        for (CMessage* message : m_recvQueue)
        {
            delete message;
        }
        m_recvQueue.clear();
    }
    CNetMutexLock tracking(m_recvTrackingMutex);
    for (auto& sender : m_serialRanges)
    {
        for (tSerialRange& range : sender.second)
        {
            range.missing.clear();
        }
    }
    {
        CNetMutexLock record(m_packetRecordMutex);
        m_packetRecord.clear();
    }
    if (full)
    {
        m_serialRanges.clear();
        CMessage::m_messageSerial = 0;
    }
}

// Once its ranges are gone, a member that comes back with the same id and low serials is not taken
// for one sending repeats. The locks are taken in the same order as in ResetQueues.
void CMessaging::ForgetMember(int32_t memberId)
{
    CNetMutexLock tracking(m_recvTrackingMutex);
    m_serialRanges.erase(memberId);
    CNetMutexLock record(m_packetRecordMutex);
    m_packetRecord.erase(memberId);
}

// Takes over the message: a local one is handled and deleted before this returns, so the caller
// must not use it afterwards. The full mask is narrowed to the server when m_toAll is 0.
void CMessaging::SendMsg(CMessage* message)
{
    if (!message)
    {
        return;
    }
    message->SetDestinationMask(~0u);
    AddToSendQueue(message);
}

void CMessaging::SendMsgTo(CMessage* message, int32_t memberId)
{
    if (!message)
    {
        return;
    }
    IRoomMatching* matching = GetRoomMatching();
    // A message to oneself skips packets, masks and the duplicate check.
    if (memberId == matching->GetMemberId())
    {
        AddToRecvQueue(message);
        return;
    }
    message->SetDestinationMask(matching->GetMemberMask(memberId));
    AddToSendQueue(message);
}

void CMessaging::SendMsgToServer(CMessage* message)
{
    if (!message)
    {
        return;
    }
    IRoomMatching* matching = GetRoomMatching();
    message->SetDestinationMask(matching->GetMemberMask(matching->GetServerMemberId()));
    AddToSendQueue(message);
}

void CMessaging::AddToSendQueue(CMessage* message)
{
    if (message->IsLocal())
    {
        ReceiveMessage(message);
        return;
    }
    {
        CNetMutexLock lock(m_sendQueueMutex);
        // This device counts as having the message already, so it is not packed for itself and
        // IsAcknowledged does not wait for it.
        message->AcknowledgeMember(GetRoomMatching()->GetMemberId());
        // Equal priorities keep the order they were queued in.
        auto position = std::upper_bound(m_sendQueue.begin(), m_sendQueue.end(), message,
                                         &CMessage::CompareMsgSendPriority);
        m_sendQueue.insert(position, message);
    }
    if (message->m_isUrgent)
    {
        if (CPacketManager* packets = GetPacketManager())
        {
            packets->SetLastSendTime(0);
        }
    }
}

// The queue keeps ownership. The same message is returned on each call until someone sets
// m_processed, and the pointer must not be used once ProcessRecvQueue or ResetQueues has deleted
// the message.
CMessage* CMessaging::GetMessageFromQueue(const char* typeName)
{
    int32_t typeId = CMessage::FindTypeId(typeName);
    if (typeId < 0)
    {
        return nullptr;
    }
    CNetMutexLock lock(m_recvQueueMutex);
    for (CMessage* message : m_recvQueue)
    {
        if (message->GetTypeId() == typeId && !message->m_processed)
        {
            return message;
        }
    }
    return nullptr;
}

bool CMessaging::IsMessageReceived(const char* typeName)
{
    return GetMessageFromQueue(typeName) != nullptr;
}

void CMessaging::ProcessRecvQueue()
{
    CNetMutexLock lock(m_recvQueueMutex);
    for (CMessage* message : m_recvQueue)
    {
        if (message->IsExpired())
        {
            message->m_processed = true;
        }
    }
    std::erase_if(m_recvQueue, [](CMessage* message) {
        if (!message->m_processed)
        {
            return false;
        }
        delete message;
        return true;
    });
}

void CMessaging::ProcessSendQueue()
{
    if (!m_initialized)
    {
        return;
    }
    CNetMutexLock lock(m_sendQueueMutex);
    for (CMessage* message : m_sendQueue)
    {
        // The server's own message to itself goes through no packet, so a copy is delivered here.
        // The duplicate check keeps it to one delivery while the message stays queued for other
        // members.
        if (message->IsFromServer() && message->IsFromMe() && message->IsForMe() && !HasMessageBeenQueued(message))
        {
            if (CMessage* copy = message->Duplicate())
            {
                AddToRecvQueue(copy);
            }
            message->AcknowledgeMember(message->GetSenderId());
        }
        // An unreliable message lasts only until this pass, so packets have to be written before
        // it for the message to go out at all.
        if (!message->IsReliable() || message->IsAcknowledged())
        {
            message->m_processed = true;
        }
    }
    std::erase_if(m_sendQueue, [](CMessage* message) {
        if (!message->m_processed)
        {
            return false;
        }
        delete message;
        return true;
    });
}

bool CMessaging::WritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    // PackMessages takes this lock again on the same thread, so the mutex has to allow that. The
    // record lock comes second.
    CNetMutexLock lock(m_sendQueueMutex);
    if (m_sendQueue.empty())
    {
        stream.WriteBit(0);
        return false;
    }
    stream.WriteBit(1);
    std::set<tMessageKey> packed = PackMessages(memberId, stream);
    CNetMutexLock record(m_packetRecordMutex);
    m_packetRecord[memberId][sequence] = std::move(packed);
    return true;
}

std::set<CMessaging::tMessageKey> CMessaging::PackMessages(int32_t memberId, NetBitStream& stream)
{
    std::set<tMessageKey> packed;
    bool server = IsRoomServer();
    // Room is measured against the packet's limit, not the stream's, and
    // leaves the presence bits of the slots after this one: what would push
    // the packet past it would be cut out of every packet again.
    uint64_t limitBits =
        std::min(uint64_t(stream.GetCapacity()) * 8, CPacketManager::SlotLimitBits(PACKET_SLOT_MESSAGING));
    CNetMutexLock lock(m_sendQueueMutex);
    for (CMessage* message : m_sendQueue)
    {
        if (message->m_processed || message->IsAcknowledgedBy(memberId) || message->HasBeenSentTo(memberId))
        {
            continue;
        }
        if (server && !message->IsFor(memberId))
        {
            continue;
        }
        // The message's marker bit, type byte, header and payload, and the
        // bit that closes the list.
        uint64_t needBits = (uint64_t(message->GetDataSize()) + CMessage::kHeaderBytes + 1) * 8 + 2;
        if (stream.GetWriteCursor() + needBits > limitBits)
        {
            // Goes on instead of stopping, since a smaller message further back may still fit.
            continue;
        }
        stream.WriteBit(1);
        message->Serialize(stream);
        packed.insert(KeyOf(message));
        message->SetSentFlag(memberId, true);
        ++m_counters.packed;
    }
    stream.WriteBit(0);
    return packed;
}

void CMessaging::ReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    if (!stream.ReadBit())
    {
        return;
    }
    IRoomMatching* matching = GetRoomMatching();
    bool server = matching->IsServer();
    // A client hears only the server; what another member sends it is read
    // and dropped.
    bool trusted = server || memberId == matching->GetServerMemberId();
    while (stream.ReadBit())
    {
        CMessage* message = CMessage::Unserialize(stream);
        if (!message)
        {
            // The length of an unknown message is unknown: nothing after it
            // can be read, so the rest of the packet is given up (it ends
            // short and is not acknowledged).
            while (stream.GetReadCursor() < stream.GetWriteCursor())
            {
                stream.ReadBit();
            }
            stream.ReadByte(1);
            ++m_counters.refused;
            return;
        }
        if (stream.GetError() != 0 || !trusted)
        {
            ++m_counters.refused;
            delete message;
            continue;
        }
        // This has to come before ReceiveMessage, whose duplicate check looks serials up by
        // sender. A client keeps the sender from the header, since the server also passes on what
        // other members sent.
        if (server)
        {
            // The server believes the connection, not the header.
            message->SetSenderId(memberId);
        }
        ReceiveMessage(message);
    }
}

// Takes over the message and deletes it at the end; the receive queue and the forward each get a
// copy of their own. A message for the server and others goes through both branches.
void CMessaging::ReceiveMessage(CMessage* message)
{
    if (message->IsForMe())
    {
        if (!HasMessageBeenQueued(message))
        {
            if (CMessage* copy = message->Duplicate())
            {
                AddToRecvQueue(copy);
                ++m_counters.received;
            }
        }
        else
        {
            ++m_counters.duplicates;
        }
    }
    if (IsRoomServer() && message->MustForward())
    {
        if (CMessage* copy = message->Duplicate())
        {
            AddToSendQueue(copy);
            ++m_counters.forwarded;
        }
    }
    delete message;
}

// A serial is a repeat when a range holds it and does not list it as missing. With a range from 5
// to 9 that misses 7, serial 8 is a repeat, while 7 and 10 are new.
bool CMessaging::HasMessageBeenQueued(CMessage* message)
{
    if (message->IsLocal())
    {
        return false;
    }
    CNetMutexLock lock(m_recvTrackingMutex);
    auto ranges = m_serialRanges.find(message->GetSenderId());
    if (ranges == m_serialRanges.end())
    {
        return false;
    }
    int32_t serial = int32_t(message->GetSerial());
    for (const tSerialRange& range : ranges->second)
    {
        if (range.Holds(serial))
        {
            return range.missing.count(serial) == 0;
        }
    }
    return false;
}

// Takes over the message and makes no duplicate check itself. The serial is recorded first, so a
// message found in the queue is already known to HasMessageBeenQueued.
void CMessaging::AddToRecvQueue(CMessage* message)
{
    ProcessMissingMessages(message->GetSenderId(), int32_t(message->GetSerial()));
    CNetMutexLock lock(m_recvQueueMutex);
    m_recvQueue.push_back(message);
}

// Notes a serial as received. The front range is the one in use; those behind it were left by far
// jumps, the latest first. With 5 to 9 in front, a near serial 12 raises highest to 12 and adds 10
// and 11 to missing; when 11 arrives later, it is only taken out of missing.
void CMessaging::ProcessMissingMessages(int32_t sender, int32_t serial)
{
    CNetMutexLock lock(m_recvTrackingMutex);
    std::vector<tSerialRange>& ranges = m_serialRanges[sender];
    // A resent copy of a message from a range a far jump left behind fills
    // that range's gap; the range in use stays as it is.
    for (size_t index = 1; index < ranges.size(); ++index)
    {
        if (ranges[index].Holds(serial))
        {
            ranges[index].missing.erase(serial);
            return;
        }
    }
    if (ranges.empty())
    {
        ranges.push_back({serial, serial, {}});
        return;
    }
    if (!ranges.front().IsNear(serial))
    {
        // A jump further than the gaps we keep track of: the skipped serials
        // could not all be recorded as missing. The sender goes on from the
        // range near this serial, or from a new one; the range left behind is
        // kept, so that a resent copy of one of its messages is still known.
        size_t near = 1;
        while (near < ranges.size() && !ranges[near].IsNear(serial))
        {
            ++near;
        }
        if (near < ranges.size())
        {
            // Brings the found range to the front and moves those before it back by one: with near
            // at 2, A, B, C becomes C, A, B.
            std::rotate(ranges.begin(), ranges.begin() + near, ranges.begin() + near + 1);
        }
        else
        {
            ranges.insert(ranges.begin(), tSerialRange{serial, serial, {}});
            if (ranges.size() > kMaxRangesPerSender)
            {
                // The last range is the one longest out of use; its serials are no longer
                // recognised as repeats afterwards.
                ranges.pop_back();
            }
            return;
        }
    }
    tSerialRange& range = ranges.front();
    // True only when this serial opens a gap, so it is worked out before the bounds move. After 5
    // to 9, serial 10 opens none and 11 does. The 64-bit sums cannot overflow at the ends of the
    // 32-bit range.
    const bool grows = int64_t(serial) < int64_t(range.lowest) - 1 || int64_t(serial) > int64_t(range.highest) + 1;
    if (serial < range.lowest)
    {
        AddMissingMessages(range, int64_t(serial) + 1, int64_t(range.lowest) - 1);
        range.lowest = serial;
    }
    if (serial > range.highest)
    {
        AddMissingMessages(range, int64_t(range.highest) + 1, int64_t(serial) - 1);
        range.highest = serial;
    }
    range.missing.erase(serial);
    if (grows)
    {
        BoundMissing(ranges);
    }
}

// Cuts the gaps of one sender, over all its ranges, to kMaxMissingPerSender, starting with the
// range longest out of use and its lowest serials. A serial dropped here counts as received, so a
// late copy of it is refused.
void CMessaging::BoundMissing(std::vector<tSerialRange>& ranges)
{
    size_t total = 0;
    for (const tSerialRange& range : ranges)
    {
        total += range.missing.size();
    }
    for (size_t index = ranges.size(); index-- > 0 && total > kMaxMissingPerSender;)
    {
        std::set<int32_t>& missing = ranges[index].missing;
        while (!missing.empty() && total > kMaxMissingPerSender)
        {
            missing.erase(missing.begin());
            --total;
        }
    }
}

// Both ends belong to the gap, and first past last means there is none. With a limit of 100, a gap
// from 1 to 250 would be cut to 151 to 250.
void CMessaging::AddMissingMessages(tSerialRange& range, int64_t first, int64_t last)
{
    if (first > last)
    {
        return;
    }
    // Only the newest serials of a long jump can matter: older ones would be
    // pushed out again at once.
    first = std::max(first, last - int64_t(kMaxMissingPerSender) + 1);
    std::set<int32_t>& missing = range.missing;
    for (int64_t serial = first; serial <= last; ++serial)
    {
        missing.insert(int32_t(serial));
    }
    while (missing.size() > kMaxMissingPerSender)
    {
        missing.erase(missing.begin());
    }
}

// Moves the record out, so that a packet's outcome takes effect once; a repeated or unknown report
// gets an empty set and changes nothing. The record lock is released on return, before callers
// take the send lock, because WritePacketData takes the two the other way round.
std::set<CMessaging::tMessageKey> CMessaging::TakePacketRecord(int32_t memberId, uint32_t sequence)
{
    CNetMutexLock record(m_packetRecordMutex);
    auto member = m_packetRecord.find(memberId);
    if (member == m_packetRecord.end())
    {
        return {};
    }
    auto found = member->second.find(sequence);
    if (found == member->second.end())
    {
        return {};
    }
    std::set<tMessageKey> packed = std::move(found->second);
    member->second.erase(found);
    return packed;
}

// Messages are matched by key and not by pointer, since one may have been deleted between packing
// and this report.
void CMessaging::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    const std::set<tMessageKey> packed = TakePacketRecord(memberId, sequence);
    CNetMutexLock lock(m_sendQueueMutex);
    for (CMessage* message : m_sendQueue)
    {
        if (packed.count(KeyOf(message)))
        {
            message->AcknowledgeMember(memberId);
        }
    }
}

// With its sent flag cleared, a message is picked up again by PackMessages for a new packet. One
// that has left the queue, such as an unreliable one, is not sent again.
void CMessaging::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    const std::set<tMessageKey> packed = TakePacketRecord(memberId, sequence);
    CNetMutexLock lock(m_sendQueueMutex);
    for (CMessage* message : m_sendQueue)
    {
        if (packed.count(KeyOf(message)))
        {
            message->SetSentFlag(memberId, false);
        }
    }
}

size_t CMessaging::GetSendQueueSize()
{
    CNetMutexLock lock(m_sendQueueMutex);
    return m_sendQueue.size();
}

size_t CMessaging::GetRecvQueueSize()
{
    CNetMutexLock lock(m_recvQueueMutex);
    return m_recvQueue.size();
}

size_t CMessaging::GetMissingCount()
{
    CNetMutexLock lock(m_recvTrackingMutex);
    size_t count = 0;
    for (const auto& sender : m_serialRanges)
    {
        for (const tSerialRange& range : sender.second)
        {
            count += range.missing.size();
        }
    }
    return count;
}

size_t CMessaging::GetPacketRecordCount()
{
    CNetMutexLock lock(m_packetRecordMutex);
    size_t count = 0;
    for (const auto& member : m_packetRecord)
    {
        count += member.second.size();
    }
    return count;
}

// The static callbacks load the pointer themselves instead of calling GetInstance, so a packet
// handled after Terminate does not create a new instance.
bool CMessaging::sWritePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    CMessaging* messaging = s_messaging.load();
    return messaging && messaging->WritePacketData(memberId, sequence, stream);
}

void CMessaging::sReadPacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    if (CMessaging* messaging = s_messaging.load())
    {
        messaging->ReadPacketData(memberId, sequence, stream);
    }
}

void CMessaging::sProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    if (CMessaging* messaging = s_messaging.load())
    {
        messaging->ProcessAcknowledgedPacket(memberId, sequence);
    }
}

void CMessaging::sProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    if (CMessaging* messaging = s_messaging.load())
    {
        messaging->ProcessLostPacket(memberId, sequence);
    }
}

} // namespace netlib
