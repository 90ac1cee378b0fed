// The GUI example of docs/, run as its own program on Mesa with recorded
// input: what it draws is read from its picture by ImageMagick, and each
// widget's state is checked at the places the skin's fill rules give. The
// example shows one widget of every kind the GUI makes.
#include "engine/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace travik::gui_example_test
{
namespace
{


// The example's palette, 0xRRGGBB.
constexpr std::uint32_t Black = 0x000000, Highlight = 0xF0F0F0, Shadow = 0x808080, Light = 0xC0C0C0,
                        Dark = 0x202020, Face = 0x4080C0, Caption = 0x60C060, Text = 0xFFFF00, Track = 0x903060,
                        Picture = 0xE02020, Window = 0x203040, Selected = 0x30A0A0, Model = 0xF08020,
                        Tool = 0x8040E0;
constexpr int Width = 1240;
constexpr int Height = 408;

class DeviceGuiExample : public test::TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(m_root);
    }

    // Runs the example on the events; its exit code.
    int runExample(const std::string& events, const std::string& extra = "")
    {
        std::ofstream("events.txt") << events;
        const std::filesystem::path program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "gui_widgets";
        const std::string run = "'" + program.string() + "' events.txt widgets.png " + extra;
        const int status = std::system(run.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The picture's pixels as ImageMagick reads them.
    void readPicture()
    {
        const std::string keep = std::filesystem::temp_directory_path() / "gui_widgets.png";
        std::filesystem::copy_file(m_root / "widgets.png", keep, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(std::system("convert widgets.png -depth 8 rgb:widgets.rgb"), 0);
        std::ifstream in("widgets.rgb", std::ios::binary);
        m_pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(m_pixels.size(), std::size_t(Width * Height * 3)) << "picture kept in " << keep;
    }

    std::uint32_t pixel(int x, int y) const
    {
        const std::size_t at = (std::size_t(y) * Width + std::size_t(x)) * 3;
        return std::uint32_t(std::uint8_t(m_pixels[at])) << 16 | std::uint32_t(std::uint8_t(m_pixels[at + 1])) << 8 |
               std::uint8_t(m_pixels[at + 2]);
    }

    // Pixels inside (x0, y0) to (x1, y1), the right and bottom edges
    // excluded, that are (or, with match false, are not) of the colour.
    int count(int x0, int y0, int x1, int y1, std::uint32_t colour, bool match = true) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
            {
                n += (pixel(x, y) == colour) == match ? 1 : 0;
            }
        }
        return n;
    }

    std::vector<char> m_pixels;
};

// A click on the check box, two clicks on the scroll bar's right step
// button, and the button pressed and held: the check box (8, 48, 128, 68)
// shows its check on the caption-coloured square (8, 49, 26, 67); the bar
// (8, 80, 248, 100), 20 thick, stands at 20 of 100, so its thumb spans
// x = 8 + (10 + 20 x (200 - 20) / 100) + 20 - 10 = 64 to 84; a word typed
// into the edit box (136, 44, 248, 70) after a click on it; the button
// (8, 8, 88, 38) is drawn sunken. The picture and the label keep their
// places, the label's text in DejaVu Sans, anti-aliased. Clicks on the
// list's second line, the Track tab, the message box's OK and the file-open
// dialog's second entry leave the line chosen, the tab in front, the box
// gone and the file chosen, and the engine's clock at 60 ms shows the
// viewer's second frame.
TEST_F(DeviceGuiExample, RecordedInputLeavesEachWidgetInItsState)
{
    const std::string events = "# the check box\n"
                               "move 20 58\n"
                               "down 20 58\n"
                               "up 20 58\n"
                               "# the scroll bar's right button, twice\n"
                               "down 240 90\nup 240 90\n"
                               "wait 50\n"
                               "down 240 90\nup 240 90\n"
                               "# a word in the edit box\n"
                               "down 150 57\nup 150 57\n"
                               "type GO\n"
                               "# the table: the second header, then the first row\n"
                               "down 80 196\nup 80 196\n"
                               "down 100 216\nup 100 216\n"
                               "# the list's second car, the Track tab, the message box's OK\n"
                               "down 300 124\nup 300 124\n"
                               "down 447 117\nup 447 117\n"
                               "down 375 369\nup 375 369\n"
                               "# the file-open dialog's second entry, after \"..\"\n"
                               "down 600 86\nup 600 86\n"
                               "# 60 ms in all: the viewer's second frame\n"
                               "wait 10\n"
                               "# the button, held down\n"
                               "move 40 20\n"
                               "down 40 20\n";
    ASSERT_EQ(runExample(events, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0);
    readPicture();
    const struct
    {
        int x, y;
        std::uint32_t colour;
        const char* what;
    } expected[] = {
        // The button, pressed: dark outer top and left, highlight outer
        // right and bottom, shadow inside the top and left, the face within.
        {8, 20, Dark, "button: left edge"},
        {40, 8, Dark, "button: top edge"},
        {87, 20, Highlight, "button: right edge"},
        {40, 37, Highlight, "button: bottom edge"},
        {9, 20, Shadow, "button: inner left"},
        {40, 9, Shadow, "button: inner top"},
        {10, 10, Face, "button: face"},
        {86, 36, Face, "button: face, lower right"},
        {89, 20, Black, "right of the button"},
        // The check box's square: a sunken bevel round the caption colour.
        {8, 58, Shadow, "check: left edge"},
        {25, 58, Highlight, "check: right edge"},
        {10, 51, Caption, "check: square's background"},
        {27, 58, Black, "check: gap before the caption"},
        // The picture at its own size.
        {136, 8, Picture, "picture: upper left"},
        {247, 37, Picture, "picture: lower right"},
        {200, 40, Black, "below the picture"},
        // The edit box: a sunken bevel round the window colour.
        {136, 57, Shadow, "edit box: left edge"},
        {190, 44, Shadow, "edit box: top edge"},
        {247, 57, Highlight, "edit box: right edge"},
        {190, 69, Highlight, "edit box: bottom edge"},
        {240, 57, Window, "edit box: background after the text"},
        {248, 40, Black, "right of the picture"},
        // The scroll bar at 20.
        {8, 90, Highlight, "bar: left button's left edge"},
        {27, 90, Dark, "bar: left button's right edge"},
        {28, 90, Track, "bar: track"},
        {63, 90, Track, "bar: track before the thumb"},
        {64, 90, Highlight, "bar: thumb's left edge"},
        {74, 90, Face, "bar: thumb's face"},
        {83, 90, Dark, "bar: thumb's right edge"},
        {84, 90, Track, "bar: track after the thumb"},
        {227, 90, Track, "bar: track's end"},
        {228, 82, Highlight, "bar: right button's left edge"},
        // The label: a flat sunken border round its background.
        {100, 112, Shadow, "label: top border"},
        {8, 150, Shadow, "label: left border"},
        {247, 150, Highlight, "label: right border"},
        {100, 183, Highlight, "label: bottom border"},
        {240, 178, Face, "label: background below the text"},
        // Glyphs made in the middle of the frame leave nothing behind.
        {0, 0, Black, "upper-left corner"},
    };
    for (const auto& e : expected)
    {
        EXPECT_EQ(pixel(e.x, e.y), e.colour) << std::hex << e.what << " at " << std::dec << e.x << ", " << e.y;
    }
    // The check inside the square; nothing else in the caption colour's
    // place. The button's caption in the text colour inside its face.
    EXPECT_GT(count(10, 51, 24, 65, Caption, false), 0) << "the check";
    EXPECT_GT(count(12, 12, 84, 34, Text), 0) << "the button's caption";
    // The typed word in the text colour from the frame's inner left (136 +
    // the text distance 2 + 1): two letters, 10 pixels. The button took the
    // focus, so no cursor follows.
    EXPECT_GT(count(139, 47, 149, 67, Text), 10) << "the typed word";
    EXPECT_EQ(count(149, 47, 245, 67, Text), 0) << "nothing after the word";
    // The table (8, 192, 248, 288): the click on the second header sorted
    // the rows, the click below the header selected the first row, filled
    // in the highlight; no other row is.
    EXPECT_GT(count(10, 211, 100, 224, Selected), 600) << "the selected first row";
    EXPECT_EQ(count(10, 228, 248, 287, Selected), 0) << "the rows below it";
    // The label's first line: full-coverage pixels in the text colour (each
    // texel drawn as it is), and anti-aliased edges between it and the
    // background, which the built-in bitmap font does not have.
    EXPECT_GT(count(10, 114, 246, 132, Text), 20);
    int blended = 0;
    for (int y = 114; y < 132; ++y)
    {
        for (int x = 10; x < 246; ++x)
        {
            const std::uint32_t p = pixel(x, y);
            blended += p != Text && p != Face && (p >> 16) > (Face >> 16) && ((p >> 8) & 0xFF) > ((Face >> 8) & 0xFF)
                           ? 1
                           : 0;
        }
    }
    EXPECT_GT(blended, 20) << "anti-aliased glyph edges";
    // The list's second line (265, 116, 380, 132) selected, no other; the
    // Track tab shows its picture over (4, 4, 108, 40) of the tab, whose
    // inside starts at (389, 132); the first click elsewhere closed the
    // context menu, and the OK removed the message box; the viewer (its
    // inside from (19, 323)) shows its second frame, the box from (50, 4)
    // to (94, 68).
    EXPECT_GT(count(265, 116, 380, 132, Selected), 1500) << "the chosen car";
    EXPECT_EQ(count(264, 100, 380, 176, Selected), count(265, 116, 380, 132, Selected)) << "one line chosen";
    EXPECT_EQ(count(393, 136, 497, 172, Picture), 104 * 36) << "the Track tab's picture";
    EXPECT_EQ(count(264, 184, 380, 240, Black), 116 * 56) << "the context menu, closed";
    EXPECT_EQ(count(264, 296, 504, 400, Black), 240 * 104) << "the message box, answered";
    EXPECT_EQ(count(69, 327, 113, 391, Model), 44 * 64) << "the viewer's second frame";
    EXPECT_EQ(count(0, 0, Width, Height, Model), 44 * 64) << "nothing else in the model's colour";
    // The file-open dialog's list (531, 64, 779, 237): its second line, the
    // events file of the working folder, chosen.
    EXPECT_GT(count(531, 79, 779, 95, Selected), 3000) << "the chosen file";
    EXPECT_EQ(count(531, 64, 779, 237, Selected), count(531, 79, 779, 95, Selected)) << "one file chosen";
}

// Without any input every widget rests: the button raised, the check box
// empty, the bar's thumb at 0 next to its left button.
TEST_F(DeviceGuiExample, WidgetsAtRest)
{
    ASSERT_EQ(runExample("# nothing happens\n"), 0);
    readPicture();
    EXPECT_EQ(pixel(8, 20), Highlight) << "raised button: left edge";
    EXPECT_EQ(pixel(87, 20), Dark) << "raised button: right edge";
    EXPECT_EQ(count(10, 51, 24, 65, Caption, false), 0) << "no check";
    EXPECT_EQ(pixel(28, 90), Highlight) << "thumb at 0: its left edge after the button";
    EXPECT_EQ(pixel(48, 90), Track) << "track after the thumb";
    EXPECT_EQ(count(139, 47, 245, 67, Text), 0) << "an empty edit box without the focus";
    // The table: a flat sunken pane filled in the highlight colour, its
    // header in button panes with the captions in the text colour.
    EXPECT_EQ(pixel(8, 250), Shadow) << "table: left border";
    EXPECT_EQ(pixel(200, 192), Shadow) << "table: top border";
    EXPECT_EQ(pixel(247, 250), Highlight) << "table: right border";
    EXPECT_EQ(pixel(200, 280), Highlight) << "table: background below the rows";
    EXPECT_GT(count(10, 194, 40, 207, Text), 10) << "table: the first caption";
    EXPECT_GT(count(200, 194, 240, 207, Face), 100) << "table: the header's pane after the columns";
    EXPECT_GT(count(10, 211, 100, 270, Text), 50) << "table: the cells' texts";
    EXPECT_EQ(count(10, 211, 248, 287, Selected), 0) << "table: no row selected";
    // The garage window's mesh viewer (18, 322, 118, 394): a one-pixel
    // sunken frame and, at time 0, the first frame's box from (4, 4) to
    // (48, 68) of its inside, which starts at (19, 323).
    EXPECT_EQ(pixel(18, 350), Shadow) << "viewer: left edge";
    EXPECT_EQ(pixel(60, 322), Shadow) << "viewer: top edge";
    EXPECT_EQ(pixel(117, 350), Highlight) << "viewer: right edge";
    EXPECT_EQ(pixel(60, 393), Highlight) << "viewer: bottom edge";
    EXPECT_EQ(count(23, 327, 67, 391, Model), 44 * 64) << "viewer: the first frame";
    EXPECT_EQ(count(0, 0, Width, Height, Model), 44 * 64) << "viewer: nothing of the second frame";
    // The right column: the tool bar's two 16 x 16 images; the list and the
    // tab control without a choice or the Track picture; the context menu
    // and the message box shown in their panels.
    EXPECT_EQ(count(264, 8, 504, 64, Tool), 2 * 16 * 16) << "tool bar: two image buttons";
    EXPECT_GT(count(264, 8, 504, 30, Text), 20) << "menu bar: its captions";
    EXPECT_EQ(count(264, 100, 380, 176, Selected), 0) << "list: nothing chosen";
    EXPECT_GT(count(266, 102, 378, 150, Text), 50) << "list: the cars' names";
    EXPECT_EQ(count(388, 100, 504, 176, Picture), 0) << "tabs: the Car tab in front";
    EXPECT_GT(count(265, 185, 362, 214, Face), 2000) << "context menu: its pane";
    EXPECT_GT(count(265, 185, 362, 214, Text), 50) << "context menu: its items";
    EXPECT_GT(count(275, 297, 492, 398, Face), 15000) << "message box: its pane";
    EXPECT_GT(count(264, 72, 380, 92, Text), 20) << "combo box: the chosen car";
    EXPECT_GT(count(388, 72, 490, 92, Text), 5) << "spin box: its value";
    // The dialogs: the working folder's entries in the file-open dialog's
    // list, none chosen; the colour-select dialog's ring, of colours the
    // skin does not have.
    EXPECT_GT(count(531, 64, 779, 237, Text), 100) << "file-open dialog: the folder's entries";
    EXPECT_EQ(count(531, 64, 779, 237, Selected), 0) << "file-open dialog: nothing chosen";
    int skinColoured = 0;
    for (const std::uint32_t colour : {Black, Highlight, Shadow, Light, Dark, Face, Caption, Text, Track, Window})
    {
        skinColoured += count(902, 30, 1030, 158, colour);
    }
    EXPECT_GT(128 * 128 - skinColoured, 8000) << "colour-select dialog: the ring";
}

TEST_F(DeviceGuiExample, UnreadableEventsFail)
{
    EXPECT_EQ(runExample("jump 3 4\n"), 1);
    EXPECT_EQ(runExample("down 3\n"), 1);
}

} // namespace
} // namespace travik::gui_example_test
