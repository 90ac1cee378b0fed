/*
 * Keeps the stack of menu states and changes it in two steps. SetMenu and CloseToMenu record a
 * request in the members; DoStateChange later takes it, pops what has to go, and resumes or pushes
 * the target, with the loading screen around the work. Updates, rendering and input go to the top
 * state, while a state that gets covered is paused. Popping calls StateDestroy but does not free
 * the object, which belongs to the registry in MenuData.
 */
#include "game/front/StateStack.h"

#include "engine/core/Printer.h"
#include "game/base/Game.h"
#include "game/base/GameTrace.h"
#include "game/front/BaseState.h"
#include "game/front/Loading.h"
#include "game/front/MenuData.h"
#include "game/front/T_SWFManager.h"

#include <string>

namespace
{

// Menus entered without a loading screen: the first ones and the race's
// phases after its track has loaded.
bool showsNoLoadingScreen(int menu)
{
    // The track preview is not covered here, because DoStateChange tests for it first.
    return menu < MENU_MAIN || (menu >= MENU_RACE_START && menu <= MENU_RACE_LOSE);
}

// A menu that no state runs (menu 0, or a value outside the table) would
// leave the stack without a state: the request is refused.
bool refusedMenu(const char* operation, int menu)
{
    if (MenuState(menu))
        return false;
    travik::os::Printer::logf(travik::ELL_WARNING, "StateStack::%s: menu %d has no state", operation, menu);
    return true;
}

} // namespace

StateStack::~StateStack()
{
    PopAllStates();
}

BaseState* StateStack::GetStatePtr(int menu) const
{
    return MenuState(menu);
}

bool StateStack::GetIsPushState(int menu) const
{
    const int state = MenuRow(menu).state;
    // The range is checked before the registry is indexed; state 0 means no state, as it does in
    // MenuState.
    return state > 0 && state < sMenuData::STATE_COUNT && sMenuData::aStateInfoData[state].push;
}

void StateStack::SetMenu(int menu)
{
    if (refusedMenu("SetMenu", menu))
        return;
    BaseState* target = GetStatePtr(menu);
    BaseState* current = StateCurrent();
    // A change replaces the top state by default. The first menu has nothing to replace and is
    // pushed, and a push state is laid over the current one.
    eNextStateBHV behaviour = NEXT_REPLACE;
    if (m_currentMenu == MENU_NONE)
        behaviour = NEXT_PUSH;
    else if (GetIsPushState(menu))
        behaviour = NEXT_PUSH_KEEP_MENU;
    // Several menus share one state: main menu 3 and career menu 7 both use state 3. Moving
    // between them leaves the stack alone, changes the menu number at once and asks the state to
    // reset itself.
    if (target == current)
    {
        m_currentMenu = menu;
        target->RequestMenuReset();
        return;
    }
    m_pendingMenu = menu;
    SetNextState(target, behaviour);
}

void StateStack::SetNextState(BaseState* state, eNextStateBHV behaviour)
{
    m_nextState = state;
    m_nextStateBhv = behaviour;
    // Reads the menu being left, which is still in m_currentMenu because the new number waits in
    // m_pendingMenu until DoStateChange.
    m_returnMenu = behaviour == NEXT_PUSH_KEEP_MENU ? m_currentMenu : 0;
}

void StateStack::CloseToMenu(int menu)
{
    if (refusedMenu("CloseToMenu", menu))
        return;
    SetNextState(GetStatePtr(menu), NEXT_POP_BACK);
    m_pendingMenu = menu;
}

bool StateStack::DoStateChange()
{
    // Done before the test for a stack change, since the loading choice below depends on the new
    // menu number.
    if (m_pendingMenu != 0)
    {
        m_currentMenu = m_pendingMenu;
        m_pendingMenu = 0;
    }
    if (m_nextStateBhv == NEXT_NONE)
        return false;
    if (GameTrace::Active())
        GameTrace::Note("StateStack::DoStateChange " + std::to_string(m_currentMenu));

    const int menu = m_currentMenu;
    if (menu == MENU_RACE_TRACK_PREVIEW)
    {
        Game* game = Game::s_pInstance;
        // A race already prepared needs no loading screen. Otherwise the other movies are unloaded
        // before the race loading movie starts.
        if (!game || !game->m_racePrepared)
        {
            T_SWFManager::GetInstance()->SWFUnLoad(true);
            Loading::Start(true);
        }
    }
    else if (!showsNoLoadingScreen(menu))
    {
        Loading::Start(false);
    }

    // The request is taken now: one that a state makes while it is created
    // or destroyed below waits in the members for the next change.
    BaseState* const next = m_nextState;
    const eNextStateBHV behaviour = m_nextStateBhv;
    const int returnMenu = m_returnMenu;
    m_nextState = nullptr;
    m_nextStateBhv = NEXT_NONE;
    // PopState looks for this target, since m_nextState has just been cleared and may receive a
    // new request during the change.
    m_changeTarget = next;

    bool found = false;
    switch (behaviour)
    {
    case NEXT_REPLACE_ALL:
        PopAllStates();
        break;
    case NEXT_POP_BACK:
        // False means that the target was not below the top state: the stack has been emptied and
        // the target is pushed as new.
        found = PopState(true);
        break;
    case NEXT_REPLACE:
        Loading::DisplayFrame();
        PopState(false);
        break;
    default:
        break;
    }

    // True reports that a state already on the stack was resumed; a change that pushes its target
    // returns false.
    bool result = false;
    if (next)
    {
        if (found)
        {
            // The state found is the next state, already resumed.
            StateCurrent()->OnMenuReset(true);
            result = true;
        }
        else
        {
            pushState(next, returnMenu);
        }
    }
    m_changeTarget = nullptr;
    // The race keeps its loading screen up while its track loads.
    if (menu != MENU_RACE_TRACK_PREVIEW)
        Loading::Stop();
    return result;
}

void StateStack::PushState(BaseState* state)
{
    pushState(state, m_returnMenu);
}

void StateStack::pushState(BaseState* state, int returnMenu)
{
    if (BaseState* current = StateCurrent())
        current->StatePause();
    // The state is on the stack with its return menu set before StateCreate runs, so code called
    // from there already finds it as the current state.
    m_states.push_back(state);
    state->m_returnMenu = returnMenu;
    state->StateCreate();
}

bool StateStack::PopState(bool resume)
{
    // Walked as a loop: each further state down is destroyed in turn until
    // the next state is on top.
    for (;;)
    {
        BaseState* top = StateCurrent();
        if (!top)
            return false;
        // A state popped without resuming another also unloads its 3D scene.
        top->StateDestroy(!resume);
        // Removed after StateDestroy, so the state is still the current one while it cleans up.
        m_states.pop_back();
        if (!resume || m_states.empty())
            return false;
        // With A, B and C on the stack and A as target, C is destroyed, a loading frame may be
        // drawn, B is destroyed and A is resumed. Outside DoStateChange the target is the pending
        // m_nextState.
        if (StateCurrent() == (m_changeTarget != nullptr ? m_changeTarget : m_nextState))
        {
            StateCurrent()->StateResume();
            return true;
        }
        Loading::DisplayFrame();
    }
}

void StateStack::CleanUp()
{
    GameTrace::Note("StateStack::CleanUp");
    PopAllStates();
}

void StateStack::PopAllStates()
{
    // Goes from the top down and resumes nothing, so no state wakes up just to be destroyed.
    while (!m_states.empty())
        PopState(false);
}

bool StateStack::UpdateStateStack(int dt)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::UpdateStateStack " + std::to_string(dt));
    if (BaseState* state = StateCurrent())
        state->StateUpdate(dt);
    return true;
}

void StateStack::RenderStateStack()
{
    GameTrace::Note("StateStack::RenderStateStack");
    if (BaseState* state = StateCurrent())
        state->StateRender();
}

int StateStack::HandleTouch(int type, int x, int y, int index)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::HandleTouch " + std::to_string(type) + " " + std::to_string(x) + " " +
                        std::to_string(y) + " " + std::to_string(index));
    BaseState* state = StateCurrent();
    // Without a state the input is answered with 0, as in the handlers below.
    return state ? state->StateOnTouch(static_cast<eTouchEvents>(type), x, y, index) : 0;
}

int StateStack::HandleGamePadAction(int action, int pad)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::HandleGamePadAction " + std::to_string(action) + " " +
                        std::to_string(pad));
    BaseState* state = StateCurrent();
    return state ? state->StateOnGamePadAction(static_cast<eGamePadActions>(action), pad) : 0;
}

int StateStack::HandleFlashEvent(ZavovoZO::Event& event)
{
    BaseState* state = StateCurrent();
    return state ? state->StateOnFlashEvent(event) : 0;
}

int StateStack::HandleSetGameData(const char* name, flint::FlashFX::Data& data)
{
    BaseState* state = StateCurrent();
    return state ? state->StateOnSetGameData(name, data) : 0;
}

void StateStack::ProcessDelayedActions()
{
    while (!m_delayedActions.empty())
    {
        const int action = m_delayedActions.front();
        // Taken off the queue before it runs, so an action may queue others, which this same loop
        // then handles. The current state is looked up anew for each action, and an action that
        // finds none is dropped.
        m_delayedActions.pop_front();
        if (BaseState* state = StateCurrent())
            state->DoAction(action);
    }
}
