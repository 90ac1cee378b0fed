// The four short race pages that interrupt driving for a camera show and
// then give the driving page back: the player's crash (slow motion, then
// the car put back on the road), a takedown of an opponent (slow motion
// while the AI drives the player's car), a jump seen from a fixed camera
// at half speed, and a scripted cutscene. Their timers run on real time,
// whatever the slow motion. The pause menu can show over each of them; its
// keys go to the driving page's navigation of it (the race's page host).
#pragma once

#include "game/camera/Camera.h"
#include "game/car/PhysicCar.h"
#include "game/front/BaseState.h"

class RaceCar;
class TrackSceneRace;

// What the race pages work on: the race scene the race state runs (its
// cars, menus, traffic and effects). Without one they ask the game.
struct RacePageContext
{
    static TrackSceneRace* s_race;
    static RaceCar* Player();
    // Selects a menu: through the race scene when there is one, else the
    // game's.
    static void SelectMenu(int menu);
    // The slow-motion factor of the two crash pages at t ms left of a show
    // lasting total ms: 50 before it starts, 1 after, else 49 t / T + 1.
    static int CrashSlowMotion(int total, int t);
    // A camera blend from the current preset over that time.
    static void BlendFromCurrentView(Camera* camera, int duration, bool fastTarget);
};

class GP_RaceCrash : public GP_Base
{
public:
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;
    void UpdatePostEffects(int) {}

    int m_timer = 0;
};

class GP_RaceCrashAI : public GP_Base
{
public:
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;
    void UpdatePostEffects(int) {}

    int m_timer = 0;
    // The car taken down, while it is still one of the race's cars: a
    // network race may take it out (its player left) during the show.
    RaceCar* Victim();
    RaceCar* m_victim = nullptr;
    eControlType m_savedControlType = CONTROL_TYPE_PLAYER;
    float m_savedNitroGauge = 0;
    int m_savedNitroLevel = -1;
};

class GP_Jump : public GP_Base
{
public:
    static int JUMPTIME;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;

    int m_timer = 0;
};

class GP_ScriptedEvent : public GP_Base
{
public:
    static int CUTSCENE_LENGTH;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteOnCamAnimEnd() override {}
    void ExecuteGPClose() override;

    eCamPositions m_savedCamPos = 0;
    int m_timer = 0;
};
