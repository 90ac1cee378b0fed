// The web-service components and their request protocol: a request is a
// pipe-separated text ("f|id|i|kgi|u|user|key|value|...") packed into a
// 6-bit blob and sent as the form field "b=<blob>"; the answer is
// pipe-separated text ("f|id|r|s|payload..." or "f|id|r|e|code...").
//
// Safety: values holding '|' or control characters are refused (-100). Once
// signed in, every request carries the session token as the key "sk" of its
// own, added here; a request that carries the token or a password goes by
// POST (never in a URL), and only over https unless the host is a loopback
// address. Answer tokens are read into sized strings or bounded buffers.
#pragma once

#include "online/KavrinHttp.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Field n (from 0) of text split at delim, cut to at most limit characters:
// every answer field is copied through here, bounded.
std::string KavrinField(const std::string& text, int n, char delim, size_t limit);
// A text split once at delim, for answers read field by field: field n
// costs no scan from the start (a long answer stays linear).
class KavrinFields
{
public:
    KavrinFields(const std::string& text, char delim);
    int Count() const { return static_cast<int>(m_fields.size()); }
    // Field n cut to limit characters; empty past the end.
    std::string Get(int n, size_t limit) const;
    int Number(int n) const;

private:
    std::vector<std::string_view> m_fields;
};

// The number of delim characters in text.
int KavrinCount(const std::string& text, char delim);

class KavrinObserver
{
public:
    virtual void OnNetworkError() = 0;
    virtual void OnRequestTimeout(int functionId) = 0;
    virtual void OnRequestSuccess(int functionId, const char* data, int length) = 0;
    virtual void OnRequestFailure(int functionId, int errorCode) = 0;
    virtual void OnDownloadError(int) {}

protected:
    ~KavrinObserver() = default;
};

// One request text under construction. A value that holds '|' or a control
// character spoils the request (ok() false): nothing is sent.
class KavrinRequest
{
public:
    // The prefix "f|id|i|kgi|u|user|" ('g' for the weekly challenge).
    KavrinRequest(char kind, int functionId, unsigned kgi, const char* user);
    // A request with a prefix of its own (the configuration's).
    static KavrinRequest Raw(int functionId);

    KavrinRequest& Add(const char* key, const char* value);
    KavrinRequest& Add(const char* key, int value);
    // A password: the request then goes by POST only.
    KavrinRequest& AddSecret(const char* key, const char* value);

    bool ok() const { return m_ok; }
    bool secret() const { return m_secret; }
    int functionId() const { return m_functionId; }
    const std::string& text() const { return m_text; }

    static bool IsSafeValue(const char* value);

private:
    KavrinRequest() = default;
    void Append(const char* token);

    std::string m_text;
    int m_functionId = -1;
    bool m_ok = true;
    bool m_secret = false;
};

class KavrinComponent
{
public:
    KavrinComponent() = default;
    virtual ~KavrinComponent() = default;
    KavrinComponent(const KavrinComponent&) = delete;
    KavrinComponent& operator=(const KavrinComponent&) = delete;

    virtual void Update() = 0;

    void RegisterObserver(KavrinObserver* observer) { m_observer = observer; }
    void SetKGI(unsigned long kgi) { m_kgi = static_cast<unsigned>(kgi); }
    unsigned GetKGI() const { return m_kgi; }
    void SetUID(const char* uid);
    const char* GetUID() const { return m_hasUid ? m_uid.c_str() : nullptr; }
    // The session token the service issued at login; empty when none.
    void SetSessionToken(const std::string& token) { m_sessionToken = token; }
    const std::string& GetSessionToken() const { return m_sessionToken; }

protected:
    KavrinObserver* m_observer = nullptr;
    unsigned m_kgi = 0;
    std::string m_uid;
    bool m_hasUid = false;
    std::string m_sessionToken;
};

class KavrinWebComponent : public KavrinComponent
{
public:
    static constexpr int kGetTimeoutMs = 18000;
    static constexpr int kRefused = -100;
    static constexpr int kIncompleteAnswer = 40;

    KavrinWebComponent();
    ~KavrinWebComponent() override;

    void Update() override;
    // Send a request: false (and OnRequestFailure with -100) when it is
    // refused. A request marked secret, or any request once a session token
    // is held, goes by POST; GET answers time out after 18000 ms, and so do
    // those of requests moved to POST that way.
    virtual bool SendByGet(const KavrinRequest& request);
    virtual bool SendByPost(const KavrinRequest& request);
    virtual void Cancel();
    virtual int OnUpdateParse();
    virtual int OnUpdateSuccess(int functionId);
    virtual int OnUpdateFailure(int functionId);
    virtual int LoadConfig();

    // Answer readers.
    void StartResponseParser(const char* text, int length);
    std::string GetNextResponseToken();
    // Bounded copy: at most size - 1 bytes, zero-terminated.
    char* GetNextResponseToken(char* buffer, size_t size);
    int GetNextResponseIntToken();
    bool IsNextResponseIntToken(int value);
    bool IsNextResponseStringToken(const char* text);
    static int GetFunctionID(char kind, int id);
    // The answer from the parse cursor to its end.
    std::string GetResponseRest() const;
    // The sentence ("m") of the last answer when it was a failure, cut to
    // kFailureMessageLimit bytes with its control characters dropped; empty
    // when it had none or succeeded.
    const std::string& GetFailureMessage() const { return m_failureMessage; }
    static constexpr size_t kFailureMessageLimit = 127;

    bool IsRequestInProgress() const { return m_requestInProgress; }
    int GetPendingFunctionId() const { return m_pendingFunctionId; }
    KavrinHttp* GetHttp() const { return m_http.get(); }
    const std::string& GetServiceURL() const { return m_serviceUrl; }

protected:
    // Refuse the request: the observer hears -100 at once.
    bool Refuse(int functionId);
    // The request as sent: the session token appended when one is held.
    std::string Finish(const KavrinRequest& request) const;
    bool Send(const KavrinRequest& request, bool post);
    void MakeHttp();
    void SetServiceURL(const std::string& url);

    std::string m_host;
    std::string m_servicePath;
    std::string m_scriptVersion;
    std::string m_serviceUrl;
    std::unique_ptr<KavrinHttp> m_http;
    const char* m_cursor = nullptr;
    const char* m_end = nullptr;
    int m_responseLength = 0;
    bool m_requestInProgress = false;
    bool m_timed = false;
    int m_sendTime = 0;
    int m_pendingFunctionId = -1;
    std::string m_failureMessage;
};
