// Touches become stable touch indices handed over once per frame; pad
// buttons become the frame's presses and releases; keys become pad buttons.
#include "engine/core/SEvent.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/base/GamePadManager.h"
#include "game/base/TouchScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The arguments of one OnTouch call. The index is the one the screen hands out, not the finger id
// given to AddMouseEvent. The tests below show type 0 for a press, 1 for a move and 2 for a
// release.
struct TouchCall
{
    int type;
    int x;
    int y;
    int index;
    bool operator==(const TouchCall&) const = default;
};

// Lets a failed comparison print its calls in readable form, for example {0 10,20 #0}.
std::ostream& operator<<(std::ostream& out, const TouchCall& c)
{
    return out << "{" << c.type << " " << c.x << "," << c.y << " #" << c.index << "}";
}

// Replaces the game's touch handler with a recorder, so a test can compare the calls
// ProcessMouseEvents makes, in their order, with an expected list.
class RecordingTouchScreen : public TouchScreen
{
public:
    int OnTouch(int type, int x, int y, int index) override
    {
        calls.push_back({type, x, y, index});
        return 0;
    }
    // The calls of one frame.
    std::vector<TouchCall> frame()
    {
        // Cleared first, so that the result holds this frame's calls alone. It is returned as a
        // copy, which the next frame's clear does not touch.
        calls.clear();
        ProcessMouseEvents();
        return calls;
    }

    std::vector<TouchCall> calls;
};

// A release that arrives in the same frame as its press is handed over twice: at once, and again
// at the start of the next frame. The index is freed by that second call.
TEST(Touch, PressAndReleaseInOneFrameReachTheGameThreeTimes)
{
    RecordingTouchScreen screen;
    screen.AddMouseEvent(TOUCH_PRESS, 10, 20, 7);
    screen.AddMouseEvent(TOUCH_RELEASE, 11, 21, 7);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{0, 10, 20, 0}, {2, 11, 21, 0}}));
    // Index 0 is still taken until the release carried over has run.
    EXPECT_NE(screen.GetTouchByControllerID(0), nullptr);
    screen.AddMouseEvent(TOUCH_PRESS, 50, 60, 8);
    // Finger 7's repeated release runs before the new events, so index 0 is free again by the time
    // finger 8 is pressed and takes it.
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{2, 11, 21, 0}, {0, 50, 60, 0}}));
    EXPECT_EQ(screen.GetTouch(7), nullptr);
    EXPECT_EQ(screen.frame(), std::vector<TouchCall>{});
    // The last two touches handed over were the release at x = 11 and the press at x = 50. The
    // frame without events in between leaves both values as they were.
    EXPECT_EQ(screen.m_lastX, 50);
    EXPECT_EQ(screen.m_prevX, 11);
}

// Fingers 100 to 102 hold indices 0 to 2. Finger 101 lifts and 103 lands in one frame, so 103 gets
// index 3, since 1 is still taken. One frame later the repeated release frees 1, and finger 104
// gets it as the lowest free index.
TEST(Touch, AReleasedIndexIsNotReusedInTheFrameOfItsRelease)
{
    RecordingTouchScreen screen;
    for (int finger = 0; finger < 3; ++finger)
        screen.AddMouseEvent(TOUCH_PRESS, finger, finger, 100 + finger);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 2, 2}}));
    screen.AddMouseEvent(TOUCH_RELEASE, 1, 1, 101);
    screen.AddMouseEvent(TOUCH_PRESS, 3, 3, 103);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{2, 1, 1, 1}, {0, 3, 3, 3}}));
    screen.AddMouseEvent(TOUCH_PRESS, 4, 4, 104);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{2, 1, 1, 1}, {0, 4, 4, 1}}));
}

// There are 16 indices, 0 to 15. A press that finds none free leaves its finger untracked, and its
// later moves and releases make no call.
TEST(Touch, ASeventeenthFingerIsIgnoredForItsWholeLife)
{
    RecordingTouchScreen screen;
    for (int finger = 0; finger < 17; ++finger)
        screen.AddMouseEvent(TOUCH_PRESS, finger, 0, finger);
    const std::vector<TouchCall> pressed = screen.frame();
    ASSERT_EQ(pressed.size(), 16u);
    for (int finger = 0; finger < 16; ++finger)
        EXPECT_EQ(pressed[finger].index, finger);
    // A finger lifted frees its index only the next frame; finger 16 stays
    // unknown throughout.
    screen.AddMouseEvent(TOUCH_RELEASE, 0, 0, 0);
    screen.AddMouseEvent(TOUCH_MOVE, 16, 5, 16);
    screen.AddMouseEvent(TOUCH_RELEASE, 16, 5, 16);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{2, 0, 0, 0}}));
    screen.AddMouseEvent(TOUCH_MOVE, 16, 6, 16);
    // Index 0 becomes free in this frame, yet finger 16 does not get it: a move does not start
    // tracking a finger, even with an index to spare.
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{2, 0, 0, 0}}));
}

// Finger 42 keeps index 0 through its second press, which arrives as type 1. Finger 99 was never
// pressed, so its move and release vanish, as do the two events for finger 42 whose types are not
// press, move or release.
TEST(Touch, ASecondPressOfATrackedFingerIsAMoveAndUnknownFingersAreDropped)
{
    RecordingTouchScreen screen;
    screen.AddMouseEvent(TOUCH_PRESS, 1, 1, 42);
    screen.AddMouseEvent(TOUCH_PRESS, 2, 2, 42);
    screen.AddMouseEvent(TOUCH_MOVE, 3, 3, 99);
    screen.AddMouseEvent(TOUCH_RELEASE, 3, 3, 99);
    screen.AddMouseEvent(TOUCH_IGNORED, 3, 3, 42);
    screen.AddMouseEvent(7, 3, 3, 42);
    EXPECT_EQ(screen.frame(), (std::vector<TouchCall>{{0, 1, 1, 0}, {1, 2, 2, 0}}));
    // Finger 42 still holds index 0, so the next one to hand out is 1.
    EXPECT_EQ(screen.GetAvailableControllerID(), 1);
}

struct PadCall
{
    int action;
    int pad;
    bool operator==(const PadCall&) const = default;
};

// Records the pad calls of a frame as RecordingTouchScreen does for touches, and reads the masks
// of pad 0 after the frame.
class RecordingPad : public GamePadManager
{
public:
    int OnGamePadAction(eGamePadActions action, int pad) override
    {
        calls.push_back({action, pad});
        return 0;
    }
    std::vector<PadCall> frame()
    {
        calls.clear();
        ProcessGamePads();
        return calls;
    }
    std::vector<std::uint32_t> masks() const
    {
        // The expected lists below rely on this order: pressed, held, released.
        return {GetGamePadAction(GAMEPAD_PRESSED, 0), GetGamePadAction(GAMEPAD_HELD, 0),
                GetGamePadAction(GAMEPAD_RELEASED, 0)};
    }

    std::vector<PadCall> calls;
};

// The pressed and released masks last for one frame, while the held mask stays set from press to
// release. A frame in which a button is merely held makes no call.
TEST(Pad, PressHoldRelease)
{
    RecordingPad pad;
    pad.GamePadEvt(true, 1, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{0, 0}}));
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{1, 1, 0}));
    EXPECT_EQ(pad.frame(), std::vector<PadCall>{});
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{0, 1, 0}));
    pad.GamePadEvt(false, 1, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{2, 0}}));
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST(Pad, RepeatedPressesAndStrayReleasesAreIgnored)
{
    RecordingPad pad;
    pad.GamePadEvt(false, 4, 0);
    // Button 4 was not down, so its release leaves nothing behind for the frame to report.
    EXPECT_EQ(pad.frame(), std::vector<PadCall>{});
    pad.GamePadEvt(true, 4, 0);
    pad.GamePadEvt(true, 8, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{0, 0}}));
    // Both presses land in the same masks: 4 | 8 = 12.
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{12, 12, 0}));
    // A press of several buttons of which one is held is ignored as a whole.
    pad.GamePadEvt(true, 4 | 16, 0);
    pad.GamePadEvt(true, 4, 0);
    EXPECT_EQ(pad.frame(), std::vector<PadCall>{});
    // 4 | 16 overlaps the held 12 in button 4, so 16 is dropped along with it and the held mask
    // stays 12.
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{0, 12, 0}));
    // Two presses in one frame give one call.
    pad.GamePadEvt(true, 1, 0);
    pad.GamePadEvt(true, 2, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{0, 0}}));
    pad.ResetGamePad();
    // The reset clears held buttons too, not just the masks of the last frame.
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST(Pad, APressAndReleaseInOneFrameMakeBothCallsAndLeaveTheButtonFree)
{
    RecordingPad pad;
    pad.GamePadEvt(true, 2, 0);
    pad.GamePadEvt(false, 2, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{0, 0}, {2, 0}}));
    // The held mask must already be 0 here. If button 2 still counted as held, its next press
    // would be ignored as a repeat.
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{2, 0, 2}));
    // The next press is a press.
    pad.GamePadEvt(true, 2, 0);
    EXPECT_EQ(pad.frame(), (std::vector<PadCall>{{0, 0}}));
    EXPECT_EQ(pad.masks(), (std::vector<std::uint32_t>{2, 2, 0}));
}

// What each call of a frame shows of the frame's presses and releases,
// since pages read the masks whatever action they are called for.
struct PadSight
{
    // The action of the call, followed by the two masks as they read from inside that call. After
    // the frame they may read differently.
    int action;
    std::uint32_t pressed;
    std::uint32_t released;
    bool operator==(const PadSight&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PadSight& s)
{
    return out << "{" << s.action << " pressed " << s.pressed << " released " << s.released << "}";
}

// Reads the masks from within the callback, as a page does, where RecordingPad reads them once
// ProcessGamePads has returned.
class SeeingPad : public GamePadManager
{
public:
    int OnGamePadAction(eGamePadActions action, int) override
    {
        seen.push_back({action, GetGamePadAction(GAMEPAD_PRESSED, 0), GetGamePadAction(GAMEPAD_RELEASED, 0)});
        // The sight is noted before the reset, so the press call still shows its button. The reset
        // then happens while ProcessGamePads is running, ahead of the frame's release call.
        if (resetOnPress && action == GAMEPAD_PRESSED)
            ResetGamePad();
        return 0;
    }
    bool resetOnPress = false;
    std::vector<PadSight> seen;
};

// A page that acts on a release it reads from the masks acts once per
// release: the press call of a frame shows no release, the release call
// shows it, whether the press fell in the same frame or an earlier one.
TEST(Pad, AReleaseShowsInTheReleaseCallAlone)
{
    struct Event
    {
        bool pressed;
        std::uint32_t mask;
    };
    // Each inner list of events is one frame, ended by one ProcessGamePads. In the third case the
    // second frame lets go of 1 and presses 2: its press call sees pressed 2 and released 0, its
    // release call sees pressed 2 and released 1, and 2 stays held.
    const struct
    {
        const char* name;
        std::vector<std::vector<Event>> frames;
        std::vector<PadSight> seen;
        std::uint32_t heldAfter;
    } cases[] = {
        {"a tap within one frame", {{{true, 2}, {false, 2}}}, {{0, 2, 0}, {2, 2, 2}}, 0},
        {"a tap across two frames", {{{true, 2}}, {{false, 2}}}, {{0, 2, 0}, {2, 0, 2}}, 0},
        {"one key let go as another goes down",
         {{{true, 1}}, {{false, 1}, {true, 2}}},
         {{0, 1, 0}, {0, 2, 0}, {2, 2, 1}},
         2},
    };
    for (const auto& c : cases)
    {
        SeeingPad pad;
        for (const std::vector<Event>& frame : c.frames)
        {
            for (const Event& e : frame)
                pad.GamePadEvt(e.pressed, e.mask, 0);
            pad.ProcessGamePads();
        }
        EXPECT_EQ(pad.seen, c.seen) << c.name;
        EXPECT_EQ(pad.GetGamePadAction(GAMEPAD_HELD, 0), c.heldAfter) << c.name;
    }
    // A press call that resets the pad takes the frame's release with it.
    SeeingPad pad;
    pad.resetOnPress = true;
    pad.GamePadEvt(true, 2, 0);
    pad.GamePadEvt(false, 2, 0);
    pad.ProcessGamePads();
    // The release call is still made after the reset, but both masks read 0 in it, so a page that
    // goes by the masks finds no release to act on.
    EXPECT_EQ(pad.seen, (std::vector<PadSight>{{0, 2, 0}, {2, 0, 0}}));
}

// The raw held mask keeps the top bit, but IsGamePadButtonActive answers false for it. It also
// answers false for an empty mask and for a pad that had no event.
TEST(Pad, TheHighestButtonIsNeverActive)
{
    RecordingPad pad;
    pad.GamePadEvt(true, 0x80000001u, 0);
    pad.frame();
    EXPECT_EQ(pad.GetGamePadAction(GAMEPAD_HELD, 0), 0x80000001u);
    EXPECT_FALSE(pad.IsGamePadButtonActive(GAMEPAD_HELD, 0x80000000u, 0));
    EXPECT_FALSE(pad.IsGamePadButtonActive(GAMEPAD_HELD, 0, 0));
    EXPECT_TRUE(pad.IsGamePadButtonActive(GAMEPAD_HELD, 1, 0));
    EXPECT_FALSE(pad.IsGamePadButtonActive(GAMEPAD_HELD, 1, 1));
}

// Runs the real application and game, so that events take the whole way from onEvent to the masks.
// Both are made anew for each test, and a button left down in one does not reach the next.
class Keys : public ::testing::Test
{
protected:
    void SetUp() override { Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600); }
    void TearDown() override { Application::DestroyInstance(); }

    static travik::SEvent key(int code, bool down)
    {
        travik::SEvent event{};
        event.EventType = travik::EET_KEY_INPUT_EVENT;
        event.KeyInput.Key = code;
        event.KeyInput.PressedDown = down;
        return event;
    }
};

TEST_F(Keys, KeysPressTheirPadButtons)
{
    // Key codes and button bits from the layout table, one row of each column.
    const int layout[][2] = {{38, 0}, {40, 1}, {37, 2}, {39, 3}, {70, 4},  {65, 6},  {32, 9},  {13, 15},
                             {27, 16}, {122, 22}, {9, 23}, {16, 24}, {187, 26}, {52, 30}, {79, 31}};
    Application* app = Application::s_pInstance;
    Game* game = Game::s_pInstance;
    // The held mask is compared as a whole, so a key that also pressed a second button would fail.
    // Row {70, 4}, for example, must give exactly 1 << 4 = 16, and 0 again once the key is up.
    for (const auto& row : layout)
    {
        EXPECT_TRUE(app->onEvent(key(row[0], true)));
        game->ProcessGamePads();
        EXPECT_EQ(game->GetGamePadAction(GAMEPAD_HELD, 0), 1u << row[1]) << row[0];
        app->onEvent(key(row[0], false));
        game->ProcessGamePads();
        EXPECT_EQ(game->GetGamePadAction(GAMEPAD_HELD, 0), 0u) << row[0];
    }
    // Key 90 has no pad button, so it leaves the pressed mask empty.
    app->onEvent(key(90, true));
    game->ProcessGamePads();
    EXPECT_EQ(game->GetGamePadAction(GAMEPAD_PRESSED, 0), 0u);
}

// The second round is the real check: a held bit left over from the first tap would make the
// second press a repeat, and it would be ignored.
TEST_F(Keys, AKeyTappedWithinOneFrameIsReleasedAndPressesAgain)
{
    Application* app = Application::s_pInstance;
    Game* game = Game::s_pInstance;
    for (int tap = 0; tap < 2; ++tap)
    {
        // Return (button 15) down and up before the frame step.
        app->onEvent(key(13, true));
        app->onEvent(key(13, false));
        game->ProcessGamePads();
        EXPECT_EQ(game->GetGamePadAction(GAMEPAD_PRESSED, 0), 1u << 15) << tap;
        EXPECT_EQ(game->GetGamePadAction(GAMEPAD_RELEASED, 0), 1u << 15) << tap;
        EXPECT_EQ(game->GetGamePadAction(GAMEPAD_HELD, 0), 0u) << tap;
        // A frame without input, which empties the pressed and released masks before the next tap.
        game->ProcessGamePads();
    }
}

// Both keys act within onEvent itself, with no frame step needed.
TEST_F(Keys, KeysOneAndTwoPauseAndResume)
{
    Application* app = Application::s_pInstance;
    app->onEvent(key(49, true));
    EXPECT_TRUE(app->m_isPaused);
    app->onEvent(key(50, true));
    EXPECT_FALSE(app->m_isPaused);
}

TEST_F(Keys, MouseEventsBecomeTouchesOfFingerZero)
{
    Application* app = Application::s_pInstance;
    travik::SEvent event{};
    event.EventType = travik::EET_MOUSE_INPUT_EVENT;
    event.MouseInput.X = 300;
    event.MouseInput.Y = 200;
    // Kind 3 is sent last, out of numeric order, and the touch is found released afterwards.
    for (int kind : {0, 1, 2, 4, 5, 6, 7, 3})
    {
        event.MouseInput.Event = kind;
        // The event counts as handled even for the kinds that become no touch.
        EXPECT_TRUE(app->onEvent(event));
    }
    Game* game = Game::s_pInstance;
    game->ProcessMouseEvents();
    // Press, move and release only; the release keeps index 0 until the next frame.
    const TouchScreen::Touch* touch = game->GetTouch(0);
    ASSERT_NE(touch, nullptr);
    // The touch is already inactive but still on record, because its release is due to run once
    // more in the next frame.
    EXPECT_FALSE(touch->active);
    game->ProcessMouseEvents();
    EXPECT_EQ(game->GetTouch(0), nullptr);
}

// Kind 3 is the counter-check: it leaves m_isInitialized set, so it is kind 4 and not just any GUI
// event that clears it.
TEST_F(Keys, AGuiEventOfKindFourStopsTheFrames)
{
    travik::SEvent event{};
    event.EventType = travik::EET_GUI_EVENT;
    event.GUIEvent.EventType = 3;
    Application::s_pInstance->onEvent(event);
    EXPECT_TRUE(Application::s_pInstance->m_isInitialized);
    event.GUIEvent.EventType = 4;
    Application::s_pInstance->onEvent(event);
    EXPECT_FALSE(Application::s_pInstance->m_isInitialized);
}

} // namespace
