// A small HUD movie written by the project's SWF writer, holding every
// display object the race HUD and the driving page address: the clips of the
// HUD table (text fields for the texts, multi-frame clips for the counters,
// the countdown clip with its frame labels), the touch buttons, and the
// controller clip "hud_movie_clip_controller" whose methods record each call
// in "_root.log" and keep their first argument in "_root.<method>".
#pragma once

#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/testing/FixtureWriter.h"

#include <gtest/gtest.h>

#include "flash/player/flint_root.h"
#include "flash/script/flint_player.h"
#include "game/race/RaceHud.h"
#include "game/front/StateStack.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"

#include <cstdio>
#include <string>

namespace hud_test
{

// Supplies the race HUD tests with a movie to load and a running game to load it in. The Python
// text uses `w` without importing it, so it needs the fixture writer to provide that name; it ends
// by writing hud.swf. RaceGameTest creates the application for each test, and HudMovieTest adds
// the movie and resolves the HUD's handles. A call on the controller clip then runs a small script
// function that appends its name and two arguments to the log, as in "applyNITRO(a,b) ", and the
// helpers read that text back for the test to compare.
inline const char* const kHudMovie = R"(
METHODS = ['online_showErrorMessage1', 'set_achievementState', 'set_achievementState2', 'show_achievement',
           'GoingWrongWay', 'applyNITRO', 'applyMessageIGM1', 'applyMessageIGM2', 'applyMessageIGM3',
           'SectionTimer']
T = 'text'
tags = []
next_id = [10]
def new_id():
    next_id[0] += 1
    return next_id[0]
tags.append(w.define_shape(1, bounds=(0, 2000, 0, 2000)))
def stop():
    return w.do_action(w.Asm().op('stop').bytes() + b'\x00')
def text_field():
    cid = new_id()
    tags.append(w.define_edit_text(cid, (0, 2000, 0, 400), text='', html=True))
    return cid
def clip(children=(), frames=1, labels=None, shape=True):
    # children: (name, character id, (x, y) twips)
    inner = [w.place_object2(1, 1)] if shape else []
    for depth, (name, cid, at) in enumerate(children, start=2):
        inner.append(w.place_object2(depth, cid, name=name, matrix_bytes=w.matrix(translate=at)))
    inner.append(stop())
    for f in range(frames):
        if labels and labels[f]:
            inner.append(w.frame_label(labels[f]))
        inner.append(w.show_frame())
    cid = new_id()
    tags.append(w.define_sprite(cid, frames, inner))
    return cid
def node(name, shape, at=(0, 0)):
    if shape == T:
        return (name, text_field(), at)
    if isinstance(shape, int):
        return (name, clip(frames=shape), at)
    return (name, clip([node(n, s) for n, s in shape]), at)
timer5 = [('txt_mili_sec', T), ('txt_sec', T), ('txt_min', T), ('txt_separation_2', T), ('txt_separation_1', T)]
container = clip([node(n, s) for n, s in [
    ('speed_value', [('txt', T)]),
    ('counter_left', [('current_value', 20), ('total_value', 20)]), ('left_txt', [('t', T)]),
    ('drift_meter', [('txt_drift', T)]), ('timer_3', timer5), ('life_meter', 10),
    ('counter_right', [('current_value', 20), ('total_value', 20)]), ('right_txt', [('t', T)]),
    ('timer_1', timer5), ('timer_2', [('txt_mili_sec', T), ('txt_sec', T), ('txt_separation_1', T)])]], frames=10)
hud_children = [('container', container, (0, 0))] + [node(n, s) for n, s in [
    ('sides', 1), ('hud_center', 1), ('Stars_mc', 1), ('multiplayer_stats', 1), ('btn_igm', 1), ('btn_info', 1),
    ('mc_touchToSkip', [('txt_touchToSkip', [('tf', T)]), ('btn_skip', 1)]),
    ('RaceType_TimeAttack', [('Static_Text', [('ThirdIGM_txt', [('_txt', T)])])]),
    ('mc_car_ahead', [('tf', T), ('name_tf', T)]), ('mc_car_behind', [('tf', T), ('name_tf', T)]),
    ('stick', 1), ('btn_pedal_brake', 1), ('btn_pedal_brake_right', 1), ('btn_nitro2', 1), ('btn_pedal', 1)]]
# The wheel: 100 x 100 pixels at (100, 400); the brake and nitro buttons at
# (600, 300) and (800, 300) with their icons.
hud_children.append(('btn_joystick_steering_wheel', clip(), (2000, 8000)))
hud_children.append(node('btn_brake', [('mc_icon', 1)], (12000, 6000)))
hud_children.append(node('btn_nitro', [('mc_icon', 1)], (16000, 6000)))
hud = clip(hud_children)
countdown = clip(frames=5, labels=[None, 'step_1', 'step_2', 'step_3', 'step_4'])
controller = clip(shape=False)
def logger(fn):
    body = w.Asm().push('_root.log', '_root.log').op('get_var').push(fn + '(').op('add_t')
    body.push('a').op('get_var').op('add_t').push(',').op('add_t').push('b').op('get_var').op('add_t')
    body.push(') ').op('add_t').op('set_var')
    body.push('_root.' + fn, 'a').op('get_var').op('set_var')
    return body
s = w.Asm().push('log', '').op('set_var')
for fn in METHODS:
    s.push('hud_movie_clip_controller').op('get_var').push(fn)
    s.function('', ['a', 'b'], logger(fn))
    s.op('set_member')
for button in ['btn_brake', 'btn_nitro']:
    s.push('hud.' + button).op('get_var').push('halfScreenButtonGotEvent')
    s.function('', [], w.Asm().push('_root.log', '_root.log').op('get_var')
               .push(button + '.halfScreen ').op('add_t', 'set_var'))
    s.op('set_member')
top = [('hud', hud), ('countdown_mc', countdown), ('error_bg_mc', clip()), ('error_screen1', clip()),
       ('error_screen2', clip()), ('CountDown_msg', clip()), ('hud_movie_clip_controller', controller)]
m = w.Movie(frame_count=1, frame_size=(0, 19200, 0, 12800))
m.add(*tags)
for depth, (name, cid) in enumerate(top, start=1):
    m.add(w.place_object2(depth, cid, name=name))
m.add(w.do_action(s.bytes() + b'\x00'), w.show_frame())
m.write('hud.swf')
)";

// A game started on the sample string packs.
class RaceGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The string packs have to be on disk before the application is created, because the game
        // reads its data from that folder as it starts.
        ASSERT_TRUE(game_test::runFixtureWriter(game_test::kSampleStringPacks));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
    }
    // Files are joined to m_gAppPath with no separator, so the path has to end in one. The result
    // of std::remove is ignored, so a name the test never wrote, such as hud.swf in a plain
    // RaceGameTest, does no harm.
    void TearDown() override
    {
        // The application goes first, so the files are deleted only after the game that used them
        // has been shut down.
        Application::DestroyInstance();
        // Later tests expect a data folder without string packs or a HUD.
        for (const char* name : {"ID.bar", "UK.bar", "DE.bar", "hud.swf", "write_fixture.py"})
            std::remove((m_gAppPath + name).c_str());
    }

    // Borrowed from Game::s_pInstance in SetUp. The fixture doesn't delete it, and it must not be
    // used once TearDown has destroyed the application.
    Game* game = nullptr;
};

// A game with the HUD movie loaded for the driving menu.
class HudMovieTest : public RaceGameTest
{
protected:
    // The steps depend on each other: the base class starts the game, the script writes the movie,
    // the manager loads it, and only then can the HUD find its clips.
    void SetUp() override
    {
        RaceGameTest::SetUp();
        ASSERT_TRUE(game_test::runFixtureWriter(kHudMovie));
        swf = T_SWFManager::GetInstance();
        swf->SWFInit();
        // Set before SWFLoad, so that the load takes place with the driving menu as the current
        // one; the HUD movie is then expected under FLASH_FILE_HUD.
        game->GetStateStack()->m_currentMenu = 28;
        swf->SWFLoad();
        movie = swf->GetFxByByFlashFile(FLASH_FILE_HUD);
        ASSERT_NE(movie, nullptr);
        ASSERT_TRUE(movie->IsLoaded());
        FlashDataBase::GetInstance()->InitDB();
        // Comes last because visible() and frameOf() work through the handles found here, which
        // belong to the movie just loaded.
        hud.LookUpHandles();
    }
    void TearDown() override
    {
        // The movies are released while the application still exists; the base class destroys it
        // in the next step.
        swf->SWFUninit();
        RaceGameTest::TearDown();
    }

    std::string rootVariable(const char* name) const
    {
        flint::as_value value;
        if (!movie->GetFlashRoot() || !movie->GetFlashRoot()->get_member(flint::rt_stringi(name), &value))
            return "<none>";
        // The converted text may live in this buffer, so it is copied into the returned
        // std::string before the buffer goes out of scope.
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
    std::string log() const { return rootVariable("log"); }
    // Sets the log to an empty string, the same value the movie's script starts it with, because
    // each logged call appends to what is there. The first arguments kept in "_root.<method>" are
    // not cleared. The movie must have a root.
    void clearLog() { movie->GetFlashRoot()->set_member(flint::rt_stringi("log"), flint::as_value("")); }
    // Also false for a slot with no handle, so a false result alone does not show that the clip
    // exists and is hidden.
    bool visible(int slot) const { return hud.Get(slot) && hud.Get(slot)->get_visible(); }
    // A slot with no handle gives -100, a number no clip's frame can have, so a comparison with an
    // expected frame fails instead of matching by chance.
    int frameOf(int slot) const { return hud.Get(slot) ? hud.Get(slot)->get_current_frame() : -100; }

    T_SWFManager* swf = nullptr;
    FlashFXHandler* movie = nullptr;
    RaceHud hud;
};

} // namespace hud_test
