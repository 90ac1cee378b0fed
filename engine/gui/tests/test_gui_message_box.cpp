// The message box: its layout from the skin's sizes, its answers by key
// and by button, and removing itself after telling its parent.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/gui/CGUIMessageBox.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/io/IAttributes.h"

namespace travik::gui::test
{
namespace
{

// Notes the answers and the caption of the box that gave each, read while
// the answer is handled.
class CAnswerParent : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType >= EGUIE_MESSAGE_BOX_YES &&
            event.GUIEvent.EventType <= EGUIE_MESSAGE_BOX_CANCEL)
        {
            answers.push_back(event.GUIEvent.EventType);
            captions.push_back(event.GUIEvent.Caller->getText());
        }
        return CRecordingElement::OnEvent(event);
    }
    std::vector<std::int32_t> answers;
    std::vector<std::wstring> captions;
};

class GuiMessageBox : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        parent = new CAnswerParent(environment, environment, 1, {0, 0, 640, 480});
        parent->drop();
    }

    CGUIMessageBox* open(std::int32_t flags, const wchar_t* text = L"Sure?")
    {
        return static_cast<CGUIMessageBox*>(environment->addMessageBox(L"Question", text, false, flags, parent, 5));
    }

    bool present() { return environment->getElementById(5) != nullptr; }

    CAnswerParent* parent = nullptr;
};

// Yes and No, 80 wide with 15 between, centred in the 500-pixel box; Yes
// left of No and focused. The box is as tall as its text plus 75 + 17,
// centred in its parent.
TEST_F(GuiMessageBox, LaysOutFromTheSkin)
{
    CGUIMessageBox* box = open(EMBF_YES | EMBF_NO);
    EXPECT_EQ(box->getOkButton(), nullptr);
    ASSERT_NE(box->getYesButton(), nullptr);
    ASSERT_NE(box->getNoButton(), nullptr);
    EXPECT_EQ(box->getYesButton()->getRelativePosition().x0, 155);
    EXPECT_EQ(box->getNoButton()->getRelativePosition().x0, 250);
    EXPECT_STREQ(box->getYesButton()->getText(), L"Yes");
    EXPECT_TRUE(environment->hasFocus(box->getYesButton()));
    EXPECT_EQ(box->getTypeName(), std::string("messageBox"));

    const std::int32_t th = box->getMessageText()->getTextHeight();
    EXPECT_EQ(box->getRelativePosition().getHeight(), th + 75 + 17);
    EXPECT_EQ(box->getRelativePosition().y0, (480 - (th + 92)) / 2);
    EXPECT_EQ(box->getRelativePosition().x0, 70);
}

// Keys answer on their release; Escape in between cancels a pending press.
TEST_F(GuiMessageBox, AnswersByKey)
{
    const struct
    {
        const char* name;
        std::int32_t flags;
        std::vector<SEvent> keys;
        std::vector<std::int32_t> answers;
    } cases[] = {
        {"return", EMBF_OK, {keyEvent(KEY_RETURN, true), keyEvent(KEY_RETURN, false)}, {EGUIE_MESSAGE_BOX_OK}},
        {"return without OK", EMBF_YES, {keyEvent(KEY_RETURN, true), keyEvent(KEY_RETURN, false)}, {}},
        {"escape between",
         EMBF_OK,
         {keyEvent(KEY_RETURN, true), keyEvent(KEY_ESCAPE, true), keyEvent(KEY_RETURN, false)},
         {}},
        {"y", EMBF_YES | EMBF_NO, {keyEvent(0x59, true), keyEvent(0x59, false)}, {EGUIE_MESSAGE_BOX_YES}},
        {"n", EMBF_YES | EMBF_NO, {keyEvent(0x4E, true), keyEvent(0x4E, false)}, {EGUIE_MESSAGE_BOX_NO}},
        {"escape, no buttons", 0, {keyEvent(KEY_ESCAPE, true), keyEvent(KEY_ESCAPE, false)},
         {EGUIE_MESSAGE_BOX_CANCEL}},
    };
    for (const auto& c : cases)
    {
        parent->answers.clear();
        CGUIMessageBox* box = open(c.flags);
        for (const SEvent& key : c.keys)
        {
            if (!present())
            {
                break;
            }
            box->OnEvent(key);
        }
        EXPECT_EQ(parent->answers, c.answers) << c.name;
        EXPECT_EQ(present(), c.answers.empty()) << c.name;
        if (present())
        {
            box->remove();
        }
    }
}

// A click on a button (or the close button, as cancel) reaches the parent,
// which reads the box while it answers; then the box is gone.
TEST_F(GuiMessageBox, AnswersByClickAndLeaves)
{
    CGUIMessageBox* box = open(EMBF_OK | EMBF_CANCEL);
    const core::rect<std::int32_t> ok = box->getOkButton()->getAbsolutePosition();
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, ok.x0 + 5, ok.y0 + 5));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, ok.x0 + 5, ok.y0 + 5));
    EXPECT_EQ(parent->answers, (std::vector<std::int32_t>{EGUIE_MESSAGE_BOX_OK}));
    EXPECT_EQ(parent->captions, (std::vector<std::wstring>{L"Question"}));
    EXPECT_FALSE(present());

    box = open(EMBF_OK);
    const core::rect<std::int32_t> close = box->getCloseButton()->getAbsolutePosition();
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, close.x0 + 3, close.y0 + 3));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, close.x0 + 3, close.y0 + 3));
    EXPECT_EQ(parent->answers.back(), EGUIE_MESSAGE_BOX_CANCEL);
    EXPECT_EQ(std::count(parent->events.begin(), parent->events.end(), EGUIE_CLOSED), 0);
    EXPECT_FALSE(present());
}

// Reading the attributes again rebuilds the buttons.
TEST_F(GuiMessageBox, AttributesRebuildTheButtons)
{
    CGUIMessageBox* box = open(EMBF_OK | EMBF_NO, L"Long enough to wrap into more than one line of the box's text");
    io::IAttributes* attributes = fileSystem->createEmptyAttributes(nullptr);
    box->serializeAttributes(attributes, nullptr);
    EXPECT_TRUE(attributes->getBool("OkayButton"));
    EXPECT_TRUE(attributes->getBool("NoButton"));
    attributes->setAttribute("OkayButton", L"false");
    box->deserializeAttributes(attributes, nullptr);
    attributes->drop();
    EXPECT_EQ(box->getOkButton(), nullptr);
    ASSERT_NE(box->getNoButton(), nullptr);
    EXPECT_EQ(box->getNoButton()->getRelativePosition().x0, (500 - 95) / 2);

    environment->setSkin(nullptr);
    EXPECT_EQ(environment->addMessageBox(L"x"), nullptr);
}

} // namespace
} // namespace travik::gui::test
