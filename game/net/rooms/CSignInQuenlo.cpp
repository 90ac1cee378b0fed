/*
 * Carries a sign-in from the web login to the lobby login over many frames. Update polls the login
 * and lobby components, whose callbacks set flags in the observers; it then checks those flags
 * against the marker in m_internal that names the awaited answer, and swaps the marker for the
 * next one as it sends the next request. A failure that ends the sign-in calls CancelLogin, which
 * empties both queues, and then posts its reason. Posted first, the reason would be cleared with
 * the rest.
 */
#include "game/net/rooms/CSignInQuenlo.h"

#include "game/net/rooms/CMatchingQuenlo.h"

#include "netlib/COnline.h"

#include "online/KavrinLogin.h"
#include "online/KavrinMPLobby.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int kWebLogin = 15;
constexpr int kWebLogout = 17;
constexpr int kWebServerConfig = 1;
constexpr int kWebLobbyServer = 107;

// The lobby's own time-outs: before and after its login.
constexpr int kLobbyTimeoutBeforeLogin = 41;
constexpr int kLobbyTimeoutAfterLogin = 16434;

} // namespace

void CSignInQuenloObserver::OnNetworkError()
{
    m_lastError = -2;
    if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
    {
        signIn->CancelLogin();
        signIn->PostEvent(SIGNIN_EVENT_NETWORK_ERROR);
    }
    if (netlib::COnline* online = netlib::GetOnline())
    {
        online->GetEventQueue().AddEvent(netlib::COnline::EVENT_DISCONNECTED_FLAG, nullptr, 0);
    }
}

// Ends the sign-in whichever request timed out, since the function id is ignored; a player already
// signed in is signed out.
void CSignInQuenloObserver::OnRequestTimeout(int)
{
    m_lastError = 41;
    if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
    {
        signIn->CancelLogin();
        signIn->PostEvent(SIGNIN_EVENT_TIMEOUT);
    }
}

void CSignInQuenloObserver::OnRequestSuccess(int functionId, const char* data, int length)
{
    switch (functionId)
    {
    case kWebServerConfig:
        m_configLoaded = true;
        if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
        {
            matching->SetGCState(1);
        }
        break;
    case kWebLogin:
        m_loggedIn = true;
        break;
    case kWebLogout:
        m_loggedIn = false;
        break;
    case kWebLobbyServer: {
        // Leaves room for the terminator: a length of 200 copies 127 bytes and puts the zero at
        // index 127. Null data or a length of 0 or less stores an empty address, which Update
        // takes as not yet answered.
        const int n = data ? std::clamp(length, 0, kAddressSize - 1) : 0;
        if (n > 0)
        {
            std::memcpy(m_lobbyServer, data, static_cast<size_t>(n));
        }
        m_lobbyServer[n] = '\0';
        break;
    }
    default:
        break;
    }
    m_lastError = 0;
}

void CSignInQuenloObserver::OnRequestFailure(int functionId, int errorCode)
{
    m_lastError = errorCode;
    if (functionId != kWebLogin)
    {
        return;
    }
    if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
    {
        signIn->CancelLogin();
        // Codes 67 and 1 concern the user name; another code, such as 49 for a wrong name or
        // password, becomes the general login failure.
        signIn->PostEvent(errorCode == 67 || errorCode == 1 ? SIGNIN_EVENT_NO_SUCH_USER : SIGNIN_EVENT_LOGIN_FAILED);
    }
}

// With m_configLoaded cleared, the next SignIn is deferred until a configuration answer arrives
// again.
void CSignInQuenloObserver::Terminate()
{
    m_configLoaded = false;
    m_loggedIn = false;
    std::memset(m_lobbyServer, 0, sizeof m_lobbyServer);
    m_lastError = 0;
}

// Goes through CSignIn::Get, so a call made before any provider exists creates one.
CSignInQuenlo* CSignInQuenlo::GetOnline()
{
    return dynamic_cast<CSignInQuenlo*>(CSignIn::Get());
}

// True means the request was taken, not that the player is signed in. The credentials are stored
// first because a deferred SendLogin reads them in a later frame. The LOGIN_SENT marker is queued
// even for a deferred login, as Update waits for the web login's answer in both cases.
bool CSignInQuenlo::SignIn(const CSignInCredentials& credentials)
{
    if (!m_initialized)
    {
        return false;
    }
    m_credentials = credentials;
    // The login component takes the service's address when it is made: a
    // sign-in asked for before the configuration has arrived goes once it
    // is there.
    m_loginDeferred = !CMatchingQuenlo::GetKavrinLoginObserver()->m_configLoaded;
    if (!m_loginDeferred)
    {
        SendLogin();
    }
    m_eventQueue.AddEvent(SIGNIN_EVENT_LOGIN_STARTED);
    m_internal.AddEvent(SIGNIN_INTERNAL_LOGIN_SENT);
    return true;
}

void CSignInQuenlo::SendLogin()
{
    m_loginDeferred = false;
    CMatchingQuenlo::GetKavrinLogin()->SendLogin(m_credentials.m_user.c_str(), m_credentials.m_password.c_str(),
                                                 nullptr, 1, m_credentials.m_extraData.c_str(), "EN", 1);
}

// The event is posted at once, without waiting for the logout's answer, and also when nobody was
// signed in.
void CSignInQuenlo::SignOut()
{
    if (m_signedIn)
    {
        CMatchingQuenlo::GetKavrinLogin()->SendLogout();
    }
    m_eventQueue.AddEvent(SIGNIN_EVENT_SIGNED_OUT);
}

// The SIGNED_OUT event that SignOut adds here is cleared with the rest of the queue, so the game
// sees just what the caller posts afterwards.
void CSignInQuenlo::CancelLogin()
{
    if (m_signedIn)
    {
        SignOut();
        m_signedIn = false;
    }
    m_lobbyConnecting = false;
    m_loginDeferred = false;
    m_eventQueue.Clear();
    m_internal.Clear();
}

void CSignInQuenlo::Terminate()
{
    // Runs first because its SignOut adds an event, which the clearing below then removes.
    CSignIn::Terminate();
    m_lobbyConnecting = false;
    m_loginDeferred = false;
    m_eventQueue.Clear();
    m_internal.Clear();
}

void CSignInQuenlo::OnLobbyFailure(int code)
{
    // Lobby trouble counts only while the chain is waiting for the lobby; after the sign-in has
    // completed it is not a sign-in failure.
    if (m_signedIn || !(m_lobbyConnecting || HasInternal(SIGNIN_INTERNAL_LOBBY_LOGIN_SENT)))
    {
        return;
    }
    _tSignInEvent event = SIGNIN_EVENT_NETWORK_ERROR;
    // Tested before the refusal case, since both time-out codes are positive and would pass for a
    // refusal. While the lobby login is unanswered, 41 gives a time-out, 5 a login failure and -1
    // a network error; while still connecting, 5 is a network error too.
    if (code == kLobbyTimeoutBeforeLogin || code == kLobbyTimeoutAfterLogin)
    {
        event = SIGNIN_EVENT_TIMEOUT;
    }
    else if (code > 0 && HasInternal(SIGNIN_INTERNAL_LOBBY_LOGIN_SENT))
    {
        // The lobby refused the login itself.
        event = SIGNIN_EVENT_LOGIN_FAILED;
    }
    // Must follow the choice of event, which reads m_internal before this empties it.
    CancelLogin();
    PostEvent(event);
}

void CSignInQuenlo::LoginLobby()
{
    CMatchingQuenloLobbyObserver* lobbyObserver = CMatchingQuenlo::GetKavrinMPLobbyObserver();
    if (!lobbyObserver->m_connected)
    {
        return;
    }
    KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin();
    const char* uid = login->GetUID();
    const int length = uid ? static_cast<int>(std::strlen(uid)) : 0;
    KavrinMPLobby* lobby = CMatchingQuenlo::GetKavrinMPLobby();
    // The lobby binds the connection to the account of the web login's
    // session, never to the user id the login names.
    lobby->SetSessionToken(login->GetSessionToken());
    lobby->mpSendLobbyLogin(static_cast<long>(login->GetKGI()), uid, length, 1);
}

void CSignInQuenlo::Update()
{
    if (!m_initialized)
    {
        return;
    }
    CSignInQuenloObserver* observer = CMatchingQuenlo::GetKavrinLoginObserver();
    if (observer->m_configLoaded)
    {
        // The configuration has arrived since SignIn was called, so the held login goes out now;
        // SendLogin clears the flag, so it is sent once.
        if (m_loginDeferred)
        {
            SendLogin();
        }
        CMatchingQuenlo::GetKavrinLogin()->Update();
    }
    if (m_lobbyConnecting)
    {
        CMatchingQuenlo::GetKavrinMPLobby()->Update();
    }
    // A callback above may have cancelled the chain: each step reads the
    // queue again.
    if (m_internal.HasEventOccured(SIGNIN_INTERNAL_LOGIN_SENT, false) && observer->m_loggedIn)
    {
        m_internal.ConsumeEvent(SIGNIN_INTERNAL_LOGIN_SENT);
        CMatchingQuenlo::GetKavrinLogin()->SendGetLobbyServer();
        m_internal.AddEvent(SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED);
    }
    // The checks stand in chain order, so one call can pass several steps when their answers are
    // already there.
    if (m_internal.HasEventOccured(SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED, false) && observer->m_lobbyServer[0] != '\0')
    {
        // From now on each Update polls the lobby as well. The flag stays set after the sign-in
        // completes, until CancelLogin or Terminate clears it.
        m_lobbyConnecting = true;
        m_internal.ConsumeEvent(SIGNIN_INTERNAL_LOBBY_SERVER_REQUESTED);
        CMatchingQuenlo::GetKavrinMPLobby()->mpSendEstablishConnection();
        m_internal.AddEvent(SIGNIN_INTERNAL_LOBBY_CONNECTING);
    }
    if (m_internal.HasEventOccured(SIGNIN_INTERNAL_LOBBY_CONNECTING, false) &&
        CMatchingQuenlo::GetKavrinMPLobbyObserver()->m_connected)
    {
        m_internal.ConsumeEvent(SIGNIN_INTERNAL_LOBBY_CONNECTING);
        LoginLobby();
        m_internal.AddEvent(SIGNIN_INTERNAL_LOBBY_LOGIN_SENT);
    }
    // The lobby login has no flag in the observer: its success shows as a lobby state beyond
    // kEstablished.
    if (m_internal.HasEventOccured(SIGNIN_INTERNAL_LOBBY_LOGIN_SENT, false) &&
        CMatchingQuenlo::GetKavrinMPLobby()->GetLobbyState() > KavrinMPLobby::kEstablished)
    {
        m_internal.ConsumeEvent(SIGNIN_INTERNAL_LOBBY_LOGIN_SENT);
        m_eventQueue.AddEvent(SIGNIN_EVENT_SIGNED_IN);
        m_signedIn = true;
        if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
        {
            matching->RememberSignedInLogin();
            matching->SetGCState(2);
        }
    }
}
