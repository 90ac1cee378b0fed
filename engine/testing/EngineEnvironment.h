#pragma once

#include "engine/core/InitializationSteps.h"

#include <gtest/gtest.h>

namespace travik::test
{

// Starts the engine before the first test of the executable and stops it
// after the last. An inline variable, so that however many test files include
// this header, the environment is registered once per executable.
class CEngineEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { travik::init(); }
    void TearDown() override { travik::exit(); }
};

inline ::testing::Environment* const EngineEnvironment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment);

} // namespace travik::test
