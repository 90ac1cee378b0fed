// Car-state replication: each device refreshes the structures of the cars
// it drives at fixed intervals; packet slot 3 carries them as deltas, and
// the network game's server relays the humans' structures to every member.
#include "game/net/NetworkManager.h"
#include "game/net/NetHelpers.h"

#include "netlib/COnline.h"
#include "netlib/IRoomMatching.h"
#include "netlib/CPacketManager.h"
#include "netlib/CSyncPointManager.h"
#include "netlib/NetBitStream.h"

#include <cmath>

namespace
{

constexpr int STATE_INTERVAL_MS = 300;
constexpr int INPUT_INTERVAL_MS = 100;
// What the physics can produce: no car leaves a track this far from its
// origin, nor drives, turns or steers faster.
constexpr float MAX_POSITION = 1.0e5f;
constexpr float MAX_SPEED = 500.0f;
constexpr float MAX_ANGLE = 1.0e4f;
constexpr float MAX_CONTROL = 1.0e4f;


bool raceMenu(int menu, bool pages)
{
    return pages ? menu >= NetworkManager::MENU_RACE && menu <= NetworkManager::MENU_RACE_LAST
                 : menu == NetworkManager::MENU_RACE;
}

// A received value: finite and within what a car can do, else the previous.
void clampMember(netlib::NetStructFloat& member, float limit)
{
    const float v = member.GetValue();
    if (!std::isfinite(v))
        member.SetValue(0.0f);
    else if (v > limit)
        member.SetValue(limit);
    else if (v < -limit)
        member.SetValue(-limit);
}

void sanitize(NetCarStruct& s)
{
    for (netlib::NetStructFloat* m : {&s.m_posX, &s.m_posY, &s.m_posZ})
        clampMember(*m, MAX_POSITION);
    for (netlib::NetStructFloat* m : {&s.m_velX, &s.m_velY, &s.m_velZ})
        clampMember(*m, MAX_SPEED);
    for (netlib::NetStructFloat* m : {&s.m_yaw, &s.m_yawRate})
        clampMember(*m, MAX_ANGLE);
    for (netlib::NetStructFloat* m :
         {&s.m_sensorX, &s.m_sensorY, &s.m_sensorZ, &s.m_gyroAngle, &s.m_gyroSteering, &s.m_wheelSteering})
        clampMember(*m, MAX_CONTROL);
}

} // namespace

void NetworkManager::RegisterDataStream()
{
    if (!netlib::CPacketManager::IsPacketSlotUsed(CAR_SLOT))
        netlib::CPacketManager::RegisterPacketSlot(CAR_SLOT, sWritePacketData, sReadPacketData,
                                                   sProcessAcknowledgedPacket, sProcessLostPacket);
    if (netlib::CSyncPointManager* sync = netlib::GetSyncPointMgr())
        sync->RegisterDataStream(SYNC_SLOT);
}

void NetworkManager::UnregisterDataStream()
{
    if (netlib::CPacketManager::IsPacketSlotUsed(CAR_SLOT))
        netlib::CPacketManager::UnregisterPacketSlot(CAR_SLOT);
    if (netlib::CSyncPointManager* sync = netlib::GetSyncPointMgr())
        sync->UnregisterDataStream();
}

void NetworkManager::UpdateNetworkPlayerCar(int frameMs, RaceCar* player)
{
    ++m_playerCarUpdates;
    m_lastUpdatedPlayerCar = player;
    NetGameLink& link = Link();
    if (!IsMultiplayer() || link.CurrentMenu() != MENU_RACE)
        return;
    PlayerInfo* local = FindPlayer(LocalMemberId());
    const int car = local != nullptr ? local->m_carIndex : -1;
    const bool carExists = player != nullptr && car >= 0 && link.CarExists(car);
    m_ownStateTimer -= frameMs;
    if (m_ownStateTimer < 0)
    {
        m_ownStateTimer = STATE_INTERVAL_MS;
        if (carExists)
            link.BuildCarState(car, *local->m_carState);
    }
    // A button change goes out in the frame it happens.
    const std::uint32_t buttons = link.GamePadActions();
    m_ownInputTimer -= frameMs;
    if (m_ownInputTimer < 0 || buttons != m_oldButtons)
    {
        m_oldButtons = buttons;
        m_ownInputTimer = INPUT_INTERVAL_MS;
        if (carExists)
            link.BuildCarInput(car, *local->m_carState);
    }
    if (!m_aiDriver || !m_aiEnabled)
        return;
    for (int i = 0; i < GetAIPlayerCount() && i < MAX_AI; ++i)
    {
        PlayerInfo* ai = GetPlayerInfo(GetPlayerCount() + i);
        if (ai == nullptr || ai->m_carIndex < 0 || !link.CarExists(ai->m_carIndex))
            continue;
        m_aiStateTimer[i] -= frameMs;
        if (m_aiStateTimer[i] < 0)
        {
            m_aiStateTimer[i] = STATE_INTERVAL_MS;
            link.BuildCarState(ai->m_carIndex, *ai->m_carState);
        }
        m_aiInputTimer[i] -= frameMs;
        if (m_aiInputTimer[i] < 0)
        {
            m_aiInputTimer[i] = INPUT_INTERVAL_MS;
            link.BuildCarInput(ai->m_carIndex, *ai->m_carState);
        }
    }
}

void NetworkManager::SetCarsControls()
{
    const int local = LocalMemberId();
    for (const auto& p : m_players)
        if (p->m_memberId != local && p->m_carIndex >= 0 && Link().CarExists(p->m_carIndex))
            Link().ApplyCarSetup(p->m_carIndex, p->m_carSettings, p->m_tuning);
}

bool NetworkManager::sWritePacketData(std::int32_t destination, std::uint32_t sequence, netlib::NetBitStream& stream)
{
    return GetInstance()->WritePacketData(destination, sequence, stream);
}

void NetworkManager::sReadPacketData(std::int32_t sender, std::uint32_t sequence, netlib::NetBitStream& stream)
{
    GetInstance()->ReadPacketData(sender, sequence, stream);
}

bool NetworkManager::WritePacketData(std::int32_t destination, std::uint32_t sequence, netlib::NetBitStream& stream)
{
    if (!raceMenu(Link().CurrentMenu(), true))
        return false;
    const auto seq = static_cast<std::int32_t>(sequence);
    if (net_detail::IsServer())
    {
        int others = 0;
        for (const auto& p : m_players)
            if (p->m_memberId != destination)
                ++others;
        stream.WriteByte(static_cast<std::uint32_t>(others), 8);
        for (const auto& p : m_players)
        {
            if (p->m_memberId == destination)
                continue;
            stream.WriteByte(static_cast<std::uint32_t>(p->m_memberId) & 0xFF, 8);
            p->m_carState->Serialize(stream, destination, seq);
        }
    }
    else
    {
        // The local player's structure; a device without its record (yet)
        // writes an empty structure so the reader stays in step.
        PlayerInfo* local = FindPlayer(LocalMemberId());
        if (local != nullptr)
            local->m_carState->Serialize(stream, destination, seq);
        else
            NetCarStruct().Serialize(stream, destination, seq);
    }
    if (m_aiDriver && !m_aiPlayers.empty())
    {
        stream.WriteByte(static_cast<std::uint32_t>(m_aiPlayers.size()), 8);
        for (const auto& ai : m_aiPlayers)
            ai->m_carState->Serialize(stream, destination, seq);
    }
    else
    {
        stream.WriteByte(0, 8);
    }
    return true;
}

void NetworkManager::ApplyCarStruct(PlayerInfo& record)
{
    sanitize(*record.m_carState);
    if (record.m_carIndex >= 0 && Link().CarExists(record.m_carIndex))
        Link().ApplyCarStruct(record.m_carIndex, *record.m_carState);
}

void NetworkManager::ReadPacketData(std::int32_t sender, std::uint32_t, netlib::NetBitStream& stream)
{
    const auto loadInto = [&](PlayerInfo* record) {
        if (record != nullptr)
        {
            record->m_carState->Load(stream, sender, 0);
            ApplyCarStruct(*record);
        }
        else
        {
            NetCarStruct discarded;
            discarded.Load(stream, sender, 0);
        }
    };
    netlib::IRoomMatching* room = netlib::GetRoomMatching();
    const bool fromServer = room != nullptr && sender == room->GetServerMemberId() && sender != room->GetMemberId();
    if (net_detail::IsServer())
    {
        loadInto(FindPlayer(sender));
    }
    else if (!fromServer)
    {
        // Another guest's own car, as a guest writes it: the members' cars
        // are the server's to relay, so what a guest says here moves
        // nothing (it is read past to reach its AI cars).
        loadInto(nullptr);
    }
    else
    {
        const std::uint32_t count = stream.ReadByte(8);
        for (std::uint32_t i = 0; i < count && stream.GetError() == 0; ++i)
        {
            const int member = static_cast<int>(stream.ReadByte(8));
            // A member's car only as the server relays it, never the
            // receiver's own.
            PlayerInfo* record = member != LocalMemberId() ? FindPlayer(member) : nullptr;
            loadInto(record);
        }
    }
    if (stream.GetError() != 0)
        return;
    const std::uint32_t aiCount = stream.ReadByte(8);
    // AI cars come only from the device that drives them, or online from
    // the game server that relays them (no member's device serves there).
    const PlayerInfo* from = FindPlayer(sender);
    const bool fromRelay = IsOnlineProvider() && room != nullptr && !room->IsServer() &&
                           sender == room->GetServerMemberId() && sender != room->GetMemberId();
    const bool fromDriver = ((from != nullptr && from->m_aiDriver) || fromRelay) && !m_aiDriver;
    for (std::uint32_t i = 0; i < aiCount && stream.GetError() == 0; ++i)
    {
        PlayerInfo* ai = fromDriver && i < m_aiPlayers.size() ? m_aiPlayers[i].get() : nullptr;
        loadInto(ai);
    }
    // Data of a peer during the race keeps the silence watchdog quiet.
    if (stream.GetError() == 0 && Link().CurrentMenu() == MENU_RACE)
        m_lastPeerDataTime = PeerDataStamp();
}
