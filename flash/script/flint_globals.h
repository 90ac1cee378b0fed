// The global functions scripts call without an object: property flags, the
// active controller, and interval timers advanced by the movie root.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"

namespace flint
{

// An interval timer: calls its function once its interval has elapsed, at
// most once per root advance. The root's advance list holds it weakly and
// marks it alive while it runs, so a running timer needs no script holder.
class as_timer : public as_object
{
public:
    static constexpr int type_code = AS_TIMER;
    // Registers the timer with the root of the calling player. The extra
    // arguments are the call's arguments from first_extra on.
    as_timer(const as_value& this_value, const as_value& function, double interval_ms, const fn_call& call,
             int first_extra);
    bool is(int code) const override { return code == AS_TIMER || code == AS_OBJECT; }
    void advance(float seconds) override;
    // Stops the timer: the root no longer advances it.
    void clear();
    float get_interval() const { return m_interval; }

protected:
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override;
    void mark_own_refs(array<as_object*>* reached) override;

private:
    float m_interval = 0;
    as_value m_this;
    as_value m_function;
    float m_elapsed = 0;
    array<as_value> m_arguments;
};

void as_global_assetpropflags(const fn_call& call);
void as_global_get_active_controller(const fn_call& call);
void as_global_setinterval(const fn_call& call);
void as_global_clearinterval(const fn_call& call);

} // namespace flint
