/*
 * Carries requests to the service and takes its answers apart, both being text made of tokens that
 * end in '|'. A KavrinRequest collects tokens and remembers whether one was unacceptable or
 * secret; Send checks those marks, adds the session token, encodes the text and hands it to the
 * HTTP client. Update must then be called repeatedly: it watches the deadline and, once the answer
 * is in, has its head parsed and the success or failure handler called. Parsing moves one shared
 * cursor, so tokens must be read in order. The client must exist before the first Send.
 */
#include "online/KavrinWeb.h"

#include "online/KavrinServerConfig.h"
#include "online/KvApi.h"

#include <algorithm>
#include <cstring>

// Walks past n delimiters and copies up to the next one, cut to the limit. For "a|bc|d", field 1
// with limit 1 is "b". A field that is not there gives an empty string, and a negative n acts like
// 0.
std::string KavrinField(const std::string& text, int n, char delim, size_t limit)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = text.find(delim, start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const size_t end = text.find(delim, start);
    return text.substr(start, std::min(limit, (end == std::string::npos ? text.size() : end) - start));
}

// Finds the fields in one pass. The text after the last delimiter counts as a field even when
// empty, so "a|b|" gives "a", "b" and "", and an empty text gives one empty field.
KavrinFields::KavrinFields(const std::string& text, char delim)
{
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(delim, start);
        if (end == std::string::npos) {
            m_fields.emplace_back(text.data() + start, text.size() - start);
            return;
        }
        m_fields.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
}

std::string KavrinFields::Get(int n, size_t limit) const
{
    // Unlike KavrinField, a negative index is out of range here and gives an empty string.
    if (n < 0 || n >= Count())
        return {};
    const std::string_view field = m_fields[static_cast<size_t>(n)];
    return std::string(field.substr(0, std::min(limit, field.size())));
}

int KavrinFields::Number(int n) const { return KV_API_ATOI(Get(n, 31).c_str()); }

int KavrinCount(const std::string& text, char delim)
{
    return static_cast<int>(std::count(text.begin(), text.end(), delim));
}

KavrinRequest::KavrinRequest(char kind, int functionId, unsigned kgi, const char* user) : m_functionId(functionId)
{
    // For function 14, kgi 7 and user "bob" the text becomes "f|14|i|7|u|bob|". A null user leaves
    // the value empty without spoiling the request, but a user with a bar or control character
    // marks it as bad.
    m_text = std::string(1, kind) + "|" + std::to_string(functionId) + "|i|" + std::to_string(kgi) + "|u|";
    if (user && !IsSafeValue(user))
        m_ok = false;
    m_text += user ? user : "";
    m_text += "|";
}

KavrinRequest KavrinRequest::Raw(int functionId)
{
    KavrinRequest request;
    request.m_functionId = functionId;
    request.m_text = "f|" + std::to_string(functionId) + "|";
    return request;
}

bool KavrinRequest::IsSafeValue(const char* value)
{
    // A bar would start a new token, so it is rejected together with control characters. The bytes
    // are read as unsigned: with a signed char, those from 0x80 up, as in UTF-8 text, would be
    // negative and fall under the 0x20 test.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p)
        if (*p == '|' || *p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

void KavrinRequest::Append(const char* token)
{
    m_text += token;
    m_text += "|";
}

KavrinRequest& KavrinRequest::Add(const char* key, const char* value)
{
    // A bad key or value does not stop the chain of calls. It clears m_ok, and Send later refuses
    // the whole request.
    if (!value || !IsSafeValue(value) || !IsSafeValue(key))
        m_ok = false;
    Append(key);
    Append(value ? value : "");
    return *this;
}

KavrinRequest& KavrinRequest::Add(const char* key, int value) { return Add(key, std::to_string(value).c_str()); }

KavrinRequest& KavrinRequest::AddSecret(const char* key, const char* value)
{
    // The mark covers the whole request, not just this value, and makes Send use POST and check
    // the connection.
    m_secret = true;
    return Add(key, value);
}

void KavrinComponent::SetUID(const char* uid)
{
    // The flag keeps "no UID" apart from an empty one, which the string alone could not do.
    m_hasUid = uid != nullptr;
    m_uid = uid ? uid : "";
}

KavrinWebComponent::KavrinWebComponent() = default;

KavrinWebComponent::~KavrinWebComponent() = default;

void KavrinWebComponent::SetServiceURL(const std::string& url)
{
    m_serviceUrl = url;
    // Host and path are derived here, but a client that already exists keeps its old ones until
    // MakeHttp is called again.
    const KavrinUrl parts = KavrinParseUrl(url.c_str());
    m_host = parts.host;
    m_servicePath = parts.path;
}

void KavrinWebComponent::MakeHttp()
{
    m_http = std::make_unique<KavrinHttp>(m_host.c_str(), m_scriptVersion.c_str(), m_servicePath.c_str());
}

int KavrinWebComponent::LoadConfig()
{
    SetServiceURL(KavrinSereverConfig::GetKavrinURL());
    m_scriptVersion = KavrinSereverConfig::GetPhpVer();
    m_kgi = static_cast<unsigned>(KavrinSereverConfig::GetKgi());
    return 1;
}

// Tells the observer before it returns false, so the callback runs inside the send call. Nothing
// has gone out at this point.
bool KavrinWebComponent::Refuse(int functionId)
{
    if (m_observer)
        m_observer->OnRequestFailure(functionId, kRefused);
    return false;
}

// The session token goes last, as "sk|token|", and is left out when there is none.
std::string KavrinWebComponent::Finish(const KavrinRequest& request) const
{
    if (m_sessionToken.empty())
        return request.text();
    return request.text() + "sk|" + m_sessionToken + "|";
}

bool KavrinWebComponent::Send(const KavrinRequest& request, bool post)
{
    const int functionId = request.functionId();
    // The session token is checked separately, because Finish appends it without going through
    // Add.
    if (!request.ok() || !m_http || !KavrinRequest::IsSafeValue(m_sessionToken.c_str()))
        return Refuse(functionId);
    // A session token makes any request secret, so with one set even a plain query goes out as
    // POST.
    const bool secret = request.secret() || !m_sessionToken.empty();
    const KavrinUrl url = KavrinParseUrl(m_serviceUrl.c_str());
    // Credentials and tokens travel only over TLS, or to this machine.
    if (secret && url.valid && !url.https && !KavrinIsLoopbackHost(url.hostName))
        return Refuse(functionId);
    // Every request has its deadline, a POST's as a GET's: a server that
    // never finishes its answer must not hold the component for good.
    m_timed = true;
    if (secret)
        post = true; // never in a URL
    m_requestInProgress = true;
    const std::string data = "b=" + SSEncDec_String2Blob(Finish(request).c_str());
    if (m_timed) {
        // The answer names its own function, but a timeout has no answer to read, so the number is
        // kept for that report.
        m_pendingFunctionId = functionId;
        m_sendTime = KV_API_GET_TIME();
    }
    if (post)
        m_http->sendByPost(m_serviceUrl.c_str(), data.c_str());
    else
        m_http->sendByGet(m_serviceUrl.c_str(), data.c_str());
    return true;
}

bool KavrinWebComponent::SendByGet(const KavrinRequest& request) { return Send(request, false); }

bool KavrinWebComponent::SendByPost(const KavrinRequest& request) { return Send(request, true); }

void KavrinWebComponent::Update()
{
    if (!m_requestInProgress || !m_http)
        return;
    m_http->UpdateRequest();
    if (m_http->IsInProgress()) {
        // Still waiting: the request goes on until more than kGetTimeoutMs has passed since it was
        // sent.
        if (!m_timed || KV_API_ELAPSED(m_sendTime) <= kGetTimeoutMs)
            return;
        // The number is copied first because Cancel resets it to -1.
        const int functionId = m_pendingFunctionId;
        Cancel();
        if (m_observer)
            m_observer->OnRequestTimeout(functionId);
        return;
    }
    // Cleared before parsing, so that a request sent from an observer's callback keeps the flag it
    // sets.
    m_requestInProgress = false;
    if (m_http->IsErrorOccurred()) {
        Cancel();
        if (m_observer)
            m_observer->OnNetworkError();
        return;
    }
    OnUpdateParse();
}

void KavrinWebComponent::Cancel()
{
    m_requestInProgress = false;
    // The cursor points into the response text, so it is dropped along with the request.
    m_cursor = m_end = nullptr;
    m_responseLength = 0;
    if (m_http)
        m_http->Cancel();
    m_sendTime = 0;
    m_pendingFunctionId = -1;
    m_timed = false;
}

void KavrinWebComponent::StartResponseParser(const char* text, int length)
{
    // The text is not copied; it must stay in place for as long as tokens are read from it.
    m_cursor = text;
    // The answer ends at its length or at a zero byte, whichever comes first.
    const size_t size = text && length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
    m_end = text ? text + size : nullptr;
    m_responseLength = static_cast<int>(size);
}

// Returns the text up to the next bar and steps over the bar. At the end it returns an empty
// string, which looks the same as an empty token, as between the bars in "a||b".
std::string KavrinWebComponent::GetNextResponseToken()
{
    if (!m_cursor || m_cursor >= m_end)
        return {};
    const char* bar = static_cast<const char*>(std::memchr(m_cursor, '|', static_cast<size_t>(m_end - m_cursor)));
    const char* stop = bar ? bar : m_end;
    std::string token(m_cursor, stop);
    m_cursor = bar ? bar + 1 : m_end;
    return token;
}

char* KavrinWebComponent::GetNextResponseToken(char* buffer, size_t size)
{
    const std::string token = GetNextResponseToken();
    if (size) {
        // One byte is kept for the closing zero. A longer token is cut but still used up whole,
        // and a size of 0 leaves the buffer unwritten.
        const size_t n = std::min(token.size(), size - 1);
        std::memcpy(buffer, token.data(), n);
        buffer[n] = '\0';
    }
    return buffer;
}

int KavrinWebComponent::GetNextResponseIntToken() { return KV_API_ATOI(GetNextResponseToken().c_str()); }

bool KavrinWebComponent::IsNextResponseIntToken(int value) { return GetNextResponseIntToken() == value; }

// The token is used up even when it does not match, so a failed check cannot be repeated with
// another word.
bool KavrinWebComponent::IsNextResponseStringToken(const char* text) { return GetNextResponseToken() == text; }

std::string KavrinWebComponent::GetResponseRest() const
{
    return m_cursor && m_cursor < m_end ? std::string(m_cursor, m_end) : std::string();
}

int KavrinWebComponent::GetFunctionID(char kind, int id)
{
    if (kind == 'f')
        return id;
    // The two kinds share one number space: 'g' numbers are moved up by 500, so "g|3" becomes 503
    // and stays apart from "f|3".
    if (kind == 'g')
        return id + 500;
    return -1;
}

// Expects a head such as "f|14|r|s|", where "s" leads to OnUpdateSuccess and "e" to
// OnUpdateFailure, both with the cursor just behind it. An empty answer, an unknown kind or a
// missing "r" is reported as a network error.
int KavrinWebComponent::OnUpdateParse()
{
    StartResponseParser(m_http ? m_http->GetResponse() : nullptr, m_http ? m_http->GetResponseLen() : 0);
    m_failureMessage.clear();
    if (!m_cursor || m_responseLength == 0) {
        if (m_observer)
            m_observer->OnNetworkError();
        return 0;
    }
    const std::string kind = GetNextResponseToken();
    if (kind != "f" && kind != "g") {
        if (m_observer)
            m_observer->OnNetworkError();
        return 1;
    }
    const int functionId = GetFunctionID(kind[0], GetNextResponseIntToken());
    if (!IsNextResponseStringToken("r")) {
        if (m_observer)
            m_observer->OnNetworkError();
        return 1;
    }
    const std::string outcome = GetNextResponseToken();
    if (outcome == "s")
        OnUpdateSuccess(functionId);
    else if (outcome == "e")
        OnUpdateFailure(functionId);
    return 1;
}

int KavrinWebComponent::OnUpdateSuccess(int functionId)
{
    // The observer gets what the handlers have not read yet, as a pointer and a length. The length
    // has to be respected, since the text may go on beyond it.
    if (m_observer)
        m_observer->OnRequestSuccess(functionId, m_cursor, m_cursor ? static_cast<int>(m_end - m_cursor) : 0);
    return 1;
}

int KavrinWebComponent::OnUpdateFailure(int functionId)
{
    // After "e" comes the code and then, optionally, "m" and a message, as in "e|5|m|Name taken|".
    const int code = GetNextResponseIntToken();
    // A failure may carry the service's sentence for the player.
    if (IsNextResponseStringToken("m")) {
        const std::string message = GetNextResponseToken();
        for (const char c : message) {
            // The limit counts kept bytes; control characters are skipped and do not use it up.
            if (m_failureMessage.size() >= kFailureMessageLimit)
                break;
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
                m_failureMessage += c;
        }
    }
    // Called last, so that the message is complete when the observer asks for it.
    if (m_observer)
        m_observer->OnRequestFailure(functionId, code);
    return 1;
}
