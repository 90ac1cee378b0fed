// The catalogue of the player cars (of the 42 names, those whose packs the
// data holds), one for the whole game: the ".car" pack entry ids, the
// engine-sound tables by sound set, the turbo default by car id, id
// look-ups, and the setters the menus and the profile use.
#pragma once

#include "game/catalog/BaseCarManager.h"
#include "game/base/Singleton.h"

class CarManager : public BaseCarManager, public Singleton<CarManager>
{
public:
    // Loads the records from the ".car" packs there are.
    void InitCarMng();
    void InitCarMng(const char* folder, const char* extension) override;

    int GetMaxFileIds() const override { return 5; }
    int GetInfoId() const override { return 0; }
    int GetObjectId() const override { return 0; }
    int GetTorqueId() const override { return 2; }
    int GetAttributeId() const override { return 1; }
    int GetDecalId() const override { return 3; }
    int GetStringId() const override { return 4; }

    // Engine sound sets 0 to 20; every other set has no rumble.
    static bool HasRumble(int set);
    // Writes the set's rumble loop parameters; writes nothing for a set
    // without rumble.
    static void GetRumbleInitParams(int set, int& soundId, int& fullRpm, int& startRpm, int& stopRpm,
                                    float& fadeStart, float& fadeEnd);
    static bool HasLimiterSFX(int set);
    // The clutch sound id, or -1.
    static int GetClutchSFX(int set);
    // The crash-camera sound of the car's set plus 0, 1 or 2 at random.
    int GetCrashCamSFX(int car) const;
    bool HasTurboByDefault(int car) const;
    // The index of the first car with that id, or -1.
    int GetCarIdxFromId(int id) const;
    void ResetCarToDefaultState(int car);
    void ResetAllCarsToDefaultState();
    void SetTuningLevel(int car, int kind, int level);
    void SetCarDecal(int car, int decal);
    // The decal as the menus name it: set × 6 + position - 1, -1 for none.
    void SetCarDecal(int car, int decalSet, int position);
    // Every locked car becomes unlocked; other states stay.
    void UnlockAllCars();
};
