// Playing a movie through before its cache file is written: silently, to
// the last frame, kicking stopped movies on and giving up on those that stop
// for good.
#include "flash/loader/flint_sound.h"
#include "root_test_support.h"

namespace
{

class recording_sound_handler : public flint::sound_handler
{
public:
    int calls = 0;
    int make_sample(const void*, int, int, int, int, bool) override { return ++calls; }
    void append_stream_data(int, const void*, int) override { ++calls; }
    void play_sample(int, int) override { ++calls; }
    void stop_sample(int) override { ++calls; }
    void release_sample(int) override { ++calls; }
};

// Script natives that move the clip running the frame: halt() stops it,
// jump(n) goes to frame index n and plays.
void halt(const flint::fn_call& call)
{
    if (flint::character* clip = call.env->get_target())
        clip->set_play_state(flint::character::STOP);
}

void jump(const flint::fn_call& call)
{
    flint::character* clip = call.env->get_target();
    if (!clip || call.nargs < 1)
        return;
    clip->goto_frame(static_cast<int>(call.arg(0).to_number()));
    clip->set_play_state(flint::character::PLAY);
}

class Precompute : public flint_test::root_test
{
protected:
    void SetUp() override
    {
        root_test::SetUp();
        flint::as_object* global = player()->get_global();
        global->set_member("halt", flint::as_value(new flint::as_c_function(player(), halt)));
        global->set_member("jump", flint::as_value(new flint::as_c_function(player(), jump)));
    }

    // The movie m made by the script (w the writer; frame(n, stop, jump_to)
    // is one frame that calls halt() when asked, traces "f<n>", then calls
    // jump(jump_to) when asked), loaded for the test's player.
    flint::smart_ptr<flint::movie_def_impl> movie(const std::string& script, bool with_player = true)
    {
        make("def frame(n, stop=False, jump_to=None):\n"
             "    a = w.Asm()\n"
             "    if stop: a.push(0, 'halt').op('call_func', 'pop')\n"
             "    a.push('f%d' % n).op('trace')\n"
             "    if jump_to is not None: a.push(jump_to, 1, 'jump').op('call_func', 'pop')\n"
             "    return [w.do_action(a.bytes() + b'\\x00'), w.show_frame()]\n" +
             script + "\nm.write('pre.swf')\n");
        flint_test::install_stdio_host_files();
        flint::ensure_loaders_registered();
        flint::smart_ptr<flint::movie_def_impl> def =
            new flint::movie_def_impl(0, with_player ? player() : nullptr);
        def->read(new flint::rt_file(path("pre.swf").string().c_str(), "rb"));
        m_definitions.push_back(def);
        return def;
    }

    // Precomputes with a recording render and sound handler installed; the
    // log lines of the run, joined by spaces.
    std::string precompute(flint::movie_def_impl* def)
    {
        m_render.calls.clear();
        flint::set_sound_handler(&m_sound);
        flint_test::log_capture log;
        flint::precompute_cached_data(def);
        EXPECT_EQ(flint::get_render_handler(), &m_render);
        EXPECT_EQ(flint::get_stored_sound_handler(), &m_sound);
        flint::set_sound_handler(nullptr);
        std::string out;
        for (std::string line : log.messages())
        {
            while (!line.empty() && line.back() == '\n')
                line.pop_back();
            out += (out.empty() ? "" : " ") + line;
        }
        return out;
    }

    recording_sound_handler m_sound;
};

// A playing movie runs every frame once and stops at its last; nothing
// reaches the render or sound handler, which are back afterwards.
TEST_F(Precompute, PlaysToTheLastFrameSilently)
{
    auto def = movie("m = w.Movie(frame_count=4, frame_rate=24)\n"
                     "m.add(w.define_sound(9, 1, 1, True, False, 4, bytes(8)), w.start_sound(9))\n"
                     "for n in range(4): m.add(*frame(n))\n");
    EXPECT_EQ(precompute(def.get_ptr()), "M:f0 M:f1 M:f2 M:f3");
    EXPECT_TRUE(m_render.calls.empty());
    EXPECT_EQ(m_sound.calls, 0);
}

// The player keeps playing the movie it played before.
TEST_F(Precompute, ThePlayersMovieStays)
{
    flint::root* playing = make_root("", "m.add(w.show_frame())");
    ASSERT_NE(playing, nullptr);
    flint::character* clip = playing->get_root_movie();
    auto def = movie("m = w.Movie(frame_count=2)\nm.add(*frame(0)); m.add(*frame(1))\n");
    EXPECT_EQ(precompute(def.get_ptr()), "M:f0 M:f1");
    EXPECT_EQ(player()->get_root(), playing);
    EXPECT_EQ(player()->get_root_movie(), clip);
}

// A movie that stops in a frame is moved on to the next; one that stops in
// every frame (at 120 fps every 0.01 s step plays a frame, so no step passes
// without a stop) is kicked eleven times in a row and then given up: frames
// 0 to 10 play, the eleventh kick's frame does not.
TEST_F(Precompute, StoppedMoviesAreKickedAtMostElevenTimes)
{
    auto once = movie("m = w.Movie(frame_count=4)\n"
                      "m.add(*frame(0)); m.add(*frame(1, stop=True)); m.add(*frame(2)); m.add(*frame(3))\n");
    EXPECT_EQ(precompute(once.get_ptr()), "M:f0 M:f1 M:f2 M:f3");

    auto always = movie("m = w.Movie(frame_count=30, frame_rate=120)\n"
                        "for n in range(30): m.add(*frame(n, stop=True))\n");
    EXPECT_EQ(precompute(always.get_ptr()), "M:f0 M:f1 M:f2 M:f3 M:f4 M:f5 M:f6 M:f7 M:f8 M:f9 M:f10");
}

// A movie whose script jumps back is moved past the jump with a log line.
TEST_F(Precompute, LoopingBackIsSkipped)
{
    auto def = movie("m = w.Movie(frame_count=4)\n"
                     "m.add(*frame(0)); m.add(*frame(1)); m.add(*frame(2, jump_to=0)); m.add(*frame(3))\n");
    EXPECT_EQ(precompute(def.get_ptr()), "M:f0 M:f1 M:f2 M:loop back; jumping to frame 1");
}

// Without a player there is no instance to play: one line, and the handlers
// are back. A script that sends the movie back one frame whenever it moves
// on (never stopped, never behind where the step began) is given up after
// the steps a forward play needs: (4 frames + 22) x (5 steps of 0.01 s to a
// frame at 24 fps + 1) x 2 = 312.
TEST_F(Precompute, MoviesThatCannotBePlayed)
{
    auto orphan = movie("m = w.Movie(frame_count=2)\nm.add(*frame(0)); m.add(*frame(1))\n", false);
    EXPECT_EQ(precompute(orphan.get_ptr()), "E:error: precompute_cached_data can't create instance of movie");

    auto stuck = movie("m = w.Movie(frame_count=4, frame_rate=24)\n"
                       "m.add(*frame(0)); m.add(*frame(1)); m.add(*frame(2, jump_to=1)); m.add(*frame(3))\n");
    const std::string lines = precompute(stuck.get_ptr());
    const std::string last = "E:precompute_cached_data: the movie does not reach its last frame; stopping after 312 steps";
    ASSERT_GE(lines.size(), last.size());
    EXPECT_EQ(lines.substr(lines.size() - last.size()), last);
    EXPECT_EQ(lines.find("f3"), std::string::npos);
}

} // namespace
