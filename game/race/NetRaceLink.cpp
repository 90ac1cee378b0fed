/*
 * Lets the network code act on the running race, the menu movies and the car catalogue. Cars are
 * named by player index and looked up again on each call; when the game, race or car is missing,
 * the calls do nothing or return a neutral value. Car state and input travel through one structure
 * that the build methods fill and the apply method puts back on a car. Control settings and tuning
 * levels go out in a message of their own, with the settings in the same word order in which they
 * are applied to a car. Catalogue questions first turn a car id into a catalogue index.
 */
#include "game/race/NetRaceLink.h"

#include "game/base/Game.h"
#include "game/car/CarControl.h"
#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/career/PlayerProfile.h"
#include "game/career/XPManager.h"
#include "game/front/BaseState.h"
#include "game/front/T_SWFManager.h"
#include "game/net/GameMessages.h"
#include "game/net/NetworkManager.h"
#include "game/race/GS_Race.h"
#include "game/track/TrackScene.h"
#include "netlib/CMessaging.h"

#include "flash/script/flint_value.h"

#include <cstring>

namespace
{

// The kind check has to come before the cast, since static_cast verifies nothing itself. A null
// result is how the other methods learn that no race is running.
GS_Race* netRace()
{
    Game* game = Game::s_pInstance;
    BaseState* state = game != nullptr ? game->GetCurrentState() : nullptr;
    return state != nullptr && state->IsStateOfKind("GS_Race") ? static_cast<GS_Race*>(state) : nullptr;
}

// Valid indices run from 0 to the player count less one: with four players, 4 and -1 both give
// null. The methods below rely on this check and do not test the index again.
RaceCar* netCar(int car)
{
    Game* game = Game::s_pInstance;
    if (game == nullptr || car < 0 || car >= game->GetPlayerCount())
        return nullptr;
    return game->GetPlayer(car);
}

// Turns the arguments into script values and calls the method on the movie's root. A kind that is
// neither boolean nor number is sent as text. False also means that there was no movie manager to
// call.
bool netCallback(int file, const char* method, const std::vector<NetFlashValue>& args)
{
    Game* game = Game::s_pInstance;
    T_SWFManager* swf = game != nullptr ? game->GetSWFMgr() : nullptr;
    if (swf == nullptr)
        return false;
    std::vector<flint::as_value> values;
    values.reserve(args.size());
    for (const NetFlashValue& a : args)
    {
        if (a.kind == NetFlashValue::BOOL)
            values.emplace_back(a.boolean);
        else if (a.kind == NetFlashValue::NUMBER)
            values.emplace_back(a.number);
        else
            values.emplace_back(a.text.c_str());
    }
    return swf->SWFInvokeASCallback(file, "_root", method, values.data(), static_cast<int>(values.size()));
}

// A missing catalogue gives -1, and the callers treat any negative index as an unknown car.
int carIndexOf(int carId)
{
    const CarManager* cars = CarManager::Peek();
    return cars != nullptr ? cars->GetCarIdxFromId(carId) : -1;
}

} // namespace

void NetRaceLink::MenuCallback(const char* method, const std::vector<NetFlashValue>& args)
{
    // Goes to file 4, while the result callback goes to file 13; here the outcome is dropped
    // because the method returns nothing.
    netCallback(4, method, args);
}

bool NetRaceLink::ResultCallback(const char* method, const std::vector<NetFlashValue>& args)
{
    return netCallback(13, method, args);
}

bool NetRaceLink::InRace()
{
    return netRace() != nullptr;
}

bool NetRaceLink::RaceLoading()
{
    const GS_Race* race = netRace();
    return race != nullptr && race->IsLoading();
}

void NetRaceLink::PauseRace(int reason)
{
    if (GS_Race* race = netRace())
        race->PauseToIGM(reason);
}

void NetRaceLink::PlayerDisconnected(const std::string& name)
{
    if (GS_Race* race = netRace())
        race->MultiMsgPlayerDisconnected(name.c_str());
}

bool NetRaceLink::CarExists(int car)
{
    return netCar(car) != nullptr;
}

// Since later cars move up, removing several by index must start from the highest: after car 1
// goes, the old car 3 is found at index 2. A current scene that is not a track scene makes the
// cast null and nothing is removed.
void NetRaceLink::RemoveCar(int car)
{
    // Out of the race and deleted; the cars after it move up one index, as
    // the manager renumbers its records.
    Game* game = Game::s_pInstance;
    auto* scene = game != nullptr ? dynamic_cast<TrackScene*>(game->GetScene()) : nullptr;
    if (RaceCar* made = netCar(car); made != nullptr && scene != nullptr)
        scene->RemoveCar(made, true);
}

void NetRaceLink::SetCarControlType(int car, int type)
{
    if (RaceCar* made = netCar(car))
        made->SetCarControlType(static_cast<eControlType>(type));
}

// Without the car the structure stays as the caller passed it, so it should be initialised
// beforehand.
void NetRaceLink::BuildCarState(int car, NetCarStruct& to)
{
    if (const RaceCar* made = netCar(car))
        made->BuildCarState(to);
}

// Needs the car's control object as well as the car; without either, the input part is left as it
// was.
void NetRaceLink::BuildCarInput(int car, NetCarStruct& to)
{
    if (RaceCar* made = netCar(car); made != nullptr && made->m_control != nullptr)
        made->m_control->BuildCarInput(to);
}

// The state is applied first and does not depend on a control object; the input is applied only
// when the car has one.
void NetRaceLink::ApplyCarStruct(int car, NetCarStruct& from)
{
    RaceCar* made = netCar(car);
    if (made == nullptr)
        return;
    made->HandleCarState(from);
    if (made->m_control != nullptr)
        made->m_control->HandleCarInput(from);
}

void NetRaceLink::ApplyCarSetup(int car, const std::int32_t (&settings)[9], const std::int32_t (&tuning)[10])
{
    RaceCar* made = netCar(car);
    if (made == nullptr)
        return;
    if (made->m_control != nullptr)
    {
        CarControlSettings s;
        s.m_steeringControl = settings[0];
        s.m_throttleControl = settings[1];
        s.m_gearShift = settings[2];
        float floats[5];
        // Words 3 to 7 carry the bit patterns of floats, so they are copied as bytes and not
        // converted: the word 0x3F800000 becomes 1.0, where a cast would give 1065353216.
        std::memcpy(floats, settings + 3, sizeof floats);
        s.m_controlSensitivity = floats[0];
        s.m_steeringCalibration = floats[1];
        s.m_throttleSensitivity = floats[2];
        s.m_throttleCalibration = floats[3];
        s.m_stabilityControl = floats[4];
        s.m_tractionControl = static_cast<std::uint8_t>(settings[8]);
        made->m_control->SetCarControlSettings(s);
    }
    // Outside the control check, so a car without a control object still gets its tuning. The
    // received levels are const, so the call works on a copy.
    int levels[10];
    std::copy(std::begin(tuning), std::end(tuning), levels);
    made->ApplyUpgrades(levels, -1);
}

void NetRaceLink::SetNitroLevel(int car, int level)
{
    if (RaceCar* made = netCar(car))
        made->SetNitroLevel(static_cast<eNitroLevel>(level));
}

void NetRaceLink::SetCurrentLap(int car, int lap)
{
    if (RaceCar* made = netCar(car))
        made->TakeDriversLap(lap);
}

int NetRaceLink::RaceLapCount()
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->m_laps : 0;
}

// Index 0 is taken as the local player's car, here and when sending the car control.
int NetRaceLink::PlayerRaceTime()
{
    const RaceCar* player = netCar(0);
    return player != nullptr ? player->m_Chrono.GetElapsedRaceTime() : 0;
}

std::uint32_t NetRaceLink::GamePadActions()
{
    const Game* game = Game::s_pInstance;
    return game != nullptr ? game->GetGamePadAction(static_cast<eGamePadActions>(1), 0) : 0;
}

// Filled in stages: without a profile the defaults come back untouched, and with an unknown car
// only the name and car id are set.
NetGameLink::LocalPlayer NetRaceLink::GetLocalPlayer()
{
    LocalPlayer local;
    Game* game = Game::s_pInstance;
    PlayerProfile* profile = game != nullptr ? game->GetCurrentProfile() : nullptr;
    if (profile == nullptr)
        return local;
    local.name = profile->GetPlayerName();
    local.carId = profile->m_selectedCar;
    const CarManager* cars = CarManager::Peek();
    const int index = carIndexOf(local.carId);
    if (cars == nullptr || index < 0)
        return local;
    // The record holds colour triplets 0 to 10 only (words 59 to 91): a
    // chosen scheme outside them (a damaged record) names no colours, and
    // 3 x scheme never wraps onto other words.
    const int scheme = cars->GetCarInfo(index, 42);
    // Each scheme takes three consecutive words: scheme 2 reads 65 to 67, and scheme 10 reads 89
    // to 91, the last of them.
    if (scheme >= 0 && scheme <= 10)
        for (int i = 0; i < 3; ++i)
            local.colors[i] = static_cast<std::uint32_t>(cars->GetCarInfo(index, 59 + 3 * scheme + i));
    local.decal = cars->GetCarInfo(index, 43);
    return local;
}

int NetRaceLink::CarClass(int carId)
{
    const CarManager* cars = CarManager::Peek();
    const int index = carIndexOf(carId);
    return cars != nullptr && index >= 0 ? cars->GetCarInfo(index, 11) : -1;
}

// Both bounds are inclusive, and cars that are not present are skipped. The list holds the values
// of field 0, not catalogue indices, in catalogue order; it is empty when low exceeds high.
std::vector<int> NetRaceLink::CarsOfClasses(int low, int high)
{
    std::vector<int> out;
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr)
        return out;
    for (int i = 0; i < cars->GetCarCount(); ++i)
    {
        const int carClass = cars->GetCarInfo(i, 11);
        if (cars->IsCarPresent(i) && carClass >= low && carClass <= high)
            out.push_back(cars->GetCarInfo(i, 0));
    }
    return out;
}

std::string NetRaceLink::CarName(int carId)
{
    const CarManager* cars = CarManager::Peek();
    const int index = carIndexOf(carId);
    const char* name = cars != nullptr && index >= 0 ? cars->GetCarString(index, 1, 0) : nullptr;
    // A std::string must not be built from a null pointer, so a missing name becomes empty text.
    return name != nullptr ? name : "";
}

int NetRaceLink::RankForXP(int xp)
{
    // Zero or negative experience is rank 0 without asking the rank table.
    return xp > 0 ? XPManager::GetRankForXP(xp) : 0;
}

void NetRaceLink::SendCarControl()
{
    NetworkManager* network = NetworkManager::GetInstance();
    const int local = NetworkManager::LocalMemberId();
    PlayerInfo* record = network->FindPlayer(local);
    RaceCar* car = netCar(0);
    auto* message = CreateGameMessage<MsgCarControl>("MsgCarControl");
    netlib::CMessaging* messaging = netlib::CMessaging::GetExisting();
    // Until it is handed to the messaging layer, the message belongs to this function, so it is
    // deleted here; deleting null does nothing when it was the message that failed.
    if (message == nullptr || messaging == nullptr)
    {
        delete message;
        return;
    }
    message->SetI32(game_messages::CAR_CONTROL_MEMBER, local);
    CarControlSettings settings;
    CarControl::InitCarControlSettings(settings);
    const std::int32_t words[3] = {settings.m_steeringControl, settings.m_throttleControl, settings.m_gearShift};
    // The settings fill nine words of four bytes: integers at offsets 0, 4 and 8, floats at 12 to
    // 28, and traction control at 32. Changing this order means changing how the settings are
    // unpacked when applied to a car.
    for (int i = 0; i < 3; ++i)
        message->SetI32(game_messages::CAR_CONTROL_SETTINGS + 4 * i, words[i]);
    const float floats[5] = {settings.m_controlSensitivity, settings.m_steeringCalibration,
                             settings.m_throttleSensitivity, settings.m_throttleCalibration,
                             settings.m_stabilityControl};
    for (int i = 0; i < 5; ++i)
        message->SetF32(game_messages::CAR_CONTROL_SETTINGS + 12 + 4 * i, floats[i]);
    message->SetI32(game_messages::CAR_CONTROL_SETTINGS + 32, settings.m_tractionControl);
    const CarManager* cars = CarManager::Peek();
    for (int i = 0; i < PlayerInfo::TUNING_LEVELS; ++i)
    {
        // Levels sit in consecutive catalogue fields from 47, so level 3 comes from field 50 and
        // is written 12 bytes into the tuning block. Without a catalogue or a local car, each
        // level is sent as -1.
        const int level = cars != nullptr && car != nullptr ? cars->GetCarInfo(car->m_catalogueIndex, 47 + i) : -1;
        message->SetI32(game_messages::CAR_CONTROL_TUNING + 4 * i, level);
        // The local member's own record gets the same levels as the message, so both agree.
        if (record != nullptr)
            record->m_tuning[i] = level;
    }
    messaging->SendMsg(message);
}
