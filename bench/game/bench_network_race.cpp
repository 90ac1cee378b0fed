// The multiplayer manager during a race, frame by frame at 60 frames a
// second of game time.
//
// BM_CarStateWire: the cars' replicated states as netlib puts them on the
// wire. The manager's own timers (state every 300 ms, input every 100 ms or
// at a button change) refresh the structures from cars that drive round a
// circle; the packet manager builds its packets (slot 3 with the deltas,
// slot 4 with the sync points, and the packet header) and a counting link
// adds up the bytes it hands the transport. Arg 0: a guest sending its car
// to the server; arg 3: the host sending its car and three AI cars to a
// guest. The same refreshes, each sent as a plain binary struct (member id,
// the 15 words) the moment it is made, are counted alongside: counters
// "wire B/s/car", "plain B/s/car" and their "ratio".
//
// BM_ManagerIdleFrame: NetworkManager::Update with the connection up (the
// local-network provider started, messaging and players running, two players
// in the room) and nothing arriving.
#include "game/net/GameMessages.h"
#include "game/net/NetCarStruct.h"
#include "game/net/NetGameLink.h"
#include "game/net/NetworkManager.h"
#include "netlib/CMessaging.h"
#include "netlib/CNetPlayerManager.h"
#include "netlib/COnline.h"
#include "netlib/CPacketManager.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetBitStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

constexpr int kFrameMs = 16;
// One benchmark iteration: a second of race.
constexpr int kFramesPerIteration = 1000 / kFrameMs;

class BenchRoom : public netlib::IRoomMatching
{
public:
    int32_t GetMemberId() override { return local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return local == 1; }
    uint32_t GetRoomMask() override { return GetMemberMask(1) | GetMemberMask(17); }
    int32_t local = 1;
};

class BenchClock : public netlib::COnline
{
public:
    uint64_t GetAbsoluteTime() override { return m_now; }
    const char* GetPlayerName() override { return "BENCH"; }
    bool IsNetworkConnected() override { return true; }
    uint64_t m_now = 100000;
};

class CountingLink : public netlib::IPacketLink
{
public:
    bool IsConnected(int32_t) override { return true; }
    std::vector<int32_t> GetSendList() override { return {destination}; }
    bool Send(uint8_t, int32_t, const uint8_t*, int32_t length) override
    {
        bytes += uint64_t(length);
        ++packets;
        return true;
    }
    int32_t destination = 1;
    uint64_t bytes = 0;
    uint64_t packets = 0;
};

// The same car state and input as one plain struct.
struct PlainCarState
{
    int32_t member;
    float state[8];
    int32_t actions;
    float controls[6];
};
static_assert(sizeof(PlainCarState) == 64);

// Cars driving round circles of their own, in the race menu; every refresh
// of a structure also goes out as a plain struct.
class DrivingGame : public NetGameLink
{
public:
    int CurrentMenu() override { return NetworkManager::MENU_RACE; }
    bool InRace() override { return true; }
    bool CarExists(int car) override { return car >= 0 && car < cars; }
    void BuildCarState(int car, NetCarStruct& to) override
    {
        const float t = static_cast<float>(timeMs) * 0.001f;
        const float radius = 6000.0f + 150.0f * static_cast<float>(car);
        const float rate = 4000.0f / radius; // 40 m/s
        const float a = rate * t + static_cast<float>(car);
        to.m_posX.SetValue(radius * std::cos(a));
        to.m_posY.SetValue(12.0f);
        to.m_posZ.SetValue(radius * std::sin(a));
        to.m_velX.SetValue(-4000.0f * std::sin(a));
        to.m_velY.SetValue(0.0f);
        to.m_velZ.SetValue(4000.0f * std::cos(a));
        to.m_yaw.SetValue(a + 1.5707964f);
        to.m_yawRate.SetValue(rate);
        Plain(car, to);
    }
    void BuildCarInput(int car, NetCarStruct& to) override
    {
        const float t = static_cast<float>(timeMs) * 0.001f;
        to.m_actions.SetValue(Buttons());
        to.m_sensorX.SetValue(0.25f * std::sin(0.7f * t + static_cast<float>(car)));
        to.m_sensorY.SetValue(0.0f);
        to.m_sensorZ.SetValue(-1.0f);
        to.m_gyroAngle.SetValue(0.0f);
        to.m_gyroSteering.SetValue(0.1f * std::sin(0.3f * t));
        to.m_wheelSteering.SetValue(0.0f);
        Plain(car, to);
    }
    // Accelerating throughout; nitro held for a second every three.
    std::uint32_t Buttons() const { return 1u | ((timeMs / 1000) % 3 == 0 ? 4u : 0u); }
    std::uint32_t GamePadActions() override { return Buttons(); }

    void Plain(int car, const NetCarStruct& s)
    {
        PlainCarState plain{};
        plain.member = car;
        const float state[8] = {s.m_posX.GetValue(), s.m_posY.GetValue(), s.m_posZ.GetValue(),
                                s.m_velX.GetValue(), s.m_velY.GetValue(), s.m_velZ.GetValue(),
                                s.m_yaw.GetValue(),  s.m_yawRate.GetValue()};
        std::memcpy(plain.state, state, sizeof state);
        plain.actions = static_cast<int32_t>(s.m_actions.GetValue());
        const float controls[6] = {s.m_sensorX.GetValue(),    s.m_sensorY.GetValue(),
                                   s.m_sensorZ.GetValue(),    s.m_gyroAngle.GetValue(),
                                   s.m_gyroSteering.GetValue(), s.m_wheelSteering.GetValue()};
        std::memcpy(plain.controls, controls, sizeof controls);
        std::memcpy(datagram, &plain, sizeof plain);
        benchmark::DoNotOptimize(datagram);
        plainBytes += sizeof plain;
    }

    int cars = 0;
    std::uint32_t timeMs = 0;
    std::uint64_t plainBytes = 0;
    unsigned char datagram[sizeof(PlainCarState)] = {};
};

// A peer's first packet, empty: it tells this device which slots the peer
// reads (a racing peer registers slots 0, 1, 3 and 4), so that slot 3 goes
// to it at all.
void PeerAnnounces(int32_t peer, int32_t local)
{
    netlib::NetBitStream stream(netlib::CPacketManager::kStreamBytes);
    netlib::CPacketManager::tPacketMgrHeader header;
    header.sequence = 1;
    header.sender = uint32_t(peer);
    header.destination = uint32_t(local);
    header.slotBitMap = 0x1B;
    netlib::CPacketManager::WriteHeader(stream, header);
    for (int slot = 0; slot < netlib::PACKET_SLOT_COUNT; ++slot)
        stream.WriteBit(0);
    netlib::GetPacketManager()->PacketReceiverCallback(peer, stream.GetData(), int32_t(stream.GetSizeBytes()));
    netlib::GetPacketManager()->ReceivePackets();
}

void BM_CarStateWire(benchmark::State& state)
{
    const int aiCars = static_cast<int>(state.range(0));
    const bool host = aiCars > 0;
    BenchRoom room;
    room.local = host ? 1 : 17;
    netlib::SetRoomMatching(&room);
    auto* clock = new BenchClock();
    netlib::COnline::SetInstance(clock);
    clock->SetIsOnlineGame(true);
    CountingLink link;
    link.destination = host ? 17 : 1;
    netlib::CPacketManager::SetLink(&link);
    for (int32_t slot = 0; slot < netlib::PACKET_SLOT_COUNT; ++slot)
        netlib::CPacketManager::UnregisterPacketSlot(slot);
    netlib::CPacketManager::Initialize();
    NetworkManager& manager = *NetworkManager::GetInstance();
    manager = NetworkManager{};
    DrivingGame game;
    manager.SetGameLink(&game);
    NetworkManager::RegisterDataStream();

    // This device's car is car 0; the other human's is car 1 (the host
    // never sends a guest its own car), the AI cars follow.
    manager.AddPlayer(room.local)->m_carIndex = 0;
    manager.AddPlayer(host ? 17 : 1)->m_carIndex = 1;
    manager.m_aiDriver = host;
    manager.m_aiEnabled = host;
    for (int i = 0; i < aiCars; ++i)
        manager.AddAIPlayer(100 + i)->m_carIndex = 2 + i;
    game.cars = 2 + aiCars;
    const int sentCars = 1 + aiCars;
    PeerAnnounces(link.destination, room.local);

    // The manager only asks that the race has a player car; the cars
    // themselves are the link's.
    alignas(std::max_align_t) static unsigned char playerCar[64];
    auto* player = reinterpret_cast<RaceCar*>(playerCar);
    uint64_t frames = 0;
    for (auto _ : state)
    {
        for (int f = 0; f < kFramesPerIteration; ++f)
        {
            game.timeMs += kFrameMs;
            clock->m_now += kFrameMs;
            clock->ReceivePackets();
            manager.UpdateNetworkPlayerCar(kFrameMs, player);
            netlib::GetPacketManager()->SendPackets();
            ++frames;
        }
    }
    const double seconds = static_cast<double>(frames * kFrameMs) / 1000.0;
    const double wire = static_cast<double>(link.bytes) / seconds / sentCars;
    const double plain = static_cast<double>(game.plainBytes) / seconds / sentCars;
    state.counters["wire B/s/car"] = wire;
    state.counters["plain B/s/car"] = plain;
    state.counters["ratio"] = wire / plain;
    state.counters["packets/s"] = static_cast<double>(link.packets) / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(frames));

    NetworkManager::UnregisterDataStream();
    manager = NetworkManager{};
    netlib::CPacketManager::Terminate();
    netlib::CPacketManager::SetLink(nullptr);
    netlib::COnline::Destroy();
    netlib::SetRoomMatching(nullptr);
}
BENCHMARK(BM_CarStateWire)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_ManagerIdleFrame(benchmark::State& state)
{
    BenchRoom room;
    netlib::SetRoomMatching(&room);
    auto* clock = new BenchClock();
    netlib::COnline::SetInstance(clock);
    clock->SetIsOnlineGame(true);
    RegisterGameMessages();
    netlib::CMessaging::Initialize();
    netlib::CNetPlayerManager::Initialize(6);
    NetworkManager& manager = *NetworkManager::GetInstance();
    manager = NetworkManager{};
    DrivingGame game;
    manager.SetGameLink(&game);
    manager.AddPlayer(1);
    manager.AddPlayer(17);
    manager.m_state = NetworkManager::STATE_IN_ROOM;
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_LOCAL;
    for (auto _ : state)
    {
        clock->m_now += kFrameMs;
        manager.Update(kFrameMs);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    manager = NetworkManager{};
    CMatching::s_matchingProvider = CMatching::MATCHING_PROVIDER_DEFAULT;
    netlib::CNetPlayerManager::Terminate();
    netlib::CMessaging::Terminate();
    netlib::COnline::Destroy();
    netlib::SetRoomMatching(nullptr);
}
BENCHMARK(BM_ManagerIdleFrame)->Unit(benchmark::kNanosecond);

} // namespace
