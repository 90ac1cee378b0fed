// The full-screen post effects, in their first form: none is active, and the
// draw steps around the 3D scene do nothing.
#pragma once

#include "game/base/GameTrace.h"

namespace travik::scene
{
class ISceneManager;
}

class PostEffects
{
public:
    explicit PostEffects(travik::scene::ISceneManager*) { GameTrace::Note("PostEffects::PostEffects"); }
    virtual ~PostEffects() = default;
    void PreDraw() { GameTrace::Note("PostEffects::PreDraw"); }
    void PostDraw() { GameTrace::Note("PostEffects::PostDraw"); }
    bool IsEffectActive() const { return m_active; }
    void DesactivateEffect() { m_active = false; }

    bool m_active = false;
};
