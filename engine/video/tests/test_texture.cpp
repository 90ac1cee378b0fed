/*
 * Checks texture behaviour with a recording texture and a test driver: level chains, the packed
 * state word, client memory, mapping, dirty flags, binding and attributes. Driver steps leave
 * words such as bind, map3 or unmap in calls, so a case can tell what reached the driver and in
 * which order. Setting client data or mapping it for writing leaves data pending, and bind uploads
 * it. Dirty flags are set at creation, so cases that look for a single change call clearAllDirty
 * first.
 */
#include "engine/core/thread/CTask.h"
#include "engine/io/attributes/CAttributes.h"
#include "engine/testing/RecordingTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace travik::video
{
namespace
{

using test::CRecordingTexture;
using test::CTextureTestDriver;
using test::makeDesc;

struct SLevelCase
{
    std::int32_t width;
    std::int32_t height;
    bool mipmaps;
    E_PIXEL_FORMAT format;
    // The count follows the larger side, log2(256) + 1 = 9, and maxLOD is one less.
    std::uint8_t levels;
    float maxLOD;
    // Depends on whether mipmaps were asked for, not on the number of levels: the 1x1 row has a
    // single level and still gets a mipmap filter.
    E_TEXTURE_FILTER_TYPE minFilter;
    // Offset of level 1 and the size of a whole face, worked out by hand.
    std::size_t level1Offset;
    std::size_t faceSize;
};

TEST(TextureTest, LevelCountsAndOffsetsFollowTheSize)
{
    const SLevelCase cases[] = {
        // 256x64: 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 4 bytes.
        {256, 64, true, EPF_A8R8G8B8, 9, 8.0f, ETFT_LINEAR_MIPMAP_NEAREST, 65536, 87388},
        {256, 64, false, EPF_A8R8G8B8, 1, 0.0f, ETFT_LINEAR, 65536, 65536},
        // 8x8 DXT1: 4 blocks of 8 bytes, then one block for 4x4, 2x2, 1x1.
        {8, 8, true, EPF_COMPRESSED_RGB_S3TC_DXT1, 4, 3.0f, ETFT_LINEAR_MIPMAP_NEAREST, 32, 56},
        // 1x1 with mipmaps still has one level.
        {1, 1, true, EPF_R5G6B5, 1, 0.0f, ETFT_LINEAR_MIPMAP_NEAREST, 2, 2},
    };
    CTextureTestDriver driver;
    for (const SLevelCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mipmaps " << c.mipmaps);
        auto texture = driver.makeTexture(makeDesc(c.width, c.height, c.mipmaps, c.format));
        EXPECT_EQ(texture->getMipmapCount(), c.levels);
        EXPECT_EQ(texture->getMaxLOD(), c.maxLOD);
        EXPECT_EQ(texture->getMinFilter(), c.minFilter);
        EXPECT_EQ(texture->getMagFilter(), ETFT_LINEAR);
        EXPECT_EQ(texture->getLevelOffset(1), c.level1Offset);
        // The offset one past the last level is the end of the face and so equals the face size.
        EXPECT_EQ(texture->getLevelOffset(c.levels), c.faceSize);
        EXPECT_EQ(texture->getSizeInBytes(), c.faceSize);
        EXPECT_EQ(texture->getDirtyFlags(), 0x1FFD);
        EXPECT_EQ(texture->getId(), ITexture::InvalidId);
        EXPECT_EQ(texture->getReferenceCount(), 1);
    }
}

TEST(TextureTest, DescriptionIsPackedIntoTheStateWord)
{
    CTextureTestDriver driver;
    STextureDesc desc = makeDesc(16, 16, true, EPF_R8G8B8A8, ETT_3D);
    desc.Depth = 64;
    desc.Layout = ETL_LINEAR_UNIFORM_PITCH;
    desc.Usage = EBU_DYNAMIC;
    desc.IsRenderTarget = true;
    auto texture = driver.makeTexture(desc);
    EXPECT_EQ(texture->getType(), ETT_3D);
    EXPECT_EQ(texture->getLayout(), ETL_LINEAR_UNIFORM_PITCH);
    EXPECT_EQ(texture->getPixelFormat(), EPF_R8G8B8A8);
    EXPECT_EQ(texture->getUsage(), EBU_DYNAMIC);
    EXPECT_EQ(texture->getDepth(), 64u);
    // The depth decides the chain: log2(64) + 1.
    EXPECT_EQ(texture->getMipmapCount(), 7);
    EXPECT_TRUE(texture->hasStatus(ETS_RENDER_TARGET));
    // Type 1, layout 1 << 2, format 14 << 4, usage 1 << 10, min filter 3 << 12, mag filter 1 << 15.
    EXPECT_EQ(texture->getState(), 1u | 1u << 2 | 14u << 4 | 1u << 10 | 3u << 12 | 1u << 15);

    // The description still says depth 64, which a 2D texture ignores.
    desc.Type = ETT_2D;
    EXPECT_EQ(driver.makeTexture(desc)->getDepth(), 1u);
}

TEST(TextureTest, CubeFacesLieOn128ByteBoundaries)
{
    CTextureTestDriver driver;
    auto cube = driver.makeTexture(makeDesc(4, 4, false, EPF_A8R8G8B8, ETT_CUBE_MAP));
    EXPECT_EQ(cube->getFaceCount(), 6);
    // A face takes 4 * 4 * 4 = 64 bytes and is padded to 128 so that the next one starts on a
    // boundary. The last face is not padded, which gives 704.
    EXPECT_EQ(cube->getSizeInBytes(), 64u + 5u * 128u);
    // The address is kept after unmap as a base for the differences below. That works because the
    // later mappings use the same client memory.
    auto* face0 = static_cast<std::uint8_t*>(cube->map(EBMA_WRITE_CLIENT));
    ASSERT_NE(face0, nullptr);
    cube->unmap();
    auto* face2 = static_cast<std::uint8_t*>(cube->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_Y));
    EXPECT_EQ(face2 - face0, 256);
    // The last face ends inside the buffer: ASan watches the whole write.
    cube->unmap();
    auto* face5 = static_cast<std::uint8_t*>(cube->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_Z));
    EXPECT_EQ(face5 - face0, 640);
    // Face 5 starts at byte 640, so these 64 bytes end at 704, exactly the size of the memory.
    std::memset(face5, 0xAB, 64);
    cube->unmap();

    // A mipmapped cube: each face holds 16x16 .. 1x1 (1364 bytes), padded to 1408.
    auto chain = driver.makeTexture(makeDesc(16, 16, true, EPF_A8R8G8B8, ETT_CUBE_MAP));
    EXPECT_EQ(chain->getSizeInBytes(), 1364u + 5u * 1408u);
    auto* base = static_cast<std::uint8_t*>(chain->map(EBMA_WRITE_CLIENT));
    chain->unmap();
    auto* face3level2 = static_cast<std::uint8_t*>(chain->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_Y, 2));
    // Three padded faces, then levels 0 and 1 with 1024 and 256 bytes: 5504.
    EXPECT_EQ(face3level2 - base, 3 * 1408 + 1024 + 256);
    chain->unmap();
}

TEST(TextureTest, MappingNestsOnOneFaceAndLevelOnly)
{
    CTextureTestDriver driver;
    auto cube = driver.makeTexture(makeDesc(4, 4, false, EPF_A8R8G8B8, ETT_CUBE_MAP));
    void* first = cube->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_X);
    ASSERT_NE(first, nullptr);
    // A different face is refused while one is mapped, and the refusal does not add to the count.
    EXPECT_EQ(cube->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_X), nullptr);
    EXPECT_EQ(cube->getMapState() & 0x1F, 1);
    EXPECT_EQ(cube->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_X), first);
    // The low five bits count nested mappings, and the access value sits above them from bit 5 on.
    EXPECT_EQ(cube->getMapState(), 2 | EBMA_WRITE_CLIENT << 5);
    // The mapped level holds the face in its low bits and the level from bit 3 on, so face 1 with
    // level 0 reads 1.
    EXPECT_EQ(cube->getMappedLevel(), 1);
    cube->unmap();
    EXPECT_EQ(cube->getMapState() & 0x1F, 1);
    // Only the unmap that matches the first map ends the mapping; after it another face can be
    // mapped.
    cube->unmap();
    EXPECT_EQ(cube->getMapState(), 0);
    EXPECT_NE(cube->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_X), nullptr);
    EXPECT_TRUE(cube->hasStatus(ETS_LEVEL0_MAPPED));
    cube->unmap();
    EXPECT_FALSE(cube->hasStatus(ETS_LEVEL0_MAPPED));
    // Faces and levels the texture does not have map to nothing.
    auto flat = driver.makeTexture(makeDesc(4, 4, false));
    EXPECT_EQ(flat->map(EBMA_WRITE_CLIENT, ETCMF_NEGATIVE_X), nullptr);
    EXPECT_EQ(flat->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_X, 1), nullptr);
}

TEST(TextureTest, MappingMarksOnlyThatFaceAndLevelDirty)
{
    CTextureTestDriver driver;
    auto cube = driver.makeTexture(makeDesc(8, 8, true, EPF_A8R8G8B8, ETT_CUBE_MAP));
    ASSERT_EQ(cube->getMipmapCount(), 4);
    // 24 level bits: every one is dirty at creation.
    for (std::uint8_t face = 0; face < 6; ++face)
    {
        for (std::uint8_t level = 0; level < 4; ++level)
        {
            EXPECT_TRUE(cube->isLevelDirty(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), level));
        }
    }
    // A new client copy marks everything again; a mapping only its level.
    cube->setData(new std::uint8_t[cube->getSizeInBytes()], true, false);
    // Has to come after setData, which marks the levels itself, and before the mapping under test.
    cube->clearAllDirty();
    ASSERT_NE(cube->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_Z, 3), nullptr);
    cube->unmap();
    // ETDF_DATA only says that some data is pending. Which face and level it is has to be asked
    // with isLevelDirty.
    EXPECT_EQ(cube->getDirtyFlags(), ETDF_DATA);
    for (std::uint8_t face = 0; face < 6; ++face)
    {
        for (std::uint8_t level = 0; level < 4; ++level)
        {
            EXPECT_EQ(cube->isLevelDirty(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), level),
                      face == ETCMF_POSITIVE_Z && level == 3);
        }
    }
}

TEST(TextureTest, SetDataTracksOwnershipAndLevelZeroOnly)
{
    CTextureTestDriver driver;
    // 16x16 with mipmaps: 5 levels per face.
    auto cube = driver.makeTexture(makeDesc(16, 16, true, EPF_A8R8G8B8, ETT_CUBE_MAP));
    cube->clearAllDirty();
    // Room for six faces of 1024 bytes. The vector is declared after the cube and so destroyed
    // before it, which means the texture has to let go of the pointer earlier, as the last setData
    // does.
    std::vector<std::uint8_t> borrowed(cube->getLevelSize(0) + 5 * 1024);
    // The two arguments after the pointer say that the texture does not own the memory and that
    // the memory holds only level 0 of the faces.
    cube->setData(borrowed.data(), false, true);
    EXPECT_TRUE(cube->hasStatus(ETS_ONLY_CLIENT_LEVEL0));
    EXPECT_FALSE(cube->hasStatus(ETS_OWNS_DATA));
    EXPECT_EQ(cube->getDirtyFlags(), ETDF_DATA);
    for (std::uint8_t face = 0; face < 6; ++face)
    {
        for (std::uint8_t level = 0; level < 5; ++level)
        {
            // The smaller levels have no client data behind them, so they are not pending.
            EXPECT_EQ(cube->isLevelDirty(static_cast<E_TEXTURE_CUBE_MAP_FACE>(face), level), level == 0);
        }
    }
    // Level 0 only: the faces follow each other at the level-0 size.
    EXPECT_EQ(cube->getClientFaceOffset(ETCMF_NEGATIVE_X), 1024u);
    EXPECT_EQ(cube->getSizeInBytes(), 1024u + 5u * 1024u);
    // Level 1 exists in the texture but not in its client memory, so there is nothing to map.
    EXPECT_EQ(cube->map(EBMA_WRITE_CLIENT, ETCMF_POSITIVE_X, 1), nullptr);

    // The borrowed buffer is not freed: ASan would see a bad free.
    cube->setData(nullptr, true, false);
    EXPECT_EQ(cube->getData(), nullptr);
    // The ownership status follows the argument even when the pointer is null.
    EXPECT_TRUE(cube->hasStatus(ETS_OWNS_DATA));
    EXPECT_FALSE(cube->hasStatus(ETS_ONLY_CLIENT_LEVEL0));
}

// Dropping the client copy before the first bind keeps ETDF_DATA, so a later bind still has work
// to do. Once the texture is bound, dropping the copy also drops the upload that was pending from
// it.
TEST(TextureTest, ReleasingTheClientCopyClearsPendingDataOnlyWhenBound)
{
    CTextureTestDriver driver;
    auto unbound = driver.makeTexture(makeDesc(4, 4, false));
    unbound->setData(new std::uint8_t[64], true, false);
    unbound->setData(nullptr, true, false);
    EXPECT_NE(unbound->getDirtyFlags() & ETDF_DATA, 0);

    auto bound = driver.makeTexture(makeDesc(4, 4, false));
    bound->bind();
    bound->setData(new std::uint8_t[64], true, false);
    EXPECT_NE(bound->getDirtyFlags() & ETDF_DATA, 0);
    bound->setData(nullptr, true, false);
    EXPECT_EQ(bound->getDirtyFlags() & ETDF_DATA, 0);
}

TEST(TextureTest, SamplingSettersMarkOnlyRealChanges)
{
    CTextureTestDriver driver;
    auto single = driver.makeTexture(makeDesc(4, 4, false));
    single->clearAllDirty();
    // With a single level a mipmap filter is reduced to its plain form, here ETFT_LINEAR. That is
    // the value already held, so nothing is marked.
    single->setMinFilter(ETFT_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(single->getMinFilter(), ETFT_LINEAR);
    EXPECT_EQ(single->getDirtyFlags(), 0);
    single->setMinFilter(ETFT_NEAREST);
    EXPECT_EQ(single->getDirtyFlags(), ETDF_MIN_FILTER);

    single->clearAllDirty();
    // One call sets three axes, each with a flag of its own; repeating the same value marks none
    // of them.
    single->setWrap(ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(single->getWrapS(), ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(single->getWrapT(), ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(single->getWrapR(), ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(single->getDirtyFlags(), ETDF_WRAP_S | ETDF_WRAP_T | ETDF_WRAP_R);
    single->clearAllDirty();
    single->setWrap(ETC_CLAMP_TO_EDGE);
    EXPECT_EQ(single->getDirtyFlags(), 0);

    // Values below 1 are raised to 1, which the texture already has, so the flag stays clear.
    single->setAnisotropy(0.25f);
    EXPECT_EQ(single->getAnisotropy(), 1.0f);
    EXPECT_EQ(single->getDirtyFlags(), 0);
    single->setCompareMode(ECF_LESS);
    EXPECT_EQ(single->getCompareMode(), ECF_LESS);
    EXPECT_EQ(single->getDirtyFlags(), 0);
    single->setCompareRToTexture(true);
    single->setMaxLOD(3.0f);
    EXPECT_EQ(single->getDirtyFlags(), ETDF_COMPARE_R_TO_TEXTURE | ETDF_MAX_LOD);
    // Bit 31 of the state word stays clear whatever is set.
    single->setCompareMode(static_cast<E_COMPARE_FUNC>(7));
    EXPECT_EQ(single->getState() >> 31, 0u);
}

TEST(TextureTest, BindUploadsOnlyPendingDataAndWarmsUpWhenIdle)
{
    CTextureTestDriver driver;
    auto texture = driver.makeTexture(makeDesc(4, 4, false));
    texture->bind(true);
    EXPECT_EQ(texture->calls, std::vector<std::string>{"bind"});
    EXPECT_TRUE(texture->hasStatus(ETS_BOUND));
    // Without feature 24 nothing is warmed up.
    EXPECT_TRUE(driver.warmUps.empty());

    // A sampling change alone does not make bind repeat the driver step; that takes pending data.
    texture->calls.clear();
    texture->setWrap(ETC_CLAMP);
    texture->bind(true);
    EXPECT_TRUE(texture->calls.empty());

    // A warm-up needs this feature, an upload and an idle driver. The new client data below
    // provides the upload.
    driver.setFeature(EVDF_MISSING_ATTRIBUTE_STREAM, true);
    texture->setData(new std::uint8_t[64], true, false);
    texture->bind();
    EXPECT_EQ(texture->calls, std::vector<std::string>{"bind"});
    ASSERT_EQ(driver.warmUps.size(), 1u);
    EXPECT_EQ(driver.warmUps[0], texture.get());
    // The local pointer and one more reference held during the warm-up, which keeps the texture
    // alive meanwhile.
    EXPECT_EQ(driver.referencesDuringWarmUp, 2);

    // While the driver draws or pushes a target, no warm-up.
    for (std::uint32_t busy : {EVDSF_DRAWING, EVDSF_PUSHING_RENDER_TARGET})
    {
        driver.setStateFlags(busy);
        // Mapping for writing makes data pending again, so bind has something to upload and only
        // the warm-up is left out. The flag is cleared at the end of the round so that the next
        // one tests its own flag alone.
        ASSERT_NE(texture->map(EBMA_WRITE_CLIENT), nullptr);
        texture->unmap();
        texture->bind();
        EXPECT_EQ(texture->calls.back(), "bind");
        EXPECT_EQ(driver.warmUps.size(), 1u);
        driver.clearStateFlags(busy);
    }
}

TEST(TextureTest, BoundTexturesMapDriverMemoryUnlessTheClientCopyIsAsked)
{
    CTextureTestDriver driver;
    auto texture = driver.makeTexture(makeDesc(4, 4, false));
    // Binding with true leaves no client copy, which is the starting point for the first half of
    // the test.
    texture->bind(true);
    ASSERT_EQ(texture->getData(), nullptr);
    // Without client copy even a client access goes to the driver; a read
    // access keeps its read bit.
    void* mapped = texture->map(EBMA_READ_WRITE_CLIENT);
    EXPECT_EQ(mapped, texture->driverMemory.data());
    // A nested mapping returns the same address and only raises the count, so the driver sees one
    // map and one unmap for the two pairs.
    EXPECT_EQ(texture->map(EBMA_READ_WRITE_CLIENT), mapped);
    texture->unmap();
    texture->unmap();
    // The recorded access is 3: read and write, with the client part removed.
    EXPECT_EQ(texture->calls, (std::vector<std::string>{"bind", "map3", "unmap"}));
    EXPECT_FALSE(texture->hasStatus(ETS_MAPPED_BY_DRIVER));

    texture->setData(new std::uint8_t[64], true, false);
    texture->calls.clear();
    EXPECT_EQ(texture->map(EBMA_WRITE_CLIENT), texture->getData());
    texture->unmap();
    // The client access above stayed in client memory and recorded nothing. Plain EBMA_WRITE goes
    // to the driver although a client copy exists.
    EXPECT_EQ(texture->map(EBMA_WRITE), texture->driverMemory.data());
    texture->unmap();
    EXPECT_EQ(texture->calls, (std::vector<std::string>{"map2", "unmap"}));
}

TEST(TextureTest, GenerateMipmapsNeedsLevelsAndTheDriverFeature)
{
    CTextureTestDriver driver;
    auto single = driver.makeTexture(makeDesc(4, 4, false));
    auto chain = driver.makeTexture(makeDesc(4, 4, true));
    // First the chain has levels but the driver lacks the feature, then the driver has it but the
    // single texture lacks levels. Either shortage makes the call return false.
    EXPECT_FALSE(chain->generateMipmaps());
    driver.setFeature(EVDF_MIPMAP_GENERATION, true);
    EXPECT_FALSE(single->generateMipmaps());
    EXPECT_TRUE(chain->generateMipmaps());
    // Generation works on the driver object, so an unbound texture is bound first. The refused
    // texture recorded nothing at all.
    EXPECT_EQ(chain->calls, (std::vector<std::string>{"bind", "generate"}));
    EXPECT_TRUE(single->calls.empty());
}

TEST(TextureTest, CopyMakesAnOwnedClientCopyOnce)
{
    CTextureTestDriver driver;
    auto texture = driver.makeTexture(makeDesc(2, 2, false));
    // A 2x2 texture with 4 bytes per pixel. The pattern gives each of the 16 bytes its own value,
    // so a shifted copy would show.
    std::uint8_t borrowed[16];
    for (int i = 0; i < 16; ++i)
    {
        borrowed[i] = static_cast<std::uint8_t>(i * 3);
    }
    texture->setData(borrowed, false, false);
    // Replaces the borrowed memory with an owned duplicate. The second call returns false because
    // the memory is already owned.
    ASSERT_TRUE(texture->copy());
    EXPECT_NE(texture->getData(), borrowed);
    EXPECT_EQ(std::memcmp(texture->getData(), borrowed, 16), 0);
    EXPECT_TRUE(texture->hasStatus(ETS_OWNS_DATA));
    EXPECT_FALSE(texture->copy());
}

TEST(TextureTest, PitchPerLevelClampsTheShift)
{
    CTextureTestDriver driver;
    auto linear = driver.makeTexture(makeDesc(256, 4, false));
    // A row of 256 pixels takes 1024 bytes; level 2 is 64 pixels wide and takes 256. Shifting a
    // 32-bit width by 40 would be undefined in C++, so the shift is clamped and the result is one
    // pixel of 4 bytes.
    EXPECT_EQ(linear->getPitch(), 1024u);
    EXPECT_EQ(linear->getPitch(2), 256u);
    EXPECT_EQ(linear->getPitch(40), 4u);
    STextureDesc desc = makeDesc(256, 4, false);
    desc.Layout = ETL_LINEAR_UNIFORM_PITCH;
    // With a uniform pitch the smaller levels keep the row size of level 0.
    EXPECT_EQ(driver.makeTexture(desc)->getPitch(5), 1024u);
}

TEST(TextureTest, AttributesDescribeAndCarryTheSamplingState)
{
    CTextureTestDriver driver;
    auto texture = driver.makeTexture(makeDesc(8, 4, true, EPF_R5G6B5), "grass");
    texture->setMagFilter(ETFT_NEAREST);
    texture->setWrapT(ETC_MIRROR);
    texture->setCompareRToTexture(true);
    texture->setCompareMode(ECF_GREATER);
    texture->setAnisotropy(4.0f);
    texture->setLODBias(-0.5f);
    texture->setMinLOD(1.0f);
    texture->bind();
    // The false makes the pointer take over the reference the new object starts with instead of
    // adding another.
    auto list = boost::intrusive_ptr<io::CAttributes>(new io::CAttributes(), false);
    texture->serializeAttributes(list.get(), nullptr);
    EXPECT_EQ(list->getString("Name"), "grass");
    EXPECT_STREQ(list->getEnum("Pixel Format"), "R5G6B5");
    EXPECT_STREQ(list->getEnum("Type"), "2D");
    EXPECT_STREQ(list->getEnum("Usage"), "Static");
    // Two bytes per pixel for levels of 8x4, 4x2, 2x1 and 1x1: 86 bytes together.
    EXPECT_EQ(list->getInt("Size"), 64 + 16 + 4 + 2);
    EXPECT_EQ(list->getInt("Pitch"), 16);
    // One row of 16 bytes times 4 rows.
    EXPECT_EQ(list->getInt("Slice Pitch"), 64);
    EXPECT_EQ(list->getInt("Mipmap Count"), 4);
    EXPECT_EQ(list->getString("Bind Status"), "bound");

    // Created with the same type, format and usage, so only the sampling bits can separate the two
    // state words before the list is read.
    auto other = driver.makeTexture(makeDesc(8, 4, true, EPF_R5G6B5));
    other->deserializeAttributes(list.get(), nullptr);
    EXPECT_EQ(other->getState(), texture->getState());
    EXPECT_EQ(other->getAnisotropy(), 4.0f);
    EXPECT_EQ(other->getLODBias(), -0.5f);
    EXPECT_EQ(other->getMinLOD(), 1.0f);
    EXPECT_EQ(other->getMaxLOD(), 3.0f);
}

TEST(TextureTest, BindStatusNamesTheDriverObjectState)
{
    // Reports failure from the bind step so that the failure text can be reached. The inherited
    // constructors let it be built just like its base.
    class CFailingTexture : public CRecordingTexture
    {
    public:
        using CRecordingTexture::CRecordingTexture;
        bool bindImpl(bool) override
        {
            setStatus(ETS_BIND_FAILED);
            return false;
        }
    };
    CTextureTestDriver driver;
    boost::intrusive_ptr<CFailingTexture> texture = new CFailingTexture("t", &driver, makeDesc(4, 4, false));
    // Fills a fresh list on each call, so a text from an earlier state cannot be read by mistake.
    auto statusOf = [&texture]
    {
        auto list = boost::intrusive_ptr<io::CAttributes>(new io::CAttributes(), false);
        texture->serializeAttributes(list.get(), nullptr);
        return list->getString("Bind Status");
    };
    EXPECT_EQ(statusOf(), "not bound");
    texture->bind();
    EXPECT_EQ(statusOf(), "failed");
    // A later success wins over the earlier failure.
    texture->CRecordingTexture::bindImpl(false);
    // The qualified call above ran the base version of bindImpl and so went past the failing
    // override.
    EXPECT_EQ(statusOf(), "bound");
}

TEST(TextureTest, CopyParametersTakesFiltersWrapsAndLevelsOfDetail)
{
    CTextureTestDriver driver;
    // Both textures have a level chain: on a single level the mipmap filter would be reduced and
    // the copy could not be seen.
    auto source = driver.makeTexture(makeDesc(4, 4, true));
    source->setMinFilter(ETFT_NEAREST_MIPMAP_LINEAR);
    source->setWrapS(ETC_CLAMP);
    source->setWrapR(ETC_MIRROR);
    source->setCompareRToTexture(true);
    source->setLODBias(2.0f);
    auto target = driver.makeTexture(makeDesc(4, 4, true));
    target->copyParametersFrom(source);
    EXPECT_EQ(target->getMinFilter(), ETFT_NEAREST_MIPMAP_LINEAR);
    EXPECT_EQ(target->getWrapS(), ETC_CLAMP);
    // The wrap for R and the comparison setting are not taken over; the target keeps its initial
    // values.
    EXPECT_EQ(target->getWrapR(), ETC_REPEAT);
    EXPECT_FALSE(target->getCompareRToTexture());
    EXPECT_EQ(target->getLODBias(), 2.0f);
}

TEST(TextureTest, ScopedMappingAndTasksReachTheTexture)
{
    CTextureTestDriver driver;
    auto texture = driver.makeTexture(makeDesc(4, 4, true));
    {
        // The mapping holds a reference to the texture of its own and unmaps it at the end of the
        // scope.
        SMapTextureWrite mapping(texture, ETCMF_POSITIVE_X, 1);
        ASSERT_NE(mapping.get(), nullptr);
        EXPECT_EQ(texture->getMappedLevel(), 1 << 3);
        EXPECT_EQ(texture->getReferenceCount(), 2);
    }
    EXPECT_EQ(texture->getMapState(), 0);
    EXPECT_EQ(SMapTextureWrite(nullptr).get(), nullptr);

    driver.setFeature(EVDF_MIPMAP_GENERATION, true);
    bool generated = false;
    // The braces hold the arguments stored in the function object. run() is called directly, so
    // the result has been written through the pointer by the next line.
    task::SFunction<SRegenerateMipmapLevels>({texture.get(), &generated}).run();
    EXPECT_TRUE(generated);
    // Drops what the regeneration recorded, so the list below shows the bind task alone.
    texture->calls.clear();
    texture->setData(new std::uint8_t[texture->getSizeInBytes()], true, false);
    task::SFunction<SBindImplTask>({texture.get(), true}).run();
    EXPECT_EQ(texture->calls, std::vector<std::string>{"bind"});
    // The true given to the task releases the client copy, as it does in bind.
    EXPECT_EQ(texture->getData(), nullptr);
}

// A table is indexed by the enumeration value, so its null entry sits at the number of values: 4
// texture types, 6 filters, 6 cube faces.
TEST(TextureTest, EnumerationNamesEndWithANullEntry)
{
    EXPECT_STREQ(core::getStrings<E_TEXTURE_TYPE>()[ETT_CUBE_MAP], "Cube Map");
    EXPECT_EQ(core::getStrings<E_TEXTURE_TYPE>()[4], nullptr);
    EXPECT_STREQ(core::getStrings<E_TEXTURE_LAYOUT>()[ETL_LINEAR_UNIFORM_PITCH], "Linear Uniform Pitch");
    EXPECT_STREQ(core::getStrings<E_TEXTURE_FILTER_TYPE>()[ETFT_LINEAR_MIPMAP_LINEAR],
                 "Linear Mipmap Linear");
    EXPECT_EQ(core::getStrings<E_TEXTURE_FILTER_TYPE>()[6], nullptr);
    EXPECT_STREQ(core::getStrings<E_TEXTURE_CLAMP>()[ETC_CLAMP_TO_BORDER], "Clamp to Border");
    EXPECT_STREQ(core::getStrings<E_TEXTURE_CUBE_MAP_FACE>()[ETCMF_NEGATIVE_Z], "Negative Z");
    EXPECT_EQ(core::getStrings<E_TEXTURE_CUBE_MAP_FACE>()[6], nullptr);
}

} // namespace
} // namespace travik::video
