#pragma once

// Shared by the tests of the packet layer, messaging, players and sync
// points: a settable clock, a link that records what would go out, and a
// small message type with a payload.
#include "netlib/CMessage.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransport.h"

#include "FakeRoom.h"
#include "TransportSupport.h"

#include <cstring>
#include <set>
#include <vector>

namespace netlib::test
{

struct SentPacket
{
    uint8_t type;
    int32_t member;
    std::vector<uint8_t> bytes;
};

// Records every packet instead of sending it; members are connected when
// listed, and the send list is the listed members.
class RecordingLink : public IPacketLink
{
public:
    RecordingLink() { CPacketManager::SetLink(this); }
    ~RecordingLink() override { CPacketManager::SetLink(nullptr); }

    bool IsConnected(int32_t memberId) override { return m_connected.count(memberId) != 0; }
    std::vector<int32_t> GetSendList() override { return m_sendList; }
    bool Send(uint8_t type, int32_t memberId, const uint8_t* bytes, int32_t length) override
    {
        m_sent.push_back({type, memberId, std::vector<uint8_t>(bytes, bytes + length)});
        return !m_failSends;
    }
    std::vector<SentPacket> Take()
    {
        std::vector<SentPacket> sent;
        sent.swap(m_sent);
        return sent;
    }

    std::set<int32_t> m_connected;
    std::vector<int32_t> m_sendList;
    std::vector<SentPacket> m_sent;
    bool m_failSends = false;
};

// The network game's clock, set by the test, inside a network game.
class OnlineClock
{
public:
    OnlineClock()
    {
        m_clock = new FakeClock();
        COnline::SetInstance(m_clock);
        m_clock->SetIsOnlineGame(true);
    }
    ~OnlineClock() { COnline::Destroy(); }

    // Moves the wall clock and starts a network frame at the new time.
    void Advance(uint64_t milliseconds)
    {
        m_clock->m_now += milliseconds;
        Frame();
    }
    // The first pump of a frame: network time, frame counter, and the
    // receive steps of whatever singletons exist.
    void Frame() { m_clock->ReceivePackets(); }

    FakeClock* m_clock;
};

// A message with a fixed payload of N bytes; type name "TestMsg<N>".
template <uint32_t N> class TestMessage : public CMessage
{
public:
    static const char* Name()
    {
        static std::string name = "TestMsg" + std::to_string(N);
        return name.c_str();
    }
    static int32_t Register()
    {
        CMessage::InitializeMessageRegistration();
        return CMessage::RegisterMessageType(Name(), &Create);
    }
    static CMessage* Create(bool numbered) { return new TestMessage(numbered); }
    static TestMessage* Make(uint32_t value, uint32_t priority = 100)
    {
        auto* message = static_cast<TestMessage*>(CMessage::CreateMessage(Name(), true));
        message->SetValue(value);
        message->m_priority = priority;
        return message;
    }

    explicit TestMessage(bool numbered) : CMessage(Name(), numbered) {}
    void* GetDataPtr() override { return m_data; }
    uint32_t GetDataSize() override { return N; }
    void SetProperties() override
    {
        m_typeName = Name();
        m_toAll = 1;
    }
    void SetValue(uint32_t value) { std::memcpy(m_data, &value, std::min<size_t>(4, N)); }
    uint32_t GetValue() const
    {
        uint32_t value = 0;
        std::memcpy(&value, m_data, std::min<size_t>(4, N));
        return value;
    }

    uint8_t m_data[N] = {};
};

} // namespace netlib::test
