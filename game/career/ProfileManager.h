// The player profiles, in their first form: two slots held in memory with
// the language and the positions of the customisable race controls. Loading
// and saving the profile files come with the career.
#pragma once

#include "game/base/Singleton.h"

#include <cstdint>
#include <string>

class PlayerProfile
{
public:
    static constexpr int CUSTOM_CONTROLS = 5;

    PlayerProfile()
    {
        for (float* control : m_controls)
            control[0] = control[1] = -1.0f;
    }
    // Negative when no language was chosen.
    int GetCurrentLanguage() const { return m_language; }
    void SetCurrentLanguage(int language) { m_language = language; }
    // The option settings the options movie shows.
    int GetControlTypeUsed() const { return m_controlType; }
    int GetUnitUsed() const { return m_unit; }
    int GetCameraUsed() const { return m_camera; }
    float GetControlSensitivity() const { return m_controlSensitivity; }
    bool GetMiniMapEnabled() const { return m_miniMap; }

    int m_language = -1;
    int m_controlType = 0;
    int m_unit = 0;
    int m_camera = 0;
    float m_controlSensitivity = 0.5f;
    bool m_miniMap = true;
    // The player's money; buying a car lowers it by the price.
    std::uint32_t m_money = 0;
    // x and y of each control; x negative when the control was never placed.
    float m_controls[CUSTOM_CONTROLS][2];
};

class ProfileManager : public Singleton<ProfileManager>
{
public:
    enum Profile
    {
        PROFILE_INIT = 0,
        PROFILE_PLAYER = 1,
        PROFILE_COUNT = 2,
    };

    void SetCurrentProfile(Profile profile)
    {
        GameTrace::Note("ProfileManager::SetCurrentProfile " + std::to_string(profile));
        if (profile >= 0 && profile < PROFILE_COUNT)
            m_current = profile;
    }
    Profile GetCurrentProfile() const { return m_current; }
    PlayerProfile* GetPlayerProfile(Profile profile)
    {
        return profile >= 0 && profile < PROFILE_COUNT ? &m_profiles[profile] : nullptr;
    }
    void SaveCurrentProfile()
    {
        GameTrace::Note("ProfileManager::SaveCurrentProfile");
        ++m_saves;
    }

    Profile m_current = PROFILE_INIT;
    PlayerProfile m_profiles[PROFILE_COUNT];
    int m_saves = 0;
};
