// The filter engine's capture pass over a writer-made movie: which
// characters it collects, the regions they get, capture once, drawing from
// the atlas, the read-back's pixel order, and entries of removed characters.
#include "flash/loader/flint_execute_tags.h"
#include "flash/player/flint_filter_engine.h"
#include "root_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace flint_test;

// Hands back fixed pixels for every read of the frame buffer.
class readback_handler : public flint::render_handler
{
public:
    // The position is ignored. Writes width * height pixels of four bytes, so the caller's buffer
    // must hold 4 * width * height bytes.
    void read_frame_buffer(int, int, int width, int height, std::uint8_t* out) override
    {
        for (int k = 0; k < width * height; ++k)
            std::memcpy(out + 4 * k, m_pixel, 4);
    }
    // The four bytes copied into each pixel of a read, in the order the engine receives them; a
    // test sets them before it calls the engine.
    std::uint8_t m_pixel[4] = {};
};

class filter_engine_test : public root_test
{
protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed ASSERT has ended the test body, so the
        // engine is closed here and not at the end of each test. It goes before the base fixture
        // is torn down.
        flint::close_filter_engine();
        root_test::TearDown();
    }

    // Shapes of 10 x 40 pixels: "blurred" and "faded" (alpha multiplier 0)
    // carry a blur, "plain" none; "hidden" carries one and is made invisible.
    flint::root* filtered_movie()
    {
        // Bounds are in twips, 20 to a pixel, so 200 by 800 gives the 10 x 40 shape. A colour
        // multiplier of 256 stands for 1, so "faded" keeps its colours and loses only its alpha.
        // Filters need the newer place tag, hence place3 on those three.
        return make_root("", "blur = w.u8(1) + w.u8(1) + w.fixed(4) + w.fixed(4) + w.u8(8)\n"
                             "m.add(w.define_shape(1, bounds=(0, 200, 0, 800)),\n"
                             "  w.place_object2(1, 1, name='blurred', filters=blur, place3=True),\n"
                             "  w.place_object2(2, 1, name='plain'),\n"
                             "  w.place_object2(3, 1, name='faded', filters=blur, place3=True,"
                             " cxform_bytes=w.cxform(mult=(256, 256, 256, 0), alpha=True)),\n"
                             "  w.place_object2(4, 1, name='hidden', filters=blur, place3=True),\n"
                             "  w.show_frame())");
    }

    // Looks a placed instance up as a member of the root movie, under its instance name. Gives
    // null when there is no such member, so callers check the result before they use it.
    flint::character* child(flint::root* r, const char* name)
    {
        flint::as_value value;
        if (!r->get_root_movie()->get_member(name, &value))
            return nullptr;
        return flint::cast_to<flint::character>(value.to_object());
    }
};

TEST_F(filter_engine_test, visible_filtered_characters_are_captured_once)
{
    flint::root* r = filtered_movie();
    ASSERT_NE(r, nullptr);
    r->advance(0.0f);
    flint::character* blurred = child(r, "blurred");
    flint::character* hidden = child(r, "hidden");
    ASSERT_NE(blurred, nullptr);
    ASSERT_NE(hidden, nullptr);
    // The flag hides this one, while "faded" is hidden by its alpha of 0: the two ways in which a
    // filtered character can drop out of the capture.
    hidden->set_visible(false);

    flint::create_filter_engine();
    flint::filter_engine* engine = flint::filter_engine::s_instance;
    ASSERT_NE(engine, nullptr);
    // Nothing has been captured before the first run, so there is no image to draw from.
    EXPECT_FALSE(engine->display_cached(blurred));
    // Empties the log so that the count below holds only what run() itself draws.
    m_render.calls.clear();
    engine->run(r);
    // Three of the four characters carry a blur; the faded and the hidden one are left out, and
    // one remains.
    ASSERT_EQ(engine->get_filtered_characters().size(), 1);
    EXPECT_EQ(engine->get_filtered_characters()[0], blurred);
    const flint::filter_cache_infos* entry = engine->find_entry(blurred);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_region, nullptr);
    // Region sizes count blocks of 16 pixels: the 10 x 40 shape takes one block by three, which is
    // 16 x 48.
    EXPECT_EQ(entry->m_region->m_width * 16, 16);
    EXPECT_EQ(entry->m_region->m_height * 16, 48);
    EXPECT_FALSE(entry->m_to_update);
    // Each "begin" in the render log marks the start of a drawing pass, so the count tells whether
    // a run captured anything.
    const auto begins = [&] { return std::count(m_render.calls.begin(), m_render.calls.end(), "begin"); };
    EXPECT_EQ(begins(), 1);
    // The character is back in its place with its own transforms.
    EXPECT_EQ(blurred->get_parent(), r->get_root_movie());

    // The entry is no longer marked for update, so a second run over the unchanged movie must not
    // add a "begin".
    engine->run(r);
    EXPECT_EQ(begins(), 1);
    EXPECT_TRUE(engine->display_cached(blurred));
    EXPECT_FALSE(engine->display_cached(child(r, "plain")));
}

TEST_F(filter_engine_test, a_removed_character_leaves_no_entry)
{
    flint::root* r = filtered_movie();
    ASSERT_NE(r, nullptr);
    r->advance(0.0f);
    flint::create_filter_engine();
    flint::filter_engine* engine = flint::filter_engine::s_instance;
    // A weak pointer lets the test see the character die without keeping it alive.
    flint::weak_ptr<flint::character> blurred = child(r, "blurred");
    child(r, "hidden")->set_visible(false);
    engine->run(r);
    ASSERT_NE(engine->find_entry(blurred.get_ptr()), nullptr);
    EXPECT_EQ(engine->get_cache_size(), 1);
    // Taking the character off the display list is not enough for this test: the player must also
    // clear its unused instances. The null check that follows shows too that the engine's entry
    // does not hold the character.
    r->get_root_movie()->remove_display_object(blurred.get_ptr());
    r->get_root_movie()->get_player()->clear_unused_instances();
    ASSERT_EQ(blurred.get_ptr(), nullptr);
    // The entry outlives its character until the next run, which must drop it without touching the
    // dead object.
    engine->run(r);
    EXPECT_EQ(engine->get_filtered_characters().size(), 0);
    EXPECT_EQ(engine->get_cache_size(), 0);
}

TEST(filter_engine_readback, pixels_turn_to_blue_green_red_alpha)
{
    // The handler lives on the stack and is registered globally, so it has to be unregistered
    // before the test returns, and the engine closed before that.
    readback_handler handler;
    flint::set_render_handler(&handler);
    flint::create_filter_engine();
    flint::filter_engine* engine = flint::filter_engine::s_instance;
    struct row
    {
        std::uint8_t in[4];
        std::uint8_t out[4];
    };
    // Alpha 64: f = 255 / sqrt_table[64] = 255 / 127.
    const row rows[] = {
        {{200, 100, 50, 255}, {50, 100, 200, 255}},
        {{200, 100, 50, 0}, {50, 100, 200, 0}},
        {{100, 60, 20, 64}, {40, 120, 200, 128}},
    };
    // Red and blue change places in each row. In the third, 20, 60, 100 and alpha 64 times 255 /
    // 127 = 2.008 give 40.2, 120.5, 200.8 and 128.5, cut to whole numbers. Alpha 0 must leave the
    // colours as they are.
    for (const row& r : rows)
    {
        std::memcpy(handler.m_pixel, r.in, 4);
        engine->read_frame_buffer(0, 0, 2, 1);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(engine->get_frame_buffer()[k], r.out[k % 4]) << k;
    }
    flint::close_filter_engine();
    EXPECT_EQ(flint::filter_engine::s_instance, nullptr);
    flint::set_render_handler(nullptr);
}

// ---- raster blur

flint::filter_engine::raster row_raster(std::uint8_t* data, int width)
{
    // A one-row view of the caller's bytes, not a copy: the buffer must outlive the raster.
    flint::filter_engine::raster r;
    r.m_data = data;
    r.m_width = width;
    r.m_height = 1;
    r.m_pitch = width;
    return r;
}

TEST(filter_raster, a_blur_spreads_with_the_cut_gaussian_weights)
{
    // Radius 2, sigma 1: weights exp(-i^2/2) / 2.48373 = 0.40262, 0.24420,
    // 0.05449 (by hand); at the edges the kernel is cut, not renormalised.
    struct row
    {
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    };
    // By the weights, 255 gives 102.7, 62.3 and 13.9, cut to 102, 62 and 13. In the second row the
    // left half of the kernel falls outside, and that share is lost.
    const row rows[] = {
        {{0, 0, 255, 0, 0}, {13, 62, 102, 62, 13}},
        {{255, 0, 0, 0, 0}, {102, 62, 13, 0, 0}},
    };
    for (const row& r : rows)
    {
        std::vector<std::uint8_t> source = r.in;
        // Filled with 77 so that a byte the blur fails to write shows up in the comparison.
        std::vector<std::uint8_t> target(5, 77);
        flint::filter blur;
        blur.m_id = 1;
        blur.m_blur_x = 2;
        flint::filter_engine::params p;
        p.m_filter = &blur;
        p.m_source = row_raster(source.data(), 5);
        p.m_destination = row_raster(target.data(), 5);
        flint::filter_engine::apply(p);
        // apply may point the destination at other memory, so check first that the result really
        // is in target.
        ASSERT_EQ(p.m_destination.m_data, target.data());
        EXPECT_EQ(target, r.out);
    }
}

TEST(filter_raster, degenerate_and_huge_radii_stay_in_bounds)
{
    // A blur of 0.7 has radius 0: a copy, not a division by zero.
    std::vector<std::uint8_t> source = {10, 200, 30};
    std::vector<std::uint8_t> target(3, 0);
    flint::filter small;
    small.m_id = 1;
    small.m_blur_x = 0.7f;
    flint::filter_engine::params p;
    p.m_filter = &small;
    p.m_source = row_raster(source.data(), 3);
    p.m_destination = row_raster(target.data(), 3);
    flint::filter_engine::apply(p);
    // Read through the raster and not through target, because apply may have moved the destination
    // onto the source.
    EXPECT_EQ(std::vector<std::uint8_t>(p.m_destination.m_data, p.m_destination.m_data + 3), source);

    // A blur of 300 is held to radius 128.
    std::vector<std::uint8_t> wide(400, 0);
    wide[200] = 255;
    std::vector<std::uint8_t> out(400, 0);
    flint::filter huge;
    huge.m_id = 1;
    huge.m_blur_x = 300;
    // The params are reused, so all three members are set again for each case; the last apply may
    // have changed the destination.
    p.m_filter = &huge;
    p.m_source = row_raster(wide.data(), 400);
    p.m_destination = row_raster(out.data(), 400);
    flint::filter_engine::apply(p);
    // Pixel 71 lies 129 from the lit one, one step past the largest radius; pixel 140 lies 60 from
    // it, well inside.
    EXPECT_EQ(p.m_destination.m_data[200 - 129], 0);
    EXPECT_GT(p.m_destination.m_data[200 - 60], 0);

    // A glow record clears; sizes of 0 leave the destination on the source.
    flint::filter glow;
    glow.m_id = 2;
    p.m_filter = &glow;
    p.m_source = row_raster(wide.data(), 400);
    p.m_destination = row_raster(out.data(), 400);
    flint::filter_engine::apply(p);
    // out still held the wide blur from the case before, so 400 zeros mean that the whole row was
    // cleared.
    EXPECT_EQ(std::count(p.m_destination.m_data, p.m_destination.m_data + 400, 0), 400);
    flint::filter none;
    none.m_id = 1;
    p.m_filter = &none;
    p.m_source = row_raster(source.data(), 3);
    p.m_destination = row_raster(target.data(), 3);
    flint::filter_engine::apply(p);
    EXPECT_EQ(p.m_destination.m_data, source.data());
}

} // namespace
