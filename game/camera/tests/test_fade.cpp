#include "game/camera/FadeEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct FadeStep
{
    unsigned dt;
    int state;
    int alpha;
};

// Delay 0, fade 500, hold 1: half way is alpha 127 (255 x 250 / 500
// truncated), then black, then brightening from the full darkness.
TEST(FadeEffectTest, ADarkeningHoldsAndBrightensByTheFrameTimes)
{
    FadeEffect fade;
    EXPECT_EQ(fade.m_delay, -1);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_IDLE);
    fade.fade(0, 500, 1, false);
    const std::vector<FadeStep> steps = {
        {250, 2, 127}, {250, 3, 255}, {1, 4, 255}, {100, 4, 204}, {399, 4, 0}, {1, 4, 0}, {1, 0, 0},
    };
    for (const FadeStep& step : steps)
    {
        fade.update(step.dt);
        EXPECT_EQ(fade.m_state, step.state) << step.dt;
        EXPECT_EQ(fade.GetAlpha(), step.alpha) << step.dt;
    }
}

TEST(FadeEffectTest, AWaitEndsAtTheDelayAndSurplusTimeIsDropped)
{
    FadeEffect fade;
    fade.fade(300, 200, 100, false);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_WAITING);
    EXPECT_EQ(fade.GetAlpha(), 0);
    fade.update(299);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_WAITING);
    // 1000 ms: the wait ends, but the 701 left over do not darken.
    fade.update(1000);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_DARKENING);
    EXPECT_EQ(fade.m_elapsed, 0);
    // Again larger than the phase: one phase change per call.
    fade.update(5000);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_BLACK);
    EXPECT_EQ(fade.m_elapsed, 0);
}

TEST(FadeEffectTest, FadeCallsByStateAndForce)
{
    struct Case
    {
        int state;
        int elapsed;
        int delay, fadeTime, hold;
        bool force;
        int wantState;
        int wantElapsed;
    } cases[] = {
        // Unforced delay -1 cancels whatever runs.
        {3, 40, -1, 500, 1, false, 0, 0},
        {2, 40, -1, 500, 1, false, 0, 0},
        // Forced while black: the black phase restarts.
        {3, 40, 0, 500, 800, true, 3, 0},
        // Forced while brightening at 300 of 1000 with 500: darkening from 150.
        {4, 300, 0, 500, 1, true, 2, 150},
        // Forced while darkening or unforced while brightening: a new fade.
        {2, 300, 0, 500, 1, true, 2, 0},
        {4, 300, 20, 500, 1, false, 1, 0},
    };
    for (const Case& c : cases)
    {
        FadeEffect fade;
        fade.m_fadeTime = 1000;
        fade.m_state = c.state;
        fade.m_elapsed = c.elapsed;
        fade.fade(c.delay, c.fadeTime, c.hold, c.force);
        EXPECT_EQ(fade.m_state, c.wantState) << c.state << " " << c.delay << " " << c.force;
        EXPECT_EQ(fade.m_elapsed, c.wantElapsed) << c.state << " " << c.delay << " " << c.force;
        EXPECT_EQ(fade.m_fadeTime, c.fadeTime);
        EXPECT_EQ(fade.m_holdTime, c.hold);
    }
}

TEST(FadeEffectTest, AFadeOfNoLengthIsBlackNotUndefined)
{
    FadeEffect fade;
    fade.fade(0, 0, 1, false);
    EXPECT_EQ(fade.GetAlpha(), 255);
    fade.update(0);
    EXPECT_EQ(fade.m_state, FadeEffect::FADE_BLACK);
    EXPECT_EQ(fade.GetAlpha(), 255);
    // Forced during brightening from a fade of no length: fully dark.
    fade.m_state = FadeEffect::FADE_BRIGHTENING;
    fade.fade(0, 400, 1, true);
    EXPECT_EQ(fade.m_elapsed, 400);
}

} // namespace
