// The methods of string values as scripts call them. Where they follow
// ECMAScript the expected values are node.js's on the same inputs; the
// rest (undefined out of range, no trailing empty piece from split, the
// byte offsets) are worked by hand from the rules.
#include "builtin_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

class string_methods_test : public builtin_test
{
protected:
    // A value as text; an array as its elements' texts between brackets.
    static std::string result_text(const as_value& v)
    {
        const as_array* a = cast_to<as_array>(v.to_object());
        if (!a)
            return describe(v);
        std::string text = "[";
        for (int k = 0; k < a->size(); ++k)
            text += (k ? "|" : "") + describe(a->element(k));
        return text + "]";
    }
};

TEST_F(string_methods_test, methods_on_script_strings)
{
    struct string_case
    {
        std::string program;
        std::string expected;
    };
    const std::vector<string_case> cases = {
        {call_on("'h\\u00e9llo'", "charAt", "1", 1), "string:\xc3\xa9"},
        // length counts bytes, the other methods characters.
        {"w.Asm().push('h\\u00e9llo', 'length').op('get_member')", "number:6"},
        {call_on("'h\\u00e9llo'", "substring", "3, 1", 2), "string:\xc3\xa9l"},
        {call_on("'h\\u00e9llo'", "charCodeAt", "1", 1), "number:233"},
        {call_on("'abc'", "charAt", "3", 1), "undefined:undefined"},
        {call_on("'abc'", "charAt", "-1", 1), "undefined:undefined"},
        {call_on("'abc'", "charAt", "", 0), "string:a"},
        {call_on("'abc'", "charCodeAt", "5", 1), "number:NaN"},
        {call_on("'abc'", "substr", "1", 1), "string:bc"},
        {call_on("'abc'", "substr", "1, -2", 2), "string:a"},
        {call_on("'abc'", "substr", "3", 1), "undefined:undefined"},
        {call_on("'abc'", "substr", "", 0), "undefined:undefined"},
        {call_on("'abcdef'", "slice", "-1, -3", 2), "string:de"},
        {call_on("'abc'", "slice", "1, 2", 2), "string:"},
        {call_on("'abcdef'", "slice", "", 0), "string:abcdef"},
        {call_on("'abcdef'", "substring", "1, 4", 2), "string:bcd"},
        {call_on("'abcdef'", "substring", "-5, 99", 2), "string:abcdef"},
        {call_on("'abcabc'", "indexOf", "'c'", 1), "number:2"},
        {call_on("'abcabc'", "indexOf", "3, 'c'", 2), "number:5"},
        {call_on("'aaa'", "lastIndexOf", "'aa'", 1), "number:1"},
        {call_on("'abc'", "lastIndexOf", "''", 1), "number:3"},
        // A number has the empty string view, found at the start.
        {call_on("'abc'", "indexOf", "5", 1), "number:0"},
        {call_on("'abc'", "indexOf", "", 0), "number:-1"},
        // Offsets outside the text find nothing and read nothing outside it.
        {call_on("'abc'", "indexOf", "1000000, 'c'", 2), "number:-1"},
        {call_on("'abc'", "indexOf", "-1000000, 'c'", 2), "number:2"},
        {call_on("'abc'", "lastIndexOf", "1000000, ''", 2), "number:-1"},
        // Byte offsets, character results.
        {call_on("'h\\u00e9llo'", "indexOf", "3, 'l'", 2), "number:2"},
        {call_on("'ab'", "concat", "True, 1", 2), "string:ab1true"},
        {call_on("'x'", "fromCharCode", "105, 72", 2), "string:Hi"},
        {call_on("'x'", "fromCharCode", "0", 1), "string:"},
        {call_on("'x'", "fromCharCode", "-5, 233", 2), "string:\xc3\xa9"},
        {call_on("'aBc'", "toUpperCase", "", 0), "string:ABC"},
        {call_on("'aBc'", "toLowerCase", "", 0), "string:abc"},
        {call_on("'a,b,,c,'", "split", "','", 1), "[string:a|string:b|string:|string:c]"},
        {call_on("',a'", "split", "','", 1), "[string:|string:a]"},
        {call_on("'a,b,c'", "split", "2, ','", 2), "[string:a|string:b]"},
        {call_on("'abc'", "split", "''", 1), "[string:a|string:b|string:c]"},
        {call_on("'abc'", "split", "", 0), "[string:a|string:b|string:c]"},
        {call_on("'h\\u00e9'", "split", "''", 1), "[string:h|string:\xc3\xa9]"},
        {call_on("''", "split", "','", 1), "[]"},
        {call_on("''", "split", "1, ','", 2), "[string:]"},
        {call_on("'abc'", "split", "0, ','", 2), "[]"},
        {call_on("'a--b--'", "split", "'--'", 1), "[string:a|string:b]"},
        // Methods on a value that is not a string work on the empty text.
        {call_on("5", "substring", "", 0), "undefined:undefined"},
    };
    std::vector<std::string> programs;
    for (const string_case& c : cases)
        programs.push_back(c.program);
    const auto stacks = run_programs(programs);
    ASSERT_EQ(stacks.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        ASSERT_EQ(stacks[k].size(), 1u) << cases[k].program;
        EXPECT_EQ(result_text(stacks[k][0]), cases[k].expected) << cases[k].program;
    }
}

} // namespace
