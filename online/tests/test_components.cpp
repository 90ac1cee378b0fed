// The leaderboard, friends and message components: request texts, answer
// parsers (the worked answers), refusals, and counts capped at the fields an
// answer carries.
#include "online/KavrinLeaderboard.h"
#include "online/KavrinMessage.h"
#include "online/KavrinUserFriend.h"
#include "online/tests/ComponentCapture.h"

#include <gtest/gtest.h>

using onlinetest::Capture;

// Capture is the component under test with its sending replaced by recording: Last() gives the
// newest request text and recorder the observer's calls. A text is a run of key and value pairs,
// each closed by a bar. The function number comes first, then the pairs i|3|u|77, then the call's
// own pairs in a fixed order, so the comparisons are on whole strings.
TEST(Leaderboard, RequestTexts)
{
    Capture<KavrinLeaderboard> board;
    // A second argument of -1 leaves the "l" pair out altogether; the 5 in the next call puts
    // "l|5|" in front of "t".
    ASSERT_TRUE(board.sendHighScore(500, -1, 1));
    EXPECT_EQ(board.Last(), "f|110|i|3|u|77|t|1|s|500|");
    ASSERT_TRUE(board.sendHighScore(61234, 5, 2));
    EXPECT_EQ(board.Last(), "f|110|i|3|u|77|l|5|t|2|s|61234|");
    // The second and third arguments travel in the opposite order, as p|10 before x|0. Here an "l"
    // pair goes last, after the flag c, not before "t" as in the high score.
    ASSERT_TRUE(board.sendRankGet(-1, 0, 10, 2, true));
    EXPECT_EQ(board.Last(), "f|111|i|3|u|77|p|10|t|2|x|0|c|1|");
    ASSERT_TRUE(board.sendRankGet(4, 0, 10, 2, false));
    EXPECT_EQ(board.Last(), "f|111|i|3|u|77|p|10|t|2|x|0|c|0|l|4|");
    ASSERT_TRUE(board.sendRankGetAroundPlayer(4, 5, 2));
    EXPECT_EQ(board.Last(), "f|112|i|3|u|77|p|5|t|2|l|4|");

    // The total is the group with sl|0. Values from the array follow as groups of their own,
    // numbered from sl|1, and "l" and "t" are repeated in each group. With a null array and count
    // 0 the total stands alone.
    std::string scores;
    KavrinLeaderboard::addScoreEntry(scores, 1234, 5, 2, nullptr, 0);
    EXPECT_EQ(scores, "l|5|t|2|sl|0|s|1234|");
    const int values[] = {1, 1};
    // Starts from an empty text, so that the comparison sees the second call's output alone.
    scores.clear();
    KavrinLeaderboard::addScoreEntry(scores, 1234, 5, 2, values, 2);
    EXPECT_EQ(scores, "l|5|t|2|sl|0|s|1234|l|5|t|2|sl|1|s|1|l|5|t|2|sl|2|s|1|");
    // A prepared text is put behind the identity pairs unchanged.
    ASSERT_TRUE(board.sendHighScore(scores.c_str()));
    EXPECT_EQ(board.Last(), "f|110|i|3|u|77|" + scores);
    EXPECT_EQ(board.methods.back(), "GET");
    // A prepared text with a dangling key is not sent.
    EXPECT_FALSE(board.sendHighScore("l|5|t|"));
    // The refusal comes back twice: as the false result and as a failure call with the request's
    // own number and -100.
    EXPECT_EQ(board.recorder.calls.back(), "failure 110 -100");
}

// Answer hands a body to the parser as if the server had replied to that function number; the
// getters then read what was kept. The body does not say how wide an entry is. That follows from
// the last rank request's country flag and from m_scoreDataCount, so both must be set before the
// answer arrives.
TEST(Leaderboard, RankingAnswers)
{
    Capture<KavrinLeaderboard> board;
    // Before an answer the size is -1 and a score is -666666, so neither can be taken for an empty
    // list or a score of 0.
    EXPECT_EQ(board.getLeaderboardSize(), -1);
    EXPECT_EQ(board.getLeaderboardEntryPlayerScore(0), -666666);

    board.sendRankGet(-1, 0, 10, 2, false);
    // The leading "n" says that no fields of the player's own follow. Entries are position, name,
    // score: 1|anna|300, then 2|bob|250. The own position therefore keeps its default of -666666.
    board.Answer(111, "n|1|anna|300|2|bob|250|");
    ASSERT_EQ(board.getLeaderboardSize(), 2);
    EXPECT_STREQ(board.getLeaderboardEntryPlayerName(0), "anna");
    EXPECT_EQ(board.getLeaderboardEntryPlayerPosition(1), 2);
    EXPECT_EQ(board.getLeaderboardEntryPlayerScore(0), 300);
    EXPECT_EQ(board.getLeaderboardEntryPlayerScore(1), 250);
    EXPECT_EQ(board.getCurrentPlayerLeaderboardPosition(), -666666);
    // Index 2 equals the size and is already outside. The defaults differ by getter: null for a
    // name, -1 for a position.
    EXPECT_EQ(board.getLeaderboardEntryPlayerName(2), nullptr);
    EXPECT_EQ(board.getLeaderboardEntryPlayerPosition(-1), -1);
    EXPECT_EQ(board.recorder.calls.back(), "success 111 n|1|anna|300|2|bob|250|");

    // Two extra numbers now follow each score. After "y" come the own fields 4|x|90 with the data
    // 1|0, then one entry of five fields, 1|zed|100|1|1.
    board.m_scoreDataCount = 2;
    board.Answer(111, "y|4|x|90|1|0|1|zed|100|1|1|");
    EXPECT_EQ(board.getCurrentPlayerLeaderboardPosition(), 4);
    EXPECT_EQ(board.getCurrentPlayerLeaderboardScore(), 90);
    ASSERT_NE(board.getCurrentPlayerLeaderboardScoreData(), nullptr);
    EXPECT_EQ(board.getCurrentPlayerLeaderboardScoreData()[0], 1);
    EXPECT_EQ(board.getCurrentPlayerLeaderboardScoreData()[1], 0);
    ASSERT_EQ(board.getLeaderboardSize(), 1);
    const char* name = nullptr;
    int position = 0, score = 0, count = 0;
    const int* data = nullptr;
    // The result tells whether the index was found, 1 or 0; the values come back through the
    // reference arguments, count being the number of data values.
    ASSERT_EQ(board.getLeaderboardEntry(0, name, position, score, data, count), 1);
    EXPECT_STREQ(name, "zed");
    EXPECT_EQ(position, 1);
    EXPECT_EQ(score, 100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0] + data[1], 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(board.getLeaderboardEntry(1, name, position, score, data, count), 0);

    // With countries: the own country and each entry's.
    board.m_scoreDataCount = 0;
    // The flag true makes the parser expect a country in front of each score. The own fields are
    // then 2|x|FR|70 and the entries 1|ann|DE|60 and 2|me|FR|70.
    board.sendRankGet(-1, 0, 10, 2, true);
    board.Answer(111, "y|2|x|FR|70|1|ann|DE|60|2|me|FR|70|");
    EXPECT_STREQ(board.getCurrentPlayerLeaderboardCountry(), "FR");
    ASSERT_EQ(board.getLeaderboardSize(), 2);
    EXPECT_STREQ(board.getLeaderboardEntryPlayerCountry(0), "DE");
    EXPECT_EQ(board.getLeaderboardEntryPlayerScore(1), 70);

    // Around the player: no countries, whatever the flag.
    board.sendRankGetAroundPlayer(-1, 5, 2);
    // This answer has no leading letter: the entries start at the first field, three fields each.
    board.Answer(112, "7|me|50|8|you|40|");
    ASSERT_EQ(board.getLeaderboardSize(), 2);
    EXPECT_EQ(board.getLeaderboardEntryPlayerCountry(0), nullptr);
    EXPECT_STREQ(board.getLeaderboardEntryPlayerName(1), "you");

    // Neither form: cleared, still a success.
    board.Answer(111, "q|1|a|2|");
    // A cleared list reports -1, as before the first answer, and not 0.
    EXPECT_EQ(board.getLeaderboardSize(), -1);
    EXPECT_EQ(board.recorder.calls.back(), "success 111 q|1|a|2|");
    // Too few fields for an entry: no entries.
    board.Answer(111, "y|3|x|9|");
    EXPECT_EQ(board.getLeaderboardSize(), -1);

    // The own position is the fourth field of a high-score answer. With fewer fields it becomes 0,
    // not the -666666 of a board without an answer.
    board.Answer(110, "a|b|c|12|");
    EXPECT_EQ(board.getCurrentPlayerLeaderboardPosition(), 12);
    board.Answer(110, "a|b|");
    EXPECT_EQ(board.getCurrentPlayerLeaderboardPosition(), 0);
}

// Checks that sizes given by the answer or the settings do not decide how much is stored.
TEST(Leaderboard, LongNamesAreCutAndHostileCountsHarmless)
{
    Capture<KavrinLeaderboard> board;
    board.sendRankGet(-1, 0, 10, 2, false);
    const std::string longName(5000, 'n');
    board.Answer(111, "n|1|" + longName + "|300|");
    ASSERT_EQ(board.getLeaderboardSize(), 1);
    // Of the 5000 letters 63 are kept, and the entry still counts.
    EXPECT_EQ(std::string(board.getLeaderboardEntryPlayerName(0)), std::string(63, 'n'));
    // A score-data count far beyond the answer cannot allocate wildly.
    board.m_scoreDataCount = 1 << 30;
    // No entry of this answer can hold 1 << 30 numbers, so the test accepts no list as well as one
    // entry.
    board.Answer(111, "n|1|a|3|4|");
    EXPECT_LE(board.getLeaderboardSize(), 1);
}

TEST(Leaderboard, AFullSizeAnswerIsReadWhole)
{
    // 100000 entries (about 1.6 MB): every entry read, the last one right.
    Capture<KavrinLeaderboard> board;
    board.sendRankGet(-1, 0, 10, 2, false);
    std::string answer = "n|";
    // Entry i lands at index i - 1, so index 99999 must hold p100000 with the score 50000 + 100000
    // = 150000.
    for (int i = 1; i <= 100000; ++i)
        answer += std::to_string(i) + "|p" + std::to_string(i) + "|" + std::to_string(50000 + i) + "|";
    board.Answer(111, answer);
    ASSERT_EQ(board.getLeaderboardSize(), 100000);
    EXPECT_STREQ(board.getLeaderboardEntryPlayerName(99999), "p100000");
    EXPECT_EQ(board.getLeaderboardEntryPlayerScore(99999), 150000);
}

// Covers the friends list, the count-only answer and the request texts on one object, so each
// answer also has to replace what the one before it left.
TEST(Friends, ListAnswerAndRequests)
{
    Capture<KavrinUserFriend> friends;
    // Bars part the records, carets the fields and commas the three reputation numbers: 4.5,1,3 is
    // the reputation, then the bad and the good count. The second record has empty fields, which
    // must keep their places or the language "de" would move.
    friends.Answer(61, "x|2|y|7^ann^FR^4.5,1,3^10^1^racer^2^fr^key1^2011-01-01|9^bo^DE^0,0,0^0^0^^0^de^^|");
    ASSERT_EQ(friends.GetFriendsCount(), 2);
    EXPECT_STREQ(friends.GetName(0), "ann");
    EXPECT_STREQ(friends.GetUserNumber(0), "7");
    EXPECT_STREQ(friends.GetCountry(0), "FR");
    EXPECT_DOUBLE_EQ(friends.GetReputation(0), 4.5);
    EXPECT_EQ(friends.GetBadReputationCount(0), 1);
    EXPECT_EQ(friends.GetGoodReputationCount(0), 3);
    EXPECT_EQ(friends.GetTotalTrophyScore(0), 10);
    EXPECT_EQ(friends.GetState(0), 1);
    EXPECT_STREQ(friends.GetCurrentGame(0), "racer");
    EXPECT_EQ(friends.GetTrophy(0), 2);
    EXPECT_STREQ(friends.GetLanguage(0), "fr");
    EXPECT_STREQ(friends.GetAvatarKey(0), "key1");
    EXPECT_STREQ(friends.GetAvatarLastUpdate(0), "2011-01-01");
    EXPECT_STREQ(friends.GetName(1), "bo");
    EXPECT_EQ(friends.GetState(1), 0);
    // An empty field reads as an empty text; null is kept for an index outside the list.
    EXPECT_STREQ(friends.GetCurrentGame(1), "");
    // Index equal to the count: defaults.
    EXPECT_EQ(friends.GetName(2), nullptr);
    EXPECT_EQ(friends.GetState(2), -1);
    EXPECT_DOUBLE_EQ(friends.GetReputation(2), -1.0);
    EXPECT_EQ(friends.GetLanguage(-1), nullptr);

    // A count far beyond the records present: capped at what is there.
    friends.Answer(61, "x|1000000000|y|7^ann|");
    // The record stops after two fields and still counts as a friend with a name.
    EXPECT_EQ(friends.GetFriendsCount(), 1);
    EXPECT_STREQ(friends.GetName(0), "ann");
    friends.Answer(61, "x|-3|y|");
    EXPECT_EQ(friends.GetFriendsCount(), 0);
    friends.Answer(61, "");
    EXPECT_EQ(friends.GetFriendsCount(), 0);

    // This answer carries a number and no records: the count is 5 while the names are null. Code
    // that loops up to the count must expect null names.
    friends.Answer(73, "5|");
    EXPECT_EQ(friends.GetFriendsCount(), 5);
    EXPECT_EQ(friends.GetName(0), nullptr);

    friends.sendGetUserFriends(0, 0);
    EXPECT_EQ(friends.Last(), "f|61|i|3|u|77|a|0|c|0|");
    // The 7 goes out as c|1, so the number itself does not reach the server. With a false last
    // argument the name goes under "n", with true under "un".
    friends.sendConfirmUserFriend("bob", 7, false);
    EXPECT_EQ(friends.Last(), "f|62|i|3|u|77|n|bob|c|1|");
    // A null message leaves the "m" pair out.
    friends.sendAddUserFriend("bob", nullptr, true);
    EXPECT_EQ(friends.Last(), "f|59|i|3|u|77|un|bob|");
    friends.sendAddUserFriend("bob", "hi", false);
    EXPECT_EQ(friends.Last(), "f|59|i|3|u|77|n|bob|m|hi|");
    friends.sendDelUserFriend("bob", false);
    EXPECT_EQ(friends.Last(), "f|60|i|3|u|77|n|bob|");
    friends.sendGetUserFriendsCount();
    EXPECT_EQ(friends.Last(), "f|73|i|3|u|77|");
    // A name that would inject a key is refused.
    EXPECT_FALSE(friends.sendAddUserFriend("bob|sk|x", nullptr, false));
    EXPECT_EQ(friends.recorder.calls.back(), "failure 59 -100");
}

// The types argument is a set of bits that the request spells out as a list of powers of two. The
// count request leaves 32 out of its list, the header request keeps it.
TEST(Messages, TypeListsAndInvitations)
{
    Capture<KavrinMessage> messages;
    struct Case
    {
        int types;
        const char* header;
        const char* count;
    };
    // 0x21 is 32 + 1: the header request sends "1,32", the count request "1". A set of 0 still
    // sends the "t" pair, with an empty value.
    const Case cases[] = {{0x21, "1,32", "1"}, {5, "1,4", "1,4"}, {0, "", ""}, {63, "1,2,4,8,16,32", "1,2,4,8,16"}};
    for (const Case& c : cases) {
        messages.SendGetMessageHeader(c.types, 0, 0, 10);
        EXPECT_EQ(messages.Last(), std::string("f|75|i|3|u|77|t|") + c.header + "|r|0|a|0|c|10|");
        messages.SendGetMessageCount(c.types, 1);
        EXPECT_EQ(messages.Last(), std::string("f|74|i|3|u|77|t|") + c.count + "|r|1|");
    }
    // With -1 the "t" pair is missing altogether, unlike the empty value sent for 0.
    messages.SendGetMessageCount(-1, 1);
    EXPECT_EQ(messages.Last(), "f|74|i|3|u|77|");
    messages.SendGetMessageHeader(-1, 0, 1, 2);
    EXPECT_EQ(messages.Last(), "f|75|i|3|u|77|r|0|a|1|c|2|");

    // Type 8 sends the pairs for title and body empty, although both were given; type 4 carries
    // them.
    ASSERT_TRUE(messages.SendOnlineMessage("bob", 8, "title", "body", false));
    EXPECT_EQ(messages.Last(), "f|77|i|3|u|77|t|8|l||o||n|bob|");
    ASSERT_TRUE(messages.SendOnlineMessage("bob", 4, "hey", "text", true));
    EXPECT_EQ(messages.Last(), "f|77|i|3|u|77|t|4|l|hey|o|text|un|bob|");
    // Four refusals follow: a type of 1, an empty body for type 4, a null name, and a body with
    // bars that would read as further pairs. The number of sent texts must stay as it is here.
    const size_t sent = messages.sent.size();
    EXPECT_FALSE(messages.SendOnlineMessage("bob", 1, "t", "b", false));
    EXPECT_FALSE(messages.SendOnlineMessage("bob", 4, "t", "", false));
    EXPECT_FALSE(messages.SendOnlineMessage(nullptr, 8, nullptr, nullptr, false));
    EXPECT_FALSE(messages.SendOnlineMessage("bob", 4, "t", "a|sk|b", false));
    EXPECT_EQ(messages.sent.size(), sent);
    EXPECT_EQ(messages.recorder.calls.back(), "failure 77 -100");
    EXPECT_EQ(std::count(messages.recorder.calls.begin(), messages.recorder.calls.end(), "failure 77 -100"), 4);

    messages.SendReadMessage(12);
    EXPECT_EQ(messages.Last(), "f|76|i|3|u|77|m|12|");
    // The id is remembered when the request goes out, before an answer comes.
    EXPECT_EQ(messages.getCurrentMsgID(), 12);
    messages.SendGetMySentMessageHeader(0, 5);
    EXPECT_EQ(messages.Last(), "f|92|i|3|u|77|a|0|c|5|");
}

TEST(Messages, Answers)
{
    Capture<KavrinMessage> messages;
    // The six records belong to the bits 1, 2, 4, 8, 16 and 32 in that order. Type 8 is the fourth
    // record, ^7^8^9, and its number at index 2 is 9.
    messages.Answer(74, "x^1^2^3|x^4^5^6|x^0^0^0|x^7^8^9|x^0^0^1|x^2^2^2|");
    EXPECT_EQ(messages.getMsgCount(8, 2), 9);
    EXPECT_EQ(messages.getMsgCount(32, 0), 2);
    EXPECT_EQ(messages.getMsgCount(1, 1), 2);
    // 3 is two bits and no single type, and index 3 is past the three numbers: both give -1.
    EXPECT_EQ(messages.getMsgCount(3, 0), -1);
    EXPECT_EQ(messages.getMsgCount(1, 3), -1);
    messages.Answer(74, "");
    EXPECT_EQ(messages.getMsgCount(8, 2), 0);

    // A received header is id, type, title, sender, sender's number, time and read state.
    messages.Answer(75, "x|2|y|5^8^Race?^ann^7^2011-01-01^1|6^1^Hi^bo^9^2011-02-02^0|");
    ASSERT_EQ(messages.getMsgListCount(), 2);
    EXPECT_EQ(messages.getMsgID(0), 5);
    EXPECT_EQ(messages.getMsgType(0), 8);
    EXPECT_STREQ(messages.getMsgTitle(0), "Race?");
    EXPECT_STREQ(messages.getMsgSender(0), "ann");
    EXPECT_STREQ(messages.getMsgSenderNumber(0), "7");
    EXPECT_STREQ(messages.getMsgCreatedTime(1), "2011-02-02");
    EXPECT_EQ(messages.getMsgReadState(0), 1);
    EXPECT_EQ(messages.getMsgReadState(1), 0);
    EXPECT_EQ(messages.getMsgDesUserNameList(0), nullptr);
    EXPECT_EQ(messages.getMsgID(2), -1);
    EXPECT_EQ(messages.getCurrentMsgPosition(), -1);

    // An announced count beyond the records: only those present.
    messages.Answer(75, "x|99999999|y|5^8^T^a^1^t^1|");
    EXPECT_EQ(messages.getMsgListCount(), 1);

    // A sent header is laid out differently: id, title, the receivers' numbers, their names, and
    // the time. The two comma lists run in parallel, so index 1 is "bo" with number 9. Type, read
    // state and sender have no field here and give their defaults.
    messages.Answer(92, "x|1|y|4^Cup^7,9^ann,bo^2011-03-03|");
    ASSERT_EQ(messages.getMsgListCount(), 1);
    EXPECT_EQ(messages.getMsgType(0), -1);
    EXPECT_EQ(messages.getMsgReadState(0), 0);
    EXPECT_EQ(messages.getMsgSender(0), nullptr);
    EXPECT_STREQ(messages.getMsgDesUserNameList(0), "ann,bo");
    EXPECT_EQ(messages.getMsgDesUserName(0, 1).value_or("?"), "bo");
    EXPECT_EQ(messages.getMsgDesUserNumber(0, 0).value_or("?"), "7");
    // The id 4 is looked up in the list just read, which gives position 0.
    messages.SendReadMySentMessage(4);
    EXPECT_EQ(messages.getCurrentMsgPosition(), 0);

    // A message body is taken whole; its bars do not part fields.
    messages.Answer(76, "the body|with bars|");
    EXPECT_STREQ(messages.getMsgBody(), "the body|with bars|");
    messages.Answer(91, "6|");
    EXPECT_EQ(messages.getMySentMsgCount(), 6);
    // Clearing the counts by type leaves the sent count as it was.
    messages.clearMsgCount();
    EXPECT_EQ(messages.getMySentMsgCount(), 6);
}
