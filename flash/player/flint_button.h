// A placed button: the characters of its current mouse state drawn and
// advanced, hit tests against its hit-area layers, and its condition actions
// run in the parent when the host reports a mouse transition or a key press.
#pragma once

#include "flash/loader/flint_button_def.h"
#include "flash/script/flint_player.h"

namespace flint
{

class button_character_instance : public character
{
public:
    enum mouse_state
    {
        UP = 0,
        DOWN = 1,
        OVER = 2,
    };

    button_character_instance(player* owner, button_character_definition* definition, character* parent, int id);
    ~button_character_instance() override;

    using character::on_event;
    // Mouse events 1 to 7 set the mouse state, play the transition's sound
    // and run the actions of its condition bit; a key press (event 8) runs
    // the actions that expect its key code. True when an action ran.
    bool on_event(const event_id& event) override;
    void advance(float seconds) override;
    void display() override;
    void execute_frame_tags(int frame, bool state_only = false) override;
    void get_bound(rect* bound) override;
    character_def* get_character_def() override { return m_def.get_ptr(); }
    character* get_topmost_mouse_entity(float x, float y) override;
    bool hit_test(float x, float y) override { return get_topmost_mouse_entity(x, y) != nullptr; }
    bool has_keypress_event() override;
    bool can_handle_mouse_event() override { return true; }

    int get_mouse_state() const { return m_mouse_state; }
    using character::get_mouse_state;
    // The instance of a record, or null.
    character* get_record_character(int index) const
    {
        return index >= 0 && index < m_record_character.size() ? m_record_character[index].get_ptr() : nullptr;
    }

protected:
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

private:
    void create_record_characters();
    bool run_action(const button_action& action);

    smart_ptr<button_character_definition> m_def;
    array<smart_ptr<character>> m_record_character;
    int m_mouse_state = UP;
};

// A new button instance under parent, its state layers made from the parent's
// movie definition.
character* create_button_instance(player* owner, button_character_definition* definition, character* parent,
                                  int id);

} // namespace flint
