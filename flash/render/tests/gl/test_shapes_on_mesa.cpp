// The tessellation fixtures (square, square with a hole, self-intersecting
// star, curves, open pieces, two layers, two fills on one edge) in one movie
// written by shapes_reference.py, drawn by the render handler on Mesa and
// compared with ImageMagick's anti-aliased drawing of the same even-odd
// areas: every pixel that ImageMagick and its neighbours cover wholly or not
// at all must match; the one-pixel anti-aliased rim (which also takes the
// curves' flattening error of under a pixel) is left out.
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
#include "flash/player/flint_root.h"
#include "flash/player/flint_sprite.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/render/tests/gl/MesaMovieFixture.h"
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

constexpr int ShapesWidth = 440;
constexpr int ShapesHeight = 220;

class shapes_on_mesa : public mesa_movie_test<ShapesWidth, ShapesHeight>
{
protected:
    shapes_on_mesa() : mesa_movie_test("shapes_reference.py") {}
};

TEST_F(shapes_on_mesa, the_fixtures_match_imagemagick_away_from_the_anti_aliased_rim)
{
    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(path("shapes.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, ShapesWidth, ShapesHeight);
        movie_root->advance(0.0f);
        m_driver->setClearColor(travik::video::SColor(20, 30, 60, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    handler.reset();

    const std::vector<std::uint8_t> frame = s_gl->readPixels();
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "flint_shapes_on_mesa.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(picture.c_str(), frame, ShapesWidth, ShapesHeight));
    const std::vector<std::uint8_t> expected = read_bytes(path("reference.rgba"));
    const std::vector<std::uint8_t> mask = read_bytes(path("reference.mask"));
    ASSERT_EQ(expected.size(), frame.size());
    ASSERT_EQ(mask.size(), frame.size() / 4);

    // A pixel is compared when it and its eight neighbours are whole (all
    // covered or all clear in ImageMagick's drawing).
    const auto whole = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= ShapesWidth || ny >= ShapesHeight)
                    continue;
                if (mask[ny * ShapesWidth + nx] != mask[y * ShapesWidth + x] || mask[ny * ShapesWidth + nx] == 128)
                    return false;
            }
        return true;
    };
    int compared = 0, covered = 0, differing = 0;
    for (int y = 0; y < ShapesHeight; ++y)
        for (int x = 0; x < ShapesWidth; ++x)
        {
            if (!whole(x, y))
                continue;
            ++compared;
            covered += mask[y * ShapesWidth + x] == 255;
            const std::size_t at = (static_cast<std::size_t>(y) * ShapesWidth + x) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(frame[at + c]) - int(expected[at + c])) > 2)
                {
                    ++differing;
                    break;
                }
        }
    // Most of the picture is compared, a good part of it inside the shapes.
    EXPECT_GT(compared, ShapesWidth * ShapesHeight * 9 / 10);
    EXPECT_GT(covered, 10000);
    EXPECT_EQ(differing, 0) << "frame left in " << picture;
}

// A linear gradient from red to blue whose matrix stretches the gradient
// square (32768 units) over 256 pixels: each pixel column x shows the
// gradient image's texel x, red 255 - x and blue x (stops 0 and 255, each
// channel c0 + x / 255 (c1 - c0) rounded).
TEST_F(shapes_on_mesa, a_linear_gradient_shows_one_texel_per_pixel)
{
    const std::string script =
        "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() +
        "/tools/swfwriter')\nimport swfwriter as w\n"
        "m = w.Movie(version=8, frame_size=(0, 440 * 20, 0, 220 * 20))\n"
        "fill = w.gradient_fill([(0, (255, 0, 0, 255)), (255, (0, 0, 255, 255))], 32, "
        "matrix_bytes=w.matrix(scale=(10240, 10240), translate=(2560, 200)))\n"
        "m.add(w.define_shape(1, (0, 5120, 0, 400), fills=[fill], "
        "records=w.rectangle_records((0, 5120, 0, 400)), tag_type=32))\n"
        "m.add(w.place_object2(1, 1), w.show_frame())\nm.write('" + path("gradient.swf").string() + "')\n";
    std::ofstream(path("gradient.py")) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + path("gradient.py").string() + "'").c_str()), 0);

    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(path("gradient.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, ShapesWidth, ShapesHeight);
        movie_root->advance(0.0f);
        m_driver->setClearColor(travik::video::SColor(0, 0, 0, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    handler.reset();
    int worst = 0;
    for (int x = 0; x < 256; ++x)
    {
        const std::uint32_t p = s_gl->pixel(x, 10);
        const int got[3] = {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
                            static_cast<int>((p >> 8) & 0xFF)};
        const int want[3] = {255 - x, 0, x};
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(got[c] - want[c]));
    }
    EXPECT_LE(worst, 2);
    // Nothing beyond the shape.
    EXPECT_EQ(s_gl->pixel(300, 10) >> 8, 0u);
}

// A DefineShape3 rectangle of red at alpha 128 over an opaque blue one, both
// written by the SWF writer: inside the overlap the source-over blend gives
// red 255 * 128/255 = 128, green 0 and blue 255 * (1 - 128/255) = 127; the
// blue rectangle alone stays (0, 0, 255) and the red one over the black
// clear colour alone is (128, 0, 0).
TEST_F(shapes_on_mesa, a_half_clear_solid_fill_blends_over_what_is_under_it)
{
    const std::string script =
        "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() +
        "/tools/swfwriter')\nimport swfwriter as w\n"
        "m = w.Movie(version=8, frame_size=(0, 440 * 20, 0, 220 * 20))\n"
        "blue = (0, 4000, 0, 2000)\nred = (2000, 6000, 1000, 3000)\n"
        "m.add(w.define_shape(1, blue, fills=[w.solid_fill((0, 0, 255, 255), 32)], "
        "records=w.rectangle_records(blue), tag_type=32))\n"
        "m.add(w.define_shape(2, red, fills=[w.solid_fill((255, 0, 0, 128), 32)], "
        "records=w.rectangle_records(red), tag_type=32))\n"
        "m.add(w.place_object2(1, 1), w.place_object2(2, 2), w.show_frame())\n"
        "m.write('" + path("half_clear.swf").string() + "')\n";
    std::ofstream(path("half_clear.py")) << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + path("half_clear.py").string() + "'").c_str()), 0);

    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(path("half_clear.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, ShapesWidth, ShapesHeight);
        movie_root->advance(0.0f);
        m_driver->setClearColor(travik::video::SColor(0, 0, 0, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    handler.reset();
    const std::vector<std::uint8_t> frame = s_gl->readPixels();
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "flint_half_clear_on_mesa.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(picture.c_str(), frame, ShapesWidth, ShapesHeight));
    const auto near = [&](int x, int y, int r, int g, int b) {
        const std::uint32_t p = s_gl->pixel(x, y);
        const int got[3] = {static_cast<int>(p >> 24), static_cast<int>((p >> 16) & 0xFF),
                            static_cast<int>((p >> 8) & 0xFF)};
        const int want[3] = {r, g, b};
        for (int c = 0; c < 3; ++c)
            if (std::abs(got[c] - want[c]) > 2)
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", "
                                                   << got[1] << ", " << got[2] << "), not (" << r << ", " << g
                                                   << ", " << b << "); frame left in " << picture;
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(near(150, 75, 128, 0, 127));  // both
    EXPECT_TRUE(near(50, 25, 0, 0, 255));     // blue alone
    EXPECT_TRUE(near(250, 125, 128, 0, 0));   // red over the clear colour
    EXPECT_TRUE(near(350, 200, 0, 0, 0));     // neither
}

} // namespace
} // namespace flint::test
