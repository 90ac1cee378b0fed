// "AsBroadcaster": turns a script object into an event source with a
// listener list in "_listeners" and addListener, removeListener and
// broadcastMessage. Broadcasts asked for while one of the same list runs are
// queued and run, in order, before the outermost one returns.
#pragma once

#include "flash/player/flint_listener.h"
#include "flash/script/flint_function.h"

namespace flint
{

class as_listener : public as_object
{
public:
    static constexpr int type_code = AS_LISTENER;
    explicit as_listener(player* owner) : as_object(owner) {}
    ~as_listener() override;
    bool is(int code) const override { return code == AS_LISTENER || code == AS_OBJECT; }
    // "length" gives the number of live listeners; any other name is read as
    // a decimal index among them (null when there is none).
    bool get_member(const rt_stringi& name, as_value* result) override;
    void enumerate(as_environment* env) override;

    void add(as_object* object) { m_listeners.add(object); }
    void remove(as_object* object) { m_listeners.remove(object); }
    int size() { return m_listeners.size(); }
    // The call's first argument names the message; the others go to every
    // listener's method of that name.
    void broadcast(const fn_call& call);
    bool is_busy() const { return m_busy; }

    // Queued broadcasts beyond this many are dropped with a log line: a
    // listener that broadcasts on every message would otherwise queue
    // without end.
    static constexpr int k_max_pending = 1 << 16;

private:
    struct pending_node
    {
        array<as_value> values;
        pending_node* next = nullptr;
    };
    void notify_values(as_environment* env, const as_value* values, int count);

    listener m_listeners;
    bool m_busy = false;
    pending_node* m_first = nullptr;
    pending_node* m_last = nullptr;
    int m_pending = 0;
};

// The "AsBroadcaster" object: one built-in member, "initialize".
as_object* broadcaster_init(player* owner);

void as_broadcaster_initialize(const fn_call& call);
void as_broadcast_addlistener(const fn_call& call);
void as_broadcast_removelistener(const fn_call& call);
void as_broadcast_sendmessage(const fn_call& call);

} // namespace flint
