// The game-state stack: it switches between the game's states and forwards
// the frame's update and render and every input event to the state on top.
// Selecting a menu either re-pages the current state at once or schedules a
// state change, which DoStateChange carries out at the start of the next
// frame with the loading screen up. The states live in the menu table's
// registry; the stack only points at them.
#pragma once

#include "flash/fx/flashfx.h"
#include "game/base/GamePadManager.h"
#include "game/base/Singleton.h"
#include "game/base/TouchScreen.h"

#include <deque>

class BaseState;

class StateStack : public Singleton<StateStack>
{
public:
    enum eNextStateBHV
    {
        NEXT_NONE = -1,
        NEXT_PUSH = 0,
        // Push, the pushed state remembering the menu it came from.
        NEXT_PUSH_KEEP_MENU = 1,
        NEXT_REPLACE = 2,
        NEXT_REPLACE_ALL = 3,
        NEXT_POP_BACK = 4,
    };

    ~StateStack() override;

    void SetMenu(int menu);
    // A later request before DoStateChange replaces this one.
    void SetNextState(BaseState* state, eNextStateBHV behaviour);
    void CloseToMenu(int menu);
    BaseState* GetStatePtr(int menu) const;
    BaseState* GetStatePtr() const { return GetStatePtr(m_currentMenu); }
    bool GetIsPushState(int menu) const;
    BaseState* StateCurrent() const { return m_states.empty() ? nullptr : m_states.back(); }

    // True only when a pop-back found its state on the stack: the frame then
    // skips its update and render. A menu asked for while the states change
    // (from a state's create or destroy) is kept for the next change.
    bool DoStateChange();
    void PushState(BaseState* state);
    bool PopState(bool resume);
    void PopAllStates();
    // Destroys every state with its 3D scene (the game's shut-down).
    void CleanUp();

    bool UpdateStateStack(int dt);
    void RenderStateStack();
    int HandleTouch(int type, int x, int y, int index);
    int HandleGamePadAction(int action, int pad);
    int HandleFlashEvent(ZavovoZO::Event& event);
    int HandleSetGameData(const char* name, flint::FlashFX::Data& data);

    void PushDelayedAction(int action) { m_delayedActions.push_back(action); }
    void ProcessDelayedActions();

    int GetCurrentMenu() const { return m_currentMenu; }
    std::size_t GetStateCount() const { return m_states.size(); }

    eNextStateBHV m_nextStateBhv = NEXT_NONE;
    BaseState* m_nextState = nullptr;
    int m_returnMenu = 0;
    // 0 when no menu waits for the next state change.
    int m_pendingMenu = 0;
    std::deque<BaseState*> m_states;
    std::deque<int> m_delayedActions;
    int m_currentMenu = 0;

private:
    void pushState(BaseState* state, int returnMenu);
    // The state a running change brings up (null between changes).
    BaseState* m_changeTarget = nullptr;
};
