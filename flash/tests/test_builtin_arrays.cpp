// The Array class as scripts use it: its constructor, constants and
// methods, on byte code from the SWF writer. Expected values are node.js's
// where the rules match ECMAScript, else worked by hand from the rules.
#include "builtin_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

class array_class_test : public builtin_test
{
protected:
    // A value as text; an array as its elements' texts between brackets.
    static std::string array_text(const as_value& v)
    {
        const as_array* a = cast_to<as_array>(v.to_object());
        if (!a)
            return describe(v);
        std::string text = "[";
        for (int k = 0; k < a->size(); ++k)
            text += (k ? "|" : "") + describe(a->element(k));
        return text + "]";
    }
    std::vector<std::string> run_arrays(const std::vector<std::string>& programs)
    {
        std::vector<std::string> result;
        for (const auto& stack : run_programs(programs))
        {
            std::string text;
            for (const as_value& v : stack)
                text += (text.empty() ? "" : ", ") + array_text(v);
            result.push_back(text);
        }
        return result;
    }
};

// Python pushing an array literal of the items (python literals, in
// element order).
std::string literal(const std::vector<std::string>& items)
{
    std::string pushed;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        pushed += *it + ", ";
    return ".push(" + pushed + std::to_string(items.size()) + ").op('decl_array')";
}

// Python calling the method on the array held by the variable a.
std::string on_a(const std::string& method, const std::string& args, int count)
{
    return push_args(args, count) + ".push('a').op('get_var').push('" + method + "').op('call_method')";
}

std::string set_a(const std::vector<std::string>& items)
{
    return "w.Asm().push('a')" + literal(items) + ".op('set_var')";
}

const char* const k_get_a = ".push('a').op('get_var')";

TEST_F(array_class_test, constructor_constants_and_methods)
{
    struct array_case
    {
        std::string program;
        std::string expected;
    };
    const std::vector<array_case> cases = {
        {set_a({"'a'", "'b'", "'c'"}) + on_a("join", "'-'", 1), "string:a-b-c"},
        // Numbers have the empty string view; a number separator is empty.
        {set_a({"1", "2"}) + on_a("join", "", 0), "string:,"},
        {set_a({"1", "2"}) + on_a("toString", "", 0), "string:,"},
        {set_a({"1", "2"}) + on_a("join", "5", 1), "string:"},
        {"w.Asm().push(3, 1, 'Array').op('swfnew')", "[undefined:undefined|undefined:undefined|undefined:undefined]"},
        // A text that is not a number reads as NaN: no elements.
        {"w.Asm().push('x', 1, 'Array').op('swfnew')", "[]"},
        {"w.Asm().push(2, 1, 2, 'Array').op('swfnew')", "[number:1|number:2]"},
        {"w.Asm().push(0, 'Array').op('call_func')", "[]"},
        {set_a({"'a'", "'b'"}) + on_a("push", "'d', 'c'", 2) + k_get_a,
         "number:4, [string:a|string:b|string:c|string:d]"},
        {set_a({"'c'"}) + on_a("unshift", "'b', 'a'", 2) + k_get_a, "number:3, [string:a|string:b|string:c]"},
        {set_a({"1", "2", "3"}) + on_a("reverse", "", 0) + k_get_a, "undefined:undefined, [number:3|number:2|number:1]"},
        {set_a({"1", "2", "3", "4"}) + on_a("reverse", "", 0) + k_get_a,
         "undefined:undefined, [number:4|number:3|number:2|number:1]"},
        {set_a({"1"}) + literal({"5"}) + ".push(4)" + literal({"2", "3"}) + ".push(3).push('a').op('get_var')"
                                                                           ".push('concat').op('call_method')",
         "[number:1|number:2|number:3|number:5]"},
        {set_a({"0", "1", "2", "3", "4"}) + on_a("slice", "-2", 1), "[number:3|number:4]"},
        {set_a({"0", "1", "2", "3", "4"}) + on_a("slice", "1, 3", 2), "[]"},
        {set_a({"0", "1", "2", "3", "4"}) + on_a("slice", "-1, -4", 2), "[number:1|number:2|number:3]"},
        {set_a({"'x'", "'y'"}) + on_a("pop", "", 0) + k_get_a, "string:y, [string:x]"},
        {set_a({"'x'", "'y'"}) + on_a("shift", "", 0) + k_get_a, "string:x, [string:y]"},
        // Empty arrays: pop and shift give undefined and change nothing.
        {set_a({}) + on_a("pop", "", 0) + on_a("shift", "", 0) + k_get_a + ".push('length').op('get_member')",
         "undefined:undefined, undefined:undefined, number:0"},
        {set_a({"7", "8"}) + k_get_a + ".push('length').op('get_member')", "number:2"},
        {"w.Asm().push('Array').op('get_var').push('NUMERIC').op('get_member')"
         ".push('array').op('get_var').push('uniquesort').op('get_member')"
         ".push('Array').op('get_var').push('CASEINSENSITIVE').op('get_member')"
         ".push('Array').op('get_var').push('DESCENDING').op('get_member')"
         ".push('Array').op('get_var').push('RETURNINDEXEDARRAY').op('get_member')",
         "number:16, number:4, number:1, number:2, number:8"},
        // A method taken to a plain object does nothing there.
        {"w.Asm().push('o', 0).op('decl_obj', 'set_var').push('o').op('get_var').push('p')" + literal({}) +
             ".push('push').op('get_member', 'set_member')"
             ".push(1, 1).push('o').op('get_var').push('p').op('call_method')",
         "undefined:undefined"},
    };
    std::vector<std::string> programs;
    for (const array_case& c : cases)
        programs.push_back(c.program);
    const auto got = run_arrays(programs);
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].expected) << cases[k].program;
}

// Python: a.sort(compare function with the body), then a itself.
std::string sort_a_with(const std::string& body)
{
    return ".function('', ['x', 'y'], " + body + ").push(1).push('a').op('get_var').push('sort').op('call_method')";
}

TEST_F(array_class_test, sort_by_flags_and_by_compare_functions)
{
    // return (x > y) * 2 - 1, that is 1 or -1.
    const std::string ascending =
        "w.Asm().push('x').op('get_var').push('y').op('get_var', 'gt_t').push(2).op('mul').push(1).op('sub', 'return')";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {set_a({"'b'", "'A'", "'a'"}) + on_a("sort", "1", 1), "[string:A|string:a|string:b]"},
        {set_a({"'a'", "'b'"}) + on_a("sort", "2", 1), "[string:b|string:a]"},
        {set_a({"10", "9", "100"}) + on_a("sort", "16", 1), "[number:9|number:10|number:100]"},
        {set_a({"10", "9", "100"}) + on_a("sort", "18", 1), "[number:100|number:10|number:9]"},
        {set_a({"'b'", "'c'", "'a'"}) + on_a("sort", "", 0), "[string:a|string:b|string:c]"},
        // UNIQUESORT and RETURNINDEXEDARRAY change nothing.
        {set_a({"'b'", "'c'", "'a'"}) + on_a("sort", "12", 1), "[string:a|string:b|string:c]"},
        // Non-strings all have the empty view: equal, so they keep their order.
        {set_a({"3", "True", "1"}) + on_a("sort", "", 0), "[number:3|boolean:true|number:1]"},
        {set_a({"3", "1", "2", "5", "4"}) + sort_a_with(ascending),
         "[number:1|number:2|number:3|number:4|number:5]"},
        {set_a({}) + on_a("sort", "", 0), "[]"},
        // A compare function that always answers 1, and one that empties the
        // array while it runs: the values stay those the array held.
        {set_a({"3", "1", "2", "5", "4"}) + sort_a_with("w.Asm().push(1).op('return')") +
             ".op('pop')" + k_get_a + ".push('length').op('get_member')",
         "number:5"},
        {set_a({"3", "1", "2", "5", "4"}) +
             sort_a_with("w.Asm().push(0).push('a').op('get_var').push('pop').op('call_method', 'pop')"
                         ".push('x').op('get_var').push('y').op('get_var', 'gt_t').push(2).op('mul').push(1)"
                         ".op('sub', 'return')"),
         "[number:1|number:2|number:3|number:4|number:5]"},
    };
    std::vector<std::string> programs;
    for (const auto& c : cases)
        programs.push_back(c.first);
    const auto got = run_arrays(programs);
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].second) << cases[k].first;
}

// Python: a[key] = value, then a itself.
std::string store_in_a(const std::string& key, const std::string& value)
{
    return ".push('a').op('get_var').push(" + key + ", " + value + ").op('set_member')";
}

TEST_F(array_class_test, index_names_enumeration_and_splice)
{
    const std::string length = std::string(k_get_a) + ".push('length').op('get_member')";
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Storing past the end grows the array with undefined elements.
        {set_a({}) + store_in_a("5", "1") + length, "number:6"},
        {set_a({}) + store_in_a("'007'", "2") + k_get_a + ".push(7).op('get_member')" + length,
         "number:2, number:8"},
        {set_a({"9"}) + store_in_a("''", "3") + k_get_a, "[number:3]"},
        // -1 and 1.5 are no indices: named members, the count stays.
        {set_a({"9"}) + store_in_a("-1", "4") + k_get_a + ".push(-1).op('get_member')" + length,
         "number:4, number:1"},
        {set_a({"9"}) + store_in_a("'1.5'", "4") + length, "number:1"},
        // Storing "length" makes a member that reads never see.
        {set_a({"1", "2"}) + store_in_a("'length'", "0") + length + k_get_a, "number:2, [number:1|number:2]"},
        // An index name past the element limit stores nothing as an element.
        {set_a({}) + store_in_a("'99999999999999999999'", "1") + length, "number:0"},
        {set_a({"0", "1", "2", "3"}) + on_a("splice", "'x', 2, 1", 3) + k_get_a,
         "[number:1|number:2], [number:0|string:x|number:3]"},
        {set_a({"0", "1"}) + on_a("splice", "'x', 0, 2", 3) + k_get_a, "[], [number:0|number:1]"},
        {set_a({"0", "1", "2"}) + on_a("splice", "1", 1) + k_get_a, "[number:1|number:2], [number:0]"},
        {set_a({"0", "1", "2"}) + on_a("splice", "'x', -5, 1", 3) + k_get_a,
         "[], [number:0|string:x|number:1|number:2]"},
        {set_a({"0", "1", "2"}) + on_a("splice", "-2", 1) + k_get_a, "[number:1|number:2], [number:0]"},
        // Extra items are ignored; an undefined item is never inserted.
        {set_a({"0", "1", "2"}) + on_a("splice", "'z', 'y', 1, 1", 4) + k_get_a,
         "[number:1], [number:0|string:y|number:2]"},
        {set_a({"0", "1"}) + ".push(w.Undefined(), 1, 0, 3)" + std::string(k_get_a) +
             ".push('splice').op('call_method')" + k_get_a,
         "[number:0], [number:1]"},
        {set_a({"0", "1"}) + on_a("splice", "2147483647, 2147483647", 2) + k_get_a, "[], [number:0|number:1]"},
    };
    std::vector<std::string> programs;
    for (const auto& c : cases)
        programs.push_back(c.first);
    const auto got = run_arrays(programs);
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].second) << cases[k].first;

    // for (k in a): the named member first, then the indices as numbers.
    const auto stacks = run_programs({set_a({"'p'", "'q'"}) + store_in_a("'name'", "1") +
                                      ".push('a').op('enumerate')"});
    ASSERT_EQ(stacks.size(), 1u);
    std::string listed;
    for (const as_value& v : stacks[0])
        listed += describe(v) + " ";
    EXPECT_EQ(listed, "null:null string:name number:0 number:1 ");
}

TEST_F(array_class_test, huge_counts_end_with_a_log_line)
{
    log_capture log;
    const auto got = run_arrays({
        "w.Asm().push(2000000000, 1, 'Array').op('swfnew').push('length').op('get_member')",
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "number:0");
    bool logged = false;
    for (const std::string& m : log.messages())
        logged = logged || m.find("new Array(2000000000)") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
