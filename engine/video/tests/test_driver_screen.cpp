/*
 * Checks what the video layer keeps about frames and the screen: frame statistics, the video mode
 * list, viewports and the render target stack, and screen orientation. The orientation tests start
 * from an 800x480 device and check that positions, rectangles, the placed area, its margins and
 * the projection matrix turn consistently. Sizes, areas and margins are given as seen on the
 * turned screen, so a quarter turn swaps width and height. CCountingDriver records the viewports
 * handed to setViewportImpl, which tells a viewport that was applied from one that was merely
 * stored.
 */
#include "engine/video/CFPSCounter.h"
#include "engine/video/CVideoModeList.h"
#include "engine/testing/RecordingDriver.h"

#include <gtest/gtest.h>

namespace travik::video::test
{
namespace
{

using Rect = core::rect<std::int32_t>;
using Size = core::dimension2d<std::int32_t>;

// Compares edge by edge so that a failure names the one that differs. Failures are reported at the
// lines of this helper, so loops that call it need a SCOPED_TRACE to tell the cases apart.
void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_EQ(actual.x0, expected.x0);
    EXPECT_EQ(actual.y0, expected.y0);
    EXPECT_EQ(actual.x1, expected.x1);
    EXPECT_EQ(actual.y1, expected.y1);
}

// registerFrame takes the time in milliseconds, then primitives, draw calls, 2D draw calls and
// texture bindings. The rate and the average are renewed once a window has lasted 1500 ms, while
// the per-frame counts follow at once.
TEST(FPSCounter, WindowsOfAtLeastFifteenHundredMilliseconds)
{
    CFPSCounter counter;
    for (std::uint32_t frame = 1; frame <= 90; ++frame)
    {
        counter.registerFrame(frame * 10, 100, 3, 2, 1);
    }
    // The last frame was at 900 ms, so the first window is still open: the rate is its starting
    // value of 60, not the 100 that 90 frames in 900 ms would give.
    EXPECT_EQ(counter.getFPS(), 60);
    EXPECT_EQ(counter.getPrimitiveAverage(), 0);
    EXPECT_EQ(counter.getPrimitive(), 100u);
    EXPECT_EQ(counter.getDrawCalls(), 3u);
    EXPECT_EQ(counter.getDrawCalls2D(), 2u);
    EXPECT_EQ(counter.getTextureBindings(), 1u);

    // 91 frames in 1600 ms: 56.875 per second, rounded up; 9100 primitives.
    counter.registerFrame(1600, 100, 0, 0, 0);
    EXPECT_EQ(counter.getFPS(), 57);
    // 9100 primitives in 1600 ms are 5687.5 per second, rounded up.
    EXPECT_EQ(counter.getPrimitiveAverage(), 5688);
    EXPECT_EQ(counter.getPrimitiveTotal(), 9100u);

    // The next window starts at 1600.
    counter.registerFrame(3099, 10, 0, 0, 0);
    // 3099 - 1600 is 1499 ms, one short of a full window, so the old rate stays.
    EXPECT_EQ(counter.getFPS(), 57);
    counter.registerFrame(3100, 10, 0, 0, 0);
    // Two frames in 1500 ms are 1.33 per second, rounded up to 2. Likewise 20 primitives give
    // 13.33, rounded up to 14. The total runs on across windows: 9100 + 20.
    EXPECT_EQ(counter.getFPS(), 2);
    EXPECT_EQ(counter.getPrimitiveAverage(), 14);
    EXPECT_EQ(counter.getPrimitiveTotal(), 9120u);
}

// Modes are ordered by resolution, then by depth. The second 800x480 mode with 32 bits is dropped,
// so four additions leave three modes.
TEST(VideoModeList, SortedWithoutDuplicates)
{
    // The false makes the pointer take over the reference the new object starts with instead of
    // adding one, which would leak the list.
    boost::intrusive_ptr<CVideoModeList> list(new CVideoModeList, false);
    list->addMode({800, 480}, 32);
    list->addMode({640, 480}, 16);
    list->addMode({800, 480}, 16);
    list->addMode({800, 480}, 32);
    ASSERT_EQ(list->getVideoModeCount(), 3);
    const struct
    {
        Size size;
        std::int32_t depth;
    } expected[] = {{{640, 480}, 16}, {{800, 480}, 16}, {{800, 480}, 32}};
    for (std::int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(list->getVideoModeResolution(i), expected[i].size);
        EXPECT_EQ(list->getVideoModeDepth(i), expected[i].depth);
    }
    // An index outside the list, on either side, gives a zero size or depth.
    EXPECT_EQ(list->getVideoModeResolution(3), Size(0, 0));
    EXPECT_EQ(list->getVideoModeResolution(-1), Size(0, 0));
    EXPECT_EQ(list->getVideoModeDepth(3), 0);
    // Depth comes first here, the reverse of addMode.
    list->setDesktop(24, {1024, 600});
    EXPECT_EQ(list->getDesktopResolution(), Size(1024, 600));
    EXPECT_EQ(list->getDesktopDepth(), 24);
}

TEST(RenderTarget, ViewportClampedAndAppliedOnlyWhenCurrent)
{
    CCountingDriver driver;
    IRenderTarget* screen = driver.getScreenFramebuffer();
    // The x values are cut to 0 and 800. y1 lies above y0, so y0 is pulled up from 5 to 3 and the
    // result has no height instead of a negative one.
    screen->setViewport({-10, 5, 2000, 3});
    expectRect(screen->getViewport(), {0, 3, 800, 3});
    ASSERT_EQ(driver.viewports.size(), 1u);
    expectRect(driver.viewports[0], {0, 3, 800, 3});

    boost::intrusive_ptr<CCountingTarget> target(new CCountingTarget(&driver, {64, 64}));
    driver.pushRenderTarget(target);
    // The screen is no longer the current target, so its viewport is stored but not sent, and the
    // count stays at 1.
    screen->setViewport({1, 2, 3, 4});
    expectRect(screen->getViewport(), {1, 2, 3, 4});
    EXPECT_EQ(driver.viewports.size(), 1u);
    target->setViewport({0, 0, 100, 32});
    ASSERT_EQ(driver.viewports.size(), 2u);
    // 100 is cut to the target's own width of 64, not to that of the screen.
    expectRect(driver.viewports[1], {0, 0, 64, 32});
}

TEST(RenderTargetStack, PushAndPopKeepTheScreen)
{
    CCountingDriver driver;
    IRenderTarget* screen = driver.getScreenFramebuffer();
    ASSERT_EQ(driver.getRenderTargetCount(), 1u);
    // Popping with nothing but the screen left returns it and keeps it in place, so a current
    // target remains.
    EXPECT_EQ(driver.popRenderTarget(), screen);
    EXPECT_EQ(driver.getRenderTargetCount(), 1u);

    boost::intrusive_ptr<CCountingTarget> first(new CCountingTarget(&driver, {64, 64}));
    boost::intrusive_ptr<CCountingTarget> second(new CCountingTarget(&driver, {32, 32}));
    driver.pushRenderTarget(first);
    driver.pushRenderTarget(second);
    EXPECT_EQ(first->binds, 1);
    EXPECT_EQ(driver.getCurrentRenderTarget(), second.get());
    // One reference is the local pointer, the other the stack's.
    EXPECT_EQ(second->getReferenceCount(), 2);

    EXPECT_EQ(driver.popRenderTarget(), second);
    EXPECT_EQ(second->unbinds, 1);
    // The target uncovered by the pop is bound again, on top of the bind from its own push.
    EXPECT_EQ(first->binds, 2);
    EXPECT_EQ(second->getReferenceCount(), 1);
    EXPECT_EQ(driver.popRenderTarget(), first);
    EXPECT_EQ(driver.getCurrentRenderTarget(), screen);
    // With the screen current again, the scissor follows its viewport once more.
    EXPECT_EQ(driver.getScissor().x1, 800);
}

// Screen positions of (10, 20) on a full 800 x 480 device screen, worked out
// by turning the image by hand.
TEST(Orientation, PositionsAndRectangles)
{
    // Positions turn as edges, with no -1 for the last pixel. Under EO_90 the device x is the
    // screen y, 20, and the device y is 480 - 10 = 470; under EO_270 the x is 800 - 20 = 780 and
    // the y is 10.
    const struct
    {
        E_ORIENTATION orientation;
        Size screen;
        std::int32_t deviceX, deviceY;
        // A turn can change which corner is the smaller one. Under EO_90, (10, 20) goes to (20,
        // 470) and (110, 70) to (70, 370), so the y values are put back in order: {20, 370, 70,
        // 470}.
        Rect device;
    } cases[] = {
        {EO_0, {800, 480}, 10, 20, {10, 20, 110, 70}},
        {EO_90, {480, 800}, 20, 470, {20, 370, 70, 470}},
        {EO_180, {800, 480}, 790, 460, {690, 410, 790, 460}},
        {EO_270, {480, 800}, 780, 10, {730, 10, 780, 110}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        CCountingDriver driver;
        driver.setOrientation(c.orientation);
        EXPECT_EQ(driver.getScreenFramebuffer()->getSize(), c.screen);

        std::int32_t x = 10, y = 20;
        driver.screen2DevicePos(x, y);
        EXPECT_EQ(x, c.deviceX);
        EXPECT_EQ(y, c.deviceY);
        driver.device2ScreenPos(x, y);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(y, 20);

        float fx = 10.0f, fy = 20.0f;
        // The float overload has to agree with the integer one.
        driver.screen2DevicePos(fx, fy);
        EXPECT_FLOAT_EQ(fx, static_cast<float>(c.deviceX));
        EXPECT_FLOAT_EQ(fy, static_cast<float>(c.deviceY));

        Rect area(10, 20, 110, 70);
        driver.screen2Device(area);
        expectRect(area, c.device);
        // Both calls change the rectangle in place, so this one starts from the turned values and
        // must undo them exactly.
        driver.device2Screen(area);
        expectRect(area, {10, 20, 110, 70});
    }
}

TEST(Orientation, PlacedAreaSurvivesEveryTurnAndBack)
{
    for (const E_ORIENTATION turn : {EO_90, EO_180, EO_270})
    {
        SCOPED_TRACE(turn);
        CCountingDriver driver;
        // The framebuffer object is kept through the turns, so the pointer can be read again after
        // them.
        IVideoDriver::IFramebuffer* screen = driver.getScreenFramebuffer();
        driver.setFramebufferScreen({100, 50, 700, 450});
        EXPECT_EQ(screen->getSize(), Size(600, 400));
        expectRect(screen->getViewport(), {0, 0, 600, 400});
        // A margin is the screen size less the area size, both sides together: 800 - 600 = 200 and
        // 480 - 400 = 80.
        EXPECT_EQ(screen->MarginX, 200);
        EXPECT_EQ(screen->MarginY, 80);
        // Smaller than the area, so that the way back must restore this rectangle and not just
        // reset it to the full size.
        screen->setViewport({10, 10, 300, 200});

        driver.setOrientation(turn);
        driver.setOrientation(EO_0);
        EXPECT_EQ(screen->getSize(), Size(600, 400));
        EXPECT_EQ(screen->AreaX, 100);
        EXPECT_EQ(screen->AreaY, 50);
        EXPECT_EQ(screen->MarginX, 200);
        EXPECT_EQ(screen->MarginY, 80);
        expectRect(screen->getViewport(), {10, 10, 300, 200});
    }
}

TEST(Orientation, QuarterTurnMovesTheArea)
{
    CCountingDriver driver;
    IVideoDriver::IFramebuffer* screen = driver.getScreenFramebuffer();
    driver.setFramebufferScreen({100, 50, 700, 450});
    driver.setOrientation(EO_90);
    // Setting the same orientation again must change nothing; a turn applied relative to the
    // current one would move the area twice.
    driver.setOrientation(EO_90);
    // The device area (100, 50)-(700, 450) seen upright on a 480 x 800
    // screen lies at (30, 100)-(430, 700).
    EXPECT_EQ(driver.getOrientation(), EO_90);
    EXPECT_EQ(screen->getSize(), Size(400, 600));
    // The device's bottom edge gives 480 - 450 = 30, and its left edge gives the 100 below. The
    // margins swap with the axes: 480 - 400 = 80 and 800 - 600 = 200.
    EXPECT_EQ(screen->AreaX, 30);
    EXPECT_EQ(screen->AreaY, 100);
    EXPECT_EQ(screen->MarginX, 80);
    EXPECT_EQ(screen->MarginY, 200);
    expectRect(screen->getViewport(), {0, 0, 400, 600});
    // setViewportImpl receives the rectangle in screen coordinates, unturned and without the
    // area's offset.
    expectRect(driver.viewports.back(), {0, 0, 400, 600});
}

TEST(Orientation, FramebufferScreenClampsAndAsksForAClear)
{
    CCountingDriver driver;
    IVideoDriver::IFramebuffer* screen = driver.getScreenFramebuffer();
    EXPECT_EQ(driver.getStateFlags() & EVDSF_PENDING_SCREEN_CLEAR, 0u);
    // Each edge lies 10 outside the 800x480 device and is cut back to it, so no margin is left.
    driver.setFramebufferScreen({-10, -10, 810, 490});
    EXPECT_EQ(screen->getSize(), Size(800, 480));
    EXPECT_EQ(screen->AreaX, 0);
    EXPECT_EQ(screen->AreaY, 0);
    EXPECT_EQ(screen->MarginX, 0);
    EXPECT_EQ(screen->MarginY, 0);
    EXPECT_NE(driver.getStateFlags() & EVDSF_PENDING_SCREEN_CLEAR, 0u);

    // An inverted rectangle leaves an empty area, never a negative one.
    driver.setFramebufferScreen({500, 300, 400, -20});
    EXPECT_EQ(screen->getSize(), Size(0, 0));
    EXPECT_EQ(screen->MarginX, 800);
    EXPECT_EQ(screen->MarginY, 480);
}

TEST(Orientation, ResizeUnderAQuarterTurn)
{
    CCountingDriver driver;
    driver.setOrientation(EO_90);
    // The new size is that of the device, so under a quarter turn the screen is 1024x600. The
    // viewport covered the full screen before and still does.
    driver.onResize({600, 1024});
    EXPECT_EQ(driver.getScreenFramebuffer()->getSize(), Size(1024, 600));
    expectRect(driver.getScreenFramebuffer()->getViewport(), {0, 0, 1024, 600});

    CCountingDriver placed;
    placed.setFramebufferScreen({100, 50, 700, 450});
    placed.getScreenFramebuffer()->setViewport({0, 0, 300, 300});
    // The area keeps its corner at (100, 50) while its far edges are cut from 700 to 640 and from
    // 450 to 400, giving 540x350. The 300x300 viewport still fits and is left alone.
    placed.onResize({640, 400});
    IVideoDriver::IFramebuffer* screen = placed.getScreenFramebuffer();
    EXPECT_EQ(screen->getSize(), Size(540, 350));
    EXPECT_EQ(screen->MarginX, 100);
    EXPECT_EQ(screen->MarginY, 50);
    expectRect(screen->getViewport(), {0, 0, 300, 300});
}

TEST(Orientation, ProjectionFixUp)
{
    const struct
    {
        E_ORIENTATION orientation;
        // Expected values of each group of four elements, which all start as 1, 2, 3, 4. Under
        // EO_90 the first becomes minus the old second and the second the old first, so -2, 1; the
        // last two never change.
        float row[4];
    } cases[] = {
        {EO_0, {1, 2, 3, 4}},
        {EO_90, {-2, 1, 3, 4}},
        {EO_180, {-1, -2, 3, 4}},
        {EO_270, {2, -1, 3, 4}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        CCountingDriver driver;
        driver.setOrientation(c.orientation);
        core::CMatrix4<float> matrix;
        for (int i = 0; i < 16; ++i)
        {
            matrix[i] = static_cast<float>(i % 4 + 1);
        }
        // The elements were written one by one, so the flag is cleared by hand to keep the matrix
        // from being taken for an identity.
        matrix.setIdentityFlag(false);
        // Copied before the fix-up, which changes its argument in place.
        core::CMatrix4<float> untouched = matrix;
        driver.fixUpProjectionMatrixOrientation(matrix);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_FLOAT_EQ(matrix[i], c.row[i % 4]);
        }

        boost::intrusive_ptr<CCountingTarget> target(new CCountingTarget(&driver, {64, 64}));
        // With another target than the screen current, the projection must be left unturned.
        driver.pushRenderTarget(target);
        driver.fixUpProjectionMatrixOrientation(untouched);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_FLOAT_EQ(untouched[i], static_cast<float>(i % 4 + 1));
        }
    }
}

TEST(Orientation, Names)
{
    // The null pointer just selects the overload by its type. The table holds four names and ends
    // with a null entry.
    const char* const* names = getStringsInternal(static_cast<E_ORIENTATION*>(nullptr));
    EXPECT_STREQ(names[0], "0");
    EXPECT_STREQ(names[3], "270");
    EXPECT_EQ(names[4], nullptr);
}

} // namespace
} // namespace travik::video::test
