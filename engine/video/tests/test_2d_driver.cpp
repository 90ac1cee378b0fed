/*
 * Checks how the 2D helper picks a material, turns rectangles, images, image rows and polygons
 * into primitive calls and passes them to a driver that records what it receives. The fixture
 * registers three materials and keeps their renderer ids; each test calls the helper and then
 * reads back the recorded rectangles, lines, draws or flushes. The member functions work on an
 * unattached helper, whereas the static forms and the flush on removing unused resources find it
 * through the driver. Tests that attach it with set2DDriver detach it again before the fixture is
 * torn down.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/video/C2DDriver.h"
#include "engine/video/tests/immediate_driver.h"
#include "engine/video/textures/ITexture.h"

#include <gtest/gtest.h>

#include <memory>

namespace travik::video::test
{
namespace
{

using pos = core::position2d<std::int32_t>;
using recti = core::rect<std::int32_t>;

const SColor White(255, 255, 255, 255);
const SColor Red(255, 0, 0, 255);

// The three built-in materials of 2D drawing; the alpha material's texture
// is its second parameter, so that the lookup must search for it.
class TwoDDriverTest : public ::testing::Test
{
protected:
    // The order matters: the library is initialised before a driver exists, the materials are
    // registered before the helper first looks them up, and the texture and helper are both built
    // on the raw driver pointer.
    void SetUp() override
    {
        travik::init();
        driver = std::make_unique<CImmediateDriver>();
        plain = addBuiltIn(*driver, EMT_UNLIT_NON_TEXTURED_BLEND_NO_DEPTH,
                           "Unlit Non Textured Blend No Depth", {parameter("Tint", ESPT_COLOR, ESPVT_COLOR)});
        alpha = addBuiltIn(*driver, EMT_UNLIT_TEXTURED_BLEND_TEXTURE_ALPHA_NO_CULLING_NO_DEPTH,
                           "Unlit Textured Blend Texture Alpha No Culling No Depth",
                           {parameter("Tint", ESPT_COLOR, ESPVT_COLOR),
                            parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D)});
        opaque = addBuiltIn(*driver, EMT_UNLIT_TEXTURED_BLEND_NO_DEPTH, "Unlit Textured Blend No Depth",
                            {parameter("Texture0", ESPT_TEXTURE, ESPVT_SAMPLER2D)});
        // Width and height differ, so swapped axes would show in the whole-image case, which
        // expects a destination 64 wide and 32 high.
        STextureDesc desc;
        desc.Width = 64;
        desc.Height = 32;
        texture = new CNullDriver::CTexture("t", driver.get(), desc);
        // Passing false makes the smart pointer adopt the new object without adding a reference;
        // with true the release in TearDown would leave one reference over and the helper would
        // leak.
        helper = boost::intrusive_ptr<C2DDriver>(new C2DDriver(driver.get()), false);
    }

    // Undoes SetUp in reverse. The helper and the texture were given the raw driver pointer, so
    // they are released while the driver still exists, and the library is shut down after the
    // fixture's objects are gone.
    void TearDown() override
    {
        helper = nullptr;
        texture = nullptr;
        driver.reset();
        travik::exit();
    }

    // Maps a null material to the invalid id, so a missing material shows up as a failed
    // comparison with a registered id instead of a crash inside the test.
    static std::uint16_t rendererOf(const CMaterial* material)
    {
        return material != nullptr ? material->getMaterialRenderer()->getId() : InvalidParameterId;
    }

    // The result starts out null and is filled through the output argument, so a parameter that
    // holds no texture reads as null. Element 0 is the one queried.
    static boost::intrusive_ptr<ITexture> textureOf(const boost::intrusive_ptr<CMaterial>& material,
                                                    std::uint16_t id)
    {
        boost::intrusive_ptr<ITexture> held;
        material->getParameter(id, 0u, held);
        return held;
    }

    std::unique_ptr<CImmediateDriver> driver;
    std::uint16_t plain = InvalidParameterId;
    std::uint16_t alpha = InvalidParameterId;
    std::uint16_t opaque = InvalidParameterId;
    boost::intrusive_ptr<ITexture> texture;
    boost::intrusive_ptr<C2DDriver> helper;
};

TEST_F(TwoDDriverTest, MaterialChoiceFollowsTextureAndAlpha)
{
    // Constructing the helper does not look up any material; the first get2DMaterial call does,
    // even when it is made without a texture.
    EXPECT_FALSE(helper->isInitialised());
    // Without a texture the alpha flag has no influence: both values must lead to the untextured
    // material.
    for (const bool useAlpha : {false, true})
    {
        boost::intrusive_ptr<CMaterial> material = helper->get2DMaterial(nullptr, useAlpha);
        EXPECT_EQ(rendererOf(material.get()), plain) << useAlpha;
    }
    EXPECT_TRUE(helper->isInitialised());

    boost::intrusive_ptr<CMaterial> alphaMaterial = helper->get2DMaterial(texture, true);
    EXPECT_EQ(rendererOf(alphaMaterial.get()), alpha);
    // The texture sits at id 1 here because Tint takes id 0; in the opaque material below it is
    // the sole parameter and so has id 0.
    EXPECT_EQ(textureOf(alphaMaterial, 1), texture);
    boost::intrusive_ptr<CMaterial> opaqueMaterial = helper->get2DMaterial(texture, false);
    EXPECT_EQ(rendererOf(opaqueMaterial.get()), opaque);
    EXPECT_EQ(textureOf(opaqueMaterial, 0), texture);
    // Each material is made once and keeps its identity.
    EXPECT_EQ(helper->get2DMaterial(texture, true), alphaMaterial);

    // Set as current material with its own technique and no attribute map.
    EXPECT_EQ(helper->set2DTexture(texture, false), opaqueMaterial);
    EXPECT_EQ(driver->getCurrentMaterial(), opaqueMaterial.get());
    // The technique is compared as well as the material, because a material set with another
    // technique would still pass the check above.
    EXPECT_EQ(driver->getCurrentTechnique(), opaqueMaterial->getTechnique());
    EXPECT_EQ(driver->getCurrentAttributeMap(), nullptr);

    // Letting go of the textures draws what is pending first; removing unused
    // resources does it through the driver.
    driver->set2DDriver(helper.get());
    driver->removeUnused();
    // One flush, although two materials let go of a texture: pending drawing is finished once,
    // before either binding is cleared.
    EXPECT_EQ(driver->flushes, 1);
    // The materials themselves survive and the pointers taken earlier stay usable; just their
    // texture parameters have become null.
    EXPECT_EQ(textureOf(alphaMaterial, 1), nullptr);
    EXPECT_EQ(textureOf(opaqueMaterial, 0), nullptr);
    driver->set2DDriver(nullptr);
}

TEST_F(TwoDDriverTest, RectanglesReachTheDriverWithPlainMaterialAndCornerOrder)
{
    // The four colours differ in their red part alone, which is enough to tell in the recorded
    // list which argument reached which corner.
    const SColor c1(1, 0, 0, 255), c2(2, 0, 0, 255), c3(3, 0, 0, 255), c4(4, 0, 0, 255);
    const recti clip(5, 5, 50, 50);
    helper->draw2DRectangle(recti(10, 20, 30, 40), c1, c2, c3, c4, &clip);
    helper->draw2DRectangle(Red, recti(0, 0, 8, 8), nullptr);

    ASSERT_EQ(driver->rectangles.size(), 2u);
    const CImmediateDriver::SRectangle& corners = driver->rectangles[0];
    EXPECT_EQ(rendererOf(corners.Material), plain);
    EXPECT_EQ(corners.Destination, recti(10, 20, 30, 40));
    // An untextured rectangle has nothing to sample, so its source is recorded as an empty
    // rectangle.
    EXPECT_EQ(corners.Source, recti(0, 0, 0, 0));
    // Upper left, lower left, lower right, upper right.
    EXPECT_EQ(corners.Colors, (std::vector<SColor>{c1, c2, c4, c3}));
    // The clip is recorded by value and compared with the local rectangle; a null clip pointer, as
    // in the second call, is recorded as no value at all.
    EXPECT_EQ(corners.Clip, clip);
    EXPECT_EQ(driver->rectangles[1].Colors, std::vector<SColor>(4, Red));
    EXPECT_FALSE(driver->rectangles[1].Clip.has_value());

    // The colour-array form uses whatever material is current.
    helper->set2DTexture(texture, true);
    const SColor colors[4] = {c1, c2, c3, c4};
    // Unlike the four-colour form above, this one passes the array on in the order given, so c3
    // and c4 are not swapped. The material is the alpha one that set2DTexture has just made
    // current.
    helper->draw2DRectangle(recti(1, 2, 3, 4), recti(5, 6, 7, 8), colors, nullptr);
    ASSERT_EQ(driver->rectangles.size(), 3u);
    EXPECT_EQ(rendererOf(driver->rectangles[2].Material), alpha);
    EXPECT_EQ(driver->rectangles[2].Source, recti(5, 6, 7, 8));
    EXPECT_EQ(driver->rectangles[2].Colors, (std::vector<SColor>{c1, c2, c3, c4}));
}

TEST_F(TwoDDriverTest, ImagesSizeTheirDestinationFromTheSource)
{
    const recti clip(0, 0, 100, 100);
    // A null colour array stands for white at all four corners, as the first recorded rectangle
    // confirms.
    helper->draw2DImage(texture, recti(0, 0, 16, 16), recti(0, 0, 8, 8), &clip, nullptr, true);
    // A mirrored source still gives a rectangle of positive size.
    helper->draw2DImage(texture, pos(5, 6), recti(20, 10, 4, 2), nullptr, Red, false);
    helper->draw2DImage(texture, pos(-3, 7));

    ASSERT_EQ(driver->rectangles.size(), 3u);
    const CImmediateDriver::SRectangle& explicitColours = driver->rectangles[0];
    EXPECT_EQ(rendererOf(explicitColours.Material), alpha);
    EXPECT_EQ(explicitColours.Colors, std::vector<SColor>(4, White));
    EXPECT_EQ(explicitColours.Clip, clip);

    const CImmediateDriver::SRectangle& mirrored = driver->rectangles[1];
    EXPECT_EQ(rendererOf(mirrored.Material), opaque);
    // The size is the absolute extent of the source: |4 - 20| = 16 and |2 - 10| = 8, so from (5,
    // 6) the far corner is (21, 14). The source keeps its reversed corners, which is what makes
    // the image appear mirrored.
    EXPECT_EQ(mirrored.Destination, recti(5, 6, 21, 14));
    EXPECT_EQ(mirrored.Source, recti(20, 10, 4, 2));
    EXPECT_EQ(mirrored.Colors, std::vector<SColor>(4, Red));

    const CImmediateDriver::SRectangle& whole = driver->rectangles[2];
    EXPECT_EQ(rendererOf(whole.Material), opaque);
    // The short form draws the whole 64 by 32 texture: -3 + 64 = 61 and 7 + 32 = 39. Its defaults
    // are the opaque material, white and no clipping, and a negative position is passed on
    // unclamped.
    EXPECT_EQ(whole.Destination, recti(-3, 7, 61, 39));
    EXPECT_EQ(whole.Source, recti(0, 0, 64, 32));
    EXPECT_EQ(whole.Colors, std::vector<SColor>(4, White));
    EXPECT_FALSE(whole.Clip.has_value());
}

TEST_F(TwoDDriverTest, ImageRowAdvancesByWidthAndSpacingAndSkipsUnknownIndices)
{
    const std::vector<recti> sources = {{0, 0, 10, 5}, {10, 0, 30, 5}, {30, 0, 60, 5}};
    helper->draw2DImage(texture, pos(100, 50), sources, {0, 1, 2}, 2, nullptr, White, true);
    ASSERT_EQ(driver->rectangles.size(), 3u);
    // The sources are 10, 20 and 30 wide with a spacing of 2: 100 + 10 + 2 = 112, then 112 + 20 +
    // 2 = 134.
    const std::int32_t starts[3] = {100, 112, 134};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(driver->rectangles[i].Destination.x0, starts[i]) << i;
        EXPECT_EQ(driver->rectangles[i].Destination.y0, 50) << i;
        EXPECT_EQ(driver->rectangles[i].Source, sources[i]) << i;
    }

    // Indices outside the list are passed over and do not move the row.
    driver->rectangles.clear();
    helper->draw2DImage(texture, pos(0, 0), sources, {2, -1, 3, 0}, 1, nullptr, White, true);
    ASSERT_EQ(driver->rectangles.size(), 2u);
    // Index 2 is 30 wide and ends the first step at 0 + 30 + 1 = 31, where index 0 follows. Had -1
    // and 3 added even their spacing, it would start at 33.
    EXPECT_EQ(driver->rectangles[1].Destination, recti(31, 0, 41, 5));
}

TEST_F(TwoDDriverTest, PolygonOutlineJoinsTruncatedCornersAndCloses)
{
    helper->draw2DPolygon(pos(100, 100), 10, Red, 4);
    // Corners start at (100, 110) and each line runs from the newer corner back to the one before
    // it. The fourth line closes the outline by joining the last corner, (90, 100), to the first.
    struct SSegment
    {
        pos from;
        pos to;
    } const expected[] = {
        {{110, 100}, {100, 110}}, {{100, 90}, {110, 100}}, {{90, 100}, {100, 90}}, {{90, 100}, {100, 110}}};
    ASSERT_EQ(driver->lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(driver->lines[i].From, expected[i].from) << i;
        EXPECT_EQ(driver->lines[i].To, expected[i].to) << i;
        EXPECT_EQ(driver->lines[i].Color, Red);
    }
    // Each segment is drawn as a line through the driver.
    EXPECT_EQ(driver->draws.size(), 4u);

    // With no corner to compute, the centre and radius play no part, yet the closing line is still
    // issued, with both ends at the origin.
    for (const std::int32_t count : {0, -3})
    {
        driver->lines.clear();
        helper->draw2DPolygon(pos(100, 100), 10, Red, count);
        ASSERT_EQ(driver->lines.size(), 1u) << count;
        EXPECT_EQ(driver->lines[0].From, pos(0, 0));
        EXPECT_EQ(driver->lines[0].To, pos(0, 0));
    }
}

TEST_F(TwoDDriverTest, StaticTwinsUseTheDriversHelper)
{
    // Without a helper only the two that go to the driver itself draw.
    EXPECT_EQ(C2DDriver::get2DMaterial(driver.get(), texture, true), nullptr);
    C2DDriver::draw2DRectangle(driver.get(), Red, recti(0, 0, 1, 1), nullptr);
    C2DDriver::draw2DImage(driver.get(), texture, pos(0, 0));
    C2DDriver::draw2DPolygon(driver.get(), pos(0, 0), 5, Red, 3);
    C2DDriver::draw2DLine(driver.get(), pos(1, 2), pos(3, 4), Red);
    C2DDriver::draw2DRectangle(driver.get(), recti(0, 0, 2, 2), recti(0, 0, 1, 1), nullptr, nullptr);
    // The line and the rectangle with a source went straight to the driver. The other calls did
    // nothing, and the null result above shows that a missing helper is tolerated.
    EXPECT_EQ(driver->lines.size(), 1u);
    EXPECT_EQ(driver->rectangles.size(), 1u);
    EXPECT_FALSE(helper->isInitialised());

    driver->set2DDriver(helper.get());
    EXPECT_EQ(rendererOf(C2DDriver::set2DTexture(driver.get(), texture, true).get()), alpha);
    EXPECT_EQ(rendererOf(driver->getCurrentMaterial()), alpha);
    C2DDriver::draw2DRectangle(driver.get(), Red, recti(0, 0, 1, 1), nullptr);
    C2DDriver::draw2DImage(driver.get(), texture, pos(0, 0));
    C2DDriver::draw2DPolygon(driver.get(), pos(0, 0), 5, Red, 3);
    // The earlier rectangle is still in the list, so the two new ones are at 1 and 2. Likewise the
    // triangle adds three lines to the one already recorded.
    EXPECT_EQ(driver->rectangles.size(), 3u);
    EXPECT_EQ(rendererOf(driver->rectangles[1].Material), plain);
    EXPECT_EQ(rendererOf(driver->rectangles[2].Material), opaque);
    EXPECT_EQ(driver->lines.size(), 4u);
    C2DDriver::freeTextures(driver.get());
    // Freeing textures through the static form flushes pending drawing too, just as removing
    // unused resources does.
    EXPECT_EQ(driver->flushes, 1);
    driver->set2DDriver(nullptr);
}

} // namespace
} // namespace travik::video::test
