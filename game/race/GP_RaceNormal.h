// The driving page (menu 28): turns the touch buttons of the HUD movie into
// presses and releases of the virtual game pad that the player's car control
// reads, writes the on-screen wheel's steering straight into the car, spends
// the nitro gauge in boosts while the nitro button fires them, runs the
// ferovin mode that a full gauge starts, cycles the race camera modes, and
// drives the pause menu with a hardware pad.
#pragma once

#include "engine/core/math/vector3d.h"
#include "game/front/BaseState.h"

class Camera;
class RaceCar;
class RaceHud;
class PlayerProfile;
namespace flint
{
class character;
struct matrix;
} // namespace flint

// The race camera modes: for each mode, the camera preset for car kind 0,
// the preset for car kind 1, and the string id of the mode's name; read as
// mode x 3 + kind.
inline constexpr int RACE_CAMERA_MODE_COUNT = 3;
extern const int aGameplayCamPosData[RACE_CAMERA_MODE_COUNT * 3];

// What the driving page needs of the race around it. The race state answers
// with its own members; the defaults answer from the game (the current
// scene's cars, the current profile, the sound manager) for a race with no
// pause menu, no HUD and no traffic to switch.
class RaceDrivingHost
{
public:
    virtual ~RaceDrivingHost() = default;

    // The in-game menu state: 0 while neither the pause menu nor the
    // customise-controls screen is on show.
    virtual int GetIGMState() const { return 0; }
    virtual bool IsCustomizeControlsUp() const { return false; }
    // The race HUD with its display objects; null without one.
    virtual RaceHud* GetHud() { return nullptr; }
    virtual int GetPlayerCount() const;
    virtual RaceCar* GetPlayer(int index) const;
    // The profile holding the control type, camera and mini-map option.
    virtual PlayerProfile* GetProfile() const;
    virtual void SaveProfile();
    virtual Camera* GetCamera() const;
    // The hardware pad's test keys: the player's car ends the race in that
    // rank and the race state checks the end at once.
    virtual void ForceRaceEnd(int /*rank*/, bool /*won*/) {}
    // The track scene's ferovin-mode effects.
    virtual void SetFerovinModeActivated(bool /*on*/, bool /*start*/) {}
    // The traffic of this race; switching it off removes the cars there are.
    virtual void SetTrafficEnabled(bool /*on*/) {}
    virtual bool IsOnline() const;
    virtual void SetMinimapShown(bool shown);
    virtual bool IsSoundPlaying(int id) const;
    virtual void PlaySound3D(int id, const travik::core::vector3df& position);
    // The menu the state stack now holds (the page closing reads it).
    virtual int GetCurrentMenu() const;
    // The game clock, ms.
    virtual int GetTime() const;
    // The pause menu movie's "_root" takes the pad navigation.
    virtual void InvokeIGM(const char* method);

    static RaceDrivingHost& Default();
};

class GP_RaceNormal : public GP_Base
{
public:
    // Flash event kinds the page tells apart.
    static constexpr int EVENT_PRESS = 4;
    static constexpr int EVENT_RELEASE = 6;
    static constexpr int EVENT_RELEASE_OUTSIDE = 7;
    static constexpr int EVENT_ROLL_OVER = 8;
    static constexpr int EVENT_ROLL_OUT = 9;
    static constexpr int EVENT_DRAG_OVER = 10;
    static constexpr int EVENT_DRAG_OUT = 11;
    // Virtual pad buttons.
    static constexpr unsigned PAD_ACCELERATE = 1;
    static constexpr unsigned PAD_BRAKE = 2;
    static constexpr unsigned PAD_LEFT = 4;
    static constexpr unsigned PAD_RIGHT = 8;
    static constexpr unsigned PAD_TEST_LOSE = 0x10;
    static constexpr unsigned PAD_TEST_CAMERA = 0x40;
    static constexpr unsigned PAD_TEST_WIN = 0x80;
    static constexpr unsigned PAD_NITRO = 0x200;
    static constexpr unsigned PAD_CONFIRM = 0x8000;
    // The nitro gauge and its boosts.
    static constexpr float NITRO_GAUGE_FULL = 96.0f;
    static constexpr float NITRO_BOOST_UNITS = 16.0f;
    static constexpr float NITRO_BOOST_TIME = 3000.0f; // ms, times the duration factor
    static constexpr int SFX_NITRO_EMPTY = 49;
    static constexpr int POST_EFFECT_FEROVIN = 6;
    static constexpr int CAMERA_CHANGE_DELAY = 1000; // ms

    GP_RaceNormal();
    explicit GP_RaceNormal(RaceDrivingHost* host);

    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteSetGameData(const char*, flint::FlashFX::Data&) override {}
    void ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race) override;
    void ExecuteTouch(eTouchEvents type, int x, int y, int touch) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;
    virtual void Ferovin_Stop() { FerovinStop(); }

    void HandleBreak();
    void HandlePedal();
    void HandleLeftRight();
    void HandleSteeringWheel();
    void HandleNitroHQ(int dt);
    void FerovinStart();
    void FerovinStop();
    void UpdateCameraMode();
    // The pause menu's pad navigation, which every race page the pause menu
    // shows over hands its pad actions to: while the menu or its
    // customise-controls screen is up, the first of up, down, left, right
    // and confirm in pad 0's released mask goes to the menu's movie.
    static void PauseMenuNavigation(RaceDrivingHost& host);

    // The wheel's centre in HUD-movie pixels from its bounds in twips: on
    // each axis min / 20 + ((max - min) / 20) x 0.5. The race state calls it
    // when it leaves pause and when it resets the race.
    void SetWheelCenterFromHud();
    // The factors from screen pixels to HUD-movie pixels for a screen width.
    static void WheelScaleForWidth(int width, float& x, float& y);
    // The control type the touch buttons follow (0 to 3).
    int GetControlType() const;
    RaceDrivingHost& Host() const { return *m_host; }
    void SetHost(RaceDrivingHost* host) { m_host = host ? host : &RaceDrivingHost::Default(); }

    // The nitro bookkeeping that every use of the page shares.
    struct NitroShared
    {
        bool hasPressedNitro = false;
        float nitroToRemove = 0.0f;
        int totalTime = 0;
        float totalToRemove = 0.0f;
        int lastCameraTime = -1000;
        bool cameraTimeSet = false;
    };
    static NitroShared& Shared();

    bool m_brakeSent = false;
    bool m_leftSent = false;
    bool m_rightSent = false;
    bool m_pedalSent = false;
    bool m_wheelHeldSeen = false;
    int m_nitroTouch = -1;
    int m_brakeTouch = -1;
    int m_wheelTouch = -1;
    int m_leftTouch = -1;
    int m_rightTouch = -1;
    int m_lastTouch = -1;
    int m_touchX = 0;
    int m_touchY = 0;
    float m_wheelScaleX = 1.5f;
    float m_wheelScaleY = 1.5f;
    bool m_leftPressed = false;
    bool m_rightPressed = false;
    bool m_brakePressed = false;
    bool m_nitroPressed = false;
    bool m_ferovinActive = false;
    bool m_pedalPressed = false;
    bool m_wheelHeld = false;
    bool m_wheelLeft = false;
    bool m_infoRequested = false;
    int m_nitroTime = 0;
    bool m_nitroInUse = false;
    float m_wheelCenterX = 0.0f;
    float m_wheelCenterY = 0.0f;

private:
    void sendPad(bool pressed, unsigned button);
    void placeIcon(int buttonSlot, int iconSlot);
    flint::character* hud(int slot) const;

    RaceDrivingHost* m_host;
};

// A display object's 2 x 3 matrix.
void getChMatrix(flint::character* ch, flint::matrix& out);
// Turns a display object to the angle (radians), keeping its scales (the x
// scale's sign too) and its translation.
void rotateCh(flint::character* ch, float angle);
// The camera blends from the values of the preset it uses now.
void RaceCameraBlendFromCurrentPreset(Camera& camera);
// The camera blends from what it shows now: its node's field of view, its
// roll, and its position and target relative to the followed car in the
// car's own frame; the race pages use it when they hand the camera back.
void RaceCameraBlendFromCurrentView(Camera& camera, const RaceCar* followed, int duration, bool fastTarget);
