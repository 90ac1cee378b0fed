/*
 * Turns mouse and key events into a button's state, sounds and actions, and keeps a child
 * character for the records of a shared definition. The children are made in the constructor and
 * sit at the same index as their record, so a null slot means a record without an instance. A
 * mouse event first sets the mouse state, then plays a sound, then runs matching actions in the
 * parent's environment. Display and bounds take only the records active in that state, while hit
 * tests go by the records flagged for them, whatever the state.
 */
#include "flash/player/flint_button.h"

#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_sound.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"

#include <cfloat>

namespace flint
{

namespace
{

// State layers may be buttons or clips holding buttons; a movie could name
// them in a cycle or a very long chain, so instances are not made past this
// many ancestors, nor for a definition an ancestor already shows.
constexpr int k_max_nesting = 256;

// The key a key-press condition code (bits 9 to 15 of the condition word)
// stands for: codes up to 31 name special keys (0 where none), larger codes
// are the key code itself.
int key_of_condition_code(int code)
{
    // The table starts zeroed and is filled on the first call, so a code without a row gives 0:
    // code 1 gives 37, code 7 gives 0, code 65 gives 65. on_event skips key 0, so an action with
    // no key code does not match a key event.
    static int s_key[32];
    static bool s_ready = false;
    if (!s_ready)
    {
        const int rows[][2] = {{1, 37}, {2, 39},  {3, 36},  {4, 35},  {5, 45},  {6, 46}, {8, 8},
                               {13, 13}, {14, 38}, {15, 40}, {16, 34}, {17, 33}, {18, 9}};
        for (const auto& row : rows)
            s_key[row[0]] = row[1];
        s_ready = true;
    }
    if (code > 31)
        return code;
    return code >= 0 ? s_key[code] : 0;
}

// The condition bit an event raises; 0 for none.
int condition_of_event(int id)
{
    switch (id)
    {
    case event_id::PRESS:
        return OVER_UP_TO_OVER_DOWN;
    case event_id::RELEASE:
        return OVER_DOWN_TO_OVER_UP;
    case event_id::RELEASE_OUTSIDE:
        return OUT_DOWN_TO_IDLE;
    case event_id::ROLL_OVER:
        return IDLE_TO_OVER_UP;
    case event_id::ROLL_OUT:
        return OVER_UP_TO_IDLE;
    case event_id::DRAG_OVER:
        return OUT_DOWN_TO_OVER_DOWN;
    case event_id::DRAG_OUT:
        return OVER_DOWN_TO_OUT_DOWN;
    default:
        return 0;
    }
}

// The sound table entry an event plays; -1 for none.
int sound_of_event(int id)
{
    switch (id)
    {
    case event_id::PRESS:
        return 2;
    case event_id::RELEASE:
        return 3;
    case event_id::ROLL_OVER:
        return 1;
    case event_id::ROLL_OUT:
        return 0;
    default:
        return -1;
    }
}

} // namespace

character* create_button_instance(player* owner, button_character_definition* definition, character* parent,
                                  int id)
{
    if (!owner || !definition)
        return nullptr;
    return new button_character_instance(owner, definition, parent, id);
}

button_character_instance::button_character_instance(player* owner, button_character_definition* definition,
                                                     character* parent, int id)
    : character(owner, parent, id), m_def(definition)
{
    if (owner)
        set_mark(owner->get_generation());
    // Runs after m_def is set: a nested button made here walks up its parents and asks this one
    // for its definition while this constructor is still running.
    create_record_characters();
}

button_character_instance::~button_character_instance() = default;

void button_character_instance::create_record_characters()
{
    if (!m_def)
        return;
    // Sized before the early returns below, so slots match records one to one even when no child
    // is made, and the loops elsewhere can use one index for both.
    m_record_character.resize(m_def->m_button_records.size());
    character* parent = get_parent();
    // The dictionary is that of the nearest clip above (a button's layers
    // may be buttons themselves).
    movie_definition_sub* movie = nullptr;
    for (character* up = parent; up && !movie; up = up->get_parent())
        if (sprite_instance* clip = cast_to<sprite_instance>(up))
            movie = clip->get_movie_definition();
    if (!movie)
        return;

    int depth = 0;
    // Counts ancestors from the parent up: with 255 of them the layers are still made, with 256
    // the button stays without instances.
    for (character* up = parent; up; up = up->get_parent())
        if (++depth >= k_max_nesting)
            return;
    character* root = parent->get_root_movie();
    for (int k = 0; k < m_def->m_button_records.size(); ++k)
    {
        button_record& record = m_def->m_button_records[k];
        // The definition found is stored in the shared record, so later instances skip the lookup.
        // The hit test depends on it too, since it passes over records whose definition is null.
        if (!record.m_character_def)
            record.m_character_def = movie->get_character_def(record.m_character_id);
        character_def* def = record.m_character_def;
        if (!def)
            continue;
        // Checks this button's own definition, then those above. If a layer clip C holds this
        // button again, the inner button finds C among its ancestors and leaves that slot null,
        // which ends the cycle.
        bool shown_above = def == m_def.get_ptr();
        for (character* up = parent; up && !shown_above; up = up->get_parent())
            shown_above = up->get_character_def() == def;
        if (shown_above)
            continue;
        smart_ptr<character> ch;
        if (button_character_definition* button = button_character_definition::from(def))
            ch = create_button_instance(get_player(), button, this, get_id());
        else
            ch = create_character_instance(get_player(), def, root, this, get_id());
        if (!ch)
            continue;
        // The child points at the matrix and color transform inside the definition's record,
        // without a copy, so the record array must not move or shrink while instances use it.
        ch->set_matrix_ref(&record.m_button_matrix);
        ch->set_cxform_ref(&record.m_button_cxform);
        m_record_character[k] = ch;
    }
}

bool button_character_instance::on_event(const event_id& event)
{
    // An action may remove this button from its parent, and the loops below still read m_def after
    // each action.
    smart_ptr<button_character_instance> hold(this);
    character* parent = get_parent();
    if (!parent || !m_def)
        return false;

    if (event.m_id == event_id::KEY_PRESS)
    {
        bool ran = false;
        for (int k = 0; k < m_def->m_button_actions.size(); ++k)
        {
            const button_action& action = m_def->m_button_actions[k];
            const int key = key_of_condition_code(action.key_code());
            if (key != 0 && key == event.m_key_code && !event.m_args)
                ran |= run_action(action);
        }
        return ran;
    }
    if (event.m_id == event_id::INVALID || event.m_id > event_id::KEY_PRESS)
        return false;

    switch (event.m_id)
    {
    case event_id::RELEASE:
    case event_id::ROLL_OVER:
    case event_id::DRAG_OUT:
        m_mouse_state = OVER;
        break;
    case event_id::RELEASE_OUTSIDE:
    case event_id::ROLL_OUT:
        m_mouse_state = UP;
        break;
    // Only PRESS and DRAG_OVER are left here, as key presses and ids outside the mouse range
    // returned above.
    default:
        m_mouse_state = DOWN;
        break;
    }

    sound_handler* sound = get_sound_handler();
    const int entry = sound_of_event(event.m_id);
    if (m_def->m_sound && sound && entry >= 0)
    {
        const button_character_definition::button_sound_def& def = m_def->m_sound->m_button_sounds[entry];
        // An id that names no sample is not playable.
        if (def.m_sound_id != 0 && def.m_sam)
        {
            if (def.m_sound_style.m_stop_playback)
                sound->stop_sample(def.m_sam->get_handle());
            else
                sound->play_sample(def.m_sam->get_handle(), def.m_sound_style.m_loop_count);
        }
    }
    const int condition = condition_of_event(event.m_id);
    bool ran = false;
    // Each action whose condition word shares the bit runs, in definition order. The |= calls
    // run_action even when ran is already true, where a || would stop at the first.
    for (int k = 0; condition && k < m_def->m_button_actions.size(); ++k)
        if (m_def->m_button_actions[k].m_conditions & condition)
            ran |= run_action(m_def->m_button_actions[k]);
    return ran;
}

// Gives false only when there is no parent environment; an action with no buffers still counts as
// run. The local reference keeps the parent alive even if the buffers remove it.
bool button_character_instance::run_action(const button_action& action)
{
    // The buffers run at once in the parent's environment.
    smart_ptr<character> parent(get_parent());
    as_environment* env = parent ? parent->get_environment() : nullptr;
    if (!env)
        return false;
    array<action_buffer> buffers;
    for (int b = 0; b < action.m_actions.size(); ++b)
        buffers.push_back(action_buffer(action.m_actions[b].get_ptr()));
    // Pointers are taken in a second pass, once buffers has its final size: a push_back may move
    // the elements and would leave earlier pointers dangling.
    array<action_buffer*> list;
    for (int b = 0; b < buffers.size(); ++b)
        list.push_back(&buffers[b]);
    execute_actions(env, list);
    return true;
}

void button_character_instance::advance(float seconds)
{
    // Advancing a child may release this button or the child, hence the references here and in the
    // loop. m_def needs no null check there: without a definition the slot array was never sized,
    // so the loop does not run.
    smart_ptr<button_character_instance> hold(this);
    do_mouse_drag();
    for (int k = 0; k < m_record_character.size(); ++k)
    {
        smart_ptr<character> ch(m_record_character[k]);
        if (!ch)
            continue;
        if (m_def->m_button_records[k].is_active(m_mouse_state))
            ch->advance(seconds);
        else
            ch->this_alive();
    }
}

void button_character_instance::display()
{
    for (int k = 0; k < m_record_character.size(); ++k)
    {
        character* ch = m_record_character[k].get_ptr();
        if (ch && m_def->m_button_records[k].is_active(m_mouse_state))
            ch->display();
    }
    do_display_callback();
}

void button_character_instance::execute_frame_tags(int frame, bool state_only)
{
    smart_ptr<button_character_instance> hold(this);
    for (int k = 0; k < m_record_character.size(); ++k)
        if (smart_ptr<character> ch = m_record_character[k])
            ch->execute_frame_tags(frame, state_only);
}

character* button_character_instance::get_topmost_mouse_entity(float x, float y)
{
    if (!get_visible() || !m_def)
        return nullptr;
    // The point arrives in the parent's space and goes through two inverses, first the button's
    // matrix, then the record's. With plain translations of 100 and 20, x = 130 becomes 30 and
    // then 10. A hit gives the button itself, not the layer.
    matrix inverse;
    inverse.set_inverse(get_matrix());
    point local;
    inverse.transform(&local, point(x, y));
    for (int k = 0; k < m_def->m_button_records.size(); ++k)
    {
        const button_record& record = m_def->m_button_records[k];
        if (!record.m_hit_test || !record.m_character_def)
            continue;
        matrix record_inverse;
        record_inverse.set_inverse(record.m_button_matrix);
        point inner;
        record_inverse.transform(&inner, local);
        if (record.m_character_def->point_test_local(inner.m_x, inner.m_y))
            return this;
    }
    return nullptr;
}

void button_character_instance::get_bound(rect* bound)
{
    if (!m_def || m_def->m_button_records.size() == 0)
        return;
    // Starts inverted so the first corner replaces both extremes. With no active layer it stays
    // that way, and get_width and get_height turn the negative size into 0.
    bound->m_x_min = bound->m_y_min = FLT_MAX;
    bound->m_x_max = bound->m_y_max = -FLT_MAX;
    const matrix& m = get_matrix();
    for (int k = 0; k < m_record_character.size(); ++k)
    {
        character* ch = m_record_character[k].get_ptr();
        if (!ch || !m_def->m_button_records[k].is_active(m_mouse_state))
            continue;
        rect child;
        ch->get_bound(&child);
        point corners[2];
        m.transform(&corners[0], point(child.m_x_min, child.m_y_min));
        m.transform(&corners[1], point(child.m_x_max, child.m_y_max));
        for (const point& p : corners)
        {
            bound->m_x_min = p.m_x < bound->m_x_min ? p.m_x : bound->m_x_min;
            bound->m_y_min = p.m_y < bound->m_y_min ? p.m_y : bound->m_y_min;
            bound->m_x_max = p.m_x > bound->m_x_max ? p.m_x : bound->m_x_max;
            bound->m_y_max = p.m_y > bound->m_y_max ? p.m_y : bound->m_y_max;
        }
    }
}

bool button_character_instance::has_keypress_event()
{
    if (!m_def)
        return false;
    for (int k = 0; k < m_def->m_button_actions.size(); ++k)
        if (m_def->m_button_actions[k].m_conditions & KEY_CODE_MASK)
            return true;
    return false;
}

void button_character_instance::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    character::clear_own_refs(dying, reached);
    for (int k = 0; k < m_record_character.size(); ++k)
    {
        character* ch = m_record_character[k].get_ptr();
        if (!ch)
            continue;
        // A null dying drops all children; otherwise only a slot holding the dying object is
        // emptied and the other children go to reached, if given. Slots are set to null, not
        // removed, to stay in step with the records.
        if (!dying || ch == dying)
            m_record_character[k] = nullptr;
        else if (reached)
            reached->push_back(ch);
    }
}

void button_character_instance::mark_own_refs(array<as_object*>* reached)
{
    character::mark_own_refs(reached);
    for (int k = 0; k < m_record_character.size(); ++k)
        if (character* ch = m_record_character[k].get_ptr())
            reached->push_back(ch);
}

} // namespace flint
