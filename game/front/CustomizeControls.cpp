/*
 * Keeps the positions of five race HUD controls in one shared table, aHUD_CUSTOM, and carries them
 * between that table, the HUD movie and the player's profile. CustomizeControlsInitBaseValues has
 * to run first, because it takes the defaults from the movie's layout and overwrites the current
 * values; the profile's positions are then laid over them. A drag changes the table and the movie
 * but not the profile, so it lasts only if a save follows. Row order ties the table to the
 * profile, since row i is stored in m_controls[i].
 */
#include "game/front/CustomizeControls.h"

#include "flash/fx/flashfx.h"
#include "flash/player/flint_root.h"
#include "game/base/Game.h"
#include "game/career/ProfileManager.h"
#include "game/front/T_SWFManager.h"

#include <cmath>

// The first number indexes aHUD_HANDLES: 50 is "hud.btn_joystick_steering_wheel", and 56 to 59 are
// the two brake pedals, "hud.btn_nitro2" and "hud.btn_pedal". Reordering these rows would give a
// saved position to a different control. The four zeros stand until the movie has been read.
sHudCustom aHUD_CUSTOM[HUD_CUSTOM_COUNT] = {
    {50, 0, 0, 0, 0}, {56, 0, 0, 0, 0}, {57, 0, 0, 0, 0}, {58, 0, 0, 0, 0}, {59, 0, 0, 0, 0},
};

// Looked up by position, so a path inserted before entry 50 or 56 shifts the handles in
// aHUD_CUSTOM and the wrong clips would move.
const char* const aHUD_HANDLES[HUD_HANDLE_COUNT] = {
    "hud.container",
    "hud.sides",
    "hud.hud_center",
    "hud.container.speed_value.txt",
    "hud.Stars_mc",
    "hud.multiplayer_stats",
    "hud.btn_igm",
    "hud.btn_info",
    "hud.mc_touchToSkip",
    "hud.mc_touchToSkip.txt_touchToSkip.tf",
    "hud.mc_touchToSkip.btn_skip",
    "countdown_mc",
    "error_bg_mc",
    "error_screen1",
    "error_screen2",
    "CountDown_msg",
    "hud.container.counter_left",
    "hud.container.counter_left.current_value",
    "hud.container.counter_left.total_value",
    "hud.container.left_txt",
    "hud.container.left_txt.t",
    "hud.container.drift_meter",
    "hud.container.drift_meter.txt_drift",
    "hud.container.timer_3",
    "hud.container.timer_3.txt_mili_sec",
    "hud.container.timer_3.txt_sec",
    "hud.container.timer_3.txt_min",
    "hud.container.timer_3.txt_separation_2",
    "hud.container.timer_3.txt_separation_1",
    "hud.container.life_meter",
    "hud.RaceType_TimeAttack.Static_Text.ThirdIGM_txt._txt",
    "hud.container.counter_right",
    "hud.container.counter_right.current_value",
    "hud.container.counter_right.total_value",
    "hud.container.right_txt",
    "hud.container.right_txt.t",
    "hud.container.timer_1",
    "hud.container.timer_1.txt_mili_sec",
    "hud.container.timer_1.txt_sec",
    "hud.container.timer_1.txt_min",
    "hud.container.timer_1.txt_separation_2",
    "hud.container.timer_1.txt_separation_1",
    "hud.container.timer_2",
    "hud.container.timer_2.txt_mili_sec",
    "hud.container.timer_2.txt_sec",
    "hud.container.timer_2.txt_separation_1",
    "hud.mc_car_ahead.tf",
    "hud.mc_car_behind.tf",
    "hud.mc_car_ahead.name_tf",
    "hud.mc_car_behind.name_tf",
    "hud.btn_joystick_steering_wheel",
    "hud.stick",
    "hud.btn_brake",
    "hud.btn_nitro",
    "hud.btn_brake.mc_icon",
    "hud.btn_nitro.mc_icon",
    "hud.btn_pedal_brake",
    "hud.btn_pedal_brake_right",
    "hud.btn_nitro2",
    "hud.btn_pedal",
};

namespace
{

flint::FlashFX* hudMovie()
{
    // A missing manager, a missing movie and a movie still loading all give null, so callers need
    // a single test.
    T_SWFManager* swf = T_SWFManager::Peek();
    flint::FlashFX* fx = swf ? swf->GetFxByByFlashFile(HUD_FLASH_FILE) : nullptr;
    return fx && fx->IsLoaded() ? fx : nullptr;
}

flint::character* findControl(flint::FlashFX* fx, const sHudCustom& control)
{
    return fx->Find(aHUD_HANDLES[control.handle]);
}

void moveControl(flint::FlashFX* fx, flint::character* ch, float x, float y)
{
    // The fraction is dropped here, while the table keeps it: a current x of 120.7 places the clip
    // at 120.
    fx->SetPosition(ch, static_cast<int>(x), static_cast<int>(y));
}

// A position from the movie or the profile: finite, or the origin.
float finiteOrZero(float value)
{
    // Converting a NaN or an infinity to int is undefined in C++, and moveControl does that
    // conversion.
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

void CustomizeControlsInitBaseValues()
{
    flint::FlashFX* fx = hudMovie();
    if (!fx)
        return;
    for (sHudCustom& control : aHUD_CUSTOM)
    {
        flint::character* ch = findControl(fx, control);
        if (!ch)
            continue;
        const flint::matrix& m = ch->get_matrix();
        // The last matrix column is the clip's translation in twentieths of a pixel, so 2400
        // becomes 120. This reads the clip where it stands now; run after a control has been
        // moved, it would take the moved position as the default.
        control.defaultX = control.currentX = m.m_[0][2] / 20.0f;
        control.defaultY = control.currentY = m.m_[1][2] / 20.0f;
    }
}

void CustomizeControlsReset()
{
    flint::FlashFX* fx = hudMovie();
    if (!fx)
        return;
    for (sHudCustom& control : aHUD_CUSTOM)
    {
        flint::character* ch = findControl(fx, control);
        if (!ch)
            continue;
        // The defaults are zero until CustomizeControlsInitBaseValues has filled them, so a reset
        // before that would send the control to the origin.
        control.currentX = control.defaultX;
        control.currentY = control.defaultY;
        moveControl(fx, ch, control.currentX, control.currentY);
    }
    // Saved once after the loop, so the profile receives the finished set, including the unchanged
    // values of controls whose clip was not found.
    CustomizeControlsSaveValuesToProfile();
}

void CustomizeControlsSaveValuesToProfile()
{
    // Without the movie the table may still hold its initial zeros, which would overwrite the
    // stored positions.
    if (!hudMovie())
        return;
    Game* game = Game::s_pInstance;
    PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    if (!profile)
        return;
    for (int i = 0; i < HUD_CUSTOM_COUNT; ++i)
    {
        profile->m_controls[i][0] = aHUD_CUSTOM[i].currentX;
        profile->m_controls[i][1] = aHUD_CUSTOM[i].currentY;
    }
    game->GetProfileManager()->SaveCurrentProfile();
}

void CustomizeControlsUpdateValuesFromProfile()
{
    flint::FlashFX* fx = hudMovie();
    Game* game = Game::s_pInstance;
    const PlayerProfile* profile = game ? game->GetCurrentProfile() : nullptr;
    if (!fx || !profile)
        return;
    for (int i = 0; i < HUD_CUSTOM_COUNT; ++i)
    {
        const float x = profile->m_controls[i][0];
        // Written as a negated comparison so that NaN is skipped along with negative values.
        // Positive infinity passes and becomes 0 in finiteOrZero.
        if (!(x >= 0.0f))
            continue;
        sHudCustom& control = aHUD_CUSTOM[i];
        control.currentX = finiteOrZero(x);
        control.currentY = finiteOrZero(profile->m_controls[i][1]);
        if (flint::character* ch = findControl(fx, control))
            moveControl(fx, ch, control.currentX, control.currentY);
    }
}

void CustomizeControlsFlashEvent(ZavovoZO::Event& event)
{
    flint::FlashFX* fx = hudMovie();
    if (!fx || !event.character)
        return;
    for (sHudCustom& control : aHUD_CUSTOM)
    {
        flint::character* ch = findControl(fx, control);
        // Compared by pointer, so the event must name the control's own clip; an event for any
        // other character leaves event.handled as it was.
        if (!ch || ch != event.character)
            continue;
        fx->GotoFrame(ch, "init", false);
        const flint::root* root = fx->GetRoot();
        // The size tests prevent a division by zero, and the controller must be 0 to 3 before it
        // is used as an index.
        if (event.type == ZavovoZO::EVENT_DRAG && root && Game::NATIVE_SCREEN_WIDTH > 0 &&
            Game::NATIVE_SCREEN_HEIGHT > 0 && event.controller >= 0 && event.controller < 4)
        {
            const ZavovoZO::Controller& pointer = fx->GetController(event.controller);
            // Scales from screen to movie coordinates: on a screen 960 wide with a movie 480 wide,
            // a pointer at 300 gives 150.
            control.currentX = pointer.x * static_cast<float>(root->get_movie_width()) /
                               static_cast<float>(Game::NATIVE_SCREEN_WIDTH);
            control.currentY = pointer.y * static_cast<float>(root->get_movie_height()) /
                               static_cast<float>(Game::NATIVE_SCREEN_HEIGHT);
            moveControl(fx, ch, control.currentX, control.currentY);
        }
        event.handled = 1;
        return;
    }
}
