// The 30 tuning items (10 kinds in 3 levels, item = kind x 3 + level): their
// unlock states, what each adds to the six car performance values, and what
// it costs.
#pragma once

#include "game/base/Singleton.h"
#include "game/career/IUnlockable.h"

// The garage's comparison of one performance value: the installed tuning
// against a candidate. Steps sum level + 1 over the kinds that add to it.
struct CarBoost
{
    float m_current = 0.0f;
    int m_currentSteps = 0;
    float m_candidate = 0.0f;
    int m_candidateSteps = 0;
};

class TuningManager : public Singleton<TuningManager>, public IUnlockable
{
public:
    static constexpr int KIND_COUNT = 10;
    static constexpr int LEVEL_COUNT = 3;
    static constexpr int VALUE_COUNT = 7; // six increases, then the price
    static constexpr int ITEM_COUNT = KIND_COUNT * LEVEL_COUNT;

    void IUL_Init() override;
    std::int16_t IUL_GetState(int item) const override { return IUnlockable::IUL_GetState(item); }
    void IUL_SetState(int item, int state) override { IUnlockable::IUL_SetState(item, state); }

    // The table's value; 0 outside the table.
    static float GetTuningIncrease(int kind, int level, int value);
    // Adds each kind's increases at its level (levels below 0 add nothing).
    static void GetTuningValues(float values[6], const int levels[KIND_COUNT]);
    // Adds one kind's contribution to one value, for the installed level and
    // for the candidate (the selected level of the selected kind unless keep).
    static void GetBoost(int value, int kind, int level, int selKind, int selLevel, bool keep, CarBoost* boost);
    // The garage's text of performance value 0 to 5 with its unit (speeds
    // in the current profile's unit); the buffer, at least 96 bytes, is
    // left alone for another index. Written where the number formats live
    // (game/ui/CareerTexts.cpp).
    static void GetTuningValueWithUnit(int index, float value, char* buffer);
    // Every item becomes open, whatever its state.
    void UnlockAll();
};

extern const float TUNING_VALUES[TuningManager::KIND_COUNT][TuningManager::LEVEL_COUNT][TuningManager::VALUE_COUNT];
