// Number, Boolean and the global number functions as scripts call them.
// Expected values are the C library's readers' (strtol, strtod) on the same
// texts, worked by hand.
#include "builtin_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

using number_functions_test = builtin_test;

// One row of a table: a script to run and the text its result must give. The text holds the kind
// as well as the value, so "number:12" and "string:12" do not match each other.
struct numeric_case
{
    std::string program;
    std::string expected;
};

// Results are matched to rows by position alone. The size check must come first, since it keeps
// got[k] in range; when it fails it leaves only this helper, and the calling test runs on.
void expect_numeric_cases(const std::vector<numeric_case>& cases, const std::vector<std::string>& got)
{
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(got[k], cases[k].expected) << cases[k].program;
}

// Keeps the order of the table, which expect_numeric_cases relies on to pair result k with row k.
std::vector<std::string> numeric_programs(const std::vector<numeric_case>& cases)
{
    std::vector<std::string> programs;
    for (const numeric_case& c : cases)
        programs.push_back(c.program);
    return programs;
}

TEST_F(number_functions_test, parse_int_parse_float_and_is_nan)
{
    // Arguments stand last first, in the order they are pushed: "0, 16, '42'" passes '42', then
    // 16, then 0. That call gives 42, not the 66 that base 16 would give. Leading blanks are
    // accepted, but any character left after the number, even a blank, makes the result NaN.
    // Number, Boolean and String convert only when given exactly one argument; with none or two
    // they give 0, false and the empty text.
    const std::vector<numeric_case> cases = {
        {call_global("parseInt", "'42'", 1), "number:42"},
        {call_global("parseInt", "' 42'", 1), "number:42"},
        {call_global("parseInt", "'-7'", 1), "number:-7"},
        {call_global("parseInt", "'42px'", 1), "number:NaN"},
        {call_global("parseInt", "'4.2'", 1), "number:NaN"},
        {call_global("parseInt", "''", 1), "number:NaN"},
        {call_global("parseInt", "'0x10'", 1), "number:NaN"},
        {call_global("parseInt", "'42 '", 1), "number:NaN"},
        // A number argument has the empty string view.
        {call_global("parseInt", "42", 1), "number:NaN"},
        {call_global("parseInt", "", 0), "number:NaN"},
        {call_global("parseInt", "0, 16, '42'", 3), "number:42"},
        // Integers beyond 32 bits saturate rather than wrap.
        {call_global("parseInt", "'99999999999'", 1), "number:2147483647"},
        {call_global("parseInt", "'-99999999999'", 1), "number:-2147483648"},
        {call_global("parseFloat", "'1.5'", 1), "number:1.5"},
        {call_global("parseFloat", "'1.5e2'", 1), "number:150"},
        {call_global("parseFloat", "' 1.5e3'", 1), "number:1500"},
        {call_global("parseFloat", "'1.5 '", 1), "number:NaN"},
        {call_global("parseFloat", "'abc'", 1), "number:NaN"},
        {call_global("parseFloat", "2, '1.5'", 2), "number:NaN"},
        {call_global("parseFloat", "", 0), "number:NaN"},
        {call_global("isNaN", "'abc'", 1), "boolean:true"},
        {call_global("isNaN", "'12'", 1), "boolean:false"},
        {call_global("isNaN", "'12px'", 1), "boolean:true"},
        {call_global("isNaN", "''", 1), "boolean:true"},
        {call_global("isNaN", "", 0), "boolean:true"},
        {call_global("isNaN", "2, 1", 2), "boolean:true"},
        {call_global("Number", "'12'", 1), "number:12"},
        {call_global("Number", "", 0), "number:0"},
        {call_global("Number", "2, 1", 2), "number:0"},
        {call_global("Boolean", "1", 1), "boolean:true"},
        {call_global("Boolean", "", 0), "boolean:false"},
        {call_global("Boolean", "1, 1", 2), "boolean:false"},
        {call_global("String", "12", 1), "string:12"},
        {call_global("String", "", 0), "string:"},
        {call_global("String", "2, 1", 2), "string:"},
    };
    // Must exist before the programs run, so that their log lines are captured.
    log_capture log;
    expect_numeric_cases(cases, run_described(numeric_programs(cases)));
    // Only the two-argument parseInt logs the radix line.
    int radix_lines = 0;
    for (const std::string& m : log.messages())
        radix_lines += m == "E:parseInt: radix is not yet supported\n";
    // The table has a parseInt call with three arguments, so this also shows that a radix followed
    // by a further argument logs nothing.
    EXPECT_EQ(radix_lines, 0);
    // The result is dropped; only the log line matters here.
    run_described({call_global("parseInt", "16, '42'", 2)});
    // The count goes on from the first pass without a reset. That pass must have found 0, so lines
    // read a second time add nothing.
    for (const std::string& m : log.messages())
        radix_lines += m == "E:parseInt: radix is not yet supported\n";
    EXPECT_EQ(radix_lines, 1);
}

TEST_F(number_functions_test, number_and_boolean_texts)
{
    // With a radix the number is first cut to a 32-bit integer: 3.7 gives 3, NaN gives 0, and
    // -1e300 stops at -2147483648, whose magnitude is ZIK0ZK in base 36. Without a radix,
    // fractions and NaN keep their own text. The rows for 1, 2, 36 and 37 mark both ends of the
    // accepted range; outside it the result is the empty text.
    const std::vector<numeric_case> cases = {
        {call_on("255", "toString", "16", 1), "string:FF"},
        {call_on("35", "toString", "36", 1), "string:Z"},
        {call_on("3.7", "toString", "10", 1), "string:3"},
        {call_on("0", "toString", "2", 1), "string:0"},
        {call_on("10", "toString", "2", 1), "string:1010"},
        {call_on("5", "toString", "1", 1), "string:"},
        {call_on("5", "toString", "37", 1), "string:"},
        {call_on("0.1", "toString", "", 0), "string:0.1"},
        {call_on("float('nan')", "toString", "", 0), "string:NaN"},
        {call_on("float('nan')", "toString", "16", 1), "string:0"},
        // Negative numbers: a minus sign before the digits of the magnitude,
        // the lowest 32-bit integer included.
        {call_on("-255", "toString", "16", 1), "string:-FF"},
        {call_on("-2147483648", "toString", "2", 1), "string:-10000000000000000000000000000000"},
        {call_on("-1e300", "toString", "36", 1), "string:-ZIK0ZK"},
        {call_on("True", "toString", "", 0), "string:true"},
        {call_on("False", "toString", "", 0), "string:false"},
    };
    expect_numeric_cases(cases, run_described(numeric_programs(cases)));
}

} // namespace
