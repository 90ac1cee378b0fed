// The race state, in its first form: its name, whether it is still loading
// its track, the race loading screen, and the in-game menu it is asked to
// open.
#pragma once

#include "game/states/BaseState.h"
#include "game/states/Loading.h"

#include <vector>

class GS_Race : public BaseState
{
public:
    const char* GetName() const override { return "GS_Race"; }
    // The race loading screen stays up until the track is loaded; with no
    // track to load yet, the first update ends it.
    void StateUpdate(int dt) override
    {
        if (Loading::IsLoading() && Loading::IsRaceLoading())
            Loading::Stop();
        BaseState::StateUpdate(dt);
    }
    void StateRender() override
    {
        if (Loading::IsLoading())
            Loading::DisplayLoadingFrame();
        BaseState::StateRender();
    }
    bool IsLoading() const { return m_isLoading; }
    // Pauses the race and opens the in-game menu for a reason (12: the
    // network link was lost).
    void PauseToIGM(int reason) { m_pauseReasons.push_back(reason); }

    bool m_isLoading = false;
    std::vector<int> m_pauseReasons;
};
