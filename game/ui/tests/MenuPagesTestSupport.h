// Support for the tests of the menu pages and natives: a movie written by
// the project's SWF writer whose "_root" functions record each call in
// "_root.log" ("name(a,b,...) "), with clips along given paths holding the
// same kind of functions, and a frame script that may call natives and
// keep their answers in root variables; the sounds and movie calls the
// pages make; and the menu a page asked for.
#pragma once

#include "flash/fx/flashfx.h"
#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/front/StateStack.h"
#include "game/testing/FixtureWriter.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"
#include "game/front/T_SWFManager.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pages_test
{

// Python for the fixture writer: log_movie(file, root_functions,
// clip_functions={path: [functions]}, script=Asm or None).
// Script helpers: call(var, fn, *args) keeps fn's answer in var (an
// argument ('v', name) reads a variable), new(var) makes an Object,
// setm(obj, member, value), getm(var, obj, member).
inline const char* const kLogMovie = R"(
def logger(fn):
    body = w.Asm().push('_root.log', '_root.log').op('get_var').push(fn + '(').op('add_t')
    for i, p in enumerate('abcdefg'):
        if i:
            body.push(',').op('add_t')
        body.push(p).op('get_var').op('add_t')
    body.push(') ').op('add_t').op('set_var')
    return body
def call(var, fn, *args):
    a = w.Asm().push(var)
    for x in reversed(args):
        if isinstance(x, tuple):
            a.push(x[1]).op('get_var')
        else:
            a.push(x)
    return a.push(len(args), fn).op('call_func', 'set_var')
def new(var, cls='Object'):
    return w.Asm().push(var).push(0, cls).op('swfnew', 'set_var')
def setm(obj, member, value):
    return w.Asm().push(obj).op('get_var').push(member, value).op('set_member')
def getm(var, obj, member):
    return w.Asm().push(var).push(obj).op('get_var').push(member).op('get_member', 'set_var')
def log_movie(name, functions, clips=None, script=()):
    tags = [w.define_shape(1, bounds=(0, 200, 0, 200))]
    next_id = [10]
    def sprite(children):
        inner = [w.place_object2(1, 1)]
        for depth, (child, cid) in enumerate(children, start=2):
            inner.append(w.place_object2(depth, cid, name=child))
        inner.append(w.show_frame())
        next_id[0] += 1
        tags.append(w.define_sprite(next_id[0], 1, inner))
        return next_id[0]
    # The clip tree of the paths, leaves first.
    tree = {}
    for path in (clips or {}):
        node = tree
        for part in path.split('.'):
            node = node.setdefault(part, {})
    def build(node):
        return [(child, sprite(build(sub))) for child, sub in node.items()]
    top = build(tree)
    s = w.Asm().push('log', '').op('set_var')
    for fn in functions:
        s.push(fn)
        s.function('', list('abcdefg'), logger(fn))
        s.op('set_var')
    for path, fns in (clips or {}).items():
        for fn in fns:
            s.push(path).op('get_var').push(fn)
            s.function('', list('abcdefg'), logger(path + '.' + fn))
            s.op('set_member')
    for step in script:
        s.raw(step.bytes())
    m = w.Movie(frame_count=1, frame_size=(0, 19200, 0, 12800))
    m.add(*tags)
    for depth, (child, cid) in enumerate(top, start=1):
        m.add(w.place_object2(depth, cid, name=child))
    m.add(w.do_action(s.bytes() + b'\x00'), w.show_frame())
    m.write(name)
)";

inline bool writeMovies(const std::string& code)
{
    return game_test::runFixtureWriter(std::string(kLogMovie) + code);
}

// A root variable of a movie as text ("<none>" when it has none).
inline std::string rootVariable(FlashFXHandler* movie, const char* name)
{
    flint::as_value value;
    if (!movie || !movie->GetFlashRoot() || !movie->GetFlashRoot()->get_member(flint::rt_stringi(name), &value))
        return "<none>";
    flint::rt_string buffer;
    return value.to_string(buffer).c_str();
}

// The movie's log, the arguments a call did not pass left out.
inline std::string movieLog(FlashFXHandler* movie)
{
    std::string log = rootVariable(movie, "log");
    for (std::size_t at; (at = log.find(",undefined")) != std::string::npos;)
        log.erase(at, 10);
    return log;
}

inline void clearLog(FlashFXHandler* movie)
{
    movie->GetFlashRoot()->set_member(flint::rt_stringi("log"), flint::as_value(""));
}

// Removes the profiles the pages saved, so that later tests start from a
// first start again.
inline void removeSaves()
{
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(m_gSavPath, ignored))
    {
        const std::string ext = item.path().extension().string();
        if (ext == ".sav" || ext == ".bak" || ext == ".tmp")
            std::filesystem::remove(item.path(), ignored);
    }
}

// The sounds the pages play and the calls they make, in order.
struct Recorder
{
    static inline std::vector<int> sounds;
    static inline std::vector<std::string> calls;
    static void onSound(int sound) { sounds.push_back(sound); }
    static void onCall(int file, const char* method, const flint::as_value* args, int count)
    {
        std::string text = std::to_string(file) + ":" + (method ? method : "") + "(";
        for (int i = 0; i < count; ++i)
        {
            flint::rt_string buffer;
            text += (i ? "," : "") + std::string(args[i].to_string(buffer).c_str());
        }
        calls.push_back(text + ")");
    }
    Recorder()
    {
        sounds.clear();
        calls.clear();
        PageKit::s_soundWatch = &onSound;
        GS_MenuMain::s_movieCallWatch = &onCall;
    }
    ~Recorder()
    {
        PageKit::s_soundWatch = nullptr;
        GS_MenuMain::s_movieCallWatch = nullptr;
    }
};

// The menu a page asked for: the pending one, else the current one; the
// request is cleared.
inline int takeRequestedMenu(Game* game)
{
    StateStack* stack = game->GetStateStack();
    const int menu = stack->m_pendingMenu ? stack->m_pendingMenu : stack->GetCurrentMenu();
    stack->m_pendingMenu = 0;
    stack->m_nextState = nullptr;
    stack->m_nextStateBhv = StateStack::NEXT_NONE;
    return menu;
}

} // namespace pages_test
