/*
 * Checks that nested init and exit calls run the registered steps once, forwards on the outermost
 * init and backwards on the matching exit. Steps append their letter with a plus or minus to
 * Calls, which each test clears before looking at it.
 */
#include "engine/core/InitializationSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> Calls;

template <char Name> void recordStep(bool start)
{
    Calls.push_back(std::string(1, Name) + (start ? "+" : "-"));
}

void registeringStep(bool start)
{
    if (start)
    {
        travik::registerInitStep(recordStep<'L'>);
    }
}

TEST(InitializationSteps, NestedInitRunsStepsOnceAndExitReverses)
{
    const std::size_t before = travik::getInitializationSteps().size();
    EXPECT_EQ(travik::registerInitStep(recordStep<'A'>), before + 1);
    travik::registerInitStep(recordStep<'B'>);
    travik::registerInitStep(recordStep<'C'>);
    // A step registered twice runs twice, once at each of its places.
    travik::registerInitStep(recordStep<'B'>);
    Calls.clear();

    EXPECT_TRUE(travik::init());
    EXPECT_EQ(Calls, (std::vector<std::string>{"A+", "B+", "C+", "B+"}));
    EXPECT_FALSE(travik::init());
    EXPECT_FALSE(travik::exit());
    EXPECT_EQ(Calls.size(), 4u);
    EXPECT_EQ(travik::InitializationCount, 1);

    Calls.clear();
    EXPECT_TRUE(travik::exit());
    EXPECT_EQ(Calls, (std::vector<std::string>{"B-", "C-", "B-", "A-"}));
    EXPECT_EQ(travik::InitializationCount, 0);
}

TEST(InitializationSteps, UnmatchedExitRunsNothing)
{
    Calls.clear();
    EXPECT_FALSE(travik::exit());
    // The count goes below zero, so the following init only brings it back to 0 and starts
    // nothing.
    EXPECT_EQ(travik::InitializationCount, -1);
    EXPECT_FALSE(travik::init());
    EXPECT_EQ(travik::InitializationCount, 0);
    EXPECT_TRUE(Calls.empty());
}

TEST(InitializationSteps, StepRegisteredDuringInitWaitsForTheNextStart)
{
    travik::registerInitStep(registeringStep);
    Calls.clear();
    travik::init();
    // L joins the list while init is running and is not started, yet the following exit does call
    // it.
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "L+"), 0);
    travik::exit();
    EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "L-"), 1);
}

} // namespace
