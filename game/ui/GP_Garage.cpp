/*
 * Turns touch, pad and movie input into camera moves, car steps and menu changes for the two
 * garage pages. Both pages work through the one GarageManager, which holds the slots, the camera's
 * position and rotation, and the time the car view opened. The walk page sets up the camera, its
 * collisions and the music, then saves the camera's place on each update. The car view steps
 * through the cars or clears the slot and goes back to the walk. Movie values are read from the
 * shared FlashDataBase, not from the data argument.
 */
#include "game/ui/GP_Garage.h"

#include "engine/core/IReferenceCounted.h"
#include "engine/scene/COctTreeTriangleSelector.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/IMeshSceneNode.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/level/SceneHelper.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GarageManager.h"

#include <cstring>

using travik::scene::ISceneNode;

namespace
{

constexpr int kGarageMusic = 603;
constexpr int kCarViewBackSound = 607;
constexpr std::uint32_t kPageBackButton = 0x10000u;
constexpr int kButtonBack = 41;
constexpr int kButtonNextVehicle = 44;
constexpr int kButtonPreviousVehicle = 45;
constexpr int kStepGuardMs = 1000;
// "<" and ">" in the garage turn the view by this many pixels of a drag
// (a drag across the screen's 320 turns the camera by 50 degrees): a third
// of a turn to the next row of parked cars.
constexpr int kGarageTurnStep = 192;

Camera* pageCamera()
{
    const Game* game = Game::s_pInstance;
    return game ? game->GetCamera() : nullptr;
}

ISceneNode* pageNode(const char* name)
{
    const Game* game = Game::s_pInstance;
    travik::scene::CSceneManager* scenes = game ? game->GetSceneManager() : nullptr;
    return scenes ? scenes->getSceneNodeFromName(name) : nullptr;
}

bool pageNodeShown(const ISceneNode* node)
{
    return node && (node->getFlags() & ISceneNode::ESNF_VISIBLE) != 0;
}

// The title is tested first, so the table's button id counts only for a report with that title; a
// null title is no button.
bool isButton(const char* title, int button)
{
    return title && std::strcmp(title, BaseFlashDataBase::SETGDTITLE_ELEMENTS[0]) == 0 &&
           FlashDataBase::GetInstance()->GetDataID(FDB_buttonClick) == button;
}

// A step through the owned cars: only with a car shown and a second after
// the car view opened.
void stepCar(bool forward)
{
    GarageManager* garage = GarageManager::GetInstance();
    const Game* game = Game::s_pInstance;
    // If the view opened at 5000 ms, a step at 5999 is dropped and one at 6000 goes through. Every
    // way of stepping comes through here, so the guard holds for the movie and the pad alike.
    if (!game || !GarageManager::GetLastSelectedCar() ||
        game->GetTime() - garage->m_carViewTime < kStepGuardMs)
        return;
    garage->ReplaceCar(forward);
}

} // namespace

void GP_Garage::ExecuteGPOn3DLoad()
{
    GarageManager::GetInstance()->Setup3D();
}

void GP_Garage::ExecuteGPInit()
{
    GarageManager* garage = GarageManager::GetInstance();
    // Puts the camera where the manager last recorded it; ExecuteGPUpdate keeps that record
    // current.
    if (Camera* camera = pageCamera(); camera && camera->GetCameraNode())
    {
        camera->GetCameraNode()->setPosition(garage->m_cameraPosition);
        camera->GetCameraNode()->setRotation(garage->m_cameraRotation);
    }
    // Floor and walls get separate collision animators with different sizes, 10 against 100 in x
    // and z. Only the floor's carries the downward -9.81, so the pull is applied once. Both nodes
    // are hidden, since they serve collision and not the picture.
    if (ISceneNode* floor = pageNode("collisionfloor_node"))
    {
        if (Camera* camera = pageCamera())
            camera->AddCollisionAnimator(floor, "collisionfloor_node", {10, 80, 10}, {0, -9.81f, 0},
                                         {0, 80, 0}, 0.005f);
        floor->setVisible(false);
    }
    if (ISceneNode* walls = pageNode("collisionwalls_node"))
    {
        if (Camera* camera = pageCamera())
            camera->AddCollisionAnimator(walls, "collisionwalls_node", {100, 80, 100}, {0, 0, 0}, {0, 0, 0},
                                         0.005f);
        walls->setVisible(false);
        garage->m_walls = walls;
        // The walls come before the mesh node updated below, because a child's absolute transform
        // builds on its parent's.
        walls->updateAbsolutePosition(true);
        // The cast gives null when no mesh node is found, and the walls then go without a triangle
        // selector.
        auto* meshNode = dynamic_cast<travik::scene::IMeshSceneNode*>(SceneHelper::GetMeshFromNode(walls));
        if (meshNode && meshNode->getMesh())
        {
            meshNode->updateAbsolutePosition(false);
            // adopt takes over the reference made by new, so this page's hold ends with the block;
            // after that the selector lives only by the reference the walls node keeps.
            const auto selector = travik::adopt(
                new travik::scene::COctTreeTriangleSelector(meshNode->getMesh(), meshNode, 128, false));
            walls->setTriangleSelector(selector.get());
        }
    }
    if (SoundManager* sound = SoundManager::GetInstance())
        sound->SetMusicTrack(kGarageMusic);
    garage->UpdateVisibility();
}

void GP_Garage::ExecuteGPUpdate(int dt)
{
    GarageManager* garage = GarageManager::GetInstance();
    garage->GarageUpdate(dt);
    if (Camera* camera = pageCamera(); camera && camera->GetCameraNode())
    {
        // Saved after GarageUpdate, so the record includes any camera change made during that
        // call.
        garage->m_cameraPosition = camera->GetCameraNode()->getAbsolutePosition();
        garage->m_cameraRotation = camera->GetCameraNode()->getRotation();
    }
}

void GP_Garage::ExecuteTouch(eTouchEvents kind, int x, int y, int touchId)
{
    GarageManager::GetInstance()->GarageTouch(kind, x, y, touchId);
}

void GP_Garage::ExecuteGamePad(eGamePadActions slot, int)
{
    // Static, so the last direction is shared by all instances of the page and outlasts each of
    // them.
    static float previousX = 0.0f;
    static float previousY = 0.0f;
    static bool first = true;
    Camera* camera = pageCamera();
    if (slot == GAMEPAD_RELEASED)
    {
        if (camera)
            camera->SetMoveFactor(0.0f, 0.0f);
        return;
    }
    if (slot != GAMEPAD_PRESSED)
        return;
    const Game* game = Game::s_pInstance;
    const std::uint32_t mask = game ? game->GetGamePadAction(GAMEPAD_PRESSED, 0) : 0;
    float x = 0.0f;
    float y = 0.0f;
    // The mask must equal a single direction bit. Two directions at once, such as 1 + 4 = 5, fall
    // to the default and leave both axes at 0.
    switch (mask)
    {
    case 1:
        y = -1.0f;
        break;
    case 2:
        y = 1.0f;
        break;
    case 4:
        x = -1.0f;
        break;
    case 8:
        x = 1.0f;
        break;
    default:
        break;
    }
    if (first)
    {
        first = false;
        previousX = x;
        previousY = y;
    }
    // Passes a zero direction on only once, after a non-zero one, to stop the camera. Further idle
    // calls are skipped, so they don't overwrite a move factor set by the movie's joystick.
    if ((x != 0.0f || y != 0.0f || previousX != 0.0f || previousY != 0.0f) && camera)
        camera->SetMoveFactor(x, y);
    previousX = x;
    previousY = y;
}

void GP_Garage::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    if (!title)
        return;
    FlashDataBase* values = FlashDataBase::GetInstance();
    Camera* camera = pageCamera();
    if (std::strcmp(title, BaseFlashDataBase::SETGDTITLE_ELEMENTS[2]) == 0 && camera)
        camera->SetCursorMove(static_cast<int>(values->ReadFromDBDouble(FDB_xDelta)),
                              static_cast<int>(values->ReadFromDBDouble(FDB_yDelta)));
    if (std::strcmp(title, BaseFlashDataBase::SETGDTITLE_ELEMENTS[3]) == 0 && camera)
        camera->SetMoveFactor(static_cast<float>(values->ReadFromDBDouble(FDB_joysticX)),
                              static_cast<float>(values->ReadFromDBDouble(FDB_joysticY)));
    // The overlay's "<" and ">" turn the view to the left and to the right.
    if (isButton(title, kButtonPreviousVehicle) && camera)
        camera->SetCursorMove(-kGarageTurnStep, 0);
    if (isButton(title, kButtonNextVehicle) && camera)
        camera->SetCursorMove(kGarageTurnStep, 0);
    if (isButton(title, kButtonBack))
    {
        // The garage is cleared and the menu changed while the instance is still in use;
        // ManageInstance comes last, and nothing here touches the manager after it.
        GarageManager::GetInstance()->ClearGarage();
        if (Game* game = Game::s_pInstance)
            game->SetCurrentMenu(GarageManager::MENU_MAIN, false);
        GarageManager::ManageInstance(true);
    }
}

void GP_Garage::GetListOfAvailableSlots(std::vector<int>& slots)
{
    // Swapping with an empty vector drops the caller's old contents and their storage. Slot
    // numbers start at 1 but the array at 0: with cars in m_slots[0] and m_slots[2], the list
    // begins 2, 4, 5.
    std::vector<int>().swap(slots);
    const GarageManager* garage = GarageManager::GetInstance();
    for (int k = 1; k <= GarageManager::SLOTS; ++k)
        if (!garage->m_slots[k - 1].car)
            slots.push_back(k);
}

void GP_GarageCarView::ExecuteGPUpdate(int dt)
{
    Game* game = Game::s_pInstance;
    GarageManager* garage = GarageManager::GetInstance();
    if (game && game->IsGamePadButtonActive(GAMEPAD_RELEASED, kPageBackButton, 0))
    {
        // Only the pad's way back plays this sound; the movie's back button in ExecuteSetGameData
        // does not.
        if (SoundManager* sound = SoundManager::GetInstance())
            sound->Play2D(kCarViewBackSound, false, 0, false);
        garage->ClearSlot();
        game->SetCurrentMenu(GarageManager::MENU_GARAGE, false);
        // Must precede the loop, which picks the cars to refresh by their visible flag.
        garage->UpdateVisibility();
        for (const GarageManager::Slot& s : garage->m_slots)
            if (s.car && pageNodeShown(s.car->m_rootNode))
                s.car->GraphicUpdate(0);
        // Leaves before GarageUpdate, as the menu has already been switched to the walk.
        return;
    }
    garage->GarageUpdate(dt);
}

// Handles only the back button; the step buttons are taken as click events in ExecuteFlashEvent.
void GP_GarageCarView::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    if (!isButton(title, kButtonBack))
        return;
    GarageManager::GetInstance()->ClearSlot();
    if (Game* game = Game::s_pInstance)
        game->SetCurrentMenu(GarageManager::MENU_GARAGE, false);
}

void GP_GarageCarView::ExecuteFlashEvent(ZavovoZO::Event& event)
{
    if (event.type != ZavovoZO::EVENT_CLICKED || !event.name)
        return;
    // The button ids double as indexes into this name table, so 44 and 45 serve both here and in
    // isButton.
    const char* const* names = BaseFlashDataBase::STRINGDATA;
    if (std::strcmp(event.name, names[kButtonPreviousVehicle]) == 0)
        stepCar(false);
    else if (std::strcmp(event.name, names[kButtonNextVehicle]) == 0)
        stepCar(true);
}

void GP_GarageCarView::ExecuteGamePad(eGamePadActions slot, int)
{
    if (slot != GAMEPAD_RELEASED)
        return;
    const Game* game = Game::s_pInstance;
    const std::uint32_t mask = game ? game->GetGamePadAction(GAMEPAD_RELEASED, 0) : 0;
    // Same bits as left and right on the walk page, but acted on at release. Both together make
    // 12, which matches neither, so no step is taken.
    if (mask == 4)
        stepCar(false);
    else if (mask == 8)
        stepCar(true);
}
