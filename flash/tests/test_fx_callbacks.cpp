// The game's movie handle under callbacks that change it: movies unloaded or
// replaced from a native or a movie command, the commands the game names,
// controller indexes out of range and handlers of clips that left the stage.
#include "fx_test_support.h"

#include <climits>
#include <functional>

using namespace flint_test;
using flint::character;

namespace
{

// What a callback does to the movie that called it.
enum class movie_change
{
    none,
    unload,
    replace,
};

// The part of a callback that changes the movie; records whether the calling
// movie was still alive right after the change.
struct movie_changer
{
    movie_change what = movie_change::none;
    std::string other;
    flint::weak_ptr<character> old_root;
    bool alive_after_change = false;
    void apply(ZavovoZO& fx)
    {
        old_root = fx.GetFlashRoot();
        if (what == movie_change::unload)
            fx.Unload();
        else if (what == movie_change::replace)
            fx.Load(other.c_str());
        alive_after_change = old_root.get_ptr() != nullptr;
    }
};

class changing_bridge : public flint::FlashFX
{
public:
    movie_changer changer;
    int languages = 0;
    bool SetLanguage(const char*) override
    {
        ++languages;
        changer.apply(*this);
        return true;
    }
};

class changing_listener_fx : public recording_fx
{
public:
    movie_changer changer;
    void OnFSCommand(const char* command, const char* arguments) override
    {
        recording_fx::OnFSCommand(command, arguments);
        changer.apply(*this);
    }
};

class fx_callback_test : public fx_test
{
protected:
    // The menu movie with a root function f: the call, then more script on
    // the same stack (r = <call>; after = "ran"; log = log + r). With
    // from_frame, the first frame calls f.
    void write_caller(const std::string& name, const std::string& call, bool from_frame)
    {
        write_menu(name, "call = " + call + R"PY(
body = (w.Asm().push('r').raw(call.bytes()).op('set_var')
        .push('after', 'ran').op('set_var')
        .push('log', 'log').op('get_var').push('r').op('get_var').op('add_t', 'set_var'))
script = w.Asm().function('f', [], body)
)PY" + (from_frame ? "script.push(0, 'f').op('call_func', 'pop')\n" : "") +
                             "m.add(w.do_action(script.bytes() + b'\\x00'))\n");
    }

    static bool has_member(ZavovoZO& fx, const char* name)
    {
        flint::as_value value;
        return fx.GetFlashRoot() && fx.GetFlashRoot()->get_member(name, &value);
    }
};

struct change_case
{
    movie_change what;
    bool from_frame;
};

const change_case k_changes[] = {
    {movie_change::unload, true},
    {movie_change::unload, false},
    {movie_change::replace, true},
    {movie_change::replace, false},
};

// Runs the movie's f as the case says: by the first frame, or by the game.
void run_caller(ZavovoZO& fx, bool from_frame)
{
    fx.Update(0, false);
    if (!from_frame)
        fx.InvokeASCallback(fx.GetFlashRoot(), "f", nullptr, 0);
}

TEST_F(fx_callback_test, a_native_that_unloads_or_replaces_its_movie)
{
    write_caller("frame.swf", "w.Asm().push('fr', 1, 'setLanguage').op('call_func')", true);
    write_caller("call.swf", "w.Asm().push('fr', 1, 'setLanguage').op('call_func')", false);
    write_menu("other.swf");
    for (const change_case& c : k_changes)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.what)) + (c.from_frame ? " frame" : " call"));
        changing_bridge fx;
        ASSERT_TRUE(fx.Load(path(c.from_frame ? "frame.swf" : "call.swf").c_str()));
        fx.changer.what = c.what;
        fx.changer.other = path("other.swf");
        run_caller(fx, c.from_frame);
        EXPECT_EQ(fx.languages, 1);
        // The movie outlived the change until the call into it returned.
        EXPECT_TRUE(fx.changer.alive_after_change);
        EXPECT_EQ(fx.changer.old_root.get_ptr(), nullptr);
        if (c.what == movie_change::unload)
        {
            EXPECT_FALSE(fx.IsLoaded());
            continue;
        }
        // The new movie heard nothing of the old one's script.
        ASSERT_TRUE(fx.IsLoaded());
        EXPECT_EQ(std::string(fx.GetPath()), path("other.swf"));
        fx.Update(0, false);
        EXPECT_EQ(root_log(fx), "");
        EXPECT_FALSE(has_member(fx, "after"));
    }
}

TEST_F(fx_callback_test, a_movie_command_that_unloads_or_replaces_its_movie)
{
    write_caller("frame.swf", "w.Asm().get_url('FSCommand:quit', 'now').push('done')", true);
    write_caller("call.swf", "w.Asm().get_url('FSCommand:quit', 'now').push('done')", false);
    write_menu("other.swf");
    ZavovoZO::RegisterFSCommand("quit");
    for (const change_case& c : k_changes)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.what)) + (c.from_frame ? " frame" : " call"));
        changing_listener_fx fx;
        ASSERT_TRUE(fx.Load(path(c.from_frame ? "frame.swf" : "call.swf").c_str()));
        fx.changer.what = c.what;
        fx.changer.other = path("other.swf");
        run_caller(fx, c.from_frame);
        EXPECT_EQ(fx.recorder.take(), "fscommand:quit(now)");
        EXPECT_TRUE(fx.changer.alive_after_change);
        EXPECT_EQ(fx.changer.old_root.get_ptr(), nullptr);
        EXPECT_EQ(fx.IsLoaded(), c.what == movie_change::replace);
        if (c.what == movie_change::replace)
        {
            fx.Update(0, false);
            EXPECT_EQ(root_log(fx), "");
            EXPECT_FALSE(has_member(fx, "after"));
        }
    }
}

TEST_F(fx_callback_test, movie_commands_reach_the_game_once_named)
{
    write_caller("commands.swf",
                 "w.Asm().get_url('FSCommand:quit', 'now').get_url('FSCommand:other', 'x')"
                 ".get_url('FSCommand:QUIT', 'y').get_url('FSCommand:save', 'slot 1').push('done')",
                 false);
    log_capture log;
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("commands.swf").c_str()));
    fx.Update(0, false);
    fx.InvokeASCallback(fx.GetFlashRoot(), "f", nullptr, 0);
    EXPECT_EQ(fx.recorder.take(), ""); // nothing named yet
    ZavovoZO::RegisterFSCommand("quit");
    ZavovoZO::RegisterFSCommand("save");
    ZavovoZO::RegisterFSCommand("");
    ZavovoZO::RegisterFSCommand(nullptr);
    fx.InvokeASCallback(fx.GetFlashRoot(), "f", nullptr, 0);
    EXPECT_EQ(fx.recorder.take(), "fscommand:quit(now) fscommand:save(slot 1)");
    EXPECT_EQ(count_messages(log, "fscommand 'other' is not a known command; ignored\n"), 2);
    EXPECT_EQ(count_messages(log, "fscommand 'QUIT' is not a known command; ignored\n"), 2);
}

TEST_F(fx_callback_test, controller_indexes_outside_0_to_3_are_ignored)
{
    write_menu("menu.swf");
    auto fx = std::make_unique<recording_fx>();
    ASSERT_TRUE(fx->Load(path("menu.swf").c_str()));
    fx->Update(0, false);
    fx->SetInputBehavior(0x01);
    fx->SetFocus("btn_b", 2);
    ASSERT_NE(fx->GetCurrentCharacter(2), nullptr);
    fx->recorder.take();

    const std::function<void(ZavovoZO&, int)> operations[] = {
        [](ZavovoZO& f, int k) { f.SetFocus(f.Find("btn_a"), k); },
        [](ZavovoZO& f, int k) { f.SetFocus("btn_plain", k); },
        [](ZavovoZO& f, int k) { f.ResetFocus(k); },
        [](ZavovoZO& f, int k) { f.SetFocusManual(f.Find("btn_a"), k); },
        [](ZavovoZO& f, int k) { f.ResetFocusManual(f.Find("btn_b"), k); },
        [](ZavovoZO& f, int k) { f.SetCursor("btn_a", k); },
        [](ZavovoZO& f, int k) { f.UpdateInput(0x01 | 0x10, k); },
        [](ZavovoZO& f, int k) { f.SetControllerEnabled(k, false); },
        [](ZavovoZO& f, int k) {
            ZavovoZO::Cursor cursor{60, 60, 0, 1};
            f.UpdateCursor(cursor, k);
        },
        [](ZavovoZO& f, int k) {
            // What is written into a controller that does not exist reaches nothing.
            ZavovoZO::Controller& c = f.GetController(k);
            EXPECT_EQ(c.focused.get_ptr(), nullptr);
            EXPECT_TRUE(c.enabled);
            c.x = 5;
            c.state = 7;
            c.enabled = false;
            c.focused = f.Find("btn_a");
        },
        [](ZavovoZO& f, int k) { EXPECT_EQ(f.GetCurrentCharacter(k), nullptr); },
    };
    for (const int index : {4, 5, -1, 1000, INT_MAX, INT_MIN})
        for (std::size_t op = 0; op < std::size(operations); ++op)
        {
            SCOPED_TRACE(std::to_string(index) + " op " + std::to_string(op));
            operations[op](*fx, index);
            EXPECT_EQ(fx->GetInputBehavior(), 0x01);
            EXPECT_EQ(fx->GetEventListener(), fx.get());
            EXPECT_EQ(std::string(fx->GetPath()), path("menu.swf"));
            EXPECT_EQ(fx->GetContext(), fx->GetFlashRoot());
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_TRUE(fx->GetController(k).enabled) << k;
                EXPECT_EQ(fx->GetController(k).x, 0) << k;
                EXPECT_EQ(fx->GetController(k).cursor_clip.get_ptr(), nullptr) << k;
            }
            EXPECT_EQ(fx->GetCurrentCharacter(2), fx->Find("btn_b"));
            EXPECT_EQ(fx->GetCurrentCharacter(0), nullptr);
            EXPECT_EQ(fx->recorder.take(), "");
        }
}

TEST_F(fx_callback_test, a_clip_removed_while_pressed_takes_no_more_handlers)
{
    // "btn_x" (100 x 50 pixels at the origin), attached by script: its
    // onPress removes it; its other handlers write into the root's log.
    write_menu("remove.swf", R"PY(
m.add(w.export_assets([(2, 'btn')]))
def logs(text):
    return w.Asm().function('', [], w.Asm().push('_root.log', '_root.log').op('get_var').push(text)
                                    .op('add_t', 'set_var'))
s = w.Asm().push(1, 'btn_x', 'btn', 3, '_root').op('get_var').push('attachMovie').op('call_method', 'pop')
s.push('btn_x').op('get_var').push('onPress').function('', [], w.Asm().push(0, 'this').op('get_var')
      .push('removeMovieClip').op('call_method', 'pop')).op('set_member')
for handler in ['onRelease', 'onReleaseOutside', 'on_focus_out', 'onRollOut', 'on_clicked']:
    s.push('btn_x').op('get_var').push(handler).raw(logs(handler + ' ').bytes()).op('set_member')
m.add(w.do_action(s.bytes() + b'\x00'))
)PY");
    recording_fx fx;
    ASSERT_TRUE(fx.Load(path("remove.swf").c_str()));
    fx.Update(0, false);
    flint::weak_ptr<character> clip = fx.Find("btn_x");
    ASSERT_NE(clip.get_ptr(), nullptr);

    ZavovoZO::Cursor down{20, 20, 0, 1};
    fx.UpdateCursor(down, 0);
    EXPECT_EQ(fx.recorder.take(), "focus_in:btn_x roll_over:btn_x drag_over:btn_x press:btn_x");
    EXPECT_EQ(fx.Find("btn_x"), nullptr);
    ASSERT_NE(clip.get_ptr(), nullptr); // the controller still holds it
    // Two seconds on, the collector has run.
    fx.Update(2100, false);
    ZavovoZO::Cursor up{20, 20, 0, 0};
    fx.UpdateCursor(up, 0);
    // The game still hears of it; the clip's script does not.
    EXPECT_EQ(fx.recorder.take(), "release_outside:btn_x focus_out:btn_x");
    EXPECT_EQ(root_log(fx), "");
    fx.Update(33, false);
    // Nothing holds the clip any more: it is gone.
    EXPECT_EQ(clip.get_ptr(), nullptr);
}

} // namespace
