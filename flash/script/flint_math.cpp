/*
 * Builds a player's math object and implements its functions. math_init fills a new object with
 * constants and C functions through builtin_member. Each function that takes arguments reads them
 * through math_arg, so a missing one enters the calculation as NaN, and writes a double to
 * call.result. Apart from math_random, which draws from rt_random, the results depend on the
 * arguments alone.
 */
#include "flash/script/flint_math.h"

#include "flash/base/rt_random.h"

#include <cmath>
#include <limits>

namespace flint
{

namespace
{

// Argument k as a number; an argument the caller did not pass reads as
// undefined, that is NaN, and never from the stack below the call.
double math_arg(const fn_call& call, int k)
{
    if (k >= call.nargs)
        return std::numeric_limits<double>::quiet_NaN();
    return call.arg(k).to_number();
}

void define_math_function(as_object* math, const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    math->builtin_member(name, value);
}

} // namespace

as_object* math_init(player* owner)
{
    // Returned as a raw pointer, so holding the object is up to the caller.
    as_object* math = new as_object(owner);
    // Some values depend on each other: log2e is 1 / ln2, log10e is 1 / ln10 and sqrt1_2 is 1 /
    // sqrt2.
    static const struct
    {
        const char* name;
        double value;
    } constants[] = {
        {"e", 2.718281828459045},         {"ln2", 0.6931471805599453},  {"log2e", 1.4426950408889634},
        {"ln10", 2.302585092994046},      {"log10e", 0.4342944819032518}, {"pi", 3.141592653589793},
        {"sqrt1_2", 0.7071067811865476},  {"sqrt2", 1.4142135623730951},
    };
    for (const auto& constant : constants)
        math->builtin_member(constant.name, as_value(constant.value));
    define_math_function(math, "abs", math_fabs);
    define_math_function(math, "acos", math_acos);
    define_math_function(math, "asin", math_asin);
    define_math_function(math, "atan", math_atan);
    define_math_function(math, "ceil", math_ceil);
    define_math_function(math, "cos", math_cos);
    define_math_function(math, "exp", math_exp);
    define_math_function(math, "floor", math_floor);
    define_math_function(math, "log", math_log);
    define_math_function(math, "random", math_random);
    define_math_function(math, "round", math_round);
    define_math_function(math, "sin", math_sin);
    define_math_function(math, "sqrt", math_sqrt);
    define_math_function(math, "tan", math_tan);
    define_math_function(math, "atan2", math_atan2);
    define_math_function(math, "max", math_max);
    define_math_function(math, "min", math_min);
    define_math_function(math, "pow", math_pow);
    return math;
}

void math_fabs(const fn_call& call) { call.result->set_double(std::fabs(math_arg(call, 0))); }
// An argument outside -1 to 1 gives NaN, as it does for asin.
void math_acos(const fn_call& call) { call.result->set_double(std::acos(math_arg(call, 0))); }
void math_asin(const fn_call& call) { call.result->set_double(std::asin(math_arg(call, 0))); }
void math_atan(const fn_call& call) { call.result->set_double(std::atan(math_arg(call, 0))); }
void math_ceil(const fn_call& call) { call.result->set_double(std::ceil(math_arg(call, 0))); }
// The angle is in radians, as for sin and tan; acos, asin and atan return radians too.
void math_cos(const fn_call& call) { call.result->set_double(std::cos(math_arg(call, 0))); }
void math_exp(const fn_call& call) { call.result->set_double(std::exp(math_arg(call, 0))); }
void math_floor(const fn_call& call) { call.result->set_double(std::floor(math_arg(call, 0))); }
// Zero gives minus infinity and a negative number NaN.
void math_log(const fn_call& call) { call.result->set_double(std::log(math_arg(call, 0))); }
void math_sin(const fn_call& call) { call.result->set_double(std::sin(math_arg(call, 0))); }
// A negative number gives NaN.
void math_sqrt(const fn_call& call) { call.result->set_double(std::sqrt(math_arg(call, 0))); }
void math_tan(const fn_call& call) { call.result->set_double(std::tan(math_arg(call, 0))); }

// The divisor is 2^32 - 1, so a draw of 0 gives 0 and a draw of 4294967295 gives exactly 1. Code
// that multiplies the result by n and takes the floor can therefore get n itself.
void math_random(const fn_call& call)
{
    // Both ends of 0 … 1 can come out.
    call.result->set_double(static_cast<double>(rt_random::next_random()) / 4294967295.0);
}

// Adds a half and takes the floor: 2.5 becomes 3.0 and gives 3, and -2.5 becomes -2.0. std::round
// would move -2.5 away from zero to -3, so it can't stand in here.
void math_round(const fn_call& call)
{
    // Halves go up: -2.5 gives -2.
    call.result->set_double(std::floor(math_arg(call, 0) + 0.5));
}

// The signs of both arguments choose the quadrant, so the result covers -pi to pi: (1, 0) gives pi
// / 2, and (1, -1) gives 3 pi / 4.
void math_atan2(const fn_call& call)
{
    // The first argument is the vertical coordinate.
    call.result->set_double(std::atan2(math_arg(call, 0), math_arg(call, 1)));
}

// Takes two arguments and doesn't read a third. With a single one, y is NaN, the comparison is
// false and the result is NaN.
void math_max(const fn_call& call)
{
    const double x = math_arg(call, 0);
    const double y = math_arg(call, 1);
    call.result->set_double(x > y ? x : y);
}

// Handles a missing second argument as math_max does.
void math_min(const fn_call& call)
{
    const double x = math_arg(call, 0);
    const double y = math_arg(call, 1);
    call.result->set_double(x < y ? x : y);
}

// Follows std::pow: an exponent of 0 gives 1 even for a NaN base, and a negative base with a
// fractional exponent gives NaN.
void math_pow(const fn_call& call) { call.result->set_double(std::pow(math_arg(call, 0), math_arg(call, 1))); }

} // namespace flint
