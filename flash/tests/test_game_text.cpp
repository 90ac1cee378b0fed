// The game's text and texture operations on its movie handle: glyph
// preloading into the context's atlas, clearing fonts and atlases, and
// making the movies' bitmaps resident or letting them go.
#include "flash/base/image.h"
#include "flash/fx/menufx.h"
#include "flash/loader/flint_execute_tags.h"
#include "flash/player/flint_render.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_freetype.h"
#include "movie_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace flint_test;

bool game_text_font_table(const char* name, bool, bool, char* buffer, int size)
{
    if (std::strcmp(name, "DejaVu Sans") != 0)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s",
                  "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return true;
}

// A bitmap that counts what is done to it; writable for the atlas.
class counting_bitmap : public flint::bitmap_info
{
public:
    // The cast comes before the multiplication so that the product is computed in size_t. The
    // buffer has one byte per pixel and starts out zeroed.
    counting_bitmap(int width, int height) : m_pixels(static_cast<std::size_t>(width) * height)
    {
        set_dimension(width, height);
    }
    void layout() override { ++m_layouts; }
    void unlayout() override { ++m_unlayouts; }
    // Hands out the buffer itself, so writes land directly in the bitmap and the pointer is good
    // only while the bitmap lives.
    std::uint8_t* lock() override { return m_pixels.data(); }
    std::vector<std::uint8_t> m_pixels;
    int m_layouts = 0;
    int m_unlayouts = 0;
};

class game_text_handler : public flint::render_handler
{
public:
    flint::bitmap_info* create_bitmap_info_alpha(int width, int height, const std::uint8_t*) override
    {
        return new counting_bitmap(width, height);
    }
    flint::bitmap_info* create_bitmap_info_rgba(const flint::image_rgba* image) override;
    void draw_bitmap(const flint::matrix&, flint::bitmap_info* bitmap, const flint::rect& coords,
                     const flint::rect&, flint::rgba) override
    {
        // Records only draws with neither width nor height, the kind used to touch a texture
        // without showing it. Ordinary drawing is ignored.
        if (coords.m_x_max == coords.m_x_min && coords.m_y_max == coords.m_y_min)
            m_empty_draws.push_back(bitmap);
    }
    void begin_display(const flint::rgba&, int, int, int, int, float, float, float, float) override
    {
        ++m_displays;
    }
    std::vector<flint::bitmap_info*> m_empty_draws;
    int m_displays = 0;
};

flint::bitmap_info* game_text_handler::create_bitmap_info_rgba(const flint::image_rgba* image)
{
    return new counting_bitmap(image->m_width, image->m_height);
}

class game_text_test : public movie_test
{
protected:
    // The base class goes first because the movie is written into its folder. The runtime has to
    // be initialized before the movie is loaded.
    void SetUp() override
    {
        movie_test::SetUp();
        install_stdio_host_files();
        flint::ensure_loaders_registered();
        flint::register_fontfile_callback(game_text_font_table);
        ZavovoZO::InitializationParameters parameters;
        parameters.glyph_cache_width = 256;
        parameters.glyph_cache_height = 256;
        parameters.create_render_handler = [](void*) -> flint::render_handler*
        { return new game_text_handler(); };
        ZavovoZO::Initialize(parameters);
        // Two bitmaps; the second is exported.
        make("rows = [[(255, 200, 0, 0)] * 4] * 2\n"
             "m = w.Movie()\n"
             "m.add(w.lossless_from_rows(1, 5, rows, alpha=True), w.lossless_from_rows(2, 5, rows, "
             "alpha=True),"
             " w.show_frame())\n"
             "m.write('text.swf')\n");
        ASSERT_TRUE(m_movie.Load(path("text.swf").string().c_str()));
    }
    // m_movie is a member and outlives this method, so it is unloaded by hand while the runtime
    // still exists. The font lookup is global and is taken back for the tests that follow.
    void TearDown() override
    {
        m_movie.Unload();
        ZavovoZO::Finalize();
        flint::register_fontfile_callback(nullptr);
        movie_test::TearDown();
    }

    static flint::glyph_texture_cache* atlas()
    {
        return ZavovoZO::GetDefaultContext()->get_glyph_provider()->get_texture_cache();
    }
    static game_text_handler* handler()
    {
        // The cast relies on SetUp having installed this handler type.
        return static_cast<game_text_handler*>(flint::get_render_handler());
    }

    ZavovoZO m_movie;
};

TEST_F(game_text_test, preloading_fills_the_atlas_once_per_glyph_and_filter)
{
    ASSERT_NE(atlas(), nullptr);
    // The return value counts the character codes processed, not the glyphs added to the atlas.
    EXPECT_EQ(m_movie.PreloadGlyphs("", "DejaVu Sans", 20, false, false, nullptr), 0);
    EXPECT_EQ(atlas()->get_used_count(), 0);
    // Five codes, four glyphs ("l" twice), one a two-byte character.
    EXPECT_EQ(m_movie.PreloadGlyphs("Hell\xC3\xA9", "DejaVu Sans", 20, false, false, nullptr), 5);
    // H, e, l and the accented e take one place each; the second l reuses the first.
    EXPECT_EQ(atlas()->get_used_count(), 4);
    flint::filter glow;
    glow.m_id = 2;
    glow.m_blur_x = 2;
    glow.m_blur_y = 4;
    const std::uint16_t codes[] = {'H', 'e'};
    // The plain H and e are already in the atlas, but the filter is part of the key, so both are
    // added again: 4 + 2 = 6.
    EXPECT_EQ(m_movie.PreloadGlyphs(codes, 2, "DejaVu Sans", 20, false, false, &glow), 2);
    EXPECT_EQ(atlas()->get_used_count(), 6);
    flint::face_entity* face =
        ZavovoZO::GetDefaultContext()->get_glyph_provider()->get_face_entity("DejaVu Sans", false, false);
    flint::glyph_texture_cache::filter_info glowing;
    glowing.m_glow = 4;
    // The key must agree in code, face, size and filter. For the blur of 2 by 4 the entry is
    // stored under a glow of 4.
    EXPECT_NE(atlas()->find(flint::glyph_texture_cache::make_key('e', face, 20, glowing)), nullptr);
    // A font no table knows preloads nothing.
    EXPECT_EQ(m_movie.PreloadGlyphs("xyz", "Unknown", 20, false, false, nullptr), 3);
    EXPECT_EQ(atlas()->get_used_count(), 6);
    // The cast selects the overload that takes a character; a null one counts as done.
    EXPECT_TRUE(m_movie.PreloadGlyphs(static_cast<flint::character*>(nullptr)));
}

TEST_F(game_text_test, clearing_empties_the_atlas_and_closes_the_faces)
{
    flint::glyph_provider* provider = ZavovoZO::GetDefaultContext()->get_glyph_provider();
    ASSERT_EQ(m_movie.PreloadGlyphs("ab", "DejaVu Sans", 16, false, false, nullptr), 2);
    // The generation number changes when the atlas is emptied, which lets a holder of an old glyph
    // position notice that it is out of date.
    std::uint64_t generation = atlas()->get_generation_id();
    ZavovoZO::ClearGlyphTextureCaches(nullptr);
    EXPECT_EQ(atlas()->get_used_count(), 0);
    EXPECT_NE(atlas()->get_generation_id(), generation);

    // The serial is copied out now because the face is closed further down. Comparing serials is
    // also more reliable than comparing pointers, as a new face may get the same address.
    const std::uint32_t serial = provider->get_face_entity("DejaVu Sans", false, false)->get_serial();
    // Fills the atlas again, so that the zero count after ClearFonts comes from that call and not
    // from the earlier clearing.
    ASSERT_EQ(m_movie.PreloadGlyphs("ab", "DejaVu Sans", 16, false, false, nullptr), 2);
    generation = atlas()->get_generation_id();
    ZavovoZO::ClearFonts(nullptr);
    EXPECT_EQ(atlas()->get_used_count(), 0);
    EXPECT_NE(atlas()->get_generation_id(), generation);
    flint::face_entity* reopened = provider->get_face_entity("DejaVu Sans", false, false);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened->get_serial(), serial);
}

TEST_F(game_text_test, textures_are_made_resident_and_let_go)
{
    flint::movie_def_impl* def = m_movie.GetRoot()->get_movie_definition();
    ASSERT_EQ(def->get_bitmap_info_count(), 2);
    // The casts hold because the test's handler creates its bitmaps as counting_bitmap.
    auto* first = static_cast<counting_bitmap*>(def->get_bitmap_info(0));
    auto* second = static_cast<counting_bitmap*>(def->get_bitmap_info(1));
    auto* glyphs = static_cast<counting_bitmap*>(atlas()->get_bitmap());

    // With false the bitmaps of the movie and the atlas are laid out and nothing is drawn. Counts
    // of exactly 1 also show that loading had not laid them out.
    ZavovoZO::ForceTexturesToVRAM(false, nullptr);
    EXPECT_EQ(first->m_layouts, 1);
    EXPECT_EQ(second->m_layouts, 1);
    EXPECT_EQ(glyphs->m_layouts, 1);
    EXPECT_TRUE(handler()->m_empty_draws.empty());
    EXPECT_EQ(handler()->m_displays, 0);

    ZavovoZO::ForceTexturesToVRAM(true, nullptr);
    EXPECT_EQ(first->m_layouts, 2);
    EXPECT_EQ(handler()->m_displays, 1);
    // With true there is a further layout and, within a single display pass, one empty draw per
    // movie bitmap in definition order. The atlas bitmap is not drawn.
    EXPECT_EQ(handler()->m_empty_draws, (std::vector<flint::bitmap_info*>{first, second}));

    ZavovoZO::UnloadTextures(nullptr);
    EXPECT_EQ(first->m_unlayouts, 1);
    EXPECT_EQ(second->m_unlayouts, 1);

    // The setting is made on the handle but kept by the player, where it is read back.
    m_movie.SetRenderCachingEnabled(true);
    EXPECT_TRUE(m_movie.GetPlayer()->get_render_caching());
}

} // namespace
