/*
 * Carries the paint movie's choices to the car shown in the main menu and to its catalogue record,
 * and sends slider positions back. A report enters at ExecuteSetGameData, which takes the chosen
 * values from the shared FlashDataBase and hands them to the colour and decal functions. The
 * page's colour slot says which of the three custom colours the sliders edit. Colours are stored
 * packed as 0xRRGGBB, so the two converters sit between the record and the sliders.
 */
#include "game/ui/GP_CarCustom.h"

#include "flash/script/flint_object.h"
#include "game/base/Game.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/front/FlashDataBase.h"
#include "game/ui/GS_MenuMain.h"
#include "game/front/MenuPageSupport.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr int PAINT_BTN_CUSTOM_COLOR = 65;
// These three must stay consecutive and in slot order: the button handler subtracts the first, so
// 66, 67 and 68 give slots 0, 1 and 2.
constexpr int PAINT_BTN_CUSTOM_COLOR_PRIM = 66;
constexpr int PAINT_BTN_CUSTOM_COLOR_SEC = 67;
constexpr int PAINT_BTN_COLOR_WINDOW = 68;

RaceCar* paintPreviewCar()
{
    Game* game = PageKit::GetGame();
    BaseState* state = game ? game->GetCurrentState() : nullptr;
    // The kind check must come before the cast below, which does no checking of its own.
    if (!state || !state->IsStateOfKind("GS_MenuMain"))
        return nullptr;
    return static_cast<GS_MenuMain*>(state)->m_pCar;
}

CarManager* paintCars()
{
    return CarManager::Peek();
}

int paintInfo(int car, int word)
{
    const CarManager* cars = paintCars();
    return cars ? cars->GetCarInfo(car, word) : 0;
}

// Tests only that the report carries the member; the value fetched here is dropped, as callers
// read it from the FlashDataBase.
bool paintHasMember(flint::FlashFX::Data& data, const char* name)
{
    flint::as_object* object = data.value.to_object();
    flint::as_value ignored;
    return object && object->get_member(flint::rt_stringi(name), &ignored);
}

} // namespace

// The largest channel is the value; which one it is, and how the other two differ, place the hue.
// For 255, 128, 0 red leads and d is 255, so the hue is 128 / 255 * 60, about 30.1 degrees.
void ConvertRGBtoHSV(float r, float g, float b, float* h, float* s, float* v)
{
    float hue;
    float d;
    float top;
    if (b > g && b > r)
    {
        top = b;
        d = top - (r <= g ? r : g);
        hue = d != 0.0f ? (r - g) / d + 4.0f : (r - g) + 4.0f;
    }
    else if (g > r)
    {
        top = g;
        d = top - (r <= b ? r : b);
        hue = d != 0.0f ? (b - r) / d + 2.0f : (b - r) + 2.0f;
    }
    else
    {
        top = r;
        d = top - (g <= b ? g : b);
        // Greys land here too, as no channel is strictly larger; d and g - b are then both 0,
        // which gives hue 0 without a division by zero.
        hue = d != 0.0f ? (g - b) / d : (g - b);
    }
    *v = top;
    if (top == 0.0f)
    {
        *h = 0.0f;
        *s = 0.0f;
        return;
    }
    const float sat = d != 0.0f ? d / top : 0.0f;
    hue *= 60.0f;
    // Only the red branch goes negative, when blue exceeds green: 255, 0, 128 gives about -30.1,
    // which becomes 329.9.
    if (hue < 0.0f)
        hue += 360.0f;
    *h = hue;
    *s = sat * 100.0f;
}

// Saturation and value are not in the units ConvertRGBtoHSV returns, so callers must scale them
// first. Hue 30 with both at 1 gives sector 0 and f = 0.5, hence t = 0.5 and the colour 255,
// 127.5, 0.
void ConvertHSVtoRGB(float h, float s, float v, float* r, float* g, float* b)
{
    if (v == 0.0f)
    {
        *r = *g = *b = 0.0f;
        return;
    }
    if (s == 0.0f)
    {
        *r = *g = *b = v * 255.0f;
        return;
    }
    const float x = h / 60.0f;
    // A hue outside the sectors (or not a number) has no colour to give.
    if (!(x >= -1.0f && x < 7.0f))
    {
        *r = *g = *b = 0.0f;
        return;
    }
    // Floor, not truncation, keeps f from going negative: hue -30 gives x = -0.5, sector -1 and f
    // = 0.5, the same colour as 330 in sector 5.
    const int i = static_cast<int>(std::floor(x));
    const float f = x - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float rr;
    float gg;
    float bb;
    switch (i)
    {
    case -1:
    case 5:
        rr = v, gg = p, bb = q;
        break;
    case 0:
    case 6:
        rr = v, gg = t, bb = p;
        break;
    case 1:
        rr = q, gg = v, bb = p;
        break;
    case 2:
        rr = p, gg = v, bb = t;
        break;
    case 3:
        rr = p, gg = q, bb = v;
        break;
    default: // 4
        rr = t, gg = p, bb = v;
        break;
    }
    *r = rr * 255.0f;
    *g = gg * 255.0f;
    *b = bb * 255.0f;
}

void SetCarColor(int scheme, bool)
{
    RaceCar* car = paintPreviewCar();
    CarManager* cars = paintCars();
    if (!car || !cars)
        return;
    const int index = car->m_catalogueIndex;
    cars->SetCarInfo(index, GP_CarCustom::INFO_SCHEME, scheme);
    // The scheme's three colours painted on the preview car; a scheme number
    // from the movie outside the eleven schemes keeps the paint.
    car->m_ColorIndex = scheme;
    if (scheme >= 0 && scheme <= GP_CarCustom::CUSTOM_SCHEME)
        car->RepaintScheme(scheme);
}

void SetCarDecal(int decalSet, int index)
{
    RaceCar* car = paintPreviewCar();
    CarManager* cars = paintCars();
    if (!car || !cars)
        return;
    cars->SetCarDecal(car->m_catalogueIndex, decalSet, index);
    GS_MenuMain::SendDecalInfo(car->m_catalogueIndex);
}

void GP_CarCustom::ExecuteGPInit()
{
    m_colorSlot = 0;
    const flint::as_value zero(0);
    PageKit::Call(FLASH_PAINT, "customBTNs_setHighlight", &zero, 1);
}

// Unpacks the stored custom colour of the selected slot; with no catalogue the word reads as 0, so
// all three sliders go to 0.
void GP_CarCustom::SendCustomColorInfo(int catalogueIndex)
{
    const int colour = paintInfo(catalogueIndex, INFO_CUSTOM_COLORS + m_colorSlot);
    float h = 0;
    float s = 0;
    float v = 0;
    ConvertRGBtoHSV(static_cast<float>((colour >> 16) & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                    static_cast<float>(colour & 0xFF), &h, &s, &v);
    const flint::as_value args[3] = {flint::as_value(static_cast<double>(h)), flint::as_value(static_cast<double>(s)),
                                     flint::as_value(static_cast<double>(v))};
    PageKit::Call(FLASH_PAINT, "setSliders_customColor", args, 3);
}

// Without commit, the slot's colour in the car's current scheme is copied into the custom colour
// word. With commit, the slider values already in the table are used instead, and the car is
// switched to the custom scheme.
void GP_CarCustom::SetCustomColor(int slot, bool commit)
{
    RaceCar* car = paintPreviewCar();
    CarManager* cars = paintCars();
    FlashDataBase* db = PageKit::DB();
    if (!car || !cars || !db || slot < 0 || slot > 2)
        return;
    const int index = car->m_catalogueIndex;
    if (commit)
        db->WriteToDB(FDB_color_index, CUSTOM_SCHEME);
    else
    {
        const int scheme = car->m_ColorIndex;
        // Three words per scheme: scheme 4, slot 2 is word 59 + 12 + 2 = 73. Scheme 10 starts at
        // 59 + 30 = 89, the custom colours themselves.
        const int colour = scheme >= 0 && scheme <= CUSTOM_SCHEME
                               ? paintInfo(index, INFO_SCHEME_COLORS + 3 * scheme + slot)
                               : 0;
        float h = 0;
        float s = 0;
        float v = 0;
        ConvertRGBtoHSV(static_cast<float>((colour >> 16) & 0xFF), static_cast<float>((colour >> 8) & 0xFF),
                        static_cast<float>(colour & 0xFF), &h, &s, &v);
        db->WriteToDB(FDB_r_value, static_cast<double>(h));
        db->WriteToDB(FDB_g_value, static_cast<double>(s));
        db->WriteToDB(FDB_b_value, static_cast<double>(v));
        SendCustomColorInfo(index);
    }
    const float h = static_cast<float>(db->ReadFromDBDouble(FDB_r_value));
    const float s = static_cast<float>(db->ReadFromDBDouble(FDB_g_value));
    const float v = static_cast<float>(db->ReadFromDBDouble(FDB_b_value));
    float r = 0;
    float g = 0;
    float b = 0;
    // Slider units become fractions: 100 percent and a value of 255 both turn into 1.
    ConvertHSVtoRGB(h, s / 100.0f, v / 255.0f, &r, &g, &b);
    // Channels from slider values beyond their ranges stay within a byte.
    auto channel = [](float c) { return c >= 0.0f && c < 256.0f ? static_cast<int>(c) & 0xFF : (c >= 256.0f ? 255 : 0); };
    cars->SetCarInfo(index, INFO_CUSTOM_COLORS + slot, channel(r) << 16 | channel(g) << 8 | channel(b));
    if (commit)
    {
        GS_MenuMain::SendCarInfo(index);
        SetCarColor(PageKit::LabelInt(FDB_color_index), true);
    }
}

void GP_CarCustom::ExecuteSetGameData(const char* title, flint::FlashFX::Data& data)
{
    if (!title)
        return;
    if (std::strcmp(title, "select_paint") == 0)
    {
        if (paintHasMember(data, "color_index"))
        {
            // Must run before SetCustomColor, which picks its source colour by the scheme this
            // call stores in m_ColorIndex.
            SetCarColor(PageKit::LabelInt(FDB_color_index), true);
            SetCustomColor(m_colorSlot, false);
        }
        if (paintHasMember(data, "decal_specific"))
        {
            const int n = PageKit::LabelInt(FDB_decal_specific);
            // Six indexes to a set, counted from 1: 15 gives set 2, index 4.
            SetCarDecal(n / 6, n % 6 + 1);
        }
    }
    if (std::strcmp(title, "custom_color") == 0)
        SetCustomColor(m_colorSlot, true);
    if (std::strcmp(title, "buttonPress") == 0)
    {
        const FlashDataBase* db = PageKit::DB();
        const int button = db ? db->GetDataID(FDB_buttonClick) : -1;
        switch (button)
        {
        case PAINT_BTN_CUSTOM_COLOR:
            SetCustomColor(m_colorSlot, false);
            break;
        case PAINT_BTN_CUSTOM_COLOR_PRIM:
        case PAINT_BTN_CUSTOM_COLOR_SEC:
        case PAINT_BTN_COLOR_WINDOW:
            m_colorSlot = button - PAINT_BTN_CUSTOM_COLOR_PRIM;
            SetCustomColor(m_colorSlot, false);
            break;
        default:
            break;
        }
    }
}
