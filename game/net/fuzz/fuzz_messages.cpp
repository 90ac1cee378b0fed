// What other players send a game in a room: the bytes are a list of
// packets, each the messaging slot (the 16 game messages in the network
// library's wire format) or the car-state slot, from one of the room's
// members or a stranger, with the manager's frames between them. The first
// byte says whether this device serves the room, races, and which state the
// manager is in. Whatever arrives, the manager must stay within its records
// and the race's bounds.
#include "game/base/GameClock.h"
#include "game/net/GameMessages.h"
#include "game/net/NetGameLink.h"
#include "game/net/NetworkManager.h"
#include "netlib/CMessaging.h"
#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"
#include "netlib/NetBitStream.h"

#include <cstddef>
#include <cstdint>

namespace
{

class FuzzGame : public NetGameLink
{
public:
    void MenuCallback(const char*, const std::vector<NetFlashValue>&) override {}
    bool ResultCallback(const char*, const std::vector<NetFlashValue>&) override { return true; }
    std::string Text(int) override { return "text"; }
    int CurrentMenu() override { return inRace ? 24 : 8; }
    void LoadRaceMenu() override {}
    void EndTrackPreview() override {}
    bool InRace() override { return inRace; }
    bool CarExists(int car) override { return car >= 0 && car < 6; }
    int RaceLapCount() override { return 3; }
    LocalPlayer GetLocalPlayer() override
    {
        LocalPlayer player;
        player.name = "Local";
        player.carId = 1;
        return player;
    }
    int CarClass(int carId) override { return carId / 10; }
    std::vector<int> CarsOfClasses(int, int) override { return {1, 2, 11}; }
    bool inRace = false;
};

class FuzzRoom : public netlib::IRoomMatching
{
public:
    int32_t GetMemberId() override { return local; }
    int32_t GetServerMemberId() override { return 1; }
    bool IsServer() override { return local == 1; }
    uint32_t GetRoomMask() override
    {
        return GetMemberMask(1) | GetMemberMask(17) | GetMemberMask(33);
    }
    int local = 1;
};

struct Setup
{
    Setup()
    {
        netlib::SetRoomMatching(&room);
        RegisterGameMessages();
        netlib::CMessaging::Initialize();
        GameClock::SetSource([this] { return now; });
        // The waits for peers on the same clock: a run replays the same.
        NetworkManager::SetPeerClock([this] { return now; });
    }
    FuzzRoom room;
    FuzzGame game;
    std::uint32_t now = 1000;
};

const int kSenders[] = {1, 17, 33, 49};
const int kStates[] = {NetworkManager::STATE_IN_ROOM, NetworkManager::STATE_IDLE,
                       NetworkManager::STATE_ONLINE_READY_CHECK, NetworkManager::STATE_JOINING};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size < 1 || size > 16384)
        return 0;
    NetworkManager& network = *NetworkManager::GetInstance();
    network = NetworkManager{};
    network.SetGameLink(&setup.game);
    netlib::CMessaging* messaging = netlib::CMessaging::GetInstance();
    messaging->ResetQueues(true);
    setup.room.local = (data[0] & 1) ? 1 : 17;
    setup.game.inRace = (data[0] & 2) != 0;
    network.m_state = kStates[(data[0] >> 2) & 3];
    for (int member : {1, 17, 33})
        network.AddPlayer(member, member == setup.room.local);

    std::uint32_t sequence = 0;
    std::size_t at = 1;
    while (at + 3 <= size)
    {
        const std::uint8_t kind = data[at];
        const int sender = kSenders[(kind >> 2) & 3];
        std::size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        netlib::NetBitStream stream(static_cast<std::uint32_t>(length) + 1);
        stream.SetBuffer(data + at, static_cast<std::uint32_t>(length));
        at += length;
        switch (kind & 3)
        {
        case 0:
            // A client hears only the server; the server hears everybody.
            messaging->ReadPacketData(setup.room.local == 1 ? sender : 1, ++sequence, stream);
            break;
        case 1:
            network.ReadPacketData(setup.room.local == 1 ? sender : (kind & 16) ? 1 : sender, ++sequence, stream);
            break;
        default:
            setup.now += 16u * (1 + (kind >> 4));
            network.Update(16);
            break;
        }
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        setup.now += 16;
        network.Update(16);
    }
    messaging->ResetQueues(true);
    network = NetworkManager{};
    return 0;
}
