#include "game/net/NetworkManager.h"

#include "game/net/rooms/CMatching.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

void netCopyName(char (&to)[PlayerInfo::NAME_SIZE], const char* from)
{
    std::memset(to, 0, sizeof to);
    if (from == nullptr)
        return;
    const std::size_t n = strnlen(from, sizeof to - 1);
    std::memcpy(to, from, n);
}

} // namespace

std::string PlayerInfo::GetName() const
{
    return std::string(m_name, strnlen(m_name, sizeof m_name));
}

void PlayerInfo::SetName(const std::string& name)
{
    netCopyName(m_name, name.c_str());
}

bool NetworkManager::IsMultiplayer() const
{
    const netlib::COnline* online = netlib::GetOnline();
    return online != nullptr && online->IsOnlineGame();
}

PlayerInfo* NetworkManager::FindPlayer(int memberId) const
{
    const int index = FindPlayerIndex(memberId);
    return index >= 0 ? m_players[static_cast<std::size_t>(index)].get() : nullptr;
}

int NetworkManager::FindPlayerIndex(int memberId) const
{
    for (std::size_t i = 0; i < m_players.size(); ++i)
        if (m_players[i]->m_memberId == memberId)
            return static_cast<int>(i);
    return -1;
}

PlayerInfo* NetworkManager::GetPlayerInfo(int index) const
{
    if (index < 0)
        return nullptr;
    const auto at = static_cast<std::size_t>(index);
    if (at < m_players.size())
        return m_players[at].get();
    const std::size_t ai = at - m_players.size();
    return ai < m_aiPlayers.size() ? m_aiPlayers[ai].get() : nullptr;
}

PlayerInfo* NetworkManager::AddPlayer(int memberId)
{
    if (memberId < 1 || FindPlayer(memberId) != nullptr)
        return nullptr;
    auto record = std::make_unique<PlayerInfo>();
    record->m_memberId = memberId;
    record->m_aiDriver = m_aiDriver;
    m_players.push_back(std::move(record));
    return m_players.back().get();
}

PlayerInfo* NetworkManager::AddAIPlayer(int carId)
{
    auto record = std::make_unique<PlayerInfo>();
    record->m_memberId = static_cast<std::int32_t>(m_aiPlayers.size());
    record->m_carId = carId;
    record->m_loaded = true;
    record->m_gridSlot = static_cast<std::int32_t>(m_players.size() + m_aiPlayers.size());
    m_aiPlayers.push_back(std::move(record));
    return m_aiPlayers.back().get();
}

void NetworkManager::ClearPlayerInfo()
{
    m_players.clear();
    m_aiPlayers.clear();
}

void NetworkManager::InitRaceResult()
{
    m_finishedRacers = 0;
    m_completedRaces = 0;
    for (RaceResultRow& row : m_results)
        row = RaceResultRow{};
    const int local = netlib::GetRoomMatching()->GetMemberId();
    if (m_challengeRace)
    {
        const PlayerInfo* record = FindPlayer(local);
        netCopyName(m_results[0].m_name, record != nullptr ? record->m_name : nullptr);
        m_results[0].m_racerId = local;
        m_results[0].m_experience = m_mainCharacterXP;
        return;
    }
    const int humans = std::min(static_cast<int>(m_players.size()), RESULT_ROWS);
    for (int a = 0; a < humans; ++a)
    {
        const PlayerInfo& record = *m_players[static_cast<std::size_t>(a)];
        RaceResultRow& row = m_results[a];
        netCopyName(row.m_name, record.m_name);
        row.m_racerId = record.m_memberId;
        row.m_experience = record.m_memberId == local ? m_mainCharacterXP : record.m_experience;
    }
    for (int k = 0, a = humans; a < RESULT_ROWS && k < GetAIPlayerCount(); ++k, ++a)
    {
        RaceResultRow& row = m_results[a];
        if (m_formatAIRacerName != nullptr)
            netCopyName(row.m_name, m_formatAIRacerName(k + 1).c_str());
        row.m_racerId = -(GetPlayerCount() + k);
    }
}

bool NetworkManager::ReceiveCompleteRace(int time, int racerId, bool fromNetwork)
{
    std::string name;
    if (racerId < 0)
    {
        // 1 - racer - humans: the AI car's number from 1.
        const long long number = 1LL - racerId - GetPlayerCount();
        if (m_formatAIRacerName != nullptr && number > 0 && number <= RESULT_ROWS)
            name = m_formatAIRacerName(static_cast<int>(number));
    }
    else
    {
        PlayerInfo* record = FindPlayer(racerId);
        if (record == nullptr)
            return true;
        record->m_finished = true;
        name = record->GetName();
    }
    int i = -1;
    for (int r = 0; r < RESULT_ROWS && i < 0; ++r)
        if (m_results[r].m_racerId == racerId)
            i = r;
    if (i < 0)
        return true;
    if (m_results[i].m_time > 0)
        return false;
    int j = -1;
    for (int r = 0; r < RESULT_ROWS && j < 0; ++r)
        if (m_results[r].m_time <= 0 || m_results[r].m_time > time)
            j = r;
    if (j < 0)
        return false;
    if (i == j)
    {
        m_results[j].m_time = time;
    }
    else
    {
        // Row j's racer moves down to row i; the finisher takes row j.
        const RaceResultRow finisher = m_results[i];
        m_results[i] = m_results[j];
        netCopyName(m_results[j].m_name, name.c_str());
        m_results[j].m_time = time;
        m_results[j].m_racerId = finisher.m_racerId;
        m_results[j].m_experience = finisher.m_experience;
    }
    if (time > 0)
    {
        ++m_finishedRacers;
        if (m_results[j].m_racerId >= 0)
            ++m_completedRaces;
        const CMatching::MATCHING_PROVIDERS provider = CMatching::s_matchingProvider;
        if (provider != CMatching::MATCHING_PROVIDER_BLUETOOTH && m_completedRaces >= GetPlayerCount() && !m_challengeResult)
            noteMenuCall(std::string("ShowLobbyButton ") + (provider == CMatching::MATCHING_PROVIDER_ONLINE ? "0" : "1"));
    }
    if (fromNetwork)
        noteMenuCall("SetPlayersInfos 0");
    return true;
}

void NetworkManager::UpdateNetworkPlayerCar(int, RaceCar* player)
{
    ++m_playerCarUpdates;
    m_lastUpdatedPlayerCar = player;
}
