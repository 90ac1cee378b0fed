// The main-menu state and its preview car over packs, a garage scene and car
// models written by the project's writers: the preview-car loader (order,
// cache, stale runs, the worker thread), the garage's loading steps, the
// back button per menu, car selection, the turntable and pinch, the car
// figures sent to the movies, and a career event started from the menu.
#include "UiTestSupport.h"

#include "engine/core/thread/CTaskHandler.h"
#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "flash/script/flint_environment.h"
#include "flash/script/flint_object.h"
#include "flash/script/flint_standard.h"
#include "game/base/GameClock.h"
#include "game/base/GameIds.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/CareerManager.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/net/NetworkManager.h"
#include "game/sound/SoundManager.h"
#include "game/front/StateStack.h"
#include "game/testing/GameDriver.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Car i: id 100 + i, price 1000 (i + 1), owned when i is a multiple of 3,
// named "Make i" "Model i"; framing fields 22 to 25 (30, 200, -100, 50).
// Car 5 has figures 26 to 37 (bases 1000, 11 to 15, tops 200, -1, 300,
// 400, 500, 600), tuning kind 0 at level 2 and kind 3 at level 0 (others
// none), two preset colours and decal families 0 and 2.
const char* const kCarPacks = R"(
for i, name in enumerate(p.CAR_FILES):
    words = {0: 100 + i, 1: 7, 5: 1000 * (i + 1), 14: 3 if i % 3 == 0 else 1,
             22: 30, 23: 200, 24: -100, 25: 50, 57: 11}
    if i == 5:
        words.update({26 + f: 10 + f for f in range(6)})
        words.update({26: 1000})
        words.update({47 + k: -1 for k in range(10)})
        words.update({47: 2, 50: 0})
        words.update({32: 200, 33: -1, 34: 300, 35: 400, 36: 500, 37: 600})
        words.update({58: 2, 59: 0xFF0000, 62: 0x00FF00, 38: 1, 40: 1, 43: 13, 44: 1})
    put(name, p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T,
                         strings=p.car_strings({(1, 0): 'Make %d' % i, (1, 1): 'Model %d' % i})))
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, default_state=1)))
)";

// The garage with its markers, and a model (a body and a driver) for every
// car.
const char* const kModels = R"(
import bdaegen as d
for i in range(42):
    open('Car%02d_NoMorph.bdae' % i, 'wb').write(d.quad_scene([d.node('Car', children=[d.quad_node('Body'), d.quad_node('Driver')])]))
open('Garage.bdae', 'wb').write(d.quad_scene([
    d.node('Car_PositionGarage01_node', position=(100.0, 0.0, 50.0)),
    d.node('Car_PositionOptions_node', position=(0.0, 0.0, 600.0)),
    d.quad_node('CarGrid_node'), d.quad_node('Floor')]))
)";

bool visible(const travik::scene::ISceneNode* node)
{
    return node != nullptr && (node->getFlags() & travik::scene::ISceneNode::ESNF_VISIBLE) != 0;
}

struct MovieCall
{
    int file;
    std::string method;
    std::vector<flint::as_value> args;
};
std::vector<MovieCall> s_calls;

void watchCalls(int file, const char* method, const flint::as_value* args, int count)
{
    s_calls.push_back({file, method ? method : "", std::vector<flint::as_value>(args, args + count)});
}

std::vector<std::string> callsTo(int file)
{
    std::vector<std::string> names;
    for (const MovieCall& call : s_calls)
        if (call.file == file)
            names.push_back(call.method);
    return names;
}

// The loader's build order, by catalogue index, with the fake builder.
std::vector<int> s_built;
RaceCarLoadingThread* s_loader = nullptr;
int s_resetOnBuild = -1;

RaceCar* fakeBuild(int index, CarRaceWorld*, int, eControlType, const std::atomic<bool>* abort)
{
    s_built.push_back(index);
    if (s_resetOnBuild >= 0 && s_loader != nullptr)
    {
        // A newer request arrives while this car is being built.
        const int position = s_resetOnBuild;
        s_resetOnBuild = -1;
        static int sorted[CarManager::CAR_COUNT];
        for (int i = 0; i < CarManager::CAR_COUNT; ++i)
            sorted[i] = i;
        s_loader->reset(nullptr, sorted, position, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, 99);
    }
    auto* car = new RaceCar();
    car->m_catalogueIndex = index;
    // The build reads the flag between its steps.
    car->m_lod = abort != nullptr && abort->load() ? -1 : 3;
    return car;
}

// The packs, scenes and tables these tests write into the data folder.
void removeMenuFiles()
{
    game_test::removeDataFiles({".car", ".track"});
    std::error_code ignored;
    for (int i = 0; i < CarManager::CAR_COUNT; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Car%02d_NoMorph.bdae", i);
        std::filesystem::remove(m_gAppPath + name, ignored);
    }
    for (const char* name : {"Garage.bdae", "menu_events.bin", "menu_cups.bin"})
        std::filesystem::remove(m_gAppPath + name, ignored);
}

class MenuMain : public ::testing::Test, protected game_test::GameDriver
{
protected:
    void SetUp() override
    {
        removeMenuFiles();
        ASSERT_TRUE(game_test::runPackWriter(kCarPacks));
        ASSERT_TRUE(ui_test::runWriter(kModels));
        createGame();
        ASSERT_NE(game, nullptr);
        cars = CarManager::GetInstance();
        profile = game->GetCurrentProfile();
        ASSERT_NE(profile, nullptr);
        profile->SetCurrentLanguage(1);
        profile->m_selectedCar = 103;
        s_calls.clear();
        s_built.clear();
        GS_MenuMain::s_movieCallWatch = &watchCalls;
        WaitTimeForBack = 0;
        WaitOneLoop = 0;
        actionPerformed = false;
    }
    void TearDown() override
    {
        GS_MenuMain::s_movieCallWatch = nullptr;
        RaceCarLoadingThread::s_onWorker = false;
        if (StateStack* stack = StateStack::Peek())
            stack->PopAllStates();
        RaceCarLoadingThread::wait();
        RaceCarLoadingThread::clear();
        RaceCarLoadingThread::s_builder = &RaceCarLoadingThread::BuildMenuCar;
        Application::DestroyInstance();
        releaseDriverClock();
        removeMenuFiles();
    }

    // The main menu with its garage loaded and its four loading steps run.
    GS_MenuMain* enterMainMenu()
    {
        game->SetCurrentMenu(MENU_MAIN, true);
        game->GetStateStack()->DoStateChange();
        auto* menu = static_cast<GS_MenuMain*>(game->GetCurrentState());
        EXPECT_TRUE(menu->IsStateOfKind("GS_MenuMain"));
        for (int step = 0; step < 4 && menu->m_loading3D; ++step)
            menu->StateUpdate(16);
        EXPECT_FALSE(menu->m_loading3D);
        return menu;
    }

    // Lets the worker finish the current request (wait would abort it).
    static void waitUntilDone()
    {
        for (int i = 0; i < 5000 && !RaceCarLoadingThread::isDone(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(RaceCarLoadingThread::isDone());
    }

    void waitForCar(GS_MenuMain* menu)
    {
        waitUntilDone();
        menu->StateUpdate(16);
    }

    void pressBack() { pressPad(0x10000u); }

    CarManager* cars = nullptr;
    PlayerProfile* profile = nullptr;
};

// ---- the preview-car loader ----------------------------------------------

class PreviewCarLoader : public MenuMain
{
protected:
    void SetUp() override
    {
        MenuMain::SetUp();
        RaceCarLoadingThread::s_builder = &fakeBuild;
        for (int i = 0; i < CarManager::CAR_COUNT; ++i)
            sorted[i] = i;
        s_loader = &loader;
    }
    void TearDown() override
    {
        s_loader = nullptr;
        s_resetOnBuild = -1;
        MenuMain::TearDown();
    }
    int sorted[CarManager::CAR_COUNT];
    RaceCarLoadingThread loader;
};

TEST_F(PreviewCarLoader, BuildsTheCentreThenItsNeighboursAndServesCachedCarsAtOnce)
{
    const struct
    {
        int centre;
        std::vector<int> built;
    } cases[] = {{0, {0, 41, 1}}, {41, {41, 40, 0}}, {7, {7, 6, 8}}};
    for (const auto& c : cases)
    {
        RaceCarLoadingThread::clear();
        s_built.clear();
        loader.reset(nullptr, sorted, c.centre, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, 1);
        EXPECT_EQ(RaceCarLoadingThread::getRaceCar(), nullptr);
        EXPECT_FALSE(RaceCarLoadingThread::isDone());
        loader();
        EXPECT_EQ(s_built, c.built) << c.centre;
        ASSERT_TRUE(RaceCarLoadingThread::isDone());
        EXPECT_FALSE(RaceCarLoadingThread::started());
        ASSERT_NE(RaceCarLoadingThread::getRaceCar(), nullptr);
        EXPECT_EQ(RaceCarLoadingThread::getRaceCar()->m_catalogueIndex, c.centre);
    }

    // The next position is cached: it is the car at once, though not done
    // until a run completes; the run builds only the new neighbour.
    s_built.clear();
    RaceCar* cached = nullptr;
    loader.reset(nullptr, sorted, 8, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, 2);
    cached = RaceCarLoadingThread::getRaceCar();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->m_catalogueIndex, 8);
    EXPECT_FALSE(RaceCarLoadingThread::isDone());
    loader();
    EXPECT_TRUE(RaceCarLoadingThread::isDone());
    EXPECT_EQ(RaceCarLoadingThread::getRaceCar(), cached);
    EXPECT_EQ(s_built, std::vector<int>{9});
    EXPECT_EQ(RaceCarLoadingThread::cachedPositions(), (std::vector<int>{7, 6, 8, 9}));

    // manage detaches a cached car and keeps it; clear deletes them all.
    EXPECT_TRUE(RaceCarLoadingThread::manage(cached));
    EXPECT_EQ(RaceCarLoadingThread::cachedCount(), 4);
    EXPECT_FALSE(RaceCarLoadingThread::manage(new RaceCar()));
    EXPECT_FALSE(RaceCarLoadingThread::manage(nullptr));
    RaceCarLoadingThread::clear();
    EXPECT_EQ(RaceCarLoadingThread::cachedCount(), 0);
}

// A request made while an older run builds makes that run stop at its next
// check; it leaves the newer request's state alone, and the car it was
// building when the abort flag rose is not kept as if it were whole.
TEST_F(PreviewCarLoader, AStaleRunStopsAndNeverCachesTheCarItWasToldToAbandon)
{
    s_resetOnBuild = 20;
    loader.reset(nullptr, sorted, 0, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, 1);
    RaceCarLoadingThread older = loader;
    older();
    // Only the centre was started: the newer request came during its build.
    EXPECT_EQ(s_built, std::vector<int>{0});
    EXPECT_EQ(RaceCarLoadingThread::cachedCount(), 0);
    EXPECT_FALSE(RaceCarLoadingThread::isDone());
    EXPECT_EQ(RaceCarLoadingThread::getRaceCar(), nullptr);

    // The newer run builds whole cars.
    s_built.clear();
    loader();
    EXPECT_EQ(s_built, (std::vector<int>{20, 19, 21}));
    ASSERT_NE(RaceCarLoadingThread::getRaceCar(), nullptr);
    EXPECT_EQ(RaceCarLoadingThread::getRaceCar()->m_lod, 3);
    loader.reset(nullptr, sorted, 0, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, 3);
    EXPECT_EQ(RaceCarLoadingThread::getRaceCar(), nullptr);
}

// The real builder on the engine's worker thread: the main thread keeps
// asking, re-requesting and changing the catalogue meanwhile, but leaves
// the scene alone (deleting cars included: the engine's node transforms
// are shared without a lock) (run it under ThreadSanitizer: the tsan configure preset,
// target game_tests, filter MenuMain.Preview*:PreviewCar*).
TEST_F(MenuMain, PreviewCarsAreBuiltFromTheirModelsOnTheWorkerThread)
{
    ASSERT_GT(travik::task::CCpuTaskHandler::ThreadsCount, 0);
    RaceCarLoadingThread::s_onWorker = true;
    travik::scene::ISceneNode* marker = game->GetSceneManager()->getRootSceneNode();
    int sorted[CarManager::CAR_COUNT];
    for (int i = 0; i < CarManager::CAR_COUNT; ++i)
        sorted[i] = (i + 1) % CarManager::CAR_COUNT;
    RaceCarLoadingThread loader;
    int uid = 10;
    for (int position : {0, 5, 2, 3})
    {
        loader.reset(marker, sorted, position, nullptr, 0, CONTROL_TYPE_SCRIPTED, false, uid++);
        loader.launch();
        for (int i = 0; i < 50 && !RaceCarLoadingThread::isDone(); ++i)
        {
            cars->SetCarInfo(i % 8, 5, i);
            EXPECT_EQ(cars->GetCarInfo(i % 8, 5), i);
            (void)RaceCarLoadingThread::getRaceCar();
            std::this_thread::yield();
        }
    }
    waitUntilDone();
    RaceCar* car = RaceCarLoadingThread::getRaceCar();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->m_catalogueIndex, 4);
    ASSERT_NE(car->m_rootNode, nullptr);
    EXPECT_STREQ(car->m_rootNode->getName(), "SelectableMenuCar");
    EXPECT_TRUE(visible(car->m_rootNode));
    ASSERT_NE(car->m_rootNode->getSceneNodeFromName("Body"), nullptr);
    EXPECT_FALSE(visible(car->m_rootNode->getSceneNodeFromName("Driver")));
    RaceCarLoadingThread::s_onWorker = false;
    // Stale runs may have left cars of earlier requests in the cache.
    for (int position : RaceCarLoadingThread::cachedPositions())
        EXPECT_TRUE(position == 41 || (position >= 0 && position <= 6)) << position;
}

// The menus' builder makes the race car of the catalogue index as the menus
// want it, its model from the packs' folder; a raised abort flag stops the
// car after its first step: it holds the model that step built but none of
// the parts set up on it.
TEST_F(MenuMain, TheMenuBuilderMakesAFullRaceCarOrStopsWhenAborted)
{
    std::atomic<bool> abort{false};
    std::unique_ptr<RaceCar> car(RaceCarLoadingThread::BuildMenuCar(4, nullptr, 0, CONTROL_TYPE_SCRIPTED, &abort));
    ASSERT_NE(car, nullptr);
    EXPECT_FALSE(car->m_constructionAborted);
    EXPECT_EQ(car->m_catalogueIndex, 4);
    EXPECT_TRUE(car->IsPlayerCar());
    EXPECT_FALSE(car->m_IsOpponent);
    EXPECT_TRUE(car->m_Decals);
    ASSERT_NE(car->m_rootNode, nullptr);
    EXPECT_NE(car->m_rootNode->getSceneNodeFromName("Body"), nullptr);
    EXPECT_EQ(car->m_AppearanceNodes.owner, car.get());

    abort = true;
    car.reset(RaceCarLoadingThread::BuildMenuCar(4, nullptr, 0, CONTROL_TYPE_SCRIPTED, &abort));
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->m_constructionAborted);
    EXPECT_EQ(car->m_AppearanceNodes.owner, nullptr);
    EXPECT_EQ(RaceCarLoadingThread::BuildMenuCar(CarManager::CAR_COUNT, nullptr, 0, CONTROL_TYPE_SCRIPTED, nullptr),
              nullptr);
}

// ---- the state ------------------------------------------------------------

TEST_F(MenuMain, TheGarageLoadsInFourStepsAndUnloadsInOrder)
{
    game->SetCurrentMenu(MENU_MAIN, true);
    game->GetStateStack()->DoStateChange();
    auto* menu = static_cast<GS_MenuMain*>(game->GetCurrentState());
    ASSERT_TRUE(menu->m_loading3D);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_current_event, 4);
    travik::scene::CSceneManager* scenes = game->GetSceneManager();
    const struct
    {
        int nextStep;
        bool car;
        bool sorted;
        bool gridVisible;
    } steps[] = {
        {1, false, false, true}, {2, true, false, true}, {3, true, true, true}, {0, true, true, false}};
    for (const auto& s : steps)
    {
        menu->StateUpdate(16);
        EXPECT_EQ(menu->m_loadingStep, s.nextStep);
        EXPECT_EQ(menu->m_pCar != nullptr, s.car) << s.nextStep;
        EXPECT_EQ(menu->m_sortedCars != nullptr, s.sorted) << s.nextStep;
        EXPECT_EQ(visible(scenes->getSceneNodeFromName("CarGrid_node")), s.gridVisible) << s.nextStep;
    }
    EXPECT_FALSE(menu->m_loading3D);
    EXPECT_EQ(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_current_event), -1.0);
    EXPECT_EQ(callsTo(2), std::vector<std::string>{"apply_CarrerBtn_String"});
    EXPECT_EQ(SoundManager::GetInstance()->GetCurrentMusic(), 602);
    // The profile's car (id 103) stands on the garage spot, driver hidden.
    ASSERT_NE(menu->m_pCar, nullptr);
    EXPECT_EQ(menu->m_pCar->m_catalogueIndex, 3);
    EXPECT_EQ(menu->m_pCar->m_rootNode->getPosition(), travik::core::vector3df(100.0f, 0.0f, 50.0f));
    EXPECT_STREQ(menu->m_pCar->m_rootNode->getName(), "SelectableMenuCar");
    EXPECT_FALSE(visible(menu->m_pCar->m_rootNode->getSceneNodeFromName("Driver")));
    EXPECT_EQ(menu->m_pCar->m_rootNode->getParent(), scenes->getRootSceneNode());
    EXPECT_EQ(menu->m_selected, 3);

    // Menu 3 is never kept.
    menu->StateUpdate(16);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MAIN_RETURN);

    // Unloading gives the car back and frees the list.
    menu->OnUnLoad3DScene();
    EXPECT_EQ(menu->m_pCar, nullptr);
    EXPECT_EQ(menu->m_sortedCars, nullptr);
    EXPECT_EQ(RaceCarLoadingThread::cachedCount(), 0);
}

TEST_F(MenuMain, AFirstStartAsksForTheLanguageFirst)
{
    profile->SetCurrentLanguage(-1);
    game->SetCurrentMenu(MENU_MAIN, true);
    game->GetStateStack()->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_FIRST_LANGUAGE);
}

TEST_F(MenuMain, TheBackButtonActsPerMenuAtMostOncePer500Ms)
{
    GS_MenuMain* menu = enterMainMenu();
    const struct
    {
        int menu;
        int after;
        const char* call; // on the movie file below, or null
        int file;
    } cases[] = {{7, 5, nullptr, 0},
                 {41, 5, nullptr, 0},
                 {12, 11, nullptr, 0},
                 {13, 11, nullptr, 0},
                 {14, 11, "set_car_stats", 6},
                 {16, 15, nullptr, 0},
                 {17, 15, "set_car_stats", 6},
                 {18, 18, "option_menu_back", 19},
                 {21, 21, "quickrace_menu_back", 5},
                 {8, 8, "popMenu", 4}};
    for (const auto& c : cases)
    {
        game->SetCurrentMenu(c.menu, false);
        s_calls.clear();
        const int saves = ProfileManager::GetInstance()->m_saves;
        m_now += 600;
        pressBack();
        menu->StateUpdate(16);
        EXPECT_EQ(game->GetCurrentMenu(), c.after) << c.menu;
        if (c.call)
        {
            ASSERT_FALSE(callsTo(c.file).empty()) << c.menu;
            EXPECT_EQ(callsTo(c.file).front(), c.call) << c.menu;
        }
        EXPECT_EQ(ProfileManager::GetInstance()->m_saves - saves, c.menu == 13 || c.menu == 16 ? 1 : 0)
            << c.menu;
    }
    // Held in menu 21: once per 500 ms.
    game->SetCurrentMenu(MENU_QUICK_RACE, false);
    m_now += 1000;
    s_calls.clear();
    pressBack();
    // Frames every 100 ms from t to t + 1200: taken at t, t + 600, t + 1200.
    for (int frame = 0; frame <= 12; ++frame)
    {
        menu->StateUpdate(16);
        m_now += 100;
    }
    EXPECT_EQ(callsTo(5).size(), 3u);
}

TEST_F(MenuMain, BackingOutOfTheCarViewRestoresTheCamera)
{
    GS_MenuMain* menu = enterMainMenu();
    Camera* gameCamera = game->GetCamera();
    ASSERT_NE(gameCamera, nullptr);
    if (!gameCamera->m_pCamNode)
        gameCamera->m_pCamNode = gameCamera->Camera_CreateCam();
    ASSERT_NE(gameCamera->GetCameraNode(), nullptr);
    menu->m_savedCameraPos = travik::core::vector3df(1.0f, 2.0f, 3.0f);
    const struct
    {
        bool fromCareer;
        bool online;
        bool returnCareer;
        int after;
        bool restored;
    } cases[] = {{false, false, false, 21, true},
                 {true, false, false, 7, true},
                 {true, false, true, 11, false},
                 {false, true, false, 8, true}};
    for (const auto& c : cases)
    {
        game->SetCurrentMenu(MENU_TUNING, false);
        // The node the back button moves; the menu reset after it may set the
        // camera up on another node.
        boost::intrusive_ptr<travik::scene::ISceneNode> camera(gameCamera->GetCameraNode());
        ASSERT_NE(camera, nullptr);
        camera->setPosition(travik::core::vector3df(9.0f, 9.0f, 9.0f));
        menu->m_fromCareer = c.fromCareer;
        NetworkManager::GetInstance()->m_online = c.online;
        GS_MenuMain::useReturnCarrer = c.returnCareer;
        s_calls.clear();
        m_now += 600;
        pressBack();
        menu->StateUpdate(0);
        EXPECT_EQ(game->GetCurrentMenu(), c.after);
        EXPECT_EQ(camera->getPosition() == menu->m_savedCameraPos, c.restored) << c.after;
        EXPECT_EQ(callsTo(6).size() >= 1 && callsTo(6)[0] == "onBack", c.returnCareer);
    }
    NetworkManager::GetInstance()->m_online = false;
    GS_MenuMain::useReturnCarrer = false;
}

TEST_F(MenuMain, TheMultiplayerMenuStepsItselfOnceOnItsSixteenthFrame)
{
    GS_MenuMain* menu = enterMainMenu();
    for (int arrival = 0; arrival < 2; ++arrival)
    {
        game->SetCurrentMenu(MENU_MAIN_RETURN, false);
        menu->StateUpdate(16);
        game->SetCurrentMenu(MENU_MULTIPLAYER, false);
        s_calls.clear();
        int stepped = -1;
        for (int frame = 1; frame <= 40; ++frame)
        {
            menu->StateUpdate(16);
            if (stepped < 0 && !callsTo(4).empty())
                stepped = frame;
        }
        EXPECT_EQ(stepped, 16);
        EXPECT_EQ(callsTo(4), (std::vector<std::string>{"onRight", "onRight", "onEnter"}));
    }
}

TEST_F(MenuMain, SelectionSortsWrapsAndDoesNotRebuildTheShownCar)
{
    GS_MenuMain* menu = enterMainMenu();
    // The unlock list puts ids 42, 38 and 29 first (no car has them here),
    // then the catalogue order.
    for (int i = 0; i < CarManager::CAR_COUNT; ++i)
        EXPECT_EQ(menu->m_sortedCars[i], i);
    game->SetCurrentMenu(MENU_TUNING, false);
    menu->m_selected = CarManager::CAR_COUNT - 1;
    menu->NextCar();
    EXPECT_EQ(menu->m_selected, 0);
    EXPECT_EQ(profile->m_selectedCar, 100);
    EXPECT_EQ(game->m_selection[0], 0);
    EXPECT_EQ(menu->m_lastValid, 0);
    menu->PreviousCar();
    EXPECT_EQ(menu->m_selected, CarManager::CAR_COUNT - 1);
    // 41 is not owned: the last owned position stays.
    EXPECT_EQ(menu->m_lastValid, 0);
    waitForCar(menu);
    ASSERT_NE(menu->m_pCar, nullptr);
    EXPECT_EQ(menu->m_pCar->m_catalogueIndex, 41);

    // Selecting the shown car again builds nothing; its figures go again.
    RaceCar* shown = menu->m_pCar;
    const int taskCount = GS_MenuMain::taskCount;
    s_calls.clear();
    menu->m_spinner.angle = 1.0f;
    menu->SelectCar();
    EXPECT_EQ(menu->m_pCar, shown);
    EXPECT_EQ(GS_MenuMain::taskCount, taskCount);
    EXPECT_EQ(callsTo(6).front(), "set_car_stats");
    EXPECT_NEAR(shown->m_rootNode->getRotation().y, std::sin(0.5f), 1e-6f);

    // Back to the last owned car, put on its garage spot by the main menu.
    menu->SetLastValidCar(-1);
    EXPECT_EQ(menu->m_selected, 0);
    EXPECT_TRUE(menu->m_placeInGarage);
    game->SetCurrentMenu(MENU_MAIN_RETURN, false);
    waitForCar(menu);
    menu->StateUpdate(16);
    EXPECT_FALSE(menu->m_placeInGarage);
    ASSERT_NE(menu->m_pCar, nullptr);
    EXPECT_EQ(menu->m_pCar->m_catalogueIndex, 0);
    EXPECT_EQ(menu->m_pCar->m_rootNode->getPosition(), travik::core::vector3df(100.0f, 0.0f, 50.0f));

    // The weekly-challenge car comes and goes.
    menu->SetAcademyCar(2);
    ASSERT_NE(menu->m_pAcademyCar, nullptr);
    EXPECT_EQ(menu->m_pAcademyCar->m_catalogueIndex, 2);
    menu->SetAcademyCar(-1);
    EXPECT_EQ(menu->m_pAcademyCar, nullptr);
}

TEST_F(MenuMain, SortingWithoutAProfileCarTakesTheFirstSortedCar)
{
    profile->m_selectedCar = -1;
    Game::m_defaultCarID = 106;
    GS_MenuMain* menu = enterMainMenu();
    EXPECT_EQ(menu->m_selected, 0);
    EXPECT_EQ(profile->m_selectedCar, 100);
    // The default car was shown in the garage meanwhile.
    ASSERT_NE(menu->m_pCar, nullptr);
    EXPECT_EQ(menu->m_pCar->m_catalogueIndex, 6);
}

// ---- the turntable and the pinch -------------------------------------------

TEST_F(MenuMain, TurntableAndPinch)
{
    GS_MenuMain* menu = enterMainMenu();
    game->SetCurrentMenu(MENU_TUNING, false);
    // The band is 0.39 H to 0.8 H of the 600-pixel screen: 234 to 480.
    menu->HandleMenuVehicle(TOUCH_PRESS, 100, 300, 0);
    EXPECT_TRUE(menu->m_spinner.held);
    EXPECT_EQ(menu->m_spinner.speed, 0.0f);
    // Worked by hand from the press at (100, 300): the vertical drag adds up
    // to 2 and then 5, below the 6 pixels that tilt; the first drag to the
    // right turns the spinner's direction (0 at rest) and so holds still.
    const struct
    {
        int x, y;
        float speed;
        int direction;
    } moves[] = {{105, 302, 0.0f, 0},
                 {125, 305, 0.0f, 1},
                 {145, 305, 5.0f, 1},
                 {125, 305, 0.0f, 0},
                 {105, 305, 5.0f, 0}};
    for (const auto& m : moves)
    {
        menu->HandleMenuVehicle(TOUCH_MOVE, m.x, m.y, 0);
        EXPECT_EQ(menu->m_spinner.speed, m.speed) << m.x;
        EXPECT_EQ(menu->m_spinner.direction, m.direction) << m.x;
        EXPECT_EQ(menu->m_pitchStep, 0.0f) << m.x;
    }
    // One vertical move of 30 pixels after a press tilts by 6 degrees on the
    // next frame.
    menu->HandleMenuVehicle(TOUCH_RELEASE, 105, 305, 0);
    menu->HandleMenuVehicle(TOUCH_PRESS, 105, 300, 0);
    menu->HandleMenuVehicle(TOUCH_MOVE, 105, 330, 0);
    EXPECT_EQ(menu->m_pitchStep, 6.0f);
    menu->UpdateCarSelectionCamera(16);
    EXPECT_EQ(menu->m_pitch, 6.0f);
    // The pitch stays within -5 to 75.
    for (int i = 0; i < 20; ++i)
    {
        menu->m_pitchStep = 10.0f;
        menu->UpdateCarSelectionCamera(16);
    }
    EXPECT_EQ(menu->m_pitch, 75.0f);
    for (int i = 0; i < 20; ++i)
    {
        menu->m_pitchStep = -10.0f;
        menu->UpdateCarSelectionCamera(16);
    }
    EXPECT_EQ(menu->m_pitch, -5.0f);
    menu->HandleMenuVehicle(TOUCH_RELEASE, 0, 0, 0);
    EXPECT_EQ(menu->m_spinner.minSpeed, GS_MenuMain::SPIN_MIN_SPEED);
    EXPECT_FALSE(menu->m_spinner.held);

    // Outside the band nothing happens, except in the free view (menu 12).
    menu->HandleMenuVehicle(TOUCH_PRESS, 100, 100, 0);
    EXPECT_FALSE(menu->m_spinner.held);
    game->SetCurrentMenu(MENU_TUNING_FREE_VIEW, false);
    menu->HandleMenuVehicle(TOUCH_PRESS, 100, 100, 0);
    EXPECT_TRUE(menu->m_spinner.held);
    menu->HandleMenuVehicle(TOUCH_RELEASE, 100, 100, 0);
    game->SetCurrentMenu(MENU_TUNING, false);

    // Two fingers: no spin; coming 50 pixels closer zooms by 200, clamped
    // to the car's fields 24 (-100) and 23 (200).
    menu->HandleMenuVehicle(TOUCH_PRESS, 100, 300, 0);
    menu->HandleMenuVehicle(TOUCH_PRESS, 400, 300, 1);
    EXPECT_TRUE(menu->m_pinching);
    EXPECT_EQ(menu->m_pincher.m_baseDistance, 300);
    menu->HandleMenuVehicle(TOUCH_MOVE, 350, 300, 1);
    EXPECT_EQ(menu->m_spinner.speed, 0.0f);
    menu->m_zoom = 0;
    // Distances 300 -> 250 -> 290 -> 900 -> 10: zoom 200, 40, then the
    // clamps -100 and 200.
    const struct
    {
        int x;
        int zoom;
    } pinches[] = {{350, 200}, {390, 40}, {1000, -100}, {110, 200}};
    for (const auto& p : pinches)
    {
        menu->HandleMenuVehicle(TOUCH_MOVE, p.x, 300, 1);
        menu->UpdateCarSelectionCamera(16);
        EXPECT_EQ(menu->m_zoom, p.zoom) << p.x;
    }
    // A third finger is not tracked.
    menu->HandleMenuVehicle(TOUCH_PRESS, 200, 300, 2);
    EXPECT_EQ(menu->m_pincher.GetTouchCount(), 2);
    menu->HandleMenuVehicle(TOUCH_RELEASE, 0, 0, 1);
    EXPECT_EQ(menu->m_pincher.m_baseDistance, 0);
}

// ---- the figures sent to the movies -------------------------------------------

TEST_F(MenuMain, SendCarInfoArguments)
{
    enterMainMenu();
    profile->m_money = 5999;
    cars->SetCarState(5, 2);
    // The tuning as the pack has it (a saved profile may have put its own).
    for (int k = 0; k < 10; ++k)
        cars->SetCarInfo(5, 47 + k, k == 0 ? 2 : k == 3 ? 0 : -1);
    s_calls.clear();
    GS_MenuMain::SendCarInfo(5);
    ASSERT_FALSE(s_calls.empty());
    const MovieCall& stats = s_calls.front();
    EXPECT_EQ(stats.file, 6);
    EXPECT_EQ(stats.method, "set_car_stats");
    ASSERT_EQ(stats.args.size(), 23u);
    EXPECT_EQ(stats.args[0].to_string(), std::string("Make 5 Model 5"));
    // Figures 0, 1, 4, 3: base, first and second tuned value, top text.
    // Worked by hand from the tuning table: figure 0 gains 1000 x 0.02 and
    // 1000 x 0.01 (above the floors 3 and 1); figure 1 gains the floors 3
    // and 1 (11 x 0.04 and 11 x 0.01 are below them); figures 4 and 3 gain
    // nothing. Tops: 200 / 100 = 2 less 2 x 0.03 = 1.94; the base 11 plus
    // 11 x 0.05 = 11.55 km/h; 500 / 100 = 5; 400.
    const double values[4][3] = {{1000, 1030, 1030}, {11, 15, 15}, {14, 14, 14}, {13, 13, 13}};
    // The top texts carry the garage's formats (two decimals for figures 0
    // and 4, whole km/h for the speeds 1 and 3) and then their units, which
    // this test's packs do not hold.
    const char* const tops[4] = {"1.94 ", "11 ", "5.00 ", "400 "};
    for (int i = 0; i < 4; ++i)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stats.args[1 + 4 * i + k].to_number(), values[i][k]) << i << k;
        EXPECT_EQ(std::string(stats.args[4 + 4 * i].to_string()).rfind(tops[i], 0), 0u)
            << i << " " << stats.args[4 + 4 * i].to_string();
    }
    EXPECT_EQ(stats.args[18].to_number(), 7.0);
    EXPECT_EQ(stats.args[19].to_number(), 2.0);
    EXPECT_FALSE(stats.args[20].to_bool());
    EXPECT_EQ(stats.args[21].to_number(), 11.0);
    EXPECT_FALSE(stats.args[22].to_bool());
    EXPECT_EQ(s_calls.back().method, "setCareerStuff");
    // Online, the car counts as state 1 (for sale).
    NetworkManager::GetInstance()->m_online = true;
    s_calls.clear();
    GS_MenuMain::SendCarInfo(5);
    EXPECT_EQ(s_calls.front().args[19].to_number(), 1.0);
    EXPECT_TRUE(s_calls.front().args[22].to_bool());
    NetworkManager::GetInstance()->m_online = false;
    // "Buy now" (argument 20) is offered only when the purchase goes
    // through: the car for sale and more money than its price 6000.
    struct Offer
    {
        int state, money;
        bool offered;
    };
    for (const Offer& offer : {Offer{1, 6001, true}, Offer{1, 6000, false}, Offer{2, 6001, true},
                               Offer{0, 100000, false}, Offer{3, 100000, false}})
    {
        cars->SetCarState(5, offer.state);
        profile->m_money = offer.money;
        s_calls.clear();
        GS_MenuMain::SendCarInfo(5);
        ASSERT_FALSE(s_calls.empty());
        EXPECT_EQ(s_calls.front().args[20].to_bool(), offer.offered) << offer.state << " " << offer.money;
        if (offer.offered)
        {
            std::int32_t money = offer.money;
            cars->BuyCar(5, money);
            EXPECT_EQ(cars->GetCarState(5), BaseCarManager::STATE_OWNED) << "the offer holds";
        }
    }

    // Two purchase questions in a row leave the flag as it was.
    const bool flag = GS_MenuMain::useReturnCarrer;
    GS_MenuMain::NativeBuyCarConfirmation();
    GS_MenuMain::NativeBuyCarConfirmation();
    EXPECT_EQ(GS_MenuMain::useReturnCarrer, flag);
}

// ---- the career menu ----------------------------------------------------------

// Cup 0 (new) holds events 1 (state 0, track 1), 2 (new, track 3, race type
// 4, 2 stars) and 3 (state 3, track 2); written by tools/career/careerwriter.py.
const char* const kCareer = R"(
import sys
sys.path.insert(0, '%s/tools/career')
import careerwriter as c
open('menu_events.bin', 'wb').write(c.event_file([c.event(1, state=0, track_id=1),
    c.event(2, state=2, track_id=3, race_type=4), c.event(3, state=3, track_id=2)]))
open('menu_cups.bin', 'wb').write(c.cup_file([c.cup(10, state=2, events=(1, 2, 3))]))
)";

std::vector<std::uint8_t> dataFile(const char* name)
{
    std::ifstream in(m_gAppPath + name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(MenuMain, TheCareerMenuListsEventsAndStartsOne)
{
    char code[1024];
    std::snprintf(code, sizeof(code), kCareer, travik::test::sourceDir().c_str());
    ASSERT_TRUE(ui_test::runWriter(code));
    EventManager* events = EventManager::GetInstance();
    CareerManager* career = CareerManager::GetInstance();
    const auto eventBytes = dataFile("menu_events.bin");
    const auto cupBytes = dataFile("menu_cups.bin");
    ASSERT_TRUE(events->Load(eventBytes.data(), eventBytes.size()));
    ASSERT_TRUE(career->Load(cupBytes.data(), cupBytes.size()));
    events->SetEventStar(1, 2);
    GS_MenuMain* menu = enterMainMenu();
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_selectedCup, 0);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_selectedEvent, 1);

    // Seven elements per event.
    flint::as_environment env(nullptr);
    flint::as_value result;
    const flint::fn_call call(&result, nullptr, &env, 0, 0);
    GS_MenuMain::NativeGetArrEvents(call);
    auto* list = dynamic_cast<flint::as_array*>(result.to_object());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 21);
    const bool locked[3] = {true, false, true};
    const bool fresh[3] = {false, true, false};
    const double tracks[3] = {0, 2, 1};
    for (int e = 0; e < 3; ++e)
    {
        EXPECT_EQ(list->element(7 * e).to_bool(), locked[e]) << e;
        EXPECT_EQ(list->element(7 * e + 3).to_bool(), fresh[e]) << e;
        EXPECT_EQ(list->element(7 * e + 6).to_number(), tracks[e]) << e;
    }
    EXPECT_EQ(list->element(7 + 4).to_number(), 4.0);
    EXPECT_EQ(list->element(7 + 5).to_number(), 2.0);

    // Choosing the car leaves the new cup and event new; starting turns
    // both to 1 and leads into the race.
    menu->m_selected = 4;
    menu->NativeCareerSelectCar();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_TUNING_TRANSITION);
    EXPECT_EQ(career->GetCupState(0), 2);
    EXPECT_EQ(events->GetEventState(1), 2);
    EXPECT_EQ(game->m_currentCupId, 10);
    EXPECT_EQ(game->m_currentEventId, 2);
    EXPECT_EQ(FlashDataBase::GetInstance()->ReadFromDBDouble(FDB_trackID), 3.0);
    NetworkManager::GetInstance()->m_online = true;
    menu->NativeCareerStartRace();
    EXPECT_EQ(career->GetCupState(0), 2);
    NetworkManager::GetInstance()->m_online = false;
    menu->NativeCareerStartRace();
    EXPECT_EQ(career->GetCupState(0), 1);
    EXPECT_EQ(events->GetEventState(1), 1);
    EXPECT_EQ(game->GetStateStack()->m_pendingMenu, 24);

    // Completion texts and track texts outside the table.
    const int percentages[][3] = {{100, 40, 50}, {0, 0, 0}, {7, 3, 46}, {5, 1, 100}};
    for (const auto& p : percentages)
        EXPECT_EQ(GS_MenuMain::GetStarPercentage(p[0], p[1]), p[2]) << p[0] << " " << p[1];
    for (int number : {-1, 0, 13})
        EXPECT_STREQ(GS_MenuMain::GetTrackText(number, 0), "") << number;
    EventManager::ManageInstance(true);
    CareerManager::ManageInstance(true);
}

// ---- into a race ------------------------------------------------------------

// The main menu's movie, written by the project's SWF writer: it keeps the
// career button's text in "log", and on its second frame it starts the
// selected career event through the native the menus register for it.
const char* const kMainMenuMovie = R"(
s = w.Asm().push('log', '').op('set_var')
s = s.raw(w.Asm().function('apply_CarrerBtn_String', ['t'],
    w.Asm().push('log', 'log').op('get_var').push('career ').op('add_t').push('t').op('get_var').op('add_t')
     .op('set_var')).bytes())
m = w.Movie(frame_count=2, frame_size=(0, 5120, 0, 5120))
m.add(w.do_action(s.bytes() + b'\x00'), w.show_frame(),
      w.do_action(w.Asm().push(0, 'career_StartRace').op('call_func').op('pop').op('stop').bytes() + b'\x00'),
      w.show_frame())
m.write('main_menu.swf')
)";

void careerStartRaceNative(const flint::fn_call&)
{
    BaseState* state = Game::s_pInstance ? Game::s_pInstance->GetCurrentState() : nullptr;
    if (state && state->IsStateOfKind("GS_MenuMain"))
        static_cast<GS_MenuMain*>(state)->NativeCareerStartRace();
}

TEST_F(MenuMain, TheMainMenuMovieStartsARaceThroughTheStateStack)
{
    ASSERT_TRUE(ui_test::runWriter(kMainMenuMovie));
    flint::register_as_native_function("career_StartRace", &careerStartRaceNative);
    T_SWFManager* swf = T_SWFManager::GetInstance();
    if (!swf->m_initialized)
        swf->SWFInit();
    GS_MenuMain::s_movieCallWatch = nullptr;
    Application* app = Application::s_pInstance;
    game->SetCurrentMenu(MENU_MAIN, true);
    std::string log;
    int frames = 0;
    auto racing = [this]
    {
        const BaseState* state = game->GetCurrentState();
        return state && state->IsStateOfKind("GS_Race");
    };
    for (; frames < 40 && !racing(); ++frames)
    {
        m_now += 16;
        app->Update();
        FlashFXHandler* movie = swf->GetFxByByFlashFile(2);
        flint::as_value value;
        if (movie && movie->GetFlashRoot() &&
            movie->GetFlashRoot()->get_member(flint::rt_stringi("log"), &value))
        {
            flint::rt_string buffer;
            log = value.to_string(buffer).c_str();
        }
    }
    // The number and its unit as the language writes them (English: a space).
    EXPECT_EQ(log, "career 0 %");
    ASSERT_TRUE(racing()) << frames;
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_TRACK_PREVIEW);
    EXPECT_EQ(game->m_selection[0], 3);
    EXPECT_EQ(profile->m_selectedCar, 103);
    swf->SWFUninit();
    std::error_code ignored;
    std::filesystem::remove(m_gAppPath + "main_menu.swf", ignored);
}

TEST_F(MenuMain, ACareerEventStartsARaceThroughTheStateStack)
{
    GS_MenuMain* menu = enterMainMenu();
    game->SetCurrentMenu(MENU_CAREER, false);
    menu->StateUpdate(16);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_selectedCup, 0);
    FlashDataBase::GetInstance()->WriteToDB<int>(FDB_selectedEvent, 0);
    menu->m_selected = 6;
    const int saves = ProfileManager::GetInstance()->m_saves;
    menu->NativeCareerStartRace();
    EXPECT_EQ(ProfileManager::GetInstance()->m_saves, saves + 1);
    EXPECT_EQ(profile->m_selectedCar, 106);
    EXPECT_EQ(game->m_selection[0], 6);
    game->GetStateStack()->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_TRACK_PREVIEW);
    EXPECT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_Race"));
    // The menu's cars went with the garage.
    EXPECT_EQ(menu->m_pCar, nullptr);
    EXPECT_EQ(RaceCarLoadingThread::cachedCount(), 0);
}

} // namespace
