// The lobby server's reply time, measured with ICMP echo requests on a
// thread of its own: 48-byte echo, 5000 ms to wait for the reply, 5000 ms
// pause after one. The result is -1 after an error (and at start), -2
// after a time-out, else the reply time in ms. Where the system forbids ICMP
// sockets, Start returns -1 and the result stays -1 ("unavailable").
#pragma once

#include "online/KavrinSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class Thread
{
public:
    virtual ~Thread();
    // Prepare, then the loop on a new thread; -1 when refused or not made.
    int Start();
    // Sets the stop flag, waits for the loop, then Finish; 0 at once when
    // already stopped.
    int Stop();
    bool IsCurrectThreadRunning() const { return m_thread.joinable(); }

protected:
    virtual int Prepare() = 0;
    virtual void Kernel() = 0;
    virtual void Finish() = 0;
    bool IsStopping() const { return m_stop.load(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
};

class KavrinPing final : public Thread
{
public:
    static constexpr int kWaitMs = 5000;
    static constexpr int kPauseMs = 5000;
    static constexpr int kRequestSize = 48;
    static constexpr int kReplySize = 324;

    KavrinPing(const char* host, int port);
    // With a socket of the caller's (tests give a scripted one).
    KavrinPing(const char* host, int port, std::unique_ptr<KavrinSocket> socket);
    ~KavrinPing() override;

    bool Init();
    int GetResult() const { return m_result.load(); }
    int GetStep() const { return m_step.load(); }

    // RFC 1071 over 16-bit words as they lie in memory.
    static uint16_t in_cksum(const uint8_t* data, int length);
    // The 48-byte echo request with the given sequence number and send time.
    static void BuildEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, int sendTime);
    // The reply time of a received echo reply, or -2 for a foreign packet
    // (another ICMP type or identifier, or another sequence number when one
    // is given). Takes the reply with or without the IPv4 header in front.
    static int ParseEchoReply(const uint8_t* data, int length, uint16_t identifier, bool checkIdentifier, int now,
                              int sequence = -1);

protected:
    int Prepare() override;
    void Kernel() override;
    void Finish() override { m_step = 1; }

private:
    int SendEchoRequest();
    int RecvEchoReply();

    std::string m_host;
    std::string m_target;
    int m_port;
    std::unique_ptr<KavrinSocket> m_socket;
    std::atomic<int> m_result{-1};
    std::atomic<int> m_step{1};
    int m_replyStart = 0;
    int m_pauseStart = 0;
    uint16_t m_identifier;
    uint16_t m_sequence = 0; // of the request in flight
};
