// The Math object as scripts reach it: byte code from the SWF writer calls
// its members; expected values were computed by node.js on the same inputs.
#include "builtin_test_support.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

using math_object_test = builtin_test;

// Python for a call of Math.name with the arguments (python literals).
std::string math_call(const std::string& name, const std::string& args, int count)
{
    return "w.Asm().push(" + args + (args.empty() ? "" : ", ") + std::to_string(count) +
           ").push('Math').op('get_var').push('" + name + "').op('call_method')";
}

const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

TEST_F(math_object_test, functions_agree_with_node)
{
    struct math_case
    {
        const char* name;
        const char* args; // pushed last argument first
        int count;
        double expected;
    };
    const math_case cases[] = {
        {"abs", "-2.5", 1, 2.5},
        {"acos", "0.3", 1, 1.2661036727794992},
        {"asin", "-0.7", 1, -0.775397496610753},
        {"atan", "2", 1, 1.1071487177940904},
        {"ceil", "-1.5", 1, -1},
        {"cos", "1", 1, 0.5403023058681398},
        {"exp", "1.5", 1, 4.4816890703380645},
        {"floor", "-1.5", 1, -2},
        {"log", "10", 1, 2.302585092994046},
        {"log", "0", 1, -k_inf},
        {"sin", "0.5", 1, 0.479425538604203},
        {"sqrt", "2", 1, 1.4142135623730951},
        {"sqrt", "-1", 1, k_nan},
        {"tan", "1.2", 1, 2.5721516221263188},
        {"round", "2.5", 1, 3},
        {"round", "-2.5", 1, -2},
        {"round", "-0.5", 1, 0},
        {"round", "1.49", 1, 1},
        // atan2(y, x): the first argument is the vertical coordinate.
        {"atan2", "0, 1", 2, 1.5707963267948966},
        {"atan2", "-1, -1", 2, -2.356194490192345},
        {"atan2", "-2.0, 0.5", 2, 2.896613990462929},
        {"pow", "10, 2", 2, 1024},
        {"pow", "0.5, 2", 2, 1.4142135623730951},
        {"pow", "0.3333333333333333, -8", 2, k_nan},
        // Strings are read as numbers.
        {"sqrt", "'16'", 1, 4},
        // min and max take two arguments; a NaN makes the comparison fail
        // and the second argument the result.
        {"max", "9, 7, 3", 3, 7},
        {"min", "1, 'x'", 2, 1},
        {"min", "'x', 1", 2, k_nan},
        {"max", "2, -1", 2, 2},
        // Arguments not passed read as undefined, never from the stack
        // below the call ('8' lies there).
        {"pow", "2", 1, k_nan},
        {"abs", "", 0, k_nan},
    };
    std::vector<std::string> programs;
    for (const math_case& c : cases)
        programs.push_back("w.Asm().push(8)" + math_call(c.name, c.args, c.count).substr(7));
    const auto stacks = run_programs(programs);
    ASSERT_EQ(stacks.size(), std::size(cases));
    for (std::size_t k = 0; k < stacks.size(); ++k)
    {
        const math_case& c = cases[k];
        ASSERT_EQ(stacks[k].size(), 2u) << c.name << "(" << c.args << ")";
        EXPECT_EQ(stacks[k][0].to_number(), 8.0) << c.name;
        ASSERT_TRUE(stacks[k][1].is_number()) << c.name;
        const double got = stacks[k][1].to_number();
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.name << "(" << c.args << ") gave " << got;
        else
            EXPECT_DOUBLE_EQ(got, c.expected) << c.name << "(" << c.args << ")";
    }
}

TEST_F(math_object_test, constants_in_any_case_and_hidden_from_enumeration)
{
    const auto stacks = run_programs({
        "w.Asm().push('Math').op('get_var').push('PI').op('get_member')"
        ".push('math').op('get_var').push('pi').op('get_member')"
        ".push('MATH').op('get_var').push('Pi').op('get_member')"
        ".push('Math').op('get_var').push('E').op('get_member')"
        ".push('Math').op('get_var').push('LN2').op('get_member')"
        ".push('Math').op('get_var').push('LOG2E').op('get_member')"
        ".push('Math').op('get_var').push('LN10').op('get_member')"
        ".push('Math').op('get_var').push('LOG10E').op('get_member')"
        ".push('Math').op('get_var').push('SQRT1_2').op('get_member')"
        ".push('Math').op('get_var').push('SQRT2').op('get_member')",
        // for (k in Math): only the end marker, no member names.
        "w.Asm().push('Math').op('enumerate')",
    });
    ASSERT_EQ(stacks.size(), 2u);
    // node: Math.PI, Math.PI, Math.PI, Math.E, Math.LN2, Math.LOG2E,
    // Math.LN10, Math.LOG10E, Math.SQRT1_2, Math.SQRT2.
    const double expected[] = {3.141592653589793,  3.141592653589793,  3.141592653589793, 2.718281828459045,
                               0.6931471805599453, 1.4426950408889634, 2.302585092994046, 0.4342944819032518,
                               0.7071067811865476, 1.4142135623730951};
    ASSERT_EQ(stacks[0].size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(stacks[0][k].to_number(), expected[k]) << k;
    ASSERT_EQ(stacks[1].size(), 1u);
    EXPECT_TRUE(stacks[1][0].is_null());
}

TEST_F(math_object_test, random_stays_within_zero_and_one)
{
    std::string program = "w.Asm()";
    for (int k = 0; k < 200; ++k)
        program += ".push(0).push('Math').op('get_var').push('random').op('call_method')";
    const auto stacks = run_programs({program});
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_EQ(stacks[0].size(), 200u);
    double lowest = 1, highest = 0;
    for (const as_value& v : stacks[0])
    {
        lowest = std::min(lowest, v.to_number());
        highest = std::max(highest, v.to_number());
    }
    EXPECT_GE(lowest, 0.0);
    EXPECT_LE(highest, 1.0);
    EXPECT_LT(lowest, highest);
}

} // namespace
