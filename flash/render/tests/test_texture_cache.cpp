// The atlas: cell rounding, splitting, best fit, taking back the least
// recently used rectangle, generations, and the bitmap it is made on.
#include "flash/render/tests/render_test_support.h"

#include "flash/player/flint_character.h"
#include "flash/player/flint_render.h"
#include "flash/text/flint_render_cache.h"
#include "flash/script/flint_player.h"
#include "flash/text/flint_texture_cache.h"

namespace flint::test
{
namespace
{

// Exercises the atlas directly through small instances whose free rectangles can be worked out by
// hand, then through a render cache that depends on atlas generations. Sizes go in as pixels but
// are kept as 16 pixel cells, so the free list is compared in cells and in order. A request splits
// a free rectangle, while reuse or a reset drops keys and changes the generation, which makes a
// render cache report itself stale once. The fixture keeps a render handler installed for each
// test, because an atlas needs one to get its bitmap.
class texture_cache_test : public render_handler_test
{
protected:
    void SetUp() override
    {
        render_handler_test::SetUp();
        set_render_handler(m_handler.get());
    }
    void TearDown() override
    {
        // The handler is uninstalled before the base fixture tears down, so the global pointer
        // does not outlast the object it refers to.
        set_render_handler(nullptr);
        render_handler_test::TearDown();
    }

    // Cell x, cell y, width and height in cells of each free rectangle.
    static std::vector<std::vector<int>> free_list(const texture_cache& atlas)
    {
        std::vector<std::vector<int>> out;
        for (int k = 0; k < atlas.get_free_count(); ++k)
        {
            const texture_cache::region* r = atlas.get_free(k);
            int x = 0;
            int y = 0;
            // The position comes back in pixels while the region's width and height are already in
            // cells, so only x and y are divided by 16.
            atlas.get_region_position(r, &x, &y);
            out.push_back({x / 16, y / 16, r->m_width, r->m_height});
        }
        return out;
    }
};

// Zero and negative sizes still take one cell. 0x7FFFFFFF cannot be rounded up without overflowing
// an int, so it becomes the largest multiple of 16 that fits.
TEST_F(texture_cache_test, sizes_round_up_to_whole_cells)
{
    struct
    {
        int w, h, rw, rh;
    } cases[] = {{1, 17, 16, 32}, {16, 16, 16, 16}, {0, 0, 16, 16}, {-5, 33, 16, 48}, {31, 32, 32, 32},
                 {0x7FFFFFFF, 1, 0x7FFFFFF0, 16}};
    for (const auto& c : cases)
    {
        int w = c.w;
        int h = c.h;
        texture_cache::get_region_size_requirement(&w, &h);
        EXPECT_EQ(w, c.rw) << c.w;
        EXPECT_EQ(h, c.rh) << c.h;
    }
}

TEST_F(texture_cache_test, a_request_splits_off_the_right_then_the_part_below)
{
    texture_cache atlas(64, 64, 1, false);
    EXPECT_EQ(free_list(atlas), (std::vector<std::vector<int>>{{0, 0, 4, 4}}));
    texture_cache::region* r = atlas.find_available_region(16, 16);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(atlas.get_region_index(r), 0);
    EXPECT_EQ(r->m_width, 1);
    EXPECT_EQ(r->m_height, 1);
    // The right part is only as high as the request (3 x 1) and the lower part keeps the full
    // width (4 x 3); with the 1 x 1 taken they make up all 16 cells.
    EXPECT_EQ(free_list(atlas), (std::vector<std::vector<int>>{{1, 0, 3, 1}, {0, 1, 4, 3}}));
    // Nothing of 5 cells fits.
    EXPECT_EQ(atlas.find_available_region(80, 16), nullptr);
}

TEST_F(texture_cache_test, best_fit_prefers_the_narrower_rectangle_and_splits_it)
{
    // Free rectangles of 4 x 1 and 2 x 2 cells, in that order: a 2 x 1 request
    // takes the narrower 2 x 2 one and leaves a 2 x 1 rectangle below it.
    texture_cache atlas(96, 48, 1, false);
    ASSERT_NE(atlas.find_available_region(32, 16), nullptr); // frees (2,0) 4x1, (0,1) 6x2
    texture_cache::region* lower = atlas.find_available_region(64, 32); // (0,1) 6x2 -> frees (4,1) 2x2
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(free_list(atlas), (std::vector<std::vector<int>>{{2, 0, 4, 1}, {4, 1, 2, 2}}));
    // Both free rectangles can hold 2 x 1, so taking the first fit would give x = 32, y = 0. The 2
    // x 2 one at cell (4, 1) gives pixel (64, 16), and as its whole width is used nothing is split
    // off to the right.
    texture_cache::region* r = atlas.find_available_region(32, 16);
    ASSERT_NE(r, nullptr);
    int x = 0;
    int y = 0;
    atlas.get_region_position(r, &x, &y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({64, 16}));
    EXPECT_EQ(free_list(atlas), (std::vector<std::vector<int>>{{2, 0, 4, 1}, {4, 2, 2, 1}}));
}

// Timestamps are set by hand so that b, stamped 3, is older than a, stamped 5, although b was
// handed out later.
TEST_F(texture_cache_test, the_least_recently_used_rectangle_is_taken_back_in_a_new_generation)
{
    texture_cache atlas(64, 64, 1, false);
    const std::uint64_t first_generation = atlas.get_generation_id();
    // The two keys differ only in their first and last set words, so a lookup has to compare more
    // than the first word to tell them apart.
    texture_cache::key newer;
    newer.m_words[0] = 1;
    texture_cache::key older;
    older.m_words[3] = 1;
    texture_cache::region* a = atlas.find_available_region(32, 32);
    texture_cache::region* b = atlas.find_available_region(32, 32);
    ASSERT_TRUE(a && b);
    a->m_timestamp = 5;
    b->m_timestamp = 3;
    atlas.add(newer, a);
    atlas.add(older, b);
    while (atlas.get_timestamp() < 7)
        atlas.next_timestamp();
    // Looking a key up does not count as use here: b is still the one taken next.
    EXPECT_EQ(atlas.find(older), b);
    texture_cache::region* taken = atlas.find_used_region(16, 16);
    EXPECT_EQ(taken, b);
    EXPECT_EQ(atlas.find(older), nullptr);
    EXPECT_EQ(atlas.find(newer), a);
    // The 2 x 2 rectangle is cut down to the 1 x 1 request, and its old key no longer finds it,
    // while a keeps its own.
    EXPECT_EQ(taken->m_width, 1);
    // The new generation is the timestamp at which the rectangle was taken back, here 7.
    EXPECT_EQ(atlas.get_generation_id(), 7u);
    EXPECT_NE(atlas.get_generation_id(), first_generation);
    // Nothing left that is big enough.
    EXPECT_EQ(atlas.find_used_region(48, 48), nullptr);
    atlas.reset();
    EXPECT_EQ(atlas.find(newer), nullptr);
    // A reset moves on to 8 although the timestamp was not advanced by the test, so it can be told
    // from the reuse at 7.
    EXPECT_EQ(atlas.get_generation_id(), 8u);
    EXPECT_EQ(free_list(atlas), (std::vector<std::vector<int>>{{0, 0, 4, 4}}));
}

TEST_F(texture_cache_test, the_atlas_is_made_on_a_writable_bitmap_of_its_kind)
{
    texture_cache tiny(0, 0, 1, false);
    EXPECT_EQ(free_list(tiny), (std::vector<std::vector<int>>{{0, 0, 1, 1}}));
    ASSERT_NE(tiny.get_bitmap(), nullptr);
    EXPECT_EQ(tiny.get_bitmap()->get_width(), 16);

    texture_cache colour(40, 20, 4, false);
    // The cast relies on the handler installed in SetUp, which makes bitmaps of this type.
    auto* bitmap = static_cast<bitmap_info_ogl*>(colour.get_bitmap());
    ASSERT_NE(bitmap->get_image(), nullptr);
    EXPECT_EQ(bitmap->get_image()->format, tv::EPF_A8R8G8B8);
    EXPECT_EQ(bitmap->get_width(), 48);
    EXPECT_EQ(bitmap->get_height(), 32);

    // The null driver makes no render targets: only the texture is there.
    texture_cache target(32, 32, 4, true);
    const auto& target_texture = static_cast<bitmap_info_ogl*>(target.get_bitmap())->get_engine_texture();
    ASSERT_NE(target_texture, nullptr);
    EXPECT_EQ(target_texture->getPixelFormat(), tv::EPF_R8G8B8A8);

    // A reset while locked clears the pixels the owner wrote.
    texture_cache glyphs(32, 16, 1, false);
    // The owner stores the locked pointer in the atlas itself; that is how reset finds the pixels
    // to clear. After unlocking it is set back to null, since the pointer is no longer valid.
    glyphs.m_locked_pixels = glyphs.get_bitmap()->lock();
    ASSERT_NE(glyphs.m_locked_pixels, nullptr);
    std::memset(glyphs.m_locked_pixels, 0x5A, 32 * 16);
    glyphs.reset();
    EXPECT_EQ(glyphs.m_locked_pixels[0], 0);
    EXPECT_EQ(glyphs.m_locked_pixels[32 * 16 - 1], 0);
    glyphs.get_bitmap()->unlock();
    glyphs.m_locked_pixels = nullptr;
}

// Each is_valid call that finds a changed generation returns false and records the new one, so the
// next call returns true until something changes again.
TEST_F(texture_cache_test, a_render_cache_is_valid_while_the_glyph_atlases_keep_their_generation)
{
    smart_ptr<player_context> context(new player_context);
    smart_ptr<player> owner(new player(context.get_ptr()));
    smart_ptr<character> field(new generic_character(owner.get_ptr(), nullptr, nullptr, 1));
    // Declared after the context, the atlases are destroyed before it.
    texture_cache glyphs(64, 64, 1, false);
    glyphs.set_context(context.get_ptr(), texture_cache::GLYPH_ATLAS);
    texture_cache bitmap_glyphs(64, 64, 4, false);
    render_cache cache;
    // A first look records the generation.
    EXPECT_FALSE(cache.is_valid(field.get_ptr()));
    EXPECT_TRUE(cache.is_valid(field.get_ptr()));
    glyphs.reset();
    EXPECT_FALSE(cache.is_valid(field.get_ptr()));
    EXPECT_TRUE(cache.is_valid(field.get_ptr()));
    // An atlas of another context or none counts for nothing.
    bitmap_glyphs.reset();
    EXPECT_TRUE(cache.is_valid(field.get_ptr()));
    // Joining the context is enough to make the cache stale, because this atlas now counts with a
    // generation not yet recorded.
    bitmap_glyphs.set_context(context.get_ptr(), texture_cache::BITMAP_GLYPH_ATLAS);
    EXPECT_FALSE(cache.is_valid(field.get_ptr()));
    // Handing out free space moves no existing glyph, so the generation stays and the cache
    // remains valid.
    glyphs.find_available_region(16, 16);
    EXPECT_TRUE(cache.is_valid(field.get_ptr()));
    EXPECT_TRUE(cache.is_valid(nullptr));
}

} // namespace
} // namespace flint::test
