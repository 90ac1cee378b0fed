// A scripted movie from the writer played for 300 frames by a movie root,
// drawn each frame through a render handler that writes one line per frame;
// the frames where something happens are checked against lines worked out
// by hand from the movie and the order in which a clip advances.
//
// The movie (32 frames per second, one root frame) is driven by scripts:
// - frame 0 attaches the exported "ball" as b1, gives it an onEnterFrame
//   that moves it 8 pixels right per frame and wraps it to 0 past 200, and
//   defines the root's onEnterFrame, which counts the frames in n and
// - at n = 60 duplicates b1 as b2 (handler copied) and moves b2 to y = 100,
// - at n = 120 removes b1,
// - at n = 150 makes an empty clip "holder" at x = 300 and attaches the
//   two-frame "spinner" into it (its frames draw "a", then "bar"),
// - at n = 200 stops the spinner on its second frame (gotoAndStop("2")),
// - at n = 240 hides b2, and at n = 280 shows it again at 50% alpha.
#include "root_test_support.h"

#include <gtest/gtest.h>

using namespace flint;
using namespace flint_test;

namespace
{

// One line per drawing pass: each drawn character's target path, its world
// position in pixels and its alpha in percent.
class frame_log_handler : public render_handler
{
public:
    std::vector<std::string> lines;
    void begin_display(const rgba&, int, int, int, int, float, float, float, float) override { m_line.clear(); }
    void end_display() override { lines.push_back(m_line); }
    void draw_character(character* ch, character_def*, const matrix& world, const cxform& colour) override
    {
        as_value target;
        ch->get_member("_target", &target);
        char text[160];
        std::snprintf(text, sizeof text, "%s%s@%g,%g a%g", m_line.empty() ? "" : " ", target.to_string(),
                      world.m_[0][2] / 20.0f, world.m_[1][2] / 20.0f, colour.m_[3][0] * 100.0f);
        m_line += text;
    }

private:
    std::string m_line;
};

const char* const k_movie = R"PY(
def call(a, path, method, *args):
    a.push(*reversed(args)).push(len(args), path).op('get_var').push(method).op('call_method', 'pop')
    return a

def setp(a, path, prop, value):
    return a.push(path).op('get_var').push(prop, value).op('set_member')

labels = [0]
def when(a, k, body):
    labels[0] += 1
    skip = 'skip%d' % labels[0]
    a.push('n').op('get_var').push(k).op('equ', 'not').branch_if_true(skip)
    body(a)
    return a.label(skip)

m.add(w.define_shape(1, bounds=(0, 400, 0, 400)), w.define_shape(2, bounds=(0, 800, 0, 100)))
m.add(w.define_sprite(10, 1, [w.place_object2(1, 1, name='body'), w.show_frame()]))
m.add(w.define_sprite(11, 2, [w.place_object2(1, 1, name='a'), w.show_frame(),
                              w.remove_object2(1), w.place_object2(2, 2, name='bar'), w.show_frame()]))
m.add(w.export_assets([(10, 'ball'), (11, 'spinner')]))

move = (w.Asm().push('this').op('get_var').push('_x')
        .push('this').op('get_var').push('_x').op('get_member').push(8).op('add_t', 'set_member')
        .push('this').op('get_var').push('_x').op('get_member').push(200).op('gt_t', 'not')
        .branch_if_true('done'))
setp(move, 'this', '_x', 0).label('done')

director = w.Asm().push('n', 'n').op('get_var', 'inc', 'set_var')
when(director, 60, lambda a: setp(call(a, 'b1', 'duplicateMovieClip', 'b2', 2), 'b2', '_y', 100))
when(director, 120, lambda a: call(a, 'b1', 'removeMovieClip'))
when(director, 150, lambda a: setp(call(call(a, '_root', 'createEmptyMovieClip', 'holder', 5),
                                        'holder', 'attachMovie', 'spinner', 'sp', 1), 'holder', '_x', 300))
when(director, 200, lambda a: call(a, 'holder.sp', 'gotoAndStop', '2'))
when(director, 240, lambda a: setp(a, 'b2', '_visible', False))
when(director, 280, lambda a: setp(setp(a, 'b2', '_visible', True), 'b2', '_alpha', 50))

start = w.Asm().push('n', 0).op('set_var')
call(start, '_root', 'attachMovie', 'ball', 'b1', 1)
start.push('b1').op('get_var').push('onEnterFrame').function('', [], move).op('set_member')
start.function('onEnterFrame', [], director)
m.add(w.do_action(start.bytes() + b'\x00'), w.show_frame())
)PY";

using scripted_movie_test = root_test;

// A clip advances (the order its parent's list and the root follow): a clip
// loads on its first advance and runs no onEnterFrame then; a loaded clip
// steps its timeline, runs its onEnterFrame, then its frame actions, then
// advances its children, the newest children included; a hidden clip does
// not advance at all. attachMovie advances the new clip once on the spot;
// duplicateMovieClip and createEmptyMovieClip do not. The root clip runs the
// director from frame 1 on, so n equals the frame number.
//
// So b1 (attached and loaded in frame 0, moved in the same frame) is at
// 8 * ((k + 1) mod 26) in frame k; b2, a copy of b1 made in frame 60 before
// b1 moves, loads in frame 60 and is one frame behind: 8 * (k mod 26).
// The spinner, attached and loaded in frame 150, steps to "bar" in the same
// frame and alternates. b2 stands still at 40 while hidden (240 to 279) and
// moves on from there.
struct frame_line
{
    int frame;
    const char* line;
};

const frame_line k_expected[] = {
    {0, "/b1/body@8,0 a100"},
    {1, "/b1/body@16,0 a100"},
    {24, "/b1/body@200,0 a100"},
    {25, "/b1/body@0,0 a100"}, // past 200: wrapped
    {26, "/b1/body@8,0 a100"},
    {59, "/b1/body@64,0 a100"},
    {60, "/b1/body@72,0 a100 /b2/body@64,100 a100"},
    {61, "/b1/body@80,0 a100 /b2/body@72,100 a100"},
    {119, "/b1/body@128,0 a100 /b2/body@120,100 a100"},
    {120, "/b2/body@128,100 a100"},
    {149, "/b2/body@152,100 a100"},
    {150, "/b2/body@160,100 a100 /holder/sp/bar@300,0 a100"},
    {151, "/b2/body@168,100 a100 /holder/sp/a@300,0 a100"},
    {155, "/b2/body@200,100 a100 /holder/sp/a@300,0 a100"},
    {156, "/b2/body@0,100 a100 /holder/sp/bar@300,0 a100"},
    {199, "/b2/body@136,100 a100 /holder/sp/a@300,0 a100"},
    {200, "/b2/body@144,100 a100 /holder/sp/bar@300,0 a100"},
    {201, "/b2/body@152,100 a100 /holder/sp/bar@300,0 a100"},
    {239, "/b2/body@40,100 a100 /holder/sp/bar@300,0 a100"},
    {240, "/holder/sp/bar@300,0 a100"},
    {279, "/holder/sp/bar@300,0 a100"},
    {280, "/b2/body@48,100 a50 /holder/sp/bar@300,0 a100"},
    {299, "/b2/body@200,100 a50 /holder/sp/bar@300,0 a100"},
};

TEST_F(scripted_movie_test, three_hundred_frames_draw_as_worked_out)
{
    log_capture log;
    root* r = make_root("frame_rate=32, frame_count=1, frame_size=(0, 11000, 0, 8000)", k_movie);
    ASSERT_TRUE(r);
    frame_log_handler handler;
    set_render_handler(&handler);
    // 1/32 s is exact in binary: each advance steps exactly one frame.
    for (int frame = 0; frame < 300; ++frame)
    {
        r->advance(frame == 0 ? 0.0f : 1.0f / 32.0f);
        r->display();
    }
    set_render_handler(&m_render);
    ASSERT_EQ(handler.lines.size(), 300u);
    for (const frame_line& expected : k_expected)
        EXPECT_EQ(handler.lines[static_cast<std::size_t>(expected.frame)], expected.line) << "frame " << expected.frame;
    // The scripts ran without a single complaint.
    for (const std::string& message : log.messages())
        EXPECT_EQ(message.rfind("E:", 0), std::string::npos) << message;
}

TEST_F(scripted_movie_test, the_background_tag_of_the_root_clip_colours_the_root)
{
    root* r = make_root("frame_count=1", "m.add(w.set_background_color(10, 20, 30), w.show_frame())");
    ASSERT_TRUE(r);
    const rgba& colour = r->get_background_color();
    EXPECT_EQ(std::vector<int>({colour.m_r, colour.m_g, colour.m_b, colour.m_a}), std::vector<int>({10, 20, 30, 255}));
    r->set_background_alpha(0.5f);
    EXPECT_NEAR(cast_to<sprite_instance>(r->get_root_movie())->get_background_alpha(), 0.5f, 0.01f);
}

} // namespace
