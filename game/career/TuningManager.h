// Car tuning, in its first form: the tuning rows the car physics adds up
// (six increments per part and level); the parts' prices and the garage
// come with the career.
#pragma once

#include "game/base/Singleton.h"

#include <array>
#include <map>
#include <utility>

class TuningManager : public Singleton<TuningManager>
{
public:
    static constexpr int PART_COUNT = 10;
    static constexpr int VALUE_COUNT = 6;

    void IUL_Init() { GameTrace::Note("TuningManager::IUL_Init"); }

    // Adds, for each of the ten parts whose level is 0 or more, the six
    // values of that part's row at that level to values[0..5].
    void GetTuningValues(float* values, const int* levels) const
    {
        for (int part = 0; part < PART_COUNT; ++part)
        {
            if (levels[part] < 0)
                continue;
            const auto row = m_rows.find({part, levels[part]});
            if (row == m_rows.end())
                continue;
            for (int i = 0; i < VALUE_COUNT; ++i)
                values[i] += row->second[static_cast<std::size_t>(i)];
        }
    }
    void SetTuningRow(int part, int level, const std::array<float, VALUE_COUNT>& values)
    {
        m_rows[{part, level}] = values;
    }
    void ClearTuningRows() { m_rows.clear(); }

private:
    std::map<std::pair<int, int>, std::array<float, VALUE_COUNT>> m_rows;
};
