/*
 * Gives scripts a Date object that stores one moment and breaks it down on request. The
 * constructor reads the system time once and hangs the getters on the new object as built-in
 * members. Most getters go through date_part, which finds the as_date behind this_ptr and hands
 * its stored time to one rt_timer function. The stored time does not change after construction, so
 * repeated calls on one object describe the same moment.
 */
#include "flash/script/flint_date.h"

#include "flash/base/rt_timer.h"
#include "flash/flint_log.h"
#include "flash/script/flint_environment.h"

namespace flint
{

namespace
{

// A getter called on something that is no Date answers undefined.
template <int (*part)(std::uint64_t)>
void date_part(const fn_call& call)
{
    // The rt_timer function is a template argument, so each getter is its own plain function that
    // fits as_c_function_ptr and needs no data beside the call.
    if (const as_date* date = cast_to<as_date>(call.this_ptr))
        call.result->set_int(part(date->get_time()));
}

} // namespace

as_date::as_date(const fn_call& call) : as_object(call.env ? call.env->get_player() : nullptr)
{
    m_time = rt_timer::get_systime();
    if (call.nargs > 0)
        log_error("Additional parameters are not supported yet\n");
    // Built once and shared by all dates, while the loop below adds the members to every new
    // object anew. A new getter needs a row here to be reachable from scripts.
    static const struct
    {
        const char* name;
        as_c_function_ptr function;
    } getters[] = {
        {"getDate", as_date_getdate},       {"getDay", as_date_getday},         {"getFullYear", as_date_getfullyear},
        {"getHours", as_date_gethours},     {"getMilliseconds", as_date_getmilli},
        {"getMinutes", as_date_getminutes}, {"getMonth", as_date_getmonth},     {"getSeconds", as_date_getseconds},
        {"getTime", as_date_gettime},       {"getYear", as_date_getyear},
    };
    for (const auto& getter : getters)
    {
        as_value value;
        value.set_as_c_function(getter.function);
        builtin_member(getter.name, value);
    }
}

void as_global_date_ctor(const fn_call& call)
{
    // The smart pointer owns the new date until call.result has taken it over.
    smart_ptr<as_date> date = new as_date(call);
    call.result->set_as_object(date.get_ptr());
}

void as_date_getdate(const fn_call& call)
{
    date_part<rt_timer::get_date>(call);
}

void as_date_getday(const fn_call& call)
{
    date_part<rt_timer::get_day>(call);
}

void as_date_getfullyear(const fn_call& call)
{
    date_part<rt_timer::get_fullyear>(call);
}

void as_date_gethours(const fn_call& call)
{
    date_part<rt_timer::get_hours>(call);
}

void as_date_getmilli(const fn_call& call)
{
    date_part<rt_timer::get_milli>(call);
}

void as_date_getminutes(const fn_call& call)
{
    date_part<rt_timer::get_minutes>(call);
}

void as_date_getmonth(const fn_call& call)
{
    date_part<rt_timer::get_month>(call);
}

void as_date_getseconds(const fn_call& call)
{
    date_part<rt_timer::get_seconds>(call);
}

// Does not use date_part, whose functions answer an int: a 32-bit count of milliseconds would
// already be full after about 24 days.
void as_date_gettime(const fn_call& call)
{
    // Milliseconds as a double: exact for every time a 64-bit count of
    // seconds can give this side of year 285,000.
    if (const as_date* date = cast_to<as_date>(call.this_ptr))
        call.result->set_double(static_cast<double>(rt_timer::get_time(date->get_time())));
}

void as_date_getyear(const fn_call& call)
{
    date_part<rt_timer::get_year>(call);
}

} // namespace flint
