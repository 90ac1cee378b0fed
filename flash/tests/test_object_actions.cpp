// The interpreter's actions on objects, classes, calls and the timeline, on
// byte code the SWF writer assembled.
#include "display_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

struct stack_case
{
    std::string program;  // python: a w.Asm
    std::string expected; // the stack, bottom first
};

// "kind:text" of every stack value, bottom first.
std::string stack_of(as_environment& env)
{
    std::string out;
    for (int k = 0; k < env.get_stack_size(); ++k)
    {
        const as_value& v = env.bottom(k);
        rt_string buffer;
        const char* kind = v.is_undefined() ? "undefined"
                           : v.is_null()    ? "null"
                           : v.is_bool()    ? "boolean"
                           : v.is_number()  ? "number"
                           : v.is_string()  ? "string"
                                            : "object";
        out += (out.empty() ? "" : ", ") + std::string(kind) + ":" + v.to_string(buffer).c_str();
    }
    return out;
}

class object_actions_test : public display_test
{
protected:
    // Runs each program in its own environment targeting a fresh clip of an
    // empty movie, and checks the stack it leaves.
    void run_cases(const std::vector<stack_case>& cases)
    {
        std::string list = "[";
        for (const stack_case& c : cases)
            list += c.program + ",\n";
        list += "]";
        const std::vector<action_buffer> programs = assemble(list);
        ASSERT_EQ(programs.size(), cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k)
        {
            smart_ptr<sprite_instance> clip = new sprite_instance(player(), nullptr, nullptr, nullptr, -1);
            as_environment env(player());
            env.set_target(clip.get_ptr());
            programs[k].execute(&env);
            EXPECT_EQ(stack_of(env), cases[k].expected) << cases[k].program;
        }
    }
};

// A class Point(x) setting this.x, defined in the program.
const char* const k_point = "w.Asm().function('Point', ['x'], w.Asm().push('this').op('get_var')"
                            ".push('x', 'x').op('get_var', 'set_member'))";

TEST_F(object_actions_test, members_variables_and_deletion)
{
    run_cases({
        // A deleted member stays, holding undefined; a missing one is not deleted.
        {"w.Asm().push('o', 'a', 1, 1).op('decl_obj', 'set_var')"
         ".push('o').op('get_var').push('a').op('delete')"
         ".push('o').op('get_var').push('zz').op('delete')"
         ".push('o').op('get_var').push('a').op('get_member')"
         ".push('o').op('enumerate')",
         "boolean:true, boolean:false, undefined:undefined, null:null, string:a"},
        {"w.Asm().push('v', 5).op('set_var').push('v').op('delete_all').push('v').op('get_var')"
         ".push('nothing').op('delete_all')",
         "boolean:true, undefined:undefined, boolean:false"},
        {"w.Asm().function('f', [], w.Asm().push('x', 1).op('set_local').push('x').op('delete_all')"
         ".push(':').op('add_t').push('x').op('get_var').op('add_t').op('return'))"
         ".push(0, 'f').op('call_func')",
         "string:true:undefined"},
        // Elements by number and by the text of the number.
        {"w.Asm().push('a', 'e2', 'e1', 2).op('decl_array', 'set_var')"
         ".push('a').op('get_var').push(1).op('get_member')"
         ".push('a').op('get_var').push('0').op('get_member')"
         ".push('a').op('get_var').push(5).op('get_member')",
         "string:e2, string:e1, undefined:undefined"},
        {"w.Asm().push('a', 9, 1).op('decl_array', 'set_var').push('a').op('get_var').push(0, 3)"
         ".op('set_member').push('a').op('get_var').push('0').op('get_member')",
         "number:3"},
        // A missing member goes to __resolve with its name.
        {"w.Asm().push('o', 0).op('decl_obj', 'set_var').push('o').op('get_var').push('__resolve')"
         ".function('', ['n'], w.Asm().push('R:', 'n').op('get_var', 'add_t', 'return')).op('set_member')"
         ".push('o').op('get_var').push('zz').op('get_member')"
         ".push('o').op('get_var').push('__resolve').op('get_member', 'type_of')",
         "string:R:zz, string:function"},
        {"w.Asm().push('abc').push('length').op('get_member')", "number:3"},
    });
}

TEST_F(object_actions_test, calls_construction_and_inheritance)
{
    const std::string point = k_point;
    log_capture log;
    run_cases({
        {point + ".push('p', 7, 1, 'Point').op('swfnew', 'set_var')"
                 ".push('p').op('get_var').push('x').op('get_member')"
                 ".push('p').op('get_var').push('Point').op('get_var', 'is_inst_of')"
                 ".push('p').op('get_var').push('String').op('get_var', 'is_inst_of')"
                 ".push('Point').op('get_var').push('p').op('get_var', 'cast_object', 'type_of')"
                 ".push('String').op('get_var').push('p').op('get_var', 'cast_object')",
         "number:7, boolean:true, boolean:false, string:object, null:null"},
        // new of a native constructor gives its result.
        {"w.Asm().push('12', 1, 'Number').op('swfnew')", "number:12"},
        {"w.Asm().push('keep', 'arg', 1, 'Nope').op('swfnew')", "string:keep, undefined:undefined"},
        // new_method with the function itself as the name, and by member name.
        {point + ".push(9, 1, w.UNDEFINED).push('Point').op('get_var', 'new_method').push('x').op('get_member')",
         "number:9"},
        {point + ".push('o', 0).op('decl_obj', 'set_var').push('o').op('get_var').push('P')"
                 ".push('Point').op('get_var', 'set_member')"
                 ".push(4, 1).push('o').op('get_var').push('P').op('new_method').push('x').op('get_member')"
                 ".push(1, 0).push('o').op('get_var').push('missing').op('new_method')",
         "number:4, number:1, null:null"},
        // A subclass made by extends is an instance of its superclass.
        {"w.Asm().function('A', [], w.Asm()).function('B', [], w.Asm())"
         ".push('A').op('get_var').push('prototype', 0).op('decl_obj', 'set_member')"
         ".push('B').op('get_var').push('A').op('get_var', 'extends')"
         ".push('b', 0, 'B').op('swfnew', 'set_var')"
         ".push('b').op('get_var').push('A').op('get_var', 'is_inst_of')",
         "boolean:true"},
        // extends with an operand that is no object changes nothing.
        {"w.Asm().push('keep', 5, 'x').op('extends').push('keep2').push(w.UNDEFINED).function('', [], w.Asm())"
         ".op('extends')",
         "string:keep, string:keep2"},
        // A number in a variable is no function: undefined, and the call's
        // operands are consumed.
        {"w.Asm().push('n', 3).op('set_var').push('keep', 'a1', 1, 'n').op('call_func')",
         "string:keep, undefined:undefined"},
        // An empty method name calls the object itself, with itself as this.
        {"w.Asm().function('f', [], w.Asm().push('this').op('get_var', 'type_of', 'return'))"
         ".push(0).push('f').op('get_var').push('').op('call_method')",
         "string:function"},
        {"w.Asm().push(0, 0).op('decl_obj').push('nope').op('call_method')", "undefined:undefined"},
    });
    EXPECT_EQ(count_messages(log, "E:can't create object with unknown class 'Nope'\n"), 1);
    EXPECT_EQ(count_messages(log, "E:error in call_function: 'n' is not a function\n"), 1);
    EXPECT_EQ(count_messages(log, "E:error: can't find method nope\n"), 1);
}

} // namespace
