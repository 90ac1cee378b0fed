// The ActionScript 3 interpreter: straight-line methods written by the python
// block writer, called through fn_call like every script function.
#include "abc_test_support.h"

#include "flash/script/flint_function.h"

#include <cmath>

using flint_test::abc_test;

namespace
{

struct recorded_call
{
    flint::as_object* this_ptr;
    std::vector<std::string> args;
};
std::vector<recorded_call>& calls()
{
    static std::vector<recorded_call> list;
    return list;
}

void record(const flint::fn_call& call)
{
    recorded_call entry{call.this_ptr, {}};
    for (int k = 0; k < call.nargs; ++k)
    {
        flint::rt_string buffer;
        entry.args.push_back(call.arg(k).to_string(buffer).c_str());
    }
    calls().push_back(entry);
    call.result->set_double(99);
}

class Avm2 : public abc_test
{
protected:
    // The block's pools: strings "x", "y", "v", "r", "fn", "missing", "text"
    // as QNames 1 to 7; integers 1: -70000; doubles 1: 0.25. Method 0 gets
    // the given code with the given local count.
    flint::smart_ptr<flint::abc_def> with_code(const std::string& code, int local_count = 1)
    {
        calls().clear();
        return load("for s in ('x', 'y', 'v', 'r', 'fn', 'missing', 'text'): a.qname(0, s)\n"
                    "a.integer(-70000); a.double(0.25)\n"
                    "m = a.method(name='run')\n"
                    "a.body(m, " +
                    code + ", local_count=" + std::to_string(local_count) + ")\n");
    }

    // Calls method 0 with the object as this and the arguments.
    flint::as_value run(flint::abc_def* block, flint::as_object* self, std::vector<flint::as_value> args = {},
                        flint::as_value result = flint::as_value(12.0))
    {
        flint::as_environment env(m_player.get_ptr());
        for (int k = static_cast<int>(args.size()) - 1; k >= 0; --k)
            env.push(args[static_cast<std::size_t>(k)]);
        flint::as_value method(static_cast<flint::as_object*>(block->get_method(0)));
        flint::call_method(method, &env, flint::as_value(self), static_cast<int>(args.size()),
                           env.get_top_index(), &result, "run");
        return result;
    }

    flint::as_value member(flint::as_object* object, const char* name)
    {
        flint::as_value value;
        object->get_member(name, &value);
        return value;
    }

    flint::as_object* new_object() { return new flint::as_object(m_player.get_ptr()); }
};

// Opcodes by their values: getlocal_0 0xD0, pushscope 0x30, returnvoid 0x47,
// pushbyte 0x24, pushstring 0x2C, pushint 0x2D, pushdouble 0x2F,
// initproperty 0x68, getproperty 0x66, getlex 0x60, findpropstrict 0x5D,
// findproperty 0x5E, callpropvoid 0x4F, constructsuper 0x49, iftrue 0x11.

TEST_F(Avm2, ScopeAndReturnLeaveTheResultUndefined)
{
    auto block = with_code("[0xD0, 0x30, 0x47]");
    flint::smart_ptr<flint::as_object> self = new_object();
    EXPECT_TRUE(run(block.get_ptr(), self.get_ptr()).is_undefined());
}

TEST_F(Avm2, OpcodeOutsideTheTableIsLoggedAndEndsTheRun)
{
    // this.y = 5; iftrue +0; this.x = 9
    auto block = with_code("[0xD0, 0x24, 5, 0x68, 2, 0x11, 0, 0, 0, 0xD0, 0x24, 9, 0x68, 1, 0x47]");
    flint::smart_ptr<flint::as_object> self = new_object();
    flint_test::log_capture log;
    const flint::as_value result = run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(member(self.get_ptr(), "y").to_number(), 5);
    EXPECT_FALSE(self->has_own_member("x"));
    EXPECT_EQ(result.to_number(), 12);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "M:TODO opcode 0x11\n");
}

// Constants land in members through initproperty; an operand outside its
// pool pushes undefined.
TEST_F(Avm2, PushConstants)
{
    struct push_case
    {
        const char* push;
        const char* expected;
    };
    const push_case cases[] = {
        {"0x24, 0xFF", "-1"}, // pushbyte is signed; the next opcode follows one byte later
        {"0x24, 0x7F", "127"},
        {"0x2C, 0x07", "text"},      // pushstring "text"
        {"0x2C, 0x40", "undefined"}, // string index outside the pool
        {"0x2D, 0x01", "-70000"},    // pushint
        {"0x2D, 0x05", "undefined"},
        {"0x2F, 0x01", "0.25"}, // pushdouble
        {"0x2F, 0x80, 0x01", "undefined"},
    };
    for (const push_case& c : cases)
    {
        SCOPED_TRACE(c.push);
        auto block = with_code(std::string("[0xD0, ") + c.push + ", 0x68, 3, 0x47]");
        flint::smart_ptr<flint::as_object> self = new_object();
        run(block.get_ptr(), self.get_ptr());
        flint::rt_string buffer;
        EXPECT_TRUE(self->has_own_member("v"));
        EXPECT_STREQ(member(self.get_ptr(), "v").to_string(buffer).c_str(), c.expected);
    }
}

// A method called with arguments sees them nowhere in its registers: register
// 1 is undefined, and a register past the count reads undefined.
TEST_F(Avm2, RegistersHoldThisOnly)
{
    auto block = with_code("[0xD0, 0xD1, 0x68, 4, 0xD0, 0xD3, 0x68, 1, 0xD0, 0xD0, 0x68, 2, 0x47]", 2);
    flint::smart_ptr<flint::as_object> self = new_object();
    run(block.get_ptr(), self.get_ptr(), {flint::as_value(1.0), flint::as_value("two")});
    EXPECT_TRUE(self->has_own_member("r"));
    EXPECT_TRUE(member(self.get_ptr(), "r").is_undefined());
    EXPECT_TRUE(member(self.get_ptr(), "x").is_undefined());
    EXPECT_EQ(member(self.get_ptr(), "y").to_object(), self.get_ptr());
}

TEST_F(Avm2, GetPropertyAndGetLex)
{
    // this.v = this.text (missing: undefined); this.r = this.y (5); x = getlex y
    auto block = with_code("[0xD0, 0xD0, 0x66, 7, 0x68, 3,  0xD0, 0xD0, 0x66, 2, 0x68, 4,"
                           " 0xD0, 0x30, 0xD0, 0x60, 2, 0x68, 1,  0xD0, 0x60, 6, 0x68, 5, 0x47]");
    flint::smart_ptr<flint::as_object> self = new_object();
    self->set_member("y", flint::as_value(5.0));
    self->set_member("v", flint::as_value(1.0));
    run(block.get_ptr(), self.get_ptr());
    EXPECT_TRUE(member(self.get_ptr(), "v").is_undefined());
    EXPECT_EQ(member(self.get_ptr(), "r").to_number(), 5);
    EXPECT_EQ(member(self.get_ptr(), "x").to_number(), 5);
    EXPECT_TRUE(member(self.get_ptr(), "fn").is_undefined());
}

// findpropstrict + callpropvoid: the innermost scope that has the name wins
// (this over the global object); the arguments arrive first to last; a name
// no scope has gives null, and the call on null does nothing.
TEST_F(Avm2, FindAndCallPropertyVoid)
{
    flint::smart_ptr<flint::as_object> self = new_object();
    flint::as_object* global = m_player->get_global();
    const flint::as_value native(
        static_cast<flint::as_object*>(new flint::as_c_function(m_player.get_ptr(), record)));
    self->set_member("fn", native);
    global->set_member("fn", native);

    auto block = with_code("[0xD0, 0x30,  0x5D, 5, 0x24, 1, 0x2C, 7, 0x4F, 5, 2,"
                           " 0x5E, 6, 0x24, 3, 0x4F, 6, 1,  0x5D, 6, 0x4F, 5, 0,  0x47]");
    run(block.get_ptr(), self.get_ptr());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].this_ptr, self.get_ptr());
    EXPECT_EQ(calls()[0].args, (std::vector<std::string>{"1", "text"}));

    // Without this as a scope, the global object answers.
    auto plain = with_code("[0x5D, 5, 0x4F, 5, 0, 0x47]");
    run(plain.get_ptr(), self.get_ptr());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].this_ptr, global);
}

// this is the self link of the call's object when it has a live one, else
// the object, else the environment's target; the scope stack starts with the
// global object and, above it, the events package (global "flash"."Events").
TEST_F(Avm2, CallSetUp)
{
    // this.x = getlex y
    auto block = with_code("[0xD0, 0x60, 2, 0x68, 1, 0x47]");
    flint::as_object* global = m_player->get_global();
    flint::smart_ptr<flint::as_object> package = new_object();
    flint::smart_ptr<flint::as_object> events = new_object();
    global->set_member("flash", flint::as_value(package.get_ptr()));
    package->set_member("Events", flint::as_value(events.get_ptr()));
    global->set_member("y", flint::as_value(3.0));
    events->set_member("y", flint::as_value(7.0));

    flint::smart_ptr<flint::as_object> self = new_object();
    flint::smart_ptr<flint::as_object> other = new_object();
    self->set_self(other.get_ptr());
    run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(member(other.get_ptr(), "x").to_number(), 7);
    EXPECT_FALSE(self->has_own_member("x"));

    // A dead self link is cleared and the object itself is this.
    flint::smart_ptr<flint::as_object> gone = new_object();
    self->set_self(gone.get_ptr());
    gone->detach_weak_proxy();
    events->set_member("y", flint::as_value());
    package->set_member("Events", flint::as_value());
    run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(self->get_self(), nullptr);
    EXPECT_EQ(member(self.get_ptr(), "x").to_number(), 3);

    // Without an object, the environment's target.
    flint::smart_ptr<flint::as_object> target = new_object();
    flint::as_environment env(m_player.get_ptr());
    env.set_target(target.get_ptr());
    flint::as_value result;
    (*block->get_method(0))(flint::fn_call(&result, nullptr, &env, 0, 0));
    EXPECT_EQ(member(target.get_ptr(), "x").to_number(), 3);
    global->set_member("flash", flint::as_value());
}

// A method that calls itself through a member stops at the nesting limit
// with one error line instead of exhausting the native stack.
TEST_F(Avm2, SelfCallIsBoundedByTheNestingLimit)
{
    // this.missing(); this.fn() where "missing" is a recording native.
    auto block = with_code("[0xD0, 0x30, 0x5D, 6, 0x4F, 6, 0, 0x5D, 5, 0x4F, 5, 0, 0x47]");
    flint::smart_ptr<flint::as_object> self = new_object();
    self->set_member("fn", flint::as_value(static_cast<flint::as_object*>(block->get_method(0))));
    self->set_member("missing", flint::as_value(static_cast<flint::as_object*>(
                                    new flint::as_c_function(m_player.get_ptr(), record))));
    flint_test::log_capture log;
    run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(calls().size(), static_cast<std::size_t>(flint::k_max_script_call_depth));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("nested deeper than 256"), std::string::npos);
    self->set_member("fn", flint::as_value());
}

// Pops on a short stack read undefined; constructsuper drops its arguments
// and the object below them without a call.
TEST_F(Avm2, ShortStacksAndConstructSuper)
{
    auto block =
        with_code("[0x68, 1, 0x30, 0x66, 2, 0x4F, 5, 9, 0xD0, 0xD0, 0x24, 1, 0x49, 1, 0x24, 4, 0x68, 1,"
                  " 0x49, 100, 0x47]");
    flint::smart_ptr<flint::as_object> self = new_object();
    run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(member(self.get_ptr(), "x").to_number(), 4);
}

// A truncated operand at the end of the code ends the run without reading
// past the code.
TEST_F(Avm2, OperandsCutByTheEndOfTheCode)
{
    for (const char* code : {"[0x24]", "[0x2C, 0x80]", "[0x4F, 0x85]", "[0x5D]", "[0xD0, 0x68, 0xFF, 0xFF]"})
    {
        SCOPED_TRACE(code);
        auto block = with_code(code);
        flint::smart_ptr<flint::as_object> self = new_object();
        EXPECT_EQ(run(block.get_ptr(), self.get_ptr()).to_number(), 12);
    }
}

TEST_F(Avm2, ReadVu30)
{
    struct vu30_case
    {
        std::vector<std::uint8_t> bytes;
        int value;
        int used;
    };
    const vu30_case cases[] = {
        {{0x05}, 5, 1},
        {{0x80, 0x01}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x07}, 0x7FFFFFFF, 5},
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, 5}, // never more than 5 bytes
        {{0x80, 0x80}, 0, 2},                         // cut by the end
    };
    for (const vu30_case& c : cases)
    {
        int value = -1;
        EXPECT_EQ(flint::read_vu30(&value, c.bytes.data(), c.bytes.data() + c.bytes.size()), c.used);
        EXPECT_EQ(value, c.value);
    }
}

// The exception records and body traits are kept and play no part.
TEST_F(Avm2, ExceptionsAndBodyTraitsAreStoredOnly)
{
    auto block = load("a.qname(0, 'x')\nm = a.method()\n"
                      "a.body(m, [0xD0, 0x24, 3, 0x68, 1, 0x47], exceptions=[(0, 6, 6, 0, 0)],"
                      " traits=[a.trait_slot(1, slot_id=1)])\n");
    flint::smart_ptr<flint::as_object> self = new_object();
    run(block.get_ptr(), self.get_ptr());
    EXPECT_EQ(block->get_method(0)->get_exception_count(), 1);
    EXPECT_EQ(block->get_method(0)->get_trait_count(), 1);
    EXPECT_EQ(member(self.get_ptr(), "x").to_number(), 3);
}

// A function outliving its block runs nothing (the block holds its
// functions; they do not hold it).
TEST_F(Avm2, FunctionOutlivingItsBlock)
{
    flint::smart_ptr<flint::as_3_function> function;
    {
        auto block = with_code("[0xD0, 0x24, 3, 0x68, 1, 0x47]");
        function = block->get_method(0);
    }
    flint::smart_ptr<flint::as_object> self = new_object();
    flint::as_environment env(m_player.get_ptr());
    flint::as_value result(1.0);
    (*function)(flint::fn_call(&result, self.get_ptr(), &env, 0, 0));
    EXPECT_FALSE(self->has_own_member("x"));
}

} // namespace
