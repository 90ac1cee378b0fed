/*
 * Keeps a list of weakly held objects and broadcasts events, method calls and frame advances to
 * them. Entries are emptied in place, not erased, so positions in the array are not the indexes
 * scripts see: those count live members only. Most walks over the array go through the liveness
 * check, which also empties dead entries. Broadcasts instead walk a copy, because a called member
 * may change the list or destroy its owner.
 */
#include "flash/player/flint_listener.h"

#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"

#include <cstdlib>

namespace flint
{

bool listener::check(int index)
{
    // Reading a dead link through get_ptr clears it.
    return m_entries[index].get_ptr() != nullptr;
}

void listener::add(as_object* object)
{
    if (!object)
        return;
    // The search runs to the end even after a free entry turns up, since the object may already be
    // registered further on; stopping early would let it in twice.
    int free_entry = -1;
    for (int k = 0; k < m_entries.size(); ++k)
    {
        if (!check(k))
        {
            m_entries[k] = nullptr;
            free_entry = k;
        }
        else if (m_entries[k].get_ptr() == object)
            return;
    }
    if (free_entry >= 0)
        m_entries[free_entry] = object;
    else
        m_entries.push_back(weak_ptr<as_object>(object));
}

// Dead entries are emptied on the way, and a null object therefore removes no live member.
void listener::remove(as_object* object)
{
    for (int k = 0; k < m_entries.size(); ++k)
        if (!check(k) || m_entries[k].get_ptr() == object)
            m_entries[k] = nullptr;
}

int listener::size()
{
    int live = 0;
    for (int k = 0; k < m_entries.size(); ++k)
        if (check(k))
            ++live;
    return live;
}

as_object* listener::operator[](int index)
{
    // There are never more live members than entries, so this rejects hopeless indexes without a
    // walk.
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    int live = 0;
    for (int k = 0; k < m_entries.size(); ++k)
    {
        if (!check(k))
            continue;
        // With the entries A, dead, B, index 1 gives B: the dead one is skipped and not counted.
        if (live == index)
            return m_entries[k].get_ptr();
        ++live;
    }
    return nullptr;
}

as_object* listener::operator[](const rt_stringi& name)
{
    // The usual text-to-integer reading: blanks, a sign, then digits; a name
    // without digits reads as 0 and a number past the int range finds nothing.
    const long index = std::strtol(name.c_str(), nullptr, 10);
    if (index < 0 || index > 0x7FFFFFFF)
        return nullptr;
    return (*this)[static_cast<int>(index)];
}

void listener::enumerate(as_environment* env)
{
    if (!env)
        return;
    int live = 0;
    // Counts as the index operator does, so each number pushed finds its member as long as the
    // list stays unchanged. The entries A, dead, B push 0 and 1.
    for (int k = 0; k < m_entries.size(); ++k)
        if (check(k))
            env->push(as_value(static_cast<double>(live++)));
}

namespace
{

// The members as they were when the broadcast began; the callee may change
// the list (or destroy its owner) while being called.
array<weak_ptr<as_object>> snapshot(const array<weak_ptr<as_object>>& entries)
{
    array<weak_ptr<as_object>> copy;
    copy.reserve(entries.size());
    for (int k = 0; k < entries.size(); ++k)
        copy.push_back(entries[k]);
    return copy;
}

} // namespace

void listener::notify(const event_id& event)
{
    array<weak_ptr<as_object>> copy = snapshot(m_entries);
    for (int k = 0; k < copy.size(); ++k)
    {
        // The strong reference keeps the member alive through its own handler; a member that died
        // earlier in the broadcast gives null and is skipped.
        smart_ptr<as_object> member(copy[k].get_ptr());
        if (member)
            member->on_event(event);
    }
}

void listener::notify(const rt_string& method_name, const fn_call& call)
{
    // The environment is needed both to find the player and to hold the arguments, so a call
    // without one does nothing.
    as_environment* env = call.env;
    player* owner = env ? env->get_player() : nullptr;
    if (!owner || !owner->get_root_movie())
        return;
    array<weak_ptr<as_object>> copy = snapshot(m_entries);
    for (int k = 0; k < copy.size(); ++k)
    {
        smart_ptr<as_object> member(copy[k].get_ptr());
        if (!member)
            continue;
        as_value method;
        if (!member->get_member(rt_stringi(method_name.c_str()), &method))
            continue;
        as_value ignored;
        // The arguments are not copied: the callee gets their count and the stack's current top
        // index, so the caller's arguments must still be on top of the stack. Return values are
        // dropped.
        call_method(method, env, as_value(member.get_ptr()), call.nargs, env->get_top_index(), &ignored,
                    method_name.c_str());
    }
}

void listener::advance(float seconds)
{
    array<weak_ptr<as_object>> copy = snapshot(m_entries);
    for (int k = 0; k < copy.size(); ++k)
    {
        smart_ptr<as_object> member(copy[k].get_ptr());
        if (member)
            member->advance(seconds);
    }
}

void listener::alive()
{
    for (int k = 0; k < m_entries.size(); ++k)
        if (check(k))
            m_entries[k].get_ptr()->this_alive();
}

} // namespace flint
