/*
 * Converts experience to a rank by comparing it with thresholds that GetXPNextRank adds up anew on
 * each call from the multiplier table.
 */
#include "game/career/XPManager.h"

const int aXPMultiplier[XPManager::RANK_COUNT] = {
    0, 1, 1, 1, 1, 2, 2, 2, 2, 10,      //
    1, 1, 1, 2, 2, 2, 3, 3, 3, 10,      //
    1, 1, 1, 1, 2, 2, 2, 2, 3, 10,      //
    1, 1, 2, 2, 3, 4, 5, 6, 8, 10,      //
    1, 3, 6, 9, 12, 15, 20, 25, 30, 35, //
    6, 12, 18, 24, 32, 40, 46, 60, 80, 100,
};

int XPManager::GetRankMultiplier(int step)
{
    return step >= 0 && step < RANK_COUNT ? aXPMultiplier[step] : 0;
}

int XPManager::GetRankForXP(int xp)
{
    if (xp < s_baseXP)
        return 1;
    for (int rank = 2; rank < RANK_COUNT; ++rank)
        if (xp < GetXPNextRank(rank - 1))
            return rank;
    return RANK_COUNT;
}

int XPManager::GetXPNextRank(int n)
{
    int result = s_baseXP;
    int step = s_baseXP;
    // Past step 59 nothing changes any more, so a huge n needs no more turns.
    for (int k = 1; k <= n && k < RANK_COUNT; ++k)
    {
        // The step itself grows, and the threshold sums the steps. For n = 1 the step is 100 + 5 x
        // 1 = 105 and the result 205, so rank 2 covers 100 to 204.
        step += s_multiplier * aXPMultiplier[k];
        result += step;
    }
    return result;
}
