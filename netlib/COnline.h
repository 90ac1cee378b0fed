#pragma once

#include "netlib/CEventQueue.h"
#include "netlib/CNetMutex.h"

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace netlib
{

// The base of the network game: the singleton, the wall clock, the network
// clock and frame counter, the online-game flag and the queue of
// network-game events with the disconnect report that raises them.
//
// The network time, the frame counter, the time base and the flags are
// written on the main thread and read by the transport's receiver thread,
// so every one of them is atomic.
class COnline
{
public:
    enum EVENTS
    {
        EVENT_SIGNED_IN = 0x500000,
        EVENT_DISCONNECTED = 0x500002,
        EVENT_DISCONNECTED_FLAG = 0x500003,
        EVENT_NO_CONNECTION_LEFT = 0x500005,
    };

    enum tDisconnectCause
    {
        DISCONNECT_SERVER_LOST = 3,
        DISCONNECT_SERVER_TIMED_OUT = 5,
        DISCONNECT_REMOVED_FROM_ROOM = 6,
        DISCONNECT_BLUETOOTH = 7,
    };

    static COnline* GetInstance();
    static void Destroy();
    // Replaces the singleton (deleting the one before), so a clock or
    // platform of another kind can stand in for the default.
    static void SetInstance(COnline* online);

    virtual uint64_t GetAbsoluteTime() = 0;
    virtual void DetectDisconnect() {}
    virtual ~COnline();
    virtual const char* GetPlayerName() = 0;
    virtual bool IsNetworkConnected() = 0;
    virtual bool IsAgeRestricted() { return false; }

    void SetIsOnlineGame(bool online) { m_isOnlineGame = online; }
    bool IsOnlineGame() const { return m_isOnlineGame; }
    // Outside a network game this device counts as the server, member 1.
    bool IsServer();
    int32_t GetLocalMemberId();

    // Cause and flag 0 queue EVENT_DISCONNECTED with the cause; anything else
    // queues EVENT_DISCONNECTED_FLAG with the flag.
    void ReportDisconnect(int32_t cause, int32_t flag);

    // Starts the library's base: the clock's origin and the clock-sync
    // packet's handler.
    int32_t Initialize();
    void Terminate();
    bool IsInitialized() const { return m_initialized; }

    // The first pump of a network frame: takes the network time, advances
    // the frame counter, drops handled and expired messages and reads the
    // packets that arrived. Lifetimes counted in frames stand still outside
    // network games, where the pumps do not run.
    void ReceivePackets();
    // After the state change, before the game's update: the room matching,
    // the log, and a new clock-sync request when the last one went
    // unanswered for more than a second.
    void Update();
    // The last pump of a frame: packets to every member, then the message
    // send queue.
    void SendPackets();

    int32_t GetPing();
    bool IsTimeSynced();
    // Aligns a client's network clock with the server's over 20
    // request-answer exchanges; the server's clock is the reference.
    void SyncTime();
    void SendSyncTime();
    static void sPacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length);
    void PacketReceiverCallback(int32_t memberId, const uint8_t* bytes, int32_t length);
    // The network time as of now (absolute time minus the base).
    int32_t GetCurrentNetworkTime();

    int32_t GetNetworkTime() const { return m_networkTime; }
    uint32_t GetNetworkFrame() const { return m_networkFrame; }
    uint64_t GetTimeBase() const { return m_timeBase; }

    CEventQueue<EVENTS, 0u>& GetEventQueue() { return m_eventQueue; }

protected:
    COnline() = default;

    std::atomic<bool> m_isOnlineGame{false};
    std::atomic<int32_t> m_networkTime{0};
    std::atomic<uint64_t> m_timeBase{0};
    std::atomic<uint32_t> m_networkFrame{0};
    CEventQueue<EVENTS, 0u> m_eventQueue;

    struct tSyncSample
    {
        int32_t sent = 0;
        int32_t server = 0;
        int32_t received = 0;
    };
    static constexpr size_t kSyncSamples = 20;
    static constexpr int32_t kSyncRetryMs = 1000;
    static constexpr int32_t kSyncPacketBytes = 12;

    std::atomic<bool> m_initialized{false};
    std::atomic<int32_t> m_lastSyncRequestTime{0};
    std::atomic<bool> m_timeSynced{true};
    CNetMutex m_syncMutex;
    std::vector<tSyncSample> m_syncSamples;

private:
    static std::atomic<COnline*> s_Online;
};

// The platform part: the wall clock, an elapsed-time timer and a sign-in
// that always succeeds.
class COnlineImpl : public COnline
{
public:
    COnlineImpl();

    int32_t Initialize();
    void Terminate();
    uint64_t GetAbsoluteTime() override;
    const char* GetPlayerName() override;
    bool IsNetworkConnected() override { return true; }

    void SignIn();
    bool IsSignedIn() const { return true; }
    // True, restarting the timer, once at least the given milliseconds have
    // passed since the timer was last started.
    bool ElapsedTimeMs(int32_t milliseconds);

private:
    static uint64_t ReadMonotonicMs();
    // The absolute time when the timer was last started.
    uint64_t m_timerMark = 0;
    std::string m_playerName;
};

COnline* GetOnline();

} // namespace netlib
