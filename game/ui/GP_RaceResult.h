// The two pages that end a race inside the race state: the win page
// stages the outro (the level hidden, the car on the outro scene's animated
// node, the podium), closes the race's books (statistics for the movies,
// cash results per category, experience in an online-lobby race) and shows
// the HUD's end screen; the lose page lets the AI bring the player's car to
// a halt under a camera that follows it. Both offer to go on after 3
// seconds: the win page to the result page (or the network result page),
// the lose page to the retry page.
#pragma once

#include "engine/core/math/quaternion.h"
#include "flash/script/flint_object.h"
#include "game/front/BaseState.h"
#include "game/career/XPManager.h"

#include <cstdint>

class GP_RaceWin : public GP_Base
{
public:
    static constexpr int CONTINUE_MS = 3000;
    static constexpr int SFX_FINISH_LINE = 75;
    static constexpr int VFX_1ST = 131;
    static constexpr int VFX_2ND = 137;
    static constexpr int VFX_3RD = 142;
    static constexpr int SFX_MENU_CONFIRM_2 = 616;
    // The voice lines of the races without a place.
    static const int s_fallbackVoices[5];

    void ExecuteGPOn3DLoad() override;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteGPPostUpdateScene(int dt) override;
    void ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race) override;
    void ExecuteOnCamAnimEnd() override;
    void ExecuteGPClose() override;

    // The cash results of the race from the scripted events' cash counters
    // (28 of them) and the career money, into the result store.
    static void BookCash(const std::int32_t (&cash)[28], int careerMoney);
    // The experience a race's cash earns: cash / 500, toward zero.
    static int ExperienceForCash(int cash) { return XPManager::ForRaceCash(cash); }
    // Sorts the network result table's six entries by finishing time, an
    // entry without a positive time never moving forward.
    struct NetResult
    {
        char name[16];
        std::int32_t time;
        std::int32_t memberId;
        std::int32_t xp;
    };
    static void SortNetResults(NetResult (&results)[6]);
    // The podium animation of a place: "r_1" to "r_6", "" for another.
    static const char* PodiumAnimation(int place);

    travik::core::quaternion m_carRotation;
    std::int32_t m_continueTimer = 0;
    std::int32_t m_outroScene = 4;
    bool m_hasPodium = false;
    bool m_rankAnimReplayed = false;
    // The voice line the last init played (-1 for none).
    int m_voiceLine = -1;

private:
    void goOn();
    // A network race's end screen follows the player's place while it shows.
    void followNetworkPlace();

    // The end screen of a network race as the HUD was handed it, and the
    // place it shows (0 for none): a rival's or an AI car's finish with an
    // earlier time can reach this game after the player's own crossing.
    flint::smart_ptr<flint::as_object> m_networkScreen;
    int m_shownPlace = 0;
};

class GP_RaceLose : public GP_Base
{
public:
    static constexpr int CONTINUE_MS = 3000;
    static constexpr int VFX_LOSE = 147; // 147 to 154
    static constexpr int SFX_MENU_CONFIRM_2 = 616;

    void ExecuteGPOn3DLoad() override;
    void ExecuteGPInit() override;
    void ExecuteGPUpdate(int dt) override;
    void ExecuteGPPostUpdateScene(int dt) override;
    void ExecuteFlashEventRace(ZavovoZO::Event& event, GS_Race* race) override;
    void ExecuteGamePad(eGamePadActions action, int pad) override;
    void ExecuteOnCamAnimEnd() override;
    void ExecuteGPClose() override;

    std::int32_t m_continueTimer = 0;
    int m_voiceLine = -1;

private:
    void goOn();
};
