// Movie fonts from the font tags of writer-made movies, the FreeType glyph
// provider on the DejaVu files (metrics checked against fontTools), the 8-bit
// glyph atlas, and static text records.
#include "flash/flint_stream.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_font.h"
#include "flash/text/flint_freetype.h"
#include "flash/text/flint_text.h"
#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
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

// The provider and atlas tests need both files at these paths, since the expected values are read
// from the same files.
const char* const k_dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const k_dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The game's font table for the tests: "DejaVu Sans" by style, "Shared" on
// the plain file whatever the style; every other name is unknown.
bool test_font_table(const char* name, bool bold, bool, char* buffer, int size)
{
    // Stays null for an unknown name; the function then returns false and leaves the buffer
    // untouched. The italic flag is not looked at, so an italic request gets the upright file.
    const char* file = nullptr;
    if (std::strcmp(name, "DejaVu Sans") == 0)
        file = bold ? k_dejavu_bold : k_dejavu;
    else if (std::strcmp(name, "Shared") == 0)
        file = k_dejavu;
    if (!file)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", file);
    return true;
}

// An 8-bit bitmap kept on the CPU that can be written through lock.
class cpu_alpha_bitmap : public flint::bitmap_info
{
public:
    // The pixels start as 0xAB, not 0, so that a part of a cell which the atlas should have
    // cleared but did not is visible to the tests.
    cpu_alpha_bitmap(int width, int height) : m_pixels(static_cast<std::size_t>(width) * height, 0xAB)
    {
        set_dimension(width, height);
    }
    // Gives the live pixels, so what the atlas writes can be read from m_pixels at once.
    std::uint8_t* lock() override { return m_pixels.data(); }
    std::vector<std::uint8_t> m_pixels;
};

// Hands out writable atlases and counts flushes.
class atlas_handler : public flint::render_handler
{
public:
    // The initial pixels are ignored. Each bitmap made here is a cpu_alpha_bitmap, which is what
    // makes the static_casts in the atlas tests valid.
    flint::bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t*) override
    {
        return new cpu_alpha_bitmap(width, height);
    }
    void flush() override { ++m_flushes; }
    // Lets a test tell whether the atlas flushed at all, and how often.
    int m_flushes = 0;
};

class font_test : public movie_test
{
protected:
    void SetUp() override
    {
        movie_test::SetUp();
        // Memory faces read font files through the host's callbacks.
        install_stdio_host_files();
        flint::register_fontfile_callback(test_font_table);
    }
    void TearDown() override
    {
        // The callback is global, so it is cleared for the tests that follow. This also covers a
        // test that has put its own table in place of this one.
        flint::register_fontfile_callback(nullptr);
        movie_test::TearDown();
    }

    // Writes a one-frame movie of the given tags (python expressions).
    flint::smart_ptr<flint::movie_def_impl> movie_of(const std::string& tags)
    {
        // The tags are pasted into the argument list of m.add, so several may be given, separated
        // by commas.
        make("m = w.Movie()\nm.add(" + tags + ")\nm.write('m.swf')\n");
        return load("m.swf");
    }
};

TEST_F(font_test, new_font_defaults_and_metrics_without_provider)
{
    // A font made without a player has no way to a glyph provider, so what it reports are its own
    // defaults.
    flint::font f;
    EXPECT_STREQ(f.m_name.c_str(), "Times New Roman");
    EXPECT_TRUE(f.m_is_ansi);
    EXPECT_FALSE(f.m_is_bold || f.m_is_italic || f.m_wide_codes);
    EXPECT_EQ(f.get_units_per_em(), 1.0f);
    EXPECT_EQ(f.get_height(), 0.0f);
    flint::glyph g;
    // The lookup fails, yet the glyph must still read as a usable blank: an advance of 512, half
    // an em at 1024 units, and no index.
    EXPECT_FALSE(f.get_glyph(&g, 'A', 12));
    EXPECT_EQ(g.m_advance, 512.0f);
    EXPECT_EQ(g.m_glyph_index, -1);
}

TEST_F(font_test, define_font_takes_its_codes_from_font_info)
{
    // First offset 2: one glyph. Info has no language byte, Info2 has one.
    auto def =
        movie_of("w.define_font(1, 1), w.define_font_info(1, 'Narrow', [65], bold=True),"
                 "w.define_font(2, 3), w.define_font_info(2, 'Wide', [0x4E2D, 66, 67], wide_codes=True,"
                 " italic=True, small=True, tag_type=w.DEFINE_FONT_INFO2, language=9)");
    // The font tag brings only the glyph count; the codes, the name and the style come from the
    // info tag that follows it. A glyph's index is the place of its code in that list.
    flint::font* one = def->get_font(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->get_glyph_count(), 1);
    EXPECT_STREQ(one->m_name.c_str(), "Narrow");
    EXPECT_TRUE(one->m_is_bold);
    // The info tag replaces the default, which is true for a new font.
    EXPECT_FALSE(one->m_is_ansi);
    EXPECT_EQ(one->get_glyph_by_index(0), nullptr);
    flint::glyph g;
    ASSERT_TRUE(one->get_glyph(&g, 65, 12));
    EXPECT_EQ(g.m_glyph_index, 0);
    // This tag carries no layout, so the advance is the default one.
    EXPECT_EQ(g.m_advance, 512.0f);

    flint::font* two = def->get_font(2);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->m_name.c_str(), "Wide");
    EXPECT_TRUE(two->m_wide_codes && two->m_is_italic && two->m_is_small_text);
    // 0x4E2D does not fit in one byte, so it is found only if the table was read as two-byte
    // codes. A misread would also shift 67 away from index 2.
    ASSERT_TRUE(two->get_glyph(&g, 0x4E2D, 12));
    EXPECT_EQ(g.m_glyph_index, 0);
    ASSERT_TRUE(two->get_glyph(&g, 67, 12));
    EXPECT_EQ(g.m_glyph_index, 2);
}

TEST_F(font_test, define_font2_and_3_codes_layout_and_kerning)
{
    struct row
    {
        const char* tag;
        bool wide;
        // The first code of the font, used for lookups and kerning pairs; in the second row it
        // needs two bytes.
        int first_code;
    };
    // The second row widens both the codes and the glyph offsets, which moves everything behind
    // the offset table. The same checks must hold for both.
    const row rows[] = {
        {"tag_type=w.DEFINE_FONT2", false, 'a'},
        {"tag_type=w.DEFINE_FONT3, wide_codes=True, wide_offsets=True", true, 0x4E2D},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.tag);
        const std::string first = std::to_string(r.first_code);
        // 'b' is listed twice: the later glyph wins; so does the later kerning pair.
        auto def = movie_of("w.define_font2(7, 'Laid Out', [" + first + ", 98, 98], " + r.tag +
                            ", bold=True, layout=dict(ascent=900, descent=-200, leading=30,"
                            " advances=[500, 600, 700], kerning=[(" +
                            first + ", 98, -40), (" + first + ", 98, -55), (98, 98, 12)]))");
        flint::font* f = def->get_font(7);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->m_name.c_str(), "Laid Out");
        EXPECT_TRUE(f->m_is_bold);
        EXPECT_EQ(f->m_wide_codes, r.wide);
        EXPECT_EQ(f->m_ascent, 900.0f);
        EXPECT_EQ(f->m_descent, -200.0f);
        EXPECT_EQ(f->m_leading, 30.0f);
        flint::glyph g;
        // The advance comes from the layout as written, 500, with no scaling for either tag.
        ASSERT_TRUE(f->get_glyph(&g, static_cast<std::uint16_t>(r.first_code), 12));
        EXPECT_EQ(g.m_glyph_index, 0);
        EXPECT_EQ(g.m_advance, 500.0f);
        // Code 98 stands at places 1 and 2. The later one wins for the index and the advance
        // alike: 2 and 700, not 1 and 600.
        ASSERT_TRUE(f->get_glyph(&g, 98, 12));
        EXPECT_EQ(g.m_glyph_index, 2);
        EXPECT_EQ(g.m_advance, 700.0f);
        // The pair was given first as -40 and then as -55, so the second value replaces the first.
        EXPECT_EQ(f->get_kerning_adjustment(r.first_code, 98), -55.0f);
        EXPECT_EQ(f->get_kerning_adjustment(98, 98), 12.0f);
        // Kerning depends on the order of the pair: the reverse of a listed pair has no
        // adjustment.
        EXPECT_EQ(f->get_kerning_adjustment(98, r.first_code), 0.0f);
    }
}

TEST_F(font_test, a_code_table_offset_past_the_tag_leaves_no_codes)
{
    auto def = movie_of("w.define_font2(3, 'Cut', [65, 66], code_table_offset=4000,"
                        " layout=dict(advances=[1, 2]))");
    flint::font* f = def->get_font(3);
    ASSERT_NE(f, nullptr);
    // The glyph count comes from ahead of the code table and survives the bad offset. The layout
    // lies behind the code table, so the advances are lost together with the codes.
    EXPECT_EQ(f->get_glyph_count(), 2);
    flint::glyph g;
    EXPECT_FALSE(f->get_glyph(&g, 65, 12));
    EXPECT_TRUE(f->m_advance_table.empty());
}

TEST_F(font_test, align_zones_make_the_font_twenty_times_finer)
{
    // Glyph 0 has a layout advance (never scaled); a font without layout
    // scales its default advance.
    auto def =
        movie_of("w.define_font2(1, 'Zoned', [65], layout=dict(advances=[300])),"
                 "w.define_font_align_zones(1, 2, [([(0x3C00, 0x4000)], True, False)]),"
                 "w.define_font2(2, 'Zoned Plain', [65, 66]),"
                 "w.define_font_align_zones(2, 1, [([], False, True), ([(1, 2), (3, 4)], True, True)])");
    flint::font* laid = def->get_font(1);
    ASSERT_NE(laid, nullptr);
    EXPECT_EQ(laid->m_table_hint, 2);
    // One zone record for each glyph of the font.
    ASSERT_EQ(laid->m_zone_table.size(), 1);
    EXPECT_TRUE(laid->m_zone_table[0].m_zone_mask_x);
    EXPECT_FALSE(laid->m_zone_table[0].m_zone_mask_y);
    // The pairs are stored flat: one pair makes two numbers, and the two pairs of the second
    // font's second glyph make four.
    ASSERT_EQ(laid->m_zone_table[0].m_zone_data.size(), 2);
    flint::glyph g;
    ASSERT_TRUE(laid->get_glyph(&g, 65, 12));
    EXPECT_EQ(g.m_advance, 300.0f);

    flint::font* plain = def->get_font(2);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->m_zone_table.size(), 2);
    EXPECT_EQ(plain->m_zone_table[1].m_zone_data.size(), 4);
    EXPECT_TRUE(plain->m_zone_table[0].m_zone_mask_y);
    ASSERT_TRUE(plain->get_glyph(&g, 66, 12));
    // With no layout the default advance moves to the finer scale: 512 * 20 = 10240.
    EXPECT_EQ(g.m_advance, 512.0f * 20.0f);
}

// ---- the FreeType provider

// fontTools' reading of a font file: units per em, hhea ascent and descent,
// and the advance width of some characters.
struct font_tools_metrics
{
    int units_per_em = 0;
    int ascent = 0;
    // Negative when it lies below the baseline, so the height of a line is ascent minus descent.
    int descent = 0;
    // Advance width in font units, by character code.
    std::map<int, int> advances;
};

class provider_test : public font_test
{
protected:
    // Writes a Python script that puts the three font values on the first line of metrics.txt and
    // one "code advance" pair on each further line, then parses that file. The text goes into a
    // quoted Python string, so it may hold no quote or backslash, and the font must have each of
    // its characters.
    font_tools_metrics read_with_font_tools(const char* file, const std::string& text)
    {
        const std::string script = "from fontTools.ttLib import TTFont\n"
                                   "f = TTFont('" +
                                   std::string(file) +
                                   "')\n"
                                   "cmap = f.getBestCmap()\n"
                                   "out = open('metrics.txt', 'w')\n"
                                   "out.write('%d %d %d\\n' % (f['head'].unitsPerEm, f['hhea'].ascent,"
                                   " f['hhea'].descent))\n"
                                   "for c in '" +
                                   text +
                                   "':\n"
                                   "    out.write('%d %d\\n' % (ord(c), f['hmtx'][cmap[ord(c)]][0]))\n";
        // ASSERT cannot be used in a function that returns a value. After a failure the metrics
        // stay 0, and the caller stops on units_per_em.
        EXPECT_EQ(run_python(script), 0);
        std::istringstream in(read_text("metrics.txt"));
        font_tools_metrics m;
        in >> m.units_per_em >> m.ascent >> m.descent;
        int code = 0;
        int advance = 0;
        while (in >> code >> advance)
            m.advances[code] = advance;
        return m;
    }
};

TEST_F(provider_test, metrics_follow_the_font_file)
{
    const std::string text = "AgW.il";
    const font_tools_metrics expected = read_with_font_tools(k_dejavu, text);
    ASSERT_GT(expected.units_per_em, 0);

    // The font reaches the provider by way of its player and the player's context, so the provider
    // is set on the context before the font is used.
    flint::smart_ptr<flint::player_context> context(new flint::player_context());
    context->set_glyph_provider(new flint::glyph_provider(0, 0, true, 1.0f));
    flint::smart_ptr<flint::player> owner(new flint::player(context.get_ptr()));
    flint::font f(owner.get_ptr());
    f.m_name = "DejaVu Sans";
    EXPECT_EQ(f.get_units_per_em(), static_cast<float>(expected.units_per_em));
    // Without a provider these two values were 1 and 0; here they come from the file.
    EXPECT_EQ(f.get_height(), static_cast<float>(expected.ascent - expected.descent));

    for (const int size : {12, 24, 37})
    {
        for (const auto& [code, advance_units] : expected.advances)
        {
            SCOPED_TRACE(std::to_string(code) + " at " + std::to_string(size));
            flint::glyph g;
            ASSERT_TRUE(f.get_glyph(&g, static_cast<std::uint16_t>(code), size));
            ASSERT_TRUE(g.m_bitmap);
            // 1024 units per em; hinting rounds the advance to whole pixels.
            const float pixels = g.m_advance * size / 1024.0f;
            // The unhinted advance in pixels, from font units. The provider's value is the same
            // length on a 1024 scale: 8 pixels at size 12 are stored as 8 * 1024 / 12 = 682.7.
            const float linear = static_cast<float>(advance_units) * size / expected.units_per_em;
            // The first check shows that the advance was rounded to whole pixels, the second that
            // the rounding moved it by no more than one.
            EXPECT_NEAR(pixels, std::round(pixels), 1e-3);
            EXPECT_NEAR(pixels, linear, 1.0f);
        }
    }
}

TEST_F(provider_test, faces_are_shared_by_file_and_failures_are_remembered)
{
    // Set up before the provider so that the message of the failed lookup is caught.
    log_capture log;
    flint::glyph_provider provider(0, 0, false, 1.0f);
    flint::face_entity* plain = provider.get_face_entity("Shared", false, false);
    ASSERT_NE(plain, nullptr);
    // Both styles of "Shared" lead to the same file and so must give the same face object.
    EXPECT_EQ(provider.get_face_entity("Shared", true, false), plain);
    EXPECT_EQ(provider.get_face_entity("Shared", true, true), plain);
    flint::face_entity* bold = provider.get_face_entity("DejaVu Sans", true, false);
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold, plain);
    // Another name, but the same file as "Shared": the face goes by the file and not by the name
    // asked for.
    EXPECT_EQ(provider.get_face_entity("DejaVu Sans", false, false), plain);

    EXPECT_EQ(provider.get_face_entity("No Such Face", false, false), nullptr);
    // The second miss must be answered from memory; a fresh search would log the message again and
    // the count would be 2.
    EXPECT_EQ(provider.get_face_entity("No Such Face", false, false), nullptr);
    EXPECT_EQ(count_messages(log, "can't find font file 'No Such Face'"), 1);

    // Sizes 12 and 13 of one code are two glyph entries of the face.
    flint::rect bounds;
    float advance = 0;
    ASSERT_NE(provider.get_char_image('A', "Shared", false, false, 12, &bounds, &advance), nullptr);
    // Asking for bold makes no new face here, so both images land in the glyph table of the plain
    // one.
    ASSERT_NE(provider.get_char_image('A', "Shared", true, false, 13, &bounds, &advance), nullptr);
    EXPECT_EQ(plain->m_glyphs.size(), 2);
}

TEST(font_files, fallback_names_for_times_new_roman)
{
    // With no callback, get_fontfile has only its own names to go by.
    flint::register_fontfile_callback(nullptr);
    struct row
    {
        bool bold;
        bool italic;
        const char* file;
    };
    const row rows[] = {
        {false, false, "/usr/share/fonts/truetype/times.ttf"},
        {true, false, "/usr/share/fonts/truetype/timesb.ttf"},
        {false, true, "/usr/share/fonts/truetype/timesi.ttf"},
        {true, true, "/usr/share/fonts/truetype/timesbi.ttf"},
    };
    for (const row& r : rows)
    {
        flint::rt_string file;
        // The name is a list separated by commas. "Arial" alone is not resolved, as checked below,
        // so the match must come from the second entry.
        ASSERT_TRUE(flint::get_fontfile("Arial, Times New Roman", &file, r.bold, r.italic));
        EXPECT_STREQ(file.c_str(), r.file);
    }
    flint::rt_string file;
    EXPECT_FALSE(flint::get_fontfile("Arial", &file, false, false));
    EXPECT_FALSE(flint::get_fontfile("", &file, false, false));
}

TEST_F(provider_test, without_an_atlas_each_glyph_has_its_own_power_of_two_bitmap)
{
    atlas_handler handler;
    flint::set_render_handler(&handler);
    // Atlas sizes of 0 make a provider without a shared atlas, so each image is a bitmap of its
    // own.
    flint::glyph_provider provider(0, 0, true, 1.0f);
    flint::rect bounds;
    float advance = 0;
    // A small, a wide and a tall glyph, so that width and height are rounded up independently.
    for (const int code : {'.', 'W', '|'})
    {
        flint::bitmap_info* image = provider.get_char_image(static_cast<std::uint16_t>(code), "DejaVu Sans",
                                                            false, false, 20, &bounds, &advance);
        ASSERT_NE(image, nullptr);
        const int w = image->get_width();
        const int h = image->get_height();
        EXPECT_GE(w, 4);
        // Zero only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
        EXPECT_EQ(w & (w - 1), 0);
        EXPECT_EQ(h & (h - 1), 0);
        // The right bound is a fraction and not a pixel count, so it must be above 0 and at most
        // 1.
        EXPECT_GT(bounds.m_x_max, 0.0f);
        EXPECT_LE(bounds.m_x_max, 1.0f);
    }
    // The handler is a local variable, so the global pointer is cleared before it goes out of
    // scope.
    flint::set_render_handler(nullptr);
}

// ---- the glyph atlas

// FreeType's own rendering of a glyph: the bitmap's pitch, rows and pixels.
struct freetype_bitmap
{
    // Bytes from one row to the next, which may exceed the width; pixel x, y is at y * pitch + x.
    int pitch = 0;
    int rows = 0;
    int width = 0;
    std::vector<std::uint8_t> pixels;
};

// Draws the glyph with FreeType directly, apart from the provider, to have something to compare
// the atlas with. On failure the result stays empty, with 0 rows.
freetype_bitmap render_with_freetype(const char* file, int code, int size)
{
    freetype_bitmap out;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library))
        return out;
    // FreeType functions return 0 on success, so each step runs only if the one before it worked.
    if (!FT_New_Face(library, file, 0, &face) && !FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) &&
        !FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER))
    {
        const FT_Bitmap& b = face->glyph->bitmap;
        out.pitch = b.pitch;
        out.rows = static_cast<int>(b.rows);
        out.width = static_cast<int>(b.width);
        // The bitmap belongs to the face, so it is copied before the face is released. The size is
        // right only for a positive pitch.
        out.pixels.assign(b.buffer, b.buffer + static_cast<std::size_t>(b.pitch) * b.rows);
    }
    // The face stays null if the file could not be opened. It is released before the library that
    // it came from.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

int raised(int v)
{
    // The cell size the atlas should choose: up to the next multiple of 16, and at least 16. So 16
    // stays 16, 17 becomes 32 and 33 becomes 48.
    return v <= 16 ? 16 : (v + 15) / 16 * 16;
}

class atlas_test : public provider_test
{
protected:
    void SetUp() override
    {
        provider_test::SetUp();
        // Must be registered before a test makes its provider, because the atlas bitmap is
        // requested from this handler.
        flint::set_render_handler(&m_handler);
    }
    void TearDown() override
    {
        flint::set_render_handler(nullptr);
        provider_test::TearDown();
    }
    atlas_handler m_handler;
};

TEST_F(atlas_test, cells_fit_the_rendered_glyph_and_its_glow)
{
    flint::glyph_provider provider(256, 256, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    ASSERT_NE(atlas, nullptr);
    flint::face_entity* face = provider.get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    auto* pixels = static_cast<cpu_alpha_bitmap*>(atlas->get_bitmap());
    for (const int code : {'A', 'W', '.', 'g'})
    {
        SCOPED_TRACE(code);
        const freetype_bitmap expected = render_with_freetype(k_dejavu, code, 17);
        // An empty reference would make the comparisons below meaningless, so a failed rendering
        // stops the test here.
        ASSERT_GT(expected.rows, 0);
        flint::rect cell;
        ASSERT_TRUE(atlas->get_glyph_region(static_cast<std::uint16_t>(code), face, 17, {}, &cell));
        // One spare pixel is added before rounding: a pitch of 15 still fits a cell of 16, while
        // 16 already needs 32.
        EXPECT_EQ(cell.m_x_max - cell.m_x_min, raised(expected.pitch + 1));
        EXPECT_EQ(cell.m_y_max - cell.m_y_min, raised(expected.rows + 1));
        // The glyph's coverage lies at the cell's top-left, the rest clear.
        const int x0 = static_cast<int>(cell.m_x_min);
        const int y0 = static_cast<int>(cell.m_y_min);
        for (int y = 0; y < cell.m_y_max - cell.m_y_min; ++y)
            for (int x = 0; x < cell.m_x_max - cell.m_x_min; ++x)
            {
                // Outside the glyph the cell must hold 0. As the bitmap started as 0xAB, this
                // proves that the atlas cleared the rest of the cell.
                const int want =
                    x < expected.width && y < expected.rows ? expected.pixels[y * expected.pitch + x] : 0;
                ASSERT_EQ(pixels->m_pixels[(y0 + y) * 256 + x0 + x], want) << x << "," << y;
            }

        flint::glyph_texture_cache::filter_info glow;
        glow.m_glow = 3;
        flint::rect glowing;
        ASSERT_TRUE(atlas->get_glyph_region(static_cast<std::uint16_t>(code), face, 17, glow, &glowing));
        // Packs the corner into one number, which is unique because x stays below 256. The glowing
        // glyph must have a cell of its own and not share the plain one.
        EXPECT_NE(glowing.m_x_min + glowing.m_y_min * 1000, cell.m_x_min + cell.m_y_min * 1000);
        // A glow of 3 needs 3 pixels on either side, 6 in all: a pitch of 12 gives 12 + 1 + 6 =
        // 19, so a cell of 32.
        EXPECT_EQ(glowing.m_x_max - glowing.m_x_min, raised(expected.pitch + 1 + 6));
        EXPECT_EQ(glowing.m_y_max - glowing.m_y_min, raised(expected.rows + 1 + 6));
    }
}

TEST_F(atlas_test, a_blurred_glyph_spreads_inside_its_margins)
{
    flint::glyph_provider provider(256, 256, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    flint::face_entity* face = provider.get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    const freetype_bitmap expected = render_with_freetype(k_dejavu, 'H', 17);
    flint::glyph_texture_cache::filter_info blur;
    blur.m_blur_x = 2;
    blur.m_blur_y = 3;
    flint::rect cell;
    ASSERT_TRUE(atlas->get_glyph_region('H', face, 17, blur, &cell));
    const int w = static_cast<int>(cell.m_x_max - cell.m_x_min);
    const int h = static_cast<int>(cell.m_y_max - cell.m_y_min);
    // The margins are twice the blur, 4 across and 6 down, on top of the spare pixel.
    EXPECT_EQ(w, raised(expected.pitch + 1 + 4));
    EXPECT_EQ(h, raised(expected.rows + 1 + 6));
    const auto* pixels = static_cast<cpu_alpha_bitmap*>(atlas->get_bitmap());
    long long blurred_ink = 0;
    // These start past the last column and row, so a blank cell leaves them there and fails the
    // checks for 0.
    int left = w;
    int top = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The atlas is 256 pixels wide, which is the step from one row to the next.
            const int v = pixels->m_pixels[(static_cast<int>(cell.m_y_min) + y) * 256 +
                                           static_cast<int>(cell.m_x_min) + x];
            blurred_ink += v;
            if (v > 0)
            {
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    long long ink = 0;
    for (const std::uint8_t v : expected.pixels)
        ink += v;
    // The glyph sits 2 and 3 pixels in; the blur reaches the cell's edge,
    // and keeps the ink but for truncation.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_NEAR(static_cast<double>(blurred_ink), static_cast<double>(ink), 0.05 * ink);
}

TEST_F(atlas_test, a_glyph_is_drawn_once_and_sizes_keep_their_own_cells)
{
    // A larger atlas than in the other tests, because the glyph of size 268 needs a cell more than
    // 100 pixels wide.
    flint::glyph_provider provider(512, 512, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    flint::face_entity* face = provider.get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    flint::rect first;
    flint::rect again;
    ASSERT_TRUE(atlas->get_glyph_region('e', face, 12, {}, &first));
    ASSERT_TRUE(atlas->get_glyph_region('e', face, 12, {}, &again));
    EXPECT_EQ(first.m_x_min, again.m_x_min);
    EXPECT_EQ(first.m_y_min, again.m_y_min);
    // The second request was answered from the first one's cell, so only one entry is in use.
    EXPECT_EQ(atlas->get_used_count(), 1);
    // 268 shares its low byte with 12: still a glyph of its own size.
    flint::rect large;
    // 268 is 256 + 12. A key that kept only eight bits of the size would return the small cell
    // here.
    ASSERT_TRUE(atlas->get_glyph_region('e', face, 268, {}, &large));
    EXPECT_EQ(atlas->get_used_count(), 2);
    EXPECT_GT(large.m_x_max - large.m_x_min, 100.0f);
}

TEST_F(atlas_test, a_full_atlas_flushes_before_it_reuses_a_cell)
{
    // Four 16 x 16 cells.
    flint::glyph_provider provider(32, 32, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    flint::face_entity* face = provider.get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    flint::rect cell;
    // At size 10 each of these letters fits one cell, so four of them fill the atlas exactly and
    // nothing has to give way yet.
    for (const char code : {'a', 'c', 'e', 'o'})
        ASSERT_TRUE(atlas->get_glyph_region(static_cast<std::uint16_t>(code), face, 10, {}, &cell));
    EXPECT_EQ(m_handler.m_flushes, 0);
    const std::uint64_t generation = atlas->get_generation_id();
    ASSERT_TRUE(atlas->get_glyph_region('s', face, 10, {}, &cell));
    // The flush lets text that is already queued be drawn before its cell is overwritten with
    // another glyph.
    EXPECT_EQ(m_handler.m_flushes, 1);
    // The id changes when a cell is reused, so a region obtained under the old id can be
    // recognised as out of date.
    EXPECT_NE(atlas->get_generation_id(), generation);
    // The oldest glyph gave its cell.
    EXPECT_EQ(cell.m_x_min, 0.0f);
    EXPECT_EQ(cell.m_y_min, 0.0f);
    // Only the glyph whose cell was taken loses its entry; the next oldest is still found.
    EXPECT_EQ(atlas->find(flint::glyph_texture_cache::make_key('a', face, 10, {})), nullptr);
    EXPECT_NE(atlas->find(flint::glyph_texture_cache::make_key('c', face, 10, {})), nullptr);
}

TEST_F(atlas_test, a_glyph_that_cannot_be_drawn_leaves_the_atlas_alone)
{
    flint::glyph_provider provider(64, 64, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    flint::face_entity* face = provider.get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(face, nullptr);
    flint::rect cell{1, 2, 3, 4};
    ASSERT_TRUE(atlas->get_glyph_region('a', face, 10, {}, &cell));
    const std::uint64_t generation = atlas->get_generation_id();
    // Marker values: they must still be there after the failed requests, since a failure may not
    // write to the output.
    flint::rect untouched{1, 2, 3, 4};
    // Two ways to fail: no face to load from, and a size of 0. Neither may flush, change the
    // generation or push out the glyph already stored.
    EXPECT_FALSE(atlas->get_glyph_region('b', nullptr, 10, {}, &untouched));
    EXPECT_FALSE(atlas->get_glyph_region('b', face, 0, {}, &untouched));
    EXPECT_EQ(untouched.m_x_min, 1.0f);
    EXPECT_EQ(m_handler.m_flushes, 0);
    EXPECT_EQ(atlas->get_generation_id(), generation);
    EXPECT_NE(atlas->find(flint::glyph_texture_cache::make_key('a', face, 10, {})), nullptr);
}

TEST(glyph_atlas, sqrt_table_matches_integer_square_roots)
{
    for (int i = 0; i < 256; ++i)
    {
        int root = 0;
        // Finds the largest root whose square does not exceed 255 * i. For i = 64 that is 16320:
        // 127 * 127 = 16129 fits, 128 * 128 = 16384 does not, so 127.
        while ((root + 1) * (root + 1) <= 255 * i)
            ++root;
        EXPECT_EQ(flint::sqrt_table[i], root) << i;
    }
}

// An 8-pixel bitmap font of one glyph, a hollow square: FreeType serves it
// as a one-bit bitmap.
const char* const k_mono_bdf = "STARTFONT 2.1\n"
                               "FONT -test-mono-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                               "SIZE 8 75 75\n"
                               "FONTBOUNDINGBOX 8 8 0 0\n"
                               "STARTPROPERTIES 3\n"
                               "FONT_ASCENT 8\n"
                               "FONT_DESCENT 0\n"
                               "PIXEL_SIZE 8\n"
                               "ENDPROPERTIES\n"
                               "CHARS 1\n"
                               "STARTCHAR A\n"
                               "ENCODING 65\n"
                               "SWIDTH 1000 0\n"
                               "DWIDTH 8 0\n"
                               "BBX 8 8 0 0\n"
                               "BITMAP\n"
                               "FF\n81\n81\n81\n81\n81\n81\nFF\n"
                               "ENDCHAR\n"
                               "ENDFONT\n";

// At file scope because the font callback is a plain function and cannot carry the path; the test
// sets it before it asks for the face.
std::string s_mono_file;

bool mono_font_table(const char* name, bool, bool, char* buffer, int size)
{
    if (std::strcmp(name, "Mono") != 0)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", s_mono_file.c_str());
    return true;
}

TEST_F(atlas_test, a_one_bit_glyph_is_stored_as_full_or_no_coverage)
{
    s_mono_file = path("mono.bdf").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before FreeType opens it.
    std::ofstream(s_mono_file) << k_mono_bdf;
    // Replaces the fixture's table, so only "Mono" can be found from here on.
    flint::register_fontfile_callback(mono_font_table);
    flint::glyph_provider provider(64, 64, true, 1.0f);
    flint::glyph_texture_cache* atlas = provider.get_texture_cache();
    flint::face_entity* face = provider.get_face_entity("Mono", false, false);
    ASSERT_NE(face, nullptr);
    flint::rect cell;
    ASSERT_TRUE(atlas->get_glyph_region('A', face, 8, {}, &cell));
    // The glyph is 8 pixels wide and fits the smallest cell, 16.
    EXPECT_EQ(cell.m_x_max - cell.m_x_min, 16.0f);
    const auto* pixels = static_cast<cpu_alpha_bitmap*>(atlas->get_bitmap());
    const int x0 = static_cast<int>(cell.m_x_min);
    const int y0 = static_cast<int>(cell.m_y_min);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // The bitmap's rows FF and 81 set just the border of the 8 x 8 square; its inside and
            // the rest of the cell are empty.
            const bool edge = x < 8 && y < 8 && (x == 0 || x == 7 || y == 0 || y == 7);
            // A set bit must be widened to 255, not stored as 1. The step between rows is 64, the
            // width of this atlas.
            ASSERT_EQ(pixels->m_pixels[(y0 + y) * 64 + x0 + x], edge ? 255 : 0) << x << "," << y;
        }
}

} // namespace
