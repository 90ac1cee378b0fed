/*
 * Keeps one process-wide step list and a count of nested starts, so that the steps run forward on
 * the first init and backward on the last exit.
 */
#include "engine/core/InitializationSteps.h"

namespace travik
{

std::int32_t InitializationCount = 0;

std::size_t registerInitStep(InitializationStep step)
{
    InitializationStepList& steps = getInitializationSteps();
    steps.push_back(step);
    return steps.size();
}

InitializationStepList& getInitializationSteps()
{
    static InitializationStepList steps;
    return steps;
}

bool init()
{
    const bool first = InitializationCount == 0;
    if (first)
    {
        // A step registered while the steps run waits for the next start-up.
        InitializationStepList& steps = getInitializationSteps();
        // Indexing, unlike iterators, survives a step whose registration reallocates the vector.
        const std::size_t count = steps.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            steps[i](true);
        }
    }
    ++InitializationCount;
    return first;
}

bool exit()
{
    --InitializationCount;
    if (InitializationCount != 0)
    {
        return false;
    }
    const InitializationStepList& steps = getInitializationSteps();
    // The unsigned i stays one above the step's index, so the loop can end at 0.
    for (std::size_t i = steps.size(); i > 0; --i)
    {
        steps[i - 1](false);
    }
    return true;
}

} // namespace travik
