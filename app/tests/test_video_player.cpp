/*
 * Plays scripted videos through VideoPlayer on the headless renderer and checks when playback
 * ends, when a touch may skip it, and how hiding the window pauses it. isPlaying() is more than a
 * query: each call polls the renderer and moves a playing video on, so the number and order of the
 * calls decide the results.
 */
#include "app/shell/VideoPlayer.h"
#include "platform/Feed.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace feed = nl::platform::feed;

namespace
{

class VideoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        nl::platform::reset();
        // An empty file is enough, because scriptVideo() decides how long the clip plays.
        std::FILE* file = std::fopen(kPath, "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }

    static constexpr const char* kPath = "clip.mp4";
};

TEST_F(VideoPlayerTest, PlaysForTheScriptedTimeThenEnds)
{
    feed::scriptVideo("clip.mp4", 3);
    VideoPlayer player;
    player.play(kPath);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_TRUE(player.isPlaying());
    EXPECT_FALSE(player.isPlaying());
}

// The first file does not exist, so no input is attached. The second exists but has no script, so
// the renderer cannot play it. Neither may leave the caller polling for ever.
TEST_F(VideoPlayerTest, MissingOrUndecodableFilesEndAtTheFirstPoll)
{
    VideoPlayer missing;
    missing.play("no-such-file.mp4");
    EXPECT_FALSE(missing.isPlaying());
    EXPECT_FALSE(missing.m_inputAttached);

    VideoPlayer unscripted;
    unscripted.play(kPath);
    EXPECT_FALSE(unscripted.isPlaying());
}

TEST_F(VideoPlayerTest, OnlyVideosAfterTheFirstCanBeSkipped)
{
    feed::scriptVideo("clip.mp4", 100);
    VideoPlayer player;
    player.play(kPath);
    player.onTouchRelease(0, 5, 5);
    EXPECT_TRUE(player.isPlaying());
    player.onTouchPress(0, 5, 5);
    EXPECT_TRUE(player.isPlaying());

    // With index 0 the same release was ignored; from here on it ends the video.
    player.m_videoIndex = 1;
    player.onTouchRelease(0, 5, 5);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(VideoPlayerTest, HiddenWindowPausesAndResumesAtTheLastPosition)
{
    // The headless renderer advances 40 ms with every read of its state
    // that says playing, and the player reads the position before the state.
    feed::scriptVideo("clip.mp4", 10);
    VideoPlayer player;
    player.play(kPath);
    ASSERT_TRUE(player.isPlaying()); // position 0 read, renderer at 40
    ASSERT_TRUE(player.isPlaying()); // position 40 read, renderer at 80
    EXPECT_EQ(player.m_position, 40);

    player.onMinimizedOrInvisible();
    EXPECT_TRUE(player.isPlaying()); // paused: the renderer stays at 80
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.m_position, 80);
    player.onFullScreen();
    // Resuming seeks to 80, the position read while paused, not to the 40 read before the pause.
    EXPECT_EQ(nl::platform::trace().seeks, std::vector<std::string>{"80"});
    EXPECT_FALSE(player.m_paused);
    EXPECT_TRUE(player.isPlaying()); // playing again from 80
    EXPECT_EQ(player.m_position, 80);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.m_position, 120);
}

TEST_F(VideoPlayerTest, ContextsAreNumberedInCreationOrder)
{
    auto number = [](const std::string& name)
    { return std::stoi(name.substr(std::string("SampleVideoContext").size())); };
    {
        VideoPlayer first;
    }
    VideoPlayer second;
    const auto& names = nl::platform::trace().videoContexts;
    ASSERT_EQ(names.size(), 2u);
    // Only the difference is checked, since earlier players in the same process have already used
    // up numbers.
    EXPECT_EQ(number(names[1]), number(names[0]) + 1);
}

} // namespace
