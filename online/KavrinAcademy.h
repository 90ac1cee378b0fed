// The online weekly challenge: each week the service names a track and a
// car; the component finds the week, its track and car and the top times
// (the start-up chain), then hands them to the game through its host. Later
// the multiplayer side uploads times and pages through the week's board.
//
// A track outside 1..12 or a negative car id from the service is unknown
// (-1): it never becomes an index.
#pragma once

#include "online/KavrinLeaderboard.h"
#include "online/KavrinWeb.h"

#include <string>

// What the challenge needs of the game; the game implements it.
class KavrinAcademyHost
{
public:
    virtual int GetTrackCount() const = 0;
    virtual int GetCarCount() const = 0;
    // The main menu's "updateAcademyChallenge" with the five values.
    virtual void UpdateAcademyChallenge(const std::string& bestTime, const std::string& ownTime,
                                        const std::string& ownPosition, int trackIndex, int carId) = 0;
    // The main menu's preview car (only while the main menu is shown).
    virtual void SetAcademyCar(int carId) = 0;

protected:
    ~KavrinAcademyHost() = default;
};

class KavrinAcademy : public KavrinWebComponent
{
public:
    static constexpr int kNone = KavrinRanking::kNone;
    static constexpr int kTrackCount = 12;

    KavrinAcademy();
    ~KavrinAcademy() override;

    void SetHost(KavrinAcademyHost* host) { m_host = host; }

    bool UploadScore(int time, int count);
    bool SendGetRealRanking(int week);
    bool SendGetRankingAround(int week, int entries);
    bool SendGetRankingTop(int week, int entries, int start);
    bool SendGetWeekPasted();
    bool SendGetCar(int week);
    bool SendGetTrack(int week);

    void initAcademy();
    bool IsActive() const { return m_active; }

    int getLeaderboardSize() const { return m_ranking.Size(); }
    bool getLeaderboardEntry(int index, std::string& name, int& position, int& score, int& scoreData,
                             int& scoreDataCount) const;
    const char* getLeaderboardEntryPlayerName(int index) const;
    int getLeaderboardEntryPlayerPosition(int index) const;
    int getLeaderboardEntryPlayerScore(int index) const;
    int getCurrentPlayerLeaderboardPosition() const { return m_ranking.ownPosition; }
    int getCurrentPlayerLeaderboardScore() const { return m_ranking.ownScore; }
    void clearLeaderboard() { m_ranking.Clear(); }

    int OnUpdateSuccess(int functionId) override;
    int OnUpdateFailure(int functionId) override;

    // The game's track index of a service track number (1..12), -1 else.
    static int TrackIndex(int track);
    // "%02d:%02d.%03d" of milliseconds, "--:--.---" when negative.
    static std::string FormatTime(int ms);

    int m_challengeCarId = -1;
    int m_challengeTrack = -1;
    int m_currentWeek = -1;
    int m_weekStartDate = -1;
    int m_weekEndDate = -1;
    int m_shownWeek = -1;
    bool m_around = true;
    bool m_leaderboardReady = false;
    int m_answeredCarId = -1;
    int m_answeredTrack = -1;

private:
    KavrinRequest Prefix(int functionId) const { return KavrinRequest('g', functionId, m_kgi, GetUID()); }
    void FinishChain();

    KavrinAcademyHost* m_host = nullptr;
    KavrinRanking m_ranking;
    int m_scoreDataCount = 0;
    bool m_active = false;
};
