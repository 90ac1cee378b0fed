/*
 * Implements the global functions that scripts call without an object, and the timer behind
 * setinterval. as_global_setinterval works out which form of call it got and creates an as_timer,
 * whose constructor joins the root's advance listeners; the root's advance then drives it until
 * as_global_clearinterval calls clear, which leaves that list. The timer keeps script values
 * outside the member table, so it adds them to the base object's marking and clearing passes.
 * as_global_assetpropflags edits flag bits right in an object's own member table.
 */
#include "flash/script/flint_globals.h"

#include "flash/flint_log.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

namespace flint
{

namespace
{

root* root_of(player* owner)
{
    return owner ? owner->get_root() : nullptr;
}

// A held reference the dying object goes away from becomes the number 0.
void clear_timer_value(as_value& value, as_object* dying, array<as_object*>* reached)
{
    // With a null dying an object reference is dropped whatever it refers to; otherwise a
    // surviving object goes to reached, so that the walk can follow it.
    as_object* object = value.to_object();
    if (!object)
        return;
    if (!dying)
        value.set_undefined();
    else if (object == dying)
        value.set_int(0);
    else if (reached)
        reached->push_back(object);
}

// The low three bits of an argument's truncated number (0 when absent).
int flag_bits(const fn_call& call, int k)
{
    return k < call.nargs ? to_script_int(call.arg(k).to_number()) & 7 : 0;
}

void change_flags(as_value& value, int set, int clear)
{
    // Clearing comes before setting, so a bit in both masks ends up set: flags 6 with set 1 and
    // clear 7 give 1.
    value.set_flags(static_cast<std::uint8_t>((value.get_flags() & ~clear) | set));
}

} // namespace

as_timer::as_timer(const as_value& this_value, const as_value& function, double interval_ms, const fn_call& call,
                   int first_extra)
    : as_object(call.env ? call.env->get_player() : nullptr), m_this(this_value), m_function(function)
{
    // Milliseconds become seconds, the unit advance adds up: 250 gives 0.25.
    m_interval = static_cast<float>(interval_ms) / 1000.0f;
    for (int k = first_extra; k < call.nargs; ++k)
        m_arguments.push_back(call.arg(k));
    if (root* r = root_of(get_player()))
        r->get_advance_listeners().add(this);
}

void as_timer::advance(float seconds)
{
    m_elapsed += seconds;
    // The test is a negated >= so that a NaN interval returns here instead of firing on each
    // advance. With an interval of 0.1 and steps of 0.04 the call comes on the third advance, at
    // 0.12.
    if (!(m_elapsed >= m_interval))
        return;
    // The excess is dropped: one call per advance, no catching up.
    m_elapsed = 0;
    player* owner = get_player();
    if (!owner)
        return;
    // The function may clear this timer and drop every other holder.
    smart_ptr<as_timer> hold(this);
    // Local copies, because clear_own_refs can overwrite the members while the script runs.
    const as_value function = m_function;
    const as_value this_value = m_this;
    as_environment env(owner);
    for (int k = 0; k < m_arguments.size(); ++k)
        env.push(m_arguments[k]);
    as_value ignored;
    call_method(function, &env, this_value, m_arguments.size(), env.get_top_index(), &ignored, "timer");
}

void as_timer::clear()
{
    // Only the registration ends; the function, this value and arguments stay in the object.
    if (root* r = root_of(get_player()))
        r->get_advance_listeners().remove(this);
}

void as_timer::clear_own_refs(as_object* dying, array<as_object*>* reached)
{
    as_object::clear_own_refs(dying, reached);
    clear_timer_value(m_this, dying, reached);
    clear_timer_value(m_function, dying, reached);
    for (int k = 0; k < m_arguments.size(); ++k)
        clear_timer_value(m_arguments[k], dying, reached);
}

// Has to cover the same values as clear_own_refs: an object held only as a timer argument would
// otherwise go unmarked.
void as_timer::mark_own_refs(array<as_object*>* reached)
{
    as_object::mark_own_refs(reached);
    if (as_object* object = m_this.to_object())
        reached->push_back(object);
    if (as_object* object = m_function.to_object())
        reached->push_back(object);
    for (int k = 0; k < m_arguments.size(); ++k)
        if (as_object* object = m_arguments[k].to_object())
            reached->push_back(object);
}

void as_global_assetpropflags(const fn_call& call)
{
    as_object* object = call.nargs >= 1 ? call.arg(0).to_object() : nullptr;
    if (!object)
    {
        log_error("error: assetpropflags for NULL object\n");
        return;
    }
    smart_ptr<as_object> hold(object);
    smart_ptr<as_object> names = call.nargs >= 2 ? call.arg(1).to_object() : nullptr;
    int set = flag_bits(call, 2);
    int clear = 0;
    // With exactly three arguments no clear mask was passed. A version 5 movie then clears all
    // three low bits first, so set 1 turns flags 6 into 1; in other versions nothing is cleared
    // and 6 becomes 7.
    if (call.nargs == 3)
    {
        const root* r = root_of(call.env ? call.env->get_player() : nullptr);
        clear = r && r->get_movie_version() == 5 ? 7 : 0;
    }
    else
        clear = flag_bits(call, 3);
    bool every_member = !names;
    // Two zero masks would change nothing, so the call means setting bit 1 on each member instead,
    // even if a names object was passed.
    if (set == 0 && clear == 0)
    {
        set = 1;
        every_member = true;
    }
    member_table& members = object->own_members();
    if (every_member)
    {
        for (auto it = members.begin(); it != members.end(); ++it)
            change_flags(it->second, set, clear);
        return;
    }
    // The names object's string members name the members to change; the
    // names are gathered first, so nothing here changes a table being walked.
    array<rt_string> wanted;
    for (auto it = names->members().begin(); it != names->members().end(); ++it)
        if (it->second.is_string())
            wanted.push_back(it->second.to_tu_string());
    for (int k = 0; k < wanted.size(); ++k)
    {
        // Only own members are looked up, so a name found just on the prototype is skipped.
        const int index = members.find_index(stringi_pointer{&wanted[k]});
        if (index >= 0)
            change_flags(members.entry_at(index).second, set, clear);
    }
}

void as_global_get_active_controller(const fn_call& call)
{
    const root* r = root_of(call.env ? call.env->get_player() : nullptr);
    call.result->set_int(r ? r->get_cursor_index() : 0);
}

void as_global_setinterval(const fn_call& call)
{
    // Set first, so that each early return below leaves a null object as the result.
    call.result->set_as_object(nullptr);
    if (call.nargs < 1)
        return;
    as_value this_value;
    as_value function;
    // The index of the interval: 1 for (function, interval, ...), 2 for (object, method name,
    // interval, ...). With five arguments in the second form, those at 3 and 4 are passed to the
    // function.
    int interval_arg = 1;
    if (call.arg(0).is_function())
        function = call.arg(0);
    else if (as_object* object = call.arg(0).to_object())
    {
        this_value = call.arg(0);
        interval_arg = 2;
        if (call.nargs >= 2)
            object->get_member(call.arg(1).to_string(), &function);
    }
    else
        return;
    // Also catches an object form whose method name is absent or names no function.
    if (!function.is_function() || call.nargs <= interval_arg)
        return;
    smart_ptr<as_timer> timer =
        new as_timer(this_value, function, call.arg(interval_arg).to_number(), call, interval_arg + 1);
    call.result->set_as_object(timer.get_ptr());
}

void as_global_clearinterval(const fn_call& call)
{
    if (call.nargs != 1)
        return;
    if (as_timer* timer = cast_to<as_timer>(call.arg(0).to_object()))
        timer->clear();
}

} // namespace flint
