// The interpreter's actions on objects, classes, calls and the timeline, on
// byte code the SWF writer assembled.
#include "display_test_support.h"
#include "flash/player/flint_fscommand.h"

#include <regex>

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
        // With an empty or undefined method name the object is the
        // constructor.
        {point + ".push(6, 1).push('Point').op('get_var').push('').op('new_method').push('x').op('get_member')"
                 ".push(5, 1).push('Point').op('get_var').push(w.UNDEFINED).op('new_method').push('x')"
                 ".op('get_member')",
         "number:6, number:5"},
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
        // An empty method name on a plain object has nothing to call.
        {"w.Asm().push(0, 0).op('decl_obj').push('').op('call_method')", "undefined:undefined"},
    });
    // The object's address is written once prefixed: "0x" and hex digits.
    int constructor_lines = 0;
    for (const std::string& message : log.messages())
        if (message.rfind("E:error: call_method can't call constructor ", 0) == 0)
        {
            ++constructor_lines;
            EXPECT_TRUE(std::regex_match(message, std::regex("E:error: call_method can't call constructor "
                                                             "0x[0-9a-f]+\\.\n")))
                << message;
        }
    EXPECT_EQ(constructor_lines, 1);
    EXPECT_EQ(count_messages(log, "E:can't create object with unknown class 'Nope'\n"), 1);
    EXPECT_EQ(count_messages(log, "E:error in call_function: 'n' is not a function\n"), 1);
    EXPECT_EQ(count_messages(log, "E:error: can't find method nope\n"), 1);
}

TEST_F(object_actions_test, a_prototype_chain_built_in_a_loop_is_searched_to_its_end)
{
    // A.prototype = {deep: 7}; then "A extends A" 100000 times, each adding
    // one link in front of the last; A.prototype.deep must still be found.
    run_cases({
        {"w.Asm().function('A', [], w.Asm())"
         ".push('A').op('get_var').push('prototype', 'deep', 7, 1).op('decl_obj', 'set_member')"
         ".push('i', 0).op('set_var').label('top')"
         ".push('A').op('get_var').push('A').op('get_var', 'extends')"
         ".push('i', 'i').op('get_var', 'inc', 'set_var')"
         ".push('i').op('get_var').push(100000).op('lt_t').branch_if_true('top')"
         ".push('A').op('get_var').push('prototype').op('get_member').push('deep').op('get_member')"
         ".push('A').op('get_var').push('prototype').op('get_member').push('none').op('get_member')",
         "number:7, undefined:undefined"},
    });
}

// Six frames with a label on frame 4; a clip "c" on depth 1.
const char* const k_timeline = "m.frame_count = 6\n"
                               "m.add(w.define_shape(1), w.define_sprite(2, 1, [w.place_object2(1, 1), w.show_frame()]))\n"
                               "m.add(w.place_object2(1, 2, name='c'))\n"
                               "for f in range(6):\n"
                               "    if f == 4: m.add(w.frame_label('lbl'))\n"
                               "    m.add(w.show_frame())\n";

TEST_F(object_actions_test, goto_frame_exp_goes_to_labels_and_frame_indexes)
{
    sprite_instance* root = play(k_timeline);
    root->advance(0.1f);
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().push('lbl').goto_frame_exp(0), w.Asm().push('3').goto_frame_exp(2),"
        " w.Asm().push(True).goto_frame_exp(0), w.Asm().push(1).goto_frame_exp(0),"
        " w.Asm().push('nolabel').goto_frame_exp(1),"
        // Frame numbers no frame can have are unknown frames.
        " w.Asm().push(1e20).call_frame().push('2e16').call_frame().push(float('nan')).call_frame()]");
    as_environment* env = root->get_environment();
    struct step
    {
        int frame;
        character::play_state state;
    };
    // The text "3" names the frame with index 3, one later than gotoAndStop("3").
    const step expected[] = {{4, character::STOP}, {3, character::PLAY}, {3, character::PLAY},
                             {1, character::STOP}, {1, character::STOP}};
    for (int k = 0; k < 5; ++k)
    {
        programs[k].execute(env);
        EXPECT_EQ(root->get_current_frame(), expected[k].frame) << k;
        EXPECT_EQ(root->get_play_state(), expected[k].state) << k;
        EXPECT_EQ(env->get_stack_size(), 0) << k;
    }
    log_capture log;
    programs[5].execute(env);
    EXPECT_EQ(count_messages(log, "-- unknown frame"), 3);
    EXPECT_EQ(root->get_current_frame(), 1);
    as_value go_to;
    ASSERT_TRUE(root->get_member("gotoAndStop", &go_to));
    env->push(as_value("3"));
    as_value ignored;
    call_method(go_to, env, as_value(root), 1, env->get_top_index(), &ignored, "gotoAndStop");
    env->drop(1);
    EXPECT_EQ(root->get_current_frame(), 2);
}

TEST_F(object_actions_test, a_frame_that_calls_itself_is_stopped)
{
    // Frame 1 counts its runs in n, then calls frame 1 again: every call
    // runs the frame's code on the spot, one run inside the other.
    sprite_instance* root =
        play("m.add(w.do_action(w.Asm().push('n', 'n').op('get_var', 'inc', 'set_var').push(1).call_frame()"
             ".bytes() + b'\\x00'), w.show_frame())\n");
    root->set_member("n", as_value(0));
    log_capture log;
    root->do_actions();
    EXPECT_EQ(count_messages(log, "scripts nested deeper than"), 1);
    as_value n;
    ASSERT_TRUE(root->get_member("n", &n));
    EXPECT_GT(n.to_number(), 100);
    EXPECT_LE(n.to_number(), 2 * k_max_script_call_depth + 1);
}

TEST_F(object_actions_test, clip_actions_by_target_path)
{
    log_capture log;
    sprite_instance* root = play(k_timeline);
    root->advance(0.1f);
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().push('keep', 1, 2, 3, 4, True, False, 'c').op('start_drag'),"
        " w.Asm().push('keep', False, True, 'c').op('start_drag'),"
        " w.Asm().op('stop_drag').push('keep', False, False, 'nothing').op('start_drag'),"
        " w.Asm().push('c', 'c2', 20).op('dup_sprite').push('c2', 0, 55).op('set_prop')"
        "   .push('c2', 0).op('get_prop').push('c2', 99).op('get_prop'),"
        " w.Asm().push('c2').op('rem_sprite').push('c2', 0).op('get_prop')]");
    as_environment* env = root->get_environment();
    character* c = cast_to<character>(root->find_target("c"));
    ASSERT_TRUE(c);

    // Bounded: seven values, the bounds from the 7th to the 4th from the top.
    programs[0].execute(env);
    EXPECT_EQ(stack_of(*env), "string:keep");
    character::drag_state drag;
    root->get_drag_state(&drag);
    EXPECT_EQ(drag.m_character, c);
    EXPECT_FALSE(drag.m_lock_center);
    EXPECT_TRUE(drag.m_bound);
    EXPECT_EQ(std::vector<float>({drag.m_bound_x0, drag.m_bound_y0, drag.m_bound_x1, drag.m_bound_y1}),
              std::vector<float>({1, 2, 3, 4}));
    env->set_stack_size(0);
    // Unbounded: three values.
    programs[1].execute(env);
    EXPECT_EQ(stack_of(*env), "string:keep");
    root->get_drag_state(&drag);
    EXPECT_TRUE(drag.m_lock_center);
    EXPECT_FALSE(drag.m_bound);
    env->set_stack_size(0);
    programs[2].execute(env);
    root->get_drag_state(&drag);
    EXPECT_EQ(drag.m_character, nullptr);
    EXPECT_EQ(count_messages(log, "E:error: start_drag of invalid target 'nothing'.\n"), 1);
    env->set_stack_size(0);

    programs[3].execute(env);
    EXPECT_EQ(stack_of(*env), "number:55, undefined:undefined");
    EXPECT_EQ(children(root), "c@1 c2@20");
    EXPECT_EQ(count_messages(log, "E:error: invalid property query, property number 99\n"), 1);
    env->set_stack_size(0);
    programs[4].execute(env);
    EXPECT_EQ(children(root), "c@1");
    EXPECT_EQ(stack_of(*env), "undefined:undefined");
    env->set_stack_size(0);

    // A dragged clip that is removed and collected is dragged no more.
    programs[1].execute(env);
    env->set_stack_size(0);
    root->get_display_list()->remove_display_object(c);
    c = nullptr;
    player()->set_as_garbage();
    root->this_alive();
    player()->clear_garbage();
    root->get_drag_state(&drag);
    EXPECT_EQ(drag.m_character.get_ptr(), nullptr);
}

TEST_F(object_actions_test, clip_methods_called_as_functions_act_on_the_target)
{
    sprite_instance* root = play(k_timeline);
    root->advance(0.1f);
    sprite_instance* c = cast_to<sprite_instance>(root->find_target("c"));
    ASSERT_TRUE(c);
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().push('c').op('get_var').with_block(w.Asm().push(0, 'stop').op('call_func', 'pop')),"
        " w.Asm().push(0, 'stop').op('call_func', 'pop')]");
    // Inside with (c) the function found on c runs with c as the target.
    programs[0].execute(root->get_environment());
    EXPECT_EQ(c->get_play_state(), character::STOP);
    EXPECT_EQ(root->get_play_state(), character::PLAY);
    EXPECT_EQ(root->get_environment()->get_target(), root);
    programs[1].execute(root->get_environment());
    EXPECT_EQ(root->get_play_state(), character::STOP);
}

TEST_F(object_actions_test, timeline_actions_without_a_target_character_are_skipped)
{
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().op('play', 'stop', 'next_frame', 'prev_frame', 'stop_drag').goto_frame(2).goto_label('x')"
        "  .push('keep', 1).goto_frame_exp(1).push('y').call_frame()"
        "  .push(0, 0, 't').op('start_drag').push('t').op('rem_sprite')]");
    smart_ptr<as_object> plain = new as_object(player());
    as_environment env(player());
    env.set_target(plain.get_ptr());
    programs[0].execute(&env);
    EXPECT_EQ(stack_of(env), "string:keep");
}

// What the fscommand callback heard.
std::vector<std::string>& fscommands()
{
    static std::vector<std::string> list;
    return list;
}

TEST_F(object_actions_test, get_url_actions_reach_only_known_commands_and_movie_files)
{
    log_capture log;
    sprite_instance* root = play(k_timeline);
    root->advance(0.1f);
    fscommands().clear();
    register_known_fscommand("quit");
    register_known_fscommand("volume");
    register_fscommand_callback([](character* movie, const char* command, const char* args) {
        fscommands().push_back(std::string(movie && !movie->get_parent() ? "root|" : "-|") + command + "|" + args);
    });
    const std::vector<action_buffer> programs = assemble(
        "[w.Asm().get_url('FSCommand:quit', 'now'),"
        " w.Asm().push('FSCommand:volume', 5).get_url2(),"
        " w.Asm().get_url('FSCommand:format', 'c:'),"
        " w.Asm().get_url('http://example.com/', 'c'),"
        " w.Asm().push('/etc/passwd.swf', 'c').get_url2(),"
        " w.Asm().get_url('../outside.swf', 'c')]");
    as_environment* env = root->get_environment();
    for (const action_buffer& program : programs)
        program.execute(env);
    clear_known_fscommands();
    register_fscommand_callback(nullptr);
    EXPECT_EQ(fscommands(), (std::vector<std::string>{"root|quit|now", "root|volume|5"}));
    EXPECT_EQ(count_messages(log, "fscommand 'format' is not a known command"), 1);
    EXPECT_EQ(count_messages(log, "refused to load 'http://example.com/'"), 1);
    EXPECT_EQ(count_messages(log, "refused to load '/etc/passwd.swf'"), 1);
    EXPECT_EQ(count_messages(log, "refused to load '../outside.swf'"), 1);
    EXPECT_EQ(env->get_stack_size(), 0);
    EXPECT_EQ(children(root), "c@1");
}

} // namespace
