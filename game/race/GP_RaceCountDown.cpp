#include "game/race/GP_RaceCountDown.h"

#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/ProfileManager.h"
#include "game/race/RacePageHost.h"

#include <cmath>

using travik::core::vector3df;

namespace
{
// The race camera modes, read with index mode x 3 + car kind: the presets
// for car kinds 0 and 1, then the mode name's string id (the driving page's
// table of camera modes).
constexpr int kCountdownCamModes[9] = {6, 6, 0x60012, 3, 32, 0x60014, 4, 3, 0x60016};
constexpr int kGameplayCamModes = 3;

int carInfoOfPlayer(int field)
{
    const RaceCar* player = RacePageHost::Get().GetCar(0);
    const CarManager* cars = CarManager::Peek();
    return player != nullptr && cars != nullptr ? cars->GetCarInfo(player->m_catalogueIndex, field) : 0;
}

// The heading of the last segment of a start line as a rotation about y.
travik::core::quaternion headingRotation(const vector3df& from, const vector3df& to)
{
    const vector3df d = to - from;
    const float h = std::atan2(d.x, d.z);
    return travik::core::quaternion(0.0f, std::sin(h / 2.0f), 0.0f, std::cos(h / 2.0f));
}
} // namespace

int GP_RaceCountDown::RevSound(int opponents, int soundType)
{
    const int row = opponents <= 0 ? 0 : (opponents == 1 ? 1 : 2);
    const int column = soundType == 6 ? 1 : (soundType == 4 ? 2 : 0);
    return 17 + column * 3 + row;
}

void GP_RaceCountDown::ExecuteGPOn3DLoad()
{
    RacePageHost& host = RacePageHost::Get();
    vector3df before;
    vector3df last;
    const RaceCar* player = host.GetCar(0);
    if (player == nullptr || !host.GetStartLineEnd(before, last))
        return;
    host.ExtraSceneActivate(RacePageHost::EXTRA_COUNTDOWN_INTRO, host.PutOnFloor(player->m_position),
                            headingRotation(before, last));
    host.ExtraSceneLaunchCutSceneCam(RacePageHost::EXTRA_COUNTDOWN_INTRO);
}

void GP_RaceCountDown::ExecuteGPInit()
{
    RacePageHost& host = RacePageHost::Get();
    m_waitTime = 0;
    host.ClearTraffic();
    for (int i = 0; i < host.GetCarCount(); ++i)
        if (RaceCar* car = host.GetCar(i))
        {
            car->InputBlock();
            car->SetActive(true);
        }
    host.ResetCamera();
    m_revSound = RevSound(host.GetNumberOfOpponents(), carInfoOfPlayer(8));
    if (const RaceCar* player = host.GetCar(0))
        host.Play3D(m_revSound, player->m_position);
    host.OnRaceStart();
    host.ClearTrophies();
    if (host.IsRaceState())
    {
        host.m_countdownStep = COUNTDOWN_STEPS;
        host.m_countdownTimer = 1000;
    }
}

void GP_RaceCountDown::ExecuteOnCamAnimEnd()
{
    const ProfileManager* profiles = ProfileManager::Peek();
    const PlayerProfile* profile =
        profiles != nullptr ? const_cast<ProfileManager*>(profiles)->GetPlayerProfile(profiles->GetCurrentProfile())
                            : nullptr;
    int mode = profile != nullptr ? profile->GetCameraUsed() : 0;
    if (mode < 0 || mode >= kGameplayCamModes)
        mode = 0;
    // Only kinds 0 and 1 name a preset; the third word is a string id.
    int kind = carInfoOfPlayer(13);
    if (kind < 0 || kind > 1)
        kind = 0;
    RacePageHost::Get().BlendIntoRaceCamera(kCountdownCamModes[mode * 3 + kind]);
}

void GP_RaceCountDown::ExecuteGPUpdate(int dt)
{
    RacePageHost& host = RacePageHost::Get();
    if (host.IsNetworkGame())
    {
        m_waitTime += dt;
        if (m_waitTime > NETWORK_WAIT_LIMIT)
        {
            m_waitTime = 0;
            host.RaiseConnectionLost();
        }
    }
    if (const RaceCar* player = host.GetCar(0))
        host.Update3DPos(m_revSound, player->m_position);
    if (!host.IsRaceState() || !host.m_countdownGo)
        return;
    host.m_countdownGo = false;
    // One clock value for every car.
    const int now = host.GetGameTime();
    for (int i = 0; i < host.GetCarCount(); ++i)
        if (RaceCar* car = host.GetCar(i))
            host.StartChronometer(car, now);
    // The scene's chronometer is the race's clock in every race type: the
    // eliminations of a last-man-standing race and the time limits of the
    // takedown, collector and drift races run on it.
    host.StartSceneChronometer(now);
    if (host.IsNetworkGame())
        host.InitRaceResult();
    host.SetCurrentMenu(MENU_RACE_NORMAL, false);
    host.SetStartObjectBehaviour(2);
}

void GP_RaceCountDown::ExecuteGamePad(eGamePadActions action, int pad)
{
    RacePageHost::Get().PausePadNavigation(action, pad);
}

void GP_RaceCountDown::ExecuteGPClose()
{
    RacePageHost& host = RacePageHost::Get();
    host.ResetCamera();
    host.ClearTouch();
    for (int i = 0; i < host.GetCarCount(); ++i)
        if (RaceCar* car = host.GetCar(i))
        {
            car->InputAllow();
            car->SetNavLineIndex(0, true);
        }
    host.ClearTrophies();
    host.ExtraSceneDeactivate(RacePageHost::EXTRA_COUNTDOWN_INTRO);
}
