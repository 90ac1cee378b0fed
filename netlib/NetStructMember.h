#pragma once

#include "netlib/CNetworkId.h"
#include "netlib/NetBitStream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace netlib
{

// One typed member of a replicated structure. It tracks, per room member,
// whether its current value was sent (and not since lost) and whether it was
// acknowledged; every change stamps it with the program-wide change counter,
// so that an acknowledgement or a loss can tell whether it still concerns
// the current value.
class NetStructMember
{
public:
    explicit NetStructMember(int32_t sizeBits) : m_size(sizeBits) {}
    virtual ~NetStructMember() = default;
    NetStructMember(const NetStructMember&) = delete;
    NetStructMember& operator=(const NetStructMember&) = delete;

    // Reads a value off the stream and drops it.
    virtual void Erase(NetBitStream& stream) = 0;
    virtual void Write(NetBitStream& stream) = 0;
    // Reads a value and applies it as a local change, unless the stream ran
    // out while reading it.
    virtual void Read(NetBitStream& stream) = 0;
    virtual void PostLoad(uint32_t time) {}
    // Members of size 1 go out in every delta, without a changed bit.
    virtual int32_t GetSizeBits() const { return m_size; }

    void SetChanged();
    bool IsChanged();
    void SetAcked();
    void SetAcked(uint32_t mask);
    bool AcknowledgeChange(uint32_t mask, uint64_t stamp);
    bool AreChangesAcknowledgedBy(uint32_t mask) const;
    bool AreChangesAcknowledged() const;
    void SetSentFlag(uint32_t mask, bool set, uint64_t stamp);
    // Forgets members that left the room, then tells whether the destination
    // still lacks the current value.
    bool HasDataToSend(uint32_t roomMask, uint32_t destinationMask);
    bool Serialize(NetBitStream& stream, uint32_t destinationMask);
    bool Load(NetBitStream& stream);
    // Consumes what Load would read and applies nothing.
    bool Skip(NetBitStream& stream);
    int32_t GetFrameTime() const;

    void SetOwnerMask(uint32_t mask) { m_ownerMask = mask; }
    uint64_t GetStamp() const { return m_stamp; }
    uint32_t GetAckedMask() const { return m_ackedMask; }
    uint32_t GetSentMask() const { return m_sentMask; }

private:
    int32_t m_size;
    uint64_t m_stamp = 0;
    uint32_t m_ackedMask = ~0u;
    uint32_t m_sentMask = ~0u;
    uint32_t m_ownerMask = 0;
    bool m_changed = false;
};

// A member holding one value of the codec's type. The codec gives the
// member's nominal size, its wire encoding, the range that travels
// unchanged (TestValue) and what counts as a change.
template <typename Codec> class NetStructMemberType : public NetStructMember
{
public:
    using Value = typename Codec::Value;

    explicit NetStructMemberType(const Value& initial = Value()) : NetStructMember(Codec::kSizeBits)
    {
        SetValue(initial);
    }

    // Stores the value and marks the member changed when it counts as a
    // change; returns whether it did.
    bool SetValue(const Value& value)
    {
        if constexpr (requires { Codec::Accept(value); })
        {
            if (!Codec::Accept(value))
            {
                return false;
            }
        }
        if (!Codec::Differ(m_value, value))
        {
            return false;
        }
        m_value = value;
        SetChanged();
        return true;
    }
    static bool TestValue(const Value& value) { return Codec::Test(value); }
    const Value& GetValue() const { return m_value; }

    void Erase(NetBitStream& stream) override { Codec::Read(stream); }
    void Write(NetBitStream& stream) override { Codec::Write(stream, m_value); }
    void Read(NetBitStream& stream) override
    {
        Value value = Codec::Read(stream);
        // A value cut off by the end of the packet is not the peer's: the
        // packet is dropped, and the member keeps what it had.
        if ((stream.GetError() & NetBitStream::ERROR_UNDERFLOW) == 0)
        {
            SetValue(value);
        }
    }

private:
    Value m_value{};
};

// Signed integers travel as a magnitude of N - 1 bits and a sign bit.
template <uint32_t N> struct NetIntCodec
{
    static_assert(N >= 2 && N <= 32);
    using Value = int32_t;
    static constexpr int32_t kSizeBits = N;

    static uint32_t Magnitude(int32_t value) { return value < 0 ? 0u - uint32_t(value) : uint32_t(value); }
    static void Write(NetBitStream& stream, int32_t value)
    {
        stream.WriteU32(Magnitude(value), N - 1);
        stream.WriteByte(value < 0 ? 1 : 0, 1);
    }
    static int32_t Read(NetBitStream& stream)
    {
        uint32_t magnitude = stream.ReadU32(N - 1);
        bool negative = stream.ReadByte(1) != 0;
        return negative ? -int32_t(magnitude) : int32_t(magnitude);
    }
    static bool Test(int32_t value) { return Magnitude(value) < (uint64_t(1) << (N - 1)); }
    static bool Differ(int32_t a, int32_t b) { return a != b; }
};

template <uint32_t N> struct NetUIntCodec
{
    static_assert(N >= 1 && N <= 32);
    using Value = uint32_t;
    static constexpr int32_t kSizeBits = N;

    static void Write(NetBitStream& stream, uint32_t value) { stream.WriteU32(value, N); }
    static uint32_t Read(NetBitStream& stream) { return stream.ReadU32(N); }
    static bool Test(uint32_t value) { return value < (uint64_t(1) << N); }
    static bool Differ(uint32_t a, uint32_t b) { return a != b; }
};

// Floats travel as their 32 raw bits; +0 equals -0 and a NaN always differs.
struct NetFloatCodec
{
    using Value = float;
    static constexpr int32_t kSizeBits = 32;

    static void Write(NetBitStream& stream, float value) { stream.WriteU32(std::bit_cast<uint32_t>(value), 32); }
    static float Read(NetBitStream& stream) { return std::bit_cast<float>(stream.ReadU32(32)); }
    static bool Test(float) { return true; }
    static bool Differ(float a, float b) { return a != b; }
};

struct NetBoolCodec
{
    using Value = bool;
    static constexpr int32_t kSizeBits = 1;

    static void Write(NetBitStream& stream, bool value) { stream.WriteBit(value ? 1 : 0); }
    static bool Read(NetBitStream& stream) { return stream.ReadBit() != 0; }
    static bool Test(bool) { return true; }
    static bool Differ(bool a, bool b) { return a != b; }
};

// Texts travel as a length byte and at most M characters.
template <uint32_t M> struct NetStringCodec
{
    using Value = std::string;
    static constexpr int32_t kSizeBits = 8 * M;

    static void Write(NetBitStream& stream, const std::string& value) { stream.WriteString(value.c_str(), M); }
    static std::string Read(NetBitStream& stream) { return stream.ReadString(); }
    static bool Test(const std::string& value) { return value.size() < M; }
    static bool Differ(const std::string& a, const std::string& b) { return a != b; }
};

using ByteArray = std::vector<uint8_t>;

// A 16-bit byte count, then the bytes. A value longer than K bytes, set
// locally or announced by a peer, is refused whole: nothing beyond K bytes
// is ever stored. A refused value read from a peer is still consumed, so the
// rest of the delta stays in step.
template <uint32_t K> struct NetByteArrayCodec
{
    static_assert(K <= 0xFFFF);
    using Value = ByteArray;
    static constexpr int32_t kSizeBits = 8 * K;

    static void Write(NetBitStream& stream, const ByteArray& value)
    {
        stream.WriteU32(uint32_t(value.size()), 16);
        stream.WriteByteArray(value.data(), uint32_t(value.size()));
    }
    static ByteArray Read(NetBitStream& stream)
    {
        ByteArray value(stream.ReadU32(16));
        stream.ReadByteArray(value.data(), uint32_t(value.size()));
        return value;
    }
    static bool Accept(const ByteArray& value) { return value.size() <= K; }
    static bool Test(const ByteArray&) { return true; }
    static bool Differ(const ByteArray& a, const ByteArray& b) { return a != b; }
};

// The flag word, then each part it marks as present: a 6-byte address is
// its 16-bit port (low byte first) and its four IPv4 bytes.
struct NetNetworkIdCodec
{
    using Value = CNetworkId;
    static constexpr int32_t kSizeBits = 3;

    static void Write(NetBitStream& stream, const CNetworkId& value);
    static CNetworkId Read(NetBitStream& stream);
    static bool Test(const CNetworkId&) { return true; }
    // A change is a different flag word or a different sum of the present
    // parts, each address taken as a 48-bit little-endian number.
    static bool Differ(const CNetworkId& a, const CNetworkId& b);
};

template <uint32_t N> using NetStructInt = NetStructMemberType<NetIntCodec<N>>;
template <uint32_t N> using NetStructUInt = NetStructMemberType<NetUIntCodec<N>>;
using NetStructFloat = NetStructMemberType<NetFloatCodec>;
using NetStructBool = NetStructMemberType<NetBoolCodec>;
template <uint32_t M> using NetStructString = NetStructMemberType<NetStringCodec<M>>;
using NetStructNetworkId = NetStructMemberType<NetNetworkIdCodec>;

template <uint32_t K> class NetStructByteArray : public NetStructMemberType<NetByteArrayCodec<K>>
{
public:
    using NetStructMemberType<NetByteArrayCodec<K>>::NetStructMemberType;

    // Refused (returning false) when count exceeds K.
    bool SetBuffer(const uint8_t* bytes, uint32_t count)
    {
        if (count > K)
        {
            return false;
        }
        return this->SetValue(bytes ? ByteArray(bytes, bytes + count) : ByteArray());
    }
    // Copies the whole value; returns its byte count, or 0 (copying nothing)
    // when the destination cannot hold it.
    uint32_t GetBuffer(uint8_t* destination, uint32_t size) const
    {
        const ByteArray& value = this->GetValue();
        if (value.empty() || size < value.size())
        {
            return 0;
        }
        std::copy(value.begin(), value.end(), destination);
        return uint32_t(value.size());
    }
    const uint8_t* GetBufferPtr() const { return this->GetValue().data(); }
    uint32_t GetBufferSize() const { return uint32_t(this->GetValue().size()); }
    static constexpr uint32_t GetMaxBufferSize() { return K; }
};

} // namespace netlib
