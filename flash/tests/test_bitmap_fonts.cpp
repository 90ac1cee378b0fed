// Bitmap fonts: ".fnt" files written by python's struct (big-endian header,
// offset table, run-length coded cells), decoded into the 32-bit atlas, with
// their metrics, and refused where the file does not hold what it claims.
#include "flash/base/image.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_bitmapfont.h"
#include "flash/text/flint_font.h"
#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace flint_test;

// Follows a bitmap font from its name to pixels in the atlas. A callback turns font names into
// file paths, a bitmap glyph provider reads the files, and a font asked for a glyph hands back a
// place in an atlas bitmap that the test's own render handler created. The fixture writes two
// small font files and installs the callback and handler as global state, which it clears again
// once the player and context are released. Tests build a fresh player for each font, then check
// metrics, decoded bytes and refusals.
std::string s_fnt_folder;

// "Pixel" is the fixture; "Vector" names a TrueType file.
bool fnt_font_table(const char* name, bool, bool, char* buffer, int size)
{
    std::string file;
    if (std::strcmp(name, "Pixel") == 0)
        file = s_fnt_folder + "/pixel.fnt";
    else if (std::strcmp(name, "Cut") == 0)
        file = s_fnt_folder + "/cut.fnt";
    else if (std::strcmp(name, "Vector") == 0)
        file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    else
        return false;
    // A path longer than the buffer is cut to fit and still ends in a zero byte.
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", file.c_str());
    return true;
}

class writable_rgba : public flint::bitmap_info
{
public:
    // The cast comes first so that the whole product is computed as size_t. The vector starts
    // zeroed, which the check of an untouched atlas row relies on.
    writable_rgba(int width, int height) : m_pixels(static_cast<std::size_t>(width) * height * 4)
    {
        set_dimension(width, height);
    }
    std::uint8_t* lock() override { return m_pixels.data(); }
    std::vector<std::uint8_t> m_pixels;
};

class rgba_atlas_handler : public flint::render_handler
{
public:
    // Takes the image's size but none of its pixels, so the bitmap starts blank and whatever a
    // test finds in it was written there afterwards.
    flint::bitmap_info* create_bitmap_info_rgba(const flint::image_rgba* image) override
    {
        return new writable_rgba(image->m_width, image->m_height);
    }
    // The tests expect this count to stay 0: neither storing one glyph nor refusing one may flush.
    void flush() override { ++m_flushes; }
    int m_flushes = 0;
};

class bitmap_font_test : public movie_test
{
protected:
    void SetUp() override
    {
        movie_test::SetUp();
        install_stdio_host_files();
        // The font table is a plain function that cannot reach the fixture, so the folder is
        // passed through this global. It has to be set before the first font name is looked up.
        s_fnt_folder = m_folder.string();
        flint::register_fontfile_callback(fnt_font_table);
        flint::set_render_handler(&m_handler);
        // Glyph 65: x offset 1, width 3, a 3 x 3 cell of a run of six
        // repeated pixels (0x85) and a literal run of three (0x02). Glyph
        // 66 is empty. Cell 3 x 3, baseline 1, size word 20, extra advance 2.
        // cut.fnt claims a glyph that runs past its end, and size word 0.
        make("import struct\n"
             "def fnt(path, size_word, glyphs, end_past=0):\n"
             "    n = len(glyphs)\n"
             "    head = b'FNT-fixture!' + struct.pack('>7I', n, 3, 3, 1, size_word, 2, 65)\n"
             "    at = len(head) + 4 * (n + 1)\n"
             "    offsets = []\n"
             "    for g in glyphs:\n"
             "        offsets.append(at)\n"
             "        at += len(g)\n"
             "    offsets.append(at + end_past)\n"
             "    open(path, 'wb').write(head + struct.pack('>%dI' % (n + 1), *offsets) + b''.join(glyphs))\n"
             "a = struct.pack('>hH', 1, 3) + bytes([0x85, 1, 2, 3, 4, 0x02]) + bytes(range(10, 22))\n"
             "fnt('pixel.fnt', 20, [a, b''])\n"
             "fnt('cut.fnt', 0, [a], end_past=4000)\n");
    }
    void TearDown() override
    {
        m_player = nullptr;
        m_context = nullptr;
        // The handler is a member of the fixture, so a global pointer left set would dangle once
        // this test object is destroyed.
        flint::set_render_handler(nullptr);
        flint::register_fontfile_callback(nullptr);
        movie_test::TearDown();
    }

    // A font of a player whose context has only a bitmap provider.
    flint::smart_ptr<flint::font> font_named(const char* name, bool preload, int atlas_size)
    {
        // A player does not hold its context: it goes first.
        m_player = nullptr;
        // A new context, provider and atlas for each call, so nothing cached under one preload
        // mode can satisfy a request made under the other.
        m_context = new flint::player_context();
        m_context->set_bitmap_glyph_provider(
            new flint::default_bitmap_glyph_provider(preload, atlas_size, atlas_size));
        m_player = new flint::player(m_context.get_ptr());
        flint::smart_ptr<flint::font> f(new flint::font(m_player.get_ptr()));
        f->m_name = name;
        return f;
    }

    rgba_atlas_handler m_handler;
    flint::smart_ptr<flint::player_context> m_context;
    flint::smart_ptr<flint::player> m_player;
};

TEST_F(bitmap_font_test, a_glyph_decodes_into_the_atlas_with_its_metrics)
{
    for (const bool preload : {true, false})
    {
        SCOPED_TRACE(preload);
        flint::smart_ptr<flint::font> f = font_named("Pixel", preload, 64);
        EXPECT_EQ(f->get_units_per_em(), 1024.0f);
        EXPECT_FLOAT_EQ(f->get_height(), 1024.0f);
        flint::glyph g;
        ASSERT_TRUE(f->get_glyph(&g, 'A', 8));
        flint::bitmap_glyph_texture_cache* atlas =
            m_context->get_bitmap_glyph_provider()->get_texture_cache();
        ASSERT_EQ(g.m_bitmap.get_ptr(), atlas->get_bitmap());
        // (2 + 3 - 1 + 1) pixels x 1024 / (8 x 20) = 32, times 20.
        EXPECT_EQ(g.m_advance, 640.0f);
        // The expected bounds are fractions of the glyph's 16-pixel atlas region, not of the
        // 64-pixel atlas: the 3-pixel cell ends at 3/16 and the minimum lies at 1/16.
        const float u = 3.0f / 16.0f;
        EXPECT_FLOAT_EQ(g.m_bounds.m_x_min, u / 3.0f);
        EXPECT_FLOAT_EQ(g.m_bounds.m_x_max, u);
        EXPECT_FLOAT_EQ(g.m_bounds.m_y_min, u / 3.0f);
        EXPECT_FLOAT_EQ(g.m_bounds.m_y_max, u);

        flint::rect cell;
        // The region is found by code, entity and pixel size together, so these must be the ones
        // given to get_glyph above.
        ASSERT_TRUE(
            atlas->get_glyph_region('A', static_cast<flint::bitmap_font_entity*>(g.m_fontlib), 8, &cell));
        EXPECT_EQ(cell.m_x_max - cell.m_x_min, 16.0f);
        // The cast holds because the registered handler creates its bitmaps as writable_rgba.
        const auto* pixels = static_cast<writable_rgba*>(atlas->get_bitmap());
        const int x0 = static_cast<int>(cell.m_x_min);
        const int y0 = static_cast<int>(cell.m_y_min);
        // Collects the first of each pixel's four bytes, with 64 pixels to an atlas row. The run
        // repeats 1, 2, 3, 4 six times; the literals 10 to 21 then start their pixels at 10, 14
        // and 18.
        std::vector<int> got;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                got.push_back(pixels->m_pixels[((y0 + y) * 64 + x0 + x) * 4]);
        EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 1, 1, 10, 14, 18}));
        // The last literal pixel is 18, 19, 20, 21, so its fourth byte shows that all four
        // channels arrive in file order.
        EXPECT_EQ(pixels->m_pixels[((y0 + 2) * 64 + x0 + 2) * 4 + 3], 21);
        // The row just below the cell must still hold the zero it was created with.
        EXPECT_EQ(pixels->m_pixels[((y0 + 3) * 64 + x0) * 4], 0);

        // The empty glyph and codes outside the file are no glyphs.
        flint::bitmap_font_entity* entity = static_cast<flint::bitmap_font_entity*>(g.m_fontlib);
        // 'B' is in the file, but its two offsets are both 74, so it has no bytes. '@' is 64, one
        // below the first code, and 'C' is one past the last.
        flint::bitmap_glyph_data data;
        EXPECT_FALSE(entity->get_char_image(&data, 'B', 8, nullptr));
        EXPECT_FALSE(entity->get_char_image(&data, 'C', 8, nullptr));
        EXPECT_FALSE(entity->get_char_image(&data, '@', 8, nullptr));
        // A pixel size of 0 has no glyph.
        EXPECT_FALSE(f->get_glyph(&g, 'A', 0));
        EXPECT_EQ(m_handler.m_flushes, 0);
    }
}

TEST_F(bitmap_font_test, without_an_atlas_every_request_is_logged)
{
    log_capture log;
    flint::smart_ptr<flint::font> f = font_named("Pixel", true, 0);
    flint::glyph g;
    EXPECT_FALSE(f->get_glyph(&g, 'A', 8));
    EXPECT_FALSE(f->get_glyph(&g, 'A', 8));
    // Two requests give two lines: the message is not limited to the first failure.
    EXPECT_EQ(count_messages(log, "bitmap texture cache not initialized"), 2);
}

TEST_F(bitmap_font_test, only_fnt_files_make_entities)
{
    flint::smart_ptr<flint::font> f = font_named("Vector", true, 64);
    flint::bitmap_glyph_provider* provider = m_context->get_bitmap_glyph_provider();
    // "Vector" gets a path from the table but is no bitmap font, while "Nothing" is already
    // refused by the table.
    EXPECT_EQ(provider->get_font_entity("Vector", false, false), nullptr);
    EXPECT_EQ(provider->get_font_entity("Nothing", false, false), nullptr);
    flint::bitmap_font_entity* pixel = provider->get_font_entity("Pixel", false, false);
    ASSERT_NE(pixel, nullptr);
    // The table compares names exactly and would refuse "PIXEL", so getting the same pointer shows
    // that the provider itself ignores case.
    EXPECT_EQ(provider->get_font_entity("PIXEL", false, false), pixel);
    EXPECT_EQ(f->get_units_per_em(), 1.0f);
}

TEST_F(bitmap_font_test, a_glyph_past_the_end_of_its_file_is_refused)
{
    for (const bool preload : {true, false})
    {
        SCOPED_TRACE(preload);
        // The header takes 40 bytes and two offsets 8, so the glyph starts at 48 and the file ends
        // at 70, yet the second offset says 4070.
        flint::smart_ptr<flint::font> f = font_named("Cut", preload, 64);
        // Size word 0: scale 1, not a division by zero.
        EXPECT_EQ(f->get_height(), 20.0f);
        flint::glyph g;
        EXPECT_FALSE(f->get_glyph(&g, 'A', 8));
        flint::bitmap_font_entity* entity =
            m_context->get_bitmap_glyph_provider()->get_font_entity("Cut", false, false);
        // An entity is still made: the bad offset costs the glyph, not the whole font.
        ASSERT_NE(entity, nullptr);
        // Recognisable values, to show that a failed lookup leaves the caller's rectangle alone.
        flint::rect cell{1, 2, 3, 4};
        EXPECT_FALSE(m_context->get_bitmap_glyph_provider()->get_texture_cache()->get_glyph_region(
            'A', entity, 8, &cell));
        EXPECT_EQ(cell.m_x_min, 1.0f);
        EXPECT_EQ(m_handler.m_flushes, 0);
    }
}

} // namespace
