// Process-wide name tables: the standard members (names display objects
// answer from their own state), the built-in method tables of each kind of
// built-in object, the natives the game registers on every object, and the
// property numbers of the ActionScript 1 property actions.
#pragma once

#include "flash/base/container.h"
#include "flash/script/flint_value.h"

namespace flint
{

enum as_standard_member
{
    M_INVALID_MEMBER = -1,
    M_X = 0, M_Y, M_XSCALE, M_YSCALE, M_CURRENTFRAME, M_TOTALFRAMES, M_ALPHA, M_VISIBLE, M_WIDTH,
    M_HEIGHT, M_ROTATION, M_TARGET, M_FRAMESLOADED, M_NAME, M_DROPTARGET, M_URL, M_HIGHQUALITY,
    M_FOCUSRECT, M_SOUNDBUFTIME, M_XMOUSE, M_YMOUSE, M_PARENT,
    M_TEXT, M_HTMLTEXT, M_TEXTWIDTH, M_TEXTHEIGHT, M_TEXTCOLOR, M_BORDER, M_MULTILINE, M_WORDWRAP,
    M_TYPE, M_BACKGROUNDCOLOR,
    M_THIS_SHORTCUT, M_THIS, M_ROOT, M_DOT, M_DOT_DOT, M_LEVEL0, M_GLOBAL, M_STAGE, M_ENABLED,
    M_TRANSFORM, M_MATRIX, M_CONCATENATED_MATRIX, M_COLOR_TRANSFORM, M_CONCATENATED_COLOR_TRANSFORM,
    AS_STANDARD_MEMBER_COUNT
};

enum builtin_object
{
    BUILTIN_OBJECT_METHOD = 0,
    BUILTIN_SPRITE_METHOD = 1,
    BUILTIN_NUMBER_METHOD = 2,
    BUILTIN_BOOLEAN_METHOD = 3,
    BUILTIN_STRING_METHOD = 4,
    BUILTIN_FUNCTION_METHOD = 5,
    BUILTIN_EDIT_TEXT_METHOD = 6,
    BUILTIN_ARRAY_METHOD = 7,
    BUILTIN_COUNT = 8,
};

// One bit in 1,024 per standard member name (a mix of its hash): most names
// asked for are none of them, and the filter tells so inline, without a
// table look-up. Ready once the table is made.
extern std::uint64_t s_standard_member_filter[16];
extern bool s_standard_member_filter_ready;
inline int standard_member_filter_bit(const rt_stringi& name)
{
    return static_cast<int>((static_cast<std::uint32_t>(name.get_hashi() & 0xFFFFFF) * 0x9E3779B1u) >> 22);
}
int get_standard_member_filtered(const rt_stringi& name);
inline int get_standard_member(const rt_stringi& name)
{
    if (s_standard_member_filter_ready)
    {
        const int bit = standard_member_filter_bit(name);
        if (!((s_standard_member_filter[bit >> 6] >> (bit & 63)) & 1))
            return M_INVALID_MEMBER;
    }
    return get_standard_member_filtered(name);
}
void clear_standard_property_map();

// The method table of a kind, made empty on first use.
stringi_hash<as_value>* new_standard_method_map(builtin_object kind);
// Fills the tables; a second call before clearing does nothing.
void standard_method_map_init();

// The filter over each method table: one bit per name (a mix of its hash).
// Tables only ever gain names (the sprite's table is filled through its own
// pointer), so the filter is made again whenever the table's size or address
// is not what it was made from.
struct builtin_method_filter
{
    const stringi_hash<as_value>* table = nullptr;
    int size = -1;
    std::uint64_t bits = 0;
};
extern stringi_hash<as_value>* s_standard_method_map[BUILTIN_COUNT];
extern builtin_method_filter s_method_filters[BUILTIN_COUNT];
inline std::uint64_t builtin_name_bit(const rt_stringi& name)
{
    // The top bits of a multiplicative mix: the low bits of the name hash
    // depend on the last letters only, which many names share.
    const std::uint32_t mixed = static_cast<std::uint32_t>(name.get_hashi() & 0xFFFFFF) * 0x9E3779B1u;
    return std::uint64_t{1} << (mixed >> 26);
}
bool get_builtin_filtered(builtin_object kind, const rt_stringi& name, as_value* result);
// Inline: every member look-up asks first, and a current filter answers most
// names without a call.
inline bool get_builtin(builtin_object kind, const rt_stringi& name, as_value* result)
{
    const stringi_hash<as_value>* table = s_standard_method_map[kind];
    if (!table)
        return false;
    const builtin_method_filter& filter = s_method_filters[kind];
    if (filter.table == table && filter.size == table->size() && !(filter.bits & builtin_name_bit(name)))
        return false;
    return get_builtin_filtered(kind, name, result);
}
void register_as_native_function(const char* name, as_c_function_ptr function);
// Empties the method tables, then frees the static strings.
void clear_standard_method_map();

// Property numbers 0 to 21 of the property actions.
const rt_string& get_property_name(int number);
void get_property(as_object* object, int number, as_value* result);
void set_property(as_object* object, int number, const as_value& value);

// The integer the built-ins make of a number: truncated toward zero, NaN
// giving 0, values beyond 32 bits saturating.
int to_script_int(double value);

// Methods of primitive values.
void as_number_to_string(const fn_call& call);
void as_number_valueof(const fn_call& call);
void as_boolean_to_string(const fn_call& call);
void as_boolean_valueof(const fn_call& call);
void string_to_string(const fn_call& call);
void string_length(const fn_call& call);

// Constructors of the primitive classes; their identities answer instanceof
// for primitive values.
void as_global_boolean_ctor(const fn_call& call);
void as_global_number_ctor(const fn_call& call);
void as_global_string_ctor(const fn_call& call);

// The global number functions.
void as_global_parse_int(const fn_call& call);
void as_global_parse_float(const fn_call& call);
void as_global_isnan(const fn_call& call);

} // namespace flint
