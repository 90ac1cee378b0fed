/*
 * Checks the byte and bit reader that movie data goes through, from single reads up to whole tag
 * lists. Tables of byte strings fix the value of each read and the position it ends at. Movies
 * written by a Python script are then opened plain and compressed, and their tags are compared
 * with a list the script works out by itself. The remaining tests cover a movie cut short and
 * matrix records with few or many bytes behind them. Throughout, values and positions are checked
 * together, because a read that leaves the stream in the wrong place spoils what follows.
 */
#include "flash/base/rt_file.h"
#include "flash/base/zlib_adapter.h"
#include "flash/flint_stream.h"
#include "flash/flint_types.h"
#include "flint_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using flint::rt_file;
using flint::stream;

// One table of byte strings, the reads made over them, the values they give
// and the position the reads end at.
TEST(Stream, BitReaderTable)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        // Runs on a fresh stream over bytes. Results are returned as doubles, which hold the
        // 32-bit integers exactly, so one comparison serves integers and floats alike.
        std::function<std::vector<double>(stream&)> reads;
        std::vector<double> values;
        // Counted in whole bytes: a byte of which some bits were used counts as read.
        int end_position;
    };
    // Strings with a zero byte inside are built with an explicit length, since the plain
    // constructor stops at the first zero. Worked example for 12 34 56: the first 4 bits give 1,
    // the next 17 are 0x23456 without its last 3 bits, which is 0x468A, and those 3 bits give 6.
    const Case cases[] = {
        {"3 bits, then a byte drops the other 5", "\xA0\xFF",
         [](stream& s) { return std::vector<double>{double(s.read_uint(3)), double(s.read_u8())}; }, {5, 0xFF}, 2},
        {"12 bits over AB CD leave D", "\xAB\xCD",
         [](stream& s) { return std::vector<double>{double(s.read_uint(12)), double(s.read_uint(4))}; }, {0xABC, 0xD}, 2},
        {"0 bits read nothing", "\x42",
         [](stream& s) { return std::vector<double>{double(s.read_uint(0)), double(s.read_uint(-3)), double(s.read_u8())}; },
         {0, 0, 0x42}, 1},
        {"bits across three bytes", "\x12\x34\x56",
         [](stream& s) { return std::vector<double>{double(s.read_uint(4)), double(s.read_uint(17)), double(s.read_uint(3))}; },
         {0x1, 0x468A, 0x6}, 3},
        {"32 bits", "\xDE\xAD\xBE\xEF",
         [](stream& s) { return std::vector<double>{double(s.read_uint(32))}; }, {0xDEADBEEF}, 4},
        {"sint5 10000 and 01111", "\x83\xC0",
         [](stream& s) { return std::vector<double>{double(s.read_sint(5)), double(s.read_sint(5)), double(s.read_bool())}; },
         {-16, 15, 0}, 2},
        {"sint32", "\xFF\xFF\xFF\xFE",
         [](stream& s) { return std::vector<double>{double(s.read_sint(32))}; }, {-2}, 4},
        {"little-endian integers", "\x34\x12\xFE\xFF\x78\x56\x34\x12\xFF",
         [](stream& s) {
             // A braced list is evaluated from left to right, so the reads happen in the order
             // written. Function arguments would not promise that. The sizes 2, 2, 4 and 1 add up
             // to the end position 9.
             return std::vector<double>{double(s.read_u16()), double(s.read_s16()), double(s.read_u32()), double(s.read_s8())};
         },
         {0x1234, -2, 0x12345678, -1}, 9},
        {"fixed 1.5 after a bit", std::string("\x80\x00\x80\x01\x00", 5),
         [](stream& s) { return std::vector<double>{double(s.read_bool()), double(s.read_fixed())}; }, {1, 1.5}, 5},
        {"vu32 of one, two and five bytes", std::string("\x7F\x80\x01\xFF\xFF\xFF\xFF\x0F", 8),
         [](stream& s) { return std::vector<double>{double(s.read_vu32()), double(s.read_vu32()), double(s.read_vu32())}; },
         {127, 128, 4294967295.0}, 8},
        {"vu32 stops after five bytes", "\xFF\xFF\xFF\xFF\xFF\x01",
         [](stream& s) { return std::vector<double>{double(s.read_vu32()), double(s.read_u8())}; }, {4294967295.0, 1}, 6},
        {"half floats with exponent bias 16", std::string("\x00\x3C\x00\xC2\x00\x00", 6),
         [](stream& s) { return std::vector<double>{s.read_float16(), s.read_float16(), s.read_float16()}; },
         {0.5, -1.5, 0.0}, 6},
        {"float and double", std::string("\x00\x00\xC0\x3F\x00\x00\x00\x00\x00\x00\x04\xC0", 12),
         [](stream& s) { return std::vector<double>{s.read_float(), s.read_double()}; }, {1.5, -2.5}, 12},
        {"short tag header", std::string("\x40\x00", 2),
         [](stream& s) { return std::vector<double>{double(s.open_tag()), double(s.get_tag_end_position())}; }, {1, 2}, 2},
        {"long tag header", std::string("\x7F\x02\x05\x00\x00\x00", 6),
         [](stream& s) { return std::vector<double>{double(s.open_tag()), double(s.get_tag_end_position())}; }, {9, 11}, 6},
        // A truncated input reads as zeros.
        {"short reads are zero-filled", "\x12",
         [](stream& s) { return std::vector<double>{double(s.read_u32()), double(s.read_u16()), double(s.read_uint(9))}; },
         {0x12, 0, 0}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rt_file file(rt_file::memory_buffer, static_cast<int>(c.bytes.size()), c.bytes.data());
        stream in(&file);
        // The reads must run before the position is checked in the next line.
        EXPECT_EQ(c.reads(in), c.values);
        EXPECT_EQ(in.get_position(), c.end_position);
    }
}

TEST(Stream, StringsStopAtZeroAndCountedStringsConsumeTheirLength)
{
    const std::string bytes("hi\0a\0bz\3abc", 11);
    rt_file file(rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data());
    stream in(&file);
    // The long old text makes the first read replace a heap buffer with a short string.
    flint::rt_string text("previous text long enough for the heap");
    in.read_string(&text);
    EXPECT_STREQ(text.c_str(), "hi");
    EXPECT_EQ(in.get_position(), 3);
    // Takes the three bytes "a", zero and "b". The text ends at the zero, but the position moves
    // by the full count from 3 to 6.
    in.read_string_with_length(3, &text);
    EXPECT_STREQ(text.c_str(), "a");
    EXPECT_EQ(in.get_position(), 6);
    // Skips the "z", so that the next byte is the 3 that serves as the length of "abc".
    in.read_u8();
    in.read_string_with_length(&text);
    EXPECT_STREQ(text.c_str(), "abc");
    // The case-insensitive hash must belong to the new text, not to one the string held earlier.
    EXPECT_EQ(text.get_hashi(), flint::rt_string("ABC").get_hashi());

    // Past the end: no more bytes, and no huge allocation for a huge length.
    in.read_string_with_length(0x7FFFFFFF, &text);
    EXPECT_STREQ(text.c_str(), "");
    in.read_string(&text);
    EXPECT_STREQ(text.c_str(), "");
}

class SwfMovieTest : public flint_test::temp_folder_test
{
protected:
    // Reads a movie as the loader will: the 8-byte header straight from the
    // file, the rest through the read-ahead window or the inflater.
    struct opened
    {
        // Members are destroyed in reverse order: the stream goes first, then the body it reads,
        // then the file the body reads. The links between them are raw pointers to heap objects,
        // so they survive moving the struct.
        std::unique_ptr<rt_file> file;
        std::unique_ptr<rt_file> body;
        std::unique_ptr<stream> in;
        std::string signature;
        int version = 0;
        unsigned declared_length = 0;
    };

    opened open_movie(const std::string& name)
    {
        opened m;
        m.file = std::make_unique<rt_file>(path(name).c_str(), "rb");
        // An ASSERT cannot be used here because it returns without a value, and this function has
        // to return one.
        EXPECT_EQ(m.file->get_error(), 0);
        char header[8];
        m.file->read_bytes(header, 8);
        m.signature.assign(header, 3);
        m.version = static_cast<unsigned char>(header[3]);
        // The length is little-endian. The casts to unsigned char keep bytes above 127 from
        // turning negative, and the top byte is made unsigned so that shifting it by 24 does not
        // reach a sign bit.
        m.declared_length = static_cast<unsigned char>(header[4]) | static_cast<unsigned char>(header[5]) << 8 |
                            static_cast<unsigned char>(header[6]) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(header[7])) << 24;
        const bool compressed = m.signature == "CWS";
        // Both readers take over the file after the 8 header bytes, which are not compressed even
        // in a CWS movie.
        m.body.reset(compressed ? flint::zlib_adapter::make_inflater(m.file.get())
                                : flint::get_buffered_file(m.file.get()));
        m.in = std::make_unique<stream>(m.body.get(), compressed);
        return m;
    }

    // Walks the tags at this level, one line per tag: type, length, the
    // position after the header; a sprite's inner tags are indented.
    static void walk(stream& in, std::ostringstream& out, int base, const std::string& indent)
    {
        // The limit ends the loop when a misread stream does not come to an End tag. The listing
        // then differs and the test fails instead of hanging.
        for (int guard = 0; guard < 100; ++guard)
        {
            const int type = in.open_tag();
            // Must come before more is read, since the listing wants the position straight after
            // the header. base makes up for readers that do not count the file header.
            out << indent << type << ' ' << in.get_tag_length() << ' ' << in.get_position() + base << '\n';
            if (type == 39)
            {
                // A sprite starts with its id and its frame count, two bytes each. Its inner tags
                // begin after them and finish with an End tag of their own, which returns from the
                // inner call.
                in.read_u16();
                in.read_u16();
                walk(in, out, base, indent + "  ");
            }
            // Moves to the end of the tag however much of it was read. It comes before the test
            // for type 0 so that the End tag is closed as well, keeping opens and closes paired
            // inside a sprite.
            in.close_tag();
            if (type == 0)
                return;
        }
    }
};

// Movies written by the python writer: uncompressed and compressed, with short
// and long tag headers, a sprite with tags of its own, and a tag holding one
// of each packed record.
TEST_F(SwfMovieTest, MoviesFromThePythonWriterFrameTheirTags)
{
    // The script writes the same tags to both files and lists them with a small parser of its own,
    // so the expected positions do not come from the stream under test. It adds 8 to its offsets
    // because the body starts after the file header.
    ASSERT_EQ(run_python(R"(
import swfwriter as w
records = (w.matrix(scale=(98304, -65536), rotate=(16384, -8192), translate=(-200, 3000))
           + w.cxform(mult=(256, 128, -512, 64), add=(-255, 0, 17, 255), alpha=True)
           + w.cxform(add=(1, 2, 3))
           + w.rect(-20, 11000, 0, 8000) + w.rgba(1, 2, 3, 4) + w.string('Label'))
tags = [w.set_background_color(10, 20, 30), w.tag(1000, records),
        w.tag(1001, b'x', long_header=True), w.tag(1002, bytes(100)),
        w.define_sprite(5, 2, [w.frame_label('in'), w.show_frame(), w.show_frame()]),
        w.show_frame()]
listing = []
def walk(data, pos, indent):
    while pos < len(data):
        header = data[pos] | data[pos + 1] << 8
        kind, length, size = header >> 6, header & 63, 2
        if length == 63:
            length, size = int.from_bytes(data[pos + 2:pos + 6], 'little'), 6
        listing.append('%s%d %d %d' % (indent, kind, length, pos + size + 8))
        if kind == 39:
            walk(data[:pos + size + length], pos + size + 4, indent + '  ')
        pos += size + length
        if kind == 0:
            return
for compressed in (False, True):
    movie = w.Movie(version=10, frame_size=(-20, 11000, 0, 8000), frame_rate=30.5, frame_count=1,
                    compressed=compressed)
    movie.add(*tags)
    movie.write('cws.swf' if compressed else 'fws.swf')
body = movie.body()
walk(body, len(w.rect(-20, 11000, 0, 8000)) + 4, '')
open('tags.txt', 'w').write('\n'.join(listing) + '\n')
)"),
              0);
    flint_test::install_stdio_host_files();
    const std::string expected_tags = read_text("tags.txt");
    for (const char* name : {"fws.swf", "cws.swf"})
    {
        SCOPED_TRACE(name);
        opened m = open_movie(name);
        stream& in = *m.in;
        EXPECT_EQ(m.signature, name[0] == 'c' ? "CWS" : "FWS");
        EXPECT_EQ(m.version, 10);
        flint::rect frame;
        // The frame size, rate and count come before the first tag and have to be read in this
        // order.
        frame.read(&in);
        EXPECT_EQ(frame.m_x_min, -20);
        EXPECT_EQ(frame.m_x_max, 11000);
        EXPECT_EQ(frame.m_y_max, 8000);
        // The rate is 8.8 fixed point: 30.5 is stored as 7808.
        EXPECT_EQ(in.read_u16() / 256.0, 30.5);
        EXPECT_EQ(in.read_u16(), 1);

        // Inflated positions count from after the 8-byte header.
        const int base = m.signature == "CWS" ? 8 : 0;
        // Kept for the jump back after the walk. It is a stream position without base added.
        const int first_tag = in.get_position();
        std::ostringstream listing;
        walk(in, listing, base, "");
        EXPECT_EQ(listing.str(), expected_tags);
        // The declared length covers the uncompressed movie with its header, so the End tag has to
        // finish exactly there in both files.
        EXPECT_EQ(static_cast<unsigned>(in.get_position() + base), m.declared_length);

        // Back to the record tag: every packed record as written.
        in.set_position(first_tag);
        // Steps over the background colour, the first tag, to reach the record tag.
        in.open_tag();
        in.close_tag();
        EXPECT_EQ(in.open_tag(), 1000);
        flint::matrix mx;
        // Scale and rotation are 16.16 fixed point: 98304 / 65536 = 1.5 and -8192 / 65536 =
        // -0.125. The first rotation value goes to [1][0] and the second to [0][1]. The
        // translation is not scaled.
        mx.read(&in);
        EXPECT_EQ(mx.m_[0][0], 1.5f);
        EXPECT_EQ(mx.m_[1][1], -1.0f);
        EXPECT_EQ(mx.m_[1][0], 0.25f);
        EXPECT_EQ(mx.m_[0][1], -0.125f);
        EXPECT_EQ(mx.m_[0][2], -200.0f);
        EXPECT_EQ(mx.m_[1][2], 3000.0f);
        flint::cxform cx;
        cx.read_rgba(&in);
        // One row each for red, green, blue and alpha, with the factor before the added amount.
        // Factors are 8.8 fixed point, so -512 / 256 = -2, while the amounts are plain integers.
        const float expected_cx[4][2] = {{1, -255}, {0.5f, 0}, {-2, 17}, {0.25f, 255}};
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(cx.m_[c][0], expected_cx[c][0]) << c;
            EXPECT_EQ(cx.m_[c][1], expected_cx[c][1]) << c;
        }
        // Reads into the same object on purpose: its alpha row still holds 0.25 and 255 from the
        // record before, and a record without alpha has to reset it to 1 and 0.
        cx.read_rgb(&in);
        EXPECT_EQ(cx.m_[0][1], 1);
        EXPECT_EQ(cx.m_[2][1], 3);
        EXPECT_EQ(cx.m_[3][0], 1) << "a record without alpha keeps alpha";
        EXPECT_EQ(cx.m_[3][1], 0);
        flint::rect r;
        r.read(&in);
        EXPECT_EQ(r.m_x_min, -20);
        flint::rgba colour;
        // Tag type 32 makes the colour four bytes long, with alpha.
        colour.read(&in, 32);
        EXPECT_EQ(colour, flint::rgba(1, 2, 3, 4));
        flint::rt_string label;
        in.read_string(&label);
        EXPECT_STREQ(label.c_str(), "Label");
        // The records must use up the tag to the byte. This also catches a record that leaves too
        // many or too few bytes for the next one.
        EXPECT_EQ(in.get_position(), in.get_tag_end_position());
        in.close_tag();

        // Reading past a tag's end and closing it seeks back (the inflater
        // rewinds and inflates again).
        EXPECT_EQ(in.open_tag(), 1001);
        const int end = in.get_tag_end_position();
        // The tag holds a single byte, so these 8 bytes run 7 past its end into the following tag.
        in.read_u32();
        in.read_u32();
        in.close_tag();
        EXPECT_EQ(in.get_position(), end);
        // Opening the next tag correctly shows that the data itself was put back, not just the
        // position number.
        EXPECT_EQ(in.open_tag(), 1002);
        EXPECT_EQ(in.get_tag_length(), 100);
    }
}

// A movie cut in the middle of a tag: reading on gives zeros and the tag
// loop reaches the end of the data.
TEST_F(SwfMovieTest, TruncatedMovieReadsZerosPastItsEnd)
{
    // The payload runs from 1 to 199, so byte 0 is known to be 1. Cutting 120 bytes removes the
    // tags after it and the end of the payload, but leaves the tag header with its full length.
    ASSERT_EQ(run_python(R"(
import swfwriter as w
movie = w.Movie(frame_count=1)
movie.add(w.tag(1002, bytes(range(1, 200))), w.show_frame())
data = movie.to_bytes()
open('cut.swf', 'wb').write(data[:len(data) - 120])
)"),
              0);
    flint_test::install_stdio_host_files();
    opened m = open_movie("cut.swf");
    flint::rect frame;
    frame.read(m.in.get());
    // Skips the frame rate and the frame count, two bytes each.
    m.in->read_u32();
    EXPECT_EQ(m.in->open_tag(), 1002);
    // Filled with 0xAA, so that a zero in the last byte must have been written by the read.
    std::vector<unsigned char> payload(199, 0xAA);
    EXPECT_LT(m.in->read_bytes(payload.data(), 199), 199);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(payload[198], 0) << "zero-filled";
    // The end the tag declares lies beyond the data, and closing has to cope with that.
    m.in->close_tag();
    EXPECT_EQ(m.in->read_u32(), 0u);
    // A header of zeros decodes as type 0 and length 0, which is what stops a loop over tags.
    EXPECT_EQ(m.in->open_tag(), 0) << "an End tag of zeros";
}

// Matrices are read 32 bits at a time when the read-ahead holds enough bytes,
// field by field otherwise: both give the written fields and leave the
// stream at the byte after the record.
TEST(Stream, MatrixReadWithAndWithoutReadAhead)
{
    struct bit_writer
    {
        std::string bytes;
        // 8 means that the last byte is full. Starting with it makes the first bit append a byte
        // to the empty string.
        int used = 8;
        // Writes the low bits of value, highest first, and nothing for a width of 0. Example:
        // put(1, 1) and then put(20, 5) give the bits 1 10100, which is the byte 0xD0.
        void put(std::int64_t value, int bits)
        {
            for (int k = bits - 1; k >= 0; --k)
            {
                if (used == 8)
                {
                    bytes.push_back('\0');
                    used = 0;
                }
                // Shifting a negative value right keeps its sign bits, so the field comes out in
                // two's complement.
                if ((value >> k) & 1)
                    bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
                ++used;
            }
        }
    };
    struct Case
    {
        const char* name;
        bool scale, rotate;
        // Widths are stored in 5 bits, so 31 is the widest field, reaching from -0x40000000 to
        // 0x3FFFFFFF. A signed field of one bit can hold just 0 and -1.
        int scale_bits, rotate_bits, translate_bits;
        std::int64_t sx, sy, r0, r1, tx, ty;
    };
    // The first case takes 203 bits, or 26 bytes, and the identity takes 7 bits, or one byte.
    // Between them they cover fields that cross many byte borders and a record that hardly fills a
    // byte.
    const Case cases[] = {
        {"every part, widest fields", true, true, 31, 31, 31, 0x3FFFFFFF, -0x40000000, -0x40000000, 0x3FFFFFFF,
         -0x40000000, 0x3FFFFFFF},
        {"scale and translate", true, false, 20, 0, 17, 98304, -65536, 0, 0, -200, 3000},
        {"rotate only, one-bit fields", false, true, 0, 1, 0, 0, 0, -1, 0, 0, 0},
        {"nothing: the identity", false, false, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"translate of 1 bit", false, false, 0, 0, 1, 0, 0, 0, 0, -1, -1},
    };
    for (const Case& c : cases)
    {
        bit_writer w;
        w.put(c.scale, 1);
        if (c.scale)
        {
            w.put(c.scale_bits, 5);
            w.put(c.sx, c.scale_bits);
            w.put(c.sy, c.scale_bits);
        }
        w.put(c.rotate, 1);
        if (c.rotate)
        {
            w.put(c.rotate_bits, 5);
            w.put(c.r0, c.rotate_bits);
            w.put(c.r1, c.rotate_bits);
        }
        // Translation has no flag bit in front, unlike scale and rotation. Its width is present in
        // each record, and 0 stands for no movement.
        w.put(c.translate_bits, 5);
        w.put(c.tx, c.translate_bits);
        w.put(c.ty, c.translate_bits);
        const int record_bytes = static_cast<int>(w.bytes.size());
        // Without padding little follows the record, so the read-ahead runs short. 40 more bytes
        // leave plenty for reading 32 bits at a time.
        for (const int padding : {0, 40})
        {
            // A leading byte, the record, a marker byte, then padding.
            const std::string bytes = std::string("\x11", 1) + w.bytes + "\x5A" + std::string(padding, '\x77');
            rt_file file(rt_file::memory_buffer, static_cast<int>(bytes.size()), bytes.data());
            stream in(&file);
            // Uses 3 of the 8 bits of 0x11. The matrix read has to drop the other 5 and start at
            // the next byte.
            EXPECT_EQ(in.read_uint(3), 0u);
            flint::matrix m;
            m.read(&in);
            const std::string at = std::string(c.name) + (padding ? ", read ahead" : ", field by field");
            // The expected value takes the same way through float, because 0x3FFFFFFF has more
            // digits than a float can hold and rounds to 16384 after the division. Without a scale
            // part the factor is 1.
            EXPECT_EQ(m.m_[0][0], c.scale ? static_cast<float>(c.sx) / 65536.0f : 1.0f) << at;
            EXPECT_EQ(m.m_[1][1], c.scale ? static_cast<float>(c.sy) / 65536.0f : 1.0f) << at;
            // Needs no condition, as r0 and r1 are 0 in the cases without rotation.
            EXPECT_EQ(m.m_[1][0], static_cast<float>(c.r0) / 65536.0f) << at;
            EXPECT_EQ(m.m_[0][1], static_cast<float>(c.r1) / 65536.0f) << at;
            EXPECT_EQ(m.m_[0][2], static_cast<float>(c.tx)) << at;
            EXPECT_EQ(m.m_[1][2], static_cast<float>(c.ty)) << at;
            EXPECT_EQ(in.get_position(), 1 + record_bytes) << at;
            // The marker shows that the unused bits of the record's last byte were dropped and
            // that nothing beyond the record was consumed.
            EXPECT_EQ(in.read_u8(), 0x5A) << at;
        }
    }
}
