// The race controls a player can move on screen (the steering wheel, both
// brake pedals, the nitro button, the accelerator), kept in the player's
// profile and applied to the race HUD movie.
#pragma once

#include "flash/fx/menufx.h"

struct sHudCustom
{
    int handle; // index into aHUD_HANDLES
    float defaultX;
    float defaultY;
    float currentX;
    float currentY;
};

inline constexpr int HUD_CUSTOM_COUNT = 5;
inline constexpr int HUD_HANDLE_COUNT = 60;
// The flash file of the race HUD movie.
inline constexpr int HUD_FLASH_FILE = 8;

extern sHudCustom aHUD_CUSTOM[HUD_CUSTOM_COUNT];
// The character paths of the race HUD movie.
extern const char* const aHUD_HANDLES[HUD_HANDLE_COUNT];

// Each of these does nothing while the HUD movie is not loaded.
// Default and current positions from the movie (movie units / 20).
void CustomizeControlsInitBaseValues();
// Every control back at its default, then saved to the profile.
void CustomizeControlsReset();
void CustomizeControlsSaveValuesToProfile();
// The positions the profile holds (a negative x: never placed) become current.
void CustomizeControlsUpdateValuesFromProfile();
// A drag (type 5) of a control moves it under the pointer; any event of a
// control puts it on its frame "init" and is handled.
void CustomizeControlsFlashEvent(ZavovoZO::Event& event);
