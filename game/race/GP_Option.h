// The options page: copies the player's settings from the profile into the
// value table when the menu opens and, when the movie reports the finished
// settings, applies them to the sound groups, the race camera and the car
// controls and saves the profile. A moving volume slider plays a short
// sound of its group at the new level. The race's pause menu uses the same
// static operations for its options screen.
#pragma once

#include "game/front/BaseState.h"

class GP_Option : public GP_Base
{
public:
    static constexpr int FLASH_OPTIONS = 19;
    // Feedback sounds of the volume groups.
    static constexpr int SND_MUSIC_FEEDBACK = 602;
    static constexpr int SND_EFFECTS_FEEDBACK = 53;
    static constexpr int SND_VOICE_FEEDBACK = 123;
    static constexpr int SND_ENGINE_FEEDBACK = 630;

    void ExecuteGPInit() override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;

    static void InitOptions(int flashFile);
    static void SetOptionsFromFlash();
    static void SetVolumeWithFeedback(int group, int label);
    static void StopOptionSounds();
};

// Per camera type 0 to 2: the camera preset for car-info field 13 equal to 0
// and to 1, and the string of the type's name.
extern const int aGameplayCamPosDataOptions[3][3];
