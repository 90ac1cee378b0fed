// The game-state stack, in its first form: it holds one state, switches to
// a requested menu's state at the next state change, and hands it nothing
// else. The states' updates, drawing and input come with the state stack.
#pragma once

#include "game/base/Singleton.h"

class BaseState;

class StateStack : public Singleton<StateStack>
{
public:
    // The change takes effect at the next DoStateChange; the last request wins.
    void SetMenu(int menu);
    // Goes back to a menu; when its state is the one on the stack, the change
    // asks the frame to skip its update and render.
    void CloseToMenu(int menu);
    // True when the change done asks to skip this frame's update and render.
    bool DoStateChange();
    int UpdateStateStack(int dt);
    void RenderStateStack();
    int HandleTouch(int type, int x, int y, int index);
    int HandleGamePadAction(int action, int pad);
    void CleanUp();

    int GetCurrentMenu() const { return m_currentMenu; }
    BaseState* StateCurrent() const { return m_current; }

    int m_currentMenu = 0;
    int m_pendingMenu = -1;
    bool m_pendingIsPopBack = false;
    BaseState* m_current = nullptr;
};
