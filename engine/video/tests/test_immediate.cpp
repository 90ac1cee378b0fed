/*
 * Checks the driver's immediate drawing calls, rectangle clipping, texture warm-up and framebuffer
 * capture by what reaches a recording driver. A test makes its calls on a CImmediateDriver and
 * then compares the recorded draws, captures or colour mask with values worked out by hand. Calls
 * that change driver state for a while are also checked for putting it back. The engine is
 * initialised before each test and shut down after it, so drivers and textures have to be gone by
 * then; the warm-up fixture, which keeps them as members, releases them itself.
 */
#include "engine/core/InitializationSteps.h"
#include "engine/core/memory/CProcessBufferHeap.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/tests/immediate_driver.h"
#include "engine/video/textures/ITexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace travik::video::test
{
namespace
{

using vec = core::vector3d<float>;
using pos = core::position2d<std::int32_t>;
using recti = core::rect<std::int32_t>;
using rectf = core::rect<float>;

const SColor Red(255, 0, 0, 255);
// The alpha differs from Red's, so a helper that forced colours opaque would be noticed.
const SColor Green(0, 255, 0, 128);

// Drivers declared in a test body are destroyed when the body ends, before TearDown shuts the
// engine down.
class ImmediateTest : public ::testing::Test
{
protected:
    void SetUp() override { travik::init(); }
    void TearDown() override { travik::exit(); }
};

TEST_F(ImmediateTest, SingleLinesDrawTwoColouredVerticesUnindexed)
{
    CImmediateDriver driver;
    driver.draw3DLine({1.5f, -2.0f, 3.0f}, {4.0f, 5.0f, -6.25f}, Red);
    driver.draw2DLine({-7, 8}, {9, 10}, Green);

    ASSERT_EQ(driver.draws.size(), 2u);
    // The 2D line's integer coordinates arrive as floats with z set to 0, so both kinds of line
    // share one vertex layout.
    const std::vector<vec> positions[2] = {{{1.5f, -2.0f, 3.0f}, {4.0f, 5.0f, -6.25f}},
                                           {{-7.0f, 8.0f, 0.0f}, {9.0f, 10.0f, 0.0f}}};
    const SColor colors[2] = {Red, Green};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const CImmediateDriver::SDraw& draw = driver.draws[i];
        EXPECT_EQ(draw.Type, EPT_LINES);
        EXPECT_FALSE(draw.Indexed);
        EXPECT_EQ(draw.IndexCount, 2u);
        EXPECT_EQ(draw.VertexStart, 0u);
        EXPECT_EQ(draw.VertexEnd, 2u);
        // An unindexed draw is recorded with 255 in place of an index type.
        EXPECT_EQ(draw.IndexType, 255);
        EXPECT_EQ(draw.Positions, positions[i]);
        EXPECT_EQ(draw.Colors, std::vector<SColor>(2, colors[i]));
    }
}

TEST_F(ImmediateTest, BoxDrawsItsTwelveEdgesOnce)
{
    CImmediateDriver driver;
    // The three sides have different lengths, so swapped axes would change the corner positions.
    driver.draw3DBox(core::aabbox3d<float>(0, 0, 0, 1, 2, 3), Red);

    ASSERT_EQ(driver.draws.size(), 1u);
    const CImmediateDriver::SDraw& draw = driver.draws[0];
    EXPECT_EQ(draw.Type, EPT_LINES);
    EXPECT_TRUE(draw.Indexed);
    EXPECT_EQ(draw.IndexType, EIT_16BIT);
    EXPECT_EQ(draw.IndexCount, 24u);
    EXPECT_EQ(draw.VertexEnd, 8u);
    // A corner's index is 4 for the far x, plus 2 for the far z, plus 1 for the far y. Corner 6 is
    // thus 4 + 2, which is (1, 0, 3).
    const std::vector<vec> corners = {{0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 2, 3},
                                      {1, 0, 0}, {1, 2, 0}, {1, 0, 3}, {1, 2, 3}};
    EXPECT_EQ(draw.Positions, corners);
    EXPECT_EQ(draw.Colors, std::vector<SColor>(8, Red));
    // Four edges around the y = 2 face, four around the y = 0 face, then four joining the faces,
    // such as 1-0.
    const std::vector<std::uint16_t> indices = {5, 1, 1, 3, 3, 7, 7, 5, 0, 2, 2, 6,
                                                6, 4, 4, 0, 1, 0, 3, 2, 7, 6, 5, 4};
    EXPECT_EQ(draw.Indices, indices);

    // Whatever the order: twelve different edges, each along one axis.
    ASSERT_EQ(draw.Indices.size(), 24u);
    std::set<std::pair<int, int>> edges;
    for (std::size_t i = 0; i < 24; i += 2)
    {
        const vec a = draw.Positions[draw.Indices[i]];
        const vec b = draw.Positions[draw.Indices[i + 1]];
        // Exactly one coordinate may differ between the ends, which rules out diagonals and edges
        // of no length.
        EXPECT_EQ(int(a.x != b.x) + int(a.y != b.y) + int(a.z != b.z), 1) << i;
        // Putting the smaller index first makes 5-1 and 1-5 the same edge. The references minmax
        // returns point to temporaries, so the pair has to be copied into the set within this
        // expression.
        edges.insert(std::minmax<int>(draw.Indices[i], draw.Indices[i + 1]));
    }
    EXPECT_EQ(edges.size(), 12u);
}

TEST_F(ImmediateTest, TriangleAndLineListsIndexTheirVertices)
{
    CImmediateDriver driver;
    driver.draw3DTriangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, Green);

    const pos points[4] = {{0, 0}, {10, 0}, {10, -10}, {-5, 7}};
    // Two indices for each line: 0-1, 1-2 and 3-0. The call below therefore passes 4 points but 3
    // lines, and 6 indices are drawn.
    const std::uint16_t pairs[6] = {0, 1, 1, 2, 3, 0};
    const SColor colors[4] = {Red, Green, Red, Green};
    // Taken just before the call, so that only what draw2DLines borrows and returns can change the
    // figure.
    const std::ptrdiff_t heapBefore = core::getProcessBufferHeapAvailableMemory();
    driver.draw2DLines(points, pairs, colors, 4, 3);
    // The converted positions went back to the scratch heap.
    EXPECT_EQ(core::getProcessBufferHeapAvailableMemory(), heapBefore);

    ASSERT_EQ(driver.draws.size(), 2u);
    const CImmediateDriver::SDraw& triangle = driver.draws[0];
    EXPECT_EQ(triangle.Type, EPT_LINES);
    // The outline is closed by the last pair, 2-0, which makes three lines from three vertices.
    EXPECT_EQ(triangle.Indices, (std::vector<std::uint16_t>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(triangle.Positions, (std::vector<vec>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(triangle.Colors, std::vector<SColor>(3, Green));

    const CImmediateDriver::SDraw& lines = driver.draws[1];
    EXPECT_EQ(lines.Type, EPT_LINES);
    EXPECT_EQ(lines.VertexStart, 0u);
    EXPECT_EQ(lines.VertexEnd, 4u);
    EXPECT_EQ(lines.IndexCount, 6u);
    EXPECT_EQ(lines.Indices, (std::vector<std::uint16_t>(pairs, pairs + 6)));
    EXPECT_EQ(lines.Positions, (std::vector<vec>{{0, 0, 0}, {10, 0, 0}, {10, -10, 0}, {-5, 7, 0}}));
    EXPECT_EQ(lines.Colors, (std::vector<SColor>(colors, colors + 4)));
}

TEST_F(ImmediateTest, FullScreenQuadDrawsWithIdentityTransformsAndPutsThemBack)
{
    CImmediateDriver driver;
    // The three transforms differ from one another, so restoring one into another's slot would be
    // caught as well as not restoring it.
    core::CMatrix4<float> world;
    world.setTranslation({1, 2, 3});
    core::CMatrix4<float> view;
    view.setTranslation({-4, 0, 0});
    core::CMatrix4<float> projection;
    projection.setScale({2, 2, 1});
    driver.setTransform(ETS_WORLD, world);
    driver.setTransform(ETS_VIEW, view);
    driver.setTransform(ETS_PROJECTION, projection);

    const SColor corners[4] = {Red, Green, SColor(0, 0, 255, 255), SColor(1, 2, 3, 4)};
    driver.drawFullScreenQuad(corners[0], corners[1], corners[2], corners[3]);

    ASSERT_EQ(driver.draws.size(), 1u);
    const CImmediateDriver::SDraw& draw = driver.draws[0];
    EXPECT_EQ(draw.Type, EPT_TRIANGLE_STRIP);
    EXPECT_FALSE(draw.Indexed);
    EXPECT_EQ(draw.IndexCount, 4u);
    EXPECT_EQ(draw.VertexEnd, 4u);
    // From -1 to 1 on both axes covers the whole of clip space once the transforms are out of the
    // way. The strip goes lower left, upper left, lower right, upper right, and the colour
    // arguments follow that order.
    EXPECT_EQ(draw.Positions, (std::vector<vec>{{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}}));
    EXPECT_EQ(draw.Colors, (std::vector<SColor>(corners, corners + 4)));
    // These are the transforms recorded at the moment of the draw; the driver's own are compared
    // separately below, after the call has returned.
    for (const core::CMatrix4<float>& transform : draw.Transforms)
    {
        EXPECT_EQ(transform, core::CMatrix4<float>());
    }
    EXPECT_EQ(driver.getTransform(ETS_WORLD), world);
    EXPECT_EQ(driver.getTransform(ETS_VIEW), view);
    EXPECT_EQ(driver.getTransform(ETS_PROJECTION), projection);
}

// Corner colours: upper left, lower left, lower right, upper right. The
// expected colours are the bilinear blend of the four corners at the new
// corners' places, truncated.
TEST_F(ImmediateTest, ClipCutsRectangleSourceAndCornerColours)
{
    // Green, blue and red each belong to one corner and the upper left is black, so a channel's
    // value shows how much of its corner went into a blend.
    const SColor corners[4] = {SColor(0, 0, 0, 0), SColor(0, 200, 0, 0), SColor(0, 0, 200, 0),
                               SColor(200, 0, 0, 0)};
    struct SCase
    {
        const char* what;
        // The clip call changes the destination, source and colours in place, so each case keeps
        // its inputs apart from the results expected of them.
        recti destination;
        rectf source;
        recti clip;
        recti clippedDestination;
        // The source is cut in the same proportion as the destination. Keeping 75 of 100 columns
        // and 30 of 40 rows turns a source of 8 by 4 into 6 by 3.
        rectf clippedSource;
        // For "right and bottom" the new lower right corner lies at 0.75 on both axes. Red and
        // green get 200 * 0.75 * 0.25 = 37.5 and blue 200 * 0.75 * 0.75 = 112.5, truncated to 37,
        // 37 and 112.
        SColor colors[4];
    } const cases[] = {
        {"left half cut",
         {0, 0, 100, 100},
         {0, 0, 1, 1},
         {50, 0, 200, 100},
         {50, 0, 100, 100},
         {0.5f, 0, 1, 1},
         {SColor(100, 0, 0, 0), SColor(0, 100, 100, 0), corners[2], corners[3]}},
        {"right and bottom",
         {0, 0, 100, 40},
         {0, 0, 8, 4},
         {-10, -10, 75, 30},
         {0, 0, 75, 30},
         {0, 0, 6, 3},
         {corners[0], SColor(0, 150, 0, 0), SColor(37, 37, 112, 0), SColor(150, 0, 0, 0)}},
        {"left and top",
         {0, 0, 100, 40},
         {0, 0, 8, 4},
         {25, 10, 200, 100},
         {25, 10, 100, 40},
         {2, 1, 8, 4},
         {SColor(37, 37, 12, 0), SColor(0, 150, 50, 0), corners[2], SColor(150, 0, 50, 0)}},
        {"touching edge",
         {0, 0, 100, 100},
         {0, 0, 1, 1},
         {100, 0, 200, 100},
         {100, 0, 100, 100},
         {1, 0, 1, 1},
         {corners[3], corners[2], corners[2], corners[3]}},
        {"inside",
         {10, 10, 20, 20},
         {0, 0, 1, 1},
         {0, 0, 800, 480},
         {10, 10, 20, 20},
         {0, 0, 1, 1},
         {corners[0], corners[1], corners[2], corners[3]}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        recti destination = test.destination;
        rectf source = test.source;
        SColor colors[4] = {corners[0], corners[1], corners[2], corners[3]};
        // Rectangles that only share an edge still count as overlapping: "touching edge" succeeds
        // with a destination of zero width.
        ASSERT_TRUE(IVideoDriver::clip(destination, source, test.clip, colors));
        EXPECT_EQ(destination, test.clippedDestination);
        EXPECT_EQ(source, test.clippedSource);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(colors[i], test.colors[i]) << "corner " << i << " " << colors[i].getRed() << ","
                                                 << colors[i].getGreen() << "," << colors[i].getBlue();
        }
        // Without colours the rectangles come out the same.
        recti plain = test.destination;
        rectf plainSource = test.source;
        ASSERT_TRUE(IVideoDriver::clip(plain, plainSource, test.clip, nullptr));
        EXPECT_EQ(plain, test.clippedDestination);
        EXPECT_EQ(plainSource, test.clippedSource);
    }
}

TEST_F(ImmediateTest, ClipLeavesEverythingAloneWithoutOverlap)
{
    // Each clip lies one unit beyond a different edge: right, left, below and above. One unit
    // closer it would touch, and the call would succeed.
    const recti clips[] = {{101, 0, 200, 100}, {-50, 0, -1, 100}, {0, 101, 100, 200}, {0, -50, 100, -1}};
    for (const recti& clip : clips)
    {
        recti destination(0, 0, 100, 100);
        rectf source(0, 0, 1, 1);
        SColor colors[4] = {Red, Green, Red, Green};
        EXPECT_FALSE(IVideoDriver::clip(destination, source, clip, colors));
        EXPECT_EQ(destination, recti(0, 0, 100, 100));
        EXPECT_EQ(source, rectf(0, 0, 1, 1));
        EXPECT_EQ(colors[0], Red);
        EXPECT_EQ(colors[1], Green);
    }
}

// Adds a driver with the renderer that warm-up draws with, a second renderer to supply a current
// material, and a cube texture.
class WarmUpTest : public ImmediateTest
{
protected:
    void SetUp() override
    {
        ImmediateTest::SetUp();
        driver = std::make_unique<CImmediateDriver>(true);
        std::vector<SShaderParameterDef> samplers;
        // The order matters: heldTexture passes the texture type as the parameter's number, so a
        // sampler's place in this list has to match its type.
        const char* names[] = {"Texture2D", "Texture3D", "TextureCube", "TextureRect"};
        for (const char* name : names)
        {
            samplers.push_back(parameter(name, ESPT_TEXTURE, ESPVT_SAMPLER2D));
        }
        warmUpRenderer = addBuiltIn(*driver, EMT_FORCE_COMMIT_TEXTURE, "Force Commit Texture", samplers);
        other = addBuiltIn(*driver, EMT_UNLIT_NON_TEXTURED, "Unlit Non Textured", {});
        STextureDesc desc;
        desc.Type = ETT_CUBE_MAP;
        // The faces of a cube map are square, so both sides are set together.
        desc.Width = desc.Height = 4;
        texture = new CNullDriver::CTexture("cube", driver.get(), desc);
    }

    void TearDown() override
    {
        // The texture was created with a pointer to the driver, so it is released first. The
        // driver in turn has to go before the engine is shut down.
        texture = nullptr;
        driver.reset();
        ImmediateTest::TearDown();
    }

    // Looks into the warm-up renderer's own material instance. A null result means that the
    // texture is no longer bound there.
    boost::intrusive_ptr<ITexture> heldTexture() const
    {
        boost::intrusive_ptr<ITexture> held;
        driver->getMaterialRendererManager()
            ->getMaterialInstance(warmUpRenderer, false)
            ->getParameter(ETT_CUBE_MAP, 0u, held);
        return held;
    }

    std::unique_ptr<CImmediateDriver> driver;
    std::uint16_t warmUpRenderer = InvalidParameterId;
    std::uint16_t other = InvalidParameterId;
    boost::intrusive_ptr<ITexture> texture;
};

TEST_F(WarmUpTest, DrawsOnePointWithTheTextureAndPutsTheMaterialBack)
{
    ASSERT_TRUE(driver->hasOption(EVDO_TEXTURE_WARMUP));
    boost::intrusive_ptr<CMaterial> current =
        driver->getMaterialRendererManager()->createMaterialInstance(EMT_UNLIT_NON_TEXTURED);
    ASSERT_NE(current, nullptr);
    boost::intrusive_ptr<CVertexAttributeMap> map;
    // Technique 3, a map of its own and batching switched on are all unlike what the warm-up draw
    // uses, so anything not put back afterwards shows.
    driver->setMaterial(current, 3, &map);
    driver->setOption(EVDO_BATCHING, true);
    // Counted before the call, so that a reference kept by the material or the driver would show
    // up as a difference.
    const std::int32_t references = texture->getReferenceCount();

    driver->forceCommitTexture(texture);

    ASSERT_EQ(driver->draws.size(), 1u);
    const CImmediateDriver::SDraw& draw = driver->draws[0];
    EXPECT_EQ(draw.Type, EPT_POINTS);
    EXPECT_EQ(draw.IndexCount, 1u);
    EXPECT_EQ(draw.VertexEnd, 1u);
    EXPECT_EQ(draw.Positions, (std::vector<vec>{{0, 0, 0}}));
    // Batching is off during the draw although the test switched it on, and it has to be on again
    // after the call.
    EXPECT_FALSE(draw.Batching);
    ASSERT_NE(draw.Material, nullptr);
    EXPECT_EQ(draw.Material->getMaterialRenderer()->getId(), warmUpRenderer);
    // The technique is picked by the texture's type, just as its sampler is.
    EXPECT_EQ(draw.Technique, ETT_CUBE_MAP);
    EXPECT_EQ(draw.AttributeMap, driver->getMissingAttributeMap());

    EXPECT_EQ(driver->getCurrentMaterial(), current.get());
    EXPECT_EQ(driver->getCurrentTechnique(), 3);
    EXPECT_EQ(driver->getCurrentAttributeMap(), &map);
    EXPECT_TRUE(driver->hasOption(EVDO_BATCHING));
    // If the material kept the texture, it would stay alive after its owner let go of it.
    EXPECT_EQ(heldTexture(), nullptr);
    EXPECT_EQ(texture->getReferenceCount(), references);
}

TEST_F(WarmUpTest, WithoutCurrentMaterialLeavesNoneAndOffDrawsNothing)
{
    driver->forceCommitTexture(texture);
    ASSERT_EQ(driver->draws.size(), 1u);
    // With nothing to restore, the warm-up material must not stay current; 255 stands for no
    // technique.
    EXPECT_EQ(driver->getCurrentMaterial(), nullptr);
    EXPECT_EQ(driver->getCurrentTechnique(), 255);
    EXPECT_EQ(driver->getCurrentAttributeMap(), nullptr);

    driver->setOption(EVDO_TEXTURE_WARMUP, false);
    driver->forceCommitTexture(texture);
    // The count is still 1 from the first call, so the second one drew nothing.
    EXPECT_EQ(driver->draws.size(), 1u);
}

TEST_F(WarmUpTest, WithoutTheBuiltInRendererNothingIsDrawn)
{
    // With its renderer removed there is no material to draw with. The call has to return without
    // a draw and without leaving batching switched on.
    driver->getMaterialRendererManager()->remove(warmUpRenderer, true);
    driver->forceCommitTexture(texture);
    EXPECT_TRUE(driver->draws.empty());
    EXPECT_FALSE(driver->hasOption(EVDO_BATCHING));
}

TEST_F(ImmediateTest, CaptureChecksTheTargetAndKeepsTheAreaInTheViewport)
{
    CImmediateDriver driver;
    STextureDesc desc;
    desc.Width = 64;
    desc.Height = 32;
    boost::intrusive_ptr<ITexture> texture = new CNullDriver::CTexture("t", &driver, desc);
    // A single level makes level 1 the first one past the chain in the refusals below.
    ASSERT_EQ(texture->getMipmapCount(), 1);

    // Each row breaks one rule and is otherwise acceptable. Positions count from 0, so x = 64 is
    // the first column outside a width of 64, and y = 32 the first row outside the height.
    struct SRefusal
    {
        const char* what;
        boost::intrusive_ptr<ITexture> texture;
        pos position;
        std::uint8_t level;
        E_TEXTURE_CUBE_MAP_FACE face;
    } const refusals[] = {
        {"no texture", nullptr, {0, 0}, 0, ETCMF_POSITIVE_X},
        {"level past the chain", texture, {0, 0}, 1, ETCMF_POSITIVE_X},
        {"second face of a flat texture", texture, {0, 0}, 0, ETCMF_NEGATIVE_X},
        {"right of the texture", texture, {64, 0}, 0, ETCMF_POSITIVE_X},
        {"below the texture", texture, {0, 32}, 0, ETCMF_POSITIVE_X},
    };
    for (const SRefusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.what);
        EXPECT_FALSE(driver.captureFramebuffer(refusal.texture, refusal.position, {0, 0, 8, 8}, refusal.level,
                                               refusal.face, false));
    }
    // A refused capture must not reach the recording driver at all.
    EXPECT_TRUE(driver.captures.empty());

    // A position left of or above the texture moves the area's start.
    ASSERT_TRUE(driver.captureFramebuffer(texture, {-3, -5}, {0, 0, 900, 500}, 0, ETCMF_POSITIVE_X, false));
    driver.getScreenFramebuffer()->setViewport({100, 100, 200, 200});
    ASSERT_TRUE(driver.captureFramebuffer(texture, {1, 2}, {0, 0, 50, 300}, 0, ETCMF_POSITIVE_X, false));
    ASSERT_EQ(driver.captures.size(), 2u);
    EXPECT_EQ(driver.captures[0].Texture, texture.get());
    EXPECT_EQ(driver.captures[0].Position, pos(0, 0));
    EXPECT_EQ(driver.captures[0].Area, recti(3, 5, 800, 480));
    EXPECT_EQ(driver.captures[1].Position, pos(1, 2));
    // Clamped to the viewport, then the start kept at or before the end.
    EXPECT_EQ(driver.captures[1].Area, recti(50, 100, 50, 200));
}

TEST_F(ImmediateTest, ColourMaskGoesToTheDriverOfTheMaterial)
{
    CImmediateDriver driver;
    addBuiltIn(driver, EMT_UNLIT_NON_TEXTURED, "Unlit Non Textured", {});
    boost::intrusive_ptr<CMaterial> material =
        driver.getMaterialRendererManager()->createMaterialInstance(EMT_UNLIT_NON_TEXTURED);
    ASSERT_NE(material, nullptr);
    // Only the material is passed, so the mask can reach this driver only by way of it.
    // Alternating values reveal neighbouring channels that were swapped.
    setColorMask(*material, true, false, true, false);
    EXPECT_EQ(driver.colorMask, (std::vector<bool>{true, false, true, false}));
}

} // namespace
} // namespace travik::video::test
