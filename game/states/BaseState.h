// A game state, in its first form: its name, the menu it returns to and its
// screen fade. The states' work comes with the state stack.
#pragma once

#include "game/camera/FadeEffect.h"

#include <cstring>

class BaseState
{
public:
    virtual ~BaseState() = default;
    virtual const char* GetName() const { return "BaseState"; }
    bool IsStateOfKind(const char* name) const { return name && std::strcmp(GetName(), name) == 0; }

    int m_returnMenu = 0;
    FadeEffect m_fade;
};

class GS_Init : public BaseState
{
public:
    const char* GetName() const override { return "GS_Init"; }
};

class GS_Video : public BaseState
{
public:
    const char* GetName() const override { return "GS_Video"; }
};
