// The MovieClip methods as scripts call them on a movie root's clips, on
// byte code from the SWF writer. Expected values are worked by hand from the
// rules each case states (depths 16384 apart, pixels x 20 inside).
#include "root_test_support.h"

#include "flash/base/rt_file.h"
#include "flash/player/flint_sprite.h"
#include "flash/shape/flint_canvas.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

// Fixture on a small four-frame movie. Tests hand run() fragments of Python; they are assembled
// into byte code and executed with the root clip as target, and whatever each program leaves on
// its stack comes back as text. The root clip lives for the whole test, so variables and child
// clips made by one program are there for the next, and the order of programs and of run() calls
// matters.
class clip_methods_test : public root_test
{
protected:
    void SetUp() override
    {
        // An override of SetUp replaces the base one, so gtest would not run the base set-up
        // without this call.
        root_test::SetUp();
        // At 8 frames a second one frame lasts 0.125 s, the step the loader test advances by. The
        // frame gotos rely on frame 4 being the last one, so a change of frame_count changes their
        // expected values. The size in pixels is 480 x 320.
        m_root = make_root("frame_count=4, frame_rate=8.0, frame_size=(0, 9600, 0, 6400)",
                           "m.add(w.show_frame(), w.show_frame(), w.show_frame(), w.show_frame())");
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to use a
        // null m_root.
        ASSERT_TRUE(m_root);
        m_root->advance(0.0f);
    }

    // Runs each program on the root clip; each stack as "kind:text" values.
    std::vector<std::string> run(const std::vector<std::string>& programs)
    {
        // Builds one Python list literal with a program per element. Python accepts the comma left
        // after the last element, so the loop needs no special case for it.
        std::string list = "[";
        for (const std::string& p : programs)
            list += p + ",\n";
        list += "]";
        std::vector<std::string> result;
        for (const action_buffer& code : assemble(list))
        {
            // Each program gets its own environment and so starts with an empty stack. The target
            // is the same root clip each time, which is how a variable such as 'ld' set by one
            // program can be read by a later one.
            as_environment env(player());
            env.set_target(m_root->get_root_movie());
            code.execute(&env);
            std::string text;
            // Index 0 is the bottom of the stack, so the text lists values in the order they were
            // pushed. Programs pop the results they don't check; a forgotten pop shows up as an
            // extra entry, and an empty stack gives an empty string.
            for (int s = 0; s < env.get_stack_size(); ++s)
                text += (text.empty() ? "" : ", ") + describe(env.bottom(s));
            result.push_back(text);
        }
        return result;
    }
    // Typed access to the clip run() targets, for checks on state that scripts can't read, such as
    // the play state, canvas and display list.
    sprite_instance* root_clip() { return cast_to<sprite_instance>(m_root->get_root_movie()); }

    // Null until SetUp has run. The fixture does not delete it.
    root* m_root = nullptr;
};

// Python: target.method(args) with the args pushed last first (a python
// literal list) and the count.
std::string on(const std::string& target, const std::string& method, const std::string& args, int count)
{
    // The caller must keep count in step with args, since nothing here counts the literals.
    // on("this", "createEmptyMovieClip", "5, 'a'", 2) yields .push(5, 'a', 2) and so calls
    // createEmptyMovieClip('a', 5). With empty args the comma is left out and just the count, 0,
    // is pushed. The call's result stays on the stack.
    return ".push(" + args + (args.empty() ? "" : ", ") + std::to_string(count) + ").push('" + target +
           "').op('get_var').push('" + method + "').op('call_method')";
}

// Compares whole messages, not parts of them. The "E:" prefix is added here, so callers leave it
// out, but they must include the trailing newline.
bool logged(const log_capture& capture, const std::string& line)
{
    for (const std::string& m : capture.messages())
        if (m == "E:" + line)
            return true;
    return false;
}

// Depths here are the ones scripts see. Two kinds of evidence are used: values left on the stack
// for calls that work, and log messages for calls that are refused and whose results are popped.
TEST_F(clip_methods_test, depths_children_and_swaps)
{
    // Has to exist before run(), as the messages checked at the end are those sent while the
    // programs execute.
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
    // The lines below index got directly, so a wrong size must end the test here.
    ASSERT_EQ(got.size(), 4u);
    // On a clip with no children the next depth is 0. With a at depth 5 it is 6, one above the
    // highest in use. Depth 5 gives back the very clip a, by strict equality, and the empty depth
    // 7 gives null.
    EXPECT_EQ(got[0], "number:0, number:5, number:6, boolean:true, string:null");
    // a starts at 5 and b at 3. Swapping a to its own depth changes nothing, and swapping to the
    // free depth 9 moves it there. Swapping with the clip b then exchanges 9 and 3, so a reads 3
    // and b reads 9.
    EXPECT_EQ(got[1], "number:9, number:3, number:9");
    // Each result in this program is popped. The four refused swaps are a string naming no clip,
    // no argument, a swap on the root, and a clip inside q, whose parent differs from a's. They
    // show in the log checks below.
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "string:null, string:movieclip");
    EXPECT_TRUE(logged(capture, "swapDepths has received invalid arg\n"));
    EXPECT_TRUE(logged(capture, "swapDepths needs one arg\n"));
    EXPECT_TRUE(logged(capture, "can't do _root.swapDepths\n"));
    EXPECT_TRUE(logged(capture, "MovieClips should have the same parent\n"));
    // Guards the other direction: each createEmptyMovieClip call above passes two arguments, so
    // the complaint about their number must be absent.
    EXPECT_TRUE(logged(capture, "createEmptyMovieClip needs 2 args\n") == false);
}

TEST_F(clip_methods_test, frame_gotos)
{
    log_capture capture;
    // Leaves this._currentframe on the stack. Frames count from 1 here, so the four-frame movie
    // reads 1 to 4.
    const std::string frame = ".push('this').op('get_var').push('_currentframe').op('get_member')";
    // The programs share one clip and its current frame. Those that check a frame first go to a
    // known one with gotoAndStop, so they don't depend on where the program before them ended.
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
    // The second goto passes the string '2', which is taken as the frame number 2.
    EXPECT_EQ(got[0], "number:3, number:2");
    // The clip stays on the frame reached by gotoAndStop(2), as neither undefined nor NaN moves
    // it.
    EXPECT_EQ(got[1], "number:2");
    // The ends don't wrap: nextFrame on 4 stays at 4 and prevFrame on 1 stays at 1. The last
    // nextFrame goes from 1 to 2, and frame 2 is where the gotoAndPlay check below needs the clip
    // to stand.
    EXPECT_EQ(got[2], "number:4, number:1, number:2");
    EXPECT_TRUE(logged(capture, "error: sprite_goto_and_stop needs one arg\n"));
    EXPECT_TRUE(logged(capture, "error: sprite_goto_and_play needs one arg\n"));
    // Just the two calls without arguments may log. The exact count is what proves that the
    // undefined and NaN gotos are silent.
    EXPECT_EQ(capture.messages().size(), 2u);

    // gotoAndPlay of the current frame's number leaves the clip stopped.
    sprite_instance* clip = root_clip();
    // Set to PLAY by hand so that the STOP seen below can come from gotoAndPlay alone. The earlier
    // gotos stop the clip, and without this line the check could pass with gotoAndPlay doing
    // nothing.
    clip->set_play_state(character::PLAY);
    run({"w.Asm()" + on("this", "gotoAndPlay", "2", 1)});
    EXPECT_EQ(clip->get_play_state(), character::STOP);
}

TEST_F(clip_methods_test, drawing_styles_points_and_bounds)
{
    log_capture capture;
    // Arguments read last first: "50, 16711680" is beginFill(0xFF0000, 50), "65280, 300" is
    // lineStyle(300, 0x00FF00) and "20, 10" is lineTo(10, 20). The path runs (0, 0), (10, 0), (10,
    // 20), (0, 20), and no call draws the left edge before endFill. localToGlobal and
    // globalToLocal change p in place, so their results are popped and p's members are read
    // instead.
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
    // For d at (100, 50), the local point (1, 2) becomes (101, 52) globally, and globalToLocal
    // takes it back to (1, 2).
    ASSERT_EQ(got.size(), 2u);
    // The rectangle spans (0, 0) to (10, 20) pixels in d's own coordinates.
    EXPECT_EQ(got[0], "number:101, number:52, number:1, number:2, number:0, number:0, number:10, number:20");
    // Bad calls still answer: hitTest gives false both without arguments and for an unknown
    // target, and createTextField with five arguments gives null.
    EXPECT_EQ(got[1], "boolean:false, boolean:false, null:null");
    EXPECT_TRUE(logged(capture, "createTextField: the number of arguments must be 6\n"));
    EXPECT_TRUE(logged(capture, "hitTest() wrong parameters\n"));
    EXPECT_TRUE(logged(capture, "hitTest: can't find target\n"));

    // The display list holds script depths shifted by 16384, so a clip created at depth 1 is found
    // at 16385.
    sprite_instance* d = cast_to<sprite_instance>(root_clip()->get_display_list()->get_character_at_depth(16385));
    ASSERT_TRUE(d);
    canvas* drawing = d->get_canvas();
    ASSERT_TRUE(drawing);
    ASSERT_GE(drawing->get_fill_styles().size(), 1);
    // Takes the last style in the list, the one added by the latest beginFill, so the check does
    // not depend on styles that may stand before it.
    const rgba fill = drawing->get_fill_styles()[drawing->get_fill_styles().size() - 1].m_color;
    // 50 percent of 255 is 127.5, which is cut to 127 and not rounded up.
    EXPECT_EQ(fill, rgba(255, 0, 0, 127));
    ASSERT_GE(drawing->get_line_styles().size(), 1);
    const line_style& line = drawing->get_line_styles()[drawing->get_line_styles().size() - 1];
    // A width of 300 is held to 255 pixels, and 255 x 20 = 5100 twips. Unlimited it would be 6000.
    EXPECT_EQ(line.m_width, 5100);
    // lineStyle was given no alpha, which means fully opaque.
    EXPECT_EQ(line.m_color, rgba(0, 255, 0, 255));

    // clear drops the canvas; the next drawing call makes a new one.
    run({"w.Asm()" + on("d", "clear", "", 0) + on("d", "beginFill", "", 0)});
    ASSERT_NE(d->get_canvas(), drawing);
    // beginFill without arguments fills with opaque black. Looking at index 0 also shows that the
    // red style of the earlier drawing is not carried over.
    EXPECT_EQ(d->get_canvas()->get_fill_styles()[0].m_color, rgba(0, 0, 0, 255));
}

// Key events enter through notify_key_event, and scripts then read them through the Key object.
// Each read depends on the events sent before it, so the order of the steps is part of the test.
TEST_F(clip_methods_test, key_state_listeners_and_focus)
{
    log_capture capture;
    const std::string key = ".push('Key').op('get_var')";
    // The code goes in as raw Python text, which lets the same helper pass whole, fractional and
    // negative numbers.
    const auto is_down = [&](const std::string& code) {
        return ".push(" + code + ", 1)" + key + ".push('isDown').op('call_method')";
    };
    // A listener (added twice) logs "d" on each press and "u" on each release.
    run({"w.Asm().push('log', '').op('set_var').push('k', 0).op('decl_obj', 'set_var')"
         ".push('k').op('get_var').push('onKeyDown').function('', [], w.Asm().push('log', 'log').op('get_var')"
         ".push('d').op('str_cat', 'set_var')).op('set_member')"
         ".push('k').op('get_var').push('onKeyUp').function('', [], w.Asm().push('log', 'log').op('get_var')"
         ".push('u').op('str_cat', 'set_var')).op('set_member')"
         ".push('k').op('get_var').push(1)" + key + ".push('addListener').op('call_method', 'pop')"
         ".push('k').op('get_var').push(1)" + key + ".push('addListener').op('call_method', 'pop')"
         ".push(5, 1)" + key + ".push('addListener').op('call_method', 'pop')"});
    // Must run before the first key event, since it checks that getAscii is undefined while no key
    // has been pressed.
    const auto before = run({"w.Asm().push(0)" + key + ".push('getAscii').op('call_method')"});
    m_root->notify_key_event(player(), 37, true);
    // 37.9 counts as key 37, so the fraction is dropped.
    const auto held = run({"w.Asm()" + is_down("37") + is_down("37.9")});
    m_root->notify_key_event(player(), 37, false);
    // Codes 300 and -1 lie outside the range of keys. They must neither reach the listener nor
    // replace 37 as the last key, which the next program checks.
    m_root->notify_key_event(player(), 300, true);
    m_root->notify_key_event(player(), -1, true);
    const auto after = run({"w.Asm()" + is_down("37") + ".push(0)" + key + ".push('getCode').op('call_method')" +
                            is_down("223") + is_down("-5") + ".push('log').op('get_var')"});
    m_root->notify_key_event(player(), 65, true);
    const auto ascii = run({"w.Asm().push(0)" + key + ".push('getAscii').op('call_method')" + key +
                            ".push('LEFT', 1).op('set_member')" + key + ".push('LEFT').op('get_member')" +
                            key + ".push('PGDN').op('get_member')"});
    EXPECT_EQ(before[0], "undefined:undefined");
    EXPECT_EQ(held[0], "boolean:true, boolean:true");
    // Key 37 is up again, yet getCode still answers 37, the last key pressed. The log holds one d
    // and one u: the listener added twice is called once per event, and the two presses out of
    // range add nothing. isDown of -5 is plain false.
    EXPECT_EQ(after[0], "boolean:false, number:37, boolean:false, boolean:false, string:du");
    // Code 65 reads as the letter A. Key's constants are ordinary members that a script can
    // overwrite, so LEFT reads back 1 while the untouched PGDN is still 33.
    EXPECT_EQ(ascii[0], "string:A, number:1, number:33");
    // Comes from addListener(5), as a number is not an object that could listen.
    EXPECT_TRUE(logged(capture, "key_add_listener passed a NULL object; ignored\n"));

    // setFocus: a clip gets onSetFocus and the call answers true; a path
    // that names nothing answers false.
    const auto focus = run({"w.Asm()" + on("this", "createEmptyMovieClip", "1, 'f'", 2) + ".op('pop')"
                            ".push('f').op('get_var').push('onSetFocus').function('', [], w.Asm()"
                            ".push('log', 'focus').op('set_var')).op('set_member')"
                            ".push('f').op('get_var').push(1, 'Selection').op('get_var').push('setFocus')"
                            ".op('call_method').push('nowhere', 1, 'Selection').op('get_var').push('setFocus')"
                            ".op('call_method').push('log').op('get_var')"});
    // The handler assigns log and does not append, so the key letters gathered earlier are gone
    // and the text is exactly "focus".
    EXPECT_EQ(focus[0], "boolean:true, boolean:false, string:focus");
}

TEST_F(clip_methods_test, text_fields_made_by_script_take_text_formats)
{
    // The second program uses the field tf that the first one made, so the two must stay in this
    // order and in one run.
    const auto got = run({
        // createTextField("tf", 3, 10, 20, 100, 30), then a TextFormat of
        // font and size only: the text becomes 400 twips high.
        "w.Asm()" + on("this", "createTextField", "30, 100, 20, 10, 3, 'tf'", 6) + ".op('type_of')" +
            ".push('tf').op('get_var').push('_x').op('get_member')" +
            ".push('f').push(20, 'Arial', 2, 'TextFormat').op('swfnew', 'set_var')" +
            ".push('f').op('get_var').push(1, 'tf').op('get_var').push('setTextFormat').op('call_method', 'pop')" +
            ".push('g')" + on("tf", "getTextFormat", "", 0) + ".op('set_var')" +
            ".push('g').op('get_var').push('size').op('get_member')" +
            ".push('g').op('get_var').push('underline').op('get_member', 'type_of')",
        // getTextFormat's arguments are constructor parameters; the field's
        // own values then replace those of the same name.
        "w.Asm()" + on("tf", "getTextFormat", "True, False, False, 0, 99, 'X'", 6) +
            ".op('dup').push('underline').op('get_member').op('swap').push('size').op('get_member')",
        "w.Asm().push(0, 'TextField').op('swfnew', 'type_of')",
    });
    ASSERT_EQ(got.size(), 3u);
    // The call reads createTextField('tf', 3, 10, 20, 100, 30), hence _x is 10. The format sets
    // font and size alone, so size reads back 20 and underline stays undefined.
    EXPECT_EQ(got[0], "string:object, number:10, number:20, string:undefined");
    // The call is getTextFormat('X', 99, 0, False, False, True). The field has a size of its own,
    // so 20 replaces 99; it has no underline value, so the True passed in survives.
    EXPECT_EQ(got[1], "boolean:true, number:20");
    EXPECT_EQ(got[2], "string:object");
    // The field was created at depth 3, and 16384 + 3 = 16387.
    character* field = root_clip()->get_display_list()->get_character_at_depth(16387);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->is(AS_EDIT_TEXT));
}

TEST_F(clip_methods_test, hit_tests_and_duplicates_with_init_objects)
{
    // d and f each hold a filled rectangle of 10 x 20 pixels; d lies at
    // (100, 50), f at (105, 60), then at (300, 60).
    const auto drawn = [](const std::string& name, int depth, int x, int y) {
        // Builds the calls that create, fill and place one clip. The outline is drawn in the
        // clip's own coordinates and the clip is moved afterwards, so d covers (100, 50) to (110,
        // 70) and f covers (105, 60) to (115, 80).
        return on("this", "createEmptyMovieClip", std::to_string(depth) + ", '" + name + "'", 2) + ".op('pop')" +
               on(name, "beginFill", "255", 1) + ".op('pop')" + on(name, "moveTo", "0, 0", 2) + ".op('pop')" +
               on(name, "lineTo", "0, 10", 2) + ".op('pop')" + on(name, "lineTo", "20, 10", 2) + ".op('pop')" +
               on(name, "lineTo", "20, 0", 2) + ".op('pop')" + on(name, "endFill", "", 0) + ".op('pop')" +
               ".push('" + name + "').op('get_var').push('_x', " + std::to_string(x) + ").op('set_member')" +
               ".push('" + name + "').op('get_var').push('_y', " + std::to_string(y) + ").op('set_member')";
    };
    // hitTest arguments read last first, so "60, 105" is the point (105, 60). The init object is
    // pushed before 2 and 'e', which makes it the third argument of duplicateMovieClip('e', 2,
    // object). Depth 2 is also the one f was created at, so the copy is made after the last test
    // that needs f.
    const auto got = run({
        "w.Asm()" + drawn("d", 1, 100, 50) + drawn("f", 2, 105, 60) + on("d", "hitTest", "60, 105", 2) +
            on("d", "hitTest", "60, 120", 2) + on("d", "hitTest", "1, True, 60, 105", 4) +
            on("d", "hitTest", "5, 'x'", 2) + on("d", "hitTest", "'f'", 1) +
            ".push('f').op('get_var').push('_x', 300).op('set_member')" + on("d", "hitTest", "'f'", 1) +
            // A copy with an init object: _x is a property, n a member.
            ".push('n', 7, '_x', 200, 2).op('decl_obj').push(2, 'e', 3)"
            ".push('d').op('get_var').push('duplicateMovieClip').op('call_method', 'pop')" +
            ".push('e').op('get_var').push('_x').op('get_member').push('e').op('get_var').push('n').op('get_member')",
    });
    ASSERT_EQ(got.size(), 1u);
    // (105, 60) lies inside; (120, 60) does not; four arguments ignore the
    // shape flag; ("x", 5) tests the point (0, 100 twips), outside; f first
    // overlaps d, then not.
    EXPECT_EQ(got[0], "boolean:true, boolean:false, boolean:true, boolean:false, boolean:true, boolean:false, "
                      "number:200, number:7");
}

TEST_F(clip_methods_test, movie_clip_loaders_report_and_replace_in_order)
{
    // Writes a one-frame movie to load. No file is made for missing.swf, which is what drives the
    // error event.
    make("m = w.Movie(frame_count=1)\nm.add(w.show_frame())\nm.write('other.swf')\n");
    // The opener is registered globally, not on this player, so it is taken out again at the end
    // of the test.
    register_file_opener_callback([](const char* path) { return new rt_file(path, "rb"); });
    // The scripts name the file as plain 'other.swf', so the player needs the directory it was
    // written to.
    player()->set_workdir(path("").string().c_str());
    log_capture capture;
    // A listener writes each event's name and its arguments' kinds.
    const std::string handler = [] {
        std::string h;
        // Gives the listener one function per event that appends its short name and the types of
        // both arguments. substr(6) drops "onLoad", so onLoadStart with a clip and nothing else
        // would add "Start:movieclip/undefined ".
        for (const char* e : {"onLoadStart", "onLoadError", "onLoadInit", "onLoadProgress", "onLoadComplete"})
            h += ".push('l').op('get_var').push('" + std::string(e) +
                 "').function('', ['a', 'b'], w.Asm().push('log', 'log').op('get_var').push('" + std::string(e).substr(6) +
                 ":').op('str_cat').push('a').op('get_var', 'type_of', 'str_cat').push('/').op('str_cat')"
                 ".push('b').op('get_var', 'type_of', 'str_cat').push(' ').op('str_cat', 'set_var')).op('set_member')";
        return h;
    }();
    const auto got = run({
        "w.Asm().push('log', '').op('set_var').push('l', 0).op('decl_obj', 'set_var')" + handler +
            on("this", "createEmptyMovieClip", "1, 't1'", 2) + ".op('pop')" +
            on("this", "createEmptyMovieClip", "2, 't2'", 2) + ".op('pop')" +
            ".push('ld', 0, 'MovieClipLoader').op('swfnew', 'set_var')" +
            // One or three arguments: false, nothing sent.
            on("ld", "loadClip", "'t1'", 1) + on("ld", "loadClip", "1, 't1', 'other.swf'", 3) +
            // Loads begun before any listener: true, nothing heard yet.
            on("ld", "loadClip", "'t1', 'other.swf'", 2) + on("ld", "loadClip", "'t2', 'other.swf'", 2) +
            ".push('l').op('get_var').push(1, 'ld').op('get_var').push('addListener').op('call_method')" +
            on("ld", "loadClip", "'t1', 'missing.swf'", 2) + ".push('log').op('get_var')",
        "w.Asm()" + on("ld", "getProgress", "'t1'", 1) + ".op('type_of')" + on("ld", "unloadClip", "'nothing'", 1),
    });
    ASSERT_EQ(got.size(), 2u);
    // In order: two wrong argument counts, two accepted loads, addListener, then the missing file,
    // which fails at once. The log holds that one error. The accepted loads were begun before the
    // listener was added, so no Start appears for them.
    EXPECT_EQ(got[0], "boolean:false, boolean:false, boolean:true, boolean:true, boolean:true, boolean:false, "
                      "string:Error:undefined/string ");
    // A clip whose load is still waiting has null as its progress. unloadClip answers true even
    // for a name that matches no clip.
    EXPECT_EQ(got[1], "string:null, boolean:true");
    // Empties the log so that the next check sees just the events sent by the advance below.
    root_clip()->set_member("log", as_value(""));
    m_root->advance(0.125f);
    // Both loads finish on this advance in call order: init, progress,
    // complete each, with the clip as it stood before (null).
    EXPECT_EQ(log_of(root_clip()), "Init:null/undefined Progress:null/number Complete:null/number "
                                   "Init:null/undefined Progress:null/number Complete:null/number ");
    const auto after = run({"w.Asm().push('t1').op('get_var')" + on("t1", "getBytesTotal", "", 0).substr(0) });
    // Done before the next ASSERT, which would leave the test on failure with the opener still
    // registered.
    register_file_opener_callback(nullptr);
    ASSERT_EQ(after.size(), 1u);
    // t1 now shows other.swf: a whole movie, so it knows its byte count.
    EXPECT_NE(after[0].find("number:"), std::string::npos) << after[0];
    // A whole byte count above zero can't begin with the digit 0, so this excludes a count of
    // zero.
    EXPECT_EQ(after[0].find("number:0"), std::string::npos) << after[0];
}

} // namespace
