// The polled socket: one state machine step per Run call resolves the host,
// connects (plain TCP or TLS), sends one request in steps of at most 2048
// bytes and receives one HTTP answer (Content-Length, chunked or ended by
// the server closing). Nothing blocks but the host lookup; every time-out
// reads the online clock (KV_API_GET_TIME). The lobby connection uses the
// platform operations directly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The observer supplies the request and takes the answer.
class KavrinSocketObserver
{
public:
    virtual const char* GetRequestData() = 0;
    virtual int GetRequestLength() = 0;
    virtual void SetResponseData(const char* data, int length) = 0;
    virtual void SetResponseLen(int length) = 0;

protected:
    ~KavrinSocketObserver() = default;
};

// One resolved host: its name and first IPv4 address.
struct KavrinHostEntry
{
    std::string name;
    int addrLength = 0;
    unsigned char addr[16] = {};
};

// The host lookup behind GetHostByName: true with the entry filled, false
// when the name does not resolve. Replaceable for tests.
using KavrinResolver = std::function<bool(const char* name, KavrinHostEntry& entry)>;

// How a socket secures its stream: TLS with certificate and host-name checks
// against the system store or the CA file given.
struct KavrinTlsSettings
{
    bool enabled = false;
    std::string caFile;
};

class KavrinSocket
{
public:
    enum State
    {
        kCreated = 0,
        kStarted = 1,
        kConnecting = 2,
        kSending = 3,
        kReceiving = 4,
        kComplete = 5,
        kDone = 6,
        kError = 7,
        kCancelled = 8,
    };
    enum ConnectProgress
    {
        kIdle = 0,
        kInProgress = 1,
        kConnected = 2,
        kFailed = 3,
    };
    // Recv's answer when nothing can be read yet (a TLS record is partial).
    static constexpr int kRecvAgain = -2;
    static constexpr int kChunkSize = 2048;
    static constexpr int kLookupLimitMs = 9999;
    static constexpr int kConnectLimitMs = 30000;
    // One deadline for the whole request, from Start to the last byte of
    // the answer, however the server paces its bytes.
    static constexpr int kRequestLimitMs = 60000;
    // The longest answer (header and body) a request takes in; an answer
    // that announces or sends more ends the request in error.
    static constexpr int kMaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr int kHostCacheSize = 4;

    KavrinSocket(const char* host, int port, KavrinSocketObserver* observer);
    virtual ~KavrinSocket();
    KavrinSocket(const KavrinSocket&) = delete;
    KavrinSocket& operator=(const KavrinSocket&) = delete;

    // The state machine.
    void Start();
    void Run();
    void Cancel();
    bool IsInProgress() const { return m_state >= kStarted && m_state <= kComplete; }
    bool IsErrorOccurred() const { return m_state == kError; }
    int GetState() const { return m_state; }
    int GetSendPercentage() const { return m_sendPercentage >= 0 && m_sendPercentage <= 100 ? m_sendPercentage : 0; }
    int GetConnectProgress() const { return m_connectProgress; }

    // Where the next request goes (the HTTP client sets it per URL).
    void SetTarget(const std::string& host, int port, const KavrinTlsSettings& tls);
    const std::string& GetHost() const { return m_hostName; }
    int GetPort() const { return m_port; }

    // Platform operations.
    virtual bool CreateSocket() = 0;
    virtual bool SetNonBlocking() = 0;
    virtual bool Connect() = 0;
    virtual bool ConnectByName(const char* host, int port) = 0;
    virtual bool CloseSocket() = 0;
    virtual int Select(int flag) = 0;
    virtual bool IsReadyForRW() const = 0;
    virtual int Send(const char* data, int length) = 0;
    virtual int Recv(char* buffer, int size) = 0;
    virtual int GetLastError() const = 0;
    // ICMP over a datagram socket (no raw-socket privilege), else a raw
    // socket; false where the system allows neither.
    virtual bool CreateIcmpSocket() = 0;
    virtual int SendTo(const char* data, int length, const char* dottedAddress, int port) = 0;
    virtual int RecvFrom(char* buffer, int size) = 0;
    int GetDescriptor() const { return m_descriptor; }

    // The process-wide host cache (at most 4 names, never replaced), shared
    // by every socket under one mutex.
    static std::optional<KavrinHostEntry> GetHostByName(const char* name);
    static void Startup();
    static void Clearup();
    static int CachedHostCount();
    static void SetResolver(KavrinResolver resolver);

    // The answer reader, on the whole text received so far.
    // Position of key in the header block (any letter case), -1 when absent.
    static int ParseHttpHeader(const std::string& text, const char* key);
    // The Content-Length value; 0 when the header has none, -1 without a
    // header block or with an unreadable value.
    static int CalculateTotalLength(const std::string& text);
    // Drops the header block and its blank line; false when there is none.
    static bool RemoveHttpHeader(std::string& text);
    // Replaces a chunked body by its data; true when the last chunk was read.
    static bool ParseChunkedContent(std::string& text);

protected:
    void ResetConnect();
    // Close and hand the answer to the observer: the request is done.
    void Deliver();
    // Close and end the request in error; the observer learns length 0.
    void Abandon();

    int m_state = kCreated;
    int m_descriptor = -1;
    std::optional<KavrinHostEntry> m_hostEntry;
    int m_port = 0;
    std::string m_hostName;
    KavrinTlsSettings m_tls;
    KavrinSocketObserver* m_observer = nullptr;
    char m_chunk[kChunkSize] = {};
    std::string m_answer;
    bool m_awaitingHeader = false;
    bool m_lengthKnown = false;
    bool m_chunked = false;
    int m_expectedLength = 0;
    int m_bytesSent = 0;
    int m_sendPercentage = 0;
    int m_sendStartTime = 0;
    int m_recvStartTime = 0;
    int m_connectProgress = kIdle;
    int m_connectStartTime = 0;
    int m_lookupStartTime = 0;
    int m_requestStartTime = 0;
};

// The BSD-socket platform: poll with a zero time-out, non-blocking connect,
// OpenSSL for TLS.
class CAndroidSocket final : public KavrinSocket
{
public:
    CAndroidSocket(const char* host, int port, KavrinSocketObserver* observer);
    ~CAndroidSocket() override;

    bool CreateSocket() override;
    bool SetNonBlocking() override;
    bool Connect() override;
    bool ConnectByName(const char* host, int port) override;
    bool CloseSocket() override;
    int Select(int flag) override;
    bool IsReadyForRW() const override { return m_ready; }
    int Send(const char* data, int length) override;
    int Recv(char* buffer, int size) override;
    int GetLastError() const override { return m_lastError; }
    bool CreateIcmpSocket() override;
    int SendTo(const char* data, int length, const char* dottedAddress, int port) override;
    int RecvFrom(char* buffer, int size) override;

private:
    bool Fail();
    bool StepTls();

    struct Tls;
    std::unique_ptr<Tls> m_ssl;
    bool m_ready = false;
    int m_lastError = 0;
};

struct KavrinSocketFactory
{
    static std::unique_ptr<KavrinSocket> GetSocket(const char* host, int port, KavrinSocketObserver* observer);
};
