/*
 * Checks the order in which a playlist manager hands out elements, by writing playlists as short
 * strings and comparing the letters that come back. The build helper turns the strings into
 * playlist, group and element records; play keeps asking for the next element and spells the
 * answers, with a dot where none is left. The manager carries the play position, so successive
 * calls in a test continue from one another unless the playlist is reset or set back. Tests that
 * depend on random picks seed std::rand first and check properties of the picks instead of one
 * fixed order.
 */
#include "audio/decoders/native/NativePlaylists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace melto::test
{
namespace
{

// Playlists described as text: one string per group, its letters the
// elements (segment 0 for "A", 1 for "B" ...); random groups take weights.
struct GroupShape
{
    std::string letters;
    // 0 plays the letters in order, 1 picks them at random.
    int selectMode = 0;
    int loopCount = 1;
    // Caps what the group gives in total and is not renewed when the playlist loops.
    int playCount = 1000;
    // Previous picks a random group must avoid: 2 keeps three picks in a row different, -1 lets no
    // letter return within a pass, 0 sets no limit.
    int noRepeat = 0;
    // Empty gives each letter weight 1; otherwise there must be an entry per letter, since build
    // indexes this by letter position.
    std::vector<int> weights = {};
};

NativePlaylistsManager build(const std::vector<std::pair<PlaylistInfos, std::vector<GroupShape>>>& playlists)
{
    NativePlaylistsManager manager;
    manager.Init(static_cast<int>(playlists.size()));
    for (int p = 0; p < static_cast<int>(playlists.size()); ++p)
    {
        manager.AddPlaylist(p, playlists[p].first);
        // Runs on through all groups of the playlist: with "AB" and "C", the C is element 2 of
        // group 1.
        int element = 0;
        for (int g = 0; g < static_cast<int>(playlists[p].second.size()); ++g)
        {
            const GroupShape& shape = playlists[p].second[g];
            // The record carries no group number, so the elements below rely on groups being
            // numbered in the order they are added.
            manager.AddGroup({p, 0, shape.selectMode, shape.noRepeat, shape.loopCount, shape.playCount});
            for (std::size_t i = 0; i < shape.letters.size(); ++i)
            {
                const int weight = shape.weights.empty() ? 1 : shape.weights[i];
                manager.AddPlaylistElement({p, element++, g, shape.letters[i] - 'A', 0, 0, 1, weight});
            }
        }
    }
    return manager;
}

std::string letter(const PlaylistElement* element)
{
    return element ? std::string(1, static_cast<char>('A' + element->segmentIndex)) : ".";
}

// Moves the manager on by count steps, so a second call continues where the first stopped.
std::string play(NativePlaylistsManager& manager, int count, int playlist = 0)
{
    std::string order;
    for (int i = 0; i < count; ++i)
        order += letter(manager.GetPlaylistElement(playlist, PLAYLIST_NEXT));
    return order;
}

TEST(NativePlaylists, Orders)
{
    struct Case
    {
        const char* name;
        PlaylistInfos playlist;
        std::vector<GroupShape> groups;
        const char* expected;
    };
    // In the last case AB may give three elements in total: the first loop plays A, B, C, the
    // second A, C and the third just C. With groups in turn, one that has run out is passed over
    // until the playlist loops, hence ACB for "AB" and "C".
    const Case cases[] = {
        {"groups one after the other", {0, 2}, {{"AB"}, {"C"}}, "ABCABC.."},
        {"groups in turn", {1, 1}, {{"AB"}, {"CD"}}, "ACBD.."},
        {"groups in turn, looped", {1, 2}, {{"AB"}, {"C"}}, "ACBACB.."},
        {"play count across group loops", {0, 1}, {{"ABC", 0, 2, 5}}, "ABCAB.."},
        {"play count past the group's loops", {0, 1}, {{"ABC", 0, 1, 5}}, "ABC.."},
        {"play count kept over playlist loops", {0, 3}, {{"AB", 0, 1, 3}, {"C"}}, "ABCACC.."},
    };
    for (const Case& c : cases)
    {
        NativePlaylistsManager manager = build({{c.playlist, c.groups}});
        ASSERT_TRUE(manager.IsValid()) << c.name;
        // The expected text sets the number of requests, so its two closing dots check that an
        // ended playlist stays ended.
        EXPECT_EQ(play(manager, static_cast<int>(std::string(c.expected).size())), c.expected) << c.name;
    }
}

TEST(NativePlaylists, RandomGroupsKeepTheirNoRepeatLength)
{
    std::srand(7);
    NativePlaylistsManager twoBack = build({{{0, 1}, {{"ABC", 1, 1000, 100000, 2}}}});
    const std::string picks = play(twoBack, 300);
    // The windows overlap, so the rule is also checked where one group loop meets the next. The
    // 1000 loops leave room for 3000 picks; running out would give dots and fail here.
    for (std::size_t i = 0; i + 3 <= picks.size(); ++i)
        EXPECT_EQ(std::set<char>(picks.begin() + i, picks.begin() + i + 3).size(), 3u) << picks.substr(i, 3);

    NativePlaylistsManager wholePass = build({{{0, 1000}, {{"ABC", 1, 1, 100000, -1}}}});
    const std::string passes = play(wholePass, 300);
    // Steps by whole passes, because a letter may end one pass and open the next, as in ABC CAB.
    for (std::size_t i = 0; i < passes.size(); i += 3)
        EXPECT_EQ(std::set<char>(passes.begin() + i, passes.begin() + i + 3).size(), 3u)
            << passes.substr(i, 3);
}

TEST(NativePlaylists, WeightedChoice)
{
    std::srand(11);
    NativePlaylistsManager weighted = build({{{0, 1}, {{"ABC", 1, 100000, 100000, 0, {1, 1, 2}}}}});
    const std::string picks = play(weighted, 4000);
    // Counts the third letter, not a third of the picks: its weight is 2 of 4, so about 2000 of
    // 4000 are expected, and the bounds leave 200 either way.
    const auto thirds = std::count(picks.begin(), picks.end(), 'C');
    EXPECT_GT(thirds, 1800);
    EXPECT_LT(thirds, 2200);

    // Weights that add up to nothing choose evenly instead of dividing by 0.
    NativePlaylistsManager weightless = build({{{0, 1}, {{"ABC", 1, 100000, 100000, 0, {0, 0, 0}}}}});
    const std::string even = play(weightless, 300);
    for (char c : std::string("ABC"))
        EXPECT_GT(std::count(even.begin(), even.end(), c), 60) << c;
}

TEST(NativePlaylists, PeekEqualsGet)
{
    std::srand(3);
    const std::vector<std::pair<PlaylistInfos, std::vector<GroupShape>>> shapes[] = {
        {{{0, 3}, {{"AB"}, {"CDE", 1, 1, 1000, 2}, {"F"}}}},
        {{{1, 3}, {{"AB"}, {"CDE", 1, 1, 1000, -1}, {"FG", 0, 1, 3}}}},
        {{{0, 2}, {{"ABC", 1, 2, 1000, 0, {1, 5, 1}}}}},
    };
    for (const auto& shape : shapes)
    {
        NativePlaylistsManager manager = build(shape);
        // No shape gives more than 18 elements, so the later steps compare peek and get after the
        // end too.
        for (int step = 0; step < 40; ++step)
        {
            // Must come before the get: a random pick shown by the peek has to be the one then
            // handed out.
            const std::string peeked = letter(manager.PeekAtNextPlaylistElement(0));
            EXPECT_EQ(letter(manager.GetPlaylistElement(0, PLAYLIST_NEXT)), peeked) << step;
        }
    }
}

TEST(NativePlaylists, GoingBackRestoresTheChosenElement)
{
    std::srand(5);
    // The 30 steps cross each kind of group: A and B, then twelve weighted picks from CDEF, then G
    // sixteen times.
    NativePlaylistsManager manager =
        build({{{0, 1}, {{"AB"}, {"CDEF", 1, 3, 1000, 2, {1, 2, 3, 4}}, {"G", 0, 1000, 1000}}}});
    for (int step = 0; step < 30; ++step)
    {
        const std::string before = letter(manager.GetPlaylistElement(0, PLAYLIST_CURRENT));
        const std::string first = letter(manager.GetPlaylistElement(0, PLAYLIST_NEXT));
        // Undoes the step just taken, so the last get below is what moves the test on by one
        // element.
        manager.SetPlaylistToPreviousState(0);
        EXPECT_EQ(letter(manager.GetPlaylistElement(0, PLAYLIST_CURRENT)), before) << step;
        EXPECT_EQ(letter(manager.GetPlaylistElement(0, PLAYLIST_NEXT)), first) << step;
    }
}

TEST(NativePlaylists, CopiesAndTransposition)
{
    NativePlaylistsManager manager = build({{{0, 1}, {{"ABCD"}}}, {{0, 1}, {{"EFGH"}}}});
    NativePlaylistsManager copy(manager);
    EXPECT_EQ(play(manager, 2), "AB");
    EXPECT_EQ(play(copy, 1), "A");
    // Playlist 1 takes over the position of playlist 0, which has played two elements, so G
    // follows instead of E.
    manager.TransposePlaylistParameters(0, 1);
    EXPECT_EQ(play(manager, 1, 1), "G");
    manager.TransposePlaylistParameters(1, 1);
    // An index that names no playlist must do no harm.
    manager.ResetPlaylist(-1);
    manager.ResetPlaylist(1);
    EXPECT_EQ(play(manager, 1, 1), "E");
    EXPECT_EQ(letter(manager.GetPlaylistElement(1, PLAYLIST_AT_INDEX, 3)), "H");
    EXPECT_EQ(manager.GetPlaylistElement(1, PLAYLIST_AT_INDEX, 4), nullptr);
    EXPECT_EQ(manager.GetPlaylistElement(5, PLAYLIST_NEXT), nullptr);

    // Playlists of another shape are left as they are.
    NativePlaylistsManager shapes = build({{{0, 1}, {{"AB"}}}, {{0, 1}, {{"C", 1}}}});
    // Playing first gives playlist 0 a position that a wrong transposition would carry over.
    EXPECT_EQ(play(shapes, 1), "A");
    shapes.TransposePlaylistParameters(0, 1);
    EXPECT_EQ(play(shapes, 1, 1), "C");
}

TEST(NativePlaylists, RecordsOutOfRangeMakeTheSetInvalid)
{
    NativePlaylistsManager manager;
    manager.Init(1);
    manager.AddPlaylist(0, {0, 1});
    manager.AddGroup({0, 0, 0, 0, 1, 1});
    manager.AddPlaylistElement({0, 0, 0, 0, 0, 0, 1, 1});
    // Establishes that the set starts valid, so a failure below comes from the one record added.
    EXPECT_TRUE(manager.IsValid());
    const std::vector<std::function<void(NativePlaylistsManager&)>> faults = {
        [](NativePlaylistsManager& m) {
            m.AddPlaylist(1, {0, 1});
        },
        [](NativePlaylistsManager& m) {
            m.AddPlaylist(0, {0, 1});
        },
        [](NativePlaylistsManager& m) {
            m.AddGroup({3, 0, 0, 0, 1, 1});
        },
        [](NativePlaylistsManager& m) {
            m.AddPlaylistElement({0, 1, 2, 0, 0, 0, 1, 1});
        },
        [](NativePlaylistsManager& m) {
            // Element 5 would leave a gap, as the playlist holds just element 0.
            m.AddPlaylistElement({0, 5, 0, 0, 0, 0, 1, 1});
        },
        [](NativePlaylistsManager& m) {
            m.AddPlaylistElement({-1, 1, 0, 0, 0, 0, 1, 1});
        },
    };
    for (std::size_t i = 0; i < faults.size(); ++i)
    {
        // A fresh copy for each fault, since an earlier one would otherwise hide a fault that goes
        // unnoticed.
        NativePlaylistsManager copy(manager);
        faults[i](copy);
        EXPECT_FALSE(copy.IsValid()) << i;
    }
}

} // namespace
} // namespace melto::test
