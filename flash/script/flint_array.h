// The script's Array class: the class object with its sort constants, the
// global constructor and the methods of the array kind's table.
#pragma once

#include "flash/script/flint_function.h"
#include "flash/script/flint_object.h"

namespace flint
{

// The class object registered as "Array": a native function over the
// constructor with the sort flag constants as built-in members.
as_value array_init(player* owner);
// Adds the array methods to the array kind's table.
void register_array_methods();

void as_global_array_ctor(const fn_call& call);
void as_array_length(const fn_call& call);
void as_array_push(const fn_call& call);
void as_array_pop(const fn_call& call);
void as_array_shift(const fn_call& call);
void as_array_unshift(const fn_call& call);
void as_array_reverse(const fn_call& call);
void as_array_concat(const fn_call& call);
void as_array_join(const fn_call& call);
void as_array_to_string(const fn_call& call);
void as_array_slice(const fn_call& call);
// Removes the elements from start (the rest, or the delete count of them)
// and puts one item at start; answers the removed elements.
void as_array_splice(const fn_call& call);
// Sorts in place by a compare function or the flags (1 case-insensitive,
// 2 descending, 16 numeric); equal elements keep their order.
void as_array_sort(const fn_call& call);

} // namespace flint
