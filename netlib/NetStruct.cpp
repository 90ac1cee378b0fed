/*
 * Writes and reads the deltas of a structure and settles what became of each packet. A write marks
 * the members as sent to the destination, then records which of them the packet carried and the
 * change counter at that moment. The packet's acknowledgement or loss later takes that record out
 * and compares its counter with the members' stamps, so that a newer value is left alone. Loading
 * applies the values first and then marks the sender as holding them. Members have to be declared
 * before any of this, and a single destination is due nothing until the structure is enabled.
 */
#include "netlib/NetStruct.h"

#include "netlib/IRoomMatching.h"

namespace netlib
{
namespace
{

uint32_t MaskOf(int32_t memberId)
{
    return GetRoomMatching()->GetMemberMask(memberId);
}

} // namespace

// Holds the stamp the next change will take, so a packet recorded now covers exactly the changes
// stamped below it.
uint64_t NetStruct::s_changeCounter = 0;

NetStruct::~NetStruct() = default;

// The index a member gets here is its bit in the member sets and its place on the wire. Only the
// pointer is kept and it is not deleted here, so the member must live as long as the structure
// uses it. Null or a 33rd member is refused.
bool NetStruct::DeclareMember(NetStructMember* member)
{
    if (!member || m_memberCount >= kMaxMembers)
    {
        return false;
    }
    m_members[m_memberCount++] = member;
    return true;
}

int NetStruct::Serialize(NetBitStream& stream, int32_t destination, int32_t sequence)
{
    if (!HasDataToSend(destination))
    {
        stream.WriteBit(0);
        return SERIALIZE_NOTHING;
    }
    stream.WriteBit(1);
    uint32_t mask = MaskOf(destination);
    uint64_t written = 0;
    uint32_t processed = 0;
    for (; processed < m_memberCount && stream.GetError() == 0; ++processed)
    {
        if (m_members[processed]->Serialize(stream, mask))
        {
            written |= uint64_t(1) << processed;
        }
    }
    // A write cut short by the stream is rolled back by the caller: the
    // destination is not served and no packet remembers the members.
    if (processed == m_memberCount && stream.GetError() == 0)
    {
        // UINT64_MAX lets the mark pass whatever the member's stamp. The loop has to come before
        // Record: when the history is full, Record clears the sent flags, and marking afterwards
        // would undo that resend.
        for (uint32_t i = 0; i < m_memberCount; ++i)
        {
            m_members[i]->SetSentFlag(mask, true, UINT64_MAX);
        }
        Record(destination, sequence, written);
    }
    // The shift is done in 64 bits because 32 members would overflow a 32-bit one. With 3 members
    // all is 7; a written set of 5 leaves out member 1 and gives SERIALIZE_SOME.
    uint64_t all = (uint64_t(1) << m_memberCount) - 1;
    return written == all ? SERIALIZE_ALL : SERIALIZE_SOME;
}

// A false condition still costs one bit, because the reader expects a has-data bit in this place.
int NetStruct::ConditionalSerialize(bool condition, NetBitStream& stream, int32_t destination, int32_t sequence)
{
    if (condition)
    {
        return Serialize(stream, destination, sequence);
    }
    stream.WriteBit(0);
    return SERIALIZE_NOTHING;
}

void NetStruct::SerializeDisabled(NetBitStream& stream)
{
    stream.WriteBit(0);
}

int NetStruct::ReadDelta(NetBitStream& stream, bool apply)
{
    if (!stream.ReadBit())
    {
        return SERIALIZE_NOTHING;
    }
    bool all = true;
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        // An absent member does not end the loop: the members after it still have bits in the
        // stream, and stopping would misalign whatever follows.
        bool present = apply ? m_members[i]->Load(stream) : m_members[i]->Skip(stream);
        all = all && present;
    }
    return all ? SERIALIZE_ALL : SERIALIZE_SOME;
}

int NetStruct::Load(NetBitStream& stream, int32_t sender, uint32_t time)
{
    m_lastLoadTime = time;
    int result = ReadDelta(stream, true);
    // A delta that ran past the end of its packet was not applied, so the
    // sender cannot be taken to hold these values.
    if (result != SERIALIZE_NOTHING && (stream.GetError() & NetBitStream::ERROR_UNDERFLOW) == 0)
    {
        // The sender holds these values already: they are not sent back.
        uint32_t mask = MaskOf(sender);
        // This has to follow ReadDelta: a value that differed went through SetChanged, which cut
        // both masks back to the owner and would wipe the sender's bit if it were set earlier.
        for (uint32_t i = 0; i < m_memberCount; ++i)
        {
            m_members[i]->SetAcked(mask);
        }
        m_received = true;
    }
    // Once a delta has been received, PostLoad runs on every call, even when this packet brought
    // nothing, until SetEnabled(false) clears the flag.
    if (m_received)
    {
        for (uint32_t i = 0; i < m_memberCount; ++i)
        {
            m_members[i]->PostLoad(time);
        }
    }
    return result;
}

// The delta's bits are consumed either way. With a false condition the result is 0 even if values
// were present.
int NetStruct::ConditionalLoad(bool condition, NetBitStream& stream, int32_t sender, uint32_t time)
{
    return condition ? Load(stream, sender, time) : Erase(stream);
}

int NetStruct::Erase(NetBitStream& stream)
{
    ReadDelta(stream, false);
    return 0;
}

int NetStruct::Skip(NetBitStream& stream)
{
    return ReadDelta(stream, false);
}

bool NetStruct::IsChanged()
{
    return GetChangedBitMap() != 0;
}

// Asking clears the members' changed flags, so each change is reported once. IsChanged goes
// through here too: calling it first leaves an empty set for a following call.
uint32_t NetStruct::GetChangedBitMap()
{
    uint32_t changed = 0;
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        if (m_members[i]->IsChanged())
        {
            changed |= 1u << i;
        }
    }
    return changed;
}

bool NetStruct::HasDataToSend(int32_t destination)
{
    if (m_enabled)
    {
        uint32_t room = GetRoomMatching()->GetRoomMask();
        uint32_t mask = MaskOf(destination);
        for (uint32_t i = 0; i < m_memberCount; ++i)
        {
            if (m_members[i]->HasDataToSend(room, mask))
            {
                return true;
            }
        }
    }
    // Reached when no member is due or the structure is disabled; a negative destination still
    // gets its full write.
    return destination < 0;
}

bool NetStruct::AreChangesAcknowledged()
{
    // A disabled structure counts as having nothing pending, so a caller waiting for
    // acknowledgements is not held up.
    if (!m_enabled)
    {
        return true;
    }
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        if (!m_members[i]->AreChangesAcknowledged())
        {
            return false;
        }
    }
    return true;
}

bool NetStruct::AreChangesAcknowledgedBy(int32_t memberId)
{
    if (!m_enabled)
    {
        return true;
    }
    uint32_t mask = MaskOf(memberId);
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        if (!m_members[i]->AreChangesAcknowledgedBy(mask))
        {
            return false;
        }
    }
    return true;
}

void NetStruct::SetAckedBy(int32_t memberId)
{
    uint32_t mask = MaskOf(memberId);
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        m_members[i]->SetAcked(mask);
    }
}

int32_t NetStruct::GetSizeBits()
{
    // Starts at 1 for the has-data bit. Members of 8 and 1 bits give 10, which GetSizeBytes rounds
    // up to 2 bytes.
    int32_t bits = 1;
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        bits += m_members[i]->GetSizeBits();
    }
    return bits;
}

int32_t NetStruct::GetSizeBytes()
{
    return (GetSizeBits() + 7) / 8;
}

void NetStruct::Record(int32_t destination, int32_t sequence, uint64_t members)
{
    std::map<int32_t, tPacketHistory>& history = m_history[destination];
    // The test comes before the insertion, so up to 33 records can stand. The next call drops them
    // all, keeps no record of its own packet and makes every member due again for the whole room.
    if (history.size() > kMaxHistory)
    {
        history.clear();
        Resend();
        return;
    }
    history[sequence] = tPacketHistory{s_changeCounter, members};
}

// The record is removed as it is handed over, so a second report of the same sequence acts on no
// member. When nothing is found, record is left untouched.
bool NetStruct::TakeRecord(int32_t destination, int32_t sequence, tPacketHistory& record)
{
    auto history = m_history.find(destination);
    if (history == m_history.end())
    {
        return false;
    }
    auto found = history->second.find(sequence);
    if (found == history->second.end())
    {
        return false;
    }
    record = found->second;
    history->second.erase(found);
    return true;
}

size_t NetStruct::GetHistorySize(int32_t destination) const
{
    auto history = m_history.find(destination);
    return history == m_history.end() ? 0 : history->second.size();
}

template <typename Action>
uint64_t NetStruct::ForRecordedMembers(int32_t memberId, int32_t sequence, Action action)
{
    tPacketHistory record;
    if (!TakeRecord(memberId, sequence, record))
    {
        return 0;
    }
    uint32_t mask = MaskOf(memberId);
    uint64_t acted = 0;
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        if ((record.m_members >> i & 1) && action(*m_members[i], mask, record.m_changeCounter))
        {
            acted |= uint64_t(1) << i;
        }
    }
    return acted;
}

uint64_t NetStruct::ProcessAcknowledgedPacket(int32_t memberId, int32_t sequence)
{
    // A member changed after the packet keeps waiting for its new value.
    return ForRecordedMembers(memberId, sequence, [](NetStructMember& member, uint32_t mask, uint64_t counter) {
        return member.AcknowledgeChange(mask, counter);
    });
}

uint64_t NetStruct::ProcessLostPacket(int32_t memberId, int32_t sequence)
{
    // A member changed since the packet is already due with its new value.
    return ForRecordedMembers(memberId, sequence, [](NetStructMember& member, uint32_t mask, uint64_t counter) {
        // A value the member has already acknowledged through another packet needs no resend
        // either.
        if (member.AreChangesAcknowledgedBy(mask) || member.GetStamp() >= counter)
        {
            return false;
        }
        member.SetSentFlag(mask, false, counter);
        return true;
    });
}

void NetStruct::SetEnabled(bool enabled)
{
    if (!enabled)
    {
        m_received = false;
        m_enabled = false;
        return;
    }
    if (m_enabled)
    {
        return;
    }
    IRoomMatching* matching = GetRoomMatching();
    uint32_t owner = matching->GetMemberMask(matching->GetMemberId());
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        // The owner mask has to be set before SetChanged, which copies it into both masks. The new
        // stamps also make members refuse reports on packets recorded before this point.
        m_members[i]->SetOwnerMask(owner);
        m_members[i]->SetChanged();
    }
    m_enabled = true;
}

void NetStruct::Resend()
{
    // Counting up first puts the stamp above every one handed out, even the initial 0 of a member
    // that never changed, so no member refuses the clearing. The acknowledged masks stay as they
    // are.
    uint64_t stamp = ++s_changeCounter;
    uint32_t room = GetRoomMatching()->GetRoomMask();
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        m_members[i]->SetSentFlag(room, false, stamp);
    }
}

void NetStruct::Resend(int32_t memberId)
{
    uint64_t stamp = ++s_changeCounter;
    uint32_t mask = MaskOf(memberId);
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        m_members[i]->SetSentFlag(mask, false, stamp);
    }
}

} // namespace netlib
