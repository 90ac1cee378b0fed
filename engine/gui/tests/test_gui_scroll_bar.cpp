// The scroll bar: limits, the mapping between positions and the pointer,
// step buttons, keys, wheel, track repeat on a wall clock the test sets,
// thumb drags, drawing, and how it is made and saved.
#include "engine/gui/tests/gui_test_support.h"

#include "engine/core/Timer.h"
#include "engine/gui/CGUIScrollBar.h"
#include "engine/gui/IGUIButton.h"

#include <algorithm>
#include <climits>
#include <fstream>

namespace travik::gui::test
{
namespace
{

// The time os::Timer reads while a GuiScrollBar test runs, in microseconds. It stands still until
// a test moves it, so the 200 ms repeat interval can be hit exactly. It outlives a single test,
// which is why SetUp puts it back to 0.
std::uint64_t g_wallMicroseconds = 0;
std::uint64_t wallClock()
{
    return g_wallMicroseconds;
}

// A horizontal bar (10, 10, 210, 30): length 200, thickness 20, so the
// usable track runs from x = 40 (position 0) to x = 180 (the maximum) and
// f = (200 - 60) / 100 = 1.4 pixels per step at maximum 100.
class GuiScrollBar : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // The clock is in place before the bar exists, so no time the bar reads comes from the
        // real one.
        os::Timer::setClock(&wallClock);
        g_wallMicroseconds = 0;
        // The parent starts at (0, 0), so the bar's relative and absolute coordinates are the same
        // numbers. drop() gives up the creator's reference; the environment's own keeps the
        // element alive for the test.
        parent = new CRecordingElement(environment, environment, 1, {0, 0, 400, 300});
        parent->drop();
        bar = static_cast<CGUIScrollBar*>(environment->addScrollBar(true, {10, 10, 210, 30}, parent, 2));
    }

    void TearDown() override
    {
        // The clock belongs to os::Timer and not to the fixture, so it has to be withdrawn here or
        // it would stay set after the test.
        os::Timer::setClock(nullptr);
        GuiTest::TearDown();
    }

    // Counts the change events the parent has recorded since the last call. It empties the whole
    // event list, other kinds included, so two calls in a row give the count and then 0.
    int changes()
    {
        const int count = static_cast<int>(
            std::count(parent->events.begin(), parent->events.end(), EGUIE_SCROLL_BAR_CHANGED));
        parent->events.clear();
        return count;
    }

    // Track repeats are carried out while the bar draws, so moving the clock alone changes
    // nothing; each step in time needs this draw. The product is formed in 64 bits because 32
    // would overflow beyond about 4294967 ms.
    void drawAt(std::uint32_t milliseconds)
    {
        g_wallMicroseconds = std::uint64_t{milliseconds} * 1000;
        environment->drawAll();
    }

    CRecordingElement* parent = nullptr;
    CGUIScrollBar* bar = nullptr;
};

TEST_F(GuiScrollBar, LimitsAndSteps)
{
    EXPECT_EQ(bar->getPos(), 0);
    EXPECT_EQ(bar->getMax(), 100);
    EXPECT_EQ(bar->getSmallStep(), 10);
    EXPECT_EQ(bar->getLargeStep(), 50);
    EXPECT_TRUE(bar->getUpButton()->isEnabled());
    EXPECT_TRUE(bar->getDownButton()->isEnabled());
    EXPECT_TRUE(bar->getUpButton()->isSubElement());
    EXPECT_FALSE(bar->getUpButton()->isTabStop());
    EXPECT_TRUE(bar->isTabStop());
    EXPECT_EQ(bar->getUpButton()->getRelativePosition(), (recti{0, 0, 20, 20}));
    EXPECT_EQ(bar->getDownButton()->getRelativePosition(), (recti{180, 0, 200, 20}));

    bar->setPos(250);
    EXPECT_EQ(bar->getPos(), 100);
    bar->setPos(-3);
    EXPECT_EQ(bar->getPos(), 0);
    // Lowering the maximum pulls the position down with it: 70 becomes 0. With maximum 0 there is
    // nowhere to go, so both step buttons are disabled until a later setMax gives a range again.
    bar->setPos(70);
    bar->setMax(0);
    EXPECT_EQ(bar->getPos(), 0);
    EXPECT_FALSE(bar->getUpButton()->isEnabled());
    EXPECT_FALSE(bar->getDownButton()->isEnabled());
    bar->setMax(-5);
    EXPECT_EQ(bar->getMax(), 0);
    bar->setMax(40);
    EXPECT_TRUE(bar->getDownButton()->isEnabled());
    // A step of zero or less is not taken over; the sizes still read 10 and 50.
    bar->setSmallStep(0);
    EXPECT_EQ(bar->getSmallStep(), 10);
    bar->setLargeStep(-5);
    EXPECT_EQ(bar->getLargeStep(), 50);
    bar->setSmallStep(3);
    EXPECT_EQ(bar->getSmallStep(), 3);
    // This covers the clamped calls and the setMax that moved the position too: a change made by
    // code is silent.
    EXPECT_EQ(changes(), 0) << "setters post nothing";
}

TEST_F(GuiScrollBar, PositionsAndThePointer)
{
    bar->setPos(50);
    EXPECT_EQ(bar->getThumbOffset(), 80) << "10 + 50 x 1.4";
    const struct
    {
        std::int32_t x;
        std::int32_t pos;
    } cases[] = {{40, 0}, {180, 100}, {110, 50}, {47, 5}, {30, -7}, {210, 121}};
    // The result is (x - 40) / 1.4 and is not clamped: 47 gives 7 / 1.4 = 5, while 30 and 210 lie
    // off the track and give -7 and 121. Callers have to limit it themselves. The y of 999 shows
    // that a horizontal bar ignores the other axis.
    for (const auto& c : cases)
    {
        EXPECT_EQ(bar->getPosFromMousePos(c.x, 999), c.pos) << c.x;
    }
    // The same sizes turned upright: the track runs from y = 30 to y = 170, so 170 is the maximum,
    // and here x is ignored.
    auto* vertical =
        static_cast<CGUIScrollBar*>(environment->addScrollBar(false, {300, 0, 320, 200}, parent));
    EXPECT_EQ(vertical->getPosFromMousePos(0, 170), 100);
    EXPECT_EQ(vertical->getDownButton()->getRelativePosition(), (recti{0, 180, 20, 200}));
    // A bar exactly three thicknesses long, or shorter, has no track.
    for (const recti& r : {recti{0, 100, 60, 120}, recti{0, 130, 50, 150}, recti{0, 160, 0, 180}})
    {
        // Taking three thicknesses off lengths 60, 50 and 0 leaves 0, -10 and -60 pixels, a scale
        // that cannot be divided by, so every pointer position must map to 0. Setting a position
        // does not depend on the track and still works.
        auto* stub = static_cast<CGUIScrollBar*>(environment->addScrollBar(true, r, parent));
        EXPECT_EQ(stub->getPosFromMousePos(r.x0 + 30, r.y0), 0) << r.x1 - r.x0;
        stub->setPos(60);
        EXPECT_EQ(stub->getPos(), 60);
    }
}

TEST_F(GuiScrollBar, StepButtonsKeysAndWheel)
{
    // The up button at the start posts although nothing moves.
    EXPECT_TRUE(environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 15, 15)));
    EXPECT_TRUE(environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 15, 15)));
    EXPECT_EQ(bar->getPos(), 0);
    EXPECT_EQ(changes(), 1);
    // The down button covers x from 190 to 210 on screen. One press and release together make one
    // small step and one event.
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 205, 15));
    environment->postEventFromUser(mouseEvent(EMIE_LMOUSE_LEFT_UP, 205, 15));
    EXPECT_EQ(bar->getPos(), 10);
    EXPECT_EQ(changes(), 1);

    const struct
    {
        std::int32_t key;
        std::int32_t from;
        std::int32_t to;
    } keys[] = {{KEY_PRIOR, 70, 20}, {KEY_PRIOR, 20, 0}, {KEY_NEXT, 70, 100}, {KEY_END, 5, 100},
                {KEY_HOME, 5, 0},    {KEY_LEFT, 15, 5},  {KEY_UP, 5, 0},      {KEY_RIGHT, 95, 100},
                {KEY_DOWN, 0, 10},   {KEY_HOME, 0, 0},   {KEY_END, 100, 100}};
    // Page keys move by the large step of 50 and arrows by the small step of 10, and both pairs of
    // arrows work on a horizontal bar. Results are clamped: 70 + 50 = 120 becomes 100.
    for (const auto& k : keys)
    {
        bar->setPos(k.from);
        EXPECT_TRUE(bar->OnEvent(keyEvent(k.key, true)));
        EXPECT_EQ(bar->getPos(), k.to) << k.key << " from " << k.from;
        // Unlike the step buttons and the wheel, a key that moves nothing posts nothing, as with
        // Home at 0.
        EXPECT_EQ(changes(), k.from != k.to ? 1 : 0) << k.key << " from " << k.from;
    }
    EXPECT_FALSE(bar->OnEvent(keyEvent(KEY_NEXT, false))) << "key up goes to the parent";
    EXPECT_FALSE(bar->OnEvent(keyEvent(KEY_TAB, true)));

    SEvent wheel = mouseEvent(EMIE_MOUSE_WHEEL, 100, 20);
    wheel.MouseInput.Wheel = -2.0f;
    bar->setPos(50);
    // The clicks above may have left the focus on the bar or its buttons, so it is cleared first.
    environment->removeFocus(environment->getFocus());
    EXPECT_TRUE(bar->OnEvent(wheel)) << "the parent's answer";
    EXPECT_EQ(bar->getPos(), 50) << "no focus, no wheel";
    ASSERT_TRUE(environment->setFocus(bar));
    changes();
    // Each whole notch is one small step and a negative turn goes toward the maximum: 50 + 2 x 10
    // = 70. The 0.9 below holds no whole notch and moves nothing.
    EXPECT_TRUE(bar->OnEvent(wheel));
    EXPECT_EQ(bar->getPos(), 70);
    wheel.MouseInput.Wheel = 0.9f;
    EXPECT_TRUE(bar->OnEvent(wheel));
    EXPECT_EQ(bar->getPos(), 70);
    // Far outside the range of int, where a plain conversion from float is undefined, so the turn
    // has to be limited before it is converted.
    wheel.MouseInput.Wheel = -1e30f;
    EXPECT_TRUE(bar->OnEvent(wheel));
    EXPECT_EQ(bar->getPos(), 100);
    EXPECT_EQ(changes(), 3) << "every turn posts, moved or not";
}

TEST_F(GuiScrollBar, TrackPressRepeatsOnTheWallClock)
{
    bar->setLargeStep(30);
    // The thumb rectangle is worked out while drawing, and the press is compared with it, so a
    // draw must come before the press.
    drawAt(1000); // the thumb, (30, 10, 50, 30) at position 0
    EXPECT_EQ(bar->getThumbRect(), (recti{30, 10, 50, 30}));
    // Right of the thumb, so this is a track press with 100 as the desired position, (180 - 40) /
    // 1.4. The press moves nothing itself; the draws below do.
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 180, 20)));
    const struct
    {
        std::uint32_t ms;
        std::int32_t pos;
    } steps[] = {{1201, 30}, {1300, 30}, {1401, 30}, {1402, 60}, {1603, 90}, {1804, 100}, {2100, 100}};
    // A step needs more than 200 ms since the last: 1401 is exactly 200 after 1201 and does
    // nothing, 1402 moves 30 to 60. At 1804 the step from 90 stops at 100 instead of 120, and at
    // 2100 the goal is reached, so four events are posted in all.
    for (const auto& s : steps)
    {
        drawAt(s.ms);
        EXPECT_EQ(bar->getPos(), s.pos) << s.ms << " ms";
    }
    EXPECT_EQ(changes(), 4);

    // Back toward the start; leaving the bar stops the repeat.
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 20)));
    drawAt(2400);
    EXPECT_EQ(bar->getPos(), 70);
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 60)));
    // 300 ms after the last step, so the interval would allow another; only the pointer being
    // below the bar holds it back.
    drawAt(2700);
    EXPECT_EQ(bar->getPos(), 70);
    // A release outside still sets the desired position; the drag is over.
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_LMOUSE_LEFT_UP, 40, 60)));
    drawAt(3000);
    EXPECT_EQ(bar->getPos(), 70);
    bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 20));
    EXPECT_EQ(parent->mouseEvents, 1) << "not dragging: the move goes to the parent";
    EXPECT_EQ(bar->getPos(), 70);
}

// A parent that removes the bar when told of a change, here from inside the
// bar's own draw (a track repeat step).
class CBarRemover : public CRecordingElement
{
public:
    using CRecordingElement::CRecordingElement;
    // The change event arrives synchronously, in the middle of the bar's draw. Removing the caller
    // may release the last reference held by the tree, so it is not touched again here.
    bool OnEvent(const SEvent& event) override
    {
        if (event.EventType == EET_GUI_EVENT && event.GUIEvent.EventType == EGUIE_SCROLL_BAR_CHANGED)
        {
            event.GUIEvent.Caller->remove();
            return true;
        }
        return CRecordingElement::OnEvent(event);
    }
};

TEST_F(GuiScrollBar, ParentMayRemoveTheBarWhileItDraws)
{
    auto* remover = new CBarRemover(environment, environment, 5, {0, 100, 400, 200});
    remover->drop();
    auto* doomed = static_cast<CGUIScrollBar*>(environment->addScrollBar(true, {10, 10, 210, 30}, remover));
    // A sibling after the doomed bar, so that the parent's child list shrinks while there is still
    // a child left to draw.
    environment->addScrollBar(true, {10, 40, 210, 60}, remover, 6);
    drawAt(1000);
    ASSERT_TRUE(doomed->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 180, 120)));
    // The bar kept the press for itself, so the repeat is pending and the draw 300 ms later takes
    // a step and posts. After that draw doomed must not be used.
    EXPECT_EQ(remover->mouseEvents, 0);
    drawAt(1300);
    ASSERT_EQ(remover->getChildren().size(), 1u);
    EXPECT_EQ(remover->getChildren().front()->getID(), 6);
}

TEST_F(GuiScrollBar, ThumbDragAndFocusLoss)
{
    bar->setPos(50);
    drawAt(0); // thumb at 10 + 80 + 20 - 10 = 100
    EXPECT_EQ(bar->getThumbRect(), (recti{100, 10, 120, 30}));
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 110, 20)));
    // 14 pixels to the right are 14 / 1.4 = 10 steps, from 50 to 60. A thumb drag moves and posts
    // at once, without waiting for a draw or the clock.
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 124, 20)));
    EXPECT_EQ(bar->getPos(), 60);
    ASSERT_TRUE(bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 300, 200)));
    EXPECT_EQ(bar->getPos(), 100) << "a thumb drag follows outside, clamped";
    EXPECT_EQ(changes(), 2);
    // No button release is sent: losing the focus must end the drag by itself, or the next move
    // would pull the thumb to 0.
    bar->OnEvent(guiEvent(bar, EGUIE_FOCUS_LOST));
    bar->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 20));
    EXPECT_EQ(parent->mouseEvents, 1) << "the drag ended with the focus";
    EXPECT_EQ(bar->getPos(), 100);

    bar->setEnabled(false);
    EXPECT_FALSE(bar->OnEvent(keyEvent(KEY_HOME, true)));
    EXPECT_EQ(bar->getPos(), 100);
}

// The track in "ScrollBar" (0x65E6E6E6) over the whole bar, then the raised
// thumb t long centred on offset + t; no thumb with maximum 0.
TEST_F(GuiScrollBar, DrawsTrackAndThumb)
{
    bar->setPos(50);
    driver->draws.clear();
    bar->draw();
    // Only a lower bound, since the thumb's remaining fills and the buttons draw as well; the
    // order of the first two is what counts.
    ASSERT_GE(driver->draws.size(), 2u);
    EXPECT_EQ(driver->draws[0].destination, (recti{10, 10, 210, 30}));
    EXPECT_EQ(driver->draws[0].upperLeft(), argb(0x65E6E6E6));
    EXPECT_EQ(driver->draws[1].destination, (recti{100, 10, 120, 30})) << "the thumb pane's first fill";
    EXPECT_EQ(driver->draws[1].upperLeft(), argb(0x65323232));

    bar->setMax(0);
    driver->draws.clear();
    // With the buttons hidden, the track is the one thing left to draw, so an exact count shows
    // that no thumb was drawn. The thumb rectangle then falls back to the whole bar.
    bar->getUpButton()->setVisible(false);
    bar->getDownButton()->setVisible(false);
    bar->draw();
    EXPECT_EQ(driver->draws.size(), 1u);
    EXPECT_EQ(bar->getThumbRect(), (recti{10, 10, 210, 30}));
}

TEST_F(GuiScrollBar, EnvironmentFactoryAndFiles)
{
    IGUIElement* made = environment->addGUIElement("scrollBar");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->getType(), EGUIET_SCROLL_BAR);
    EXPECT_FALSE(static_cast<CGUIScrollBar*>(made)->isHorizontal());
    EXPECT_EQ(made->getRelativePosition(), (recti{0, 0, 100, 100}));

    // The maximum goes first, because 120 would be clamped to 100 under the old one. Loading
    // depends on the same order to bring 120 back.
    bar->setMax(300);
    bar->setPos(120);
    bar->setSmallStep(7);
    bar->setLargeStep(70);
    ASSERT_TRUE(environment->saveGUI("bars.xml"));
    environment->clear();
    ASSERT_TRUE(environment->loadGUI("bars.xml"));
    auto* loaded = static_cast<CGUIScrollBar*>(environment->getElementById(2));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getType(), EGUIET_SCROLL_BAR);
    EXPECT_TRUE(loaded->isHorizontal());
    EXPECT_EQ(loaded->getMax(), 300);
    EXPECT_EQ(loaded->getPos(), 120);
    EXPECT_EQ(loaded->getSmallStep(), 7);
    EXPECT_EQ(loaded->getLargeStep(), 70);
    EXPECT_EQ(loaded->getChildren().size(), 2u) << "the buttons are not written";

    // No maximum and no steps are given: the maximum becomes 0, not the usual 100, and clamps the
    // huge value to 0, while the steps keep their defaults.
    writeOneElementFile(
        "bare.xml", "scrollBar",
        "<int name=\"Id\" value=\"9\"/><rect name=\"Rect\" value=\"0, 0, 200, 20\"/>"
        "<bool name=\"Horizontal\" value=\"true\"/><int name=\"Value\" value=\"2147483647\"/>");
    ASSERT_TRUE(environment->loadGUI("bare.xml"));
    auto* bare = static_cast<CGUIScrollBar*>(environment->getElementById(9));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getMax(), 0);
    EXPECT_EQ(bare->getPos(), 0);
    EXPECT_EQ(bare->getSmallStep(), 10);
    EXPECT_EQ(bare->getLargeStep(), 50);
    IGUIButton* up = bare->getUpButton();
    IGUIButton* down = bare->getDownButton();
    // The factory makes the bar vertical and the file then turns it, so the existing buttons must
    // be laid out again; two children show that none were added.
    EXPECT_EQ(down->getRelativePosition(), (recti{180, 0, 200, 20})) << "moved to the horizontal end";
    EXPECT_EQ(bare->getChildren().size(), 2u);
    EXPECT_EQ(up, bare->getUpButton());

    // Steps and maxima at the int limits move without overflowing (the
    // file left the bar disabled: "Enabled" was missing).
    bare->setEnabled(true);
    bare->setMax(INT_MAX);
    bare->setLargeStep(INT_MAX);
    // INT_MAX - 1 plus a step of INT_MAX does not fit in an int, so the sum must be limited before
    // it can overflow.
    bare->setPos(INT_MAX - 1);
    EXPECT_TRUE(bare->OnEvent(keyEvent(KEY_NEXT, true)));
    EXPECT_EQ(bare->getPos(), INT_MAX);
    bare->setPos(1);
    EXPECT_TRUE(bare->OnEvent(keyEvent(KEY_PRIOR, true)));
    EXPECT_EQ(bare->getPos(), 0);
}

} // namespace
} // namespace travik::gui::test
