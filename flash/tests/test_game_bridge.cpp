// The natives movies call to reach the game, and the state the game passes
// into movies.
#include "fx_test_support.h"

using namespace flint_test;
using flint::character;

namespace
{

// Records each call of the game's side as one line and answers fixed values.
class recording_bridge : public flint::FlashFX
{
public:
    std::vector<std::string> calls;
    // What SetLanguage answers. LanguageChangeReachesEveryClip turns it to false to see that a
    // refused language is not announced.
    bool language_answer = true;
    static std::string text(const char* s) { return s ? s : "null"; }
    bool StartSound(const SoundEvent& e) override
    {
        char number[32];
        // %g drops trailing zeros, so the number 1 is recorded as "1" and 0.5 as "0.5", the form
        // the table expects.
        std::snprintf(number, sizeof number, "%g", e.number);
        calls.push_back("start(" + text(e.name) + "," + number + "," + (e.flag ? "1" : "0") + ")");
        return true;
    }
    bool StopSound(const SoundEvent& e) override
    {
        calls.push_back("stop(" + text(e.name) + ")");
        return true;
    }
    const char* GetString(const char* first, const char* key) override
    {
        calls.push_back("get(" + text(first) + "," + text(key) + ")");
        // A null key is answered with null, which the script is expected to see as empty text.
        return key ? "Title" : nullptr;
    }
    bool SetLanguage(const char* language) override
    {
        calls.push_back("lang(" + text(language) + ")");
        return language_answer;
    }
    int GetKeyState(const KeyState& s) override
    {
        calls.push_back("key(" + std::to_string(s.a) + "," + std::to_string(s.b) + "," + std::to_string(s.c) + ")");
        // The sum shows that the answer travels back to the script: 3 and -2 give 1.
        return s.a + s.b;
    }
    bool GetGameData(const char* name, Data& data) override
    {
        calls.push_back("getdata(" + text(name) + ")");
        // In the table the script passes the root clip as second argument, so this sets score
        // there, where NativeArgumentDefaults reads the 42 back.
        data["score"] = flint::as_value(42);
        return true;
    }
    bool SetGameData(const char* name, Data& data) override
    {
        flint::rt_string buffer;
        calls.push_back("setdata(" + text(name) + "," + data.value.to_string(buffer).c_str() + ")");
        return true;
    }
    // Joins the recorded calls with single spaces and empties the list, so a comparison covers
    // just what happened since the previous take.
    std::string take()
    {
        std::string out;
        for (const std::string& c : calls)
            out += (out.empty() ? "" : " ") + c;
        calls.clear();
        return out;
    }
};

struct native_case
{
    const char* name;
    // python list of arguments; "@_root" pushes the root clip.
    const char* args;
    const char* calls;
    const char* result;
};

// Rows with fewer arguments pin down the defaults: playSound with a name alone passes number 1 and
// flag 0. getKeyState cuts its numbers towards zero, 3.9 to 3 and -2.7 to -2. getString takes the
// key from the last of one or two arguments, and with three passes null for both. setLanguage with
// none or two answers false without asking the game.
const native_case k_natives[] = {
    {"playSound", "['boom']", "start(boom,1,0)", "true"},
    {"playSound", "['boom', 0.5, True]", "start(boom,0.5,1)", "true"},
    {"playSound", "[]", "start(null,1,0)", "true"},
    {"stopSound", "[]", "stop()", "true"}, // no name: stop all
    {"stopSound", "['boom', 3]", "stop(boom)", "true"},
    {"getString", "['menu:title']", "get(null,menu:title)", "Title"},
    {"getString", "['x', 'menu:title']", "get(x,menu:title)", "Title"},
    {"getString", "['x', 'y', 'z']", "get(null,null)", ""},
    {"setLanguage", "['fr', 'de']", "", "false"},
    {"setLanguage", "[]", "", "false"},
    {"getKeyState", "[3.9, -2.7]", "key(3,-2,0)", "1"},
    {"getKeyState", "[]", "key(0,0,0)", "0"},
    {"getCursorState", "[7]", "", "undefined"}, // only four controllers
    {"getCursorState", "[-1]", "", "undefined"},
    {"getGameData", "['score', '@_root']", "getdata(score)", "true"},
    {"setGameData", "['score', 7]", "setdata(score,7)", "true"},
    {"setGameData", "[]", "setdata(null,undefined)", "true"},
    {"preloadGlyphs", "[]", "", "true"},
};

class game_bridge_test : public fx_test
{
protected:
    // The menu movie plus functions c0, c1 ... calling each native of the
    // table: r = native(args); log = log + r + ";".
    void write_bridge_movie()
    {
        std::string table = "cases = [";
        for (const native_case& c : k_natives)
            table += std::string("('") + c.name + "', " + c.args + "), ";
        table += "]\n";
        // Arguments are pushed in reverse so that the first ends up nearest the top, then come
        // their count and the native's name for call_func. The 'r' pushed before them waits
        // underneath as the variable name for set_var. In the raw string \x00 stays as written,
        // and Python turns it into the byte that ends the action list.
        write_menu("bridge.swf", table + R"PY(
calls = w.Asm()
for k, (name, args) in enumerate(cases):
    body = w.Asm().push('r')
    for a in reversed(args):
        if a == '@_root':
            body.push('_root').op('get_var')
        else:
            body.push(a)
    body.push(len(args), name).op('call_func', 'set_var')
    body.push('log', 'log').op('get_var').push('r').op('get_var').op('add_t').push(';').op('add_t', 'set_var')
    calls.function('c%d' % k, [], body)
m.add(w.do_action(calls.bytes() + b'\x00'))
)PY");
    }
};

TEST_F(game_bridge_test, NativeArgumentDefaults)
{
    write_bridge_movie();
    recording_bridge fx;
    ASSERT_TRUE(fx.Load(path("bridge.swf").c_str()));
    fx.Update(0, false);
    int k = 0;
    for (const native_case& c : k_natives)
    {
        // The movie's functions append to log, so it is emptied to leave just this row's result
        // and its ";".
        fx.GetFlashRoot()->set_member("log", flint::as_value(""));
        // The movie numbered its functions by enumerating the same table, so k has to advance once
        // per row to stay in step with c.
        ASSERT_TRUE(fx.InvokeASCallback(fx.GetFlashRoot(), ("c" + std::to_string(k++)).c_str(), nullptr, 0));
        EXPECT_EQ(fx.take(), c.calls) << c.name << c.args;
        EXPECT_EQ(root_log(fx), std::string(c.result) + ";") << c.name << c.args;
    }
    // The game data went into the object the script passed.
    flint::as_value score;
    ASSERT_TRUE(fx.GetFlashRoot()->get_member("score", &score));
    EXPECT_EQ(score.to_number(), 42);
}

TEST_F(game_bridge_test, LanguageChangeReachesEveryClip)
{
    write_bridge_movie();
    recording_bridge fx;
    ASSERT_TRUE(fx.Load(path("bridge.swf").c_str()));
    fx.Update(0, false);
    const flint::as_value fr("fr");
    fx.GetFlashRoot()->set_member("log", flint::as_value(""));
    // Through the native as a movie calls it: one argument.
    fx.InvokeASCallback(fx.GetFlashRoot(), "setLanguage", &fr, 1);
    EXPECT_EQ(fx.take(), "lang(fr)");
    EXPECT_EQ(root_log(fx), "onChangeLanguage(fr) ");
    fx.language_answer = false;
    // The game is asked again, but its refusal leaves the log with the one earlier
    // onChangeLanguage.
    fx.InvokeASCallback(fx.GetFlashRoot(), "setLanguage", &fr, 1);
    EXPECT_EQ(fx.take(), "lang(fr)");
    EXPECT_EQ(root_log(fx), "onChangeLanguage(fr) ");
}

TEST_F(game_bridge_test, CursorStateObjectsAndNotifications)
{
    write_menu("menu.swf");
    recording_bridge fx;
    EXPECT_EQ(fx.GetInputBehavior(), 0x40);
    EXPECT_TRUE(fx.GetController(0).enabled);
    EXPECT_FALSE(fx.GetController(1).enabled);
    EXPECT_EQ(fx.GetCursorState(0), nullptr); // nothing loaded
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    fx.Update(0, false);

    // A state held for several frames is announced once per change, also
    // for a disabled controller.
    ZavovoZO::Cursor down{30, 40, 0, 1};
    ZavovoZO::Cursor up{30, 40, 0, 0};
    fx.UpdateCursor(down, 1);
    fx.UpdateCursor(down, 1);
    fx.UpdateCursor(down, 1);
    fx.UpdateCursor(up, 1);
    fx.UpdateCursor(up, 1);
    // Five updates make two notices, controller index first and state second: (1,1) at the first
    // down, (1,0) at the first up.
    EXPECT_EQ(root_log(fx), "onReceiveCursorState(1,1) onReceiveCursorState(1,0) ");

    flint::as_object* first = fx.GetCursorState(1);
    ASSERT_NE(first, nullptr);
    fx.UpdateCursor(down, 1);
    // The state object is updated in place: the pointer stays the same after the next touch while
    // its x, y and state members follow the cursor.
    EXPECT_EQ(fx.GetCursorState(1), first);
    flint::as_value x, y, state;
    first->get_member("x", &x);
    first->get_member("y", &y);
    first->get_member("state", &state);
    EXPECT_EQ(x.to_number(), 30);
    EXPECT_EQ(y.to_number(), 40);
    EXPECT_EQ(state.to_number(), 1);
    EXPECT_NE(fx.GetCursorState(0), first);
    EXPECT_EQ(fx.GetCursorState(4), nullptr);

    fx.GetFlashRoot()->set_member("log", flint::as_value(""));
    fx.SendKeyState(flint::FlashFX::KeyState{1, 2, 3});
    fx.SendControllerState(flint::FlashFX::ControllerState{5, true});
    EXPECT_EQ(root_log(fx), "onReceiveKeyState(1,2,3) onReceiveControllerState(5,true) ");

    // A new movie gets objects of its own player.
    ASSERT_TRUE(fx.Load(path("menu.swf").c_str()));
    flint::as_object* fresh = fx.GetCursorState(1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->get_player(), fx.GetPlayer());
    fresh->get_member("state", &state);
    // The last touch before the load was down, and the controller keeps that state across it, so
    // the fresh object already reads 1.
    EXPECT_EQ(state.to_number(), 1);

    fx.Unload();
    EXPECT_EQ(fx.GetCursorState(1), nullptr);
}

} // namespace
