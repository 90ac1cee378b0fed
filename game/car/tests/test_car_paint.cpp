// Paint colours against python's colorsys (fixtures/make_colours.py), tints
// and rules of the race car computed by hand.
#include "game/car/CarPaint.h"
#include "game/car/RaceCarDecals.h"

#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

TEST(CarPaintColours, AgreeWithColorsys)
{
    std::ifstream in(travik::test::sourceDir() + "/game/car/tests/fixtures/colours.txt");
    std::string line;
    int rgbLines = 0;
    int hslLines = 0;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string kind;
        int v[6];
        words >> kind >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
        SCOPED_TRACE(line);
        if (kind == "rgb")
        {
            unsigned h = 99, s = 99, l = 99;
            RGBtoHSL(static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                     static_cast<unsigned char>(v[2]), h, s, l);
            // Hue 359 and 0 are neighbours.
            const int dh = std::abs(int(h) - v[3]);
            EXPECT_LE(std::min(dh, 360 - dh), 1);
            EXPECT_LE(std::abs(int(s) - v[4]), 1);
            EXPECT_LE(std::abs(int(l) - v[5]), 1);
            ++rgbLines;
        }
        else
        {
            unsigned h = unsigned(v[0]), s = unsigned(v[1]), l = unsigned(v[2]);
            unsigned char r = 7, g = 7, b = 7;
            HSLtoRGB(h, s, l, r, g, b);
            // Channels pass through whole percentages (one percent is 2.55
            // in a byte), and the hue thirds are 0.33333 and 0.66666: a
            // channel exactly on a percent boundary may land one percent
            // lower than colorsys's.
            EXPECT_LE(std::abs(int(r) - v[3]), 3);
            EXPECT_LE(std::abs(int(g) - v[4]), 3);
            EXPECT_LE(std::abs(int(b) - v[5]), 3);
            ++hslLines;
        }
    }
    EXPECT_EQ(rgbLines, 50);
    EXPECT_EQ(hslLines, 46);

    // The worked values hold exactly.
    unsigned h, s, l;
    RGBtoHSL(255, 0, 255, h, s, l);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(s, 100u);
    EXPECT_EQ(l, 50u);
    unsigned char r, g, b;
    h = 120, s = 100, l = 50;
    HSLtoRGB(h, s, l, r, g, b);
    EXPECT_EQ(int(r), 0);
    EXPECT_EQ(int(g), 255);
    EXPECT_EQ(int(b), 0);
}

TEST(CarPaintColours, OverlayAndRimsTints)
{
    CarCustomizeColor colors;
    const unsigned char bytes[12] = {100, 50, 200, 1, 2, 3, 4, 5, 6, 200, 10, 255};
    std::copy(bytes, bytes + 12, colors.bytes);
    struct Case
    {
        std::uint32_t base, overlay;
        int driver;
        std::uint32_t want;
    };
    const Case cases[] = {
        {0x12345678u, 0xFF000000u, 1, 0x12345678u},   // no mask: base unchanged
        {0x80405060u, 0x00000000u, 0, 0x80A800BFu},   // alpha mask: colour 3 at full strength
        {0x80405060u, 0x00000000u, 1, 0x8054005Fu},   // premultiplied by alpha 128
        {0xFFC0B0A0u, 0xFF008010u, 0, 0xFF5249A4u},   // byte 1 largest: colour 0 at 128/255
        {0xFF808080u, 0xFFC00000u, 0, 0xFF000102u},   // byte 2 largest: colour 1 at 192/255
        {0xFF808080u, 0x8000007Fu, 0, 0xFF63047Fu},   // a = byte 0 = 127: a wins the tie (colour 3)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.base << " " << c.overlay);
        EXPECT_EQ(static_cast<std::uint32_t>(CarPaint::CalculateOverlayColor(int(c.base), int(c.overlay), &colors, c.driver)),
                  c.want);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(CarPaint::CalculateRimsColor(0x11223344, 0x0000FF00, 200, 300, 10)), 0x118CDF00u);
    EXPECT_EQ(CarPaint::CalculateRimsColor(0x11223344, int(0xFF000000u), 200, 300, 10), 0x11223344);
    EXPECT_FLOAT_EQ(CarPaint::InterpolateLinearf(2, 6, 3, 10, 30), 15.0f);
}

TEST(RaceCarDecalFrames, RecordsFramesAndCurrentFrame)
{
    RaceCarDecals car;
    EXPECT_EQ(car.GetNbDecals(0), -1);
    EXPECT_EQ(car.GetNbDecals(1), -1);
    car.SetCurrentDecalFrame(5);
    EXPECT_EQ(car.GetCurrentDecalFrame(), -1);

    car.m_moduleRecords = {0x01, 0, 0, 0, 0, 0, 0x05, 0xF6, 0xFF, 0x14, 0x00, 0xC5};
    car.m_frameRecords = {{2, 0}, {1, 1}, {1, 7}};
    DecalFrameModule m;
    ASSERT_TRUE(car.GetFrameModuleInfo(1, 0, m));
    EXPECT_EQ(m.m_rectangle, 5 + 3 * 256);
    EXPECT_EQ(m.m_x, -10);
    EXPECT_EQ(m.m_y, 20);
    EXPECT_EQ(m.m_flags, 0xC5);
    ASSERT_TRUE(car.GetFrameModuleInfo(0, 1, m));
    EXPECT_EQ(m.m_x, -10);
    // Records the entry does not hold answer none.
    EXPECT_FALSE(car.GetFrameModuleInfo(2, 0, m));
    EXPECT_FALSE(car.GetFrameModuleInfo(0, 2, m));
    EXPECT_FALSE(car.GetFrameModuleInfo(3, 0, m));
    EXPECT_FALSE(car.GetFrameModuleInfo(-1, 0, m));

    car.m_frames.resize(5);
    car.m_frames[1].resize(2);
    EXPECT_EQ(car.GetNbDecals(1), 0);
    EXPECT_EQ(car.GetNbDecals(-1), 0);
    EXPECT_EQ(car.GetNbDecals(0), 5);
    EXPECT_EQ(car.GetDecalFrame(5), nullptr);
    EXPECT_EQ(car.GetDecalFrame(-1), nullptr);
    EXPECT_EQ(car.GetDecalFrameModule(1, 1), &car.m_frames[1][1]);
    EXPECT_EQ(car.GetDecalFrameModule(1, 2), nullptr);
    EXPECT_EQ(car.GetDecalFrameModule(0, 0), nullptr);
    car.SetCurrentDecalFrame(5);
    EXPECT_EQ(car.GetCurrentDecalFrame(), 5);
    car.SetCurrentDecalFrame(-3);
    EXPECT_EQ(car.GetCurrentDecalFrame(), -3);
    car.SetCurrentDecalFrame(6);
    EXPECT_EQ(car.GetCurrentDecalFrame(), 0);
    car.m_frames.resize(3);
    car.SetCurrentDecalFrame(5);
    EXPECT_EQ(car.GetCurrentDecalFrame(), 0);
    car.m_images.LockActiveImage();
    EXPECT_TRUE(car.IsActiveDecalImageLocked());
}

TEST(RaceCarRules, LivesLevelOfDetailRankAndSparks)
{
    RaceCarLives lives;
    lives.Disqualify();
    lives.InitLives(1, {0, 3}, {2, 1});
    EXPECT_FALSE(lives.IsDisqualified());
    EXPECT_EQ(lives.m_livesMode, 2);
    lives.SetLives(0);
    lives.ExtraLife();
    EXPECT_EQ(lives.m_lives, 1);
    EXPECT_FALSE(lives.IsOutOfLives());
    lives.m_lives = -4;
    EXPECT_FALSE(lives.IsOutOfLives());
    lives.Disqualify();
    EXPECT_TRUE(lives.IsOutOfLives());

    lives.InitLives(0, {0, 3}, {2, 1});
    EXPECT_EQ(lives.m_lives, 3);
    lives.SetLives(1);
    EXPECT_FALSE(lives.IsOutOfLives());
    lives.SetLives(0);
    EXPECT_TRUE(lives.IsOutOfLives());
    lives.ExtraLife();
    EXPECT_FALSE(lives.IsOutOfLives());

    struct Lod
    {
        float d2;
        int type;
        int want;
    };
    const Lod lods[] = {
        {225000000.0f, 0, 0}, {225000001.0f * 1.01f, 0, -1}, {15000000.0f, 0, 1}, {15000000.0f, 2, 2},
        {7500000.0f, 0, 2},   {7500001.0f, 0, 1},            {27500000.0f, 3, 1}, {27600000.0f, 10, 0},
        {15000000.0f, 7, 2},  {0.0f, 5, 2},                  {16000000.0f, 6, 0}, {16000000.0f, 8, 1},
    };
    for (const Lod& c : lods)
        EXPECT_EQ(CalculateLOD(c.d2, c.type), c.want) << c.d2 << " type " << c.type;

    RaceCarStatus status;
    status.SetRank(2);
    EXPECT_EQ(status.m_rankTimer, 3000);
    status.m_rankTimer = 100;
    status.SetRank(2);
    EXPECT_EQ(status.m_rankTimer, 100);
    status.SetCarSparkParticle(250.0f, 1);
    status.SetCarSparkParticle(-3.0f, 2);
    status.SetCarSparkParticle(5.0f, 99);
    EXPECT_EQ(status.m_sparks[1], 100.0f);
    EXPECT_EQ(status.m_sparks[2], 0.0f);
}
