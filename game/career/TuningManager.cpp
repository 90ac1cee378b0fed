/*
 * Looks up what tuning items add to the car's performance values and sums it up. GetTuningIncrease
 * is the checked access to the table, and both GetTuningValues and GetBoost go through it. The
 * sums are added to what the caller's output already holds, so the caller has to set the starting
 * values. Unlock states are kept apart from this and play no part in the sums.
 */
#include "game/career/TuningManager.h"

// Indexed by kind, level and value; the last column is the price.
const float TUNING_VALUES[TuningManager::KIND_COUNT][TuningManager::LEVEL_COUNT][TuningManager::VALUE_COUNT] = {
    {{0.005f, 0.01f, 0, 0, 0, 0, 500}, {0.01f, 0.02f, 0, 0, 0, 0, 1000}, {0.02f, 0.04f, 0, 0, 0, 0, 2500}},
    {{0.01f, 0, 0, 0, 0, 0, 450}, {0.02f, 0, 0, 0, 0, 0, 1000}, {0.03f, 0, 0, 0, 0, 0, 2500}},
    {{0.015f, 0, 0, 0, 0, 0, 600}, {0.025f, 0, 0, 0, 0, 0, 1450}, {0.04f, 0, 0, 0, 0, 0, 3000}},
    {{0.01f, 0.01f, 0, 0, 0, 0, 1000}, {0.02f, 0.02f, 0, 0, 0, 0, 2500}, {0.03f, 0.04f, 0, 0, 0, 0, 4500}},
    {{0, 0, 0, 0, 0.01f, 0, 1500}, {0, 0, 0, 0, 0.02f, 0, 2500}, {0, 0, 0, 0, 0.03f, 0, 5000}},
    {{0, 0, 0, 0, 0.015f, 0, 1000}, {0, 0, 0, 0, 0.025f, 0, 1800}, {0, 0, 0, 0, 0.045f, 0, 3600}},
    {{0, 0, 0, 0, 0, 0.05f, 800}, {0, 0, 0, 0, 0, 0.1f, 1700}, {0, 0, 0, 0, 0, 0.15f, 3000}},
    {{0, 0, 0, 0, 0.01f, 0, 900}, {0, 0, 0, 0, 0.015f, 0, 1500}, {0, 0, 0, 0, 0.025f, 0, 3000}},
    {{0, 0, 0.05f, 0, 0, 0, 1000}, {0, 0, 0.1f, 0, 0, 0, 3500}, {0, 0, 0.15f, 0, 0, 0, 5000}},
    {{0, 0, 0, 0.04f, 0, 0, 1000}, {0, 0, 0, 0.06f, 0, 0, 2500}, {0, 0, 0, 0.09f, 0, 0, 5000}},
};

void TuningManager::IUL_Init()
{
    GameTrace::Note("TuningManager::IUL_Init");
    InitStates(ITEM_COUNT);
}

float TuningManager::GetTuningIncrease(int kind, int level, int value)
{
    if (kind < 0 || kind >= KIND_COUNT || level < 0 || level >= LEVEL_COUNT || value < 0 || value >= VALUE_COUNT)
        return 0.0f;
    return TUNING_VALUES[kind][level][value];
}

void TuningManager::GetTuningValues(float values[6], const int levels[KIND_COUNT])
{
    // Stops at six values so that the price is never added. Kind 0 at level 2 adds 0.02 to value 0
    // and 0.04 to value 1.
    for (int kind = 0; kind < KIND_COUNT; ++kind)
        if (levels[kind] >= 0)
            for (int v = 0; v < 6; ++v)
                values[v] += GetTuningIncrease(kind, levels[kind], v);
}

namespace
{
void addTuningStep(int value, int kind, int level, float& total, int& steps)
{
    const float a = TuningManager::GetTuningIncrease(kind, level, value);
    // A kind that does not affect this value adds no steps.
    if (a > 0.0f)
        steps += level + 1;
    total += a;
}
} // namespace

void TuningManager::GetBoost(int value, int kind, int level, int selKind, int selLevel, bool keep, CarBoost* boost)
{
    if (!boost)
        return;
    if (level >= 0)
        addTuningStep(value, kind, level, boost->m_current, boost->m_currentSteps);
    // Only the selected kind differs between the two sides. With kind 0 installed at level 0 and
    // level 2 selected, value 0 gets 0.005 and 1 step as current, 0.02 and 3 steps as candidate.
    if (kind == selKind && !keep)
        addTuningStep(value, kind, selLevel, boost->m_candidate, boost->m_candidateSteps);
    else if (level >= 0)
        addTuningStep(value, kind, level, boost->m_candidate, boost->m_candidateSteps);
}

void TuningManager::UnlockAll()
{
    for (int i = 0; i < m_count; ++i)
        IUL_SetState(i, STATE_OPEN);
}
