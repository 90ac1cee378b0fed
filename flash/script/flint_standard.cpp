/*
 * Holds the name tables the script machine searches for built-in members, and the native functions
 * behind conversions and primitive values. One table turns a standard member name into a number;
 * the others, one per builtin kind, turn a method name into a value. Both sorts are built on
 * demand and pair a table with a bit filter that can rule a name out without a search. The clear
 * functions return this state to its start, after which the tables can be built again. Numbered
 * properties take a third way: the number becomes a name, and the object's own member access does
 * the rest.
 */
#include "flash/script/flint_standard.h"

#include "flash/flint_log.h"
#include "flash/script/flint_array.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_string.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace flint
{

stringi_hash<as_value>* s_standard_method_map[BUILTIN_COUNT] = {};
builtin_method_filter s_method_filters[BUILTIN_COUNT];
std::uint64_t s_standard_member_filter[16] = {};
bool s_standard_member_filter_ready = false;

namespace
{

// A name's position is the number get_standard_member_filtered returns: "_x" gives 0 and "_parent"
// gives 21. Inserting a name anywhere but at the end renumbers the ones after it.
const char* const k_standard_member_names[AS_STANDARD_MEMBER_COUNT] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible", "_width", "_height",
    "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url", "_highquality", "_focusrect",
    "_soundbuftime", "_xmouse", "_ymouse", "_parent", "text", "htmlText", "textWidth", "textHeight",
    "textColor", "border", "multiline", "wordWrap", "type", "backgroundColor", "_this", "this", "_root", ".",
    "..", "_level0", "_global", "Stage", "enabled", "transform", "matrix", "concatenatedMatrix",
    "colorTransform", "concatenatedColorTransform",
};

// A separate numbering for get_property and set_property. It agrees with the table above up to 18,
// but the entry at 19 shifts the pointer names: "_xmouse" is 20 here and 19 there, so the two
// kinds of number must not be mixed.
const char* const k_property_names[22] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
    "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "@@ mystery", "_xmouse", "_ymouse",
};

stringi_hash<int>* s_standard_property_map = nullptr;
bool s_methods_filled = false;

std::uint64_t name_bit(const rt_stringi& name)
{
    return builtin_name_bit(name);
}

// Converts the whole table to strings on the first call and hands out references that stay valid
// afterwards. The number is not checked here; it must be 0 to 21.
const rt_string& property_name(int number)
{
    static const rt_string* names = [] {
        static rt_string table[22];
        for (int k = 0; k < 22; ++k)
            table[k] = k_property_names[k];
        return table;
    }();
    return names[number];
}

void add_method(builtin_object kind, const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    new_standard_method_map(kind)->add(name, value);
}

// Wraps the getter in a property with an empty value in the setter's place, where add_method would
// store the function itself.
void add_length_property(builtin_object kind, as_c_function_ptr getter)
{
    as_value getter_value;
    getter_value.set_as_c_function(getter);
    smart_ptr<as_property> property = new as_property(getter_value, as_value());
    as_value value;
    value.set_property(property.get_ptr());
    new_standard_method_map(kind)->add("length", value);
}

} // namespace

int get_standard_member_filtered(const rt_stringi& name)
{
    if (!s_standard_property_map)
    {
        s_standard_property_map = new (swf::MemHint_None) stringi_hash<int>;
        if (!s_standard_property_map)
            return M_INVALID_MEMBER;
        s_standard_property_map->set_raw_capacity(69);
        // clear_standard_property_map leaves the old words behind, so a rebuild starts by zeroing
        // them.
        for (std::uint64_t& word : s_standard_member_filter)
            word = 0;
        for (int k = 0; k < AS_STANDARD_MEMBER_COUNT; ++k)
        {
            s_standard_property_map->add(k_standard_member_names[k], k);
            const int bit = standard_member_filter_bit(k_standard_member_names[k]);
            // The upper part of the bit number picks one of the 16 words and the low six bits pick
            // the place in it: bit 130 lands in word 2, place 2. The bit number must stay below
            // 1024.
            s_standard_member_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        }
        // Raised only once every name has its bit, so a half-filled filter is never announced as
        // ready.
        s_standard_member_filter_ready = true;
    }
    // Preset because the outcome of the search is not tested: a name that is not found leaves this
    // value to be returned.
    int member = M_INVALID_MEMBER;
    s_standard_property_map->get(name, &member);
    return member;
}

void clear_standard_property_map()
{
    // Lowered before the map goes away. The next call of get_standard_member_filtered builds both
    // again.
    s_standard_member_filter_ready = false;
    destruct(s_standard_property_map);
    s_standard_property_map = nullptr;
}

stringi_hash<as_value>* new_standard_method_map(builtin_object kind)
{
    // Callers fill the table: its names win over members of those names.
    member_layout_changed();
    // A kind that never receives a name keeps a null table, which get_builtin_filtered treats as
    // having no members.
    if (!s_standard_method_map[kind])
        s_standard_method_map[kind] = new (swf::MemHint_None) stringi_hash<as_value>;
    return s_standard_method_map[kind];
}

void standard_method_map_init()
{
    // A second fill would enter every name twice.
    if (s_methods_filled)
        return;
    s_methods_filled = true;
    add_method(BUILTIN_OBJECT_METHOD, "addProperty", as_object_addproperty);
    add_method(BUILTIN_OBJECT_METHOD, "registerClass", as_object_registerclass);
    add_method(BUILTIN_OBJECT_METHOD, "hasOwnProperty", as_object_hasownproperty);
    add_method(BUILTIN_OBJECT_METHOD, "watch", as_object_watch);
    add_method(BUILTIN_OBJECT_METHOD, "unwatch", as_object_unwatch);
    add_method(BUILTIN_OBJECT_METHOD, "addEventListener", as_object_add_event_listener);
    add_method(BUILTIN_NUMBER_METHOD, "toString", as_number_to_string);
    add_method(BUILTIN_NUMBER_METHOD, "valueOf", as_number_valueof);
    add_method(BUILTIN_BOOLEAN_METHOD, "toString", as_boolean_to_string);
    add_method(BUILTIN_BOOLEAN_METHOD, "valueOf", as_boolean_valueof);
    add_method(BUILTIN_STRING_METHOD, "toString", string_to_string);
    add_length_property(BUILTIN_STRING_METHOD, string_length);
    register_string_methods();
    register_array_methods();
    add_method(BUILTIN_FUNCTION_METHOD, "call", as_s_function_call);
}

// Looks the name up in the kind's table. The result may be null when only existence matters, and
// it is left untouched when the answer is false.
bool get_builtin_filtered(builtin_object kind, const rt_stringi& name, as_value* result)
{
    stringi_hash<as_value>* table = s_standard_method_map[kind];
    if (!table)
        return false;
    builtin_method_filter& filter = s_method_filters[kind];
    // The filter is rebuilt when the table or its entry count differs from last time. Replacing
    // the value of an existing name keeps the count, and the bits still hold because the names are
    // the same. Swapping one name for another at an equal count would go unnoticed.
    if (filter.table != table || filter.size != table->size())
    {
        filter.table = table;
        filter.size = table->size();
        filter.bits = 0;
        for (auto it = table->begin(); it != table->end(); ++it)
            filter.bits |= name_bit(it->first);
    }
    // Different names can share one of the 64 bits, so a clear bit proves the name absent while a
    // set bit only means that the search is worth doing.
    if (!(filter.bits & name_bit(name)))
        return false;
    const int index = table->find_index(name);
    if (index < 0)
        return false;
    if (result)
        *result = table->entry_at(index).second;
    return true;
}

void register_as_native_function(const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    // Uses set where add_method uses add, because a name may be registered again with another
    // function.
    new_standard_method_map(BUILTIN_OBJECT_METHOD)->set(name, value);
}

void clear_standard_method_map()
{
    member_layout_changed();
    for (auto*& table : s_standard_method_map)
    {
        destruct(table);
        table = nullptr;
    }
    // A later table could get the same address and reach the same size, and would then be matched
    // against the old bits; resetting the filters rules that out.
    for (builtin_method_filter& filter : s_method_filters)
        filter = builtin_method_filter();
    // Lets standard_method_map_init fill the tables again.
    s_methods_filled = false;
    clear_static_strings();
}

const rt_string& get_property_name(int number)
{
    return property_name(number);
}

void get_property(as_object* object, int number, as_value* result)
{
    // The unsigned cast catches negative numbers too: -1 becomes a huge value and fails the same
    // test.
    if (static_cast<unsigned>(number) > 21)
    {
        log_error("error: invalid property query, property number %d\n", number);
        result->set_undefined();
        return;
    }
    // With a null object the result keeps whatever it held, unlike a bad number, which makes it
    // undefined.
    if (object)
        object->get_member(rt_string(property_name(number)), result);
}

void set_property(as_object* object, int number, const as_value& value)
{
    if (static_cast<unsigned>(number) > 21)
    {
        log_error("error: invalid set_property, property number %d\n", number);
        return;
    }
    if (object)
        object->set_member(rt_string(property_name(number)), value);
}

// Methods of primitive values: this is the primitive itself.

namespace
{

// The fallback is static, so the returned reference outlives this call even when there is no this
// value.
const as_value& this_of(const fn_call& call)
{
    static const as_value undefined;
    return call.this_value ? *call.this_value : undefined;
}

} // namespace

// Cuts the fraction towards zero and clamps to the int range: -3.7 gives -3 and 1e10 gives
// 2147483647. The tests come before the cast because casting NaN or an out-of-range double to int
// is undefined in C++.
int to_script_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

// Without an argument the usual text of the number is returned. With a radix only the whole part
// is written, clamped by to_script_int: 255 in radix 16 gives "FF", -10 in radix 2 gives "-1010",
// and 3.9 in radix 10 gives "3".
void as_number_to_string(const fn_call& call)
{
    const as_value& self = this_of(call);
    if (call.nargs < 1)
    {
        rt_string buffer;
        call.result->set_tu_string(self.to_string(buffer));
        return;
    }
    const int radix = to_script_int(call.arg(0).to_number());
    if (radix < 2 || radix > 36)
    {
        call.result->set_string("");
        return;
    }
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Worked in 64 bits so that the lowest integer has a magnitude; a
    // negative number is a minus sign before the digits of its magnitude.
    const std::int64_t whole = to_script_int(self.to_number());
    std::uint64_t v = static_cast<std::uint64_t>(whole < 0 ? -whole : whole);
    // The longest text is the lowest integer in radix 2: 32 digits, a minus sign and the
    // terminator, 34 characters.
    char text[40];
    int start = sizeof text - 1;
    text[start] = '\0';
    // Remainders come out lowest digit first, so the buffer is filled from its end backwards. The
    // body runs once before the test, which makes zero come out as "0".
    do
    {
        text[--start] = digits[v % static_cast<unsigned>(radix)];
        v /= static_cast<unsigned>(radix);
    } while (v > 0);
    if (whole < 0)
        text[--start] = '-';
    call.result->set_string(text + start);
}

void as_number_valueof(const fn_call& call)
{
    call.result->set_double(this_of(call).to_number());
}

void as_boolean_to_string(const fn_call& call)
{
    call.result->set_string(this_of(call).to_bool() ? "true" : "false");
}

void as_boolean_valueof(const fn_call& call)
{
    call.result->set_bool(this_of(call).to_bool());
}

void string_to_string(const fn_call& call)
{
    rt_string buffer;
    call.result->set_tu_string(this_of(call).to_string(buffer));
}

void string_length(const fn_call& call)
{
    // Bytes, not characters: movies size their buffers and fields by it.
    call.result->set_int(this_of(call).to_tu_string().size());
}

// The conversion functions convert exactly one argument; any other count
// gives the empty value of the kind.

void as_global_boolean_ctor(const fn_call& call)
{
    call.result->set_bool(call.nargs == 1 ? call.arg(0).to_bool() : false);
}

void as_global_number_ctor(const fn_call& call)
{
    call.result->set_double(call.nargs == 1 ? call.arg(0).to_number() : 0.0);
}

void as_global_string_ctor(const fn_call& call)
{
    rt_string buffer;
    call.result->set_tu_string(call.nargs == 1 ? call.arg(0).to_string(buffer) : rt_string());
}

void as_global_parse_int(const fn_call& call)
{
    if (call.nargs < 1)
    {
        call.result->set_double(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    // A second argument is reported and otherwise ignored; the text is parsed as if it stood
    // alone.
    if (call.nargs == 2)
        log_error("parseInt: radix is not yet supported\n");
    int value = 0;
    if (string_to_number(&value, call.arg(0).to_string()))
        call.result->set_int(value);
    else
        call.result->set_double(std::numeric_limits<double>::quiet_NaN());
}

// Requires exactly one argument: a second one gives NaN here, while parseInt still parses the
// first.
void as_global_parse_float(const fn_call& call)
{
    double value = 0;
    if (call.nargs == 1 && string_to_number(&value, call.arg(0).to_string()))
        call.result->set_double(value);
    else
        call.result->set_double(std::numeric_limits<double>::quiet_NaN());
}

void as_global_isnan(const fn_call& call)
{
    // Here a wrong argument count answers true, as if the missing number were NaN.
    call.result->set_bool(call.nargs == 1 ? std::isnan(call.arg(0).to_number()) : true);
}

} // namespace flint
