// The methods of string values (the string kind's method table). Positions
// and counts are in characters of the UTF-8 text, except the start offsets
// of indexOf and lastIndexOf, which are bytes.
#pragma once

#include "flash/script/flint_function.h"

namespace flint
{

// Adds the string methods to the string kind's table.
void register_string_methods();

void string_char_at(const fn_call& call);
void string_char_code_at(const fn_call& call);
void string_from_char_code(const fn_call& call);
void string_concat(const fn_call& call);
void string_index_of(const fn_call& call);
void string_last_index_of(const fn_call& call);
void string_slice(const fn_call& call);
void string_substring(const fn_call& call);
void string_substr(const fn_call& call);
void string_split(const fn_call& call);
void string_to_upper_case(const fn_call& call);
void string_to_lower_case(const fn_call& call);

} // namespace flint
