// The time budget of scripts: a movie whose script never ends, played by the
// game's movie handle on a clock the test moves.
#include "fx_test_support.h"
#include "flash/script/flint_action.h"

#include <cstdint>

using namespace flint_test;

namespace
{

using script_budget_test = fx_test;

// A clock that moves on a quarter of a second each time it is read.
std::uint64_t s_clock_now = 0;
int s_clock_reads = 0;
std::uint64_t quarter_second_clock()
{
    ++s_clock_reads;
    return s_clock_now += 250;
}

TEST_F(script_budget_test, a_script_that_never_ends_is_stopped_for_good)
{
    // The root's onEnterFrame counts its calls in ticks and, from the third,
    // loops for ever.
    write_menu("spin.swf", R"PY(
body = (w.Asm().push('_root.ticks', '_root.ticks').op('get_var', 'inc', 'set_var')
        .push('_root.ticks').op('get_var').push(3).op('lt_t').branch_if_true('done')
        .label('spin').jump('spin').label('done'))
s = w.Asm().push('ticks', 0).op('set_var')
s.push('_root').op('get_var').push('onEnterFrame').function('', [], body).op('set_member')
m.add(w.do_action(s.bytes() + b'\x00'))
)PY");
    s_clock_now = 1000000;
    s_clock_reads = 0;
    // Without the time budget the action cap would end each frame's loop,
    // and the next frame would loop again.
    struct limits
    {
        const long long saved_actions = flint::get_action_limit();
        const int saved_time = flint::get_script_time_limit();
        limits()
        {
            flint::set_script_clock(quarter_second_clock);
            flint::set_script_time_limit(1000);
            flint::set_action_limit(2000000);
        }
        ~limits()
        {
            flint::set_action_limit(saved_actions);
            flint::set_script_time_limit(saved_time);
            flint::set_script_clock(nullptr);
        }
    } scope;
    log_capture log;
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("spin.swf").c_str()));
    auto ticks = [&fx] {
        flint::as_value value;
        fx.GetFlashRoot()->get_member("ticks", &value);
        return value.to_number();
    };
    fx.Update(0, false);
    fx.Update(42, false);
    fx.Update(42, false);
    EXPECT_EQ(ticks(), 2);
    const int reads_before = s_clock_reads;
    fx.Update(42, false); // the third call loops
    EXPECT_EQ(ticks(), 3);
    // About one second of the clock: the first read and four checks.
    EXPECT_EQ(s_clock_reads - reads_before, 5);
    for (int frame = 0; frame < 5; ++frame)
        fx.Update(42, false);
    // No script of the movie ran since, and the clock was not read again.
    EXPECT_EQ(ticks(), 3);
    EXPECT_EQ(s_clock_reads - reads_before, 5);
    EXPECT_EQ(
        count_messages(log, "E:error: script ran longer than 1000 ms; the movie's scripts are stopped\n"), 1);
    EXPECT_EQ(log.messages().size(), 1u);
    // Another movie runs its scripts.
    write_menu("plain.swf");
    ASSERT_TRUE(fx.Load(path("plain.swf").c_str()));
    fx.Update(0, false);
    EXPECT_EQ(root_log(fx), "");
}

} // namespace
