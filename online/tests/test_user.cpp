// The user component: refusals, request texts, its answer parsers and the
// two feeds read through the slim XML reader.
#include "online/KavrinUser.h"
#include "online/tests/ComponentCapture.h"

#include <gtest/gtest.h>

using onlinetest::Capture;

// Each refusal returns false, leaves the sent list alone and reports "failure", the function
// number and -100 once. The accepted sends add nothing to the recorder, so its list holds the
// refusals alone, in call order.
TEST(User, RefusalsAndRequestTexts)
{
    Capture<KavrinUser> user;
    const int one[] = {3};
    const int two[] = {3, 7};
    ASSERT_TRUE(user.sendAwardTrophy(one, 1));
    EXPECT_EQ(user.Last(), "f|85|i|3|u|77|t|3|");
    // The ids go into one value joined by commas, so {3, 7} becomes "t|3,7|" with a single closing
    // bar.
    ASSERT_TRUE(user.sendAwardTrophy(two, 2));
    EXPECT_EQ(user.Last(), "f|85|i|3|u|77|t|3,7|");
    const size_t sent = user.sent.size();
    // A valid array with a count of 0 is refused, not sent as an empty list.
    EXPECT_FALSE(user.sendAwardTrophy(two, 0));
    EXPECT_FALSE(user.sendGetUserStoreData(nullptr, nullptr, false));
    EXPECT_FALSE(user.sendGetCountry(nullptr, "x", false));
    // 1 and 4 lie just outside the accepted states 2 and 3, which are sent further down.
    EXPECT_FALSE(user.sendSetUserState(1));
    EXPECT_FALSE(user.sendSetUserState(4));
    EXPECT_FALSE(user.sendChangePassword("u", "p", "a", "b"));
    EXPECT_FALSE(user.sendPointUserReputation("bob", 3, false));
    // With null for each text and -1 for each number there is no field to change, so the update is
    // refused. The later call with three real values is sent with those three alone.
    EXPECT_FALSE(user.sendUpdateUserInfo(nullptr, -1, nullptr, nullptr, nullptr, -1, nullptr));
    EXPECT_FALSE(user.sendRetrievalPassword(nullptr));
    EXPECT_EQ(user.sent.size(), sent);
    EXPECT_EQ(user.recorder.calls,
              (std::vector<std::string>{"failure 85 -100", "failure 65 -100", "failure 53 -100", "failure 97 -100",
                                        "failure 97 -100", "failure 50 -100", "failure 68 -100", "failure 82 -100",
                                        "failure 52 -100"}));
    // A trophy-icon kind out of range: nothing sent, nothing reported.
    EXPECT_FALSE(user.sendGetTrophyIcon(1, 3));
    EXPECT_EQ(user.sent.size(), sent);
    EXPECT_EQ(user.recorder.calls.size(), 9u);

    ASSERT_TRUE(user.sendSetUserState(2));
    EXPECT_EQ(user.Last(), "f|97|i|3|u|77|a|2|");
    ASSERT_TRUE(user.sendSetUserState(3));
    // A null name leaves the "n" key out instead of sending it empty.
    ASSERT_TRUE(user.sendGetUserInfo(nullptr, false));
    EXPECT_EQ(user.Last(), "f|81|i|3|u|77|");
    ASSERT_TRUE(user.sendGetUserInfo("bob", false));
    EXPECT_EQ(user.Last(), "f|81|i|3|u|77|n|bob|");
    // Here "u" carries the name passed in, not the 77 that the other requests use.
    ASSERT_TRUE(user.sendRetrievalPassword("anna"));
    EXPECT_EQ(user.Last(), "f|52|i|3|u|anna|");
    ASSERT_TRUE(user.sendUpdateUserInfo("a@b.test", -1, "fr", nullptr, nullptr, 1, nullptr));
    EXPECT_EQ(user.Last(), "f|82|i|3|u|77|email|a@b.test|country|fr|sex|1|");
    ASSERT_TRUE(user.sendGetPromoRss("77", 1, 2, "en"));
    EXPECT_EQ(user.Last(), "f|204|i|3|y|1|nid|2|l|en|u|77|");
    EXPECT_EQ(user.methods.back(), "POST");
    // Passwords never ride in a URL.
    ASSERT_TRUE(user.sendChangeEmail("anna", "secret", "n@b.test"));
    EXPECT_EQ(user.Last(), "f|51|i|3|u|anna|p|secret|ne|n@b.test|");
}

// One component takes all the answers in turn, so values set by one are still there when the next
// arrives. The order of the blocks matters: several checks show what a later answer overwrites,
// clears or keeps.
TEST(User, AnswerParsers)
{
    Capture<KavrinUser> user;
    EXPECT_EQ(user.getUserBestScore(), -1);
    user.Answer(69, "n|bob|1200|");
    EXPECT_EQ(user.getOtherUserName(), "bob");
    EXPECT_EQ(user.getUserBestScore(), 1200);
    // Without the leading "n" pair the first token is the score itself, and the name "bob" from
    // the answer before is cleared.
    user.Answer(69, "1300|");
    EXPECT_EQ(user.getUserBestScore(), 1300);
    EXPECT_EQ(user.getOtherUserName(), "");
    // The three comma-separated values are the reputation, then the bad count, then the good
    // count.
    user.Answer(67, "4.5,2,9|");
    EXPECT_DOUBLE_EQ(user.getUserReputation(), 4.5);
    EXPECT_EQ(user.getUserBadReputationCount(), 2);
    EXPECT_EQ(user.getUserGoodReputationCount(), 9);
    // Bars part the records and '^' parts the key, date and status inside one; the last record
    // needs no closing bar. Index 2 equals the count and gives null.
    user.Answer(103, "k1^2011-01-01^1|k2^2011-02-02^0");
    ASSERT_EQ(user.getAvatarCount(), 2);
    EXPECT_STREQ(user.getAvatarKey(1), "k2");
    EXPECT_EQ(user.getAvatarStatus(0), 1);
    EXPECT_EQ(user.getAvatarKey(2), nullptr);

    user.Answer(81, "un|12|n|anna|e|a@b.test|ef|3|c|uk|ak|key|al|2011|r|4|fn|Ann|ln|Lee|s|0|b|1990|ot|55|tt|7|");
    EXPECT_EQ(user.getUserName(), "anna");
    EXPECT_EQ(user.getEmail(), "a@b.test");
    // The answer says "ef|3", yet the flag reads 1: the getter does not hand back the raw number.
    EXPECT_EQ(user.getEmailFlag(), 1);
    EXPECT_EQ(user.getCountry(), "uk");
    // "r|4" replaces the 4.5 left by answer 67.
    EXPECT_DOUBLE_EQ(user.getUserReputation(), 4.0);
    EXPECT_EQ(user.getLastName(), "Lee");
    EXPECT_EQ(user.getOnlineTime(), 55);
    EXPECT_EQ(user.getTotalTrophy(), 7);
    // The 16-byte user name holds 15 characters.
    user.Answer(81, "n|bob|un|1|n|abcdefghijklmnopqrstuvwxyz|");
    // The place of "n" decides whose name it is: ahead of "un" it names the other user, after "un"
    // it sets the user name.
    EXPECT_EQ(user.getOtherUserName(), "bob");
    EXPECT_EQ(user.getUserName(), "abcdefghijklmno");

    user.Answer(64, "n|bob|t|2|x|busy|a|5|");
    EXPECT_EQ(user.getCurrentUserState(), 2);
    EXPECT_EQ(user.getStateText(), "busy");
    EXPECT_EQ(user.getStateA(), 5);
    // An answer without "t" resets the state to -1 instead of keeping the earlier 2.
    user.Answer(64, "q|1|");
    EXPECT_EQ(user.getCurrentUserState(), -1);

    user.Answer(63, "p1^Racer^3|p2^Other^1234567890");
    ASSERT_EQ(user.getNumberUserGameList(), 2);
    EXPECT_STREQ(user.getUserGameName(0), "Racer");
    // The ten-digit count 1234567890 is cut to its first seven digits.
    EXPECT_EQ(user.getUserGameTrophy(1), 1234567);
    EXPECT_EQ(user.getUserGameTrophy(2), -1);

    // An answer that names a user with "n" leaves this avatar key empty; the same keys without "n"
    // set it.
    user.Answer(70, "n|bob|d|kb|t|2012|");
    EXPECT_EQ(user.getUserAvatarKey(), "");
    user.Answer(70, "d|ka|t|2013|");
    EXPECT_EQ(user.getUserAvatarKey(), "ka");
    EXPECT_EQ(user.getUserAvatarLastUpdate(), "2013");

    user.Answer(98, "d|Rules|t|Terms|rest|");
    EXPECT_EQ(user.getConditionsD(), "Rules");
    EXPECT_EQ(user.getConditionsT(), "Terms");
    // The parser takes the "d" and "t" pairs, and the observer receives what is left after them.
    EXPECT_EQ(user.recorder.calls.back(), "success 98 rest|");
}

TEST(User, FeedsAccumulateAndToleratePartialXml)
{
    Capture<KavrinUser> user;
    user.Answer(88, "<rss><channel><title>A</title><item><title>one</title></item></channel></rss>");
    // The text breaks off inside a second item. The channel and its finished item are kept, and
    // the opened item is not counted.
    user.Answer(88, "<rss><channel><title>B</title><item><title>two</title><item>");
    ASSERT_EQ(user.getAdvFeed().channels.size(), 2u);
    EXPECT_EQ(user.getAdvFeed().channels[1].title, "B");
    ASSERT_EQ(user.getAdvFeed().channels[1].items.size(), 1u);
    // A root other than "rss" adds no channel, and the two already read stay.
    user.Answer(88, "<feed><channel/></feed>");
    EXPECT_EQ(user.getAdvFeed().channels.size(), 2u);
    // Function 204 fills a feed of its own, so its first channel is at index 0.
    user.Answer(204, "<rss><channel><title>P</title></channel></rss>");
    ASSERT_EQ(user.getPromoFeed().channels.size(), 1u);
    EXPECT_EQ(user.getPromoFeed().channels[0].title, "P");
}
