// The HTTP client: turns one web request into HTTP/1.1 text (the request
// line carries the whole URL), hands it to its polled socket and keeps the
// answer body. Buffers are sized to the request. "https://" URLs go over TLS
// with certificate and host-name checks (the CA file is process-wide
// configuration; empty means the system store).
#pragma once

#include "online/KavrinSocket.h"

#include <memory>
#include <string>

// The parts of a service URL: scheme, host (with any ":port"), the host
// name and port alone, and the path.
struct KavrinUrl
{
    bool https = false;
    std::string host;
    std::string hostName;
    int port = 80;
    std::string path;
    bool valid = false;
};
KavrinUrl KavrinParseUrl(const char* url);
// True for "localhost" and literal loopback addresses (127.0.0.0/8, ::1).
bool KavrinIsLoopbackHost(const std::string& hostName);

class KavrinHttp final : public KavrinSocketObserver
{
public:
    KavrinHttp(const char* host, const char* scriptVersion, const char* servicePath);
    ~KavrinHttp();
    KavrinHttp(const KavrinHttp&) = delete;
    KavrinHttp& operator=(const KavrinHttp&) = delete;

    // Start a request; false (nothing started) for a null or unusable URL or
    // null data.
    bool sendByGet(const char* url, const char* data);
    bool sendByGetWithNoVer(const char* url, const char* data);
    bool sendByPost(const char* url, const char* data);

    void UpdateRequest();
    void Cancel();
    bool IsInProgress() const { return m_socket && m_socket->IsInProgress(); }
    bool IsErrorOccurred() const { return m_socket && m_socket->IsErrorOccurred(); }
    bool IsSendByPost() const { return m_sendByPost; }
    void Start();
    const char* GetResponse() const { return m_hasResponse ? m_response.c_str() : nullptr; }
    int GetResponseLen() const { return m_responseLength; }
    const char* GetServerAddress() const { return m_host.c_str(); }
    int GetSendPercentage() const { return m_socket ? m_socket->GetSendPercentage() : 0; }
    KavrinSocket* GetSocket() const { return m_socket.get(); }
    // The request text in flight (for tests).
    const std::string& GetRequestText() const { return m_request; }

    // KavrinSocketObserver
    const char* GetRequestData() override { return m_request.data(); }
    int GetRequestLength() override { return static_cast<int>(m_request.size()); }
    void SetResponseData(const char* data, int length) override;
    void SetResponseLen(int length) override { m_responseLength = length; }

    static void SetCAFile(const std::string& path);
    static std::string GetCAFile();

private:
    bool Begin(const char* url, std::string request, bool post);

    std::unique_ptr<KavrinSocket> m_socket;
    std::string m_request;
    std::string m_response;
    bool m_hasResponse = false;
    int m_responseLength = 0;
    std::string m_host;
    std::string m_scriptVersion;
    std::string m_servicePath;
    bool m_sendByPost = false;
};
