#pragma once

#include "netlib/NetBitStream.h"

#include <cstdint>
#include <string>

namespace netlib
{

// A game message: a 16-byte header that travels (serial number, destination
// member mask, sender member id, type id), a payload the subclass exposes as
// one block of bytes, and bookkeeping that stays on this device (delivery
// properties, the members that acknowledged it or were sent it).
//
// A process-wide registry gives every message type name a small type id,
// which travels in front of each message, and a factory that makes an empty
// message of the type.
class CMessage
{
public:
    using tCreateFunction = CMessage* (*)(bool numbered);

    static constexpr int32_t kMaxTypes = 256;
    static constexpr size_t kTypeNameLength = 64;
    static constexpr uint32_t kHeaderBytes = 16;

    struct tHeader
    {
        uint32_t serial = 0;
        uint32_t destinationMask = 0;
        int32_t senderId = 0;
        uint32_t typeId = 0;
    };

    // Registration. Every registering sequence (initialise, register the
    // types in one order, terminate) gives the same ids as the first one.
    static int32_t InitializeMessageRegistration();
    static int32_t RegisterMessageType(const char* name, tCreateFunction create);
    static int32_t RegisterTypeStr(const char* name);
    static int32_t TerminateMessageRegistration();
    static int32_t FindTypeId(const char* name);
    // Null for a type with no factory.
    static CMessage* CreateMessage(int32_t typeId, bool numbered);
    static CMessage* CreateMessage(const char* name, bool numbered);

    // Null when the stream names a type this device cannot make; the stream
    // is then left where the type id ended.
    static CMessage* Unserialize(NetBitStream& stream);
    // A 16-bit digest of sender and serial: the serial's low 12 bits and the
    // sender's mask among the first four members. It never travels, and it
    // identifies no message (members 65 and 81 share their digests, as do
    // serials 4096 apart): messaging keys its tables by sender and serial.
    static uint16_t CreateHash(int32_t memberId, uint32_t serial);
    // Ascending priority: smaller values are packed first.
    static bool CompareMsgSendPriority(const CMessage* a, const CMessage* b) { return a->m_priority < b->m_priority; }

    CMessage(const char* typeName, bool numbered);
    virtual ~CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    virtual void* GetDataPtr() { return nullptr; }
    // Sets the type name and the delivery properties.
    virtual void SetProperties() = 0;
    virtual uint32_t GetDataSize() { return 0; }
    virtual void ResetData();
    virtual void WriteData(NetBitStream& stream);
    virtual void ReadData(NetBitStream& stream);
    // A copy carried through the wire format: header and payload, with the
    // type's own properties and fresh bookkeeping.
    virtual CMessage* Duplicate();

    // Properties, then an empty payload; a message that does not come back
    // to its sender counts as acknowledged by it.
    void Initialize();
    void Serialize(NetBitStream& stream);
    void WriteHeader(NetBitStream& stream);
    void ReadHeader(NetBitStream& stream);

    bool IsFor(int32_t memberId);
    bool IsForMe();
    bool IsForServer();
    bool IsFrom(int32_t memberId) const { return m_header.senderId == memberId; }
    bool IsFromMe();
    bool IsFromServer();
    // Never leaves this device: marked local, or a message of the server to
    // the server.
    bool IsLocal();
    void SetDestinationMask(uint32_t mask);
    bool MustForward();
    uint16_t GetHash() const { return CreateHash(m_header.senderId, m_header.serial); }

    void AcknowledgeMember(int32_t memberId);
    bool IsAcknowledgedBy(int32_t memberId);
    bool IsAcknowledged();
    void SetSentFlag(int32_t memberId, bool sent);
    bool HasBeenSentTo(int32_t memberId);
    bool IsExpired();
    bool IsReliable() const { return m_isReliable; }

    int32_t GetTypeId() const { return int32_t(m_header.typeId & 0xFF); }
    uint32_t GetSerial() const { return m_header.serial; }
    int32_t GetSenderId() const { return m_header.senderId; }
    uint32_t GetDestinationMask() const { return m_header.destinationMask; }
    void SetSenderId(int32_t memberId) { m_header.senderId = memberId; }

    static uint32_t m_messageSerial;

    tHeader m_header;
    std::string m_typeName = "TYPE STRING NOT DEFINED";
    int32_t m_toAll = 0;
    bool m_isReliable = true;
    bool m_isLocal = false;
    bool m_isUrgent = false;
    bool m_loopBack = true;
    uint32_t m_lifetime = 0;
    uint32_t m_priority = 100;
    bool m_processed = false;
    uint32_t m_ackMask = 0;
    uint32_t m_sentMask = 0;
    uint32_t m_creationFrame = 0;

private:
    static char messageTypeArray[kMaxTypes][kTypeNameLength];
    static tCreateFunction messageCreationArray[kMaxTypes];
    static bool s_isRegistrationInitialized;
    static bool s_isRegistrationTerminated;
};

} // namespace netlib
