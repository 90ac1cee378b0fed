// Support for the built-in classes' tests: programs assembled by the SWF
// writer, each run in its own environment on a fresh clip.
#pragma once

#include "display_test_support.h"

#include <string>
#include <vector>

namespace flint_test
{

class builtin_test : public display_test
{
protected:
    // The stacks the programs (python expressions giving a w.Asm) leave,
    // bottom first.
    std::vector<std::vector<flint::as_value>> run_programs(const std::vector<std::string>& programs)
    {
        std::string list = "[";
        for (const std::string& p : programs)
            list += p + ",\n";
        list += "]";
        const std::vector<flint::action_buffer> code = assemble(list);
        std::vector<std::vector<flint::as_value>> stacks;
        EXPECT_EQ(code.size(), programs.size());
        for (std::size_t k = 0; k < code.size(); ++k)
        {
            flint::smart_ptr<flint::sprite_instance> clip =
                new flint::sprite_instance(player(), nullptr, nullptr, nullptr, -1);
            flint::as_environment env(player());
            env.set_target(clip.get_ptr());
            code[k].execute(&env);
            std::vector<flint::as_value> stack;
            for (int s = 0; s < env.get_stack_size(); ++s)
                stack.push_back(env.bottom(s));
            stacks.push_back(stack);
        }
        return stacks;
    }

    // The stacks as "kind:text" of each value, joined by ", ".
    std::vector<std::string> run_described(const std::vector<std::string>& programs)
    {
        std::vector<std::string> result;
        for (const auto& stack : run_programs(programs))
        {
            std::string text;
            for (const flint::as_value& v : stack)
                text += (text.empty() ? "" : ", ") + describe(v);
            result.push_back(text);
        }
        return result;
    }
};

// Python for pushing the arguments (python literals, last argument first)
// with their count.
inline std::string push_args(const std::string& args, int count)
{
    return ".push(" + args + (args.empty() ? "" : ", ") + std::to_string(count) + ")";
}

// Python for a call of the global function with the arguments.
inline std::string call_global(const std::string& name, const std::string& args, int count)
{
    return "w.Asm()" + push_args(args, count) + ".push('" + name + "').op('call_func')";
}

// Python for a call of the method on the value (a python literal).
inline std::string call_on(const std::string& value, const std::string& name, const std::string& args, int count)
{
    return "w.Asm()" + push_args(args, count) + ".push(" + value + ", '" + name + "').op('call_method')";
}

} // namespace flint_test
