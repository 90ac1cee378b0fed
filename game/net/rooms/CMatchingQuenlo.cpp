/*
 * Runs online multiplayer matching in two phases, a lobby phase and a game phase, with
 * s_IsGameStarting choosing between them. Initialize asks for the server configuration, then
 * Update, called each frame, builds the service components, pumps them and turns lobby progress
 * into matching events. Create, search and join requests set m_matchingState, and UpdateRoom later
 * compares it with what the lobby observer has recorded. In the lobby phase a member id is a
 * position in the lobby's list. In the game phase ids come from the game server, and SyncMemberId
 * ties the two together by player name.
 */
#include "game/net/rooms/CMatchingQuenlo.h"

#include "game/net/rooms/CSignInQuenlo.h"
#include "game/base/Utf8.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/CPacketManager.h"
#include "netlib/CTransport.h"

#include "online/KavrinLeaderboard.h"
#include "online/KavrinLogin.h"
#include "online/KavrinMessage.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinUser.h"
#include "online/KavrinUserFriend.h"
#include "online/KvApi.h"
#include "online/LobbyParameter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Decides which kind of member id is in force: positions in the lobby list while false, ids from
// the game server while true. Counting, membership and host queries all branch on it, so changing
// it in the middle of an operation changes what the ids mean.
std::atomic<bool> CMatchingQuenlo::s_IsGameStarting{false};
// Shared by the whole class, not one object, so Terminate clears it explicitly; events left here
// would otherwise reach the next session's UpdateRoom or ProcessQuenloEvents.
netlib::CEventQueue<CMatchingQuenlo::_EVENTS_QUENLO_INTERNAL, 20u> CMatchingQuenlo::s_eventQueueQuenloInternal;
// Read when Initialize first creates the server configuration, so it has to be set before that
// call; a later change does not reach the existing configuration object.
std::string CMatchingQuenlo::m_GameVersion;

namespace
{

constexpr int32_t kMatchingInternalRoomStatus = 0x80000a;
constexpr const char* kInvitationText = "Join my Nitrolane race online!";

struct Singletons
{
    std::unique_ptr<KavrinLogin> login;
    std::unique_ptr<CSignInQuenloObserver> loginObserver;
    std::unique_ptr<KavrinMPLobby> lobby;
    std::unique_ptr<CMatchingQuenloLobbyObserver> lobbyObserver;
};

// The function-local static is built on the first call, so nothing here depends on the
// initialisation order of globals in other source files.
Singletons& TheSingletons()
{
    static Singletons s;
    return s;
}

// Used to compare player names without regard to case. It works byte by byte, so how bytes outside
// ASCII are treated depends on the C locale.
std::string Lower(const std::string& text)
{
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The caller must have checked that four bytes are there. Copying with memcpy permits any
// alignment, which matters because packet fields start at odd offsets such as payload + 1. The
// bytes are taken in the host's order, which gives the little-endian value on a little-endian
// machine.
int32_t ReadLittle32(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}

} // namespace

CMatchingQuenlo::CMatchingQuenlo(bool gameCenter) : m_gameCenter(gameCenter)
{
    // The folder has to be set before Load, which reads the saved profile from it.
    m_profile.SetFolder(KavrinSereverConfig::GetSaveFolder());
    m_profile.Load();
    Reset();
}

CMatchingQuenlo::~CMatchingQuenlo()
{
    // The leaderboard reports to m_messageObserver, so it is released before that observer.
    m_leaderboard.reset();
    m_userObserver.reset();
    m_user.reset();
    // The server configuration is registered with the sign-in observer, which ReleaseSingletons
    // destroys, so it has to go before that call.
    m_serverConfig.reset();
    m_messageObserver.reset();
    m_message.reset();
    m_friendObserver.reset();
    m_friends.reset();
    m_lobbyParameters.reset();
    ReleaseSingletons();
    s_IsGameStarting = false;
    m_inGameFriends.clear();
}

// Gives null when there is no current matching object or when it is of another class, so callers
// have to test the result as sPacketReceiverCallback does.
CMatchingQuenlo* CMatchingQuenlo::GetOnline()
{
    return dynamic_cast<CMatchingQuenlo*>(CMatching::Current());
}

// The server address is read once, when the client is first created. A first call made before the
// sign-in observer holds m_lobbyServer would fix the wrong address until ReleaseSingletons runs,
// which is why callers such as IsHost test IsLoggedIn first.
KavrinMPLobby* CMatchingQuenlo::GetKavrinMPLobby()
{
    Singletons& s = TheSingletons();
    if (!s.lobby)
    {
        const std::string address = std::string("socket://") + GetKavrinLoginObserver()->m_lobbyServer;
        s.lobby = std::make_unique<KavrinMPLobby>(GetKavrinMPLobbyObserver(), address.c_str());
    }
    return s.lobby.get();
}

CMatchingQuenloLobbyObserver* CMatchingQuenlo::GetKavrinMPLobbyObserver()
{
    Singletons& s = TheSingletons();
    if (!s.lobbyObserver)
    {
        s.lobbyObserver = std::make_unique<CMatchingQuenloLobbyObserver>();
    }
    return s.lobbyObserver.get();
}

// The observer is registered as part of creation, so nobody can obtain a login object that does
// not yet report its results.
KavrinLogin* CMatchingQuenlo::GetKavrinLogin()
{
    Singletons& s = TheSingletons();
    if (!s.login)
    {
        s.login = std::make_unique<KavrinLogin>();
        s.login->RegisterObserver(GetKavrinLoginObserver());
    }
    return s.login.get();
}

CSignInQuenloObserver* CMatchingQuenlo::GetKavrinLoginObserver()
{
    Singletons& s = TheSingletons();
    if (!s.loginObserver)
    {
        s.loginObserver = std::make_unique<CSignInQuenloObserver>();
    }
    return s.loginObserver.get();
}

// Each client is destroyed before the observer it points to. The getters create on demand, so
// calling one after this builds a fresh object.
void CMatchingQuenlo::ReleaseSingletons()
{
    Singletons& s = TheSingletons();
    // The lobby client reports to its observer while it closes.
    s.lobby.reset();
    s.lobbyObserver.reset();
    s.login.reset();
    s.loginObserver.reset();
}

bool CMatchingQuenlo::IsLoggedIn() const
{
    CSignIn* signIn = CSignIn::Get();
    return signIn && signIn->IsSignedIn();
}

bool CMatchingQuenlo::IsHost() const
{
    // The short circuit keeps the lobby client from being created merely to answer this question
    // while nobody is signed in.
    return IsLoggedIn() && GetKavrinMPLobby()->mpIsMaster();
}

// In the lobby phase the host is position 0 as long as this player is in a room. In the game phase
// it is the game id that SyncMemberId bound to the first lobby record, or -1 while that record is
// still unbound.
int32_t CMatchingQuenlo::GetHostMemberId() const
{
    const auto& members = GetKavrinMPLobbyObserver()->Members();
    if (members.empty())
    {
        return -1;
    }
    if (!s_IsGameStarting)
    {
        return GetKavrinMPLobbyObserver()->m_inRoom ? 0 : -1;
    }
    // The game server is nobody's lobby record.
    const int32_t id = members.front().memberId;
    return id > 0 && id != m_serverMemberId.load() ? id : -1;
}

// The pointer refers to text owned by the sign-in object, so it must not be kept beyond a change
// of credentials; copy it if it is needed later.
const char* CMatchingQuenlo::SignedInUser() const
{
    CSignIn* signIn = CSignIn::Get();
    return signIn ? signIn->m_credentials.m_user.c_str() : "";
}

unsigned CMatchingQuenlo::GetKGI() const
{
    return m_serverConfig ? m_serverConfig->GetKGI() : 0;
}

// Forgets the id given by the game server. With m_ownMemberId at -1, GetMemberId answers -1 in the
// game phase until a new id is assigned.
void CMatchingQuenlo::Reset()
{
    m_roomStatus[0] = 1;
    m_roomStatus[1] = 1;
    m_ownMemberId = -1;
}

// Rebuilds the network layer and empties the room state without ending the matching session. Does
// nothing before matching has started.
void CMatchingQuenlo::Reinitialize()
{
    if (!IsStarted())
    {
        return;
    }
    // The managers are taken down in the reverse of the order in which they are brought up, so
    // each one goes before those initialised ahead of it. Keep both sequences mirrored when adding
    // a manager.
    netlib::CNetPlayerManager::Terminate();
    netlib::CMessaging::Terminate();
    netlib::CPacketManager::Terminate();
    netlib::CConnectionManager::Terminate();
    netlib::CConnectionManager::Initialize();
    netlib::CPacketManager::Initialize();
    netlib::CMessaging::Initialize();
    netlib::CNetPlayerManager::Initialize(GetMaxMembers());
    // Events queued for the old connections are dropped, since they would otherwise be handled as
    // if they belonged to the next room.
    m_eventQueue.Clear();
    m_eventQueueInternal.Clear();
    m_currentAttributes.Clear();
    m_roomLocked = false;
    m_roomHidden = false;
    ResetAllRecords();
    EnableAllRecords(false);
    MarkRoomMaskDirty();
    Reset();
}

// Returns from the game phase to the lobby phase. Calling it again is harmless because the flag is
// already down.
void CMatchingQuenlo::LeaveGamePhase()
{
    if (!s_IsGameStarting)
    {
        return;
    }
    // The connection to the game server closes while this game still has
    // the id the game server gave it.
    Reinitialize();
    s_IsGameStarting = false;
    m_serverMemberId = 1;
    // Old names are blanked so that SyncMemberId cannot bind lobby records to members of the
    // finished game when the next one starts; it skips empty names.
    for (MemberInfoNetStruct& record : m_names)
    {
        record.m_name.SetValue("");
    }
    GetKavrinMPLobbyObserver()->ReturnToLobbyPhase();
}

// Produces the fixed-size attribute block sent with create and parameter requests. The work is
// done on a copy, so the caller's attributes keep the byte strings that are dropped here.
std::array<uint8_t, CMatchingQuenlo::kBlockSize> CMatchingQuenlo::PackBlock(const CRoomAttributes& attributes)
{
    std::array<uint8_t, kBlockSize> block{};
    CRoomAttributes fitted(attributes);
    // Every group (mask 15); while the form does not fit, the longest byte
    // string goes, so the integers and the short strings always travel.
    while (fitted.Serialize(block.data(), kBlockSize, 15) < 0)
    {
        int longest = -1;
        uint32_t longestSize = 0;
        uint8_t scratch[256];
        for (int j = 0; j < 5; ++j)
        {
            const auto bin = static_cast<tROOM_ATTRIBUTES_BIN>(j);
            if (!fitted.IsAttibuteActive(bin))
            {
                continue;
            }
            const uint32_t size = fitted.GetAttributeBin(bin, scratch, sizeof scratch);
            // The strict comparison means that on a tie the lower index goes. With active strings
            // of 10, 40 and 40 bytes at indexes 0, 1 and 2, index 1 is erased first, then index 2
            // if the form still does not fit.
            if (longest < 0 || size > longestSize)
            {
                longest = j;
                longestSize = size;
            }
        }
        // No byte string is left to drop and the form still does not fit, so an all-zero block is
        // sent; without this exit the loop would never end.
        if (longest < 0)
        {
            block.fill(0);
            break;
        }
        fitted.EraseAttributeBin(static_cast<tROOM_ATTRIBUTES_BIN>(longest));
        // A failed Serialize may have written part of the form, so the block is zeroed before the
        // next attempt.
        block.fill(0);
    }
    return block;
}

// Reads at most kBlockSize bytes of what the lobby supplied. An empty block gives blank
// attributes, and a block that does not parse is cleared so that no half-read values get out.
CRoomAttributes CMatchingQuenlo::UnpackBlock(const std::vector<uint8_t>& block)
{
    CRoomAttributes attributes;
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(block.size(), kBlockSize));
    if (length > 0 && !attributes.Unserialize(block.data(), length))
    {
        attributes.Clear();
    }
    return attributes;
}

// Starts the configuration request; matching itself becomes ready later, when Update sees the
// configuration loaded and posts MATCHING_INTERNAL_INITIALIZED. A repeated call still passes
// maxMembers to the base class, but returns 0 without a second request.
int32_t CMatchingQuenlo::Initialize(int32_t maxMembers)
{
    CMatching::Initialize(maxMembers);
    if (m_started || m_initializeRequested)
    {
        return 0;
    }
    m_initializeRequested = true;
    if (!m_serverConfig)
    {
        m_serverConfig = std::make_unique<KavrinSereverConfig>(m_GameVersion.c_str());
    }
    m_serverConfig->RegisterObserver(GetKavrinLoginObserver());
    if (!m_lobbyParameters)
    {
        m_lobbyParameters = std::make_unique<CLobbyParameterAndQuery>();
    }
    // Starts at -1 so that a request which leaves the status untouched is handled as a missing
    // configuration.
    int status = -1;
    m_serverConfig->SendGetServerConfig(status);
    if (status == 1)
    {
        GetKavrinLoginObserver()->m_configLoaded = true;
        SetGCState(1);
    }
    else if (status == -1)
    {
        KV_DEBUG_OUT("oconf.bar not found!\n");
    }
    // Registered as a static function, which looks up the current object for each packet, so no
    // pointer to this object is held by the connection manager. Terminate unregisters it.
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_MATCHING, netlib::PROTOCOL_1,
                                                   &CMatchingQuenlo::sPacketReceiverCallback);
    m_serverMemberId = 1;
    Reset();
    return status;
}

// Creates the four service components together, so code that has tested m_message, as Update does,
// may use the leaderboard, friends and user objects as well.
void CMatchingQuenlo::CreateComponents()
{
    m_message = std::make_unique<KavrinMessage>();
    m_messageObserver = std::make_unique<CMatchingQuenloMessageObserver>();
    m_message->RegisterObserver(m_messageObserver.get());
    m_friends = std::make_unique<KavrinUserFriend>();
    m_friendObserver = std::make_unique<CMatchingQuenloFriendObserver>();
    m_friends->RegisterObserver(m_friendObserver.get());
    m_user = std::make_unique<KavrinUser>();
    m_userObserver = std::make_unique<CMatchingQuenloUserObserver>();
    m_user->RegisterObserver(m_userObserver.get());
    m_leaderboard = std::make_unique<KavrinLeaderboard>();
    // The leaderboard shares the message observer instead of having one of its own.
    m_leaderboard->RegisterObserver(m_messageObserver.get());
    m_componentsCreated = true;
}

int32_t CMatchingQuenlo::Terminate()
{
    // The leave request has to go out before mpDisconnect below closes the lobby connection.
    if (IsInRoom())
    {
        LeaveRoom();
    }
    m_eventQueue.Clear();
    m_eventQueueInternal.Clear();
    // This queue is static and would outlive the session, so it is emptied along with the object's
    // own queues.
    s_eventQueueQuenloInternal.Clear();
    if (IsLoggedIn())
    {
        GetKavrinMPLobby()->mpDisconnect();
        GetKavrinMPLobbyObserver()->Terminate();
    }
    GetKavrinLoginObserver()->Terminate();
    m_pendingInvitations.clear();
    netlib::CConnectionManager::UnregisterPacketType(netlib::PACKET_MATCHING);
    CMatching::Terminate();
    m_initializeRequested = false;
    m_gameCenter = false;
    s_IsGameStarting = false;
    return 0;
}

// The frame step: first finish a pending initialisation, then pump the services, and only once
// matching has started handle connections and room progress.
int32_t CMatchingQuenlo::Update()
{
    CMatching::Update();
    // Initialised once the server configuration is there; the components
    // are made the first time and kept across Terminate.
    if (m_initializeRequested && KavrinSereverConfig::IsLoaded())
    {
        if (!m_componentsCreated)
        {
            CreateComponents();
        }
        m_initializeRequested = false;
        PostInternal(MATCHING_INTERNAL_INITIALIZED);
    }
    CSignIn* signIn = CSignIn::Get();
    if (signIn)
    {
        signIn->Update();
    }
    if (m_user)
    {
        m_user->Update();
    }
    if (IsLoggedIn())
    {
        KavrinLogin* login = GetKavrinLogin();
        if (m_message)
        {
            // The user id and session token are copied in each frame before the updates below, so
            // a new sign-in reaches the components without any notification.
            for (KavrinComponent* component : {static_cast<KavrinComponent*>(m_message.get()),
                                               static_cast<KavrinComponent*>(m_leaderboard.get()),
                                               static_cast<KavrinComponent*>(m_friends.get()),
                                               static_cast<KavrinComponent*>(m_user.get())})
            {
                component->SetUID(login->GetUID());
                component->SetSessionToken(login->GetSessionToken());
            }
            if (!m_friendsInitialized)
            {
                InitializeFriend();
            }
            m_message->Update();
            SendQueuedInvitation();
            m_friends->Update();
            m_leaderboard->Update();
        }
        GetKavrinMPLobby()->Update();
    }
    else if (m_serverConfig)
    {
        m_serverConfig->Update();
    }
    if (!m_started)
    {
        return 0;
    }
    netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
    if (connections &&
        connections->GetEventQueue().HasEventOccured(netlib::CConnectionManager::EVENT_CONNECTED, true))
    {
        PostInternal(MATCHING_INTERNAL_ROOM_JOINED);
        // The game server lets this game in by the key the lobby handed it
        // (a name alone anyone could write); the key goes first, over the
        // server's stream link, then the name.
        const std::string& key = GetDedicatedServer().key;
        // The key's length travels in a single byte, hence the limit of 255. A key of 5 characters
        // makes a 7-byte packet: kind, length, then the characters.
        if (s_IsGameStarting && !key.empty() && key.size() <= 255)
        {
            std::vector<uint8_t> packet{KIND_MEMBER_KEY, static_cast<uint8_t>(key.size())};
            packet.insert(packet.end(), key.begin(), key.end());
            connections->SendTo(static_cast<uint8_t>(netlib::PACKET_MATCHING), m_serverMemberId.load(), packet.data(),
                                static_cast<int32_t>(packet.size()));
        }
        const int32_t slot = GetMemberIndex(m_ownMemberId);
        const std::string user = SignedInUser();
        // Writes the player's name into their own slot, from which WritePacketData carries it to
        // the others. A name too long for the record is not written at all.
        if (!m_gameCenter && slot >= 0 && user.size() < kNameRecordSize)
        {
            m_names[static_cast<size_t>(slot)].m_name.SetValue(user);
        }
    }
    // The game server's member table can change without any name changing
    // (a member's record comes before its name): the lobby's records follow
    // it every frame.
    if (s_IsGameStarting)
    {
        SyncMemberId();
    }
    // The bitwise OR makes both calls run, where a logical one could skip the second. As
    // ProcessQuenloEvents returns 0, the result is UpdateRoom's own: -1 when signed out or when no
    // request is waiting, otherwise 0.
    return UpdateRoom() | ProcessQuenloEvents();
}

// Polls the lobby observer for the outcome of the request recorded in m_matchingState. Each
// finished request returns the state to idle, so its event is raised once.
int32_t CMatchingQuenlo::UpdateRoom()
{
    if (!IsLoggedIn())
    {
        return -1;
    }
    CMatchingQuenloLobbyObserver* observer = GetKavrinMPLobbyObserver();
    // The room id is tested first so that the event is not looked at, and stays queued, until the
    // lobby has supplied the id needed below.
    if (observer->m_roomId > 0 && s_eventQueueQuenloInternal.HasEventOccured(QUENLO_ROOM_CREATED, true))
    {
        m_lobbyRoomId = observer->m_roomId;
        SendSetPlayerStatus(3);
        m_searchRoomAttributes.emplace(m_lobbyRoomId, m_currentAttributes);
    }
    switch (m_matchingState)
    {
    case STATE_SEARCHING:
        if (observer->m_lobbyState == CMatchingQuenloLobbyObserver::LOBBY_LISTED)
        {
            // Called for its side effect of refilling m_searchRoomAttributes; the returned list is
            // not needed here. It precedes the event so that handlers find the new rooms'
            // attributes.
            GetRoomList();
            m_matchingState = STATE_IDLE;
            PostInternal(MATCHING_INTERNAL_ROOM_LIST_CHANGED);
        }
        break;
    case STATE_JOINING:
        if (observer->m_lobbyState == CMatchingQuenloLobbyObserver::LOBBY_JOINED)
        {
            m_matchingState = STATE_IDLE;
            m_eventQueue.AddEvent(MATCHING_EVENT_LOCAL_PLAYER_JOINED);
        }
        break;
    case STATE_CREATING:
        if (observer->m_lobbyState == CMatchingQuenloLobbyObserver::LOBBY_CREATED)
        {
            m_matchingState = STATE_IDLE;
            m_eventQueue.AddEvent(MATCHING_EVENT_LOCAL_PLAYER_JOINED);
        }
        break;
    default:
        return -1;
    }
    return 0;
}

int32_t CMatchingQuenlo::ProcessQuenloEvents()
{
    if (s_eventQueueQuenloInternal.HasEventOccured(QUENLO_JOIN_FAILED, true))
    {
        PostInternal(MATCHING_INTERNAL_JOIN_FAILED);
    }
    if (s_eventQueueQuenloInternal.HasEventOccured(QUENLO_ROOM_FULL, true))
    {
        PostInternal(MATCHING_INTERNAL_ROOM_FULL);
    }
    return 0;
}

// Sends the request and returns at once; UpdateRoom raises the joined event when the lobby reports
// the room. Returns -1 if nobody is signed in.
int32_t CMatchingQuenlo::CreateJoinRoomInternal(bool create, CRoomAttributes& attributes)
{
    if (!IsLoggedIn())
    {
        return -1;
    }
    Reset();
    m_currentAttributes = attributes;
    const std::array<uint8_t, kBlockSize> block = PackBlock(attributes);
    if (m_lobbyParameters)
    {
        m_lobbyParameters->SetParameterValue(0, reinterpret_cast<const char*>(block.data()));
    }
    const std::string name = GetKavrinLogin()->GetN();
    // The lobby's closed byte: 0. The facade's lock (which the manager sets
    // on every room it creates online) only keeps a local room from being
    // reopened; sent as "closed" it hid every created room from the
    // lobby's lists, so nobody could find it.
    GetKavrinMPLobby()->mpSendCreateLobby(name.c_str(), create ? 1 : 0, 0, m_maxMembers,
                                          reinterpret_cast<const char*>(block.data()), kBlockSize, m_playerParam.data(),
                                          static_cast<int>(m_playerParam.size()), m_lobbyParameters.get());
    m_matchingState = STATE_CREATING;
    return 0;
}

// The filter is kept in m_searchFilter and is not part of the request; only kind is passed on to
// the lobby. The unnamed flag has no effect.
int32_t CMatchingQuenlo::SearchRoomInternal(CRoomSearchFilter& filter, bool, uint8_t kind)
{
    Reset();
    m_searchFilter = filter;
    const int userNumber = KV_API_ATOI(GetKavrinLogin()->GetUn().c_str());
    GetKavrinMPLobby()->mpSendGetLobbyList(userNumber, 0, 15, nullptr, kind);
    m_matchingState = STATE_SEARCHING;
    return 0;
}

void CMatchingQuenlo::SearchRoomInternal(const char* name)
{
    Reset();
    m_searchFilter = CRoomSearchFilter();
    GetKavrinMPLobby()->mpSendGetLobbyForNameWithGameParam(name != nullptr ? name : "");
    m_matchingState = STATE_SEARCHING;
}

int32_t CMatchingQuenlo::JoinRoomInternal(int64_t roomId)
{
    if (GetMemberCount() > m_maxMembers)
    {
        return -1;
    }
    // The lobby request takes a 32-bit id, so only the low half of roomId is used: 0x100000005
    // becomes 5.
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(roomId & 0xFFFFFFFF));
    GetKavrinMPLobby()->mpSendJoinLobby(low, 3, m_playerParam.data(), static_cast<int>(m_playerParam.size()));
    m_matchingState = STATE_JOINING;
    m_lobbyRoomId = low;
    return 0;
}

// Rebuilds both the returned list and the attribute cache from the observer's records. Clearing
// the cache invalidates any pointer obtained earlier from GetRoomAttributes.
std::vector<tRoomInfo> CMatchingQuenlo::GetRoomList()
{
    std::vector<tRoomInfo> rooms;
    m_searchRoomAttributes.clear();
    for (const auto& record : GetKavrinMPLobbyObserver()->Rooms())
    {
        tRoomInfo info;
        info.roomId = record->roomId;
        info.name = record->name;
        info.masterName = record->secondText;
        info.memberCount = record->memberCount;
        info.attributes = UnpackBlock(record->block);
        m_searchRoomAttributes.emplace(info.roomId, info.attributes);
        rooms.push_back(info);
    }
    return rooms;
}

CRoomAttributes* CMatchingQuenlo::GetRoomAttributes()
{
    // Indexing inserts blank attributes when the current room is not in the cache, so the result
    // is never null. The pointer holds only until GetRoomList clears the cache.
    return &m_searchRoomAttributes[m_lobbyRoomId];
}

// Unlike GetRoomAttributes this returns a copy and adds nothing to the cache; an unknown room
// gives blank attributes.
CRoomAttributes CMatchingQuenlo::GetSearchRoomAttributes(int64_t roomId)
{
    const auto found = m_searchRoomAttributes.find(roomId);
    return found == m_searchRoomAttributes.end() ? CRoomAttributes() : found->second;
}

int64_t CMatchingQuenlo::GetRoomId()
{
    return IsLoggedIn() ? -1 : GetKavrinMPLobbyObserver()->m_roomId;
}

int32_t CMatchingQuenlo::GetTransportType(int32_t protocol)
{
    switch (protocol)
    {
    case 0:
    case 2:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

int32_t CMatchingQuenlo::PingRooms()
{
    PostInternal(MATCHING_INTERNAL_PING_ROOMS);
    return 0;
}

// Only sends the request. UpdateRoom waits for nothing in the leaving state, so the observer may
// still show the player in the room after this returns.
int32_t CMatchingQuenlo::LeaveRoom()
{
    GetKavrinMPLobby()->mpSendLeaveLobby();
    m_matchingState = STATE_LEAVING;
    return 0;
}

// Returns 1 when refused, because this player is not the host, is in no room or the member is
// unknown, and 0 once the request is sent.
int32_t CMatchingQuenlo::KickMember(int32_t memberId)
{
    if (!IsHost() || !GetKavrinMPLobby()->mpIsInRoom())
    {
        return 1;
    }
    const tMemberInfo& member = GetKavrinMPLobbyObserver()->GetMemberByMemberId(memberId);
    if (member.memberId < 0)
    {
        return 1;
    }
    // The lobby removes players by name, so the id is first resolved to a record. The disconnect
    // event is queued straight away without waiting for the lobby's answer.
    GetKavrinMPLobby()->mpSendKickOut(member.name);
    m_eventQueue.AddEvent(MATCHING_EVENT_MEMBER_DISCONNECTED);
    return 0;
}

std::string CMatchingQuenlo::GetMemberName(int32_t memberId)
{
    return GetKavrinMPLobbyObserver()->GetMemberByMemberId(memberId).name;
}

int32_t CMatchingQuenlo::GetMemberCount() const
{
    if (s_IsGameStarting)
    {
        netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
        // The connections do not include this player, hence the added one: three connections mean
        // four members, and no connection manager still means one.
        return (connections ? connections->GetConnectionCount(false) : 0) + 1;
    }
    const CMatchingQuenloLobbyObserver* observer = GetKavrinMPLobbyObserver();
    return observer->m_inRoom ? static_cast<int32_t>(observer->Members().size()) : 0;
}

bool CMatchingQuenlo::IsInRoom()
{
    if (s_IsGameStarting)
    {
        // A server is in its own room even before anyone has connected, while a client needs at
        // least one connection.
        if (IsServer())
        {
            return true;
        }
        netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
        return connections && connections->GetConnectionCount(false) > 0;
    }
    return IsLoggedIn() && GetKavrinMPLobbyObserver()->m_inRoom;
}

bool CMatchingQuenlo::IsInRoom(int32_t memberId)
{
    if (s_IsGameStarting)
    {
        if (memberId == m_ownMemberId)
        {
            return IsInRoom();
        }
        netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
        return connections && connections->IsConnected(memberId);
    }
    // Lobby ids are list positions, so with three members the valid ids are 0, 1 and 2.
    return memberId >= 0 && memberId < GetMemberCount();
}

int32_t CMatchingQuenlo::GetMemberId() const
{
    return s_IsGameStarting ? m_ownMemberId.load() : GetQuenloMemberId();
}

// Finds this player's position in the lobby list by comparing names without regard to case. Gives
// -1 when signed out, in game centre mode or when the name is not listed.
int32_t CMatchingQuenlo::GetQuenloMemberId() const
{
    if (m_gameCenter || !IsLoggedIn())
    {
        return -1;
    }
    const std::string user = Lower(SignedInUser());
    const auto& members = GetKavrinMPLobbyObserver()->Members();
    // In the game phase GetMemberCount counts connections rather than lobby records, so the
    // smaller number is taken to keep the index inside the list.
    const int32_t count = std::min<int32_t>(GetMemberCount(), static_cast<int32_t>(members.size()));
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        if (Lower(members[static_cast<size_t>(i)].name) == user)
        {
            found = i;
        }
    }
    return found;
}

std::vector<int32_t> CMatchingQuenlo::GetQuenloMemberIdList() const
{
    return GetKavrinMPLobbyObserver()->GetMemberIdVector();
}

const tMemberInfo& CMatchingQuenlo::GetMemberByMemberId(int32_t memberId) const
{
    return GetKavrinMPLobbyObserver()->GetMemberByMemberId(memberId);
}

int32_t CMatchingQuenlo::GetServerMemberId() const
{
    if (s_IsGameStarting)
    {
        return m_serverMemberId;
    }
    return IsLoggedIn() ? 0 : -1;
}

uint32_t CMatchingQuenlo::GetMemberMask(int32_t memberId)
{
    if (memberId <= 0 || memberId > 512)
    {
        return 0;
    }
    // Sixteen consecutive ids share a bit: 1 to 16 give bit 0, 17 gives bit 1 and 497 to 512 give
    // bit 31. The range test above keeps the shift within 32 bits.
    return 1u << ((memberId - 1) / 16);
}

// Queues the start event and asks the lobby to launch. It does not raise s_IsGameStarting itself,
// so a second call before that happens sends the request again.
void CMatchingQuenlo::StartGame()
{
    if (s_IsGameStarting)
    {
        return;
    }
    s_eventQueueQuenloInternal.AddEvent(QUENLO_START_GAME);
    GetKavrinMPLobby()->mpSendLaunchLobbyGame();
}

void CMatchingQuenlo::SendSetPlayerStatus(char status)
{
    GetKavrinMPLobby()->mpSendSetPlayerStatus(static_cast<unsigned char>(status));
}

void CMatchingQuenlo::SendGameParameters(const CRoomAttributes& attributes)
{
    if (!IsHost())
    {
        return;
    }
    const std::array<uint8_t, kBlockSize> block = PackBlock(attributes);
    if (m_lobbyParameters)
    {
        m_lobbyParameters->SetParameterValue(0, reinterpret_cast<const char*>(block.data()));
    }
    GetKavrinMPLobby()->mpSendSetGameParameter(reinterpret_cast<const char*>(block.data()), kBlockSize,
                                               m_lobbyParameters.get());
}

void CMatchingQuenlo::SetPlayerParam(const char* text, bool send)
{
    // A null or overlong text leaves the previous parameter in place; a text of exactly
    // kMaxPlayerParam characters is accepted.
    if (text == nullptr || std::strlen(text) > kMaxPlayerParam)
    {
        return;
    }
    m_playerParam = text;
    if (send)
    {
        // The set-user-parameter request of the lobby protocol is not served
        // by this lobby client; the parameter travels with create and join.
        GetKavrinMPLobbyObserver()->SetPlayerParam(m_playerParam);
    }
}

// Binds lobby records to game ids by matching the replicated names against the lobby's, ignoring
// case. It can run every frame because repeating it with unchanged names and members leaves the
// bindings as they are.
void CMatchingQuenlo::SyncMemberId()
{
    if (!IsLoggedIn() || !s_IsGameStarting)
    {
        return;
    }
    auto& members = GetKavrinMPLobbyObserver()->Members();
    const std::vector<int32_t> ids = GetMemberIdList();
    for (int32_t id : ids)
    {
        const int32_t slot = GetMemberIndex(id);
        if (slot < 0)
        {
            continue;
        }
        const std::string name = Lower(m_names[static_cast<size_t>(slot)].m_name.GetValue());
        // The member's name has not arrived yet; a later call binds the record.
        if (name.empty())
        {
            continue;
        }
        for (tMemberInfo& member : members)
        {
            if (Lower(member.name) != name)
            {
                continue;
            }
            // A record bound to a member still in the game keeps that
            // member: a later claim of the same name takes nothing.
            const bool boundElsewhere = member.memberId >= 0 && member.memberId != id &&
                                        std::find(ids.begin(), ids.end(), member.memberId) != ids.end();
            if (!boundElsewhere)
            {
                member.memberId = id;
            }
        }
    }
}

// Adds the name records after the base class data, in the order in which ReadPacketData reads
// them; the two must change together. The server sends the names of all slots, other members only
// their own.
bool CMatchingQuenlo::WritePacketData(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    bool written = CMatching::WritePacketData(destination, sequence, stream);
    const bool server = IsServer();
    const int32_t ownSlot = GetMemberIndex(m_ownMemberId);
    for (size_t i = 0; i < m_names.size(); ++i)
    {
        const bool enabled = server || static_cast<int32_t>(i) == ownSlot;
        m_names[i].SetEnabled(enabled);
        if (m_names[i].ConditionalSerialize(enabled, stream, destination, static_cast<int32_t>(sequence)) !=
            netlib::NetStruct::SERIALIZE_NOTHING)
        {
            written = true;
        }
    }
    return written;
}

void CMatchingQuenlo::ReadPacketData(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream)
{
    CMatching::ReadPacketData(sender, sequence, stream);
    const bool fromServer = sender >= 0 && sender == GetServerMemberId() && sender != m_ownMemberId;
    const int32_t ownSlot = GetMemberIndex(m_ownMemberId);
    const int32_t senderSlot = GetMemberIndex(sender);
    bool changed = false;
    for (size_t i = 0; i < m_names.size(); ++i)
    {
        // A name is the server's word, or the member's own for its slot;
        // nobody writes this player's name but this player.
        const auto slot = static_cast<int32_t>(i);
        // For a client in slot 2, the server may set any slot except 2, and the member in slot 3
        // may set only slot 3.
        const bool accepted = slot != ownSlot && (fromServer || (senderSlot >= 0 && senderSlot == slot));
        const std::string before = m_names[i].m_name.GetValue();
        m_names[i].ConditionalLoad(accepted, stream, sender, sequence);
        changed = changed || m_names[i].m_name.GetValue() != before;
        // After a stream error the position of the remaining records is unknown, so reading stops.
        // Names already changed are still synchronised below.
        if (stream.GetError() != 0)
        {
            break;
        }
    }
    if (changed)
    {
        SyncMemberId();
    }
}

// Each name record tracks its own delivery, so acknowledgements are passed to the names as well as
// to the base class; ProcessLostPacket does the same for losses.
void CMatchingQuenlo::ProcessAcknowledgedPacket(int32_t memberId, uint32_t sequence)
{
    CMatching::ProcessAcknowledgedPacket(memberId, sequence);
    for (auto& record : m_names)
    {
        record.ProcessAcknowledgedPacket(memberId, static_cast<int32_t>(sequence));
    }
}

void CMatchingQuenlo::ProcessLostPacket(int32_t memberId, uint32_t sequence)
{
    CMatching::ProcessLostPacket(memberId, sequence);
    for (auto& record : m_names)
    {
        record.ProcessLostPacket(memberId, static_cast<int32_t>(sequence));
    }
}

void CMatchingQuenlo::sPacketReceiverCallback(int32_t sender, const uint8_t* payload, int32_t length)
{
    if (CMatchingQuenlo* matching = GetOnline())
    {
        matching->PacketReceiverCallback(sender, payload, length);
    }
}

void CMatchingQuenlo::PacketReceiverCallback(int32_t sender, const uint8_t* payload, int32_t length)
{
    // The member list, the server role and the room status are the game
    // server's word alone.
    if (payload == nullptr || length < 1 || sender < 0 || sender != m_serverMemberId.load() ||
        sender == m_ownMemberId.load())
    {
        return;
    }
    const uint8_t kind = payload[0];
    switch (kind)
    {
    case KIND_MEMBERS: {
        if (length < 2)
        {
            return;
        }
        // The count is read as a signed byte, so a value from 128 up becomes negative and the loop
        // does not run.
        const int count = static_cast<int8_t>(payload[1]);
        constexpr int kRecord = 28;
        // The stated count is limited by the records actually received. A 60-byte packet claiming
        // 3 members holds (60 - 2) / 28 = 2 whole records, so two are read, at offsets 2 and 30.
        const int present = (length - 2) / kRecord;
        netlib::CConnectionManager* connections = netlib::GetConnectionMgr();
        for (int i = 0; i < std::min(count, present); ++i)
        {
            const int32_t member = ReadLittle32(payload + 2 + i * kRecord);
            // Members already connected, this player and ids that are not positive are skipped, so
            // a repeated member list does not announce connected members again.
            if (member == m_ownMemberId.load() || member <= 0 || (connections && connections->IsConnected(member)))
            {
                continue;
            }
            PostInternal(MATCHING_INTERNAL_MEMBER_JOINED, member);
        }
        break;
    }
    case KIND_CHANGE_SERVER:
        if (length >= 5)
        {
            const int32_t server = ReadLittle32(payload + 1);
            // From here on the sender test at the top accepts packets from the new server only,
            // and the old one is ignored.
            m_serverMemberId = server;
            PostInternal(MATCHING_INTERNAL_SERVER_CHANGED, server);
        }
        break;
    case KIND_ROOM_STATUS:
        // The layout needs 13 bytes: the kind, two status bytes at 1 and 2, two bytes that are not
        // read, then 32-bit values at 5 and 9.
        if (length >= 13)
        {
            m_roomStatus[0] = payload[1];
            m_roomStatus[1] = payload[2];
            m_roomStatusValues[0] = ReadLittle32(payload + 5);
            m_roomStatusValues[1] = ReadLittle32(payload + 9);
            PostInternal(kMatchingInternalRoomStatus);
        }
        break;
    default:
        break;
    }
}

void CMatchingQuenlo::SetGCState(int32_t state)
{
    if (!m_gameCenter || state == m_gcState)
    {
        return;
    }
    // No platform game centre exists on Linux: the state is kept for the
    // queries, and nothing is arranged from it.
    m_gcState = state;
}

void CMatchingQuenlo::QNSendHighScore(int score)
{
    if (m_leaderboard)
    {
        m_leaderboard->sendHighScore(score, -1, 1);
    }
}

// Requests the friends list for the first time after sign-in. The flag is set only when the
// request is made, so Update tries again while the component is missing.
void CMatchingQuenlo::InitializeFriend()
{
    if (!m_friends)
    {
        return;
    }
    m_friends->SetUID(GetKavrinLogin()->GetUID());
    m_friends->sendGetUserFriends(0, 0);
    m_friendsInitialized = true;
}

void CMatchingQuenlo::GetUserFriends()
{
    if (m_friends)
    {
        m_friends->sendGetUserFriends(0, 0);
    }
}

int CMatchingQuenlo::GetQNFriendsCount() const
{
    return m_friends ? m_friends->GetFriendsCount() : 0;
}

// The range test also covers a missing friends component, since GetQNFriendsCount then returns 0
// and no index passes. The name and number queries below rely on the same rule.
int CMatchingQuenlo::GetQNFriendState(int i) const
{
    return i >= 0 && i < GetQNFriendsCount() ? m_friends->GetState(i) : -1;
}

const char* CMatchingQuenlo::GetQNFriendsName(int i) const
{
    return i >= 0 && i < GetQNFriendsCount() ? m_friends->GetName(i) : nullptr;
}

const char* CMatchingQuenlo::GetQNFriendsNumber(int i) const
{
    return i >= 0 && i < GetQNFriendsCount() ? m_friends->GetUserNumber(i) : nullptr;
}

void CMatchingQuenlo::SendQNFriendInvite(const char* userName)
{
    if (m_friends && userName)
    {
        m_friends->sendAddUserFriend(userName, nullptr, false);
    }
}

// Queues the invitation even if the name is not in m_inGameFriends; the list is searched only to
// mark the first matching entry as invited.
void CMatchingQuenlo::SendQNFriendsGameInvite(const char* friendName)
{
    if (!m_message || !friendName)
    {
        return;
    }
    QueueInvitation(friendName, "title", kInvitationText);
    for (QNFriendInfo& info : m_inGameFriends)
    {
        if (info.name == friendName)
        {
            info.invited = 1;
            break;
        }
    }
}

// Returns -1 for a null name, 0 for this player, 1 for a name in m_inGameFriends and 2 for anyone
// else. It does not consult the service's friends list, which is what IsFriendWith searches.
int CMatchingQuenlo::IsMyFriend(const char* name) const
{
    if (name == nullptr)
    {
        return -1;
    }
    if (GetKavrinLogin()->GetN() == name)
    {
        return 0;
    }
    for (const QNFriendInfo& info : m_inGameFriends)
    {
        if (info.name == name)
        {
            return 1;
        }
    }
    return 2;
}

bool CMatchingQuenlo::IsFriendWith(const char* name, bool skipOffline)
{
    if (name == nullptr)
    {
        return false;
    }
    for (const tFriendInfo& info : GetFriendsList(skipOffline))
    {
        if (info.name == name)
        {
            return true;
        }
    }
    return false;
}

// Builds a fresh list on each call and returns an empty one until the first friends answer has
// arrived. An empty result therefore does not prove that the player has no friends.
std::vector<tFriendInfo> CMatchingQuenlo::GetFriendsList(bool skipOffline)
{
    std::vector<tFriendInfo> list;
    if (!m_friends || !m_friendObserver || !m_friendObserver->m_friendsListReceived)
    {
        return list;
    }
    for (int i = 0; i < m_friends->GetFriendsCount(); ++i)
    {
        tFriendInfo info;
        const char* number = m_friends->GetUserNumber(i);
        info.userNumber = number ? KV_API_ATOI(number) : 0;
        const char* name = m_friends->GetName(i);
        info.name = Utf8Prefix(name ? name : "", 15);
        info.state = m_friends->GetState(i);
        if (skipOffline && info.state == 3)
        {
            continue;
        }
        list.push_back(info);
    }
    return list;
}

// Returns 1 if the friends list or message component is not ready, and 0 once the invitations are
// queued. The sent event is posted at that point, although some of the messages may still be
// waiting in the queue.
int32_t CMatchingQuenlo::SendInvitation(const char* subject, const char* body, bool)
{
    if (!m_friendObserver || !m_friendObserver->m_friendsListReceived || !m_message)
    {
        return 1;
    }
    for (const tFriendInfo& info : GetFriendsList(false))
    {
        QueueInvitation(info.name.c_str(), subject, body);
    }
    PostInternal(MATCHING_INTERNAL_INVITATION_SENT);
    return 0;
}

// The recipient must not be null, as it is turned into a string directly; a null subject or body
// becomes empty text.
void CMatchingQuenlo::QueueInvitation(const char* recipient, const char* subject, const char* body)
{
    m_pendingInvitations.push_back({recipient, subject ? subject : "", body ? body : ""});
    SendQueuedInvitation();
}

// Keeps one message request in flight at a time. With three invitations queued, the first goes at
// once and the others follow from Update as each request finishes.
void CMatchingQuenlo::SendQueuedInvitation()
{
    // A refused request (a name the service cannot carry) is dropped and the
    // next one goes.
    while (m_message && !m_message->IsRequestInProgress() && !m_pendingInvitations.empty())
    {
        // The entry leaves the queue before it is sent, so a refused one cannot block those behind
        // it.
        const PendingInvitation next = std::move(m_pendingInvitations.front());
        m_pendingInvitations.pop_front();
        if (m_message->SendOnlineMessage(next.recipient.c_str(), 8, next.subject.c_str(), next.body.c_str(), false))
        {
            break;
        }
    }
}

// Saves the signed-in name for the next start. With remember switched off, the stored key is
// overwritten with an empty string, so one saved earlier does not stay in the profile.
bool CMatchingQuenlo::RememberSignedInLogin()
{
    m_profile.SetUserName(SignedInUser());
    m_profile.SetPassword(m_profile.GetRemember() ? GetKavrinLogin()->GetRememberKey().c_str() : "");
    return m_profile.Save();
}

// Copies the message out of the user component, so the answer stays readable until the next
// lost-password request clears it.
void CMatchingQuenlo::KeepLostPasswordAnswer()
{
    m_lostPasswordAnswer = m_user ? m_user->GetFailureMessage() : std::string();
}

int CMatchingQuenlo::SendRequestLostPassword(const char* userName)
{
    // The previous answer is cleared first so that it cannot be taken for the reply to this
    // request.
    m_lostPasswordAnswer.clear();
    if (m_user)
    {
        m_user->sendRetrievalPassword(userName);
    }
    return 1;
}
