// The race scene in a network race: the network roles read when the cars
// load, the player record of each car slot, and the cars' lap, nitro and
// finish messages to the room, and the cars' places by the finishes in,
// with the books of the player's place put right when a finish that
// arrives later moves it. Also what the AI asks of the player's lines.
#include "game/race/TrackSceneRace.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/car/RaceRanks.h"
#include "game/career/Money.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/TrophyManager.h"
#include "game/career/XPManager.h"
#include "game/race/ScriptManager.h"
#include "netlib/IRoomMatching.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"

void TrackSceneRace::ReadNetworkRoles()
{
    const NetworkManager* network = NetworkManager::GetInstance();
    m_online = network->IsMultiplayer();
    m_networkPlayerCount = m_online ? network->GetPlayerCount() : 0;
    m_networkHost = m_online && network->m_isHost;
    m_networkChallenge = m_online && network->m_challengeRace;
}

PlayerInfo* TrackSceneRace::NetworkSlotRecord(int slot) const
{
    const NetworkManager* network = NetworkManager::GetInstance();
    const int local = network->FindPlayerIndex(netlib::GetRoomMatching()->GetMemberId());
    if (local < 0 || slot < 0)
        return nullptr;
    // The local member's record is the player's (slot 0); the records before
    // it take slots 1 to P, the ones after it keep their index.
    const int index = slot == 0 ? local : (slot <= local ? slot - 1 : slot);
    return network->GetPlayerInfo(index);
}

int TrackSceneRace::NetworkRecordCar(const PlayerInfo& record)
{
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr)
        return -1;
    const int car = cars->GetCarIdxFromId(record.m_carId);
    return car >= 0 && car < cars->GetCarCount() ? car : -1;
}

bool TrackSceneRace::RunsAICars() const
{
    // Not the role read when the race loaded: the AI cars change hands when
    // their driver finishes or leaves.
    return m_online && NetworkManager::GetInstance()->m_aiDriver;
}

void TrackSceneRace::SendSetLap(int car, int lap)
{
    SendGameWordsMessage("MsgSetLap", car, lap);
}

void TrackSceneRace::SendSetNitroLevel(int level, int car)
{
    SendGameWordsMessage("MsgSetNitroLevel", level, car);
}

void TrackSceneRace::ReportAIRaceTime(int racerId, int time)
{
    SendGameWordsMessage("MsgTotalTime", racerId, time);
    NetworkManager::GetInstance()->ReceiveCompleteRace(time, racerId, false);
}

bool TrackSceneRace::HasAIRaceTime(int car) const
{
    return m_online && NetworkManager::GetInstance()->HasRaceTime(-car);
}

long long TrackSceneRace::FastestRaceTime() const
{
    return game_messages::FastestRaceTime(m_laps);
}

int TrackSceneRace::GetPlayerRaceTime() const
{
    const RaceCar* player = GetPlayerCar();
    return player != nullptr ? player->m_Chrono.GetElapsedRaceTime() : 0;
}

int TrackSceneRace::GetAIRaceTime() const
{
    // The player's race clock, which stops at the player's finish; the AI
    // cars race on after it (the game that drives them once every player is
    // in keeps timing them on its end page): from then the game time since
    // that stop runs on. A network race is paused only once its player is
    // alone in it, and then the AI cars' clock stands with the player's.
    long long clock = GetPlayerRaceTime();
    const RaceCar* player = GetPlayerCar();
    if (m_raceOver && player != nullptr && !player->m_Chrono.IsRunning())
        clock += static_cast<long long>(Chronometer::Now()) - player->m_Chrono.m_startClock -
                 player->m_Chrono.m_stopSpan;
    // The lead comes from a peer's finish time: summed in 64 bits, a time
    // past any race stops at the largest one.
    const long long ahead = m_online ? NetworkManager::GetInstance()->m_aiClockAhead : 0;
    return static_cast<int>(std::clamp<long long>(clock + ahead, 0, INT_MAX));
}

bool TrackSceneRace::PlayerDroveOnLine(int line) const
{
    const RaceCar* player = GetPlayerCar();
    return player != nullptr && line >= 0 && line < RaceCar::NAV_LINE_SLOTS && player->m_VisitedNavLines[line];
}

namespace
{

struct Ranked
{
    RaceCar* car;
    int time;
    int racer;
};

// The racers whose finish is in lead, as the results list them (by time,
// equal times by racer id).
bool finishedAhead(const Ranked& a, const Ranked& b)
{
    if ((a.time > 0) != (b.time > 0))
        return a.time > 0;
    return a.time > 0 && NetworkManager::FinishedBefore(a.time, a.racer, b.time, b.racer);
}

// The cars in their order, each with its racer and its finish time (0
// while none is in).
std::vector<Ranked> rankedByFinish(const std::vector<RaceCar*>& cars, const RaceCar* player, int laps,
                                   int playerTime)
{
    const NetworkManager* network = NetworkManager::GetInstance();
    std::vector<Ranked> ranked;
    ranked.reserve(cars.size());
    for (RaceCar* car : cars)
    {
        const int racer = network->RacerOfCar(car->m_carIndex);
        int time = network->RaceTime(racer);
        // The player's own finish reaches the results after this frame's
        // places are taken: past its last lap, its time is its clock's (an
        // AI car this game drives can cross in the same frame, on the same
        // time).
        if (time <= 0 && car == player && car->m_currentLap > laps)
            time = std::max(playerTime, 1);
        ranked.push_back({car, time, racer});
    }
    return ranked;
}

} // namespace

void TrackSceneRace::SortNetworkRanks()
{
    // A car another game drives has its finish only from that game's
    // message: its lap here stays short of the finish (a driver's lap past
    // the last is not taken for an AI car), and past the line it has a whole
    // lap left. The racers whose finish is in lead; the others follow by lap
    // and distance, but by the grid until "GO" has gone, in every game
    // alike: on the grid a row's cars stand as far from the line, and each
    // game's own car gets away at its own go while the others' stand until
    // their states come in, so each game would put its own player first.
    const int raceTime = GetPlayerRaceTime();
    const bool grid = raceTime < NETWORK_GRID_PLACES_MS;
    std::vector<Ranked> ranked = rankedByFinish(m_carsByRank, GetPlayerCar(), m_laps, raceTime);
    std::sort(ranked.begin(), ranked.end(), [grid](const Ranked& a, const Ranked& b) {
        if (a.time > 0 || b.time > 0)
            return finishedAhead(a, b);
        if (grid)
            return a.car->m_StartSlot < b.car->m_StartSlot;
        return RaceRanks::CompareRank(a.car, b.car);
    });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        m_carsByRank[i] = ranked[i].car;
}

void TrackSceneRace::SettleNetworkRanks()
{
    // The cars still driving (the player's own, and the AI cars this game
    // races on to the line out of sight) keep the order they stood in; only
    // a finish moves a car, among the finishes in.
    std::vector<Ranked> ranked = rankedByFinish(m_carsByRank, GetPlayerCar(), m_laps, GetPlayerRaceTime());
    std::stable_sort(ranked.begin(), ranked.end(), finishedAhead);
    for (std::size_t i = 0; i < ranked.size(); ++i)
    {
        m_carsByRank[i] = ranked[i].car;
        m_carsByRank[i]->SetRank(static_cast<int>(i) + 1);
    }
    if (const RaceCar* player = GetPlayerCar())
        RebookPlayerPlace(player->m_Rank);
}

void TrackSceneRace::SettleBookedPlace()
{
    if (ScriptManager::GetInstance()->m_placeBooks.place <= 0)
        return;
    // The results' order (NetworkManager::ResultRows): the finished by
    // time, equal times by racer id.
    const NetworkManager* network = NetworkManager::GetInstance();
    const int me = NetworkManager::LocalMemberId();
    const int mine = network->RaceTime(me);
    if (mine <= 0)
        return;
    int place = 1;
    for (const NetworkManager::RaceResultRow& row : network->m_results)
        if (row.m_racerId != me && row.m_time > 0 &&
            NetworkManager::FinishedBefore(row.m_time, row.m_racerId, mine, me))
            ++place;
    RebookPlayerPlace(place);
}

void TrackSceneRace::RebookPlayerPlace(int place)
{
    ScriptManager* scripts = ScriptManager::GetInstance();
    PlaceBooks& books = scripts->m_placeBooks;
    if (books.place <= 0 || place <= 0 || place == books.place)
        return;
    const int from = books.place;
    const int to = place;
    Game* game = Game::s_pInstance;
    PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr;
    // The booked place's prize is taken back as it was paid, then the new
    // place's is paid: with no car to show it on, the race's scene may have
    // gone.
    if (books.prizeEvent >= 0)
    {
        std::int32_t& counted = scripts->m_eventCash[books.prizeEvent];
        counted = AddCashCount(counted, -static_cast<std::int64_t>(books.prizeCounted));
        scripts->m_raceCash -= books.prizeRaceCash;
        if (profile != nullptr)
            profile->m_money = AddMoney(profile->m_money, -static_cast<std::int64_t>(books.prizePaid));
    }
    notePlacePrize(to, [scripts](int event) {
        if (event >= 0)
            scripts->PayEventCash(static_cast<eScriptEvent>(event));
    });
    if (profile != nullptr)
    {
        if (books.places)
        {
            std::uint32_t* const counters[3] = {&profile->m_firsts, &profile->m_seconds, &profile->m_thirds};
            if (from <= 3 && *counters[from - 1] > 0)
                --*counters[from - 1];
            if (to >= 1 && to <= 3)
                ++*counters[to - 1];
        }
        if (books.streak)
        {
            profile->m_winStreak = to == 1 ? books.streakBefore + 1 : 0;
            TrophyManager::GetInstance()->m_winStreak = static_cast<std::int32_t>(profile->m_winStreak);
        }
        // The trophies the booked place unlocked that the new one does not
        // earn are taken back; those it earns are unlocked (a trophy won
        // before the race stays).
        TrophyManager* trophies = TrophyManager::GetInstance();
        const std::uint32_t earned = books.placeTrophies[std::min(to, PlaceBooks::PLACES) - 1];
        for (int trophy = 0; trophy < TROPHY_COUNT; ++trophy)
        {
            const std::uint32_t bit = aScriptTrophyData[trophy].mask;
            if ((books.trophies & bit) != 0 && (earned & bit) == 0)
            {
                trophies->TakeBackTrophy(trophy);
                books.trophies &= ~bit;
            }
            else if ((earned & bit) != 0 && (profile->m_scriptedTrophies & bit) == 0)
            {
                trophies->UnlockTrophy(trophy);
                books.trophies |= bit;
            }
        }
    }
    // Online the experience the race added is the race cash's, which now
    // counts the new place's prize.
    if (books.experienceBefore >= 0)
    {
        NetworkManager* network = NetworkManager::GetInstance();
        network->SetMainCharacterXP(books.experienceBefore + XPManager::ForRaceCash(scripts->RaceCashTotal()));
        network->UpdatePlayerParam();
    }
    books.place = to;
    // Saved at once, as the booking at the finish was.
    if (ProfileManager* profiles = game != nullptr ? game->GetProfileManager() : nullptr)
        profiles->SaveCurrentProfile();
}
