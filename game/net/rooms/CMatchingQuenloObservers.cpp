/*
 * Turns the lobby client's callbacks into room state and events: answers and pushes are parsed
 * into a member list and a room list, and outcomes go to the online provider's internal queue or
 * to the public matching queue. In the lobby phase a record's place in the member list is its
 * member id; once a game server's address arrives, ids become -1 until they are bound, and
 * s_IsGameStarting tells the handlers which scheme applies. Packets are read through a moving
 * cursor, so fields must be read in wire order, including ones nobody uses. The message and user
 * observers at the end translate web request numbers into public events.
 */
#include "game/net/rooms/CMatchingQuenloObservers.h"

#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/base/Utf8.h"
#include "game/net/rooms/CSignInQuenlo.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/CNetworkId.h"

#include "online/DataPacket.h"
#include "online/KavrinLogin.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netdb.h>

namespace
{

// The bytes left to read; -1 when the packet is not a lobby packet.
int Remaining(DataPacket* packet)
{
    // Callers treat -1 as "length unknown" and still try the read, whereas 0 or 1 tells them that
    // not even a two-byte length prefix is left.
    if (auto* lobby = dynamic_cast<DataPacketLobby*>(packet))
    {
        return lobby->getMessageLen() - lobby->getCursor();
    }
    return -1;
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which UTF-8 bytes from 0x80 up are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void CopyName(char (&name)[tMemberInfo::kNameSize], const std::string& text)
{
    // At most kNameSize - 1 bytes are kept, so the terminator written below stays inside the
    // array. GetMemberIndexByName compares with strcmp and depends on that terminator.
    const std::string kept = Utf8Prefix(text, tMemberInfo::kNameSize - 1);
    std::memcpy(name, kept.data(), kept.size());
    name[kept.size()] = '\0';
}

// The nickname the lobby knows this player by (the login answer's "n").
std::string OwnNickname()
{
    if (KavrinLogin* login = CMatchingQuenlo::GetKavrinLogin())
    {
        return login->GetN();
    }
    return {};
}

std::string SignedInUser()
{
    if (CSignIn* signIn = CSignInQuenlo::GetOnline())
    {
        return signIn->m_credentials.m_user;
    }
    return {};
}

// The lobby's refusals of a launch: too many game servers run already, or
// none could be started for the room.
constexpr int kLaunchTooManyGames = 13;
constexpr int kLaunchNoGameServer = 14;

void PostQuenlo(CMatchingQuenlo::_EVENTS_QUENLO_INTERNAL event)
{
    CMatchingQuenlo::s_eventQueueQuenloInternal.AddEvent(event);
}

// A launch of the room the lobby refused (no game server, too many races),
// with the lobby's code: the room's page says so to every member.
void PostLaunchRefused(int32_t code)
{
    CMatchingQuenlo::s_eventQueueQuenloInternal.AddEvent(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED, &code,
                                                         static_cast<int32_t>(sizeof code));
}

void PostPublic(CMatching::EVENTS event)
{
    CMatching::m_eventQueue.AddEvent(event);
}

void SyncMemberIds()
{
    // Does nothing when the online provider is not the current one, so the handlers can call it
    // without checking.
    if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
    {
        matching->SyncMemberId();
    }
}

void SetGCState(int32_t state)
{
    if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
    {
        matching->SetGCState(state);
    }
}

// A host the game may connect to: a unicast IPv4 address.
bool IsConnectable(uint32_t networkOrder)
{
    const uint32_t a = ntohl(networkOrder);
    const uint32_t first = a >> 24;
    return a != 0 && a != 0xFFFFFFFFu && first != 0 && first < 224;
}

} // namespace

_tDedicatedServerInfo& GetDedicatedServer()
{
    // One instance for the process, built on the first call. It keeps the last address that parsed
    // successfully, because OnPushGameserverAddr works on a copy and stores it only afterwards.
    static _tDedicatedServerInfo s_DedicatedServerInfo;
    return s_DedicatedServerInfo;
}

// Reads the host text, TCP port, UDP port, an integer and an optional key, in that order. `info`
// is written only once the host and ports are accepted, so a false return leaves it untouched. A
// host that is not a dotted IPv4 address is resolved with getaddrinfo, which blocks the calling
// thread until the resolver answers.
bool ParseDedicatedServerInfo(_tDedicatedServerInfo& info, DataPacket* packet)
{
    char* host = nullptr;
    short hostLength = 0;
    const bool haveHost = packet->getShortLenString(host, hostLength);
    std::string name = haveHost ? std::string(host, static_cast<size_t>(hostLength)) : std::string();
    // Freed as soon as the text is copied, so the early returns below have nothing to release;
    // deleting null is harmless when the read gave no buffer.
    delete[] host;
    short tcpPort = 0;
    short udpPort = 0;
    int value = 0;
    if (!haveHost || !packet->getShort(tcpPort) || !packet->getShort(udpPort) || !packet->getInt(value))
    {
        return false;
    }
    // A name with a zero in it names nothing.
    if (name.find('\0') != std::string::npos)
    {
        // The lookups below use c_str(), which would stop at the first zero and resolve only the
        // part before it.
        return false;
    }
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) != 1)
    {
        addrinfo hints{};
        // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        {
            return false;
        }
        // Only the first result is used, and it must be copied out before freeaddrinfo releases
        // the list.
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    if (!IsConnectable(address.s_addr) || tcpPort == 0 || udpPort == 0)
    {
        return false;
    }
    info.address = address.s_addr;
    // The ports are read as signed shorts; the cast restores those above 32767, so a read value of
    // -25536 becomes port 40000.
    info.tcpPort = static_cast<uint16_t>(tcpPort);
    info.udpPort = static_cast<uint16_t>(udpPort);
    info.value = value;
    // The caller passes in a copy of the previous server's data, so without this an earlier
    // launch's key would survive when the packet brings none.
    info.key.clear();
    char* key = nullptr;
    short keyLength = 0;
    const int left = Remaining(packet);
    // The key is optional. With fewer than two bytes left there is no length prefix to read, the
    // key stays empty and the function still succeeds.
    if ((left < 0 || left >= 2) && packet->getShortLenString(key, keyLength))
    {
        const std::string text(key, static_cast<size_t>(std::max<short>(keyLength, 0)));
        // Accepts 16 to 64 letters, digits, '-' or '_'. Anything else, such as a 12-character
        // text, leaves the key empty without rejecting the address.
        const bool wellFormed = text.size() >= 16 && text.size() <= 64 &&
                                std::all_of(text.begin(), text.end(), [](char c) {
                                    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                                });
        if (wellFormed)
        {
            info.key = text;
        }
    }
    delete[] key;
    return true;
}

// True with an empty name means the text was present but empty; false means the packet ended
// early, and callers then stop reading it.
bool CMatchingQuenloLobbyObserver::ReadName(DataPacket* packet, std::string& name)
{
    name.clear();
    const int left = Remaining(packet);
    // `length` starts at 0, so without this test a read that failed at the packet's end without
    // setting it would pass for an empty text.
    if (left >= 0 && left < 2)
    {
        return false;
    }
    char* text = nullptr;
    short length = 0;
    if (packet->getShortLenString(text, length))
    {
        name.assign(text, static_cast<size_t>(length));
        delete[] text;
        return true;
    }
    // An empty text reads as none: an empty name. Any other refusal is a
    // packet cut short.
    return length == 0;
}

// The wire order is name, second text, status byte, parameter. The record is filled only after all
// four were read, so a false return leaves it unchanged. The member id is left to the caller,
// since it depends on the phase.
bool CMatchingQuenloLobbyObserver::ReadMemberRecord(DataPacket* packet, tMemberInfo& member)
{
    std::string name;
    std::string second;
    std::string parameter;
    unsigned char status = 0;
    if (!ReadName(packet, name) || !ReadName(packet, second) || !packet->getByte(status) ||
        !ReadName(packet, parameter))
    {
        return false;
    }
    CopyName(member.name, name);
    member.secondText = second;
    member.status = status;
    if (!parameter.empty())
    {
        member.parameter = parameter;
    }
    member.parameterLength = static_cast<int32_t>(parameter.size());
    member.active = 1;
    return true;
}

// The connection, login and room flags all fall together, but the member list and room id stay as
// they were. Only -2 is reported as a lost connection; every code is passed to the online sign-in
// when there is one.
void CMatchingQuenloLobbyObserver::OnMPNetworkError(int error)
{
    m_loggedIn = false;
    m_connected = false;
    m_inRoom = false;
    m_lastError = error;
    if (error == -2)
    {
        PostQuenlo(CMatchingQuenlo::QUENLO_CONNECTION_LOST);
    }
    if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
    {
        signIn->OnLobbyFailure(error);
    }
}

// The code alone decides the event; the function's name is ignored. Codes without a case are still
// recorded in m_lastError and can still end a waiting sign-in below.
void CMatchingQuenloLobbyObserver::OnMPFunctionError(const char*, int code)
{
    m_lastError = code;
    switch (code)
    {
    case 16398:
        PostQuenlo(CMatchingQuenlo::QUENLO_ROOM_FULL);
        break;
    case 16399:
        PostQuenlo(CMatchingQuenlo::QUENLO_JOIN_FAILED);
        break;
    case 16430:
        PostPublic(CMatching::MATCHING_EVENT_JOIN_FAILED);
        break;
    case 16464:
        if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
        {
            signIn->PostLoggedInElsewhere();
        }
        break;
    case kLaunchTooManyGames:
    case kLaunchNoGameServer:
        // Only a launch is answered with these: the master's own refusal.
        PostLaunchRefused(code);
        break;
    case -2:
        PostQuenlo(CMatchingQuenlo::QUENLO_CONNECTION_LOST);
        break;
    default:
        break;
    }
    // A refused lobby login ends the sign-in that waits for it.
    if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline();
        signIn && !signIn->IsSignedIn() && signIn->HasInternal(CSignInQuenlo::SIGNIN_INTERNAL_LOBBY_LOGIN_SENT))
    {
        // A refusal that comes when already signed in, or before the lobby login was sent,
        // concerns another request and must not end the sign-in.
        signIn->OnLobbyFailure(code);
    }
}

void CMatchingQuenloLobbyObserver::OnMPEstablishConnectionSuccess()
{
    m_connected = true;
    m_lastError = 0;
}

void CMatchingQuenloLobbyObserver::OnMPLoginSuccess(DataPacket*)
{
    m_loggedIn = true;
    m_lobbyState = LOBBY_LOGGED_IN;
    m_lastError = 0;
}

// Only the room id is taken from the answer, so the creator's own record is built here from the
// local nickname and player parameter. It is the first in the list, hence id and own index 0.
void CMatchingQuenloLobbyObserver::OnMPCreateSessionSuccess(DataPacket* packet)
{
    int roomId = -1;
    packet->getInt(roomId);
    m_lobbyState = LOBBY_CREATED;
    m_inRoom = true;
    m_roomId = roomId;
    m_members.clear();
    tMemberInfo self;
    CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline();
    CopyName(self.name, OwnNickname());
    self.memberId = 0;
    if (matching)
    {
        self.parameter = matching->GetPlayerParam();
        self.parameterLength = static_cast<int32_t>(self.parameter.size());
    }
    self.active = 1;
    m_members.push_back(self);
    m_ownMemberIndex = 0;
    SetGCState(6);
    PostQuenlo(CMatchingQuenlo::QUENLO_ROOM_CREATED);
    m_lastError = 0;
}

void CMatchingQuenloLobbyObserver::OnMPListSessionSuccess(DataPacket* packet)
{
    int count = 0;
    packet->getInt(count);
    // Set before the count is looked at, so an answer with no rooms still counts as an answer and
    // leaves an empty list.
    m_roomsListed = true;
    m_lobbyState = LOBBY_LISTED;
    ClearRoomList();
    if (count < 1)
    {
        return;
    }
    CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline();
    // Copied once for the whole loop; without an online provider a default-constructed filter is
    // used.
    const CRoomSearchFilter filter = matching ? matching->m_searchFilter : CRoomSearchFilter();
    // The count is the lobby's word; the rooms are what the packet holds.
    for (int i = 0; i < count; ++i)
    {
        auto room = std::make_unique<tQNRoomInfo>();
        char* block = nullptr;
        short blockLength = 0;
        // `whole` turns false at the first failed read and the && chains then skip the remaining
        // reads, since the cursor can no longer be trusted to stand on a field. The loop ends
        // there and keeps the rooms already read: a count of 50 with three complete rooms yields
        // at most three.
        bool whole = packet->getInt(room->roomId) && ReadName(packet, room->name) &&
                     ReadName(packet, room->secondText);
        for (uint8_t& b : room->bytes)
        {
            whole = whole && packet->getByte(b);
        }
        whole = whole && packet->getInt(room->memberCount) && packet->getInt(room->extra) &&
                packet->getBlob(block, blockLength);
        if (whole && blockLength > 0)
        {
            room->block.assign(block, block + blockLength);
        }
        delete[] block;
        if (!whole)
        {
            break;
        }
        CRoomAttributes attributes = CMatchingQuenlo::UnpackBlock(room->block);
        // Filtering happens after the room is read completely, so skipping it leaves the cursor at
        // the start of the next one.
        if (!filter.TestRoomAttributes(attributes))
        {
            continue;
        }
        // Room names are unique in the list: a later room replaces an earlier one of the same name
        // in its place. A, B, A therefore ends as the second A, then B.
        const int same = GetRoomIndexByName(room->name.c_str());
        if (same >= 0)
        {
            m_rooms[static_cast<size_t>(same)] = std::move(room);
        }
        else
        {
            m_rooms.push_back(std::move(room));
        }
    }
    m_lastRoomListTime = std::time(nullptr);
    m_lastError = 0;
}

// Rebuilds the member list from the answer, stopping at the announced count, at kMaxPushedMembers
// or at the first incomplete record, whichever comes first; records read before that are kept.
void CMatchingQuenloLobbyObserver::OnMPJoinSessionSuccess(DataPacket* packet)
{
    m_inRoom = true;
    int count = 0;
    packet->getInt(count);
    m_members.clear();
    const std::string nickname = OwnNickname();
    for (int i = 0; i < count && m_members.size() < kMaxPushedMembers; ++i)
    {
        tMemberInfo member;
        if (!ReadMemberRecord(packet, member))
        {
            break;
        }
        // Each pass either appends a record or leaves the loop, so `i` equals the record's place.
        // With a game already under way the place means nothing, and -1 marks the id as not yet
        // bound.
        member.memberId = CMatchingQuenlo::s_IsGameStarting ? -1 : i;
        // The own record is recognized by nickname. The empty check keeps a missing login from
        // matching a member whose name is empty.
        if (!nickname.empty() && nickname == member.name)
        {
            m_ownMemberIndex = i;
        }
        m_members.push_back(member);
        SyncMemberIds();
    }
    SetGCState(8);
    m_lobbyState = LOBBY_JOINED;
    m_lastError = 0;
}

void CMatchingQuenloLobbyObserver::OnMPLeaveSessionSuccess()
{
    m_inRoom = false;
    m_roomId = -1;
    m_ownMemberIndex = -1;
    m_members.clear();
    m_lastError = 0;
}

// Restores the lobby phase's rule that id equals place. After the middle of three members is
// erased, the last one's id goes from 2 to 1.
void CMatchingQuenloLobbyObserver::NumberByPlace()
{
    for (size_t i = 0; i < m_members.size(); ++i)
    {
        m_members[i].memberId = static_cast<int32_t>(i);
    }
}

// The member list outlives the launch, so a non-empty list means the player is still in the room;
// m_inRoom has to be set again because OnMPStartGameSuccess cleared it. Ids of -1 or from the game
// server are overwritten.
void CMatchingQuenloLobbyObserver::ReturnToLobbyPhase()
{
    NumberByPlace();
    m_inRoom = !m_members.empty();
}

void CMatchingQuenloLobbyObserver::OnMPStartGameSuccess(DataPacket*)
{
    // Only the flag is cleared. The records stay, because the game phase binds its ids to them and
    // ReturnToLobbyPhase needs them if the launch is given up.
    m_inRoom = false;
    m_lobbyState = LOBBY_STARTED;
    m_lastError = 0;
}

void CMatchingQuenloLobbyObserver::OnMPGetLobbyInfo(DataPacket*)
{
    // An answer that arrives after the room was left, or after the launch, must not move the state
    // back.
    if (m_inRoom)
    {
        m_lobbyState = LOBBY_INFO;
    }
}

void CMatchingQuenloLobbyObserver::OnMPProcessPushMessages(DataPacket* packet, int pushId)
{
    switch (pushId)
    {
    case PUSH_JOIN_UNLAUNCHED:
        OnPushJoin(packet, false);
        break;
    case PUSH_JOIN_LAUNCHED:
        OnPushJoin(packet, true);
        break;
    case PUSH_LEAVE:
        OnPushLeave(packet);
        break;
    case PUSH_KICK:
        OnPushKick(packet);
        break;
    case PUSH_SET_USER_PARAMETER:
        OnPushSetUserParameter(packet);
        break;
    case PUSH_SET_USER_STATUS:
        OnPushSetUserStatus(packet);
        break;
    case PUSH_START_GAME:
        PostQuenlo(CMatchingQuenlo::QUENLO_START_GAME);
        break;
    case PUSH_LAUNCH_REFUSED:
    {
        // The code, the lobby's sentence, then 1 when the launch's game
        // server had started and ended before the race (0, or nothing from
        // an older lobby, for a launch refused before one ran).
        int code = 0;
        if (packet->getInt(code))
        {
            char* sentence = nullptr;
            short length = 0;
            // The sentence is not used, but it has to be read to bring the cursor to the flag
            // behind it.
            packet->getShortLenString(sentence, length);
            delete[] sentence;
            int started = 0;
            // Code 14 followed by 1 is posted as -14; code 14 with 0 or nothing behind it stays
            // 14. For code 13 the flag is not read at all.
            const bool stopped = code == kLaunchNoGameServer && packet->getInt(started) && started == 1;
            PostLaunchRefused(stopped ? CMatchingQuenlo::LAUNCH_GAME_SERVER_STOPPED : code);
        }
        break;
    }
    case PUSH_REJOIN:
        OnPushRejoin(packet);
        break;
    case PUSH_GAMESERVER_ADDR:
        OnPushGameserverAddr(packet);
        break;
    case PUSH_SAME_ACCOUNT_LOGIN:
        if (CSignInQuenlo* signIn = CSignInQuenlo::GetOnline())
        {
            signIn->PostLoggedInElsewhere();
        }
        break;
    default:
        break;
    }
}

void CMatchingQuenloLobbyObserver::OnPushJoin(DataPacket* packet, bool launched)
{
    if (m_members.size() >= kMaxPushedMembers)
    {
        return;
    }
    tMemberInfo member;
    if (!ReadMemberRecord(packet, member))
    {
        return;
    }
    // The size before the append is the new record's place: with three members present it gets id
    // 3. Appending moves nobody, so no renumbering is needed.
    member.memberId = launched ? -1 : static_cast<int32_t>(m_members.size());
    m_members.push_back(member);
    PostPublic(CMatching::MATCHING_EVENT_MEMBER_JOINED);
}

// `index` must be a valid place; callers check the lookup's result first. Erasing shifts every
// later record down by one, and both callers run SyncMemberIds afterwards.
void CMatchingQuenloLobbyObserver::RemoveMember(int index)
{
    m_members.erase(m_members.begin() + index);
    // In the game phase the records keep the ids the game server gave.
    if (CMatchingQuenlo::s_IsGameStarting)
    {
        return;
    }
    NumberByPlace();
}

// The packet names the room's master first and the leaving member second, so a change of master is
// handled even when the second name is missing or unknown.
void CMatchingQuenloLobbyObserver::OnPushLeave(DataPacket* packet)
{
    std::string master;
    if (!ReadName(packet, master))
    {
        return;
    }
    CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline();
    if (matching && !matching->IsGameCenter() && !CMatchingQuenlo::s_IsGameStarting)
    {
        KavrinMPLobby* lobby = CMatchingQuenlo::GetKavrinMPLobby();
        const std::string user = SignedInUser();
        // The master is compared with the signed-in user name, not the nickname, and without
        // regard to case. The mpIsMaster test limits the host-changed event to the moment this
        // player takes over, rather than every later departure.
        if (lobby && !lobby->mpIsMaster() && !user.empty() && Lower(master) == Lower(user))
        {
            lobby->m_master = true;
            if (netlib::CNetPlayerManager* players = netlib::GetNetPlayerMgr())
            {
                players->GetEventQueue().AddEvent(netlib::CNetPlayerManager::EVENT_HOST_CHANGED);
            }
        }
    }
    std::string leaving;
    if (!ReadName(packet, leaving))
    {
        return;
    }
    const int index = GetMemberIndexByName(leaving.c_str());
    if (index >= 0)
    {
        RemoveMember(index);
        SyncMemberIds();
    }
}

void CMatchingQuenloLobbyObserver::OnPushKick(DataPacket* packet)
{
    // The first name is read only to reach the second, which is the member being removed.
    std::string unused;
    std::string kicked;
    if (!ReadName(packet, unused) || !ReadName(packet, kicked))
    {
        return;
    }
    // When this player is the one kicked, the lobby is told of the leave and the list is emptied
    // at once; the room flag, room id and own index are reset later, by OnMPLeaveSessionSuccess.
    if (!kicked.empty() && kicked == OwnNickname())
    {
        if (KavrinMPLobby* lobby = CMatchingQuenlo::GetKavrinMPLobby())
        {
            lobby->mpSendLeaveLobby();
        }
        m_members.clear();
        PostPublic(CMatching::MATCHING_EVENT_REMOVED);
        return;
    }
    const int index = GetMemberIndexByName(kicked.c_str());
    if (index >= 0)
    {
        RemoveMember(index);
        PostPublic(CMatching::MATCHING_EVENT_MEMBER_DISCONNECTED);
        SyncMemberIds();
    }
}

void CMatchingQuenloLobbyObserver::OnPushSetUserParameter(DataPacket* packet)
{
    std::string name;
    std::string unused;
    if (!ReadName(packet, name))
    {
        return;
    }
    const int index = GetMemberIndexByName(name.c_str());
    // The second text is skipped over to reach the blob. For an unknown member the rest of the
    // packet is left unread.
    if (index < 0 || !ReadName(packet, unused))
    {
        return;
    }
    char* blob = nullptr;
    short length = 0;
    // A failed read keeps the member's previous parameter. The length is passed explicitly, so
    // zero bytes inside the blob are preserved.
    if (packet->getBlob(blob, length))
    {
        tMemberInfo& member = m_members[static_cast<size_t>(index)];
        member.parameter.assign(blob, static_cast<size_t>(length));
        member.parameterLength = length;
    }
    delete[] blob;
}

void CMatchingQuenloLobbyObserver::OnPushSetUserStatus(DataPacket* packet)
{
    std::string name;
    std::string unused;
    if (!ReadName(packet, name))
    {
        return;
    }
    const int index = GetMemberIndexByName(name.c_str());
    unsigned char status = 0;
    if (index < 0 || !ReadName(packet, unused) || !packet->getByte(status))
    {
        return;
    }
    m_members[static_cast<size_t>(index)].status = status;
}

// Reads the same fields as ReadMemberRecord, and reads them all before touching the list, so a
// packet cut short changes nothing. A known name has its record refreshed, even when the list is
// full; an unknown one is appended if there is room.
void CMatchingQuenloLobbyObserver::OnPushRejoin(DataPacket* packet)
{
    std::string name;
    if (!ReadName(packet, name))
    {
        return;
    }
    const int index = GetMemberIndexByName(name.c_str());
    std::string second;
    std::string parameter;
    unsigned char status = 0;
    if (!ReadName(packet, second) || !packet->getByte(status) || !ReadName(packet, parameter))
    {
        return;
    }
    if (index < 0)
    {
        if (m_members.size() >= kMaxPushedMembers)
        {
            return;
        }
        tMemberInfo member;
        CopyName(member.name, name);
        member.secondText = second;
        member.status = status;
        member.parameter = parameter;
        member.parameterLength = static_cast<int32_t>(parameter.size());
        member.active = 1;
        m_members.push_back(member);
        SyncMemberIds();
        return;
    }
    // The member id is deliberately not among the fields set, so an id already bound to this
    // record survives. An empty parameter replaces the old text here.
    tMemberInfo& member = m_members[static_cast<size_t>(index)];
    member.secondText = second;
    member.status = status;
    member.parameter = parameter;
    member.parameterLength = static_cast<int32_t>(parameter.size());
    member.active = 1;
}

void CMatchingQuenloLobbyObserver::OnPushGameserverAddr(DataPacket* packet)
{
    // Parsing into a copy keeps the last good server intact when the packet is refused.
    _tDedicatedServerInfo info = GetDedicatedServer();
    if (!ParseDedicatedServerInfo(info, packet))
    {
        // Nowhere to go: the multiplayer manager ends the connection.
        PostQuenlo(CMatchingQuenlo::QUENLO_CONNECTION_LOST);
        return;
    }
    GetDedicatedServer() = info;
    netlib::CNetworkId id;
    id.m_tcpPort = info.tcpPort;
    id.m_udpPort = info.udpPort;
    std::memcpy(id.m_tcpAddress, &info.address, 4);
    std::memcpy(id.m_udpAddress, &info.address, 4);
    id.m_flags = 3;
    // The lobby's member ids are places in its list; the game server gives
    // the game's ids, bound to the records by name as they arrive. A place
    // kept from the lobby could equal a game id (1 is the game server) and
    // hold that record against its member.
    for (tMemberInfo& member : m_members)
    {
        member.memberId = -1;
    }
    // Set after the ids are cleared and before Connect, so whatever the connection sets going
    // already finds the game phase and no leftover lobby ids.
    CMatchingQuenlo::s_IsGameStarting = true;
    if (netlib::CConnectionManager* connections = netlib::GetConnectionMgr())
    {
        connections->Connect(1, id);
    }
    SetGCState(8);
}

// Returns a shared default record when no id matches, so callers get a valid reference either way.
// A reference into the list is good only until the list changes. Asking for -1 in the game phase
// finds the first record not yet bound.
const tMemberInfo& CMatchingQuenloLobbyObserver::GetMemberByMemberId(int32_t memberId) const
{
    for (const tMemberInfo& member : m_members)
    {
        if (member.memberId == memberId)
        {
            return member;
        }
    }
    static const tMemberInfo s_none;
    return s_none;
}

// Exact, case-sensitive comparison; the first match wins and a null name gives -1. The index is
// valid only until a record is removed.
int CMatchingQuenloLobbyObserver::GetMemberIndexByName(const char* name) const
{
    for (size_t i = 0; name && i < m_members.size(); ++i)
    {
        if (std::strcmp(m_members[i].name, name) == 0)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CMatchingQuenloLobbyObserver::GetRoomIndexByName(const char* name) const
{
    for (size_t i = 0; name && i < m_rooms.size(); ++i)
    {
        if (m_rooms[i]->name == name)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Ids come in list order. In the game phase -1 can appear several times, once for each record
// still unbound.
std::vector<int32_t> CMatchingQuenloLobbyObserver::GetMemberIdVector() const
{
    std::vector<int32_t> ids;
    for (const tMemberInfo& member : m_members)
    {
        ids.push_back(member.memberId);
    }
    return ids;
}

void CMatchingQuenloLobbyObserver::CollapseMemberList()
{
    std::erase_if(m_members, [](const tMemberInfo& member) { return member.active == 0; });
}

void CMatchingQuenloLobbyObserver::SetPlayerParam(const std::string& text)
{
    if (!m_members.empty())
    {
        m_members.front().parameter = text;
        m_members.front().parameterLength = static_cast<int32_t>(text.size());
    }
}

void CMatchingQuenloLobbyObserver::Terminate()
{
    ClearRoomList();
    m_loggedIn = false;
    m_connected = false;
    m_lastError = 0;
    m_lobbyState = LOBBY_TERMINATED;
}

// Request 77 is answered with a public event, while 111 and 112 only raise a flag on the provider,
// which has to be polled.
void CMatchingQuenloMessageObserver::OnRequestSuccess(int functionId, const char*, int)
{
    if (functionId == 77)
    {
        PostPublic(CMatching::MATCHING_EVENT_MESSAGE_SENT);
    }
    else if (functionId == 111 || functionId == 112)
    {
        if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
        {
            matching->m_leaderboardReady = true;
        }
    }
}

void CMatchingQuenloMessageObserver::OnRequestFailure(int functionId, int)
{
    if (functionId == 77)
    {
        PostPublic(CMatching::MATCHING_EVENT_MESSAGE_FAILED);
    }
}

void CMatchingQuenloUserObserver::OnRequestSuccess(int functionId, const char*, int)
{
    if (functionId == 52)
    {
        PostPublic(CMatching::MATCHING_EVENT_LOST_PASSWORD_SENT);
    }
}

void CMatchingQuenloUserObserver::OnRequestFailure(int functionId, int)
{
    if (functionId == 52)
    {
        if (CMatchingQuenlo* matching = CMatchingQuenlo::GetOnline())
        {
            // The service's answer is stored before the event is posted, so whoever handles the
            // event can already read it with GetLostPasswordAnswer.
            matching->KeepLostPasswordAnswer();
        }
        PostPublic(CMatching::MATCHING_EVENT_LOST_PASSWORD_FAILED);
    }
}
