// The main menu's car selection: the sorted car list, stepping, the hand-over
// to the preview-car loader, the garage spot, the weekly-challenge car and
// the car preview inside the car-selection movie.
#include "game/ui/GS_MenuMain.h"

#include "engine/device/IDevice.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/EventManager.h"
#include "game/career/PlayerProfile.h"
#include "game/fx/CustomSceneManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/RaceCarLoadingThread.h"
#include "game/front/T_SWFManager.h"

#include <cmath>
#include <vector>

using travik::core::quaternion;
using travik::scene::ISceneNode;

namespace
{

// Keeps the player's car choice in step between the menu, the profile, the Flash database and the
// scene. SortCars fills the list of catalogue indices that m_selected moves through, so it has to
// run before any stepping. NextCar, PreviousCar and SetLastValidCar change m_selected and end in
// SelectCar, which stores the choice, requests the car from the loading thread if it changed,
// places it and sends its figures to the movies. The preview callback describes that same car to
// the scene manager.
PlayerProfile* carsProfile()
{
    Game* game = Game::s_pInstance;
    return game ? game->GetCurrentProfile() : nullptr;
}

ISceneNode* carsNode(const char* name)
{
    const Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scenes = game ? game->GetSceneManager() : nullptr;
    return scenes ? scenes->getSceneNodeFromName(name) : nullptr;
}

ISceneNode* carsRoot()
{
    const Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scenes = game ? game->GetSceneManager() : nullptr;
    return scenes ? scenes->getRootSceneNode() : nullptr;
}

// The garage's positions: the cars of the game, not a missing pack's place.
int carCount()
{
    const CarManager* cars = CarManager::Peek();
    return cars ? cars->GetPresentCarCount() : 0;
}

// The car preview of the car-selection movie: the preview car at its
// catalogue offsets before the camera.
bool carSelectionPreview(CustomSceneManager::SCarPreview& preview)
{
    const Game* game = Game::s_pInstance;
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    // The callback is given no menu, so it looks for one in the current state; the kind test makes
    // the cast below valid.
    if (!state || !state->IsStateOfKind("GS_MenuMain"))
        return false;
    auto* menu = static_cast<GS_MenuMain*>(state);
    // Sent before the early return for a missing car, since that is the very case in which the
    // loading symbol has to show.
    const flint::as_value loading(menu->m_pCar == nullptr);
    if (T_SWFManager* movies = T_SWFManager::Peek(); movies && movies->GetFxByByFlashFile(6))
        GS_MenuMain::CallMovie(6, "show_loading_sym", &loading, 1);
    RaceCar* car = menu->m_pCar;
    if (!car || !car->m_rootNode)
        return false;
    float oy = 0.0f;
    float oz = 0.0f;
    const int menuNumber = game->GetCurrentMenu();
    if (menuNumber == MENU_MP_CAR_SELECTION || menuNumber == MENU_MP_CAR_CUSTOM ||
        menuNumber == MENU_MP_TUNING_SHOP)
    {
        oy += 40.0f;
        oz += 400.0f;
    }
    const CarManager* cars = CarManager::Peek();
    const int index = car->m_catalogueIndex;
    preview.renderCar = true;
    preview.car = car->m_rootNode;
    // Fields 20 and 21 are the x and y offsets, while field 19 is subtracted from z: with 500 in a
    // multiplayer car menu z is 400 - 500 = -100.
    preview.offset = travik::core::vector3df(static_cast<float>(cars ? cars->GetCarInfo(index, 20) : 0),
                                             static_cast<float>(cars ? cars->GetCarInfo(index, 21) : 0) + oy,
                                             oz - static_cast<float>(cars ? cars->GetCarInfo(index, 19) : 0));
    preview.angles = travik::core::vector3df(0.0f, menu->m_spinner.angle, 0.0f);
    return true;
}

} // namespace

// Writes at most carCount() entries, so m_sortedCars must have room for that many.
void GS_MenuMain::SortCars()
{
    const CarManager* cars = CarManager::Peek();
    const int count = carCount();
    if (!m_sortedCars || !cars || count <= 0)
        return;
    std::vector<int> ids;
    if (const EventManager* events = EventManager::Peek())
        events->GetUnlockList(ids);
    // Every position names a catalogue car: the unlock order first, then
    // the cars it does not name, in catalogue order.
    std::vector<bool> listed(static_cast<std::size_t>(cars->GetCarCount()), false);
    int filled = 0;
    for (int id : ids)
    {
        const int index = cars->GetCarIdxFromId(id);
        // Drops ids the catalogue does not know and repeated ones: ids that map to 4, 1, 4 give 4,
        // 1. The range tests must stand before the look into listed, which has one entry per
        // catalogue car.
        if (index < 0 || index >= cars->GetCarCount() || listed[static_cast<std::size_t>(index)] || filled >= count)
            continue;
        listed[static_cast<std::size_t>(index)] = true;
        m_sortedCars[filled++] = index;
    }
    // Continues in catalogue order with the cars still unlisted: after 4, 1 come 0, 2, 3, 5,
    // leaving out those not present.
    for (int index = 0; index < cars->GetCarCount() && filled < count; ++index)
        if (!listed[static_cast<std::size_t>(index)] && cars->IsCarPresent(index))
            m_sortedCars[filled++] = index;

    PlayerProfile* profile = carsProfile();
    if (!profile)
        return;
    // -1 means no car was chosen yet, so the first of the list becomes the choice. The profile
    // gets its id, not its index.
    if (profile->m_selectedCar == -1)
    {
        m_selected = 0;
        profile->m_selectedCar = cars->GetCarInfo(m_sortedCars[0], BaseCarManager::INFO_ID);
        return;
    }
    const int wanted = cars->GetCarIdxFromId(profile->m_selectedCar);
    // If the profile's car is not in the list, m_selected keeps its former value.
    for (int i = 0; i < count; ++i)
        if (m_sortedCars[i] == wanted)
        {
            m_selected = i;
            break;
        }
}

// Steps from the profile's car through catalogue indices; m_selected and m_sortedCars are not
// consulted.
int GS_MenuMain::GetSortedCarIndexWithOffset(int offset) const
{
    const CarManager* cars = CarManager::Peek();
    const PlayerProfile* profile = Game::s_pInstance ? Game::s_pInstance->GetCurrentProfile() : nullptr;
    const int count = carCount();
    if (!cars || !profile)
        return 0;
    int index = cars->GetCarIdxFromId(profile->m_selectedCar) + offset;
    // Overshooting goes to the far end rather than counting on: with 10 cars, index 8 and offset 5
    // give 13, which becomes 0 and not 3.
    if (index >= count)
        index = 0;
    else if (index < 0)
        index = count - 1;
    return index;
}

void GS_MenuMain::SetSelectedCar()
{
    CarManager* cars = CarManager::Peek();
    const int a = GetCarIndex();
    if (!cars || a < 0)
        return;
    // The profile stores the car's id, the game's selection its catalogue index; the two must not
    // be mixed.
    if (PlayerProfile* profile = carsProfile())
        profile->m_selectedCar = cars->GetCarInfo(a, BaseCarManager::INFO_ID);
    if (Game* game = Game::s_pInstance)
        game->m_selection[0] = a;
    // Only an owned car becomes the position SetLastValidCar can go back to, so browsing past
    // other cars leaves it alone.
    if (cars->GetCarState(a) == BaseCarManager::STATE_OWNED)
        m_lastValid = m_selected;
}

void GS_MenuMain::SelectCar()
{
    SetSelectedCar();
    const int selected = GetCarIndex();
    CallMovie(18, "updateItems", nullptr, 0);
    if (const CarManager* cars = CarManager::Peek(); cars && selected >= 0)
    {
        FlashDataBase* values = FlashDataBase::GetInstance();
        values->WriteToDB<const char*>(FDB_manufacturerName, cars->GetCarString(selected, 1, 0));
        values->WriteToDB<const char*>(FDB_modelName, cars->GetCarString(selected, 1, 1));
    }
    // Comes after the names are written, so that the refresh finds those of the new car.
    if (T_SWFManager* movies = T_SWFManager::Peek())
        movies->SWFRefreshFlashData(6, 2);
    ISceneNode* marker = carsNode(CAR_POSITION_SELECTED);

    // Choosing the car already held skips the loading and only places it again.
    if (!m_pCar || m_pCar->m_catalogueIndex != selected)
    {
        // The old car is handed to the loading thread before the pointer is dropped; afterwards
        // m_pCar must not refer to it, because getRaceCar supplies the next one.
        RaceCarLoadingThread::manage(m_pCar);
        m_pCar = nullptr;
        RaceCarLoadingThread::clear();
        const int uid = taskCount++;
        raceCarLoadingFunctor.reset(marker, m_sortedCars, m_selected, nullptr, 0, CONTROL_TYPE_SCRIPTED,
                                    false, uid);
        m_pCar = RaceCarLoadingThread::getRaceCar();
        if (m_pCar && m_pCar->m_rootNode)
            if (ISceneNode* root = carsRoot())
                root->addChild(m_pCar->m_rootNode);
        // Launched last, once reset has given the functor its new job and the car's node hangs in
        // the scene.
        raceCarLoadingFunctor.launch();
    }
    if (m_pCar)
    {
        MenuCarDisplayDriver(m_pCar, false);
        if (ISceneNode* node = m_pCar->m_rootNode)
        {
            node->setName("SelectableMenuCar");
            if (marker)
                m_pCar->MoveToNode(marker);
            // A turn about the y axis from half the angle, in radians: pi / 2 gives about (0,
            // 0.707, 0, 0.707). Rounding can leave the squared length slightly off 1, hence the
            // normalising.
            quaternion q(0.0f, std::sin(m_spinner.angle / 2.0f), 0.0f, std::cos(m_spinner.angle / 2.0f));
            if (q.dotProduct(q) != 1.0f)
                q.normalize();
            node->setRotation(q);
        }
        m_pCar->GraphicUpdate(0);
        if (m_pCar->m_rootNode)
            m_pCar->m_rootNode->setVisible(true);
    }
    m_resetSpin = true;
    m_vehicleStepPending = false;
    // The car held decides which figures are sent; the selection counts only when there is none.
    SendCarInfo(m_pCar ? m_pCar->m_catalogueIndex : selected);
    m_zoom = 0;
}

void GS_MenuMain::NextCar()
{
    ++m_selected;
    // Stepping wraps at both ends: from the last position to 0 here, and from 0 to the last in
    // PreviousCar.
    if (m_selected >= carCount())
        m_selected = 0;
    SelectCar();
}

void GS_MenuMain::PreviousCar()
{
    --m_selected;
    if (m_selected < 0)
        m_selected = carCount() - 1;
    SelectCar();
}

void GS_MenuMain::SetLastValidCar(int position)
{
    // -1 asks for the remembered position; any other value replaces it first.
    if (position != -1)
        m_lastValid = position;
    m_selected = m_lastValid;
    SelectCar();
    m_placeInGarage = true;
}

void GS_MenuMain::ReturnCar()
{
    if (!m_pCar || !m_pCar->m_rootNode)
        return;
    m_pCar->m_rootNode->setVisible(true);
    m_pCar->MoveToNode(carsNode(CAR_POSITION_GARAGE01));
}

void GS_MenuMain::SetAcademyCar(int catalogueIndex)
{
    // This menu owns the academy car. It is deleted and the pointer cleared before the checks, so
    // an early return leaves no stale pointer, and -1 simply removes the car.
    delete m_pAcademyCar;
    m_pAcademyCar = nullptr;
    if (catalogueIndex == -1 || !RaceCarLoadingThread::s_builder)
        return;
    m_pAcademyCar =
        RaceCarLoadingThread::s_builder(catalogueIndex, nullptr, 0, CONTROL_TYPE_SCRIPTED, nullptr);
    if (!m_pAcademyCar)
        return;
    if (ISceneNode* root = carsRoot(); root && m_pAcademyCar->m_rootNode)
        root->addChild(m_pAcademyCar->m_rootNode);
    m_pAcademyCar->m_lod = LOD_HIGH;
}

void GS_MenuMain::InstallCarPreview(bool on)
{
    // The callback tests the current state itself, so if it is still installed under another state
    // it just reports no preview.
    CustomSceneManager::s_carPreview = on ? &carSelectionPreview : nullptr;
}
