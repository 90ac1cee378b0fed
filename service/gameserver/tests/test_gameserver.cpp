// The game server program against netlib clients, each a process of its own
// (netlib is one member per process): names, car states, AI cars and
// messages relayed between two members, a member leaving, a stranger's name
// refused, connections without a key kept out of the room and short, a
// flood of connection requests keeping no member out, the program ending
// when no member comes, and garbage on its sockets survived.
#include "service/gameserver/GameServer.h"

#include "netlib/CConnectionManager.h"
#include "netlib/CMessage.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSocket.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/CTransport.h"
#include "netlib/CTransportManager.h"
#include "netlib/NetBitStream.h"

#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using gameserver::wire::CarRecord;
using gameserver::wire::MemberRecord;
using gameserver::wire::NameRecord;
using gameserver::wire::RoomAttributes;

// The key the lobby would hand the member of that name (any case).
std::string KeyFor(std::string name)
{
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return "key_" + name + "_0123456789abcdef";
}

// Every name's key, a line each, as the lobby writes them (with the
// address the lobby saw the members come from, when given).
std::string KeysFor(const std::string& names, const std::string& from = "")
{
    std::string keys;
    std::istringstream in(names);
    for (std::string name; std::getline(in, name, ',');)
        keys += name + " " + KeyFor(name) + (from.empty() ? "" : " " + from) + "\n";
    return keys;
}

// The program, a child process, given the names' keys on its standard
// input; its first line gives the ports.
class ServerProcess
{
public:
    ServerProcess(const std::string& names, int expect, int idleSeconds = 30, std::vector<std::string> more = {},
                  const std::string& membersFrom = "")
    {
        const std::string program = travik::test::binaryDir() + "/service/gameserver/nitrolane_gameserver";
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], 1);
            dup2(in[0], 0);
            close(out[0]);
            close(out[1]);
            close(in[0]);
            close(in[1]);
            std::vector<std::string> arguments{program, "--host", "127.0.0.1", "--expect", std::to_string(expect),
                                               "--names", names, "--room", "7", "--idle-seconds",
                                               std::to_string(idleSeconds)};
            arguments.insert(arguments.end(), more.begin(), more.end());
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        const std::string keys = KeysFor(names, membersFrom);
        if (write(in[1], keys.data(), keys.size()) < 0)
            std::perror("keys");
        close(in[1]);
        std::string line;
        while (line.find('\n') == std::string::npos)
        {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            char buffer[128];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, size_t(n));
        }
        close(out[0]);
        std::sscanf(line.c_str(), "gameserver tcp=%hu udp=%hu", &m_tcp, &m_udp);
    }
    ~ServerProcess() { Stop(); }
    uint16_t Tcp() const { return m_tcp; }
    uint16_t Udp() const { return m_udp; }
    bool Running() { return m_pid > 0 && !Reaped(); }
    // Waits for the program to end by itself; its exit status, or -1.
    int WaitExit(int seconds)
    {
        for (int i = 0; i < seconds * 20 && !Reaped(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return m_pid < 0 && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }

private:
    // Whether it has ended (its status then kept).
    bool Reaped()
    {
        if (m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid < 0;
    }

    pid_t m_pid = -1;
    int m_status = 0;
    uint16_t m_tcp = 0;
    uint16_t m_udp = 0;
};

// What a member's game does with the room, reduced to what the test reads.
struct ClientPlan
{
    std::string name;
    float carX = 0;
    int aiCars = 0;
    // Ends (leaving the room) once it has seen everything of the others.
    bool leaveWhenDone = false;
    // Stays until every other member has left.
    bool waitForLeaving = false;
    // AI cars it waits for before it leaves.
    int expectAi = 0;
    // Once named, sends the server sequenced packets with a right header
    // and random slot data: cut, overlong, naming slots in any order.
    bool garbage = false;
    int others = 1;
    int seconds = 20;
    // The key it presents: its name's when empty.
    std::string key = {};
    // Where its AI cars are (the first; the next 1 further each).
    float aiX = 100.0f;
    // After this long it sends no AI cars (hands them over); 0: never.
    int aiStopMs = 0;
    // Whether it presents a key and writes its name once connected.
    bool sendKey = true;
    bool sendName = true;
    // A matching message it sends before its key.
    std::vector<uint8_t> firstMatching = {};
    // Once it sees another member named, it sends a message this often;
    // 0: once.
    int messageEveryMs = 0;
};

class ClientRoom : public netlib::IRoomMatching
{
public:
    ClientRoom() { netlib::SetRoomMatching(this); }
    ~ClientRoom() override { netlib::SetRoomMatching(nullptr); }
    int32_t GetMemberId() override { return m_own.load(); }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return false; }
    uint32_t GetRoomMask() override { return GetMemberMask(1) | GetMemberMask(m_own.load()); }
    int32_t GetTransportType(int32_t protocol) override
    {
        return protocol == netlib::PROTOCOL_1 ? netlib::TRANSPORT_TCP
                                              : (protocol == 0 || protocol == 2 ? netlib::TRANSPORT_UDP : 0);
    }
    void SetMemberId(int32_t id) override { m_own = id; }
    std::atomic<int32_t> m_own{-1};
};

// One member's side of slots 0 and 3, as a game lays them out.
struct ClientState
{
    ClientPlan plan;
    RoomAttributes attributes;
    std::array<MemberRecord, 32> table;
    std::array<NameRecord, 32> names;
    CarRecord ownCar;
    std::array<CarRecord, 6> ownAi;
    std::map<int, std::unique_ptr<CarRecord>> cars;
    std::array<CarRecord, 6> ai;
    uint32_t aiSeen = 0;
    std::mutex kind3Mutex;
    std::vector<int32_t> kind3;
};
ClientState* s_client = nullptr;

int32_t Own()
{
    return netlib::GetRoomMatching()->GetMemberId();
}

bool WriteRoom(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    stream.WriteBit(0);
    stream.WriteBit(0);
    const int32_t own = netlib::GetRoomMatching()->GetMemberIndex(Own());
    bool written = false;
    for (int32_t i = 0; i < 32; ++i)
    {
        s_client->names[size_t(i)].SetEnabled(i == own);
        written = s_client->names[size_t(i)].ConditionalSerialize(i == own, stream, destination, int32_t(sequence)) !=
                      0 ||
                  written;
    }
    return written;
}

void ReadRoom(int32_t sender, uint32_t sequence, netlib::NetBitStream& stream)
{
    s_client->attributes.Load(stream, sender, 0);
    if (stream.ReadBit())
    {
        for (auto& record : s_client->table)
        {
            if (record.Load(stream, sender, 0) != 0 || stream.GetError() != 0)
                break;
        }
    }
    const int32_t own = netlib::GetRoomMatching()->GetMemberIndex(Own());
    for (int32_t i = 0; i < 32 && stream.GetError() == 0; ++i)
        s_client->names[size_t(i)].ConditionalLoad(i != own, stream, sender, sequence);
}

bool WriteCars(int32_t destination, uint32_t sequence, netlib::NetBitStream& stream)
{
    s_client->ownCar.Serialize(stream, destination, int32_t(sequence));
    stream.WriteByte(uint32_t(s_client->plan.aiCars), 8);
    for (int i = 0; i < s_client->plan.aiCars; ++i)
        s_client->ownAi[size_t(i)].Serialize(stream, destination, int32_t(sequence));
    return true;
}

void ReadCars(int32_t sender, uint32_t, netlib::NetBitStream& stream)
{
    const uint32_t count = stream.ReadByte(8);
    for (uint32_t i = 0; i < count && stream.GetError() == 0; ++i)
    {
        const int member = int(stream.ReadByte(8));
        auto& car = s_client->cars[member];
        if (!car)
            car = std::make_unique<CarRecord>();
        car->Load(stream, sender, 0);
    }
    const uint32_t ai = stream.ReadByte(8);
    for (uint32_t i = 0; i < ai && i < 6 && stream.GetError() == 0; ++i)
        s_client->ai[i].Load(stream, sender, 0);
    if (stream.GetError() == 0)
        s_client->aiSeen = ai;
}

// Every record this member writes.
template <typename Action> void ForOwnRecords(Action action)
{
    for (auto& r : s_client->names)
        action(r);
    action(s_client->ownCar);
    for (auto& r : s_client->ownAi)
        action(r);
}

void Acknowledge(int32_t member, uint32_t sequence)
{
    ForOwnRecords([&](netlib::NetStruct& r) { r.ProcessAcknowledgedPacket(member, int32_t(sequence)); });
}

void Lose(int32_t member, uint32_t sequence)
{
    ForOwnRecords([&](netlib::NetStruct& r) { r.ProcessLostPacket(member, int32_t(sequence)); });
}

void OnMatching(int32_t sender, const uint8_t* payload, int32_t length)
{
    // Kind 3 from the server: the members' ids (read on the receiver
    // thread; the test only counts them at the end).
    if (sender == 1 && length >= 2 && payload[0] == 3)
    {
        const int count = int8_t(payload[1]);
        for (int i = 0; i < count && 2 + (i + 1) * 28 <= length; ++i)
        {
            int32_t id = 0;
            std::memcpy(&id, payload + 2 + i * 28, 4);
            std::lock_guard<std::mutex> lock(s_client->kind3Mutex);
            s_client->kind3.push_back(id);
        }
    }
}

// Runs one member in this (child) process and writes what it saw, a line
// each, to fd.
[[noreturn]] void RunClient(const ClientPlan& plan, uint16_t tcp, uint16_t udp, int fd)
{
    alarm(60);
    ClientState state;
    state.plan = plan;
    s_client = &state;
    ClientRoom room;
    gameserver::wire::StartNetworkGame(htonl(INADDR_LOOPBACK));
    netlib::COnline* online = netlib::GetOnline();
    netlib::CPacketManager::RegisterPacketSlot(0, &WriteRoom, &ReadRoom, &Acknowledge, &Lose);
    netlib::CPacketManager::RegisterPacketSlot(3, &WriteCars, &ReadCars, &Acknowledge, &Lose);
    netlib::CConnectionManager::RegisterPacketType(netlib::PACKET_MATCHING, netlib::PROTOCOL_1, &OnMatching);
    state.ownCar.m_posX.SetValue(plan.carX);
    for (int i = 0; i < plan.aiCars; ++i)
    {
        state.ownAi[size_t(i)].SetEnabled(true);
        state.ownAi[size_t(i)].m_posX.SetValue(plan.aiX + float(i));
    }
    netlib::CNetworkId server;
    server.m_tcpPort = tcp;
    server.m_udpPort = udp;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(server.m_tcpAddress, loopback, 4);
    std::memcpy(server.m_udpAddress, loopback, 4);
    server.m_flags = netlib::CNetworkId::FLAG_UDP | netlib::CNetworkId::FLAG_TCP;
    netlib::GetConnectionMgr()->Connect(1, server);

    std::ostringstream report;
    bool wasConnected = false;
    bool named = false;
    bool sent = false;
    auto lastMessage = std::chrono::steady_clock::now();
    int garbageSent = 0;
    srandom(7);
    std::map<int, std::string> messages;
    std::map<int, bool> gone;
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::seconds(plan.seconds);
    // When it had its member id, from its start.
    long long idMs = -1;
    while (std::chrono::steady_clock::now() < end)
    {
        if (plan.aiStopMs > 0 && std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(plan.aiStopMs))
            state.plan.aiCars = 0;
        online->ReceivePackets();
        online->Update();
        netlib::GetConnectionMgr()->Update();
        netlib::GetNetPlayerMgr()->Update(0);
        const bool connected = netlib::GetConnectionMgr()->IsConnected(1);
        wasConnected = wasConnected || connected;
        if (wasConnected && !connected)
        {
            report << "DROPPED\n";
            report << "DROPPED_MS "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                          .count()
                   << "\n";
            break;
        }
        const int32_t own = Own();
        const int32_t ownSlot = room.GetMemberIndex(own);
        if (own > 0 && idMs < 0)
            idMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                       .count();
        if (connected && ownSlot > 0 && !named)
        {
            named = true;
            if (!plan.firstMatching.empty())
                netlib::GetConnectionMgr()->SendToServer(uint8_t(netlib::PACKET_MATCHING), plan.firstMatching.data(),
                                                         int32_t(plan.firstMatching.size()));
            // The key the lobby handed it, then its name.
            const std::string key = plan.key.empty() ? KeyFor(plan.name) : plan.key;
            std::vector<uint8_t> packet{gameserver::wire::kKindMemberKey, uint8_t(key.size())};
            packet.insert(packet.end(), key.begin(), key.end());
            if (plan.sendKey)
                netlib::GetConnectionMgr()->SendToServer(uint8_t(netlib::PACKET_MATCHING), packet.data(),
                                                         int32_t(packet.size()));
            if (plan.sendName)
                state.names[size_t(ownSlot)].m_name.SetValue(plan.name);
        }
        if (plan.garbage && named && garbageSent < 400 && !state.names[size_t(ownSlot)].AreChangesAcknowledged())
        {
            // Wait until the name is in, so the server reads every slot.
        }
        else if (plan.garbage && named && garbageSent < 400)
        {
            for (int i = 0; i < 20; ++i, ++garbageSent)
            {
                netlib::NetBitStream stream(8192);
                netlib::CPacketManager::tPacketMgrHeader header;
                header.sequence = 40000u + uint32_t(garbageSent);
                header.sender = uint32_t(own);
                header.destination = 1;
                header.slotBitMap = random() & 0xFF;
                netlib::CPacketManager::WriteHeader(stream, header);
                const int bytes = garbageSent == 399 ? 4000 : int(random() % 200);
                for (int b = 0; b < bytes; ++b)
                    stream.WriteByte(uint32_t(random()) & 0xFF, 8);
                netlib::GetConnectionMgr()->SendToServer(uint8_t(netlib::PACKET_PACKET_MANAGER), stream.GetData(),
                                                         int32_t(stream.GetSizeBytes()));
            }
        }
        // The others: the table's ids with their names.
        int complete = 0;
        for (int32_t slot = 1; slot < 32; ++slot)
        {
            const int32_t id = state.table[size_t(slot)].m_memberId.GetValue();
            if (id > 0 && id != own)
            {
                gone[id] = false;
                const std::string& name = state.names[size_t(slot)].m_name.GetValue();
                const auto car = state.cars.find(id & 0xFF);
                const bool again = plan.messageEveryMs > 0 && std::chrono::steady_clock::now() - lastMessage >
                                                                  std::chrono::milliseconds(plan.messageEveryMs);
                if (!name.empty() && (!sent || again))
                {
                    sent = true;
                    lastMessage = std::chrono::steady_clock::now();
                    auto* message = netlib::CMessage::CreateMessage("MsgSyncPing", true);
                    std::memcpy(message->GetDataPtr(), &own, 4);
                    netlib::CMessaging::Get()->SendMsg(message);
                }
                if (!name.empty() && car != state.cars.end() && car->second->m_posX.GetValue() != 0 &&
                    messages.count(id))
                    ++complete;
            }
            else if (id < 0)
            {
                for (auto& [member, left] : gone)
                    left = left || netlib::GetRoomMatching()->GetMemberIndex(member) == slot;
            }
        }
        while (netlib::CMessage* message = netlib::CMessaging::Get()->GetMessageFromQueue("MsgSyncPing"))
        {
            int32_t word = 0;
            std::memcpy(&word, message->GetDataPtr(), 4);
            messages[message->GetSenderId()] = std::to_string(word);
            message->m_processed = true;
        }
        online->SendPackets();
        bool allGone = !gone.empty();
        for (const auto& [member, left] : gone)
            allGone = allGone && left;
        if (plan.waitForLeaving && allGone)
            break;
        if (plan.leaveWhenDone && complete >= plan.others && state.aiSeen >= uint32_t(plan.expectAi))
        {
            // Stay a little so that what this member wrote is acknowledged.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int i = 0; i < 10; ++i)
            {
                online->ReceivePackets();
                online->SendPackets();
                std::this_thread::sleep_for(std::chrono::milliseconds(70));
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    report << "ID " << Own() << "\n";
    report << "ID_MS " << idMs << "\n";
    for (int32_t slot = 0; slot < 32; ++slot)
    {
        const int32_t id = state.table[size_t(slot)].m_memberId.GetValue();
        if (!state.names[size_t(slot)].m_name.GetValue().empty())
            report << "NAME " << (1 + 16 * slot) << " " << state.names[size_t(slot)].m_name.GetValue() << "\n";
        if (id > 0)
            report << "MEMBER " << id << "\n";
    }
    for (const auto& [member, car] : state.cars)
        report << "CAR " << member << " " << car->m_posX.GetValue() << "\n";
    for (uint32_t i = 0; i < state.aiSeen; ++i)
        report << "AI " << i << " " << state.ai[i].m_posX.GetValue() << "\n";
    for (const auto& [sender, word] : messages)
        report << "MESSAGE " << sender << " " << word << "\n";
    for (const auto& [member, left] : gone)
        if (left)
            report << "LEFT " << member << "\n";
    {
        std::lock_guard<std::mutex> lock(state.kind3Mutex);
        for (int32_t id : state.kind3)
            report << "KIND3 " << id << "\n";
    }
    netlib::GetConnectionMgr()->DisconnectAll();
    const std::string text = report.str();
    if (write(fd, text.data(), text.size()) < 0)
        _exit(3);
    _exit(0);
}

// A member in a child process; Report waits for its lines.
class Client
{
public:
    Client(const ClientPlan& plan, const ServerProcess& server)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            close(out[0]);
            RunClient(plan, server.Tcp(), server.Udp(), out[1]);
        }
        close(out[1]);
        m_fd = out[0];
    }
    ~Client()
    {
        if (m_fd >= 0)
            close(m_fd);
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::vector<std::string> Report()
    {
        std::string text;
        char buffer[512];
        for (ssize_t n; m_fd >= 0 && (n = read(m_fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        if (m_pid > 0)
        {
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
};

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Value(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    return "";
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "; ";
    return all;
}

} // namespace

// Two members that talk only to the server see each other's names, car
// states, AI cars and messages; when one leaves the other sees it go, and
// the server ends once both are gone.
TEST(GameServer, RelaysTwoMembersAndEndsWhenTheyLeave)
{
    ServerProcess server("ann,Bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan ann{"ann", 2.5f, 2, false, true};
    ClientPlan bob{"bob", -4.0f, 0, true, false, 2};
    Client annClient(ann, server);
    Client bobClient(bob, server);
    const std::vector<std::string> bobSaw = bobClient.Report();
    const std::vector<std::string> annSaw = annClient.Report();
    const std::string annId = Value(annSaw, "ID "), bobId = Value(bobSaw, "ID ");
    ASSERT_NE(annId, "") << Joined(annSaw);
    ASSERT_NE(bobId, "") << Joined(bobSaw);
    EXPECT_NE(annId, bobId);
    // Names compare without case: "bob" is the room's "Bob".
    EXPECT_TRUE(Has(bobSaw, "NAME " + annId + " ann")) << Joined(bobSaw);
    EXPECT_TRUE(Has(annSaw, "NAME " + bobId + " bob")) << Joined(annSaw);
    EXPECT_TRUE(Has(bobSaw, "MEMBER 1")) << Joined(bobSaw);
    EXPECT_TRUE(Has(bobSaw, "CAR " + annId + " 2.5")) << Joined(bobSaw);
    EXPECT_TRUE(Has(annSaw, "CAR " + bobId + " -4")) << Joined(annSaw);
    // Ann drives two AI cars: bob gets them through the server.
    EXPECT_TRUE(Has(bobSaw, "AI 0 100")) << Joined(bobSaw);
    EXPECT_TRUE(Has(bobSaw, "AI 1 101")) << Joined(bobSaw);
    EXPECT_EQ(Value(annSaw, "AI "), "") << Joined(annSaw);
    EXPECT_TRUE(Has(bobSaw, "MESSAGE " + annId + " " + annId)) << Joined(bobSaw);
    EXPECT_TRUE(Has(annSaw, "MESSAGE " + bobId + " " + bobId)) << Joined(annSaw);
    EXPECT_TRUE(Has(annSaw, "KIND3 " + bobId)) << Joined(annSaw);
    EXPECT_TRUE(Has(annSaw, "LEFT " + bobId)) << Joined(annSaw);
    EXPECT_EQ(server.WaitExit(20), 0);
}

// A member whose name is not the room's is dropped and hears nothing of the
// room; the room's member never sees it. A full room lets nobody else in.
TEST(GameServer, RefusesStrangers)
{
    {
        ServerProcess server("ann,bob", 2);
        ASSERT_NE(server.Tcp(), 0);
        Client ann(ClientPlan{"ann", 1.0f, 0, false, false, 0, false, 1, 6}, server);
        Client eve(ClientPlan{"eve", 9.0f, 0, false, false, 0, false, 1, 10}, server);
        const std::vector<std::string> eveSaw = eve.Report();
        const std::vector<std::string> annSaw = ann.Report();
        EXPECT_TRUE(Has(eveSaw, "DROPPED")) << Joined(eveSaw);
        EXPECT_FALSE(Has(eveSaw, "NAME 17 ann") || Has(eveSaw, "NAME 33 ann")) << Joined(eveSaw);
        EXPECT_EQ(Value(eveSaw, "CAR "), "") << Joined(eveSaw);
        const std::string annId = Value(annSaw, "ID ");
        for (const std::string& line : annSaw)
        {
            EXPECT_EQ(line.find("eve"), std::string::npos) << Joined(annSaw);
            EXPECT_TRUE(line.rfind("MEMBER ", 0) != 0 || line == "MEMBER 1" || line == "MEMBER " + annId)
                << Joined(annSaw);
        }
    }
    {
        ServerProcess server("ann,bob", 1);
        Client ann(ClientPlan{"ann", 1.0f, 0, false, false, 0, false, 1, 5}, server);
        Client bob(ClientPlan{"bob", 1.0f, 0, false, false, 0, false, 1, 5}, server);
        // Both are the room's names, but the room has one place: the first
        // named is in, the other is dropped without hearing of it.
        const std::vector<std::string> annSaw = ann.Report(), bobSaw = bob.Report();
        EXPECT_NE(Has(annSaw, "DROPPED"), Has(bobSaw, "DROPPED")) << Joined(annSaw) << " / " << Joined(bobSaw);
        EXPECT_FALSE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob")) << Joined(annSaw);
        EXPECT_FALSE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann")) << Joined(bobSaw);
    }
}

// Given ports are the ones it listens on and prints.
TEST(GameServer, ListensOnGivenPorts)
{
    // Two ports free now: bound and let go.
    uint16_t ports[2] = {};
    for (int kind = 0; kind < 2; ++kind)
    {
        const int probe = socket(AF_INET, kind == 0 ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ports[kind] = ntohs(address.sin_port);
        close(probe);
    }
    ServerProcess server("ann", 1, 30, {"--tcp-port", std::to_string(ports[0]), "--udp-port", std::to_string(ports[1])});
    EXPECT_EQ(server.Tcp(), ports[0]);
    EXPECT_EQ(server.Udp(), ports[1]);
    Client ann(ClientPlan{"ann", 1.0f, 0, false, false, 0, false, 0, 3}, server);
    EXPECT_NE(Value(ann.Report(), "ID "), "-1");
}

// Nobody came: the server ends by itself with status 3; bad options give 2.
TEST(GameServer, EndsWhenNobodyComes)
{
    ServerProcess server("ann", 1, 1);
    ASSERT_NE(server.Tcp(), 0);
    EXPECT_EQ(server.WaitExit(10), 3);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--expect", "0", "--names", "a", "--room", "1"},
             {"--expect", "16", "--names", "a", "--room", "1"},
             {"--expect", "1", "--names", "a,,b", "--room", "1"},
             {"--expect", "1", "--names", "a234567890123456", "--room", "1"},
             {"--expect", "1", "--names", "a", "--room", "x"},
             {"--expect", "1", "--names", "a"},
             {"--expect", "1", "--names", "a", "--room", "1", "--tcp-port", "70000"},
             {"--host", "example.org", "--expect", "1", "--names", "a", "--room", "1"}})
    {
        gameserver::Options options;
        std::vector<const char*> argv{"nitrolane_gameserver"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        std::string error;
        EXPECT_FALSE(gameserver::ParseOptions(int(argv.size()), argv.data(), options, error)) << arguments[1];
        EXPECT_FALSE(error.empty());
    }
}

// Garbage on the server's sockets from outside the room, and sequenced
// packets with random slot data (cut short, overlong, oversize) from a
// member: the server keeps serving the room.
TEST(GameServer, SurvivesGarbage)
{
    ServerProcess server("ann,bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    srandom(11);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.Udp());
    std::vector<uint8_t> bytes(65000);
    for (int i = 0; i < 300; ++i)
    {
        const size_t size = i == 0 ? bytes.size() : size_t(random() % 1500);
        for (size_t b = 0; b < size; ++b)
            bytes[b] = uint8_t(random());
        // Some with a right frame around random contents.
        if (i % 3 == 0 && size > 16)
        {
            uint8_t framed[2048];
            const int length = netlib::WriteTransportPacket(framed, uint8_t(random() % 10), bytes.data(),
                                                            int32_t(std::min<size_t>(size, 1200)));
            if (length > 0)
                sendto(udp, framed, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            continue;
        }
        sendto(udp, bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    close(udp);
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in stream = to;
    stream.sin_port = htons(server.Tcp());
    ASSERT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&stream), sizeof stream), 0);
    for (int i = 0; i < 50; ++i)
    {
        for (size_t b = 0; b < 1000; ++b)
            bytes[b] = uint8_t(random());
        if (send(tcp, bytes.data(), 1000, MSG_NOSIGNAL) < 0)
            break;
    }
    close(tcp);
    ClientPlan ann{"ann", 2.5f, 0, false, true};
    ClientPlan bob{"bob", -4.0f, 0, true, false};
    bob.garbage = true;
    Client annClient(ann, server);
    Client bobClient(bob, server);
    const std::vector<std::string> bobSaw = bobClient.Report();
    const std::vector<std::string> annSaw = annClient.Report();
    // Still serving, or ended as it should once both had left.
    EXPECT_TRUE(server.Running() || server.WaitExit(0) == 0);
    EXPECT_TRUE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann")) << Joined(bobSaw);
    EXPECT_TRUE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob")) << Joined(annSaw);
    EXPECT_TRUE(Has(bobSaw, "MESSAGE " + Value(annSaw, "ID ") + " " + Value(annSaw, "ID "))) << Joined(bobSaw);
    EXPECT_EQ(server.WaitExit(20), 0);
}

// A connection that writes the master's name before the master's game
// comes, with a key that is not the master's, is not let in: the master
// is, and the others bind its name to the master's own game.
TEST(GameServer, ANameAloneLetsNobodyIn)
{
    ServerProcess server("ann,bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan eve{"ann", 9.0f, 0, false, false, 0, false, 1, 6};
    eve.key = "forged_key_0123456789";
    Client eveClient(eve, server);
    // Time for it to name itself first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Client ann(ClientPlan{"ann", 3.0f, 0, true, false, 0, false, 1, 15}, server);
    Client bob(ClientPlan{"bob", -2.0f, 0, true, false, 0, false, 1, 15}, server);
    const std::vector<std::string> eveSaw = eveClient.Report();
    const std::vector<std::string> annSaw = ann.Report();
    const std::vector<std::string> bobSaw = bob.Report();
    EXPECT_TRUE(Has(eveSaw, "DROPPED")) << Joined(eveSaw);
    EXPECT_FALSE(Has(annSaw, "DROPPED")) << Joined(annSaw);
    const std::string annId = Value(annSaw, "ID ");
    EXPECT_TRUE(Has(bobSaw, "NAME " + annId + " ann")) << Joined(bobSaw);
    EXPECT_TRUE(Has(bobSaw, "CAR " + annId + " 3")) << Joined(bobSaw);
    EXPECT_FALSE(Has(bobSaw, "CAR " + Value(eveSaw, "ID ") + " 9")) << Joined(bobSaw);
}

// The AI cars the others see are the master's (ann, the first name), not
// those of a member that sent AI cars before it.
TEST(GameServer, RelaysOnlyTheMastersAICars)
{
    ServerProcess server("ann,bob,cid", 3);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan bob{"bob", 1.0f, 2, false, false, 0, false, 2, 8};
    bob.aiX = 200.0f;
    Client bobClient(bob, server);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ClientPlan ann{"ann", 2.0f, 1, false, false, 0, false, 2, 8};
    ann.aiX = 500.0f;
    Client annClient(ann, server);
    Client cid(ClientPlan{"cid", 3.0f, 0, true, false, 1, false, 2, 8}, server);
    const std::vector<std::string> cidSaw = cid.Report();
    EXPECT_TRUE(Has(cidSaw, "AI 0 500")) << Joined(cidSaw);
    EXPECT_FALSE(Has(cidSaw, "AI 1 201")) << Joined(cidSaw);
}

// Once the master hands its AI cars over (its game sends none any more), the
// member that drives them now is relayed: the games hand them to the lowest
// member still racing.
TEST(GameServer, TheAICarsFollowTheMastersHandOver)
{
    ServerProcess server("ann,bob,cid", 3);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan ann{"ann", 2.0f, 1, false, false, 0, false, 2, 8};
    ann.aiX = 500.0f;
    ann.aiStopMs = 1500;
    ClientPlan bob{"bob", 1.0f, 1, false, false, 0, false, 2, 8};
    bob.aiX = 200.0f;
    Client annClient(ann, server);
    Client bobClient(bob, server);
    Client cid(ClientPlan{"cid", 3.0f, 0, false, false, 0, false, 2, 4}, server);
    const std::vector<std::string> cidSaw = cid.Report();
    EXPECT_TRUE(Has(cidSaw, "AI 0 200")) << Joined(cidSaw);
}

// The keys on standard input: a line "name key" each, for the room's names.
TEST(GameServer, ReadsTheMembersKeys)
{
    gameserver::Options options;
    options.names = {"ann", "Bob"};
    std::string error;
    ASSERT_TRUE(gameserver::ParseKeys("ann key_ann_0123456789abcdef\r\nbob key-bob-0123456789ABCDEF\n\n", options,
                                      error))
        << error;
    ASSERT_EQ(options.keys.size(), 2u);
    EXPECT_EQ(options.keys[1].second, "key-bob-0123456789ABCDEF");
    EXPECT_TRUE(options.memberAddresses.empty());
    // With the addresses the lobby saw the members come from (one each,
    // shared ones once).
    options.names = {"ann", "Bob", "cid"};
    ASSERT_TRUE(gameserver::ParseKeys("ann key_ann_0123456789abcdef 127.0.0.1\nbob key-bob-0123456789ABCDEF "
                                      "10.1.2.3\ncid key_cid_0123456789abcdef 127.0.0.1\n",
                                      options, error))
        << error;
    ASSERT_EQ(options.keys.size(), 3u);
    EXPECT_EQ(options.keys[1].second, "key-bob-0123456789ABCDEF");
    EXPECT_EQ(options.memberAddresses, (std::vector<uint32_t>{htonl(0x7f000001u), htonl(0x0a010203u)}));
    for (const char* bad : {"", "eve key_eve_0123456789abcdef\n", "ann short\n", "ann key with spaces 0123456789\n",
                            "ann key_ann_0123456789abcdef\nANN key_ann_0123456789abcdef\n", "ann\n",
                            "ann key_ann_0123456789abcdef 1.2.3\n", "ann key_ann_0123456789abcdef ::1\n",
                            "ann key_ann_0123456789abcdef 127.0.0.1 more\n", "ann key_ann_0123456789abcdef \n"})
    {
        EXPECT_FALSE(gameserver::ParseKeys(bad, options, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

namespace
{

// A connection that shows no key: it connects and then says nothing.
ClientPlan Keyless(const std::string& name, int seconds)
{
    ClientPlan plan{name, 9.0f, 0, false, false, 0, false, 1, seconds};
    plan.sendKey = false;
    plan.sendName = false;
    return plan;
}

// Whatever a connection heard of the room: names (but its own), member
// records, cars, AI cars, messages and member ids.
std::vector<std::string> Heard(const std::vector<std::string>& lines)
{
    const std::string own = "NAME " + Value(lines, "ID ") + " ";
    std::vector<std::string> heard;
    for (const std::string& line : lines)
        for (const char* prefix : {"NAME ", "MEMBER ", "CAR ", "AI ", "MESSAGE ", "KIND3 "})
            if (line.rfind(prefix, 0) == 0 && line.rfind(own, 0) != 0)
                heard.push_back(line);
    return heard;
}

int DroppedAfterMs(const std::vector<std::string>& lines)
{
    const std::string value = Value(lines, "DROPPED_MS ");
    return value.empty() ? -1 : std::stoi(value);
}

} // namespace

// Connections that show no key hold no member's place: four of them, come
// first, keep neither member of a room of two out, hear nothing of it, and
// are gone within the key time (5 s), not the name time.
TEST(GameServer, KeylessConnectionsKeepNoMemberOut)
{
    ServerProcess server("ann,bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    std::vector<std::unique_ptr<Client>> keyless;
    for (int i = 0; i < 4; ++i)
        keyless.push_back(std::make_unique<Client>(Keyless("eve", 8), server));
    // Time for them to take their places.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // They stay until the strangers' key time is long out.
    Client ann(ClientPlan{"ann", 3.0f, 0, false, false, 0, false, 1, 7}, server);
    Client bob(ClientPlan{"bob", -2.0f, 0, false, false, 0, false, 1, 7}, server);
    const std::vector<std::string> annSaw = ann.Report(), bobSaw = bob.Report();
    EXPECT_FALSE(Has(annSaw, "DROPPED") || Has(bobSaw, "DROPPED")) << Joined(annSaw) << " / " << Joined(bobSaw);
    EXPECT_TRUE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob")) << Joined(annSaw);
    EXPECT_TRUE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann")) << Joined(bobSaw);
    for (auto& client : keyless)
    {
        const std::vector<std::string> saw = client->Report();
        EXPECT_TRUE(Heard(saw).empty()) << Joined(saw) << " heard " << Joined(Heard(saw));
        const int dropped = DroppedAfterMs(saw);
        EXPECT_GT(dropped, 4000) << Joined(saw);
        EXPECT_LT(dropped, 7500) << Joined(saw);
    }
}

// A connection that comes while two members race and shows no key hears
// nothing of the room: no member list, no names, cars or messages, though
// the members send messages to everyone all the while.
TEST(GameServer, AConnectionWithoutAKeyHearsNothing)
{
    ServerProcess server("ann,bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan ann{"ann", 3.0f, 1, false, false, 0, false, 1, 10};
    ClientPlan bob{"bob", -2.0f, 0, false, false, 0, false, 1, 10};
    ann.messageEveryMs = bob.messageEveryMs = 200;
    Client annClient(ann, server);
    Client bobClient(bob, server);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // One writes the master's name without a key; one says nothing at all.
    ClientPlan named = Keyless("ann", 8);
    named.sendName = true;
    Client namedClient(named, server);
    Client silent(Keyless("eve", 8), server);
    for (Client* client : {&namedClient, &silent})
    {
        const std::vector<std::string> saw = client->Report();
        EXPECT_TRUE(Heard(saw).empty()) << Joined(saw) << " heard " << Joined(Heard(saw));
        EXPECT_TRUE(Has(saw, "DROPPED")) << Joined(saw);
    }
    // The members heard each other meanwhile.
    const std::vector<std::string> annSaw = annClient.Report(), bobSaw = bobClient.Report();
    const std::string annId = Value(annSaw, "ID ");
    EXPECT_TRUE(Has(bobSaw, "MESSAGE " + annId + " " + annId)) << Joined(bobSaw);
    EXPECT_FALSE(Has(annSaw, "DROPPED")) << Joined(annSaw);
}

// A connection whose first matching message is not one of the room's keys
// goes at once, named or not: a key of no member, a message of another
// kind before the right key, a key cut short.
TEST(GameServer, DropsAConnectionThatDoesNotStartWithAKey)
{
    ServerProcess server("ann,bob,cid", 3);
    ASSERT_NE(server.Tcp(), 0);
    ClientPlan forged = Keyless("ann", 5);
    forged.sendKey = true;
    forged.key = "forged_key_0123456789";
    ClientPlan otherKind{"bob", 1.0f, 0, false, false, 0, false, 1, 5};
    otherKind.firstMatching = {gameserver::wire::kKindMembers, 0};
    ClientPlan cut = Keyless("cid", 5);
    cut.sendName = true;
    cut.firstMatching = {gameserver::wire::kKindMemberKey, 40, 'k', 'e', 'y', '_', 'c', 'i', 'd'};
    std::vector<std::unique_ptr<Client>> clients;
    for (const ClientPlan& plan : {forged, otherKind, cut})
        clients.push_back(std::make_unique<Client>(plan, server));
    for (auto& client : clients)
    {
        const std::vector<std::string> saw = client->Report();
        const int dropped = DroppedAfterMs(saw);
        EXPECT_GE(dropped, 0) << Joined(saw);
        // Well before the key time (5 s) would end it.
        EXPECT_LT(dropped, 3500) << Joined(saw);
        EXPECT_TRUE(Heard(saw).empty()) << Joined(saw) << " heard " << Joined(Heard(saw));
    }
}

// No member came: the server ends after the idle time though a stranger's
// connection is open, so its place in the lobby comes back.
TEST(GameServer, EndsWhenNoMemberComesThoughStrangersConnect)
{
    ServerProcess server("ann", 1, 2);
    ASSERT_NE(server.Tcp(), 0);
    Client stranger(Keyless("eve", 8), server);
    EXPECT_EQ(server.WaitExit(4), 3);
}

namespace
{

// A connection request's sender at 10.x.y.z (host's low 24 bits), as the
// server's receiver sees it.
netlib::CNetworkId Sender(uint32_t host)
{
    netlib::CNetworkId id;
    id.m_flags = netlib::CNetworkId::FLAG_UDP;
    id.m_udpPort = 5000;
    const uint8_t address[4] = {10, uint8_t(host >> 16), uint8_t(host >> 8), uint8_t(host)};
    std::memcpy(id.m_udpAddress, address, sizeof address);
    return id;
}

// A request's sender at 10.x.y.z (host's low 24 bits) from the port given.
netlib::CNetworkId SenderOnPort(uint32_t host, uint16_t port)
{
    netlib::CNetworkId id = Sender(host);
    id.m_udpPort = port;
    return id;
}

// Runs check(server) on a started server of one member (ann) stepped by
// hand, in a child process (which has netlib to itself); check returns
// what went wrong, which the test reports. With members given, the room is
// theirs, and memberAddress the address the lobby saw them come from.
template <typename Check>
void OnASteppedServer(Check check, std::vector<std::string> members = {"ann"}, uint32_t memberAddress = 0)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        close(out[0]);
        gameserver::Options options;
        options.expect = int32_t(members.size());
        options.names = members;
        for (const std::string& name : members)
            options.keys.emplace_back(name, KeyFor(name));
        if (memberAddress != 0)
        {
            uint32_t address = 0;
            std::memcpy(&address, Sender(memberAddress).m_udpAddress, sizeof address);
            options.memberAddresses = {address};
        }
        options.log = false;
        std::string failures;
        {
            gameserver::GameServer server(options);
            failures = server.Start() ? check(server) : "the server did not start";
            server.Stop();
        }
        if (write(out[1], failures.data(), failures.size()) < 0)
            _exit(3);
        _exit(0);
    }
    close(out[1]);
    std::string failures;
    char buffer[512];
    // A check that waits on itself (two threads holding each other's lock)
    // fails here rather than holding the suite up until its time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (!ended)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0)
            break;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        ended = n <= 0;
        if (n > 0)
            failures.append(buffer, size_t(n));
    }
    close(out[0]);
    if (!ended)
    {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the check did not end within 60 s";
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failures, "");
}

// What a game sends first over every link: a request from a sender without
// a member id yet, with the key of its link.
netlib::tConnectionControl RequestControl(uint64_t key)
{
    netlib::tConnectionControl control;
    control.kind = netlib::tConnectionControl::KIND_REQUEST;
    control.senderId = -1;
    control.memberId = 1;
    control.key = key;
    return control;
}

// Hands a datagram's payload to the connection layer as netlib's receiver
// thread does, which runs beside the caller: under the transport manager's
// lock, then the connections' one (taking the connections' first would wait
// on a receiver thread that holds the transport manager's and waits for it).
void HandOn(uint8_t type, const netlib::CNetworkId& sender, const uint8_t* payload, int32_t length)
{
    std::optional<netlib::CNetMutexLock> transports;
    if (netlib::CTransportManager* manager = netlib::GetTransportMgr())
        transports.emplace(manager->GetMutex());
    netlib::CConnectionManager::sReceiverCallback(type, sender, payload, length);
}

// Datagrams reaching a port on loopback while it lives, as fast as one
// thread sends them: keep-alive requests from a port nobody connected from,
// as a local game's traffic reaches a server, many to a datagram (the
// receiver thread hands each on in turn, holding the transport manager's
// lock across the datagram).
class DatagramsArriving
{
public:
    explicit DatagramsArriving(uint16_t port) : m_socket(socket(AF_INET, SOCK_DGRAM, 0))
    {
        m_thread = std::thread(
            [this, port]
            {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(port);
                uint8_t datagram[netlib::kTransportMaxPacket];
                size_t length = 0;
                while (length + netlib::kTransportHeaderSize <= sizeof datagram)
                    length += size_t(netlib::WriteTransportPacket(
                        datagram + length, uint8_t(netlib::PACKET_KEEP_ALIVE_REQUEST), nullptr, 0));
                while (!m_stop.load())
                {
                    sendto(m_socket, datagram, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                    std::this_thread::yield();
                }
            });
    }
    ~DatagramsArriving()
    {
        m_stop = true;
        m_thread.join();
        close(m_socket);
    }
    DatagramsArriving(const DatagramsArriving&) = delete;
    DatagramsArriving& operator=(const DatagramsArriving&) = delete;

private:
    int m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A flood as the flood tests name it in their messages: where the members
// ask from, the flood's addresses (0: the members' own) and ports, its rate
// and how often each key asks (0: again and again, as games do).
std::string FloodName(bool elsewhere, int addresses, bool freshPorts, int perSecond, uint64_t asksPerKey)
{
    return std::string(elsewhere ? "members elsewhere, " : "") +
           (addresses > 0 ? std::to_string(addresses) + " addresses"
                          : std::string("the members' address") + (freshPorts ? " (fresh ports)" : " (one port)")) +
           " at " + std::to_string(perSecond) + "/s, " +
           (asksPerKey > 0 ? "each key " + std::to_string(asksPerKey) + "x: " : "keys asking as games do: ");
}

} // namespace

// The server keeps its times on the clock its caller steps it with (the
// program's monotonic one), never on a 32-bit wall clock: slots handed to
// requests that never became connections come back after the handshake
// time on that clock, across the point where 32-bit milliseconds wrap.
TEST(GameServer, FreesUnansweredSlotsOnTheClockItIsStepped)
{
    OnASteppedServer(
        [](gameserver::GameServer& server)
        {
            std::string failures;
            const uint64_t start = (uint64_t(1) << 32) - 2000;
            server.Step(start);
            // Requests from addresses of their own take every slot.
            uint32_t host = 1;
            // Requests from a new address, with a key of its own: a game
            // asks again with its key until it is answered, and a key's first
            // request never is.
            const auto ask = [&]
            {
                const uint32_t from = host++;
                server.GenerateNewMemberIdFor(Sender(from), 0x5eed0000u + from);
                return server.GenerateNewMemberIdFor(Sender(from), 0x5eed0000u + from);
            };
            for (int i = 0; i < gameserver::GameServer::kMaxMembers; ++i)
                if (ask() <= 0)
                    failures += "a slot was not given; ";
            server.Step(start + 10000);
            if (ask() != -1)
                failures += "a slot came back before the handshake time; ";
            // Past it, every one is free again (a full room makes room for one
            // request alone).
            server.Step(start + 16000);
            for (int i = 0; i < gameserver::GameServer::kMaxMembers; ++i)
                if (ask() <= 0)
                    failures += "a slot did not come back; ";
            return failures;
        });
}

// A member's game asking for a place (one request every 63 ms, a game's
// pace) through a sustained flood of requests, a new place each, on the
// clock the server is stepped with (10 ms frames): it gets its id within a
// second, however fast the flood, from one address or a dozen, and keeps
// its place for more than a second (a game shows its key within a fraction
// of that, and a place with a key never goes; here it shows none); to the
// end of the run when the flood's addresses hold more places than it does.
TEST(GameServer, AMemberGetsAndKeepsAPlaceThroughASustainedFlood)
{
    struct Case
    {
        int addresses;
        int perSecond;
        bool keptToTheEnd;
    };
    for (const Case flood : {Case{1, 48, true}, Case{1, 500, true}, Case{3, 500, true}, Case{12, 48, false}})
    {
        OnASteppedServer(
            [flood](gameserver::GameServer& server)
            {
                const uint64_t start = 1000000;
                constexpr uint64_t kMemberFromMs = 5000;
                constexpr uint64_t kRunMs = 14000;
                std::vector<int> sent(size_t(flood.addresses), 0);
                int32_t member = -1;
                uint64_t nextAsk = start + kMemberFromMs;
                uint64_t gotAt = 0;
                uint64_t lostAt = 0;
                for (uint64_t now = start; now <= start + kRunMs; now += 10)
                {
                    // The flood first (each address at its own phase): a place
                    // that came free is the flood's if it asks first.
                    for (int a = 0; a < flood.addresses; ++a)
                    {
                        const uint64_t owed =
                            (now - start + uint64_t(a) * 37 % 1000) * uint64_t(flood.perSecond) / 1000;
                        for (; uint64_t(sent[size_t(a)]) < owed; ++sent[size_t(a)])
                            server.GenerateNewMemberIdFor(Sender(uint32_t(0x100 + a)),
                                                          (uint64_t(a) << 32) + uint64_t(sent[size_t(a)]));
                    }
                    if (member < 0 && now >= nextAsk)
                    {
                        member = server.GenerateNewMemberIdFor(Sender(1), 0xa11ce);
                        gotAt = now;
                        nextAsk += 63;
                    }
                    if (member > 0 && lostAt == 0 &&
                        (server.GetRoomMask() & server.GetMemberMask(member)) == 0)
                        lostAt = now;
                    server.Step(now);
                }
                std::ostringstream failures;
                const std::string what = std::to_string(flood.addresses) + " address(es) at " +
                                         std::to_string(flood.perSecond) + "/s: ";
                if (member < 0)
                    failures << what << "the member got no id; ";
                else if (gotAt - start - kMemberFromMs > 1000)
                    failures << what << "the member got its id after " << (gotAt - start - kMemberFromMs)
                             << " ms; ";
                if (lostAt != 0 && (flood.keptToTheEnd || lostAt - gotAt <= 1000))
                    failures << what << "the member lost its place " << (lostAt - gotAt)
                             << " ms after it got it; ";
                return failures.str();
            });
    }
}

// Two members asking for places (each from a port of its own, a request
// every 63 ms, a game's pace) from the address the lobby saw them come
// from, 1 s into a sustained flood of requests with a new key each, on the
// clock the server is stepped with (10 ms frames): from up to 256
// strangers' addresses at up to 1,000 requests a second in all, both have
// their ids within 2 s; from the members' own address, at 200 or 1,000 a
// second, from one port or a fresh port each, each key once or twice (as a
// game asks), within 5 s. Members whose games reach the server from
// another address than the lobby saw (a carrier's pooled addresses) ask
// among the strangers: through the strangers' floods, each key once or
// twice, they too have their ids within 2 s; behind strangers' keys that
// ask again as games do, from before them, they wait their turn (bounded
// here by what the README gives). Keys that asked once shortly before the
// members and ask again later, one at a time (each until it is answered;
// the places are all taken when the members come), hold their places in
// the line no longer than they keep asking: the members (games asking
// every 63 ms, which keep theirs) have their ids within 3 s, once the
// places the keys first took may give way. Each keeps its
// place at least a second (it shows no key here; a game shows its key
// within a fraction of that).
TEST(GameServer, MembersGetTheirIdsThroughAFloodFromManyAddressesOrTheirOwn)
{
    struct Case
    {
        int addresses; // 0: the members' own address
        int perSecond; // in all
        bool freshPorts;
        // The flood asks with each key this often, one after the other; 0:
        // its keys ask again and again, every 63 ms each, as games do (from
        // the start, so before the members), while they hold no place.
        uint64_t asksPerKey;
        uint64_t withinMs;
        // The members ask from an address the lobby did not see them at.
        bool elsewhere = false;
        // Instead: this many keys, each asked once this long before the
        // members' first request, then asked again one at a time at the
        // rate, each key until it is answered, from a fresh port each time.
        uint64_t earlyKeys = 0;
        uint64_t earlyBeforeMs = 0;
    };
    constexpr uint32_t kMembersHost = 0x7f0001; // 10.127.0.1
    constexpr uint32_t kElsewhereHost = 0x090001; // 10.9.0.1
    for (const Case flood : {Case{256, 1000, false, 1, 2000},
                             Case{64, 400, false, 1, 2000},
                             Case{32, 48, false, 1, 2000},
                             Case{0, 200, false, 1, 5000},
                             Case{0, 1000, false, 1, 5000},
                             Case{0, 200, true, 1, 5000},
                             Case{0, 1000, true, 1, 5000},
                             Case{0, 200, true, 2, 5000},
                             Case{0, 1000, true, 2, 5000},
                             Case{0, 1000, false, 2, 5000},
                             Case{0, 200, true, 0, 5000},
                             Case{256, 1000, false, 1, 2000, true},
                             Case{64, 400, false, 1, 2000, true},
                             Case{32, 48, false, 1, 2000, true},
                             Case{256, 1000, false, 2, 2000, true},
                             Case{32, 400, false, 2, 2000, true},
                             Case{12, 200, false, 0, 2500, true},
                             Case{0, 50, true, 1, 3000, false, 100, 150},
                             Case{0, 13, true, 1, 3000, false, 1000, 500},
                             Case{4, 50, true, 1, 3000, true, 100, 250},
                             Case{32, 50, true, 1, 3000, true, 100, 250}})
    {
        OnASteppedServer(
            [flood](gameserver::GameServer& server)
            {
                const uint64_t start = 1000000;
                constexpr uint64_t kMembersFromMs = 1000;
                constexpr uint64_t kRunMs = 8000;
                const std::string what =
                    (flood.earlyKeys > 0 ? std::to_string(flood.earlyKeys) + " keys asked early, " : "") +
                    FloodName(flood.elsewhere, flood.addresses, flood.freshPorts, flood.perSecond,
                              flood.asksPerKey);
                uint64_t sent = 0;
                // Keys asking as games do: as many as ask every 63 ms at the rate.
                const uint64_t games = flood.asksPerKey == 0 ? uint64_t(flood.perSecond) * 63 / 1000 : 0;
                std::map<uint64_t, int32_t> holding;
                std::array<int32_t, 2> id{-1, -1};
                std::array<uint64_t, 2> nextAsk{start + kMembersFromMs, start + kMembersFromMs + 31};
                std::array<uint64_t, 2> gotAt{0, 0};
                std::array<uint64_t, 2> lostAt{0, 0};
                const auto ask = [&](uint64_t which, uint64_t key, uint16_t port)
                {
                    return server.GenerateNewMemberIdFor(
                        flood.addresses > 0
                            ? SenderOnPort(uint32_t(0x100 + which % uint64_t(flood.addresses)), port)
                            : SenderOnPort(kMembersHost, flood.freshPorts ? port : uint16_t(7777)),
                        key);
                };
                const uint64_t earlyAt = start + kMembersFromMs - flood.earlyBeforeMs;
                uint64_t nextEarly = 0;
                for (uint64_t now = start; now <= start + kRunMs; now += 10)
                {
                    // Early keys: each once at earlyAt, then again at the rate,
                    // one key until it is answered, then the next.
                    for (uint64_t which = 0; now == earlyAt && which < flood.earlyKeys; ++which)
                        ask(which, 0xea4c00000000 + which, uint16_t(20000 + sent++ % 40000));
                    for (const uint64_t owed =
                             now > earlyAt ? (now - earlyAt) * uint64_t(flood.perSecond) / 1000 : 0;
                         owed > 0 && nextEarly < flood.earlyKeys && sent < flood.earlyKeys + owed; ++sent)
                        nextEarly +=
                            ask(nextEarly, 0xea4c00000000 + nextEarly, uint16_t(20000 + sent % 40000)) > 0;
                    // The flood first: a place that came free is the flood's if
                    // it asks first.
                    for (const uint64_t owed = (now - start) * uint64_t(flood.perSecond) / 1000;
                         flood.earlyKeys == 0 && sent < owed; ++sent)
                    {
                        const uint64_t which = games > 0 ? sent % games : sent / flood.asksPerKey;
                        const uint64_t key = 0xf100d00000000 + which;
                        // A key that holds a place asks no more: its connection
                        // takes its requests.
                        const auto holds = holding.find(key);
                        if (holds != holding.end() &&
                            (server.GetRoomMask() & server.GetMemberMask(holds->second)) != 0)
                            continue;
                        const int32_t got = ask(
                            which, key, flood.addresses > 0 ? uint16_t(5000) : uint16_t(20000 + key % 40000));
                        if (games > 0 && got > 0)
                            holding[key] = got;
                    }
                    for (size_t m = 0; m < id.size(); ++m)
                    {
                        if (id[m] < 0 && now >= nextAsk[m])
                        {
                            // A game asks with the connection key it chose each time.
                            id[m] = server.GenerateNewMemberIdFor(
                                SenderOnPort(flood.elsewhere ? kElsewhereHost : kMembersHost, uint16_t(4001 + m)),
                                0xa11ce00 + m);
                            gotAt[m] = now;
                            nextAsk[m] += 63;
                        }
                        if (id[m] > 0 && lostAt[m] == 0 && (server.GetRoomMask() & server.GetMemberMask(id[m])) == 0)
                            lostAt[m] = now;
                    }
                    server.Step(now);
                }
                std::ostringstream failures;
                for (size_t m = 0; m < id.size(); ++m)
                {
                    const uint64_t waited = gotAt[m] - start - kMembersFromMs;
                    if (id[m] < 0)
                        failures << what << "member " << m << " got no id in " << (kRunMs - kMembersFromMs)
                                 << " ms; ";
                    else if (waited > flood.withinMs)
                        failures << what << "member " << m << " got its id after " << waited << " ms; ";
                    if (id[m] > 0 && lostAt[m] != 0 && lostAt[m] - gotAt[m] < 1000)
                        failures << what << "member " << m << " lost its place " << (lostAt[m] - gotAt[m])
                                 << " ms after it got it; ";
                    if (id[m] > 0)
                        std::fprintf(stderr, "%smember %zu had its id %llu ms after its first request\n",
                                     what.c_str(), m, static_cast<unsigned long long>(waited));
                }
                if (id[0] > 0 && id[0] == id[1])
                    failures << what << "both members got id " << id[0] << "; ";
                return failures.str();
            },
            {"ann", "bob"}, kMembersHost);
    }
}

// A place that gives way goes to the key waiting longest for it, not back
// to the key that lost it: strangers' keys hold every place of theirs and
// ask again every frame, through netlib's handshake as they arrive (from
// loopback addresses where nobody answers) while datagrams reach the
// server's port; a member's game behind a stranger's address waits for a
// place. Once the places are old enough to
// give way, the member has one within half a second, though the key that
// lost each place asks again before its connection is gone.
TEST(GameServer, APlaceThatGivesWayGoesToTheKeyWaitingNotBackToTheOneThatLostIt)
{
    OnASteppedServer(
        [](gameserver::GameServer& server)
        {
            const uint64_t start = 1000000;
            // One member and the members' address given: the strangers hold
            // 15 - (1 + 4) places.
            constexpr int kStrangerPlaces = gameserver::GameServer::kMaxMembers - 5;
            const auto from = [](int host)
            {
                netlib::CNetworkId id;
                id.m_flags = netlib::CNetworkId::FLAG_UDP;
                id.m_udpPort = 9;
                const uint8_t address[4] = {127, 0, 3, uint8_t(host)};
                std::memcpy(id.m_udpAddress, address, sizeof address);
                return id;
            };
            const auto request = [](const netlib::CNetworkId& sender, uint64_t key)
            {
                const netlib::tConnectionControl control = RequestControl(key);
                uint8_t payload[netlib::tConnectionControl::kMaxSize];
                HandOn(uint8_t(netlib::PACKET_CONNECTION_CONTROL), sender, payload, control.Write(payload));
            };
            // Datagrams reach the server's port meanwhile, handed on by its
            // receiver thread.
            const DatagramsArriving datagrams(server.UdpPort());
            std::string failures;
            int32_t member = -1;
            uint64_t memberAt = 0;
            for (uint64_t now = start; now <= start + 4000 && member < 0; now += 10)
            {
                for (int k = 1; k <= kStrangerPlaces; ++k)
                    request(from(k), 0x57a9000u + uint64_t(k));
                if (now >= start + 500 && (now - start) % 60 == 0)
                {
                    member = server.GenerateNewMemberIdFor(from(200), 0xa11ce);
                    memberAt = now;
                }
                server.Step(now);
            }
            if (member < 0)
                failures += "the member had no place in 4 s; ";
            else if (memberAt > start + gameserver::GameServer::kKeepNewPlaceMs + 500)
                failures += "the member had its place " + std::to_string(memberAt - start) + " ms in; ";
            return failures;
        },
        {"ann"}, 0x7f0001);
}

namespace
{

// A connection request (what a game sends first, over every link) as one
// datagram: a sender without a member id yet and the key of its link.
std::vector<uint8_t> ConnectionRequest(uint64_t key)
{
    const netlib::tConnectionControl control = RequestControl(key);
    uint8_t payload[netlib::tConnectionControl::kMaxSize];
    uint8_t packet[64];
    const int32_t length = netlib::WriteTransportPacket(packet, uint8_t(netlib::PACKET_CONNECTION_CONTROL),
                                                        payload, control.Write(payload));
    return std::vector<uint8_t>(packet, packet + std::max(length, 0));
}

sockaddr_in Loopback(const char* address, uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address, &to.sin_addr);
    to.sin_port = htons(port);
    return to;
}

// A datagram socket bound to a loopback address of its own (127.0.0.2 ...),
// as a machine elsewhere has one; -1 when it cannot be had.
int SocketFrom(const char* address)
{
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in from = Loopback(address, 0);
    if (udp >= 0 && bind(udp, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
    {
        close(udp);
        return -1;
    }
    return udp;
}

// Strangers knocking on the server's datagram port from the addresses
// given, in turn: connection requests with a new key each, about perSecond
// of them in all, for at most seconds (and never more than perSecond *
// seconds), each address from one socket or (freshPorts) from a new socket,
// so a new port, for each key; each key asked with asksPerKey times, one
// request after the other (a game asks again with its key). With
// asksPerKey 0, keys that ask as games do: perSecond * 63 / 1000 of them,
// each from a socket of its own (the addresses in turn), asking every
// 63 ms for the whole time whatever the answer. In a child process (the
// members' games are forked from this one, which keeps no thread) until it
// is destroyed.
class Flood
{
public:
    Flood(const char* from, uint16_t port, int perSecond, int seconds)
        : Flood(std::vector<std::string>{from}, port, perSecond, seconds, false, 1)
    {
    }
    Flood(const std::vector<std::string>& from, uint16_t port, int perSecond, int seconds, bool freshPorts,
          int asksPerKey)
    {
        std::vector<int> sockets;
        for (const std::string& address : from)
        {
            sockets.push_back(SocketFrom(address.c_str()));
            if (sockets.back() < 0)
            {
                for (int udp : sockets)
                    if (udp >= 0)
                        close(udp);
                return;
            }
        }
        if (asksPerKey == 0)
        {
            // The games' own sockets, one a key.
            for (int udp : sockets)
                close(udp);
            sockets.clear();
            for (int k = 0; k < perSecond * 63 / 1000; ++k)
            {
                sockets.push_back(SocketFrom(from[size_t(k) % from.size()].c_str()));
                if (sockets.back() < 0)
                {
                    for (int udp : sockets)
                        if (udp >= 0)
                            close(udp);
                    return;
                }
            }
        }
        m_pid = fork();
        if (m_pid == 0 && asksPerKey == 0)
        {
            const sockaddr_in to = Loopback("127.0.0.1", port);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            // Each key at its own phase in the 63 ms, a round every 63 ms.
            for (int round = 0; std::chrono::steady_clock::now() < end && round < seconds * 1000 / 63 + 1; ++round)
            {
                const auto roundStart = std::chrono::steady_clock::now();
                for (size_t k = 0; k < sockets.size(); ++k)
                {
                    std::this_thread::sleep_until(roundStart + std::chrono::microseconds(63000 * k / sockets.size()));
                    const std::vector<uint8_t> request = ConnectionRequest(0x6a3e0000u + uint64_t(k));
                    sendto(sockets[k], request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to);
                }
                std::this_thread::sleep_until(roundStart + std::chrono::milliseconds(63));
            }
            _exit(0);
        }
        if (m_pid == 0)
        {
            const sockaddr_in to = Loopback("127.0.0.1", port);
            const auto begin = std::chrono::steady_clock::now();
            const auto end = begin + std::chrono::seconds(seconds);
            for (int sent = 0; sent < perSecond * seconds && std::chrono::steady_clock::now() < end;)
            {
                // Batches every 10 ms, as many as the rate owes by now.
                const auto owed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - begin)
                                      .count() *
                                  perSecond / 1000;
                for (; sent <= owed && sent < perSecond * seconds; sent += asksPerKey)
                {
                    const size_t which = size_t(sent / asksPerKey) % sockets.size();
                    const int udp = freshPorts ? SocketFrom(from[which].c_str()) : sockets[which];
                    const std::vector<uint8_t> request = ConnectionRequest(0x5eed0000u + uint64_t(sent));
                    for (int ask = 0; ask < asksPerKey; ++ask)
                        sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                               sizeof to);
                    if (freshPorts && udp >= 0)
                        close(udp);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            _exit(0);
        }
        for (int udp : sockets)
            close(udp);
    }
    ~Flood()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

} // namespace

// A stranger's flood of connection requests from one address, a new key
// each, keeps no member out: however fast it knocks, the members (on
// another address) get their ids and are let in while it goes on.
TEST(GameServer, AFloodOfRequestsFromOneAddressKeepsNoMemberOut)
{
    for (int perSecond : {48, 400})
    {
        ServerProcess server("ann,bob", 2);
        ASSERT_NE(server.Tcp(), 0);
        Flood flood("127.0.0.2", server.Udp(), perSecond, 15);
        ASSERT_TRUE(flood.Running());
        // Long enough for it to hold every place it may.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Client ann(ClientPlan{"ann", 3.0f, 0, true, false, 0, false, 1, 6}, server);
        Client bob(ClientPlan{"bob", -2.0f, 0, true, false, 0, false, 1, 6}, server);
        const std::vector<std::string> annSaw = ann.Report(), bobSaw = bob.Report();
        EXPECT_TRUE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob"))
            << perSecond << ": " << Joined(annSaw);
        EXPECT_TRUE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann"))
            << perSecond << ": " << Joined(bobSaw);
        EXPECT_FALSE(Has(annSaw, "DROPPED") || Has(bobSaw, "DROPPED")) << perSecond;
    }
}

// Two members whose lobby connections came from 127.0.0.1 (the game server
// is told so) join 1 s into a bounded flood of connection requests with a
// new key each: from 256 other loopback addresses at 1,000 a second in all,
// or from the members' own address at 1,000 a second, from one port or a
// fresh port each key, each key once or twice (as a game asks again). They
// get their ids and meet while it goes on. So do members whose games reach
// the server from 127.0.0.1 while the lobby saw them at 127.0.0.9 (they ask
// among the strangers), through the strangers' flood; and, on either
// address, members behind 12 keys that ask as games do (200 requests a
// second), from before them. (The figures: each member's time to its id,
// printed; the times it must keep on the server's own clock are the
// stepped test's.)
TEST(GameServer, MembersComeInThroughAFloodFromManyAddressesOrTheirOwn)
{
    struct Case
    {
        int addresses; // 0: the members' own
        bool freshPorts;
        int asksPerKey; // 0: keys asking as games do
        int perSecond;
        // The lobby saw the members at another address than they ask from.
        bool elsewhere;
    };
    for (const Case flood : {Case{256, false, 1, 1000, false}, Case{0, false, 1, 1000, false},
                             Case{0, true, 1, 1000, false}, Case{0, true, 2, 1000, false},
                             Case{256, false, 1, 1000, true}, Case{0, true, 0, 200, false},
                             Case{12, true, 0, 200, true}})
    {
        ServerProcess server("ann,bob", 2, 30, {}, flood.elsewhere ? "127.0.0.9" : "127.0.0.1");
        ASSERT_NE(server.Tcp(), 0);
        std::vector<std::string> from;
        for (int i = 0; i < flood.addresses; ++i)
            from.push_back("127.0.1." + std::to_string(i));
        if (from.empty())
            from.push_back("127.0.0.1");
        Flood knocking(from, server.Udp(), flood.perSecond, 10, flood.freshPorts, flood.asksPerKey);
        ASSERT_TRUE(knocking.Running());
        const std::string what =
            FloodName(flood.elsewhere, flood.addresses, flood.freshPorts, flood.perSecond, flood.asksPerKey);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Client ann(ClientPlan{"ann", 3.0f, 0, true, false, 0, false, 1, 8}, server);
        Client bob(ClientPlan{"bob", -2.0f, 0, true, false, 0, false, 1, 8}, server);
        const std::vector<std::string> annSaw = ann.Report(), bobSaw = bob.Report();
        EXPECT_TRUE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob")) << what << Joined(annSaw);
        EXPECT_TRUE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann")) << what << Joined(bobSaw);
        EXPECT_FALSE(Has(annSaw, "DROPPED") || Has(bobSaw, "DROPPED")) << what;
        std::fprintf(stderr, "%sann had her id after %s ms, bob his after %s ms\n", what.c_str(),
                     Value(annSaw, "ID_MS ").c_str(), Value(bobSaw, "ID_MS ").c_str());
    }
}

// Requests that take every slot and never go on (a connection request
// each, from sockets that answer nothing) keep no member out: a member's
// request makes the longest-waiting of them give its slot up, though none
// of them has reached its key time yet.
TEST(GameServer, RequestsThatTakeEverySlotKeepNoMemberOut)
{
    ServerProcess server("ann,bob", 2);
    ASSERT_NE(server.Tcp(), 0);
    const sockaddr_in to = Loopback("127.0.0.1", server.Udp());
    std::vector<int> sockets;
    for (int i = 0; i < gameserver::GameServer::kMaxMembers + 3; ++i)
    {
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(udp, 0);
        sockets.push_back(udp);
        const std::vector<uint8_t> request = ConnectionRequest(0x7e570000u + uint64_t(i));
        ASSERT_FALSE(request.empty());
        sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Client ann(ClientPlan{"ann", 3.0f, 0, true, false, 0, false, 1, 4}, server);
    Client bob(ClientPlan{"bob", -2.0f, 0, true, false, 0, false, 1, 4}, server);
    const std::vector<std::string> annSaw = ann.Report(), bobSaw = bob.Report();
    EXPECT_TRUE(Has(annSaw, "NAME " + Value(bobSaw, "ID ") + " bob")) << Joined(annSaw);
    EXPECT_TRUE(Has(bobSaw, "NAME " + Value(annSaw, "ID ") + " ann")) << Joined(bobSaw);
    for (int udp : sockets)
        close(udp);
}
