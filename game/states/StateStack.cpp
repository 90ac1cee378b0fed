/*
 * Keeps one current state and changes it in two steps: SetMenu or CloseToMenu records a menu, and
 * DoStateChange later finds its state through the menu table. The update, render and input calls
 * leave the state alone and just write trace notes.
 */
#include "game/states/StateStack.h"

#include "game/states/MenuData.h"

#include <string>

void StateStack::SetMenu(int menu)
{
    m_pendingMenu = menu;
    m_pendingIsPopBack = false;
}

void StateStack::CloseToMenu(int menu)
{
    m_pendingMenu = menu;
    m_pendingIsPopBack = true;
}

bool StateStack::DoStateChange()
{
    if (m_pendingMenu < 0)
        return false;
    const int menu = m_pendingMenu;
    const bool popBack = m_pendingIsPopBack;
    // The request is used up here, so the next call returns false unless a new one came in.
    m_pendingMenu = -1;
    m_pendingIsPopBack = false;
    BaseState* state = sMenuData::aStateInfoData[MenuRow(menu).state].state;
    // Compared before m_current is replaced. Closing from menu 28 to 24 gives true, as both use
    // state 4.
    const bool found = popBack && state && state == m_current;
    m_current = state;
    m_currentMenu = menu;
    if (GameTrace::Active())
        GameTrace::Note("StateStack::DoStateChange " + std::to_string(menu));
    return found;
}

int StateStack::UpdateStateStack(int dt)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::UpdateStateStack " + std::to_string(dt));
    return 0;
}

void StateStack::RenderStateStack()
{
    GameTrace::Note("StateStack::RenderStateStack");
}

int StateStack::HandleTouch(int type, int x, int y, int index)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::HandleTouch " + std::to_string(type) + " " + std::to_string(x) + " " +
                        std::to_string(y) + " " + std::to_string(index));
    return 0;
}

int StateStack::HandleGamePadAction(int action, int pad)
{
    if (GameTrace::Active())
        GameTrace::Note("StateStack::HandleGamePadAction " + std::to_string(action) + " " + std::to_string(pad));
    return 0;
}

void StateStack::CleanUp()
{
    GameTrace::Note("StateStack::CleanUp");
    // Dropped, not deleted: sMenuData owns the states.
    m_current = nullptr;
    m_pendingMenu = -1;
}
