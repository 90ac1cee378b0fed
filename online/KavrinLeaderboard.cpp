/*
 * Sends scores and ranking queries, and turns the '|'-separated answers into a KavrinRanking that
 * the getters read. The parser works by position: the number of extra values and the country flag
 * fix the width of an entry, and the entry count is derived from the number of '|' in the text.
 * Both settings must therefore match the request that produced the answer. ReadTop and ReadAround
 * set count and then share ReadEntries, which appends, so the ranking has to be cleared before
 * each read.
 */
#include "online/KavrinLeaderboard.h"

#include "online/KvApi.h"

#include <algorithm>

namespace {
// Extra values per entry: the service's count, kept to a sane range so a
// wrong setting cannot make the entry width overflow.
int ClampDataCount(int count) { return std::clamp(count, 0, 64); }

int Number(const std::string& text, int n) { return KV_API_ATOI(KavrinField(text, n, '|', 31).c_str()); }
} // namespace

// Uses kNone rather than 0 for the numbers, so that "nothing received" differs from a real
// position or score of 0.
void KavrinRanking::Clear()
{
    count = kNone;
    entries.clear();
    ownPosition = kNone;
    ownScore = kNone;
    ownData.clear();
    hasOwnData = false;
    ownCountry.reset();
}

// Checks the index against both count and the vector, since count can be kNone or otherwise
// disagree with the entries held.
const KavrinRankEntry* KavrinRanking::At(int index) const
{
    if (entries.empty() || index < 0 || index >= count || static_cast<size_t>(index) >= entries.size())
        return nullptr;
    return &entries[static_cast<size_t>(index)];
}

// Example without country or extra values: "y|5|Bob|900|1|Ann|950|" has 7 bars. The own line gives
// position 5 and score 900, first becomes 4 and header 3, so count is (7 - 3) / 3 = 1 and the
// entry starts at field 4, "1".
bool KavrinRanking::ReadTop(const std::string& text, int dataCount, bool withCountry)
{
    const int c = ClampDataCount(dataCount);
    const int width = c + (withCountry ? 4 : 3);
    const std::string form = KavrinField(text, 0, '|', kFieldLimit);
    int first = 0;
    int header = 0;
    if (form == "y") {
        ownPosition = Number(text, 1);
        if (ownPosition >= 0) {
            // Field 2 of the own line is skipped; the own values start at field 3, with the
            // country first if it was asked for.
            int field = 3;
            if (withCountry)
                ownCountry = KavrinField(text, field++, '|', kFieldLimit);
            ownScore = Number(text, field++);
            ownData.clear();
            for (int k = 0; k < c; ++k)
                ownData.push_back(Number(text, field++));
            hasOwnData = c > 0;
            first = field;
            header = withCountry ? c + 4 : c + 3;
        } else {
            // A negative position means the player has no rank. The own values are reset, but
            // their fields are still present and have to be stepped over to reach the entries.
            ownPosition = kNone;
            ownScore = kNone;
            ownData.clear();
            hasOwnData = false;
            first = c + 4;
            header = c + 3;
        }
    } else if (form == "n") {
        first = 1;
    } else {
        return false;
    }
    // header is one less than the fields before the entries; the division drops that remainder of
    // 1, as it does for the leading "n", where header is 0.
    count = (KavrinCount(text, '|') - header) / width;
    if (count <= 0)
        return true;
    ReadEntries(text, c, first, withCountry);
    return true;
}

void KavrinRanking::ReadEntries(const std::string& text, int c, int first, bool withCountry)
{
    if (count <= 0)
        return;
    const KavrinFields fields(text, '|');
    // Hides the file-level Number inside this method, so that the loop reads from fields and not
    // from the text again.
    auto Number = [&](int n) { return fields.Number(n); };
    int field = first;
    for (int i = 0; i < count; ++i) {
        KavrinRankEntry entry;
        entry.position = Number(field++);
        entry.name = fields.Get(field++, kFieldLimit);
        if (withCountry)
            entry.country = fields.Get(field++, kFieldLimit);
        entry.score = Number(field++);
        for (int k = 0; k < c; ++k)
            entry.data.push_back(Number(field++));
        entries.push_back(std::move(entry));
    }
}

void KavrinRanking::ReadAround(const std::string& text, int dataCount, bool lastFieldUnterminated)
{
    const int c = ClampDataCount(dataCount);
    // Bars are counted, so an unterminated last field needs the extra 1: "1|Ann|950|2|Bob|900" has
    // 5 bars, and (5 + 1) / 3 gives 2 entries where 5 / 3 would lose the second.
    count = (KavrinCount(text, '|') + (lastFieldUnterminated ? 1 : 0)) / (c + 3);
    ReadEntries(text, c, 0, false);
}

KavrinLeaderboard::KavrinLeaderboard()
{
    LoadConfig();
    MakeHttp();
}

KavrinLeaderboard::~KavrinLeaderboard() = default;

bool KavrinLeaderboard::sendHighScore(int score, int leaderboard, int type)
{
    KavrinRequest request('f', 110, m_kgi, GetUID());
    if (leaderboard >= 0)
        request.Add("l", leaderboard);
    request.Add("t", type).Add("s", score);
    return SendByGet(request);
}

// Takes the text built by addScoreEntry: name and value in turn, each ended by '|'. An odd number
// of fields or a missing final bar is refused; null or empty text passes and adds no pairs.
bool KavrinLeaderboard::sendHighScore(const char* scores)
{
    KavrinRequest request('f', 110, m_kgi, GetUID());
    // The prepared groups, pair by pair, so that each value is checked.
    const std::string text = scores ? scores : "";
    const int fields = KavrinCount(text, '|');
    if (fields % 2 != 0 || (!text.empty() && text.back() != '|'))
        return Refuse(110);
    for (int i = 0; i + 1 < fields; i += 2)
        request.Add(KavrinField(text, i, '|', text.size()).c_str(), KavrinField(text, i + 1, '|', text.size()).c_str());
    return SendByGet(request);
}

bool KavrinLeaderboard::sendRankGet(int leaderboard, int x, int p, int t, bool withCountry)
{
    KavrinRequest request('f', 111, m_kgi, GetUID());
    request.Add("p", p).Add("t", t).Add("x", x).Add("c", withCountry ? 1 : 0);
    if (leaderboard >= 0)
        request.Add("l", leaderboard);
    // Kept until the answer arrives, because ReadTop needs it to know whether an entry is 3 or 4
    // fields wide before its extra values.
    m_withCountry = withCountry;
    return SendByGet(request);
}

bool KavrinLeaderboard::sendRankGetAroundPlayer(int leaderboard, int p, int t)
{
    KavrinRequest request('f', 112, m_kgi, GetUID());
    request.Add("p", p).Add("t", t);
    if (leaderboard >= 0)
        request.Add("l", leaderboard);
    m_withCountry = false;
    return SendByGet(request);
}

// Slot "sl" 0 carries the score and the extra values follow from 1. Score 500 on leaderboard 2,
// type 1, with the single value 7 appends "l|2|t|1|sl|0|s|500|l|2|t|1|sl|1|s|7|". Null values
// append the score group alone.
void KavrinLeaderboard::addScoreEntry(std::string& text, int score, int leaderboard, int type, const int* values,
                                      int count)
{
    const std::string group = "l|" + std::to_string(leaderboard) + "|t|" + std::to_string(type) + "|sl|";
    text += group + "0|s|" + std::to_string(score) + "|";
    for (int i = 0; values && i < count; ++i)
        text += group + std::to_string(i + 1) + "|s|" + std::to_string(values[i]) + "|";
}

// The pointer refers into the ranking and is dead once the ranking is cleared or the next one is
// read; the same holds for the other pointer getters.
const char* KavrinLeaderboard::getLeaderboardEntryPlayerName(int i) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    return entry ? entry->name.c_str() : nullptr;
}

const char* KavrinLeaderboard::getLeaderboardEntryPlayerCountry(int i) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    return entry && entry->country ? entry->country->c_str() : nullptr;
}

int KavrinLeaderboard::getLeaderboardEntryPlayerPosition(int i) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    return entry ? entry->position : -1;
}

int KavrinLeaderboard::getLeaderboardEntryPlayerScore(int i) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    // A missing entry gives kNone here but -1 from the position getter, so callers must test each
    // against its own value.
    return entry ? entry->score : KavrinRanking::kNone;
}

const int* KavrinLeaderboard::getLeaderboardEntryPlayerScoreData(int i) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    return entry && !entry->data.empty() ? entry->data.data() : nullptr;
}

// Returns 0 and leaves the outputs untouched for a bad index. With no extra values configured,
// scoreData is left as the caller set it.
int KavrinLeaderboard::getLeaderboardEntry(int i, const char*& name, int& position, int& score, const int*& scoreData,
                                           int& scoreDataCount) const
{
    const KavrinRankEntry* entry = m_ranking.At(i);
    if (!entry)
        return 0;
    name = entry->name.c_str();
    position = entry->position;
    score = entry->score;
    if (m_scoreDataCount > 0)
        scoreData = entry->data.empty() ? nullptr : entry->data.data();
    scoreDataCount = m_scoreDataCount;
    return 1;
}

const char* KavrinLeaderboard::getCurrentPlayerLeaderboardCountry() const
{
    return m_ranking.ownCountry ? m_ranking.ownCountry->c_str() : nullptr;
}

const int* KavrinLeaderboard::getCurrentPlayerLeaderboardScoreData() const
{
    return m_ranking.hasOwnData && !m_ranking.ownData.empty() ? m_ranking.ownData.data() : nullptr;
}

int KavrinLeaderboard::OnUpdateSuccess(int functionId)
{
    const std::string text = GetResponseRest();
    if (functionId == 111) {
        m_ranking.Clear();
        // If the form is neither "y" nor "n", the ranking simply stays cleared.
        m_ranking.ReadTop(text, m_scoreDataCount, m_withCountry);
    } else if (functionId == 112) {
        m_ranking.Clear();
        m_ranking.ReadAround(text, m_scoreDataCount, false);
    } else if (functionId == 110) {
        // A score upload updates the own position alone; the page read earlier stays available.
        m_ranking.ownPosition = Number(text, 3);
    }
    return KavrinWebComponent::OnUpdateSuccess(functionId);
}
