// A movie written by tools/swfwriter, loaded by the runtime, played by a
// movie root and drawn by the render handler through the GL driver on Mesa,
// compared pixel by pixel with the picture movie_reference.py computes with
// numpy from the movie's own numbers: the movie's bitmap at scale 1 and 2
// under colour transforms, shown in two of its clips the way the game shows
// pictures in clips, and shapes of a filled rectangle with an outline.
// Everything from the shape records and the frame rectangle to the pixels is
// the real path.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/EngineEnvironment.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "flash/base/rt_file.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/player/flint_character.h"
#include "flash/render/tests/gl/MesaMovieFixture.h"
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/text/flint_texture_cache.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace flint::test
{
namespace
{

constexpr int MovieWidth = 96;
constexpr int MovieHeight = 64;

class movie_on_mesa : public mesa_movie_test<MovieWidth, MovieHeight>
{
protected:
    movie_on_mesa() : mesa_movie_test("movie_reference.py") {}

    std::vector<std::uint8_t> reference() const { return read_bytes(path("reference.rgba")); }
};

TEST_F(movie_on_mesa, rectangles_lines_and_bitmaps_land_on_the_reference_pixels)
{
    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(path("movie.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, MovieWidth, MovieHeight);
        movie_root->advance(0.0f);
        bitmap_character_def* picture = definition->get_bitmap_character(1);
        ASSERT_NE(picture, nullptr);
        ASSERT_NE(dynamic_cast<bitmap_info_ogl*>(picture->get_bitmap_info()), nullptr);
        for (const char* name : {"small", "big"})
        {
            as_value clip;
            ASSERT_TRUE(movie_root->get_root_movie()->get_member(name, &clip)) << name;
            auto* sprite = cast_to<sprite_instance>(clip.to_object());
            ASSERT_NE(sprite, nullptr) << name;
            ASSERT_NE(sprite->replace_me(picture), nullptr) << name;
        }

        m_driver->setClearColor(travik::video::SColor(20, 30, 60, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    handler.reset();

    const std::vector<std::uint8_t> frame = s_gl->readPixels();
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "flint_movie_on_mesa.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(picture.c_str(), frame, MovieWidth, MovieHeight));
    const std::vector<std::uint8_t> expected = reference();
    ASSERT_EQ(expected.size(), frame.size());
    // Exact but for rounding in blending and bilinear sampling. The colours
    // are what the screen shows; the target's alpha is left to the blending.
    int worst = 0;
    int differing = 0;
    for (std::size_t k = 0; k < frame.size(); ++k)
    {
        if (k % 4 == 3)
            continue;
        const int d = std::abs(static_cast<int>(frame[k]) - static_cast<int>(expected[k]));
        worst = std::max(worst, d);
        differing += d > 3;
    }
    EXPECT_EQ(differing, 0) << "worst channel difference " << worst << "; frame left in " << picture;
}

// Blend modes and coverage textures on real GL, against hand computations
// over a grey of 100: multiply gives source x target, screen source + target
// - source x target, and a coverage texel of 128 lets half the colour through.
TEST_F(movie_on_mesa, blend_modes_and_coverage_bitmaps_blend_as_computed)
{
    render_handler_travik handler(m_driver.get());
    m_driver->setClearColor(travik::video::SColor(100, 100, 100, 255));
    m_driver->clearBuffers(3);
    // The game's colour writes (green off) are handed back after the display.
    m_driver->setColorMask(true, false, true, true);
    handler.begin_display(rgba(), 0, 0, MovieWidth, MovieHeight, 0.0f, MovieWidth * 20.0f, 0.0f,
                          MovieHeight * 20.0f);
    const float square[] = {0, 0, 200, 0, 0, 200, 200, 200};
    matrix at;
    handler.set_blend_mode(3);
    handler.fill_style_color(0, rgba(128, 255, 64, 255));
    handler.set_matrix(at);
    handler.draw_mesh_strip(square, 4);
    handler.set_blend_mode(4);
    at.m_[0][2] = 400.0f;
    handler.set_matrix(at);
    handler.fill_style_color(0, rgba(128, 0, 255, 255));
    handler.draw_mesh_strip(square, 4);
    handler.set_blend_mode(0);
    const std::uint8_t coverage[] = {255, 128};
    smart_ptr<bitmap_info> glyph(handler.create_bitmap_info_alpha(2, 1, coverage));
    glyph->set_mag_filter(bitmap_info::FILTER_NEAREST);
    rect coords;
    coords.m_x_max = 40.0f;
    coords.m_y_max = 20.0f;
    rect uv;
    uv.m_x_max = uv.m_y_max = 1.0f;
    matrix glyph_at;
    glyph_at.m_[0][2] = 800.0f;
    handler.draw_bitmap(glyph_at, glyph.get_ptr(), coords, uv, rgba(255, 128, 0, 255));
    handler.end_display();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLboolean writes[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, writes);
    EXPECT_EQ((std::vector<int>{writes[0], writes[1], writes[2], writes[3]}), (std::vector<int>{1, 0, 1, 1}));
    m_driver->setColorMask(true, true, true, true);

    const auto near = [&](int x, int y, int r, int g, int b) {
        const std::uint32_t p = s_gl->pixel(x, y);
        const int got[3] = {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
                            static_cast<int>((p >> 8) & 0xFF)};
        const int want[3] = {r, g, b};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], want[k], 2) << "pixel " << x << "," << y << " channel " << k;
    };
    near(5, 5, 50, 100, 25);
    near(25, 5, 178, 100, 255);
    near(40, 0, 255, 128, 0);
    near(41, 0, 178, 114, 50);
    near(60, 30, 100, 100, 100);
}

// A coverage atlas as the glyph atlases use it on real GL: cells written
// through lock, handed to the texture by the batch before it draws, and
// written again after the texture was drawn.
TEST_F(movie_on_mesa, atlas_cells_written_between_draws_reach_the_screen)
{
    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    smart_ptr<player_context> context(new player_context);
    {
        texture_cache atlas(32, 16, 1, false);
        atlas.set_context(context.get_ptr(), texture_cache::GLYPH_ATLAS);
        atlas.get_bitmap()->set_mag_filter(bitmap_info::FILTER_NEAREST);
        atlas.get_bitmap()->set_min_filter(bitmap_info::FILTER_NEAREST);
        handler.set_context(context.get_ptr());
        m_driver->setClearColor(travik::video::SColor(0, 0, 0, 255));
        m_driver->clearBuffers(3);
        // Draws the atlas's first two texels (one pixel each) at pixel x.
        const auto show = [&](float x) {
            handler.begin_display(rgba(), 0, 0, MovieWidth, MovieHeight, 0.0f, MovieWidth * 20.0f, 0.0f,
                                  MovieHeight * 20.0f);
            rect coords;
            coords.m_x_max = 40.0f;
            coords.m_y_max = 20.0f;
            rect uv;
            uv.m_x_max = 2.0f / 32.0f;
            uv.m_y_max = 1.0f / 16.0f;
            matrix at;
            at.m_[0][2] = x * 20.0f;
            handler.draw_bitmap(at, atlas.get_bitmap(), coords, uv, rgba(0, 255, 0, 255));
            handler.end_display();
        };
        atlas.m_locked_pixels = atlas.get_bitmap()->lock();
        ASSERT_NE(atlas.m_locked_pixels, nullptr);
        atlas.m_locked_pixels[0] = 255;
        show(10.0f);
        EXPECT_EQ(atlas.m_locked_pixels, nullptr);
        atlas.m_locked_pixels = atlas.get_bitmap()->lock();
        ASSERT_NE(atlas.m_locked_pixels, nullptr);
        atlas.m_locked_pixels[1] = 255;
        show(20.0f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(s_gl->pixel(10, 0), 0x00FF00FFu);
        EXPECT_EQ(s_gl->pixel(11, 0), 0x000000FFu);
        EXPECT_EQ(s_gl->pixel(20, 0), 0x00FF00FFu);
        EXPECT_EQ(s_gl->pixel(21, 0), 0x00FF00FFu);
        handler.set_context(nullptr);
    }
    set_render_handler(nullptr);
}

} // namespace
} // namespace flint::test
