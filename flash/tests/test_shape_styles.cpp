// Fill and line styles read from shape tags: colours by tag version, the
// gradient stop count, gradient images, what each style selects on the
// render handler, and blending for morphs.
#include "flash/player/flint_render.h"
#include "flash/shape/flint_shape.h"
#include "movie_test_support.h"

namespace
{

using namespace flint;
using flint_test::movie_test;

// Records the style selections and draws it is given.
class style_recorder : public render_handler
{
public:
    // One line of text per selection, in call order. The tests compare the whole vector, so a
    // missing, extra or reordered call fails just as a wrong value does.
    std::vector<std::string> calls;
    void fill_style_color(int side, const rgba& c) override
    {
        calls.push_back("fill " + std::to_string(side) + " " + std::to_string(c.m_r) + "," + std::to_string(c.m_g) +
                        "," + std::to_string(c.m_b) + "," + std::to_string(c.m_a));
    }
    // The matrix is left out of the log, and the size stands for the bitmap's identity. b is
    // dereferenced at once, so a style that has no bitmap must go through fill_style_disable
    // instead. A wrap mode other than WRAP_REPEAT is logged as clamp.
    void fill_style_bitmap(int side, bitmap_info* b, const matrix&, bitmap_wrap_mode wrap) override
    {
        calls.push_back("bitmap " + std::to_string(side) + " " + std::to_string(b->get_width()) + "x" +
                        std::to_string(b->get_height()) + (wrap == WRAP_REPEAT ? " repeat" : " clamp"));
    }
    void line_style_color(rgba c) override
    {
        calls.push_back("line " + std::to_string(c.m_r) + "," + std::to_string(c.m_g) + "," + std::to_string(c.m_b) +
                        "," + std::to_string(c.m_a));
    }
    // The width is cut to a whole number, so the log does not tell 60 from 60.9.
    void line_style_width(float w) override { calls.push_back("width " + std::to_string(static_cast<int>(w))); }
    void fill_style_disable(int side) override { calls.push_back("none " + std::to_string(side)); }
};

class shape_styles : public movie_test
{
protected:
    void TearDown() override
    {
        // The recorders are locals of the test bodies, so the global handler must be cleared
        // before the next test runs.
        set_render_handler(nullptr);
        movie_test::TearDown();
    }
    // tags is Python source holding complete statements. It must end in a newline, because the
    // m.add call that appends the frame follows it directly. Each call writes the same file name
    // again.
    smart_ptr<movie_def_impl> movie(const std::string& tags)
    {
        make("m = w.Movie()\n" + tags + "m.add(w.show_frame())\nm.write('styles.swf')\n");
        return load("styles.swf");
    }
    // The cast is unchecked, so id must belong to a shape of that movie.
    static shape_character_def* shape(movie_def_impl* m, int id)
    {
        return static_cast<shape_character_def*>(m->get_character_def(id));
    }
};

rgba pixel(bitmap_info* b, int x, int y)
{
    // Pixels are four bytes in the order r, g, b, a, and rows lie get_pitch() bytes apart, which
    // need not be width * 4. x and y are not checked against the image size.
    const std::uint8_t* p = b->get_pixels() + y * b->get_pitch() + x * 4;
    return rgba(p[0], p[1], p[2], p[3]);
}

TEST_F(shape_styles, gradients_read_their_stops_and_build_their_images)
{
    smart_ptr<movie_def_impl> m = movie(
        "red, blue = (255, 0, 0, 255), (0, 0, 255, 255)\n"
        // 0x52: the upper bits are no part of the count, two stops.
        "m.add(w.define_shape(1, fills=[w.gradient_fill([(0, red), (255, blue)], 32, count_byte=0x52), "
        "w.gradient_fill([(0, red), (255, blue)], 32, radial=True), w.gradient_fill([(100, (1, 2, 3, 4))], 32)], "
        "tag_type=32))\n");
    shape_character_def* s = shape(m.get_ptr(), 1);
    ASSERT_EQ(s->m_fill_styles.size(), 3);
    const fill_style& linear = s->m_fill_styles[0];
    ASSERT_EQ(linear.m_gradients.size(), 2);
    // A gradient style also carries a plain colour, that of its first stop, here red.
    EXPECT_EQ(linear.m_color, rgba(255, 0, 0, 255));
    bitmap_info* image = linear.m_gradient_bitmap.get_ptr();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->get_width(), 256);
    ASSERT_EQ(image->get_height(), 1);
    // 128 / 255 of the way: 255 - 128 = 127 red, 128 blue.
    EXPECT_EQ(pixel(image, 0, 0), rgba(255, 0, 0, 255));
    // Column x of the strip stands for ratio x, so column 128 falls between the stops at 0 and 255
    // and mixes both.
    EXPECT_EQ(pixel(image, 128, 0), rgba(127, 0, 128, 255));
    EXPECT_EQ(pixel(image, 255, 0), rgba(0, 0, 255, 255));

    // Radial: the centre pixels lie 0.5 / 31.5 of the radius off the centre,
    // floor(sqrt(2) / 63 * 255.5) = 5; the corners and the rim are the last
    // stop.
    bitmap_info* radial = s->m_fill_styles[1].m_gradient_bitmap.get_ptr();
    ASSERT_NE(radial, nullptr);
    ASSERT_EQ(radial->get_width(), 64);
    ASSERT_EQ(radial->get_height(), 64);
    rgba at_5;
    // The expected colour goes through set_lerp itself, so the test fixes the position 5 in the
    // gradient and not how the mix is rounded.
    at_5.set_lerp(rgba(255, 0, 0, 255), rgba(0, 0, 255, 255), 5.0f / 255.0f);
    // The centre of a 64-pixel image lies at 31.5, between two pixels. Pixels 31 and 32 are
    // equally far from it and must get the same colour.
    EXPECT_EQ(pixel(radial, 31, 31), at_5);
    EXPECT_EQ(pixel(radial, 32, 32), at_5);
    EXPECT_EQ(pixel(radial, 0, 0), rgba(0, 0, 255, 255));
    // This pixel is 31.5 / 31.5 of the radius away in x and 0.5 / 31.5 in y, so its distance is
    // just over 1 and still has to give the last stop.
    EXPECT_EQ(pixel(radial, 0, 31), rgba(0, 0, 255, 255));

    // One stop fills the whole image.
    bitmap_info* single = s->m_fill_styles[2].m_gradient_bitmap.get_ptr();
    ASSERT_NE(single, nullptr);
    // The stop sits at ratio 100, so column 0 lies before it and column 255 after it. Both take
    // its colour, with the alpha of 4 kept as it is.
    EXPECT_EQ(pixel(single, 0, 0), rgba(1, 2, 3, 4));
    EXPECT_EQ(pixel(single, 255, 0), rgba(1, 2, 3, 4));
}

TEST_F(shape_styles, each_fill_and_line_selects_what_it_draws_with)
{
    // Bitmap 7 is two pixels wide and three high, which gives the 2x3 in the log, and id 99 is
    // defined nowhere. Shape 1 uses the tag with the extended line styles (83), shape 2 the one
    // without alpha (22).
    smart_ptr<movie_def_impl> m = movie(
        "m.add(w.lossless_from_rows(7, 5, [[(255, 1, 2, 3)] * 2] * 3, alpha=True))\n"
        "m.add(w.define_shape(1, tag_type=83, fills=[w.solid_fill((10, 20, 30, 40), 83), "
        "w.bitmap_fill(7, 0x40), w.bitmap_fill(7, 0x41), w.bitmap_fill(7, 0x42), w.bitmap_fill(7, 0x43), "
        "w.bitmap_fill(99, 0x42), w.focal_fill([(0, (1, 1, 1, 1)), (255, (2, 2, 2, 2))]), "
        "w.gradient_fill([], 83), w.solid_fill((5, 6, 7, 8), 83)], "
        "lines=[w.line_style4(60, (9, 9, 9, 9)), w.line_style4(80, fill=w.solid_fill((1, 2, 3, 4), 83), join=2, "
        "miter=3), w.line_style4(100, (4, 4, 4, 4), start_cap=1, end_cap=2, no_close=True)]))\n"
        "m.add(w.define_shape(2, tag_type=22, fills=[w.solid_fill((10, 20, 30), 22)], "
        "lines=[w.line_style(20, (1, 2, 3), 22)]))\n");
    // Installed once the movie is loaded, so the log holds what the apply calls below select and
    // nothing from loading.
    style_recorder recorder;
    set_render_handler(&recorder);
    shape_character_def* s = shape(m.get_ptr(), 1);
    // The style with the unknown bitmap and the gradient without stops still count. Edges refer to
    // styles by index, so dropping one would shift the styles after it.
    ASSERT_EQ(s->m_fill_styles.size(), 9);
    ASSERT_EQ(s->m_line_styles.size(), 3);
    for (int k = 0; k < s->m_fill_styles.size(); ++k)
        s->m_fill_styles[k].apply(0, 1.0f);
    // Applying a line logs two entries, the colour and then the width, so the three lines account
    // for the last six entries.
    for (int k = 0; k < s->m_line_styles.size(); ++k)
        s->m_line_styles[k].apply(1.0f);
    // Only 0x42 repeats; an unknown bitmap and a gradient without stops
    // select no fill, so that what was selected before does not paint them;
    // a focal gradient draws as the radial image of its stops. A line with a
    // fill is opaque white; the style after the focal gradient was read in
    // step.
    EXPECT_EQ(recorder.calls, std::vector<std::string>({"fill 0 10,20,30,40", "bitmap 0 2x3 clamp",
                                                        "bitmap 0 2x3 clamp", "bitmap 0 2x3 repeat",
                                                        "bitmap 0 2x3 clamp", "none 0", "bitmap 0 64x64 clamp",
                                                        "none 0", "fill 0 5,6,7,8", "line 9,9,9,9",
                                                        "width 60", "line 255,255,255,255", "width 80",
                                                        "line 4,4,4,4", "width 100"}));
    // Style 5 is the fill that names bitmap 99. The missing character leaves a null pointer here,
    // and apply turned that into "none 0".
    EXPECT_EQ(s->m_fill_styles[5].m_bitmap_character.get_ptr(), nullptr);
    // The record holds a miter limit because the join is 2. Reading the wrong number of bytes for
    // it would garble the line's fill and the third line, which are checked next.
    EXPECT_EQ(s->m_line_styles[1].m_miter_limit, 3);
    EXPECT_TRUE(s->m_line_styles[1].m_has_fill);
    // The line's own fill is read and kept, although apply selected opaque white for the line
    // above.
    EXPECT_EQ(s->m_line_styles[1].m_fill.m_color, rgba(1, 2, 3, 4));
    // The two caps differ, so reading them in the wrong order would show.
    EXPECT_EQ(s->m_line_styles[2].m_start_cap, 1);
    EXPECT_EQ(s->m_line_styles[2].m_end_cap, 2);
    EXPECT_TRUE(s->m_line_styles[2].m_no_close);
    // DefineShape2 reads three colour bytes and is opaque.
    EXPECT_EQ(shape(m.get_ptr(), 2)->m_fill_styles[0].m_color, rgba(10, 20, 30, 255));
    // Lines follow the same rule as fills: three bytes are read and alpha becomes 255.
    EXPECT_EQ(shape(m.get_ptr(), 2)->m_line_styles[0].m_color, rgba(1, 2, 3, 255));
}

TEST_F(shape_styles, blending_reproduces_each_end_and_makes_a_new_gradient_image)
{
    // The styles are put together by hand, without a movie, so no gradient image exists before the
    // first blend.
    fill_style a;
    a.m_type = fill_style::LINEAR_GRADIENT;
    a.m_color = rgba(0, 0, 0, 255);
    a.m_gradients.resize(1);
    a.m_gradients[0].m_ratio = 10;
    a.m_gradients[0].m_color = rgba(0, 100, 200, 255);
    a.m_gradient_matrix.m_[0][2] = 5;
    // Copying a gives b the same type and number of stops. The values changed below are those the
    // blend has to move between.
    fill_style b = a;
    b.m_color = rgba(200, 100, 0, 55);
    b.m_gradients[0].m_ratio = 30;
    b.m_gradients[0].m_color = rgba(100, 0, 0, 5);
    b.m_gradient_matrix.m_[0][2] = 25;
    fill_style mix;
    // The target gets its one stop before the blend, to match the stop count of both ends.
    mix.m_gradients.resize(1);
    // At 0 and at 1 the result must equal the end exactly, so that a morph starts and finishes on
    // the written styles without rounding drift.
    mix.set_lerp(a, b, 0.0f);
    EXPECT_EQ(mix.m_color, a.m_color);
    EXPECT_EQ(mix.m_gradients[0].m_ratio, 10);
    EXPECT_EQ(mix.m_gradient_matrix.m_[0][2], 5);
    mix.set_lerp(a, b, 1.0f);
    EXPECT_EQ(mix.m_color, b.m_color);
    EXPECT_EQ(mix.m_gradients[0].m_color, b.m_gradients[0].m_color);
    EXPECT_EQ(mix.m_gradient_matrix.m_[0][2], 25);
    mix.set_lerp(a, b, 0.5f);
    EXPECT_EQ(mix.m_gradients[0].m_ratio, 20);
    // Halfway: red 0 to 100 gives 50, green 100 to 0 gives 50, blue 200 to 0 gives 100 and alpha
    // 255 to 5 gives 130.
    EXPECT_EQ(mix.m_gradients[0].m_color, rgba(50, 50, 100, 130));
    // Blending leaves no image behind. The apply call below then makes one from the blended stops,
    // a strip of 256x1 pixels, so an image of earlier stops cannot be drawn.
    EXPECT_EQ(mix.m_gradient_bitmap.get_ptr(), nullptr);
    style_recorder recorder;
    set_render_handler(&recorder);
    mix.apply(0, 0.5f);
    EXPECT_EQ(recorder.calls, std::vector<std::string>({"bitmap 0 256x1 clamp"}));
}

} // namespace
