// Paint arithmetic against tables worked out by car_paint_reference.py
// (colorsys and numpy, without the game's code), and the texture names.
#include "engine/testing/TestPaths.h"
#include "engine/video/textures/CImage.h"
#include "game/car/CarPaint.h"
#include "game/car/CarTextureNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::string paintData(const char* name)
{
    return travik::test::sourceDir() + "/game/car/tests/data/" + name;
}

std::vector<std::string> paintDataLines(const char* name)
{
    std::ifstream in(paintData(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

TEST(CarPaint, HslConversionsAgreeWithColorsysWithinTheirTruncations)
{
    const std::vector<std::string> lines = paintDataLines("hsl_table.txt");
    ASSERT_GT(lines.size(), 40u);
    for (const std::string& line : lines)
    {
        std::istringstream in(line);
        int r, g, b, h, s, l, sr, sg, sb;
        in >> r >> g >> b >> h >> s >> l >> sr >> sg >> sb;
        unsigned int H, S, L;
        RGBtoHSL(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                 H, S, L);
        // The hue wraps: 359 and 0 are one degree apart.
        const int hueGap = std::abs(static_cast<int>(H) - h);
        EXPECT_LE(std::min(hueGap, 360 - hueGap), 1) << line;
        EXPECT_NEAR(static_cast<int>(S), s, 1) << line;
        EXPECT_NEAR(static_cast<int>(L), l, 1) << line;

        std::uint8_t softened[3] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b)};
        PreparePaintColor(softened);
        // The conversion back truncates each channel to a whole percent and
        // then to a byte: up to 255 / 100 + 1 below what colorsys gives.
        EXPECT_NEAR(softened[0], sr, 4) << line;
        EXPECT_NEAR(softened[1], sg, 4) << line;
        EXPECT_NEAR(softened[2], sb, 4) << line;
    }
}

TEST(CarPaint, SofteningKeepsGreysGreyAndNeverWrapsLightColours)
{
    // A grey stays grey; near-white paint made lighter stays white instead
    // of wrapping to a dark colour.
    for (const int grey : {0, 40, 128, 200, 255})
    {
        std::uint8_t c[3] = {static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey),
                             static_cast<std::uint8_t>(grey)};
        PreparePaintColor(c);
        EXPECT_EQ(c[0], c[1]);
        EXPECT_EQ(c[1], c[2]);
        EXPECT_NEAR(c[0], grey, 2);
    }
    std::uint8_t light[3] = {255, 250, 250};
    PreparePaintColor(light);
    EXPECT_GE(light[0], 250);
    EXPECT_GE(light[1], 250);
    EXPECT_GE(light[2], 250);
    unsigned char r, g, b;
    HSLtoRGB(120, 50, 130, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
}

TEST(CarPaint, OverlayAndRimsMatchTheNumpyTables)
{
    const std::vector<std::string> overlay = paintDataLines("overlay_table.txt");
    ASSERT_GT(overlay.size(), 100u);
    CarCustomizeColor colors;
    {
        std::istringstream in(overlay[0]);
        for (auto& slot : colors.slot)
        {
            for (std::uint8_t& byte : slot)
            {
                int v;
                in >> v;
                byte = static_cast<std::uint8_t>(v);
            }
        }
    }
    std::vector<std::uint32_t> body;
    std::vector<std::uint32_t> mask;
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 1; i < overlay.size(); ++i)
    {
        std::istringstream in(overlay[i]);
        std::uint32_t p, m, e;
        in >> std::hex >> p >> m >> e;
        EXPECT_EQ(CalculateOverlayColor(p, m, colors), e) << overlay[i];
        body.push_back(p);
        mask.push_back(m);
        expected.push_back(e);
    }
    // A whole run, with repeated pairs reusing the previous result, gives
    // the same pixels.
    body.insert(body.begin() + 3, 2, body[3]);
    mask.insert(mask.begin() + 3, 2, mask[3]);
    expected.insert(expected.begin() + 3, 2, expected[3]);
    std::vector<std::uint32_t> run(body.size());
    PaintBodyPixels(body.data(), mask.data(), run.data(), run.size(), colors);
    EXPECT_EQ(run, expected);

    const std::vector<std::string> rims = paintDataLines("rims_table.txt");
    ASSERT_EQ(rims.size(), 180u);
    for (const std::string& line : rims)
    {
        std::istringstream in(line);
        int c1, c2, c3;
        std::uint32_t p, m, e;
        in >> c1 >> c2 >> c3 >> std::hex >> p >> m >> e;
        EXPECT_EQ(CalculateRimsColor(p, m, c1, c2, c3), e) << line;
    }
}

TEST(CarPaint, OverlayWorkedExamples)
{
    CarCustomizeColor colors;
    colors.SetSlot(0, 0xC81E1E); // slot 1 (200, 30, 30)
    EXPECT_EQ(colors.slot[0][0], 200);
    EXPECT_EQ(colors.slot[0][2], 30);
    // Full green mask picks slot 1 at full strength; body mid grey 0x80:
    // each channel = colour + 128 - 128; red lands in bits 16-23 from c1
    // through bits 0-7 of the body, so a grey body shows the colour as is.
    EXPECT_EQ(CalculateOverlayColor(0xFF808080u, 0xFF00FF00u, colors), 0xFFC81E1Eu);
    // Half alpha scales every channel by 128 / 255 (integer division).
    EXPECT_EQ(CalculateOverlayColor(0x80808080u, 0xFF00FF00u, colors), 0x80640F0Fu);
    // Opaque black keeps the pixel, whatever it holds.
    EXPECT_EQ(CalculateOverlayColor(0x12345678u, 0xFF000000u, colors), 0x12345678u);
    // Rims at (128, 128, 128) under full green: the pixel with bits 0-7 and
    // 16-23 exchanged; under no green: darkened by 128 and exchanged.
    EXPECT_EQ(CalculateRimsColor(0x7F102030u, 0xFF00FF00u, 128, 128, 128), 0x7F302010u);
    EXPECT_EQ(CalculateRimsColor(0x7FF0A090u, 0xFF000000u + 0x010000u, 128, 128, 128), 0x7F102070u);
}

TEST(CarPaint, ImageCopiesAreBoundedAndZeroTheRest)
{
    std::vector<std::uint8_t> buffer(64, 0xCD);
    // No image: all zero, never stale memory.
    EXPECT_EQ(CopyImageToBuffer(nullptr, buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 0));
    // A smaller image: its bytes, then zeros; a larger one: the buffer only.
    boost::intrusive_ptr<travik::video::CImage> small(
        new travik::video::CImage(travik::video::EPF_B8G8R8A8, {2, 2}));
    std::fill(small->data, small->data + 16, 0x11);
    std::fill(buffer.begin(), buffer.end(), 0xCD);
    EXPECT_EQ(CopyImageToBuffer(small.get(), buffer.data(), buffer.size()), 16u);
    EXPECT_EQ(buffer[15], 0x11);
    EXPECT_EQ(buffer[16], 0);
    EXPECT_EQ(buffer[63], 0);
    boost::intrusive_ptr<travik::video::CImage> large(
        new travik::video::CImage(travik::video::EPF_B8G8R8A8, {8, 8}));
    std::fill(large->data, large->data + 256, 0x22);
    std::vector<std::uint8_t> exact(64, 0);
    EXPECT_EQ(CopyImageToBuffer(large.get(), exact.data(), exact.size()), 64u);
    EXPECT_EQ(exact, std::vector<std::uint8_t>(64, 0x22));
}

TEST(CarTextureNames, LowBodiesMasksAndGeneratedNames)
{
    struct Case
    {
        const char* body;
        const char* mask;
        const char* lowImage;
        const char* lowMask;
        const char* rimsMask;
    };
    const Case cases[] = {
        {"car07_Body.tga", "car07_mask.tga", "car07_Body_low.tga", "car07_mask_low.tga",
         "car07_wheelMask.tga"},
        {"car07_Body_low.tga", "car07_mask.tga", "car07_Body_low.tga", "car07_mask_low.tga",
         "car07_wheelMask.tga"},
        // "_low" at the very start does not count.
        {"_lowcar_Body.tga", "_lowcar_mask.tga", "_lowcar_Body_low.tga", "_lowcar_mask_low.tga",
         "_lowcar_wheelMask.tga"},
        {"plain.tga", "plain.tga_mask.tga", "plain_low.tga", "plain_mask_low.tga", "plain.tga_wheelMask.tga"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CarBodyMaskName(c.body), c.mask) << c.body;
        const CarLowBodyNames low = CarOpponentBodyNames(c.body);
        EXPECT_EQ(low.image, c.lowImage) << c.body;
        EXPECT_EQ(low.mask, c.lowMask) << c.body;
        EXPECT_EQ(CarRimsMaskName(c.body), c.rimsMask) << c.body;
    }
    std::int32_t w = 0, h = 0;
    CarOpponentBodySize(512, 512, w, h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    CarOpponentBodySize(512, 1024, w, h);
    EXPECT_EQ(h, 512);
    CarOpponentBodySize(1024, 1024, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(CarGeneratedTextureName("car07_Body_low.tga", 3, true, true), "car07_Body_low.tga3");
    EXPECT_EQ(CarGeneratedTextureName("car07_Body_low.tga", 3, false, true), "car07_Body_low.tga");
    EXPECT_EQ(CarGeneratedTextureName("car07_Body_low.tga", 3, true, false), "car07_Body_low.tga");
}

} // namespace
