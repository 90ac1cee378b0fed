#pragma once

#include "engine/core/memory/SAllocator.h"

#include <cstdint>
#include <vector>

namespace travik
{

// Process-wide set-up (true) and tear-down (false) of an engine module.
using InitializationStep = void (*)(bool start);
using InitializationStepList = std::vector<InitializationStep, core::SAllocator<InitializationStep>>;

// Appends the step (registered from static initialisers; no duplicate check)
// and returns the number of registered steps.
std::size_t registerInitStep(InitializationStep step);
// The registered steps, created on first use so that any static initialiser
// finds the list.
InitializationStepList& getInitializationSteps();

// Runs every step in registration order when no initialisation is active;
// returns true when this call ran them. Nested calls only count.
bool init();
// Ends one initialisation; the last one runs the steps in reverse order.
// Returns true when no initialisation is active any more.
bool exit();

// Calls of init not yet matched by exit.
extern std::int32_t InitializationCount;

} // namespace travik
