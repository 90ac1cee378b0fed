// Flash bitmaps on engine textures: the pixel orders, the empty bitmap of the
// render facade, filters, sizes, image files made by ImageMagick, and what a
// bitmap takes out of the texture manager when it goes.
#include "flash/render/tests/render_test_support.h"

#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "flash/base/membuf.h"
#include "flash/player/flint_render.h"

#include <fstream>
#include <iterator>

namespace flint::test
{
namespace
{

using bitmap_test = render_handler_test;

// Gives the first count bytes of the CPU image as ints, which a failed comparison prints as
// numbers. Without an image, as after layout, the answer is empty, so a check fails instead of
// reading a null pointer. count must not exceed the bytes the image holds.
std::vector<int> image_bytes(const bitmap_info_ogl& bitmap, int count)
{
    const auto& image = bitmap.get_image();
    return image ? std::vector<int>(image->data, image->data + count) : std::vector<int>();
}

TEST_F(bitmap_test, rgba_and_rgb_pixels_become_alpha_red_green_blue)
{
    image_rgba* rgba_image = create_rgba(2, 1);
    const std::uint8_t rgba_pixels[] = {1, 2, 3, 4, 250, 251, 252, 253};
    std::memcpy(rgba_image->m_data, rgba_pixels, sizeof(rgba_pixels));
    smart_ptr<bitmap_info> from_rgba(m_handler->create_bitmap_info_rgba(rgba_image));
    // The caller still owns the image after the call. Freeing it before the checks shows that the
    // bitmap holds pixels of its own.
    delete rgba_image;
    auto& a = static_cast<bitmap_info_ogl&>(*from_rgba);
    EXPECT_EQ(a.get_image()->format, tv::EPF_A8R8G8B8);
    // Alpha moves to the front of each pixel and the colours keep their order: 1, 2, 3, 4 becomes
    // 4, 1, 2, 3.
    EXPECT_EQ(image_bytes(a, 8), (std::vector<int>{4, 1, 2, 3, 253, 250, 251, 252}));

    // RGB rows are padded to 4 bytes: 3 pixels take 9 bytes and a pitch of 12.
    image_rgb* rgb_image = create_rgb(3, 2);
    ASSERT_EQ(rgb_image->m_pitch, 12);
    // Numbers all 24 bytes, padding included, so a wrong row start shows. Row 1 begins at byte 12;
    // a reader that took rows as 9 bytes without padding would begin it at 9.
    for (int k = 0; k < 24; ++k)
        rgb_image->m_data[k] = static_cast<std::uint8_t>(k);
    smart_ptr<bitmap_info> from_rgb(m_handler->create_bitmap_info_rgb(rgb_image));
    delete rgb_image;
    auto& b = static_cast<bitmap_info_ogl&>(*from_rgb);
    const auto& image = b.get_image();
    ASSERT_NE(image, nullptr);
    // Steps by the converted image's own pitch, which need not be the 12 of the source rows.
    const std::uint8_t* row1 = image->data + image->pitch;
    // RGB has no alpha, so each pixel gets 255 in front: bytes 12, 13, 14 become 255, 12, 13, 14.
    EXPECT_EQ((std::vector<int>(row1, row1 + 8)), (std::vector<int>{255, 12, 13, 14, 255, 15, 16, 17}));
    EXPECT_EQ(b.get_width(), 3);
    EXPECT_EQ(b.get_height(), 2);
}

TEST_F(bitmap_test, the_empty_bitmap_of_the_facade_is_2x2_coverage_with_one_opaque_pixel)
{
    // The facade forwards to the global handler, so one is installed just for this call and
    // removed before the checks.
    set_render_handler(m_handler.get());
    smart_ptr<bitmap_info> empty(render::create_bitmap_info_empty());
    set_render_handler(nullptr);
    tv::ITexture* texture = layout_texture(empty.get_ptr());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getPixelFormat(), tv::EPF_A8);
    EXPECT_EQ(texture->getWidth(), 2);
    EXPECT_EQ(texture->getHeight(), 2);
    const auto* pixels = static_cast<const std::uint8_t*>(texture->getData());
    ASSERT_NE(pixels, nullptr);
    // The second row is found by pitch and not by width, since the texture's rows may be padded.
    const std::size_t pitch = texture->getPitch();
    EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[pitch], pixels[pitch + 1]}),
              (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(texture->getMagFilter(), tv::ETFT_LINEAR);

    // The handler's own empty bitmap has nothing to make a texture of.
    smart_ptr<bitmap_info> nothing(m_handler->create_bitmap_info_empty());
    // A bitmap object is still returned here, unlike a null pointer; it only has no pixels, so its
    // layout yields no texture and its width stays 0.
    EXPECT_EQ(layout_texture(nothing.get_ptr()), nullptr);
    EXPECT_EQ(nothing->get_width(), 0);
}

TEST_F(bitmap_test, without_a_handler_the_facade_keeps_pixels_on_the_cpu)
{
    image_rgba* image = create_rgba(1, 1);
    std::memset(image->m_data, 7, 4);
    smart_ptr<bitmap_info> bitmap(render::create_bitmap_info_rgba(image));
    delete image;
    // No global handler is installed in this test, so the facade makes a plain bitmap whose pixels
    // can be read back, not one tied to an engine texture. A bitmap around a texture has no such
    // fallback and comes back null.
    EXPECT_EQ(dynamic_cast<bitmap_info_ogl*>(bitmap.get_ptr()), nullptr);
    EXPECT_EQ(bitmap->get_kind(), bitmap_info::RGBA);
    EXPECT_EQ(bitmap->get_pixels()[0], 7);
    EXPECT_EQ(render::create_bitmap_info_texture(nullptr), nullptr);
}

TEST_F(bitmap_test, the_internal_size_follows_the_image_then_the_texture)
{
    image_rgba* image = create_rgba(100, 50);
    std::memset(image->m_data, 0, static_cast<std::size_t>(image->m_pitch) * 50);
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_rgba(image));
    delete image;
    // Changes only the size that get_width reports. The internal size still comes from the 100 x
    // 50 image, which is what the next checks tell apart.
    bitmap->set_dimension(7, 9);
    EXPECT_EQ(bitmap->get_internal_width(), 100);
    EXPECT_EQ(bitmap->get_internal_height(), 50);
    EXPECT_FALSE(bitmap->is_layout());
    // Layout hands the pixels to a texture and lets go of the CPU image. From here on the internal
    // size is read from the texture, so it is compared with the texture's own width and not with a
    // fixed 100.
    bitmap->layout();
    ASSERT_TRUE(bitmap->is_layout());
    auto& ogl = static_cast<bitmap_info_ogl&>(*bitmap);
    EXPECT_EQ(ogl.get_image(), nullptr);
    EXPECT_EQ(bitmap->get_internal_width(), ogl.get_engine_texture()->getWidth());
    EXPECT_EQ(bitmap->get_width(), 7);
    // Laid out again after unlayout, it has nothing left to make a texture of.
    bitmap->unlayout();
    bitmap->layout();
    EXPECT_FALSE(bitmap->is_layout());
    // With neither image nor texture left, the internal width falls back to the 7 given to
    // set_dimension.
    EXPECT_EQ(bitmap->get_internal_width(), 7);
}

TEST_F(bitmap_test, the_minification_filter_needs_mipmaps_unless_it_is_nearest_or_linear)
{
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_alpha(8, 8, nullptr));
    bitmap->layout();
    tv::ITexture* texture = static_cast<bitmap_info_ogl&>(*bitmap).get_engine_texture().get();
    ASSERT_NE(texture, nullptr);
    // The rest of the test depends on this: with a single level there are no mipmaps, so a mipmap
    // filter must be turned down and the old filter kept, while nearest is accepted.
    ASSERT_LE(texture->getMipmapCount(), 1);
    const tv::E_TEXTURE_FILTER_TYPE before = texture->getMinFilter();
    bitmap->set_min_filter(bitmap_info::FILTER_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(texture->getMinFilter(), before);
    bitmap->set_min_filter(bitmap_info::FILTER_NEAREST);
    EXPECT_EQ(texture->getMinFilter(), tv::ETFT_NEAREST);
    bitmap->set_mag_filter(bitmap_info::FILTER_NEAREST);
    EXPECT_EQ(texture->getMagFilter(), tv::ETFT_NEAREST);
    // Filters chosen before layout reach the texture when it is made.
    smart_ptr<bitmap_info> later(m_handler->create_bitmap_info_alpha(8, 8, nullptr));
    later->set_mag_filter(bitmap_info::FILTER_NEAREST);
    EXPECT_EQ(layout_texture(later.get_ptr())->getMagFilter(), tv::ETFT_NEAREST);
}

TEST_F(bitmap_test, image_files_become_textures_when_first_laid_out)
{
    // Needs a shell and ImageMagick's convert. The picture is a real 6 x 3 PNG; the noise is 40
    // random bytes, too little structure to be taken for an image.
    const std::string make = "cd '" + m_root.string() +
                             "' && convert -size 6x3 xc:'#102030' png:picture.png && head -c 40 /dev/urandom > noise.bin";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const auto bytes_of = [&](const char* name) {
        std::ifstream in(path(name), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return membuf(text.data(), static_cast<int>(text.size()));
    };
    membuf png = bytes_of("picture.png");
    smart_ptr<bitmap_info> picture(m_handler->create_bitmap_info_native(6, 3, &png));
    // The bitmap takes the bytes out of the caller's buffer and leaves it empty, so the buffer
    // cannot be used for a second bitmap.
    EXPECT_EQ(png.size(), 0);
    tv::ITexture* texture = layout_texture(picture.get_ptr());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 6);
    EXPECT_EQ(texture->getHeight(), 3);
    EXPECT_TRUE(static_cast<bitmap_info_ogl&>(*picture).is_registered());

    // Keeps the engine's messages about the unreadable file out of the test output. It must be
    // alive when the noise is laid out, as the bytes are only decoded then.
    travik::test::CLogCatcher quiet;
    membuf noise = bytes_of("noise.bin");
    smart_ptr<bitmap_info> unknown(m_handler->create_bitmap_info_native(4, 4, &noise));
    EXPECT_EQ(layout_texture(unknown.get_ptr()), nullptr);
    // A failed decode leaves the size the caller declared, so code that measures the bitmap still
    // gets 4.
    EXPECT_EQ(unknown->get_width(), 4);
}

TEST_F(bitmap_test, textures_get_names_of_their_own)
{
    tv::CTextureManager& textures = *m_driver->getTextureManager();
    // Counts are compared with this start value, because the manager may already hold textures
    // that do not belong to the test.
    const std::size_t before = textures.getTextureCount();
    std::vector<smart_ptr<bitmap_info>> bitmaps;
    for (int k = 0; k < 3; ++k)
    {
        bitmaps.emplace_back(m_handler->create_bitmap_info_alpha(4, 4, nullptr));
        bitmaps.back()->layout();
        // A target bitmap has its texture as soon as it is created, while the coverage bitmap
        // above has to be laid out first. Three rounds of two give the 6 textures expected below.
        bitmaps.emplace_back(m_handler->create_bitmap_info_target(8, 8));
    }
    // Sets drop duplicates, so 6 names and 6 pointers from 6 bitmaps mean that no two bitmaps
    // share either.
    std::set<std::string> names;
    std::set<tv::ITexture*> distinct;
    for (const auto& bitmap : bitmaps)
    {
        tv::ITexture* texture = static_cast<bitmap_info_ogl&>(*bitmap).get_engine_texture().get();
        ASSERT_NE(texture, nullptr);
        names.insert(texture->getName().c_str());
        distinct.insert(texture);
    }
    EXPECT_EQ(names.size(), 6u);
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(textures.getTextureCount(), before + 6);
    // Dropping the last references destroys the bitmaps, and each one takes its texture out of the
    // manager.
    bitmaps.clear();
    EXPECT_EQ(textures.getTextureCount(), before);

    // A handler that drew leaves nothing registered when it goes.
    {
        render_handler_travik handler(m_driver.get());
        handler.begin_display(rgba(), 0, 0, 64, 64, 0, 1280, 0, 1280);
        handler.fill_style_color(0, rgba());
        const float coords[] = {0, 0, 100, 0, 0, 100};
        handler.draw_mesh_strip(coords, 3);
        handler.line_style_width(20.0f);
        handler.draw_line_strip(coords, 3);
        handler.end_display();
        // Filling and drawing a wide line leave one texture registered while the handler lives.
        // The scope then ends the handler, and the count must return to the start value.
        EXPECT_EQ(textures.getTextureCount(), before + 1);
    }
    EXPECT_EQ(textures.getTextureCount(), before);
}

// A texture the game hands to a bitmap stays registered when the bitmap that
// drew it goes, even after the bitmap had made and registered one of its own.
TEST_F(bitmap_test, a_bitmap_unregisters_only_the_texture_it_registered)
{
    tv::CTextureManager& textures = *m_driver->getTextureManager();
    smart_ptr<bitmap_info> bitmap(m_handler->create_bitmap_info_alpha(4, 4, nullptr));
    bitmap->layout();
    ASSERT_TRUE(static_cast<bitmap_info_ogl&>(*bitmap).is_registered());
    tv::ITexture* game_texture = nullptr;
    {
        boost::intrusive_ptr<tv::ITexture> made = textures.addTexture({16, 16}, "game_picture", tv::EPF_R8G8B8A8, false);
        ASSERT_NE(made, nullptr);
        game_texture = made.get();
        bitmap->set_texture(game_texture);
    }
    EXPECT_FALSE(static_cast<bitmap_info_ogl&>(*bitmap).is_registered());
    bitmap = nullptr;
    // The raw pointer is only compared, not followed, so the check works even if the texture were
    // gone.
    EXPECT_EQ(textures.findTexture("game_picture").get(), game_texture);
}

} // namespace
} // namespace flint::test
