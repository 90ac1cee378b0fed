/*
 * Carries one HTTP request and its answer over a non-blocking IPv4 socket, plain or TLS, a little
 * further at each Run call. Start resets the request; Run then goes from host lookup through
 * connecting and sending to receiving, and hands the body to the observer. The state machine calls
 * virtual platform operations, which the POSIX and OpenSSL class implements; both halves write
 * m_state and m_connectProgress. Static text readers find the header's end, the body length and
 * the chunks. Resolved hosts sit in a process-wide cache under a mutex, but a socket object has no
 * lock, so only one thread may drive it at a time.
 */
#include "online/KavrinSocket.h"

#include "online/KvApi.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Guards both the cache and the resolver below. It is not recursive, so no function that holds it
// may call another one that locks it.
std::mutex g_cacheMutex;
std::vector<KavrinHostEntry> g_cache;
KavrinResolver g_resolver;

// Takes the first IPv4 address the system returns. This call may block for as long as the system's
// lookup does.
bool SystemResolve(const char* name, KavrinHostEntry& entry)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    entry.name = name;
    entry.addrLength = 4;
    // The address must be copied out before freeaddrinfo, because in points into the list being
    // freed.
    std::memcpy(entry.addr, &in->sin_addr, 4);
    freeaddrinfo(result);
    return true;
}

// Maps ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Gives the position of the CRLF that ends the last header line, so the body starts 4 bytes later;
// npos while the blank line has not arrived.
size_t HeaderEnd(const std::string& text) { return text.find("\r\n\r\n"); }

} // namespace

// A null host becomes an empty name. The observer is borrowed, not owned, and must outlive the
// requests made with it.
KavrinSocket::KavrinSocket(const char* host, int port, KavrinSocketObserver* observer)
    : m_port(port), m_hostName(host ? host : ""), m_observer(observer)
{
}

// CloseSocket is pure virtual here and can't be called from this destructor, so a derived class
// has to close its descriptor in its own.
KavrinSocket::~KavrinSocket() = default;

// Call it before Start: the resolved address of the former target stays in m_hostEntry until Start
// drops it.
void KavrinSocket::SetTarget(const std::string& host, int port, const KavrinTlsSettings& tls)
{
    m_hostName = host;
    m_port = port;
    m_tls = tls;
}

// Only lets Connect begin a new attempt; it does not close the descriptor.
void KavrinSocket::ResetConnect()
{
    m_connectProgress = kIdle;
}

// May be called in any state, since it closes what an earlier request left open. The header flags
// are not reset here but when Run enters kReceiving.
void KavrinSocket::Start()
{
    std::memset(m_chunk, 0, sizeof m_chunk);
    CloseSocket();
    m_state = kStarted;
    m_hostEntry.reset();
    m_answer.clear();
    m_bytesSent = 0;
    m_sendPercentage = 0;
    m_connectProgress = kIdle;
    // The failing lookup's limit counts from the start of the request, and
    // so does the request's own deadline.
    m_lookupStartTime = KV_API_GET_TIME();
    m_requestStartTime = m_lookupStartTime;
}

// Does nothing before Start or after the request has ended. The observer is not told, and a later
// Run leaves kCancelled as it is.
void KavrinSocket::Cancel()
{
    if (m_state == kCreated || m_state == kDone || m_state == kError)
        return;
    m_state = kCancelled;
    m_connectProgress = kIdle;
    CloseSocket();
}

void KavrinSocket::Deliver()
{
    CloseSocket();
    // The pointer refers to m_answer, which is cleared right after, so the observer has to copy
    // what it wants to keep. The state becomes kDone only after this call returns, so the next
    // Start belongs after Run, not inside the callback.
    if (m_observer)
        m_observer->SetResponseData(m_answer.data(), static_cast<int>(m_answer.size()));
    m_answer.clear();
    m_state = kDone;
}

void KavrinSocket::Abandon()
{
    CloseSocket();
    m_state = kError;
    m_connectProgress = kIdle;
    m_answer.clear();
    if (m_observer)
        m_observer->SetResponseLen(0);
}

void KavrinSocket::Run()
{
    // kComplete is left out: the answer is all there by then and is still delivered, even past the
    // deadline.
    if (m_state >= kStarted && m_state <= kReceiving && KV_API_ELAPSED(m_requestStartTime) > kRequestLimitMs) {
        Abandon();
        return;
    }
    switch (m_state) {
    case kStarted:
        if (!m_hostEntry) {
            m_hostEntry = GetHostByName(m_hostName.c_str());
            if (!m_hostEntry) {
                // A failed lookup is tried again at the next Run until more than 9999 ms have
                // passed since Start; only then does the request fail.
                if (KV_API_ELAPSED(m_lookupStartTime) > kLookupLimitMs)
                    m_state = kError;
                return;
            }
        }
        // On failure CreateSocket has already set kError, so nothing is left to do here.
        if (CreateSocket())
            m_state = kConnecting;
        return;
    case kConnecting:
        // Connect returns false both while it is under way and when it has failed. Only
        // m_connectProgress tells the two apart: kInProgress means call again at the next Run.
        if (Connect()) {
            m_bytesSent = 0;
            m_sendPercentage = 0;
            m_sendStartTime = KV_API_GET_TIME();
            m_connectProgress = kIdle;
            m_state = kSending;
        } else if (m_connectProgress != kInProgress) {
            CloseSocket();
            m_state = kError;
            m_connectProgress = kIdle;
        }
        return;
    case kSending: {
        const int ready = Select(1);
        if (ready < 0) {
            CloseSocket();
            m_state = kError;
            return;
        }
        if (ready == 0)
            return;
        const int total = m_observer ? m_observer->GetRequestLength() : 0;
        const char* data = m_observer ? m_observer->GetRequestData() : nullptr;
        // At most 2048 bytes go out per Run. A request of 5000 bytes takes steps of 2048, 2048 and
        // 904 if each is accepted whole, and the percentage reads 40, 81 and 100.
        const int step = std::min(total - m_bytesSent, kChunkSize);
        // With no observer or an empty request step is 0, so the null data pointer is never used
        // and the state moves straight on to receiving. A Send result of 0 means "not now":
        // m_bytesSent stays and the same bytes are offered again.
        const int sent = step > 0 ? Send(data + m_bytesSent, step) : 0;
        if (sent < 0) {
            CloseSocket();
            m_state = kError;
            return;
        }
        m_bytesSent += sent;
        // The product is formed in 64 bits because m_bytesSent * 100 would overflow an int from
        // about 21 MB on.
        if (total > 0)
            m_sendPercentage = static_cast<int>(static_cast<long long>(m_bytesSent) * 100 / total);
        if (m_bytesSent >= total) {
            // The reader's state is set afresh here, so nothing learned from an earlier answer on
            // this object affects the next one.
            m_answer.clear();
            m_awaitingHeader = true;
            m_lengthKnown = false;
            m_chunked = false;
            m_expectedLength = 0;
            m_recvStartTime = KV_API_GET_TIME();
            m_state = kReceiving;
        }
        return;
    }
    case kReceiving: {
        if (Select(0) <= 0)
            return;
        std::memset(m_chunk, 0, sizeof m_chunk);
        const int count = Recv(m_chunk, kChunkSize);
        // This test must come before the one for negative counts, because kRecvAgain is itself
        // negative (-2) and would otherwise end the request as an error.
        if (count == kRecvAgain)
            return;
        if (count < 0) {
            CloseSocket();
            m_state = kError;
            if (m_observer)
                m_observer->SetResponseLen(0);
            return;
        }
        if (count == 0) {
            // Ended by the server: a chunked body is decoded; a body without
            // a length is delivered as it came.
            if (!m_lengthKnown && m_awaitingHeader) {
                if (RemoveHttpHeader(m_answer))
                    m_awaitingHeader = false;
            }
            if (!m_lengthKnown && m_chunked)
                ParseChunkedContent(m_answer);
            Deliver();
            return;
        }
        m_answer.append(m_chunk, static_cast<size_t>(count));
        if (m_answer.size() > static_cast<size_t>(kMaxAnswerBytes)) {
            Abandon();
            return;
        }
        if (m_awaitingHeader) {
            // Only the bytes just taken can complete the header's end (with
            // the three before them): a long header that has no end yet is
            // not searched again from its start at every step.
            const size_t before = m_answer.size() - static_cast<size_t>(count);
            // Example: 100 bytes are held, the last three being CR LF CR, and the next read starts
            // with LF. The search starts at 97 and finds the end there; starting at 100 would miss
            // it.
            const size_t end = m_answer.find("\r\n\r\n", before > 3 ? before - 3 : 0);
            if (end == std::string::npos || end == 0)
                return;
            // Both header fields must be read before RemoveHttpHeader, which drops the block they
            // are looked up in.
            if (ParseHttpHeader(m_answer, "Content-Length") >= 0) {
                m_expectedLength = CalculateTotalLength(m_answer);
                m_lengthKnown = true;
            }
            const int te = ParseHttpHeader(m_answer, "Transfer-Encoding");
            if (te >= 0) {
                const size_t line = m_answer.find("\r\n", static_cast<size_t>(te));
                // The substring starts at the field name, not at its value. That does no harm, as
                // the name does not contain "chunked".
                m_chunked = Lower(m_answer.substr(static_cast<size_t>(te), line - static_cast<size_t>(te)))
                                .find("chunked") != std::string::npos;
            }
            // From here on m_answer holds body bytes only, which is what makes its size comparable
            // with m_expectedLength.
            RemoveHttpHeader(m_answer);
            m_awaitingHeader = false;
        }
        // A body framed by its length ends there: bytes past it are not the
        // answer's. An answer announcing or sending more than is taken in
        // ends the request.
        if (m_lengthKnown && m_expectedLength > kMaxAnswerBytes) {
            Abandon();
            return;
        }
        // With an expected length of 10 and 12 bytes held, the last 2 are cut off. The size then
        // equals the expected length and the answer counts as complete below.
        if (m_lengthKnown && m_expectedLength >= 0 && m_answer.size() >= static_cast<size_t>(m_expectedLength))
            m_answer.resize(static_cast<size_t>(m_expectedLength));
        if (m_observer)
            m_observer->SetResponseLen(static_cast<int>(m_answer.size()));
        // Only a known length leads to kComplete, with delivery at the next Run. A Content-Length
        // of 0 gets there as soon as the header is read. Without a length, receiving goes on until
        // the server closes.
        if (m_lengthKnown && static_cast<long long>(m_answer.size()) == m_expectedLength)
            m_state = kComplete;
        return;
    }
    case kComplete:
        Deliver();
        return;
    default:
        return;
    }
}

int KavrinSocket::ParseHttpHeader(const std::string& text, const char* key)
{
    if (!key || !*key)
        return 0;
    const size_t end = HeaderEnd(text);
    if (end == std::string::npos)
        return -1;
    // A field name starts a line; names match in any letter case.
    const size_t length = std::strlen(key);
    // Starting at the first CRLF skips the status line. The CRLF of the last header line is at end
    // itself, so the loop stops before it reaches the body; npos also fails the test.
    for (size_t line = text.find("\r\n"); line < end; line = text.find("\r\n", line + 2)) {
        const size_t start = line + 2;
        // The colon must follow the key directly, so a longer field name that merely begins with
        // the key does not match.
        if (start + length < end && text[start + length] == ':' &&
            strncasecmp(text.data() + start, key, length) == 0)
            return static_cast<int>(start);
    }
    return -1;
}

int KavrinSocket::CalculateTotalLength(const std::string& text)
{
    const size_t end = HeaderEnd(text);
    if (end == std::string::npos)
        return -1;
    const int at = ParseHttpHeader(text, "Content-Length");
    if (at < 0)
        return 0;
    // Steps over the name and its colon, 15 characters. With the field at 17, p becomes 32, the
    // blank is skipped and the digits are read from 33.
    size_t p = static_cast<size_t>(at) + std::strlen("Content-Length:");
    // The value ends at its line's end, or at the block's end for the last
    // header line.
    size_t lineEnd = text.find("\r\n", p);
    if (lineEnd == std::string::npos || lineEnd > end)
        lineEnd = end;
    while (p < lineEnd && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    long long value = 0;
    size_t digits = 0;
    while (p < lineEnd && text[p] >= '0' && text[p] <= '9') {
        value = value * 10 + (text[p] - '0');
        // Checked after each digit, so value never gets near the 64-bit limit however long the
        // number is: 2147483647 is accepted, 2147483648 gives -1.
        if (value > 0x7FFFFFFF)
            return -1;
        ++p;
        ++digits;
    }
    // Reading stops at the first character that is not a digit, so "12 " gives 12; a value with no
    // leading digit gives -1.
    return digits ? static_cast<int>(value) : -1;
}

bool KavrinSocket::RemoveHttpHeader(std::string& text)
{
    const size_t end = HeaderEnd(text);
    if (end == std::string::npos || end == 0)
        return false;
    // The 4 is the length of the CRLF CRLF itself. With end at 34, 38 bytes go and the body begins
    // at index 0.
    text.erase(0, end + 4);
    return true;
}

// Walks the chunks by index and appends their data to text. For "5", CRLF, "hello", CRLF, "0",
// CRLF, CRLF: size is 5 and data 3, the next size line starts at 3 + 5 + 2 = 10, and its 0 ends
// the loop with true. On false, text keeps whatever was decoded before the break.
bool KavrinSocket::ParseChunkedContent(std::string& text)
{
    const std::string in = std::move(text);
    // A moved-from string has an unspecified value, so it must be cleared before data is appended
    // to it.
    text.clear();
    // Reads hex digits up to the first other character, which leaves out a chunk extension such as
    // ";name=value".
    auto readSize = [&](size_t from, size_t to) {
        size_t size = 0;
        for (size_t i = from; i < to; ++i) {
            const char c = in[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            size = size * 16 + static_cast<size_t>(digit);
            // Stopping here keeps size from overflowing on a long run of digits. The value
            // returned exceeds any data left, so the caller finds the chunk short and returns
            // false.
            if (size > in.size())
                return in.size() + 1; // larger than anything present
        }
        return size;
    };
    size_t lineEnd = in.find("\r\n");
    if (lineEnd == std::string::npos || lineEnd == 0)
        return false;
    size_t size = readSize(0, lineEnd);
    size_t data = lineEnd + 2;
    while (size >= 1) {
        if (data >= in.size())
            return false;
        // A chunk cut off by the end of input still yields the bytes that are present, then the
        // decoding stops.
        const size_t take = std::min(size, in.size() - data);
        text.append(in, data, take);
        if (take < size)
            return false;
        // The 2 skips the CRLF that follows each chunk's data.
        const size_t next = data + size + 2;
        if (next > in.size())
            return false;
        lineEnd = in.find("\r\n", next);
        if (lineEnd == std::string::npos)
            return false;
        size = readSize(next, lineEnd);
        data = lineEnd + 2;
    }
    return true;
}

// Looks in the cache first, then resolves and stores. A failed lookup is not cached, so the next
// call tries again. Once 4 names are held, further ones are still returned but are resolved anew
// at every call.
std::optional<KavrinHostEntry> KavrinSocket::GetHostByName(const char* name)
{
    if (!name || std::strlen(name) > 1024)
        return std::nullopt;
    KavrinResolver resolver;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        for (const KavrinHostEntry& entry : g_cache)
            if (entry.name == name)
                return entry;
        // The resolver is copied so that it can run without the lock: a slow lookup then does not
        // hold up other threads that use the cache.
        resolver = g_resolver;
    }
    KavrinHostEntry entry;
    if (!(resolver ? resolver(name, entry) : SystemResolve(name, entry)))
        return std::nullopt;
    // Set again after the resolver has run, since a replaced resolver need not fill in the name
    // and the cache is searched by it.
    entry.name = name;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (const KavrinHostEntry& cached : g_cache)
        if (cached.name == name)
            return cached; // another thread resolved it meanwhile
    if (static_cast<int>(g_cache.size()) < kHostCacheSize)
        g_cache.push_back(entry);
    return entry;
}

// Empties the cache but keeps an installed resolver. Ignoring SIGPIPE affects the whole process;
// it is needed because OpenSSL's own socket writes do not carry the MSG_NOSIGNAL that Send passes.
void KavrinSocket::Startup()
{
    Clearup();
    std::signal(SIGPIPE, SIG_IGN);
}

void KavrinSocket::Clearup()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
}

int KavrinSocket::CachedHostCount()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return static_cast<int>(g_cache.size());
}

// An empty function brings back the system lookup. Names already cached go on being answered from
// the cache until Clearup.
void KavrinSocket::SetResolver(KavrinResolver resolver)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_resolver = std::move(resolver);
}

// TLS: one context and connection per connect; the handshake runs in steps
// from Connect like the TCP connect itself.
struct CAndroidSocket::Tls
{
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    // While true, Connect resumes the handshake instead of testing the TCP connect again, and
    // CloseSocket skips the TLS shutdown.
    bool handshaking = false;
    ~Tls()
    {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
    }
};

CAndroidSocket::CAndroidSocket(const char* host, int port, KavrinSocketObserver* observer)
    : KavrinSocket(host, port, observer)
{
}

// The call resolves to this class's own CloseSocket, and m_ssl is still alive at this point.
CAndroidSocket::~CAndroidSocket() { CloseSocket(); }

// Closes any earlier descriptor and TLS session first, so calling it twice leaks nothing.
bool CAndroidSocket::CreateSocket()
{
    CloseSocket();
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        m_lastError = errno;
        m_state = kError;
        return false;
    }
    return true;
}

bool CAndroidSocket::SetNonBlocking()
{
    const int flags = fcntl(m_descriptor, F_GETFL, 0);
    if (flags < 0 || fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_lastError = errno;
        CloseSocket();
        m_state = kError;
        return false;
    }
    return true;
}

// Always returns false, so that callers can end with "return Fail()". It also destroys m_ssl, so
// no reference to it may be used afterwards.
bool CAndroidSocket::Fail()
{
    CloseSocket();
    m_state = kError;
    m_connectProgress = kFailed;
    return false;
}

bool CAndroidSocket::StepTls()
{
    Tls& tls = *m_ssl;
    // SSL_get_error also looks at the thread's error queue, so a leftover entry from an earlier
    // call could make a mere "try again" look fatal.
    ERR_clear_error();
    const int r = SSL_connect(tls.ssl);
    if (r == 1) {
        tls.handshaking = false;
        return true;
    }
    const int error = SSL_get_error(tls.ssl, r);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        // Read before Fail, which frees the TLS objects. WANT_READ and WANT_WRITE are no failure:
        // the handshake goes on at the next Connect call.
        m_lastError = static_cast<int>(ERR_peek_last_error());
        Fail();
    }
    return false;
}

// Does one step per call: the first starts the TCP connect, later ones wait for it and then run
// the TLS handshake. It returns true once, on completion; after that, or after a failure, it
// returns false until m_connectProgress is kIdle again.
bool CAndroidSocket::Connect()
{
    if (m_connectProgress == kIdle) {
        if (!m_hostEntry || m_hostEntry->addrLength != 4)
            return Fail();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        std::memcpy(&address.sin_addr, m_hostEntry->addr, 4);
        // Run has already created the descriptor by now; a caller that comes through ConnectByName
        // may not have.
        if (m_descriptor < 0 && !CreateSocket())
            return Fail();
        // The descriptor stays non-blocking for its life: every send and
        // receive follows a zero-time-out readiness test, and TLS may need
        // more than one record for a read.
        if (!SetNonBlocking())
            return Fail();
        const int r = ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        // EINPROGRESS is the usual result on a non-blocking socket. A connect that succeeds at
        // once takes the same path and is noticed at the next call.
        if (r != 0 && errno != EINPROGRESS) {
            m_lastError = errno;
            return Fail();
        }
        m_connectProgress = kInProgress;
        m_connectStartTime = KV_API_GET_TIME();
        return false;
    }
    if (m_connectProgress != kInProgress)
        return false;
    // The start time is set once per attempt, so the 30000 ms cover the TCP connect and the TLS
    // handshake together.
    if (KV_API_ELAPSED(m_connectStartTime) > kConnectLimitMs)
        return Fail();
    if (m_ssl && m_ssl->handshaking) {
        if (!StepTls())
            return false;
        m_connectProgress = kConnected;
        return true;
    }
    const int ready = Select(1);
    if (ready == 0)
        return false;
    if (ready < 0)
        return Fail();
    // A socket whose connect was refused also polls as ready, so readiness alone proves nothing;
    // SO_ERROR holds the actual outcome.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        m_lastError = error;
        return Fail();
    }
    if (m_tls.enabled) {
        m_ssl = std::make_unique<Tls>();
        Tls& tls = *m_ssl;
        tls.ctx = SSL_CTX_new(TLS_client_method());
        if (!tls.ctx)
            return Fail();
        SSL_CTX_set_min_proto_version(tls.ctx, TLS1_2_VERSION);
        SSL_CTX_set_verify(tls.ctx, SSL_VERIFY_PEER, nullptr);
        const bool trusted = m_tls.caFile.empty()
                                 ? SSL_CTX_set_default_verify_paths(tls.ctx) == 1
                                 : SSL_CTX_load_verify_locations(tls.ctx, m_tls.caFile.c_str(), nullptr) == 1;
        if (!trusted)
            return Fail();
        SSL_CTX_set_options(tls.ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Partial writes let SSL_write report progress that m_bytesSent can follow. The
        // moving-buffer mode is needed because the observer is asked for its data pointer at every
        // step, and a retried write may therefore come with a different address.
        SSL_CTX_set_mode(tls.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        tls.ssl = SSL_new(tls.ctx);
        if (!tls.ssl || SSL_set_fd(tls.ssl, m_descriptor) != 1)
            return Fail();
        // The certificate must name the host of the URL.
        in_addr numeric{};
        // A numeric host is matched against the certificate's IP addresses and sends no server
        // name, as that TLS extension carries DNS names only. Any other host is sent as the server
        // name and matched as a name.
        if (inet_pton(AF_INET, m_hostName.c_str(), &numeric) == 1) {
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls.ssl), m_hostName.c_str()) != 1)
                return Fail();
        } else {
            SSL_set_tlsext_host_name(tls.ssl, m_hostName.c_str());
            if (SSL_set1_host(tls.ssl, m_hostName.c_str()) != 1)
                return Fail();
        }
        tls.handshaking = true;
        if (!StepTls())
            return false;
    }
    m_connectProgress = kConnected;
    return true;
}

// Joins lookup and connect for callers that don't use Run; call it repeatedly until it returns
// true or the progress is kFailed. The port used is m_port.
bool CAndroidSocket::ConnectByName(const char* host, int /*port*/)
{
    if (m_connectProgress == kIdle && !m_hostEntry) {
        // Zero means that no lookup has begun. The time is kept between calls so that all retries
        // share one limit.
        if (m_lookupStartTime == 0)
            m_lookupStartTime = KV_API_GET_TIME();
        m_hostName = host ? host : "";
        m_hostEntry = GetHostByName(host);
        if (!m_hostEntry) {
            if (KV_API_ELAPSED(m_lookupStartTime) > kLookupLimitMs)
                return Fail();
            return false;
        }
    }
    return Connect();
}

// May be called repeatedly. The TLS shutdown must come before close, as it sends its closing
// message over the descriptor; the peer's reply is not awaited.
bool CAndroidSocket::CloseSocket()
{
    if (m_ssl) {
        if (m_ssl->ssl && !m_ssl->handshaking && m_descriptor >= 0)
            SSL_shutdown(m_ssl->ssl);
        m_ssl.reset();
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    return true;
}

// Flag 0 tests for reading and 1 for writing; the result is 1 when ready, 0 when not and -1 on
// error. A hang-up or socket error also counts as ready, and the operation that follows then
// reports it.
int CAndroidSocket::Select(int flag)
{
    m_ready = false;
    if (m_descriptor < 0 || (flag != 0 && flag != 1))
        return -1;
    // Bytes that TLS already holds are readable without the descriptor.
    if (flag == 0 && m_ssl && m_ssl->ssl && SSL_pending(m_ssl->ssl) > 0) {
        m_ready = true;
        return 1;
    }
    pollfd p{m_descriptor, static_cast<short>(flag == 0 ? POLLIN : POLLOUT), 0};
    const int r = ::poll(&p, 1, 0);
    if (r < 0) {
        m_lastError = errno;
        return -1;
    }
    if (r > 0 && (p.revents & POLLNVAL))
        return -1;
    m_ready = r > 0;
    return r;
}

// Returns the bytes accepted, which may be fewer than length, 0 when the caller should offer the
// same bytes again, or -1 on failure.
int CAndroidSocket::Send(const char* data, int length)
{
    if (m_ssl && m_ssl->ssl) {
        ERR_clear_error();
        const int r = SSL_write(m_ssl->ssl, data, length);
        if (r > 0)
            return r;
        const int error = SSL_get_error(m_ssl->ssl, r);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    const ssize_t r = ::send(m_descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (r < 0) {
        m_lastError = errno;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    return static_cast<int>(r);
}

// Returns a positive count, 0 when the peer has ended the stream, kRecvAgain when nothing can be
// read yet, or -1 on failure.
int CAndroidSocket::Recv(char* buffer, int size)
{
    if (m_ssl && m_ssl->ssl) {
        ERR_clear_error();
        const int r = SSL_read(m_ssl->ssl, buffer, size);
        if (r > 0)
            return r;
        const int error = SSL_get_error(m_ssl->ssl, r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return kRecvAgain;
        return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    const ssize_t r = ::recv(m_descriptor, buffer, static_cast<size_t>(size), 0);
    if (r < 0) {
        // Also stored when the call would merely block, so a non-zero GetLastError does not by
        // itself mean the socket has failed.
        m_lastError = errno;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kRecvAgain : -1;
    }
    return static_cast<int>(r);
}

// Unlike CreateSocket it leaves m_state alone on failure, and the descriptor is non-blocking from
// the start.
bool CAndroidSocket::CreateIcmpSocket()
{
    CloseSocket();
    // An unprivileged ICMP datagram socket where net.ipv4.ping_group_range
    // allows it, else a raw one (which needs CAP_NET_RAW and delivers the
    // IPv4 header and every ICMP packet of the host: the reader skips the
    // header and ignores what is not its echo reply).
    m_descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_descriptor < 0)
        m_descriptor = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_descriptor < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

// Takes a dotted IPv4 address only; a host name is not resolved and gives -1.
int CAndroidSocket::SendTo(const char* data, int length, const char* dottedAddress, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (m_descriptor < 0 || !dottedAddress || inet_pton(AF_INET, dottedAddress, &to.sin_addr) != 1)
        return -1;
    const ssize_t r = ::sendto(m_descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r < 0)
        m_lastError = errno;
    return r < 0 ? -1 : static_cast<int>(r);
}

// Also returns -1 when no packet is waiting; GetLastError then gives EAGAIN.
int CAndroidSocket::RecvFrom(char* buffer, int size)
{
    if (m_descriptor < 0)
        return -1;
    const ssize_t r = ::recvfrom(m_descriptor, buffer, static_cast<size_t>(size), MSG_DONTWAIT, nullptr, nullptr);
    if (r < 0)
        m_lastError = errno;
    return r < 0 ? -1 : static_cast<int>(r);
}

// The socket comes back in kCreated with nothing opened; Start begins the work.
std::unique_ptr<KavrinSocket> KavrinSocketFactory::GetSocket(const char* host, int port, KavrinSocketObserver* observer)
{
    return std::make_unique<CAndroidSocket>(host, port, observer);
}
