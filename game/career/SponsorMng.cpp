/*
 * Keeps a state per sponsor and finds the active one by scanning for STATE_ACTIVE, so that a bonus
 * is a lookup in that sponsor's table row.
 */
#include "game/career/SponsorMng.h"

const float aSponsors[sSponsors::SPONSOR_COUNT][sSponsors::BONUS_COUNT] = {
    {0.03f, 0.02f, 0, 0, 0, 0, 0, 0, 1000, 500, 0},
    {0, 0, 0.05f, 0, 0, 0, 0, 400, 0, 0, 0},
    {0, 0.05f, 0, 0, 0, 0, 0, 0, 500, 500, 500},
    {0, 0, 0, 0.05f, 0, 0, 0, 0, 1500, 0, 0},
    {0, 0, 0, 0, 0.05f, 0, 200, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 10, 0, 0, 1000, 1000, 1000},
    {0.05f, 0, 0, 0.05f, 0, 5, 0, 0, 0, 0, 0},
};

void SponsorMng::IUL_Init()
{
    GameTrace::Note("SponsorMng::IUL_Init");
    InitStates(sSponsors::SPONSOR_COUNT);
}

void SponsorMng::SetSponsor(int sponsor)
{
    for (int i = 0; i < m_count; ++i)
    {
        // The sponsor active before falls back to open, while locked ones stay locked. An index
        // such as -1 matches no entry and so leaves no sponsor active.
        if (i == sponsor)
            IUL_SetState(i, STATE_ACTIVE);
        else if (IUL_GetState(i) == STATE_ACTIVE)
            IUL_SetState(i, STATE_OPEN);
    }
}

int SponsorMng::GetSponsor() const
{
    for (int i = 0; i < m_count; ++i)
        if (IUL_GetState(i) == STATE_ACTIVE)
            return i;
    return -1;
}

float SponsorMng::GetBonus(int kind) const
{
    const int sponsor = GetSponsor();
    // Online play gets no sponsor bonus. Offline, sponsor 2 gives 0.05 for kind 1.
    if (m_online || sponsor < 0 || sponsor >= sSponsors::SPONSOR_COUNT || kind < 0 || kind >= sSponsors::BONUS_COUNT)
        return 0.0f;
    return aSponsors[sponsor][kind];
}

void SponsorMng::UnlockAll()
{
    for (int i = 0; i < m_count; ++i)
        if (IUL_GetState(i) == STATE_LOCKED)
            IUL_SetState(i, STATE_OPEN);
}
