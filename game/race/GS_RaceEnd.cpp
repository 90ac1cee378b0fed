// The race rules: when a race is over and whether it was won, the
// eliminations of a last-man-standing race, the star rating of a career
// event with its live objectives, and the books kept at the end of a race.
#include "game/race/GS_Race.h"

#include "game/base/Game.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/career/TrophyManager.h"
#include "game/level/SceneObjectManager.h"
#include "netlib/IRoomMatching.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"
#include "game/net/OnlineSession.h"
#include "game/race/Checkpoint.h"
#include "game/race/GS_RaceHosts.h"
#include "game/race/ScriptManager.h"
#include "game/race/RaceTrackScene.h"
#include "game/sound/SoundManager.h"
#include "game/front/MenuData.h"
#include "game/front/FlashDataBase.h"
#include "game/base/StringManager.h"
#include "netlib/COnline.h"

#include <algorithm>
#include <cstdlib>

// Decides when a race is over, whether it was won and how many stars it is worth, then books the
// result. While the race runs, Preupdate drives the eliminations and keeps the live stars and
// bonus flags current. CheckRaceEnd applies the finish condition of the race type; for a finished
// race it stops the clocks, updates event stars, profile counters and trophies, saves the profile
// and picks the next page. The star count comes from GetBaseStarCount, with ProcessEventStarCount
// adding the bonus objectives. Order matters in the booking: the time margin must be stored before
// the stars are counted, and the profile is saved only after the trophies are generated.
const sRaceTypeInfo aRaceTypeInfoData[10] = {
    {1, 1, 1, 2}, {1, 1, 1, 4}, {0, 0, 3, 2}, {0, 1, 1, 2}, {0, 0, 7, 2},
    {0, 0, 6, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 5, 3}, {0, 0, 8, 3},
};

// CheckDisqualification raises m_eliminations first and then reads its entry, so entry 0 is
// skipped there. From the first deadline of 60 s the later ones fall at 105, 150, 180 and 210 s of
// race time.
const std::int32_t EliminationTimes[5] = {60, 45, 45, 30, 30};

int StarNumberByRank(int rank)
{
    // Ranks count from 1: first place gives 3 stars, third gives 1, and fourth or lower is held at
    // 0.
    return std::max(4 - rank, 0);
}

int StarNumberByTimeDiff(int value, int, int level2, int level3)
{
    // A margin of exactly 0 earns nothing, unlike in the takedown and drift versions below.
    if (value <= 0)
        return 0;
    if (value < level2)
        return 1;
    return value < level3 ? 2 : 3;
}

int StarNumberByTakeDownDiff(int value, int, int level2, int level3)
{
    // The value is the surplus over the target, so 0 means the target was just met and already
    // counts. With level2 = 5 and level3 = 10, a surplus of 4 gives 1 star, 5 gives 2 and 10 gives
    // 3.
    if (value < 0)
        return 0;
    if (value < level2)
        return 1;
    return value < level3 ? 2 : 3;
}

int StarNumberByWreck(int value, int, int level2, int level3)
{
    // Fewer wrecks are better, so the strictest limit is tested first and level3 is expected to be
    // the smaller one. With level2 = 5 and level3 = 2, 2 wrecks give 3 stars, 5 give 2 and 6 give
    // 1; the result is never 0.
    if (value <= level3)
        return 3;
    return value <= level2 ? 2 : 1;
}

int StarNumberByDriftDiff(float value, int, int level2, int level3)
{
    // Same steps as for takedowns, with the integer levels converted so that a fractional drift
    // surplus is compared without rounding it.
    if (value < 0.0f)
        return 0;
    if (value < static_cast<float>(level2))
        return 1;
    return value < static_cast<float>(level3) ? 2 : 3;
}

namespace
{

Game* endGame()
{
    return Game::s_pInstance;
}

bool endIsMultiplayer()
{
    const netlib::COnline* online = netlib::GetOnline();
    return online != nullptr && online->IsOnlineGame();
}

int endEventIndex()
{
    // Gives -1 outside a career event or without an event manager. An index of 0 or more therefore
    // proves that the manager exists, which lets the callers below use EventManager::Peek()
    // without testing it.
    const Game* game = endGame();
    if (game == nullptr || !game->m_isCareerEvent)
        return -1;
    const EventManager* events = EventManager::Peek();
    return events != nullptr ? events->GetEventIndexByID(game->m_currentEventId) : -1;
}

// Whether bonus objective kind (0 drift, 1 takedowns, 2 wrecks at most,
// 3 cash) of the event is met by the car.
bool endBonusMet(int kind, int objective, const RaceCar& car)
{
    // The wreck objective is an upper limit while the other three are minimums, and meeting the
    // number exactly is enough for each. An unknown kind counts as not met.
    switch (kind)
    {
    case 0:
        return car.m_TotalDrift >= static_cast<float>(objective);
    case 1:
        return car.m_TakedownCount >= objective;
    case 2:
        return car.m_CrashCount <= objective;
    case 3:
        return car.m_cashBonus >= static_cast<float>(objective);
    default:
        return false;
    }
}

} // namespace

// The list holds seconds and the result is in milliseconds. An empty list or no laps gives 0, a
// limit that a race time of 0 or more cannot beat.
std::int64_t GS_Race::TimeAttackLimit(const std::vector<int>& checkpointTimes, int laps, bool careerEvent)
{
    // The list is never read past its end.
    if (checkpointTimes.empty() || laps <= 0)
        return 0;
    // For 2 laps and a list of 9 times the sixth entry is taken; with only 4 times the fourth is
    // used.
    if (careerEvent)
    {
        // Three times per lap from the go: the finish is the time of
        // checkpoint 3 x laps (the list's last when its columns stop
        // short).
        const std::size_t last = std::min(checkpointTimes.size(), static_cast<std::size_t>(3) * laps);
        // The 64-bit constant comes first so that the multiplication is done in 64 bits.
        return 1000LL * checkpointTimes[last - 1];
    }
    // One lap's times from the lap line: laps of the lap's finish.
    return 1000LL * checkpointTimes.back() * laps;
}

void GS_Race::SetPlaces(unsigned& first, unsigned& second, unsigned& third) const
{
    const RaceCar* player = GetPlayerCar();
    // Without a player car the rank is 0, which matches no place and leaves all three outputs 0.
    const int rank = player != nullptr ? player->m_Rank : 0;
    // The outputs are 0 or 1 because CheckRaceEnd adds them straight onto the profile's place
    // counters.
    first = rank == 1 ? 1 : 0;
    second = rank == 2 ? 1 : 0;
    third = rank == 3 ? 1 : 0;
}

int GS_Race::GetBaseStarCount(int eventIndex) const
{
    const Game* game = endGame();
    const EventManager* events = EventManager::Peek();
    const RaceCar* player = GetPlayerCar();
    // Outside a career event there are no star levels to read, so the base count is 0.
    if (eventIndex < 0 || game == nullptr || !game->m_isCareerEvent || events == nullptr || player == nullptr)
        return 0;
    const int l1 = events->GetLevelParameter(eventIndex, 1);
    const int l2 = events->GetLevelParameter(eventIndex, 2);
    const int l3 = events->GetLevelParameter(eventIndex, 3);
    const Game::RaceInfo& info = game->m_raceInfo;
    switch (game->m_raceType)
    {
    case RACE_NORMAL:
    case RACE_LAST_MAN_STANDING:
        return StarNumberByRank(player->m_Rank);
    case RACE_TIME_ATTACK:
        // CheckRaceEnd stores the margin as time minus limit, which is negative for a win, hence
        // the absolute value. A finish at 95000 ms against a limit of 100000 ms is stored as -5000
        // and rated as 5000.
        return StarNumberByTimeDiff(std::abs(game->m_timeAttackMargin), l1, l2, l3);
    case RACE_DUEL:
        // The gap the checkpoints measured between the duel's two cars.
        return StarNumberByTimeDiff(m_levelRace != nullptr ? std::abs(m_levelRace->m_messages.m_duelGap) : 0, l1,
                                    l2, l3);
    case RACE_UNDER_PRESSURE:
        return StarNumberByWreck(player->m_CrashCount, l1, l2, l3);
    case RACE_BEAT_THEM_ALL:
        // Rated by the surplus over the target, so below the target the difference is negative and
        // gives no star.
        return StarNumberByTakeDownDiff(player->m_TakedownCount - info.m_takedownTarget, l1, l2, l3);
    case RACE_COLLECTOR:
    {
        // The event's own level for the surplus decides first. Only when it reports 0 does
        // reaching the target still secure one star.
        const int level = events->GetEventStarLevel(eventIndex, player->m_collectedItems - info.m_collectorTarget);
        if (level != 0)
            return level;
        return player->m_collectedItems >= info.m_collectorTarget ? 1 : 0;
    }
    case RACE_DRIFT:
        return StarNumberByDriftDiff(player->m_TotalDrift - static_cast<float>(info.m_driftTarget), l1, l2,
                                     l3);
    default:
        return 0;
    }
}

int GS_Race::ProcessEventStarCount(int eventIndex) const
{
    // Must stay ahead of the bonus lookups, which take the index as it is.
    if (eventIndex < 0)
        return 0;
    int stars = GetBaseStarCount(eventIndex);
    const EventManager* events = EventManager::Peek();
    const RaceCar* player = GetPlayerCar();
    if (events == nullptr || player == nullptr)
        return stars;
    for (int kind = 0; kind < 4; ++kind)
    {
        // An objective of -1 means the event does not set this kind. Each objective met adds one
        // star on top of the base count, even when that count is 0, so CheckRaceEnd asks for the
        // total only after a win.
        const int objective = events->GetBonusParam(eventIndex, kind);
        if (objective != -1 && endBonusMet(kind, objective, *player))
            ++stars;
    }
    return stars;
}

namespace
{
// The level whose parameter is added to a plain objective for the next
// star.
int endObjectiveLevel(int stars, int eventIndex)
{
    // When level 1 has no positive parameter it would add nothing to the target, so the lookup
    // moves one level up: 1 star then reads level 2. At 3 stars the level stays at 3.
    const EventManager* events = EventManager::Peek();
    int level = stars;
    if (events != nullptr && events->GetLevelParameter(eventIndex, 1) <= 0 && stars < 3)
        ++level;
    return level;
}
} // namespace

int GS_Race::GetCurrentTakedownObjective() const
{
    const Game* game = endGame();
    if (game == nullptr)
        return 0;
    // The plain target holds until the first base star is earned, then the goal moves to the next
    // star. With a target of 10, level 1 at 0, level 2 at 5 and level 3 at 10, the objective reads
    // 10, then 15 once 10 takedowns are made, then 20 from 15 on.
    const int plain = game->m_raceInfo.m_takedownTarget;
    const int index = endEventIndex();
    const int stars = index >= 0 ? GetBaseStarCount(index) : 0;
    if (stars == 0)
        return plain;
    return plain + EventManager::Peek()->GetLevelParameter(index, endObjectiveLevel(stars, index));
}

int GS_Race::GetCurrentDriftObjective() const
{
    const Game* game = endGame();
    if (game == nullptr)
        return 0;
    // Works like the takedown objective: the plain target first, then the target plus the
    // parameter of the next star's level.
    const int plain = game->m_raceInfo.m_driftTarget;
    const int index = endEventIndex();
    const int stars = index >= 0 ? GetBaseStarCount(index) : 0;
    if (stars == 0)
        return plain;
    return plain + EventManager::Peek()->GetLevelParameter(index, endObjectiveLevel(stars, index));
}

int GS_Race::GetCurrentCollectorObjective() const
{
    const Game* game = endGame();
    const RaceCar* player = GetPlayerCar();
    if (game == nullptr)
        return 0;
    const int plain = game->m_raceInfo.m_collectorTarget;
    const int index = endEventIndex();
    // Here the item count itself decides when the goal starts to move, not the star count.
    if (index < 0 || player == nullptr || player->m_collectedItems < plain)
        return plain;
    // The floor of one star keeps the lookup off level 0.
    const int stars = std::max(GetBaseStarCount(index), 1);
    return plain + EventManager::Peek()->GetLevelParameter(index, endObjectiveLevel(stars, index));
}

void GS_Race::Preupdate(int)
{
    Game* game = endGame();
    RaceCar* player = GetPlayerCar();
    // Nothing advances under a pause, so neither an elimination nor a bonus flag can change behind
    // the pause menu.
    if (m_paused || game == nullptr || player == nullptr)
        return;
    // Runs ahead of the career check because eliminations also apply outside career events.
    if (game->m_raceType == RACE_LAST_MAN_STANDING)
        CheckDisqualification();
    const int index = endEventIndex();
    if (index < 0)
        return;
    // Only these two types refresh their stars while driving; for the others m_liveStars is left
    // untouched here.
    if (game->m_raceType == RACE_BEAT_THEM_ALL || game->m_raceType == RACE_DRIFT)
        game->m_liveStars = GetBaseStarCount(index);
    const EventManager* events = EventManager::Peek();
    for (int kind = 0; kind < 4; ++kind)
    {
        const int objective = events->GetBonusParam(index, kind);
        // Evaluated anew each frame, so a flag can also fall back: the wreck limit is met at the
        // start and lost with one wreck too many.
        if (objective != -1)
            game->m_bonusFlags[kind] = endBonusMet(kind, objective, *player);
    }
}

void GS_Race::CheckDisqualification()
{
    Game* game = endGame();
    // Eliminations run only on menu pages whose row has race kind 2; on other pages the deadline
    // is not even looked at.
    if (game == nullptr || m_scene == nullptr || MenuRow(game->GetCurrentMenu()).raceKind != 2)
        return;
    // Milliseconds until the next elimination, zero or negative once it is due. The value is also
    // published through Game.
    const std::int32_t left = m_eliminationDeadline - m_scene->m_chrono.GetElapsedRaceTime();
    game->m_eliminationTimeLeft = left;
    SoundManager* sound = SoundManager::Peek();
    if (left < 1)
    {
        ++m_eliminations;
        // The fifth deadline removes nobody. It stops the race clock, and the count above 4 is
        // what CheckRaceEnd takes as the end of the race.
        if (m_eliminations > 4)
        {
            m_scene->m_chrono.Stop();
            return;
        }
        // Added to the old deadline and not to the current time, so a late frame does not shift
        // the later eliminations.
        m_eliminationDeadline += EliminationTimes[m_eliminations] * 1000;
        // The last-ranked car is looked up before it is disqualified, and its name goes into the
        // lap message. With no such car the deadline still moves on.
        if (RaceCar* last = m_scene->GetCarByRank(m_scene->GetLastRank()))
        {
            const StringManager* strings = StringManager::GetInstance();
            const char* text = strings != nullptr ? strings->GetString(STR_ELIMINATED) : nullptr;
            m_scene->m_race.SetLapMessage(last->GetLocalizedCarName() + " " + (text != nullptr ? text : ""));
            last->Disqualify();
        }
        // The mark was counted down during the last interval; without raising it again the next
        // countdown would stay silent.
        m_eliminationBeepAt = ELIMINATION_BEEP_MS;
    }
    // One beep per second: with the mark at 10000, a remainder of 9990 beeps and lowers the mark
    // to 9000, so the next beep waits for that.
    if (left <= m_eliminationBeepAt)
    {
        if (sound != nullptr)
            sound->Play2D(SFX_COUNTDOWN_ELIMINATION, false, 0, false);
        m_eliminationBeepAt -= 1000;
    }
    // The playing check stops this sound from being started again on each frame of the last three
    // seconds.
    if (left < 3000 && sound != nullptr && !sound->IsSoundPlaying(SFX_COUNTDOWN_ELIMINATION_3210, -1))
        sound->Play2D(SFX_COUNTDOWN_ELIMINATION_3210, false, 0, false);
}

// Returns true only when the race has ended and its result is booked, so a caller must not call
// again after that or the race would be counted twice. forceEnd ends the race whatever its type's
// condition says; forceWin only turns the result into a win.
bool GS_Race::CheckRaceEnd(bool forceEnd, bool forceWin)
{
    Game* game = endGame();
    RaceCar* player = GetPlayerCar();
    if (game == nullptr || player == nullptr || m_scene == nullptr || game->m_isRaceEndDisabled)
        return false;
    const int menu = game->GetCurrentMenu();
    const int kind = MenuRow(menu).raceKind;
    // Pages of race kind 1 cannot end a race, not even by force.
    if (kind == 1)
        return false;
    const int type = game->m_raceType;
    if (type == RACE_UNDER_PRESSURE && menu != MENU_RACE_NORMAL)
        return false;
    const bool multiplayer = endIsMultiplayer();
    // The lap counter has to pass the lap count: a 3-lap race is done when m_currentLap reaches 4.
    const bool lapsDone = player->m_currentLap > game->m_laps;
    const std::int32_t raceTime = m_scene->m_chrono.GetElapsedRaceTime();
    // The limit is in seconds and the clock in milliseconds; the race is over only once the limit
    // is exceeded, not when it is just reached.
    const bool timeUp = static_cast<std::int64_t>(raceTime) > 1000LL * game->m_raceInfo.m_timeLimit;
    bool ended = forceEnd;
    bool won = false;
    bool places = false;
    int collectorPlace = -1;
    switch (type)
    {
    case RACE_NORMAL:
        if (lapsDone)
        {
            ended = true;
            places = true;
            // Offline the first three places win; in a network race finishing is enough.
            won = player->m_Rank < 4 || multiplayer;
        }
        break;
    case RACE_LAST_MAN_STANDING:
        // Over when the player is out or the eliminations have run through; in both cases the rank
        // at that moment decides.
        if (player->IsOutOfLives() || m_eliminations > 4)
        {
            ended = true;
            places = true;
            won = player->m_Rank < 4;
        }
        break;
    case RACE_TIME_ATTACK:
        if (lapsDone)
        {
            ended = true;
            // Stopped before it is read, so the time judged here is the same one that is sent and
            // posted further down.
            if (player->m_Chrono.IsRunning())
                player->m_Chrono.Stop();
            const std::int64_t t = player->m_Chrono.GetElapsedRaceTime();
            const std::int64_t limit =
                TimeAttackLimit(game->m_raceInfo.m_checkPointTimes, game->m_laps, game->m_isCareerEvent);
            // Matching the limit exactly is a loss. The margin is written only for a win and is
            // then negative.
            won = t < limit;
            if (won)
                game->m_timeAttackMargin = static_cast<std::int32_t>(t - limit);
        }
        break;
    case RACE_DUEL:
        if (lapsDone)
        {
            ended = true;
            places = true;
            won = player->m_Rank == 1;
        }
        break;
    case RACE_UNDER_PRESSURE:
        // Tested before the laps, so running out of lives loses even on the frame that completes
        // the last lap, and no place is booked.
        if (player->IsOutOfLives())
        {
            ended = true;
        }
        else if (lapsDone)
        {
            ended = true;
            places = true;
            won = true;
        }
        break;
    case RACE_BEAT_THEM_ALL:
        if (timeUp)
        {
            ended = true;
            places = true;
            won = player->m_TakedownCount >= game->m_raceInfo.m_takedownTarget;
        }
        break;
    case RACE_COLLECTOR:
        if (timeUp)
        {
            ended = true;
            // The ranks are rewritten from the item order, starting at 1, because the prize and
            // the trophies below read m_Rank. Winning still depends on the target and not on the
            // place.
            const std::vector<RaceCar*>& order = m_scene->SortCarsByCollectedItems(collectorPlace);
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i]->SetRank(static_cast<int>(i) + 1);
            won = player->m_collectedItems >= game->m_raceInfo.m_collectorTarget;
        }
        break;
    case RACE_DRIFT:
        if (timeUp)
        {
            ended = true;
            places = true;
            won = player->m_TotalDrift >= static_cast<float>(game->m_raceInfo.m_driftTarget);
        }
        break;
    default:
        break;
    }
    unsigned first = 0;
    unsigned second = 0;
    unsigned third = 0;
    // A forced end, a time attack or a race lost by running out of lives leaves places false, so
    // no place counter rises although the race itself is counted.
    if (places)
        SetPlaces(first, second, third);
    // Still -1 unless the collector sort ran, so this replaces the places only for that type.
    if (collectorPlace > 0)
    {
        first = collectorPlace == 1 ? 1 : 0;
        second = collectorPlace == 2 ? 1 : 0;
        third = collectorPlace == 3 ? 1 : 0;
    }
    won = forceWin || won;
    game->m_raceWon = won;
    TrophyManager* trophies = TrophyManager::GetInstance();
    if (game->m_isCareerEvent)
    {
        // In a career event an unfinished race must leave here, or stars and unlocks would be
        // written while it is still being driven.
        if (!ended)
            return false;
        EventManager* events = EventManager::GetInstance();
        const int index = events->GetEventIndexByID(game->m_currentEventId);
        int stars = won ? ProcessEventStarCount(index) : 0;
#ifndef NDEBUG
        // The developer's five-star shortcut; never in a release build.
        if (forceEnd && forceWin && (game->GetGamePadAction(GAMEPAD_HELD, 0) & FIVE_STARS_BUTTON) != 0)
            stars = 5;
#endif
        if (index >= 0)
        {
            // Stars only ever rise: a worse repeat of an event keeps the better earlier result.
            if (events->GetEventStar(index) < stars)
                events->SetEventStar(index, static_cast<std::int16_t>(stars));
            // Also called for a lost race, with won telling the two apart. The answer is put into
            // the flash database.
            const bool unlocked = events->ProcessEventUnlockable(index, won);
            FlashDataBase::GetInstance()->WriteToDB<bool>(FDB_unlock_required, unlocked);
        }
        trophies->m_stars = stars;
    }
    if (!ended)
        return false;
    // The places stand as the cars finished: the cars still driving after
    // the finish (the player's own, handed to the AI on the end page) must
    // not move the player's place on the end page.
    m_scene->m_race.m_raceOver = true;
    m_scene->StopAllCarChronos();
    m_scene->m_chrono.Stop();
    // Only these two types hide checkpoints here. A missing object manager or checkpoint object
    // simply skips the step.
    if (type == RACE_TIME_ATTACK || type == RACE_DUEL)
        if (const SceneObjectManager* objects = SceneObjectManager::Peek())
            if (auto* checkpoints = dynamic_cast<Checkpoint*>(objects->GetObj(TOT_CHECKPOINT)))
                checkpoints->HideAll();
    // Place rewards: the prize of the player's place. What the place books
    // is noted: in a network race a finish with an earlier time can still
    // reach this game, and the books then follow the place the results give
    // (TrackSceneRace::RebookPlayerPlace).
    PlaceBooks& books = ScriptManager::GetInstance()->m_placeBooks;
    // Cleared first, so that nothing noted for the previous race carries over.
    books = {};
    m_scene->m_race.PayPlacePrize(player->m_Rank);
    if (PlayerProfile* profile = game->GetCurrentProfile())
    {
        // Collector places are left out, since they come from the item order and not from the
        // finish.
        books.places = places && collectorPlace <= 0;
        books.streak = type != RACE_TIME_ATTACK;
        // Must be read before the streak changes below; the trophy loop builds the first-place
        // streak from it.
        books.streakBefore = profile->m_winStreak;
        ++profile->m_racesDriven;
        profile->m_firsts += first;
        profile->m_seconds += second;
        profile->m_thirds += third;
        // First place extends the streak and any other place resets it to 0, while a time attack
        // leaves it as it was.
        if (type != RACE_TIME_ATTACK)
            profile->m_winStreak = player->m_Rank == 1 ? profile->m_winStreak + 1 : 0;
        profile->m_mostTakedowns =
            std::max(profile->m_mostTakedowns, static_cast<std::uint32_t>(player->m_TakedownCount));
        profile->m_mostCrashes = std::max(profile->m_mostCrashes, static_cast<std::uint32_t>(player->m_CrashCount));
        // A negative bonus is raised to 0 first, because converting a negative float to an
        // unsigned integer is undefined.
        const float cash = std::max(player->m_cashBonus, 0.0f);
        profile->m_mostBonusCash = std::max(profile->m_mostBonusCash, static_cast<std::uint32_t>(cash));
        trophies->m_winStreak = static_cast<std::int32_t>(profile->m_winStreak);
    }
    // The trophy manager works from these values, so they are set before FinishTrophies and
    // GenerateTrophies are called.
    trophies->m_rank = player->m_Rank;
    trophies->m_takedowns = player->m_TakedownCount;
    trophies->m_wrecks = player->m_CrashCount;
    trophies->m_jumpTotal = player->m_TotalJump;
    trophies->m_driftTotal = player->m_TotalDrift;
    trophies->m_collected = player->m_collectedItems;
    trophies->m_raceFinished = true;
    // What each place would earn, and what this one unlocks, are noted for
    // a place that a later finish moves.
    for (int place = 1; place <= PlaceBooks::PLACES; ++place)
    {
        // With a streak of 4 before the race, first place is judged with 5 and the other places
        // with 0. Where the race does not touch the streak, each place is judged with the current
        // one.
        std::int32_t streak = trophies->m_winStreak;
        if (books.streak)
            streak = place == 1 ? static_cast<std::int32_t>(books.streakBefore + 1) : 0;
        books.placeTrophies[place - 1] = trophies->FinishTrophies(place, streak);
    }
    const PlayerProfile* trophyProfile = game->GetCurrentProfile();
    // Taken before GenerateTrophies so that the mask below keeps only newly set bits: 0101 before
    // and 0111 after leaves 0010.
    const std::uint32_t knownTrophies = trophyProfile != nullptr ? trophyProfile->m_scriptedTrophies : 0;
    trophies->GenerateTrophies();
    if (trophyProfile != nullptr)
        books.trophies = trophyProfile->m_scriptedTrophies & ~knownTrophies;
    // Comes after the counters, event stars and trophies so that one save covers them all.
    game->GetProfileManager()->SaveCurrentProfile();
    if (multiplayer)
    {
        books.place = player->m_Rank;
        // The finish goes to every member of the room and into the local
        // results; a network race always goes on to the win page.
        NetworkManager* network = NetworkManager::GetInstance();
        network->m_lastPeerDataTime = 0;
        const int memberId = netlib::GetRoomMatching()->GetMemberId();
        // The one time used for the message to the room, the local results and the online board.
        const int time = player->m_Chrono.GetElapsedRaceTime();
        SendGameWordsMessage("MsgTotalTime", memberId, time);
        network->ReceiveCompleteRace(time, memberId, false);
        // An online race won goes to the track's online board, as a won
        // single race does: won by the results the result screen lists,
        // once they are final (a rival's or an AI car's finish can reach
        // this game after the player's own).
        if (NetworkManager::IsOnlineProvider())
            network->PostRaceTimeIfWon(game->m_raceTrackIndex, time);
        game->SetCurrentMenu(MENU_RACE_WIN, false);
    }
    else
    {
        // A won race's time goes to the track's online board while the
        // player is signed in.
        if (won)
            OnlineSession::Get().PostRaceTime(game->m_raceTrackIndex, player->m_Chrono.GetElapsedRaceTime());
        // Offline the page follows the result, which already includes a forced win.
        game->SetCurrentMenu(won ? MENU_RACE_WIN : MENU_RACE_LOSE, false);
    }
    return true;
}
