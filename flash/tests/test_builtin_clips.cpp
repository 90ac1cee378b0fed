// The MovieClip methods as scripts call them on a movie root's clips, on
// byte code from the SWF writer. Expected values are worked by hand from the
// rules each case states (depths 16384 apart, pixels x 20 inside).
#include "root_test_support.h"

#include "flash/player/flint_sprite.h"
#include "flash/shape/flint_canvas.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

class clip_methods_test : public root_test
{
protected:
    void SetUp() override
    {
        root_test::SetUp();
        m_root = make_root("frame_count=4, frame_rate=8.0, frame_size=(0, 9600, 0, 6400)",
                           "m.add(w.show_frame(), w.show_frame(), w.show_frame(), w.show_frame())");
        ASSERT_TRUE(m_root);
        m_root->advance(0.0f);
    }

    // Runs each program on the root clip; each stack as "kind:text" values.
    std::vector<std::string> run(const std::vector<std::string>& programs)
    {
        std::string list = "[";
        for (const std::string& p : programs)
            list += p + ",\n";
        list += "]";
        std::vector<std::string> result;
        for (const action_buffer& code : assemble(list))
        {
            as_environment env(player());
            env.set_target(m_root->get_root_movie());
            code.execute(&env);
            std::string text;
            for (int s = 0; s < env.get_stack_size(); ++s)
                text += (text.empty() ? "" : ", ") + describe(env.bottom(s));
            result.push_back(text);
        }
        return result;
    }
    sprite_instance* root_clip() { return cast_to<sprite_instance>(m_root->get_root_movie()); }

    root* m_root = nullptr;
};

// Python: target.method(args) with the args pushed last first (a python
// literal list) and the count.
std::string on(const std::string& target, const std::string& method, const std::string& args, int count)
{
    return ".push(" + args + (args.empty() ? "" : ", ") + std::to_string(count) + ").push('" + target +
           "').op('get_var').push('" + method + "').op('call_method')";
}

bool logged(const log_capture& capture, const std::string& line)
{
    for (const std::string& m : capture.messages())
        if (m == "E:" + line)
            return true;
    return false;
}

TEST_F(clip_methods_test, depths_children_and_swaps)
{
    log_capture capture;
    const auto got = run({
        "w.Asm()" + on("this", "getNextHighestDepth", "", 0) + on("this", "createEmptyMovieClip", "5, 'a'", 2) +
            ".op('pop')" + on("a", "getDepth", "", 0) + on("this", "getNextHighestDepth", "", 0) +
            on("this", "getInstanceAtDepth", "5", 1) + ".push('a').op('get_var', 'eq_strict')" +
            on("this", "getInstanceAtDepth", "7", 1) + ".op('type_of')",
        // Own depth: nothing; an empty depth: moved alone; a clip: swapped.
        "w.Asm()" + on("this", "createEmptyMovieClip", "5, 'a'", 2) + on("this", "createEmptyMovieClip", "3, 'b'", 2) +
            ".op('pop', 'pop')" + on("a", "swapDepths", "5", 1) + ".op('pop')" + on("a", "swapDepths", "9", 1) +
            ".op('pop')" + on("a", "getDepth", "", 0) + ".push('b').op('get_var').push(1)" +
            ".push('a').op('get_var').push('swapDepths').op('call_method', 'pop')" + on("a", "getDepth", "", 0) +
            on("b", "getDepth", "", 0),
        "w.Asm()" + on("this", "createEmptyMovieClip", "5, 'a'", 2) + ".op('pop')" +
            on("a", "swapDepths", "'x'", 1) + ".op('pop')" + on("a", "swapDepths", "", 0) + ".op('pop')" +
            on("this", "swapDepths", "1", 1) + ".op('pop')" + on("this", "createEmptyMovieClip", "2, 'q'", 2) +
            ".op('pop')" + on("q", "createEmptyMovieClip", "1, 'inner'", 2) + ".op('pop')" +
            ".push('q').op('get_var').push('inner').op('get_member').push(1)" +
            ".push('a').op('get_var').push('swapDepths').op('call_method', 'pop')",
        // removeMovieClip of a child; a MovieClip made by new is in no list.
        "w.Asm()" + on("this", "createEmptyMovieClip", "4, 'gone'", 2) + ".op('pop')" +
            on("gone", "removeMovieClip", "", 0) + ".op('pop')" + on("this", "getInstanceAtDepth", "4", 1) +
            ".op('type_of').push('m', 0, 'MovieClip').op('swfnew', 'set_var').push('m').op('get_var', 'type_of')" +
            on("m", "removeMovieClip", "", 0) + ".op('pop')",
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "number:0, number:5, number:6, boolean:true, string:null");
    EXPECT_EQ(got[1], "number:9, number:3, number:9");
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "string:null, string:movieclip");
    EXPECT_TRUE(logged(capture, "swapDepths has received invalid arg\n"));
    EXPECT_TRUE(logged(capture, "swapDepths needs one arg\n"));
    EXPECT_TRUE(logged(capture, "can't do _root.swapDepths\n"));
    EXPECT_TRUE(logged(capture, "MovieClips should have the same parent\n"));
    EXPECT_TRUE(logged(capture, "createEmptyMovieClip needs 2 args\n") == false);
}

TEST_F(clip_methods_test, frame_gotos)
{
    log_capture capture;
    const std::string frame = ".push('this').op('get_var').push('_currentframe').op('get_member')";
    const auto got = run({
        "w.Asm()" + on("this", "gotoAndStop", "3", 1) + ".op('pop')" + frame + on("this", "gotoAndStop", "'2'", 1) +
            ".op('pop')" + frame,
        // undefined and NaN do nothing and log nothing.
        "w.Asm()" + on("this", "gotoAndStop", "2", 1) + ".op('pop')" + on("this", "gotoAndPlay", "w.Undefined()", 1) +
            ".op('pop')" + on("this", "gotoAndPlay", "float('nan')", 1) + ".op('pop')" + frame,
        // nextFrame on the last frame only stops; prevFrame on the first too.
        "w.Asm()" + on("this", "gotoAndStop", "4", 1) + ".op('pop')" + on("this", "nextFrame", "", 0) + ".op('pop')" +
            frame + on("this", "gotoAndStop", "1", 1) + ".op('pop')" + on("this", "prevFrame", "", 0) + ".op('pop')" +
            frame + on("this", "nextFrame", "", 0) + ".op('pop')" + frame,
        "w.Asm()" + on("this", "gotoAndStop", "", 0) + ".op('pop')" + on("this", "gotoAndPlay", "", 0) + ".op('pop')",
    });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "number:3, number:2");
    EXPECT_EQ(got[1], "number:2");
    EXPECT_EQ(got[2], "number:4, number:1, number:2");
    EXPECT_TRUE(logged(capture, "error: sprite_goto_and_stop needs one arg\n"));
    EXPECT_TRUE(logged(capture, "error: sprite_goto_and_play needs one arg\n"));
    EXPECT_EQ(capture.messages().size(), 2u);

    // gotoAndPlay of the current frame's number leaves the clip stopped.
    sprite_instance* clip = root_clip();
    clip->set_play_state(character::PLAY);
    run({"w.Asm()" + on("this", "gotoAndPlay", "2", 1)});
    EXPECT_EQ(clip->get_play_state(), character::STOP);
}

TEST_F(clip_methods_test, drawing_styles_points_and_bounds)
{
    log_capture capture;
    const auto got = run({
        "w.Asm()" + on("this", "createEmptyMovieClip", "1, 'd'", 2) + ".op('pop')" +
            on("d", "beginFill", "50, 16711680", 2) + ".op('pop')" + on("d", "lineStyle", "65280, 300", 2) +
            ".op('pop')" + on("d", "moveTo", "0, 0", 2) + ".op('pop')" + on("d", "lineTo", "0, 10", 2) +
            ".op('pop')" + on("d", "lineTo", "20, 10", 2) + ".op('pop')" + on("d", "lineTo", "20, 0", 2) +
            ".op('pop')" + on("d", "endFill", "", 0) + ".op('pop')" +
            // d moves to (100, 50) pixels; its parent is the root at 0.
            ".push('d').op('get_var').push('_x', 100).op('set_member')"
            ".push('d').op('get_var').push('_y', 50).op('set_member')"
            ".push('p', 'x', 1, 'y', 2, 2).op('decl_obj', 'set_var').push('p').op('get_var').push(1)"
            ".push('d').op('get_var').push('localToGlobal').op('call_method', 'pop')"
            ".push('p').op('get_var').push('x').op('get_member').push('p').op('get_var').push('y').op('get_member')"
            ".push('p').op('get_var').push(1).push('d').op('get_var').push('globalToLocal').op('call_method', 'pop')"
            ".push('p').op('get_var').push('x').op('get_member').push('p').op('get_var').push('y').op('get_member')" +
            on("d", "getBounds", "", 0) + ".op('dup').push('xMin').op('get_member').op('swap').op('dup')"
            ".push('yMin').op('get_member').op('swap').op('dup').push('xMax').op('get_member').op('swap')"
            ".push('yMax').op('get_member')",
        "w.Asm()" + on("this", "hitTest", "", 0) + on("this", "hitTest", "'nowhere'", 1) +
            on("this", "createTextField", "1, 2, 3, 4, 5", 5),
    });
    ASSERT_EQ(got.size(), 2u);
    // The rectangle spans (0, 0) to (10, 20) pixels in d's own coordinates.
    EXPECT_EQ(got[0], "number:101, number:52, number:1, number:2, number:0, number:0, number:10, number:20");
    EXPECT_EQ(got[1], "boolean:false, boolean:false, undefined:undefined");
    EXPECT_TRUE(logged(capture, "hitTest() wrong parameters\n"));
    EXPECT_TRUE(logged(capture, "hitTest: can't find target\n"));

    sprite_instance* d = cast_to<sprite_instance>(root_clip()->get_display_list()->get_character_at_depth(16385));
    ASSERT_TRUE(d);
    canvas* drawing = d->get_canvas();
    ASSERT_TRUE(drawing);
    ASSERT_GE(drawing->get_fill_styles().size(), 1);
    const rgba fill = drawing->get_fill_styles()[drawing->get_fill_styles().size() - 1].m_color;
    EXPECT_EQ(fill, rgba(255, 0, 0, 127));
    ASSERT_GE(drawing->get_line_styles().size(), 1);
    const line_style& line = drawing->get_line_styles()[drawing->get_line_styles().size() - 1];
    EXPECT_EQ(line.m_width, 5100);
    EXPECT_EQ(line.m_color, rgba(0, 255, 0, 255));

    // clear drops the canvas; the next drawing call makes a new one.
    run({"w.Asm()" + on("d", "clear", "", 0) + on("d", "beginFill", "", 0)});
    ASSERT_NE(d->get_canvas(), drawing);
    EXPECT_EQ(d->get_canvas()->get_fill_styles()[0].m_color, rgba(0, 0, 0, 255));
}

} // namespace
