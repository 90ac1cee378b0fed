// Masks on Mesa: a clip masked by one shape holds a mask of its own, and a
// second mask follows later in the same display. The movie and the picture
// it must give come from mask_reference.py (shapely decides which pixel
// centres lie in which areas); pixels whose centre lies near an edge are
// left out, all others must match exactly.
#include "engine/testing/EngineEnvironment.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/player/flint_root.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/render/tests/gl/MesaMovieFixture.h"
#include "flash/script/flint_player.h"

#include <GLES2/gl2.h>

namespace flint::test
{
namespace
{

constexpr int MasksWidth = 96;
constexpr int MasksHeight = 64;

class masks_on_mesa : public mesa_movie_test<MasksWidth, MasksHeight>
{
protected:
    masks_on_mesa() : mesa_movie_test("mask_reference.py") {}
};

TEST_F(masks_on_mesa, a_nested_mask_shows_only_the_shared_area)
{
    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player> owner(new player());
        smart_ptr<movie_def_impl> definition(new movie_def_impl());
        definition->read(new rt_file(path("masks.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, MasksWidth, MasksHeight);
        movie_root->advance(0.0f);
        m_driver->setClearColor(travik::video::SColor(20, 30, 60, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    handler.reset();

    const std::vector<std::uint8_t> frame = s_gl->readPixels();
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "flint_masks_on_mesa.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(picture.c_str(), frame, MasksWidth, MasksHeight));
    const std::vector<std::uint8_t> expected = read_bytes(path("reference.rgba"));
    const std::vector<std::uint8_t> certain = read_bytes(path("reference.mask"));
    ASSERT_EQ(expected.size(), frame.size());
    ASSERT_EQ(certain.size(), frame.size() / 4);
    int compared = 0;
    int differing = 0;
    for (std::size_t p = 0; p < certain.size(); ++p)
    {
        if (certain[p] != 255)
            continue;
        ++compared;
        for (int c = 0; c < 3; ++c)
            if (frame[4 * p + c] != expected[4 * p + c])
            {
                ++differing;
                break;
            }
    }
    EXPECT_GT(compared, MasksWidth * MasksHeight * 3 / 4);
    EXPECT_EQ(differing, 0) << "frame left in " << picture;
}

} // namespace
} // namespace flint::test
