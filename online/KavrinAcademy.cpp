/*
 * Fetches the weekly academy challenge and its rankings through numbered web requests. initAcademy
 * starts a chain in which each answer sends the next request: week count, last week's ranking if
 * there is one, track, car, top five, and then FinishChain hands the result to the host.
 * OnUpdateSuccess drives this, and each answer id it handles is a request number plus 500. While
 * m_active is false, the same answers only update the stored values, and a ranking raises
 * m_leaderboardReady.
 */
#include "online/KavrinAcademy.h"

#include "online/KvApi.h"

#include <algorithm>
#include <cstdio>

namespace {
// Indexed by track number minus one: track 2 gives 4.
constexpr int kTrackIndices[KavrinAcademy::kTrackCount] = {0, 4, 1, 3, 7, 2, 8, 5, 6, 11, 10, 9};
} // namespace

KavrinAcademy::KavrinAcademy()
{
    LoadConfig();
    MakeHttp();
}

KavrinAcademy::~KavrinAcademy() = default;

int KavrinAcademy::TrackIndex(int track)
{
    return track >= 1 && track <= kTrackCount ? kTrackIndices[track - 1] : -1;
}

// 83456 ms becomes 01:23.456. A negative time stands for "no time" and gives dashes, which
// FinishChain relies on.
std::string KavrinAcademy::FormatTime(int ms)
{
    if (ms < 0)
        return "--:--.---";
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", ms / 60000, (ms / 1000) % 60, ms % 1000);
    return text;
}

bool KavrinAcademy::UploadScore(int time, int count)
{
    return SendByGet(Prefix(101).Add("t", 2).Add("l", 30).Add("s", time).Add("rl", count));
}

// A week of -1 leaves the "w" field out, here and in the other requests that take a week.
bool KavrinAcademy::SendGetRealRanking(int week)
{
    KavrinRequest request = Prefix(114);
    request.Add("t", 2).Add("l", 30);
    if (week != -1)
        request.Add("w", week);
    return SendByPost(request);
}

bool KavrinAcademy::SendGetRankingAround(int week, int entries)
{
    // These fields are set before sending because the answer handler works with them. The old
    // leaderboard counts as not ready from here on, even if the send fails.
    m_leaderboardReady = false;
    m_around = true;
    // Kept for answer 613, which may have to ask for the top list of the same week.
    m_shownWeek = week;
    KavrinRequest request = Prefix(113);
    request.Add("p", entries).Add("t", 2).Add("l", 30);
    if (week != -1)
        request.Add("w", week);
    return SendByPost(request);
}

bool KavrinAcademy::SendGetRankingTop(int week, int entries, int start)
{
    m_leaderboardReady = false;
    m_around = false;
    m_shownWeek = week;
    KavrinRequest request = Prefix(112);
    request.Add("p", entries).Add("t", 2).Add("l", 30).Add("x", start);
    if (week != -1)
        request.Add("w", week);
    return SendByPost(request);
}

bool KavrinAcademy::SendGetWeekPasted() { return SendByPost(Prefix(32).Add("l", 30)); }

bool KavrinAcademy::SendGetCar(int week)
{
    KavrinRequest request = Prefix(31);
    request.Add("l", 30);
    if (week != -1)
        request.Add("w", week);
    return SendByPost(request);
}

bool KavrinAcademy::SendGetTrack(int week)
{
    KavrinRequest request = Prefix(30);
    request.Add("l", 30);
    if (week != -1)
        request.Add("w", week);
    return SendByGet(request);
}

void KavrinAcademy::initAcademy()
{
    // Must be set before the answer arrives: with m_active false, answer 532 stores the week count
    // and the chain goes no further.
    m_active = true;
    SendGetWeekPasted();
}

// When there is no such entry, the outputs are not touched. scoreData is also left as it was when
// the entry carries no data, so the caller should give it a value beforehand.
bool KavrinAcademy::getLeaderboardEntry(int index, std::string& name, int& position, int& score, int& scoreData,
                                        int& scoreDataCount) const
{
    const KavrinRankEntry* entry = m_ranking.At(index);
    if (!entry)
        return false;
    name = entry->name;
    position = entry->position;
    score = entry->score;
    if (m_scoreDataCount > 0 && !entry->data.empty())
        scoreData = entry->data[0];
    scoreDataCount = m_scoreDataCount;
    return true;
}

// The text belongs to the stored entry, so copy it before the next ranking answer clears the list.
const char* KavrinAcademy::getLeaderboardEntryPlayerName(int index) const
{
    const KavrinRankEntry* entry = m_ranking.At(index);
    return entry ? entry->name.c_str() : nullptr;
}

int KavrinAcademy::getLeaderboardEntryPlayerPosition(int index) const
{
    const KavrinRankEntry* entry = m_ranking.At(index);
    return entry ? entry->position : -1;
}

int KavrinAcademy::getLeaderboardEntryPlayerScore(int index) const
{
    const KavrinRankEntry* entry = m_ranking.At(index);
    // A missing score is kNone, not -1 as for the position.
    return entry ? entry->score : kNone;
}

void KavrinAcademy::FinishChain()
{
    // The first entry supplies the best time; an empty list or a missing own score is turned into
    // -1 so that it shows as dashes.
    const std::string best = FormatTime(m_ranking.entries.empty() ? -1 : m_ranking.entries[0].score);
    const std::string own = FormatTime(m_ranking.ownScore == kNone ? -1 : m_ranking.ownScore);
    const std::string position = m_ranking.ownPosition < 0 ? "N/A" : std::to_string(m_ranking.ownPosition);
    if (m_host) {
        m_host->UpdateAcademyChallenge(best, own, position, TrackIndex(m_challengeTrack), m_challengeCarId);
        m_host->SetAcademyCar(m_challengeCarId);
    }
    // Ends the chain even without a host; later answers then no longer trigger follow-up requests.
    m_active = false;
}

int KavrinAcademy::OnUpdateSuccess(int functionId)
{
    // Every answer is consumed here: none reaches the observer.
    switch (functionId) {
    // In the first week there is no earlier ranking, so the chain goes straight to the track. With
    // 5 weeks it asks for week 4 first, and answer 614 then requests the track.
    case 532: {
        const int weeks = GetNextResponseIntToken();
        m_shownWeek = weeks;
        if (!m_active)
            break;
        if (weeks <= 1)
            SendGetTrack(-1);
        else
            SendGetRealRanking(weeks - 1);
        break;
    }
    case 614:
        m_weekStartDate = GetNextResponseIntToken();
        m_weekEndDate = GetNextResponseIntToken();
        // Tokens are taken strictly in order, so values that are not needed must still be read
        // when others follow them.
        GetNextResponseToken(); // the player's rank that week: not shown
        if (m_active)
            SendGetTrack(-1);
        break;
    case 530: {
        const int week = GetNextResponseIntToken();
        m_weekStartDate = GetNextResponseIntToken();
        m_weekEndDate = GetNextResponseIntToken();
        const int track = GetNextResponseIntToken();
        // The smaller count applies, so an accepted track exists in the host and in the index
        // table. With 8 host tracks, track 9 becomes -1.
        const int tracks = m_host ? std::min(m_host->GetTrackCount(), kTrackCount) : kTrackCount;
        m_answeredTrack = track >= 1 && track <= tracks ? track : -1;
        if (!m_active)
            break;
        m_currentWeek = week;
        m_challengeTrack = m_answeredTrack;
        SendGetCar(-1);
        break;
    }
    case 531: {
        GetNextResponseToken();
        m_weekStartDate = GetNextResponseIntToken();
        m_weekEndDate = GetNextResponseIntToken();
        int car = GetNextResponseIntToken();
        // A negative car means none, and one beyond the host's last falls back to the first: with
        // 20 cars, 25 becomes 0. Without a host there is no upper check.
        if (car < 0)
            car = -1;
        else if (m_host && car > m_host->GetCarCount() - 1)
            car = 0;
        m_answeredCarId = car;
        if (!m_active)
            break;
        // Only the challenge uses the replaced id; m_answeredCarId keeps 36.
        m_challengeCarId = car == 36 ? 43 : car;
        SendGetRankingTop(m_shownWeek, 5, 0);
        break;
    }
    case 612:
        m_ranking.Clear();
        m_scoreDataCount = 1;
        m_weekStartDate = GetNextResponseIntToken();
        m_weekEndDate = GetNextResponseIntToken();
        // The two dates must be read first, as the ranking is parsed from what remains of the
        // answer.
        m_ranking.ReadTop(GetResponseRest(), m_scoreDataCount, false);
        // Within the chain the list only feeds FinishChain, so the ready flag stays false.
        if (!m_active)
            m_leaderboardReady = true;
        else
            FinishChain();
        break;
    case 613:
        m_ranking.Clear();
        m_scoreDataCount = 1;
        m_weekStartDate = GetNextResponseIntToken();
        m_weekEndDate = GetNextResponseIntToken();
        m_ranking.ReadAround(GetResponseRest(), m_scoreDataCount, true);
        // Fewer than ten entries do not fill the list, so the top ten of the same week are
        // requested instead. Answer 612 then clears these entries and, outside the chain, raises
        // the ready flag.
        if (static_cast<int>(m_ranking.entries.size()) > 9)
            m_leaderboardReady = true;
        else
            SendGetRankingTop(m_shownWeek, 10, 0);
        break;
    default:
        break;
    }
    return 1;
}

// Drops one token and returns 1 as OnUpdateSuccess does, whatever the function id.
int KavrinAcademy::OnUpdateFailure(int)
{
    GetNextResponseIntToken();
    return 1;
}
