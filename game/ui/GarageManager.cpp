/*
 * Runs one garage visit from loading to teardown. InitGarage collects the owned cars, Setup3D then
 * puts them on the slots and builds the touch cubes, and ClearGarage saves and tears it all down.
 * In between, GarageUpdate refreshes visibility each frame and GarageTouch turns a release into a
 * car view or fills an empty slot. Two numbers name a car: the owned list and the movie calls use
 * catalogue indices, while the profile records and AddCarToGarage use car ids, so values are
 * converted at each crossing. The slot array holds the live cars and the profile's records hold
 * what persists; both must be kept in step.
 */
#include "game/ui/GarageManager.h"

#include "engine/scene/CSceneCollisionManager.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneNode.h"
#include "flash/script/flint_value.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/level/RayCastManager.h"
#include "game/level/SceneHelper.h"
#include "game/race/ScriptManager.h"
#include "game/sound/SoundManager.h"
#include "game/ui/GS_MenuMain.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/base/TextFormat.h"

#include <cstdio>

using travik::core::line3df;
using travik::core::vector3df;
using travik::scene::ISceneNode;

namespace
{

constexpr int kGarageBackSound = 607;
constexpr std::uint32_t kGarageBackButton = 0x10000u;
constexpr int kGarageMovie = 6;
// The four corners of a slot, as factors of 150 units on x and z.
constexpr int kCornerFactors[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
constexpr float kCornerDistance = 150.0f;

Game* garageGame()
{
    return Game::s_pInstance;
}

travik::scene::CSceneManager* garageScenes()
{
    const Game* game = garageGame();
    return game ? game->GetSceneManager() : nullptr;
}

// Looks the node up by name on each call, so a missing scene or node gives null and callers must
// test for it.
ISceneNode* garageNode(const char* name)
{
    travik::scene::CSceneManager* scenes = garageScenes();
    return scenes ? scenes->getSceneNodeFromName(name) : nullptr;
}

travik::scene::ICameraSceneNode* garageCameraNode()
{
    const Game* game = garageGame();
    Camera* camera = game ? game->GetCamera() : nullptr;
    return camera ? camera->GetCameraNode() : nullptr;
}

PlayerProfile* garageProfile()
{
    Game* game = garageGame();
    return game ? game->GetCurrentProfile() : nullptr;
}

void saveGarageProfile()
{
    if (ProfileManager* profiles = ProfileManager::Peek())
        profiles->SaveCurrentProfile();
}

// Changes the profile in memory only; saveGarageProfile must follow for it to last. The slot
// number is stored beside the car id because Setup3D places by that stored number, not by the
// array position. A car id of 0 marks the slot as empty.
void writeRecord(int k, int carId)
{
    if (PlayerProfile* profile = garageProfile(); profile && k >= 1 && k <= GarageManager::SLOTS)
        profile->m_garage[k - 1] = {carId, k};
}

// Tests the node's own visible flag, the one UpdateVisibility sets; a null node counts as hidden.
bool nodeShown(const ISceneNode* node)
{
    return node && (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

// Corner 2 of slot 4 is "cube4_node_2". Setup3D names the nodes with this and GetRays finds them
// with it, so both sides must use the same format.
void cornerName(char* out, std::size_t size, int k, int corner)
{
    std::snprintf(out, size, "cube%1d_node_%d", k, corner);
}

// Turns a catalogue index into a car id. Without a car manager it gives 0, the same value that
// marks an empty record.
int carIdOf(int catalogueIndex)
{
    const CarManager* cars = CarManager::Peek();
    return cars ? cars->GetCarInfo(catalogueIndex, 0) : 0;
}

} // namespace

GarageManager::~GarageManager() = default;

ISceneNode* GetMarkerNode(int k)
{
    char name[32];
    std::snprintf(name, sizeof(name), "car%1d_node", k);
    return garageNode(name);
}

ISceneNode* GetCubeNode(int k)
{
    char name[32];
    std::snprintf(name, sizeof(name), "cube%1d_node", k);
    return garageNode(name);
}

// When the marker is missing the segment ends at the origin, and the start takes height 0 with it.
line3df GetRayToSlot(int k)
{
    ISceneNode* marker = GetMarkerNode(k);
    travik::scene::ICameraSceneNode* camera = garageCameraNode();
    vector3df start(0, 0, 0);
    if (camera)
    {
        const ISceneNode* target = camera->getTargetNode();
        start = target ? target->getAbsolutePosition() : camera->getAbsolutePosition();
    }
    const vector3df end = marker ? marker->getAbsolutePosition() : vector3df(0, 0, 0);
    start.y = end.y;
    return line3df(start, end);
}

// The reference is to the live list, so iterators into it do not survive ClearGarage, which swaps
// the storage away.
std::vector<int>& GarageManager::GetOwnedCars()
{
    return ManageInstance(false)->m_ownedCars;
}

void GarageManager::SetLastSelectedCar(RaceCar* car)
{
    ManageInstance(false)->m_lastSelectedCar = car;
}

RaceCar* GarageManager::GetLastSelectedCar()
{
    return ManageInstance(false)->m_lastSelectedCar;
}

// The list is appended to and not cleared here, so it relies on ClearGarage having emptied it
// after the previous visit; otherwise cars would be listed twice.
void GarageManager::InitGarage()
{
    // Set before the managers are tested, so Setup3D still builds the touch cubes when no car list
    // can be made.
    m_needs3DSetup = true;
    const EventManager* events = EventManager::Peek();
    const CarManager* cars = CarManager::Peek();
    if (!events || !cars)
        return;
    std::vector<int> ids;
    events->GetUnlockList(ids);
    for (const int id : ids)
    {
        // A negative index means the catalogue does not know the id. Such cars are dropped, so the
        // owned list holds only valid indices.
        const int index = cars->GetCarIdxFromId(id);
        if (index >= 0 && cars->GetCarState(index) == BaseCarManager::STATE_OWNED)
            m_ownedCars.push_back(index);
    }
}

void GarageManager::Setup3D()
{
    if (!m_needs3DSetup)
        return;
    m_needs3DSetup = false;
    if (const ISceneNode* eye = garageNode("eyelevel_node"))
    {
        m_cameraPosition = eye->getPosition();
        m_cameraRotation = eye->getRotation();
    }

    // The two vectors run in parallel: taken[w] tells that work[w] has been dealt with. The owned
    // list itself stays whole because ReplaceCar steps through it.
    std::vector<int> work = m_ownedCars;
    std::vector<bool> taken(work.size(), false);
    const CarManager* cars = CarManager::Peek();
    PlayerProfile* profile = garageProfile();
    int placed = 0;
    // The profile's records first; a car two records name is placed once.
    for (int r = 0; profile && cars && r < SLOTS; ++r)
    {
        // Copied, because AddCarToGarage writes to the same record array while this loop runs.
        const PlayerProfile::GarageSlot record = profile->m_garage[r];
        if (record.carId == 0)
            continue;
        // A car that is no longer owned, or an unknown id giving -1, matches nothing in the list.
        // Its slot stays free for the second pass.
        const int index = cars->GetCarIdxFromId(record.carId);
        for (std::size_t w = 0; w < work.size(); ++w)
        {
            if (taken[w] || work[w] != index)
                continue;
            AddCarToGarage(record.carId, record.slot);
            taken[w] = true;
            ++placed;
            break;
        }
    }
    if (placed > 0)
    {
        // Fills the gaps with the remaining cars in list order. With owned cars 10, 11 and 12 and
        // a record putting 11 on slot 2, car 10 goes to slot 1 and car 12 to slot 3. Cars beyond
        // the ninth get no slot but can still be reached through ReplaceCar.
        for (const int k : NodeOrder)
        {
            if (m_slots[k - 1].car)
                continue;
            for (std::size_t w = 0; w < work.size(); ++w)
            {
                if (taken[w])
                    continue;
                AddCarToGarage(carIdOf(work[w]), k);
                taken[w] = true;
                break;
            }
        }
    }
    else
    {
        // No record matched an owned car, so the first cars of the list, nine at most, take the
        // slots in NodeOrder; the fourth car (j = 3) lands on slot 5.
        const int n =
            static_cast<int>(m_ownedCars.size()) < SLOTS ? static_cast<int>(m_ownedCars.size()) : SLOTS;
        for (int j = 0; j < n; ++j)
        {
            const int k = NodeOrder[j];
            const int id = carIdOf(m_ownedCars[static_cast<std::size_t>(j)]);
            // Written before the build because AddCarToGarage leaves the record alone when it
            // fails.
            writeRecord(k, id);
            AddCarToGarage(id, k);
        }
    }

    travik::scene::CSceneManager* scenes = garageScenes();
    RayCastManager* picking = RayCastManager::GetInstance();
    for (int k = 1; k <= SLOTS && scenes; ++k)
    {
        ISceneNode* marker = GetMarkerNode(k);
        if (!marker)
            continue;
        char first[32];
        cornerName(first, sizeof(first), k, 0);
        // A later visit on the same loaded scene keeps the corners it has.
        const bool haveCorners = garageNode(first) != nullptr;
        // Corner 0 stands for all four. The corners are children of the marker, so their offsets
        // are local to it: corner 0 sits at (-150, 0, 150) from the slot's centre.
        for (int c = 0; c < 4 && !haveCorners; ++c)
        {
            ISceneNode* corner = scenes->addSceneNode("empty", marker);
            if (!corner)
                continue;
            corner->setPosition(vector3df(kCornerDistance * static_cast<float>(kCornerFactors[c][0]), 0.0f,
                                          kCornerDistance * static_cast<float>(kCornerFactors[c][1])));
            char name[32];
            cornerName(name, sizeof(name), k, c);
            corner->setName(name);
        }
        // Brings the marker's absolute position up to date before the cube is placed by it.
        marker->updateAbsolutePosition(false);
        const float colour[4] = {0, 0, 0, 0};
        const travik::core::aabbox3d<float> box(-100.0f, 0.0f, -100.0f, 100.0f, 150.0f, 100.0f);
        ISceneNode* cube = SceneHelper::AddCube(scenes, marker->getAbsolutePosition(), vector3df(0, 0, 0),
                                                box, nullptr, colour);
        if (!cube)
            continue;
        char name[32];
        std::snprintf(name, sizeof(name), "cube%1d_node", k);
        cube->setName(name);
        cube->updateAbsolutePosition(false);
        picking->RegisterNodeForRaycasting(cube);
        // The cube is a touch target for GarageTouch and is not meant to be seen. It covers an
        // empty slot too, which has no car to hit.
        cube->setVisible(false);
        m_slots[k - 1].cube = cube;
    }
    // One save covers all the placements above, since AddCarToGarage only changes the profile in
    // memory.
    saveGarageProfile();
}

// Does nothing when the marker, the catalogue entry or the slot number is invalid. On success the
// manager owns the new car until destroyCar deletes it.
void GarageManager::AddCarToGarage(int carId, int k, bool)
{
    ISceneNode* marker = GetMarkerNode(k);
    const CarManager* cars = CarManager::Peek();
    const int index = cars ? cars->GetCarIdxFromId(carId) : -1;
    Slot* s = slot(k);
    if (!marker || index < 0 || !s)
        return;
    // The garage car: the race car of the menus, without a race.
    RaceCar* car = RaceCarLoadingThread::s_builder
                       ? RaceCarLoadingThread::s_builder(index, nullptr, 0, CONTROL_TYPE_SCRIPTED, nullptr)
                       : nullptr;
    if (!car)
        return;
    // The old car goes only after the new one exists, so a failed build leaves the slot and its
    // record as they were.
    if (s->car)
        destroyCar(k);
    if (car->m_rootNode)
    {
        if (travik::scene::CSceneManager* scenes = garageScenes())
            scenes->getRootSceneNode()->addChild(car->m_rootNode);
        car->m_lightFlags &= ~7u;
        MenuCarDisplayDriver(car, false);
        car->m_rootNode->setPosition(marker->getPosition());
        car->m_rootNode->setRotation(marker->getRotation());
        car->m_rootNode->updateAbsolutePosition(false);
        // Must be paired with the unregistering in destroyCar, or the ray cast manager would keep
        // a node whose car is gone.
        RayCastManager::GetInstance()->RegisterNodeForRaycasting(car->m_rootNode);
    }
    s->car = car;
    writeRecord(k, carId);
}

// Removes the car but leaves the slot's record, which lets ClearGarage tear down without losing
// the layout. ClearSlot resets the record itself.
void GarageManager::destroyCar(int k)
{
    Slot* s = slot(k);
    if (!s || !s->car)
        return;
    // The selected car is a plain pointer to a car owned by a slot, so it has to be dropped before
    // the delete.
    if (s->car == m_lastSelectedCar)
        m_lastSelectedCar = nullptr;
    if (s->car->m_rootNode)
        RayCastManager::GetInstance()->UnregisterNodeForRaycasting(s->car->m_rootNode);
    delete s->car;
    s->car = nullptr;
}

// Searches the records, not the live cars, so a recorded car counts even if it was never built. An
// id of 0 would find the first empty record.
int GarageManager::GetCarSlot(int carId, int excludedSlot) const
{
    const PlayerProfile* profile = Game::s_pInstance ? Game::s_pInstance->GetCurrentProfile() : nullptr;
    for (int k = 1; profile && k <= SLOTS; ++k)
        if (k != excludedSlot && profile->m_garage[k - 1].carId == carId)
            return k;
    return 0;
}

// Needs the slot and selection that ClickedCar sets. The duplicate may stay on its old slot while
// the player browses; ClearSlot removes it.
void GarageManager::ReplaceCar(bool forward)
{
    if (m_ownedCars.size() < 2 || !m_lastSelectedCar || !slot(m_currentSlot))
        return;
    const int shown = m_lastSelectedCar->m_catalogueIndex;
    const int count = static_cast<int>(m_ownedCars.size());
    int at = 0;
    while (at < count && m_ownedCars[static_cast<std::size_t>(at)] != shown)
        ++at;
    // A shown car outside the owned list steps from the list's start.
    if (at == count)
        at = forward ? count - 1 : 0;
    // Wraps at both ends. With three cars, forward from 2 gives (2 + 1) % 3 = 0 and backward from
    // 0 gives (0 + 2) % 3 = 2. Adding count keeps the backward value from going negative.
    const int next = forward ? (at + 1) % count : (at + count - 1) % count;
    const int index = m_ownedCars[static_cast<std::size_t>(next)];
    const int id = carIdOf(index);
    // Looked up before the new car's record is written, with the current slot left out, so it
    // names the other slot holding this car, or 0.
    m_duplicateSlot = GetCarSlot(id, m_currentSlot);
    destroyCar(m_currentSlot);
    m_lastSelectedCar = nullptr;
    AddCarToGarage(id, m_currentSlot);
    saveGarageProfile();
    // Read back from the slot, so it is null if the build failed, and a further ReplaceCar then
    // returns at once.
    m_lastSelectedCar = m_slots[m_currentSlot - 1].car;
    SendDataToFlash(index);
}

void GarageManager::ClearSlot()
{
    if (m_duplicateSlot == 0)
        return;
    destroyCar(m_duplicateSlot);
    // Frees the record in memory only; a later save, such as the one in ClearGarage, makes it
    // last.
    writeRecord(m_duplicateSlot, 0);
    m_duplicateSlot = 0;
}

// The corner nodes stay in the scene, which is why Setup3D looks for them before adding new ones.
void GarageManager::ClearGarage()
{
    saveGarageProfile();
    RayCastManager* picking = RayCastManager::GetInstance();
    for (int k = 1; k <= SLOTS; ++k)
    {
        Slot& s = m_slots[k - 1];
        if (s.cube)
        {
            // Unregistered first, while the pointer still refers to a node in the scene.
            picking->UnregisterNodeForRaycasting(s.cube);
            s.cube->remove();
            s.cube = nullptr;
        }
        destroyCar(k);
    }
    if (m_walls)
        m_walls->setTriangleSelector(nullptr);
    m_walls = nullptr;
    m_lastSelectedCar = nullptr;
    // Swapping with an empty vector releases the memory as well, which clear() would not have to
    // do.
    std::vector<int>().swap(m_ownedCars);
}

// Gives up to four rays from the camera to the slot's corners, at the camera's own height. Without
// a camera or corners the list is empty, and IsSlotInView then finds no free ray.
void GarageManager::GetRays(int k, std::vector<line3df>& out)
{
    out.clear();
    travik::scene::ICameraSceneNode* camera = garageCameraNode();
    if (!camera)
        return;
    camera->updateAbsolutePosition(false);
    const vector3df from = camera->getAbsolutePosition();
    for (int c = 0; c < 4; ++c)
    {
        char name[32];
        cornerName(name, sizeof(name), k, c);
        ISceneNode* corner = garageNode(name);
        if (!corner)
            continue;
        corner->updateAbsolutePosition(false);
        out.emplace_back(from, corner->getAbsolutePosition());
    }
}

// Without a collision manager or a triangle selector on m_walls nothing can block a ray, so the
// answer is false and the slot counts as visible.
bool GarageManager::RayHitsMesh(line3df ray) const
{
    travik::scene::CSceneManager* scenes = garageScenes();
    travik::scene::CSceneCollisionManager* collisions = scenes ? scenes->getSceneCollisionManager() : nullptr;
    const travik::scene::ITriangleSelector* selector = m_walls ? m_walls->getTriangleSelector() : nullptr;
    if (!collisions || !selector)
        return false;
    vector3df point;
    travik::core::triangle3df triangle;
    return collisions->getCollisionPoint(ray, selector, point, triangle);
}

// One unblocked corner is enough to be in view. With allowNear, slots 4 to 9 skip the ray test
// when the camera is close; slots 1 to 3 always go through it.
bool GarageManager::IsSlotInView(int k, ISceneNode*, bool allowNear)
{
    // Stays 0 when the camera or marker is missing, which counts as near for slots 4 to 9 if
    // allowNear is set.
    float distance = 0.0f;
    if (k > 3)
    {
        travik::scene::ICameraSceneNode* camera = garageCameraNode();
        const ISceneNode* marker = GetMarkerNode(k);
        if (camera && marker)
        {
            camera->updateAbsolutePosition(false);
            distance = marker->getAbsolutePosition().getDistanceFromSQ(camera->getAbsolutePosition());
        }
    }
    if (allowNear)
    {
        // The limits are squared distances, which saves a square root: 2000000 is about 1414
        // units, 5000000 about 2236 and 7800000 about 2793.
        if (k == 5 && distance < 2000000.0f)
            return true;
        if ((k == 4 || k == 6) && distance < 5000000.0f)
            return true;
        if (k >= 7 && distance < 7800000.0f)
            return true;
    }
    GetRays(k, m_rays);
    for (const line3df& ray : m_rays)
        if (!RayHitsMesh(ray))
            return true;
    return false;
}

// The flags set here also decide which cars GarageUpdate refreshes and which ones ClickedCar
// accepts. Without the wall node they keep their last values.
void GarageManager::UpdateVisibility()
{
    if (travik::scene::ICameraSceneNode* camera = garageCameraNode())
        camera->updateAbsolutePosition(false);
    ISceneNode* walls = garageNode("collisionwalls_node");
    if (!walls)
        return;
    for (int k = 1; k <= SLOTS; ++k)
    {
        RaceCar* car = m_slots[k - 1].car;
        if (car && car->m_rootNode)
            car->m_rootNode->setVisible(IsSlotInView(k, walls, true));
    }
}

void GarageManager::GarageUpdate(int)
{
    Game* game = garageGame();
    if (game && game->IsGamePadButtonActive(GAMEPAD_RELEASED, kGarageBackButton, 0))
    {
        if (SoundManager* sound = SoundManager::GetInstance())
            sound->Play2D(kGarageBackSound, false, 0, false);
        // Leaves all slots empty, so the rest of this frame's update finds no car to touch.
        ClearGarage();
        game->SetCurrentMenu(MENU_MAIN, false);
    }
    // Runs before the loop below so that hidden cars are skipped on the basis of this frame's
    // camera.
    UpdateVisibility();
    for (const Slot& s : m_slots)
        if (s.car && nodeShown(s.car->m_rootNode))
            s.car->GraphicUpdate(0);
}

void GarageManager::GarageTouch(eTouchEvents kind, int x, int y, int)
{
    if (kind != TOUCH_RELEASE)
        return;
    RayCastManager* picking = RayCastManager::GetInstance();
    // The first hit in slot order wins, not the nearest one. The search ends there even if
    // ClickedCar then refuses the car.
    for (int k = 1; k <= SLOTS; ++k)
    {
        ISceneNode* cube = m_slots[k - 1].cube;
        if (!cube || !picking->IsObjectClicked(x, y, cube, true))
            continue;
        if (RaceCar* car = m_slots[k - 1].car)
            ClickedCar(k, car);
        else
        {
            ISceneNode* none = nullptr;
            ClickedEmptySlot(k, none);
        }
        return;
    }
}

void GarageManager::ClickedCar(int k, RaceCar* car, bool)
{
    Game* game = garageGame();
    Slot* s = slot(k);
    // Only a visible car in the garage menu can be opened, so a second release after the switch to
    // the car view has no effect.
    if (!game || !s || !car || game->GetCurrentMenu() != MENU_GARAGE || !s->car ||
        !nodeShown(s->car->m_rootNode))
        return;
    // These slots can be shown merely for being near. Passing false drops that shortcut, so a
    // corner must have a free line to the camera before the car can be picked.
    if (k == 5 || k == 6 || k == 8)
    {
        ISceneNode* walls = garageNode("collisionwalls_node");
        if (walls && !IsSlotInView(k, walls, false))
            return;
    }
    m_currentSlot = k;
    ScriptManager* script = ScriptManager::GetInstance();
    char camera[32];
    // Slot 4 uses the camera "car4_node_cam". The other cutscene fields are cleared so that
    // nothing from an earlier scene remains.
    std::snprintf(camera, sizeof(camera), "car%1d_node_cam", k);
    script->m_cutsceneCamera = camera;
    script->m_cutsceneAnimation.clear();
    script->m_cutsceneTarget.clear();
    script->m_cutsceneAnimator = nullptr;
    game->SetCurrentMenu(MENU_CAR_VIEW, false);
    // Together with m_currentSlot this is the starting point for ReplaceCar.
    m_lastSelectedCar = car;
    SendDataToFlash(car->m_catalogueIndex);
    m_carViewTime = game->GetTime();
}

// Puts the first owned car that no record names onto the slot and tries to open it at once. When
// all owned cars have a slot, nothing happens.
void GarageManager::ClickedEmptySlot(int k, ISceneNode*&)
{
    for (const int index : m_ownedCars)
    {
        const int id = carIdOf(index);
        if (GetCarSlot(id, -1) != 0)
            continue;
        AddCarToGarage(id, k);
        saveGarageProfile();
        m_lastSelectedCar = slot(k) ? slot(k)->car : nullptr;
        if (m_lastSelectedCar)
            ClickedCar(k, m_lastSelectedCar);
        return;
    }
}

// The argument positions are the contract with the movie: the arrays must stay in this order and
// match the counts 22 and 3 passed along with them.
void SendDataToFlash(int catalogueIndex)
{
    const CarManager* cars = CarManager::GetInstance();
    char name[160];
    const char* make = cars->GetCarString(catalogueIndex, 1, 0);
    const char* model = cars->GetCarString(catalogueIndex, 1, 1);
    // A missing make or model becomes an empty string, since passing null for %s is undefined.
    // Longer names are cut to 159 characters.
    std::snprintf(name, sizeof(name), "%s %s", make ? make : "", model ? model : "");
    char price[128] = {};
    FormatMoney(cars->GetCarInfo(catalogueIndex, 5), price, 2);
    flint::as_value stats[22];
    stats[0] = flint::as_value(name);
    // Positions 1 to 16 are sent as zeros so that the later arguments keep their places.
    for (int i = 1; i <= 16; ++i)
        stats[i] = flint::as_value(0.0);
    stats[17] = flint::as_value(price);
    stats[18] = flint::as_value(static_cast<double>(cars->GetCarInfo(catalogueIndex, 1)));
    stats[19] = flint::as_value(static_cast<double>(cars->GetCarState(catalogueIndex)));
    stats[20] = flint::as_value(false);
    stats[21] = flint::as_value(static_cast<double>(cars->GetCarInfo(catalogueIndex, 57)));
    GS_MenuMain::CallMovie(kGarageMovie, "set_car_stats", stats, 22);

    char money[128] = {};
    const PlayerProfile* profile = garageProfile();
    // Without a profile the movie is sent an amount of 0.
    FormatMoney(profile ? profile->m_money : 0, money, 2);
    const flint::as_value career[3] = {
        flint::as_value(money), flint::as_value(static_cast<double>(cars->GetCarInfo(catalogueIndex, 57))),
        flint::as_value(0.0)};
    GS_MenuMain::CallMovie(kGarageMovie, "setCareerStuff", career, 3);
}
