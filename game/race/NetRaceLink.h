// The game as the multiplayer manager sees it: the menus' and the result
// screen's movies, the race state, the race's cars and the local player's
// profile. The composition root installs one for the game's lifetime.
#pragma once

#include "game/net/NetGameLink.h"

class NetRaceLink : public NetGameLink
{
public:
    void MenuCallback(const char* method, const std::vector<NetFlashValue>& args) override;
    bool ResultCallback(const char* method, const std::vector<NetFlashValue>& args) override;
    bool InRace() override;
    bool RaceLoading() override;
    void PauseRace(int reason) override;
    void PlayerDisconnected(const std::string& name) override;
    bool CarExists(int car) override;
    void RemoveCar(int car) override;
    void SetCarControlType(int car, int type) override;
    void BuildCarState(int car, NetCarStruct& to) override;
    void BuildCarInput(int car, NetCarStruct& to) override;
    void ApplyCarStruct(int car, NetCarStruct& from) override;
    void ApplyCarSetup(int car, const std::int32_t (&settings)[9], const std::int32_t (&tuning)[10]) override;
    void SetNitroLevel(int car, int level) override;
    void SetCurrentLap(int car, int lap) override;
    int RaceLapCount() override;
    int PlayerRaceTime() override;
    std::uint32_t GamePadActions() override;
    LocalPlayer GetLocalPlayer() override;
    int CarClass(int carId) override;
    std::vector<int> CarsOfClasses(int low, int high) override;
    std::string CarName(int carId) override;
    int RankForXP(int xp) override;

    // The MsgCarControl payload of the local player's car: its control
    // settings and tuning levels.
    static void SendCarControl();
};
