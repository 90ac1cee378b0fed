// The skin's fills, fonts and attributes, and sprite banks, through the
// rectangles the driver is asked to draw.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUISkin.h"
#include "engine/gui/CGUISpriteBank.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/attributes/CAttributes.h"

namespace travik::gui::test
{
namespace
{

// Holds each pane, menu, tab and sprite up against the rectangles a recording driver was asked to
// draw. An expected fill is a rectangle with one colour per corner, so flat fills and gradients
// are compared alike, in drawing order. The recorded draws are shared state that grows over a
// test, so they are emptied between steps, either by the comparing helper or by hand where a test
// reads them directly. The other tests cover the skin's values and font references, its attribute
// round trip, and how sprite banks choose frames and treat bad indices.
struct SFill
{
    recti rect;
    std::uint32_t upperLeft;
    std::uint32_t upperRight;
    std::uint32_t lowerLeft;
    std::uint32_t lowerRight;
};

// Gives all four corners one colour, so a match also proves that the fill has no gradient.
SFill plain(recti rect, std::uint32_t color)
{
    return {rect, color, color, color, color};
}

class GuiSkin : public GuiTest
{
protected:
    // Compares the draws since the last clear with the list, then empties them for the next step.
    // A wrong count returns from this helper only, before the clear, so the calling test goes on
    // with the old draws still recorded; the first failure is the one to read.
    void expectFills(const std::vector<SFill>& expected, const char* what)
    {
        ASSERT_EQ(driver->draws.size(), expected.size()) << what;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const SDraw& draw = driver->draws[i];
            // Steps count from 1 in the messages, so step 1 is the first fill in the expected
            // list.
            EXPECT_EQ(draw.destination, expected[i].rect) << what << " step " << i + 1;
            EXPECT_EQ(draw.upperLeft(), argb(expected[i].upperLeft)) << what << " step " << i + 1;
            EXPECT_EQ(draw.upperRight(), argb(expected[i].upperRight)) << what << " step " << i + 1;
            EXPECT_EQ(draw.lowerLeft(), argb(expected[i].lowerLeft)) << what << " step " << i + 1;
            EXPECT_EQ(draw.lowerRight(), argb(expected[i].lowerRight)) << what << " step " << i + 1;
        }
        driver->draws.clear();
    }
};

// Mixed colours: 0x65D2D2D2 toward 0x65323232 by 0.6 is 0x65727272;
// 0xF0F0F0F0 toward white by 0.1 is 0xF1F1F1F1 (each channel
// c x d + other x (1 - d) in single precision, truncated).
TEST_F(GuiSkin, ButtonPanesPerLook)
{
    // Later fills cover earlier ones, leaving borders one pixel wide. For the classic raised pane,
    // the second fill ends at 49, 29 and leaves the dark colour at x = 49 and y = 29; the third
    // starts at 11, 11 and leaves light at the top and left; the fourth ends at 48, 28 and leaves
    // the shadow inside the dark edge.
    const recti r(10, 10, 50, 30);
    {
        CGUISkin classic(EGST_WINDOWS_CLASSIC, driver);
        classic.draw3DButtonPaneStandard(nullptr, r);
        expectFills({plain(r, 0x65323232), plain({10, 10, 49, 29}, 0x65FFFFFF), plain({11, 11, 49, 29}, 0x65828282),
                     plain({11, 11, 48, 28}, 0x65D2D2D2)},
                    "classic");
        // Pressing swaps the light and dark fills and moves the face from 11, 11 to 12, 12, so the
        // shadow now shows at the top and left.
        classic.draw3DButtonPanePressed(nullptr, r);
        expectFills({plain(r, 0x65FFFFFF), plain({10, 10, 49, 29}, 0x65323232), plain({11, 11, 49, 29}, 0x65828282),
                     plain({12, 12, 49, 29}, 0x65D2D2D2)},
                    "classic pressed");
    }
    {
        // Only the last fill differs from classic: it runs from the face colour at the top to the
        // mixed colour at the bottom, where each colour channel is 210 x 0.4 + 50 x 0.6 = 114, or
        // 0x72.
        CGUISkin metallic(EGST_WINDOWS_METALLIC, driver);
        metallic.draw3DButtonPaneStandard(nullptr, r);
        expectFills({plain(r, 0x65323232), plain({10, 10, 49, 29}, 0x65FFFFFF), plain({11, 11, 49, 29}, 0x65828282),
                     {{11, 11, 48, 28}, 0x65D2D2D2, 0x65D2D2D2, 0x65727272, 0x65727272}},
                    "metallic");
    }
    {
        CGUISkin unknown(EGST_UNKNOWN, driver);
        unknown.draw3DButtonPaneStandard(nullptr, r);
        expectFills({plain(r, 0x60767982), plain({10, 10, 49, 29}, 0x40C7CCDC), plain({11, 11, 49, 29}, 0x50E4E8F1),
                     plain({11, 11, 48, 28}, 0xC0CBD2D9)},
                    "unknown: burning colours, classic shapes, no gradient");
    }
    {
        // The pane is first widened by one pixel on each side, so 10, 10, 50, 30 becomes 9, 9, 51,
        // 31. In the last fill each channel is 240 x 0.9 + 255 x 0.1 = 241.5, truncated to 241, or
        // 0xF1.
        CGUISkin burning(EGST_BURNING_SKIN, driver);
        burning.draw3DButtonPaneStandard(nullptr, r);
        expectFills({plain({9, 9, 51, 31}, 0x40C7CCDC), plain({9, 9, 50, 30}, 0x50E4E8F1),
                     plain({10, 10, 50, 30}, 0x802E313A), plain({10, 10, 49, 29}, 0x60767982),
                     plain({11, 11, 49, 29}, 0xF1F1F1F1)},
                    "burning: a sunken pane one pixel wider");
    }
}

TEST_F(GuiSkin, SunkenPanesAndWindows)
{
    CGUISkin classic(EGST_WINDOWS_CLASSIC, driver);
    const recti r(0, 0, 20, 10);
    // A flat pane is four strips one pixel wide, shadow at the top and left and light at the right
    // and bottom. The background colour passed in appears in none of them.
    classic.draw3DSunkenPane(nullptr, argb(0xFF112233), true, false, r);
    expectFills({plain({0, 0, 20, 1}, 0x65828282), plain({0, 0, 1, 10}, 0x65828282),
                 plain({19, 0, 20, 10}, 0x65FFFFFF), plain({0, 9, 20, 10}, 0x65FFFFFF)},
                "flat without fill");
    // The nested fills stop at 19, 9, so the last column and row of the 20 x 10 rectangle are left
    // undrawn.
    classic.draw3DSunkenPane(nullptr, argb(0xFF112233), false, false, r);
    expectFills({plain({0, 0, 19, 9}, 0x65828282), plain({1, 1, 19, 9}, 0x65D2D2D2), plain({1, 1, 18, 8}, 0x65323232),
                 plain({2, 2, 18, 8}, 0xFF112233)},
                "bevel: the background is drawn whatever the fill flag says");

    // The title bar's rectangle is returned even when no title bar is requested: two pixels in
    // from the left, top and right, and 17 high.
    EXPECT_EQ(classic.draw3DWindowBackground(nullptr, false, argb(0), {0, 0, 200, 100}), (recti{2, 2, 198, 19}));
    EXPECT_EQ(driver->draws.size(), 7u) << "six frame steps and the background";
    driver->draws.clear();

    // The metallic title bar darkens toward opaque black by 0.8:
    // 0xC8FFFFFF gives 0xF4333333.
    CGUISkin metallic(EGST_WINDOWS_METALLIC, driver);
    // With the title bar requested there is one draw more, at index 7, after the six frame steps
    // and the background. Its right side has colour channels 255 x 0.2 = 51, or 0x33, and alpha
    // 200 x 0.2 + 255 x 0.8 = 244, or 0xF4.
    metallic.draw3DWindowBackground(nullptr, true, argb(0xC8FFFFFF), {0, 0, 200, 100});
    ASSERT_EQ(driver->draws.size(), 8u);
    const SDraw& background = driver->draws[6];
    EXPECT_EQ(background.lowerRight(), argb(0x65828282));
    EXPECT_EQ(background.lowerLeft(), argb(0x65D2D2D2));
    const SDraw& title = driver->draws[7];
    EXPECT_EQ(title.destination, (recti{2, 2, 198, 19}));
    EXPECT_EQ(title.upperLeft(), argb(0xC8FFFFFF));
    EXPECT_EQ(title.upperRight(), argb(0xF4333333));
    EXPECT_EQ(title.lowerRight(), argb(0xF4333333));
    driver->draws.clear();

    // Without a driver the window call hands back the rectangle it was given, not a title bar
    // inside it, and the button call simply returns.
    CGUISkin detached(EGST_WINDOWS_CLASSIC, nullptr);
    EXPECT_EQ(detached.draw3DWindowBackground(nullptr, true, argb(0), {1, 2, 3, 4}), (recti{1, 2, 3, 4}));
    detached.draw3DButtonPaneStandard(nullptr, {0, 0, 5, 5});
    EXPECT_TRUE(driver->draws.empty());
}

TEST_F(GuiSkin, MenusToolBarsAndTabs)
{
    CGUISkin classic(EGST_WINDOWS_CLASSIC, driver);
    const std::uint32_t dark = 0x65323232, shadow = 0x65828282, face = 0x65D2D2D2, light = 0x65FFFFFF;
    // Where strips meet, the later one wins: the pixel at 59, 0 is first light from the top strip,
    // then dark from the right one. The face fills what the edges leave, 1, 1 to 58, 38.
    classic.draw3DMenuPane(nullptr, {0, 0, 60, 40});
    expectFills({plain({0, 0, 60, 1}, light), plain({0, 0, 1, 40}, light), plain({59, 0, 60, 40}, dark),
                 plain({58, 1, 59, 39}, shadow), plain({0, 39, 60, 40}, dark), plain({1, 38, 59, 39}, shadow),
                 plain({1, 1, 58, 38}, face)},
                "menu pane");
    classic.draw3DToolBar(nullptr, {0, 0, 100, 20});
    expectFills({plain({0, 19, 100, 20}, shadow), plain({0, 0, 100, 19}, face)}, "tool bar");
    // The right side is stepped to look rounded: the top line stops at x = 38, the shadow column
    // starts at y = 1 and the dark column at y = 2.
    classic.draw3DTabButton(nullptr, true, {0, 0, 40, 20});
    expectFills({plain({1, 0, 38, 1}, light), plain({0, 1, 1, 20}, light), plain({1, 1, 38, 20}, face),
                 plain({38, 1, 39, 20}, shadow), plain({39, 2, 40, 20}, dark)},
                "tab above");
    // For a tab below its body the light line moves to the bottom, and the face and right columns
    // start at y = -1, one pixel above the rectangle given.
    classic.draw3DTabButton(nullptr, false, {0, 0, 40, 20}, nullptr, EGUIA_LOWERRIGHT);
    expectFills({plain({1, 19, 38, 20}, light), plain({0, 0, 1, 19}, light), plain({1, -1, 38, 19}, face),
                 plain({38, -1, 39, 19}, shadow), plain({39, -1, 40, 18}, dark)},
                "tab below");
    // No tab height is passed here, so the skin supplies one. The body starts two pixels beyond
    // the tabs, which puts its top at 30 + 2 = 32.
    classic.draw3DTabBody(nullptr, true, true, {0, 0, 100, 80});
    expectFills({plain({0, 32, 1, 80}, light), plain({99, 32, 100, 80}, shadow), plain({0, 79, 100, 80}, shadow),
                 plain({1, 32, 99, 79}, face)},
                "body below tabs of the button height");
    // With an explicit height of 10 the body ends at 80 - 10 - 2 = 68, and its light line lies
    // along the top.
    classic.draw3DTabBody(nullptr, true, false, {0, 0, 100, 80}, nullptr, 10, EGUIA_LOWERRIGHT);
    expectFills({plain({0, 0, 1, 68}, light), plain({99, 0, 100, 68}, shadow), plain({0, 0, 100, 1}, light)},
                "body above tabs 10 high, no background");

    CGUISkin metallic(EGST_WINDOWS_METALLIC, driver);
    metallic.draw3DToolBar(nullptr, {0, 0, 100, 20});
    expectFills({plain({0, 19, 100, 20}, shadow), {{0, 0, 100, 19}, face, face, shadow, shadow}}, "metallic bar");

    // Burning: a horizontal gradient with the alpha raised to at least 0xF0,
    // and menu panes as button panes three pixels higher.
    CGUISkin burning(EGST_BURNING_SKIN, driver);
    // The gradient covers the full height, including the bottom strip drawn just before it, and
    // runs from left to right. The shadow's alpha of 0x50 becomes 0xF0 while its colour channels
    // stay as they are.
    burning.draw3DToolBar(nullptr, {0, 0, 100, 20});
    expectFills({plain({0, 19, 100, 20}, 0x50E4E8F1), {{0, 0, 100, 20}, 0xF0CBD2D9, 0xF0E4E8F1, 0xF0CBD2D9, 0xF0E4E8F1}},
                "burning bar");
    // The top goes up by three and then by one more for the widening, 10 - 3 - 1 = 6, while the
    // bottom only gets the widening, 30 + 1 = 31.
    burning.draw3DMenuPane(nullptr, {10, 10, 50, 30});
    ASSERT_EQ(driver->draws.size(), 5u);
    EXPECT_EQ(driver->draws[0].destination, (recti{9, 6, 51, 31}));
    driver->draws.clear();
}

TEST_F(GuiSkin, ValuesFontsAndAttributes)
{
    IGUIFont* builtIn = environment->getBuiltInFont();
    ASSERT_NE(builtIn, nullptr);
    // The skin comes with a reference that this test owns and gives back with the drop at its end.
    IGUISkin* skin = environment->createSkin(EGST_WINDOWS_CLASSIC);
    EXPECT_EQ(skin->getFont(EGDF_BUTTON), builtIn);
    EXPECT_EQ(skin->getFont(static_cast<EGUI_DEFAULT_FONT>(7)), builtIn);
    skin->setFont(nullptr, static_cast<EGUI_DEFAULT_FONT>(5));
    EXPECT_EQ(skin->getFont(), builtIn);
    // The count is compared with itself before and after, so the check does not depend on how many
    // others hold the font.
    const std::int32_t count = builtIn->getReferenceCount();
    skin->setFont(builtIn, EGDF_DEFAULT);
    EXPECT_EQ(builtIn->getReferenceCount(), count) << "setting the font it holds keeps it held";
    // The numbers cast here and in the next line have fixed answers too: text 8 reads as "OK" and
    // colour 21 as a default colour.
    EXPECT_EQ(std::wstring(skin->getDefaultText(static_cast<EGUI_DEFAULT_TEXT>(8))), L"OK");
    EXPECT_EQ(skin->getColor(static_cast<EGUI_DEFAULT_COLOR>(21)), video::SColor());
    EXPECT_EQ(skin->getSize(EGDS_MENU_HEIGHT), 30);
    EXPECT_EQ(skin->getIcon(EGDI_WINDOW_RESIZE), 242u);
    EXPECT_EQ(skin->getIcon(EGDI_MENU_MORE), 232u);

    // One entry of each kind, colour, size, text and icon, is changed so that the copy below can
    // be told from untouched defaults.
    skin->setColor(EGDC_WINDOW, argb(0x12345678));
    skin->setSize(EGDS_BUTTON_HEIGHT, 44);
    skin->setDefaultText(EGDT_WINDOW_CLOSE, L"Shut");
    skin->setIcon(EGDI_FILE, 9);
    // A new object already has one reference; passing false makes the pointer adopt it instead of
    // adding a second that nobody would release.
    const boost::intrusive_ptr<io::CAttributes> attributes(new io::CAttributes(nullptr), false);
    skin->serializeAttributes(attributes.get(), nullptr);
    // The total includes entries that were never set, so it has to be updated whenever the skin
    // writes more or fewer attributes.
    EXPECT_EQ(attributes->getAttributeCount(), 62);

    // Reading into a skin of another type shows what travels: the untouched classic face colour
    // replaces the burning one, while the type stays.
    CGUISkin burning(EGST_BURNING_SKIN, driver);
    burning.deserializeAttributes(attributes.get(), nullptr);
    EXPECT_EQ(burning.getType(), EGST_BURNING_SKIN);
    EXPECT_EQ(burning.getColor(EGDC_WINDOW), argb(0x12345678));
    EXPECT_EQ(burning.getColor(EGDC_3D_FACE), argb(0x65D2D2D2));
    EXPECT_EQ(burning.getSize(EGDS_BUTTON_HEIGHT), 44);
    EXPECT_EQ(burning.getSize(EGDS_MENU_HEIGHT), 30);
    EXPECT_EQ(std::wstring(burning.getDefaultText(EGDT_WINDOW_CLOSE)), L"Shut");
    EXPECT_EQ(burning.getIcon(EGDI_FILE), 9u);

    // Missing names read as the list's defaults.
    const boost::intrusive_ptr<io::CAttributes> empty(new io::CAttributes(nullptr), false);
    // Reading overwrites rather than merges: the window colour and the button height of 44 set
    // before are both lost.
    burning.deserializeAttributes(empty.get(), nullptr);
    EXPECT_EQ(burning.getColor(EGDC_WINDOW), video::SColor());
    EXPECT_EQ(burning.getSize(EGDS_BUTTON_HEIGHT), 0);
    skin->drop();
}

class GuiSpriteBank : public GuiTest
{
protected:
    boost::intrusive_ptr<video::ITexture> texture(const char* name)
    {
        // A side of 64 leaves room for the source rectangles used in these tests, which reach x =
        // 35 at most.
        return driver->getTextureManager()->addTexture(core::dimension2d<int>(64, 64), name, video::EPF_R8G8B8A8,
                                                       false);
    }
};

TEST_F(GuiSpriteBank, FramesFollowTheTime)
{
    IGUISpriteBank* bank = environment->addEmptySpriteBank("frames");
    ASSERT_NE(bank, nullptr);
    bank->addTexture(texture("frames texture"));
    SGUISprite sprite;
    sprite.frameTime = 100;
    // Frame i shows rectangle i, whose left edge is at i x 10, so the source rectangle of a draw
    // tells which frame was chosen.
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        bank->getPositions().push_back({static_cast<std::int32_t>(i) * 10, 0, static_cast<std::int32_t>(i) * 10 + 5, 5});
        sprite.Frames.push_back({0, i});
    }
    bank->getSprites().push_back(sprite);
    // The frame is the elapsed time over 100: 250 gives 2, and 450 gives 4, which wraps to 0 when
    // looping and stops at the last frame, 3, when not.
    struct SCase
    {
        std::uint32_t start;
        std::uint32_t now;
        bool loop;
        std::int32_t frame;
    } cases[] = {
        {0, 250, true, 2},
        {0, 450, true, 0},
        {0, 450, false, 3},
        // Before the start: (2^32 - 1000) / 100 frames, 2 mod 4.
        {1000, 0, true, 2},
        {1000, 0, false, 3},
    };
    for (const SCase& c : cases)
    {
        driver->draws.clear();
        bank->draw2DSprite(0, {10, 10}, nullptr, argb(0xFFFFFFFF), c.start, c.now, c.loop, false);
        ASSERT_EQ(driver->draws.size(), 1u);
        EXPECT_EQ(driver->draws[0].source.x0, c.frame * 10) << c.now << " " << c.loop;
    }

    // Centred: a 5 x 5 rectangle at (10, 10) starts at (8, 8).
    driver->draws.clear();
    bank->draw2DSprite(0, {10, 10}, nullptr, argb(0xFF00FF00), 0, 0, true, true);
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].destination, (recti{8, 8, 13, 13}));
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0xFF00FF00));
}

TEST_F(GuiSpriteBank, EmptySlotsAndBadIndicesDrawNothing)
{
    IGUISpriteBank* bank = environment->addEmptySpriteBank("slots");
    // A name already taken yields null and leaves the first bank registered under it.
    EXPECT_EQ(environment->addEmptySpriteBank("slots"), nullptr);
    EXPECT_EQ(environment->getSpriteBank("slots"), bank);
    bank->addTexture(texture("slot 0"));
    // Setting slot 3 in a bank with one texture grows it to four, with slots 1 and 2 left null.
    // Index 4, just past the end, also reads as null.
    bank->setTexture(3, texture("slot 3"));
    EXPECT_EQ(bank->getTextureCount(), 4u);
    EXPECT_EQ(bank->getTexture(1), nullptr);
    EXPECT_NE(bank->getTexture(3), nullptr);
    EXPECT_EQ(bank->getTexture(4), nullptr);
    bank->getPositions().push_back({0, 0, 4, 4});
    // Three ways to have nothing to draw: no frames at all, a frame whose texture slot is null,
    // and a frame naming rectangle 7 when only rectangle 0 exists.
    SGUISprite empty;
    SGUISprite fromEmptySlot;
    fromEmptySlot.Frames.push_back({1, 0});
    SGUISprite badRectangle;
    badRectangle.Frames.push_back({0, 7});
    bank->getSprites() = {empty, fromEmptySlot, badRectangle};
    // Indices 0 to 2 are the sprites above, 3 is the first past the end and 0xFFFFFFFF is the
    // largest possible.
    for (std::uint32_t index : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
    {
        bank->draw2DSprite(index, {0, 0}, nullptr, argb(0xFFFFFFFF));
    }
    EXPECT_TRUE(driver->draws.empty());

    // The skin draws its icons from its bank, centred, in opaque black.
    IGUISkin* skin = environment->getSkin();
    skin->setSpriteBank(bank);
    // The bank must reach past 242, the number of the resize icon; the added sprites have no
    // frames. Rectangle 0 is 4 x 4, so centred on 10, 10 it runs from 8 to 12.
    bank->getSprites().resize(300);
    bank->getSprites()[242].Frames.push_back({3, 0});
    skin->drawIcon(nullptr, EGDI_WINDOW_RESIZE, {10, 10});
    ASSERT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(driver->draws[0].destination, (recti{8, 8, 12, 12}));
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0xFF000000));
}

} // namespace
} // namespace travik::gui::test
