/*
 * Builds the text of a GET or POST and gives it to a polled socket, which reads the bytes and
 * returns the answer through the observer methods. The send methods differ in the text they build;
 * Begin then checks the URL, resets the answer, sets the socket's target and starts it, and the
 * owner advances it with UpdateRequest. The CA file path is shared process-wide behind a mutex and
 * is read afresh by each Begin.
 */
#include "online/KavrinHttp.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::mutex g_caMutex;
std::string g_caFile;
} // namespace

// valid stays false on every early return, and the other parts may then be half filled, so callers
// must test it first.
KavrinUrl KavrinParseUrl(const char* url)
{
    KavrinUrl result;
    if (!url)
        return result;
    const std::string text = url;
    if (text.rfind("http://", 0) == 0) {
        result.port = 80;
    } else if (text.rfind("https://", 0) == 0) {
        result.https = true;
        result.port = 443;
    } else {
        return result;
    }
    const size_t start = text.find("//") + 2;
    const size_t slash = text.find('/', start);
    result.host = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    result.path = slash == std::string::npos ? "/" : text.substr(slash);
    if (result.host.empty() || result.host.size() > 255)
        return result;
    // host keeps the port for the Host header while hostName loses it for the connection:
    // "game:8080" gives hostName "game" and port 8080.
    result.hostName = result.host;
    const size_t colon = result.host.rfind(':');
    if (colon != std::string::npos && result.host.find(']') == std::string::npos) {
        const std::string port = result.host.substr(colon + 1);
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        // A character left after the digits fails the parse, so "80x" is refused, as are 0 and
        // 65536.
        if (port.empty() || *end || value <= 0 || value > 65535)
            return result;
        result.port = static_cast<int>(value);
        result.hostName = result.host.substr(0, colon);
    }
    result.valid = !result.hostName.empty();
    return result;
}

bool KavrinIsLoopbackHost(const std::string& hostName)
{
    if (hostName == "localhost" || hostName == "::1" || hostName == "[::1]")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, hostName.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

KavrinHttp::KavrinHttp(const char* host, const char* scriptVersion, const char* servicePath)
    : m_host(host ? host : ""), m_scriptVersion(scriptVersion ? scriptVersion : ""),
      m_servicePath(servicePath ? servicePath : "")
{
    m_socket = KavrinSocketFactory::GetSocket(host, 80, this);
}

// Cancel runs while the strings still exist. m_socket is declared first, so it is destroyed last,
// after the request text it reads.
KavrinHttp::~KavrinHttp() { Cancel(); }

void KavrinHttp::SetCAFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    g_caFile = path;
}

// Returns a copy made under the lock, so no reference to the shared string escapes it.
std::string KavrinHttp::GetCAFile()
{
    std::lock_guard<std::mutex> lock(g_caMutex);
    return g_caFile;
}

bool KavrinHttp::Begin(const char* url, std::string request, bool post)
{
    const KavrinUrl parts = KavrinParseUrl(url);
    if (!parts.valid)
        return false;
    m_hasResponse = false;
    m_response.clear();
    // Must be set before Start, because the socket reads this string through GetRequestData; it
    // must then stay unchanged while the request is in flight.
    m_request = std::move(request);
    m_sendByPost = post;
    KavrinTlsSettings tls;
    tls.enabled = parts.https;
    tls.caFile = GetCAFile();
    m_socket->SetTarget(parts.hostName, parts.port, tls);
    m_socket->Start();
    m_responseLength = 0;
    return true;
}

bool KavrinHttp::sendByGet(const char* url, const char* data)
{
    if (!url || !data)
        return false;
    const KavrinUrl parts = KavrinParseUrl(url);
    std::string request = std::string("GET ") + url + "?" + data + "&v=" + m_scriptVersion + " HTTP/1.1\r\nHost: " +
                          parts.host + "\r\n\r\n";
    return Begin(url, std::move(request), false);
}

bool KavrinHttp::sendByGetWithNoVer(const char* url, const char* data)
{
    if (!url || !data)
        return false;
    const KavrinUrl parts = KavrinParseUrl(url);
    std::string request =
        std::string("GET ") + url + "?" + data + " HTTP/1.1\r\nHost: " + parts.host + "\r\n\r\n";
    return Begin(url, std::move(request), false);
}

bool KavrinHttp::sendByPost(const char* url, const char* data)
{
    if (!url || !data)
        return false;
    const KavrinUrl parts = KavrinParseUrl(url);
    // The version is part of the body, so Content-length has to count it: data "a=1" with version
    // "2" sends "a=1&v=2", 7 bytes.
    const std::string body = std::string(data) + "&v=" + m_scriptVersion;
    std::string request = std::string("POST ") + url + " HTTP/1.1\r\nHost: " + parts.host +
                          "\r\nContent-type: application/x-www-form-urlencoded\r\nContent-length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    return Begin(url, std::move(request), true);
}

void KavrinHttp::UpdateRequest()
{
    if (m_socket)
        m_socket->Run();
}

void KavrinHttp::Cancel()
{
    if (m_socket)
        m_socket->Cancel();
    m_hasResponse = false;
    m_response.clear();
    m_responseLength = 0;
}

// Runs the socket again with its current target and request text; unlike Begin, it leaves the
// previous answer in place.
void KavrinHttp::Start()
{
    if (m_socket)
        m_socket->Start();
}

void KavrinHttp::SetResponseData(const char* data, int length)
{
    m_response.assign(data, static_cast<size_t>(length));
    // Tells an empty answer from none: GetResponse gives "" for the first and null for the second.
    m_hasResponse = true;
    m_responseLength = length;
}
