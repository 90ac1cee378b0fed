// The movie manager with real movies of the project's SWF writer on the
// game's Flash player: menu rows load, keep and unload movies on the six
// planes; 3D screens get render-target slots; touches, keys and controller
// states reach the movies; the game's Flash handler answers their natives.
#include "UiTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/textures/ITexture.h"
#include "flash/player/flint_character.h"
#include "game/base/GameIds.h"
#include "game/base/GameTrace.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/camera/Camera.h"
#include "game/camera/BaseScene.h"
#include "game/front/StateStack.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"

#include <map>
#include <string>
#include <vector>

namespace
{

std::vector<int> s_flags;

// Every menu movie of the table, each the same small movie: its root keeps
// a log of the calls it receives (key states, language changes, controller
// states by clip), holds its file name in "name", sets "reached" on its
// second frame, and has a 100 x 50 pixel button "btn_a" at (50, 50) whose
// release is logged. "switchLanguage" calls the setLanguage native,
// "say" puts getString's answer in "said", "play" and "stop" the sound
// natives' answers in "played" and "stopped".
const char* const kMenuMovies = R"(
CONTROLLERS = ['main_menu_movie_controller', 'main_menu_2d_movie_controller',
               'select_vehicle_car_info_movie_clip_controller', 'hud_movie_clip_controller',
               'table_stack_movieClipController']
def logger(fn, params, target='_root.log'):
    body = w.Asm().push(target, target).op('get_var').push(fn + '(').op('add_t')
    for k, p in enumerate(params):
        body.push(p).op('get_var').op('add_t')
        if k + 1 < len(params):
            body.push(',').op('add_t')
    body.push(') ').op('add_t').op('set_var')
    return body
def answer(fn, params, variable, native):
    body = w.Asm().push(variable)
    for p in reversed(params):
        body.push(p).op('get_var')
    body.push(len(params), native).op('call_func').op('set_var')
    return w.Asm().function(fn, params, body)
def movie(file_name):
    shape = w.define_shape(1, bounds=(0, 2000, 0, 1000))
    button = w.define_sprite(2, 1, [w.place_object2(1, 1), w.do_action(w.Asm().op('stop').bytes() + b'\x00'),
                                    w.show_frame()])
    empty = w.define_sprite(3, 1, [w.show_frame()])
    s = w.Asm().push('log', '').op('set_var').push('name', file_name).op('set_var')
    for fn, params in [('onReceiveKeyState', ['a', 'b', 'c']), ('onChangeLanguage', ['l'])]:
        s = s.raw(w.Asm().function(fn, params, logger(fn, params)).bytes())
    s = s.raw(w.Asm().function('useState', ['s'], logger('_root.useState', ['s'])).bytes())
    for c in CONTROLLERS:
        s.push(c).op('get_var').push('useState')
        s.function('', ['s'], logger(c + '.useState', ['s']))
        s.op('set_member')
    s.push('btn_a').op('get_var').push('onRelease')
    s.function('', [], w.Asm().push('_root.log', '_root.log').op('get_var').push('a.onRelease ').op('add_t', 'set_var'))
    s.op('set_member')
    s = s.raw(w.Asm().function('switchLanguage', ['l'],
                               w.Asm().push('l').op('get_var').push(1, 'setLanguage').op('call_func').op('pop')).bytes())
    s = s.raw(answer('say', ['t'], 'said', 'getString').bytes())
    s = s.raw(answer('play', ['t'], 'played', 'playSound').bytes())
    s = s.raw(answer('stop', ['t'], 'stopped', 'stopSound').bytes())
    m = w.Movie(frame_count=2, frame_size=(0, 5120, 0, 5120))
    tags = [shape, button, empty]
    for depth, c in enumerate(CONTROLLERS):
        tags.append(w.place_object2(10 + depth, 3, name=c))
    tags += [w.place_object2(1, 2, name='btn_a', matrix_bytes=w.matrix(translate=(1000, 1000))),
             w.do_action(s.bytes() + b'\x00'), w.show_frame(),
             w.do_action(w.Asm().push('reached', 1).op('set_var').bytes() + b'\x00'), w.show_frame()]
    m.add(*tags)
    return m
for name in ['splash_screen.swf', 'main_menu.swf', 'career_mode_menu.swf', 'menu_multiplayer.swf',
             'quickrace.swf', 'main_menu_2d_hud.swf', 'car_selection.swf', 'hud.swf', 'igMenu.swf',
             'main_menu_option.swf', 'main_menu_2d_hud_IPAD.swf']:
    movie(name).write(name)
)";

class MovieManager : public ui_test::GameWithStrings
{
protected:
    void SetUp() override
    {
        GameWithStrings::SetUp();
        ASSERT_TRUE(ui_test::runWriter(kMenuMovies));
        swf = T_SWFManager::GetInstance();
        swf->SWFInit();
        GameTrace::SetListener([this](const std::string& step) { steps.push_back(step); });
    }
    void TearDown() override
    {
        GameTrace::SetListener({});
        // The language is saved with the profile: the next game starts in English.
        if (strings->m_language != 1)
            swf->GetFx(5)->SetLanguage("english");
        swf->SWFUninit();
        GameWithStrings::TearDown();
    }

    // Enters a menu as the state classes do, without its 3D scene.
    void enter(int menu)
    {
        game->GetStateStack()->m_currentMenu = menu;
        swf->SWFUnLoad(false);
        swf->SWFLoad();
        swf->On3DLoad();
    }

    // The files on the players, by player index ("-" when free).
    std::vector<std::string> players() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < T_SWFManager::PLANES; ++i)
            out.push_back(swf->GetFx(i)->IsFree() ? "-" : swf->GetFx(i)->GetFileName());
        return out;
    }
    std::vector<int> planes() const { return {std::begin(swf->m_planePlayer), std::end(swf->m_planePlayer)}; }

    static std::string variable(FlashFXHandler* fx, const char* name)
    {
        flint::as_value value;
        if (!fx || !fx->GetFlashRoot() || !fx->GetFlashRoot()->get_member(flint::rt_stringi(name), &value))
            return "<none>";
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }
    std::string log(int file) { return variable(swf->GetFxByByFlashFile(file), "log"); }
    void clearLogs()
    {
        for (int i = 0; i < T_SWFManager::PLANES; ++i)
            if (swf->GetFx(i)->GetFlashRoot())
                swf->GetFx(i)->GetFlashRoot()->set_member(flint::rt_stringi("log"), flint::as_value(""));
    }
    int count(const std::string& step) const { return static_cast<int>(std::count(steps.begin(), steps.end(), step)); }

    T_SWFManager* swf = nullptr;
    std::vector<std::string> steps;
};

TEST_F(MovieManager, MenuRowsLoadKeepAndUnloadMovies)
{
    // Menu 6: the 2D HUD flat, the main menu on a screen, three hidden.
    // Planes are loaded from 5 down, each new movie on the lowest free player.
    enter(6);
    EXPECT_EQ(players(), (std::vector<std::string>{"main_menu_option.swf", "quickrace.swf", "career_mode_menu.swf",
                                                   "main_menu.swf", "main_menu_2d_hud.swf", "-"}));
    EXPECT_EQ(planes(), (std::vector<int>{4, 3, -1, 2, 1, 0}));
    FlashFXHandler* career = swf->GetFxByByFlashFile(FLASH_FILE_CAREER_MODE_MENU);
    ASSERT_NE(career, nullptr);
    EXPECT_FALSE(career->m_active);
    EXPECT_EQ(career->m_plane, 3);
    EXPECT_TRUE(swf->GetFx(4)->m_2D && swf->GetFx(4)->m_active);
    EXPECT_FALSE(swf->GetFx(3)->m_2D);
    EXPECT_EQ(swf->GetFx(3)->m_fileId, FLASH_FILE_MAIN_MENU);
    EXPECT_STREQ(swf->SWFGetCurrentFlashFile(0), "main_menu_2d_hud.swf");
    EXPECT_EQ(swf->SWFGetCurrentFlashFile(2), nullptr);

    // A hidden movie takes script calls but is neither advanced nor touched.
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 60, 60, 0);
    swf->SWFUpdate(100);
    EXPECT_EQ(variable(career, "reached"), "<none>");
    EXPECT_EQ(variable(swf->GetFx(4), "reached"), "1");
    EXPECT_TRUE(swf->SWFSetFlashState(FLASH_FILE_CAREER_MODE_MENU, FLASH_CONTROLLER_TABLE_STACK, 5));
    EXPECT_EQ(log(FLASH_FILE_CAREER_MODE_MENU), "table_stack_movieClipController.useState(5) ");
    EXPECT_FALSE(swf->SWFInvokeASCallback(FLASH_FILE_CAREER_MODE_MENU, "no_such_clip", "useState", nullptr, 0));
    EXPECT_FALSE(swf->SWFInvokeASCallback(FLASH_FILE_HUD, "_root", "useState", nullptr, 0));
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, 60, 60, 0);
    swf->SWFUpdate(0);

    // Menu 7 names the HUD and the career menu again: they stay on their
    // players with their state; the others go, and the car selection takes
    // the lowest free player. The main menu's screen, which menu 7 names
    // without a movie, goes on showing the main menu: drawn, not touched.
    career->GetFlashRoot()->set_member(flint::rt_stringi("kept"), flint::as_value(7));
    enter(7);
    EXPECT_EQ(players(), (std::vector<std::string>{"car_selection.swf", "-", "career_mode_menu.swf", "main_menu.swf",
                                                   "main_menu_2d_hud.swf", "-"}));
    EXPECT_EQ(planes(), (std::vector<int>{4, 3, 2, 0, -1, -1}));
    EXPECT_EQ(variable(career, "kept"), "7");
    EXPECT_TRUE(career->m_active);
    EXPECT_EQ(career->m_plane, 2);
    EXPECT_TRUE(swf->GetFx(3)->m_active && swf->GetFx(3)->m_showOnly);
    EXPECT_FALSE(career->m_showOnly);

    // Unloading everything frees every player.
    swf->SWFUnLoad(true);
    EXPECT_EQ(players(), (std::vector<std::string>(6, "-")));
    EXPECT_EQ(planes(), (std::vector<int>(6, -1)));
}

// Loading without the unload step fills the six players; a row that then
// finds no free player leaves its planes empty instead of using player -1.
TEST_F(MovieManager, ALoadWithNoFreePlayerSkipsThePlane)
{
    enter(6);
    game->GetStateStack()->m_currentMenu = MENU_CAREER;
    swf->SWFLoad();
    EXPECT_EQ(players(), (std::vector<std::string>{"main_menu_option.swf", "quickrace.swf", "career_mode_menu.swf",
                                                   "main_menu.swf", "main_menu_2d_hud.swf", "car_selection.swf"}));
    game->GetStateStack()->m_currentMenu = MENU_RACE_NORMAL;
    swf->SWFLoad();
    EXPECT_EQ(planes(), (std::vector<int>(6, -1)));
    EXPECT_EQ(swf->GetFxByByFlashFile(FLASH_FILE_HUD), nullptr);
    swf->SWFUpdate(16);
    swf->SWFRender(false);
    // The next menu change frees them again.
    swf->SWFUnLoad(false);
    swf->SWFLoad();
    EXPECT_NE(swf->GetFxByByFlashFile(FLASH_FILE_HUD), nullptr);
}

// Shutting the runtime down unloads all six players first, hidden ones
// included, so no movie outlives the runtime that loaded it.
TEST_F(MovieManager, UninitUnloadsEveryPlayer)
{
    enter(6);
    game->GetStateStack()->m_currentMenu = MENU_CAREER;
    swf->SWFLoad();
    const std::vector<std::string> full = players();
    ASSERT_EQ(std::count(full.begin(), full.end(), "-"), 0);
    swf->SWFUninit();
    EXPECT_EQ(players(), (std::vector<std::string>(6, "-")));
    EXPECT_EQ(planes(), (std::vector<int>(6, -1)));
    for (int i = 0; i < T_SWFManager::PLANES; ++i)
    {
        EXPECT_FALSE(swf->GetFx(i)->IsLoaded()) << i;
        EXPECT_EQ(swf->GetFx(i)->GetFlashRoot(), nullptr) << i;
        EXPECT_FALSE(swf->GetFx(i)->m_active) << i;
    }
    // Started again, the manager loads menus as before.
    swf->SWFInit();
    enter(6);
    EXPECT_EQ(players()[4], "main_menu_2d_hud.swf");
}

TEST_F(MovieManager, InputBehaviourAndTheIpadVariant)
{
    struct Case
    {
        int menu;
        int file;
        int behaviour;
    };
    for (const Case& c : {Case{8, FLASH_FILE_MENU_MULTIPLAYER, 144}, Case{28, FLASH_FILE_HUD, 128},
                          Case{28, FLASH_FILE_IG_MENU, 208}, Case{3, FLASH_FILE_MAIN_MENU, 208}})
    {
        enter(c.menu);
        FlashFXHandler* fx = swf->GetFxByByFlashFile(c.file);
        ASSERT_NE(fx, nullptr) << c.file;
        EXPECT_EQ(fx->GetInputBehavior(), c.behaviour) << c.file;
    }

    // On a device of kind 7 the HUD's row loads its "_IPAD.swf" file, and the
    // player keeps the table's name, so the next menu finds it.
    swf->SWFUnLoad(true);
    game->m_deviceType = 7;
    enter(3);
    FlashFXHandler* hud = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(variable(hud, "name"), "main_menu_2d_hud_IPAD.swf");
    EXPECT_STREQ(hud->GetFileName(), "main_menu_2d_hud.swf");
    EXPECT_EQ(variable(swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU), "name"), "main_menu.swf");
    hud->GetFlashRoot()->set_member(flint::rt_stringi("kept"), flint::as_value(1));
    enter(5);
    EXPECT_EQ(swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD), hud);
    EXPECT_EQ(variable(hud, "kept"), "1");
}

// Three screen nodes of a menu scene: the main menu's, the office desk's
// and the table's.
class MovieScreens : public MovieManager
{
protected:
    void SetUp() override
    {
        MovieManager::SetUp();
        travik::scene::CSceneManager* scenes = game->GetDevice()->getSceneManager();
        for (const char* name : {"MenuFlash_Screen_node03", "MenuOfficeDesk_Screen_node", "MenuFlashScreenTable_node"})
        {
            auto* node = new travik::scene::CEmptySceneNode(-1);
            node->setName(name);
            scenes->getRootSceneNode()->addChild(node);
            nodes[name] = node;
            node->drop();
        }
    }
    void TearDown() override
    {
        swf->SWFRelease3DRenderTargets(true);
        for (auto& [name, node] : nodes)
            node->remove();
        MovieManager::TearDown();
    }
    int slotOf(const char* name) const
    {
        for (int s = 0; s < T_SWFManager::SLOTS; ++s)
            if (swf->m_slotNodes[s] == nodes.at(name))
                return s;
        return -1;
    }
    std::map<std::string, travik::scene::ISceneNode*> nodes;
};

TEST_F(MovieScreens, SlotsBelongToTheirNodesAcrossMenus)
{
    // Menu 3: the main menu on its screen; object 2 shows no movie.
    enter(3);
    const int mainSlot = slotOf("MenuFlash_Screen_node03");
    ASSERT_EQ(mainSlot, 0);
    EXPECT_EQ(swf->m_planeSlot[1], 0);
    EXPECT_EQ(slotOf("MenuOfficeDesk_Screen_node"), -1);
    ASSERT_NE(swf->m_slotTextures[0], nullptr);
    EXPECT_STREQ(swf->m_slotTextures[0]->getName().c_str(), "MenuFlash_Screen_node03");
    EXPECT_EQ(swf->m_slotTextures[0]->getSize(), (travik::core::dimension2d<std::int32_t>(256, 256)));
    ASSERT_NE(swf->m_slotTargets[0], nullptr);
    const travik::video::IRenderTarget* target = swf->m_slotTargets[0].get();

    // Menu 6 names the same screen: slot, texture and target stay.
    enter(6);
    EXPECT_EQ(slotOf("MenuFlash_Screen_node03"), 0);
    EXPECT_EQ(swf->m_slotTargets[0].get(), target);

    // Menu 7: the career menu on the desk takes the next free slot and a
    // texture under the common name; the main menu's screen is still named
    // (by an object without a movie), so it keeps its slot and picture, and
    // shows the main menu's movie there, drawn only.
    enter(7);
    EXPECT_EQ(slotOf("MenuFlash_Screen_node03"), 0);
    EXPECT_EQ(swf->m_slotTargets[0].get(), target);
    EXPECT_EQ(swf->m_planeSlot[1], 0);
    const int desk = slotOf("MenuOfficeDesk_Screen_node");
    EXPECT_EQ(desk, 1);
    EXPECT_EQ(swf->m_planeSlot[2], 1);
    ASSERT_NE(swf->m_slotTextures[1], nullptr);
    EXPECT_STREQ(swf->m_slotTextures[1]->getName().c_str(), "MenuRenderTarget");
    EXPECT_EQ(swf->m_slotTextures[1]->getSize(), (travik::core::dimension2d<std::int32_t>(1024, 512)));

    // A race row names no screen: every slot is released.
    enter(28);
    for (int s = 0; s < T_SWFManager::SLOTS; ++s)
    {
        EXPECT_EQ(swf->m_slotNodes[s], nullptr);
        EXPECT_EQ(swf->m_slotTargets[s], nullptr);
        EXPECT_EQ(swf->m_slotTextures[s], nullptr);
    }
}

// The ray the tests cast: the screen shows the movie from device x 500 on,
// and a touch below device y 400 misses it.
void shiftedRay(int, int flags, int& x, int& y, travik::scene::ISceneNode*)
{
    s_flags.push_back(flags);
    if (y >= 400)
    {
        x = y = -1;
        return;
    }
    x -= 500;
}

TEST_F(MovieScreens, TouchesStickFromTheFirstUpdateInsideToTheDeliveredRelease)
{
    s_flags.clear();
    swf->m_touchRay = shiftedRay;
    enter(3);
    FlashFXHandler* menu = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU);
    ASSERT_NE(menu, nullptr);
    clearLogs();

    // Pressed left of the screen (outside the movie), moved onto the button,
    // released far right (outside again): the movie sees the touch from the
    // move on and gets its release; the flat HUD takes the same touch at its
    // device position.
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 400, 60, 1);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_clicked[1][1], 0);
    EXPECT_EQ(swf->m_touchPositions[1][1][0], -100);
    EXPECT_EQ(swf->m_touchPositions[0][1][0], 400);
    swf->SWFDispatchTouchEvent(TOUCH_MOVE, 560, 60, 1);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_clicked[1][1], 1);
    swf->SWFDispatchTouchEvent(TOUCH_MOVE, 1000, 60, 1);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_clicked[1][1], 1) << "outside the bounds, the touch stays with the movie";
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, 1000, 60, 1);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_clicked[1][1], 0);
    EXPECT_EQ(s_flags, (std::vector<int>(4, 1)));

    // A press and release on the button reach its release handler.
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 580, 70, 0);
    swf->SWFUpdate(0);
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, 580, 70, 0);
    swf->SWFUpdate(0);
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU), "a.onRelease ");

    // A ray that misses gives a negative position, outside every movie.
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 580, 450, 2);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_touchPositions[1][2][0], -1);
    EXPECT_EQ(swf->m_clicked[1][2], 0);
    EXPECT_FALSE(swf->SWFIsFlashClicked(1, 2));
    swf->SWFDispatchTouchEvent(TOUCH_RELEASE, 580, 450, 2);

    // Touch index 4 reaches nobody; ClearTouch lifts touches unseen.
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 580, 70, 4);
    EXPECT_EQ(swf->m_cursors[1][3].state, 0);
    swf->SWFDispatchTouchEvent(TOUCH_PRESS, 580, 70, 3);
    swf->SWFUpdate(0);
    EXPECT_EQ(swf->m_clicked[1][3], 1);
    swf->ClearTouch();
    EXPECT_EQ(swf->m_clicked[1][3], 0);
    EXPECT_EQ(swf->m_cursors[1][3].state, 0);
    EXPECT_EQ(swf->m_cursors[0][3].state, 0);
    swf->m_touchRay = nullptr;
}

TEST_F(MovieManager, KeysAndControllerStates)
{
    enter(6);
    struct Case
    {
        std::uint32_t mask;
        bool pressed;
        const char* log;
    };
    const Case cases[] = {
        {1u << 0, true, "onReceiveKeyState(0,64,1) "}, {1u << 1, true, "onReceiveKeyState(0,65,1) "},
        {1u << 2, true, "onReceiveKeyState(0,66,1) "}, {(1u << 3) | 1u, true, "onReceiveKeyState(0,67,1) "},
        {1u << 4, true, "onReceiveKeyState(0,0,1) "},  {0, true, "onReceiveKeyState(0,0,1) "},
        {1u << 1, false, "onReceiveKeyState(0,0,0) "},
    };
    for (const Case& c : cases)
    {
        game->ClearAllGamePads();
        if (c.mask)
            game->GamePadEvt(true, c.mask, 0);
        game->ProcessGamePads();
        clearLogs();
        swf->SWFDispatchKeyEvent(c.pressed, 0);
        EXPECT_EQ(log(FLASH_FILE_MAIN_MENU_2D_HUD), c.log) << c.mask;
        EXPECT_EQ(log(FLASH_FILE_QUICKRACE), "") << "a hidden movie gets no keys";
    }

    // The configured states go to the shown movies' controllers; while the
    // menu camera plays a transition they get 99, at its end the states.
    BaseScene scene("Garage.bdae");
    scene.m_camera = new Camera;
    game->SetScene(&scene);
    clearLogs();
    swf->SWFManageFlashState(false, false);
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU_2D_HUD), "main_menu_2d_movie_controller.useState(3) ");
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU), "main_menu_movie_controller.useState(0) ");
    EXPECT_EQ(log(FLASH_FILE_CAREER_MODE_MENU), "");
    scene.m_camera->m_type = CAM_TYPE_MENU_TRANSITION;
    clearLogs();
    swf->SWFManageFlashState(false, true);
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU_2D_HUD), "main_menu_2d_movie_controller.useState(99) ");
    EXPECT_EQ(log(FLASH_FILE_CAREER_MODE_MENU), "table_stack_movieClipController.useState(99) ");
    clearLogs();
    swf->OnTransitionCamAnimEnd();
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU_2D_HUD), "main_menu_2d_movie_controller.useState(3) ");
    game->SetScene(nullptr);
    delete scene.m_camera;
    scene.m_camera = nullptr;
}

TEST_F(MovieManager, TheHandlerAnswersTheMoviesNatives)
{
    enter(6);
    FlashFXHandler* hud = swf->GetFxByByFlashFile(FLASH_FILE_MAIN_MENU_2D_HUD);
    ASSERT_NE(hud, nullptr);
    auto call = [&](const char* function, const char* text, const char* result)
    {
        const flint::as_value argument(text);
        EXPECT_TRUE(hud->InvokeASCallback("_root", function, &argument, 1)) << function;
        return variable(hud, result);
    };
    // String i of table t reads "UK t.i"; its label is "T<t>_<i>".
    struct Case
    {
        const char* text;
        const char* said;
    };
    const std::string longTable(64, 'M');
    const std::string longLabel = "MENU_TEXTS:" + std::string(64, 'x');
    const Case texts[] = {
        {"MENU_TEXTS:T2_5", "UK 2.5"},
        {"General:T6_1", "UK 6.1"},
        {"MENU_TEXTS:T2_5:more", ""},
        {"NO_TABLE:T2_5", ""},
        {"MENU_TEXTS", ""},
        {"", ""},
        {longLabel.c_str(), ""},
    };
    for (const Case& c : texts)
        EXPECT_EQ(call("say", c.text, "said"), c.said) << c.text;
    EXPECT_EQ(hud->GetString("ignored", "MENU_TEXTS:T2_6"), std::string("UK 2.6"));
    EXPECT_EQ(hud->GetString(nullptr, (longTable + ":T2_6").c_str()), nullptr);

    EXPECT_EQ(call("play", "NO_SUCH_SOUND", "played"), "false");
    EXPECT_EQ(call("play", "SFX_CAR_DRIFT_LOW", "played"), "true");
    steps.clear();
    EXPECT_EQ(call("stop", "", "stopped"), "true");
    EXPECT_EQ(count("SoundManager::StopAllSounds"), 1);
    EXPECT_EQ(call("stop", "SFX_CAR_DRIFT_LOW", "stopped"), "true");
    EXPECT_EQ(count("SoundManager::StopAllSounds"), 1);

    // The language switch: the string manager and the profile follow, and
    // the calling movie hears onChangeLanguage twice, the others once.
    clearLogs();
    call("switchLanguage", "german", "log");
    EXPECT_EQ(strings->m_language, 3);
    ProfileManager* profiles = game->GetProfileManager();
    EXPECT_EQ(profiles->GetPlayerProfile(profiles->GetCurrentProfile())->m_language, 3);
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU_2D_HUD), "onChangeLanguage(german) onChangeLanguage(german) ");
    EXPECT_EQ(log(FLASH_FILE_MAIN_MENU), "onChangeLanguage(german) ");
    EXPECT_EQ(log(FLASH_FILE_CAREER_MODE_MENU), "onChangeLanguage(german) ") << "hidden movies too";
    EXPECT_EQ(call("say", "MENU_TEXTS:T2_5", "said"), "DE 2.5");

    // A new player: flat, on no plane, inactive, no file; it measures the screen.
    FlashFXHandler fresh;
    EXPECT_TRUE(fresh.m_2D);
    EXPECT_EQ(fresh.m_plane, -1);
    EXPECT_FALSE(fresh.m_active);
    EXPECT_EQ(fresh.m_fileId, FLASH_FILE_NONE);
    EXPECT_TRUE(fresh.IsFree());
    EXPECT_EQ(fresh.GetW(), 1024);
    EXPECT_EQ(fresh.GetH(), 600);
    EXPECT_EQ(fresh.GetKeyState(flint::FlashFX::KeyState{}), 0);
}

} // namespace
