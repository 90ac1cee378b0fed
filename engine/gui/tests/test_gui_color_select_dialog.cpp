// The colour-select dialog: the colour ring against python's colorsys, its
// layout, the scroll bars writing their rows, the ring texture made once,
// and the events it ends with.
#include "engine/gui/tests/gui_dialog_test_support.h"

#include "engine/gui/CGUIColorSelectDialog.h"
#include "engine/gui/CGUIImage.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/video/textures/CImage.h"

#include <sstream>

namespace travik::gui::test
{
namespace
{

// For each pixel of a ring of the size (argument), row by row: red, green,
// blue and alpha. The hue is the angle from straight up, turning towards
// the left; colorsys gives the colour at full saturation and half lightness.
const char* const RingReference = R"(
import colorsys, math, sys
size = int(sys.argv[1])
R = size // 2 - 4
for row in range(size):
    for col in range(size):
        X, Y = col - R - 4, row - R - 4
        t = math.hypot(X, Y) / R
        if X * X + Y * Y >= R * R or t < 0.5:
            print(128, 128, 128, 0)
            continue
        hue = ((math.atan2(-Y, -X) - math.pi / 2) % (2 * math.pi)) / (2 * math.pi)
        rgb = colorsys.hls_to_rgb(hue, 0.5, 1.0)
        alpha = 255
        if t <= 0.55:
            alpha = int((t - 0.5) * 5100)
        if t >= 0.95:
            alpha = int(255 - (t - 0.95) * 5100)
        print(*[int(255 * c) for c in rgb], alpha)
)";

class GuiColorSelectDialog : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CDialogParent(environment, environment, 1, {0, 0, 640, 480});
        parent->drop();
    }

    CGUIColorSelectDialog* open(const wchar_t* title = L"Colour")
    {
        return static_cast<CGUIColorSelectDialog*>(
            environment->addColorSelectDialog(title, false, parent, 9));
    }

    void press(std::int32_t key)
    {
        environment->postEventFromUser(keyEvent(key, true));
        environment->postEventFromUser(keyEvent(key, false));
    }

    CDialogParent* parent = nullptr;
};

// Every pixel of the 128-pixel ring within one step of the reference (it
// works in doubles, the ring in floats); the named pixels exactly.
TEST_F(GuiColorSelectDialog, RingMatchesColorsys)
{
    const boost::intrusive_ptr<video::CImage> ring = CGUIColorSelectDialog::makeColorRing(128, 1);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->format, video::EPF_A8R8G8B8);
    ASSERT_EQ(ring->getDimension(), (core::dimension2d<int>{128, 128}));
    std::istringstream reference(python(RingReference, "128"));
    int worst = 0, mismatches = 0;
    for (unsigned y = 0; y < 128; ++y)
    {
        for (unsigned x = 0; x < 128; ++x)
        {
            int expected[4] = {-1, -1, -1, -1};
            reference >> expected[0] >> expected[1] >> expected[2] >> expected[3];
            const video::SColor c = ring->getPixel(x, y);
            const int got[4] = {static_cast<int>(c.getRed()), static_cast<int>(c.getGreen()),
                                static_cast<int>(c.getBlue()), static_cast<int>(c.getAlpha())};
            for (int i = 0; i < 4; ++i)
            {
                const int difference = std::abs(got[i] - expected[i]);
                worst = std::max(worst, difference);
                if (difference > 1 && ++mismatches <= 5)
                {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << i << ": " << got[i]
                                  << " against " << expected[i];
                }
            }
        }
    }
    EXPECT_LE(worst, 1);
    ASSERT_TRUE(reference.good());

    // R = 60, the centre at (64, 64); t = 0.75 is 45 pixels out.
    const struct
    {
        unsigned x, y;
        std::uint32_t argb;
        const char* what;
    } named[] = {{64, 64, 0x00808080, "centre keeps the fill"},
                 {64, 19, 0xFFFF0000, "straight up, t = 0.75: opaque red"},
                 {0, 0, 0x00808080, "corner keeps the fill"},
                 {64, 36, 0x00808080, "t = 28 / 60, inside the ring"}};
    for (const auto& pixel : named)
    {
        EXPECT_EQ(ring->getPixel(pixel.x, pixel.y).color, argb(pixel.argb).color) << pixel.what;
    }
}

// Drawn larger and filtered down; sizes that cannot be made give nothing.
TEST_F(GuiColorSelectDialog, RingSizes)
{
    const boost::intrusive_ptr<video::CImage> small = CGUIColorSelectDialog::makeColorRing(16, 2);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getDimension(), (core::dimension2d<int>{16, 16}));
    EXPECT_EQ(small->getPixel(8, 8).getAlpha(), 0u);
    const video::SColor top = small->getPixel(8, 2);
    EXPECT_GT(top.getAlpha(), 0u);
    EXPECT_GT(top.getRed(), top.getGreen() + 40) << "the top of the ring is red";
    EXPECT_GT(top.getRed(), top.getBlue() + 40) << "the top of the ring is red";
    const std::int32_t refused[][2] = {{0, 1}, {1, 0}, {-5, 1}, {4097, 1}, {2048, 3}, {65536, 65536}};
    for (const auto& sizes : refused)
    {
        EXPECT_EQ(CGUIColorSelectDialog::makeColorRing(sizes[0], sizes[1]), nullptr)
            << sizes[0] << " " << sizes[1];
    }
}

// 350 x 300 centred; the ring at (20, 20) at its texture's size; each row's
// edit box and scroll bar where its template puts them; Cancel and then OK
// last among the children.
TEST_F(GuiColorSelectDialog, LaysOutTheRowsAndTheRing)
{
    CGUIColorSelectDialog* dialog = open();
    EXPECT_EQ(dialog->getRelativePosition(), (recti{145, 90, 495, 390}));
    EXPECT_STREQ(dialog->getTypeName(), "colorSelectDialog");
    EXPECT_EQ(dialog->getColorRing()->getRelativePosition(), (recti{20, 20, 148, 148}));
    EXPECT_TRUE(static_cast<CGUIImage*>(dialog->getColorRing())->isAlphaChannelUsed());
    EXPECT_EQ(dialog->getOkButton()->getRelativePosition(), (recti{270, 30, 340, 50}));
    const struct
    {
        std::int32_t x, y, max;
    } rows[] = {{20, 165, 255},  {20, 205, 255},  {20, 230, 255}, {20, 255, 255},
                {180, 205, 360}, {180, 230, 100}, {180, 255, 100}};
    for (std::size_t i = 0; i < CGUIColorSelectDialog::RowCount; ++i)
    {
        SCOPED_TRACE(i);
        const auto& row = rows[i];
        EXPECT_EQ(dialog->getEditBox(i)->getRelativePosition(),
                  (recti{row.x + 15, row.y, row.x + 50, row.y + 20}));
        EXPECT_STREQ(dialog->getEditBox(i)->getText(), L"0");
        EXPECT_EQ(dialog->getScrollBar(i)->getRelativePosition(),
                  (recti{row.x + 70, row.y + 4, row.x + 130, row.y + 16}));
        EXPECT_EQ(dialog->getScrollBar(i)->getMax(), row.max);
        EXPECT_EQ(dialog->getScrollBar(i)->getSmallStep(), 1);
    }
    EXPECT_EQ(dialog->getEditBox(7), nullptr);
    std::vector<std::wstring> labels;
    for (IGUIElement* child : dialog->getChildren())
    {
        EXPECT_TRUE(child->isSubElement());
        if (child->getType() == EGUIET_STATIC_TEXT)
        {
            labels.push_back(child->getText());
        }
    }
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"A:", L"R:", L"G:", L"B:", L"H:", L"\u00B0", L"S:", L"%",
                                                 L"L:", L"%"}));
    EXPECT_EQ(*std::prev(dialog->getChildren().end(), 2), dialog->getCancelButton());
    EXPECT_EQ(dialog->getChildren().back(), dialog->getOkButton());
}

// A scroll bar moved by keys writes its value plus the row's minimum into
// its own row only; a bar at its end shows the row's maximum. A change
// event from anything else is taken and changes nothing.
TEST_F(GuiColorSelectDialog, ScrollBarsWriteTheirRows)
{
    CGUIColorSelectDialog* dialog = open();
    const struct
    {
        std::size_t row;
        const wchar_t* end;
    } rows[] = {{0, L"255"}, {3, L"255"}, {4, L"360"}, {5, L"100"}, {6, L"100"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        environment->setFocus(dialog->getScrollBar(row.row));
        press(KEY_END);
        EXPECT_STREQ(dialog->getEditBox(row.row)->getText(), row.end);
        press(KEY_LEFT);
        EXPECT_EQ(std::wstring(dialog->getEditBox(row.row)->getText()),
                  std::to_wstring(std::stoi(row.end) - 1));
    }
    EXPECT_STREQ(dialog->getEditBox(1)->getText(), L"0") << "untouched row";

    dialog->getEditBox(2)->setText(L"77");
    EXPECT_TRUE(dialog->OnEvent(guiEvent(parent, EGUIE_SCROLL_BAR_CHANGED)));
    EXPECT_TRUE(dialog->OnEvent(guiEvent(dialog->getEditBox(2), EGUIE_SCROLL_BAR_CHANGED)));
    EXPECT_STREQ(dialog->getEditBox(2)->getText(), L"77")
        << "typing does not move the bar, nor the bar the text";
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_SCROLL_BAR_CHANGED), 0);
}

// The first dialog registers "#colorring" without mipmaps and leaves the
// driver's mipmap option as it was; a second dialog shows the same texture.
TEST_F(GuiColorSelectDialog, RingTextureIsMadeOnce)
{
    video::CTextureManager* textures = driver->getTextureManager();
    ASSERT_EQ(textures->findTexture("#colorring"), nullptr);
    CGUIColorSelectDialog* first = open();
    const boost::intrusive_ptr<video::ITexture> ring = textures->findTexture("#colorring");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->getSize(), (core::dimension2d<int>{128, 128}));
    EXPECT_TRUE(driver->hasOption(video::EVDO_GENERATE_MIPMAPS));
    EXPECT_EQ(ring->getMinFilter(), video::ETFT_NEAREST);
    EXPECT_EQ(ring->getMagFilter(), video::ETFT_NEAREST);
    EXPECT_EQ(static_cast<CGUIImage*>(first->getColorRing())->getImage(), ring);
    const std::size_t count = textures->getTextureCount();
    CGUIColorSelectDialog* second = open();
    EXPECT_EQ(textures->getTextureCount(), count);
    EXPECT_EQ(static_cast<CGUIImage*>(second->getColorRing())->getImage(), ring);
}

// OK confirms, close and Cancel cancel; each time the dialog tells its
// parent once and is gone. Letting go of the left button gives up the focus.
TEST_F(GuiColorSelectDialog, EndsWithOneEventAndLeaves)
{
    for (int which = 0; which < 3; ++which)
    {
        CGUIColorSelectDialog* dialog = open();
        IGUIButton* buttons[] = {dialog->getOkButton(), dialog->getCancelButton(), dialog->getCloseButton()};
        EXPECT_TRUE(dialog->OnEvent(guiEvent(buttons[which], EGUIE_BUTTON_CLICKED)));
        EXPECT_EQ(environment->getElementById(9), nullptr);
    }
    EXPECT_EQ(parent->ends, (std::vector<std::int32_t>{EGUIE_FILE_SELECTED, EGUIE_FILE_DIALOG_CANCELLED,
                                                       EGUIE_FILE_DIALOG_CANCELLED}));

    CGUIColorSelectDialog* dialog = open();
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 200, 100)));
    EXPECT_TRUE(environment->hasFocus(dialog));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 190, 110)));
    EXPECT_EQ(dialog->getRelativePosition().getUpperLeft(), (pos2{135, 100}));
    EXPECT_TRUE(dialog->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 190, 110)));
    EXPECT_FALSE(environment->hasFocus(dialog));
}

} // namespace
} // namespace travik::gui::test
