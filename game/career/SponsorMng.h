// Sponsors, in their first form: the active sponsor and its bonuses by
// kind (0 attributes 24 and 28, 1 engine torque, 2 wall tolerance, 3 speed,
// 4 nitro speed, 6 paid per nitro pick-up); the sponsor table comes with
// the career.
#pragma once

#include "game/base/Singleton.h"

class SponsorMng : public Singleton<SponsorMng>
{
public:
    static constexpr int BONUS_KIND_COUNT = 7;

    void IUL_Init() { GameTrace::Note("SponsorMng::IUL_Init"); }

    // The active sponsor's index, -1 for none.
    int GetSponsor() const { return m_sponsor; }
    // The active sponsor's bonus of that kind; 0 without a sponsor or for an
    // unknown kind. (Online games ask nothing of the sponsor: their callers
    // test the network game first.)
    float GetBonus(int kind) const
    {
        if (m_sponsor < 0 || kind < 0 || kind >= BONUS_KIND_COUNT)
            return 0.0f;
        return m_bonus[kind];
    }

    int m_sponsor = -1;
    float m_bonus[BONUS_KIND_COUNT] = {};
};
