// The HTTP client's answer assembly across reads: the input is what a
// server sends, cut into the reads the socket gets (a length byte before
// each read's bytes); after the last read the server closes. The request
// machine runs one step per read, as the game's frames drive it. What it
// delivers must be framed by the answer's length (never past a declared
// Content-Length), within the answer bound, and delivered at most once.
#include "online/KavrinSocket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Observer final : KavrinSocketObserver
{
    std::string request = "GET http://fuzz.test/x HTTP/1.1\r\nHost: fuzz.test\r\n\r\n";
    std::string answer;
    int delivered = 0;
    const char* GetRequestData() override { return request.data(); }
    int GetRequestLength() override { return static_cast<int>(request.size()); }
    void SetResponseData(const char* data, int length) override
    {
        if (length < 0 || (length > 0 && !data))
            __builtin_trap();
        answer.assign(data, static_cast<size_t>(length));
        ++delivered;
    }
    void SetResponseLen(int length) override
    {
        if (length < 0 || length > KavrinSocket::kMaxAnswerBytes)
            __builtin_trap();
    }
};

// A connected stream that hands out the server's bytes one read at a time.
class ScriptedSocket final : public KavrinSocket
{
public:
    ScriptedSocket(const uint8_t* data, size_t size, KavrinSocketObserver* observer)
        : KavrinSocket("fuzz.test", 80, observer), m_data(data), m_size(size)
    {
    }
    bool CreateSocket() override { return true; }
    bool SetNonBlocking() override { return true; }
    bool Connect() override { return true; }
    bool ConnectByName(const char*, int) override { return true; }
    bool CloseSocket() override { return true; }
    int Select(int) override { return 1; }
    bool IsReadyForRW() const override { return true; }
    int Send(const char*, int length) override { return length; }
    int Recv(char* buffer, int size) override
    {
        if (m_at >= m_size)
            return 0; // the server closed
        size_t piece = m_data[m_at++];
        piece = std::min({piece, m_size - m_at, static_cast<size_t>(size)});
        std::memcpy(buffer, m_data + m_at, piece);
        m_at += piece;
        // An empty read is a read that found nothing yet.
        return piece == 0 ? kRecvAgain : static_cast<int>(piece);
    }
    int GetLastError() const override { return 0; }
    bool CreateIcmpSocket() override { return false; }
    int SendTo(const char*, int, const char*, int) override { return -1; }
    int RecvFrom(char*, int) override { return -1; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The length the answer declares, when its header is complete and says one.
long long DeclaredLength(const uint8_t* data, size_t size)
{
    std::string text;
    for (size_t at = 0; at < size;) {
        size_t piece = data[at++];
        piece = std::min(piece, size - at);
        text.append(reinterpret_cast<const char*>(data + at), piece);
        at += piece;
    }
    if (KavrinSocket::ParseHttpHeader(text, "Content-Length") < 0)
        return -1;
    return KavrinSocket::CalculateTotalLength(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static const bool resolver = [] {
        KavrinSocket::SetResolver([](const char* name, KavrinHostEntry& entry) {
            entry.name = name;
            entry.addrLength = 4;
            const unsigned char loopback[4] = {127, 0, 0, 1};
            std::memcpy(entry.addr, loopback, 4);
            return true;
        });
        return true;
    }();
    (void)resolver;
    Observer observer;
    ScriptedSocket socket(data, size, &observer);
    socket.Start();
    // Every read is one step; a few more finish and deliver.
    for (size_t step = 0; step < size + 16 && socket.IsInProgress(); ++step)
        socket.Run();
    if (socket.IsInProgress() || observer.delivered > 1)
        __builtin_trap();
    const long long declared = DeclaredLength(data, size);
    if (observer.delivered == 1 && declared >= 0 && static_cast<long long>(observer.answer.size()) > declared)
        __builtin_trap(); // bytes past the declared length handed on
    return 0;
}
