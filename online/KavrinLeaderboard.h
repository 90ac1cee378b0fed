// The leaderboard component: posts scores and reads one ranking page (or the
// page around the player) back, with the player's own line. Counts come from
// the fields present in the answer; every text is cut to 63 characters.
#pragma once

#include "online/KavrinWeb.h"

#include <optional>
#include <string>
#include <vector>

// One received ranking entry.
struct KavrinRankEntry
{
    std::string name;
    std::optional<std::string> country;
    int position = 0;
    int score = 0;
    std::vector<int> data;
};

// A ranking page as the service writes it, shared by the weekly challenge.
struct KavrinRanking
{
    static constexpr int kNone = -666666;
    static constexpr size_t kFieldLimit = 63;

    int count = kNone;
    std::vector<KavrinRankEntry> entries;
    int ownPosition = kNone;
    int ownScore = kNone;
    std::vector<int> ownData;
    bool hasOwnData = false;
    std::optional<std::string> ownCountry;

    void Clear();
    // A top list: "y|own line|entries..." or "n|entries...". False when the
    // form is neither.
    bool ReadTop(const std::string& text, int dataCount, bool withCountry);
    // Entries only: position, name, score, dataCount values each. The
    // weekly challenge's answers leave the last field without its '|'.
    void ReadAround(const std::string& text, int dataCount, bool lastFieldUnterminated);
    void ReadEntries(const std::string& text, int c, int first, bool withCountry);

    int Size() const { return entries.empty() ? -1 : count; }
    const KavrinRankEntry* At(int index) const;
};

class KavrinLeaderboard : public KavrinWebComponent
{
public:
    KavrinLeaderboard();
    ~KavrinLeaderboard() override;

    bool sendHighScore(int score, int leaderboard, int type);
    bool sendHighScore(const char* scores);
    bool sendRankGet(int leaderboard, int x, int p, int t, bool withCountry);
    bool sendRankGetAroundPlayer(int leaderboard, int p, int t);
    // Appends the score groups to text (the caller's, with room for them).
    static void addScoreEntry(std::string& text, int score, int leaderboard, int type, const int* values, int count);

    int getLeaderboardSize() const { return m_ranking.Size(); }
    const char* getLeaderboardEntryPlayerName(int i) const;
    const char* getLeaderboardEntryPlayerCountry(int i) const;
    int getLeaderboardEntryPlayerPosition(int i) const;
    int getLeaderboardEntryPlayerScore(int i) const;
    const int* getLeaderboardEntryPlayerScoreData(int i) const;
    int getLeaderboardEntry(int i, const char*& name, int& position, int& score, const int*& scoreData,
                            int& scoreDataCount) const;
    int getCurrentPlayerLeaderboardPosition() const { return m_ranking.ownPosition; }
    const char* getCurrentPlayerLeaderboardCountry() const;
    int getCurrentPlayerLeaderboardScore() const { return m_ranking.ownScore; }
    const int* getCurrentPlayerLeaderboardScoreData() const;
    void clearLeaderboard() { m_ranking.Clear(); }

    int OnUpdateSuccess(int functionId) override;

    int m_scoreDataCount = 0;

private:
    KavrinRanking m_ranking;
    bool m_withCountry = false;
};
