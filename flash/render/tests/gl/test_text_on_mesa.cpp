// Static text of a writer-made movie drawn on Mesa: a DefineFont2 naming
// "DejaVu Sans", which the font table maps to the DejaVu file, and a
// DefineText of four glyphs. The glyphs come from the 8-bit atlas; the ink
// of each lands where FreeType's own rendering of the glyph puts it.
#include "engine/collada/CColladaResFileManager.h"
#include "engine/io/CFileSystem.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/gles2/COpenGLES2Driver.h"
#include "flash/base/rt_file.h"
#include "flash/loader/flint_movie_def.h"
#include "flash/loader/flint_tag_loaders.h"
#include "flash/player/flint_character.h"
#include "flash/player/flint_root.h"
#include "flash/render/flint_render_handler_travik.h"
#include "flash/render/tests/gl/MesaMovieFixture.h"
#include "flash/script/flint_player.h"
#include "flash/script/flint_standard.h"
#include "flash/text/flint_freetype.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace flint::test
{
namespace
{

// Draws one frame of a four-glyph text movie offscreen and checks, glyph by glyph, that the box of
// its bright pixels equals the box FreeType gives for the same font file. The fixture registers a
// font lookup, so the loader and the direct FreeType calls end up on one file. The test writes the
// movie with a Python script, plays it into the GL frame and releases every player object before
// reading pixels back. Both sides share one coverage threshold and one kind of box, so the edges
// can be compared exactly. The sizes are in pixels; the movie uses twips, 20 to a pixel.
constexpr int TextWidth = 160;
constexpr int TextHeight = 64;
const char* const TextFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Answers for a single font name and returns false for others, leaving the buffer untouched. The
// two flags play no part in the choice. snprintf keeps the path within size bytes, terminator
// included.
bool text_font_table(const char* name, bool, bool, char* buffer, int size)
{
    if (std::strcmp(name, "DejaVu Sans") != 0)
        return false;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", TextFontFile);
    return true;
}

// The box of the pixels whose coverage passes the threshold.
struct ink_bounds
{
    // The box starts inside out, so the first add sets all four edges: after add(7, 9) it is 7, 9,
    // 7, 9. Both ends are inclusive. A box that got no pixel keeps x1 = -1 below x0, which is how
    // emptiness is recognised.
    int x0 = 1 << 20;
    int y0 = 1 << 20;
    int x1 = -1;
    int y1 = -1;
    void add(int x, int y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Coverage from 0 to 255 counts as ink from this value on, which drops the faintest edge pixels.
// Both boxes must use the same threshold to be comparable.
constexpr int InkThreshold = 64;

// FreeType's rendering of the glyph placed with its pen at (pen_x, baseline).
ink_bounds freetype_ink_at(int code, int size, int pen_x, int baseline)
{
    ink_bounds box;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    // FreeType returns 0 for success, and the chain stops at the first failure, leaving the box
    // empty for the caller to notice. A pixel width of 0 means the same as the height.
    if (!FT_New_Face(library, TextFontFile, 0, &face) &&
        !FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) &&
        !FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER))
    {
        const FT_GlyphSlot slot = face->glyph;
        // Rows are stepped by pitch, since a row may be padded beyond its width. bitmap_top counts
        // upwards from the baseline while y here grows downwards, hence the subtraction: with the
        // baseline at 42 and a top of 18, the first row is 24.
        for (unsigned y = 0; y < slot->bitmap.rows; ++y)
            for (unsigned x = 0; x < slot->bitmap.width; ++x)
                if (slot->bitmap.buffer[y * static_cast<unsigned>(slot->bitmap.pitch) + x] >= InkThreshold)
                    box.add(pen_x + slot->bitmap_left + static_cast<int>(x),
                            baseline - slot->bitmap_top + static_cast<int>(y));
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return box;
}

class text_on_mesa : public mesa_movie_test<TextWidth, TextHeight>
{
protected:
    text_on_mesa() : mesa_movie_test(nullptr) {}

    void SetUp() override
    {
        mesa_movie_test::SetUp();
        // The callback is registered through a free function and outlives the fixture unless
        // TearDown takes it back.
        register_fontfile_callback(text_font_table);
    }

    void TearDown() override
    {
        register_fontfile_callback(nullptr);
        mesa_movie_test::TearDown();
    }
};

TEST_F(text_on_mesa, static_text_glyphs_land_where_freetype_puts_their_ink)
{
    // 24-pixel text (480 twips) in white on black, pens 30 pixels apart,
    // baseline at 40 pixels, the text placed 5 pixels right and 2 down.
    const std::string script =
        "import sys\nsys.path.insert(0, '" + travik::test::sourceDir() +
        "/tools/swfwriter')\nimport swfwriter as w\n"
        "m = w.Movie(frame_size=(0, " +
        std::to_string(TextWidth * 20) + ", 0, " + std::to_string(TextHeight * 20) +
        "))\n"
        "m.add(w.set_background_color(0, 0, 0),\n"
        "      w.define_font2(1, 'DejaVu Sans', [72, 103, 121, 87]),\n"
        "      w.define_text(2, (0, 3000, 0, 1200), [dict(font=1, color=(255, 255, 255),"
        " x=200, y=800, height=480, glyphs=[(0, 600), (1, 600), (2, 600), (3, 600)])]),\n"
        "      w.place_object2(1, character_id=2, matrix_bytes=w.matrix(translate=(100, 40))),\n"
        "      w.show_frame())\n"
        "m.write('" +
        path("text.swf").string() + "')\n";
    // The script's glyph entries 0 to 3 index the code list 72, 103, 121, 87, which is H, g, y, W,
    // the order of the codes checked below.
    const std::filesystem::path writer = path("write_text.py");
    {
        std::FILE* out = std::fopen(writer.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(script.c_str(), out);
        // Closing flushes the script to disk before Python opens it.
        std::fclose(out);
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + writer.string() + "'").c_str()), 0);

    render_handler_travik handler(m_driver.get());
    set_render_handler(&handler);
    {
        smart_ptr<player_context> context(new player_context());
        context->set_glyph_provider(new glyph_provider(256, 256, true, 1.0f));
        smart_ptr<player> owner(new player(context.get_ptr()));
        smart_ptr<movie_def_impl> definition(new movie_def_impl(0, owner.get_ptr()));
        definition->read(new rt_file(path("text.swf").c_str(), "rb"));
        smart_ptr<root> movie_root = root::create(owner.get_ptr(), definition.get_ptr());
        ASSERT_NE(movie_root.get_ptr(), nullptr);
        movie_root->set_display_viewport(0, 0, TextWidth, TextHeight);
        movie_root->advance(0.0f);
        // The frame must start black, because any pixel with enough red is later taken for ink.
        m_driver->setClearColor(travik::video::SColor(0, 0, 0, 255));
        m_driver->clearBuffers(3);
        movie_root->display();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The handler is reset while the movie still exists, then the references go in reverse
        // order of creation, from the root down to the context.
        handler.reset();
        movie_root = nullptr;
        definition = nullptr;
        owner = nullptr;
        context = nullptr;
    }
    // The handler is a local object, so the registered pointer must be dropped before the function
    // returns.
    set_render_handler(nullptr);

    const std::vector<std::uint8_t> frame = s_gl->readPixels();
    const std::filesystem::path picture = std::filesystem::temp_directory_path() / "flint_text_on_mesa.png";
    ASSERT_TRUE(travik::test::writeRgbaPng(picture.c_str(), frame, TextWidth, TextHeight));

    const int codes[] = {'H', 'g', 'y', 'W'};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(static_cast<char>(codes[k]));
        // The pen adds the placement (5), the text record's x (200 twips, 10 pixels) and 30 per
        // glyph: 15, 45, 75, 105. The baseline is 2 + 40 = 42.
        const int pen_x = 5 + 10 + 30 * k;
        const ink_bounds want = freetype_ink_at(codes[k], 24, pen_x, 2 + 40);
        // Without this check a failed FreeType call would give an empty box, and that would equal
        // the empty box of a glyph that was never drawn.
        ASSERT_GE(want.x1, want.x0);
        // The drawn ink within the glyph's 30-pixel column.
        ink_bounds got;
        // The columns scanned run from two pixels left of the pen to 27 right of it: 13 to 42,
        // then 43 to 72, and so on, so neighbouring windows never share a pixel. Red alone is
        // read, as the last loop proves the channels equal.
        for (int y = 0; y < TextHeight; ++y)
            for (int x = pen_x - 2; x < pen_x + 28 && x < TextWidth; ++x)
                if (frame[(static_cast<std::size_t>(y) * TextWidth + x) * 4] >= InkThreshold)
                    got.add(x, y);
        EXPECT_EQ(got.x0, want.x0);
        EXPECT_EQ(got.x1, want.x1);
        EXPECT_EQ(got.y0, want.y0);
        EXPECT_EQ(got.y1, want.y1);
    }
    // The white text keeps its colour: some pixels are full white, and
    // nothing but grey shades is drawn.
    int white = 0;
    for (std::size_t p = 0; p < frame.size(); p += 4)
    {
        ASSERT_EQ(frame[p], frame[p + 1]);
        ASSERT_EQ(frame[p], frame[p + 2]);
        white += frame[p] == 255;
    }
    EXPECT_GT(white, 50) << "frame left in " << picture;
}

} // namespace
} // namespace flint::test
