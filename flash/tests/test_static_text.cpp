// Static text: the records of DefineText and DefineText2 from writer-made
// movies, and how their glyphs reach a recording render handler (places
// checked against FreeType's own metrics of the DejaVu file).
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_freetype.h"
#include "flash/text/flint_text.h"
#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace flint_test;

// The font callback and freetype_ink both open this path. The expected places hold only while the
// two read the same font.
const char* const k_static_text_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Answers for the name "DejaVu Sans" and ignores both style flags. For another name it returns
// false and leaves the buffer untouched. snprintf cuts a path longer than size and still ends it
// with a zero.
bool static_text_font_table(const char* name, bool, bool, char* buffer, int size)
{
    if (std::strcmp(name, "DejaVu Sans") != 0)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", k_static_text_font);
    return true;
}

// A bitmap with its pixels in ordinary memory, one byte each and zero at first, so that glyph
// images can be written through lock() without a graphics device.
class writable_alpha : public flint::bitmap_info
{
public:
    writable_alpha(int width, int height) : m_pixels(static_cast<std::size_t>(width) * height)
    {
        set_dimension(width, height);
    }
    // The vector is not resized after construction, so the pointer stays valid for the life of the
    // bitmap.
    std::uint8_t* lock() override { return m_pixels.data(); }
    std::vector<std::uint8_t> m_pixels;
};

// What reached the handler, in twips of the stage.
struct drawn_quad
{
    // Holds two mapped corners: the top-left in m_x_min and m_y_min, the bottom-right in m_x_max
    // and m_y_max. Under a rotation a "min" can therefore be larger than its "max".
    flint::rect stage;
    flint::rect uv;
    flint::rgba color;
};
struct drawn_line
{
    std::vector<flint::point> points;
    flint::rgba color;
};

class recording_text_handler : public flint::render_handler
{
public:
    // The bytes passed in are ignored, so the image starts out blank.
    flint::bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t*) override
    {
        return new writable_alpha(width, height);
    }
    // The matrix and the line colour are state: they hold for the line strips that follow until
    // they are set again. draw_bitmap brings its own matrix and colour and uses neither.
    void set_matrix(const flint::matrix& m) override { m_matrix = m; }
    void line_style_color(flint::rgba c) override { m_line_color = c; }
    void draw_line_strip(const void* coords, int count) override
    {
        drawn_line line;
        // coords holds count pairs of floats, x before y.
        const float* xy = static_cast<const float*>(coords);
        for (int k = 0; k < count; ++k)
        {
            flint::point p;
            // Points are mapped at the time of the call, because the matrix may have changed by
            // the time a test looks at them.
            m_matrix.transform(&p, flint::point(xy[2 * k], xy[2 * k + 1]));
            line.points.push_back(p);
        }
        line.color = m_line_color;
        m_lines.push_back(line);
    }
    void draw_bitmap(const flint::matrix& m, flint::bitmap_info*, const flint::rect& coords,
                     const flint::rect& uv, flint::rgba color) override
    {
        flint::point a;
        flint::point b;
        m.transform(&a, flint::point(coords.m_x_min, coords.m_y_min));
        m.transform(&b, flint::point(coords.m_x_max, coords.m_y_max));
        m_quads.push_back({flint::rect{a.m_x, b.m_x, a.m_y, b.m_y}, uv, color});
    }
    flint::matrix m_matrix;
    flint::rgba m_line_color;
    std::vector<drawn_quad> m_quads;
    std::vector<drawn_line> m_lines;
};

// FreeType's placement of a glyph: left bearing, top, width and rows, pixels.
struct ink_box
{
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
};

// Renders one character at size pixels and returns where its ink lies. If the font cannot be
// opened, sized or loaded, the box stays all zero and the comparison in the test shows it.
ink_box freetype_ink(int code, int size)
{
    ink_box box;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType returns 0 for success, hence the negations, and a failed step skips the ones after
    // it. A width of 0 means the same as the height. FT_LOAD_RENDER is needed because the bitmap
    // fields are filled in by rendering.
    if (!FT_New_Face(library, k_static_text_font, 0, &face) && !FT_Set_Pixel_Sizes(face, 0, size) &&
        !FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER))
        box = {face->glyph->bitmap_left, face->glyph->bitmap_top, static_cast<int>(face->glyph->bitmap.width),
               static_cast<int>(face->glyph->bitmap.rows)};
    // face is still null when the font could not be opened. It has to be released before the
    // library it came from.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return box;
}

class static_text_test : public movie_test
{
protected:
    void SetUp() override
    {
        // The order matters: the base fixture first, then the font callback and the render
        // handler, then the context with its glyph provider, and last the player, which is built
        // on the context.
        movie_test::SetUp();
        install_stdio_host_files();
        flint::register_fontfile_callback(static_text_font_table);
        flint::set_render_handler(&m_handler);
        m_context = new flint::player_context();
        m_context->set_glyph_provider(new flint::glyph_provider(512, 512, true, 1.0f));
        m_player = new flint::player(m_context.get_ptr());
    }
    void TearDown() override
    {
        // The player goes before the context it was built on, and both go while the handler and
        // the font callback are still installed.
        m_player = nullptr;
        m_context = nullptr;
        flint::set_render_handler(nullptr);
        flint::register_fontfile_callback(nullptr);
        movie_test::TearDown();
    }

    // tags is a comma-separated list of Python expressions, which become the arguments of a single
    // m.add call. This differs from fixtures that take whole statements.
    flint::smart_ptr<flint::movie_def_impl> movie_of(const std::string& tags)
    {
        make("m = w.Movie()\nm.add(" + tags + ")\nm.write('m.swf')\n");
        install_stdio_host_files();
        // The loaders must be registered before read(), which needs them to turn the tags into
        // characters.
        flint::ensure_loaders_registered();
        flint::smart_ptr<flint::movie_def_impl> def(new flint::movie_def_impl(0, m_player.get_ptr()));
        def->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
        return def;
    }

    flint::text_character_def* text_of(flint::movie_def_impl* def, int id)
    {
        // Gives null when the id is unknown or is not a text, so the tests assert on the result
        // before using it.
        return dynamic_cast<flint::text_character_def*>(def->get_character_def(id));
    }

    // Draws the definition as an instance placed with the matrix.
    void show(flint::character_def* def, const flint::matrix& place)
    {
        // The instance has no parent and lives for this call only. What it drew stays in
        // m_handler.
        flint::smart_ptr<flint::generic_character> instance(
            new flint::generic_character(m_player.get_ptr(), def, nullptr, 1));
        instance->set_matrix(place);
        instance->display();
    }

    // Declared first, so it is destroyed last, after the context and the player.
    recording_text_handler m_handler;
    flint::smart_ptr<flint::player_context> m_context;
    flint::smart_ptr<flint::player> m_player;
};

TEST_F(static_text_test, records_carry_font_colour_and_height_but_not_offsets)
{
    // The font holds the codes 72 and 105, so glyph 0 is "H" and glyph 1 is "i". The second record
    // of text 9 gives just a colour, to show what carries over from the first.
    auto def =
        movie_of("w.define_font2(5, 'DejaVu Sans', [72, 105]),"
                 "w.define_text(9, (0, 2000, 0, 800), [dict(font=5, color=(10, 20, 30), x=100, y=400,"
                 " height=240, glyphs=[(0, 150), (1, -70)]), dict(color=(1, 2, 3), glyphs=[(1, 3)])]),"
                 "w.define_text(10, (0, 1, 0, 1), [dict(font=5, color=(10, 20, 30, 40), y=50, height=20,"
                 " glyphs=[(1, 1)])], tag_type=w.DEFINE_TEXT2),"
                 "w.csm_text_settings(10, 1, 2, 0x18000, -0x8000)");
    flint::text_character_def* text = text_of(def.get_ptr(), 9);
    ASSERT_NE(text, nullptr);
    flint::rect bounds;
    text->get_bound(&bounds);
    EXPECT_EQ(bounds.m_x_max, 2000.0f);
    ASSERT_EQ(text->m_text_glyph_records.size(), 2);
    const auto& first = text->m_text_glyph_records[0].m_style;
    EXPECT_EQ(first.m_font_id, 5);
    // DefineText stores three colour bytes, so alpha is filled in as 255. Text 10, a DefineText2,
    // has the fourth byte and keeps its 40.
    EXPECT_EQ(first.m_color, flint::rgba(10, 20, 30, 255));
    EXPECT_TRUE(first.m_has_x_offset && first.m_has_y_offset);
    EXPECT_EQ(first.m_x_offset, 100.0f);
    EXPECT_EQ(first.m_y_offset, 400.0f);
    EXPECT_EQ(first.m_text_height, 240.0f);
    ASSERT_EQ(text->m_text_glyph_records[0].m_glyphs.size(), 2);
    EXPECT_EQ(text->m_text_glyph_records[0].m_glyphs[0].m_glyph_index, 0);
    // Advances are signed: the -70 must not come back as a large positive number.
    EXPECT_EQ(text->m_text_glyph_records[0].m_glyphs[1].m_advance, -70.0f);
    const auto& second = text->m_text_glyph_records[1].m_style;
    EXPECT_EQ(second.m_font_id, 5);
    EXPECT_EQ(second.m_text_height, 240.0f);
    EXPECT_EQ(second.m_color, flint::rgba(1, 2, 3, 255));
    // Font and height carry over from the record before, but offsets do not. Clear flags mean that
    // the pen goes on from where it stopped, while a copied x of 100 would send it back to the
    // start of the line.
    EXPECT_FALSE(second.m_has_x_offset || second.m_has_y_offset);

    flint::text_character_def* text2 = text_of(def.get_ptr(), 10);
    ASSERT_NE(text2, nullptr);
    EXPECT_EQ(text2->m_text_glyph_records[0].m_style.m_color, flint::rgba(10, 20, 30, 40));
    EXPECT_TRUE(text2->m_use_flashtype);
    EXPECT_EQ(text2->m_grid_fit, 2);
    // The settings are 16.16 fixed point: 0x18000 / 65536 = 1.5 and -0x8000 / 65536 = -0.5.
    EXPECT_EQ(text2->m_thickness, 1.5f);
    EXPECT_EQ(text2->m_sharpness, -0.5f);
}

TEST_F(static_text_test, glyphs_land_where_freetype_puts_their_ink)
{
    // 24 px text (480 twips): "Hg" then, on the next baseline, "y" where the
    // pen stopped.
    auto def =
        movie_of("w.define_font2(5, 'DejaVu Sans', [72, 103, 121]),"
                 "w.define_text(9, (0, 4000, 0, 2000), [dict(font=5, color=(200, 100, 50), x=200, y=600,"
                 " height=480, glyphs=[(0, 400), (1, 300)]), dict(color=(200, 100, 50), y=1200,"
                 " glyphs=[(2, 0)])])");
    flint::text_character_def* text = text_of(def.get_ptr(), 9);
    ASSERT_NE(text, nullptr);
    flint::matrix place;
    // Moves the instance by (1000, 40), which has to appear in the place of each quad.
    place.m_[0][2] = 1000;
    place.m_[1][2] = 40;
    show(text, place);
    ASSERT_EQ(m_handler.m_quads.size(), 3u);
    struct expected
    {
        int code;
        float pen_x;
        float baseline;
    };
    // The pen starts at 200. "H" advances it by 400 to 600 and "g" by 300 to 900. The second
    // record sets y but no x, so "y" stands at 900 on the baseline 1200.
    const expected glyphs[] = {{'H', 200, 600}, {'g', 600, 600}, {'y', 900, 1200}};
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(glyphs[k].code);
        const ink_box ink = freetype_ink(glyphs[k].code, 24);
        const drawn_quad& q = m_handler.m_quads[static_cast<std::size_t>(k)];
        // FreeType measures in pixels and the stage in twips, 20 to the pixel.
        EXPECT_NEAR(q.stage.m_x_min, 1000 + glyphs[k].pen_x + ink.left * 20.0f, 0.01f);
        EXPECT_NEAR(q.stage.m_x_max, 1000 + glyphs[k].pen_x + (ink.left + ink.width) * 20.0f, 0.01f);
        // The top counts upwards from the baseline while stage y grows downwards, so it is
        // subtracted. The rows beyond the top, as in the tail of "g", end up below the baseline.
        EXPECT_NEAR(q.stage.m_y_min, 40 + glyphs[k].baseline - ink.top * 20.0f, 0.01f);
        EXPECT_NEAR(q.stage.m_y_max, 40 + glyphs[k].baseline + (ink.rows - ink.top) * 20.0f, 0.01f);
        EXPECT_EQ(q.color, flint::rgba(200, 100, 50, 255));
    }
}

TEST_F(static_text_test, a_turned_instance_places_glyphs_through_its_whole_matrix)
{
    auto def = movie_of("w.define_font2(5, 'DejaVu Sans', [72]),"
                        "w.define_text(9, (0, 4000, 0, 2000), [dict(font=5, x=300, y=500, height=400,"
                        " glyphs=[(0, 0)])])");
    flint::text_character_def* text = text_of(def.get_ptr(), 9);
    ASSERT_NE(text, nullptr);
    // A quarter turn: (x, y) -> (-y, x), then moved.
    flint::matrix turn;
    turn.m_[0][0] = 0;
    turn.m_[0][1] = -1;
    turn.m_[1][0] = 1;
    turn.m_[1][1] = 0;
    turn.m_[0][2] = 5000;
    turn.m_[1][2] = 100;
    show(text, turn);
    ASSERT_EQ(m_handler.m_quads.size(), 1u);
    // A height of 400 twips is 20 pixels.
    const ink_box ink = freetype_ink('H', 20);
    const drawn_quad& q = m_handler.m_quads[0];
    // The glyph's top-left corner (pen + bearing) mapped through the turn.
    const float x = 300 + ink.left * 20.0f;
    const float y = 500 - ink.top * 20.0f;
    // With the turn x' = 5000 - y and y' = 100 + x, so the height of the corner decides its stage
    // x. m_x_min holds this mapped corner, not the smaller of the two x values.
    EXPECT_NEAR(q.stage.m_x_min, 5000 - y, 0.01f);
    EXPECT_NEAR(q.stage.m_y_min, 100 + x, 0.01f);
}

TEST_F(static_text_test, boxes_underlines_overrides_and_missing_fonts)
{
    // Has to exist before the records are drawn, since the message about the missing font is
    // counted further down.
    log_capture log;
    // The movie supplies the font alone. The records are made by hand, because a case such as a
    // glyph without an outline is easier to set up that way.
    auto def = movie_of("w.define_font2(5, 'DejaVu Sans', [72])");
    flint::smart_ptr<flint::generic_character> instance(
        new flint::generic_character(m_player.get_ptr(), nullptr, nullptr, 1));

    flint::array<flint::text_glyph_record> records;
    records.resize(3);
    // A run of a font the movie lacks draws nothing.
    records[0].m_style.m_font_id = 77;
    records[0].m_glyphs.resize(1);
    // A glyph with neither outline nor image draws the box, and advances.
    records[1].m_style.m_font_id = 5;
    // At a height of 1024 one unit of the font's 1024-unit square is one twip, so the box and
    // underline numbers below can be read without scaling.
    records[1].m_style.m_text_height = 1024;
    records[1].m_style.m_color = flint::rgba(0, 0, 0, 255);
    records[1].m_style.m_has_x_offset = true;
    records[1].m_style.m_x_offset = 100;
    records[1].m_glyphs.resize(1);
    records[1].m_glyphs[0].m_advance = 700;
    // An underlined run: one segment per glyph, 60 units below the baseline.
    records[2].m_style = records[1].m_style;
    // Without an x offset the run starts where the box left the pen, at 100 + 700 = 800.
    records[2].m_style.m_has_x_offset = false;
    records[2].m_style.m_underline = true;
    records[2].m_glyphs.resize(1);
    records[2].m_glyphs[0].m_glyph_index = 0;
    records[2].m_glyphs[0].m_advance = 250;
    // Differs from the black in the records, so a line or glyph that ignored the override would
    // show.
    const flint::rgba override_color(9, 8, 7, 128);
    flint::display_glyph_records(nullptr, instance.get_ptr(), records, def.get_ptr(), &override_color, 0, 0,
                                 0);

    EXPECT_EQ(count_messages(log, "text style with undefined font; font_id = 77"), 1);
    ASSERT_EQ(m_handler.m_lines.size(), 2u);
    const drawn_line& box = m_handler.m_lines[0];
    ASSERT_EQ(box.points.size(), 5u);
    EXPECT_EQ(box.points[0].m_x, 100 + 32.0f);
    EXPECT_EQ(box.points[2].m_x, 100 + 480.0f);
    // Point 2 is the corner opposite point 0. Its y is negative because the box rises from the
    // baseline at 0.
    EXPECT_EQ(box.points[2].m_y, -656.0f);
    EXPECT_EQ(box.color, flint::rgba(9, 8, 7, 128));
    const drawn_line& underline = m_handler.m_lines[1];
    ASSERT_EQ(underline.points.size(), 2u);
    EXPECT_EQ(underline.points[0].m_x, 800.0f);
    // The underline spans the advance of 250, not the width of the ink.
    EXPECT_EQ(underline.points[1].m_x, 800.0f + 250.0f);
    EXPECT_EQ(underline.points[0].m_y, 60.0f);
    // The glyph itself is drawn from the font file.
    ASSERT_EQ(m_handler.m_quads.size(), 1u);
    EXPECT_EQ(m_handler.m_quads[0].color, flint::rgba(9, 8, 7, 128));
}

TEST_F(static_text_test, a_glyph_the_atlas_cannot_hold_is_not_drawn)
{
    // One 16 x 16 cell: a 60-pixel glyph never fits, so it is left out
    // instead of being drawn from a cell it does not have.
    m_context->set_glyph_provider(new flint::glyph_provider(16, 16, true, 1.0f));
    // 1200 twips make "H" 60 pixels high, and 100 twips make the full stop 5 pixels. The second
    // record has no x, so it depends on the pen that the first one leaves.
    auto def = movie_of("w.define_font2(5, 'DejaVu Sans', [72, 46]),"
                        "w.define_text(9, (0, 4000, 0, 2000), [dict(font=5, x=0, y=1200, height=1200,"
                        " glyphs=[(0, 900)]), dict(font=5, y=200, height=100, glyphs=[(1, 0)])])");
    flint::text_character_def* text = text_of(def.get_ptr(), 9);
    ASSERT_NE(text, nullptr);
    show(text, flint::matrix());
    // Only the small full stop is drawn.
    ASSERT_EQ(m_handler.m_quads.size(), 1u);
    // The pen must stand at 900 even though the "H" was not drawn. The wide tolerance leaves room
    // for the bearing of the full stop and still rules out a pen that stayed at 0.
    EXPECT_NEAR(m_handler.m_quads[0].stage.m_x_min, 900.0f, 100.0f);
}

} // namespace
