// The race results of a network race, the player's level, the added
// friends, and the rows the multiplayer menus list.
#include "game/net/NetworkManager.h"
#include "game/base/Utf8.h"
#include "game/net/NetHelpers.h"
#include "game/net/rooms/CMatchingQuenlo.h"
#include "online/KavrinLogin.h"

#include "game/base/Game.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

namespace
{


std::string rowName(const NetworkManager::RaceResultRow& row)
{
    return std::string(row.m_name, strnlen(row.m_name, sizeof row.m_name));
}

// The result screen's order, alike on every device whatever the order the
// finishes and leavings arrived in (a finish placed by exchange can land
// below a racer still on the road): the finished by time (equal times by
// racer id), then the racers still on the road, then those that left (the
// humans by member id, then the AI cars by number), then the empty rows.
int listGroup(const NetworkManager::RaceResultRow& row)
{
    // A racer's row can wait for its name (a record heard of after the
    // race's load); a row of nobody has neither.
    if (row.m_name[0] == 0 && row.m_racerId == -1)
        return 3;
    return row.m_time > 0 ? 0 : row.m_time < 0 ? 1 : 2;
}

bool listedBefore(const NetworkManager::RaceResultRow& a, const NetworkManager::RaceResultRow& b)
{
    const int group = listGroup(a);
    if (group != listGroup(b))
        return group < listGroup(b);
    if (group == 0)
        return NetworkManager::FinishedBefore(a.m_time, a.m_racerId, b.m_time, b.m_racerId);
    const bool human = a.m_racerId > 0;
    if (human != (b.m_racerId > 0))
        return human;
    // Member ids upwards; an AI car's racer id is minus its car index.
    return human ? a.m_racerId < b.m_racerId : a.m_racerId > b.m_racerId;
}

} // namespace

std::string NetworkManager::AIRacerName(int number)
{
    if (m_formatAIRacerName != nullptr)
        return m_formatAIRacerName(number);
    const std::string format = Link().Text(STR_AI_RACER_NAME);
    // The text is the string packs': only its one "%d" is filled.
    const std::size_t at = format.find("%d");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(number) + format.substr(at + 2);
}

void NetworkManager::InitRaceResult()
{
    // The last race's time, if it still waits, goes by its rows first.
    CheckBoardPost(true);
    m_finishedRacers = 0;
    m_completedRaces = 0;
    for (RaceResultRow& row : m_results)
        row = RaceResultRow{};
    const int local = LocalMemberId();
    if (m_challengeRace)
    {
        const PlayerInfo* record = FindPlayer(local);
        net_detail::CopyName(m_results[0].m_name, record != nullptr ? record->m_name : nullptr);
        m_results[0].m_racerId = local;
        m_results[0].m_experience = m_mainCharacterXP;
        return;
    }
    const int humans = std::min(static_cast<int>(m_players.size()), RESULT_ROWS);
    for (int a = 0; a < humans; ++a)
    {
        const PlayerInfo& record = *m_players[static_cast<std::size_t>(a)];
        RaceResultRow& row = m_results[a];
        net_detail::CopyName(row.m_name, record.m_name);
        row.m_racerId = record.m_memberId;
        row.m_experience = record.m_memberId == local ? m_mainCharacterXP : record.m_experience;
    }
    for (int k = 0, a = humans; a < RESULT_ROWS && k < GetAIPlayerCount(); ++k, ++a)
    {
        RaceResultRow& row = m_results[a];
        net_detail::CopyName(row.m_name, AIRacerName(k + 1).c_str());
        row.m_racerId = -(GetPlayerCount() + k);
    }
}

void NetworkManager::InitAcademyRace()
{
    m_challengeRace = true;
    // Raced alone, in no room: nobody hosts it.
    m_isHost = false;
    m_aiDriver = false;
    m_academyRaceEnded = false;
    m_academyResult = false;
    InitRaceResult();
    // The challenge has no room: the player may have no record of its own.
    if (m_results[0].m_name[0] == 0)
        net_detail::CopyName(m_results[0].m_name, LocalPlayerName().c_str());
}

void NetworkManager::EndAcademyRace(int ms)
{
    RaceResultRow& own = m_results[0];
    if (own.m_racerId == LocalMemberId() && own.m_time <= 0 && ms > 0)
    {
        own.m_time = ms;
        m_finishedRacers = 1;
        m_completedRaces = 1;
    }
    m_academyRaceEnded = true;
    m_academyResult = true;
}

bool NetworkManager::HasRaceTime(int racerId) const
{
    return RaceTime(racerId) > 0;
}

int NetworkManager::RaceTime(int racerId) const
{
    for (const RaceResultRow& row : m_results)
        if (row.m_racerId == racerId)
            return std::max(row.m_time, 0);
    return 0;
}

int NetworkManager::RacerOfCar(int car) const
{
    for (const auto& p : m_players)
        if (p->m_carIndex == car)
            return p->m_memberId;
    return -car;
}

bool NetworkManager::ReceiveCompleteRace(int time, int racerId, bool fromNetwork)
{
    std::string name;
    if (racerId < 0)
    {
        // 1 - racer - humans: the AI car's number from 1.
        const long long number = 1LL - racerId - GetPlayerCount();
        if (number > 0 && number <= RESULT_ROWS)
            name = AIRacerName(static_cast<int>(number));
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
    // An AI car keeps the number its row was given when the race loaded:
    // once a player has left, the human count that numbered it is smaller,
    // and counting again would rename the car (two rows could share a name).
    if (racerId < 0)
        name = rowName(m_results[i]);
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
        net_detail::CopyName(m_results[j].m_name, name.c_str());
        m_results[j].m_time = time;
        m_results[j].m_racerId = finisher.m_racerId;
        m_results[j].m_experience = finisher.m_experience;
    }
    if (time > 0)
    {
        ++m_finishedRacers;
        if (m_results[j].m_racerId >= 0)
            ++m_completedRaces;
        if (!IsBluetoothProvider() && m_completedRaces >= GetPlayerCount() && !m_challengeResult)
        {
            const bool online = IsOnlineProvider();
            noteMenuCall(std::string("ShowLobbyButton ") + (online ? "0" : "1"));
            Link().ResultCallback("ShowLobbyButton", {NetFlashValue::Bool(!online)});
        }
    }
    if (fromNetwork)
    {
        noteMenuCall("SetPlayersInfos 0");
        Link().ResultCallback("SetPlayersInfos", {NetFlashValue::Bool(false)});
    }
    // A finished player stops driving the AI cars (its race clock has
    // stopped): they go to a player still racing, also when the finish is
    // this device's own. Once every player is in, the game of the one who
    // finished last keeps them (`CheckHostForAI`), and times those that
    // reach the line while its race still runs.
    if (time > 0 && racerId >= 0)
    {
        const PlayerInfo* finisher = FindPlayer(racerId);
        const bool driversFinish = finisher != nullptr && finisher->m_aiDriver;
        CheckHostForAI();
        // The first finish of a driver of the AI cars is one that drove them
        // on its own clock: the cars' clock read that finish time as this
        // message came. A later driver's finish time is its own chronometer,
        // not the cars' clock it drove them on: the lead learned here holds,
        // on the member that takes them then as on every other. (The sum
        // stays in 64 bits: the time is a peer's.)
        if (driversFinish && !m_aiClockKnown)
        {
            // This game's own finish: the cars raced on its own clock.
            if (racerId != LocalMemberId())
                m_aiClockAhead = static_cast<int>(std::clamp<long long>(
                    static_cast<long long>(time) - Link().PlayerRaceTime(), INT_MIN, INT_MAX));
            m_aiClockKnown = true;
        }
    }
    CheckBoardPost(false);
    return true;
}

void NetworkManager::RefreshResultRow(const PlayerInfo& record)
{
    if (record.m_name[0] == 0)
        return;
    for (RaceResultRow& row : m_results)
        if (row.m_racerId == record.m_memberId && record.m_memberId != LocalMemberId())
        {
            net_detail::CopyName(row.m_name, record.m_name);
            row.m_experience = record.m_experience;
        }
}

void NetworkManager::SortResults()
{
    const auto before = listedBefore;
    int last = RESULT_ROWS - 2;
    for (bool swapped = true; swapped && last >= 0; --last)
    {
        swapped = false;
        for (int j = 0; j <= last; ++j)
        {
            if (before(m_results[j + 1], m_results[j]))
            {
                std::swap(m_results[j], m_results[j + 1]);
                swapped = true;
            }
        }
    }
}

void NetworkManager::PostRaceTimeIfWon(int trackIndex, int ms)
{
    m_boardPost = BoardPost{};
    if (trackIndex < 0 || ms <= 0)
        return;
    m_boardPost.pending = true;
    m_boardPost.trackIndex = trackIndex;
    m_boardPost.ms = ms;
    m_boardPost.racerId = LocalMemberId();
    CheckBoardPost(false);
}

void NetworkManager::CheckBoardPost(bool raceOver, int peerMs)
{
    if (!m_boardPost.pending)
        return;
    bool allIn = true;
    bool humansIn = true;
    const RaceResultRow* first = nullptr;
    for (const RaceResultRow& row : m_results)
    {
        if (row.m_name[0] == 0)
            continue;
        if (row.m_time < 0)
        {
            allIn = false;
            humansIn = humansIn && row.m_racerId < 0;
        }
        if (first == nullptr || listedBefore(row, *first))
            first = &row;
    }
    if (!allIn && !raceOver)
    {
        if (!humansIn)
            return;
        // Every human is in: what may still come is a finish on its way.
        if (m_boardPost.settleMs < 0)
            m_boardPost.settleMs = BOARD_SETTLE_MS;
        m_boardPost.settleMs -= std::max(peerMs, 0);
        if (m_boardPost.settleMs > 0)
            return;
    }
    const BoardPost post = m_boardPost;
    m_boardPost = BoardPost{};
    const bool won = first != nullptr && first->m_racerId == post.racerId && first->m_time > 0;
    noteMenuCall(std::string("BoardPost ") + (won ? std::to_string(post.ms) : "none"));
    if (won)
        Link().PostRaceTime(post.trackIndex, post.ms);
}

void NetworkManager::SetMainCharacterXP(int xp)
{
    m_mainCharacterXP = xp;
    // Online the signed-in page's name goes with the rank: a page shown
    // afresh (the menus' movie after a race) has none of its own.
    const KavrinLogin* login = IsOnlineProvider() ? CMatchingQuenlo::GetKavrinLogin() : nullptr;
    MenuCallback("set_lvl_after_login", {NetFlashValue::Number(xp > 0 ? Link().RankForXP(xp) : 0),
                                         NetFlashValue::Text(login != nullptr ? login->GetUn() : "")});
}

std::vector<std::vector<NetFlashValue>> NetworkManager::RoomListRows(int first)
{
    UpdateRoomList();
    std::vector<std::vector<NetFlashValue>> rows;
    const std::size_t from = static_cast<std::size_t>(std::max(first, 0));
    for (std::size_t i = from; i < m_rooms.size() && i < from + 5; ++i)
    {
        const tRoomInfo& room = m_rooms[i];
        std::string host;
        if (IsOnlineProvider())
        {
            // The room's data is its creator's to write and may name anyone:
            // an online row shows the name the lobby knows its master by.
            host = room.masterName.c_str();
        }
        else
        {
            std::uint8_t bytes[PlayerInfo::NAME_SIZE] = {};
            room.attributes.GetAttributeBin(ROOM_ATTRIBUTE_BIN_3, bytes, IsBluetoothProvider() ? 10 : 16);
            host.assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), 12));
        }
        if (host.size() > 9)
            host = Utf8Prefix(host, 8) + "...";
        rows.push_back({NetFlashValue::Text(host), NetFlashValue::Number(1),
                        NetFlashValue::Number(room.attributes.GetAttributeInt(ROOM_ATTRIBUTE_INT_1)),
                        NetFlashValue::Number(room.memberCount), NetFlashValue::Bool(false),
                        NetFlashValue::Number(static_cast<double>(i))});
    }
    return rows;
}

std::vector<std::vector<NetFlashValue>> NetworkManager::ResultRows()
{
    SortResults();
    std::vector<std::vector<NetFlashValue>> rows;
    const int local = LocalMemberId();
    for (int r = 0; r < RESULT_ROWS; ++r)
    {
        const RaceResultRow& row = m_results[r];
        if (row.m_name[0] == 0)
            continue;
        std::string time;
        if (row.m_time == 0)
            time = Link().Text(0x40050);
        else if (row.m_time < 0)
            time = Link().Text(0x4004f);
        else
        {
            char text[Game::TIME_TEXT_SIZE] = {};
            time = Game::FormatPrecisionTimeNotFake(static_cast<unsigned>(row.m_time), text);
        }
        rows.push_back({NetFlashValue::Number(r + 1), NetFlashValue::Text(rowName(row)), NetFlashValue::Text(time),
                        NetFlashValue::Number(row.m_experience > 0 ? Link().RankForXP(row.m_experience) : 0),
                        NetFlashValue::Bool(false), NetFlashValue::Bool(row.m_racerId == local)});
    }
    return rows;
}
