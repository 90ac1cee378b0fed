// The leaderboard, friends, message and weekly-challenge answer parsers on
// hostile payloads, with every reader asked at and around its bounds.
#include "online/KavrinAcademy.h"
#include "online/KavrinLeaderboard.h"
#include "online/KavrinMessage.h"
#include "online/KavrinServerConfig.h"
#include "online/KavrinUser.h"
#include "online/KavrinUserFriend.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
// Wraps a component so that a payload reaches its parser directly: Feed hands over the bytes
// first, then reports success under the function id. The explicit this-> is needed because the
// base class depends on C.
template <typename C> struct Fed : C
{
    void Feed(int functionId, const std::string& payload)
    {
        this->StartResponseParser(payload.c_str(), static_cast<int>(payload.size()));
        this->OnUpdateSuccess(functionId);
    }
    // Requests are not sent.
    bool SendByGet(const KavrinRequest&) override { return true; }
    bool SendByPost(const KavrinRequest&) override { return true; }
};

struct NoGame final : KavrinAcademyHost
{
    int GetTrackCount() const override { return 12; }
    int GetCarCount() const override { return 50; }
    void UpdateAcademyChallenge(const std::string&, const std::string&, const std::string&, int track,
                                int) override
    {
        // With 12 tracks the indexes run from 0 to 11, and -1 is accepted as well; anything else
        // ends the run as a finding.
        if (track < -1 || track > 11)
            __builtin_trap();
    }
    void SetAcademyCar(int) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A local static is initialised once, so the folders are set on the first input and kept for
    // the later ones.
    static bool once = [] {
        KavrinSereverConfig::SetFolders("/nonexistent/", "/nonexistent/");
        return true;
    }();
    (void)once;
    if (size < 1)
        return 0;
    // The first byte picks the function ids and options, and the rest is the payload shared by all
    // components. A selector of 13 feeds 111 to the leaderboard, 73 to the friends, 91 to the
    // messages, 101 to the user and 614 to the academy.
    const int selector = data[0];
    const std::string payload(reinterpret_cast<const char*>(data + 1), size - 1);

    Fed<KavrinLeaderboard> board;
    board.m_scoreDataCount = selector % 4;
    board.sendRankGet(-1, 0, 10, 2, (selector & 4) != 0);
    board.Feed(110 + selector % 3, payload);
    for (int i = -1; i <= board.getLeaderboardSize() + 1; ++i) {
        board.getLeaderboardEntryPlayerName(i);
        board.getLeaderboardEntryPlayerCountry(i);
        board.getLeaderboardEntryPlayerScoreData(i);
    }

    Fed<KavrinUserFriend> friends;
    friends.Feed(selector & 8 ? 73 : 61, payload);
    // The second limit bounds the loop however large a count is reported.
    for (int i = -1; i <= friends.GetFriendsCount() && i < 100000; ++i)
        friends.GetName(i);

    Fed<KavrinMessage> messages;
    static const int kMessageFunctions[] = {74, 75, 76, 91, 92};
    messages.Feed(kMessageFunctions[selector % 5], payload);
    for (int i = -1; i <= messages.getMsgListCount(); ++i) {
        messages.getMsgTitle(i);
        messages.getMsgDesUserName(i, selector % 3);
    }

    Fed<KavrinUser> user;
    static const int kUserFunctions[] = {53, 58, 63, 64, 65, 67, 69, 70, 81, 84, 88, 90, 98, 101, 103, 204};
    user.sendGetTrophyIcon(0, selector % 3);
    user.Feed(kUserFunctions[selector % 16], payload);
    for (int i = -1; i <= user.getNumberUserGameList(); ++i)
        user.getUserGameName(i);
    for (int i = -1; i <= user.getAvatarCount(); ++i)
        user.getAvatarKey(i);

    // Declared before academy, so it is destroyed after it and the host pointer stays good.
    NoGame game;
    Fed<KavrinAcademy> academy;
    academy.SetHost(&game);
    academy.initAcademy();
    static const int kAcademyAnswers[] = {532, 614, 530, 531, 612, 613};
    academy.Feed(kAcademyAnswers[selector % 6], payload);
    // Fed for every selector, so this answer also meets the state left by the one before.
    academy.Feed(612, payload);
    for (int i = -1; i <= academy.getLeaderboardSize(); ++i)
        academy.getLeaderboardEntryPlayerName(i);
    return 0;
}
