/*
 * Moves the player's settings between the profile, the value table that the movie reads, and the
 * running game. InitOptions fills the table from the profile and then starts the movie's options
 * screen. When the movie sends "Option Menu", SetOptionsFromFlash goes the other way: it reads the
 * labels back, applies them to the sound groups, stores them in the profile, brings a running race
 * up to date and saves last. Several of its steps compare a new value with the old one, so they
 * have to run before the profile is overwritten.
 */
#include "game/race/GP_Option.h"

#include "game/catalog/BaseCarManager.h"
#include "game/front/CustomizeControls.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"
#include "game/car/CarControl.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/race/GP_RaceCrash.h"
#include "game/sound/SoundManager.h"
#include "game/front/FlashDataBase.h"
#include "game/front/MenuPageSupport.h"
#include "game/front/T_SWFManager.h"

#include <algorithm>
#include <cstring>

// The rows match the clamp to 0..2 in SetOptionsFromFlash, so a new camera type needs both
// changed. The header's extern declaration is what gives this const array external linkage.
const int aGameplayCamPosDataOptions[3][3] = {{6, 6, 0x60012}, {3, 32, 0x60014}, {4, 3, 0x60016}};

namespace
{

// A group without a feedback sound gives -1, which SetVolumeWithFeedback takes as "change the
// level silently".
int optionFeedbackSound(int group)
{
    switch (group)
    {
    case SoundManager::GROUP_MUSIC:
        return GP_Option::SND_MUSIC_FEEDBACK;
    case SoundManager::GROUP_EFFECTS:
        return GP_Option::SND_EFFECTS_FEEDBACK;
    case SoundManager::GROUP_VOICE:
        return GP_Option::SND_VOICE_FEEDBACK;
    case SoundManager::GROUP_ENGINE:
        return GP_Option::SND_ENGINE_FEEDBACK;
    default:
        return -1;
    }
}

float optionLabel(int label)
{
    return static_cast<float>(PageKit::LabelNumber(label));
}

void optionSave()
{
    if (ProfileManager* profiles = ProfileManager::GetInstance())
        profiles->SaveCurrentProfile();
}

} // namespace

void GP_Option::ExecuteGPInit()
{
    InitOptions(FLASH_OPTIONS);
}

void GP_Option::ExecuteSetGameData(const char* title, flint::FlashFX::Data&)
{
    if (!title)
        return;
    if (std::strcmp(title, "Option Menu") == 0)
    {
        SetOptionsFromFlash();
        return;
    }
    const FlashDataBase* db = PageKit::DB();
    // The table is tested before the read, because strcmp must not be given a string from a
    // missing table.
    if (std::strcmp(title, "buttonClick") == 0 && db && std::strcmp(db->ReadFromDBString(FDB_buttonClick), "btn_back") == 0)
        StopOptionSounds();
}

void GP_Option::InitOptions(int flashFile)
{
    const PlayerProfile* profile = PageKit::Profile();
    FlashDataBase* db = PageKit::DB();
    // Without a profile or a table nothing is written, but the movie is still told to start its
    // screen below.
    if (profile && db)
    {
        db->WriteToDB(FDB_sound_master_lvl, static_cast<double>(profile->m_masterVolume));
        db->WriteToDB(FDB_sound_music_lvl, static_cast<double>(profile->m_musicVolume));
        db->WriteToDB(FDB_sound_sfx_lvl, static_cast<double>(profile->m_effectsVolume));
        db->WriteToDB(FDB_sound_engine_lvl, static_cast<double>(profile->m_engineVolume));
        db->WriteToDB(FDB_sound_co_driver_lvl, static_cast<double>(profile->m_coDriverVolume));
        db->WriteToDB(FDB_units_kmh, profile->GetUnitUsed() != 0);
        db->WriteToDB(FDB_camera_type, profile->GetCameraUsed());
        db->WriteToDB(FDB_control_type, profile->GetControlTypeUsed());
        db->WriteToDB(FDB_control_sensitivity, static_cast<double>(profile->GetControlSensitivity()));
        db->WriteToDB(FDB_mini_map_option, profile->GetMiniMapEnabled());
    }
    PageKit::Call(flashFile, "init_options");
}

void GP_Option::SetVolumeWithFeedback(int group, int label)
{
    SoundManager* sound = PageKit::Sound();
    if (!sound)
        return;
    // The group volume is a fraction and the label a percentage, so both are compared as
    // percentages. The half-point band absorbs rounding: at a volume of 0.7, a label of 70 stays
    // silent and 71 plays the feedback.
    const float current = sound->GetVolume(group) * 100.0f;
    const float wanted = optionLabel(label);
    if (wanted < current - 0.5f || wanted > current + 0.5f)
    {
        const int feedback = optionFeedbackSound(group);
        // If the feedback track is already the current music, the player hears the change in it
        // and a second copy is not started. The IsSoundPlaying test likewise keeps a dragged
        // slider from stacking sounds.
        const bool musicPlaying = feedback == SND_MUSIC_FEEDBACK && sound->GetCurrentMusic() == SND_MUSIC_FEEDBACK;
        if (feedback >= 0 && !musicPlaying && !sound->IsSoundPlaying(feedback, -1))
        {
            // The emitter is kept so that its gain can be set: a play that
            // stores nothing leaves every emitter at full gain.
            const int emitter = PageKit::PlayKept(feedback);
            sound->SetSoundVolume(feedback, emitter, feedback == SND_ENGINE_FEEDBACK ? 0.4f : 1.0f);
        }
    }
    // Set even when the change was too small for a sound, so the group ends exactly on the label's
    // value.
    sound->SetVolume(group, wanted / 100.0f);
}

void GP_Option::SetOptionsFromFlash()
{
    PlayerProfile* profile = PageKit::Profile();
    const FlashDataBase* db = PageKit::DB();
    if (!db)
        return;
    if (SoundManager* sound = PageKit::Sound())
        sound->SetMasterVolume(optionLabel(FDB_sound_master_lvl) / 100.0f);
    // Compared with the profile's old volume, so this must stay above the block that stores the
    // new one. With no profile to compare, the volume is simply applied.
    if (!profile || profile->m_musicVolume != optionLabel(FDB_sound_music_lvl))
        SetVolumeWithFeedback(SoundManager::GROUP_MUSIC, FDB_sound_music_lvl);
    SetVolumeWithFeedback(SoundManager::GROUP_EFFECTS, FDB_sound_sfx_lvl);
    SetVolumeWithFeedback(SoundManager::GROUP_ENGINE, FDB_sound_engine_lvl);
    SetVolumeWithFeedback(SoundManager::GROUP_VOICE, FDB_sound_co_driver_lvl);
    // The sound levels above apply without a profile; everything from here on needs one.
    if (!profile)
        return;
    profile->m_masterVolume = optionLabel(FDB_sound_master_lvl);
    profile->m_musicVolume = optionLabel(FDB_sound_music_lvl);
    profile->m_effectsVolume = optionLabel(FDB_sound_sfx_lvl);
    profile->m_engineVolume = optionLabel(FDB_sound_engine_lvl);
    profile->m_coDriverVolume = optionLabel(FDB_sound_co_driver_lvl);
    profile->SetUnitUsed(db->ReadFromDBBool(FDB_units_kmh) ? 1 : 0);
    // The camera type indexes the camera table: a value from the movie
    // outside its three rows is brought into them.
    const int cameraType = std::clamp(PageKit::LabelInt(FDB_camera_type), 0, 2);
    profile->SetCameraUsed(cameraType);

    const bool inRace = PageKit::StateIs("GS_Race");
    Game* game = PageKit::GetGame();
    RaceCar* player = inRace && game ? game->GetPlayer(0) : nullptr;
    if (inRace)
    {
        const BaseCarManager* cars = game ? game->GetCarMgr() : nullptr;
        const int kind = player && cars ? cars->GetCarInfo(player->m_catalogueIndex, 13) : 0;
        // Only kind 1 picks the second column. Camera type 1 gives preset 32 for kind 1 and preset
        // 3 for any other kind.
        const int preset = aGameplayCamPosDataOptions[cameraType][kind == 1 ? 1 : 0];
        if (Camera* camera = game ? game->GetCamera() : nullptr)
        {
            // The blend takes its start from the camera's present preset index, so it must be set
            // up before the index changes; otherwise it would start at the new view.
            RacePageContext::BlendFromCurrentView(camera, 1000, false);
            camera->SetCamPosConfigIndex(preset);
        }
        if (T_SWFManager* movies = T_SWFManager::Peek())
            movies->SWFManageFlashState(false, true);
    }
    const int controlType = PageKit::LabelInt(FDB_control_type);
    // The controls are reset only on a real change of type, which can be told only before the new
    // type is stored.
    if (profile->GetControlTypeUsed() != controlType)
        CustomizeControlsReset();
    profile->SetControlTypeUsed(controlType);
    profile->SetControlSensitivity(optionLabel(FDB_control_sensitivity));
    // Comes after the control type and sensitivity are in the profile, so that the car's control
    // is not refreshed while they still hold the old values.
    if (inRace && player && player->m_control)
        player->m_control->UpdateCarControlSettings();
    profile->m_miniMap = db->ReadFromDBBool(FDB_mini_map_option) ? 1 : 0;
    optionSave();
}

void GP_Option::StopOptionSounds()
{
    SoundManager* sound = PageKit::Sound();
    if (!sound)
        return;
    sound->UnloadSound(SND_ENGINE_FEEDBACK);
    // The music feedback may also be the track now playing as music, and then it has to stay
    // loaded.
    if (sound->GetCurrentMusic() != SND_MUSIC_FEEDBACK)
        sound->UnloadSound(SND_MUSIC_FEEDBACK);
}
