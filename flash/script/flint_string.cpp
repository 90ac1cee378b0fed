/*
 * Answers the methods of script strings, each as a native function that reads its subject and
 * arguments from the call and writes its answer into call.result. register_string_methods enters
 * them by name in the string kind's table, where member look-ups on string values find them. The
 * functions that work on a subject fetch it through subject_of, take integer arguments through
 * int_arg, check or clamp positions against the character count and let rt_string cut by
 * characters. The searches and split walk the raw bytes instead, and the searches turn the byte
 * offset they find into a character index at the end.
 */
#include "flash/script/flint_string.h"

#include "flash/base/utf8.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_standard.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace flint
{

namespace
{

// The subject text: the text of a string this value, else empty.
const rt_string& subject_of(const fn_call& call)
{
    // A missing this reads as this static undefined value, so the returned reference never points
    // into a temporary. The reference holds only as long as the this value keeps its text.
    static const as_value undefined;
    return (call.this_value ? *call.this_value : undefined).to_tu_string();
}

int subject_chars(const rt_string& s)
{
    return rt_string::utf8_char_count(s.c_str(), s.size());
}

// Argument k as an integer; arguments not passed read as undefined (0).
int int_arg(const fn_call& call, int k)
{
    return k < call.nargs ? to_script_int(call.arg(k).to_number()) : 0;
}

int clamp_to(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

// The character index of the byte offset in s.
int char_index_of(const rt_string& s, int byte_offset)
{
    // In "éa" the a sits at byte 2; the two bytes before it hold one character, so the index is 1.
    return rt_string::utf8_char_count(s.c_str(), byte_offset);
}

// The byte offset of the first occurrence of the search text at or after
// the byte offset from, or -1.
int find_from(const rt_string& s, const rt_string& search, int from)
{
    if (from < 0)
        from = 0;
    // from is compared first, so the subtraction cannot go below zero. A from equal to the size
    // passes, which lets an empty search match at the very end.
    if (from > s.size() || search.size() > s.size() - from)
        return -1;
    const int last = s.size() - search.size();
    for (int at = from; at <= last; ++at)
        if (std::memcmp(s.c_str() + at, search.c_str(), static_cast<std::size_t>(search.size())) == 0)
            return at;
    return -1;
}

void add_string_method(const char* name, as_c_function_ptr function)
{
    as_value value;
    value.set_as_c_function(function);
    new_standard_method_map(BUILTIN_STRING_METHOD)->add(name, value);
}

} // namespace

void register_string_methods()
{
    add_string_method("charAt", string_char_at);
    add_string_method("charCodeAt", string_char_code_at);
    add_string_method("fromCharCode", string_from_char_code);
    add_string_method("concat", string_concat);
    add_string_method("indexOf", string_index_of);
    add_string_method("lastIndexOf", string_last_index_of);
    add_string_method("slice", string_slice);
    add_string_method("substring", string_substring);
    add_string_method("substr", string_substr);
    add_string_method("split", string_split);
    add_string_method("toUpperCase", string_to_upper_case);
    add_string_method("toLowerCase", string_to_lower_case);
}

void string_char_at(const fn_call& call)
{
    const rt_string& s = subject_of(call);
    const int i = int_arg(call, 0);
    // Outside the text the result is left unwritten, whereas string_char_code_at answers NaN.
    if (i < 0 || i >= subject_chars(s))
        return;
    call.result->set_tu_string(s.utf8_substring(i, i + 1));
}

void string_char_code_at(const fn_call& call)
{
    const rt_string& s = subject_of(call);
    const int i = int_arg(call, 0);
    if (i < 0 || i >= subject_chars(s))
        call.result->set_double(std::numeric_limits<double>::quiet_NaN());
    else
        call.result->set_double(s.utf8_char_at(i));
}

void string_from_char_code(const fn_call& call)
{
    rt_string text;
    for (int k = 0; k < call.nargs; ++k)
    {
        // The range is tested before the cast, because converting a double that does not fit the
        // integer type is undefined in C++. Fractions are cut: 65.9 gives 65, the letter A.
        const double v = call.arg(k).to_number();
        // Negative and NaN give 0 (nothing is added); large values saturate.
        const std::uint32_t code = !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
        text.append_wide_char(code);
    }
    call.result->set_tu_string(text);
}

void string_concat(const fn_call& call)
{
    // A copy, so that appending does not change the subject's own text.
    rt_string text = subject_of(call);
    for (int k = 0; k < call.nargs; ++k)
    {
        rt_string buffer;
        text += call.arg(k).to_string(buffer);
    }
    call.result->set_tu_string(text);
}

void string_index_of(const fn_call& call)
{
    if (call.nargs < 1)
    {
        call.result->set_int(-1);
        return;
    }
    const rt_string& s = subject_of(call);
    const int at = find_from(s, call.arg(0).to_tu_string(), int_arg(call, 1));
    call.result->set_int(at < 0 ? -1 : char_index_of(s, at));
}

void string_last_index_of(const fn_call& call)
{
    if (call.nargs < 1)
    {
        call.result->set_int(-1);
        return;
    }
    const rt_string& s = subject_of(call);
    const rt_string& search = call.arg(0).to_tu_string();
    // Each search starts one byte after the last occurrence, so every step
    // moves forward and the walk ends at the end of s, also for an empty
    // search.
    int last = -1;
    // Stepping by one byte rather than by the length of the search also finds overlapping
    // occurrences: "aa" in "aaa" is met at 0 and then at 1, and the answer is 1.
    for (int at = find_from(s, search, int_arg(call, 1)); at >= 0; at = find_from(s, search, at + 1))
        last = at;
    call.result->set_int(last < 0 ? -1 : char_index_of(s, last));
}

void string_slice(const fn_call& call)
{
    const rt_string& s = subject_of(call);
    const int n = subject_chars(s);
    int start = int_arg(call, 0);
    int end = call.nargs >= 2 ? int_arg(call, 1) : n;
    // Negative positions count back from the end: for "abcdef", slice(-3, -1) becomes 3 and 5 and
    // gives "de".
    if (start < 0)
        start += n;
    if (end < 0)
        end += n;
    // start has to be clamped first, since it is the lower bound for end. An end before start thus
    // gives the empty text: slice(4, 2) of "abcdef" becomes 4 and 4.
    start = clamp_to(start, 0, n);
    end = clamp_to(end, start, n);
    call.result->set_tu_string(s.utf8_substring(start, end));
}

void string_substring(const fn_call& call)
{
    const rt_string& s = subject_of(call);
    const int n = subject_chars(s);
    int start = clamp_to(int_arg(call, 0), 0, n);
    int end = call.nargs >= 2 ? clamp_to(int_arg(call, 1), 0, n) : n;
    // Positions given in reverse are swapped, unlike in string_slice: substring(4, 1) of "abcdef"
    // cuts from 1 to 4 and gives "bcd".
    if (end < start)
    {
        const int t = start;
        start = end;
        end = t;
    }
    call.result->set_tu_string(s.utf8_substring(start, end));
}

void string_substr(const fn_call& call)
{
    if (call.nargs < 1)
        return;
    const rt_string& s = subject_of(call);
    const int n = subject_chars(s);
    const int start = clamp_to(int_arg(call, 0), 0, n);
    // The length is clamped before it is added to start, so a huge argument cannot overflow the
    // sum. For "abcdef", substr(4, 10) has length 6, the sum 10 is cut to 6, and "ef" remains.
    const int length = call.nargs >= 2 ? clamp_to(int_arg(call, 1), 0, n) : n;
    const int end = start + length > n ? n : start + length;
    if (end <= start)
        return;
    call.result->set_tu_string(s.utf8_substring(start, end));
}

void string_split(const fn_call& call)
{
    smart_ptr<as_array> pieces = new as_array(call.env->get_player());
    // Set before the early returns below, so that a limit of zero or less still answers an empty
    // array.
    call.result->set_as_object(pieces.get_ptr());
    const rt_string& s = subject_of(call);
    const rt_string& delimiter = call.nargs >= 1 ? call.arg(0).to_tu_string() : rt_string();
    // The character count is enough as a default: in well-formed text each piece takes up at least
    // one character, its own or that of the delimiter after it.
    const int limit = call.nargs >= 2 ? int_arg(call, 1) : subject_chars(s);
    if (limit <= 0)
        return;
    const char* const text = s.c_str();
    const char* const text_end = text + s.size();
    auto append_piece = [&](const char* from, const char* to) {
        rt_string piece;
        if (piece.resize(static_cast<int>(to - from)))
        {
            std::memcpy(piece.data(), from, static_cast<std::size_t>(to - from));
            // The bytes were written straight into the buffer, so a hash worked out earlier would
            // no longer match the text.
            piece.invalidate_hash();
        }
        pieces->set_element(pieces->size(), as_value(piece.c_str()));
    };
    if (delimiter.size() == 0)
    {
        const char* cursor = text;
        while (cursor < text_end && pieces->size() < limit)
        {
            const char* from = cursor;
            decode_next_unicode_character(&cursor);
            // A decoder step that stands still or runs past the end is replaced by one byte, so
            // the loop ends on malformed text too.
            if (cursor <= from || cursor > text_end)
                cursor = from + 1;
            append_piece(from, cursor);
        }
        return;
    }
    const std::size_t d = static_cast<std::size_t>(delimiter.size());
    const char* piece_start = text;
    const char* scan = text;
    for (;;)
    {
        // "a,b" split at "," steps over a, matches at byte 1 and appends "a"; the next piece
        // starts at byte 2, and the end of the text appends "b".
        const bool matched = scan < text_end && static_cast<std::size_t>(text_end - scan) >= d &&
                             std::memcmp(scan, delimiter.c_str(), d) == 0;
        if (scan < text_end && !matched)
        {
            const char* before = scan;
            decode_next_unicode_character(&scan);
            if (scan <= before || scan > text_end)
                scan = before + 1;
            continue;
        }
        // Reached at a delimiter or at the end of the text; everywhere else the loop has continued
        // above.
        append_piece(piece_start, scan);
        if (matched)
        {
            scan += d;
            piece_start = scan;
        }
        if (scan >= text_end || pieces->size() >= limit)
            break;
    }
}

void string_to_upper_case(const fn_call& call)
{
    call.result->set_tu_string(subject_of(call).utf8_to_upper());
}

void string_to_lower_case(const fn_call& call)
{
    call.result->set_tu_string(subject_of(call).utf8_to_lower());
}

} // namespace flint
