// Colour keys and normal maps written into level 0 of textures.
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/textures/CTextureManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace travik::video
{
namespace
{

using namespace test;
using travik::test::CLogCatcher;
using Bytes = std::vector<std::uint8_t>;

// Each test fills level 0 through makeTexture, runs one of the manager's filters on it and
// compares the bytes that level0 reads back. The recording texture also notes the driver calls,
// which the mipmap test uses.
class TextureFilterTest : public ::testing::Test
{
protected:
    // A recording texture whose level 0 holds the bytes.
    boost::intrusive_ptr<CRecordingTexture> makeTexture(E_PIXEL_FORMAT format, std::int32_t width,
                                                        std::int32_t height, const Bytes& level0,
                                                        bool mipmaps = false)
    {
        auto texture = m_driver.makeTexture(makeDesc(width, height, mipmaps, format));
        // All the given bytes are copied without a check, so callers must not pass more than the
        // mapped memory holds.
        std::memcpy(texture->map(EBMA_WRITE_CLIENT), level0.data(), level0.size());
        texture->unmap();
        return texture;
    }

    static Bytes level0(const boost::intrusive_ptr<CRecordingTexture>& texture)
    {
        // Level 0 comes first in the client data. Cutting at its size leaves out the smaller
        // levels of a texture with mipmaps.
        const auto* data = static_cast<const std::uint8_t*>(texture->getData());
        return Bytes(data, data + texture->getLevelSize(0));
    }

    // 16-bit texels as little-endian bytes.
    static Bytes words(std::initializer_list<std::uint16_t> values)
    {
        Bytes bytes;
        for (std::uint16_t value : values)
        {
            // The low byte goes first: 0x7C1F becomes 1F, 7C.
            bytes.push_back(static_cast<std::uint8_t>(value));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        return bytes;
    }

    // The driver has to be declared before the reference below, because members are initialised in
    // order and the manager is obtained from it.
    CTextureTestDriver m_driver;
    CTextureManager& m_manager = *m_driver.getTextureManager();
};

TEST_F(TextureFilterTest, ColourKeyClearsTexelsOfTheKeyAndMakesTheOthersOpaque)
{
    const SColor magenta(255, 0, 255);
    // Texels in memory order alpha, red, green, blue.
    auto argb = makeTexture(EPF_A8R8G8B8, 2, 1, {17, 255, 0, 255, 0, 255, 0, 254});
    // Alpha takes no part in the match: the first texel has alpha 17 and is still cleared to four
    // zeros. The second differs from the key by one in blue, so it keeps its colour and gets alpha
    // 255.
    m_manager.makeColorKeyTexture(argb, magenta);
    EXPECT_EQ(level0(argb), (Bytes{0, 0, 0, 0, 255, 255, 0, 254}));

    // Red and blue fields all ones, green 0; then the lowest blue bit clear.
    auto packed = makeTexture(EPF_A1R5G5B5, 2, 1, words({0x7C1F, 0x7C1E}));
    // The key is reduced to the texture's five bits per channel: 255 becomes 31, giving 31 << 10 |
    // 31 = 0x7C1F. The other texel gains the alpha bit, 0x7C1E | 0x8000 = 0xFC1E.
    m_manager.makeColorKeyTexture(packed, magenta);
    EXPECT_EQ(level0(packed), words({0x0000, 0xFC1E}));
}

TEST_F(TextureFilterTest, ColourKeyByPositionTakesTheKeyFromThatTexel)
{
    auto texture = makeTexture(EPF_A1R5G5B5, 2, 2, words({0x0001, 0x0002, 0x8002, 0x0003}));
    // Column 1 of row 0 holds 0x0002. The texel 0x8002 differs from it in the alpha bit alone and
    // is cleared as well, while 1 and 3 become opaque.
    m_manager.makeColorKeyTexture(texture, core::position2d<int>(1, 0));
    EXPECT_EQ(level0(texture), words({0x8001, 0x0000, 0x0000, 0x8003}));

    CLogCatcher log;
    // Valid coordinates are 0 and 1. The cases are x equal to the width, y equal to the height,
    // and a negative x; each logs one error and leaves the texels as they were.
    for (const core::position2d<int> outside :
         {core::position2d<int>(2, 0), core::position2d<int>(0, 2), core::position2d<int>(-1, 0)})
    {
        m_manager.makeColorKeyTexture(texture, outside);
    }
    EXPECT_EQ(log.count(ELL_ERROR), 3u);
    EXPECT_EQ(level0(texture), words({0x8001, 0x0000, 0x0000, 0x8003}));
}

TEST_F(TextureFilterTest, FlatHeightMapsPointStraightUp)
{
    // The height 77 stands in the green byte, and the result carries it on in alpha.
    auto argb = makeTexture(EPF_A8R8G8B8, 2, 2, Bytes{0, 0, 77, 0, 0, 0, 77, 0, 0, 0, 77, 0, 0, 0, 77, 0});
    m_manager.makeNormalMapTexture(argb, 5.0f);
    // A normal without slope maps to 0.5 x 255 = 127 in red and green, rounded down, and to 0 in
    // blue. The amplitude has no effect, as it scales a difference of zero.
    EXPECT_EQ(level0(argb), (Bytes{77, 127, 127, 0, 77, 127, 127, 0, 77, 127, 127, 0, 77, 127, 127, 0}));

    // Both texels are equal, so the map is flat whatever height the value stands for.
    auto packed = makeTexture(EPF_A1R5G5B5, 2, 1, words({0x1234, 0x1234}));
    m_manager.makeNormalMapTexture(packed, 5.0f);
    // In five bits the middle is 31 / 2 = 15, rounded down, for red and green. Blue is 0 and the
    // alpha bit is set.
    const std::uint16_t up = 0x8000 | 15 << 10 | 15 << 5;
    EXPECT_EQ(level0(packed), words({up, up}));
}

// Heights 0, 255, 0, 0 along a row of a 4 x 4 map, amplitude 1: at x = 0,
// dx = (H(-1) - H(1)) / 255 = -1 and the normal is (2, -4, 0) / sqrt(20) =
// (0.447, -0.894, 0): red (0.5 + 0.224) x 255 = 184, green 127, blue
// (0.5 - 0.447) x 255 = 13. At x = 2 the slope turns: red 70. At x = 1 and
// x = 3 the row is flat around the texel.
TEST_F(TextureFilterTest, SlopesTiltTheNormalAndWrapAroundTheEdges)
{
    Bytes heights;
    // All four rows are the same, so there is no slope along y and green stays at 127 throughout.
    for (int y = 0; y < 4; ++y)
    {
        for (std::uint8_t h : {0, 255, 0, 0})
        {
            heights.insert(heights.end(), {0, 0, h, 0});
        }
    }
    auto texture = makeTexture(EPF_A8R8G8B8, 4, 4, heights);
    m_manager.makeNormalMapTexture(texture, 1.0f);
    // Four texels of alpha, red, green, blue. Alpha repeats the heights 0, 255, 0, 0, and the red
    // at x = 2 is (0.5 - 0.224) x 255 = 70. The peak at x = 1 counts as flat because its two
    // neighbours are equal.
    const Bytes row = {0, 184, 127, 13, 255, 127, 127, 0, 0, 70, 127, 13, 0, 127, 127, 0};
    const Bytes result = level0(texture);
    for (int y = 0; y < 4; ++y)
    {
        // A row is 4 texels of 4 bytes, hence the step of 16.
        EXPECT_EQ(Bytes(result.begin() + y * 16, result.begin() + y * 16 + 16), row) << "row " << y;
    }
}

TEST_F(TextureFilterTest, NormalMapsRebuildTheSmallerLevels)
{
    // The feature is switched on before the texture is made and filtered, so that the driver can
    // generate the smaller levels.
    m_driver.setFeature(EVDF_MIPMAP_GENERATION, true);
    auto texture = makeTexture(EPF_A8R8G8B8, 2, 2, Bytes(16, 9), true);
    m_manager.makeNormalMapTexture(texture, 1.0f);
    // The order matters: bind sends the new level 0, and generating before that would build the
    // smaller level from the old pixels.
    EXPECT_EQ(texture->calls, (std::vector<std::string>{"bind", "generate"}));
    EXPECT_FALSE(texture->isLevelDirty(ETCMF_POSITIVE_X, 0)) << "the new level 0 was sent before generating";
}

TEST_F(TextureFilterTest, OtherFormatsAreRefusedUnchanged)
{
    const Bytes pixels = {1, 2, 3, 4};
    auto texture = makeTexture(EPF_R8G8B8A8, 1, 1, pixels);
    CLogCatcher log;
    m_manager.makeNormalMapTexture(texture, 1.0f);
    m_manager.makeColorKeyTexture(texture, SColor(1, 2, 3));
    m_manager.makeColorKeyTexture(texture, core::position2d<int>(0, 0));
    // A null texture is ignored without a message, which is why four calls leave three lines in
    // the log.
    m_manager.makeColorKeyTexture(nullptr, SColor(1, 2, 3));
    EXPECT_EQ(log.joined(), "Error: Unsupported texture color format for making normal map.\n"
                            "Error: Unsupported texture color format for making color key channel.\n"
                            "Error: Unsupported texture color format for making color key channel.\n");
    EXPECT_EQ(log.count(ELL_ERROR), 3u);
    // The refusal comes before any write, so the four bytes are still the original ones.
    EXPECT_EQ(level0(texture), pixels);
}

} // namespace
} // namespace travik::video
