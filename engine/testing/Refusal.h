#pragma once

#include "engine/testing/LogCatcher.h"

#include <gtest/gtest.h>

#include <tuple>

namespace travik::test
{

// The call's value converts to false, it logged exactly one message and that
// at error level, and the observed state (a tuple of values taken before and
// after the call) did not change.
template <class Call, class State>
::testing::AssertionResult refused(const char* callText, Call call, State observe)
{
    const auto before = observe();
    CLogCatcher log;
    const bool succeeded = static_cast<bool>(call());
    const auto after = observe();
    if (succeeded)
    {
        return ::testing::AssertionFailure() << callText << " succeeded";
    }
    if (log.entries.size() != 1 || log.entries[0].level != ELL_ERROR)
    {
        return ::testing::AssertionFailure() << callText << " should log one error line, logged:\n"
                                             << log.joined();
    }
    if (!(before == after))
    {
        return ::testing::AssertionFailure() << callText << " changed what it should have left alone";
    }
    return ::testing::AssertionSuccess();
}

} // namespace travik::test

// EXPECT_REFUSED(call [, state...]): the call fails, one error line is logged,
// and each state expression has the same value after the call as before.
#define EXPECT_REFUSED(call, ...)                                                                            \
    EXPECT_TRUE(::travik::test::refused(                                                                     \
        #call, [&] { return (call); }, [&] { return std::make_tuple(__VA_ARGS__); }))
