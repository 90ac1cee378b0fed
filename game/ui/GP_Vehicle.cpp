/*
 * Drives the camera of the vehicle pages from touch and pad input. The transition page clears the
 * menu state's camera offsets and then switches to the tuning menu; the free-look page writes a
 * drag vector or move factors to the game's current camera, fetched anew at each event. The press
 * point and the last pad movement sit in function statics, so they outlive a page object and are
 * shared by its instances.
 */
#include "game/ui/GP_Vehicle.h"

#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/ui/GS_MenuMain.h"

namespace
{

Camera* vehicleCamera()
{
    const Game* game = Game::s_pInstance;
    return game ? game->GetCamera() : nullptr;
}

} // namespace

void GP_Vehicle_Trans::ExecuteOnCamAnimEnd()
{
    Game* game = Game::s_pInstance;
    if (!game)
        return;
    BaseState* state = game->GetCurrentState();
    // The cast is valid only after the kind check; in another state the offsets are left alone and
    // the menu still changes.
    if (state && state->IsStateOfKind("GS_MenuMain"))
        for (float& offset : static_cast<GS_MenuMain*>(state)->m_camOffset)
            offset = 0.0f;
    game->SetCurrentMenu(MENU_TUNING, false);
}

void GP_Vehicle::ExecuteTouch(eTouchEvents kind, int x, int y, int)
{
    static int oldX = 0;
    static int oldY = 0;
    const Game* game = Game::s_pInstance;
    travik::IDevice* device = game ? game->GetDevice() : nullptr;
    if (travik::video::IVideoDriver* driver = device ? device->getVideoDriver() : nullptr)
        driver->device2ScreenPos(x, y);
    if (kind == TOUCH_PRESS)
    {
        // The drag is measured from the press point, which moves leave unchanged: press at 100,
        // move to 130 and then 150 gives 30 and then 50, not 30 and 20. A release sets it back to
        // zero.
        oldX = x;
        oldY = y;
    }
    // The drag goes to the current camera's drag fields.
    else if (Camera* camera = vehicleCamera(); camera && kind == TOUCH_MOVE)
        camera->m_drag = travik::core::vector2df(static_cast<float>(x - oldX), static_cast<float>(y - oldY));
    else if (camera && kind == TOUCH_RELEASE)
        camera->m_drag = travik::core::vector2df(0.0f, 0.0f);
}

void GP_Vehicle::ExecuteGamePad(eGamePadActions slot, int)
{
    static bool first = true;
    static float previousX = 0.0f;
    static float previousY = 0.0f;
    Game* game = Game::s_pInstance;
    Camera* camera = vehicleCamera();
    if (slot == GAMEPAD_RELEASED)
    {
        if (camera)
            camera->SetMoveFactor(0.0f, 0.0f);
        return;
    }
    if (slot != GAMEPAD_PRESSED || !game)
        return;
    int menu = game->GetCurrentMenu();
    float mx = 0.0f;
    float my = 0.0f;
    float dy = 0.0f;
    float turn = 0.0f;
    travik::scene::ICameraSceneNode* node = camera ? camera->GetCameraNode() : nullptr;
    // The mask is compared whole, so two buttons held together (1 and 4 make 5) reach the default
    // case and move nothing.
    switch (game->GetGamePadAction(GAMEPAD_PRESSED, 0))
    {
    case 1:
        my = -1.0f;
        break;
    case 2:
        my = 1.0f;
        break;
    case 4:
        mx = -1.0f;
        break;
    case 8:
        mx = 1.0f;
        break;
    case 64:
        dy = 1.0f;
        break;
    case 128:
        dy = -1.0f;
        break;
    case 512:
        menu = MENU_RACE_TRACK_PREVIEW;
        break;
    case 1024:
        turn = 1.0f;
        break;
    case 2048:
        turn = -1.0f;
        break;
    case 4096:
        if (node)
            node->setFOV(0.5f);
        break;
    case 8192:
        if (node)
            node->setFOV(1.25f);
        break;
    case 16384:
        if (node)
            node->setFOV(70.0f);
        break;
    case 0x100000:
        menu = MENU_MAIN_BARE;
        break;
    default:
        break;
    }
    if (menu != game->GetCurrentMenu())
        game->SetCurrentMenu(menu, false);
    if (first)
    {
        first = false;
        previousX = mx;
        previousY = my;
    }
    // The previous movement keeps this open for one more call after the axes return to zero, so
    // that the camera receives the zero factors; without it the last movement would stay set.
    if ((mx != 0.0f || my != 0.0f || previousX != 0.0f || previousY != 0.0f || turn != 0.0f || dy != 0.0f) &&
        camera)
    {
        camera->SetMoveFactor(mx, my);
        camera->SetCursorMove(static_cast<int>(turn * 50.0f), 0);
        if (node)
            node->setPosition(node->getPosition() +
                              travik::core::vector3df(10.0f * mx, 10.0f * dy, 10.0f * my));
    }
    previousX = mx;
    previousY = my;
}
