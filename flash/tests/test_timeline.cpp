// The movie-clip timeline: looping, seeking, the goto round cap, idle clips
// and frame numbering, on movies from the writer.
#include "display_test_support.h"

#include "flash/script/flint_function.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

using timeline_test = display_test;

// Six frames; frame f places a shape named sF at depth f + 1 and logs f.
const char* const k_six_frames = "m.frame_count = 6\n"
                                 "m.add(w.define_shape(1))\n"
                                 "for f in range(6):\n"
                                 "    m.add(w.place_object2(f + 1, 1, name='s%d' % f), log(str(f)), w.show_frame())\n";

// Frame 0 is entered again on the fourth advance: its place tag finds keep already there and
// leaves it alone, while later, which frame 0 does not place, is removed. The log shows the four
// frames played, 0 1 2 and then 0 again.
TEST_F(timeline_test, a_loop_keeps_the_children_frame_zero_places_and_unloads_the_others)
{
    sprite_instance* root = play("m.frame_count = 3\n"
                                 "m.add(w.define_shape(1), w.place_object2(1, 1, name='keep'), log('0'),"
                                 " w.show_frame())\n"
                                 "m.add(w.place_object2(2, 1, name='later'), log('1'), w.show_frame())\n"
                                 "m.add(log('2'), w.show_frame())\n");
    // The pointer is kept to compare identities after the loop: a new child with the same name and
    // depth would pass the children check but not this one.
    character* keep = root->get_display_list()->get_character_at_depth(1);
    root->advance(0.1f); // first advance: frame 0's actions, no step
    root->advance(0.1f);
    EXPECT_EQ(children(root), "keep@1 later@2");
    root->advance(0.1f);
    // Dropping the events so far leaves only those of the wrap to frame 0 for the check below.
    take_events();
    root->advance(0.1f);
    EXPECT_EQ(root->get_current_frame(), 0);
    EXPECT_EQ(children(root), "keep@1");
    EXPECT_EQ(root->get_display_list()->get_character_at_depth(1), keep);
    EXPECT_EQ(take_events(), "onKillFocus:later@2 onUnload:later@2");
    EXPECT_EQ(log_of(root), "0120");
}

// The seek returns false, yet it still sets the play state to STOP, so the third advance neither
// steps nor logs. Valid frames here are 0 to 5, which makes 6 and -1 the nearest refused values on
// each side.
TEST_F(timeline_test, goto_to_the_current_frame_stops_and_runs_nothing)
{
    sprite_instance* root = play(k_six_frames);
    root->advance(0.1f);
    root->advance(0.1f);
    ASSERT_EQ(root->get_current_frame(), 1);
    EXPECT_FALSE(root->goto_frame(1));
    EXPECT_EQ(root->get_play_state(), character::STOP);
    root->advance(0.1f);
    EXPECT_EQ(log_of(root), "01");
    EXPECT_EQ(root->get_current_frame(), 1);
    EXPECT_FALSE(root->goto_frame(6));
    EXPECT_FALSE(root->goto_frame(-1));
}

// Seeking from frame 5 to 2 takes back frames 5, 4 and 3 in that order, which the event list shows
// as s5, s4, s3. The child of the target frame itself stays.
TEST_F(timeline_test, a_backward_seek_undoes_the_later_frames_newest_first_then_runs_the_target)
{
    sprite_instance* root = play(k_six_frames);
    for (int k = 0; k < 6; ++k)
        root->advance(0.1f);
    ASSERT_EQ(root->get_current_frame(), 5);
    EXPECT_EQ(log_of(root), "012345");
    take_events();

    EXPECT_TRUE(root->goto_frame(2));
    EXPECT_EQ(children(root), "s0@1 s1@2 s2@3");
    EXPECT_EQ(take_events(), "onKillFocus:s5@6 onUnload:s5@6 onKillFocus:s4@5 onUnload:s4@5 "
                             "onKillFocus:s3@4 onUnload:s3@4");
    EXPECT_EQ(log_of(root), "012345"); // the target's actions wait for the advance
    // The first advance runs the action of frame 2. The second must add nothing, because the seek
    // left the clip stopped there.
    root->advance(0.1f);
    root->advance(0.1f);
    EXPECT_EQ(log_of(root), "0123452");
    EXPECT_EQ(root->get_current_frame(), 2);

    // Forwards, the frames passed over place their children but run no actions.
    EXPECT_TRUE(root->goto_frame(4));
    // This seek comes before any advance, so the waiting actions of frame 4 are replaced by those
    // of frame 5 and the log gains a single 5.
    EXPECT_TRUE(root->goto_frame(5));
    root->advance(0.1f);
    EXPECT_EQ(children(root), "s0@1 s1@2 s2@3 s3@4 s4@5 s5@6");
    EXPECT_EQ(log_of(root), "01234525");
}

// Depth 40000 does not fit a signed 16-bit number, where it would turn into 40000 - 65536 =
// -25536. The seek has to bring the removed child back at the depth it was placed at, unchanged.
TEST_F(timeline_test, a_backward_seek_restores_a_removed_child_at_a_depth_above_32767)
{
    sprite_instance* root = play("m.frame_count = 2\n"
                                 "m.add(w.define_shape(1), w.place_object2(40000, 1, name='deep'), w.show_frame())\n"
                                 "m.add(w.remove_object2(40000), w.show_frame())\n");
    root->advance(0.1f);
    root->advance(0.1f);
    ASSERT_EQ(root->get_current_frame(), 1);
    EXPECT_EQ(children(root), "");
    EXPECT_TRUE(root->goto_frame(0));
    EXPECT_EQ(children(root), "deep@40000");
}

TEST_F(timeline_test, init_actions_are_collected_once_per_frame_and_run_on_request)
{
    sprite_instance* root = play("m.frame_count = 2\n"
                                 "m.add(w.define_sprite(2, 1, [w.show_frame()]),\n"
                                 "  w.do_init_action(2, w.Asm().push('log', 'log').op('get_var').push('I')"
                                 ".op('str_cat', 'set_var').bytes() + b'\\x00'),\n"
                                 "  log('0'), w.show_frame(), log('1'), w.show_frame())\n");
    root->do_init_actions();
    EXPECT_EQ(log_of(root), "I");
    for (int k = 0; k < 3; ++k) // plays frame 0 again after the loop
        root->advance(0.1f);
    root->do_init_actions();
    EXPECT_EQ(log_of(root), "I010");
}

TEST_F(timeline_test, the_streamed_sound_restarts_when_its_first_frame_plays)
{
    recording_sound_handler sound;
    // The handler has to be in place before the movie is played, since its sample is already
    // expected when play returns.
    sound_handler_scope scope(&sound);
    sprite_instance* root = play("m.frame_count = 3\n"
                                 "m.add(w.sound_stream_head(3, 3, True, 100), w.show_frame())\n"
                                 "m.add(w.sound_stream_block(b'abc'), w.show_frame(), w.show_frame())\n");
    ASSERT_EQ(sound.samples.size(), 1u);
    // The first sound block lies in frame 1, so of frames 0, 1 and 2 only the second advance makes
    // calls. The stop comes before the play, so a restart does not overlap a sound still running.
    for (int k = 0; k < 3; ++k)
        root->advance(0.1f);
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"stop 1", "play 1 0"}));
    // A seek passing over the start frame does not start it; landing on it does.
    sound.calls.clear();
    // From frame 2 back to 0 and forward to 2 again, the playhead crosses frame 1 in both
    // directions without landing on it.
    EXPECT_TRUE(root->goto_frame(0));
    EXPECT_TRUE(root->goto_frame(2));
    EXPECT_EQ(sound.calls, std::vector<std::string>{});
    EXPECT_TRUE(root->goto_frame(1));
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"stop 1", "play 1 0"}));
}

// These are globals because jump is registered as a plain function pointer and cannot capture
// anything. The test sets both before the first advance, and jump uses s_jumping without a null
// check.
int s_jumps = 0;
sprite_instance* s_jumping = nullptr;

// Seeks to the other frame and plays on: a script that seeks in every round.
void jump(const fn_call&)
{
    ++s_jumps;
    // With two frames, 1 - current is the other one: 0 gives 1 and 1 gives 0. The target is
    // therefore never the current frame, which goto_frame would refuse.
    s_jumping->goto_frame(1 - s_jumping->get_current_frame());
    // A seek leaves the clip stopped. Without this line the step to the next frame that the test
    // counts at the end would not happen.
    s_jumping->set_play_state(character::PLAY);
}

TEST_F(timeline_test, goto_rounds_stop_after_twelve_with_a_message)
{
    sprite_instance* root = play("m.frame_count = 2\n"
                                 "m.add(call('jump'), w.show_frame(), call('jump'), w.show_frame())\n");
    as_value native;
    native.set_as_c_function(jump);
    // The script calls jump by name, so the member must exist before the first advance runs the
    // actions of frame 0.
    root->set_member("jump", native);
    s_jumping = root;
    s_jumps = 0;
    // This advance only runs the action of frame 0. The seek it asks for is left to the next
    // advance, hence exactly one jump so far.
    root->advance(0.1f);
    ASSERT_EQ(s_jumps, 1);
    // The capture starts after the first advance, so the message count covers only the advance
    // that runs into the cap.
    log_capture log;
    root->advance(0.1f);
    // Twelve rounds, then the step to the next frame runs that frame's action.
    EXPECT_EQ(s_jumps, 1 + 12 + 1);
    EXPECT_EQ(count_messages(log, "stop recursive loop gotoAndPlay/gotoAndStop (more than 10)"), 1);
    // The global must not keep pointing at a clip that ends with this test.
    s_jumping = nullptr;
}

TEST_F(timeline_test, idle_clips_are_skipped_until_something_needs_them)
{
    sprite_instance* root = play("m.frame_count = 2\n"
                                 "m.add(w.define_shape(1),\n"
                                 "  w.define_sprite(2, 1, [w.place_object2(1, 1, name='g'), w.show_frame()]),\n"
                                 "  w.place_object2(1, 2, name='still'), w.show_frame(), w.show_frame())\n");
    character* still = root->get_display_list()->get_character_at_depth(1);
    // Events from loading and placing are dropped, so the next check starts from the first
    // advance.
    take_events();
    for (int k = 0; k < 4; ++k)
        root->advance(0.1f);
    // A one-frame clip: advanced once (loaded), then skipped though playing.
    EXPECT_EQ(take_events(), "advance:still onLoad:still@1");
    EXPECT_FALSE(still->get_need_advance());

    // Setting the handler member is what wakes the skipped clip. A plain number is enough for
    // that, and from then on each advance reaches the clip again.
    still->set_member("onEnterFrame", as_value(1));
    root->advance(0.1f);
    root->advance(0.1f);
    EXPECT_EQ(take_events(), "advance:still onEnterFrame:still@1 advance:still onEnterFrame:still@1");
}

TEST_F(timeline_test, frames_are_numbered_from_one_in_text_and_labels_name_frames)
{
    sprite_instance* root = play("m.frame_count = 5\n"
                                 "for f in range(5):\n"
                                 "    if f == 3: m.add(w.frame_label('lbl'))\n"
                                 "    m.add(log(str(f)), w.show_frame())\n");
    root->advance(0.1f);
    // Text that reads as a number counts from 1 when seeking, so "3" is index 2. The label lies on
    // index 3, and "9" is past the five frames.
    EXPECT_TRUE(root->goto_frame("3"));
    EXPECT_EQ(root->get_current_frame(), 2);
    EXPECT_TRUE(root->goto_frame("lbl"));
    EXPECT_EQ(root->get_current_frame(), 3);
    EXPECT_FALSE(root->goto_frame("9"));
    EXPECT_FALSE(root->goto_frame("nolabel"));
    // Emptying the log leaves only what the next advance runs. The two refused seeks must not
    // displace the waiting target, so that is the label's frame, 3.
    root->set_member("log", as_value(""));
    root->advance(0.1f); // the last seek's target actions only
    EXPECT_EQ(log_of(root), "3");

    struct
    {
        as_value frame;
        const char* log;
    } const cases[] = {
        {as_value(3), "2"},      // a number counts from 1
        {as_value("3"), "3"},    // text without such a label is a 0-based index
        {as_value("lbl"), "3"},  // a label
        {as_value("zz"), ""},    // unknown: logged, nothing runs
        {as_value(99), ""},
    };
    for (const auto& c : cases)
    {
        log_capture log;
        root->set_member("log", as_value(""));
        // No advance follows before the log is checked, so the call has to run the frame's actions
        // at once.
        root->call_frame_actions(c.frame);
        EXPECT_EQ(log_of(root), c.log) << c.frame.to_number();
        // An empty expected log marks the unknown frames, which must report exactly one message;
        // the found ones must report none.
        EXPECT_EQ(count_messages(log, "unknown frame"), c.log[0] ? 0 : 1);
    }
}

TEST_F(timeline_test, clip_event_handlers_of_a_place_tag_run_on_their_events)
{
    // Bit 0 is the load event, bit 2 unload, bit 18 construct; each handler
    // sets a variable of the clip.
    sprite_instance* root = play(
        "def seen(t):\n"
        "    return w.Asm().push('seen' + t, 1).op('set_var').bytes() + b'\\x00'\n"
        "m.add(w.define_sprite(2, 1, [w.show_frame()]),\n"
        "  w.place_object2(1, 2, name='c', events=[(1, seen('L'), None), (4, seen('U'), None),\n"
        "                                          (1 << 18, seen('C'), None)]),\n"
        "  w.show_frame())\n");
    character* clip = root->get_display_list()->get_character_at_depth(1);
    ASSERT_NE(clip, nullptr);
    // This extra reference keeps the clip alive after it leaves the display list, so its variables
    // can still be read below.
    smart_ptr<character> hold(clip);
    // Name + 4 skips the word seen, so seenC gives C. The names are tried in a fixed order: the
    // result tells which handlers have run, not in which order.
    auto seen = [&] {
        std::string out;
        for (const char* name : {"seenC", "seenL", "seenU"})
            out += clip->has_own_member(name) ? name + 4 : "";
        return out;
    };
    // The construct handler runs while the clip is being placed, before any advance; load follows
    // with the first advance and unload with the removal.
    EXPECT_EQ(seen(), "C");
    root->advance(0.1f);
    EXPECT_EQ(seen(), "CL");
    root->get_display_list()->remove_display_object(1, -1);
    EXPECT_EQ(seen(), "CLU");
}

// The chain is top (2), then b (3), whose own place tag asks for 2 again. That third step is
// refused, so b exists but stays empty, and one message is logged.
TEST_F(timeline_test, a_sprite_that_places_itself_is_refused_instead_of_nesting_without_end)
{
    log_capture log;
    // 2 places 3, which places 2 again.
    sprite_instance* root = play("m.add(w.define_sprite(2, 1, [w.place_object2(1, 3, name='b'), w.show_frame()]),\n"
                                 "  w.define_sprite(3, 1, [w.place_object2(1, 2, name='a'), w.show_frame()]),\n"
                                 "  w.place_object2(1, 2, name='top'), w.show_frame())\n");
    character* top = root->get_display_list()->get_character_at_depth(1);
    ASSERT_NE(top, nullptr);
    character* b = top->get_display_list()->get_character_at_depth(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(children(b), "");
    EXPECT_EQ(count_messages(log, "cid = 2 would contain itself"), 1);
    // Advancing and drawing check that the tree cut short at b can still be walked.
    root->advance(0.1f);
    root->display();
}

TEST_F(timeline_test, a_long_chain_of_nested_sprites_is_cut_at_a_fixed_depth)
{
    log_capture log;
    // Sprite k places sprite k + 1, for 2000 levels.
    sprite_instance* root = play("n = 2000\n"
                                 "for k in range(n + 1, 1, -1):\n"
                                 "    inner = [w.place_object2(1, k + 1)] if k <= n else []\n"
                                 "    m.add(w.define_sprite(k, 1, inner + [w.show_frame()]))\n"
                                 "m.add(w.place_object2(1, 2), w.show_frame())\n");
    int levels = 0;
    // Each character with a child counts as one level, the root included. At 255 levels the root
    // and 254 clips hold a child, and the 255th nested clip is the empty end of the chain.
    for (character* ch = root; ch->get_display_list() && ch->get_display_list()->size() > 0;
         ch = ch->get_display_list()->get_character(0))
        ++levels;
    EXPECT_EQ(levels, 255);
    EXPECT_EQ(count_messages(log, "nest too deep"), 1);
    root->advance(0.1f);
    root->display();
}

// Appends "S" to the log of the clip it is called on.
void frame_script(const fn_call& call)
{
    // The text is changed in a local string, so the member only changes when it is written back at
    // the end.
    as_value log;
    call.this_ptr->get_member("log", &log);
    rt_string text = log.to_tu_string();
    text += "S";
    call.this_ptr->set_member("log", as_value(text.c_str()));
}

TEST_F(timeline_test, a_frame_script_runs_after_the_frame_actions_each_time_the_frame_plays)
{
    sprite_instance* root = play("m.frame_count = 2\n"
                                 "m.add(log('0'), w.show_frame(), log('1'), w.show_frame())\n");
    smart_ptr<as_function> script = new as_c_function(player(), frame_script);
    // Scripts use the 0-based frame index. Frames 0, 1 and 0 play below, so an S follows each 0
    // and none follows the 1.
    root->add_script(0, script.get_ptr());
    root->add_script(2, script.get_ptr()); // past the last frame: ignored
    root->add_script(-1, script.get_ptr());
    for (int k = 0; k < 3; ++k)
        root->advance(0.1f);
    EXPECT_EQ(log_of(root), "0S10S");
}

} // namespace
