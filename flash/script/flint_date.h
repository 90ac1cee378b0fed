// The script's Date: the calendar time of its creation in whole seconds,
// read back in the local time zone through getters only.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"

#include <cstdint>

namespace flint
{

class as_date : public as_object
{
public:
    static constexpr int type_code = AS_DATE;
    // Takes the current time; arguments are reported and ignored. The ten
    // getters become not-enumerated members of the new object.
    explicit as_date(const fn_call& call);
    bool is(int code) const override { return code == AS_DATE || code == AS_OBJECT; }
    std::uint64_t get_time() const { return m_time; }

private:
    std::uint64_t m_time = 0;
};

// "Date", with or without new.
void as_global_date_ctor(const fn_call& call);

void as_date_getdate(const fn_call& call);
void as_date_getday(const fn_call& call);
void as_date_getfullyear(const fn_call& call);
void as_date_gethours(const fn_call& call);
void as_date_getmilli(const fn_call& call);
void as_date_getminutes(const fn_call& call);
void as_date_getmonth(const fn_call& call);
void as_date_getseconds(const fn_call& call);
void as_date_gettime(const fn_call& call);
void as_date_getyear(const fn_call& call);

} // namespace flint
