// A GUI file of one element of each kind the default factory makes, written
// by python's xml.etree (gui_one_of_each.py): loaded, drawn by the GL driver
// on Mesa and looked at pixel by pixel, saved (the saved file checked by
// xmllint and, against the given file, by the same script), and loaded back
// into the same tree.
#include "engine/core/Timer.h"
#include "engine/device/tests/gui_device_test.h"
#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUISkin.h"
#include "engine/io/IAttributes.h"
#include "engine/io/IFileSystem.h"
#include "engine/testing/LogCatcher.h"
#include "engine/testing/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace travik::gui_files_test
{
namespace
{

using recti = core::rect<std::int32_t>;

// 0xRRGGBBAA, as the frame is read back.
constexpr std::uint32_t Black = 0x000000FF, Highlight = 0xF0F0F0FF, Shadow = 0x808080FF, Light = 0xC0C0C0FF,
                        Dark = 0x202020FF, Face = 0x4080C0FF, Caption = 0x60C060FF, Text = 0xFFFF00FF,
                        Track = 0x903060FF, Window = 0x203040FF, Selected = 0x30A0A0FF, FreeTab = 0x60C0A0FF;

// The colour of a value read back as 0xRRGGBBAA.
video::SColor rgba(std::uint32_t value)
{
    return video::SColor(value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

class DeviceGuiFiles : public test::GuiDeviceTest
{
protected:
    static constexpr int Width = 1120;
    static constexpr int Height = 360;

    DeviceGuiFiles() : GuiDeviceTest(Width, Height) {}

    void TearDown() override
    {
        os::Timer::startTimer();
        GuiDeviceTest::TearDown();
    }

    void SetUp() override
    {
        GuiDeviceTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(0);
        if (environment == nullptr)
        {
            return;
        }
        // The classic skin (no gradients) in opaque colours: each pixel
        // shows one colour of the skin.
        gui::IGUISkin* skin = environment->createSkin(gui::EGST_WINDOWS_CLASSIC);
        environment->setSkin(skin);
        skin->drop();
        const struct
        {
            gui::EGUI_DEFAULT_COLOR which;
            std::uint32_t colour;
        } colours[] = {{gui::EGDC_3D_HIGH_LIGHT, Highlight}, {gui::EGDC_3D_SHADOW, Shadow},
                       {gui::EGDC_3D_LIGHT, Light},          {gui::EGDC_3D_DARK_SHADOW, Dark},
                       {gui::EGDC_3D_FACE, Face},            {gui::EGDC_ACTIVE_CAPTION, Caption},
                       {gui::EGDC_BUTTON_TEXT, Text},        {gui::EGDC_SCROLLBAR, Track},
                       {gui::EGDC_WINDOW, Window},           {gui::EGDC_HIGH_LIGHT, Selected}};
        for (const auto& c : colours)
        {
            skin->setColor(c.which, rgba(c.colour));
        }
    }

    static std::string script() { return "/usr/bin/python3 '" + test::sourceDir() + "/engine/device/tests/gui_one_of_each.py' "; }

    // What a shell command printed; its exit code in `status`.
    static std::string output(const std::string& command, int& status)
    {
        status = std::system((command + " > out.txt 2>&1").c_str());
        std::ifstream in("out.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The tree below the root as the GUI files see it: one line per element
    // (its depth, kind and every attribute it writes, by name and value),
    // sub-elements left out and a modal screen's children at its level.
    std::vector<std::string> describe()
    {
        std::vector<std::string> lines;
        struct SAt
        {
            gui::IGUIElement* element;
            int depth;
        };
        std::vector<SAt> stack;
        const auto pushChildren = [&stack](gui::IGUIElement* parent, int depth) {
            const auto& children = parent->getChildren();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
            {
                stack.push_back({*it, depth});
            }
        };
        pushChildren(environment->getRootGUIElement(), 0);
        while (!stack.empty())
        {
            const SAt at = stack.back();
            stack.pop_back();
            if (at.element->isSubElement())
            {
                continue;
            }
            if (at.element->getType() == gui::EGUIET_MODAL_SCREEN)
            {
                pushChildren(at.element, at.depth);
                continue;
            }
            io::IAttributes* attributes =
                m_device->getFileSystem()->createEmptyAttributes(m_device->getVideoDriver());
            at.element->serializeAttributes(attributes, nullptr);
            std::string line = std::string(at.depth, ' ') + at.element->getTypeName();
            // A sub-menu's rectangle is its menu's layout, which narrows it
            // by 5 pixels until the sub-menu lays itself out again.
            const gui::IGUIElement* parent = at.element->getParent();
            const bool subMenu = at.element->getType() == gui::EGUIET_CONTEXT_MENU && parent != nullptr &&
                                 (parent->getType() == gui::EGUIET_MENU ||
                                  parent->getType() == gui::EGUIET_CONTEXT_MENU);
            for (std::int32_t i = 0; i < attributes->getAttributeCount(); ++i)
            {
                if (subMenu && std::string(attributes->getAttributeName(i)) == "Rect")
                {
                    continue;
                }
                const core::stringw value = attributes->getStringW(i);
                line += std::string(" ") + attributes->getAttributeName(i) + "=" +
                        std::string(value.c_str(), value.c_str() + value.size());
            }
            attributes->drop();
            lines.push_back(line);
            pushChildren(at.element, at.depth + 1);
        }
        return lines;
    }

    // The kinds of every element in the tree, sub-elements included.
    std::set<std::string> kinds()
    {
        std::set<std::string> found;
        std::vector<gui::IGUIElement*> stack{environment->getRootGUIElement()};
        while (!stack.empty())
        {
            gui::IGUIElement* at = stack.back();
            stack.pop_back();
            if (at != environment->getRootGUIElement())
            {
                found.insert(at->getTypeName());
            }
            stack.insert(stack.end(), at->getChildren().begin(), at->getChildren().end());
        }
        return found;
    }

};

TEST_F(DeviceGuiFiles, OneElementOfEachKindDrawsSavesAndLoadsBackEqual)
{
    test::CLogCatcher logs;
    int status = 0;
    ASSERT_EQ(output(script() + "write one.xml", status), "");
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(environment->loadGUI("one.xml")) << logs.joined();

    // Every kind the factory makes is in the tree.
    gui::IGUIElementFactory* factory = environment->getDefaultGUIElementFactory();
    const std::set<std::string> found = kinds();
    for (std::int32_t i = 0; i < factory->getCreatableGUIElementTypeCount(); ++i)
    {
        EXPECT_EQ(found.count(factory->getCreateableGUIElementTypeName(i)), 1u)
            << factory->getCreateableGUIElementTypeName(i);
    }

    // Each widget where the file puts it, in the skin's colours: at least
    // so many pixels of the colour inside the rectangle (exactly so many
    // where the whole fill is known). The thresholds leave room for the
    // glyphs and bevels only.
    drawFrame("one_of_each");
    const struct
    {
        recti area;
        std::uint32_t colour;
        int least;
        bool exact;
        const char* what;
    } expected[] = {
        {{0, 0, 400, 17}, Face, 6000, false, "menu bar"},
        {{0, 0, 400, 17}, Text, 50, false, "menu bar: its captions"},
        {{0, 20, 400, 50}, Face, 11000, false, "tool bar"},
        {{8, 56, 88, 86}, Face, 2000, false, "button"},
        {{10, 58, 86, 84}, Text, 10, false, "button: its caption"},
        {{96, 56, 176, 76}, Caption, 150, false, "check box: the square"},
        {{116, 56, 176, 76}, Text, 50, false, "check box: its caption"},
        {{184, 56, 280, 76}, Highlight, 1400, false, "combo box"},
        {{184, 56, 280, 76}, Text, 40, false, "combo box: the chosen item"},
        {{288, 56, 392, 80}, Window, 1800, false, "edit box"},
        {{288, 56, 392, 80}, Text, 40, false, "edit box: its text"},
        {{8, 92, 100, 162}, Highlight, 5500, false, "list box"},
        {{8, 92, 100, 162}, Text, 150, false, "list box: its lines"},
        {{108, 92, 160, 132}, Dark, 52 * 40, true, "image without a texture"},
        {{169, 93, 239, 161}, Black, 70 * 68, true, "mesh viewer without a mesh: its inside"},
        {{168, 92, 169, 161}, Shadow, 69, true, "mesh viewer: left edge"},
        {{239, 92, 240, 162}, Highlight, 70, true, "mesh viewer: right edge"},
        {{248, 92, 392, 112}, Track, 1500, false, "scroll bar"},
        {{248, 118, 392, 138}, Window, 1800, false, "spin box"},
        {{248, 144, 392, 162}, Face, 2000, false, "static text"},
        {{248, 144, 392, 162}, Text, 80, false, "static text: its text"},
        {{8, 168, 150, 232}, Face, 6000, false, "tab control"},
        {{8, 168, 150, 232}, Text, 60, false, "tab control: its captions"},
        {{158, 168, 200, 232}, FreeTab, 42 * 64, true, "free tab"},
        {{208, 168, 392, 232}, Highlight, 8000, false, "table"},
        {{208, 168, 392, 232}, Text, 150, false, "table: header and cells"},
        {{8, 238, 150, 292}, Face, 4500, false, "window"},
        {{165, 242, 385, 346}, Face, 17000, false, "message box"},
        {{165, 242, 385, 346}, Text, 80, false, "message box: text and button"},
        {{8, 340, 20, 352}, Black, 12 * 12, true, "in-out fader, not fading"},
        {{404, 4, 754, 254}, Face, 30000, false, "file-open dialog"},
        {{414, 60, 664, 234}, Highlight, 40000, false, "file-open dialog: the folder's list"},
        {{414, 60, 664, 234}, Text, 50, false, "file-open dialog: the folder's entries"},
        {{764, 4, 1114, 304}, Face, 70000, false, "colour-select dialog"},
        {{754, 254, 764, 360}, Black, 10 * 106, true, "between the dialogs, below the file-open one"},
        {{8, 300, 108, 332}, Face, 2500, false, "context menu"},
        {{8, 300, 108, 332}, Text, 100, false, "context menu: its items"},
    };
    // The colour ring: pixels of no colour of the skin.
    int ring = 0;
    for (const std::uint32_t colour : {Black, Highlight, Shadow, Light, Dark, Face, Caption, Text, Track, Window})
    {
        ring += countColour({784, 24, 914, 154}, colour);
    }
    EXPECT_GT(130 * 130 - ring, 8000) << "colour-select dialog: the ring";
    for (const auto& e : expected)
    {
        const int n = countColour(e.area, e.colour);
        if (e.exact)
        {
            EXPECT_EQ(n, e.least) << e.what;
        }
        else
        {
            EXPECT_GE(n, e.least) << e.what;
        }
    }

    const std::vector<std::string> loaded = describe();
    ASSERT_TRUE(environment->saveGUI("saved.xml"));
    ASSERT_EQ(std::system("iconv -f UTF-32 -t UTF-8 saved.xml > saved.utf8.xml"), 0);
    EXPECT_EQ(output("xmllint --noout saved.utf8.xml", status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output(script() + "compare one.xml saved.utf8.xml", status), "");
    EXPECT_EQ(status, 0);

    environment->clear();
    ASSERT_TRUE(environment->loadGUI("saved.xml")) << logs.joined();
    EXPECT_EQ(describe(), loaded);

}

} // namespace
} // namespace travik::gui_files_test
