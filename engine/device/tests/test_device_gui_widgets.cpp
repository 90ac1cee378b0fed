// The GUI's widgets drawn by the GL driver on Mesa: each state's rectangles,
// worked out from the skin's fill rules, read back pixel by pixel. The skin
// colours are made opaque so that every expected pixel is the colour itself.
#include "engine/core/SEvent.h"
#include "engine/core/Timer.h"
#include "engine/device/IDevice.h"
#include "engine/device/tests/gui_device_test.h"
#include "engine/gui/CGUITTFont.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIInOutFader.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TempFolder.h"
#include "engine/testing/TestPaths.h"
#include "engine/testing/gl/OffscreenGL.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/ITexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace travik;

constexpr std::uint32_t Black = 0x000000FF;

// 0xRRGGBBAA, as the frame is read back.
video::SColor rgba(std::uint32_t value)
{
    return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

struct SPixel
{
    int x;
    int y;
    std::uint32_t rgba;
    const char* what;
};

class DeviceGuiWidgets : public test::GuiDeviceTest
{
protected:
    static constexpr int Width = 128;
    static constexpr int Height = 64;

    DeviceGuiWidgets() : GuiDeviceTest(Width, Height) {}

    // Draws the GUI on black, keeps the frame, and checks the pixels.
    void drawAndCheck(const std::string& name, const std::vector<SPixel>& expected)
    {
        drawFrame(name);
        for (const SPixel& p : expected)
        {
            EXPECT_EQ(m_gl->pixel(p.x, p.y), p.rgba)
                << name << ": " << p.what << " at " << p.x << ", " << p.y;
        }
    }

    // An opaque texture of one colour from a PNG that ImageMagick writes.
    boost::intrusive_ptr<video::ITexture> solidTexture(const char* file, int width, int height,
                                                       const char* colour)
    {
        const std::string make = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                 " xc:'" + colour + "' PNG32:" + file;
        EXPECT_EQ(std::system(make.c_str()), 0) << make;
        return m_device->getVideoDriver()->getTexture(file, file);
    }

    // Opaque, distinct colours for the skin's bevels and faces.
    void opaqueSkin()
    {
        gui::IGUISkin* skin = environment->getSkin();
        skin->setColor(gui::EGDC_3D_HIGH_LIGHT, rgba(Highlight));
        skin->setColor(gui::EGDC_3D_SHADOW, rgba(Shadow));
        skin->setColor(gui::EGDC_3D_LIGHT, rgba(Light));
        skin->setColor(gui::EGDC_3D_DARK_SHADOW, rgba(Dark));
        skin->setColor(gui::EGDC_3D_FACE, rgba(Face));
        skin->setColor(gui::EGDC_ACTIVE_CAPTION, rgba(Caption));
        skin->setColor(gui::EGDC_BUTTON_TEXT, rgba(Text));
    }

    // The pixels that show each fill of the skin's two-pixel sunken bevel
    // of square (L, T, R, B): highlight on the right and bottom edges,
    // shadow on the left and top, then light and dark shadow inside them,
    // and the background in the corner next to the inner upper left.
    static std::vector<SPixel> sunkenPane(const core::rect<std::int32_t>& square, std::uint32_t background)
    {
        const int l = square.x0, t = square.y0, r = square.x1, b = square.y1, mid = (t + b) / 2;
        return {{r - 1, mid, Highlight, "bevel right edge"}, {l + 4, b - 1, Highlight, "bevel bottom edge"},
                {l, mid, Shadow, "bevel left edge"},         {l + 4, t, Shadow, "bevel top edge"},
                {r - 2, mid, Light, "inner right edge"},     {l + 4, b - 2, Light, "inner bottom edge"},
                {l + 1, mid, Dark, "inner left edge"},       {l + 4, t + 1, Dark, "inner top edge"},
                {l + 2, t + 2, background, "background"},    {r - 3, b - 3, background, "background"}};
    }

    static constexpr std::uint32_t Highlight = 0xF0F0F0FF, Shadow = 0x808080FF, Light = 0xC0C0C0FF,
                                   Dark = 0x202020FF, Face = 0x4080C0FF, Caption = 0x60C060FF,
                                   Text = 0xFFFF00FF;
};

// An empty image is a 3DDarkShadow rectangle; a texture is drawn at its own
// size from the upper-left corner, cut by the element, or stretched over it.
TEST_F(DeviceGuiWidgets, ImageStates)
{
    test::CLogCatcher logs;
    gui::IGUISkin* skin = environment->getSkin();
    skin->setColor(gui::EGDC_3D_DARK_SHADOW, rgba(0x204060FF));
    environment->addImage(core::rect<std::int32_t>(4, 4, 24, 20));
    const boost::intrusive_ptr<video::ITexture> red = solidTexture("red.png", 40, 8, "#FF0000");
    ASSERT_NE(red, nullptr) << logs.joined();
    // 40 x 8 at (30, 4) inside a 20 x 20 element: cut at x = 50, nothing below y = 12.
    gui::IGUIImage* cut = environment->addImage(red, {30, 4}, false);
    cut->setRelativePosition({30, 4, 50, 24});
    gui::IGUIImage* stretched = environment->addImage(core::rect<std::int32_t>(60, 4, 100, 44));
    stretched->setImage(solidTexture("green.png", 2, 2, "#00FF00"));
    stretched->setScaleImage(true);
    drawAndCheck("image", {
                              {4, 4, 0x204060FF, "empty image, upper left"},
                              {23, 19, 0x204060FF, "empty image, lower right"},
                              {24, 10, Black, "right of the empty image"},
                              {4, 20, Black, "below the empty image"},
                              {30, 4, 0xFF0000FF, "texture, upper left"},
                              {49, 11, 0xFF0000FF, "texture, last pixel inside the element"},
                              {50, 6, Black, "texture cut at the element's right"},
                              {35, 12, Black, "element below the texture, undrawn"},
                              {60, 4, 0x00FF00FF, "stretched, upper left"},
                              {99, 43, 0x00FF00FF, "stretched, lower right"},
                              {100, 20, Black, "right of the stretched image"},
                          });
}

// Unchecked, checked while held down by a key, and disabled with the check:
// the 18-pixel square vertically centred at the left of each box, the check
// icon (opaque black) only in the checked ones, and the caption in
// ButtonText 5 pixels right of the square, also when disabled.
TEST_F(DeviceGuiWidgets, CheckBoxStates)
{
    opaqueSkin();
    environment->addCheckBox(false, {4, 0, 124, 20}, nullptr, 1, L"On");
    gui::IGUICheckBox* held = environment->addCheckBox(true, {4, 22, 124, 42}, nullptr, 2, L"On");
    gui::IGUICheckBox* disabled = environment->addCheckBox(true, {4, 44, 124, 64}, nullptr, 3, L"On");
    disabled->setEnabled(false);
    SEvent space{};
    space.EventType = EET_KEY_INPUT_EVENT;
    space.KeyInput.Key = gui::KEY_SPACE;
    space.KeyInput.PressedDown = true;
    ASSERT_TRUE(held->OnEvent(space));

    std::vector<SPixel> expected;
    const struct
    {
        core::rect<std::int32_t> square;
        std::uint32_t background;
    } boxes[] = {{{4, 1, 22, 19}, Caption}, {{4, 23, 22, 41}, Face}, {{4, 45, 22, 63}, Face}};
    for (const auto& box : boxes)
    {
        const std::vector<SPixel> pane = sunkenPane(box.square, box.background);
        expected.insert(expected.end(), pane.begin(), pane.end());
        expected.push_back(
            {box.square.x1, (box.square.y0 + box.square.y1) / 2, Black, "gap before the caption"});
    }
    drawAndCheck("check_box", expected);
    const int rows[] = {0, 22, 44};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const core::rect<std::int32_t>& square = boxes[i].square;
        const int icon = countColour({square.x0 + 2, square.y0 + 2, square.x1 - 2, square.y1 - 2}, Black);
        EXPECT_EQ(icon > 0, i > 0) << "check icon pixels: " << icon;
        EXPECT_GT(countColour({27, rows[i], 124, rows[i] + 20}, Text), 0) << "caption";
        EXPECT_EQ(countColour({22, rows[i], 27, rows[i] + 20}, Text), 0) << "caption starts at 27";
    }
}

// A classic skin (no gradients) so the face is one colour. Raised: dark
// shadow on the right and bottom edges, highlight on the left and top,
// shadow inside the dark edges, the face within. Pressed: the reverse
// outer edges, shadow inside the top and left, the face from (L + 2, T + 2).
// An 8 x 6 picture is centred, one pixel lower right while pressed.
TEST_F(DeviceGuiWidgets, ButtonStates)
{
    gui::IGUISkin* classic = environment->createSkin(gui::EGST_WINDOWS_CLASSIC);
    environment->setSkin(classic);
    classic->drop();
    opaqueSkin();
    const boost::intrusive_ptr<video::ITexture> red = solidTexture("red.png", 8, 6, "#FF0000");
    ASSERT_NE(red, nullptr);
    environment->addButton({4, 4, 44, 28})->setImage(red);
    gui::IGUIButton* down = environment->addButton({64, 4, 104, 28});
    down->setImage(red);
    down->setPressed(true);
    // Up: L 4, T 4, R 44, B 28; centre (24, 16), picture (20, 13) to (28, 19).
    // Pressed: L 64, R 104; centre (84, 16), picture (81, 14) to (89, 20).
    drawAndCheck("button", {
                               {43, 16, Dark, "up: right edge"},
                               {10, 27, Dark, "up: bottom edge"},
                               {4, 16, Highlight, "up: left edge"},
                               {10, 4, Highlight, "up: top edge"},
                               {42, 16, Shadow, "up: inner right"},
                               {10, 26, Shadow, "up: inner bottom"},
                               {5, 5, Face, "up: face from (L + 1, T + 1)"},
                               {41, 25, Face, "up: face to (R - 2, B - 2)"},
                               {20, 13, 0xFF0000FF, "up: picture's first pixel"},
                               {27, 18, 0xFF0000FF, "up: picture's last pixel"},
                               {19, 13, Face, "up: left of the picture"},
                               {28, 18, Face, "up: right of the picture"},
                               {103, 16, Highlight, "pressed: right edge"},
                               {70, 27, Highlight, "pressed: bottom edge"},
                               {64, 16, Dark, "pressed: left edge"},
                               {70, 4, Dark, "pressed: top edge"},
                               {65, 16, Shadow, "pressed: inner left"},
                               {70, 5, Shadow, "pressed: inner top"},
                               {66, 6, Face, "pressed: face from (L + 2, T + 2)"},
                               {102, 26, Face, "pressed: face to (R - 1, B - 1)"},
                               {81, 14, 0xFF0000FF, "pressed: picture's first pixel"},
                               {88, 19, 0xFF0000FF, "pressed: picture's last pixel"},
                               {80, 14, Face, "pressed: left of the picture"},
                               {81, 13, Face, "pressed: above the picture"},
                               {50, 16, Black, "between the buttons"},
                           });
}

// Two horizontal bars 120 long and 20 thick on a classic skin. At position
// 50 of 100 the thumb offset is 10 + 50 x 0.6 = 40, so the thumb spans
// x = 4 + 40 + 20 - 10 = 54 to 74, raised like a button; the step buttons
// are raised 20-pixel squares at both ends; the track shows between them.
// With maximum 0 there is no thumb.
TEST_F(DeviceGuiWidgets, ScrollBarStates)
{
    gui::IGUISkin* classic = environment->createSkin(gui::EGST_WINDOWS_CLASSIC);
    environment->setSkin(classic);
    classic->drop();
    opaqueSkin();
    constexpr std::uint32_t Track = 0x903060FF;
    environment->getSkin()->setColor(gui::EGDC_SCROLLBAR, rgba(Track));
    environment->addScrollBar(true, {4, 10, 124, 30})->setPos(50);
    environment->addScrollBar(true, {4, 40, 124, 60})->setMax(0);
    drawAndCheck("scroll_bar", {
                                   {4, 20, Highlight, "up button: left edge"},
                                   {23, 20, Dark, "up button: right edge"},
                                   {24, 20, Track, "track after the up button"},
                                   {53, 20, Track, "track before the thumb"},
                                   {54, 20, Highlight, "thumb: left edge"},
                                   {60, 10, Highlight, "thumb: top edge"},
                                   {73, 20, Dark, "thumb: right edge"},
                                   {60, 29, Dark, "thumb: bottom edge"},
                                   {60, 20, Face, "thumb: face"},
                                   {74, 20, Track, "track after the thumb"},
                                   {103, 20, Track, "track before the down button"},
                                   {104, 12, Highlight, "down button: left edge"},
                                   {123, 12, Dark, "down button: right edge"},
                                   {24, 50, Track, "no thumb: track start"},
                                   {64, 50, Track, "no thumb: track middle"},
                                   {103, 50, Track, "no thumb: track end"},
                                   {64, 35, Black, "between the bars"},
                               });
}

// A wrapped label (4, 4, 64, 60) with background and flat border, in the
// built-in font (5 x 12 cells): 54 pixels for a line, so "Lap 3 of 3 laps"
// breaks after the second "3" (50 pixels; the last word would make 75).
// Text starts 2 pixels ("TextDistanceX") right of the border; the first
// line fills rows 4 to 15, the second, "laps", rows 16 to 27 and 20 pixels.
TEST_F(DeviceGuiWidgets, StaticTextWrapsIntoLines)
{
    opaqueSkin();
    gui::IGUIFont* font = environment->getSkin()->getFont(gui::EGDF_DEFAULT);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->getDimension(L"Lap 3 of 3").width, 50);
    ASSERT_EQ(font->getDimension(L"A").height, 12);
    gui::IGUIStaticText* label =
        environment->addStaticText(L"Lap 3 of 3 laps", {4, 4, 64, 60}, true, true, nullptr, -1, true);
    ASSERT_EQ(label->getTextHeight(), 24);
    drawAndCheck("static_text", {
                                    {30, 4, Shadow, "border: top"},
                                    {4, 30, Shadow, "border: left"},
                                    {63, 30, Highlight, "border: right"},
                                    {30, 59, Highlight, "border: bottom"},
                                    {30, 40, Face, "background"},
                                    {64, 30, Black, "outside"},
                                });
    EXPECT_GT(countColour({6, 4, 56, 16}, Text), 0) << "first line";
    EXPECT_GT(countColour({6, 16, 26, 28}, Text), 0) << "second line";
    EXPECT_EQ(countColour({26, 16, 64, 28}, Text), 0) << "the second line is four letters";
    EXPECT_EQ(countColour({4, 28, 64, 60}, Text), 0) << "two lines only";
    EXPECT_EQ(countColour({4, 4, 6, 60}, Text), 0) << "text starts after the distance";
}

// Red faders on black at a stopped timer: a fade out half way (alpha 127 of
// 255, so red 127 after blending, give or take the rasteriser's rounding),
// a finished fade out (opaque red for good), a finished fade in (gone).
TEST_F(DeviceGuiWidgets, FaderStates)
{
    os::Timer::stopTimer();
    os::Timer::setTime(5000);
    const core::rect<std::int32_t> left(0, 0, 40, 64), middle(44, 0, 84, 64), right(88, 0, 128, 64);
    gui::IGUIInOutFader* half = environment->addInOutFader(&left);
    gui::IGUIInOutFader* out = environment->addInOutFader(&middle);
    gui::IGUIInOutFader* in = environment->addInOutFader(&right);
    for (gui::IGUIInOutFader* fader : {half, out, in})
    {
        fader->setColor(video::SColor(255, 0, 0, 255));
    }
    half->fadeOut(1000);
    out->fadeOut(100);
    in->fadeIn(100);
    os::Timer::setTime(5500);
    drawAndCheck("fader", {
                              {60, 32, 0xFF0000FF, "finished fade out"},
                              {43, 32, Black, "between"},
                              {100, 32, Black, "finished fade in"},
                          });
    const std::uint32_t pixel = m_gl->pixel(20, 32);
    const int red = static_cast<int>(pixel >> 24);
    EXPECT_NEAR(red, 127, 2) << std::hex << pixel;
    EXPECT_EQ(pixel & 0x00FFFF00u, 0u) << std::hex << pixel;
    EXPECT_FALSE(half->isReady());
    EXPECT_TRUE(out->isReady());
    os::Timer::startTimer();
}

// An empty image (dark shadow) inside a modal screen: after a refused
// focus change at 6930 ms (6930 / 70 = 99, odd) a 3DHighlight frame one
// pixel wide shows around it; at 7000 ms (100, even) it is gone.
TEST_F(DeviceGuiWidgets, ModalScreenBlinks)
{
    opaqueSkin();
    os::Timer::stopTimer();
    os::Timer::setTime(6930);
    gui::IGUIElement* outside = environment->addImage(core::rect<std::int32_t>(100, 40, 120, 60));
    gui::IGUIElement* screen = environment->addModalScreen(nullptr);
    environment->addImage(core::rect<std::int32_t>(20, 10, 60, 40), screen);
    EXPECT_FALSE(environment->setFocus(outside));
    drawAndCheck("modal_blink", {
                                    {19, 20, Highlight, "frame: left"},
                                    {60, 20, Highlight, "frame: right"},
                                    {40, 9, Highlight, "frame: top"},
                                    {40, 40, Highlight, "frame: bottom"},
                                    {18, 20, Black, "outside the frame"},
                                    {40, 25, Dark, "the child over the frame's fill"},
                                });
    os::Timer::setTime(7000);
    drawAndCheck("modal_steady", {
                                     {19, 20, Black, "no frame: left"},
                                     {40, 40, Black, "no frame: bottom"},
                                     {40, 25, Dark, "the child"},
                                     {110, 50, Dark, "the element outside, under the screen"},
                                 });
    os::Timer::startTimer();
}

// Text drawn by a TrueType font into a texture that the GUI then shows: the
// white glyph "H" (DejaVu Sans, 20 pixels) lies inside the 64 x 32 texture
// shown at (0, 0), at its bearing from the pen (4, 4); nothing is drawn on
// the screen itself.
TEST_F(DeviceGuiWidgets, TrueTypeTextDrawnIntoATexture)
{
    video::IVideoDriver* driver = m_device->getVideoDriver();
    const video::STextureDesc desc{.Format = video::EPF_R8G8B8A8, .Width = 64, .Height = 32, .IsRenderTarget = true};
    const boost::intrusive_ptr<video::ITexture> canvas = driver->createTexture("canvas", desc);
    ASSERT_NE(canvas, nullptr);
    canvas->setMinFilter(video::ETFT_NEAREST);
    canvas->setMagFilter(video::ETFT_NEAREST);
    auto* font = static_cast<gui::CGUITTFont*>(
        environment->getTTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20));
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(driver->beginScene());
    font->drawInTexture(L"H", canvas, {4, 4, 60, 28}, video::SColor(255, 255, 255, 255));
    driver->endScene();
    const gui::CGUITTGlyph* h = font->getGlyph(font->getGlyphByChar(L'H'));
    ASSERT_NE(h, nullptr);
    environment->addImage(canvas, {0, 0}, false);
    drawAndCheck("text_texture", {});
    // The glyph's box: from (4 + left, 4 + 20 - top), its bitmap's size. On
    // the texture's transparent black each texel's grey is the glyph's
    // coverage there; outside the box the texture stays black.
    const core::rect<std::int32_t> box(4 + h->left, 4 + 20 - h->top, 4 + h->left + h->bitmapWidth,
                                       4 + 20 - h->top + h->bitmapRows);
    int brightest = 0;
    int litOutside = 0;
    for (int y = 0; y < Height; ++y)
    {
        for (int x = 0; x < Width; ++x)
        {
            const int red = static_cast<int>(m_gl->pixel(x, y) >> 24);
            if (box.isPointInside({x, y}) && x < box.x1 && y < box.y1)
            {
                brightest = std::max(brightest, red);
            }
            else
            {
                litOutside += red > 0 ? 1 : 0;
            }
        }
    }
    const int coverage = *std::max_element(h->coverage.begin(), h->coverage.end());
    EXPECT_NEAR(brightest, coverage, 3);
    EXPECT_EQ(litOutside, 0);
}

} // namespace
