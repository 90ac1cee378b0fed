// Text fields from writer-made DefineEditText tags: the definition as read,
// layout on a font with fixed advances (breaks, wrap margin, alignment,
// baselines, cursor), the HTML subset, script properties and variable
// binding, editing keys, and the draw calls of border, filters and cursor.
// A DejaVu paragraph is broken where advances from fonttools say.
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_dlist.h"
#include "flash/player/flint_render.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/script/flint_action.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_function.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_edit_text.h"
#include "flash/text/flint_freetype.h"
#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace flint_test;

// Every glyph 512 units (120 twips at 12 pixels) except 'i' (256) and 'W'
// (1024); '~' is left out so that it draws the empty box.
const char* const k_fixed_font =
    "w.define_font2(1, 'Fixed', [c for c in range(32, 127) if c != 126],"
    " layout=dict(ascent=0, descent=0, leading=0, kerning=[],"
    " advances=[256 if c == 105 else (1024 if c == 87 else 512) for c in range(32, 127) if c != 126])),";

// One line strip as it was drawn. The points are already moved by the matrix in force at that
// moment, so strips drawn under different matrices can be compared directly.
struct field_line
{
    std::vector<flint::point> points;
    flint::rgba color;
    float width;
};

// A picture of 32 by 16 pixels. At 20 twips a pixel its width is 640 twips, the advance that
// html_subset expects for an image that gives no width of its own.
class field_texture : public flint::bitmap_info
{
public:
    field_texture() { set_dimension(32, 16); }
};

// Records what a field sends to the renderer. Matrix, line colour and line width are kept as
// current state and copied into each line strip; fill colours, strips and cache calls pile up in
// call order until a test clears them. Mesh strips keep their raw coordinates, while line strips
// are transformed.
class recording_field_handler : public flint::render_handler
{
public:
    void set_matrix(const flint::matrix& m) override { m_matrix = m; }
    void line_style_color(flint::rgba c) override { m_line_color = c; }
    void line_style_width(float w) override { m_line_width = w; }
    void fill_style_color(int, const flint::rgba& c) override { m_fills.push_back(c); }
    void draw_mesh_strip(const void* coords, int count) override
    {
        const float* xy = static_cast<const float*>(coords);
        // count is a number of points, and each point is two floats, so the copy ends 2 * count
        // floats on. The data is copied because the pointer belongs to the caller.
        m_strips.emplace_back(xy, xy + 2 * count);
    }
    void draw_line_strip(const void* coords, int count) override
    {
        field_line line;
        const float* xy = static_cast<const float*>(coords);
        for (int k = 0; k < count; ++k)
        {
            flint::point p;
            m_matrix.transform(&p, flint::point(xy[2 * k], xy[2 * k + 1]));
            line.points.push_back(p);
        }
        line.color = m_line_color;
        line.width = m_line_width;
        m_lines.push_back(line);
    }
    flint::bitmap_info* create_bitmap_info_texture(void*) override { return new field_texture(); }
    void set_render_cache(flint::render_cache* cache) override
    {
        // A cache pointer starts a recording and null ends it, so one recorded frame shows up as
        // "record" followed by "stop".
        m_cache_calls.push_back(cache ? "record" : "stop");
    }
    void draw(flint::render_cache*) override { m_cache_calls.push_back("replay"); }
    std::vector<std::string> m_cache_calls;
    flint::matrix m_matrix;
    flint::rgba m_line_color;
    // Starts at a width that no test expects, so that a border drawn with width 0 differs from one
    // drawn with no width set.
    float m_line_width = -1;
    std::vector<flint::rgba> m_fills;
    std::vector<std::vector<float>> m_strips;
    std::vector<field_line> m_lines;
};

// Names passed to the loader below, in order. The list is static and outlives each fixture, so a
// test must clear it before it counts requests.
std::vector<std::string> s_field_texture_requests;
void* field_texture_loader(const char* name, int, int)
{
    s_field_texture_requests.push_back(name);
    // The address only has to be non-null to report success: field_texture_loader hands it out,
    // and create_bitmap_info_texture of the recorder ignores the pointer it gets.
    static int texture;
    return &texture;
}

const char* const k_field_font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Knows one face name and ignores the two style flags; false tells the caller that there is no
// file for the name. The path is cut to the caller's buffer if it is too long.
bool field_font_table(const char* name, bool, bool, char* buffer, int size)
{
    if (std::strcmp(name, "DejaVu Sans") != 0)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", k_field_font_file);
    return true;
}

// Gives each test a player, the recording handler and helpers that turn tags into fields. movie_of
// writes a movie and reads it back through the loader, def_of finds a definition in it, and
// field_of makes a character from that definition; field does all three for one tag. The helpers
// return plain pointers, which stay valid because m_fields holds a reference to each character
// until TearDown.
class text_field_test : public movie_test
{
protected:
    void SetUp() override
    {
        movie_test::SetUp();
        install_stdio_host_files();
        flint::register_display_factories();
        // The handler is a member of the fixture but is registered globally, so TearDown has to
        // take it out again before the fixture goes away.
        flint::set_render_handler(&m_handler);
        m_context = new flint::player_context();
        m_player = new flint::player(m_context.get_ptr());
    }
    void TearDown() override
    {
        // Released in the reverse order of making: the fields rest on the movie's definitions, the
        // movie was made for the player, and the player was made from the context.
        m_fields.clear();
        m_movie = nullptr;
        m_player = nullptr;
        m_context = nullptr;
        flint::set_render_handler(nullptr);
        // The callbacks are global. They are cleared after every test, including those that set
        // none, so that a font table or loader from one test cannot reach the next.
        flint::register_fontfile_callback(nullptr);
        flint::register_texture_loader_callback(nullptr);
        movie_test::TearDown();
    }

    // A movie of the fixed font and the given tags.
    void movie_of(const std::string& tags)
    {
        // tags is pasted into a Python call after the font, which already ends in a comma. It must
        // therefore be a list of writer calls separated by commas.
        make(std::string("m = w.Movie()\nm.add(") + k_fixed_font + tags + ")\nm.write('m.swf')\n");
        flint::ensure_loaders_registered();
        m_movie = new flint::movie_def_impl(0, m_player.get_ptr());
        m_movie->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    }

    // Returns the definition shared by all fields of this id. Writing to it, as some tests do with
    // m_border or m_readonly, changes fields that already exist too.
    flint::edit_text_character_def* def_of(int id)
    {
        return flint::cast_to<flint::edit_text_character_def>(m_movie->get_character_def(id));
    }

    flint::edit_text_character* field_of(int id, flint::character* parent = nullptr)
    {
        flint::edit_text_character_def* def = def_of(id);
        if (!def)
            return nullptr;
        // The local reference and the one stored in m_fields keep the character alive; with the
        // local one alone it would be gone when this function returns.
        flint::smart_ptr<flint::character> ch(def->create_character_instance(parent, 1));
        m_fields.push_back(ch);
        return static_cast<flint::edit_text_character*>(ch.get_ptr());
    }

    // One field of the fixed font in a box of the width, with the layout
    // (align, left, right, indent, leading) and further writer arguments.
    flint::edit_text_character* field(int width, const std::string& layout = "(0, 0, 0, 0, 0)",
                                      const std::string& extra = "multiline=True")
    {
        // The tag has id 2 and a box 400 twips high. Each call loads a new movie into m_movie, so
        // def_of afterwards finds the new definitions, while fields from an earlier call live on
        // through m_fields.
        movie_of("w.define_edit_text(2, (0, " + std::to_string(width) + ", 0, 400), font=1, height=240, layout=" +
                 layout + ", " + extra + ")");
        return field_of(2);
    }

    flint::smart_ptr<flint::player_context> m_context;
    flint::smart_ptr<flint::player> m_player;
    flint::smart_ptr<flint::movie_def_impl> m_movie;
    // Holds the references behind the plain pointers that field_of returns.
    std::vector<flint::smart_ptr<flint::character>> m_fields;
    recording_field_handler m_handler;
};

// The laid-out text, one string per baseline (codes of the glyphs in order).
std::vector<std::string> field_lines(flint::edit_text_character* field)
{
    std::vector<std::string> lines;
    float y = 0;
    auto& records = field->get_records();
    for (int r = 0; r < records.size(); ++r)
    {
        // A change of baseline starts a new string. The test for an empty list is needed as well,
        // since a first record at offset 0 would equal the start value of y. A blank line shows up
        // only if the layout left a record without glyphs on its baseline.
        if (lines.empty() || records[r].m_style.m_y_offset != y)
        {
            lines.emplace_back();
            y = records[r].m_style.m_y_offset;
        }
        for (int k = 0; k < records[r].m_glyphs.size(); ++k)
            lines.back() += static_cast<char>(records[r].m_glyphs[k].m_code);
    }
    return lines;
}

// The x offset of the first record on each line.
std::vector<float> field_line_starts(flint::edit_text_character* field)
{
    std::vector<float> xs;
    // A value that no baseline takes, so the first record counts as a new line even at offset 0.
    float y = -1e9f;
    auto& records = field->get_records();
    for (int r = 0; r < records.size(); ++r)
        if (records[r].m_style.m_y_offset != y)
        {
            y = records[r].m_style.m_y_offset;
            xs.push_back(records[r].m_style.m_x_offset);
        }
    return xs;
}

// Brackets make blank lines and stray spaces visible in one comparison: the lines a, nothing and b
// give "[a][][b]".
std::string field_joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "[" + l + "]";
    return out;
}

TEST_F(text_field_test, definition_fields_and_removeHTML_as_read_from_tags)
{
    movie_of("w.define_edit_text(2, (0, 2000, 0, 400), text='<p><font>Hi</font></p>'),"
             "w.define_edit_text(3, (0, 2000, 0, 400), text='plain', font=1, height=300, color=(1, 2, 3, 4),"
             " max_length=7, layout=(1, 40, 60, -100, 20), variable='a.b', border=True, read_only=True),"
             "w.define_edit_text(4, (0, 2000, 0, 400), text='<p></p>'),"
             "w.csm_text_settings(4, 1, 2, 0x18000, 0)");
    // Tag 2 is written without font, height or colour. A font id of -1 then means that no font was
    // named, and 240 twips are 12 pixels. Both pairs of tags around the default text are gone.
    flint::edit_text_character_def* bare = def_of(2);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->m_font_id, -1);
    EXPECT_EQ(bare->m_text_height, 240.0f);
    EXPECT_STREQ(bare->m_default_text.c_str(), "Hi");
    EXPECT_EQ(bare->m_color, flint::rgba(0, 0, 0, 255));

    flint::edit_text_character_def* full = def_of(3);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->m_font_id, 1);
    EXPECT_EQ(full->m_text_height, 300.0f);
    EXPECT_EQ(full->m_color, flint::rgba(1, 2, 3, 4));
    EXPECT_EQ(full->m_max_length, 7);
    // The layout tuple is alignment, left margin, right margin, indent, leading, in twips apart
    // from the first; alignment 1 is right.
    EXPECT_EQ(full->m_alignment, flint::edit_text_character_def::ALIGN_RIGHT);
    EXPECT_EQ(full->m_left_margin, 40.0f);
    EXPECT_EQ(full->m_right_margin, 60.0f);
    EXPECT_EQ(full->m_indent, -100.0f);
    EXPECT_EQ(full->m_leading, 20.0f);
    EXPECT_STREQ(full->m_var_name.c_str(), "a.b");
    EXPECT_STREQ(full->m_default_text.c_str(), "plain");
    EXPECT_TRUE(full->m_border && full->m_readonly);
    EXPECT_FALSE(full->m_multiline || full->m_word_wrap);

    flint::edit_text_character_def* empty = def_of(4);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->m_default_text.c_str(), "");
    // These come from the settings tag that follows the field and names its id. The thickness is
    // 16.16 fixed point: 0x18000 / 65536 = 1.5.
    EXPECT_EQ(empty->m_grid_fit, 2);
    EXPECT_EQ(empty->m_thickness, 1.5f);

    // An unknown font id is reported; the field is made and shows nothing.
    log_capture log;
    // The message is written while the field is being made, so the capture has to be in place
    // before this call.
    flint::edit_text_character* no_font = field_of(2);
    ASSERT_NE(no_font, nullptr);
    EXPECT_EQ(count_messages(log, "text style with undefined font; font_id = -1"), 1);
    EXPECT_EQ(no_font->get_records().size(), 0);

    // This constructor, used for fields made at run time, takes pixels: 100 by 20 becomes 2000 by
    // 400 twips. It also brings a font of its own, where a tag without a font leaves none.
    flint::smart_ptr<flint::edit_text_character_def> run_time(
        new flint::edit_text_character_def(m_player.get_ptr(), 100, 20));
    flint::rect bounds;
    run_time->get_bound(&bounds);
    EXPECT_EQ(bounds.m_x_max, 2000.0f);
    EXPECT_EQ(bounds.m_y_max, 400.0f);
    ASSERT_NE(run_time->m_font, nullptr);
    EXPECT_STREQ(run_time->m_font->m_name.c_str(), "Times New Roman");

    // The results fit one rule: keep what lies between the first ">" and the next "</", and repeat
    // until one of them is missing. "a>b<c</d>e</f>" gives "b<c", which has no ">" left. A text
    // with only an opening or only a closing tag stays as it is.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"<b>x</b>", "x"}, {"no close <b>", "no close <b>"}, {"</b>", "</b>"}, {"a>b<c</d>e</f>", "b<c"}})
    {
        flint::rt_string text(in.c_str());
        flint::removeHTML(&text);
        EXPECT_STREQ(text.c_str(), out.c_str()) << in;
    }
}

// Box 2000 twips wide: width limit 2000 - 80 = 1920, so 15 glyphs of 120
// twips fit and the 16th ends at the limit and wraps.
TEST_F(text_field_test, line_breaks_and_wrapping)
{
    movie_of("w.define_edit_text(2, (0, 2000, 0, 400), font=1, height=240, multiline=True),"
             "w.define_edit_text(3, (0, 1881, 0, 400), font=1, height=240, multiline=True),"
             "w.define_edit_text(4, (0, 1880, 0, 400), font=1, height=240, multiline=True)");
    struct layout_case
    {
        int id;
        const char* text;
        const char* lines;
    };
    // A glyph whose end reaches the limit, not just one that passes it, starts a wrap. In "aaaa
    // bbbb cccc dddd" the 16th glyph ends at 16 x 120 = 1920, so the line is cut at its last
    // space, which is dropped; without a space the cut falls before that glyph. CR LF is one
    // break, LF CR is two. Eight W at 240 twips also make 1920, so seven fit. Field 3 has the
    // limit 1801, just above 15 x 120 = 1800; field 4 has exactly 1800.
    const layout_case cases[] = {
        {2, "a\r\nb", "[a][b]"},
        {2, "a\n\rb", "[a][][b]"},
        {2, "aaaa bbbb cccc dddd", "[aaaa bbbb cccc][dddd]"},
        {2, "xxxxxxxxxxxxxxxxxxxx", "[xxxxxxxxxxxxxxx][xxxxx]"},
        // Character 17 breaks and takes no room; no-break spaces do not break.
        {2, "aaaaaaaaaaaaaa\x11" "bbbb", "[aaaaaaaaaaaaaa][bbbb]"},
        {2, "aaaaaaaaaa\xc2\xa0" "bbbbbbbb", "[aaaaaaaaaa bbbb][bbbb]"},
        {2, "aaaaaaaaaa bbbbbbbb", "[aaaaaaaaaa][bbbbbbbb]"},
        // The 80-twip gutter: 15 glyphs fit in 1881, only 14 in 1880.
        {3, "xxxxxxxxxxxxxxxx", "[xxxxxxxxxxxxxxx][x]"},
        {4, "xxxxxxxxxxxxxxxx", "[xxxxxxxxxxxxxx][xx]"},
        // Narrow and wide glyphs count by their advances.
        {2, "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii", "[iiiiiiiiiiiiiiiiiiiiiiiiiiiiiii][iiii]"},
        {2, "WWWWWWWW", "[WWWWWWW][W]"},
    };
    for (const layout_case& c : cases)
    {
        flint::edit_text_character* f = field_of(c.id);
        ASSERT_NE(f, nullptr);
        f->set_text_value(c.text, false);
        EXPECT_EQ(field_joined(field_lines(f)), c.lines) << c.text << " in field " << c.id;
    }
}

TEST_F(text_field_test, alignment_shifts_lines_and_justify_stays_left)
{
    movie_of("w.define_edit_text(2, (0, 2000, 0, 400), font=1, height=240, multiline=True, layout=(0, 0, 0, 0, 0)),"
             "w.define_edit_text(3, (0, 2000, 0, 400), font=1, height=240, multiline=True, layout=(1, 0, 0, 0, 0)),"
             "w.define_edit_text(4, (0, 2000, 0, 400), font=1, height=240, multiline=True, layout=(2, 0, 0, 0, 0)),"
             "w.define_edit_text(5, (0, 2000, 0, 400), font=1, height=240, multiline=True, layout=(3, 0, 0, 0, 0)),"
             "w.define_edit_text(6, (0, 2000, 0, 400), font=1, height=240, multiline=True,"
             " layout=(0, 200, 300, 100, 0)),"
             "w.define_edit_text(7, (0, 2000, 0, 400), font=1, height=240, multiline=True,"
             " layout=(0, 50, 0, -100, 0)),"
             "w.define_edit_text(8, (0, 2000, 0, 400), font=1, height=240, multiline=True, layout=(78, 0, 0, 0, 0))");
    // (field id = align + 2, text, x of each line): "aaaa" is 480 twips wide.
    struct align_case
    {
        int id;
        const char* text;
        std::vector<float> xs;
    };
    // The free room on a line is the box less the text less the 80-twip gutter: 2000 - 480 - 80 =
    // 1440. Right alignment shifts by all of it, centring by half, 720. In the last row the first
    // line holds 14 glyphs, 1680 twips, which leaves 240.
    const align_case cases[] = {
        {2, "aaaa", {0}},
        {3, "aaaa", {2000 - 480 - 80}},
        {4, "aaaa", {(2000 - 480 - 80) / 2.0f}},
        {5, "aaaa", {0}},
        // An alignment byte no movie tool writes lays out as left.
        {8, "aaaa", {0}},
        // The wrapped line is aligned without its dropped space (1680 wide).
        {3, "aaaa bbbb cccc dddd", {2000 - 1680 - 80, 2000 - 480 - 80}},
    };
    for (const align_case& c : cases)
    {
        flint::edit_text_character* f = field_of(c.id);
        ASSERT_NE(f, nullptr);
        f->set_text_value(c.text, false);
        // Compared exactly; the expected offsets are whole numbers that a float holds without
        // rounding.
        EXPECT_EQ(field_line_starts(f), c.xs) << c.id << " " << c.text;
    }

    // Margins: the first line starts at left margin + indent, a wrapped line
    // at the left margin; the right margin narrows the limit.
    flint::edit_text_character* f = field_of(6);
    // The limit is 2000 - 300 - 80 = 1620. The line starts at 200 + 100 = 300, and its 11th glyph,
    // the first c, ends at 300 + 11 x 120 = 1620. That reaches the limit, so the line is cut at
    // the second space.
    f->set_text_value("aaaa bbbb cccc", false);
    EXPECT_EQ(field_joined(field_lines(f)), "[aaaa bbbb][cccc]");
    EXPECT_EQ(field_line_starts(f), (std::vector<float>{300, 200}));
    // A negative indent pulls the first line left, not beyond the edge.
    f = field_of(7);
    // A line after a newline is a first line again and takes the indent too, unlike a wrapped one.
    // Both come to 50 - 100 = -50 and are held at 0.
    f->set_text_value("a\nb", false);
    EXPECT_EQ(field_line_starts(f), (std::vector<float>{0, 0}));
}

TEST_F(text_field_test, baselines_cursor_and_single_line_centring)
{
    flint::edit_text_character* f = field(2000);
    f->set_text_value("ab\ncd", false);
    // A reference to the field's own list, so it shows the new layout after each set_text_value
    // below without being fetched again.
    auto& records = f->get_records();
    ASSERT_EQ(records.size(), 2);
    // Line height is the text height without font metrics: 240 twips.
    EXPECT_EQ(records[0].m_style.m_y_offset, 240.0f);
    EXPECT_EQ(records[1].m_style.m_y_offset, 480.0f);
    EXPECT_EQ(f->get_text_bounds().m_x_max, 240.0f);
    EXPECT_EQ(f->get_text_bounds().m_y_max, 480.0f);

    // Runs of 240 and 480 twips on one line share the lower baseline.
    f->set_text_value("a<font size=\"24\">b</font>", true);
    ASSERT_GE(records.size(), 2);
    EXPECT_EQ(records[0].m_style.m_y_offset, 480.0f);
    EXPECT_EQ(records[1].m_style.m_y_offset, 480.0f);
    EXPECT_EQ(records[1].m_style.m_text_height, 480.0f);
    EXPECT_EQ(records[1].m_style.m_x_offset, 120.0f);

    // Not multiline: d = first y - first height / 2 - largest y / 2 moves
    // every run: 480 - 120 - 240 = 120.
    flint::edit_text_character* single = field(2000, "(0, 0, 0, 0, 0)", "multiline=False");
    single->set_text_value("a<font size=\"24\">b</font>", true);
    // The shift of 120 worked out above is added to the shared baseline of 480.
    EXPECT_EQ(single->get_records()[0].m_style.m_y_offset, 600.0f);
    EXPECT_EQ(single->get_records()[1].m_style.m_y_offset, 600.0f);

    // The cursor follows the focus to the end, then the keys; its y is the
    // top of the line.
    f->set_text_value("abc", false);
    // Focus puts the cursor behind the third glyph, 3 x 120 = 360 twips. Key 37 then goes back one
    // character and key 36 goes to the start.
    f->on_event(flint::event_id(flint::event_id::SETFOCUS));
    EXPECT_EQ(f->get_cursor(), 3);
    EXPECT_EQ(f->get_cursor_x(), 360.0f);
    EXPECT_EQ(f->get_cursor_y(), 0.0f);
    f->on_event(flint::event_id(flint::event_id::KEY_PRESS, 37));
    EXPECT_EQ(f->get_cursor_x(), 240.0f);
    f->on_event(flint::event_id(flint::event_id::KEY_PRESS, 36));
    EXPECT_EQ(f->get_cursor_x(), 0.0f);

    // A backspace character takes back the width of the glyph before it.
    f->set_text_value("ab\bc", false);
    // The backspace adds no glyph. The b before it stays in the record but with advance 0, so the
    // c is placed where the b began.
    EXPECT_EQ(records[0].m_glyphs.size(), 3);
    EXPECT_EQ(records[0].m_glyphs[1].m_advance, 0.0f);
}

TEST_F(text_field_test, properties_and_variable_binding)
{
    movie_of("w.define_edit_text(2, (0, 2000, 0, 400), font=1, height=240, variable='v'),"
             "w.define_edit_text(3, (0, 2000, 0, 400), font=1, height=240, read_only=True)");
    // The parent only has to hold the variable v, so any definition will do for it.
    flint::smart_ptr<flint::generic_character> parent(
        new flint::generic_character(m_player.get_ptr(), def_of(3), nullptr, 7));
    flint::as_value value;
    value.set_string("hello");
    // Set before the field is made, so that the field finds a value to take over instead of
    // writing its own text.
    parent->set_member("v", value);
    flint::edit_text_character* f = field_of(2, parent.get_ptr());
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->get_text().c_str(), "hello");

    value.set_string("world");
    parent->set_member("v", value);
    // The field picks up a change of the variable when it advances. Without this call the old text
    // would still be there.
    f->advance(0.04f);
    EXPECT_STREQ(f->get_text().c_str(), "world");
    value.set_double(5);
    parent->set_member("v", value);
    f->advance(0.04f);
    // A number in the variable is not turned into digits: 5 leaves the field empty. The typing
    // test below relies on this empty start.
    EXPECT_STREQ(f->get_text().c_str(), "");

    // Typing writes the variable.
    f->on_event(flint::event_id(flint::event_id::SETFOCUS));
    f->on_event(flint::event_id(flint::event_id::KEY_PRESS, 'k'));
    flint::as_value read;
    ASSERT_TRUE(parent->get_member("v", &read));
    EXPECT_STREQ(read.to_string(), "k");

    // Script writes, then the game's call: "text" reads the live text.
    value.set_string("one");
    f->set_member("text", value);
    f->set_text_value("two", false);
    ASSERT_TRUE(f->get_member("text", &read));
    EXPECT_STREQ(read.to_string(), "two");
    ASSERT_TRUE(f->get_member("textWidth", &read));
    // In pixels: three glyphs of 120 twips are 360, and 360 / 20 = 18.
    EXPECT_EQ(read.to_number(), 18.0);

    value.set_double(0x7F123456);
    f->set_member("textColor", value);
    // The top byte 7F does not become the alpha, which stays 255, but reading the property gives
    // back the whole number as written.
    EXPECT_EQ(f->get_color(), flint::rgba(0x12, 0x34, 0x56, 255));
    ASSERT_TRUE(f->get_member("textColor", &read));
    EXPECT_EQ(read.to_number(), double(0x7F123456));

    // The border lives in the shared definition.
    flint::edit_text_character* other = field_of(2, parent.get_ptr());
    value.set_bool(true);
    f->set_member("border", value);
    ASSERT_TRUE(other->get_member("border", &read));
    EXPECT_TRUE(read.to_bool());

    // "type" in any case; other words change nothing.
    flint::edit_text_character* dynamic = field_of(3);
    ASSERT_TRUE(dynamic->get_member("type", &read));
    EXPECT_STREQ(read.to_string(), "dynamic");
    EXPECT_FALSE(dynamic->can_handle_mouse_event());
    value.set_string("bogus");
    dynamic->set_member("type", value);
    EXPECT_FALSE(dynamic->can_handle_mouse_event());
    value.set_string("INPUT");
    dynamic->set_member("type", value);
    EXPECT_TRUE(dynamic->can_handle_mouse_event());
    // Makes definition 3 read-only again after the switch to input above.
    def_of(3)->m_readonly = true;

    // A field set as HTML stays HTML when a property lays it out again.
    f->set_text_value("<b>hi</b>", true);
    EXPECT_EQ(field_joined(field_lines(f)), "[hi]");
    value.set_double(0xFF);
    // The colour change lays the text out again. If the field forgot that its text is HTML, the
    // tags themselves would appear in the line.
    f->set_member("textColor", value);
    EXPECT_EQ(field_joined(field_lines(f)), "[hi]");
}

TEST_F(text_field_test, editing_keys_and_maximum_length)
{
    movie_of("w.define_edit_text(2, (0, 2000, 0, 400), font=1, height=240, max_length=5),"
             "w.define_edit_text(3, (0, 2000, 0, 400), font=1, height=240, read_only=True, text='ro')");
    flint::edit_text_character* f = field_of(2);
    ASSERT_NE(f, nullptr);
    const auto key = [&](int code) { f->on_event(flint::event_id(flint::event_id::KEY_PRESS, code)); };

    // The cut never splits a character: "abcd" + a two-byte letter is 6 bytes.
    f->set_text_value("abcd\xc3\xa9", false);
    // The maximum counts bytes, here 5. Four letters and a two-byte one make 6, so the last
    // character is left out whole and the text ends up shorter than allowed.
    EXPECT_STREQ(f->get_text().c_str(), "abcd");
    f->set_text_value("abcdefg", false);
    EXPECT_STREQ(f->get_text().c_str(), "abcde");

    f->on_event(flint::event_id(flint::event_id::SETFOCUS));
    EXPECT_TRUE(f->has_focus());
    key(34); // PGUP: start
    EXPECT_EQ(f->get_cursor(), 0);
    // A full field refuses the key and keeps its text whole.
    key('x');
    EXPECT_STREQ(f->get_text().c_str(), "abcde");
    EXPECT_EQ(f->get_cursor(), 0);
    key(8); // backspace at 0
    EXPECT_STREQ(f->get_text().c_str(), "abcde");
    key(33); // PGDN: end
    EXPECT_EQ(f->get_cursor(), 5);
    key(46); // delete at the end
    EXPECT_STREQ(f->get_text().c_str(), "abcde");
    // The cursor is at the end, so the two backspaces take e and then d. This also makes room for
    // the two-byte key below, which brings the text to exactly 5 bytes.
    key(8);
    key(8);
    EXPECT_STREQ(f->get_text().c_str(), "abc");
    // A key above 127 goes in as UTF-8 and leaves as a whole character.
    key(0xE9);
    EXPECT_STREQ(f->get_text().c_str(), "abc\xc3\xa9");
    // The cursor is a byte index: it moves from 3 to 5 over one two-byte letter, and key 37 takes
    // it back by both bytes at once. A cursor between them would cut the letter on the next edit.
    EXPECT_EQ(f->get_cursor(), 5);
    key(37);
    EXPECT_EQ(f->get_cursor(), 3);
    key(46);
    EXPECT_STREQ(f->get_text().c_str(), "abc");
    key(0xE9);
    key(8);
    EXPECT_STREQ(f->get_text().c_str(), "abc");
    key(36);
    // Key 46 removes the character after the cursor, here the a, while key 8 above removes the one
    // before it.
    key(46);
    EXPECT_STREQ(f->get_text().c_str(), "bc");

    f->on_event(flint::event_id(flint::event_id::KILLFOCUS));
    EXPECT_FALSE(f->has_focus());

    flint::edit_text_character* ro = field_of(3);
    // A read-only field refuses the focus and says so by returning false; without the focus the
    // key that follows has no effect.
    EXPECT_FALSE(ro->on_event(flint::event_id(flint::event_id::SETFOCUS)));
    ro->on_event(flint::event_id(flint::event_id::KEY_PRESS, 'z'));
    EXPECT_STREQ(ro->get_text().c_str(), "ro");
    EXPECT_FALSE(ro->has_focus());
}

TEST_F(text_field_test, html_subset)
{
    flint::edit_text_character* f = field(2000);
    auto& records = f->get_records();
    // Finds the first run that holds a given character. The pointer goes into the live record
    // list, so it has to be fetched again after each set_text_value. Null means that the character
    // was not laid out, which is why callers check it before reading the style.
    const auto run_with = [&](char code) -> const flint::text_glyph_record* {
        for (int r = 0; r < records.size(); ++r)
            for (int k = 0; k < records[r].m_glyphs.size(); ++k)
                if (records[r].m_glyphs[k].m_code == static_cast<std::uint16_t>(code))
                    return &records[r];
        return nullptr;
    };

    // The end of a paragraph breaks the line, but the last one leaves no blank line behind.
    f->set_text_value("<p>one</p><p>two</p>", true);
    EXPECT_EQ(field_joined(field_lines(f)), "[one][two]");
    // A tag still open at the end of the text is dropped; the text before it stays.
    f->set_text_value("ab<font color=\"#FF0000\"", true);
    EXPECT_EQ(field_joined(field_lines(f)), "[ab]");
    f->set_text_value("a&nbsp;b c", true);
    EXPECT_EQ(field_joined(field_lines(f)), "[a b c]");

    // (tag, expected size and colour of the 'x' inside it)
    struct style_case
    {
        const char* html;
        int size;
        flint::rgba color;
    };
    const flint::rgba black(0, 0, 0, 255);
    // Sizes are in pixels and sums are based on the field's 240 twips: "+2" is 240 + 2 x 20 = 280,
    // "50%" is 120, and "0" keeps 240. Colours are read as one number: "#F80" is 0x000F80, so red
    // 0, green 15, blue 128, not the doubled digits of a web page. 65280 is 0xFF00, pure green. A
    // value without quotes is ignored.
    const style_case cases[] = {
        {"<font size=\"+2\">x</font>", 280, black},
        {"<font size=\"-2\">x</font>", 200, black},
        {"<font size=\"50%\">x</font>", 120, black},
        {"<font size=\"0\">x</font>", 240, black},
        {"<font size='15'>x</font>", 300, black},
        {"<font color=\"#FF8000\">x</font>", 240, flint::rgba(255, 128, 0, 255)},
        {"<font color=\"#F80\">x</font>", 240, flint::rgba(0, 15, 128, 255)},
        {"<font COLOR=\"#0000ff\">x</font>", 240, flint::rgba(0, 0, 255, 255)},
        {"<font color=\"65280\">x</font>", 240, flint::rgba(0, 255, 0, 255)},
        {"<font color=#ff0000>x</font>", 240, black},
        // A closing tag pops whatever is on top: the second word is plain.
        {"<font color=\"#FF0000\"><p>a</p>x</font>", 240, black},
        // "B" is no tag name, but its closing tag pops the colour.
        {"<font color=\"#FF0000\"><B>a</B>x</font>", 240, black},
    };
    for (const style_case& c : cases)
    {
        f->set_text_value(c.html, true);
        const flint::text_glyph_record* x = run_with('x');
        ASSERT_NE(x, nullptr) << c.html;
        EXPECT_EQ(x->m_style.m_text_height, static_cast<float>(c.size)) << c.html;
        EXPECT_EQ(x->m_style.m_color, c.color) << c.html;
    }

    f->set_text_value("<b>x</b>y<i><u>z</u></i>", true);
    ASSERT_NE(run_with('x'), nullptr);
    EXPECT_TRUE(run_with('x')->m_style.m_font->m_is_bold);
    EXPECT_STREQ(run_with('x')->m_style.m_font->m_name.c_str(), "Fixed");
    EXPECT_FALSE(run_with('y')->m_style.m_font->m_is_bold);
    // After the closing tag the run uses the field's very own font object again, not just one that
    // looks the same.
    EXPECT_EQ(run_with('y')->m_style.m_font.get_ptr(), f->get_font());
    EXPECT_TRUE(run_with('z')->m_style.m_font->m_is_italic);
    EXPECT_TRUE(run_with('z')->m_style.m_underline);
    f->set_text_value("<font face=\"Other\">x</font>", true);
    EXPECT_STREQ(run_with('x')->m_style.m_font->m_name.c_str(), "Other");

    // Pictures through the host's loader: width 0 takes the picture's own;
    // names that leave the data folder are refused.
    s_field_texture_requests.clear();
    flint::register_texture_loader_callback(field_texture_loader);
    f->set_text_value("a<img src=\"pic.png\" width=\"0\" height=\"8\">b", true);
    ASSERT_EQ(s_field_texture_requests, std::vector<std::string>{"pic.png"});
    const flint::glyph* picture = nullptr;
    // Searches for a record with a single glyph of kind 2, which is how the picture is told from
    // the letters around it.
    for (int r = 0; r < records.size(); ++r)
        if (records[r].m_glyphs.size() == 1 && records[r].m_glyphs[0].m_kind == 2)
            picture = &records[r].m_glyphs[0];
    ASSERT_NE(picture, nullptr);
    // Width 0 falls back to the picture's 32 pixels, 32 x 20 = 640 twips, while the given height
    // of 8 pixels becomes 160. The b then follows after the 120 of the a and the 640 of the
    // picture.
    EXPECT_EQ(picture->m_advance, 640.0f);
    EXPECT_EQ(picture->m_bounds.m_y_max, 160.0f);
    EXPECT_EQ(run_with('b')->m_style.m_x_offset, 120.0f + 640.0f);
    for (const char* bad : {"../secret.png", "/etc/passwd", "http://x/y.png", "a\\b.png"})
    {
        s_field_texture_requests.clear();
        f->set_text_value((std::string("<img src=\"") + bad + "\">").c_str(), true);
        // Looks at the requests rather than at the layout, because the loader must not even be
        // asked for such a name.
        EXPECT_TRUE(s_field_texture_requests.empty()) << bad;
    }

    // parse_tag on its own: the name, attributes in any case, and where
    // quotes are missing.
    flint::html_reader::tag_map map;
    // The tag's own name is stored in the same map as the attributes, under the key "name". The
    // keys are case-insensitive strings, so "width" finds WIDTH.
    EXPECT_TRUE(flint::html_reader::parse_tag(&map, "img src='a b.png' WIDTH=\"3\""));
    flint::rt_string v;
    ASSERT_TRUE(map.get(flint::rt_stringi("name"), &v));
    EXPECT_STREQ(v.c_str(), "img");
    ASSERT_TRUE(map.get(flint::rt_stringi("width"), &v));
    EXPECT_STREQ(v.c_str(), "3");
    ASSERT_TRUE(map.get(flint::rt_stringi("src"), &v));
    EXPECT_STREQ(v.c_str(), "a b.png");
    flint::html_reader::tag_map broken;
    // Parsing stops with false at the value without quotes, but the attributes read before it stay
    // in the map, so a caller can still use them.
    EXPECT_FALSE(flint::html_reader::parse_tag(&broken, "font size=\"3\" color=red"));
    EXPECT_TRUE(broken.get(flint::rt_stringi("size"), &v));
    EXPECT_FALSE(broken.get(flint::rt_stringi("color"), &v));
}

TEST_F(text_field_test, the_render_cache_replays_until_layout_or_place_changes)
{
    flint::edit_text_character* f = field(2000, "(0, 0, 0, 0, 0)", "multiline=True");
    ASSERT_NE(f, nullptr);
    f->set_text_value("~", false);
    // Off (the default): every frame draws, nothing is recorded.
    f->display();
    EXPECT_TRUE(m_handler.m_cache_calls.empty());
    // The number of line strips that one empty box takes, used below as the measure of a frame
    // that really draws.
    const std::size_t drawn = m_handler.m_lines.size();
    EXPECT_GT(drawn, 0u);

    m_player->set_use_render_cache(true);
    // Draws one frame from a clean record and returns the cache calls in order, followed by the
    // number of line strips; "replay 0" is a frame that only replayed.
    const auto frame = [&] {
        m_handler.m_cache_calls.clear();
        m_handler.m_lines.clear();
        f->display();
        std::string calls;
        for (const std::string& c : m_handler.m_cache_calls)
            calls += c + " ";
        return calls + std::to_string(m_handler.m_lines.size());
    };
    const std::string draws = std::to_string(drawn);
    EXPECT_EQ(frame(), "record stop " + draws);
    // Unchanged: replayed; the empty-glyph box is no bitmap and so is not
    // drawn on replay frames.
    EXPECT_EQ(frame(), "replay 0");
    f->set_text_value("~~", false);
    // Compares just the 12 characters of "record stop ", because the number behind them depends on
    // how many boxes the new text draws.
    EXPECT_EQ(frame().substr(0, 12), "record stop ");
    EXPECT_EQ(frame(), "replay 0");
    flint::matrix moved;
    // Element [0][2] is the horizontal offset. Moving the field must cause a new recording even
    // though its layout is unchanged.
    moved.m_[0][2] = 100;
    f->set_matrix(moved);
    EXPECT_EQ(frame().substr(0, 12), "record stop ");
    EXPECT_EQ(frame(), "replay 0");
    m_player->set_use_render_cache(false);
}

TEST_F(text_field_test, drawing_border_filters_and_cursor)
{
    flint::edit_text_character* f = field(2000, "(0, 0, 0, 0, 0)", "multiline=True, border=True");
    ASSERT_NE(f, nullptr);
    // An empty bordered field: white background strip, black outline.
    f->display();
    ASSERT_EQ(m_handler.m_strips.size(), 1u);
    // The corners come in strip order, top left, top right, bottom left, bottom right, so that the
    // two triangles fill the box. The outline below has five points for its four corners.
    EXPECT_EQ(m_handler.m_strips[0], (std::vector<float>{0, 0, 2000, 0, 0, 400, 2000, 400}));
    EXPECT_EQ(m_handler.m_fills.at(0), flint::rgba(255, 255, 255, 255));
    ASSERT_EQ(m_handler.m_lines.size(), 1u);
    EXPECT_EQ(m_handler.m_lines[0].points.size(), 5u);
    EXPECT_EQ(m_handler.m_lines[0].color, flint::rgba(0, 0, 0, 255));
    EXPECT_EQ(m_handler.m_lines[0].width, 0.0f);

    // '~' has no glyph: each pass draws the empty box, which shows the
    // pass's colour and place.
    def_of(2)->m_border = false;
    f->set_text_value("~", false);
    // Replaces the field's filters with the given ones, draws once and returns a copy of the line
    // strips. An empty list takes the filters off again.
    const auto passes = [&](const std::vector<flint::filter>& filters) {
        flint::effect e;
        for (const flint::filter& one : filters)
            e.m_filters.push_back(one);
        f->set_effect(e);
        m_handler.m_lines.clear();
        f->display();
        return m_handler.m_lines;
    };
    // Where the box starts without a filter; shadow and blur are measured as a distance from here.
    const float plain_x = passes({}).at(0).points[0].m_x;

    // Glow alpha = colour alpha x passes / 10, 255 above 254, none at 0.
    struct glow_case
    {
        int passes;
        int alpha;
    };
    // From alpha 100: 10 passes give 100, 30 give 300 and are held at 255, 1 gives 10. The -1
    // marks the row where no glow may be drawn, leaving just the text.
    for (const glow_case& c : {glow_case{10, 100}, glow_case{30, 255}, glow_case{1, 10}, glow_case{0, -1}})
    {
        flint::filter glow;
        glow.m_id = 2;
        glow.m_color = 0x6400FF00; // alpha 100, green
        glow.m_passes = c.passes;
        const auto lines = passes({glow});
        if (c.alpha < 0)
        {
            EXPECT_EQ(lines.size(), 1u) << c.passes;
            continue;
        }
        ASSERT_EQ(lines.size(), 2u) << c.passes;
        // The glow comes first and the text second, so the text lies on top.
        EXPECT_EQ(lines[0].color, flint::rgba(0, 255, 0, static_cast<std::uint8_t>(c.alpha))) << c.passes;
        EXPECT_EQ(lines[1].color, flint::rgba(0, 0, 0, 255));
    }

    // A drop shadow at angle 0 and distance 4 is 80 twips right, less the
    // blur of 2 pixels (40 twips).
    flint::filter shadow;
    shadow.m_id = 0;
    shadow.m_color = 0xFF000000;
    shadow.m_distance = 4;
    shadow.m_blur_x = 2;
    auto lines = passes({shadow});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].points[0].m_x - plain_x, 80.0f - 40.0f);

    // A blur draws only the blurred pass.
    flint::filter blur;
    blur.m_id = 1;
    blur.m_blur_x = 3;
    lines = passes({blur});
    ASSERT_EQ(lines.size(), 1u);
    // The blur moves the pass left by its radius: 3 pixels x 20 = 60 twips. There is no second
    // strip, so the sharp text is not drawn beside it.
    EXPECT_FLOAT_EQ(lines[0].points[0].m_x - plain_x, -60.0f);

    // Without filters of its own the field takes its parent's.
    flint::filter glow;
    glow.m_id = 2;
    glow.m_color = 0xFF0000FF;
    glow.m_passes = 10;
    flint::effect parent_effect;
    parent_effect.m_filters.push_back(glow);
    flint::smart_ptr<flint::generic_character> parent(
        new flint::generic_character(m_player.get_ptr(), def_of(2), nullptr, 7));
    // The effect sits on the parent alone. The field's own list is emptied by the call to passes
    // below, which is what makes it look to the parent.
    parent->set_effect(parent_effect);
    f->set_parent(parent.get_ptr());
    lines = passes({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].color, flint::rgba(0, 0, 255, 255));
    // m_fields keeps the field alive after the local parent has been released, so the link is
    // taken off here.
    f->set_parent(nullptr);

    // The focused field draws a red 2-pixel cursor as tall as its text.
    f->set_text_value("ab", false);
    f->on_event(flint::event_id(flint::event_id::SETFOCUS));
    lines = passes({});
    ASSERT_FALSE(lines.empty());
    // The cursor is drawn after the text, so it is the last strip. It stands behind two glyphs, at
    // 240 twips.
    const field_line& cursor = lines.back();
    EXPECT_EQ(cursor.color, flint::rgba(255, 0, 0, 255));
    EXPECT_EQ(cursor.width, 40.0f);
    ASSERT_EQ(cursor.points.size(), 2u);
    EXPECT_EQ(cursor.points[0].m_x, 240.0f);
    EXPECT_EQ(cursor.points[1].m_y - cursor.points[0].m_y, 240.0f);
}

// A paragraph in DejaVu Sans at 12 pixels breaks where the advances of the
// font file (python fonttools, rounded to whole pixels as the hinted glyph
// provider does) say.
TEST_F(text_field_test, dejavu_paragraph_breaks_match_fonttools_advances)
{
    // Has to be registered before the text is laid out, since the advances are to come from this
    // font file.
    flint::register_fontfile_callback(field_font_table);
    m_context->set_glyph_provider(new flint::glyph_provider(512, 512, true, 1.0f));
    const std::string paragraph = "The quick brown fox jumps over the lazy dog while seven wizards quietly "
                                  "hex the jovial judge; Amazingly few discotheques provide jukeboxes.";
    const int width = 3000;
    // The script works out the breaks by itself and writes them to lines.txt. It adds characters
    // until the line reaches 3000 - 80 = 2920 twips, then cuts at the last space, or before the
    // last character if there is none. It also runs with unrounded advances and stops if the two
    // results differ, so that rounding cannot decide a break. The font tag is written without a
    // layout argument, unlike the fixed font.
    make(std::string("from fontTools.ttLib import TTFont\n"
                     "font = TTFont('") +
         k_field_font_file +
         "')\n"
         "upem = font['head'].unitsPerEm\n"
         "cmap = font.getBestCmap()\n"
         "hmtx = font['hmtx']\n"
         "text = '" + paragraph + "'\n"
         "limit = " + std::to_string(width) + " - 80\n"
         "def breaks(rounded):\n"
         "    def adv(c):\n"
         "        px = hmtx[cmap[ord(c)]][0] * 12 / upem\n"
         "        return (round(px) if rounded else px) * 20\n"
         "    lines, line = [], ''\n"
         "    for c in text:\n"
         "        line += c\n"
         "        if sum(adv(x) for x in line) >= limit:\n"
         "            cut = line.rfind(' ')\n"
         "            if cut < 0:\n"
         "                lines.append(line[:-1]); line = line[-1:]\n"
         "            else:\n"
         "                lines.append(line[:cut]); line = line[cut + 1:]\n"
         "    return lines + [line]\n"
         "assert breaks(True) == breaks(False), 'breaks too close to the limit'\n"
         "open('lines.txt', 'w').write('\\n'.join(breaks(True)))\n"
         "m = w.Movie()\n"
         "m.add(w.define_font2(5, 'DejaVu Sans', [ord(c) for c in sorted(set(text))]),\n"
         "      w.define_edit_text(2, (0, " + std::to_string(width) + ", 0, 2000), font=5, height=240,"
         " multiline=True, word_wrap=True))\n"
         "m.write('m.swf')\n");
    flint::ensure_loaders_registered();
    m_movie = new flint::movie_def_impl(0, m_player.get_ptr());
    m_movie->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    flint::edit_text_character* f = field_of(2);
    ASSERT_NE(f, nullptr);
    f->set_text_value(paragraph.c_str(), false);

    std::vector<std::string> expected;
    std::istringstream in(read_text("lines.txt"));
    for (std::string line; std::getline(in, line);)
        expected.push_back(line);
    // Makes sure that the paragraph really wrapped; equal lists of one line would prove nothing
    // about the breaks.
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(field_lines(f), expected);
}

} // namespace

namespace
{

// A DefineEditText placed on the timeline becomes a text field bound to the
// clip's variable; a script-made field sits at its depth and place.
TEST_F(text_field_test, placed_and_script_made_fields_in_a_movie_clip)
{
    make(std::string("m = w.Movie(frame_count=1)\nm.add(") + k_fixed_font +
         "w.define_edit_text(2, (0, 2000, 0, 400), text='start', font=1, height=240, variable='v'),"
         "w.place_object2(1, character_id=2, name='f'), w.show_frame())\nm.write('m.swf')\n");
    flint::ensure_loaders_registered();
    m_movie = new flint::movie_def_impl(0, m_player.get_ptr());
    m_movie->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    flint::smart_ptr<flint::sprite_instance> clip =
        new flint::sprite_instance(m_player.get_ptr(), m_movie.get_ptr(), nullptr, nullptr, -1);
    // The clip was made without a root or parent, so it serves as its own root.
    clip->set_root(clip.get_ptr());
    // Runs the tags of frame 0, which puts the field on the display list; before this call there
    // is no placed field to find.
    clip->execute_frame_tags(0, false);
    flint::display_list* list = clip->get_display_list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1);
    flint::character* placed = list->get_character(0);
    ASSERT_TRUE(placed->is(flint::AS_EDIT_TEXT));
    auto* f = static_cast<flint::edit_text_character*>(placed);
    EXPECT_STREQ(f->get_text().c_str(), "start");
    flint::as_value read;
    // Nothing has set v before, so the field itself wrote its default text to the clip. From then
    // on the variable leads, and advance brings its changes into the field.
    ASSERT_TRUE(clip->get_member("v", &read));
    EXPECT_STREQ(read.to_string(), "start");
    clip->set_member("v", flint::as_value("later"));
    f->advance(0.04f);
    EXPECT_EQ(field_joined(field_lines(f)), "[later]");

    // The arguments after the name are depth, x, y, width and height, the last four in pixels: 10
    // and 20 become offsets of 200 and 400 twips, 100 by 20 becomes a box of 2000 by 400.
    flint::character* made = clip->create_text_field("t", 5, 10, 20, 100, 20);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->is(flint::AS_EDIT_TEXT));
    EXPECT_STREQ(made->get_name().c_str(), "t");
    EXPECT_EQ(made->get_depth(), 5);
    EXPECT_EQ(made->get_matrix().m_[0][2], 200.0f);
    EXPECT_EQ(made->get_matrix().m_[1][2], 400.0f);
    flint::rect bounds;
    made->get_character_def()->get_bound(&bounds);
    EXPECT_EQ(bounds.m_x_max, 2000.0f);
    EXPECT_EQ(bounds.m_y_max, 400.0f);
    EXPECT_EQ(list->size(), 2);
}

// Two fields bound to each other's text settle instead of writing back and
// forth; a TextFormat with a size that is no number lays out at size 0.
TEST_F(text_field_test, fields_bound_to_each_other_and_formats_with_bad_numbers)
{
    make(std::string("m = w.Movie(frame_count=1)\nm.add(") + k_fixed_font +
         "w.define_edit_text(2, (0, 2000, 0, 400), font=1, height=240, variable='b.text'),"
         "w.define_edit_text(3, (0, 2000, 0, 400), font=1, height=240, variable='a.text'),"
         "w.place_object2(1, character_id=2, name='a'), w.place_object2(2, character_id=3, name='b'),"
         " w.show_frame())\nm.write('m.swf')\n");
    flint::ensure_loaders_registered();
    m_movie = new flint::movie_def_impl(0, m_player.get_ptr());
    m_movie->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    flint::smart_ptr<flint::sprite_instance> clip =
        new flint::sprite_instance(m_player.get_ptr(), m_movie.get_ptr(), nullptr, nullptr, -1);
    clip->set_root(clip.get_ptr());
    clip->execute_frame_tags(0, false);
    flint::display_list* list = clip->get_display_list();
    ASSERT_EQ(list->size(), 2);
    // The list is in order of depth, so a at depth 1 comes before b at depth 2.
    auto* a = static_cast<flint::edit_text_character*>(list->get_character(0));
    auto* b = static_cast<flint::edit_text_character*>(list->get_character(1));
    ASSERT_TRUE(a->is(flint::AS_EDIT_TEXT) && b->is(flint::AS_EDIT_TEXT));
    // Setting a writes b.text, and b is bound in turn to a.text, so the write comes back to where
    // it began. The calls must end there with both texts equal; otherwise they would go on without
    // end.
    a->set_text_value("ping", false);
    EXPECT_STREQ(a->get_text().c_str(), "ping");
    EXPECT_STREQ(b->get_text().c_str(), "ping");
    b->set_text_value("pong", false);
    EXPECT_STREQ(a->get_text().c_str(), "pong");

    flint::smart_ptr<flint::as_object> format(new flint::as_object(m_player.get_ptr()));
    flint::as_value nan;
    nan.set_double(std::nan(""));
    format->set_member("size", nan);
    format->set_member("leftMargin", nan);
    // Called directly, reset_format accepts a plain object; the check for the TextFormat type is
    // seen when the script method setTextFormat is used, as in text_format_methods.
    a->reset_format(format.get_ptr());
    // The text is still laid out as one run, only with height 0, rather than with a height that is
    // not a number and would spoil the sums after it.
    EXPECT_EQ(a->get_records().size(), 1);
    EXPECT_EQ(a->get_records()[0].m_style.m_text_height, 0.0f);
}

} // namespace

namespace
{

// Under a movie root: focus makes the field the active entity and a key
// listener, keys reach it through the root, text draws in the buffered pass,
// and grid fitting switches pixel snapping.
TEST_F(text_field_test, focus_keys_and_buffered_drawing_under_a_movie_root)
{
    make(std::string("m = w.Movie(frame_count=1)\nm.add(") + k_fixed_font +
         "w.define_edit_text(2, (0, 2000, 0, 400), text='ab', font=1, height=240),"
         "w.place_object2(1, character_id=2, name='f'), w.show_frame())\nm.write('m.swf')\n");
    flint::ensure_loaders_registered();
    m_movie = new flint::movie_def_impl(0, m_player.get_ptr());
    m_movie->read(new flint::rt_file(path("m.swf").string().c_str(), "rb"));
    flint::smart_ptr<flint::root> movie_root = flint::root::create(m_player.get_ptr(), m_movie.get_ptr());
    ASSERT_TRUE(movie_root.get_ptr());
    flint::display_list* list = movie_root->get_root_movie()->get_display_list();
    ASSERT_EQ(list->size(), 1);
    auto* f = static_cast<flint::edit_text_character*>(list->get_character(0));
    ASSERT_TRUE(f->is(flint::AS_EDIT_TEXT));

    f->on_event(flint::event_id(flint::event_id::SETFOCUS));
    EXPECT_EQ(movie_root->get_active_entity(), f);
    // The key is given to the root, not to the field. It arrives because the focus made the field
    // a listener, and the c goes to the end, where the focus put the cursor. After KILLFOCUS the
    // same path must not reach the field.
    movie_root->notify_key_event(m_player.get_ptr(), 'c', true);
    EXPECT_STREQ(f->get_text().c_str(), "abc");
    f->on_event(flint::event_id(flint::event_id::KILLFOCUS));
    movie_root->notify_key_event(m_player.get_ptr(), 'd', true);
    EXPECT_STREQ(f->get_text().c_str(), "abc");

    // The border gives the field a background strip, which serves here as the sign that it was
    // drawn.
    def_of(2)->m_border = true;
    movie_root->set_text_buffering(true);
    m_handler.m_strips.clear();
    // With buffering on, display only queues the field. The strip appears when the root flushes
    // the queue.
    f->display();
    EXPECT_TRUE(m_handler.m_strips.empty());
    movie_root->flush_buffered_text();
    EXPECT_EQ(m_handler.m_strips.size(), 1u);
    movie_root->set_text_buffering(false);

    // Set to the opposite of what is expected, so that the check shows the field switching it off
    // rather than finding it off. Grid fit 1 then turns it on again.
    m_handler.m_pixel_snap = true;
    f->display();
    EXPECT_FALSE(m_handler.m_pixel_snap);
    def_of(2)->m_grid_fit = 1;
    f->display();
    EXPECT_TRUE(m_handler.m_pixel_snap);
}

} // namespace

namespace
{

// An object that answers to the TextFormat type, which is what setTextFormat looks for in its
// argument; its members are set like those of a plain object.
class format_object : public flint::as_object
{
public:
    explicit format_object(flint::player* owner) : flint::as_object(owner) {}
    bool is(int code) const override { return code == flint::AS_TEXTFORMAT || code == flint::AS_OBJECT; }
};

// getTextFormat and setTextFormat as a script finds them on a field.
TEST_F(text_field_test, text_format_methods)
{
    // Alignment 2 is centre. The other values are twips and come back in pixels: 40, 60, 20 and 10
    // become 2, 3, 1 and 0.5.
    flint::edit_text_character* f = field(2000, "(2, 40, 60, 20, 10)");
    ASSERT_NE(f, nullptr);
    f->set_text_value("ab", false);
    flint::as_environment env(m_player.get_ptr());
    flint::as_value method;
    ASSERT_TRUE(f->get_member("getTextFormat", &method));
    flint::as_value result;
    flint::call_method(method, &env, flint::as_value(f), 0, env.get_top_index(), &result, "getTextFormat");
    flint::as_object* format = result.to_object();
    ASSERT_NE(format, nullptr);
    // Reads one member and fails with its name if it is missing, so a wrong value and an absent
    // one can be told apart.
    const auto member = [&](const char* name) {
        flint::as_value v;
        EXPECT_TRUE(format->get_member(flint::rt_stringi(name), &v)) << name;
        return v;
    };
    EXPECT_EQ(member("leftMargin").to_number(), 2.0);
    EXPECT_EQ(member("rightMargin").to_number(), 3.0);
    EXPECT_EQ(member("indent").to_number(), 1.0);
    EXPECT_EQ(member("leading").to_number(), 0.5);
    EXPECT_EQ(member("size").to_number(), 12.0);
    // Opaque black packs alpha into the sign bit.
    EXPECT_EQ(member("color").to_number(), -16777216.0);
    EXPECT_STREQ(member("align").to_string(), "center");
    EXPECT_STREQ(member("font").to_string(), "Fixed");
    EXPECT_FALSE(member("bold").to_bool());

    flint::smart_ptr<format_object> change(new format_object(m_player.get_ptr()));
    flint::as_value v;
    v.set_double(0x123456);
    change->set_member("color", v);
    v.set_double(24);
    change->set_member("size", v);
    v.set_string("right");
    change->set_member("align", v);
    v.set_double(2);
    change->set_member("letterSpacing", v);
    ASSERT_TRUE(f->get_member("setTextFormat", &method));
    // Arguments go over the environment's stack: push first, then pass the count and the index of
    // the top, where the first argument lies.
    env.push(flint::as_value(change.get_ptr()));
    flint::call_method(method, &env, flint::as_value(f), 1, env.get_top_index(), &result, "setTextFormat");
    EXPECT_EQ(f->get_color(), flint::rgba(0x12, 0x34, 0x56, 255));
    EXPECT_EQ(f->get_text_height(), 480.0f);
    // The word "right" is stored as 1, the same number that the layout tuple of the tag uses.
    EXPECT_EQ(f->get_alignment(), 1);
    // Each glyph of 512 units at 480 twips is 240 wide, plus 40 spacing
    // scaled the same way (40 x 480 / 1024 = 18.75).
    ASSERT_EQ(f->get_records().size(), 1);
    EXPECT_FLOAT_EQ(f->get_records()[0].m_glyphs[0].m_advance, 240.0f + 18.75f);

    // A plain object is no TextFormat: nothing changes.
    flint::smart_ptr<flint::as_object> plain(new flint::as_object(m_player.get_ptr()));
    v.set_double(10);
    plain->set_member("size", v);
    // The earlier argument is not popped here; get_top_index is read after the push, so the call
    // sees the plain object.
    env.push(flint::as_value(plain.get_ptr()));
    flint::call_method(method, &env, flint::as_value(f), 1, env.get_top_index(), &result, "setTextFormat");
    EXPECT_EQ(f->get_text_height(), 480.0f);
}

} // namespace
