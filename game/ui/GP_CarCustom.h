// The paint page of the garage (menus 13 and 16): a preset colour scheme of
// the car, or a custom scheme of three colours (primary, secondary, window)
// built with hue, saturation and value sliders, and a decal. It keeps the
// previewed car's catalogue record and the menu's preview car in step with
// what the paint movie reports, and feeds the movie's sliders.
#pragma once

#include "game/front/BaseState.h"

class GP_CarCustom : public GP_Base
{
public:
    static constexpr int FLASH_PAINT = 17;
    // Car-record words: the scheme index, the decal frame, the first colour
    // of the schemes (three per scheme, scheme 10 the custom one).
    static constexpr int INFO_SCHEME = 42;
    static constexpr int INFO_DECAL = 43;
    static constexpr int INFO_SCHEME_COLORS = 59;
    static constexpr int INFO_CUSTOM_COLORS = 89;
    static constexpr int CUSTOM_SCHEME = 10;

    void ExecuteGPInit() override;
    void ExecuteSetGameData(const char* title, flint::FlashFX::Data& data) override;

    void SetCustomColor(int slot, bool commit);
    void SendCustomColorInfo(int catalogueIndex);

    int m_colorSlot = 0;
};

// Apply a colour scheme or a decal to the main menu's preview car; nothing
// outside the main-menu state or without a preview car.
void SetCarColor(int scheme, bool commit);
void SetCarDecal(int decalSet, int index);

// r, g, b 0 to 255 → h in degrees [0, 360), s in percent, v the largest
// channel (0 to 255). Single precision throughout.
void ConvertRGBtoHSV(float r, float g, float b, float* h, float* s, float* v);
// h in degrees, s and v 0 to 1 → r, g, b 0 to 255. A hue below -60 or from
// 420 on, or not a number, gives black.
void ConvertHSVtoRGB(float h, float s, float v, float* r, float* g, float* b);
