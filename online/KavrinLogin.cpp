/*
 * Builds the account requests and reads their answers into the state behind the getters. Each send
 * method starts from Prefix, adds its pairs and goes out through SendByGet; the function id then
 * selects the parsing in OnUpdateSuccess or OnUpdateFailure. A login answer sets the user id, the
 * session token and m_signedIn, and m_signedIn in turn lets Update send keep-alives. The answer
 * tokens are consumed in order, so the sequence of reads is part of the protocol.
 */
#include "online/KavrinLogin.h"

#include "online/KavrinServerConfig.h"
#include "online/KvApi.h"

#include <algorithm>

namespace {
std::string Field(const std::string& text, int n, char delim, size_t limit)
{
    return KavrinField(text, n, delim, limit);
}
} // namespace

KavrinLogin::KavrinLogin()
{
    LoadConfig();
    MakeHttp();
}

KavrinRequest KavrinLogin::Prefix(int functionId, const char* user) const
{
    return KavrinRequest('f', functionId, m_kgi, user);
}

// Needs user and password and is refused without them. Optional values are left out of the request
// when null, or when o is not positive, instead of being sent empty.
bool KavrinLogin::SendLogin(const char* user, const char* password, const char* deviceId, int o, const char* d,
                            const char* language, int flag)
{
    if (!user || !password)
        return Refuse(15);
    // A null language keeps the earlier m_language, and the request then carries no "l".
    if (language)
        m_language = language;
    KavrinRequest request = Prefix(15, user);
    request.AddSecret("p", password);
    if (o > 0)
        request.Add("o", o);
    if (d)
        request.Add("d", d);
    request.Add("un", 1).Add("n", 1);
    if (language)
        request.Add("l", language);
    // Sends back the value from the last login or keep-alive answer, once there is a positive one.
    if (m_t > 0)
        request.Add("t", m_t);
    if (deviceId)
        request.Add("udid", deviceId);
    request.Add("quenlo", flag);
    if (!KavrinSereverConfig::GetGameVersion().empty())
        request.Add("ver", KavrinSereverConfig::GetGameVersion().c_str());
    // A new sign-in starts without the old session.
    m_sessionToken.clear();
    return SendByGet(request);
}

// All four texts are required. Unlike in SendLogin, the o flag is sent even when it is 0.
// Registering does not sign the user in; that takes a separate SendLogin.
bool KavrinLogin::sendRegister(const char* user, const char* password, const char* email, const char* country,
                               int emailFlag, const char* deviceId, int oFlag, const char* d, int flag)
{
    if (!user || !password || !email || !country)
        return Refuse(11);
    KavrinRequest request = Prefix(11, user);
    request.AddSecret("p", password).Add("e", email).Add("c", country).Add("ef", emailFlag).Add("o", oFlag);
    if (d)
        request.Add("d", d);
    if (deviceId)
        request.Add("udid", deviceId);
    if (!KavrinSereverConfig::GetGameVersion().empty())
        request.Add("ver", KavrinSereverConfig::GetGameVersion().c_str());
    request.Add("quenlo", flag);
    return SendByGet(request);
}

bool KavrinLogin::SendLogout()
{
    // Cleared at once so that no keep-alive follows the logout. The session token stays until the
    // answer to 17 arrives, since the logout request itself still has to carry it.
    m_signedIn = false;
    return SendByGet(Prefix(17, GetUID()));
}

bool KavrinLogin::SendKeepAlive()
{
    // Stamped when sending and not on the answer; otherwise each Update until the answer came
    // would find the keep-alive still due. A failed one is therefore not repeated before the
    // interval has passed again.
    m_lastRequestTime = KV_API_GET_TIME();
    return SendByGet(Prefix(16, GetUID()));
}

bool KavrinLogin::SendGetLobbyServer()
{
    m_lastRequestTime = KV_API_GET_TIME();
    return SendByGet(Prefix(107, GetUID()));
}

// Same function id as SendGetLobbyServer, but the request is made for the given account in place
// of the stored user id. It also postpones the next keep-alive.
bool KavrinLogin::SendGetLobbyServerWithGameCenter(const char* account, const char* hu, const char* version)
{
    KavrinRequest request = Prefix(107, account);
    if (version)
        request.Add("ver", version);
    if (hu)
        request.Add("hu", hu);
    m_lastRequestTime = KV_API_GET_TIME();
    return SendByGet(request);
}

bool KavrinLogin::SendGameInvitationGetLobbyServer(const char* cn)
{
    KavrinRequest request = Prefix(108, GetUID());
    request.Add("cn", cn);
    m_lastRequestTime = KV_API_GET_TIME();
    return SendByGet(request);
}

// Does not touch m_lastRequestTime, so this request, like the push settings one, does not postpone
// the keep-alive.
bool KavrinLogin::SendGetProductInfo(const char* language)
{
    KavrinRequest request = Prefix(95, GetUID());
    if (language && *language)
        request.Add("l", language);
    return SendByGet(request);
}

bool KavrinLogin::SendGetAPNSInfo(int t)
{
    KavrinRequest request = Prefix(83, GetUID());
    request.Add("t", t);
    return SendByGet(request);
}

bool KavrinLogin::ShouldSendKeepAlive() const
{
    // Strictly more than the limit: at 90000 ms nothing is sent, at 90001 it is.
    return m_signedIn && KV_API_ELAPSED(m_lastRequestTime) > kKeepAliveMs;
}

void KavrinLogin::KeepAlive()
{
    if (ShouldSendKeepAlive())
        SendKeepAlive();
}

// The keep-alive has no timer of its own; it depends on the owner calling Update regularly.
void KavrinLogin::Update()
{
    KeepAlive();
    KavrinWebComponent::Update();
}

int KavrinLogin::OnUpdateSuccess(int functionId)
{
    switch (functionId) {
    case 15: {
        // "u" and "t" are mandatory and come in this order. If either is missing, the observer
        // gets kIncompleteAnswer and the method returns before m_signedIn is set.
        if (!IsNextResponseStringToken("u")) {
            if (m_observer)
                m_observer->OnRequestFailure(15, kIncompleteAnswer);
            return 1;
        }
        SetUID(GetNextResponseToken().c_str());
        if (!IsNextResponseStringToken("t")) {
            if (m_observer)
                m_observer->OnRequestFailure(15, kIncompleteAnswer);
            return 1;
        }
        m_t = GetNextResponseIntToken();
        // Optional pairs in a fixed order: a token that does not match is
        // consumed all the same.
        if (IsNextResponseStringToken("un"))
            m_un = GetNextResponseToken();
        if (IsNextResponseStringToken("n"))
            m_n = GetNextResponseToken();
        if (IsNextResponseStringToken("gct"))
            m_gct = GetNextResponseToken();
        if (IsNextResponseStringToken("sk")) {
            const std::string token = GetNextResponseToken();
            // The token goes into later requests, so a value that fails the request's own check is
            // dropped, and the token stays empty as SendLogin left it.
            if (KavrinRequest::IsSafeValue(token.c_str()))
                m_sessionToken = token;
        }
        // Emptied first, so that a login answer without "rk" cannot leave an earlier user's key
        // behind.
        m_rememberKey.clear();
        // Optional and last: what follows the pairs without it is the
        // observer's.
        if (GetResponseRest().rfind("rk|", 0) == 0 && IsNextResponseStringToken("rk")) {
            const std::string key = GetNextResponseToken();
            if (key.size() <= kRememberKeyLimit && KavrinRequest::IsSafeValue(key.c_str()))
                m_rememberKey = key;
        }
        // Set after all the fields and before the base call, so that code reached from there finds
        // the sign-in complete.
        m_signedIn = true;
        return KavrinWebComponent::OnUpdateSuccess(15);
    }
    case 16:
        // The first token is dropped unchecked; the second renews m_t.
        GetNextResponseToken();
        m_t = GetNextResponseIntToken();
        return KavrinWebComponent::OnUpdateSuccess(16);
    case 17:
        m_signedIn = false;
        m_sessionToken.clear();
        return KavrinWebComponent::OnUpdateSuccess(17);
    case 83:
        // Copies what is left between m_cursor and m_end without consuming it. A null cursor gives
        // an empty text, on which the parser keeps its earlier values; the product list below
        // works alike.
        processApplePushServer(std::string(m_cursor ? m_cursor : "", m_cursor ? m_end - m_cursor : 0));
        return KavrinWebComponent::OnUpdateSuccess(83);
    case 95:
        processGetProductInfo(std::string(m_cursor ? m_cursor : "", m_cursor ? m_end - m_cursor : 0));
        return KavrinWebComponent::OnUpdateSuccess(95);
    default:
        return KavrinWebComponent::OnUpdateSuccess(functionId);
    }
}

int KavrinLogin::OnUpdateFailure(int functionId)
{
    const int code = GetNextResponseIntToken();
    // The order of the tests matters: the token is consumed only for a failed registration with
    // code 48. The suggestion is stored before the observer is told, so it can read it there.
    if (functionId == 11 && code == 48 && IsNextResponseStringToken("u"))
        m_registerSuggestion = GetNextResponseToken().substr(0, 15);
    if (m_observer)
        m_observer->OnRequestFailure(functionId, code);
    return 1;
}

// The fields are known by position alone: address and port, feedback address and port, then the
// two key paths.
void KavrinLogin::processApplePushServer(const std::string& text)
{
    if (text.empty())
        return;
    // The seventh field, a private key's password, is not kept.
    m_pushAddress = Field(text, 0, '|', 31);
    m_pushPort = KV_API_ATOI(Field(text, 1, '|', 15).c_str());
    m_feedbackAddress = Field(text, 2, '|', 31);
    m_feedbackPort = KV_API_ATOI(Field(text, 3, '|', 15).c_str());
    m_publicPemPath = Field(text, 4, '|', 255);
    m_privateKeyPemPath = Field(text, 5, '|', 255);
}

// Replaces the whole list unless the text is empty. '|' stands between products and '^' between
// their fields, so "3^7^Chess|4^8^Golf" has one bar and gives two products, the first with kgi 3,
// id 7 and name "Chess".
void KavrinLogin::processGetProductInfo(const std::string& text)
{
    if (text.empty())
        return;
    clearProductInfo();
    const size_t count = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '|'));
    m_products.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string entry = Field(text, static_cast<int>(i), '|', 511);
        m_products[i].kgi = KV_API_ATOI(Field(entry, 0, '^', 15).c_str());
        m_products[i].id = KV_API_ATOI(Field(entry, 1, '^', 15).c_str());
        m_products[i].name = Field(entry, 2, '^', 255);
    }
}

int KavrinLogin::getProductKGI(int index) const
{
    return index >= 0 && index < getProductListCount() ? m_products[static_cast<size_t>(index)].kgi : -1;
}

int KavrinLogin::getProductID(int index) const
{
    return index >= 0 && index < getProductListCount() ? m_products[static_cast<size_t>(index)].id : -1;
}

// The pointer refers into m_products and is dead after clearProductInfo or the next product
// answer; an index out of range gives null.
const char* KavrinLogin::getProductName(int index) const
{
    return index >= 0 && index < getProductListCount() ? m_products[static_cast<size_t>(index)].name.c_str()
                                                        : nullptr;
}
