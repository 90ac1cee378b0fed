// The file-open and colour-select dialogs drawn by the GL driver on Mesa in
// a classic skin with opaque colours: the window frame, the title bar, the
// buttons, the colour ring blended over the face pixel by pixel, and the
// file list with its highlighted line.
#include "engine/core/SEvent.h"
#include "engine/device/tests/gui_device_test.h"
#include "engine/gui/CGUIColorSelectDialog.h"
#include "engine/gui/CGUIFileOpenDialog.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIListBox.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/textures/CImage.h"

#include <filesystem>
#include <string>

namespace
{

using namespace travik;

class DeviceGuiDialogs : public test::GuiDeviceTest
{
protected:
    static constexpr std::uint32_t Highlight = 0xF0F0F0FF, Shadow = 0x808080FF, Dark = 0x202020FF,
                                   Face = 0x4080C0FF, Border = 0xC04040FF, Caption = 0x60C060FF,
                                   Text = 0xFFFF00FF, Selected = 0x30A030FF;

    DeviceGuiDialogs() : GuiDeviceTest(400, 320) {}

    // A classic skin (no gradients) in opaque colours.
    void SetUp() override
    {
        GuiDeviceTest::SetUp();
        if (environment == nullptr)
        {
            return;
        }
        gui::IGUISkin* classic = environment->createSkin(gui::EGST_WINDOWS_CLASSIC);
        environment->setSkin(classic);
        classic->drop();
        const struct
        {
            gui::EGUI_DEFAULT_COLOR which;
            std::uint32_t rgba;
        } colours[] = {{gui::EGDC_3D_HIGH_LIGHT, Highlight}, {gui::EGDC_3D_SHADOW, Shadow},
                       {gui::EGDC_3D_DARK_SHADOW, Dark},     {gui::EGDC_3D_FACE, Face},
                       {gui::EGDC_ACTIVE_BORDER, Border},    {gui::EGDC_ACTIVE_CAPTION, Caption},
                       {gui::EGDC_BUTTON_TEXT, Text},        {gui::EGDC_HIGH_LIGHT, Selected}};
        for (const auto& c : colours)
        {
            environment->getSkin()->setColor(c.which, rgba(c.rgba));
        }
    }

    static video::SColor rgba(std::uint32_t value)
    {
        return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }
};

// The dialog at (25, 10), 350 x 300: highlight along its top and left,
// dark shadow along its right and bottom, the face inside; the title bar
// from (27, 12) in the active border colour with the title in the caption
// colour; OK raised at (295, 40). The ring at (45, 30): along the row and
// the column through its centre (109, 94) every pixel is the ring's own
// pixel blended over the face, straight up (t = 0.75) pure red.
TEST_F(DeviceGuiDialogs, ColourDialog)
{
    environment->addColorSelectDialog(L"Colour", false);
    drawFrame("colour_dialog");
    const struct
    {
        int x, y;
        std::uint32_t rgba;
        const char* what;
    } pixels[] = {{100, 10, Highlight, "frame: top"},
                  {25, 200, Highlight, "frame: left"},
                  {374, 200, Dark, "frame: right"},
                  {100, 309, Dark, "frame: bottom"},
                  {30, 160, Face, "face"},
                  {27, 14, Border, "title bar's left end"},
                  {295, 50, Highlight, "OK: left edge"},
                  {364, 50, Dark, "OK: right edge"},
                  {109, 49, 0xFF0000FF, "the ring straight up"},
                  {109, 94, Face, "the ring's centre shows the face"},
                  {24, 200, 0x000000FF, "left of the dialog"}};
    for (const auto& p : pixels)
    {
        EXPECT_EQ(m_gl->pixel(p.x, p.y), p.rgba) << p.what << " at " << p.x << ", " << p.y;
    }
    EXPECT_GT(countColour({27, 12, 200, 30}, Caption), 0) << "title";

    const boost::intrusive_ptr<video::CImage> ring = gui::CGUIColorSelectDialog::makeColorRing(128, 1);
    const video::SColor face = rgba(Face);
    int worst = 0;
    for (int i = 0; i < 128; ++i)
    {
        for (const auto& [x, y] : {std::pair{i, 64}, std::pair{64, i}})
        {
            const video::SColor texel = ring->getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            const double a = texel.getAlpha() / 255.0;
            const std::uint32_t drawn = m_gl->pixel(45 + x, 30 + y);
            const int expected[3] = {static_cast<int>(texel.getRed() * a + face.getRed() * (1 - a) + 0.5),
                                     static_cast<int>(texel.getGreen() * a + face.getGreen() * (1 - a) + 0.5),
                                     static_cast<int>(texel.getBlue() * a + face.getBlue() * (1 - a) + 0.5)};
            for (int c = 0; c < 3; ++c)
            {
                const int got = static_cast<int>((drawn >> (24 - 8 * c)) & 0xFF);
                worst = std::max(worst, std::abs(got - expected[c]));
            }
        }
    }
    EXPECT_LE(worst, 2) << "the ring as drawn against its picture";
}

// A modal file dialog at (25, 35) over a folder's entries: the list box's
// pane, its lines of text in the button text colour, the line
// chosen by keys in the highlight colour, and the path in its field.
TEST_F(DeviceGuiDialogs, FileDialog)
{
    for (const char* name : {"alpha.txt", "beta.txt"})
    {
        writeFile(name, "x");
    }
    std::filesystem::create_directory(path("gamma"));
    auto* dialog = static_cast<gui::CGUIFileOpenDialog*>(environment->addFileOpenDialog(L"Open"));
    gui::IGUIListBox* box = dialog->getFileListBox();
    // Besides the device's effects files made for the test.
    const int count = static_cast<int>(box->getItemCount());
    ASSERT_GE(count, 4);
    environment->setFocus(box);
    SEvent down{};
    down.EventType = EET_KEY_INPUT_EVENT;
    down.KeyInput.Key = gui::KEY_DOWN;
    down.KeyInput.PressedDown = true;
    environment->postEventFromUser(down);
    environment->postEventFromUser(down);
    ASSERT_EQ(box->getSelected(), 1);
    drawFrame("file_dialog");

    // The list box from (35, 90) to (285, 265); the path field from (35, 65).
    const core::rect<std::int32_t> list = box->getAbsolutePosition();
    ASSERT_EQ(list, (core::rect<std::int32_t>{35, 90, 285, 265}));
    EXPECT_EQ(m_gl->pixel(36, 255), Highlight) << "list: the pane's fill";
    EXPECT_EQ(m_gl->pixel(284, 150), Highlight) << "list: right edge";
    EXPECT_EQ(m_gl->pixel(286, 150), Face) << "right of the list";
    EXPECT_GT(countColour(list, Selected), 200) << "the chosen line";
    int firstSelected = -1, lastSelected = -1;
    for (int y = list.y0; y < list.y1; ++y)
    {
        if (m_gl->pixel(200, y) == Selected)
        {
            firstSelected = firstSelected < 0 ? y : firstSelected;
            lastSelected = y;
        }
    }
    ASSERT_GT(firstSelected, list.y0);
    const int lineHeight = lastSelected - firstSelected + 1;
    EXPECT_GT(countColour({list.x0, list.y0, list.x1, firstSelected}, Text), 0)
        << "'..' above the chosen line";
    const int end = lastSelected + 1 + (count - 2) * lineHeight;
    for (int line = lastSelected + 1; line < end; line += lineHeight)
    {
        EXPECT_GT(countColour({list.x0, line, list.x1, line + lineHeight}, Text), 0)
            << "a line below at " << line;
    }
    EXPECT_EQ(countColour({list.x0, end, list.x1, list.y1}, Text), 0) << "nothing after the last entry";
    EXPECT_GT(countColour({37, 67, 283, 83}, Text), 0) << "the path";
    EXPECT_EQ(m_gl->pixel(30, 200), Face) << "the dialog's face";
}

} // namespace
