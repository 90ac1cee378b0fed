// What the multiplayer manager needs of the game above it: the menus' movie
// (its callbacks), the race state (pause, loading), the race's cars by their
// index, the local player's profile and the car catalogue. The race installs
// the real link; without one the manager works against the defaults below
// (no movie, no race, no cars), which is what the manager's tests replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NetCarStruct;

// One argument of a movie callback.
struct NetFlashValue
{
    enum Kind
    {
        BOOL,
        NUMBER,
        TEXT
    };
    Kind kind = NUMBER;
    bool boolean = false;
    double number = 0;
    std::string text;

    static NetFlashValue Bool(bool b)
    {
        NetFlashValue v;
        v.kind = BOOL;
        v.boolean = b;
        return v;
    }
    static NetFlashValue Number(double n)
    {
        NetFlashValue v;
        v.kind = NUMBER;
        v.number = n;
        return v;
    }
    static NetFlashValue Text(std::string t)
    {
        NetFlashValue v;
        v.kind = TEXT;
        v.text = std::move(t);
        return v;
    }
    bool operator==(const NetFlashValue&) const = default;
};

class NetGameLink
{
public:
    virtual ~NetGameLink() = default;

    // A callback on the menus' movie ("_root" of Flash file 4).
    virtual void MenuCallback(const char* method, const std::vector<NetFlashValue>& args);
    // A callback on the result screen's movie (Flash file 13); false when
    // that movie does not exist.
    virtual bool ResultCallback(const char* method, const std::vector<NetFlashValue>& args);
    // A text of the string packs by its id; empty when there is none.
    virtual std::string Text(int id);

    // The game's current menu, and loading the race (menu 24).
    virtual int CurrentMenu();
    virtual void LoadRaceMenu();
    // Ends the track preview without telling the room.
    virtual void EndTrackPreview();
    // The current state is the race, and it is still loading.
    virtual bool InRace() { return false; }
    virtual bool RaceLoading() { return false; }
    virtual void PauseRace(int /*reason*/) {}
    virtual void PlayerDisconnected(const std::string& /*name*/) {}

    // The race's cars, by their index in the race.
    virtual bool CarExists(int /*car*/) { return false; }
    virtual void RemoveCar(int /*car*/) {}
    // 1 AI, 2 a remote player, 3 an AI car mirrored from the host.
    virtual void SetCarControlType(int /*car*/, int /*type*/) {}
    virtual void BuildCarState(int /*car*/, NetCarStruct& /*to*/) {}
    virtual void BuildCarInput(int /*car*/, NetCarStruct& /*to*/) {}
    virtual void ApplyCarStruct(int /*car*/, NetCarStruct& /*from*/) {}
    virtual void ApplyCarSetup(int /*car*/, const std::int32_t (& /*settings*/)[9], const std::int32_t (& /*tuning*/)[10])
    {
    }
    virtual void SetNitroLevel(int /*car*/, int /*level*/) {}
    virtual void SetCurrentLap(int /*car*/, int /*lap*/) {}
    virtual int RaceLapCount() { return 0; }
    // This game's race clock: its player's elapsed race time (ms).
    virtual int PlayerRaceTime() { return 0; }
    // The game pad's action bits of the local player.
    virtual std::uint32_t GamePadActions() { return 0; }

    // The local player as the profile describes them.
    struct LocalPlayer
    {
        std::string name;
        int carId = -1;
        std::uint32_t colors[3] = {};
        int decal = -1;
    };
    virtual LocalPlayer GetLocalPlayer() { return {}; }
    // A car's class (car info field 11), -1 for an unknown car.
    virtual int CarClass(int /*carId*/) { return -1; }
    // The catalogue's car ids whose class lies in [low, high].
    virtual std::vector<int> CarsOfClasses(int /*low*/, int /*high*/) { return {}; }
    virtual std::string CarName(int /*carId*/) { return {}; }
    virtual int RankForXP(int /*xp*/) { return 0; }
    // The game's version text (the online service's configuration is asked
    // for with it).
    virtual std::string GameVersion();
    // A won online race's time (ms) to the track's board of the online
    // service, while the player is signed in.
    virtual void PostRaceTime(int trackIndex, int ms);
};
