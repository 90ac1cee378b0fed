// The Math object of movie scripts: numeric constants and functions over
// double-precision numbers, all built-in (not enumerated) members of one
// plain object per player.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"

namespace flint
{

// Builds the Math object for the player; the player registers it as "math"
// (member names ignore case, so scripts write Math).
as_object* math_init(player* owner);

void math_fabs(const fn_call& call);
void math_acos(const fn_call& call);
void math_asin(const fn_call& call);
void math_atan(const fn_call& call);
void math_ceil(const fn_call& call);
void math_cos(const fn_call& call);
void math_exp(const fn_call& call);
void math_floor(const fn_call& call);
void math_log(const fn_call& call);
void math_random(const fn_call& call);
void math_round(const fn_call& call);
void math_sin(const fn_call& call);
void math_sqrt(const fn_call& call);
void math_tan(const fn_call& call);
void math_atan2(const fn_call& call);
void math_max(const fn_call& call);
void math_min(const fn_call& call);
void math_pow(const fn_call& call);

} // namespace flint
