/*
 * Exchanges numbered packets with peers and tells the slot owners which ones arrived or were lost.
 * Initialize creates the single manager, whose constructor hooks a receiver callback into the
 * connection manager; that callback only copies arriving bytes into a queue. ReceivePackets
 * empties the queue, checks each packet, passes its data to the slots' read functions and collects
 * acknowledgements. SendPackets first delivers the acknowledgement and loss reports, then builds
 * new packets with the slots' write functions. Both directions meet in the member table and in the
 * map of packets still awaiting an acknowledgement.
 */
#include "netlib/CPacketManager.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CNetworkEmulation.h"
#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"

#include <mutex>

namespace netlib
{
namespace
{

// Looks the connection manager up on every call instead of keeping a pointer, so it may come and
// go. Without one nobody counts as connected, the send list is empty and sends fail.
class ConnectionLink : public IPacketLink
{
public:
    bool IsConnected(int32_t memberId) override
    {
        CConnectionManager* manager = GetConnectionMgr();
        return manager && manager->IsConnected(memberId);
    }
    std::vector<int32_t> GetSendList() override
    {
        CConnectionManager* manager = GetConnectionMgr();
        return manager ? manager->GetConnMemberIdList(false) : std::vector<int32_t>();
    }
    bool Send(uint8_t type, int32_t memberId, const uint8_t* bytes, int32_t length) override
    {
        CConnectionManager* manager = GetConnectionMgr();
        return manager && manager->SendTo(type, memberId, bytes, length) > 0;
    }
};

ConnectionLink s_connectionLink;
std::atomic<IPacketLink*> s_link{nullptr};
std::mutex s_instanceMutex;

IPacketLink& Link()
{
    return GetPacketLink();
}

void ReportStatistic(int32_t memberId, int32_t kind, int32_t value)
{
    if (CConnectionManager* manager = GetConnectionMgr())
    {
        manager->ReportStatistic(memberId, kind, value);
    }
}

uint32_t PacketBytes(const NetBitStream& stream)
{
    return stream.GetSizeBytes();
}

} // namespace

// Reads the pointer once, so a SetLink running in between cannot turn the tested link into a null
// one.
IPacketLink& GetPacketLink()
{
    IPacketLink* link = s_link.load();
    return link ? *link : s_connectionLink;
}

std::atomic<CPacketManager*> CPacketManager::s_packetManager{nullptr};
tPacketSlotFunctions CPacketManager::s_PacketSlots[PACKET_SLOT_COUNT];
std::atomic<uint8_t> CPacketManager::s_packetSlotBitMap{0};

// The constructor registers the receiver callback before the pointer is stored. A packet arriving
// in that gap finds no instance and is ignored by sPacketReceiverCallback.
int32_t CPacketManager::Initialize()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_packetManager.load())
    {
        s_packetManager.store(new CPacketManager());
    }
    return 0;
}

// Slot registrations and the link are static and are not reset here, so a manager created later
// works with the same ones.
void CPacketManager::Terminate()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    CPacketManager* manager = s_packetManager.load();
    if (!manager)
    {
        return;
    }
    // No dispatch runs once the packet type is unregistered (the dispatch
    // holds the connection manager's lock, which unregistering takes), so
    // the receiver thread cannot reach the object any more.
    CConnectionManager::UnregisterPacketType(PACKET_PACKET_MANAGER);
    s_packetManager.store(nullptr);
    delete manager;
}

bool CPacketManager::IsInitialized()
{
    CPacketManager* manager = s_packetManager.load();
    return manager && manager->m_initialized;
}

CPacketManager* CPacketManager::GetInstance()
{
    return s_packetManager.load();
}

CPacketManager::CPacketManager()
{
    CConnectionManager::RegisterPacketType(PACKET_PACKET_MANAGER, PROTOCOL_0, &CPacketManager::sPacketReceiverCallback);
    CNetMutexLock lock(m_mutex);
    m_received.clear();
    m_queuedPerMember.clear();
    m_members.clear();
    m_sentPackets.clear();
    m_acknowledged.clear();
    CNetworkEmulation::Initialize();
    m_initialized = true;
}

CPacketManager::~CPacketManager()
{
    CConnectionManager::UnregisterPacketType(PACKET_PACKET_MANAGER);
    CNetworkEmulation::Terminate();
    CNetMutexLock lock(m_mutex);
    m_initialized = false;
    m_received.clear();
    m_queuedPerMember.clear();
    m_members.clear();
    m_sentPackets.clear();
    m_acknowledged.clear();
}

int32_t CPacketManager::RegisterPacketSlot(int32_t slot, tWritePacketData write, tReadPacketData read,
                                           tPacketReport acknowledged, tPacketReport lost)
{
    if (slot < 0 || slot >= PACKET_SLOT_COUNT || s_PacketSlots[slot].used)
    {
        return 0;
    }
    s_PacketSlots[slot] = tPacketSlotFunctions{true, write, read, acknowledged, lost};
    // The bitmap travels in every header and tells peers which slots may be sent here: registering
    // slot 3 sets bit 3, adding 8.
    s_packetSlotBitMap.fetch_or(uint8_t(1u << slot));
    return 0;
}

void CPacketManager::UnregisterPacketSlot(int32_t slot)
{
    if (slot < 0 || slot >= PACKET_SLOT_COUNT)
    {
        return;
    }
    s_PacketSlots[slot] = tPacketSlotFunctions();
    s_packetSlotBitMap.fetch_and(uint8_t(~(1u << slot)));
}

bool CPacketManager::IsPacketSlotUsed(int32_t slot)
{
    return slot >= 0 && slot < PACKET_SLOT_COUNT && s_PacketSlots[slot].used;
}

// Only the pointer is stored and ownership stays with the caller, so the link must outlive its use
// here.
void CPacketManager::SetLink(IPacketLink* link)
{
    s_link.store(link);
}

// The fold makes numbers on both sides of the wrap neighbours. For a = 2 and b = 65535 the plain
// difference is -65533; adding 65536 gives 3, so a is three packets newer.
int32_t CPacketManager::GetSequenceOffset(uint32_t a, uint32_t b)
{
    int32_t d = int32_t(a & 0xFFFF) - int32_t(b & 0xFFFF);
    if (d < -32768)
    {
        d += 65536;
    }
    if (d > 32768)
    {
        d -= 65536;
    }
    return d;
}

// The fields add up to 16 + 16 + 32 + 16 + 16 + 8 = 104 bits, the 13 bytes of kHeaderBytes. Order
// and widths must match ReadHeader, and a change to either needs the constant changed too.
void CPacketManager::WriteHeader(NetBitStream& stream, const tPacketMgrHeader& header)
{
    stream.WriteU32(header.sequence & 0xFFFF, 16);
    stream.WriteU32(header.lastReceived & 0xFFFF, 16);
    stream.WriteU32(header.ackBits, 32);
    stream.WriteU32(header.sender & 0xFFFF, 16);
    stream.WriteU32(header.destination & 0xFFFF, 16);
    stream.WriteU32(header.slotBitMap & 0xFF, 8);
}

void CPacketManager::ReadHeader(NetBitStream& stream, tPacketMgrHeader& header)
{
    header.sequence = stream.ReadU32(16);
    header.lastReceived = stream.ReadU32(16);
    header.ackBits = stream.ReadU32(32);
    header.sender = stream.ReadU32(16);
    header.destination = stream.ReadU32(16);
    header.slotBitMap = stream.ReadU32(8);
}

// Creates the entry when the member is unknown. It starts with lastSent 0, so the first packet
// gets sequence 1, and with the default slot bitmap 7, so only slots 0 to 2 are written until the
// peer's own header arrives.
CPacketManager::tPacketMemberInfo& CPacketManager::MemberInfo(int32_t memberId)
{
    return m_members[memberId];
}

const CPacketManager::tPacketMemberInfo* CPacketManager::GetMemberInfo(int32_t memberId) const
{
    auto found = m_members.find(memberId);
    return found == m_members.end() ? nullptr : &found->second;
}

int32_t CPacketManager::SendPackets()
{
    if (!m_initialized)
    {
        return -1;
    }
    // Reports go out on every call, even when the interval below holds the packets back, so owners
    // learn of a loss before they are asked to write again.
    ReportAcknowledged();
    ReportLost();

    uint32_t now = uint32_t(GetOnline()->GetNetworkTime());
    // With 62 as the limit, a step 62 ms after the last one still waits and one at 63 ms sends.
    // The subtraction is unsigned, so a last send time ahead of now gives a huge difference and
    // sends at once.
    if (now - m_lastSendTime <= kSendIntervalMs)
    {
        return 0;
    }
    std::vector<int32_t> members = Link().GetSendList();
    bool built = false;
    for (int32_t member : members)
    {
        built = SendPacket(member) || built;
    }

    // Peers live in the table only while they are in the send list.
    for (int32_t member : members)
    {
        auto found = m_members.find(member);
        if (found != m_members.end())
        {
            found->second.presence = m_validFlag;
        }
    }
    // Listed members carry the current flag value, while an entry stamped only in the previous
    // step carries the opposite one and goes. Flipping the flag afterwards makes all present
    // stamps old without a pass to clear them.
    std::erase_if(m_members, [this](const auto& entry) { return entry.second.presence != m_validFlag; });
    m_validFlag = uint8_t(m_validFlag ^ 1);

    if (built)
    {
        m_lastSendTime = now;
    }
    return 0;
}

// Answers false only when the member is not connected. A packet that was built but could not leave
// still answers true, so the send interval starts anew instead of the next frame trying again.
bool CPacketManager::SendPacket(int32_t memberId)
{
    IPacketLink& link = Link();
    if (!link.IsConnected(memberId))
    {
        return false;
    }
    tPacketMemberInfo& info = MemberInfo(memberId);
    tPacketMgrHeader header;
    header.sequence = (info.lastSent + 1) & 0xFFFF;
    header.lastReceived = info.lastReceived;
    header.ackBits = info.receivedBits;
    header.sender = uint32_t(GetRoomMatching()->GetMemberId());
    header.destination = uint32_t(memberId);
    header.slotBitMap = s_packetSlotBitMap.load();

    NetBitStream& stream = m_sendStream;
    stream.Reset();
    WriteHeader(stream, header);
    PreparePacketData(memberId, header.sequence, stream);

    // The number is used up even if the send fails below, so a sequence already reported lost is
    // not given to the very next packet.
    info.lastSent = header.sequence;
    uint32_t key = Key(memberId, header.sequence);
    ++m_counters.built;
    uint32_t bytes = PacketBytes(stream);
    ReportStatistic(memberId, 3, int32_t(bytes - kHeaderBytes));

    if (bytes <= kMaxPacketBytes && link.Send(PACKET_PACKET_MANAGER, memberId, stream.GetData(), int32_t(bytes)))
    {
        // Absolute time is stored because ReportLost measures the age against the same clock, not
        // against the network time used for the send interval.
        m_sentPackets[key] = GetOnline()->GetAbsoluteTime();
        ++m_counters.sent;
        return true;
    }
    // What did not leave is not waited for: the owners drop their record of
    // it at once, so no later acknowledgement can vouch for it.
    m_sentPackets.erase(key);
    for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
    {
        const tPacketSlotFunctions& functions = s_PacketSlots[slot];
        if (functions.used && functions.lost)
        {
            functions.lost(memberId, header.sequence);
        }
    }
    return true;
}

// Writes one presence bit for each of the eight slots, followed by the slot's data when the bit is
// 1. A slot is skipped when it has no writer here or the peer's last header did not list it.
void CPacketManager::PreparePacketData(int32_t memberId, uint32_t sequence, NetBitStream& stream)
{
    uint8_t peerSlots = MemberInfo(memberId).slotBitMap;
    for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
    {
        const tPacketSlotFunctions& functions = s_PacketSlots[slot];
        if (!functions.used || !functions.write || !(peerSlots >> slot & 1))
        {
            stream.WriteBit(0);
            continue;
        }
        // The revert point lies before the presence bit, so a revert takes back that bit together
        // with any partial data and a single 0 can replace them.
        stream.SetRevertPoint();
        stream.WriteBit(1);
        bool wrote = functions.write(memberId, sequence, stream);
        // For slot 0 the limit is 1400 * 8 - 7 = 11193 bits, leaving room for seven more presence
        // bits. One oversized slot thus loses only its own turn and not the whole packet.
        if (wrote && stream.GetError() == 0 && stream.GetWriteCursor() <= SlotLimitBits(slot))
        {
            continue;
        }
        stream.Revert();
        stream.WriteBit(0);
        // The slot's data does not travel in this packet: its owner forgets
        // what it recorded for it, and sends it again in a later one.
        if (functions.lost)
        {
            functions.lost(memberId, sequence);
        }
    }
}

void CPacketManager::ReportAcknowledged()
{
    std::vector<uint32_t> keys;
    // Taking the list out first empties the member vector before any callback runs, so an entry
    // added meanwhile waits for the next call and cannot disturb this loop.
    keys.swap(m_acknowledged);
    for (uint32_t key : keys)
    {
        // Reverses Key: member 3 with sequence 7 is 0x00030007. Only 16 bits of the member id
        // survive, so ids must lie between 0 and 65535 to be found again.
        int32_t member = int32_t(key >> 16);
        uint32_t sequence = key & 0xFFFF;
        for (const tPacketSlotFunctions& functions : s_PacketSlots)
        {
            if (functions.used && functions.acknowledged)
            {
                functions.acknowledged(member, sequence);
            }
        }
        ++m_counters.acknowledged;
        ReportStatistic(member, 4, 0);
    }
}

// Runs through the packets still awaiting an acknowledgement and reports the overdue ones to every
// slot with a lost function. The entry is removed afterwards, so an acknowledgement that comes
// later finds nothing and the packet is not reported both ways.
void CPacketManager::ReportLost()
{
    uint64_t now = GetOnline()->GetAbsoluteTime();
    for (auto entry = m_sentPackets.begin(); entry != m_sentPackets.end();)
    {
        int32_t member = int32_t(entry->first >> 16);
        uint32_t sequence = entry->first & 0xFFFF;
        if (m_members.find(member) == m_members.end())
        {
            m_sentPackets.erase(entry);
            return;
        }
        // At exactly 1000 ms a packet still waits. The signed difference keeps it waiting also
        // when the clock was set back, where an unsigned one would look enormous.
        if (int64_t(now - entry->second) <= kLossTimeoutMs)
        {
            ++entry;
            continue;
        }
        for (const tPacketSlotFunctions& functions : s_PacketSlots)
        {
            if (functions.used && functions.lost)
            {
                functions.lost(member, sequence);
            }
        }
        ++m_counters.lost;
        ReportStatistic(member, 4, 100);
        entry = m_sentPackets.erase(entry);
    }
}

void CPacketManager::sPacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length)
{
    CPacketManager* manager = s_packetManager.load();
    if (!manager || !Link().IsConnected(memberId))
    {
        return;
    }
    manager->PacketReceiverCallback(memberId, bytes, length);
}

void CPacketManager::PacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length)
{
    // Nothing longer than the stream's capacity is queued, so the copy below fits its buffer.
    if (!bytes || length <= 0 || uint32_t(length) > kStreamBytes)
    {
        return;
    }
    CNetMutexLock lock(m_mutex);
    size_t& queued = m_queuedPerMember[memberId];
    if (queued >= kMaxQueuedPerMember)
    {
        return;
    }
    auto stream = std::make_unique<NetBitStream>(kStreamBytes);
    stream->SetBuffer(bytes, uint32_t(length));
    m_received.push_back(tReceived{memberId, std::move(stream)});
    ++queued;
}

// Keeps the per-member count in step with the queue and removes it at zero, so the map holds only
// members with waiting packets. The queue must not be empty.
CPacketManager::tReceived CPacketManager::PopReceived()
{
    tReceived packet = std::move(m_received.front());
    m_received.pop_front();
    auto queued = m_queuedPerMember.find(packet.memberId);
    if (queued != m_queuedPerMember.end() && --queued->second == 0)
    {
        m_queuedPerMember.erase(queued);
    }
    return packet;
}

void CPacketManager::ForgetMember(int32_t memberId)
{
    // Its sent entries go through the lost-report pass, which drops those of
    // members without an entry unreported.
    m_members.erase(memberId);
    CNetMutexLock lock(m_mutex);
    std::erase_if(m_received, [memberId](const tReceived& packet) { return packet.memberId == memberId; });
    m_queuedPerMember.erase(memberId);
}

bool CPacketManager::ArePacketsAvailable()
{
    CNetMutexLock lock(m_mutex);
    return !m_received.empty();
}

size_t CPacketManager::GetPacketCount()
{
    CNetMutexLock lock(m_mutex);
    return m_received.size();
}

// The lock is held while the slots' read functions run, so the receiver thread waits to append
// until the loop ends. When a packet names an unreadable slot the rest stays queued for the next
// call.
void CPacketManager::ReceivePackets()
{
    CNetMutexLock lock(m_mutex);
    while (!m_received.empty())
    {
        tReceived packet = PopReceived();
        if (!ProcessPacket(packet))
        {
            return;
        }
    }
}

// Checks size and addresses, then sequence, before any slot sees the data. Dropped packets answer
// true so that the queue goes on; only an unreadable slot answers false.
bool CPacketManager::ProcessPacket(tReceived& packet)
{
    NetBitStream& stream = *packet.stream;
    if (stream.GetSizeBytes() < kHeaderBytes)
    {
        ++m_counters.dropped;
        return true;
    }
    tPacketMgrHeader header;
    ReadHeader(stream, header);
    // The connection says who sent it; a header claiming someone else is
    // not believed.
    int32_t sender = packet.memberId;
    if (header.sender != (uint32_t(sender) & 0xFFFF) ||
        header.destination != (uint32_t(GetRoomMatching()->GetMemberId()) & 0xFFFF))
    {
        ++m_counters.dropped;
        return true;
    }
    ReportStatistic(sender, 2, int32_t(stream.GetSizeBytes() - kHeaderBytes));
    tPacketMemberInfo& info = MemberInfo(sender);
    // Taken before the sequence check, so even a packet dropped as a repeat refreshes what the
    // peer can read.
    info.slotBitMap = uint8_t(header.slotBitMap);

    // Positive means older than the newest packet received, negative means newer. With
    // lastReceived 10, sequence 12 gives -2 and sequence 7 gives 3, whose bit 3 tells whether it
    // was already taken.
    int32_t offset = GetSequenceOffset(info.lastReceived, header.sequence);
    if (offset > kWindow || (offset >= 0 && (info.receivedBits >> offset & 1)))
    {
        ++m_counters.dropped;
        return true;
    }
    ProcessAcknowledgements(sender, header);

    for (int32_t slot = 0; slot < PACKET_SLOT_COUNT; ++slot)
    {
        if (!stream.ReadBit())
        {
            continue;
        }
        const tPacketSlotFunctions& functions = s_PacketSlots[slot];
        if (!functions.used || !functions.read)
        {
            // Slot data carries no length, so an unknown slot cannot be skipped to reach the ones
            // after it.
            ++m_counters.dropped;
            return false;
        }
        functions.read(sender, header.sequence, stream);
    }
    if (stream.GetError() & NetBitStream::ERROR_UNDERFLOW)
    {
        // A packet whose slots ran past its end is not counted as received.
        ++m_counters.dropped;
        return true;
    }

    // The member entry may have been made anew by a slot; look it up again.
    tPacketMemberInfo& current = MemberInfo(sender);
    offset = GetSequenceOffset(current.lastReceived, header.sequence);
    if (offset < 0)
    {
        current.lastReceived = header.sequence;
        // Bit 0 stands for lastReceived, so the history moves up by the distance. From 10 with
        // bits 1, packet 12 gives binary 101; a late 11 then fills bit 1 for 111. Shifts of 32 or
        // more are undefined in C++, hence the separate case.
        current.receivedBits = -offset >= 32 ? 0 : current.receivedBits << -offset;
        current.receivedBits |= 1;
    }
    else if (offset <= kWindow)
    {
        current.receivedBits |= 1u << offset;
    }
    current.receivedBits &= 0xFFFF;
    ++m_counters.parsed;
    return true;
}

// Bit k acknowledges sequence lastReceived - k: bits 101 with lastReceived 12 confirm 12 and 10.
// Peers repeat these bits in later headers, but a packet leaves m_sentPackets at its first
// confirmation and is reported once. The owners hear of it in the next SendPackets.
void CPacketManager::ProcessAcknowledgements(int32_t sender, const tPacketMgrHeader& header)
{
    uint32_t bits = header.ackBits;
    for (uint32_t k = 0; bits != 0; ++k, bits >>= 1)
    {
        if (!(bits & 1))
        {
            continue;
        }
        uint32_t key = Key(sender, (header.lastReceived - k) & 0xFFFF);
        auto found = m_sentPackets.find(key);
        if (found != m_sentPackets.end())
        {
            m_acknowledged.push_back(key);
            m_sentPackets.erase(found);
        }
    }
}

} // namespace netlib
