#include "root_test_support.h"

#include <cmath>

namespace flint_test
{
namespace
{

using flint::as_value;

// A 480 x 320 movie (9600 x 6400 twips) at 8 frames per second: a frame
// lasts 0.125 s, which floats hold exactly.
const char* const k_eight_fps = "frame_count=4, frame_rate=8.0, frame_size=(0, 9600, 0, 6400)";
const char* const k_four_frames = "m.add(w.show_frame(), w.show_frame(), w.show_frame(), w.show_frame())";

class MovieRoot : public root_test
{
};

TEST_F(MovieRoot, FirstAdvanceStepsAFrameEvenAtZeroElapsedTime)
{
    for (float fps : {1.0f, 8.0f, 120.0f})
    {
        flint::root* r = make_root(k_eight_fps, k_four_frames);
        ASSERT_TRUE(r);
        r->set_frame_rate(fps);
        root_steps();
        r->advance(0.0f);
        EXPECT_EQ(root_steps(), 1) << fps;
        EXPECT_TRUE(r->is_started());
        r->advance(0.0f);
        EXPECT_EQ(root_steps(), 0) << fps;
    }
}

TEST_F(MovieRoot, FrameSteppingKeepsTheRemainderBelowOneFrame)
{
    // After the first step at dt 0 the remainder is fmod(1 - 0.125, 0.125) = 0.
    // 0.3125 s is two and a half frames: without catch-up one frame runs
    // (0.1875 left, reduced to 0.0625); with it two run (0.0625 left).
    struct
    {
        bool catch_up;
        int steps;
    } const cases[] = {{false, 1}, {true, 2}};
    for (const auto& c : cases)
    {
        flint::root* r = make_root(k_eight_fps, k_four_frames);
        ASSERT_TRUE(r);
        r->advance(0.0f);
        EXPECT_EQ(r->get_time_remainder(), 0.0f);
        root_steps();
        r->advance(0.3125f, c.catch_up);
        EXPECT_EQ(root_steps(), c.steps) << c.catch_up;
        EXPECT_EQ(r->get_time_remainder(), 0.0625f) << c.catch_up;
        // Below a frame: nothing runs, the time is kept.
        r->advance(0.0625f, c.catch_up);
        EXPECT_EQ(root_steps(), 1) << c.catch_up;
        EXPECT_EQ(r->get_time_remainder(), 0.0f) << c.catch_up;
    }
}

TEST_F(MovieRoot, CatchingUpAHugeElapsedTimeEnds)
{
    // At 120 frames per second: 2147483.647 s (the most milliseconds an int
    // holds) is so far above the frame time that subtracting one frame
    // leaves the float unchanged; 1000 s would be 120000 frames, more than
    // one call runs (65536). Either way the call returns, the remainder is
    // below a frame, and the next frame's time steps exactly one frame.
    struct
    {
        float seconds;
        int most_steps;
    } const cases[] = {{2147483.647f, 65536}, {1000.0f, 65536}};
    for (const auto& c : cases)
    {
        flint::root* r = make_root(k_eight_fps, k_four_frames);
        ASSERT_TRUE(r);
        r->set_frame_rate(120.0f);
        r->advance(0.0f);
        root_steps();
        r->advance(c.seconds, true);
        const int steps = root_steps();
        EXPECT_GE(steps, 1) << c.seconds;
        EXPECT_LE(steps, c.most_steps) << c.seconds;
        EXPECT_LT(r->get_time_remainder(), 1.0f / 120.0f) << c.seconds;
        r->advance(1.0f / 120.0f, true);
        EXPECT_EQ(root_steps(), 1) << c.seconds;
    }
}

TEST_F(MovieRoot, CollectsAtTheFirstStepThenEveryTwoSeconds)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    // Elapsed times and whether a collection pass runs on that call: the
    // countdown starts at 0 and only a call that steps a frame collects.
    struct
    {
        float dt;
        bool collects;
    } const calls[] = {
        {0.0f, true},   // first step; countdown 2
        {1.0f, false},  // 1
        {0.5f, false},  // 0.5
        {0.5f, true},   // 0: collects; countdown 2
        {1.9f, false},  // 0.1
        {0.05f, false}, // 0.05, and no frame step
        {0.05f, false}, // 0, but 0.1 s is below a frame: no step, no pass
        {0.05f, true},  // -0.05 with a frame step
    };
    int k = 0;
    for (const auto& c : calls)
    {
        const int generation = player()->get_generation();
        r->advance(c.dt);
        EXPECT_EQ(player()->get_generation() != generation, c.collects) << "call " << k;
        ++k;
    }
}

TEST_F(MovieRoot, CollectionKeepsAdvanceListenersAndFreesTheUnreachable)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    flint::weak_ptr<flint::as_object> listed(new flint::as_object(player()));
    flint::weak_ptr<flint::as_object> loose(new flint::as_object(player()));
    r->get_advance_listeners().add(listed.get_ptr());
    r->advance(0.0f);
    EXPECT_TRUE(listed.get_ptr());
    EXPECT_FALSE(loose.get_ptr());
    EXPECT_EQ(r->get_advance_listeners().size(), 1);
}

TEST_F(MovieRoot, RootClipHearsOnLoadTwiceAroundItsFirstFrameActions)
{
    // Frame 0 defines onLoad and logs "A": the clip's own first advance sends
    // onLoad before the actions run (no handler yet), the root sends it again
    // after them.
    flint::root* r = make_root(k_eight_fps,
                               "m.add(w.do_action(w.Asm().function('onLoad', [], log_asm('L')).bytes() + b'\\x00'))\n"
                               "m.add(log('A'), w.show_frame())");
    ASSERT_TRUE(r);
    take_events();
    r->advance(0.0f);
    const std::string events = take_events();
    const auto first = events.find("onLoad:");
    ASSERT_NE(first, std::string::npos) << events;
    EXPECT_NE(events.find("onLoad:", first + 1), std::string::npos) << events;
    EXPECT_EQ(log_of(r->get_root_movie()), "AL");
    r->advance(1.0f);
    EXPECT_EQ(take_events().find("onLoad:"), std::string::npos);
}

TEST_F(MovieRoot, FrameRateOutsideOneToHundredTwentyIsIgnored)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    struct
    {
        float fps;
        float frame_time;
    } const cases[] = {{0.5f, 0.125f}, {121.0f, 0.125f}, {-4.0f, 0.125f}, {NAN, 0.125f}, {1.0f, 1.0f},
                       {120.0f, 1.0f / 120.0f}, {0.99f, 1.0f / 120.0f}};
    for (const auto& c : cases)
    {
        r->set_frame_rate(c.fps);
        EXPECT_FLOAT_EQ(r->get_frame_time(), c.frame_time) << c.fps;
        EXPECT_FLOAT_EQ(r->get_frame_rate(), 1.0f / c.frame_time) << c.fps;
    }
}

TEST_F(MovieRoot, FlashVariablesBecomeTextMembersOfTheRootClip)
{
    struct
    {
        const char* vars;
        std::vector<std::pair<const char*, const char*>> members;
        std::vector<const char*> absent;
    } const cases[] = {
        {"a=1,b=2", {{"a", "1"}, {"b", "2"}}, {}},
        {"a=1,b", {{"a", "1"}}, {"b"}},
        {"a=x=y", {{"a", "x=y"}}, {"x"}},
        {"A=%41+,=e", {{"a", "%41+"}, {"", "e"}}, {}},
        {"noequals,a=1", {}, {"a", "noequals"}},
    };
    for (const auto& c : cases)
    {
        player()->set_flash_vars(c.vars);
        flint::root* r = make_root(k_eight_fps, k_four_frames);
        ASSERT_TRUE(r);
        r->advance(0.0f);
        flint::character* movie = r->get_root_movie();
        for (const auto& [name, text] : c.members)
        {
            as_value value;
            ASSERT_TRUE(movie->get_member(name, &value)) << c.vars << " " << name;
            EXPECT_TRUE(value.is_string()) << c.vars;
            EXPECT_STREQ(value.to_string(), text) << c.vars;
        }
        for (const char* name : c.absent)
        {
            as_value value;
            EXPECT_FALSE(movie->get_member(name, &value)) << c.vars << " " << name;
        }
    }
}

TEST_F(MovieRoot, ScaleModesKeepTheAspectRatioAndCentre)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    struct
    {
        int x, y, w, h;
        flint::scale_mode mode;
        int ex, ey, ew, eh;
        float scale;
    } const cases[] = {
        {0, 0, 960, 640, flint::SCALE_STRETCH, 0, 0, 960, 640, 2.0f},
        {0, 0, 960, 480, flint::SCALE_STRETCH, 0, 0, 960, 480, 2.0f},
        // fit: the movie 720 x 480, bordered left and right by 120
        {0, 0, 960, 480, flint::SCALE_FIT, 120, 0, 720, 480, 1.5f},
        // fill: 960 x 640, cropped 80 above and below
        {0, 0, 960, 480, flint::SCALE_FILL, 0, -80, 960, 640, 2.0f},
        // a tall rectangle: fit borders above and below, fill crops the sides
        {10, 20, 480, 640, flint::SCALE_FIT, 10, 180, 480, 320, 1.0f},
        {10, 20, 480, 640, flint::SCALE_FILL, -230, 20, 960, 640, 2.0f},
        // other values stretch
        {0, 0, 960, 480, static_cast<flint::scale_mode>(7), 0, 0, 960, 480, 2.0f},
    };
    for (const auto& c : cases)
    {
        r->set_display_bounds(c.x, c.y, c.w, c.h, c.mode);
        int x, y, w, h;
        r->get_display_bounds(&x, &y, &w, &h);
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.ex, c.ey, c.ew, c.eh}))
            << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_FLOAT_EQ(r->get_pixel_scale(), c.scale) << c.w << "x" << c.h << " mode " << c.mode;
    }
}

TEST_F(MovieRoot, ASliverOfAFrameFillsWithinTwoToTheThirtyPixels)
{
    // Frames of 1 x 53687091 and 53687091 x 1 pixels (2^30 - 1 twips): filling
    // 640 x 360 would make a side of some 1.9e10 and 3.4e10 pixels. The side
    // stops at 2^30 and the rectangle stays centred on the one given.
    struct
    {
        const char* frame;
        int ex, ey, ew, eh;
    } const cases[] = {
        {"frame_size=(0, 1073741823, 0, 20)", -536870592, 0, 1073741824, 360},
        {"frame_size=(0, 20, 0, 1073741823)", 0, -536870732, 640, 1073741824},
    };
    for (const auto& c : cases)
    {
        flint::root* r = make_root(c.frame, k_four_frames);
        ASSERT_TRUE(r);
        r->set_display_bounds(0, 0, 640, 360, flint::SCALE_FILL);
        int x, y, w, h;
        r->get_display_bounds(&x, &y, &w, &h);
        EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({c.ex, c.ey, c.ew, c.eh})) << c.frame;
    }
}

TEST_F(MovieRoot, ScreenAndMovieCoordinatesAndTheViewportObject)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    r->set_display_viewport(0, 0, 960, 640);
    EXPECT_FLOAT_EQ(r->get_pixel_scale(), 2.0f);
    flint::point p(480, 320);
    r->screen_to_logical(p);
    EXPECT_FLOAT_EQ(p.m_x, 240.0f);
    EXPECT_FLOAT_EQ(p.m_y, 160.0f);

    // Fitted into the left 960 x 480: the screen's left edge lies 80 movie
    // pixels left of the movie, its bottom 640 / 1.5 below the top.
    r->set_display_bounds(0, 0, 960, 480, flint::SCALE_FIT);
    as_value viewport;
    ASSERT_TRUE(player()->get_global()->get_member("Viewport", &viewport));
    flint::as_object* object = viewport.to_object();
    ASSERT_TRUE(object);
    const std::pair<const char*, double> expected[] = {
        {"xMin", -80.0}, {"yMin", 0.0}, {"xMax", 560.0}, {"yMax", 640.0 / 1.5}};
    for (const auto& [name, number] : expected)
    {
        as_value value;
        ASSERT_TRUE(object->get_member(name, &value)) << name;
        EXPECT_NEAR(value.to_number(), number, 1e-3) << name;
    }
    // Movie twips to the render handler's frame: the movie's corners land on
    // the bordered rectangle scaled back into the viewport's units.
    flint::point corner(9600, 6400);
    r->logical_to_screen(corner);
    EXPECT_NEAR(corner.m_x, (960.0 / 720.0) * 9600 - 120.0 * 9600 / 720.0, 1e-2);
    EXPECT_NEAR(corner.m_y, (640.0 / 480.0) * 6400, 1e-2);
}

// A render handler that reports the screen turned a quarter.
class turned_render_handler : public recording_render_handler
{
public:
    int get_orientation() override { return 1; }
};

TEST_F(MovieRoot, TurnedScreenExchangesWidthAndHeight)
{
    turned_render_handler turned;
    flint::set_render_handler(&turned);
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    // On a screen turned a quarter the 480 x 320 movie stands 320 wide and
    // 480 tall: fitted into 320 x 960 it keeps scale 1 and is centred
    // vertically.
    r->set_display_bounds(0, 0, 320, 960, flint::SCALE_FIT);
    int x, y, w, h;
    r->get_display_bounds(&x, &y, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 240, 320, 480}));
    EXPECT_FLOAT_EQ(r->get_pixel_scale(), 1.0f);
    flint::point p(250, 100); // screen x runs along the movie's y
    r->screen_to_logical(p);
    EXPECT_FLOAT_EQ(p.m_x, 10.0f);
    EXPECT_FLOAT_EQ(p.m_y, 100.0f);
    flint::set_render_handler(&m_render);
}

TEST_F(MovieRoot, DisplayBracketsTheDrawingAndAdvancesANewRootOnce)
{
    flint::root* r = make_root(k_eight_fps, "m.add(w.define_shape(1), w.place_object2(1, 1, name='s'), "
                                            "w.show_frame())");
    ASSERT_TRUE(r);
    root_steps();
    r->display();
    EXPECT_EQ(root_steps(), 1);
    EXPECT_TRUE(r->is_started());
    EXPECT_EQ(m_render.calls, std::vector<std::string>({"blend 0", "begin", "draw s", "end"}));

    m_render.calls.clear();
    r->display();
    EXPECT_EQ(root_steps(), 0);
    EXPECT_EQ(m_render.calls.size(), 4u);

    m_render.calls.clear();
    r->set_visible(false);
    r->display();
    EXPECT_TRUE(m_render.calls.empty());

    flint::set_render_handler(nullptr);
    r->set_visible(true);
    r->display(); // no handler: nothing drawn, nothing fails
    flint::set_render_handler(&m_render);
    EXPECT_TRUE(m_render.calls.empty());
}

TEST_F(MovieRoot, BackgroundAlphaIsClampedToAByte)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    const std::pair<float, int> cases[] = {{1.2f, 255}, {-0.1f, 0}, {0.5f, 128}, {1.0f, 255}, {NAN, 0}};
    for (const auto& [alpha, stored] : cases)
    {
        r->set_background_alpha(alpha);
        EXPECT_EQ(r->get_background_color().m_a, stored) << alpha;
    }
}

TEST_F(MovieRoot, RootRegistersWithItsPlayerAndLetsGo)
{
    flint::root* r = make_root(k_eight_fps, k_four_frames);
    ASSERT_TRUE(r);
    EXPECT_EQ(player()->get_root(), r);
    EXPECT_EQ(player()->get_root_movie(), r->get_root_movie());
    m_movie_roots.clear();
    EXPECT_EQ(player()->get_root(), nullptr);
    EXPECT_EQ(player()->get_root_movie(), nullptr);
}

TEST_F(MovieRoot, LabelsAndDragGoThroughTheRootClip)
{
    flint::root* r = make_root(k_eight_fps, "m.add(w.show_frame(), w.frame_label('end'), w.show_frame())");
    ASSERT_TRUE(r);
    r->advance(0.0f);
    EXPECT_TRUE(r->goto_labeled_frame("end"));
    EXPECT_EQ(r->get_current_frame(), 1);
    EXPECT_FALSE(r->goto_labeled_frame("nowhere"));
    EXPECT_EQ(r->get_current_frame(), 1);

}

TEST_F(MovieRoot, TheMouseReachesCharactersAndDragsAClip)
{
    flint::root* r = make_root(k_eight_fps, "m.add(w.define_sprite(3, 1, [w.show_frame()]), "
                                            "w.place_object2(1, 3, name='clip'), w.show_frame())");
    ASSERT_TRUE(r);
    r->advance(0.0f);
    flint::character* clip = r->get_root_movie()->get_display_list()->get_character_by_name("clip");
    ASSERT_TRUE(clip);
    r->notify_mouse_state(50, 60, 1);
    int x = 0, y = 0, buttons = 0;
    clip->get_mouse_state(&x, &y, &buttons);
    EXPECT_EQ(std::vector<int>({x, y, buttons}), std::vector<int>({50, 60, 1}));

    // Locked to the centre and bounded to x 0..40 pixels: the clip follows
    // the pointer (in twips) on its next advance, clamped on x.
    flint::rect bounds;
    bounds.m_x_min = 0;
    bounds.m_y_min = 0;
    bounds.m_x_max = 40;
    bounds.m_y_max = 100;
    r->start_drag(clip, true, true, bounds);
    EXPECT_EQ(r->get_drag_character(), clip);
    r->advance(0.125f);
    EXPECT_EQ(clip->get_matrix().m_[0][2], 800.0f);
    EXPECT_EQ(clip->get_matrix().m_[1][2], 1200.0f);
    r->stop_drag();
    EXPECT_EQ(r->get_drag_character(), nullptr);
    r->notify_mouse_state(10, 10, 0);
    r->advance(0.125f);
    EXPECT_EQ(clip->get_matrix().m_[1][2], 1200.0f);
}

} // namespace
} // namespace flint_test
