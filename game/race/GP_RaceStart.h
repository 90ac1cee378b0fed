// The race start page (menu 26): the cars roll to the start grid while the
// start cut-scene plays; before the first race of a control type or a race
// type the player is shown a short series of tutorial messages (the race
// silently paused); then the countdown (menu 27). A network race waits at a
// synchronisation point until every player has finished the cut-scene.
#pragma once

#include "game/car/PhysicCar.h"
#include "game/front/BaseState.h"

#include <vector>

class GP_RaceStart : public GP_Base
{
public:
    static constexpr int SOUND_CONFIRM = 616;
    static constexpr int CONTROL_BUTTONS = 10;

    void ExecuteGPOn3DLoad() override;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteOnCamAnimEnd() override;
    void ExecuteGPClose() override;
    // Starts the tutorial once per race; true when messages are shown.
    bool Tutorial();
    // Shows the message at m_messageIndex.
    void SetMessages();
    // The next message, or the end of the tutorial after the last one.
    void NextMessage();

    std::vector<eControlType> m_savedControlTypes;
    bool m_introEnded = false;
    bool m_tutorialStarted = false;
    bool m_tutorialShown = false;
    bool m_tutorialPrepared = false;
    int m_messageIndex = 0;
    // Two per message: the title, then the body.
    std::vector<const char*> m_tutorialTexts;
    bool m_tutorialFx = false; // the HUD movie shows the tutorial
};

// The texts of the tutorial messages the current profile has not seen: the
// control type's introduction (4 texts), then the race type's (2 texts).
void GetTutorialStringAndSoundIDs(std::vector<const char*>& texts);
// The string ids behind them, for a control type and race type with the
// profile's flags.
std::vector<int> TutorialStringIds(int controlType, bool controlShown, int raceType, bool raceTypePlayed);
