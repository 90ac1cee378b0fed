// Lossless bitmap tags of every format in both tags, checked pixel by pixel
// against PIL's reading of the same pixels, and the refused sizes.
#include "movie_test_support.h"

#include <fstream>

namespace
{

using namespace flint_test;

// Checks what the loader makes of bitmap tags by writing small movies with Python, loading them
// and looking the characters up by id. Good tags are compared byte for byte with raw files that
// the same script wrote, after row padding is stripped from the loaded bitmap. Tags with missing,
// oversized or undecodable data must still give a character, holding an empty bitmap, and the log
// must say why in the cases that are counted. The last test loads several large images to reach
// the limit on their total size.
class bitmap_tags : public movie_test
{
protected:
    std::vector<std::uint8_t> read_bytes(const std::string& name) const
    {
        // The text is only a carrier for raw bytes. Copying it into unsigned elements lets values
        // above 127 compare equal to the bitmap's bytes.
        const std::string text = read_text(name);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    // The bitmap's rows without padding.
    static std::vector<std::uint8_t> pixels(const flint::bitmap_info* info)
    {
        // Any kind other than RGBA is read as three bytes a pixel, so an EMPTY bitmap must not be
        // passed in; the caller checks the kind first.
        const int channels = info->get_kind() == flint::bitmap_info::RGBA ? 4 : 3;
        std::vector<std::uint8_t> out;
        for (int y = 0; y < info->get_height(); ++y)
        {
            // Rows start a pitch apart, which may be more than the pixels fill: at width 7 an RGB
            // row has 21 bytes of pixels, and only those are copied.
            const std::uint8_t* row = info->get_pixels() + static_cast<std::ptrdiff_t>(y) * info->get_pitch();
            out.insert(out.end(), row, row + info->get_width() * channels);
        }
        return out;
    }
};

// Writes one movie with a bitmap of each (tag, format) pair (ids 1 to 6) and,
// for each, PIL's pixels of the same picture as expected_<id>.raw.
const char* const k_lossless_script = R"PY(
import random
from PIL import Image
import swfwriter as w

random.seed(5)
W, H = 7, 5
m = w.Movie()
ident = 0
for alpha in (False, True):
    mode = 'RGBA' if alpha else 'RGB'
    # Format 3: a colour table; the last index of row 0 lies past the table.
    ident += 1
    n = 6
    palette = [tuple(random.randrange(256) for _ in range(4 if alpha else 3)) for _ in range(n)]
    rows = [[random.randrange(n) for _ in range(W)] for _ in range(H)]
    rows[0][W - 1] = n
    m.add(w.lossless_from_rows(ident, 3, rows, alpha, palette))
    p = Image.new('P', (W, H))
    p.putpalette(b''.join(bytes(e) for e in palette) + bytes((4 if alpha else 3) * (256 - n)),
                 'RGBA' if alpha else 'RGB')
    p.putdata([min(i, n - 1) for row in rows for i in row])
    expected = bytearray(p.convert(mode).tobytes())
    # Past the table: transparent black (black without alpha).
    size = 4 if alpha else 3
    expected[(W - 1) * size:W * size] = bytes(size)
    open('expected_%d.raw' % ident, 'wb').write(expected)

    # Format 4: 5-6-5 bits, each channel's low bits zero.
    ident += 1
    rows = [[random.randrange(65536) for _ in range(W)] for _ in range(H)]
    m.add(w.lossless_from_rows(ident, 4, rows, alpha))
    out = bytearray()
    for row in rows:
        for v in row:
            out += bytes(((v >> 8) & 0xF8, (v >> 3) & 0xFC, (v << 3) & 0xF8)) + (b'\xff' if alpha else b'')
    open('expected_%d.raw' % ident, 'wb').write(out)

    # Format 5: (reserved or alpha) R G B; with alpha the colours are
    # premultiplied, as PIL's 'RGBa' mode holds them.
    ident += 1
    if alpha:
        straight = Image.frombytes('RGBA', (W, H), bytes(random.randrange(256) for _ in range(W * H * 4)))
        premultiplied = bytearray(straight.convert('RGBa').tobytes())
        premultiplied[0:4] = bytes((64, 10, 100, 128))   # A=128, R=64 -> 127
        premultiplied[4:8] = bytes((50, 60, 70, 0))      # A=0 -> transparent black
        rows = [[(premultiplied[i + 3], premultiplied[i], premultiplied[i + 1], premultiplied[i + 2])
                 for i in range((y * W) * 4, (y + 1) * W * 4, 4)] for y in range(H)]
        expected = bytearray(Image.frombytes('RGBa', (W, H), bytes(premultiplied)).convert('RGBA').tobytes())
        expected[4:8] = bytes(4)
    else:
        rows = [[tuple(random.randrange(256) for _ in range(4)) for _ in range(W)] for _ in range(H)]
        raw = b''.join(bytes(p) for row in rows for p in row)
        expected = Image.frombytes('RGB', (W, H), raw, 'raw', 'XRGB').tobytes()
    m.add(w.lossless_from_rows(ident, 5, rows, alpha))
    open('expected_%d.raw' % ident, 'wb').write(expected)
m.add(w.show_frame())
m.write('lossless.swf')
# The same tags compressed, each after filler of a different length, so that
# the reader's 4096-byte read-ahead ends inside different parts of them.
c = w.Movie(compressed=True)
for k, t in enumerate(m.tags):
    c.add(w.tag(71, bytes(3900 + 97 * k), long_header=True), t)
c.write('lossless_cws.swf')
)PY";

TEST_F(bitmap_tags, lossless_formats_match_pil)
{
    // The script writes both movies and the expected files, so nothing below can run if it fails.
    ASSERT_EQ(run_python(k_lossless_script), 0);
    // Both movies carry the same six bitmaps, so one set of expected files serves them. In the
    // compressed one the fillers grow by 97 bytes from 3900, which moves each tag to a different
    // place relative to the reader's buffer.
    for (const char* file : {"lossless.swf", "lossless_cws.swf"})
    {
        SCOPED_TRACE(file);
        auto def = load(file);
        ASSERT_EQ(def->get_bitmap_info_count(), 6);
        for (int id = 1; id <= 6; ++id)
        {
            SCOPED_TRACE(id);
            flint::bitmap_character_def* bitmap = def->get_bitmap_character(id);
            ASSERT_NE(bitmap, nullptr);
            const flint::bitmap_info* info = bitmap->get_bitmap_info();
            // The script numbers formats 3, 4 and 5 without alpha as 1 to 3, then the same formats
            // with alpha as 4 to 6.
            EXPECT_EQ(info->get_kind(), id <= 3 ? flint::bitmap_info::RGB : flint::bitmap_info::RGBA);
            EXPECT_EQ(info->get_width(), 7);
            EXPECT_EQ(info->get_height(), 5);
            // The comparison is exact, with no rounding allowance. A 5-6-5 value of 0xFFFF, for
            // example, must read as 248, 252, 248 and not be widened to 255.
            EXPECT_EQ(pixels(info), read_bytes("expected_" + std::to_string(id) + ".raw"));
            flint::rect bounds;
            bitmap->get_bound(&bounds);
            // Bounds are in twips, 20 to a pixel: 7 x 20 = 140 and 5 x 20 = 100.
            EXPECT_FLOAT_EQ(bounds.m_x_max, 140.0f);
            EXPECT_FLOAT_EQ(bounds.m_y_max, 100.0f);
            // The right edge itself counts as inside; half a twip beyond it does not.
            EXPECT_TRUE(bitmap->point_test_local(140.0f, 0.0f));
            EXPECT_FALSE(bitmap->point_test_local(140.5f, 0.0f));
        }
    }
}

TEST_F(bitmap_tags, unusable_data_gives_an_empty_bitmap_of_the_declared_size)
{
    // Ids 1, 2, 3 and 7 are lossless tags that each fail in a different way, and 4 to 6 are the
    // JPEG tags. Id 3 needs 67125248 bytes, one column of 16384 bytes more than the 4096 x 4096
    // image that the budget test below loads successfully.
    ASSERT_EQ(run_python("import swfwriter as w, zlib\n"
                         "m = w.Movie()\n"
                         // Data ending right after the height.
                         "m.add(w.tag(20, w.u16(1) + w.u8(5) + w.u16(3) + w.u16(2)))\n"
                         // An unknown format.
                         "m.add(w.lossless(2, 7, 4, 4, b'\\0' * 64))\n"
                         // Past the decoding cap (4097 x 4096 x 4 bytes).
                         "m.add(w.lossless(3, 5, 4097, 4096, b'\\0' * 64, alpha=True))\n"
                         // 64 bytes of data for a 1000 x 1000 image.
                         "m.add(w.lossless(7, 5, 1000, 1000, b'\\0' * 64))\n"
                         // JPEG data is not decoded.
                         "m.add(w.tag(6, w.u16(4) + b'jpeg'), w.tag(21, w.u16(5) + b'jpeg'))\n"
                         "m.add(w.tag(35, w.u16(6) + w.u32(4) + b'jpeg' + b'alpha'))\n"
                         "m.add(w.show_frame())\n"
                         "m.write('empty.swf')\n"),
              0);
    // Has to exist before the load, since the messages are written while the tags are read.
    log_capture log;
    auto def = load("empty.swf");
    // One line each for ids 4 and 5. Id 6 also carries zipped alpha and has its own message,
    // counted next.
    EXPECT_EQ(count_messages(log, "flint is not linked to jpeglib -- can't load jpeg image data!"), 2);
    EXPECT_EQ(
        count_messages(log, "flint is not linked to jpeglib/zlib -- can't load jpeg/zipped image data!"), 1);
    // The sizes expected for each id. Lossless tags state width and height ahead of the pixels, so
    // these survive the failure; the JPEG tags state them only inside the undecoded data and come
    // out as 0 x 0.
    const struct
    {
        int id, width, height;
    } rows[] = {{1, 3, 2}, {2, 4, 4}, {3, 4097, 4096}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 1000, 1000}};
    // Only id 7 gets this line: 1000 x 1000 x 4 = 4000000 bytes are needed and 64 arrive. A short
    // image is dropped whole, not filled in part.
    EXPECT_EQ(count_messages(log, "lossless bitmap data holds 64 of its 4000000 bytes; bitmap left empty"), 1);
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.id);
        flint::bitmap_character_def* bitmap = def->get_bitmap_character(r.id);
        // The character must exist even without pixels, so that its id still resolves.
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->get_bitmap_info()->get_kind(), flint::bitmap_info::EMPTY);
        EXPECT_EQ(bitmap->get_bitmap_info()->get_width(), r.width);
        EXPECT_EQ(bitmap->get_bitmap_info()->get_height(), r.height);
    }
}

// Every image of a movie comes out of one budget: five blank 4096 x 4096
// RGBA images (64 MiB each, 16 KiB each compressed: one colour and a byte
// of index per pixel) ask for more than a movie's images may hold, and the
// fifth is left empty.
TEST_F(bitmap_tags, a_movies_images_share_one_budget)
{
    // The image is compressed once and reused. Bytes 0 to 5 of the tag are its long header and
    // bytes 6 and 7 the id, so replacing those two gives five separate characters with the same
    // picture.
    ASSERT_EQ(run_python("import swfwriter as w\n"
                         "m = w.Movie()\n"
                         "blank = w.lossless(1, 3, 4096, 4096, bytes(4 + 4096 * 4096), alpha=True, table_size=1)\n"
                         "for k in range(1, 6):\n"
                         "    m.add(blank[:6] + w.u16(k) + blank[8:])\n"
                         "m.add(w.show_frame())\n"
                         "m.write('blank.swf')\n"),
              0);
    log_capture log;
    auto def = load("blank.swf");
    for (int id = 1; id <= 5; ++id)
    {
        SCOPED_TRACE(id);
        flint::bitmap_character_def* bitmap = def->get_bitmap_character(id);
        ASSERT_NE(bitmap, nullptr);
        const flint::bitmap_info* info = bitmap->get_bitmap_info();
        // Each image takes 4096 x 4096 x 4 = 67108864 bytes. Four of them make exactly 268435456,
        // which is still accepted, so the limit is inclusive and the fifth is the first to be
        // refused.
        EXPECT_EQ(info->get_kind(), id <= 4 ? flint::bitmap_info::RGBA : flint::bitmap_info::EMPTY);
        // Holds for the fifth too: being over the budget costs the pixels, not the declared size.
        EXPECT_EQ(info->get_width(), 4096);
    }
    // The number is what ids 1 to 4 hold together, and a single line shows that only the fifth was
    // turned away.
    EXPECT_EQ(count_messages(log, "the movie's images already hold 268435456 bytes"), 1);
}

} // namespace
