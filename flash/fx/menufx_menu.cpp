// The menu state stack: pages pushed, switched and popped with their frame
// labels, focus saved and restored, events routed to the page they concern.
#include "flash/fx/menufx.h"
#include "flash/player/flint_character.h"

#include <cstdio>
#include <cstring>

using flint::character;

MenuFX::State::State(const char* state_name)
{
    // A name too long for the buffer is cut short here, and GetState then no longer finds the
    // state by its full name. A null name becomes the empty string.
    std::snprintf(name, sizeof name, "%s", state_name ? state_name : "");
}

MenuFX::MenuFX()
{
    SetEventListener(this);
}

MenuFX::~MenuFX()
{
    MenuFX::Unload();
}

void MenuFX::Unload()
{
    ZavovoZO::Unload();
    m_states.clear();
    m_stack.clear();
    // Raising the count also tells a PopMenu whose callback unloaded the menu to stop before it
    // shows another page.
    ++m_changes;
}

void MenuFX::RegisterState(State* state, const char* clip_path)
{
    if (!state)
        return;
    state->owner = this;
    m_states.push_back(state);
    // The clip is looked up by the state's own name when no path is given. A state whose clip
    // isn't found stays registered with a null clip, and OnRegister still runs, unlike in
    // RegisterStates.
    character* clip = Find(clip_path ? clip_path : state->name);
    state->clip = clip;
    if (clip)
        clip->set_visible(false);
    state->OnRegister();
}

void MenuFX::RegisterStates(State** states, int count)
{
    if (!states)
        return;
    // All states are added before the first OnRegister runs, so a callback can already reach a
    // later state of the same batch through GetState.
    for (int k = 0; k < count; ++k)
        if (states[k])
        {
            states[k]->owner = this;
            m_states.push_back(states[k]);
        }
    for (int k = 0; k < count; ++k)
    {
        State* state = states[k];
        character* clip = state ? Find(state->name) : nullptr;
        // A state without a clip stays registered but gets no OnRegister.
        if (!clip)
            continue;
        state->clip = clip;
        clip->set_visible(false);
        state->OnRegister();
    }
    if (character* context = GetContext())
    {
        CharacterIterator& buttons = FindCharacters(context, "btn", 0);
        for (int k = 0; k < buttons.size(); ++k)
            set_clip_enabled(buttons[k], true);
    }
}

// The comparison is case-sensitive, and of two states with the same name the one registered first
// is returned.
MenuFX::State* MenuFX::GetState(const char* state_name) const
{
    if (!state_name)
        return nullptr;
    for (int k = 0; k < m_states.size(); ++k)
        if (std::strcmp(m_states[k]->name, state_name) == 0)
            return m_states[k];
    return nullptr;
}

bool MenuFX::IsStateInStack(const State* state) const
{
    for (int k = 0; k < m_stack.size(); ++k)
        if (m_stack[k] == state)
            return true;
    return false;
}

// Searches the stack from the top down and, for each page, climbs from ch through its parents
// until it meets that page's clip. An event on a button of a covered page thus goes to that page.
// A null character, or one outside every stacked clip, falls to the current state.
MenuFX::State* MenuFX::GetStateHandler(character* ch) const
{
    if (ch)
        for (int k = m_stack.size() - 1; k >= 0; --k)
        {
            character* clip = m_stack[k]->clip.get_ptr();
            if (!clip)
                continue;
            for (character* c = ch; c; c = c->get_parent())
                if (c == clip)
                    return m_stack[k];
        }
    return GetCurrentState();
}

// With A on the stack, SetMenu("B", true) leaves A, B and a later PopMenu returns to A; with push
// false only B remains. An unknown name returns before the stack or the change count is touched.
void MenuFX::SetMenu(const char* state_name, bool push)
{
    State* s = GetState(state_name);
    if (!s)
        return;
    const int behavior = GetInputBehavior();
    ++m_changes;
    if (!m_stack.empty())
    {
        State* t = m_stack.back();
        // A page being switched away leaves the stack before its callbacks
        // run: one that changes the menu again finds the stack as it will be.
        if (!push)
            m_stack.resize(m_stack.size() - 1);
        t->OnDeactivate();
        if (!push)
            t->OnLeave();
        character* clip = t->clip.get_ptr();
        if (!(behavior & 0x40))
        {
            // A pushed-over page tries focus_out first and stays visible as covered. If PlayAnim
            // returns false, hide is tried, and STATUS_HIDING lets Update make the clip invisible
            // once it stops.
            if (push && PlayAnim(clip, "focus_out"))
                t->status = STATUS_COVERED;
            else if (PlayAnim(clip, "hide"))
                t->status = STATUS_HIDING;
        }
        // Must come before SetFocusDefault below moves the focus, since PopMenu gives this
        // character the focus back.
        t->saved_focus = GetCurrentCharacter(0);
        if (behavior & 0x08)
            set_clip_enabled(clip, false);
    }
    m_stack.push_back(s);
    character* clip = s->clip.get_ptr();
    if (clip)
        clip->set_visible(true);
    if (behavior & 0x08)
        set_clip_enabled(clip, true);
    // The context has to be the new clip before SetFocusDefault, which looks for its buttons
    // there.
    SetContext(clip);
    if (!(behavior & 0x40))
        PlayAnim(clip, "show");
    if (behavior & 0x01)
        SetFocusDefault();
    s->OnEnter();
    s->OnShow();
    // Replaces a STATUS_HIDING left from an earlier exit, so Update doesn't hide the page that was
    // just opened.
    s->status = STATUS_ENTERED;
}

void MenuFX::PopMenu()
{
    // Popping an empty stack has nothing to remove.
    if (m_stack.empty())
        return;
    const int behavior = GetInputBehavior();
    // The page leaves the stack before its callbacks run: a page whose
    // OnLeave pops or changes the menu again finds the stack without it.
    State* t = m_stack.back();
    m_stack.resize(m_stack.size() - 1);
    // Holds the count after this pop's own increment. If it goes from 5 to 6 and a callback calls
    // SetMenu, it becomes 7, and the comparison below ends this pop.
    const unsigned changes = ++m_changes;
    t->OnDeactivate();
    t->OnLeave();
    // A callback that put the page back on the stack keeps it shown.
    if (!IsStateInStack(t))
    {
        character* old_clip = t->clip.get_ptr();
        if (!(behavior & 0x40))
            PlayAnim(old_clip, "hide");
        // Set even when no animation was played: Update hides the clip as soon as it stands still.
        t->status = STATUS_HIDING;
        if (behavior & 0x08)
            set_clip_enabled(old_clip, false);
    }
    // A callback that changed the menu has already shown the page on top.
    if (changes != m_changes)
        return;
    // The root is the fallback context, kept when the stack is empty or the uncovered page has no
    // clip.
    SetContext(GetFlashRoot());
    if (m_stack.empty())
        return;

    State* u = m_stack.back();
    character* clip = u->clip.get_ptr();
    if (clip)
    {
        clip->set_visible(true);
        if (behavior & 0x08)
            set_clip_enabled(clip, true);
        SetContext(clip);
        if (!(behavior & 0x40) && !PlayAnim(clip, "focus_in"))
            PlayAnim(clip, "show");
    }
    if (behavior & 0x01)
    {
        // A saved focus whose character has died is dropped.
        flint::smart_ptr<character> saved = u->saved_focus.get_ptr();
        if (saved)
        {
            // The strong reference in saved keeps the character alive across the focus reset.
            ResetFocus(0);
            SetFocus(saved.get_ptr(), 0);
        }
        else
            u->saved_focus = nullptr;
    }
    u->OnShow();
    u->status = STATUS_UNCOVERED;
}

// Pages leave from the top down, each off the stack before its OnLeave. Neither OnDeactivate nor a
// hide animation runs; Update hides the clips later. The loop tests the live stack, so a page
// pushed by OnLeave is popped too.
void MenuFX::PopAll()
{
    ++m_changes;
    while (!m_stack.empty())
    {
        State* t = m_stack.back();
        m_stack.resize(m_stack.size() - 1);
        t->OnLeave();
        t->status = STATUS_HIDING;
    }
    SetContext(GetFlashRoot());
}

void MenuFX::SetFocusDefault()
{
    character* context = GetContext();
    CharacterIterator& buttons = FindCharacters(context, "btn", 3);
    if (context && buttons.size() > 0)
        SetFocus(buttons[0], 0);
    else
        ResetFocus(0);
}

void MenuFX::OnEvent(ZavovoZO::Event& event)
{
    if (State* state = m_stack.empty() ? nullptr : GetStateHandler(event.character))
        state->OnEvent(event);
}

// With an empty stack the answer is true, although OnEvent then passes the event to no state.
bool MenuFX::CanHandleEvent(ZavovoZO::Event& event)
{
    if (m_stack.empty())
        return true;
    State* state = GetStateHandler(event.character);
    return state ? state->CanHandleEvent(event) : true;
}

void MenuFX::OnFSCommand(const char* command, const char* arguments)
{
    if (!m_stack.empty())
        m_stack.back()->OnFSCommand(command, arguments);
}

void MenuFX::Update(int ms, bool catch_up)
{
    ZavovoZO::Update(ms, catch_up);
    if (!m_stack.empty())
        m_stack.back()->Update(ms);
    // Starts just below the top page: with three pages it visits 1, then 0. Covered pages with an
    // invisible clip get no update.
    for (int k = m_stack.size() - 2; k >= 0; --k)
    {
        character* clip = m_stack[k]->clip.get_ptr();
        if (clip && clip->get_visible())
            m_stack[k]->UpdateCovered(ms);
    }
    bool click_pending = false;
    for (int index = 0; index < 4; ++index)
        click_pending = click_pending || GetController(index).pending_click;
    // Walks the registered states rather than the stack, because popped and switched pages are no
    // longer on it.
    for (int k = 0; k < m_states.size(); ++k)
    {
        State* state = m_states[k];
        if (state->status != STATUS_HIDING)
            continue;
        // A page whose clip has died has nothing left to hide.
        character* clip = state->clip.get_ptr();
        // Waiting for STOP lets the hide animation play out, and a click pending on one of the
        // four controllers delays the hiding to a later update.
        if (clip && clip->get_play_state() == character::STOP && clip->get_visible() && !click_pending)
            clip->set_visible(false);
    }
}
