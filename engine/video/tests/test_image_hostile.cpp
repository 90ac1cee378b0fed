// Damaged and hostile files: each is refused with a log line, or decoded
// inside its bounds; never a crash or a read past the data (ASan watches).
#include "engine/video/tests/test_image_support.h"

#include <zlib.h>

#include <cstdint>
#include <functional>

namespace travik::video
{
namespace
{

using namespace test;

// Feeds broken image bytes, built in memory, to the PNG, JPEG, BMP and TGA loaders and checks how
// each load ends. A table row pairs a closure that builds the bytes with the log text expected.
// The closures patch a fixture from disk or assemble a BMP or TGA from nothing, and checkHostile
// runs the load and judges the outcome. The last three tests instead load well-formed files and
// compare the decoded bytes, pinning down colour map entry sizes, alpha masks and packet counts.
struct SHostileCase
{
    const char* what;
    // Called by checkHostile just before the load, so the bytes of a row exist only while that row
    // runs, and a fixture is read inside the row's trace.
    std::function<Bytes()> make;
    // Text the log must contain; empty: the file may decode, inside bounds.
    const char* message;
};

// A row with a message must give a null image and that text somewhere in the log. A row with an
// empty message passes with either an image or null, as long as loading and reading the pixels
// stay in bounds.
void checkHostile(IImageLoader& loader, const SHostileCase& c)
{
    SCOPED_TRACE(c.what);
    // Has to exist before loadImage runs, since the log lines written during the load are what the
    // message is searched in.
    CLogCatcher log;
    auto image = loader.loadImage(memoryFile(c.make(), "hostile").get());
    if (c.message[0] == '\0')
    {
        if (image != nullptr)
        {
            // The result is dropped on purpose: converting reads the decoded pixels, so a buffer
            // smaller than the image's size and format claim shows up as a bad read here.
            toRGBA(*image);
        }
        return;
    }
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(log.joined().find(c.message), std::string::npos) << log.joined();
}

Bytes fixture(const char* name)
{
    return readBytes(fixtureFolder() + "/" + name);
}

Bytes truncated(const char* name, std::size_t keep)
{
    Bytes bytes = fixture(name);
    // The min keeps resize from growing a short fixture: asking for 700 bytes of a 500-byte file
    // returns the 500, not 200 zeros more.
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// Writes the highest byte first, as PNG stores its numbers: 100000 is 0x000186A0 and becomes 00 01
// 86 A0. The four bytes from at must already exist, because nothing is appended.
void putBE32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The PNG fixture with other dimensions in IHDR and its CRC made right again.
Bytes pngWithSize(std::uint32_t width, std::uint32_t height)
{
    Bytes bytes = fixture("rgb8.png");
    // IHDR follows the 8-byte signature: length at 8, type at 12, width at 16, height at 20.
    putBE32(bytes, 16, width);
    putBE32(bytes, 20, height);
    // The CRC covers the 4 type bytes and 13 data bytes, 17 from offset 12, and is stored at 29.
    // It must be computed after both sizes are written; a stale one would have the file refused
    // for its checksum and never test the size limits.
    putBE32(bytes, 29, static_cast<std::uint32_t>(crc32(0, bytes.data() + 12, 17)));
    return bytes;
}

TEST(ImageHostileTest, PngFilesAreRefused)
{
    // Four bytes are too few to hold the signature, while 64 wrong ones are enough to read and
    // compare, hence two different messages. The later rows begin with a genuine signature and
    // fail inside libpng.
    const SHostileCase cases[] = {
        {"four bytes", [] { return truncated("rgb8.png", 4); }, "LOAD PNG: can't read file"},
        {"not a PNG", [] { return Bytes(64, 'x'); }, "LOAD PNG: not really a png"},
        {"cut in the header", [] { return truncated("rgb8.png", 20); }, "PNG FATAL ERROR: Read Error"},
        {"cut in the data", [] { return truncated("rgb8.png", 120); }, "PNG FATAL ERROR"},
        {"wider than any texture", [] { return pngWithSize(100000, 4); }, "PNG FATAL ERROR"},
        {"taller than any texture", [] { return pngWithSize(4, 70000); }, "PNG FATAL ERROR"},
        {"bad header CRC",
         []
         {
             Bytes b = fixture("rgb8.png");
             // Flips a bit in the width but leaves the stored CRC alone, the opposite of what
             // pngWithSize does.
             b[17] ^= 1;
             return b;
         },
         "PNG FATAL ERROR"},
    };
    // Passing false makes the pointer take over the reference that comes with the new loader
    // instead of adding a second one. The same loader then runs through the whole table, so state
    // left behind by a refused file would disturb the next row.
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderPNG(), false);
    for (const SHostileCase& c : cases)
    {
        checkHostile(*loader, c);
    }
}

// The JPEG fixture with the start-of-frame dimensions replaced.
Bytes jpegWithSize(std::uint16_t width, std::uint16_t height)
{
    Bytes bytes = fixture("baseline.jpg");
    for (std::size_t i = 0; i + 9 < bytes.size(); ++i)
    {
        // FF C0 opens a baseline frame header: two length bytes, one precision byte, then height
        // before width, both high byte first. A width of 60000 (0xEA60) puts EA at i + 7 and 60 at
        // i + 8. A progressive file uses another marker and would come back unchanged.
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0)
        {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return bytes;
}

// The progressive fixture with its last scan (start-of-scan marker up to the
// end-of-image marker) repeated: every copy makes libjpeg go over the whole
// picture once more.
Bytes jpegWithRepeatedLastScan(int copies)
{
    const Bytes bytes = fixture("progressive.jpg");
    std::size_t last = 0;
    // Keeps overwriting last, so the final start-of-scan wins. Inside scan data an FF byte is
    // followed by a stuffed 00 or a restart marker, so compressed pixels cannot pass for FF DA.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
        {
            last = i;
        }
    }
    // Leaves off the last two bytes, which relies on the fixture ending exactly with its
    // end-of-image marker. A marker left in the copy would end the picture before the repeated
    // scans were reached.
    const Bytes scan(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end() - 2);
    Bytes result(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < copies; ++i)
    {
        result.insert(result.end(), scan.begin(), scan.end());
    }
    // Puts back the end-of-image marker, once, after the last copy.
    result.push_back(0xFF);
    result.push_back(0xD9);
    return result;
}

TEST(ImageHostileTest, JpegFilesAreRefusedOrEndInsideTheirData)
{
    // The 1200 added scans exceed the limit of 1000 by themselves, whatever number the fixture
    // already has.
    const SHostileCase cases[] = {
        {"empty", [] { return Bytes(); }, "loading hostile: read error"},
        {"not a JPEG", [] { return Bytes(300, 'x'); }, "JPEG FATAL ERROR"},
        {"header only", [] { return truncated("baseline.jpg", 100); }, "JPEG FATAL ERROR"},
        {"wider than any texture", [] { return jpegWithSize(60000, 16); },
         "JPEG size 60000 x 16 not supported"},
        {"no width", [] { return jpegWithSize(0, 16); }, "JPEG FATAL ERROR"},
        {"1 KB declaring 16384 x 16384", [] { return jpegWithSize(16384, 16384); },
         "JPEG of 16384 x 16384 pixels cannot fit in"},
        // libjpeg decodes these with a warning, as its own tools do.
        {"cut in the scan", [] { return truncated("progressive.jpg", 700); }, ""},
        {"scan bytes damaged",
         []
         {
             Bytes b = fixture("baseline.jpg");
             // Overwrites every seventh byte of the last 300, 43 in total, and stops short of the
             // end-of-image marker. The fixture must be at least 300 bytes long, or the unsigned
             // subtraction wraps.
             for (std::size_t i = b.size() - 300; i < b.size() - 2; i += 7)
             {
                 b[i] = 0xFF;
             }
             return b;
         },
         ""},
        {"thousands of scans", [] { return jpegWithRepeatedLastScan(1200); },
         "JPEG of more than 1000 scans not supported"},
    };
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderJPG(), false);
    for (const SHostileCase& c : cases)
    {
        checkHostile(*loader, c);
    }
}

// A bitmap header: 54 bytes, then the given palette words and data.
Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression,
          const std::vector<std::uint32_t>& palette, const Bytes& data, std::uint32_t dataOffset = 0,
          std::uint32_t imageSize = 0)
{
    // The 14-byte file header and the 40-byte info header, zeroed, so fields not set below read as
    // 0. A dataOffset or imageSize of 0 means "work it out"; another value is written as given,
    // even if it contradicts the file.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    const std::uint32_t offset =
        dataOffset ? dataOffset : 54 + static_cast<std::uint32_t>(palette.size()) * 4;
    // Writes the low bytes of v, lowest first, as BMP stores numbers. A height of -4 arrives as
    // 0xFFFFFFFC and becomes FC FF FF FF, which reads back as a top-down bitmap.
    auto put = [&b](std::size_t at, std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
        {
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, bpp, 2);
    put(30, compression, 4);
    put(34, imageSize ? imageSize : static_cast<std::uint32_t>(data.size()), 4);
    // The words serve as palette entries or as bit-field masks, depending on compression. As a
    // colour, 0xFF0000 is stored 00 00 FF 00, that is blue, green, red, unused: pure red.
    for (std::uint32_t word : palette)
    {
        for (int i = 0; i < 4; ++i)
        {
            b.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ImageHostileTest, BmpFilesAreRefusedOrClipped)
{
    // INT32_MIN has no positive counterpart in 32 bits, so its row checks that the height is
    // refused before it is negated.
    const SHostileCase cases[] = {
        {"short header",
         [] {
             return Bytes{'B', 'M', 1, 2};
         },
         "loading hostile: read error"},
        {"embedded JPEG", [] { return bmp(2, 2, 24, 4, {}, Bytes(16)); }, "Compression mode not supported."},
        {"huge width", [] { return bmp(100000, 2, 24, 0, {}, Bytes(16)); },
         "BMP size 100000 x 2 not supported"},
        {"top-down run-length codes",
         [] {
             // The codes themselves are valid, a run of four and an end-of-bitmap, so the negative
             // height is the one ground for refusal.
             return bmp(4, -4, 8, 1, {0}, Bytes{4, 1, 0, 1});
         },
         "a top-down BMP (negative height) cannot be run-length encoded"},
        {"no rows", [] { return bmp(2, 0, 24, 0, {}, Bytes(16)); }, "BMP size 2 x 0 not supported"},
        {"most negative height", [] { return bmp(2, INT32_MIN, 24, 0, {}, Bytes(16)); },
         "BMP size 2 x -2147483648 not supported"},
        {"top-down rows cut short", [] { return bmp(8, -8, 24, 0, {}, Bytes(40)); },
         "loading hostile: read error"},
        {"RLE8 of 24-bit pixels", [] { return bmp(2, 2, 24, 1, {}, Bytes(16)); }, "BMP format not supported"},
        {"bit fields without masks", [] { return bmp(2, 2, 16, 3, {}, Bytes(8)); },
         "BMP format not supported"},
        {"masks of no known format",
         [] {
             return bmp(2, 2, 16, 3, {0x0F00, 0x00F0, 0x0003}, Bytes(8));
         },
         "BMP format not supported"},
        {"pixel rows cut short", [] { return bmp(8, 8, 24, 0, {}, Bytes(40)); },
         "loading hostile: read error"},
        {"data offset past the end", [] { return bmp(2, 2, 24, 0, {}, Bytes(16), 5000); }, "read error"},
        {"palette offset before the header", [] { return bmp(2, 2, 8, 0, {}, Bytes(8), 20); }, ""},
        {"indices past a two-colour palette",
         [] {
             // Each of the eight pixels holds index 200, while the palette has entries 0 and 1.
             return bmp(4, 2, 8, 0, {0xFF0000, 0x00FF00}, Bytes(8, 200));
         },
         ""},
        {"absolute run past the data",
         [] {
             // Zero followed by 200 announces 200 literal indices, but three bytes remain.
             return bmp(4, 4, 8, 1, {0}, Bytes{0, 200, 1, 2, 3});
         },
         "loading hostile: read error"},
        {"delta cut off by the end of the data",
         [] {
             // After a run of two, the delta code 0, 2 needs a right and a down byte; the data
             // ends after the first.
             return bmp(4, 4, 8, 1, {0}, Bytes{2, 1, 0, 2, 1});
         },
         "loading hostile: read error"},
        {"delta far out of the image",
         [] {
             // The delta moves 255 right and 255 down in a 4 x 4 image, and the run of five after
             // it must not be written there.
             return bmp(4, 4, 8, 1, {0}, Bytes{0, 2, 255, 255, 5, 1});
         },
         ""},
        {"RLE4 run past the end",
         [] {
             // One run of 255 is already more than the nine pixels of the image, and a second
             // follows.
             return bmp(3, 3, 4, 2, {0}, Bytes{255, 0x12, 255, 0x34});
         },
         ""},
        {"image size beyond the file",
         [] {
             // The header claims 1 GiB of codes where four bytes follow.
             return bmp(4, 4, 8, 1, {0}, Bytes{4, 1, 0, 1}, 0, 1u << 30);
         },
         "loading hostile: read error"},
        {"ImageMagick's RLE8 file cut short",
         [] { return truncated("rle8.bmp", fixture("rle8.bmp").size() - 9); }, "loading hostile: read error"},
        {"ImageMagick's RLE8 file without its last byte",
         [] { return truncated("rle8.bmp", fixture("rle8.bmp").size() - 1); }, "loading hostile: read error"},
    };
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderBMP(), false);
    for (const SHostileCase& c : cases)
    {
        checkHostile(*loader, c);
    }
}

// A TGA header with the given type and depth, then the bytes.
Bytes tga(std::uint8_t type, std::uint8_t depth, std::uint16_t width, std::uint16_t height, const Bytes& data,
          std::uint8_t idLength = 0, std::uint16_t colourMapLength = 0, std::uint8_t colourMapBits = 24)
{
    // Byte 17, the descriptor, stays 0, which means rows stored bottom-up; a test that wants
    // top-down rows sets it afterwards. The id and colour map are only declared here, so their
    // bytes have to come at the front of data.
    Bytes b(18, 0);
    b[0] = idLength;
    b[1] = colourMapLength ? 1 : 0;
    b[2] = type;
    b[5] = static_cast<std::uint8_t>(colourMapLength);
    b[6] = static_cast<std::uint8_t>(colourMapLength >> 8);
    b[7] = colourMapLength ? colourMapBits : 0;
    b[12] = static_cast<std::uint8_t>(width);
    b[13] = static_cast<std::uint8_t>(width >> 8);
    b[14] = static_cast<std::uint8_t>(height);
    b[15] = static_cast<std::uint8_t>(height >> 8);
    b[16] = depth;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ImageHostileTest, TgaFilesAreRefusedOrClipped)
{
    const SHostileCase cases[] = {
        {"short header", [] { return Bytes(10, 0); }, "loading hostile: read error"},
        {"8-bit grey", [] { return tga(3, 8, 2, 2, Bytes(4)); }, "Unsupported TGA format: hostile"},
        {"colour-mapped", [] { return tga(1, 24, 2, 2, Bytes(12)); }, "Unsupported TGA file type: hostile"},
        {"no width", [] { return tga(2, 24, 0, 2, Bytes(12)); }, "TGA size 0 x 2 not supported"},
        {"wider than any texture", [] { return tga(2, 24, 60000, 1, Bytes(12)); }, "TGA size 60000 x 1"},
        {"pixels cut short", [] { return tga(2, 24, 4, 4, Bytes(20)); }, "loading hostile: read error"},
        {"image id past the end", [] { return tga(2, 24, 1, 1, Bytes(3), 200); },
         "loading hostile: read error"},
        {"colour map past the end", [] { return tga(2, 24, 1, 1, Bytes(3), 0, 5000); }, "read error"},
        {"packets cut short",
         [] {
             // 0x8F is a run of 16 pixels and needs one three-byte colour; two bytes are there.
             return tga(10, 24, 4, 4, Bytes{0x8F, 1, 2});
         },
         "loading hostile: read error"},
        // A run of 128 pixels and a raw packet of 128 into a 2 x 2 image.
        {"run past the end",
         [] {
             // The low seven bits of 0xFF plus one give 128 pixels, against four in the image. In
             // the row below, 0x7F is a raw packet of 128 with bytes for just four pixels, enough
             // to fill the image.
             return tga(10, 32, 2, 2, Bytes{0xFF, 1, 2, 3, 4});
         },
         ""},
        {"raw packet past the end", [] { return tga(10, 24, 2, 2, Bytes(1 + 12, 0x7F)); }, ""},
    };
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderTGA(), false);
    for (const SHostileCase& c : cases)
    {
        checkHostile(*loader, c);
    }
}

TEST(ImageHostileTest, ColourMapsOfFifteenBitEntriesTakeTwoBytesEach)
{
    // Two 15-bit entries (4 bytes) before one BGR pixel.
    const Bytes file = tga(2, 24, 1, 1, Bytes{0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3}, 0, 2, 15);
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderTGA(), false);
    auto image = loader->loadImage(memoryFile(file).get());
    ASSERT_NE(image, nullptr);
    // The pixel is stored blue, green, red and comes out red first. Rounding 15 bits down to one
    // byte an entry would skip two bytes instead of four and start the pixel on the third 0xAA.
    EXPECT_EQ(Bytes(image->data, image->data + 3), (Bytes{3, 2, 1}));
}

TEST(ImageHostileTest, BitFieldBitmapsWithoutTheirOwnAlphaMaskAreOpaque)
{
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderBMP(), false);
    // Two pixels in blue, green, red order with fourth bytes 0 and 7, so a fourth byte wrongly
    // taken as alpha differs from 255 in both.
    const Bytes pixels = {10, 20, 30, 0, 40, 50, 60, 7};
    // Three masks (the 40-byte header's bit fields): the fourth byte is no alpha.
    auto three = loader->loadImage(memoryFile(bmp(2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF}, pixels)).get());
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->format, EPF_B8G8R8A8);
    EXPECT_EQ(Bytes(three->data, three->data + 8), (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    // A fourth mask naming the alpha byte keeps it.
    auto four =
        loader->loadImage(memoryFile(bmp(2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, pixels)).get());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(Bytes(four->data, four->data + 8), pixels);
}

TEST(ImageHostileTest, TgaPacketsDecodeByTheirCounts)
{
    // 0x85: a run of 6; 0x05: 6 raw pixels; 24-bit BGR, top-down.
    Bytes data = {0x85, 10, 20, 30, 0x05};
    // Raw pixel i is stored as i, i + 1, i + 2, so a skipped, repeated or shifted pixel changes
    // the values. The two packets make exactly the 4 x 3 = 12 pixels, and the run of six ends in
    // the middle of the second row.
    for (std::uint8_t i = 0; i < 6; ++i)
    {
        data.insert(data.end(), {i, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 2)});
    }
    Bytes file = tga(10, 24, 4, 3, data);
    // Sets the top-down bit, so pixels lie in memory in packet order and the loops below can index
    // them straight through.
    file[17] = 0x20;
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderTGA(), false);
    auto image = loader->loadImage(memoryFile(file).get());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->format, EPF_R8G8B8);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(image->data[i * 3], 30);
        EXPECT_EQ(image->data[i * 3 + 2], 10);
    }
    for (int i = 0; i < 6; ++i)
    {
        // The raw pixels begin at byte 18, after six run pixels of three bytes. Red comes first
        // after the swap: pixel 2, stored 2, 3, 4, must start with 4 and end with 2.
        EXPECT_EQ(image->data[18 + i * 3], i + 2);
        EXPECT_EQ(image->data[18 + i * 3 + 2], i);
    }
}

} // namespace
} // namespace travik::video
