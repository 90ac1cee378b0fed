// The script's Key object (which keys are down, the last key, listeners of
// key presses and releases) and Selection (moves the input focus).
#pragma once

#include "flash/player/flint_listener.h"
#include "flash/script/flint_function.h"

#include <cstdint>

namespace flint
{

class as_key : public as_object
{
public:
    static constexpr int type_code = AS_KEY;
    explicit as_key(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_KEY || code == AS_OBJECT; }

    // Codes outside 0 to 222 are ignored entirely.
    void set_key_down(int code);
    void set_key_up(int code);
    bool is_key_down(int code) const;
    int get_last_key_pressed() const { return m_last_key; }
    listener& get_listeners() { return m_listeners; }

    static constexpr int k_max_code = 222;

private:
    void set_key(int code, bool down);

    std::uint8_t m_pressed[28] = {};
    int m_last_key = 0;
    listener m_listeners;
};

class as_selection : public as_object
{
public:
    static constexpr int type_code = AS_SELECTION;
    explicit as_selection(player* owner) : as_object(owner) {}
    bool is(int code) const override { return code == AS_SELECTION || code == AS_OBJECT; }
};

as_object* key_init(player* owner);
as_object* selection_init(player* owner);

void key_is_down(const fn_call& call);
void key_is_toggled(const fn_call& call);
void key_get_code(const fn_call& call);
void key_get_ascii(const fn_call& call);
void key_add_listener(const fn_call& call);
void key_remove_listener(const fn_call& call);
void as_selection_setfocus(const fn_call& call);

} // namespace flint
