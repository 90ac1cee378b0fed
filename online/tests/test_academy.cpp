// The weekly challenge's start-up chain on fake answers: the requests it
// sends, the values it hands the game, and an unknown track or car.
#include "online/KavrinAcademy.h"
#include "online/tests/ComponentCapture.h"

#include <gtest/gtest.h>

using onlinetest::Capture;

namespace {
// Keeps what the challenge hands over, so that tests can check both the values and how often they
// came.
struct Host final : KavrinAcademyHost
{
    // The cases below keep track 12 and car 49, but turn track 13 into -1 and car 99 into 0.
    int GetTrackCount() const override { return 12; }
    int GetCarCount() const override { return 50; }
    void UpdateAcademyChallenge(const std::string& best, const std::string& own, const std::string& position,
                                int track, int car) override
    {
        // Joined in argument order: best time, own time, position, track, car.
        calls.push_back(best + " " + own + " " + position + " " + std::to_string(track) + " " + std::to_string(car));
    }
    void SetAcademyCar(int car) override { cars.push_back(car); }
    std::vector<std::string> calls;
    std::vector<int> cars;
};

struct Academy : Capture<KavrinAcademy>
{
    // Members are built before the constructor body runs, so host exists when its address is
    // handed over.
    Academy() { SetHost(&host); }
    Host host;
};
} // namespace

TEST(WeeklyChallenge, StartUpChainFromWeekOne)
{
    Academy academy;
    academy.initAcademy();
    EXPECT_EQ(academy.Last(), "g|32|i|3|u|77|l|30|");
    // An answer's id is its request's id plus 500: request 32 is answered as 532, 112 as 612.
    academy.Answer(532, "1|");
    // Week 1: no last week to rank, the track at once.
    EXPECT_EQ(academy.Last(), "g|30|i|3|u|77|l|30|");
    EXPECT_EQ(academy.methods.back(), "GET");
    academy.Answer(530, "1|20260101|20260107|5|");
    EXPECT_EQ(academy.m_currentWeek, 1);
    EXPECT_EQ(academy.m_challengeTrack, 5);
    EXPECT_EQ(academy.Last(), "g|31|i|3|u|77|l|30|");
    // Car 36 comes out as 43, while 7, 9 and 49 pass unchanged in the other tests.
    academy.Answer(531, "x|20260101|20260107|36|");
    EXPECT_EQ(academy.m_challengeCarId, 43);
    EXPECT_EQ(academy.Last(), "g|112|i|3|u|77|p|5|t|2|l|30|x|0|w|1|");
    EXPECT_EQ(academy.methods.back(), "POST");
    // Three answers in, the host has heard nothing; it is called once the board arrives.
    EXPECT_TRUE(academy.host.calls.empty());
    // The n means no own line, so the position reads -666666 and the host gets N/A. Entries follow
    // in groups of four fields, with the name second and the time in milliseconds third: 61234 is
    // 01:01.234.
    academy.Answer(612, "20260101|20260107|n|1|ann|61234|0|2|bob|62000|0|");
    ASSERT_EQ(academy.getLeaderboardSize(), 2);
    EXPECT_STREQ(academy.getLeaderboardEntryPlayerName(1), "bob");
    EXPECT_EQ(academy.getLeaderboardEntryPlayerScore(0), 61234);
    EXPECT_EQ(academy.getCurrentPlayerLeaderboardPosition(), -666666);
    // Track 5 is the game's track 7; car 43.
    ASSERT_EQ(academy.host.calls.size(), 1u);
    EXPECT_EQ(academy.host.calls[0], "01:01.234 --:--.--- N/A 7 43");
    EXPECT_EQ(academy.host.cars, std::vector<int>{43});
    EXPECT_FALSE(academy.IsActive());
    EXPECT_EQ(academy.sent.size(), 4u);
    // No answer reached the observer.
    EXPECT_TRUE(academy.recorder.calls.empty());
}

TEST(WeeklyChallenge, LastWeeksRankAndOwnLine)
{
    Academy academy;
    academy.initAcademy();
    // In week 4 the chain first asks for week 3 (w|3) and requests the track only after that
    // answer.
    academy.Answer(532, "4|");
    EXPECT_EQ(academy.Last(), "g|114|i|3|u|77|t|2|l|30|w|3|");
    academy.Answer(614, "100|107|n|");
    EXPECT_EQ(academy.m_weekStartDate, 100);
    EXPECT_EQ(academy.Last(), "g|30|i|3|u|77|l|30|");
    academy.Answer(530, "4|1|2|12|");
    academy.Answer(531, "x|1|2|7|");
    EXPECT_EQ(academy.Last(), "g|112|i|3|u|77|p|5|t|2|l|30|x|0|w|4|");
    // With y, the own line (3, x, 65000, 0) comes before the entries and is not counted among
    // them, so the board's size is 1.
    academy.Answer(612, "1|2|y|3|x|65000|0|1|ann|61234|0|");
    EXPECT_EQ(academy.getCurrentPlayerLeaderboardPosition(), 3);
    EXPECT_EQ(academy.getCurrentPlayerLeaderboardScore(), 65000);
    ASSERT_EQ(academy.getLeaderboardSize(), 1);
    ASSERT_EQ(academy.host.calls.size(), 1u);
    EXPECT_EQ(academy.host.calls[0], "01:01.234 01:05.000 3 9 7");
}

TEST(WeeklyChallenge, AnErrorStopsTheChainAndKeepsTheChallenge)
{
    Academy academy;
    academy.initAcademy();
    academy.Answer(532, "1|");
    academy.Answer(530, "1|0|0|3|");
    academy.Answer(531, "x|0|0|9|");
    // An empty board still completes the chain, with dashes for both times.
    academy.Answer(612, "0|0|n|");
    ASSERT_EQ(academy.host.calls.size(), 1u);
    EXPECT_EQ(academy.host.calls[0], "--:--.--- --:--.--- N/A 1 9");

    academy.initAcademy();
    academy.Answer(532, "1|");
    const size_t sent = academy.sent.size();
    // After the failure no further request goes out, the first run's track and car stay, and the
    // component remains active, unlike after a finished chain.
    academy.Fail(530, "3|");
    EXPECT_EQ(academy.sent.size(), sent);
    EXPECT_EQ(academy.m_challengeTrack, 3);
    EXPECT_EQ(academy.m_challengeCarId, 9);
    EXPECT_EQ(academy.host.calls.size(), 1u);
    EXPECT_TRUE(academy.IsActive());
}

TEST(WeeklyChallenge, UnknownTrackAndCarNeverIndex)
{
    // expectTrack is the value the component stores, flashTrack the one the host receives. The
    // mapping is no fixed shift: 1 becomes 0, 2 becomes 4 and 12 becomes 9, while an unknown track
    // is -1 in both.
    struct Case
    {
        int track;
        int car;
        int expectTrack;
        int expectCar;
        int flashTrack;
    };
    const Case cases[] = {{13, 5, -1, 5, -1}, {0, 5, -1, 5, -1}, {-4, -2, -1, -1, -1},
                          {1, 99, 1, 0, 0},   {12, 49, 12, 49, 9}, {2, 36, 2, 43, 4}};
    for (const Case& c : cases) {
        // A fresh component for each case, so that no track or car carries over from the one
        // before.
        Academy academy;
        academy.initAcademy();
        academy.Answer(532, "1|");
        academy.Answer(530, "1|0|0|" + std::to_string(c.track) + "|");
        academy.Answer(531, "x|0|0|" + std::to_string(c.car) + "|");
        academy.Answer(612, "0|0|n|");
        EXPECT_EQ(academy.m_challengeTrack, c.expectTrack) << c.track;
        EXPECT_EQ(academy.m_challengeCarId, c.expectCar) << c.car;
        ASSERT_EQ(academy.host.calls.size(), 1u);
        EXPECT_EQ(academy.host.calls[0], "--:--.--- --:--.--- N/A " + std::to_string(c.flashTrack) + " " +
                                             std::to_string(c.expectCar));
    }
}

TEST(WeeklyChallenge, BoardPagesAndUploads)
{
    Academy academy;
    academy.UploadScore(61234, 5);
    EXPECT_EQ(academy.Last(), "g|101|i|3|u|77|t|2|l|30|s|61234|rl|5|");
    EXPECT_EQ(academy.methods.back(), "GET");

    academy.SendGetRankingAround(2, 5);
    EXPECT_EQ(academy.Last(), "g|113|i|3|u|77|p|5|t|2|l|30|w|2|");
    EXPECT_TRUE(academy.m_around);
    // Nine entries: the top ten are asked for instead.
    std::string nine = "0|0|";
    // The ninth record ends without a bar, so that a tenth can be appended below with a leading
    // one.
    for (int i = 1; i <= 9; ++i)
        nine += std::to_string(i) + "|p" + std::to_string(i) + "|" + std::to_string(60000 + i) + "|0" + (i < 9 ? "|" : "");
    academy.Answer(613, nine);
    EXPECT_EQ(academy.getLeaderboardSize(), 9);
    EXPECT_FALSE(academy.m_leaderboardReady);
    // The replacement request keeps week 2 but asks for ten places, and the board is not ready
    // until its answer arrives.
    EXPECT_EQ(academy.Last(), "g|112|i|3|u|77|p|10|t|2|l|30|x|0|w|2|");
    EXPECT_FALSE(academy.m_around);
    academy.Answer(612, "0|0|n|1|a|1|0|");
    EXPECT_TRUE(academy.m_leaderboardReady);
    // A board fetched outside the start-up chain does not reach the host.
    EXPECT_TRUE(academy.host.calls.empty());

    // A week of -1 leaves the w field out of the request.
    academy.SendGetRankingAround(-1, 5);
    EXPECT_EQ(academy.Last(), "g|113|i|3|u|77|p|5|t|2|l|30|");
    // Ten entries are enough: the board is ready at once.
    academy.Answer(613, nine + "|10|p10|60010|0");
    EXPECT_EQ(academy.getLeaderboardSize(), 10);
    EXPECT_TRUE(academy.m_leaderboardReady);
    // Valid indexes are 0 to 9 here; outside them a name is null and a score is -666666.
    EXPECT_EQ(academy.getLeaderboardEntryPlayerName(10), nullptr);
    EXPECT_EQ(academy.getLeaderboardEntryPlayerScore(-1), -666666);
    EXPECT_EQ(KavrinAcademy::FormatTime(61234), "01:01.234");
}
