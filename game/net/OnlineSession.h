// The player's online session as the rest of the game sees it: who signed
// in (user id, name and session token, in memory only) and the leaderboard
// and weekly-challenge components that the menus and the race end use. The
// sign-in itself is the online matching's chain (web login, lobby address,
// lobby connect, lobby login; game/net/rooms/CSignInQuenlo); once it
// succeeds the multiplayer manager hands its identity here (Adopt). The
// password never reaches this class. The game polls it once a frame
// (Update); the menus read what arrived with the Take* calls, each true once
// per answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

class KavrinSereverConfig;
class KavrinLeaderboard;
class KavrinAcademy;

class OnlineSession
{
public:
    // The leaderboard type of race times (the lowest is best) and of
    // experience, as the service keeps them.
    static constexpr int kTypeRaceTime = 2;
    static constexpr int kTypeExperience = 1;

    static OnlineSession& Get();

    // Where "oconf.bar" (data) and "serverConfig.sav" (save) live, and the
    // game's version; the configuration is fetched when first needed.
    void Configure(const std::string& dataFolder, const std::string& saveFolder, const std::string& gameVersion);
    // Ends the session and drops every component and answer.
    void Reset();
    // One step of every component (no blocking).
    void Update();

    // The sign-in chain signed the player in: the session takes its user id,
    // name and session token and fetches the service's configuration for its
    // components if it has not yet. False when the session is not configured
    // or a value is empty.
    bool Adopt(const std::string& userId, const std::string& userName, const std::string& token);
    // Forgets the identity (the sign-in chain ends the service's session).
    void SignOut();
    bool IsSignedIn() const { return m_signedIn; }
    // True once after the session became signed in.
    bool TakeStateChange();
    const std::string& UserName() const { return m_userName; }
    const std::string& UserId() const { return m_userId; }
    const std::string& SessionToken() const { return m_token; }

    // A race time (ms) posted to the board of a track (board = track index
    // + 1, type race time). False when not signed in or the time is not
    // positive.
    bool PostRaceTime(int trackIndex, int ms);
    // The board a race time of that track goes to.
    static int TrackBoard(int trackIndex) { return trackIndex + 1; }

    struct BoardEntry
    {
        int position = 0;
        std::string name;
        int score = 0;
        bool hasData = false;
        int a = 0;
        int b = 0;
    };
    // Asks for a ranking page: the top ten, or five around the player.
    bool RequestBoard(int board, int type, int scoreDataCount, bool around);
    // The page that arrived, once.
    bool TakeBoard(std::vector<BoardEntry>& entries);

    // The weekly challenge's start-up chain (week, track, car, top times).
    bool StartChallenge(int trackCount, int carCount);
    struct ChallengeSummary
    {
        std::string bestTime;
        std::string ownTime;
        std::string ownPosition;
        int trackIndex = -1;
        int carId = -1;
    };
    // The chain's result, once.
    bool TakeChallengeSummary(ChallengeSummary& summary);
    // The chain's last result (track index and car id -1 before one came).
    const ChallengeSummary& LastChallenge() const { return m_summary; }
    // A weekly-challenge race time (ms) posted to the current week's board.
    // False when not signed in or the time is not positive.
    bool UploadChallengeTime(int ms);
    // A page of a week's board (-1 the current week): top ten or around.
    bool RequestChallengeBoard(int week, bool around);
    // True once when a board page asked for with RequestChallengeBoard is
    // complete.
    bool TakeChallengeBoard();
    // The weeks of the challenge: the one shown, the current one, the shown
    // week's dates (YYYYMMDD) and whether the page is the one around the
    // player; -1 where nothing arrived yet.
    struct ChallengeWeek
    {
        int shown = -1;
        int current = -1;
        int start = -1;
        int end = -1;
        bool around = true;
    };
    ChallengeWeek GetChallengeWeek() const;
    // The challenge board's entries (score: the time in ms).
    std::vector<BoardEntry> ChallengeBoard() const;
    KavrinAcademy* Academy() { return m_academy.get(); }

private:
    OnlineSession();
    ~OnlineSession();

    // One observer per component, so that a network error names its sender,
    // and the challenge's host (OnlineSession.cpp).
    struct Relay;
    struct Host;
    enum Component
    {
        kConfig,
        kBoard,
        kAcademy,
        kComponents
    };

    bool Configured() const;
    void StartConfiguration();
    void MakeComponents();
    void ShareIdentity();
    void Succeeded(int component, int functionId);
    void Failed(int component);

    void ChallengeArrived(const std::string& bestTime, const std::string& ownTime, const std::string& ownPosition,
                          int trackIndex, int carId);

    std::string m_dataFolder;
    std::string m_saveFolder;
    std::string m_gameVersion;
    bool m_configRequested = false;
    bool m_configFailed = false;
    std::unique_ptr<Relay> m_relays[kComponents];
    std::unique_ptr<Host> m_host;
    std::unique_ptr<KavrinSereverConfig> m_config;
    std::unique_ptr<KavrinLeaderboard> m_board;
    std::unique_ptr<KavrinAcademy> m_academy;

    bool m_signedIn = false;
    bool m_stateChanged = false;
    std::string m_userName;
    std::string m_userId;
    std::string m_token;

    bool m_boardArrived = false;
    std::vector<BoardEntry> m_boardEntries;

    bool m_summaryArrived = false;
    ChallengeSummary m_summary;
    bool m_challengeBoardAsked = false;
    bool m_challengeBoardArrived = false;
};
