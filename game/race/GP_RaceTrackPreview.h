// The track preview page (menu 24), the first page of every race: the
// camera flies over the track while an announcer line plays. Offline the
// player may skip it; in a network race it waits until every player has
// loaded and ends on every device together. It ends by fading to black and
// selecting the race start (menu 26). The cars are driven by the AI while it
// shows and get their control types back when it closes.
#pragma once

#include "game/car/PhysicCar.h"
#include "game/front/BaseState.h"

#include <vector>

class GP_RaceTrackPreview : public GP_Base
{
public:
    static constexpr int NETWORK_WAIT_LIMIT = 60000; // ms
    static constexpr int SOUND_CONFIRM = 616;
    static constexpr int VOICE_INTRO_FIRST = 90;

    // The announcer line of a race type: the type's introduction, lines 90
    // to 97 for normal, last man standing, time attack, duel, under
    // pressure, beat them all, collector and drift; normal's for others.
    static int IntroVoice(int raceType);

    bool ExecuteGPAllwaysReset() override { return true; }
    void ExecuteGPInit() override;
    void ExecuteGPPostUpdateScene(int dt) override;
    void ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteGPClose() override;
    // Ends the preview (fade to black, announcer faded out). send: in a
    // network race, tell the other devices. True when this call ended it.
    bool EndTrackPreview(bool send);

    std::vector<eControlType> m_savedControlTypes;
    // No preview runs before the page starts one.
    bool m_ended = true;
    int m_voiceId = -1;
    int m_voiceHandle = -1;
    bool m_firstUpdate = false;
    int m_waitTime = 0;
};
