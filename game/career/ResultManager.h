// The cash results of the last won race, one value per result type; the win
// page writes them and the result page counts them up.
#pragma once

#include "game/base/Singleton.h"

#include <cstdint>
#include <map>

enum ResultType : std::int32_t
{
    RESULT_PRIZE = 0,
    RESULT_TAKEDOWN = 1,
    RESULT_DRIFT = 2,
    RESULT_JUMP = 3,
    RESULT_WRECK = 4,
    RESULT_OTHER = 5,
    RESULT_RACE_TOTAL = 6,
    RESULT_CAREER_TOTAL = 7,
};

class ResultManager : public Singleton<ResultManager>
{
public:
    void SetResult(ResultType type, int value) { m_results[type] = value; }
    // 0 for a type never set.
    int GetResult(ResultType type) { return m_results[type]; }

    std::map<ResultType, std::int32_t> m_results;
};
