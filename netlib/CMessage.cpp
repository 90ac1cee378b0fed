/*
 * Builds messages from a registry of type names, moves them to and from a byte stream, and works
 * out from member masks who still has to get them. Registration puts name and factory at the same
 * index of two tables, and that index is the type id. Unserialize makes an empty message through
 * CreateMessage and then fills in header and payload from the stream. The destination,
 * acknowledged and sent masks all use the room matching's member bits, so they can be combined
 * directly.
 */
#include "netlib/CMessage.h"

#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"

#include <cstring>

namespace netlib
{
namespace
{

uint32_t MaskOf(int32_t memberId)
{
    return GetRoomMatching()->GetMemberMask(memberId);
}

int32_t LocalId()
{
    return GetRoomMatching()->GetMemberId();
}

int32_t ServerId()
{
    return GetRoomMatching()->GetServerMemberId();
}

bool IsServer()
{
    return GetRoomMatching()->IsServer();
}

void WriteU32LE(NetBitStream& stream, uint32_t value)
{
    // Low byte first, whatever the device's own byte order: 0x01020304 goes out as 04 03 02 01.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.WriteByteArray(bytes, 4);
}

uint32_t ReadU32LE(NetBitStream& stream)
{
    uint8_t bytes[4] = {};
    stream.ReadByteArray(bytes, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

char CMessage::messageTypeArray[kMaxTypes][kTypeNameLength];
CMessage::tCreateFunction CMessage::messageCreationArray[kMaxTypes];
bool CMessage::s_isRegistrationInitialized = false;
bool CMessage::s_isRegistrationTerminated = false;
uint32_t CMessage::m_messageSerial = 0;

int32_t CMessage::InitializeMessageRegistration()
{
    if (!s_isRegistrationInitialized)
    {
        std::memset(messageTypeArray, 0, sizeof(messageTypeArray));
        std::memset(messageCreationArray, 0, sizeof(messageCreationArray));
        s_isRegistrationInitialized = true;
    }
    return 0;
}

int32_t CMessage::RegisterMessageType(const char* name, tCreateFunction create)
{
    if (s_isRegistrationTerminated)
    {
        return -1;
    }
    int32_t id = RegisterTypeStr(name);
    if (id >= 0)
    {
        messageCreationArray[id] = create;
    }
    return id;
}

int32_t CMessage::RegisterTypeStr(const char* name)
{
    if (!name || !name[0])
    {
        return -1;
    }
    for (int32_t id = 0; id < kMaxTypes; ++id)
    {
        char* entry = messageTypeArray[id];
        if (!entry[0])
        {
            // Names of 64 characters or more are kept cut, without an end mark.
            std::strncpy(entry, name, kTypeNameLength);
            return id;
        }
        if (std::strncmp(entry, name, kTypeNameLength) == 0)
        {
            return id;
        }
    }
    return -1;
}

int32_t CMessage::TerminateMessageRegistration()
{
    // Every source file registers the same types in the same order; later
    // sequences must be able to run and receive the same ids.
    s_isRegistrationTerminated = false;
    return 0;
}

int32_t CMessage::FindTypeId(const char* name)
{
    if (!name || !name[0])
    {
        return -1;
    }
    for (int32_t id = 0; id < kMaxTypes; ++id)
    {
        if (messageTypeArray[id][0] && std::strncmp(messageTypeArray[id], name, kTypeNameLength) == 0)
        {
            return id;
        }
    }
    return -1;
}

CMessage* CMessage::CreateMessage(int32_t typeId, bool numbered)
{
    if (typeId < 0 || typeId >= kMaxTypes || !messageCreationArray[typeId])
    {
        return nullptr;
    }
    CMessage* message = messageCreationArray[typeId](numbered);
    if (message)
    {
        // SetProperties is virtual and has to wait until the factory has built the whole object;
        // the base constructor could not reach the subclass's version.
        message->Initialize();
    }
    return message;
}

CMessage* CMessage::CreateMessage(const char* name, bool numbered)
{
    return CreateMessage(FindTypeId(name), numbered);
}

CMessage::CMessage(const char* typeName, bool numbered)
{
    int32_t id = FindTypeId(typeName);
    m_header.typeId = uint32_t(id) & 0xFF;
    m_header.senderId = LocalId();
    if (numbered)
    {
        m_header.serial = m_messageSerial++;
    }
    m_creationFrame = GetOnline()->GetNetworkFrame();
}

CMessage::~CMessage() = default;

void CMessage::ResetData()
{
    if (void* data = GetDataPtr())
    {
        std::memset(data, 0, GetDataSize());
    }
}

void CMessage::WriteData(NetBitStream& stream)
{
    if (const void* data = GetDataPtr())
    {
        stream.WriteByteArray(static_cast<const uint8_t*>(data), GetDataSize());
    }
}

void CMessage::ReadData(NetBitStream& stream)
{
    if (void* data = GetDataPtr())
    {
        stream.ReadByteArray(static_cast<uint8_t*>(data), GetDataSize());
    }
}

void CMessage::Initialize()
{
    SetProperties();
    ResetData();
    if (!m_loopBack)
    {
        m_ackMask |= MaskOf(m_header.senderId);
    }
}

void CMessage::Serialize(NetBitStream& stream)
{
    stream.WriteU32(m_header.typeId & 0xFF, 8);
    WriteHeader(stream);
    WriteData(stream);
}

void CMessage::WriteHeader(NetBitStream& stream)
{
    WriteU32LE(stream, m_header.serial);
    WriteU32LE(stream, m_header.destinationMask);
    WriteU32LE(stream, uint32_t(m_header.senderId));
    WriteU32LE(stream, m_header.typeId & 0xFF);
}

void CMessage::ReadHeader(NetBitStream& stream)
{
    m_header.serial = ReadU32LE(stream);
    m_header.destinationMask = ReadU32LE(stream);
    m_header.senderId = int32_t(ReadU32LE(stream));
    // The type is the one this message was made as, whatever the word says.
    ReadU32LE(stream);
}

CMessage* CMessage::Unserialize(NetBitStream& stream)
{
    int32_t typeId = int32_t(int8_t(stream.ReadU32(8)));
    if (stream.GetError() != 0)
    {
        return nullptr;
    }
    // Not numbered, so that receiving uses up no serial of this device; ReadHeader then sets the
    // serial the message travelled with.
    CMessage* message = CreateMessage(typeId, false);
    if (!message)
    {
        return nullptr;
    }
    message->ReadHeader(stream);
    message->ReadData(stream);
    return message;
}

CMessage* CMessage::Duplicate()
{
    // The wire form is one type byte, the header and the payload: 37 bytes for a payload of 20,
    // for which the stream is made with 73. The result is null when the type cannot be made, so
    // callers test it.
    NetBitStream stream(2 * (GetDataSize() + kHeaderBytes) + 1);
    Serialize(stream);
    return Unserialize(stream);
}

uint16_t CMessage::CreateHash(int32_t memberId, uint32_t serial)
{
    return uint16_t((serial << 4) | (MaskOf(memberId) & 0xF));
}

bool CMessage::IsFor(int32_t memberId)
{
    uint32_t mask = MaskOf(memberId);
    // Without the test for zero, a member that has no mask would count as addressed by every
    // message.
    return mask != 0 && (m_header.destinationMask & mask) == mask;
}

bool CMessage::IsForMe()
{
    return IsFor(LocalId());
}

bool CMessage::IsForServer()
{
    return IsFor(ServerId());
}

bool CMessage::IsFromMe()
{
    return IsFrom(LocalId());
}

bool CMessage::IsFromServer()
{
    return IsFrom(ServerId());
}

bool CMessage::IsLocal()
{
    return m_isLocal || (IsFromServer() && m_toAll == 0);
}

void CMessage::SetDestinationMask(uint32_t mask)
{
    m_header.destinationMask = mask;
    // Without m_toAll the caller's mask gives way to the server's, and the own bit is settled
    // afterwards. For a client with mask 4 and a server with mask 1 the result is 5 with
    // m_loopBack and 1 without.
    if (m_toAll == 0)
    {
        m_header.destinationMask = MaskOf(ServerId());
    }
    if (IsLocal())
    {
        return;
    }
    uint32_t own = MaskOf(LocalId());
    if (m_loopBack)
    {
        m_header.destinationMask |= own;
    }
    else
    {
        m_header.destinationMask &= ~own;
    }
}

bool CMessage::MustForward()
{
    if (!IsServer() || IsLocal())
    {
        return false;
    }
    // A client's message with mask 5 leaves 4 once the server's bit 1 is taken out, so it is
    // forwarded, here back to its own sender.
    return (m_header.destinationMask & ~MaskOf(ServerId())) != 0;
}

void CMessage::AcknowledgeMember(int32_t memberId)
{
    m_ackMask |= MaskOf(memberId);
}

bool CMessage::IsAcknowledgedBy(int32_t memberId)
{
    uint32_t mask = MaskOf(memberId);
    return (m_ackMask & mask) == mask;
}

bool CMessage::IsAcknowledged()
{
    // A client waits for the server alone, which passes the message on. The server waits for the
    // addressees in the room mask, so a member that drops out of that mask no longer holds the
    // message back.
    if (!IsServer())
    {
        return IsAcknowledgedBy(ServerId());
    }
    uint32_t wanted = GetRoomMatching()->GetRoomMask() & m_header.destinationMask;
    return (m_ackMask & wanted) == wanted;
}

void CMessage::SetSentFlag(int32_t memberId, bool sent)
{
    // At priority 0 nothing is remembered as sent, so the message may go into packet after packet
    // until it is acknowledged.
    if (m_priority == 0)
    {
        m_sentMask = 0;
        return;
    }
    uint32_t mask = MaskOf(memberId);
    m_sentMask = sent ? m_sentMask | mask : m_sentMask & ~mask;
}

bool CMessage::HasBeenSentTo(int32_t memberId)
{
    uint32_t mask = MaskOf(memberId);
    if (m_sentMask & mask)
    {
        return true;
    }
    uint32_t addressees = m_header.destinationMask;
    if (!IsServer())
    {
        addressees |= MaskOf(ServerId());
    }
    // A member outside the addressees counts as served, so nothing is packed for it. A client adds
    // the server above whatever the mask says, because its messages reach other members through
    // the server.
    return (addressees & mask) == 0;
}

bool CMessage::IsExpired()
{
    if (m_lifetime == 0)
    {
        return false;
    }
    // The last frame of the lifetime still counts: made at frame 100 with a lifetime of 20, the
    // message expires at frame 121.
    return m_creationFrame + m_lifetime < GetOnline()->GetNetworkFrame();
}

} // namespace netlib
