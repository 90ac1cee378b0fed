// The 3D garage through the state stack: "NewGarage.bdae" written by the
// project's database writer (nine slot markers in a row 3000 units ahead of
// the eye, a wall mesh that hides slots 7 to 9 from the eye), car packs and
// models, an event listing every car, and the garage movie
// "main_menu_2d_hud.swf" written by the SWF writer, whose functions keep
// their arguments in "_root". Cars are placed from the profile's records,
// shown or hidden by level rays against the real wall mesh, picked by rays
// from the camera through the touched pixel, and stepped in the car view.
#include "UiTestSupport.h"

#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "flash/player/flint_root.h"
#include "flash/script/flint_player.h"
#include "game/base/GameClock.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/level/RayCastManager.h"
#include "game/race/ScriptManager.h"
#include "game/front/StateStack.h"
#include "game/testing/GameDriver.h"
#include "game/testing/PackWriter.h"
#include "game/front/FlashDataBase.h"
#include "game/front/FlashFXHandler.h"
#include "game/ui/GP_Garage.h"
#include "game/ui/GarageManager.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using travik::core::vector3df;
using travik::scene::ISceneNode;

// Car i: id 100 + i, price 1000 (i + 1), unlocked (state 1), named
// "Make i" "Model i".
const char* const kGaragePacks = R"(
for i, name in enumerate(p.CAR_FILES):
    words = {0: 100 + i, 1: 7, 5: 1000 * (i + 1), 14: 1, 57: 11}
    put(name, p.car_pack(p.car_info(words), attributes=p.car_attribute_words(A), torque=T,
                         strings=p.car_strings({(1, 0): 'Make %d' % i, (1, 1): 'Model %d' % i})))
for i, name in enumerate(p.TRACK_FILES):
    put(name, p.track_pack(p.track_record(track_id=i + 1, default_state=1)))
)";

// Slot k stands at ((k - 5) x 1200, 0, 3000); the eye at (0, 80, 0). The
// wall is a 6000 x 6000 square in the plane z = 1500 from x = 600 to 6600:
// every corner ray of slots 7 to 9 crosses it, some of slot 6's pass.
const char* const kGarageScene = R"(
import bdaegen as d
for i in range(42):
    open('Car%02d_NoMorph.bdae' % i, 'wb').write(d.quad_scene([d.node('Car', children=[d.quad_node('Body'), d.quad_node('Driver')])]))
open('Garage.bdae', 'wb').write(d.quad_scene([d.node('Car_PositionGarage01_node'), d.quad_node('Floor')]))
nodes = [d.node('eyelevel_node', position=(0.0, 80.0, 0.0))]
for k in range(1, 10):
    nodes.append(d.node('car%d_node' % k, position=((k - 5) * 1200.0, 0.0, 3000.0),
                        rotation=(0.0, 0.38268343, 0.0, 0.92387953)))
    nodes.append(d.node('car%d_node_cam' % k, position=((k - 5) * 1200.0, 150.0, 2500.0)))
nodes.append(d.quad_node('collisionwalls_node', position=(3600.0, 0.0, 1500.0), scale=(3000.0, 3000.0, 1.0)))
nodes.append(d.quad_node('collisionfloor_node', scale=(5000.0, 5000.0, 1.0)))
open('NewGarage.bdae', 'wb').write(d.quad_scene(nodes))
)";

// The garage movie: set_car_stats keeps its arguments 0, 16, 17, 19, 21 and
// 22 (undefined when 22 are given), setCareerStuff its three.
const char* const kGarageMovie = R"(
s = w.Asm()
names = ['p%d' % i for i in range(23)]
body = w.Asm()
for i in (0, 16, 17, 19, 21, 22):
    body.push('_root.stats%d' % i, 'p%d' % i).op('get_var').op('set_var')
body.push('_root.statsCalls', '_root.statsCalls').op('get_var').push(1).op('add_t').op('set_var')
s.push('statsCalls', 0).op('set_var')
s.push('set_car_stats').function('', names, body).op('set_var')
career = w.Asm()
for i, n in enumerate(('a', 'b', 'c')):
    career.push('_root.career%d' % i, n).op('get_var').op('set_var')
s.push('setCareerStuff').function('', ['a', 'b', 'c'], career).op('set_var')
m = w.Movie(frame_count=1, frame_size=(0, 19200, 0, 12800))
m.add(w.do_action(s.bytes() + b'\x00'), w.show_frame())
m.write('main_menu_2d_hud.swf')
)";

// One event whose car list names every car, so that the garage's order is
// the catalogue's.
const char* const kGarageEvents = R"(
import sys
sys.path.insert(0, '%s/tools/career')
import careerwriter as c
open('garage_events.bin', 'wb').write(c.event_file([c.event(0, state=1, cars=tuple(range(100, 142)))]))
)";

void removeGarageFiles()
{
    game_test::removeDataFiles({".car", ".track"});
    std::error_code ignored;
    for (int i = 0; i < CarManager::CAR_COUNT; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Car%02d_NoMorph.bdae", i);
        std::filesystem::remove(m_gAppPath + name, ignored);
    }
    for (const char* name : {"Garage.bdae", "NewGarage.bdae", "main_menu_2d_hud.swf", "garage_events.bin",
                             "ID.bar", "UK.bar", "DE.bar"})
        std::filesystem::remove(m_gAppPath + name, ignored);
}

bool shown(const ISceneNode* node)
{
    return node != nullptr && (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

class Garage : public ::testing::Test, protected game_test::GameDriver
{
protected:
    void SetUp() override
    {
        removeGarageFiles();
        ASSERT_TRUE(game_test::runPackWriter(kGaragePacks));
        ASSERT_TRUE(ui_test::runWriter(kGarageScene));
        ASSERT_TRUE(ui_test::runWriter(kGarageMovie));
        ASSERT_TRUE(ui_test::runWriter(game_test::kSampleStringPacks));
        char events[512];
        std::snprintf(events, sizeof(events), kGarageEvents, travik::test::sourceDir().c_str());
        ASSERT_TRUE(ui_test::runWriter(events));
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        ASSERT_NE(game, nullptr);
        cars = CarManager::GetInstance();
        profile = game->GetCurrentProfile();
        ASSERT_NE(profile, nullptr);
        profile->SetCurrentLanguage(1);
        std::ifstream in(m_gAppPath + "garage_events.bin", std::ios::binary);
        const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        ASSERT_TRUE(EventManager::GetInstance()->Load(bytes.data(), bytes.size()));
        for (auto& record : profile->m_garage)
            record = {0, 0};
    }
    void TearDown() override
    {
        if (GarageManager* garage = GarageManager::Peek())
            garage->ClearGarage();
        GarageManager::ManageInstance(true);
        if (StateStack* stack = StateStack::Peek())
            stack->PopAllStates();
        Application::DestroyInstance();
        removeGarageFiles();
    }

    void own(std::initializer_list<int> indices)
    {
        for (const int i : indices)
            cars->SetCarState(i, BaseCarManager::STATE_OWNED);
    }

    // The main menu's garage button: a visit starts, the garage menu loads.
    void enterGarage()
    {
        GarageManager::GetInstance()->InitGarage();
        game->SetCurrentMenu(GarageManager::MENU_GARAGE, true);
        game->GetStateStack()->DoStateChange();
        ASSERT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
        garage = GarageManager::Peek();
        ASSERT_NE(garage, nullptr);
        // The menus' camera worlds do not make the garage's camera yet.
        Camera* camera = game->GetCamera();
        ASSERT_NE(camera, nullptr);
        if (!camera->m_pCamNode)
            camera->m_pCamNode = camera->Camera_CreateCam();
        ASSERT_NE(camera->m_pCamNode, nullptr);
        camera->m_pCamNode->setFarValue(20000.0f);
    }

    // A frame of the game, after the state change it asked for (the
    // application's loop, and so its drawing, stays out of these tests).
    void runFrame(std::uint32_t elapsed) override
    {
        game->GetStateStack()->DoStateChange();
        game->GameUpdate(static_cast<int>(elapsed));
        game->GetStateStack()->DoStateChange();
    }

    // The pad's back button released in the frame: the pages read it from
    // the frame's released buttons.
    void backFrame()
    {
        game->GamePadEvt(true, 0x10000u, 0);
        game->ProcessGamePads();
        game->GamePadEvt(false, 0x10000u, 0);
        frame();
        // The state switches the page at its next update.
        frame();
    }

    travik::scene::ICameraSceneNode* cameraNode() const
    {
        Camera* camera = game->GetCamera();
        return camera ? camera->GetCameraNode() : nullptr;
    }

    // The camera at a place, looking at a point.
    void look(const vector3df& from, const vector3df& at)
    {
        travik::scene::ICameraSceneNode* camera = cameraNode();
        ASSERT_NE(camera, nullptr);
        camera->setPosition(from);
        camera->setTarget(at);
        camera->updateAbsolutePosition(false);
        camera->recalculateMatrices();
    }

    int slotOf(int catalogueIndex) const
    {
        for (int k = 1; k <= GarageManager::SLOTS; ++k)
            if (garage->m_slots[k - 1].car && garage->m_slots[k - 1].car->m_catalogueIndex == catalogueIndex)
                return k;
        return 0;
    }

    std::string movieValue(const char* name) const
    {
        FlashFXHandler* movie = T_SWFManager::GetInstance()->GetFxByByFlashFile(6);
        flint::as_value value;
        if (!movie || !movie->IsLoaded() || !movie->GetFlashRoot() ||
            !movie->GetFlashRoot()->get_member(flint::rt_stringi(name), &value))
            return "<none>";
        flint::rt_string buffer;
        return value.to_string(buffer).c_str();
    }

    CarManager* cars = nullptr;
    PlayerProfile* profile = nullptr;
    GarageManager* garage = nullptr;
};

// Without records five owned cars stand on slots 1, 2, 3, 5, 4 and their
// records are written; records of cars no longer owned are ignored, a car
// two records name stands once, and the other owned cars fill the free
// slots in the order 1, 2, 3, 5, 4, 6, ...
TEST_F(Garage, OwnedCarsStandOnTheirRecordedSlotsAndFillTheRestInOrder)
{
    own({2, 4, 6, 8, 10});
    enterGarage();
    EXPECT_EQ(garage->m_ownedCars, (std::vector<int>{2, 4, 6, 8, 10}));
    const int expected[5][2] = {{2, 1}, {4, 2}, {6, 3}, {8, 5}, {10, 4}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(slotOf(e[0]), e[1]) << e[0];
        EXPECT_EQ(profile->m_garage[e[1] - 1].carId, 100 + e[0]);
        EXPECT_EQ(profile->m_garage[e[1] - 1].slot, e[1]);
        // The car stands on its marker, turned like it.
        const RaceCar* car = garage->m_slots[e[1] - 1].car;
        ASSERT_NE(car->m_rootNode, nullptr);
        EXPECT_EQ(car->m_rootNode->getPosition(), GetMarkerNode(e[1])->getPosition());
        EXPECT_FLOAT_EQ(car->m_rootNode->getRotation().y, 0.38268343f);
    }
    for (const int k : {6, 7, 8, 9})
        EXPECT_EQ(garage->m_slots[k - 1].car, nullptr);
    std::vector<int> free;
    GP_Garage::GetListOfAvailableSlots(free);
    EXPECT_EQ(free, (std::vector<int>{6, 7, 8, 9}));
    // Every slot has its invisible pick cube.
    for (int k = 1; k <= 9; ++k)
    {
        ASSERT_NE(garage->m_slots[k - 1].cube, nullptr);
        EXPECT_FALSE(shown(garage->m_slots[k - 1].cube));
        EXPECT_EQ(GetCubeNode(k), garage->m_slots[k - 1].cube);
    }
    garage->ClearGarage();
    EXPECT_TRUE(garage->m_ownedCars.empty());
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(GetCubeNode(k), nullptr);

    // Records: car 4 on slot 7 and on slot 9, car 30 (not owned) on slot 1.
    for (auto& record : profile->m_garage)
        record = {0, 0};
    profile->m_garage[6] = {104, 7};
    profile->m_garage[8] = {104, 9};
    profile->m_garage[0] = {130, 1};
    game->SetCurrentMenu(3, true);
    game->GetStateStack()->DoStateChange();
    enterGarage();
    EXPECT_EQ(slotOf(4), 7);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 2);
    EXPECT_EQ(garage->m_slots[1].car->m_catalogueIndex, 6);
    EXPECT_EQ(garage->m_slots[2].car->m_catalogueIndex, 8);
    EXPECT_EQ(garage->m_slots[4].car->m_catalogueIndex, 10);
    EXPECT_EQ(garage->m_slots[8].car, nullptr);
    EXPECT_EQ(garage->GetCarSlot(104, -1), 7);
    EXPECT_EQ(garage->GetCarSlot(104, 7), 9);
    EXPECT_EQ(garage->GetCarSlot(999, -1), 0);
}

// From the eye the wall hides slots 7 to 9 (every corner ray crosses it);
// slot 6 keeps one clear corner. Close to the wall the distance shortcut
// shows slots 7 and 8 without rays. Without a wall every car shows.
TEST_F(Garage, WallsHideTheSlotsEveryCornerRayOfWhichCrossesThem)
{
    own({0, 1, 2, 3, 4, 5, 6, 7, 8});
    enterGarage();
    ASSERT_NE(garage->m_walls, nullptr);
    ASSERT_NE(garage->m_walls->getTriangleSelector(), nullptr);
    EXPECT_FALSE(shown(garage->m_walls));
    look({0, 80, 0}, {0, 80, 3000});
    garage->UpdateVisibility();
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(shown(garage->m_slots[k - 1].car->m_rootNode), k <= 6) << k;
    // The rays run from the camera to the four corners, (+-150, 0, +-150)
    // from the marker turned with it by 45 degrees: 212.13 along one axis.
    garage->GetRays(6, garage->m_rays);
    ASSERT_EQ(garage->m_rays.size(), 4u);
    EXPECT_EQ(garage->m_rays[0].start, vector3df(0, 80, 0));
    const float diagonal = 150.0f * 1.41421356f;
    const float ends[4][2] = {
        {1200 - diagonal, 3000}, {1200, 3000 + diagonal}, {1200 + diagonal, 3000}, {1200, 3000 - diagonal}};
    for (int c = 0; c < 4; ++c)
    {
        const vector3df end = garage->m_rays[static_cast<std::size_t>(c)].end;
        EXPECT_NEAR(end.y, 0.0f, 1e-3f);
        bool found = false;
        for (const auto& e : ends)
            found = found || (std::fabs(end.x - e[0]) < 0.05f && std::fabs(end.z - e[1]) < 0.05f);
        EXPECT_TRUE(found) << end.x << " " << end.z;
    }
    const travik::core::line3df level = GetRayToSlot(7);
    EXPECT_EQ(level.start, vector3df(0, 0, 0));
    EXPECT_EQ(level.end, vector3df(2400, 0, 3000));

    // Near the wall at (2000, 80, 1400): slots 7 and 8 lie within their
    // shortcut distances (2400^2 + ... < 7.8e6), slot 9 does not.
    look({2000, 80, 1400}, {2000, 80, 3000});
    garage->UpdateVisibility();
    EXPECT_TRUE(shown(garage->m_slots[6].car->m_rootNode));
    EXPECT_TRUE(shown(garage->m_slots[7].car->m_rootNode));
    EXPECT_FALSE(shown(garage->m_slots[8].car->m_rootNode));
    EXPECT_FALSE(garage->IsSlotInView(8, garage->m_walls, false));
    EXPECT_TRUE(garage->IsSlotInView(8, garage->m_walls, true));

    // No wall node: no ray test, the cars keep what they show.
    for (const GarageManager::Slot& slot : garage->m_slots)
        slot.car->m_rootNode->setVisible(true);
    GetMarkerNode(1)->getParent()->getSceneNodeFromName("collisionwalls_node")->setName("gone");
    garage->UpdateVisibility();
    for (int k = 1; k <= 9; ++k)
        EXPECT_TRUE(shown(garage->m_slots[k - 1].car->m_rootNode)) << k;
}

// A touch released on a slot's pixel opens the car view of the car standing
// there (the centre of the screen lies on the line of sight): the cut-scene
// camera is the slot's, the movie gets 22 car figures and the money. Slots
// hidden behind the wall and slot 8 out of the rays' view open nothing; a
// press does nothing; an empty slot gets the first owned car without a slot.
TEST_F(Garage, ATouchOnASlotOpensItsCarViewUnlessTheWallHidesIt)
{
    own({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    profile->m_money = 1500;
    enterGarage();
    frame();
    look({0, 80, 0}, {0, 75, 3000});
    garage->UpdateVisibility();
    StateStack* stack = game->GetStateStack();
    stack->HandleTouch(TOUCH_PRESS, 512, 300, 0);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
    game->m_time = 5000;
    stack->HandleTouch(TOUCH_RELEASE, 512, 300, 0);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_CAR_VIEW);
    EXPECT_EQ(garage->m_currentSlot, 5);
    EXPECT_EQ(ScriptManager::GetInstance()->m_cutsceneCamera, "car5_node_cam");
    EXPECT_TRUE(ScriptManager::GetInstance()->m_cutsceneAnimation.empty());
    EXPECT_EQ(GarageManager::GetLastSelectedCar(), garage->m_slots[4].car);
    EXPECT_EQ(garage->m_carViewTime, 5000);
    EXPECT_EQ(movieValue("statsCalls"), "1");
    EXPECT_EQ(movieValue("stats0"), "Make 3 Model 3");
    EXPECT_EQ(movieValue("stats16"), "0");
    // English money: the currency text of the pack (string 0x600D6) before
    // the number, no sign.
    const std::string currency = StringManager::GetInstance()->GetString(0x600D6);
    EXPECT_EQ(currency, "UK 6.214");
    EXPECT_EQ(movieValue("stats17"), currency + "4,000");
    EXPECT_EQ(movieValue("stats19"), "3");
    EXPECT_EQ(movieValue("stats21"), "11");
    EXPECT_EQ(movieValue("stats22"), "undefined");
    EXPECT_EQ(movieValue("career0"), currency + "1,500");
    EXPECT_EQ(movieValue("career1"), "11");

    // Back to the garage with the pad's back button.
    backFrame();
    ASSERT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);

    // Slot 9 stands behind the wall: its hidden car opens nothing.
    look({0, 80, 0}, {4800, 75, 3000});
    garage->UpdateVisibility();
    ASSERT_FALSE(shown(garage->m_slots[8].car->m_rootNode));
    stack->HandleTouch(TOUCH_RELEASE, 512, 300, 0);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);

    // Near the wall slot 7 shows by distance and opens; a step puts car 7
    // on it, which also stands on slot 8, and leaving empties slot 8.
    look({2000, 80, 1400}, {2400, 75, 3000});
    garage->UpdateVisibility();
    EXPECT_TRUE(shown(garage->m_slots[6].car->m_rootNode));
    EXPECT_TRUE(RayCastManager::GetInstance()->IsObjectClicked(512, 300, garage->m_slots[6].cube, true));
    game->m_time = 20000;
    stack->HandleTouch(TOUCH_RELEASE, 512, 300, 0);
    ASSERT_EQ(game->GetCurrentMenu(), GarageManager::MENU_CAR_VIEW);
    frame(1);
    game->m_time = 21000;
    pressPad(8u);
    EXPECT_EQ(garage->m_slots[6].car->m_catalogueIndex, 7);
    backFrame();
    ASSERT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
    EXPECT_EQ(garage->m_slots[7].car, nullptr);
    EXPECT_EQ(profile->m_garage[7].carId, 0);

    // Slot 8 is empty and car 6 stands nowhere: a touch places it there and
    // keeps the record, but the car view does not open (slot 8 needs a
    // clear ray, and the wall is in the way though the distance is short).
    look({2000, 80, 1400}, {3600, 75, 3000});
    stack->HandleTouch(TOUCH_RELEASE, 512, 300, 0);
    ASSERT_NE(garage->m_slots[7].car, nullptr);
    EXPECT_EQ(garage->m_slots[7].car->m_catalogueIndex, 6);
    EXPECT_EQ(profile->m_garage[7].carId, 106);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
    // Every owned car stands now: another empty-slot pick does nothing.
    ISceneNode* none = nullptr;
    garage->m_slots[7].car->m_rootNode->setVisible(false);
    garage->ClickedEmptySlot(8, none);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
}

// In the car view previous and next step through the owned cars (wrapping)
// only once a second has passed since it opened; the pad steps on exactly
// mask 4 or 8. A car shown here that also stands on another slot leaves
// that slot when the view is left. The movie's back button ends the visit
// and drops the manager; the pad's back button keeps it.
TEST_F(Garage, TheCarViewStepsAfterASecondAndLeavingClearsTheDuplicate)
{
    own({0, 1, 2});
    enterGarage();
    frame();
    ASSERT_EQ(slotOf(0), 1);
    ASSERT_EQ(slotOf(1), 2);
    ASSERT_EQ(slotOf(2), 3);
    look({0, 80, 0}, {-4800, 75, 3000});
    garage->UpdateVisibility();
    game->m_time = 10000;
    game->GetStateStack()->HandleTouch(TOUCH_RELEASE, 512, 300, 0);
    ASSERT_EQ(game->GetCurrentMenu(), GarageManager::MENU_CAR_VIEW);
    frame(1);
    ASSERT_EQ(garage->m_currentSlot, 1);

    ZavovoZO::Event next;
    next.type = ZavovoZO::EVENT_CLICKED;
    next.name = "btn_next_vehicle";
    game->m_time = 10998;
    game->GetStateStack()->HandleFlashEvent(next);
    EXPECT_EQ(slotOf(0), 1) << "within the first second";
    game->m_time = 11000;
    game->GetStateStack()->HandleFlashEvent(next);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 1);
    EXPECT_EQ(garage->m_duplicateSlot, 2);
    ZavovoZO::Event previous = next;
    previous.name = "btn_previous_vehicle";
    game->GetStateStack()->HandleFlashEvent(previous);
    game->GetStateStack()->HandleFlashEvent(previous);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 2) << "back from the first wraps to the last";
    EXPECT_EQ(garage->m_duplicateSlot, 3);
    // Pad: two buttons at once do nothing; right alone steps forward (wraps).
    pressPad(4u | 8u);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 2);
    pressPad(8u);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 0);
    pressPad(8u);
    pressPad(8u);
    EXPECT_EQ(garage->m_slots[0].car->m_catalogueIndex, 2);
    EXPECT_EQ(GarageManager::GetLastSelectedCar(), garage->m_slots[0].car);
    EXPECT_EQ(movieValue("stats0"), "Make 2 Model 2");

    // The movie's back button: slot 3 loses its copy of car 2.
    FlashDataBase::GetInstance()->WriteToDB<const char*>(FDB_buttonClick, "btn_back");
    flint::FlashFX::Data data;
    game->GetStateStack()->HandleSetGameData("buttonClick", data);
    EXPECT_EQ(garage->m_slots[2].car, nullptr);
    EXPECT_EQ(profile->m_garage[2].carId, 0);
    EXPECT_EQ(profile->m_garage[2].slot, 3);
    EXPECT_EQ(garage->m_duplicateSlot, 0);
    frame();
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);

    // The pad's back button in the garage: main menu, manager kept.
    backFrame();
    EXPECT_EQ(GarageManager::Peek(), garage);
    EXPECT_TRUE(garage->m_ownedCars.empty());
    game->GetStateStack()->DoStateChange();
    EXPECT_NE(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);

    // The movie's back button in the garage: the manager is dropped.
    enterGarage();
    frame();
    FlashDataBase::GetInstance()->WriteToDB<const char*>(FDB_buttonClick, "btn_back");
    game->GetStateStack()->HandleSetGameData("buttonClick", data);
    EXPECT_EQ(GarageManager::Peek(), nullptr);
}

// The garage page moves the camera by single direction buttons only, stops
// it on any release once, and takes the movie's joystick and drags.
TEST_F(Garage, DirectionButtonsMoveTheCameraOneAtATime)
{
    own({0});
    enterGarage();
    frame();
    Camera* camera = game->GetCamera();
    ASSERT_NE(camera, nullptr);
    const struct
    {
        std::uint32_t mask;
        float side, forward;
        bool sent;
    } cases[] = {{1, 0, -1, true}, {2, 0, 1, true},  {4, -1, 0, true}, {8, 1, 0, true},
                 {3, 0, 0, true},  {5, 0, 0, false}, {6, 0, 0, false}, {9, 0, 0, false}};
    // Several buttons at once move nothing: once (0, 0) after a move, then
    // no call at all while nothing moved before.
    for (const auto& c : cases)
    {
        camera->m_moveFactor = {7, 7};
        game->GamePadEvt(true, c.mask, 0);
        game->ProcessGamePads();
        // The camera keeps its factors negated.
        EXPECT_EQ(camera->m_moveFactor.x, c.sent ? -c.side : 7.0f) << c.mask;
        EXPECT_EQ(camera->m_moveFactor.y, c.sent ? -c.forward : 7.0f) << c.mask;
        camera->m_moveFactor = {7, 7};
        game->GamePadEvt(false, c.mask, 0);
        game->ProcessGamePads();
        EXPECT_EQ(camera->m_moveFactor.x, 0.0f);
    }
    FlashDataBase* values = FlashDataBase::GetInstance();
    values->WriteToDB<double>(FDB_joysticX, 0.5);
    values->WriteToDB<double>(FDB_joysticY, -0.25);
    flint::FlashFX::Data data;
    game->GetStateStack()->HandleSetGameData("joystic", data);
    EXPECT_FLOAT_EQ(camera->m_moveFactor.x, -0.5f);
    EXPECT_FLOAT_EQ(camera->m_moveFactor.y, 0.25f);
    values->WriteToDB<double>(FDB_xDelta, 64.9);
    values->WriteToDB<double>(FDB_yDelta, -96.0);
    game->GetStateStack()->HandleSetGameData("FPV_move", data);
    EXPECT_FLOAT_EQ(camera->m_cursorMove.x, 64.0f / 320.0f);
    EXPECT_FLOAT_EQ(camera->m_cursorMove.y, -96.0f / 480.0f);
    // Another title, or another button, changes nothing.
    values->WriteToDB<const char*>(FDB_buttonClick, "btn_next_vehicle");
    game->GetStateStack()->HandleSetGameData("buttonClick", data);
    game->GetStateStack()->HandleSetGameData("selector", data);
    EXPECT_EQ(GarageManager::Peek(), garage);
    EXPECT_EQ(game->GetCurrentMenu(), GarageManager::MENU_GARAGE);
}

} // namespace
