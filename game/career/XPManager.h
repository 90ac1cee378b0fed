// Experience and ranks 1 to 60 of the online player.
#pragma once

class XPManager
{
public:
    static constexpr int s_baseXP = 100;
    static constexpr int s_multiplier = 5;
    static constexpr int RANK_COUNT = 60;

    // The multiplier of a rank step; 0 outside 0 to 59.
    static int GetRankMultiplier(int step);
    static int GetBaseXP() { return s_baseXP; }
    // The experience a race's cash earns: cash / 500, toward zero.
    static int ForRaceCash(int cash) { return cash / 500; }
    // Rank 1 below 100, 60 from 41525 on; negative experience is rank 1.
    static int GetRankForXP(int xp);
    // Where rank n + 2 starts: 100 for n of 0 or less, 45080 past 59.
    static int GetXPNextRank(int n);
};

extern const int aXPMultiplier[XPManager::RANK_COUNT];
