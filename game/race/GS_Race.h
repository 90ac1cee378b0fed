// The race state, in its first form: its name, whether it is still loading
// its track, and the in-game menu it is asked to open.
#pragma once

#include "game/states/BaseState.h"

#include <vector>

class GS_Race : public BaseState
{
public:
    const char* GetName() const override { return "GS_Race"; }
    bool IsLoading() const { return m_isLoading; }
    // Pauses the race and opens the in-game menu for a reason (12: the
    // network link was lost).
    void PauseToIGM(int reason) { m_pauseReasons.push_back(reason); }

    bool m_isLoading = false;
    std::vector<int> m_pauseReasons;
};
