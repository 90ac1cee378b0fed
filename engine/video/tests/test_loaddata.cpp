/*
 * Loads image bytes from memory files into test textures through IImageLoader::loadData and checks
 * the bytes, the number of reads, the log and the mapping state afterwards. One descriptor says
 * how the file is laid out and another how the texture is; where they agree the bytes go straight
 * in, and where they differ levels are skipped or pixels converted. SDataInfo supplies the
 * remaining facts about the file, such as its data size, byte order and row order. Each case
 * builds a new SFixture, so log entries do not carry over.
 */
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/RecordingTexture.h"
#include "engine/video/textures/IImageLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace travik::video
{
namespace
{

using test::CTextureTestDriver;
using test::makeDesc;
using travik::test::CLogCatcher;

// Answers the loader's questions from plain fields, so a test sets just the ones it is about. The
// defaults describe little-endian data with no flip and nothing in front of a face.
struct SDataInfo : IImageLoader::IDataInfo
{
    std::size_t dataSize = 0;
    std::size_t pitch0 = 0;
    std::size_t faceStart = 0;
    bool littleEndian = true;
    bool flip = false;

    std::size_t getFileDataSize() const override { return dataSize; }
    // With pitch0 left at zero the loader is given no row size, and the test data is packed
    // without row padding.
    std::size_t getFilePitch(std::uint8_t level) const override { return level == 0 ? pitch0 : 0; }
    std::size_t getFaceStartOffset() const override { return faceStart; }
    bool isLittleEndian() const override { return littleEndian; }
    bool needsFlip() const override { return flip; }
};

// An in-memory file that counts its reads.
class CCountingFile : public io::CMemoryReadFile
{
public:
    // The name tex.bin is the one the expected log messages contain.
    explicit CCountingFile(const std::vector<std::uint8_t>& bytes)
        : CMemoryReadFile(bytes.data(), static_cast<std::int32_t>(bytes.size()), "tex.bin", false)
    {
    }
    std::int32_t read(void* buffer, std::uint32_t count) override
    {
        // Counted before the call is passed on, so a read that comes up short counts as well. The
        // number tells one bulk read from one read per face.
        ++reads;
        return CMemoryReadFile::read(buffer, count);
    }
    int reads = 0;
};

// Values wrap after 255. With faces of 84 bytes the first bytes are 0, 84, 168, 252, 80 and 164,
// so data taken from the wrong face is still noticed.
std::vector<std::uint8_t> sequence(std::size_t size, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

bool sameBytes(const void* a, const std::uint8_t* b, std::size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// Members are built in this order and destroyed in reverse, so the log is caught for a span that
// lies inside the driver's lifetime.
struct SFixture
{
    CTextureTestDriver driver;
    CLogCatcher log;
};

TEST(LoadDataTest, MatchingFileIsReadInOnePieceWithoutConversion)
{
    SFixture f;
    const STextureDesc desc = makeDesc(4, 4, true, EPF_R8G8B8A8);
    auto texture = f.driver.makeTexture(desc);
    // The levels take 64, 16 and 4 bytes, 84 in all, and the file holds exactly that.
    const auto bytes = sequence(texture->getSizeInBytes());
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    ASSERT_TRUE(IImageLoader::loadData(&file, info, desc, texture));
    // One read covers all three levels, which is possible because file and texture have the same
    // layout.
    EXPECT_EQ(file.reads, 1);
    EXPECT_TRUE(sameBytes(texture->getData(), bytes.data(), bytes.size()));
    EXPECT_EQ(texture->getMapState(), 0);
    // The loader must have closed its mapping and kept no reference, and the data must be marked
    // dirty.
    EXPECT_EQ(texture->getReferenceCount(), 1);
    EXPECT_NE(texture->getDirtyFlags() & ETDF_DATA, 0);
    EXPECT_TRUE(f.log.entries.empty());
}

TEST(LoadDataTest, CubeFacesGoToTheir128ByteSlots)
{
    for (std::size_t faceStart : {std::size_t{0}, std::size_t{8}})
    {
        SCOPED_TRACE(faceStart);
        SFixture f;
        const STextureDesc desc = makeDesc(4, 4, false, EPF_R8G8B8A8, ETT_CUBE_MAP);
        auto texture = f.driver.makeTexture(desc);
        // Six faces of 64 bytes, each behind faceStart bytes of something else.
        std::vector<std::uint8_t> bytes;
        // Face data cannot be read in one piece: a face has 64 bytes in the file but starts every
        // 128 bytes in the texture.
        for (std::uint8_t face = 0; face < 6; ++face)
        {
            bytes.insert(bytes.end(), faceStart, 0xEE);
            const auto data = sequence(64, static_cast<std::uint8_t>(face * 64));
            bytes.insert(bytes.end(), data.begin(), data.end());
        }
        CCountingFile file(bytes);
        SDataInfo info;
        // The data size includes the bytes in front of the faces: 6 * 72 = 432 when faceStart is
        // 8.
        info.dataSize = bytes.size();
        info.faceStart = faceStart;
        ASSERT_TRUE(IImageLoader::loadData(&file, info, desc, texture));
        // Still six reads when faceStart is 8, so the leading bytes are passed over without a read
        // of their own.
        EXPECT_EQ(file.reads, 6);
        const auto* data = static_cast<const std::uint8_t*>(texture->getData());
        for (std::size_t face = 0; face < 6; ++face)
        {
            // With faceStart 8, face 2 comes from file offset 2 * 72 + 8 = 152 and lands at
            // texture offset 256.
            EXPECT_TRUE(sameBytes(data + face * 128, bytes.data() + face * (64 + faceStart) + faceStart, 64))
                << "face " << face;
        }
    }
}

TEST(LoadDataTest, MipmapsTheTextureDoesNotWantAreSkippedWithAWarning)
{
    SFixture f;
    // Each face holds 4x4, 2x2 and 1x1 levels: 64 + 16 + 4 bytes.
    STextureDesc fileDesc = makeDesc(4, 4, true, EPF_R8G8B8A8, ETT_CUBE_MAP);
    // Same size and format as the file but without mipmaps, so the 20 bytes of smaller levels
    // after each face have no place to go.
    auto texture = f.driver.makeTexture(makeDesc(4, 4, false, EPF_R8G8B8A8, ETT_CUBE_MAP));
    const auto bytes = sequence(6 * 84);
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    ASSERT_TRUE(IImageLoader::loadData(&file, info, fileDesc, texture));
    const auto* data = static_cast<const std::uint8_t*>(texture->getData());
    for (std::size_t face = 0; face < 6; ++face)
    {
        // Face 1 starts at file byte 84, not 64. If the smaller levels were not skipped, each face
        // after the first would be wrong.
        EXPECT_TRUE(sameBytes(data + face * 128, bytes.data() + face * 84, 64)) << "face " << face;
    }
    // One warning for the whole file, not one for each of the six faces.
    ASSERT_EQ(f.log.entries.size(), 1u);
    EXPECT_EQ(f.log.entries[0].text,
              "loading tex.bin: superfluous texture data (texture file has mipmaps but "
              "texture requests none)");
    EXPECT_EQ(f.log.entries[0].level, ELL_WARNING);
}

TEST(LoadDataTest, ShortFilesFailWithAReadError)
{
    struct SCase
    {
        STextureDesc desc;
        E_PIXEL_FORMAT textureFormat;
    };
    const SCase cases[] = {
        {makeDesc(4, 4, true, EPF_R8G8B8A8), EPF_R8G8B8A8},
        {makeDesc(4, 4, false, EPF_R8G8B8A8, ETT_CUBE_MAP), EPF_R8G8B8A8},
        // Through a conversion buffer: the data size promises less than the levels need.
        {makeDesc(4, 4, true, EPF_R8G8B8), EPF_R8G8B8A8},
    };
    for (const SCase& c : cases)
    {
        SFixture f;
        // The texture takes over the file's size, type and mipmap setting; just the format may
        // differ, which is what sends the third case through conversion.
        STextureDesc textureDesc = c.desc;
        textureDesc.Format = c.textureFormat;
        auto texture = f.driver.makeTexture(textureDesc);
        // Too short for each case: the first needs 84 bytes, the cube 384 and the RGB levels 48 +
        // 12 + 3 = 63.
        const auto bytes = sequence(40);
        CCountingFile file(bytes);
        SDataInfo info;
        // The direct cases promise the full size, so the failure comes from the file running out.
        // The conversion case promises the 40 bytes that are really there, fewer than its levels
        // take.
        info.dataSize = c.textureFormat == c.desc.Format ? texture->getSizeInBytes() : bytes.size();
        EXPECT_FALSE(IImageLoader::loadData(&file, info, c.desc, texture));
        EXPECT_NE(f.log.joined().find("loading tex.bin: read error"), std::string::npos) << f.log.joined();
        // A failed load has to close its mapping too, or the texture would stay mapped.
        EXPECT_EQ(texture->getMapState(), 0);
    }
}

TEST(LoadDataTest, LevelsAreConvertedThroughABufferWhenPixelSizesDiffer)
{
    SFixture f;
    // 2x2 RGB with mipmaps: 12 bytes for level 0 (pitch 6), 3 for level 1.
    const STextureDesc fileDesc = makeDesc(2, 2, true, EPF_R8G8B8);
    auto texture = f.driver.makeTexture(makeDesc(2, 2, true, EPF_R8G8B8A8));
    // Starting at 10 gives the file rows 10 to 15 and 16 to 21, and the single pixel of level 1 is
    // 22, 23, 24. That level has one row, so the flip leaves it as it is.
    const auto bytes = sequence(15, 10);
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    info.flip = true;
    ASSERT_TRUE(IImageLoader::loadData(&file, info, fileDesc, texture));
    const auto* data = static_cast<const std::uint8_t*>(texture->getData());
    // Rows flipped: the file's second row comes first; alpha filled opaque.
    const std::uint8_t expected[] = {16, 17,  18, 255, 19, 20,  21, 255, 10, 11,
                                     12, 255, 13, 14,  15, 255, 22, 23,  24, 255};
    EXPECT_TRUE(sameBytes(data, expected, sizeof(expected)));
}

TEST(LoadDataTest, SamePixelSizeConvertsInPlace)
{
    SFixture f;
    // Both formats use four bytes per pixel, so the texture's own memory has room for the file
    // data. Red and blue then change places: 1, 2, 3, 4 becomes 3, 2, 1, 4.
    const STextureDesc fileDesc = makeDesc(2, 1, false, EPF_B8G8R8A8);
    auto texture = f.driver.makeTexture(makeDesc(2, 1, false, EPF_R8G8B8A8));
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    ASSERT_TRUE(IImageLoader::loadData(&file, info, fileDesc, texture));
    const std::uint8_t expected[] = {3, 2, 1, 4, 7, 6, 5, 8};
    EXPECT_TRUE(sameBytes(texture->getData(), expected, 8));
}

TEST(LoadDataTest, OnlyUncompressedBigEndianComponentsAreSwapped)
{
    struct SCase
    {
        E_PIXEL_FORMAT format;
        bool littleEndian;
        bool swapped;
    };
    // Swapping needs components wider than a byte. L16 has them, R8G8B8A8 does not, and compressed
    // blocks are left as they are even when the file is big-endian.
    const SCase cases[] = {
        {EPF_L16, false, true},
        {EPF_L16, true, false},
        {EPF_R8G8B8A8, false, false},
        {EPF_COMPRESSED_RGBA_S3TC_DXT5, false, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(pixel_format::getName(c.format));
        SFixture f;
        const STextureDesc desc = makeDesc(4, 4, false, c.format);
        auto texture = f.driver.makeTexture(desc);
        const auto bytes = sequence(texture->getSizeInBytes());
        CCountingFile file(bytes);
        SDataInfo info;
        info.dataSize = bytes.size();
        info.littleEndian = c.littleEndian;
        ASSERT_TRUE(IImageLoader::loadData(&file, info, desc, texture));
        const auto* data = static_cast<const std::uint8_t*>(texture->getData());
        // The data starts 0, 1, so a swapped 16-bit component reads 1, 0.
        EXPECT_EQ(data[0], c.swapped ? 1 : 0);
        EXPECT_EQ(data[1], c.swapped ? 0 : 1);
    }
}

TEST(LoadDataTest, DriverMappedTexturesAreFilledLevelByLevel)
{
    SFixture f;
    const STextureDesc desc = makeDesc(4, 4, true, EPF_R8G8B8A8);
    auto texture = f.driver.makeTexture(desc);
    // After bind the texture has no client data to write to, as the next check confirms, so the
    // loader has to map each level in turn.
    texture->bind(true);
    ASSERT_EQ(texture->getData(), nullptr);
    const auto bytes = sequence(84);
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    ASSERT_TRUE(IImageLoader::loadData(&file, info, desc, texture));
    // The test texture keeps what each level held when it was unmapped. The three parts start at
    // file bytes 0, 64 and 80.
    ASSERT_EQ(texture->unmappedLevels.size(), 3u);
    EXPECT_TRUE(sameBytes(texture->unmappedLevels[0].data(), bytes.data(), 64));
    EXPECT_TRUE(sameBytes(texture->unmappedLevels[1].data(), bytes.data() + 64, 16));
    EXPECT_TRUE(sameBytes(texture->unmappedLevels[2].data(), bytes.data() + 80, 4));
}

TEST(LoadDataTest, UnmappableTexturesFail)
{
    SFixture f;
    const STextureDesc desc = makeDesc(4, 4, false, EPF_R8G8B8A8, ETT_CUBE_MAP);
    const auto bytes = sequence(6 * 64);
    CCountingFile file(bytes);
    SDataInfo info;
    info.dataSize = bytes.size();
    // A mapping of another face is open: the load cannot map level 0.
    auto cube = f.driver.makeTexture(desc);
    ASSERT_NE(cube->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_X), nullptr);
    // The file itself is complete, so the open mapping is the sole reason to fail.
    EXPECT_FALSE(IImageLoader::loadData(&file, info, desc, cube));
    EXPECT_EQ(f.log.joined(), "loading tex.bin: map failed\n");
    // The low bits still read 1: the failed load has neither closed the test's mapping nor added
    // another. The test then closes it itself.
    EXPECT_EQ(cube->getMapState() & 0x1F, 1);
    cube->unmap();
}

} // namespace
} // namespace travik::video
