// Touch controllers: the cursor step with its labels and events, direction
// input and the focus operations.
#include "fx_test_support.h"

#include <sstream>

using namespace flint_test;
using flint::character;

namespace
{

class game_input_test : public fx_test
{
protected:
    void SetUp() override
    {
        fx_test::SetUp();
        write_menu("menu.swf");
        ASSERT_TRUE(m_fx.Load(path("menu.swf").c_str()));
        m_fx.Update(0, false);
    }
    void TearDown() override
    {
        m_fx.Unload();
        fx_test::TearDown();
    }

    // Tokens: "m", "d" or "u" followed by a place (A, B, P: the buttons, E:
    // empty stage) move the cursor up, hold it down, or lift it there; "t"
    // is Update(33), after a "|" in the events.
    void run(const std::string& script, int index = 0)
    {
        std::istringstream in(script);
        std::string token;
        while (in >> token)
        {
            if (token == "t")
            {
                m_fx.recorder.events.push_back("|");
                m_fx.Update(33, false);
                continue;
            }
            ZavovoZO::Cursor cursor;
            switch (token[1])
            {
            case 'A': cursor.x = 60, cursor.y = 60; break;
            case 'B': cursor.x = 60, cursor.y = 160; break;
            case 'P': cursor.x = 260, cursor.y = 60; break;
            default: cursor.x = 400, cursor.y = 300; break;
            }
            cursor.state = token[0] == 'd' ? 1 : 0;
            m_fx.UpdateCursor(cursor, index);
        }
    }

    std::string focus(int index = 0)
    {
        character* f = m_fx.GetCurrentCharacter(index);
        return f ? f->get_name().c_str() : "-";
    }

    recording_fx m_fx;
};

TEST_F(game_input_test, CursorScenarios)
{
    struct scenario
    {
        int bits;
        int refuse;
        const char* script;
        const char* events;
        const char* labels;
        const char* focus;
    };
    const scenario scenarios[] = {
        // Hovering moves the focus with labels and focus events.
        {0, -1, "mA mB", "focus_in:btn_a roll_over:btn_a focus_out:btn_a focus_in:btn_b roll_out:btn_a roll_over:btn_b",
         "btn_a>focus_in btn_a>focus_out btn_b>focus_in", "btn_b"},
        // The game's menus: hovering changes nothing, click without labels.
        {0xD0, -1, "mA dA uA t", "roll_out:btn_a roll_over:btn_a press:btn_a release:btn_a clicked:btn_a |", "",
         "btn_a"},
        {0xD0, -1, "dA uE", "roll_over:btn_a drag_over:btn_a press:btn_a release_outside:btn_a", "", "-"},
        // Sliding a held press from A onto B moves the focus.
        {0x90, -1, "dA dB uB t",
         "focus_in:btn_a roll_over:btn_a drag_over:btn_a press:btn_a focus_out:btn_a focus_in:btn_b "
         "roll_out:btn_a roll_over:btn_b drag_over:btn_b drag:btn_b release:btn_b | clicked:btn_b",
         "btn_a>focus_in btn_a>pressed btn_a>focus_out btn_b>focus_in btn_b>released", "btn_b"},
        // "released" plays first; clicked comes once it has stopped.
        {0, -1, "dA uA t t",
         "focus_in:btn_a roll_over:btn_a drag_over:btn_a press:btn_a release:btn_a | clicked:btn_a |",
         "btn_a>focus_in btn_a>pressed btn_a>released", "btn_a"},
        // No "released" and no "clicked" label: clicked at once.
        {0, -1, "dP uP",
         "focus_in:btn_plain roll_over:btn_plain drag_over:btn_plain press:btn_plain release:btn_plain "
         "clicked:btn_plain",
         "", "btn_plain"},
        // A held touch presses once.
        {0xD0, -1, "dA dA dA t", "roll_over:btn_a drag_over:btn_a press:btn_a |", "", "btn_a"},
        // A refused release cancels the press without events.
        {0xD0, ZavovoZO::EVENT_RELEASE, "dA uA t", "roll_over:btn_a drag_over:btn_a press:btn_a |", "", "btn_a"},
        // A refused focus-in leaves no focus.
        {0, ZavovoZO::EVENT_FOCUS_IN, "mA", "", "", "-"},
        // Bit 0x01: a release anywhere counts on the focused button.
        {0xD1, -1, "dA uE", "roll_over:btn_a drag_over:btn_a press:btn_a release:btn_a clicked:btn_a",
         "", "btn_a"},
        // Bit 0x20: a pending click makes the controller ignore input.
        {0x20, -1, "dA uA dB uB",
         "focus_in:btn_a roll_over:btn_a drag_over:btn_a press:btn_a release:btn_a", "btn_a>focus_in btn_a>pressed btn_a>released",
         "btn_a"},
    };
    for (const scenario& s : scenarios)
    {
        SCOPED_TRACE(s.script + std::string(" with ") + std::to_string(s.bits));
        m_fx.Unload();
        ASSERT_TRUE(m_fx.Load(path("menu.swf").c_str()));
        m_fx.GetController(0) = ZavovoZO::Controller();
        m_fx.Update(0, false);
        m_fx.SetInputBehavior(s.bits);
        m_fx.recorder.refuse_type = s.refuse;
        take_labels();
        run(s.script);
        EXPECT_EQ(m_fx.recorder.take(), s.events);
        EXPECT_EQ(take_labels(), s.labels);
        EXPECT_EQ(focus(), s.focus);
    }
}

TEST_F(game_input_test, DisabledControllerOnlyMovesItsCursorClip)
{
    m_fx.SetControllerEnabled(0, false);
    m_fx.SetCursor("btn_plain", 0);
    ZavovoZO::Cursor cursor{60, 70, 0, 1};
    m_fx.UpdateCursor(cursor, 0);
    EXPECT_EQ(m_fx.recorder.take(), "");
    const flint::matrix& m = m_fx.Find("btn_plain")->get_matrix();
    EXPECT_FLOAT_EQ(m.m_[0][2], 1200.0f);
    EXPECT_FLOAT_EQ(m.m_[1][2], 1400.0f);
    EXPECT_FLOAT_EQ(m.m_[0][0], 1.0f);
    EXPECT_EQ(m_fx.GetController(0).state, 1);
    // Indices past the fourth controller are ignored.
    m_fx.UpdateCursor(cursor, 4);
    EXPECT_EQ(m_fx.recorder.take(), "");
}

TEST_F(game_input_test, DirectionInputWeighsTheCrossAxis)
{
    character* a = m_fx.Find("btn_a");
    character* b = m_fx.Find("btn_b");
    character* plain = m_fx.Find("btn_plain");
    auto place = [](character* ch, float x, float y) {
        flint::matrix m;
        m.m_[0][2] = x;
        m.m_[1][2] = y;
        ch->set_matrix(m);
    };
    // From b: a lies 100 twips straight up, plain 50 up and 20 to the right.
    place(b, 1000, 3000);
    place(a, 1000, 2900);
    place(plain, 1020, 2950);
    struct step
    {
        int bits;
        int flags;
        const char* events;
        const char* focus;
    };
    const step steps[] = {
        {0x40, 1, "input:btn_b", "btn_a"},    // 100^2 < (10*20)^2 + 50^2
        {0x40, 2, "input:btn_a", "btn_b"},
        {0x40, 8, "input:btn_b", "btn_plain"},
        {0x40, 8, "input:btn_plain", "btn_plain"}, // nothing further right
        {0x40, 0x10, "input:btn_plain", "btn_plain"},
    };
    m_fx.SetInputBehavior(0x40);
    m_fx.SetFocus(b, 0);
    for (const step& s : steps)
    {
        m_fx.SetInputBehavior(s.bits);
        m_fx.UpdateInput(s.flags, 0);
        EXPECT_EQ(m_fx.recorder.take(), s.events) << s.flags;
        EXPECT_EQ(focus(), s.focus) << s.flags;
    }
    EXPECT_EQ(m_fx.GetController(0).pending_click.get_ptr(), nullptr);

    // Select without 0x40 plays "clicked" and sends clicked once it stops.
    m_fx.SetInputBehavior(0);
    m_fx.SetFocus(a, 0);
    m_fx.recorder.take();
    take_labels();
    m_fx.UpdateInput(0x10, 0);
    EXPECT_EQ(m_fx.GetController(0).pending_click.get_ptr(), a);
    m_fx.Update(33, false);
    // btn_a has no "clicked" label and stands still: clicked follows at once.
    EXPECT_EQ(m_fx.recorder.take(), "input:btn_a clicked:btn_a");
    EXPECT_EQ(take_labels(), "");

    // A listener that handles the input event stops the move.
    m_fx.GetController(0).pending_click = nullptr;
    m_fx.recorder.handle_type = ZavovoZO::EVENT_INPUT;
    m_fx.UpdateInput(2, 0);
    EXPECT_EQ(focus(), "btn_a");
    m_fx.UpdateInput(0, 0);
    EXPECT_EQ(m_fx.recorder.take(), "input:btn_a");
}

TEST_F(game_input_test, ManualFocusAndMouseParticipation)
{
    character* a = m_fx.Find("btn_a");
    character* b = m_fx.Find("btn_b");
    m_fx.SetInputBehavior(0x40);
    // Forced focus changes announce themselves whatever the behaviour.
    m_fx.SetFocusManual(a, 0);
    m_fx.SetFocusManual(b, 0);
    m_fx.SetFocusManual(nullptr, 0); // ignored
    m_fx.SetFocusManual(b, 0);
    EXPECT_EQ(m_fx.recorder.take(), "focus_in:btn_a focus_out:btn_a focus_in:btn_b");
    EXPECT_EQ(take_labels(), "btn_a>focus_in btn_a>focus_out btn_b>focus_in");
    EXPECT_EQ(focus(), "btn_b");
    m_fx.ResetFocusManual(a, 0);
    m_fx.ResetFocusManual(b, 0);
    EXPECT_EQ(m_fx.recorder.take(), "focus_out:btn_b");
    EXPECT_EQ(focus(), "btn_b");

    EXPECT_TRUE(ZavovoZO::CanHandleMouseEvent(a));
    EXPECT_FALSE(ZavovoZO::CanHandleMouseEvent(nullptr));
    EXPECT_FALSE(ZavovoZO::CanHandleMouseEvent(m_fx.GetFlashRoot()));
    character* shape = a->get_display_list()->get_character(0);
    EXPECT_FALSE(ZavovoZO::CanHandleMouseEvent(shape)); // unnamed, no handler
    shape->set_name("btn_shape");
    EXPECT_TRUE(ZavovoZO::CanHandleMouseEvent(shape));
    a->set_member("enabled", flint::as_value(false));
    EXPECT_FALSE(ZavovoZO::CanHandleMouseEvent(a));

    const flint::point local = m_fx.GetLocalPosition(b, 70, 170);
    EXPECT_FLOAT_EQ(local.m_x, 400.0f);
    EXPECT_FLOAT_EQ(local.m_y, 400.0f);
}

TEST_F(game_input_test, DegenerateMovieFrameKeepsTouchesInRange)
{
    // A frame of one twip maps screen pixels far beyond any int.
    make("m = w.Movie(frame_size=(0, 1, 0, 1))\nm.add(w.show_frame())\nm.write('tiny.swf')\n");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("tiny.swf").c_str()));
    fx.Update(0, false);
    fx.SetViewport(0, 0, 1000, 1000);
    for (float x : {-1000.0f, 900.0f, 1e30f})
    {
        ZavovoZO::Cursor cursor{x, x, 0, 1};
        fx.UpdateCursor(cursor, 0);
    }
    int mx = 0, my = 0, buttons = 0;
    fx.GetRoot()->get_mouse_state(&mx, &my, &buttons);
    EXPECT_EQ(mx, 2147483647);
    EXPECT_EQ(fx.recorder.take(), "");
}
} // namespace
namespace
{
// Unloads the movie from inside the listener when an event of one type comes.
class unloading_fx : public recording_fx
{
public:
    int unload_on = -1;
    void OnEvent(Event& event) override
    {
        recording_fx::OnEvent(event);
        if (event.type == unload_on)
            Unload();
    }
};

TEST_F(game_input_test, ListenerMayUnloadTheMovie)
{
    for (int type : {ZavovoZO::EVENT_PRESS, ZavovoZO::EVENT_RELEASE, ZavovoZO::EVENT_CLICKED,
                     ZavovoZO::EVENT_FOCUS_IN, ZavovoZO::EVENT_ROLL_OVER})
    {
        SCOPED_TRACE(type);
        unloading_fx fx;
        ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
        fx.Update(0, false);
        fx.unload_on = type;
        for (int state : {1, 0})
        {
            ZavovoZO::Cursor cursor{60, 60, 0, state};
            fx.UpdateCursor(cursor, 0);
            fx.Update(33, false);
        }
        EXPECT_FALSE(fx.IsLoaded());
    }
    // Direction input from btn_a down to btn_b: input, then focus out and in.
    for (int type : {ZavovoZO::EVENT_INPUT, ZavovoZO::EVENT_FOCUS_OUT, ZavovoZO::EVENT_FOCUS_IN})
    {
        SCOPED_TRACE(type);
        unloading_fx fx;
        ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
        fx.Update(0, false);
        fx.SetFocus("btn_a", 0);
        fx.unload_on = type;
        fx.UpdateInput(2, 0);
        fx.Update(33, false);
        EXPECT_FALSE(fx.IsLoaded());
    }
}
} // namespace
