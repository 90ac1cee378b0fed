// The filter engine's capture pass over a writer-made movie: which
// characters it collects, the regions they get, capture once, drawing from
// the atlas, the read-back's pixel order, and entries of removed characters.
#include "flash/player/flint_filter_engine.h"
#include "root_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using namespace flint_test;

// Hands back fixed pixels for every read of the frame buffer.
class readback_handler : public flint::render_handler
{
public:
    void read_frame_buffer(int, int, int width, int height, std::uint8_t* out) override
    {
        for (int k = 0; k < width * height; ++k)
            std::memcpy(out + 4 * k, m_pixel, 4);
    }
    std::uint8_t m_pixel[4] = {};
};

class filter_engine_test : public root_test
{
protected:
    void TearDown() override
    {
        flint::close_filter_engine();
        root_test::TearDown();
    }

    // Shapes of 10 x 40 pixels: "blurred" and "faded" (alpha multiplier 0)
    // carry a blur, "plain" none; "hidden" carries one and is made invisible.
    flint::root* filtered_movie()
    {
        return make_root("", "blur = w.u8(1) + w.u8(1) + w.fixed(4) + w.fixed(4) + w.u8(8)\n"
                             "m.add(w.define_shape(1, bounds=(0, 200, 0, 800)),\n"
                             "  w.place_object2(1, 1, name='blurred', filters=blur, place3=True),\n"
                             "  w.place_object2(2, 1, name='plain'),\n"
                             "  w.place_object2(3, 1, name='faded', filters=blur, place3=True,"
                             " cxform_bytes=w.cxform(mult=(256, 256, 256, 0), alpha=True)),\n"
                             "  w.place_object2(4, 1, name='hidden', filters=blur, place3=True),\n"
                             "  w.show_frame())");
    }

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
    hidden->set_visible(false);

    flint::create_filter_engine();
    flint::filter_engine* engine = flint::filter_engine::s_instance;
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->display_cached(blurred));
    m_render.calls.clear();
    engine->run(r);
    ASSERT_EQ(engine->get_filtered_characters().size(), 1);
    EXPECT_EQ(engine->get_filtered_characters()[0], blurred);
    const flint::filter_cache_infos* entry = engine->find_entry(blurred);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->m_region, nullptr);
    EXPECT_EQ(entry->m_region->m_width * 16, 16);
    EXPECT_EQ(entry->m_region->m_height * 16, 48);
    EXPECT_FALSE(entry->m_to_update);
    const auto begins = [&] { return std::count(m_render.calls.begin(), m_render.calls.end(), "begin"); };
    EXPECT_EQ(begins(), 1);
    // The character is back in its place with its own transforms.
    EXPECT_EQ(blurred->get_parent(), r->get_root_movie());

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
    flint::weak_ptr<flint::character> blurred = child(r, "blurred");
    child(r, "hidden")->set_visible(false);
    engine->run(r);
    ASSERT_NE(engine->find_entry(blurred.get_ptr()), nullptr);
    EXPECT_EQ(engine->get_cache_size(), 1);
    r->get_root_movie()->remove_display_object(blurred.get_ptr());
    r->get_root_movie()->get_player()->clear_unused_instances();
    ASSERT_EQ(blurred.get_ptr(), nullptr);
    engine->run(r);
    EXPECT_EQ(engine->get_filtered_characters().size(), 0);
    EXPECT_EQ(engine->get_cache_size(), 0);
}

TEST(filter_engine_readback, pixels_turn_to_blue_green_red_alpha)
{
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

} // namespace
