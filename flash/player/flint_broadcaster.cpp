/*
 * Gives script objects a listener list and the methods to add, remove and message listeners.
 * Initializing an object stores a fresh list in its "_listeners" member, and the methods find the
 * list there again on each call. A message is delivered with its arguments on the environment's
 * stack; one sent while another is being delivered joins a queue, which the outermost broadcast
 * empties in order before it returns.
 */
#include "flash/player/flint_broadcaster.h"

#include "flash/flint_log.h"
#include "flash/script/flint_environment.h"

#include <cstdlib>

namespace flint
{

namespace
{

// The list in the this object's "_listeners", when it holds one.
as_listener* listeners_of(const fn_call& call)
{
    if (!call.this_ptr)
        return nullptr;
    as_value member;
    if (!call.this_ptr->get_member("_listeners", &member))
        return nullptr;
    return cast_to<as_listener>(member.to_object());
}

// A message name that is no string becomes the empty name instead of being converted.
rt_string message_name(const as_value& value)
{
    return value.is_string() ? value.to_tu_string() : rt_string();
}

} // namespace

as_listener::~as_listener()
{
    // Messages still queued are owned by the list and are freed with it, undelivered.
    while (m_first)
    {
        pending_node* next = m_first->next;
        delete m_first;
        m_first = next;
    }
    m_last = nullptr;
}

bool as_listener::get_member(const rt_stringi& name, as_value* result)
{
    if (name == "length")
    {
        result->set_int(m_listeners.size());
        return true;
    }
    // Leading white space and a sign, then the leading digits; no digits
    // read as 0.
    const long index = std::strtol(name.c_str(), nullptr, 10);
    // The range test keeps a negative index out and prevents the cast from cutting a wide long
    // down to a wrong index. Since the function answers true for each name, "2abc" reads listener
    // 2.
    as_object* found = index >= 0 && index <= 0x7FFFFFFF ? m_listeners[static_cast<int>(index)] : nullptr;
    result->set_as_object(found);
    return true;
}

void as_listener::enumerate(as_environment* env)
{
    m_listeners.enumerate(env);
}

void as_listener::notify_values(as_environment* env, const as_value* values, int count)
{
    const rt_string name = message_name(values[0]);
    // The stack height is noted before pushing and restored at the end, so whatever listeners
    // leave behind is dropped too.
    const int height = env->get_stack_size();
    // Pushed from last to first, so that the first argument lies on top, where the call's argument
    // index points. values[0] is the message name and is not pushed: three values make a call with
    // two arguments.
    for (int k = count - 1; k >= 1; --k)
        env->push(values[k]);
    as_value result;
    m_listeners.notify(name, fn_call(&result, nullptr, env, count - 1, env->get_top_index(), name.c_str()));
    env->drop(env->get_stack_size() - height);
}

void as_listener::broadcast(const fn_call& call)
{
    // Without an environment there is nowhere to run the listeners.
    if (!call.env)
        return;
    if (m_busy)
    {
        if (m_pending >= k_max_pending)
        {
            log_error("error: broadcast queue is full; message dropped\n");
            return;
        }
        // The arguments are stored in the node because the message is delivered only after this
        // call has returned to the listener that sent it.
        pending_node* node = new pending_node;
        for (int k = 0; k < call.nargs; ++k)
            node->values.push_back(call.arg(k));
        if (m_last)
            m_last->next = node;
        else
            m_first = node;
        m_last = node;
        ++m_pending;
        return;
    }
    // A listener may drop the last holder of this list while it runs.
    smart_ptr<as_listener> hold(this);
    m_busy = true;
    array<as_value> values;
    for (int k = 0; k < call.nargs; ++k)
        values.push_back(call.arg(k));
    // notify_values reads values[0] unconditionally, so a call without arguments gets one
    // undefined value, which gives an empty message name.
    if (values.size() == 0)
        values.push_back(as_value());
    notify_values(call.env, &values[0], values.size());
    // The busy flag stays set while the queue is drained, so messages sent by these listeners are
    // appended and picked up by this same loop rather than nesting.
    while (m_first)
    {
        pending_node* node = m_first;
        // The node is unlinked before its listeners run, since they may append to the queue and
        // need m_first and m_last to be correct.
        m_first = node->next;
        if (!m_first)
            m_last = nullptr;
        --m_pending;
        if (node->values.size() == 0)
            node->values.push_back(as_value());
        notify_values(call.env, &node->values[0], node->values.size());
        delete node;
    }
    m_busy = false;
}

as_object* broadcaster_init(player* owner)
{
    as_object* object = new as_object(owner);
    as_value initialize;
    initialize.set_as_c_function(as_broadcaster_initialize);
    object->builtin_member("initialize", initialize);
    return object;
}

void as_broadcaster_initialize(const fn_call& call)
{
    if (call.nargs != 1)
        return;
    as_object* object = call.arg(0).to_object();
    if (!object)
        return;
    smart_ptr<as_object> hold(object);
    // Each initialization installs a new empty list, so repeating it on an object loses the
    // listeners added before.
    object->set_member("_listeners", as_value(new as_listener(call.env ? call.env->get_player() : nullptr)));
    const struct
    {
        const char* name;
        as_c_function_ptr function;
    } methods[] = {
        {"addListener", as_broadcast_addlistener},
        {"removeListener", as_broadcast_removelistener},
        {"broadcastMessage", as_broadcast_sendmessage},
    };
    for (const auto& m : methods)
    {
        as_value value;
        value.set_as_c_function(m.function);
        object->set_member(m.name, value);
    }
}

void as_broadcast_addlistener(const fn_call& call)
{
    as_listener* list = listeners_of(call);
    if (list && call.nargs >= 1)
        if (as_object* object = call.arg(0).to_object())
            list->add(object);
}

void as_broadcast_removelistener(const fn_call& call)
{
    if (as_listener* list = listeners_of(call))
        list->remove(call.nargs >= 1 ? call.arg(0).to_object() : nullptr);
}

void as_broadcast_sendmessage(const fn_call& call)
{
    if (as_listener* list = listeners_of(call))
    {
        smart_ptr<as_listener> hold(list);
        list->broadcast(call);
    }
}

} // namespace flint
