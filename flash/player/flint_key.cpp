/*
 * Implements the script's key state and focus objects. The host reports presses and releases,
 * which set or clear one bit per key code, record the code as the last key and then broadcast an
 * event to the listeners. The native functions read that state or edit the listener list, after
 * casting the script's this pointer to the expected type; on another type they do nothing beyond
 * the default result some of them set first. The two init functions build the objects and attach
 * these natives by name.
 */
#include "flash/player/flint_key.h"

#include "flash/flint_log.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

namespace flint
{

namespace
{

void add_key_native(as_object* object, const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    object->builtin_member(name, value);
}

as_key* key_this(const fn_call& call)
{
    return cast_to<as_key>(call.this_ptr);
}

} // namespace

// Common path of presses and releases. The bit is changed before the broadcast, so a listener
// asking about this key already sees its new state.
void as_key::set_key(int code, bool down)
{
    // The unsigned cast rejects negative codes in the same test: -1 becomes a huge value. The
    // highest code, 222, falls in byte 27, the last of the 28.
    if (static_cast<unsigned>(code) > static_cast<unsigned>(k_max_code))
        return;
    // Recorded for releases too, so the last key may be one that has just gone up.
    m_last_key = code;
    // Eight keys to a byte: code 37 is bit 5 of byte 4, since 37 = 4 x 8 + 5.
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (code & 7));
    if (down)
        m_pressed[code >> 3] |= bit;
    else
        m_pressed[code >> 3] &= static_cast<std::uint8_t>(~bit);
    // A listener's script may drop the last other reference to this object while the broadcast is
    // running.
    smart_ptr<as_key> hold(this);
    m_listeners.notify(event_id(down ? event_id::KEY_DOWN : event_id::KEY_UP));
}

void as_key::set_key_down(int code)
{
    set_key(code, true);
}

void as_key::set_key_up(int code)
{
    set_key(code, false);
}

bool as_key::is_key_down(int code) const
{
    if (static_cast<unsigned>(code) > static_cast<unsigned>(k_max_code))
        return false;
    return (m_pressed[code >> 3] >> (code & 7)) & 1;
}

as_object* key_init(player* owner)
{
    as_key* key = new as_key(owner);
    static const struct
    {
        const char* name;
        int code;
    } constants[] = {
        {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},  {"END", 35},
        {"ENTER", 13},    {"ESCAPE", 27},   {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37},  {"PGDN", 33},
        {"PGUP", 34},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},    {"UP", 38},
    };
    for (const auto& c : constants)
        key->set_member(c.name, as_value(c.code));
    add_key_native(key, "addListener", key_add_listener);
    add_key_native(key, "getAscii", key_get_ascii);
    add_key_native(key, "getCode", key_get_code);
    add_key_native(key, "isDown", key_is_down);
    add_key_native(key, "isToggled", key_is_toggled);
    add_key_native(key, "removeListener", key_remove_listener);
    return key;
}

as_object* selection_init(player* owner)
{
    as_selection* selection = new as_selection(owner);
    add_key_native(selection, "setFocus", as_selection_setfocus);
    return selection;
}

// With no argument or a foreign this object the result is left as the caller set it.
void key_is_down(const fn_call& call)
{
    if (call.nargs < 1)
    {
        log_error("key_is_down needs one argument (the key code)\n");
        return;
    }
    if (as_key* key = key_this(call))
        call.result->set_bool(key->is_key_down(to_script_int(call.arg(0).to_number())));
}

void key_is_toggled(const fn_call& call)
{
    call.result->set_bool(false);
}

void key_get_code(const fn_call& call)
{
    if (as_key* key = key_this(call))
        call.result->set_int(key->get_last_key_pressed());
}

void key_get_ascii(const fn_call& call)
{
    // Set first, so that the early return leaves undefined: no key recorded yet means the last key
    // is still 0.
    call.result->set_undefined();
    as_key* key = key_this(call);
    if (!key || key->get_last_key_pressed() <= 0)
        return;
    const char text[2] = {static_cast<char>(key->get_last_key_pressed() & 0xFF), 0};
    call.result->set_string(text);
}

// The list holds the object weakly, so the script must keep its own reference to it; adding the
// same object twice leaves one entry.
void key_add_listener(const fn_call& call)
{
    if (call.nargs < 1)
    {
        log_error("key_add_listener needs one argument (the listener object)\n");
        return;
    }
    as_object* object = call.arg(0).to_object();
    if (!object)
    {
        log_error("key_add_listener passed a NULL object; ignored\n");
        return;
    }
    if (as_key* key = key_this(call))
        key->get_listeners().add(object);
}

void key_remove_listener(const fn_call& call)
{
    if (call.nargs < 1)
    {
        log_error("key_remove_listener needs one argument (the listener object)\n");
        return;
    }
    if (as_key* key = key_this(call))
        key->get_listeners().remove(call.arg(0).to_object());
}

void as_selection_setfocus(const fn_call& call)
{
    // False stands for every early return. True means that a target was found and sent the focus
    // event, not that the event was acted on.
    call.result->set_bool(false);
    if (!cast_to<as_selection>(call.this_ptr) || call.nargs < 1 || !call.env)
        return;
    character* target = cast_to<character>(call.env->find_target(call.arg(0)));
    if (!target)
        return;
    // The handler may remove the character from the movie, so it is kept until the event returns.
    smart_ptr<character> hold(target);
    target->on_event(event_id(event_id::SETFOCUS));
    call.result->set_bool(true);
}

} // namespace flint
