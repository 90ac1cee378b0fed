// Script and native functions: call frames, DefineFunction2 registers and
// flags, Function.call and the nesting limit. Bodies are run by a recording
// runner in place of the interpreter.
#include "flash/tests/flint_test_support.h"
#include "flash/tests/script_test_support.h"

#include <cinttypes>
#include <sstream>
#include <functional>

using namespace flint;
using flint_test::script_test;

namespace
{

// Stands for the script code of the function under test. It is global because the runner is a
// plain function, and a std::function because the bodies capture variables of their test.
std::function<void(as_environment*, as_value*)> s_body;

// Takes the interpreter's place: by the time it runs, the call has already set up the frame in
// env, so the body can inspect it. What the body writes to result is the call's return value;
// without a body it stays as it came.
void run_body(const action_buffer&, as_environment* env, int, int, const with_stack&, as_value* result, bool)
{
    if (s_body)
        s_body(env, result);
}

class function_test : public script_test
{
protected:
    void SetUp() override
    {
        script_test::SetUp();
        set_script_runner(run_body);
    }
    void TearDown() override
    {
        // The body holds references to locals of the test that has just ended, so it must not
        // outlive it.
        s_body = nullptr;
        script_test::TearDown();
    }
    // Makes a function with an empty action buffer, since the runner does not read it. registers
    // and flags take effect just for function2; for a plain function they are ignored.
    smart_ptr<as_s_function> define(bool function2, std::uint8_t registers = 0, std::uint16_t flags = 0)
    {
        smart_ptr<as_s_function> f = new as_s_function(player(), action_buffer(), 0, with_stack());
        if (function2)
        {
            f->set_is_function2();
            f->set_local_register_count(registers);
            f->set_function2_flags(flags);
        }
        return f;
    }
};

// What a body sees of its frame.
struct frame_view
{
    std::vector<std::string> registers; // registers 1.. of the frame, as text
    std::vector<std::string> locals;    // name=value of the frame's locals
    // Kept as a value, not text, so that its identity can be compared after the call; undefined
    // when the frame has no such local.
    as_value arguments;
};

// Must be called from inside a body, while the frame exists. With register_count 0 the registers
// are left alone, which plain functions need as they have none.
frame_view look(as_environment* env, int register_count)
{
    frame_view view;
    for (int r = 1; r <= register_count; ++r)
    {
        rt_string buffer;
        view.registers.push_back(env->local_register(r)->to_string(buffer).c_str());
    }
    // The frame starts after the nearest slot with an empty name. With slots outer, barrier, a, b
    // the search stops at 1 and reading begins at 2; with no barrier it ends at -1 and reading
    // begins at 0.
    int barrier = env->local_frame_count() - 1;
    while (barrier >= 0 && env->local_slot(barrier).name().size() != 0)
        --barrier;
    for (int k = barrier + 1; k < env->local_frame_count(); ++k)
    {
        rt_string buffer;
        const auto& slot = env->local_slot(k);
        view.locals.push_back(std::string(slot.name().c_str()) + "=" + slot.m_value.to_string(buffer).c_str());
        if (slot.name() == "arguments")
            view.arguments = slot.m_value;
    }
    return view;
}

// Joins the elements with commas, as in 7,8,9. A value that is no array gives "none", which keeps
// a missing arguments array apart from an empty one.
std::string array_text(const as_value& value)
{
    const as_array* a = cast_to<as_array>(value.to_object());
    if (!a)
        return "none";
    std::string out;
    for (int k = 0; k < a->size(); ++k)
    {
        rt_string buffer;
        out += std::string(k ? "," : "") + a->element(k).to_string(buffer).c_str();
    }
    return out;
}

TEST_F(function_test, Function2RegisterLayoutAndPreloads)
{
    // Preload this and arguments; the parameter lives in register 3.
    smart_ptr<as_s_function> f = define(true, 3, as_s_function::PRELOAD_THIS | as_s_function::PRELOAD_ARGUMENTS);
    // Register 3 is free for p since this and arguments take 1 and 2; a register of 0 means that
    // the parameter has none.
    f->add_arg(3, "p");
    f->add_arg(0, "q");
    smart_ptr<as_object> proto = new_object();
    proto->set_member("tag", as_value("proto"));
    smart_ptr<as_object> o = new_object();
    // The proto is what super stands for; an object without one gives super=null, as in the plain
    // function tests below.
    o->set_proto(proto.get_ptr());
    o->set_member("tag", as_value("this"));

    frame_view view;
    as_value register1;
    as_value register2;
    s_body = [&](as_environment* env, as_value* result) {
        view = look(env, 3);
        // Copied as values besides the view, whose text could not tell one object from another.
        register1 = *env->local_register(1);
        register2 = *env->local_register(2);
        result->set_string("returned");
    };
    // One more argument than parameters: it reaches only the arguments array.
    const as_value result = call(as_value(f.get_ptr()), as_value(o.get_ptr()), {as_value(7), as_value(8), as_value(9)});
    EXPECT_EQ(text(result), "returned");
    EXPECT_EQ(register1.to_object(), o.get_ptr());
    EXPECT_EQ(array_text(register2), "7,8,9");
    EXPECT_EQ(view.registers[2], "7");
    // q has no register: it is a local; this, arguments and super are locals
    // too since nothing suppresses them.
    ASSERT_EQ(view.locals.size(), 4u);
    EXPECT_EQ(view.locals[0], "q=8");
    EXPECT_EQ(view.locals[1], "this=[object Object]");
    EXPECT_EQ(view.locals[2], "arguments=[object Object]");
    EXPECT_EQ(view.locals[3], "super=[object Object]");
    EXPECT_EQ(view.arguments.to_object(), register2.to_object());
}

TEST_F(function_test, Function2PreloadOrderAndSuppressFlags)
{
    smart_ptr<character> root = new character(player(), nullptr, -1);
    player()->set_root_movie(root.get_ptr());
    smart_ptr<character> clip = new character(player(), root.get_ptr(), 2);
    smart_ptr<as_object> proto = new_object();
    smart_ptr<as_object> o = new_object();
    o->set_proto(proto.get_ptr());

    struct flag_case
    {
        std::uint16_t flags;
        std::vector<as_object*> registers; // registers 1.. in order
        std::vector<std::string> local_names;
    };
    // Registers are filled from 1 up, with no gap for what is not asked for. Row one gives the
    // root twice, because the clip's parent is the root as well, then the global object. Row two
    // has super both in register 1 and as a local: preloading does not suppress. Row three fills
    // this, super and global and, through the bits in 0x002A, has no locals left.
    const flag_case cases[] = {
        {0x01C0, {root.get_ptr(), root.get_ptr(), player()->get_global()}, {"this", "arguments", "super"}},
        {0x0010 | 0x0002 | 0x0008, {proto.get_ptr()}, {"super"}},
        {0x0001 | 0x0010 | 0x0100 | 0x002A, {o.get_ptr(), proto.get_ptr(), player()->get_global()}, {}},
    };
    for (const flag_case& c : cases)
    {
        smart_ptr<as_s_function> f = define(true, 4, c.flags);
        std::vector<as_object*> registers;
        std::vector<std::string> names;
        s_body = [&](as_environment* env, as_value*) {
            for (int r = 1; r <= static_cast<int>(c.registers.size()); ++r)
                registers.push_back(env->local_register(r)->to_object());
            frame_view view = look(env, 0);
            for (const std::string& local : view.locals)
                names.push_back(local.substr(0, local.find('=')));
        };
        as_environment env(player());
        // Root and parent are found from the environment's target, so the call needs one that sits
        // below the root.
        env.set_target(clip.get_ptr());
        call(as_value(f.get_ptr()), as_value(o.get_ptr()), {}, &env);
        EXPECT_EQ(registers, c.registers) << std::hex << c.flags;
        EXPECT_EQ(names, c.local_names) << std::hex << c.flags;
    }
    player()->set_root_movie(nullptr);
}

// Compares the heap size before the call with that inside the body: an arguments array, even one
// not bound to a name, would add to it. The function is defined before the first count so that it
// does not disturb the comparison.
TEST_F(function_test, SuppressedArgumentsAreNeverBuilt)
{
    smart_ptr<as_s_function> f = define(true, 1, as_s_function::SUPPRESS_THIS | as_s_function::SUPPRESS_ARGUMENTS);
    int heap_inside = -1;
    frame_view view;
    s_body = [&](as_environment* env, as_value*) {
        heap_inside = player()->heap_size();
        view = look(env, 0);
    };
    const int heap_before = player()->heap_size();
    call(as_value(f.get_ptr()), as_value(), {as_value(1)});
    EXPECT_EQ(heap_inside, heap_before);
    EXPECT_TRUE(view.locals.empty()); // no this, no arguments, no super without a this object
}

TEST_F(function_test, PlainFunctionsGetLocalsOnly)
{
    smart_ptr<as_s_function> f = define(false);
    f->add_arg(0, "a");
    f->add_arg(0, "b");
    smart_ptr<as_object> o = new_object();
    frame_view view;
    int registers = -1;
    s_body = [&](as_environment* env, as_value*) {
        view = look(env, 0);
        registers = env->local_register_count();
    };
    call(as_value(f.get_ptr()), as_value(o.get_ptr()), {as_value(1)});
    // b has no argument and is not declared; no "arguments" local, no registers.
    EXPECT_EQ(view.locals, (std::vector<std::string>{"a=1", "this=[object Object]", "super=null"}));
    EXPECT_EQ(registers, 0);
    // The third argument has no parameter and is dropped. Without a this object the local this is
    // null and super is not declared at all, unlike the super=null above for an object that has no
    // proto.
    call(as_value(f.get_ptr()), as_value(), {as_value(1), as_value(2), as_value(3)});
    EXPECT_EQ(view.locals, (std::vector<std::string>{"a=1", "b=2", "this=null"}));
}

// An argument named "this" or "super" is the local those names set: its
// slot takes the value, no second local of that name is added.
TEST_F(function_test, ArgumentsNamedThisOrSuperAreReplaced)
{
    struct Case
    {
        std::vector<const char*> names;
        std::vector<std::string> locals;
    };
    // In the first row the parameters give this=1 and x=2; then this takes the object in the slot
    // it has, and super, which no parameter names, is added at the end. In the last row This
    // differs in case, so it keeps its 1 and this gets a slot of its own.
    const Case cases[] = {
        {{"this", "x"}, {"this=[object Object]", "x=2", "super=null"}},
        {{"x", "super"}, {"x=1", "super=null", "this=[object Object]"}},
        {{"super", "this"}, {"super=null", "this=[object Object]"}},
        {{"This", "x"}, {"This=1", "x=2", "this=[object Object]", "super=null"}},
    };
    for (const Case& c : cases)
    {
        smart_ptr<as_s_function> f = define(false);
        for (const char* name : c.names)
            f->add_arg(0, name);
        smart_ptr<as_object> o = new_object();
        frame_view view;
        s_body = [&](as_environment* env, as_value*) { view = look(env, 0); };
        call(as_value(f.get_ptr()), as_value(o.get_ptr()), {as_value(1), as_value(2)});
        EXPECT_EQ(view.locals, c.locals) << c.names[0];
    }
}

TEST_F(function_test, CallsRestoreTheStackFramesAndRegisters)
{
    smart_ptr<as_s_function> f = define(true, 2, 0);
    as_environment env(player());
    env.push(as_value("caller's"));
    env.add_local("outer", as_value(1));
    env.add_local_registers(3);
    // The body leaves things behind on purpose: five values on the stack and a local it does not
    // remove. Clearing them is up to the call.
    s_body = [&](as_environment* e, as_value* result) {
        for (int k = 0; k < 5; ++k)
            e->push(as_value(k));
        e->add_local("inner", as_value(2));
        // The callee sees and changes its caller's local.
        e->set_variable("outer", as_value(5), with_stack());
        result->set_int(e->get_stack_size());
    };
    const as_value result = call(as_value(f.get_ptr()), as_value(), {as_value(1), as_value(2)}, &env);
    // One value of the caller, two arguments and five pushes: 1 + 2 + 5 = 8.
    EXPECT_EQ(result.to_number(), 8);
    EXPECT_EQ(env.get_stack_size(), 1);
    EXPECT_EQ(text(env.top(0)), "caller's");
    EXPECT_EQ(env.local_frame_count(), 1);
    EXPECT_EQ(text(env.local_slot(0).m_value), "5");
    EXPECT_EQ(env.local_register_count(), 3);
}

// A method called on a movie clip runs in the clip's own environment.
class clip_with_environment : public character
{
public:
    // The environment targets the very clip that contains it, which is how a body finds the clip's
    // members as variables.
    clip_with_environment(player* owner) : character(owner, nullptr, -1), m_env(owner) { m_env.set_target(this); }
    as_environment* get_environment() override { return &m_env; }

protected:
    // The clip's environment targets the clip: let go of it when the player goes.
    void clear_own_refs(as_object* dying, array<as_object*>* reached) override
    {
        character::clear_own_refs(dying, reached);
        if (!dying)
            m_env.set_target(nullptr);
    }

public:
    as_environment m_env;
};

TEST_F(function_test, MethodsOfClipsRunInTheClipsEnvironment)
{
    smart_ptr<clip_with_environment> clip = new clip_with_environment(player());
    // v is set on the clip alone, so finding it shows that the lookup went through the clip's
    // environment.
    clip->set_member("v", as_value("clip's"));
    smart_ptr<as_s_function> f = define(false);
    as_environment* seen = nullptr;
    std::string v;
    s_body = [&](as_environment* env, as_value*) {
        seen = env;
        v = text(env->get_variable("v", with_stack()));
    };
    call(as_value(f.get_ptr()), as_value(clip.get_ptr()));
    EXPECT_EQ(seen, &clip->m_env);
    EXPECT_EQ(v, "clip's");

    // A function defined on a placed clip's timeline runs there too.
    smart_ptr<as_s_function> g = define(false);
    clip->set_depth(3);
    g->set_target(clip.get_ptr());
    seen = nullptr;
    // No this object is given here: the function's own target picks the environment.
    call(as_value(g.get_ptr()), as_value());
    EXPECT_EQ(seen, &clip->m_env);
}

std::vector<std::string> s_native_calls;
void record_native(const fn_call& call)
{
    std::string line = call.this_ptr ? "object" : "none";
    for (int k = 0; k < call.nargs; ++k)
    {
        rt_string buffer;
        line += std::string(",") + call.arg(k).to_string(buffer).c_str();
    }
    s_native_calls.push_back(line);
}

TEST_F(function_test, FunctionCallPassesThisAndArguments)
{
    smart_ptr<as_s_function> f = define(false);
    f->add_arg(0, "x");
    f->add_arg(0, "y");
    smart_ptr<as_object> o = new_object();
    as_object* this_seen = nullptr;
    std::string args_seen;
    s_body = [&](as_environment* env, as_value* result) {
        this_seen = env->get_variable("this", with_stack()).to_object();
        args_seen = text(env->get_variable("x", with_stack())) + "," + text(env->get_variable("y", with_stack()));
        result->set_string("from f");
    };

    // The first argument becomes this and the others move down by one, so x is 1 and y is 2. The
    // capitals show that the method is found whatever its case.
    as_value result = call_member(f.get_ptr(), "CALL", {as_value(o.get_ptr()), as_value(1), as_value(2)});
    EXPECT_EQ(this_seen, o.get_ptr());
    EXPECT_EQ(args_seen, "1,2");
    EXPECT_EQ(text(result), "from f");

    // Set to something other than null, so that the null expected further down can only come from
    // a body that ran.
    this_seen = o.get_ptr();
    args_seen.clear();
    result = call_member(f.get_ptr(), "call");
    // Without arguments, call does not run the function at all: the result is undefined and
    // args_seen stays empty.
    EXPECT_TRUE(result.is_undefined());
    EXPECT_TRUE(args_seen.empty());

    // A this that is no object leaves the call without one.
    call_member(f.get_ptr(), "call", {as_value(5), as_value("a")});
    EXPECT_EQ(this_seen, nullptr);
    EXPECT_EQ(args_seen, "a,undefined");

    // Native functions have no "call" of their own.
    smart_ptr<as_function> n = new as_c_function(player(), record_native);
    as_value method;
    EXPECT_FALSE(n->get_member("call", &method));
}

TEST_F(function_test, FunctionsAsValues)
{
    smart_ptr<as_s_function> f = define(false);
    std::ostringstream expected;
    // The text carries the object's address in lower-case hex, so the expected string has to be
    // computed at run time.
    expected << "<function 0x" << std::hex << reinterpret_cast<std::uintptr_t>(f.get_ptr()) << ">";
    EXPECT_EQ(text(as_value(f.get_ptr())), expected.str());
    EXPECT_STREQ(as_value(f.get_ptr())._typeof(), "function");

    as_value p;
    ASSERT_TRUE(f->get_member("Prototype", &p));
    EXPECT_EQ(p.to_object(), f->get_prototype());
    // A value that is no object leaves the function without a prototype; the old one is not kept.
    f->set_member("prototype", as_value("x"));
    EXPECT_EQ(f->get_prototype(), nullptr);

    // A native without callback does nothing; a native gets its arguments.
    smart_ptr<as_function> none = new as_c_function(player(), nullptr);
    EXPECT_TRUE(call(as_value(none.get_ptr()), as_value()).is_undefined());
    s_native_calls.clear();
    smart_ptr<as_function> n = new as_c_function(player(), record_native);
    call(as_value(n.get_ptr()), as_value(), {as_value(1), as_value("b")});
    EXPECT_EQ(s_native_calls, std::vector<std::string>{"none,1,b"});
}

// Endless script recursion ends with an error at the nesting limit instead
// of overflowing the native stack.
TEST_F(function_test, RecursionEndsAtTheNestingLimit)
{
    // One register, so that register frames left over would show in the count at the end.
    smart_ptr<as_s_function> f = define(true, 1, 0);
    int depth = 0;
    int deepest = 0;
    // Calls itself with no stop of its own. Levels 1 to 256 run the body, the next call_method is
    // refused, and each level then returns and lowers depth again.
    s_body = [&](as_environment* env, as_value* result) {
        ++depth;
        deepest = std::max(deepest, depth);
        as_value inner;
        call_method(as_value(f.get_ptr()), env, as_value(), 0, env->get_top_index(), &inner, "recurse");
        --depth;
        result->set_int(depth);
    };
    flint_test::log_capture log;
    as_environment env(player());
    call(as_value(f.get_ptr()), as_value(), {}, &env);
    EXPECT_EQ(deepest, k_max_script_call_depth);
    // The refusal is reported once, where it happens, and not repeated by the levels that return
    // after it.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "E:error: script calls nested deeper than 256, call of 'recurse' ended\n");
    EXPECT_EQ(env.local_frame_count(), 0);
    EXPECT_EQ(env.local_register_count(), 0);

    // The limit counts nesting, not calls: a later call runs normally.
    deepest = 0;
    s_body = [&](as_environment*, as_value*) { deepest = 1; };
    call(as_value(f.get_ptr()), as_value());
    EXPECT_EQ(deepest, 1);
}

} // namespace
