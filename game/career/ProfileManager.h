// The player profiles and their save files: slot 0 "profileInit.sav" (the
// game's initial state, used to reset the career), slot 1 "profile1.sav"
// (the player's profile) and slot 2 "profile1.bak" (its backup). Moves the
// unlock states between a profile and the game's managers and applies the
// profile's settings.
//
// Every file is written whole to a temporary file and renamed over the old
// one, so an interrupted save leaves the old file. The backup is written
// only after the save it protects is whole, and a profile that fails to load
// (missing, cut, another version, counts beyond the game's tables) is never
// taken for a valid one: the backup is read instead. A save whose first file
// cannot be written leaves both files as they were and puts a notice on the
// screen for a while (SaveNotice).
#pragma once

#include "game/base/Singleton.h"
#include "game/career/PlayerProfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ProfileManager : public Singleton<ProfileManager>
{
public:
    enum Profile : int
    {
        PROFILE_INIT = 0,
        PROFILE_PLAYER = 1,
        PROFILE_BACKUP = 2,
        PROFILE_COUNT = 3,
    };
    static const char* const PROFILE_FILES[PROFILE_COUNT];
    // Size of a profile file with all seven counts 0, and of each record.
    static constexpr std::size_t FILE_BASE_SIZE = 696;
    static constexpr std::size_t OBJECT_STATE_SIZE = 8;
    static constexpr std::size_t CAR_STATUS_SIZE = 36;
    static constexpr std::size_t EVENT_STATE_SIZE = 12;
    // Larger files are refused unread.
    static constexpr std::size_t FILE_LIMIT = 1 << 20;

    // The number of records of each of the seven arrays: tracks, cars,
    // events, cups, sponsors, tuning items, decals.
    struct Counts
    {
        std::uint32_t n[7] = {};
    };

    PlayerProfile* GetPlayerProfile(Profile profile)
    {
        return profile >= 0 && profile < PROFILE_COUNT ? &m_profiles[profile] : nullptr;
    }
    Profile GetCurrentProfile() const { return m_current; }
    // The save folder followed by the slot's file name; "" for another slot.
    std::string GetRealSaveFilePath(Profile profile) const;

    // Refreshes the profile from the managers and writes it whole to the
    // slot's file; false when the file could not be written.
    bool SaveProfile(PlayerProfile& profile, Profile slot);
    // Writes the current profile to its slot, then, once that file is whole,
    // to the companion ("profile1.bak" for slot 1, "profileInit.sav" else).
    // When the slot's file cannot be written, neither file changes (the last
    // save stays readable), the failure goes to the log and the player is
    // shown the notice of SaveNotice; a later save that succeeds clears it.
    void SaveCurrentProfile();
    // The text telling the player that the last save failed (or that an
    // unreadable save was put aside for a new profile), while it is shown (SAVE_NOTICE_MS of game time after the failure); null otherwise.
    // The game draws it every frame, giving the frame's time, which counts
    // the notice down.
    const char* SaveNotice(int elapsed = 0);
    static constexpr int SAVE_NOTICE_MS = 8000;
    // Loads the slot's file once into its profile and applies it; false
    // when the file is missing (slots 1 and 2), unreadable, of another
    // version or not a whole profile, the profile then unchanged.
    bool LoadProfile(Profile slot);
    // Makes the slot current and loads it, falling back to the backup (slot
    // 1) or to a fresh profile written to both files.
    bool SetCurrentProfile(Profile slot);
    // Resets the career to the initial snapshot, keeping the settings.
    void ResetProfile();

    void UpdateProfileForSave(PlayerProfile& profile);
    void UpdateProfileFromLoad(PlayerProfile& profile);

    // The file image of a profile, and its reading: false when the bytes are
    // not a whole version-28 profile whose counts stay within the limits.
    static std::vector<std::uint8_t> Serialize(const PlayerProfile& profile);
    static bool Parse(const std::uint8_t* data, std::size_t size, const Counts& limits, PlayerProfile& profile);
    // The counts of the game's tables.
    static Counts TableCounts();

    // Applies a loaded profile's settings to the menus' value table and the
    // sound; set by the game, whose layers reach both.
    static inline void (*s_applySettings)(const PlayerProfile&) = nullptr;
    // The main menu's step of a reset: its preview car back to colour 0
    // without a decal, before the reset profile is saved; set by the menus.
    static inline void (*s_resetMenuCar)() = nullptr;

    PlayerProfile m_profiles[PROFILE_COUNT];
    std::uint8_t m_loaded[PROFILE_COUNT] = {};
    Profile m_current = static_cast<Profile>(-1);
    // Number of SaveCurrentProfile calls, and of those whose slot's file
    // could not be written.
    int m_saves = 0;
    int m_failedSaves = 0;
    std::string m_saveNotice;
    int m_saveNoticeLeft = 0;
    bool m_saveFailureNoticed = false; // the notice is of a failed save
    // While set, nothing is written or moved in the save folder: saves are
    // skipped (no failure, no notice) and an unreadable save stays as it is.
    bool m_savesHeld = false;

private:
    enum Notice
    {
        NOTICE_SAVE_FAILED_KEPT,
        NOTICE_SAVE_FAILED,
        NOTICE_UNREADABLE,
    };
    // The string manager's language whose notices the game gives in it.
    static constexpr int GERMAN = 3;
    // The notice's text in the current language; the unreadable save's
    // notice names the file it was kept as.
    static std::string noticeText(Notice notice, const std::string& file);
    // Renames the slot's file, which exists but is no profile, to its name
    // with ".old"; the name it is kept under, or "" when there was none.
    std::string keepUnreadableSave(Profile slot);
};
