// The edit box: breaking lines, the cursor and the marks, editing keys, the
// clipboard, password boxes, the maximum length, blinking and GUI files.
// Text is measured in the built-in font, 5 pixels a character.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/COSOperator.h"
#include "engine/core/Timer.h"
#include "engine/gui/CGUIEditBox.h"
#include "engine/io/IAttributes.h"
#include "engine/testing/LogCatcher.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace travik::gui::test
{
namespace
{

class GuiEditBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        os::Timer::stopTimer();
        os::Timer::setTime(30000);
        clipboard = new COSOperator("test");
        environment->drop();
        environment = static_cast<CGUIEnvironment*>(createGUIEnvironment(fileSystem.get(), driver, clipboard));
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 400, 300});
        parent->drop();
        box = static_cast<CGUIEditBox*>(environment->addEditBox(L"hello world", {10, 10, 210, 40}, true, parent, 2));
    }

    void TearDown() override
    {
        GuiTest::TearDown();
        clipboard->drop();
        os::Timer::startTimer();
    }

    static SEvent key(std::int32_t code, bool shift = false, bool control = false, wchar_t c = 0)
    {
        SEvent event = keyEvent(code, true);
        event.KeyInput.Shift = shift;
        event.KeyInput.Control = control;
        event.KeyInput.Char = c;
        return event;
    }

    void type(const wchar_t* text)
    {
        for (; *text != 0; ++text)
        {
            box->OnEvent(key(0, false, false, *text));
        }
    }

    // The box's cursor placed by keys: Home, then Right n times.
    void placeCursor(int n)
    {
        box->OnEvent(key(KEY_HOME));
        for (int i = 0; i < n; ++i)
        {
            box->OnEvent(key(KEY_RIGHT));
        }
    }

    COSOperator* clipboard = nullptr;
    CRecordingElement* parent = nullptr;
    CGUIEditBox* box = nullptr;
};

// a CR LF b: the LF leaves the text; lines "a " from 0 and "b" from 2.
// With word wrap in 25 pixels the blank before a wrapped word belongs to
// neither line.
TEST_F(GuiEditBox, BreaksLines)
{
    box->setMultiLine(true);
    box->setText(L"a\r\nb");
    EXPECT_STREQ(box->getText(), L"a\rb");
    ASSERT_EQ(box->getBrokenText().size(), 2u);
    EXPECT_EQ(box->getBrokenText()[0], core::stringw(L"a "));
    EXPECT_EQ(box->getBrokenText()[1], core::stringw(L"b"));
    EXPECT_EQ(box->getBrokenTextPositions(), (std::vector<std::int32_t>{0, 2}));

    // "abc defg" is 40 pixels wide, "abc def" 35: the word that ends the
    // text is measured whole, its last character too, so a box 37 pixels
    // wide inside wraps it rather than letting it run past the frame.
    for (const std::int32_t width : {31, 43})
    {
        auto* narrow =
            static_cast<CGUIEditBox*>(environment->addEditBox(L"abc defg", {0, 0, width, 30}, false, parent));
        narrow->setWordWrap(true);
        ASSERT_EQ(narrow->getBrokenText().size(), 2u) << width;
        EXPECT_EQ(narrow->getBrokenText()[0], core::stringw(L"abc"));
        EXPECT_EQ(narrow->getBrokenText()[1], core::stringw(L"defg"));
        EXPECT_EQ(narrow->getBrokenTextPositions(), (std::vector<std::int32_t>{0, 4}));
    }
    auto* wide = static_cast<CGUIEditBox*>(environment->addEditBox(L"abc defg", {0, 0, 46, 30}, false, parent));
    wide->setWordWrap(true);
    EXPECT_EQ(wide->getBrokenText(), (std::vector<core::stringw>{L"abc defg"}));
}

TEST_F(GuiEditBox, CursorAndMarks)
{
    const struct
    {
        const char* name;
        int cursor;
        SEvent event;
        std::int32_t markBegin, markEnd, after;
        const wchar_t* text;
    } cases[] = {
        {"shift+left", 5, key(KEY_LEFT, true), 5, 4, 4, L"hello world"},
        {"shift+right", 5, key(KEY_RIGHT, true), 5, 6, 6, L"hello world"},
        {"ctrl+shift+home", 3, key(KEY_HOME, true, true), 0, 3, 0, L"hello world"},
        {"ctrl+shift+end", 3, key(KEY_END, true, true), 3, 11, 11, L"hello world"},
        {"ctrl+a", 3, key('A', false, true), 0, 11, 3, L"hello world"},
        {"backspace at 0", 0, key(0x08), 0, 0, 0, L"hello world"},
        {"delete at the end", 11, key(0x2E), 0, 0, 11, L"hello world"},
        {"backspace", 5, key(0x08), 0, 0, 4, L"hell world"},
        {"delete", 5, key(0x2E), 0, 0, 5, L"helloworld"},
        {"typing", 5, key(0, false, false, L'!'), 0, 0, 6, L"hello! world"},
        {"end", 2, key(KEY_END), 0, 0, 11, L"hello world"},
    };
    for (const auto& c : cases)
    {
        box->setText(L"hello world");
        placeCursor(c.cursor);
        EXPECT_TRUE(box->OnEvent(c.event)) << c.name;
        EXPECT_EQ(box->getMarkBegin(), c.markBegin) << c.name;
        EXPECT_EQ(box->getMarkEnd(), c.markEnd) << c.name;
        EXPECT_EQ(box->getCursorPosition(), c.after) << c.name;
        EXPECT_STREQ(box->getText(), c.text) << c.name;
    }
    // A selection typed over.
    box->setText(L"hello world");
    placeCursor(0);
    for (int i = 0; i < 5; ++i)
    {
        box->OnEvent(key(KEY_RIGHT, true));
    }
    type(L"J");
    EXPECT_STREQ(box->getText(), L"J world");
    EXPECT_EQ(box->getCursorPosition(), 1);
}

// Return in a one-line box tells the parent; in a multi-line box it is a
// line feed.
TEST_F(GuiEditBox, ReturnEntersOrBreaks)
{
    EXPECT_TRUE(box->OnEvent(key(KEY_RETURN)));
    ASSERT_EQ(parent->events.size(), 1u);
    EXPECT_EQ(parent->events[0], EGUIE_EDIT_BOX_ENTER);
    box->setMultiLine(true);
    box->setText(L"ab");
    placeCursor(1);
    box->OnEvent(key(KEY_RETURN));
    EXPECT_STREQ(box->getText(), L"a\nb");
    EXPECT_EQ(box->getBrokenText().size(), 2u);
    EXPECT_TRUE(box->OnEvent(key(KEY_UP)));
    EXPECT_EQ(box->getCursorPosition(), 0);
}

TEST_F(GuiEditBox, ClipboardCopyCutAndPaste)
{
    placeCursor(0);
    box->OnEvent(key(KEY_END, true, true));
    box->OnEvent(key('C', false, true));
    EXPECT_STREQ(clipboard->getTextFromClipboard(), "hello world");
    placeCursor(5);
    box->OnEvent(key(KEY_END, true, true));
    box->OnEvent(key('X', false, true));
    EXPECT_STREQ(box->getText(), L"hello");
    EXPECT_STREQ(clipboard->getTextFromClipboard(), " world");
    box->OnEvent(key('V', false, true));
    box->OnEvent(key('V', false, true));
    EXPECT_STREQ(box->getText(), L"hello world world");
    box->setMax(12);
    box->OnEvent(key('V', false, true));
    EXPECT_STREQ(box->getText(), L"hello world ") << "a paste past the maximum is dropped whole";
}

// The clipboard speaks UTF-8 (the desktop's clipboard does); the bytes are
// python's str.encode('utf-8') of each text. Bytes that are no UTF-8 paste
// as U+FFFD.
TEST_F(GuiEditBox, ClipboardTextIsUtf8)
{
    const struct
    {
        const wchar_t* text;
        const char* bytes;
    } cases[] = {
        {L"gr\u00FC\u00DF \u20AC", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
        {L"\U0001F600!", "\xF0\x9F\x98\x80!"},
    };
    for (const auto& c : cases)
    {
        box->setText(c.text);
        box->OnEvent(key('A', false, true));
        box->OnEvent(key('C', false, true));
        EXPECT_STREQ(clipboard->getTextFromClipboard(), c.bytes);
        box->setText(L"");
        box->OnEvent(key('V', false, true));
        EXPECT_STREQ(box->getText(), c.text);
    }
    clipboard->copyToClipboard("a\xFF" "b");
    box->setText(L"");
    box->OnEvent(key('V', false, true));
    EXPECT_STREQ(box->getText(), L"a\uFFFDb");
}

// Cutting the text below the cursor and the marks takes them along, so
// editing afterwards works on the text that is left.
TEST_F(GuiEditBox, SetMaxKeepsTheCursorAndMarksInside)
{
    placeCursor(6);
    box->OnEvent(key(KEY_END, true, true));
    ASSERT_EQ(box->getCursorPosition(), 11);
    box->setMax(5);
    EXPECT_STREQ(box->getText(), L"hello");
    EXPECT_LE(box->getCursorPosition(), 5);
    EXPECT_LE(box->getMarkBegin(), 5);
    EXPECT_LE(box->getMarkEnd(), 5);
    box->OnEvent(key('C', false, true));
    box->OnEvent(key(0x08));
    EXPECT_EQ(box->getText()[0], L'h');
    type(L"xyz");
    EXPECT_EQ(std::wcslen(box->getText()), 5u) << "typing at the maximum is ignored";
    box->draw();
}

// A password box shows the mask, copies and cuts nothing (the keys are still
// taken), writes no text to a GUI file and logs none.
TEST_F(GuiEditBox, PasswordBoxKeepsItsSecret)
{
    travik::test::CLogCatcher logs;
    box->setPasswordBox(true, L'#');
    box->setText(L"s3cret");
    environment->setFocus(box);
    box->draw();
    ASSERT_EQ(box->getBrokenText().size(), 1u);
    EXPECT_EQ(box->getBrokenText()[0], core::stringw(L"######"));
    EXPECT_TRUE(box->OnEvent(key('A', false, true)));
    EXPECT_TRUE(box->OnEvent(key('C', false, true)));
    EXPECT_TRUE(box->OnEvent(key('X', false, true)));
    EXPECT_EQ(clipboard->getTextFromClipboard(), nullptr);
    EXPECT_STREQ(box->getText(), L"s3cret");

    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    box->serializeAttributes(attributes, nullptr);
    EXPECT_TRUE(attributes->getStringW("Caption").empty());
    EXPECT_TRUE(attributes->getBool("PasswordBox"));
    attributes->drop();
    ASSERT_TRUE(environment->saveGUI("form.xml"));
    std::ifstream in("form.xml", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    EXPECT_NE(text.find(L"PasswordBox"), std::wstring::npos);
    EXPECT_EQ(text.find(L"s3cret"), std::wstring::npos);
    EXPECT_EQ(logs.joined().find("s3cret"), std::string::npos);
}

// Password settings come after the line settings and switch them off; an
// empty password character reads as '*'; an override colour alone stays off.
TEST_F(GuiEditBox, ReadsAttributesInOrder)
{
    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    attributes->addBool("MultiLine", true, false);
    attributes->addBool("WordWrap", true, false);
    attributes->addBool("PasswordBox", true, false);
    attributes->addString("PasswordChar", L"", false);
    attributes->addColor("OverrideColor", video::SColor(1, 2, 3, 4), false);
    attributes->addInt("MaxChars", 4, false);
    attributes->addString("Caption", L"abcdef", false);
    box->deserializeAttributes(attributes, nullptr);
    attributes->drop();
    EXPECT_TRUE(box->isPasswordBox());
    EXPECT_FALSE(box->isMultiLineEnabled());
    EXPECT_FALSE(box->isWordWrapEnabled());
    EXPECT_STREQ(box->getText(), L"abcd");
    io::IAttributes* out = fileSystem->createEmptyAttributes(nullptr);
    box->serializeAttributes(out, nullptr);
    EXPECT_FALSE(out->getBool("OverrideColorEnabled"));
    EXPECT_EQ(out->getStringW("PasswordChar"), core::stringw(L"*"));
    out->drop();
}

// Disabled, the box takes no typing and hands keys to its parent.
TEST_F(GuiEditBox, DisabledBoxIgnoresKeys)
{
    box->setEnabled(false);
    placeCursor(0);
    EXPECT_FALSE(box->OnEvent(key(0, false, false, L'x')));
    EXPECT_STREQ(box->getText(), L"hello world");
    EXPECT_EQ(parent->keyEvents, 2) << "Home and the character";
}

// The cursor "_" shows for 350 ms of each 700 after an edit.
TEST_F(GuiEditBox, CursorBlinks)
{
    environment->setFocus(box);
    type(L"!");
    const auto drawsAt = [&](std::uint32_t after) {
        os::Timer::setTime(30000 + after);
        driver->draws.clear();
        box->draw();
        return driver->draws.size();
    };
    const std::size_t shown = drawsAt(0);
    EXPECT_EQ(drawsAt(349), shown);
    EXPECT_EQ(drawsAt(350), shown - 1);
    EXPECT_EQ(drawsAt(699), shown - 1);
    EXPECT_EQ(drawsAt(700), shown);
}

} // namespace
} // namespace travik::gui::test
