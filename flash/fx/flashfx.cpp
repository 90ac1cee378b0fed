/*
 * Connects a movie's scripts with the game that plays it. Script calls arrive at native functions,
 * which find the FlashFX owning the calling player, convert the arguments and hand them to its
 * methods. In the other direction, cursor, key and controller changes are sent as callbacks to the
 * root clip. The cursor state objects and their member names are cached for one player, and are
 * dropped on unload or when another player is found.
 */
#include "flash/fx/flashfx.h"

#include "flash/player/flint_character.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <cmath>

namespace flint
{

namespace
{

// The FlashFX of the movie whose script made the call.
FlashFX* caller_of(const fn_call& call)
{
    player* owner = call.env ? call.env->get_player() : nullptr;
    // Null when the player's owner is not a FlashFX; most natives then return without setting a
    // result.
    return owner ? dynamic_cast<FlashFX*>(owner->get_owner_fx()) : nullptr;
}

// Clamps before the cast, because converting an out-of-range double to int is undefined. For
// example 3e9 gives 2147483647, -2.7 gives -2 and NaN gives 0.
int to_integer(const as_value& value)
{
    const double d = value.to_number();
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(d);
}

// A text argument copied out of the call: natives read every argument before
// they call the game, which may run scripts on the same stack or unload the
// movie. Null when the argument is missing.
struct text_arg
{
    rt_string copy;
    const char* text = nullptr;
    // Callers pass -1 to ask for a null text. Otherwise the pointer refers into this object's own
    // copy, so it must not be used after the object is gone.
    text_arg(const fn_call& call, int k)
    {
        if (k < 0 || k >= call.nargs)
            return;
        rt_string buffer;
        copy = call.arg(k).to_string(buffer);
        text = copy.c_str();
    }
};

void native_play_sound(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    text_arg name(call, 0);
    FlashFX::SoundEvent event;
    event.name = name.text;
    // A missing number counts as 1 and a missing flag as false.
    event.number = call.nargs > 1 ? static_cast<float>(call.arg(1).to_number()) : 1.0f;
    event.flag = call.nargs > 2 ? call.arg(2).to_bool() : false;
    call.result->set_bool(fx->StartSound(event));
}

void native_stop_sound(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    text_arg name(call, 0);
    FlashFX::SoundEvent event;
    // No name means every sound.
    event.name = name.text ? name.text : "";
    call.result->set_bool(fx->StopSound(event));
}

void native_get_string(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    // One argument is taken as the key alone; two are taken as the first text and then the key.
    // With any other count both stay null, and the game is still asked.
    text_arg first(call, call.nargs == 2 ? 0 : -1);
    text_arg key(call, call.nargs == 1 ? 0 : call.nargs == 2 ? 1 : -1);
    const char* text = fx->GetString(call.nargs == 2 ? first.text : nullptr,
                                     call.nargs == 1 || call.nargs == 2 ? key.text : nullptr);
    call.result->set_string(text ? text : "");
}

void native_set_language(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    // Set before the checks, so that a wrong argument count or a refusal by the game reports
    // false.
    call.result->set_bool(false);
    if (call.nargs != 1)
        return;
    text_arg language(call, 0);
    // Remembered before the game is called, since the comparisons below need the player that made
    // the call.
    player* const caller = call.env->get_player();
    if (!fx->SetLanguage(language.text))
        return;
    call.result->set_bool(true);
    // The game may have unloaded or replaced the movie: the clips to tell are
    // those of the movie that called.
    if (fx->GetPlayer() != caller)
        return;
    // Scripts run by the calls may search the movie again: keep the clips.
    array<smart_ptr<character>> clips;
    if (character* root = fx->GetFlashRoot())
    {
        ZavovoZO::CharacterIterator& all = fx->FindCharacters(root, nullptr, 0);
        for (int k = 0; k < all.size(); ++k)
            if (all[k]->is(AS_SPRITE))
                clips.push_back(all[k]);
    }
    const as_value arg(language.text ? language.text : "");
    // The player is compared again before each callback, because a handler may itself unload or
    // replace the movie and end the round early.
    for (int k = 0; k < clips.size() && fx->GetPlayer() == caller; ++k)
        fx->InvokeASCallback(clips[k].get_ptr(), "onChangeLanguage", &arg, 1);
}

void native_preload_glyphs(const fn_call& call)
{
    call.result->set_bool(true);
}

void native_get_key_state(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    FlashFX::KeyState state;
    state.a = call.nargs > 0 ? to_integer(call.arg(0)) : 0;
    state.b = call.nargs > 1 ? to_integer(call.arg(1)) : 0;
    call.result->set_int(fx->GetKeyState(state));
}

void native_get_cursor_state(const fn_call& call)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    // Any count other than one selects controller 0.
    const int index = call.nargs == 1 ? to_integer(call.arg(0)) : 0;
    as_object* state = fx->GetCursorState(index);
    if (state)
        call.result->set_as_object(state);
}

// Shared by the get and set natives. The second argument, if present, travels in the data's value;
// when it is an object, items bound to that data can write members back into it.
void game_data(const fn_call& call, bool write)
{
    FlashFX* fx = caller_of(call);
    if (!fx)
        return;
    text_arg name(call, 0);
    FlashFX::Data data;
    if (call.nargs > 1)
        data.value = call.arg(1);
    call.result->set_bool(write ? fx->SetGameData(name.text, data) : fx->GetGameData(name.text, data));
}

void native_get_game_data(const fn_call& call)
{
    game_data(call, false);
}

void native_set_game_data(const fn_call& call)
{
    game_data(call, true);
}

} // namespace

// Keeps the value locally and, when the item is bound to a data and a name, also sets that member
// on the script object held there. If the data holds no object, only the local value changes.
FlashFX::Data::Item& FlashFX::Data::Item::operator=(const as_value& v)
{
    value = v;
    if (data && name)
        if (as_object* target = data->value.to_object())
            target->set_member(rt_stringi(name), v);
    return *this;
}

void FlashFX::register_natives()
{
    register_as_native_function("playSound", native_play_sound);
    register_as_native_function("stopSound", native_stop_sound);
    register_as_native_function("getString", native_get_string);
    register_as_native_function("setLanguage", native_set_language);
    register_as_native_function("preloadGlyphs", native_preload_glyphs);
    register_as_native_function("getKeyState", native_get_key_state);
    register_as_native_function("getCursorState", native_get_cursor_state);
    register_as_native_function("getGameData", native_get_game_data);
    register_as_native_function("setGameData", native_set_game_data);
}

FlashFX::FlashFX()
{
    SetEventListener(this);
    SetInputBehavior(0x40);
    // Controllers 1 to 3 start disabled; controller 0 is left as the base class set it.
    for (int index = 1; index < 4; ++index)
        SetControllerEnabled(index, false);
    register_natives();
}

FlashFX::~FlashFX()
{
    release_cursor_states();
}

// Names and objects go together: GetCursorState looks only at whether the list is empty to decide
// if both must be made again.
void FlashFX::release_cursor_states()
{
    m_x_name = m_y_name = m_state_name = nullptr;
    m_cursor_states.clear();
}

void FlashFX::Unload()
{
    // Dropped before the base class unloads, as they belong to the current movie's player.
    release_cursor_states();
    ZavovoZO::Unload();
}

// Returns the same object for an index on each call while the player stays, overwriting its
// members. A script that kept an earlier result therefore sees the newer position and state.
as_object* FlashFX::GetCursorState(int index)
{
    player* owner = GetPlayer();
    // Only the four controllers have a state.
    if (!owner || index < 0 || index > 3)
        return nullptr;
    // The objects and the interned names belong to one player: a movie
    // loaded since gets its own.
    if (!m_cursor_states.empty() && m_cursor_states[0]->get_player() != owner)
        release_cursor_states();
    if (m_cursor_states.empty())
    {
        for (int k = 0; k < 4; ++k)
            m_cursor_states.push_back(smart_ptr<as_object>(new as_object(owner)));
        m_x_name = owner->get_const_string("x");
        m_y_name = owner->get_const_string("y");
        m_state_name = owner->get_const_string("state");
    }
    Controller& controller = GetController(index);
    // The conversion works on a local point, leaving the controller's stored position alone.
    // Without a root the coordinates are passed on unconverted.
    point p(controller.x, controller.y);
    if (root* r = GetRoot())
        r->screen_to_logical(p);
    as_object* object = m_cursor_states[index].get_ptr();
    object->set_member(rt_stringi::view(*m_x_name), as_value(static_cast<double>(p.m_x)));
    object->set_member(rt_stringi::view(*m_y_name), as_value(static_cast<double>(p.m_y)));
    object->set_member(rt_stringi::view(*m_state_name), as_value(controller.state));
    return object;
}

void FlashFX::UpdateCursor(ZavovoZO::Cursor& cursor, int index)
{
    if (index < 0 || index > 3)
        return;
    // Copied before the base update, which may change it. Scripts hear only of changes: going from
    // 0 to 1 on controller 2 sends (2, 1), while a move that leaves the state at 1 sends nothing.
    const int before = GetController(index).state;
    ZavovoZO::UpdateCursor(cursor, index);
    const int after = GetController(index).state;
    if (after != before)
    {
        const as_value args[2] = {as_value(index), as_value(after)};
        InvokeASCallback(GetFlashRoot(), "onReceiveCursorState", args, 2);
    }
}

// The three fields reach the root clip's handler in the order a, b, c.
void FlashFX::SendKeyState(const KeyState& state)
{
    const as_value args[3] = {as_value(state.a), as_value(state.b), as_value(state.c)};
    InvokeASCallback(GetFlashRoot(), "onReceiveKeyState", args, 3);
}

void FlashFX::SendControllerState(const ControllerState& state)
{
    const as_value args[2] = {as_value(state.value), as_value(state.flag)};
    InvokeASCallback(GetFlashRoot(), "onReceiveControllerState", args, 2);
}

} // namespace flint
