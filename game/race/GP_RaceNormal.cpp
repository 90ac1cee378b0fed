/*
 * Turns touches on the race HUD and pad keys into the player car's controls while the driving page
 * is up. Flash events set "pressed" flags and remember which finger set them; on each update the
 * Handle methods compare these flags with what was last sent and pass changes to the game pad,
 * while the wheel writes its value straight to the car. The update also burns nitro, runs the
 * ferovin mode and steps the camera. Init picks up fingers already down and close releases what
 * was held, so the pages that interrupt driving start and end with clean controls. The nitro
 * amounts and the camera delay are shared between page objects, and the page reaches the race
 * through its host.
 */
#include "game/race/GP_RaceNormal.h"

#include "engine/device/IDevice.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "flash/player/flint_root.h"
#include "game/catalog/BaseCarManager.h"
#include "game/base/Game.h"
#include "game/base/GameConstants.h"
#include "game/camera/Camera.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/fx/CMinimapManager.h"
#include "game/fx/PostEffects.h"
#include "game/net/NetworkManager.h"
#include "game/race/RaceHud.h"
#include "game/sound/SoundManager.h"
#include "game/front/StateStack.h"
#include "game/front/FlashConfig.h"
#include "game/front/FlashFXHandler.h"
#include "game/front/T_SWFManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// One row per camera mode. UpdateCameraMode reads entry mode * 3 + kind, where kind is 0 or 1:
// mode 1 with kind 1 gives entry 4, so preset 32.
const int aGameplayCamPosData[RACE_CAMERA_MODE_COUNT * 3] = {
    6, 6, 0x60012, //
    3, 32, 0x60014, //
    4, 3, 0x60016, //
};

namespace
{
// The car record's info field that gives the camera kind on this page.
constexpr int kDrivingCameraKindInfo = 18;

// A finger dragged onto a button counts as a press, so the player can slide from one button to
// another without lifting.
bool isDrivingPress(int type)
{
    return type == GP_RaceNormal::EVENT_PRESS || type == GP_RaceNormal::EVENT_DRAG_OVER;
}

// Rolling off a button releases it like lifting the finger does. The wheel does not use this test:
// it stays held when the finger slides off.
bool isDrivingRelease(int type)
{
    return type == GP_RaceNormal::EVENT_RELEASE || type == GP_RaceNormal::EVENT_RELEASE_OUTSIDE ||
           type == GP_RaceNormal::EVENT_ROLL_OUT;
}

travik::video::IVideoDriver* drivingPageDriver()
{
    travik::IDevice* device = GetGameDevice();
    return device ? device->getVideoDriver() : nullptr;
}
} // namespace

// --- the race around the page -------------------------------------------

int RaceDrivingHost::GetPlayerCount() const
{
    return Game::s_pInstance ? Game::s_pInstance->GetPlayerCount() : 0;
}

RaceCar* RaceDrivingHost::GetPlayer(int index) const
{
    return Game::s_pInstance ? Game::s_pInstance->GetPlayer(index) : nullptr;
}

PlayerProfile* RaceDrivingHost::GetProfile() const
{
    return Game::s_pInstance ? Game::s_pInstance->GetCurrentProfile() : nullptr;
}

void RaceDrivingHost::SaveProfile()
{
    if (Game::s_pInstance)
        if (ProfileManager* profiles = Game::s_pInstance->GetProfileManager())
            profiles->SaveCurrentProfile();
}

Camera* RaceDrivingHost::GetCamera() const
{
    return Game::s_pInstance ? Game::s_pInstance->GetCamera() : nullptr;
}

bool RaceDrivingHost::IsOnline() const
{
    return NetworkManager::GetInstance()->m_online;
}

void RaceDrivingHost::SetMinimapShown(bool shown)
{
    if (CMinimapManager* minimap = CMinimapManager::GetInstance())
        minimap->SetEnabled(shown);
}

bool RaceDrivingHost::IsSoundPlaying(int id) const
{
    // Without a sound manager the answer is "not playing"; the caller may then ask for the sound,
    // and PlaySound3D does nothing in the same case.
    SoundManager* sounds = SoundManager::GetInstance();
    return sounds && sounds->IsSoundPlaying(id, -1);
}

void RaceDrivingHost::PlaySound3D(int id, const travik::core::vector3df& position)
{
    if (SoundManager* sounds = SoundManager::GetInstance())
        sounds->Play3D(id, position, false, 1.0f);
}

int RaceDrivingHost::GetCurrentMenu() const
{
    return Game::s_pInstance ? Game::s_pInstance->GetCurrentMenu() : 0;
}

int RaceDrivingHost::GetTime() const
{
    return Game::s_pInstance ? Game::s_pInstance->GetTime() : 0;
}

void RaceDrivingHost::InvokeIGM(const char* method)
{
    if (T_SWFManager* swf = T_SWFManager::GetInstance())
        swf->SWFInvokeASCallback(FLASH_FILE_IG_MENU, "_root", method, nullptr, 0);
}

RaceDrivingHost& RaceDrivingHost::Default()
{
    // Built on first use and kept until the program ends, so pages can hold a plain pointer to it
    // without owning it.
    static RaceDrivingHost host;
    return host;
}

// --- matrices and the camera ---------------------------------------------

void getChMatrix(flint::character* ch, flint::matrix& out)
{
    // With no character, out keeps what the caller put in it.
    if (ch)
        out = ch->get_matrix();
}

// Sets the character's rotation to an absolute angle in radians: the matrix is rebuilt from its
// scales and the new angle, not turned further from the old one.
void rotateCh(flint::character* ch, float angle)
{
    if (!ch)
        return;
    flint::matrix m;
    getChMatrix(ch, m);
    float xScale = std::sqrt(m.m_[0][0] * m.m_[0][0] + m.m_[0][1] * m.m_[0][1]);
    // A negative determinant means the character is mirrored. Square roots lose that sign, so it
    // is put back on the x scale: a matrix with -2 and 2 on its diagonal has determinant -4 and
    // gives scales -2 and 2.
    if (m.m_[0][0] * m.m_[1][1] - m.m_[1][0] * m.m_[0][1] < 0.0f)
        xScale = -xScale;
    const float yScale = std::sqrt(m.m_[1][0] * m.m_[1][0] + m.m_[1][1] * m.m_[1][1]);
    m.set_scale_rotation(xScale, yScale, angle);
    ch->set_matrix(m);
}

// Makes the selected preset the start of a one second blend. Call it before SetCamPosConfigIndex:
// afterwards the index already names the new preset and the blend would start at its own end. An
// index outside the table leaves the camera as it was.
void RaceCameraBlendFromCurrentPreset(Camera& camera)
{
    const int row = camera.m_camPosConfigIndex;
    if (row < 0 || row >= CAM_POSITION_COUNT)
        return;
    const sCamPosData& source = aCamPosData[row];
    camera.m_blendFov = source.fov;
    camera.m_blendRoll = source.roll;
    camera.m_blendPos = {source.posX, source.posY, source.posZ};
    camera.m_blendTarget = {source.tgtX, source.tgtY, source.tgtZ};
    camera.m_blendBytes[0] = source.flag0;
    camera.m_blendBytes[1] = source.springMotion;
    camera.m_blendBytes[2] = source.showPlayerCar;
    camera.m_blendDuration = 1000;
    camera.m_blendElapsed = 0;
    camera.m_blendFastTarget = false;
    camera.m_blendAdvance = true;
}

// Starts the blend from where the camera node really is, which may lie between presets. Position
// and target are stored relative to the followed car and in its axes, so the start moves along
// with the car. With no followed car or no node, the blend keeps its earlier position and target,
// though its timer still restarts.
void RaceCameraBlendFromCurrentView(Camera& camera, const RaceCar* followed, int duration, bool fastTarget)
{
    const travik::scene::ICameraSceneNode* node = camera.GetCameraNode();
    if (node)
    {
        // The node gives its field of view in radians and the blend holds degrees: 1.0472 becomes
        // 60.
        camera.m_blendFov = node->getFOV() * 180.0f / 3.1415927f;
        if (followed)
        {
            camera.m_blendPos = followed->GetWorldToLocalVec(node->getAbsolutePosition() - followed->m_position);
            camera.m_blendTarget = followed->GetWorldToLocalVec(node->getTarget() - followed->m_position);
        }
    }
    camera.m_blendRoll = camera.m_roll;
    camera.m_blendBytes[0] = camera.m_blendBytes[1] = camera.m_blendBytes[2] = 0;
    camera.m_blendDuration = duration;
    camera.m_blendElapsed = 0;
    camera.m_blendFastTarget = fastTarget;
    camera.m_blendAdvance = true;
}

// --- the page ---------------------------------------------------------------

GP_RaceNormal::NitroShared& GP_RaceNormal::Shared()
{
    // One copy for every page object, so the amounts owed by a burn and the time of the last
    // camera change outlive a single page.
    static NitroShared shared;
    return shared;
}

GP_RaceNormal::GP_RaceNormal() : GP_RaceNormal(nullptr) {}

// A null host means the shared default one. If there is no driver or render target, the width
// stays 0 and the default wheel scale is taken.
GP_RaceNormal::GP_RaceNormal(RaceDrivingHost* host) : m_host(host ? host : &RaceDrivingHost::Default())
{
    int width = 0;
    if (travik::video::IVideoDriver* driver = drivingPageDriver())
        if (const travik::video::IRenderTarget* target = driver->getCurrentRenderTarget())
            width = static_cast<int>(target->getSize().width);
    WheelScaleForWidth(width, m_wheelScaleX, m_wheelScaleY);
}

// Gives the factors that bring a touch position into the units of the wheel's centre. At width
// 480, a touch at x 100 becomes 239. The width alone decides, and widths not listed get 1.5.
void GP_RaceNormal::WheelScaleForWidth(int width, float& x, float& y)
{
    switch (width)
    {
    case 480:
        x = y = 2.39f;
        break;
    case 854:
        x = y = 1.29f;
        break;
    case 960:
        x = y = 1.19f;
        break;
    case 1024:
        x = 1.17f;
        y = 1.0f;
        break;
    case 1280:
        x = 1.15f;
        y = 1.0f;
        break;
    default:
        x = y = 1.5f;
        break;
    }
}

// The value decides what the HUD buttons do: with 3 the brake and nitro buttons steer left and
// right, with 2 the finger holding the wheel is kept from pressing them. It is 0 without a
// profile.
int GP_RaceNormal::GetControlType() const
{
    const PlayerProfile* profile = m_host->GetProfile();
    return profile ? profile->GetControlTypeUsed() : 0;
}

flint::character* GP_RaceNormal::hud(int slot) const
{
    RaceHud* h = m_host->GetHud();
    return h ? h->Get(slot) : nullptr;
}

void GP_RaceNormal::sendPad(bool pressed, unsigned button)
{
    if (Game::s_pInstance)
        Game::s_pInstance->GamePadEvt(pressed, button, 0);
}

// Flash bounds are in twips, 20 to a pixel, so they are divided by 20 before the middle is taken:
// x from 200 to 1000 gives 10 + 40 * 0.5 = 30. HandleSteeringWheel measures from this centre, so
// call this again if the wheel is moved. Without a wheel the old centre stays.
void GP_RaceNormal::SetWheelCenterFromHud()
{
    flint::character* wheel = hud(RaceHud::HUD_WHEEL);
    if (!wheel)
        return;
    flint::rect bound;
    wheel->get_bound(&bound);
    m_wheelCenterX = bound.m_x_min / 20.0f + ((bound.m_x_max - bound.m_x_min) / 20.0f) * 0.5f;
    m_wheelCenterY = bound.m_y_min / 20.0f + ((bound.m_y_max - bound.m_y_min) / 20.0f) * 0.5f;
}

void GP_RaceNormal::ExecuteGPInit()
{
    // Everything starts as neither pressed nor sent. A flag set again by the scan below then
    // differs from its sent twin, and the Handle calls further down send it as a new press.
    m_wheelHeldSeen = m_wheelHeld = m_wheelLeft = false;
    m_brakeSent = m_leftSent = m_rightSent = m_pedalSent = false;
    m_brakePressed = m_leftPressed = m_rightPressed = m_nitroPressed = m_pedalPressed = false;

    // Fingers already on a button keep holding it.
    const int control = GetControlType();
    RaceHud* h = m_host->GetHud();
    ZavovoZO* movie = h ? h->GetMovie() : nullptr;
    if (movie && movie->IsLoaded())
        for (int i = 0; i < T_SWFManager::TOUCHES; ++i)
        {
            ZavovoZO::Controller& c = movie->GetController(i);
            if (c.state == 0)
                continue;
            // The character the finger went down on has priority over the one it is now above.
            flint::character* under = c.pressed.get_ptr() ? c.pressed.get_ptr() : c.hovered.get_ptr();
            if (!under)
                continue;
            if (under == h->Get(RaceHud::HUD_PEDAL))
                m_pedalPressed = true;
            else if ((under == h->Get(RaceHud::HUD_BTN_BRAKE) && control != 3) ||
                     under == h->Get(RaceHud::HUD_PEDAL_BRAKE) || under == h->Get(RaceHud::HUD_PEDAL_BRAKE_RIGHT))
            {
                m_brakePressed = true;
                // Done before the ferovin check below, so a brake held on entry ends the mode and
                // it is not resumed.
                FerovinStop();
            }
            else if (under == h->Get(RaceHud::HUD_BTN_BRAKE))
                m_leftPressed = true;
            else if ((under == h->Get(RaceHud::HUD_BTN_NITRO) && control != 3) || under == h->Get(RaceHud::HUD_BTN_NITRO2))
                m_nitroPressed = true;
            else if (under == h->Get(RaceHud::HUD_BTN_NITRO))
                m_rightPressed = true;
        }

    // A burn cut short when the page closed is not resumed.
    m_nitroInUse = false;
    m_nitroTime = 0;
    m_infoRequested = false;
    for (int i = 0; i < m_host->GetPlayerCount(); ++i)
        if (RaceCar* car = m_host->GetPlayer(i))
            car->InputAllow();
    m_host->SetTrafficEnabled(!m_host->IsOnline());
    if (m_ferovinActive)
    {
        // The takedown page interrupted the mode: it goes on at level 2.
        if (RaceCar* player = m_host->GetPlayer(0))
            player->SetNitroLevel(NITRO_LEVEL_3);
        // The second argument is false for a mode that goes on; FerovinStart passes true for a new
        // one.
        m_host->SetFerovinModeActivated(true, false);
    }
    // Must follow the finger scan, so that keys found held reach the pad now instead of at the
    // first update.
    HandleBreak();
    HandleLeftRight();
    HandlePedal();
    HandleSteeringWheel();
    const PlayerProfile* profile = m_host->GetProfile();
    m_host->SetMinimapShown(profile ? profile->GetMiniMapEnabled() : true);
}

// While the controls are being customized no input is passed on; the flags keep their state and
// any difference is sent once that screen is gone. HandleBreak has to run before HandleNitroHQ,
// which reads m_brakeSent to see whether the car is braking.
void GP_RaceNormal::ExecuteGPUpdate(int dt)
{
    if (m_host->IsCustomizeControlsUp())
        return;
    HandleBreak();
    HandleLeftRight();
    HandleNitroHQ(dt);
    HandlePedal();
    HandleSteeringWheel();
    UpdateCameraMode();
}

// Finds the control under the event and updates its flag. Most controls also store the finger that
// took them, so another finger lifting from the same button does not release it. Steering by
// buttons is sent at once; the other controls wait for the next update.
void GP_RaceNormal::ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race*)
{
    RaceHud* h = m_host->GetHud();
    flint::character* ch = event.character;
    const int type = event.type;
    const int touch = event.controller;
    const int control = GetControlType();
    // The finger that steers may slide over a button without pressing it.
    const bool wheelFinger = control == 2 && touch == m_wheelTouch;
    if (h && ch && ch == h->Get(RaceHud::HUD_WHEEL))
    {
        if (isDrivingPress(type))
        {
            m_wheelHeld = true;
            m_wheelLeft = false;
            m_wheelTouch = touch;
        }
        else if (type == EVENT_RELEASE || type == EVENT_RELEASE_OUTSIDE)
        {
            // Only the finger that took the wheel can let it go; -1 means no finger has it.
            if (m_wheelTouch == touch)
            {
                m_wheelHeld = false;
                m_wheelTouch = -1;
            }
        }
        else if (type == EVENT_ROLL_OVER)
            m_wheelLeft = false;
        else if (type == EVENT_ROLL_OUT || type == EVENT_DRAG_OUT)
            m_wheelLeft = true;
        event.handled = 1;
    }
    else if (h && ch && (ch == h->Get(RaceHud::HUD_BTN_NITRO) || ch == h->Get(RaceHud::HUD_BTN_NITRO2)))
    {
        if (isDrivingRelease(type))
        {
            // A release is matched by finger, not by control type, since the same button can have
            // been pressed as "right" or as nitro.
            if (m_rightTouch == touch)
            {
                m_rightPressed = false;
                m_rightTouch = -1;
                HandleLeftRight();
            }
            else if (m_nitroTouch == touch)
            {
                m_nitroPressed = false;
                m_nitroTouch = -1;
            }
        }
        else if (isDrivingPress(type) && !wheelFinger)
        {
            // With control type 3 this button steers right; HUD_BTN_NITRO2 still gives nitro.
            if (control == 3 && ch == h->Get(RaceHud::HUD_BTN_NITRO))
            {
                m_rightPressed = true;
                m_rightTouch = touch;
                HandleLeftRight();
            }
            else
            {
                m_nitroPressed = true;
                m_nitroTouch = touch;
            }
        }
        event.handled = 1;
    }
    else if (h && ch &&
             (ch == h->Get(RaceHud::HUD_BTN_BRAKE) || ch == h->Get(RaceHud::HUD_PEDAL_BRAKE) ||
              ch == h->Get(RaceHud::HUD_PEDAL_BRAKE_RIGHT)))
    {
        if (isDrivingRelease(type))
        {
            if (m_brakeTouch == touch)
            {
                m_brakePressed = false;
                m_brakeTouch = -1;
            }
            else if (m_leftTouch == touch)
            {
                m_leftPressed = false;
                m_leftTouch = -1;
                HandleLeftRight();
            }
        }
        else if (isDrivingPress(type) && !wheelFinger)
        {
            // With control type 3 this button steers left, while the two pedal brakes still brake.
            if (control == 3 && ch == h->Get(RaceHud::HUD_BTN_BRAKE))
            {
                m_leftPressed = true;
                m_leftTouch = touch;
                HandleLeftRight();
            }
            else
            {
                m_brakePressed = true;
                m_brakeTouch = touch;
            }
        }
        event.handled = 1;
    }
    else if (h && ch && ch == h->Get(RaceHud::HUD_PEDAL))
    {
        if (isDrivingRelease(type))
            m_pedalPressed = false;
        else if (isDrivingPress(type))
            m_pedalPressed = true;
        event.handled = 1;
    }
    // A finger that slid off the wheel lets it go wherever it lifts.
    if (m_wheelLeft && (type == EVENT_RELEASE || type == EVENT_RELEASE_OUTSIDE))
    {
        if (m_wheelTouch == touch)
        {
            m_wheelHeld = false;
            m_wheelTouch = -1;
        }
        m_wheelLeft = false;
        event.handled = 1;
    }
}

// Keeps only the latest touch and its position, converted to screen coordinates in place. As there
// is one position for all fingers, the wheel and the icons use it only when m_lastTouch is the
// finger holding them.
void GP_RaceNormal::ExecuteTouch(eTouchEvents, int x, int y, int touch)
{
    m_lastTouch = touch;
    m_touchX = x;
    m_touchY = y;
    if (travik::video::IVideoDriver* driver = drivingPageDriver())
        driver->device2ScreenPos(m_touchX, m_touchY);
}

// m_pedalSent is what the pad was last told, so a held pedal gives one press and one release,
// however many updates pass between them.
void GP_RaceNormal::HandlePedal()
{
    if (m_pedalPressed != m_pedalSent)
    {
        m_pedalSent = m_pedalPressed;
        sendPad(m_pedalSent, PAD_ACCELERATE);
    }
}

void GP_RaceNormal::HandleLeftRight()
{
    if (m_leftPressed != m_leftSent)
    {
        m_leftSent = m_leftPressed;
        sendPad(m_leftSent, PAD_LEFT);
    }
    if (m_rightPressed != m_rightSent)
    {
        m_rightSent = m_rightPressed;
        sendPad(m_rightSent, PAD_RIGHT);
    }
}

// Moves an icon to the finger, in the button's own coordinates. The touch is taken as a fraction
// of the screen and scaled to the movie's size, then the button's offset, in twips, is subtracted.
// Touch x 400 on an 800 wide screen with a 480 wide movie gives 240; a button offset of 2000 twips
// takes off 100, leaving 140.
void GP_RaceNormal::placeIcon(int buttonSlot, int iconSlot)
{
    RaceHud* h = m_host->GetHud();
    flint::character* button = h ? h->Get(buttonSlot) : nullptr;
    flint::character* icon = h ? h->Get(iconSlot) : nullptr;
    FlashFXHandler* movie = h ? h->GetMovie() : nullptr;
    // The screen size is a divisor below, so it must be above zero.
    if (!button || !icon || !movie || !movie->GetRoot() || Game::NATIVE_SCREEN_WIDTH <= 0 ||
        Game::NATIVE_SCREEN_HEIGHT <= 0)
        return;
    const flint::matrix& m = button->get_matrix();
    const float x = -m.m_[0][2] / 20.0f + (static_cast<float>(m_touchX) / static_cast<float>(Game::NATIVE_SCREEN_WIDTH)) *
                                              static_cast<float>(movie->GetRoot()->get_movie_width());
    const float y = -m.m_[1][2] / 20.0f + (static_cast<float>(m_touchY) / static_cast<float>(Game::NATIVE_SCREEN_HEIGHT)) *
                                              static_cast<float>(movie->GetRoot()->get_movie_height());
    movie->SetPosition(icon, static_cast<int>(x), static_cast<int>(y));
}

// Sends changes of the brake to the pad. A change in either direction also ends the ferovin mode.
// While the brake is held, the button's Flash animation is told so on every call, except with
// control type 3, where that button steers.
void GP_RaceNormal::HandleBreak()
{
    if (m_brakePressed != m_brakeSent)
    {
        FerovinStop();
        m_brakeSent = m_brakePressed;
        sendPad(m_brakeSent, PAD_BRAKE);
    }
    if (m_brakePressed && GetControlType() != 3)
    {
        RaceHud* h = m_host->GetHud();
        if (h && h->GetMovie() && h->Get(RaceHud::HUD_BTN_BRAKE))
            h->GetMovie()->InvokeASCallback(h->Get(RaceHud::HUD_BTN_BRAKE), "halfScreenButtonGotEvent", nullptr, 0);
        if (m_lastTouch == m_brakeTouch)
            placeIcon(RaceHud::HUD_BTN_BRAKE, RaceHud::HUD_BRAKE_ICON);
    }
}

// Turns the finger's direction from the wheel's centre into a steering value from -1 to 1 and
// shows it on the wheel. How far the finger is from the centre does not matter.
void GP_RaceNormal::HandleSteeringWheel()
{
    RaceCar* player = m_host->GetPlayer(0);
    flint::character* wheel = hud(RaceHud::HUD_WHEEL);
    // Runs once when the hold changes: letting go turns the wheel upright and zeroes the steering,
    // which would otherwise keep its last value.
    if (m_wheelHeld != m_wheelHeldSeen)
    {
        m_wheelHeldSeen = m_wheelHeld;
        if (!m_wheelHeld)
        {
            rotateCh(wheel, 0.0f);
            if (player)
                player->m_wheelInput = 0.0f;
        }
    }
    if (!m_wheelHeld || m_lastTouch != m_wheelTouch)
        return;
    const int px = static_cast<int>(static_cast<float>(m_touchX) * m_wheelScaleX);
    const int py = static_cast<int>(static_cast<float>(m_touchY) * m_wheelScaleY);
    float dx = static_cast<float>(px) - m_wheelCenterX;
    const float dy = static_cast<float>(py) - m_wheelCenterY;
    const float length2 = dx * dx + dy * dy;
    // Dividing by the distance leaves the sine of the angle from straight up. A finger 30 right of
    // and 40 above the centre is 50 away, so s is 0.6 and the wheel turns by about 0.64 radians. A
    // finger exactly on the centre gives 0 and skips the division.
    if (length2 != 0.0f)
        dx /= std::sqrt(length2);
    // Rounding could push the value just past 1, where asin has no result.
    const float s = std::clamp(dx, -1.0f, 1.0f);
    rotateCh(wheel, std::asin(s));
    if (player)
        player->m_wheelInput = s;
}

// Spends the gauge while nitro burns. A press reserves NITRO_BOOST_UNITS and adds burn time;
// nitroToRemove is the part reserved but not yet taken off, so the gauge less nitroToRemove is
// what is free to spend. Each further press raises the level. A press on a full gauge starts the
// ferovin mode instead, which drains the gauge until it is empty or the car brakes or reverses.
// Nothing is spent while the AI drives the car.
void GP_RaceNormal::HandleNitroHQ(int dt)
{
    NitroShared& st = Shared();
    RaceCar* player = m_host->GetPlayer(0);
    if (player)
    {
        const bool reversing = m_brakeSent || player->GetCurrentSpeed(false) < 0.0f;
        if (player->m_controlType == CONTROL_TYPE_PLAYER)
        {
            int level = player->GetNitroLevel(false);
            float gauge = player->m_nitroGauge;
            const float factor = player->m_nitroDurationFactor;
            const std::uint8_t drive = (m_nitroInUse || m_ferovinActive) ? 1 : 0;
            if (Game::s_pInstance && Game::s_pInstance->m_nitroDrive != drive)
                Game::s_pInstance->m_nitroDrive = drive;
            if (m_ferovinActive)
            {
                if (gauge > 0.0f && !reversing)
                {
                    // The drain for this step grows with the level: at level 2, 20 ms count as 60.
                    // It is stored and taken off at the next update, while the one stored before
                    // is taken off now.
                    const float d = InterpolateFloatClamp(0.0f, NITRO_BOOST_UNITS, 0.0f,
                                                          static_cast<float>((level + 1) * dt),
                                                          NITRO_BOOST_TIME * factor);
                    gauge -= st.nitroToRemove;
                    st.nitroToRemove = d;
                    player->m_nitroGauge = std::clamp(gauge, 0.0f, NITRO_GAUGE_FULL);
                }
                else
                    FerovinStop();
            }
            else
            {
                bool startFerovin = false;
                // hasPressedNitro makes a held button count once; it has to be let go before it
                // counts again. A press made while braking does not set it, so if the button is
                // still down when the car drives forward, it counts then.
                if (!m_nitroPressed)
                    st.hasPressedNitro = false;
                else if (!st.hasPressedNitro && !reversing)
                {
                    // Units promised to a running burn cannot be spent twice: with a gauge of 1.5
                    // boosts and 0.8 still owed, 0.7 is left and the press is refused. The empty
                    // sound plays only when no burn is running and it is not already playing.
                    if (gauge - st.nitroToRemove < NITRO_BOOST_UNITS)
                    {
                        st.hasPressedNitro = true;
                        if (level == NITRO_NONE && !m_host->IsSoundPlaying(SFX_NITRO_EMPTY))
                            m_host->PlaySound3D(SFX_NITRO_EMPTY, player->m_position);
                    }
                    else if (level < NITRO_LEVEL_3)
                    {
                        m_nitroInUse = true;
                        st.hasPressedNitro = true;
                        if (level == NITRO_NONE)
                            player->ResetNitroMinimalUse();
                        if (gauge == NITRO_GAUGE_FULL)
                            startFerovin = true;
                        else
                        {
                            player->SetNitroLevel(static_cast<eNitroLevel>(level + 1));
                            level = player->GetNitroLevel(false);
                            const int burn = static_cast<int>(NITRO_BOOST_TIME * factor);
                            // A second press extends the running burn. With 0.4 of the first boost
                            // left, both the time left and the units owed become 1.4 boosts, out
                            // of totals of 2. Their ratio stays equal, so the gauge does not jump.
                            m_nitroTime += burn;
                            st.totalTime += burn;
                            st.nitroToRemove += NITRO_BOOST_UNITS;
                            st.totalToRemove += NITRO_BOOST_UNITS;
                        }
                    }
                }
                // The burn: the gauge falls smoothly while time is left and
                // settles on whole units when it has run out.
                if (m_nitroTime < 1)
                {
                    st.totalTime = 0;
                    st.totalToRemove = 0.0f;
                    st.nitroToRemove = 0.0f;
                }
                else
                {
                    // Higher levels use up the time faster: at level 1, 20 ms take off 40. Braking
                    // or reversing ends the burn at once; the gauge then keeps what was not yet
                    // burned, rounded to a whole number.
                    m_nitroTime = std::max(0, m_nitroTime - dt * (level + 1));
                    if (reversing)
                        m_nitroTime = 0;
                    if (m_nitroTime > 0)
                    {
                        // What is still owed is in proportion to the time left, and the gauge
                        // falls by the change since the last update. With 30 units over 1000 ms,
                        // 500 ms left means 15 owed; if 16.5 were owed before, the gauge drops by
                        // 1.5.
                        const float owed = InterpolateFloatClamp(0.0f, st.totalToRemove, 0.0f,
                                                                 static_cast<float>(m_nitroTime),
                                                                 static_cast<float>(st.totalTime));
                        gauge -= st.nitroToRemove - owed;
                        st.nitroToRemove = owed;
                        player->m_nitroGauge = std::clamp(gauge, 0.0f, NITRO_GAUGE_FULL);
                    }
                    else
                        player->m_nitroGauge = std::clamp(std::floor(gauge + 0.5f), 0.0f, NITRO_GAUGE_FULL);
                }
                if (m_nitroTime == 0 || startFerovin)
                {
                    m_nitroTime = 0;
                    // The time is also 0 when nothing burns, so this check limits the reset to a
                    // burn that was really running.
                    if (level >= 0)
                    {
                        player->SetNitroLevel(NITRO_NONE);
                        st.totalToRemove = 0.0f;
                        st.nitroToRemove = 0.0f;
                        st.totalTime = 0;
                        m_nitroInUse = false;
                    }
                    if (startFerovin)
                    {
                        // Comes after the reset above, which would otherwise take the level back
                        // to none.
                        FerovinStart();
                        player->SetNitroLevel(NITRO_LEVEL_3);
                    }
                }
            }
        }
    }
    if (m_nitroPressed && GetControlType() != 3)
    {
        RaceHud* h = m_host->GetHud();
        if (h && h->GetMovie() && h->Get(RaceHud::HUD_BTN_NITRO))
            h->GetMovie()->InvokeASCallback(h->Get(RaceHud::HUD_BTN_NITRO), "halfScreenButtonGotEvent", nullptr, 0);
        if (m_lastTouch == m_nitroTouch)
            placeIcon(RaceHud::HUD_BTN_NITRO, RaceHud::HUD_NITRO_ICON);
    }
}

// Does nothing if the mode is already on, so the effect and the host are triggered once per start.
void GP_RaceNormal::FerovinStart()
{
    if (m_ferovinActive)
        return;
    if (Game::s_pInstance && Game::s_pInstance->m_postEffects)
        Game::s_pInstance->m_postEffects->ActivateEffect(
            static_cast<PostEffects::EPostEffects>(POST_EFFECT_FEROVIN));
    m_ferovinActive = true;
    m_host->SetFerovinModeActivated(true, true);
}

// Returns early when the mode is off, so callers can use it on any brake change without clearing
// the touches each time.
void GP_RaceNormal::FerovinStop()
{
    if (!m_ferovinActive)
        return;
    m_ferovinActive = false;
    m_host->SetFerovinModeActivated(false, false);
    if (T_SWFManager* swf = T_SWFManager::GetInstance())
        swf->ClearTouch();
}

// Steps to the next camera mode when one was asked for and the delay since the last change has
// passed. A request made during the delay is dropped, not kept for later.
void GP_RaceNormal::UpdateCameraMode()
{
    NitroShared& st = Shared();
    const int now = m_host->GetTime();
    if (!st.cameraTimeSet)
    {
        st.cameraTimeSet = true;
        st.lastCameraTime = -1000;
    }
    // The unsigned difference also handles a clock that went back: last 5000 and now 100 gives
    // -4900, which reads as more than four billion, so the change is allowed instead of being
    // blocked until the clock catches up.
    if (static_cast<unsigned>(now - st.lastCameraTime) < static_cast<unsigned>(CAMERA_CHANGE_DELAY))
    {
        m_infoRequested = false;
        return;
    }
    if (!m_infoRequested)
        return;
    st.lastCameraTime = now;
    PlayerProfile* profile = m_host->GetProfile();
    int mode = (profile ? profile->GetCameraUsed() : 0) + 1;
    // Wraps after the last mode, and a damaged saved value below zero also gives mode 0.
    if (mode > RACE_CAMERA_MODE_COUNT - 1 || mode < 0)
        mode = 0;
    int kind = 0;
    if (RaceCar* player = m_host->GetPlayer(0))
        if (BaseCarManager* cars = Game::s_pInstance ? Game::s_pInstance->GetCarMgr() : nullptr)
            kind = cars->GetCarInfo(player->m_catalogueIndex, kDrivingCameraKindInfo);
    // Any kind other than 1 uses the first column of the table.
    kind = kind == 1 ? 1 : 0;
    if (Camera* camera = m_host->GetCamera())
    {
        RaceCameraBlendFromCurrentPreset(*camera);
        camera->SetCamPosConfigIndex(aGameplayCamPosData[mode * 3 + kind]);
    }
    if (profile)
    {
        // The mode is stored in the profile and saved at once, so the next change counts on from
        // it.
        profile->SetCameraUsed(mode);
        m_host->SaveProfile();
    }
    m_infoRequested = false;
}

void GP_RaceNormal::ExecuteGamePad(eGamePadActions, int)
{
    if (!Game::s_pInstance)
        return;
    const std::uint32_t pressed = Game::s_pInstance->GetGamePadAction(GAMEPAD_PRESSED, 0);
    const std::uint32_t released = Game::s_pInstance->GetGamePadAction(GAMEPAD_RELEASED, 0);
    if (released == PAD_BRAKE)
        FerovinStop();
    // Pad keys set the same flag as the touch button, so HandleNitroHQ treats both alike.
    if (pressed & PAD_NITRO)
        m_nitroPressed = true;
    if (released & PAD_NITRO)
        m_nitroPressed = false;
    if (released & PAD_TEST_CAMERA)
        if (Camera* camera = m_host->GetCamera())
        {
            RaceCameraBlendFromCurrentPreset(*camera);
            // This key walks through every camera preset, not just the driving modes, and returns
            // to 0 after the last. The choice is not saved.
            const int next = camera->m_camPosConfigIndex + 1;
            camera->SetCamPosConfigIndex(next > CAM_POSITION_COUNT - 1 ? 0 : next);
        }
    // The test keys end the race at once; a network race ignores them, so
    // that a peer cannot force its result on the others.
    if (!m_host->IsOnline())
    {
        if (released & PAD_TEST_WIN)
            m_host->ForceRaceEnd(1, true);
        if (released & PAD_TEST_LOSE)
            m_host->ForceRaceEnd(6, false);
    }
    PauseMenuNavigation(*m_host);
}

// Static and given its host, so it can be used without a driving page object. It acts only while
// the pause menu's state is not 0, and on keys being released. At most one key is passed on per
// call: if several are released together, the first in the table wins.
void GP_RaceNormal::PauseMenuNavigation(RaceDrivingHost& host)
{
    if (host.GetIGMState() == 0 || !Game::s_pInstance)
        return;
    static constexpr struct
    {
        unsigned button;
        const char* method;
    } kKeys[] = {{PAD_ACCELERATE, "onUp"}, {PAD_BRAKE, "onDown"}, {PAD_LEFT, "onLeft"},
                 {PAD_RIGHT, "onRight"}, {PAD_CONFIRM, "onEnter"}};
    const std::uint32_t released = Game::s_pInstance->GetGamePadAction(GAMEPAD_RELEASED, 0);
    for (const auto& key : kKeys)
        if (released & key.button)
        {
            host.InvokeIGM(key.method);
            return;
        }
}

void GP_RaceNormal::ExecuteGPClose()
{
    if (Game::s_pInstance && Game::s_pInstance->m_postEffects)
        Game::s_pInstance->m_postEffects->DesactivateEffect();
    const int menu = m_host->GetCurrentMenu();
    // The takedown page only interrupts the mode: the host is told to switch it off, but
    // m_ferovinActive stays set so that ExecuteGPInit can resume it. A jump leaves the mode
    // running; any other menu ends it.
    if (menu == MENU_RACE_CRASH_AI)
        m_host->SetFerovinModeActivated(false, false);
    else if (menu != MENU_RACE_JUMP)
        FerovinStop();
    // Clearing the flags before the Handle calls makes each of them send the release of what was
    // held. Without this the pad would keep those keys down on the next page. A brake held at this
    // point also ends the ferovin mode, through HandleBreak.
    m_brakePressed = m_pedalPressed = m_leftPressed = m_rightPressed = false;
    m_wheelHeld = m_wheelLeft = false;
    HandleSteeringWheel();
    HandleBreak();
    HandlePedal();
    HandleLeftRight();
    m_host->SetMinimapShown(false);
}
