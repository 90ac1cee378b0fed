// The seven sponsors: their unlock states, which one is active, and the
// bonuses the active one gives.
#pragma once

#include "game/base/Singleton.h"
#include "game/career/IUnlockable.h"

namespace sSponsors
{
enum eSponsor
{
    SPONSOR_COUNT = 7,
};
enum eBonus
{
    BONUS_COUNT = 11,
};
} // namespace sSponsors

extern const float aSponsors[sSponsors::SPONSOR_COUNT][sSponsors::BONUS_COUNT];

class SponsorMng : public Singleton<SponsorMng>, public IUnlockable
{
public:
    void IUL_Init() override;
    // The given sponsor becomes active (state 5); any other active one goes
    // back to open. A value outside 0 to 6 leaves none active.
    void SetSponsor(int sponsor);
    // The lowest sponsor in state 5, or -1.
    int GetSponsor() const;
    // The active sponsor's bonus of the kind; 0 online, without an active
    // sponsor, or for a kind outside 0 to 10.
    float GetBonus(int kind) const;
    // Every locked sponsor becomes open.
    void UnlockAll();

    // Set while an online game runs: sponsors give nothing there.
    bool m_online = false;
    std::int32_t m_selectable[sSponsors::SPONSOR_COUNT] = {-1, -1, -1, -1, -1, -1, -1};
    std::int32_t m_selectableCount = 0;
};
