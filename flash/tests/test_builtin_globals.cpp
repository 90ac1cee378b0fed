// The global functions (property flags, the active controller, interval
// timers), Date and TextFormat as scripts use them, on byte code from the
// SWF writer run on a movie root. Expected values are worked by hand from
// the rules each test states.
#include "builtin_test_support.h"
#include "root_test_support.h"

#include "flash/base/rt_timer.h"
#include "flash/script/flint_globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace flint;
using namespace flint_test;

namespace
{

class global_functions_test : public root_test
{
protected:
    void SetUp() override
    {
        root_test::SetUp();
        m_root = make_root("frame_rate=10", "m.add(w.show_frame())");
        ASSERT_TRUE(m_root);
        m_root->advance(0.0f);
    }

    // Runs each program (a python expression giving a w.Asm) on the root clip
    // and gives the values each leaves on its stack, bottom first.
    std::vector<std::vector<as_value>> run(const std::vector<std::string>& programs)
    {
        std::string list = "[";
        for (const std::string& p : programs)
            list += p + ",\n";
        list += "]";
        std::vector<std::vector<as_value>> stacks;
        for (const action_buffer& code : assemble(list))
        {
            as_environment env(player());
            env.set_target(m_root->get_root_movie());
            code.execute(&env);
            std::vector<as_value> stack;
            for (int s = 0; s < env.get_stack_size(); ++s)
                stack.push_back(env.bottom(s));
            stacks.push_back(stack);
        }
        return stacks;
    }
    std::string log() { return log_of(m_root->get_root_movie()); }
    // Each stack as "kind:text" of its values, joined by ", ".
    static std::vector<std::string> described(const std::vector<std::vector<as_value>>& stacks)
    {
        std::vector<std::string> result;
        for (const auto& stack : stacks)
        {
            std::string text;
            for (const as_value& v : stack)
                text += (text.empty() ? "" : ", ") + describe(v);
            result.push_back(text);
        }
        return result;
    }

    root* m_root = nullptr;
};

// Python: appends the text to the root clip's log.
const std::string k_log_x_y =
    "w.Asm().push('log', 'log').op('get_var').push('x').op('get_var', 'str_cat')"
    ".push('y').op('get_var', 'str_cat', 'set_var')";

TEST_F(global_functions_test, interval_timers_fire_on_root_advances)
{
    // t = setInterval(f, 100, 'a', 'b'): f receives ('b', 'a').
    run({"w.Asm().push('t').push('b', 'a', 100).function('', ['x', 'y'], " + k_log_x_y +
         ").push(4, 'setInterval').op('call_func', 'set_var')"});
    // Steps of 0.04 s: the timer fires when 0.12 s have gathered, then the
    // excess is dropped, so every third step.
    std::string fired;
    for (int step = 1; step <= 7; ++step)
    {
        m_root->advance(0.04f);
        fired += log().empty() ? "." : "x";
        m_root->get_root_movie()->set_member("log", as_value(""));
    }
    EXPECT_EQ(fired, "..x..x.");

    // A log check of the argument order, then clearInterval(t, 1) and
    // clearInterval(5) do nothing, clearInterval(t) stops the timer.
    for (int step = 0; step < 3; ++step)
        m_root->advance(0.04f);
    EXPECT_EQ(log(), "ba");
    run({"w.Asm().push(1).push('t').op('get_var').push(2, 'clearInterval').op('call_func', 'pop')"
         ".push(5, 1, 'clearInterval').op('call_func', 'pop')"});
    m_root->get_root_movie()->set_member("log", as_value(""));
    for (int step = 0; step < 3; ++step)
        m_root->advance(0.04f);
    EXPECT_EQ(log(), "ba");
    run({"w.Asm().push('t').op('get_var').push(1, 'clearInterval').op('call_func', 'pop')"});
    m_root->get_root_movie()->set_member("log", as_value(""));
    for (int step = 0; step < 6; ++step)
        m_root->advance(0.04f);
    EXPECT_EQ(log(), "");
}

TEST_F(global_functions_test, interval_forms_and_refusals)
{
    const auto stacks = run({
        // setInterval(f): no interval, null.
        "w.Asm().function('', [], w.Asm()).push(1, 'setInterval').op('call_func', 'type_of')",
        // setInterval(o, 'missing', 50): null.
        "w.Asm().push('o', 0).op('decl_obj', 'set_var').push(50, 'missing').push('o').op('get_var')"
        ".push(3, 'setInterval').op('call_func', 'type_of')",
        // Numbers, strings and nothing at all: null.
        "w.Asm().push(10, 7, 2, 'setInterval').op('call_func', 'type_of')",
        "w.Asm().push(10, 'f', 2, 'setInterval').op('call_func', 'type_of')",
        "w.Asm().push(0, 'setInterval').op('call_func', 'type_of')",
    });
    ASSERT_EQ(stacks.size(), 5u);
    for (const auto& stack : stacks)
    {
        ASSERT_EQ(stack.size(), 1u);
        EXPECT_STREQ(stack[0].to_string(), "null");
    }

    // setInterval(o, 'tick', 0): o.tick with o as this, on every advance; the
    // method was read when the timer was made.
    run({"w.Asm().push('o', 0).op('decl_obj', 'set_var')"
         ".push('o').op('get_var').push('tick').function('', [], w.Asm().push('log', 'log').op('get_var')"
         ".push('this').op('get_var').push('n').op('get_member', 'str_cat', 'set_var')).op('set_member')"
         ".push('o').op('get_var').push('n', 'T').op('set_member')"
         ".push(0, 'tick').push('o').op('get_var').push(3, 'setInterval').op('call_func', 'pop')"
         ".push('o').op('get_var').push('tick').function('', [], w.Asm()).op('set_member')"});
    m_root->advance(0.01f);
    m_root->advance(0.01f);
    EXPECT_EQ(log(), "TT");
}

TEST_F(global_functions_test, a_timer_runs_without_holders_until_cleared)
{
    run({"w.Asm().push(0).function('', [], w.Asm().push('log', 'log').op('get_var').push('.').op('str_cat', "
         "'set_var')).push(2, 'setInterval').op('call_func', 'pop')"});
    ASSERT_EQ(m_root->get_advance_listeners().size(), 1);
    weak_ptr<as_object> timer(m_root->get_advance_listeners()[0]);
    // Collections come every two seconds of advances.
    for (int step = 0; step < 30; ++step)
        m_root->advance(0.1f);
    EXPECT_TRUE(timer.get_ptr());
    EXPECT_EQ(log(), std::string(30, '.'));
    ASSERT_TRUE(cast_to<as_timer>(timer.get_ptr()));
    cast_to<as_timer>(timer.get_ptr())->clear();
    for (int step = 0; step < 30; ++step)
        m_root->advance(0.1f);
    EXPECT_FALSE(timer.get_ptr());
    EXPECT_EQ(log(), std::string(30, '.'));
}

TEST_F(global_functions_test, a_timer_that_clears_and_drops_itself_while_it_runs)
{
    // The function logs, clears its own timer and drops the script's last
    // reference to it: the running advance keeps it alive to the end.
    run({"w.Asm().push('t').push(0).function('', [], w.Asm().push('log', 'log').op('get_var').push('.')"
         ".op('str_cat', 'set_var').push('t').op('get_var').push(1, 'clearInterval').op('call_func', 'pop')"
         ".push('t', None).op('set_var')).push(2, 'setInterval').op('call_func', 'set_var')"});
    ASSERT_EQ(m_root->get_advance_listeners().size(), 1);
    for (int step = 0; step < 5; ++step)
        m_root->advance(0.1f);
    EXPECT_EQ(log(), ".");
    EXPECT_EQ(m_root->get_advance_listeners().size(), 0);
}

// Python: for (k in o) collects the names into one text, "k1,k2,".
std::string names_of_o()
{
    return "w.Asm().push('s', '').op('set_var').push('o').op('enumerate')"
           ".label('loop').op('dup').push(None).op('eq_t').branch_if_true('done')"
           ".push('k').op('swap', 'set_var').push('s', 's').op('get_var').push('k').op('get_var', 'str_cat')"
           ".push(',').op('str_cat', 'set_var').jump('loop').label('done').op('pop').push('s').op('get_var')";
}

TEST_F(global_functions_test, property_flags_hide_and_show_members)
{
    // o has a, b and c; names is an object whose members hold 'a' and 'b'.
    const std::string make_o =
        "w.Asm().push('o', 0).op('decl_obj', 'set_var')"
        ".push('o').op('get_var').push('a', 1).op('set_member')"
        ".push('o').op('get_var').push('b', 2).op('set_member')"
        ".push('o').op('get_var').push('c', 3).op('set_member')";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {make_o, "a,b,c,"},
        {make_o + ".push(1, None).push('o').op('get_var').push(3, 'ASSetPropFlags').op('call_func', 'pop')", ""},
        // Hidden, then shown again by clearing bit 1.
        {make_o + ".push(0, 1, None).push('o').op('get_var').push(4, 'ASSetPropFlags').op('call_func', 'pop')"
                  ".push(1, 0, None).push('o').op('get_var').push(4, 'ASSetPropFlags').op('call_func', 'pop')",
         "a,b,c,"},
        // Set and clear both 0: everything hidden.
        {make_o + ".push(0, 0, None).push('o').op('get_var').push(4, 'ASSetPropFlags').op('call_func', 'pop')",
         ""},
        // An array of names names nothing.
        {make_o + ".push(1).push('a', 1).op('decl_array').push('o').op('get_var')"
                  ".push(3, 'ASSetPropFlags').op('call_func', 'pop')",
         "a,b,c,"},
        // Names in an object's member values, found in any letter case.
        {make_o + ".push(1).push('n', 'A', 'm', 'b', 'z', 7, 3).op('decl_obj').push('o').op('get_var')"
                  ".push(3, 'ASSetPropFlags').op('call_func', 'pop')",
         "c,"},
        // Not an object: a log line, nothing else.
        {make_o + ".push(1, None, 5, 3, 'ASSetPropFlags').op('call_func', 'pop')", "a,b,c,"},
    };
    std::vector<std::string> programs;
    for (const auto& c : cases)
        programs.push_back(c.first + "," + names_of_o());
    log_capture capture;
    const auto stacks = run(programs);
    ASSERT_EQ(stacks.size(), 2 * cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        const auto& names = stacks[2 * k + 1];
        ASSERT_EQ(names.size(), 1u) << k;
        // Member order is the table's: compare as sorted lists.
        std::string got = names[0].to_string();
        std::vector<std::string> parts;
        for (std::size_t at = 0; at < got.size();)
        {
            const std::size_t comma = got.find(',', at);
            parts.push_back(got.substr(at, comma - at));
            at = comma + 1;
        }
        std::sort(parts.begin(), parts.end());
        std::string sorted;
        for (const auto& p : parts)
            sorted += p + ",";
        EXPECT_EQ(sorted, cases[k].second) << k;
    }
    bool logged = false;
    for (const std::string& m : capture.messages())
        logged = logged || m == "E:error: assetpropflags for NULL object\n";
    EXPECT_TRUE(logged);
}

TEST_F(global_functions_test, version_and_active_controller)
{
    m_root->set_cursor(0, 0, 3);
    const auto stacks = run({"w.Asm().push(0, 'getVersion').op('call_func')"
                             ".push(0, 'getActiveController').op('call_func')"});
    ASSERT_EQ(stacks.size(), 1u);
    ASSERT_EQ(stacks[0].size(), 2u);
    EXPECT_STREQ(stacks[0][0].to_string(), "LINUX");
    EXPECT_EQ(stacks[0][1].to_number(), 3);
}

std::uint64_t s_fixed_time = 0;
std::uint64_t fixed_time()
{
    return s_fixed_time;
}

TEST_F(global_functions_test, dates_read_the_clock_they_were_made_at)
{
    // 2011-03-05 13:07:09 UTC was a Saturday (GNU date -u -d @1299330429).
    const char* old_tz = std::getenv("TZ");
    const std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    s_fixed_time = 1299330429;
    rt_timer::set_systime_source(fixed_time);
    log_capture capture;
    const auto stacks = run({
        "w.Asm().push('d').push(0, 'Date').op('swfnew', 'set_var')" +
            std::string(".push(0, 'd').op('get_var').push('getDate').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getDay').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getFullYear').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getHours').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getMilliseconds').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getMinutes').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getMonth').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getSeconds').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getTime').op('call_method')"
                        ".push(0, 'd').op('get_var').push('getYear').op('call_method')"),
        // Arguments are reported and ignored; the getters are not listed.
        "w.Asm().push('o').push(1, 0, 2010, 3, 'Date').op('swfnew', 'set_var')"
        ".push(0, 'o').op('get_var').push('getFullYear').op('call_method')," +
            names_of_o(),
        // A getter on a plain object answers undefined.
        "w.Asm().push('p', 0).op('decl_obj', 'set_var').push('p').op('get_var').push('g')"
        ".push(0, 'Date').op('call_func').push('getYear').op('get_member', 'set_member')"
        ".push(0, 'p').op('get_var').push('g').op('call_method', 'type_of')",
    });
    rt_timer::set_systime_source(nullptr);
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_EQ(stacks.size(), 4u);
    const double expected[] = {5, 6, 2011, 13, 0, 7, 2, 9, 1299330429000.0, 111};
    ASSERT_EQ(stacks[0].size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k)
        EXPECT_EQ(stacks[0][k].to_number(), expected[k]) << k;
    ASSERT_EQ(stacks[1].size(), 1u);
    EXPECT_EQ(stacks[1][0].to_number(), 2011);
    ASSERT_EQ(stacks[2].size(), 1u);
    EXPECT_STREQ(stacks[2][0].to_string(), "");
    ASSERT_EQ(stacks[3].size(), 1u);
    EXPECT_STREQ(stacks[3][0].to_string(), "undefined");
    int reported = 0;
    for (const std::string& m : capture.messages())
        reported += m == "E:Additional parameters are not supported yet\n";
    EXPECT_EQ(reported, 1);
}

TEST_F(global_functions_test, text_formats_hold_only_the_arguments_given)
{
    const auto stacks = run({
        "w.Asm().push('o').push(20, 'Arial', 2, 'TextFormat').op('swfnew', 'set_var')"
        ".push('o').op('get_var').push('font').op('get_member')"
        ".push('o').op('get_var').push('size').op('get_member')"
        ".push('o').op('get_var').push('color').op('get_member', 'type_of')," +
            names_of_o(),
        // Fourteen arguments: the thirteenth is "leading", the last is dropped.
        "w.Asm().push('o').push(14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 14, 'TextFormat')"
        ".op('swfnew', 'set_var').push('o').op('get_var').push('leading').op('get_member')," +
            names_of_o(),
    });
    ASSERT_EQ(stacks.size(), 4u);
    ASSERT_EQ(stacks[0].size(), 3u);
    EXPECT_STREQ(stacks[0][0].to_string(), "Arial");
    EXPECT_EQ(stacks[0][1].to_number(), 20);
    EXPECT_STREQ(stacks[0][2].to_string(), "undefined");
    ASSERT_EQ(stacks[1].size(), 1u);
    const std::string names = stacks[1][0].to_string();
    EXPECT_TRUE(names == "font,size," || names == "size,font,") << names;
    ASSERT_EQ(stacks[2].size(), 1u);
    EXPECT_EQ(stacks[2][0].to_number(), 13);
    int count = 0;
    for (char c : std::string(stacks[3][0].to_string()))
        count += c == ',';
    EXPECT_EQ(count, 13);
}

// Python: o broadcasts; A, B and C log "name:message:args" into the clip's
// log when they hear onX.
std::string listener_obj(const std::string& name, const std::string& body)
{
    return ".push('" + name + "', 0).op('decl_obj', 'set_var').push('" + name + "').op('get_var').push('onX')" +
           ".function('', ['a', 'b'], " + body + ").op('set_member')";
}

std::string log_text(const std::string& text)
{
    return "w.Asm().push('log', 'log').op('get_var').push('" + text + "').op('str_cat', 'set_var')";
}

TEST_F(global_functions_test, broadcasters_call_listeners_in_slot_order_and_queue_nested_messages)
{
    const std::string setup =
        "w.Asm().push('log', '').op('set_var').push('o', 0).op('decl_obj', 'set_var')"
        ".push('o').op('get_var').push(1, 'AsBroadcaster').op('get_var').push('initialize').op('call_method', 'pop')" +
        listener_obj("A", log_text("A")) + listener_obj("B", log_text("B")) + listener_obj("C", log_text("C")) +
        ".push('E', 0).op('decl_obj', 'set_var')";
    const auto add = [](const std::string& who) {
        return ".push('" + who + "').op('get_var').push(1).push('o').op('get_var').push('addListener')"
               ".op('call_method', 'pop')";
    };
    const std::string send_x = ".push(2, 1, 'onX', 3).push('o').op('get_var').push('broadcastMessage')"
                               ".op('call_method', 'pop')";
    const auto got = described(run({
        setup + add("A") + add("B") + add("C") + add("A") + add("E") + send_x +
            ".push('log').op('get_var').push('o').op('get_var').push('_listeners').op('get_member')"
            ".push('length').op('get_member')",
        // Removing B and adding D puts D in B's slot.
        setup + listener_obj("D", log_text("D")) + add("A") + add("B") + add("C") +
            ".push('B').op('get_var').push(1).push('o').op('get_var').push('removeListener')"
            ".op('call_method', 'pop')" +
            add("D") + send_x + ".push('log').op('get_var')" +
            ".push('o').op('get_var').push('_listeners').op('get_member').push('1').op('get_member')"
            ".push('D').op('get_var').op('eq_strict')"
            ".push('o').op('get_var').push('_listeners').op('get_member').push('abc').op('get_member')"
            ".push('A').op('get_var').op('eq_strict')",
        // A's onX broadcasts onY: every onX first, then every onY.
        setup + ".push('A').op('get_var').push('onX').function('', [], " + log_text("A") +
            ".push('onY', 1).push('o').op('get_var').push('broadcastMessage').op('call_method', 'pop'))"
            ".op('set_member')" +
            ".push('A').op('get_var').push('onY').function('', [], " + log_text("a") + ").op('set_member')" +
            ".push('B').op('get_var').push('onY').function('', [], " + log_text("b") + ").op('set_member')" +
            add("A") + add("B") + ".push('onX', 1).push('o').op('get_var').push('broadcastMessage')"
                                  ".op('call_method', 'pop').push('log').op('get_var')",
        // initialize without arguments or with null does nothing; addListener
        // after "_listeners" became a plain object does nothing.
        "w.Asm().push(0, 'AsBroadcaster').op('get_var').push('initialize').op('call_method', 'pop')"
        ".push(None, 1, 'AsBroadcaster').op('get_var').push('initialize').op('call_method', 'pop')"
        ".push('o', 0).op('decl_obj', 'set_var')"
        ".push('o').op('get_var').push(1, 'AsBroadcaster').op('get_var').push('initialize').op('call_method', 'pop')"
        ".push('o').op('get_var').push('_listeners', 0).op('decl_obj', 'set_member')"
        ".push('o').op('get_var').push(1).push('o').op('get_var').push('addListener').op('call_method')",
    }));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "string:ABC, number:4");
    EXPECT_EQ(got[1], "string:ADC, boolean:true, boolean:true");
    EXPECT_EQ(got[2], "string:ABab");
    EXPECT_EQ(got[3], "undefined:undefined");
}

} // namespace
