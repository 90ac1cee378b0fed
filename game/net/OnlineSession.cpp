#include "game/net/OnlineSession.h"

#include "game/base/GameTrace.h"
#include "online/KavrinAcademy.h"
#include "online/KavrinLeaderboard.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinSocket.h"

struct OnlineSession::Relay final : KavrinObserver
{
    OnlineSession* session = nullptr;
    int component = 0;
    void OnNetworkError() override { session->Failed(component); }
    void OnRequestTimeout(int) override { session->Failed(component); }
    void OnRequestSuccess(int functionId, const char*, int) override { session->Succeeded(component, functionId); }
    void OnRequestFailure(int, int) override { session->Failed(component); }
};

struct OnlineSession::Host final : KavrinAcademyHost
{
    OnlineSession* session = nullptr;
    int trackCount = KavrinAcademy::kTrackCount;
    int carCount = 0;
    int GetTrackCount() const override { return trackCount; }
    int GetCarCount() const override { return carCount; }
    void UpdateAcademyChallenge(const std::string& bestTime, const std::string& ownTime,
                                const std::string& ownPosition, int trackIndex, int carId) override
    {
        session->ChallengeArrived(bestTime, ownTime, ownPosition, trackIndex, carId);
    }
    // The menus place the preview car when they take the summary.
    void SetAcademyCar(int) override {}
};

namespace
{
// The entries a leaderboard or the challenge's board holds (none while it
// holds no page).
template <typename Board> std::vector<OnlineSession::BoardEntry> readEntries(const Board& board)
{
    std::vector<OnlineSession::BoardEntry> entries;
    const int size = board.getLeaderboardSize();
    for (int i = 0; i < size; ++i)
    {
        OnlineSession::BoardEntry entry;
        const char* name = board.getLeaderboardEntryPlayerName(i);
        entry.name = name ? name : "";
        entry.position = board.getLeaderboardEntryPlayerPosition(i);
        entry.score = board.getLeaderboardEntryPlayerScore(i);
        entries.push_back(std::move(entry));
    }
    return entries;
}
} // namespace

OnlineSession& OnlineSession::Get()
{
    static OnlineSession session;
    return session;
}

OnlineSession::OnlineSession()
{
    for (int k = 0; k < kComponents; ++k)
    {
        m_relays[k] = std::make_unique<Relay>();
        m_relays[k]->session = this;
        m_relays[k]->component = k;
    }
    m_host = std::make_unique<Host>();
    m_host->session = this;
}

OnlineSession::~OnlineSession() = default;

void OnlineSession::Configure(const std::string& dataFolder, const std::string& saveFolder,
                              const std::string& gameVersion)
{
    Reset();
    m_dataFolder = dataFolder;
    m_saveFolder = saveFolder;
    m_gameVersion = gameVersion;
    // The online matching's sign-in reads "oconf.bar" and keeps
    // "profile.sav" in these folders too.
    KavrinSereverConfig::SetFolders(m_dataFolder, m_saveFolder);
    KavrinSocket::Startup();
}

void OnlineSession::Reset()
{
    // The components go first: their requests end with them.
    m_academy.reset();
    m_board.reset();
    m_config.reset();
    if (!m_dataFolder.empty())
        KavrinSereverConfig::ResetProcessValues();
    m_dataFolder.clear();
    m_saveFolder.clear();
    m_gameVersion.clear();
    m_configRequested = false;
    m_configFailed = false;
    m_signedIn = false;
    m_stateChanged = false;
    m_userName.clear();
    m_userId.clear();
    m_token.clear();
    m_boardArrived = false;
    m_boardEntries.clear();
    m_summaryArrived = false;
    m_summary = ChallengeSummary();
    m_challengeBoardAsked = false;
}

bool OnlineSession::Configured() const
{
    return m_board != nullptr;
}

void OnlineSession::StartConfiguration()
{
    if (m_configRequested || m_dataFolder.empty())
        return;
    m_configRequested = true;
    m_configFailed = false;
    KavrinSereverConfig::SetFolders(m_dataFolder, m_saveFolder);
    m_config = std::make_unique<KavrinSereverConfig>(m_gameVersion.c_str());
    m_config->RegisterObserver(m_relays[kConfig].get());
    int status = -2;
    m_config->SendGetServerConfig(status);
    if (status == 1)
        MakeComponents();
    else if (status == -1)
        Failed(kConfig);
}

void OnlineSession::MakeComponents()
{
    if (m_board)
        return;
    // Every web component reads the service's address when it is made.
    m_board = std::make_unique<KavrinLeaderboard>();
    m_academy = std::make_unique<KavrinAcademy>();
    m_board->RegisterObserver(m_relays[kBoard].get());
    m_academy->RegisterObserver(m_relays[kAcademy].get());
    m_academy->SetHost(m_host.get());
    if (m_signedIn)
        ShareIdentity();
}

void OnlineSession::ShareIdentity()
{
    for (KavrinWebComponent* c : {static_cast<KavrinWebComponent*>(m_board.get()),
                                  static_cast<KavrinWebComponent*>(m_academy.get())})
        if (c)
        {
            c->SetUID(m_userId.c_str());
            c->SetSessionToken(m_token);
        }
}

void OnlineSession::Update()
{
    if (m_config && !Configured())
        m_config->Update();
    if (m_board)
        m_board->Update();
    if (m_academy)
    {
        m_academy->Update();
        if (m_challengeBoardAsked && m_academy->m_leaderboardReady)
        {
            m_challengeBoardAsked = false;
            m_academy->m_leaderboardReady = false;
            m_challengeBoardArrived = true;
        }
    }
}

bool OnlineSession::Adopt(const std::string& userId, const std::string& userName, const std::string& token)
{
    if (m_dataFolder.empty() || userId.empty() || userName.empty() || token.empty())
        return false;
    m_userId = userId;
    m_userName = userName;
    m_token = token;
    m_signedIn = true;
    m_stateChanged = true;
    GameTrace::Note("OnlineSession signed in");
    if (Configured())
        ShareIdentity();
    else
    {
        // A configuration that failed earlier is asked for again.
        if (m_configFailed)
            m_configRequested = false;
        StartConfiguration();
    }
    return true;
}

void OnlineSession::SignOut()
{
    m_signedIn = false;
    m_stateChanged = false;
    m_userName.clear();
    m_userId.clear();
    m_token.clear();
    for (KavrinWebComponent* c : {static_cast<KavrinWebComponent*>(m_board.get()),
                                  static_cast<KavrinWebComponent*>(m_academy.get())})
        if (c)
        {
            c->Cancel();
            c->SetSessionToken("");
        }
}

bool OnlineSession::TakeStateChange()
{
    const bool changed = m_stateChanged;
    m_stateChanged = false;
    return changed;
}

void OnlineSession::Succeeded(int component, int functionId)
{
    if (component == kConfig && functionId == 1)
    {
        MakeComponents();
        return;
    }
    if (component == kBoard && (functionId == 111 || functionId == 112))
    {
        m_boardEntries = readEntries(*m_board);
        for (int i = 0; i < static_cast<int>(m_boardEntries.size()); ++i)
            if (const int* data = m_board->getLeaderboardEntryPlayerScoreData(i);
                data && m_board->m_scoreDataCount >= 2)
            {
                BoardEntry& entry = m_boardEntries[static_cast<std::size_t>(i)];
                entry.hasData = true;
                entry.a = data[0];
                entry.b = data[1];
            }
        m_boardArrived = true;
    }
}

void OnlineSession::Failed(int component)
{
    // A failed configuration is asked for again at the next sign-in; a
    // component's failed request leaves nothing to show.
    if (component == kConfig)
    {
        m_configFailed = true;
        m_config.reset();
        m_configRequested = false;
    }
}

bool OnlineSession::PostRaceTime(int trackIndex, int ms)
{
    if (!IsSignedIn() || !m_board || trackIndex < 0 || ms <= 0)
        return false;
    std::string scores;
    KavrinLeaderboard::addScoreEntry(scores, ms, TrackBoard(trackIndex), kTypeRaceTime, nullptr, 0);
    return m_board->sendHighScore(scores.c_str());
}

bool OnlineSession::RequestBoard(int board, int type, int scoreDataCount, bool around)
{
    if (!IsSignedIn() || !m_board)
        return false;
    m_boardArrived = false;
    m_board->m_scoreDataCount = scoreDataCount;
    return around ? m_board->sendRankGetAroundPlayer(board, 5, type) : m_board->sendRankGet(board, 0, 10, type, true);
}

bool OnlineSession::TakeBoard(std::vector<BoardEntry>& entries)
{
    if (!m_boardArrived)
        return false;
    m_boardArrived = false;
    entries = m_boardEntries;
    return true;
}

bool OnlineSession::UploadChallengeTime(int ms)
{
    if (!IsSignedIn() || !m_academy || ms <= 0)
        return false;
    return m_academy->UploadScore(ms, 5);
}

bool OnlineSession::StartChallenge(int trackCount, int carCount)
{
    if (!IsSignedIn() || !m_academy)
        return false;
    m_host->trackCount = trackCount;
    m_host->carCount = carCount;
    m_summaryArrived = false;
    m_academy->initAcademy();
    return true;
}

void OnlineSession::ChallengeArrived(const std::string& bestTime, const std::string& ownTime,
                                     const std::string& ownPosition, int trackIndex, int carId)
{
    m_summary.bestTime = bestTime;
    m_summary.ownTime = ownTime;
    m_summary.ownPosition = ownPosition;
    m_summary.trackIndex = trackIndex;
    m_summary.carId = carId;
    m_summaryArrived = true;
}

bool OnlineSession::TakeChallengeSummary(ChallengeSummary& summary)
{
    if (!m_summaryArrived)
        return false;
    m_summaryArrived = false;
    summary = m_summary;
    return true;
}

bool OnlineSession::RequestChallengeBoard(int week, bool around)
{
    if (!IsSignedIn() || !m_academy)
        return false;
    m_challengeBoardArrived = false;
    m_challengeBoardAsked = true;
    return around ? m_academy->SendGetRankingAround(week, 5) : m_academy->SendGetRankingTop(week, 10, 0);
}

bool OnlineSession::TakeChallengeBoard()
{
    const bool arrived = m_challengeBoardArrived;
    m_challengeBoardArrived = false;
    return arrived;
}

OnlineSession::ChallengeWeek OnlineSession::GetChallengeWeek() const
{
    ChallengeWeek week;
    if (!m_academy)
        return week;
    week.shown = m_academy->m_shownWeek;
    week.current = m_academy->m_currentWeek;
    week.start = m_academy->m_weekStartDate;
    week.end = m_academy->m_weekEndDate;
    week.around = m_academy->m_around;
    return week;
}

std::vector<OnlineSession::BoardEntry> OnlineSession::ChallengeBoard() const
{
    return m_academy ? readEntries(*m_academy) : std::vector<BoardEntry>();
}
