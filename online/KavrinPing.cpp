#include "online/KavrinPing.h"

#include "online/KvApi.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>

Thread::~Thread()
{
    // An owner that forgot Stop must not leave a thread running on a
    // destroyed object.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

int Thread::Start()
{
    if (Prepare() < 0 || m_thread.joinable())
        return -1;
    m_stop = false;
    try {
        m_thread = std::thread([this] {
            while (!m_stop.load())
                Kernel();
        });
    } catch (const std::system_error&) {
        m_stop = true;
        return -1;
    }
    return 0;
}

int Thread::Stop()
{
    if (m_stop.exchange(true))
        return 0;
    if (m_thread.joinable())
        m_thread.join();
    Finish();
    return 0;
}

namespace {
std::atomic<uint16_t> g_sequence{1};
// The identifier of the first ping object of the process.
uint16_t ProcessIdentifier()
{
    static const uint16_t id = 123;
    return id;
}
} // namespace

KavrinPing::KavrinPing(const char* host, int port)
    : KavrinPing(host, port, KavrinSocketFactory::GetSocket(host, port, nullptr))
{
}

KavrinPing::KavrinPing(const char* host, int port, std::unique_ptr<KavrinSocket> socket)
    : m_host(host ? host : ""), m_port(port), m_socket(std::move(socket)), m_identifier(ProcessIdentifier())
{
}

KavrinPing::~KavrinPing()
{
    Stop();
}

bool KavrinPing::Init()
{
    return !m_host.empty() && m_port >= 0 && m_socket && m_socket->CreateIcmpSocket();
}

int KavrinPing::Prepare()
{
    if (!Init())
        return -1;
    m_step = 2;
    return 0;
}

uint16_t KavrinPing::in_cksum(const uint8_t* data, int length)
{
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < length; i += 2) {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < length)
        sum += data[i]; // an odd last byte is the low byte of a word
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

void KavrinPing::BuildEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, int sendTime)
{
    std::memset(out, 0, kRequestSize);
    out[0] = 8;
    std::memcpy(out + 4, &identifier, 2);
    std::memcpy(out + 6, &sequence, 2);
    std::memcpy(out + 12, &sendTime, 4);
    for (int i = 0; i < 32; ++i)
        out[16 + i] = static_cast<uint8_t>(0x20 + i);
    const uint16_t sum = in_cksum(out, kRequestSize);
    std::memcpy(out + 2, &sum, 2);
}

int KavrinPing::ParseEchoReply(const uint8_t* data, int length, uint16_t identifier, bool checkIdentifier, int now,
                               int sequence)
{
    // A raw socket delivers the IPv4 header first; a datagram socket does not.
    int at = 0;
    if (length >= 20 && (data[0] >> 4) == 4) {
        const int header = (data[0] & 0x0F) * 4;
        if (header >= 20 && length >= header + 16)
            at = header;
    }
    if (length - at < 16)
        return -2;
    if (data[at] != 0)
        return -2;
    uint16_t id;
    std::memcpy(&id, data + at + 4, 2);
    if (checkIdentifier && id != identifier)
        return -2;
    uint16_t number;
    std::memcpy(&number, data + at + 6, 2);
    if (sequence >= 0 && number != sequence)
        return -2;
    int sent;
    std::memcpy(&sent, data + at + 12, 4);
    // The stamp comes back from the network: the difference is taken on
    // the wrapping clock, never as a signed subtraction that can overflow.
    return KV_API_ELAPSED(sent, now);
}

int KavrinPing::SendEchoRequest()
{
    uint8_t request[kRequestSize];
    m_sequence = g_sequence.fetch_add(1);
    BuildEchoRequest(request, m_identifier, m_sequence, KV_API_GET_TIME());
    const int r = m_socket->SendTo(reinterpret_cast<const char*>(request), kRequestSize, m_target.c_str(), m_port);
    if (r < 0)
        m_result = -1;
    return r;
}

int KavrinPing::RecvEchoReply()
{
    uint8_t reply[kReplySize];
    const int n = m_socket->RecvFrom(reinterpret_cast<char*>(reply), kReplySize);
    if (n < 0) {
        m_result = -1;
        return -1;
    }
    // The datagram socket's kernel puts its own identifier in the echo and
    // delivers only the replies to this socket, so the identifier is
    // checked only when the IPv4 header shows a raw delivery. A raw socket
    // sees every ICMP packet of the host, the echo replies of other
    // processes' pings with the same identifier too: there the sequence
    // number must be that of the request in flight.
    const bool raw = n >= 20 && (reply[0] >> 4) == 4;
    const int time = ParseEchoReply(reply, n, m_identifier, raw, KV_API_GET_TIME(), raw ? m_sequence : -1);
    if (time == -2 || time < 0)
        return -2;
    m_result = time;
    return n;
}

void KavrinPing::Kernel()
{
    switch (m_step.load()) {
    case 2: {
        const auto entry = KavrinSocket::GetHostByName(m_host.c_str());
        if (!entry || entry->addrLength < 4)
            break;
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, entry->addr, dotted, sizeof dotted);
        m_target = dotted;
        m_step = 3;
        [[fallthrough]];
    }
    case 3:
        if (SendEchoRequest() < 0) {
            m_pauseStart = KV_API_GET_TIME();
            m_step = 5;
            break;
        }
        m_step = 4;
        m_replyStart = KV_API_GET_TIME();
        [[fallthrough]];
    case 4: {
        const int ready = m_socket->Select(0);
        if (ready < 0) {
            m_result = -1;
            m_pauseStart = KV_API_GET_TIME();
            m_step = 5;
        } else if (ready == 0) {
            if (KV_API_ELAPSED(m_replyStart) >= kWaitMs) {
                m_result = -2;
                m_step = 3;
            }
        } else if (RecvEchoReply() >= 0) {
            m_pauseStart = KV_API_GET_TIME();
            m_step = 5;
        }
        break;
    }
    case 5:
        if (KV_API_ELAPSED(m_pauseStart) >= kPauseMs)
            m_step = 3;
        break;
    default:
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000));
}
