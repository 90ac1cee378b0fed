// One game process of the online test: signs in to the service named in
// <folder>/oconf.bar (registering the account first when a password is
// given), then creates a lobby room, or searches for one and joins the first
// found, and writes one line per thing it sees:
//   READY                      the online matching started
//   REGISTERED                 the account exists (register: then it ends)
//   SIGNIN <event>             a sign-in outcome (2 signed in, 5 to 9 not)
//   STATE <n>                  the matching state, whenever it changes
//   ROOM <id>                  in the room it created
//   FOUND <id> <track>         the first room listed and its track attribute
//   INROOM <member id>         in the room it joined
//   MEMBERS <a,b,...>          the room's members, whenever they change
//   LAUNCH                     it launched the room (launch=N)
//   CREATE <code>              the lobby refused the room named room=NAME
//   LEFT                       out of its room, after SIGUSR1 (the lobby answered)
//   GAME <member id>           in the game phase, connected to the game server
//   SEES <id>:<name>,...       the other members of the game, whenever they change
//   MESSAGE <sender> <word>    a message of another member, through the game server
// In the game phase it sends every member one message ("MsgSyncPing" with its
// own member id) once it sees another member with a name.
// It stops by itself after the given number of seconds, at SIGTERM, or once
// the test program that started it is gone. SIGUSR1 makes it leave its
// room.
//
// Usage: game_rooms_online_peer <folder> <user> <password|-> create|join|signin|register <seconds> [remember]
//        [track=N] (the room's track attribute, 3 unless given)
//        [launch=N] (create: launch the room once N members are in it)
//        [host=NAME] (create: the host's name the room's data gives, the user's unless given)
//        [room=NAME] (create: the room's own name in the lobby, not the account's as the game's)
//        [param=TEXT] (the player parameter, not the game's: a car and ready unless given)
// A password "-" signs in with the remembered login of <folder>/profile.sav.
#include "game/net/rooms/CMatchingQuenlo.h"
#include "game/net/rooms/CMatchingQuenloObservers.h"
#include "game/net/rooms/CSignInQuenlo.h"

#include "online/KavrinLogin.h"
#include "online/KavrinMPLobby.h"
#include "online/KavrinServerConfig.h"

#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_leave = 0;

void OnTerm(int)
{
    g_stop = 1;
}

void OnLeave(int)
{
    g_leave = 1;
}

void Line(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The game's message kinds in the order the game registers them (the order
// gives their type ids), with their payload sizes.
struct Kind
{
    const char* name;
    uint32_t bytes;
};
constexpr Kind kKinds[16] = {
    {"MsgCarControl", 80}, {"MsgCarInput", 32},     {"MsgCarState", 36},         {"MsgLoadRace", 40},
    {"MsgLobbyReady", 28}, {"MsgGetLobbyUserInfo", 4}, {"MsgLobbyUserInfo", 48}, {"MsgPauseGame", 4},
    {"MsgQuitToLobby", 4}, {"MsgResumeGame", 4},    {"MsgSkipTrackPreview", 1},  {"MsgStartRace", 4},
    {"MsgSyncPing", 4},    {"MsgTotalTime", 8},     {"MsgSetNitroLevel", 8},     {"MsgSetLap", 8},
};
constexpr int kPingKind = 12;

class KindMessage : public netlib::CMessage
{
public:
    KindMessage(int kind, bool numbered)
        : netlib::CMessage(kKinds[kind].name, numbered), m_kind(kind), m_bytes(kKinds[kind].bytes, 0)
    {
    }
    void SetProperties() override
    {
        m_typeName = kKinds[m_kind].name;
        m_toAll = 1;
        m_loopBack = false;
    }
    void* GetDataPtr() override { return m_bytes.data(); }
    uint32_t GetDataSize() override { return uint32_t(m_bytes.size()); }
    int32_t Word() const
    {
        return m_bytes.size() < 4 ? 0
                                  : int32_t(uint32_t(m_bytes[0]) | uint32_t(m_bytes[1]) << 8 |
                                            uint32_t(m_bytes[2]) << 16 | uint32_t(m_bytes[3]) << 24);
    }
    void SetWord(int32_t value)
    {
        for (size_t i = 0; i < 4 && i < m_bytes.size(); ++i)
            m_bytes[i] = uint8_t(uint32_t(value) >> (8 * i));
    }

private:
    int m_kind;
    std::vector<uint8_t> m_bytes;
};

template <int K> netlib::CMessage* CreateKind(bool numbered)
{
    return new KindMessage(K, numbered);
}

void RegisterKinds()
{
    const netlib::CMessage::tCreateFunction factories[16] = {
        CreateKind<0>, CreateKind<1>, CreateKind<2>,  CreateKind<3>,  CreateKind<4>,  CreateKind<5>,
        CreateKind<6>, CreateKind<7>, CreateKind<8>,  CreateKind<9>,  CreateKind<10>, CreateKind<11>,
        CreateKind<12>, CreateKind<13>, CreateKind<14>, CreateKind<15>,
    };
    netlib::CMessage::InitializeMessageRegistration();
    for (int i = 0; i < 16; ++i)
        netlib::CMessage::RegisterMessageType(kKinds[i].name, factories[i]);
    netlib::CMessage::TerminateMessageRegistration();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s <folder> <user> <password|-> create|join|signin|register <seconds> [remember]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    std::string user = argv[2];
    std::string password = argv[3];
    const std::string mode = argv[4];
    const int seconds = std::atoi(argv[5]);
    bool remember = false;
    int track = 3;
    int launchAt = 0;
    std::string hostName;
    std::string roomName;
    // A car (id 0) and ready, as the game's player parameter text gives them.
    std::string parameter = "0 0 0 0 0 0 1 0";
    for (int i = 6; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "remember") == 0)
            remember = true;
        else if (std::strncmp(argv[i], "track=", 6) == 0)
            track = std::atoi(argv[i] + 6);
        else if (std::strncmp(argv[i], "launch=", 7) == 0)
            launchAt = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "host=", 5) == 0)
            hostName = argv[i] + 5;
        else if (std::strncmp(argv[i], "room=", 5) == 0)
            roomName = argv[i] + 5;
        else if (std::strncmp(argv[i], "param=", 6) == 0)
            parameter = argv[i] + 6;
    }
    RegisterKinds();
    static_cast<netlib::COnlineImpl*>(netlib::GetOnline())->Initialize();
    std::signal(SIGTERM, OnTerm);
    std::signal(SIGUSR1, OnLeave);
    std::signal(SIGPIPE, SIG_IGN);

    KavrinSereverConfig::SetFolders(folder, folder);
    CMatchingQuenlo::m_GameVersion = "1.0";
    CMatching::SetMatchingProvider(CMatching::MATCHING_PROVIDER_ONLINE);
    auto* matching = dynamic_cast<CMatchingQuenlo*>(CMatching::Get());
    const bool remembered = password == "-";
    if (remembered)
    {
        user = matching->Profile().GetUserName();
        password = matching->Profile().GetPassword();
    }
    matching->Profile().SetRemember(remember);
    matching->SetPlayerParam(parameter.c_str(), false);
    matching->Initialize(6);
    CSignIn* signIn = CSignIn::Get();
    enum class Step
    {
        Starting,
        Registering,
        SigningIn,
        SignedIn,
        Done,
    } step = Step::Starting;
    // The remembered login signs in at once, before the service's
    // configuration has arrived.
    if (remembered)
    {
        signIn->SignIn(CSignInCredentials(user.c_str(), password.c_str(), ""));
        step = Step::SigningIn;
    }
    // Made once the configuration is there: a web component takes the
    // service's address when it is made.
    KavrinLogin* login = nullptr;

    int lastState = -1;
    std::string lastMembers;
    bool asked = false;
    bool launched = false;
    bool inGame = false;
    bool pinged = false;
    bool roomAsked = false; // the room named room=NAME asked for
    bool leaving = false; // SIGUSR1 taken
    std::string lastSeen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const pid_t parent = getppid();
    while (!g_stop && getppid() == parent && std::chrono::steady_clock::now() < end)
    {
        // The network game's pumps around the matching's step (COnline's
        // own Update would step the matching a second time).
        netlib::COnline* online = netlib::GetOnline();
        online->ReceivePackets();
        matching->Update();
        netlib::CEventQueueBase& events = CMatching::m_eventQueue;
        if (events.HasEventOccured(CMatching::MATCHING_EVENT_INITIALIZED, true))
        {
            Line("READY");
            if (step == Step::Starting)
            {
                step = Step::Registering;
                login = CMatchingQuenlo::GetKavrinLogin();
                login->sendRegister(user.c_str(), password.c_str(), (user + "@example.org").c_str(), "GB", 0,
                                    nullptr, 0, nullptr, 1);
            }
        }
        if (step == Step::Registering && !login->IsRequestInProgress())
        {
            if (mode == "register")
            {
                Line("REGISTERED");
                break;
            }
            // A name already taken is an account made by an earlier run.
            step = Step::SigningIn;
            signIn->SignIn(CSignInCredentials(user.c_str(), password.c_str(), ""));
        }
        for (int event = SIGNIN_EVENT_SIGNED_IN; event <= SIGNIN_EVENT_LOGGED_IN_ELSEWHERE; ++event)
        {
            if (event != SIGNIN_EVENT_SIGNED_OUT && signIn->GetEventQueue().HasEventOccured(event, true))
            {
                Line("SIGNIN " + std::to_string(event));
                if (event != SIGNIN_EVENT_SIGNED_IN)
                {
                    step = Step::Done;
                }
                else if (step == Step::SigningIn)
                {
                    step = Step::SignedIn;
                    if (mode == "create")
                    {
                        CRoomAttributes attributes;
                        attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_1, track);
                        // The host's name, in the attribute where the game's
                        // rooms carry it.
                        const std::string& named = hostName.empty() ? user : hostName;
                        uint8_t host[16] = {};
                        std::memcpy(host, named.data(), std::min<size_t>(named.size(), sizeof host - 1));
                        attributes.SetAttributeBin(ROOM_ATTRIBUTE_BIN_3, host, sizeof host);
                        if (roomName.empty())
                            matching->CreateJoinRoom(true, attributes);
                        else
                        {
                            // The lobby request itself, under a name the
                            // game would never give its room, with the
                            // game's room data.
                            attributes.SetAttributeInt(ROOM_ATTRIBUTE_INT_0, CMatching::kRoomMagic);
                            const auto block = CMatchingQuenlo::PackBlock(attributes);
                            CMatchingQuenlo::GetKavrinMPLobby()->mpSendCreateLobby(
                                roomName.c_str(), 1, 0, 6, reinterpret_cast<const char*>(block.data()),
                                int(block.size()), parameter.data(), int(parameter.size()), nullptr);
                            roomAsked = true;
                        }
                    }
                    else if (mode == "join")
                    {
                        CRoomSearchFilter filter;
                        filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, track);
                        matching->SearchRoom(filter, false, 0);
                    }
                }
            }
        }
        if (events.HasEventOccured(CMatching::MATCHING_EVENT_ROOM_LIST_CHANGED, true) && mode == "join" && !asked)
        {
            const std::vector<tRoomInfo> rooms = matching->GetRoomList();
            if (rooms.empty())
            {
                CRoomSearchFilter filter;
                filter.SetSearchAttributeInt(ROOM_ATTRIBUTE_INT_1, ROOM_SEARCH_EQUAL, track);
                matching->SearchRoom(filter, false, 0);
            }
            else
            {
                asked = true;
                Line("FOUND " + std::to_string(rooms.front().roomId) + " " +
                     std::to_string(rooms.front().attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1)));
                matching->JoinRoom(rooms.front().roomId);
            }
        }
        if (events.HasEventOccured(CMatching::MATCHING_EVENT_LOCAL_PLAYER_JOINED, true))
        {
            if (mode == "create")
            {
                Line("ROOM " + std::to_string(CMatchingQuenlo::GetKavrinMPLobbyObserver()->m_roomId));
            }
            else
            {
                Line("INROOM " + std::to_string(matching->GetMemberId()));
            }
        }
        if (roomAsked)
        {
            CMatchingQuenloLobbyObserver* observer = CMatchingQuenlo::GetKavrinMPLobbyObserver();
            const int code = CMatchingQuenlo::GetKavrinMPLobby()->GetLastError();
            if (observer->m_roomId > 0)
            {
                roomAsked = false;
                Line("ROOM " + std::to_string(observer->m_roomId));
            }
            else if (code > 0)
            {
                roomAsked = false;
                Line("CREATE " + std::to_string(code));
            }
        }
        if (g_leave && !leaving)
        {
            leaving = true;
            matching->LeaveRoom();
        }
        if (leaving && !CMatchingQuenlo::GetKavrinMPLobbyObserver()->m_inRoom)
        {
            leaving = false;
            g_leave = 0;
            Line("LEFT");
        }
        if (matching->GetMatchingState() != lastState)
        {
            lastState = matching->GetMatchingState();
            Line("STATE " + std::to_string(lastState));
        }
        std::string members;
        for (const tMemberInfo& member : CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members())
        {
            members += (members.empty() ? "" : ",") + std::string(member.name);
        }
        if (members != lastMembers)
        {
            lastMembers = members;
            Line("MEMBERS " + members);
        }
        const size_t memberCount = CMatchingQuenlo::GetKavrinMPLobbyObserver()->Members().size();
        if (mode == "create" && launchAt > 0 && !launched && int(memberCount) >= launchAt)
        {
            launched = true;
            matching->StartGame();
            Line("LAUNCH");
        }
        // A launch the lobby refused (this player's or the room master's).
        int32_t refusal = 0;
        if (CMatchingQuenlo::s_eventQueueQuenloInternal.GetEventData(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED, &refusal,
                                                                     sizeof refusal) == int32_t(sizeof refusal))
        {
            CMatchingQuenlo::s_eventQueueQuenloInternal.ConsumeEvent(CMatchingQuenlo::QUENLO_LAUNCH_REFUSED);
            Line("REFUSED " + std::to_string(refusal));
        }
        if (CMatchingQuenlo::s_IsGameStarting && !online->IsOnlineGame())
            online->SetIsOnlineGame(true);
        const int32_t own = matching->GetMemberId();
        if (CMatchingQuenlo::s_IsGameStarting && !inGame && own > 0 && matching->IsInRoom())
        {
            inGame = true;
            Line("GAME " + std::to_string(own));
        }
        if (inGame)
        {
            std::string seen;
            for (int32_t id : matching->GetMemberIdList())
            {
                if (id == own || id == matching->GetServerMemberId())
                    continue;
                const std::string name = matching->GetMemberName(id);
                seen += (seen.empty() ? "" : ",") + std::to_string(id) + ":" + name;
                if (!name.empty() && !pinged)
                {
                    pinged = true;
                    auto* ping = static_cast<KindMessage*>(netlib::CMessage::CreateMessage(kKinds[kPingKind].name, true));
                    ping->SetWord(own);
                    netlib::CMessaging::Get()->SendMsg(ping);
                }
            }
            if (seen != lastSeen)
            {
                lastSeen = seen;
                Line("SEES " + seen);
            }
            if (netlib::CMessaging* messaging = netlib::CMessaging::GetExisting())
            {
                while (netlib::CMessage* message = messaging->GetMessageFromQueue(kKinds[kPingKind].name))
                {
                    Line("MESSAGE " + std::to_string(message->GetSenderId()) + " " +
                         std::to_string(static_cast<KindMessage*>(message)->Word()));
                    message->m_processed = true;
                }
            }
        }
        online->SendPackets();
        if (step == Step::Done || (mode == "signin" && step == Step::SignedIn))
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    CMatching::Destroy();
    return 0;
}
