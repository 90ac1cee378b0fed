// The static text: word wrap with a font whose every character is 10 x 10
// pixels, text height and width, where lines are drawn, and attributes.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIStaticText.h"
#include "engine/gui/IGUIFont.h"

#include <fstream>

namespace travik::gui::test
{
namespace
{

// Measures and draws labels with a fixed-size font, so that every line break, width and position
// can be worked out by hand. The fixture owns that font and each label takes it as its override;
// the font records the lines it is asked to draw, and tests clear that record before a draw they
// want to inspect. Wrapping, measuring and drawing are checked on live labels, while the last test
// sends a label through a file and compares it with one loaded from almost no attributes.
class GuiStaticText : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        font = new CFixedFont;
    }
    void TearDown() override
    {
        // The labels must go while the font still exists, so the environment is cleared before the
        // fixture gives up its own reference.
        environment->clear();
        font->drop();
        GuiTest::TearDown();
    }

    // 106 pixels wide: 100 for the text.
    CGUIStaticText* label(const wchar_t* text)
    {
        auto* made = static_cast<CGUIStaticText*>(environment->addStaticText(nullptr, {0, 0, 106, 100}));
        made->setOverrideFont(font);
        made->setText(text);
        return made;
    }

    CFixedFont* font = nullptr;
};

// Worked by hand from the rule: a word joins the line while the line's
// width with the blanks or hyphen before it and the word stays below 100.
TEST_F(GuiStaticText, WrapTable)
{
    const struct
    {
        const wchar_t* text;
        // A line ended by a line break gets a trailing blank, as in "ab ", while a line ended by
        // wrapping loses the blank it broke at. "aaaaa-bbbb" is 60 + 40 = 100 wide, which is not
        // below 100, so it breaks after the hyphen.
        std::vector<std::wstring> lines;
        // Null means that the stored text stays as it was given; only the CR-LF row changes it.
        const wchar_t* textAfter;
    } cases[] = {
        {L"aaaaa bbbb", {L"aaaaa", L"bbbb"}, nullptr},  // 100 px wraps
        {L"aaaaa bbb", {L"aaaaa bbb"}, nullptr},        // 90 px fits
        {L"aaaaa-bbbb", {L"aaaaa-", L"bbbb"}, nullptr}, // the hyphen stays
        {L"ab\r\ncd", {L"ab ", L"cd"}, L"ab\rcd"},      // CR-LF loses its LF
        {L"ab\ncd", {L"ab ", L"cd"}, nullptr},
        {L"ab\rcd", {L"ab ", L"cd"}, nullptr},
        {L"ab\n\ncd", {L"ab ", L" ", L"cd"}, nullptr}, // a middle line of one blank
        {L"aa bbbbbbbbbbbb cc", {L"aa", L"bbbbbbbbbbbb", L"cc"}, nullptr},
        {L"bbbbbbbbbbbb cc", {L"bbbbbbbbbbbb", L"cc"}, nullptr}, // no empty line first
        {L"aa  bb", {L"aa  bb"}, nullptr},
        {L"", {L""}, nullptr},
        {L"x", {L"x"}, nullptr},
    };
    // One label serves all rows, so each new text must also replace the lines of the row before.
    CGUIStaticText* text = label(nullptr);
    text->setWordWrap(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        text->setText(c.text);
        std::vector<std::wstring> lines;
        for (const core::stringw& line : text->getBrokenText())
        {
            lines.emplace_back(line.c_str());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(std::wstring(text->getText()), std::wstring(c.textAfter != nullptr ? c.textAfter : c.text));
    }
}

TEST_F(GuiStaticText, HeightWidthAndRebreaking)
{
    // The text has 13 characters, so it is 130 wide unwrapped. Wrapped it becomes "aaaaa" and
    // "bbbb cc", and the width is that of the longer line, 70.
    CGUIStaticText* text = label(L"aaaaa bbbb cc");
    text->setWordWrap(false);
    font->setTracking(3);
    EXPECT_EQ(text->getTextHeight(), 10);
    EXPECT_EQ(text->getTextWidth(), 130);
    text->setWordWrap(true);
    EXPECT_EQ(text->getTextHeight(), 20) << "two lines, tracking not counted";
    EXPECT_EQ(text->getTextWidth(), 70);
    // The new width leaves 200 for the text, so all 130 pixels fit on one line without the text
    // being set again.
    text->setRelativePosition({0, 0, 206, 100});
    EXPECT_EQ(text->getBrokenText().size(), 1u) << "a wider element re-breaks";
    // An empty text still counts as one line of the font's height.
    text->setText(L"");
    EXPECT_EQ(text->getTextHeight(), 10);
    // The font is looked up in order: the override, then the skin's, and with neither the height
    // is 0.
    text->setOverrideFont(nullptr);
    EXPECT_GT(text->getTextHeight(), 0) << "the skin's font";
    environment->setSkin(nullptr);
    EXPECT_EQ(text->getTextHeight(), 0);
}

// Element (0, 0, 106, 100), two lines of 10 with tracking 3: 23 high in
// all; centred they start at 50 - 11 = 39 and 52; at the bottom at 77.
TEST_F(GuiStaticText, DrawPlacesLinesByAlignment)
{
    CGUIStaticText* text = label(L"aaaaa bbbb");
    font->setTracking(3);
    text->setWordWrap(true);
    const struct
    {
        EGUI_ALIGNMENT h;
        EGUI_ALIGNMENT v;
        recti first;
        recti second;
    } cases[] = {
        {EGUIA_UPPERLEFT, EGUIA_UPPERLEFT, {0, 0, 106, 100}, {0, 13, 106, 100}},
        {EGUIA_CENTER, EGUIA_CENTER, {0, 39, 106, 100}, {0, 52, 106, 100}},
        {EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, {56, 77, 106, 100}, {66, 90, 106, 100}},
    };
    for (const auto& c : cases)
    {
        text->setTextAlignment(c.h, c.v);
        font->lines.clear();
        text->draw();
        ASSERT_EQ(font->lines.size(), 2u);
        EXPECT_EQ(font->lines[0].text, L"aaaaa");
        EXPECT_EQ(font->lines[0].rect, c.first) << c.h;
        EXPECT_EQ(font->lines[1].rect, c.second) << c.h;
        EXPECT_EQ(font->lines[0].hcenter, c.h == EGUIA_CENTER);
        // The line's top already includes the vertical placement, so asking the font to centre as
        // well would move it twice.
        EXPECT_FALSE(font->lines[0].vcenter);
        EXPECT_EQ(font->lines[0].color, argb(0xF00A0A0A)) << "ButtonText";
    }

    // Unwrapped: one draw, moved to the lower right by the text's size.
    text->setWordWrap(false);
    // The alignment is still lower right from the last row above. The text is 100 x 10, so it
    // starts at 106 - 100 = 6 and 100 - 10 = 90.
    text->setEnabled(false);
    font->lines.clear();
    text->draw();
    ASSERT_EQ(font->lines.size(), 1u);
    EXPECT_EQ(font->lines[0].rect, (recti{6, 90, 106, 100}));
    EXPECT_EQ(font->lines[0].color, argb(0xF0828282)) << "GrayText";
    // The label is still disabled here, so the override colour is shown to win over the grey as
    // well.
    text->setOverrideColor(argb(0xFF112233));
    text->setTextAlignment(EGUIA_CENTER, EGUIA_CENTER);
    font->lines.clear();
    text->draw();
    EXPECT_EQ(font->lines[0].color, argb(0xFF112233));
    EXPECT_TRUE(font->lines[0].hcenter);
    EXPECT_TRUE(font->lines[0].vcenter);
}

TEST_F(GuiStaticText, FilesAndFactory)
{
    // A label made by the factory has word wrap on, unlike the one below that is loaded from a
    // file without that attribute.
    IGUIElement* made = environment->addGUIElement("staticText");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(static_cast<CGUIStaticText*>(made)->isWordWrapEnabled());
    made->remove();

    CGUIStaticText* text = label(L"aaaaa bbbb");
    text->setID(4);
    text->setDrawBorder(true);
    text->setWordWrap(true);
    text->setOverrideColor(argb(0x80102030));
    text->setTextAlignment(EGUIA_LOWERRIGHT, EGUIA_CENTER);
    ASSERT_TRUE(environment->saveGUI("label.xml"));
    // Emptying the environment ensures that the element found by ID 4 comes from the file; the old
    // pointer must not be used after this.
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("label.xml"));
    auto* loaded = static_cast<CGUIStaticText*>(environment->getElementById(4));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->isWordWrapEnabled());
    EXPECT_TRUE(loaded->isOverrideColorEnabled());
    EXPECT_EQ(loaded->getOverrideColor(), argb(0x80102030));
    EXPECT_EQ(loaded->getHorizontalAlignment(), EGUIA_LOWERRIGHT);
    EXPECT_EQ(loaded->getVerticalAlignment(), EGUIA_CENTER);
    EXPECT_FALSE(loaded->getBrokenText().empty()) << "broken at once";

    // The vertical alignment has a name that is not recognised and the horizontal one is absent;
    // both read as -1.
    writeOneElementFile("bare.xml", "staticText",
                        "<int name=\"Id\" value=\"9\"/><enum name=\"VTextAlign\" value=\"middle\"/>");
    ASSERT_TRUE(environment->loadGUI("bare.xml"));
    auto* bare = static_cast<CGUIStaticText*>(environment->getElementById(9));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getHorizontalAlignment(), -1);
    EXPECT_EQ(bare->getVerticalAlignment(), -1);
    EXPECT_FALSE(bare->isWordWrapEnabled());
}

} // namespace
} // namespace travik::gui::test
