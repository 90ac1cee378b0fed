/*
 * Implements the script's arrays as native functions that take an fn_call and leave their answer
 * in call.result. array_init builds the class object, while register_array_methods fills the
 * method table shared by the array kind. A method first finds its receiver through array_this and
 * then works on that as_array's element storage. Sorting runs on a private copy: as_array_sort
 * collects the elements and the order, merge_sort arranges them by asking goes_before, and the
 * outcome is written back over the array.
 */
#include "flash/script/flint_array.h"

#include "flash/flint_log.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_standard.h"

#include <cstring>

namespace flint
{

namespace
{

// The array a method was called on; a method taken to another object finds
// none and does nothing.
as_array* array_this(const fn_call& call)
{
    return cast_to<as_array>(call.this_ptr);
}

// A missing argument reads as 0, so callers for which absence means something else, such as the
// end of slice, have to test nargs themselves.
int array_int_arg(const fn_call& call, int k)
{
    return k < call.nargs ? to_script_int(call.arg(k).to_number()) : 0;
}

// Wraps the native function in a value and files it under its name in the array kind's table, so
// the method is stored once and not on each array.
void add_array_method(const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    new_standard_method_map(BUILTIN_ARRAY_METHOD)->add(name, value);
}

// The elements' string views joined by the separator.
rt_string joined(as_array* a, const char* separator)
{
    // The separator goes in front of every element but the first, so an empty array gives an empty
    // text and a single element stands without a separator.
    rt_string text;
    for (int k = 0; k < a->size(); ++k)
    {
        if (k > 0)
            text += separator;
        text += a->element(k).to_string();
    }
    return text;
}

// The goes-before order of sort: a script compare function, or the flags.
struct sort_order
{
    // When this holds a function it decides alone: goes_before returns its verdict before it looks
    // at the flags.
    as_value compare;
    // Borrowed for the length of the sort. It must not be null when compare is a function, because
    // the arguments travel over its stack; as_array_sort tests this before it sets compare.
    as_environment* env = nullptr;
    // A bit set of which goes_before reads 1, 2 and 16.
    int flags = 0;
};

// True when a goes before b. A compare function receives b first and a
// second and says "a first" by answering 1.
bool goes_before(const sort_order& order, const as_value& a, const as_value& b)
{
    if (order.compare.is_function())
    {
        as_environment* env = order.env;
        // Arguments are pushed last one first, so b lies on top of the stack and becomes the first
        // parameter. merge_sort passes the right-hand element as a, which means the script
        // function sees the two in their current order and answers 1 to have them swapped.
        env->push(a);
        env->push(b);
        as_value result;
        call_method(order.compare, env, order.compare, 2, env->get_top_index(), &result, "???");
        // The two arguments are still on the stack after the call; without this drop every
        // comparison would leave two more values there.
        env->drop(2);
        return to_script_int(result.to_number()) == 1;
    }
    int three_way = 0;
    if (order.flags & 16)
    {
        const double x = a.to_number();
        const double y = b.to_number();
        // A NaN is neither smaller nor greater than anything, so it ends up as 0 here and counts
        // as equal to its partner.
        three_way = x < y ? -1 : y < x ? 1 : 0;
    }
    else
    {
        const char* x = a.to_string();
        const char* y = b.to_string();
        if (order.flags & 1)
            three_way = rt_string::stricmp(x, y);
        // Breaks the tie when case was ignored: "a" and "A" are equal to stricmp, then strcmp puts
        // "A" first because its code is lower. Without flag 1 this is the whole comparison.
        if (three_way == 0)
            three_way = std::strcmp(x, y);
    }
    // Equal elements keep their order in both directions.
    return (order.flags & 2) ? three_way > 0 : three_way < 0;
}

// A stable bottom-up merge sort of the values. Every step moves forward
// whatever the order answers, so a compare function that contradicts itself
// gives some order of the same values, never a read outside them.
void merge_sort(array<as_value>& items, const sort_order& order)
{
    const int n = items.size();
    array<as_value> scratch;
    scratch.resize(n);
    // Checked before anything moves, so a failed allocation leaves items in their old order.
    if (scratch.size() != n)
    {
        log_error("error: array sort is out of memory\n");
        return;
    }
    array<as_value>* from = &items;
    array<as_value>* to = &scratch;
    // Runs of width sorted values are merged into runs twice as long. For n = 5 the widths are 1,
    // 2 and 4; as 4 is more than n / 2, the next width is set to n, which ends the loop without
    // doubling past n.
    for (int width = 1; width < n; width = width > n / 2 ? n : width * 2)
    {
        for (int left = 0; left < n; left += 2 * width)
        {
            // Both borders are cut off at n. With n = 5 and width 2 the last round has left = 4,
            // middle = 5 and right = 5: an empty right run, so the lone value is just copied over.
            const int middle = left + width < n ? left + width : n;
            const int right = middle + width < n ? middle + width : n;
            int i = left, j = middle, out = left;
            // The right value is taken only if it strictly goes before the left one. On a tie the
            // left value wins, which is what makes the sort stable.
            while (i < middle && j < right)
                (*to)[out++] = goes_before(order, (*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
            while (i < middle)
                (*to)[out++] = (*from)[i++];
            while (j < right)
                (*to)[out++] = (*from)[j++];
        }
        // The freshly written buffer is the source of the next pass, so no pass has to copy back.
        array<as_value>* t = from;
        from = to;
        to = t;
    }
    // After an odd number of passes the result lies in scratch, as with the three passes for n =
    // 5, and has to be brought back to the caller's array.
    if (from != &items)
        for (int k = 0; k < n; ++k)
            items[k] = (*from)[k];
}

} // namespace

// The constants are set on the object behind ctor, so the returned value carries them along as
// members of the class.
as_value array_init(player* owner)
{
    (void)owner;
    as_value ctor;
    ctor.set_as_c_function(as_global_array_ctor);
    as_object* object = ctor.to_object();
    // Each constant is a bit of its own, so a script can combine them: NUMERIC | DESCENDING is 16
    // + 2 = 18, and goes_before finds both bits again.
    static const struct
    {
        const char* name;
        int value;
    } flags[] = {
        {"CASEINSENSITIVE", 1}, {"DESCENDING", 2}, {"UNIQUESORT", 4}, {"RETURNINDEXEDARRAY", 8}, {"NUMERIC", 16},
    };
    for (const auto& flag : flags)
        object->builtin_member(flag.name, as_value(flag.value));
    return ctor;
}

void register_array_methods()
{
    as_value getter;
    getter.set_as_c_function(as_array_length);
    // length is a property with a getter and an undefined setter, so a read runs as_array_length
    // and gets the current size instead of a stored number.
    smart_ptr<as_property> length = new as_property(getter, as_value());
    as_value length_value;
    length_value.set_property(length.get_ptr());
    new_standard_method_map(BUILTIN_ARRAY_METHOD)->add("length", length_value);
    add_array_method("push", as_array_push);
    add_array_method("pop", as_array_pop);
    add_array_method("shift", as_array_shift);
    add_array_method("unshift", as_array_unshift);
    add_array_method("reverse", as_array_reverse);
    add_array_method("concat", as_array_concat);
    add_array_method("join", as_array_join);
    add_array_method("toString", as_array_to_string);
    add_array_method("slice", as_array_slice);
    add_array_method("splice", as_array_splice);
    add_array_method("sort", as_array_sort);
}

// One argument is a count, several are the elements: Array(3) has three undefined elements,
// Array(3, 4) holds 3 and 4. A negative count leaves the array empty.
void as_global_array_ctor(const fn_call& call)
{
    smart_ptr<as_array> a = new as_array(call.env ? call.env->get_player() : nullptr);
    // Set before the arguments are looked at, so a refused count still answers an empty array.
    call.result->set_as_object(a.get_ptr());
    if (call.nargs == 1)
    {
        const int count = to_script_int(call.arg(0).to_number());
        if (count > as_array::k_max_elements)
        {
            log_error("error: new Array(%d) asks for more than %d elements\n", count, as_array::k_max_elements);
            return;
        }
        for (int k = 0; k < count; ++k)
            if (!a->push(as_value()))
                break;
        return;
    }
    for (int k = 0; k < call.nargs; ++k)
        a->push(call.arg(k));
}

void as_array_length(const fn_call& call)
{
    if (as_array* a = array_this(call))
        call.result->set_int(a->size());
}

// Stops at the first value the array refuses. The answer is the real size afterwards, which tells
// the script how many values went in.
void as_array_push(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    for (int k = 0; k < call.nargs; ++k)
        if (!a->push(call.arg(k)))
            break;
    call.result->set_int(a->size());
}

void as_array_pop(const fn_call& call)
{
    if (as_array* a = array_this(call))
        a->pop(call.result);
}

// On an empty array the result is left as it was. Otherwise the first element is copied out before
// remove closes the gap over it.
void as_array_shift(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a || a->size() == 0)
        return;
    *call.result = a->element(0);
    a->elements().remove(0);
}

void as_array_unshift(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    int count = call.nargs;
    // Written as a subtraction so that the sum of size and count is never formed before it is
    // known to fit. Arguments beyond the room left are cut from the end of the list.
    if (count > as_array::k_max_elements - a->size())
    {
        log_error("error: array grows past %d elements\n", as_array::k_max_elements);
        count = as_array::k_max_elements - a->size();
    }
    array<as_value>& elements = a->elements();
    const int old_size = elements.size();
    elements.resize(old_size + count);
    if (elements.size() != old_size + count)
    {
        // Back to the old length, so a failed growth leaves the elements as they were.
        elements.resize(old_size);
        log_error("error: array unshift is out of memory\n");
        call.result->set_int(a->size());
        return;
    }
    // Moves from the back, since going forward would overwrite elements not yet moved. With three
    // elements and count 2, index 2 goes to 4, 1 to 3 and 0 to 2, which frees 0 and 1.
    for (int k = old_size - 1; k >= 0; --k)
        elements[k + count] = elements[k];
    for (int k = 0; k < count; ++k)
        elements[k] = call.arg(k);
    call.result->set_int(a->size());
}

void as_array_reverse(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    array<as_value>& elements = a->elements();
    // The indexes meet in the middle; an odd element there stays put, and with no elements j
    // starts at -1 and the loop is skipped.
    for (int i = 0, j = elements.size() - 1; i < j; ++i, --j)
    {
        const as_value t = elements[i];
        elements[i] = elements[j];
        elements[j] = t;
    }
}

// Builds a new array and leaves the receiver alone, so an array may be passed to its own concat
// and is then copied twice. A refused push ends the work with what has been gathered so far.
void as_array_concat(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    smart_ptr<as_array> result = new as_array(call.env ? call.env->get_player() : nullptr);
    call.result->set_as_object(result.get_ptr());
    for (int k = 0; k < a->size(); ++k)
        if (!result->push(a->element(k)))
            return;
    for (int n = 0; n < call.nargs; ++n)
        if (as_array* other = cast_to<as_array>(call.arg(n).to_object()))
            for (int k = 0; k < other->size(); ++k)
                if (!result->push(other->element(k)))
                    return;
}

void as_array_join(const fn_call& call)
{
    if (as_array* a = array_this(call))
        call.result->set_tu_string(joined(a, call.nargs < 1 ? "," : call.arg(0).to_string()));
}

void as_array_to_string(const fn_call& call)
{
    if (as_array* a = array_this(call))
        call.result->set_tu_string(joined(a, ","));
}

// Copies the half-open range from start to end. Negative positions count from the back: with five
// elements slice(1, -1) gives start 1 and end 4, so the elements 1, 2 and 3.
void as_array_slice(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    const int n = a->size();
    int start = array_int_arg(call, 0);
    int end = call.nargs >= 2 ? array_int_arg(call, 1) : n;
    if (start < 0)
        start += n;
    if (end < 0)
        end += n;
    // Both ends are forced into 0..n, so the loop reads no element outside the array; a start at
    // or behind the end gives an empty result.
    start = start < 0 ? 0 : start > n ? n : start;
    end = end < 0 ? 0 : end > n ? n : end;
    smart_ptr<as_array> result = new as_array(call.env ? call.env->get_player() : nullptr);
    call.result->set_as_object(result.get_ptr());
    for (int k = start; k < end; ++k)
        result->push(a->element(k));
}

void as_array_splice(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    // Holds the array for the whole call, including the argument conversions.
    smart_ptr<as_array> keep = a;
    const int count = a->size();
    // 64 bits: a start near the int limits plus a count must not wrap.
    long long start = array_int_arg(call, 0);
    if (start < 0)
        start += count;
    // Without a delete count everything from start on goes: five elements and a start of -2 give
    // start 3 and a removed count of 2, so end is 5.
    const long long removed_count = call.nargs >= 2 ? array_int_arg(call, 1) : count - start;
    const as_value item = call.nargs >= 3 ? call.arg(2) : as_value();
    const auto clamp = [count](long long v) { return static_cast<int>(v < 0 ? 0 : v > count ? count : v); };
    const int end = clamp(start + removed_count);
    const int insert_at = clamp(start);

    smart_ptr<as_array> removed = new as_array(call.env ? call.env->get_player() : nullptr);
    call.result->set_as_object(removed.get_ptr());
    array<as_value> kept;
    // Sorts each element into removed or kept. For a, b, c, d, e and splice(1, 2, x), insert_at is
    // 1 and end is 3: x goes in ahead of b, b and c are removed, and a, x, d, e remain.
    for (int i = 0; i < count; ++i)
    {
        if (i == insert_at && !item.is_undefined())
            kept.push_back(item);
        if (insert_at <= i && i < end)
            removed->push(a->element(i));
        else
            kept.push_back(a->element(i));
    }
    array<as_value>& elements = a->elements();
    elements.resize(kept.size());
    // The second bound covers a resize that did not reach the wanted length.
    for (int k = 0; k < kept.size() && k < elements.size(); ++k)
        elements[k] = kept[k];
}

} // namespace flint

namespace flint
{

void as_array_sort(const fn_call& call)
{
    as_array* a = array_this(call);
    if (!a)
        return;
    // The compare function may drop the script's last reference to the array, which is still
    // needed afterwards for the write-back.
    smart_ptr<as_array> keep = a;
    call.result->set_as_object(a);
    sort_order order;
    order.env = call.env;
    // A compare function is accepted only with an environment to run it in.
    if (call.nargs >= 1 && call.arg(0).is_function() && call.env)
    {
        order.compare = call.arg(0);
        order.flags = array_int_arg(call, 1);
    }
    else
        order.flags = array_int_arg(call, 0);
    // The compare function may change the array while it runs: the sort
    // works on a copy, which then becomes the elements.
    array<as_value> items;
    items.resize(a->size());
    if (items.size() != a->size())
    {
        log_error("error: array sort is out of memory\n");
        return;
    }
    for (int k = 0; k < items.size(); ++k)
        items[k] = a->element(k);
    merge_sort(items, order);
    array<as_value>& elements = a->elements();
    // Puts the length back to that of the copy, so whatever the compare function added, removed or
    // changed in the array meanwhile is overwritten by the sorted values.
    elements.resize(items.size());
    for (int k = 0; k < items.size() && k < elements.size(); ++k)
        elements[k] = items[k];
}

} // namespace flint
