// The interpreter loop and its data actions, run on byte code the SWF writer
// assembled and the movie loader read back.
#include "action_test_support.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_sprite.h"

using namespace flint;
using namespace flint_test;

namespace
{

struct data_case
{
    const char* program; // python: a w.Asm leaving one value on the stack
    const char* expected;
};

} // namespace

TEST_F(action_test, data_operations_leave_the_documented_value)
{
    const std::vector<data_case> cases = {
        {"w.Asm().push(1, '2').op('add_t')", "string:12"},
        {"w.Asm().push(1, 2).op('add_t')", "number:3"},
        {"w.Asm().push('a', True).op('add_t')", "string:atrue"},
        // The string view of a number is empty.
        {"w.Asm().push(1, '2').op('str_cat')", "string:2"},
        {"w.Asm().push('ab', 'cd').op('str_cat')", "string:abcd"},
        {"w.Asm().push(7, 2).op('sub')", "number:5"},
        {"w.Asm().push(1, 0).op('div').push(1e308).op('gt_t')", "boolean:true"},
        {"w.Asm().push(7, 0).op('mod')", "undefined:undefined"},
        {"w.Asm().push(-7, 3).op('mod')", "number:-1"},
        // A divisor that is no number is converted after it leaves the stack.
        {"w.Asm().push(7, '3').op('mod')", "number:1"},
        {"w.Asm().push(7.5, True).op('mod')", "number:0.5"},
        // A missing operand reads undefined: NaN % 7.
        {"w.Asm().push(7).op('mod')", "number:NaN"},
        // Whole and fractional operands alike give what math.fmod gives;
        // a zero remainder keeps the dividend's sign (1 / -0 is below 0).
        {"w.Asm().push(-8, 3).op('mod')", "number:-2"},
        {"w.Asm().push(8, -3).op('mod')", "number:2"},
        {"w.Asm().push(5.5, 2).op('mod')", "number:1.5"},
        {"w.Asm().push(4294967301, 7).op('mod')", "number:2"},
        {"w.Asm().push(2147483647, -2147483648).op('mod')", "number:2147483647"},
        {"w.Asm().push(1, -7, 7).op('mod', 'div').push(0).op('lt_t')", "boolean:true"},
        {"w.Asm().push(1, -2147483648, -1).op('mod', 'div').push(0).op('lt_t')", "boolean:true"},
        {"w.Asm().push(1, 0, 5).op('mod', 'div').push(0).op('gt_t')", "boolean:true"},
        {"w.Asm().push(1, 32).op('shl')", "number:0"},
        {"w.Asm().push(1, 31).op('shl')", "number:-2147483648"},
        {"w.Asm().push(-8, 40).op('asr')", "number:-1"},
        {"w.Asm().push(-1, 0).op('lsr')", "number:0"},
        {"w.Asm().push(4294967295.0, 0).op('lsr')", "number:-1"},
        {"w.Asm().push(256, 4).op('lsr')", "number:16"},
        {"w.Asm().push(1e12, 1).op('bit_and')", "number:1"},
        {"w.Asm().push(float('nan'), 7).op('bit_or')", "number:7"},
        {"w.Asm().push(6, 3).op('bit_xor')", "number:5"},
        {"w.Asm().push('hello', 2, 3).op('substr')", "string:ell"},
        {"w.Asm().push('hello', 0, 2).op('substr')", "string:he"},
        {"w.Asm().push('hello', 9, 2).op('substr')", "string:"},
        {"w.Asm().push('hello', 4, 99).op('substr')", "string:lo"},
        {"w.Asm().push('hello', 2, -1).op('substr')", "string:"},
        {"w.Asm().push('\\u00e9t\\u00e9').op('ord')", "number:-61"},
        {"w.Asm().push('').op('ord')", "number:0"},
        {"w.Asm().push(65).op('chr')", "string:A"},
        {"w.Asm().push(0).op('chr')", "string:"},
        {"w.Asm().push('\\u00e9t\\u00e9').op('str_len')", "number:3"},
        {"w.Asm().push(0).op('random')", "number:0"},
        {"w.Asm().push(-2.5).op('floor')", "number:-3"},
        {"w.Asm().push(1e20).op('floor')", "number:2147483647"},
        {"w.Asm().push('b', 'a').op('lt_t')", "boolean:false"},
        {"w.Asm().push('a', 'b').op('lt_t')", "boolean:true"},
        {"w.Asm().push(10, '9').op('gt_t')", "boolean:true"},
        {"w.Asm().push(float('nan'), 1).op('lt')", "boolean:false"},
        {"w.Asm().push(1, '1').op('equ')", "boolean:true"},
        {"w.Asm().push(1, '1').op('eq_strict')", "boolean:true"},
        {"w.Asm().push(1, '').op('str_eq')", "boolean:true"},
        {"w.Asm().push('abc', 'abd').op('str_lt')", "boolean:true"},
        {"w.Asm().push('b', 'a').op('gt_str')", "boolean:true"},
        {"w.Asm().push(0, 1).op('and')", "boolean:false"},
        {"w.Asm().push('x', 0).op('or')", "boolean:true"},
        {"w.Asm().push(w.UNDEFINED).op('not')", "boolean:true"},
        {"w.Asm().push('12').op('number')", "number:12"},
        {"w.Asm().push(None).op('string')", "string:null"},
        {"w.Asm().push(0.1).op('type_of')", "string:number"},
        {"w.Asm().push(None).op('type_of')", "string:null"},
        {"w.Asm().push(2).op('inc', 'inc', 'dec')", "number:3"},
        {"w.Asm().push(1, 2).op('swap', 'pop')", "number:2"},
        {"w.Asm().push(5).op('dup', 'mul')", "number:25"},
        {"w.Asm().push_float32(1.5)", "number:1.5"},
        {"w.Asm().push(0.1)", "number:0.1"},
        {"w.Asm().push(-5)", "number:-5"},
        {"w.Asm().push(False)", "boolean:false"},
        {"w.Asm().push('')", "string:"},
    };
    std::string list = "[";
    for (const data_case& c : cases)
        list += std::string(c.program) + ",\n";
    list += "]";
    const std::vector<action_buffer> programs = assemble(list);
    ASSERT_EQ(programs.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        as_environment env(player());
        programs[k].execute(&env);
        ASSERT_EQ(env.get_stack_size(), 1) << cases[k].program;
        EXPECT_EQ(describe(env.top(0)), cases[k].expected) << cases[k].program;
    }
}

TEST_F(action_test, a_literal_is_interned_once_and_cached_in_the_code)
{
    action_buffer code = assemble_one("w.Asm().push('x')");
    const int dictionary_before = code.get_dictionary_size();
    // The item follows opcode and length: type byte at 3.
    ASSERT_EQ(code.data()[3], 0);
    as_environment env(player());
    code.execute(&env);
    EXPECT_EQ(code.data()[3], 10);
    EXPECT_EQ(code.get_dictionary_size(), dictionary_before + 1);
    // A copy shares the rewritten bytes; running again interns nothing more.
    action_buffer copy = code;
    copy.execute(&env);
    EXPECT_EQ(code.get_dictionary_size(), dictionary_before + 1);
    ASSERT_EQ(env.get_stack_size(), 2);
    EXPECT_EQ(describe(env.top(0)), "string:x");
    EXPECT_EQ(describe(env.top(1)), "string:x");
    EXPECT_EQ(&env.top(0).to_tu_string(), player()->get_const_string("x"));
}

TEST_F(action_test, constant_pools)
{
    log_capture log;
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().constant_pool(['a', 'bb']).push(w.Dict(1), w.Dict(0), w.Dict(300, wide=True))"
        "   .constant_pool(['z']).push(w.Dict(0)),\n"
        " w.Asm().constant_pool(['ok', 'x', 'y'], count=3).raw(b'\\x88\\x05\\x00\\x02\\x00ok\\x00')]\n"
        "progs[1] = w.Asm().raw(b'\\x88\\x07\\x00\\x03\\x00ok\\x00zz').push(w.Dict(0), w.Dict(1), w.Dict(2))\n");
    ASSERT_EQ(programs.size(), 2u);

    as_environment env(player());
    programs[0].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 4);
    EXPECT_EQ(describe(env.bottom(0)), "string:bb");
    EXPECT_EQ(describe(env.bottom(1)), "string:a");
    EXPECT_EQ(describe(env.bottom(2)), "number:0"); // index past the pool
    EXPECT_EQ(describe(env.bottom(3)), "string:a"); // the second pool changed nothing
    EXPECT_EQ(count_messages(log, "dict_lookup(300) is out of bounds"), 1);
    EXPECT_EQ(count_messages(log, "decl_dict was already processed at 0"), 1);
    // Running the first pool's action again is no second pool.
    programs[0].execute(&env);
    EXPECT_EQ(count_messages(log, "decl_dict was already processed"), 2);

    // A pool whose strings run out before the next action fills "<invalid>".
    as_environment env2(player());
    programs[1].execute(&env2);
    ASSERT_EQ(env2.get_stack_size(), 3);
    EXPECT_EQ(describe(env2.bottom(0)), "string:ok");
    EXPECT_EQ(describe(env2.bottom(1)), "string:<invalid>");
    EXPECT_EQ(describe(env2.bottom(2)), "string:<invalid>");
    EXPECT_EQ(count_messages(log, "action buffer dict length exceeded"), 1);
}

TEST_F(action_test, registers)
{
    log_capture log;
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().push(7).store_register(3).push(w.Reg(3), w.Reg(5)).store_register(4),\n"
        // function2 with 2 registers: r1 holds the argument, r2 is free, r3
        // and r200 do not exist.
        " w.Asm().function2('f', [(1, 'a')], w.Asm().push(w.Reg(1)).store_register(2).push(9)"
        "     .store_register(3).store_register(200).op('pop').push(w.Reg(2), w.Reg(3)).op('type_of')"
        "     .op('add_t').op('return'), registers=3)\n"
        "     .push(5, 1, 'f').op('call_func')]\n");
    as_environment env(player());
    programs[0].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 3);
    EXPECT_EQ(describe(env.bottom(1)), "number:7");
    EXPECT_EQ(describe(env.bottom(2)), "undefined:undefined");
    EXPECT_EQ(count_messages(log, "push register[5] -- register out of bounds!\n"), 1);
    EXPECT_EQ(count_messages(log, "store_register[4] -- register out of bounds!"), 1);

    smart_ptr<character> root = new character(player(), nullptr, -1);
    as_environment env2(player());
    env2.set_target(root.get_ptr());
    programs[1].execute(&env2);
    ASSERT_EQ(env2.get_stack_size(), 1);
    // r2 holds 5; r3 is past the frame's three registers, so the 9 was not
    // stored and it reads undefined.
    EXPECT_EQ(describe(env2.top(0)), "string:5undefined");
    EXPECT_EQ(env2.local_register_count(), 0);
}

TEST_F(action_test, control_flow)
{
    log_capture log;
    smart_ptr<character> root = new character(player(), nullptr, -1);
    smart_ptr<character> clip = new character(player(), root.get_ptr(), 1);
    clip->set_name("clip");
    root->set_member("clip", as_value(clip.get_ptr()));
    player()->set_root_movie(root.get_ptr());
    const std::vector<action_buffer> programs = assemble(
        "loop = w.Asm().push(0).store_register(0).op('pop').label('top')"
        "  .push(w.Reg(0)).op('inc').store_register(0).push(5).op('lt').branch_if_true('top').push(w.Reg(0))\n"
        "past = w.Asm().push(1, True).jump_offset(100, 0x9D).push(2)\n"
        "before = w.Asm().push(1).jump_offset(-100).push(2)\n"
        "nested = w.Asm()\n"
        "inner = w.Asm().push('depth').op('get_var')\n"
        "for k in range(9):\n"
        "    inner = w.Asm().push('o%d' % k).op('get_var').with_block(inner)\n"
        "nested = inner\n"
        "settarget = w.Asm().set_target('clip')\n"
        "ends = w.Asm().set_target('clip').end()\n"
        "progs = [loop, past, before, nested, settarget, ends, w.Asm().push(3).op('return').push(4)]\n",
        false);
    ASSERT_EQ(programs.size(), 7u);

    as_environment env(player());
    env.set_target(root.get_ptr());
    programs[0].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 1);
    EXPECT_EQ(describe(env.top(0)), "number:5");

    // A branch past the end is logged and ends the run; one before the start
    // ends it too.
    env.set_stack_size(0);
    programs[1].execute(&env);
    EXPECT_EQ(describe(env.top(0)), "number:1");
    EXPECT_EQ(env.get_stack_size(), 1);
    EXPECT_EQ(count_messages(log, "this section only runs to"), 1);
    env.set_stack_size(0);
    programs[2].execute(&env);
    EXPECT_EQ(env.get_stack_size(), 1);

    // Nine nested with blocks: the ninth pushes no scope, so its name still
    // resolves through the eight below it. Object k holds depth = k.
    for (int k = 0; k < 9; ++k)
    {
        smart_ptr<as_object> scope = new as_object(player());
        scope->set_member("depth", as_value(k));
        root->set_member(("o" + std::to_string(k)).c_str(), as_value(scope.get_ptr()));
    }
    env.set_stack_size(0);
    programs[3].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 1);
    // Innermost is o0's block: with eight scopes taken (o8 ... o1), o0 was dropped.
    EXPECT_EQ(describe(env.top(0)), "number:1");

    // The end of the range restores the target; the end action keeps it.
    env.set_target(root.get_ptr());
    programs[4].execute(&env);
    EXPECT_EQ(env.get_target_object(), root.get_ptr());
    programs[5].execute(&env);
    EXPECT_EQ(env.get_target_object(), clip.get_ptr());

    // Return ends the range.
    env.set_target(root.get_ptr());
    env.set_stack_size(0);
    programs[6].execute(&env);
    EXPECT_EQ(env.get_stack_size(), 0);
}

TEST_F(action_test, a_named_function_is_defined_once_per_code_location)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    action_buffer code = assemble_one(
        "w.Asm().function('f', ['a', 'b'], w.Asm().push('a').op('get_var').push('b').op('get_var')"
        "  .op('add', 'return'))");
    as_environment env(player());
    env.set_target(root.get_ptr());
    code.execute(&env);
    as_value first;
    ASSERT_TRUE(root->get_member("f", &first));
    code.execute(&env);
    as_value second;
    root->get_member("f", &second);
    EXPECT_EQ(first.to_object(), second.to_object());

    // A copy of the same code on another target defines its own.
    smart_ptr<character> other = new character(player(), nullptr, 2);
    env.set_target(other.get_ptr());
    action_buffer(code).execute(&env);
    as_value third;
    ASSERT_TRUE(other->get_member("f", &third));
    EXPECT_NE(third.to_object(), first.to_object());

    // The function runs its body with its arguments.
    env.set_target(root.get_ptr());
    env.push(as_value(40));
    env.push(as_value(2));
    as_value result;
    call_method(first, &env, as_value(), 2, env.get_top_index(), &result, "f");
    EXPECT_EQ(describe(result), "number:42");
}

TEST_F(action_test, hostile_stacks_registers_and_counts_are_contained)
{
    log_capture log;
    const std::vector<action_buffer> programs = assemble(
        // Operators on an empty stack read undefined.
        "[w.Asm().op('add', 'pop', 'pop', 'substr'),\n"
        // A call claiming 1000 arguments with two on the stack.
        " w.Asm().push('a', 'b', 1000, 'nothing').op('call_func'),\n"
        " w.Asm().push('a', 1000, None, 'm').op('call_method'),\n"
        " w.Asm().push('k', 'v', 99).op('decl_obj'),\n"
        // A record whose payload runs past the code, and a truncated push.
        " w.Asm().push(1).raw(b'\\x96\\x09\\x00\\x07\\x01'),\n"
        " w.Asm().jump_offset(-5)]\n",
        false);
    as_environment env(player());
    programs[0].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 1);
    EXPECT_EQ(describe(env.top(0)), "string:");

    for (int k = 1; k <= 3; ++k)
    {
        as_environment e(player());
        programs[k].execute(&e);
        ASSERT_EQ(e.get_stack_size(), 1) << k;
    }
    as_environment e4(player());
    programs[4].execute(&e4);
    EXPECT_EQ(e4.get_stack_size(), 1);

    // A jump to itself loops until the action cap stops the run.
    const long long limit = get_action_limit();
    set_action_limit(1000);
    as_environment e5(player());
    programs[5].execute(&e5);
    set_action_limit(limit);
    EXPECT_EQ(count_messages(log, "actions without ending"), 1);
}

TEST_F(action_test, the_action_cap_counts_every_action_of_the_run_and_of_its_calls)
{
    // Twelve pushes of one value each, the push of the argument count, the
    // definition of an unnamed function (which pushes it) and its call, whose
    // body is three pushes and a return: 12 + 1 + 1 + 1 + 4 = 19 actions. A
    // cap of n lets exactly the first n run; a call that ran leaves 13
    // values, whether or not its body was stopped.
    const action_buffer code = assemble_one(
        "w.Asm().push(1).push(1).push(1).push(1).push(1).push(1)"
        ".push(1).push(1).push(1).push(1).push(1).push(1)"
        ".push(0).function('', [], w.Asm().push(1).push(2).push(3).op('return')).op('call_func')",
        false);
    const long long limit = get_action_limit();
    const struct
    {
        long long cap;
        int stack;
        int stops;
    } rows[] = {{5, 5, 1}, {13, 13, 1}, {14, 14, 1}, {16, 13, 1}, {19, 13, 0}, {0, 13, 0}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.cap);
        log_capture log;
        set_action_limit(row.cap);
        as_environment env(player());
        code.execute(&env);
        set_action_limit(limit);
        EXPECT_EQ(env.get_stack_size(), row.stack);
        EXPECT_EQ(count_messages(log, "actions without ending"), row.stops);
    }
}

TEST_F(action_test, a_loop_that_only_pushes_is_stopped_before_it_takes_all_memory)
{
    // Each pass pushes 30000 nulls (one 30003-byte record) and jumps back:
    // 600 passes would leave 18 million values on the stack.
    log_capture log;
    action_buffer code = assemble_one("w.Asm().label('top').raw(b'\\x96' + (30000).to_bytes(2, 'little') + "
                                      "b'\\x02' * 30000).jump('top')");
    const long long limit = get_action_limit();
    set_action_limit(1200);
    as_environment env(player());
    env.push(as_value(7));
    code.execute(&env);
    set_action_limit(limit);
    EXPECT_EQ(count_messages(log, "script stack grew past"), 1);
    // The run's own values are dropped; what was there before stays.
    ASSERT_EQ(env.get_stack_size(), 1);
    EXPECT_EQ(describe(env.top(0)), "number:7");
}

TEST_F(action_test, a_loop_declaring_new_locals_is_stopped_at_the_locals_limit)
{
    // "v0", "v1", ... declared (decl_local) or set (set_local) in a loop of
    // 5000 passes: each new name makes every later lookup longer.
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().push('i', 0).op('set_var').label('top')"
        " .push('v', 'i').op('get_var', 'add_t', 'decl_local')"
        " .push('i', 'i').op('get_var', 'inc', 'set_var')"
        " .push('i').op('get_var').push(5000).op('lt_t').branch_if_true('top'),"
        " w.Asm().push('i', 0).op('set_var').label('top')"
        " .push('v', 'i').op('get_var', 'add_t').push(1).op('set_local')"
        " .push('i', 'i').op('get_var', 'inc', 'set_var')"
        " .push('i').op('get_var').push(5000).op('lt_t').branch_if_true('top')]");
    for (std::size_t k = 0; k < programs.size(); ++k)
    {
        log_capture log;
        smart_ptr<character> target = new character(player(), nullptr, -1);
        as_environment env(player());
        env.set_target(target.get_ptr());
        programs[k].execute(&env);
        EXPECT_EQ(count_messages(log, "script declared more than 4096 locals"), 1) << k;
        EXPECT_EQ(env.local_frame_count(), as_environment::k_max_locals) << k;
        as_value i;
        ASSERT_TRUE(target->get_member("i", &i)) << k;
        EXPECT_EQ(i.to_number(), as_environment::k_max_locals) << k;
    }
}

TEST_F(action_test, method_calls_from_native_code)
{
    log_capture log;
    smart_ptr<character> root = new character(player(), nullptr, -1);
    player()->set_root_movie(root.get_ptr());
    action_buffer code = assemble_one(
        "w.Asm().function('five', [], w.Asm().push(5).op('return'))"
        ".function('fiveText', [], w.Asm().push('5').op('return'))"
        ".function('join', ['a', 'b'], w.Asm().push('a').op('get_var').push('|').op('add_t')"
        "   .push('b').op('get_var').op('add_t').op('return'))"
        ".push('notAFunction', 3).op('set_var')");
    as_environment env(player());
    env.set_target(root.get_ptr());
    code.execute(&env);
    ASSERT_EQ(env.get_stack_size(), 0);

    EXPECT_EQ(std::string(call_method(&env, root.get_ptr(), "five", nullptr, 0).c_str()), "");
    EXPECT_EQ(std::string(call_method(&env, root.get_ptr(), "fiveText", nullptr, 0).c_str()), "5");
    EXPECT_EQ(std::string(call_method(&env, root.get_ptr(), "notAFunction", nullptr, 0).c_str()), "");
    const as_value args[] = {as_value("x"), as_value(2)};
    EXPECT_EQ(std::string(call_method(&env, root.get_ptr(), "join", args, 2).c_str()), "x|2");
    EXPECT_EQ(env.get_stack_size(), 0);

    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%d, %s", 7, "y"), "7|y");
    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%ls %f", L"w\u00e9", 0.5), "w\u00e9|0.5");
    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%s", nullptr), "|undefined");
    EXPECT_TRUE(log.messages().empty());
    // Format errors are logged; the function is still called.
    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%x"), "undefined|undefined");
    EXPECT_EQ(count_messages(log, "call_method_parsed('join','%x') -- invalid fmt '%x'\n"), 1);
    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%lq;%d", 3), "3|undefined");
    EXPECT_EQ(count_messages(log, "call_method_parsed('join','%lq;%d') -- invalid fmt '%lq'\n"), 1);
    EXPECT_EQ(count_messages(log, "call_method_parsed('join','%lq;%d') -- invalid char ';'\n"), 1);
    EXPECT_STREQ(call_method_parsed(&env, root.get_ptr(), "join", "%d%", 1), "1|undefined");
    EXPECT_EQ(env.get_stack_size(), 0);
}

TEST_F(action_test, trace_and_event_names)
{
    log_capture log;
    action_buffer code = assemble_one("w.Asm().push('100%s done').op('trace').push(1.5).op('trace')");
    as_environment env(player());
    code.execute(&env);
    ASSERT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(log.messages()[0], "M:100%s done\n");
    EXPECT_EQ(log.messages()[1], "M:1.5\n");

    EXPECT_STREQ(event_id(12).get_function_name().c_str(), "onEnterFrame");
    EXPECT_STREQ(event_id(4).get_function_name().c_str(), "onRoll_Over");
    EXPECT_STREQ(event_id(26).get_function_name().c_str(), "onLoadStart");
    clear_standard_fnames();
    EXPECT_STREQ(event_id(0).get_function_name().c_str(), "INVALID");
    clear_standard_fnames();
}

TEST_F(action_test, enumeration_pushes_an_end_marker_then_the_names)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    smart_ptr<as_object> object = new as_object(player());
    object->set_member("a", as_value(1));
    object->set_member("b", as_value(2));
    object->builtin_member("hidden", as_value(3));
    root->set_member("o", as_value(object.get_ptr()));
    const std::vector<action_buffer> programs =
        assemble("[w.Asm().push(7, 'o').op('enumerate'), w.Asm().push(7, 'missing').op('enumerate')]");
    as_environment env(player());
    env.set_target(root.get_ptr());
    programs[0].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 4);
    EXPECT_EQ(describe(env.bottom(0)), "number:7");
    EXPECT_TRUE(env.bottom(1).is_null());
    std::vector<std::string> names = {env.bottom(2).to_string(), env.bottom(3).to_string()};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

    env.set_stack_size(0);
    programs[1].execute(&env);
    ASSERT_EQ(env.get_stack_size(), 2);
    EXPECT_TRUE(env.top(0).is_null());
}

TEST_F(action_test, an_interned_name_is_a_path_or_a_plain_name_every_time_it_is_read)
{
    // Interned names remember whether they hold ':' or '.'; the second and
    // later reads of the same name take that answer and must find what the
    // first found.
    smart_ptr<character> root = new character(player(), nullptr, -1);
    smart_ptr<as_object> inner = new as_object(player());
    inner->set_member("v", as_value(5));
    root->set_member("o", as_value(inner.get_ptr()));
    root->set_member("ov", as_value(7));
    action_buffer code = assemble_one(
        "w.Asm().push('o.v').op('get_var').push('o.v').op('get_var').op('add')"
        "  .push('ov').op('get_var').op('add').push('ov').op('get_var').op('add')"
        "  .push('o.v').op('get_var').op('add')");
    as_environment env(player());
    env.set_target(root.get_ptr());
    for (int run = 0; run < 2; ++run)
    {
        env.set_stack_size(0);
        code.execute(&env);
        ASSERT_EQ(env.get_stack_size(), 1);
        EXPECT_EQ(describe(env.top(0)), "number:29") << "run " << run;
    }
}

namespace
{

as_value s_set_through_property;
void record_set(const fn_call& call)
{
    s_set_through_property = call.arg(0);
}

} // namespace

TEST_F(action_test, a_remembered_look_up_finds_what_a_fresh_one_finds_after_the_names_move)
{
    // The interpreter remembers where each get_var and set_var found its
    // name; every change below moves the answer, and the next run must see it.
    register_display_factories();
    struct factories_reset
    {
        ~factories_reset()
        {
            player::set_instance_factory(AS_SPRITE, nullptr);
            player::set_instance_factory(AS_GENERIC_CHARACTER, nullptr);
            player::set_movie_instance_factory(nullptr);
        }
    } reset;
    smart_ptr<sprite_instance> clip = new sprite_instance(player(), nullptr, nullptr, nullptr, -1);
    action_buffer get = assemble_one("w.Asm().push('v').op('get_var')");
    action_buffer set = assemble_one("w.Asm().push('v', 'set').op('set_var')");
    as_environment env(player());
    env.set_target(clip.get_ptr());
    auto read = [&] {
        std::string seen[2];
        for (std::string& text : seen)
        {
            env.set_stack_size(0);
            get.execute(&env);
            text = env.get_stack_size() == 1 ? describe(env.top(0)) : "stack";
        }
        EXPECT_EQ(seen[0], seen[1]) << "a second run finds the same";
        return seen[1];
    };
    EXPECT_EQ(read(), "undefined:undefined");
    player()->get_global()->set_member("v", as_value("global"));
    EXPECT_EQ(read(), "string:global");
    clip->set_member("v", as_value("own"));
    EXPECT_EQ(read(), "string:own");
    // A new value in the same member: no name moved.
    clip->set_member("v", as_value("changed"));
    EXPECT_EQ(read(), "string:changed");
    // A child renamed to that name hides the member, until it goes (held
    // here, so that only its name moves).
    smart_ptr<sprite_instance> child = clip->add_empty_movieclip("other", 1);
    ASSERT_TRUE(child);
    EXPECT_EQ(read(), "string:changed");
    child->set_name("v");
    EXPECT_EQ(read(), describe(as_value(static_cast<as_object*>(child.get_ptr()))));
    clip->remove_display_object("v");
    EXPECT_EQ(read(), "string:changed");
    // A local of the running frame comes first.
    env.add_local("v", as_value("local"));
    EXPECT_EQ(read(), "string:local");
    env.set_local_frame_count(0);

    // Prototype members of a plain object, then its own member over them.
    smart_ptr<as_object> proto = new as_object(player());
    smart_ptr<as_object> object = new as_object(player());
    object->set_proto(proto.get_ptr());
    proto->set_member("v", as_value("proto"));
    env.set_target(object.get_ptr());
    EXPECT_EQ(read(), "string:proto");
    proto->set_member("v", as_value("proto again"));
    EXPECT_EQ(read(), "string:proto again");
    object->set_member("v", as_value("object"));
    EXPECT_EQ(read(), "string:object");
    // Another target with the same names.
    env.set_target(clip.get_ptr());
    EXPECT_EQ(read(), "string:changed");

    // Assignments: the same member twice, then a property put in its place
    // without a new name is set through its setter.
    for (int run = 0; run < 2; ++run)
    {
        clip->set_member("v", as_value("before"));
        set.execute(&env);
        as_value value;
        ASSERT_TRUE(clip->get_member("v", &value));
        EXPECT_EQ(describe(value), "string:set") << "run " << run;
    }
    smart_ptr<as_function> setter = new as_c_function(player(), record_set);
    as_value property;
    property.set_property(new as_property(as_value(), as_value(setter.get_ptr())));
    clip->set_member("v", property);
    set.execute(&env);
    EXPECT_EQ(describe(s_set_through_property), "string:set");
    s_set_through_property.set_undefined();
    as_value value;
    ASSERT_TRUE(clip->get_member("v", &value));
    EXPECT_TRUE(value.is_property());
}
