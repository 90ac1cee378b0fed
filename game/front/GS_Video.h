// The state of the logo-video menu: it keeps the screen black and has no
// way out of its own (the intro videos play before the main loop).
#pragma once

#include "game/front/BaseState.h"

class GS_Video : public BaseState
{
public:
    const char* GetName() const override { return "GS_Video"; }
    void StateCreate() override;
    void StateUpdate(int) override {}
    void StateRender() override;

    void PlayMovie(const char*, bool) { m_playing = true; }
    void StopMovie() {}
    bool IsPlayingMovie() const { return m_playing; }

    bool m_playing = false;
};
