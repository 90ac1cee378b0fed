// The interpreter runs the common actions (constant pushes, arithmetic on
// numbers, plain-name variables, jumps, returns) in a straight-line runner
// and hands every other action, and every operand it does not read without
// side effects, to the full switch. These programs sit on that border; each
// expected stack was worked out by hand from the byte code.
#include "action_test_support.h"
#include "flash/player/flint_character.h"

using namespace flint;
using namespace flint_test;

namespace
{

struct runner_case
{
    const char* program; // python: a w.Asm
    const char* expected; // the stack, bottom first, "kind:text" joined by " "
};

} // namespace

class action_runner_test : public action_test
{
protected:
    static std::string stack_text(as_environment& env)
    {
        std::string text;
        for (int k = 0; k < env.get_stack_size(); ++k)
            text += (k ? " " : "") + describe(env.bottom(k));
        return text;
    }
};

TEST_F(action_runner_test, actions_on_the_runner_border_leave_what_the_byte_code_says)
{
    const std::vector<runner_case> cases = {
        // The jump lands on the second byte of push(10)'s payload: 0x0A is
        // add, then 0x00 ends the run.
        {"w.Asm().push(1, 2).jump_offset(4).push(10)", "number:3"},
        // Jumps before the start or past the end end the run; a branch not
        // taken goes on.
        {"w.Asm().push(1).jump_offset(-100).push(2)", "number:1"},
        {"w.Asm().push(1).jump_offset(100).push(2)", "number:1"},
        {"w.Asm().push(1, True).jump_offset(100, 0x9D).push(2)", "number:1"},
        {"w.Asm().push(1, False).jump_offset(100, 0x9D).push(2)", "number:1 number:2"},
        // A branch on a value that is no number or boolean converts it.
        {"w.Asm().push(1, 'x').jump_offset(8, 0x9D).push(2).push(3)", "number:1 number:3"},
        {"w.Asm().push(1, '').jump_offset(8, 0x9D).push(2).push(3)", "number:1 number:2 number:3"},
        // A jump record too short for its offset jumps nowhere.
        {"w.Asm().push(1).raw(b'\\x99\\x01\\x00\\x05').push(2)", "number:1 number:2"},
        // Registers and literals mixed with constants in one push.
        {"w.Asm().push(7).store_register(0).op('pop').push(1, w.Reg(0), 'lit', None, w.UNDEFINED)",
         "number:1 number:7 string:lit null:null undefined:undefined"},
        // Operands that are not numbers, and missing ones.
        {"w.Asm().push('3', 4).op('add')", "number:7"},
        {"w.Asm().push(True, 4).op('mul')", "number:4"},
        {"w.Asm().push(4).op('sub')", "number:NaN"},
        {"w.Asm().push(1, '2').op('lt')", "boolean:true"},
        {"w.Asm().push(5, 3).op('mod')", "number:2"},
        {"w.Asm().push(-6, 3).op('mod').push(1).op('swap', 'div').push(0).op('lt')", "boolean:true"},
        // Variable names that are no interned plain name.
        {"w.Asm().push(5).op('get_var')", "undefined:undefined"},
        {"w.Asm().op('get_var')", "undefined:undefined"},
        {"w.Asm().push('n', 4).op('set_var').push(1, 'n').op('get_var', 'add')", "number:5"},
        {"w.Asm().push(3, 9).op('set_var').push(3).op('get_var')", "number:9"},
        {"w.Asm().push('o.v').op('get_var').push('/:top').op('get_var')", "number:5 number:8"},
        // A with block reads its object first; after the block the target.
        {"w.Asm().push('o').op('get_var').with_block(w.Asm().push('v').op('get_var')).push('v').op('get_var')",
         "number:5 number:6"},
        // A return inside a function body; a body's stack lies on its
        // caller's, so a return with nothing pushed takes the called name.
        {"w.Asm().function('f', [], w.Asm().push(4, 5).op('add', 'return')).push(0, 'f').op('call_func')",
         "number:9"},
        {"w.Asm().function('g', [], w.Asm().op('return')).push(0, 'g').op('call_func')", "string:g"},
        // Calls: a count that is a string, a name naming nothing, and a
        // function held in a local of the calling function.
        {"w.Asm().function('f2', ['x'], w.Asm().push('x').op('get_var').push(1).op('add', 'return'))"
         ".push(4, '1', 'f2').op('call_func')",
         "number:5"},
        {"w.Asm().push(9, 0, 'nothing').op('call_func')", "number:9 undefined:undefined"},
        // Frame registers: an argument in register 1, a stored product in
        // register 2, and register 7 past the frame's three, which reads
        // undefined.
        {"w.Asm().function2('r2', [(1, 'x')], w.Asm().push(w.Reg(1), 2).op('mul').store_register(2).op('pop')"
         ".push(w.Reg(2)).op('return'), registers=3).push(5, 1, 'r2').op('call_func')",
         "number:10"},
        {"w.Asm().function2('r3', [], w.Asm().push(1, w.Reg(7)).op('return'), registers=3).push(0, 'r3').op('call_func')",
         "undefined:undefined"},
        // Global registers past the fourth do not exist.
        {"w.Asm().push(3).store_register(5).store_register(3).op('pop').push(w.Reg(3), w.Reg(4))",
         "number:3 undefined:undefined"},
        {"w.Asm().function('h', [], w.Asm().push('g').function('', [], w.Asm().push(7).op('return'))"
         ".op('set_local').push(0, 'g').op('call_func', 'return')).push(0, 'h').op('call_func')",
         "number:7"},
    };
    std::string list = "[";
    for (const runner_case& c : cases)
        list += std::string(c.program) + ",\n";
    list += "]";
    const std::vector<action_buffer> programs = assemble(list);
    ASSERT_EQ(programs.size(), cases.size());
    smart_ptr<character> root = new character(player(), nullptr, -1);
    player()->set_root_movie(root.get_ptr());
    smart_ptr<as_object> object = new as_object(player());
    object->set_member("v", as_value(5));
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        root->set_member("o", as_value(object.get_ptr()));
        root->set_member("v", as_value(6));
        root->set_member("top", as_value(8));
        // Twice: the second run takes the remembered look-ups and the
        // literals the first turned into dictionary entries.
        for (int run = 0; run < 2; ++run)
        {
            as_environment env(player());
            env.set_target(root.get_ptr());
            programs[k].execute(&env);
            EXPECT_EQ(stack_text(env), cases[k].expected) << cases[k].program << " run " << run;
        }
    }
    player()->set_root_movie(nullptr);
}

TEST_F(action_runner_test, a_record_cut_by_the_end_of_a_function_body_does_not_run)
{
    // f's body is push(5), push(23), return: 17 bytes. Declared 17 long it
    // returns 23; declared 12 long the second push is cut, the run ends
    // there and the call gives undefined. (The defining code then runs on
    // from byte 12 of the body: 0x17 pops nothing, 0x00 ends it.)
    const char* const body = ".push(5).push(23).op('return')";
    const std::vector<action_buffer> programs = assemble(
        std::string("[w.Asm().raw(b'\\x9b\\x06\\x00f\\x00\\x00\\x00\\x11\\x00')") + body +
            ", w.Asm().raw(b'\\x9b\\x06\\x00h\\x00\\x00\\x00\\x0c\\x00')" + body +
            ", w.Asm().push(0, 'f').op('call_func').push(0, 'h').op('call_func')]");
    ASSERT_EQ(programs.size(), 3u);
    smart_ptr<character> root = new character(player(), nullptr, -1);
    as_environment env(player());
    env.set_target(root.get_ptr());
    for (const action_buffer& code : programs)
        code.execute(&env);
    EXPECT_EQ(stack_text(env), "number:23 undefined:undefined");
}

TEST_F(action_runner_test, the_action_cap_stops_a_loop_of_common_actions_at_the_exact_action)
{
    // i = 0 (2 actions), then three times: i = i + 1 (5 actions) and the
    // test i < 3 with its branch (5 actions): 32 actions. A cap of n runs
    // exactly the first n; i counts the increments that ran whole.
    const action_buffer code = assemble_one("w.Asm().push('i', 0).op('set_var').label('top')"
                                            ".push('i', 'i').op('get_var').push(1).op('add', 'set_var')"
                                            ".push('i').op('get_var').push(3).op('lt').branch_if_true('top')",
                                            false);
    const long long limit = get_action_limit();
    const struct
    {
        long long cap;
        int i;
        int stops;
    } rows[] = {{1, -1, 1}, {2, 0, 1}, {6, 0, 1}, {7, 1, 1}, {17, 2, 1}, {31, 3, 1}, {32, 3, 0}, {0, 3, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.cap);
        smart_ptr<character> root = new character(player(), nullptr, -1);
        log_capture log;
        set_action_limit(row.cap);
        as_environment env(player());
        env.set_target(root.get_ptr());
        code.execute(&env);
        set_action_limit(limit);
        as_value i;
        const bool set = root->get_member("i", &i);
        EXPECT_EQ(set ? static_cast<int>(i.to_number()) : -1, row.i);
        EXPECT_EQ(count_messages(log, "actions without ending"), row.stops);
    }
}

TEST_F(action_runner_test, a_push_run_again_copies_its_values_but_reads_registers_and_rewritten_bytes_anew)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);

    // x = register 1: the register is read on every run.
    const action_buffer store = assemble_one("w.Asm().push('x', w.Reg(1)).op('set_var')");
    for (int value : {1, 2, 3})
    {
        as_environment env(player());
        env.set_target(root.get_ptr());
        env.global_register(1) = as_value(value);
        store.execute(&env);
        as_value x;
        ASSERT_TRUE(root->get_member("x", &x));
        EXPECT_EQ(x.to_number(), value);
    }

    // Two pushes sharing bytes. From byte 0: push(int 0x00000496, false,
    // undefined). From byte 4, inside the first one's operands: push("\x05",
    // undefined), whose literal the interpreter rewrites in place into
    // dictionary entry 0 (bytes 7..9 become 0A 00 00). The push from byte 0
    // then reads int 0x0A000496 and an empty literal.
    const unsigned char bytes[] = {0x96, 0x08, 0x00, 0x07, 0x96, 0x04, 0x00, 0x00, 0x05, 0x00, 0x03};
    const action_buffer shared(bytes, sizeof bytes);
    auto run = [&](int start) {
        as_environment env(player());
        env.set_target(root.get_ptr());
        shared.execute(&env, start, static_cast<int>(sizeof bytes) - start, nullptr, with_stack(), false);
        return stack_text(env);
    };
    EXPECT_EQ(run(0), "number:1174 boolean:false undefined:undefined");
    EXPECT_EQ(run(0), "number:1174 boolean:false undefined:undefined");
    EXPECT_EQ(run(4), "string:\x05 undefined:undefined");
    EXPECT_EQ(run(0), "number:167773334 string: undefined:undefined");
    EXPECT_EQ(run(0), "number:167773334 string: undefined:undefined");
}

TEST_F(action_runner_test, replayed_pushes_hold_at_the_full_size_of_their_index)
{
    // 65,540 pushes of four bytes, null and undefined in turn: they fill the
    // whole offset index (2^18 bytes) and more than the 65,535 pushes it can
    // number. Every run, the second and third replaying what they can, must
    // leave the same alternation.
    const int pushes = 65540;
    std::vector<unsigned char> bytes;
    for (int k = 0; k < pushes; ++k)
        bytes.insert(bytes.end(), {0x96, 0x01, 0x00, static_cast<unsigned char>(k % 2 == 0 ? 0x02 : 0x03)});
    const action_buffer code(bytes.data(), static_cast<int>(bytes.size()));
    smart_ptr<character> root = new character(player(), nullptr, -1);
    for (int run = 0; run < 3; ++run)
    {
        as_environment env(player());
        env.set_target(root.get_ptr());
        code.execute(&env);
        ASSERT_EQ(env.get_stack_size(), pushes) << "run " << run;
        int wrong = 0;
        for (int k = 0; k < pushes; ++k)
            wrong += (k % 2 == 0 ? env.bottom(k).is_null() : env.bottom(k).is_undefined()) ? 0 : 1;
        EXPECT_EQ(wrong, 0) << "run " << run;
    }
}

TEST_F(action_runner_test, a_call_with_no_this_opens_and_closes_its_frame_and_stops_at_the_nesting_limit)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    auto run = [&](const char* program, as_environment& env) {
        env.set_target(root.get_ptr());
        assemble_one(program).execute(&env);
    };

    // r(d) sets depth = d and calls r(d + 1): calls 1 to 256 run, the 257th
    // ends with one error. Each call's frame is closed, and the outermost
    // call leaves its result, undefined, alone on the stack.
    {
        log_capture log;
        as_environment env(player());
        run("w.Asm().function('r', ['d'], w.Asm().push('depth', 'd').op('get_var', 'set_var')"
            ".push('d').op('get_var').push(1).op('add').push(1, 'r').op('call_func', 'pop'))"
            ".push(1, 1, 'r').op('call_func')",
            env);
        as_value depth;
        ASSERT_TRUE(root->get_member("depth", &depth));
        EXPECT_EQ(depth.to_number(), k_max_script_call_depth);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_EQ(log.messages()[0], "E:error: script calls nested deeper than 256, call of 'r' ended\n");
        EXPECT_EQ(env.local_frame_count(), 0);
        EXPECT_EQ(stack_text(env), "undefined:undefined");
    }

    // this is the caller's target, also over an argument named "this"; the
    // arguments are gone after the call.
    {
        as_environment env(player());
        run("w.Asm().function('t', ['a'], w.Asm().push('this').op('get_var', 'return'))"
            ".function('u', ['this'], w.Asm().push('this').op('get_var', 'return'))"
            ".push(1, 1, 't').op('call_func').push(2, 1, 'u').op('call_func').push('a').op('get_var')",
            env);
        ASSERT_EQ(env.get_stack_size(), 3);
        EXPECT_EQ(env.bottom(0).to_object(), root.get_ptr());
        EXPECT_EQ(env.bottom(1).to_object(), root.get_ptr());
        EXPECT_TRUE(env.bottom(2).is_undefined());
        EXPECT_EQ(env.local_frame_count(), 0);
    }
}
