// The environment: focus, hover and the tool tip, tab navigation, drawing
// and the events that climb to the user.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/IEventReceiver.h"
#include "engine/core/Timer.h"
#include "engine/gui/IGUIElementFactory.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IRenderTarget.h"

namespace travik::gui::test
{
namespace
{

// Drives the environment with hand-built input events and a clock set by hand, then compares its
// answers with what recording elements have logged. Elements hang below the root, which owns them,
// so a test's plain pointers are good just as long as the element stays attached or something else
// holds it. Mouse events first settle which element is hovered, and a press may then move the
// focus there; keys go to the focused element. Two elements change the tree from inside their own
// handlers, to show that the environment copes with it. Tests of time and drawing depend on order:
// the clock or render target is set before drawAll(), which acts on it.
SEvent mouse(std::int32_t x, std::int32_t y, EMOUSE_INPUT_EVENT kind)
{
    SEvent event{};
    event.EventType = EET_MOUSE_INPUT_EVENT;
    event.MouseInput.X = x;
    event.MouseInput.Y = y;
    event.MouseInput.Event = kind;
    return event;
}

// Builds a key press with no release to follow. The third argument is control, so control without
// shift needs an explicit false before it.
SEvent key(std::int32_t code, bool shift = false, bool control = false)
{
    SEvent event{};
    event.EventType = EET_KEY_INPUT_EVENT;
    event.KeyInput.Key = code;
    event.KeyInput.PressedDown = true;
    event.KeyInput.Shift = shift;
    event.KeyInput.Control = control;
    return event;
}

class GuiEnvironment : public GuiTest
{
protected:
    // The parent takes its own reference during construction, so drop() gives up the creator's one
    // and leaves the parent as owner. The returned pointer is borrowed: once the element is
    // removed or the environment cleared, it must not be used. Without a parent the element goes
    // directly under the root.
    CRecordingElement* add(const recti& rectangle, std::int32_t id = -1, IGUIElement* parent = nullptr)
    {
        auto* element = new CRecordingElement(environment, parent != nullptr ? parent : environment, id, rectangle);
        element->drop();
        return element;
    }
};

TEST_F(GuiEnvironment, StartsWithRootFactoryBuiltInFontAndMetallicSkin)
{
    // The root covers the whole 640 x 480 screen; hover tests and the tool tip's position rely on
    // that size.
    EXPECT_EQ(environment->getRootGUIElement()->getAbsolutePosition(), (recti{0, 0, 640, 480}));
    EXPECT_EQ(environment->getType(), EGUIET_ELEMENT);
    EXPECT_TRUE(environment->isTabGroup());
    EXPECT_EQ(environment->getRegisteredGUIElementFactoryCount(), 1u);
    ASSERT_NE(environment->getSkin(), nullptr);
    EXPECT_EQ(environment->getSkin()->getType(), EGST_WINDOWS_METALLIC);
    IGUIFont* builtIn = environment->getBuiltInFont();
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->getType(), EGFT_BITMAP);
    EXPECT_EQ(environment->getSkin()->getFont(EGDF_BUTTON), builtIn) << "every empty slot falls back to slot 0";
    // Skin and built-in font share one sprite bank, which is why the skin's icons can be looked up
    // among the font's glyphs.
    EXPECT_EQ(environment->getSkin()->getSpriteBank(), static_cast<IGUIFontBitmap*>(builtIn)->getSpriteBank());
    EXPECT_EQ(environment->getFont("#DefaultFont"), nullptr) << "the key is lower-cased; only getBuiltInFont finds it";
}

TEST_F(GuiEnvironment, FocusCanBeRefusedByEitherParty)
{
    CRecordingElement* a = add({0, 0, 10, 10});
    CRecordingElement* b = add({20, 0, 30, 10});
    EXPECT_FALSE(environment->setFocus(environment)) << "the root stands for no element";
    // The refused call on the root must not leak a focus event to a bystander.
    EXPECT_TRUE(a->events.empty());

    EXPECT_TRUE(environment->setFocus(a));
    EXPECT_EQ(a->events, (std::vector<std::int32_t>{EGUIE_FOCUSED}));
    // False here means that nothing changed: the element already has the focus, so it is neither
    // asked nor told again.
    EXPECT_FALSE(environment->setFocus(a));

    // The element about to gain the focus can say no, and then the old holder must keep it.
    b->refuseFocus = true;
    EXPECT_FALSE(environment->setFocus(b));
    EXPECT_EQ(environment->getFocus(), a);
    b->refuseFocus = false;

    // Now the holder says no. It blocks both a move of the focus to another element and a direct
    // request to give it up.
    a->keepFocus = true;
    EXPECT_FALSE(environment->setFocus(b));
    EXPECT_FALSE(environment->removeFocus(a));
    EXPECT_TRUE(environment->hasFocus(a));
    // The focus is still on a, and a would still refuse, but since b is named a is not asked and
    // loses it anyway.
    EXPECT_TRUE(environment->removeFocus(b)) << "naming another element clears without asking";
    EXPECT_EQ(environment->getFocus(), nullptr);
}

TEST_F(GuiEnvironment, MouseMovesSendLeftBeforeHoveredAndClicksFocus)
{
    CRecordingElement* a = add({0, 0, 10, 10});
    CRecordingElement* b = add({20, 0, 30, 10});
    environment->postEventFromUser(mouse(5, 5, EMIE_MOUSE_MOVED));
    EXPECT_EQ(a->events, (std::vector<std::int32_t>{EGUIE_HOVERED}));
    environment->postEventFromUser(mouse(6, 6, EMIE_MOUSE_MOVED));
    EXPECT_EQ(a->events.size(), 1u) << "moving inside one element sends nothing";
    environment->postEventFromUser(mouse(25, 5, EMIE_MOUSE_MOVED));
    EXPECT_EQ(a->events, (std::vector<std::int32_t>{EGUIE_HOVERED, EGUIE_LEFT}));
    EXPECT_EQ(b->events, (std::vector<std::int32_t>{EGUIE_HOVERED}));
    EXPECT_EQ(environment->getHovered(), b);
    // The two are the moves to (5, 5) and (6, 6). The second sent no hover event yet still arrived
    // as a mouse event, so the two logs count different things.
    EXPECT_EQ(a->mouseEvents, 2) << "without focus the hovered element gets the mouse";
    EXPECT_EQ(b->mouseEvents, 1);

    // A press focuses the hovered element, which then gets the press.
    EXPECT_TRUE(environment->postEventFromUser(mouse(25, 5, EMIE_LMOUSE_PRESSED_DOWN)));
    EXPECT_EQ(environment->getFocus(), b);
    // One for the move that entered b and one for the press. Had the focus been set after
    // delivery, this press would not show that the new holder receives it.
    EXPECT_EQ(b->mouseEvents, 2);

    // A press on an element that refuses the focus still goes to the focus.
    a->refuseFocus = true;
    environment->postEventFromUser(mouse(5, 5, EMIE_LMOUSE_PRESSED_DOWN));
    EXPECT_EQ(environment->getFocus(), b);
    EXPECT_EQ(b->mouseEvents, 3);
    // Still the two earlier moves: the press lay inside a's rectangle, but a got nothing because b
    // kept the focus.
    EXPECT_EQ(a->mouseEvents, 2);

    // Outside the root nothing is hovered, without events.
    environment->postEventFromUser(mouse(900, 900, EMIE_MOUSE_MOVED));
    EXPECT_EQ(environment->getHovered(), nullptr);
    // An event that is neither mouse nor key input is not given to an element and counts as
    // unhandled.
    SEvent log{};
    log.EventType = EET_LOG_TEXT_EVENT;
    EXPECT_FALSE(environment->postEventFromUser(log));
}

// A focused element that removes itself, and its focus, while it handles a
// key: only the environment's hold keeps it alive to the end of the call.
class CSelfRemover : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_KEY_INPUT_EVENT)
        {
            // Gives up the parent's reference first; the next line gives up the one that came with
            // the focus. After both, nothing in this test owns the element any more.
            remove();
            getEnvironment()->removeFocus(this);
            // Writes to a member after both references are gone, so it touches freed memory if the
            // environment does not hold the element during the call. The value is only a mark and
            // is not read.
            events.push_back(99);
            return true;
        }
        return CRecordingElement::OnEvent(event);
    }
};

TEST_F(GuiEnvironment, AnElementRemovingItselfInItsHandlerStaysWholeForTheCall)
{
    auto* element = new CSelfRemover(environment, environment, -1, {0, 0, 10, 10});
    element->drop();
    ASSERT_TRUE(environment->setFocus(element));
    // After this call the element may be destroyed, so the checks below ask the environment and do
    // not touch the pointer.
    EXPECT_TRUE(environment->postEventFromUser(key('x')));
    EXPECT_TRUE(environment->getChildren().empty());
    EXPECT_EQ(environment->getFocus(), nullptr);
}

// An element that clears the whole environment when the pointer leaves it,
// the element being entered included.
class CClearOnLeave : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    bool OnEvent(const SEvent& event) override
    {
        // The base class runs first, so the event is logged while the element is still in the
        // tree. The result is kept in a local because clear() may release this element, and the
        // return must not need a member.
        const bool handled = CRecordingElement::OnEvent(event);
        if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_LEFT)
        {
            getEnvironment()->clear();
        }
        return handled;
    }
};

TEST_F(GuiEnvironment, ClearingFromALeftHandlerEndsTheMoveWithNothingHovered)
{
    auto* clearer = new CClearOnLeave(environment, environment, -1, {0, 0, 10, 10});
    clearer->drop();
    // The element the pointer is about to enter. Its pointer is not kept, since the clear in the
    // middle of the move removes it before it can be hovered.
    add({20, 0, 30, 10});
    environment->postEventFromUser(mouse(5, 5, EMIE_MOUSE_MOVED));
    ASSERT_EQ(environment->getHovered(), clearer);
    // False, as no element was left to take the move. The environment must notice that its target
    // vanished between the left and the hovered event.
    EXPECT_FALSE(environment->postEventFromUser(mouse(25, 5, EMIE_MOUSE_MOVED)));
    EXPECT_EQ(environment->getHovered(), nullptr);
    EXPECT_TRUE(environment->getChildren().empty());
    // The next move hovers whatever is there again.
    CRecordingElement* next = add({20, 0, 30, 10});
    environment->postEventFromUser(mouse(26, 5, EMIE_MOUSE_MOVED));
    EXPECT_EQ(environment->getHovered(), next);
    EXPECT_EQ(next->events, (std::vector<std::int32_t>{EGUIE_HOVERED}));
}

TEST_F(GuiEnvironment, TabWalksTheRootsGroupAndControlTabLeavesIt)
{
    CRecordingElement* stops[3];
    for (int i = 0; i < 3; ++i)
    {
        // All three share one rectangle, so only the tab order, 0 to 2, can decide which comes
        // next.
        stops[i] = add({0, 0, 10, 10});
        stops[i]->setTabStop(true);
        stops[i]->setTabOrder(i);
    }
    // With nothing focused, the first Tab goes to the lowest order; the next one goes on from
    // there.
    EXPECT_TRUE(environment->postEventFromUser(key(KEY_TAB)));
    EXPECT_EQ(environment->getFocus(), stops[0]);
    EXPECT_TRUE(environment->postEventFromUser(key(KEY_TAB)));
    EXPECT_EQ(environment->getFocus(), stops[1]);
    environment->setFocus(stops[0]);
    EXPECT_TRUE(environment->postEventFromUser(key(KEY_TAB, true)));
    EXPECT_EQ(environment->getFocus(), stops[2]) << "shift+tab wraps to the highest order";
    EXPECT_TRUE(environment->postEventFromUser(key(KEY_TAB, false, true)));
    EXPECT_EQ(environment->getFocus(), nullptr) << "no other group: the focus is cleared";
    // With the focus cleared, a plain key has no receiver and is reported as unhandled.
    EXPECT_FALSE(environment->postEventFromUser(key('A')));
    environment->setFocus(stops[1]);
    environment->postEventFromUser(key('A'));
    // Just the 'A' sent after setFocus(): each Tab was posted while another element, or none, had
    // the focus, and the earlier 'A' reached nobody.
    EXPECT_EQ(stops[1]->keyEvents, 1);
}

// Logs the kinds of GUI events it hears and answers true to everything. A false from the
// environment while it is installed therefore means that its answer was not passed on.
class CUserReceiver : public IEventReceiver
{
public:
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT)
        {
            types.push_back(event.GUIEvent.EventType);
        }
        return true;
    }
    std::vector<std::int32_t> types;
};

TEST_F(GuiEnvironment, EventsNoElementHandlesReachTheUser)
{
    CUserReceiver user;
    IGUIElement* element = add({0, 0, 10, 10});
    SEvent clicked{};
    clicked.EventType = EET_GUI_EVENT;
    clicked.GUIEvent.Caller = element;
    clicked.GUIEvent.EventType = EGUIE_BUTTON_CLICKED;
    // The qualified call skips the recording override and runs the base behaviour, which hands the
    // event up through the parent to the root and from there to the user.
    EXPECT_FALSE(element->IGUIElement::OnEvent(clicked)) << "no receiver yet";
    environment->setUserEventReceiver(&user);
    EXPECT_TRUE(element->IGUIElement::OnEvent(clicked));
    clicked.GUIEvent.Caller = environment;
    EXPECT_FALSE(environment->OnEvent(clicked)) << "the root's own events stay";
    EXPECT_FALSE(environment->OnEvent(mouse(1, 1, EMIE_MOUSE_MOVED)));
    // A single entry, from the call made by the child with the receiver in place; the root's own
    // event and the mouse move added none.
    EXPECT_EQ(user.types, (std::vector<std::int32_t>{EGUIE_BUTTON_CLICKED}));
}

TEST_F(GuiEnvironment, ToolTipAppearsAfterTheDelayAboveThePointerInsideTheScreen)
{
    // Freezes the clock so that only setTime() moves it. It is started again at the end, or later
    // tests would run on a stopped clock.
    os::Timer::stopTimer();
    os::Timer::setTime(100000);
    CRecordingElement* plain = add({0, 0, 100, 100});
    CRecordingElement* tipped = add({500, 400, 640, 480});
    tipped->setToolTipText(L"Hint");
    // The first hover sets the time base to now.
    environment->postEventFromUser(mouse(630, 405, EMIE_MOUSE_MOVED));
    // 999 after the hover is still too early, while exactly 1000 is enough. The tip is made by
    // drawAll(), so each change of the clock needs a draw before the check.
    os::Timer::setTime(100999);
    environment->drawAll();
    EXPECT_EQ(environment->getToolTip(), nullptr);
    os::Timer::setTime(101000);
    environment->drawAll();
    IGUIStaticText* tip = environment->getToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isSubElement());
    EXPECT_EQ(std::wstring(tip->getText()), L"Hint");
    EXPECT_EQ(environment->getChildren().back(), tip) << "drawn last";

    // The built-in font's glyphs are 5 x 12; the metallic skin's text
    // distances are 2 and 0: (630, 405 - 12 - 1, 630 + 20 + 4, 403), moved
    // 14 pixels left into the 640-pixel screen, then as high as its text.
    IGUIFont* font = environment->getSkin()->getFont(EGDF_TOOLTIP);
    ASSERT_EQ(font->getDimension(L"Hint"), (core::dimension2d<std::int32_t>{20, 12}));
    EXPECT_EQ(tip->getRelativePosition(), (recti{616, 392, 640, 404}));

    // A tip of several words stays on one line above the pointer: wrapped in
    // its box (as wide as the text), its last word went below, over the
    // pointer.
    tipped->setToolTipText(L"Starts the race");
    // Going to the other element and back starts a fresh hover, which is what picks up the new
    // text.
    environment->postEventFromUser(mouse(50, 50, EMIE_MOUSE_MOVED));
    environment->postEventFromUser(mouse(520, 440, EMIE_MOUSE_MOVED));
    os::Timer::setTime(300000);
    environment->drawAll();
    tip = environment->getToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->getTextHeight(), 12) << "one line";
    // 15 characters at 5 pixels make 75. The top is 440 - 12 - 1 = 427 and the bottom 427 + 12 =
    // 439; the right edge, 599, fits the screen, so nothing is shifted.
    EXPECT_EQ(tip->getRelativePosition(), (recti{520, 427, 520 + 75 + 4, 439}));

    // Leaving the element takes the tool tip away; an element without a
    // tool-tip text never gets one.
    environment->postEventFromUser(mouse(50, 50, EMIE_MOUSE_MOVED));
    EXPECT_EQ(environment->getToolTip(), nullptr);
    // Only the two test elements remain: the tip is also gone from the root's children, not just
    // from getToolTip().
    EXPECT_EQ(environment->getChildren().size(), 2u);
    EXPECT_EQ(plain->events.back(), EGUIE_HOVERED);
    os::Timer::setTime(200000);
    environment->drawAll();
    EXPECT_EQ(environment->getToolTip(), nullptr);
    os::Timer::startTimer();
}

TEST_F(GuiEnvironment, DrawAllFollowsTheRenderTargetsSize)
{
    CRecordingElement* corner = add({600, 440, 640, 480});
    // All four edges are tied to the lower right, so the element moves with that corner and keeps
    // its size: the target is 160 wider and 120 higher, which takes (600, 440) to (760, 560).
    corner->setAlignment(EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT, EGUIA_LOWERRIGHT);
    driver->pushRenderTarget(new video::CNullDriver::CFramebuffer(driver, {800, 600}));
    environment->drawAll();
    EXPECT_EQ(environment->getAbsolutePosition(), (recti{0, 0, 800, 600}));
    EXPECT_EQ(corner->getAbsolutePosition(), (recti{760, 560, 800, 600}));
    driver->popRenderTarget();

    // Clearing removes the elements only; skin and built-in font must survive, so new elements can
    // be added at once.
    environment->clear();
    EXPECT_TRUE(environment->getChildren().empty());
    EXPECT_NE(environment->getSkin(), nullptr);
    EXPECT_NE(environment->getBuiltInFont(), nullptr);
}

TEST_F(GuiEnvironment, SearchesByIdAndNameIncludeTheStartAndEveryLevel)
{
    CRecordingElement* a = add({0, 0, 10, 10}, 4);
    CRecordingElement* b = add({0, 0, 10, 10}, 5, a);
    b->setName("deep");
    // The root itself has the id 0 and is found because a search tests its starting element too.
    EXPECT_EQ(environment->getElementById(0), environment);
    EXPECT_EQ(environment->getElementById(5), b);
    EXPECT_EQ(environment->getElementById(4, a), a);
    EXPECT_EQ(environment->getElementByName("deep"), b);
    EXPECT_EQ(environment->getElementByName("none"), nullptr);
}

} // namespace
} // namespace travik::gui::test

namespace travik::gui::test
{
namespace
{

TEST_F(GuiEnvironment, DefaultFactoryMakesTheKindsItKnowsByExactName)
{
    IGUIElementFactory* factory = environment->getDefaultGUIElementFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->getCreatableGUIElementTypeCount(), 22);
    EXPECT_EQ(factory->getCreateableGUIElementType(21), EGUIET_WINDOW);
    // Valid indices run from 0 to 21. One past the end gives the plain element type, and a null
    // pointer for the name, not a failure.
    EXPECT_EQ(factory->getCreateableGUIElementType(22), EGUIET_ELEMENT);
    EXPECT_STREQ(factory->getCreateableGUIElementTypeName(0), "button");
    EXPECT_EQ(factory->getCreateableGUIElementTypeName(22), nullptr);
    EXPECT_STREQ(factory->getCreateableGUIElementTypeName(EGUIET_STATIC_TEXT), "staticText");

    EXPECT_EQ(environment->addGUIElement("StaticText"), nullptr) << "names are case-sensitive";
    IGUIElement* text = environment->addGUIElement("staticText");
    ASSERT_NE(text, nullptr);
    // Without further arguments the element lands under the root with the id -1 and a 100 x 100
    // rectangle.
    EXPECT_EQ(text->getParent(), environment);
    EXPECT_EQ(text->getID(), -1);
    EXPECT_EQ(text->getRelativePosition(), (recti{0, 0, 100, 100}));
    EXPECT_STREQ(text->getTypeName(), "staticText");

    // The built-in font carries the skin's icons as glyphs 225 to 246.
    IGUISpriteBank* bank = environment->getSkin()->getSpriteBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->getSprites().size(), 247u);
    // Forgets earlier draws, so the single one counted below comes from the icon.
    driver->draws.clear();
    environment->getSkin()->drawIcon(nullptr, EGDI_WINDOW_CLOSE, {50, 50});
    ASSERT_EQ(driver->draws.size(), 1u);
    // The icon's sprite is 227, two after the first icon glyph, 225. The bank's 247 sprites have
    // the indices 0 to 246, so the last icon is also the last sprite.
    EXPECT_EQ(driver->draws[0].source, bank->getPositions()[227]);
}

} // namespace
} // namespace travik::gui::test
