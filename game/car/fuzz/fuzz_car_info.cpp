// Feeds a car pack to the car catalogue's readers: its info entry (0) and
// string entry (4) become a catalogue record, which then answers what the
// game asks of a car's info words: its name and texts, its place in the
// class lists and the owned list, its id, buying it, its engine-sound sets,
// its turbo default, and the colours a race paints it in (the chosen colour
// index and the colour count come from the record).
#include "engine/io/CMemoryReadFile.h"
#include "game/base/PackFile.h"
#include "game/car/RaceCar.h"
#include "game/catalog/CarManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace
{

// A catalogue whose records come from the input rather than the data folder.
class FuzzCatalogue : public CarManager
{
public:
    void Add(CarDesc&& car) { m_cars.push_back(std::move(car)); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    travik::io::CMemoryReadFile file(data, static_cast<std::int32_t>(size), "fuzz.car", false);
    FuzzCatalogue cars;
    CarDesc car;
    car.m_fileName = "Car00.car";
    if (SeekPackEntry(&file, cars.GetInfoId()))
        BaseCarManager::ReadCarInfo(&file, car);
    if (SeekPackEntry(&file, cars.GetStringId()))
        BaseCarManager::ReadCarStrings(&file, car);
    car.m_state = car.m_info[CarManager::INFO_DEFAULT_STATE];
    const std::int32_t* info = car.m_info;
    const int id = info[CarManager::INFO_ID];
    const int carClass = info[CarManager::INFO_CLASS];
    const int soundSet = info[CarManager::INFO_SOUND_TYPE];
    cars.Add(std::move(car));
    CarManager* const before = CarManager::m_sInstance;
    CarManager::m_sInstance = &cars;

    std::size_t sum = cars.GetCarName(0).size();
    for (int t = -1; t <= CarDesc::TEXT_COUNT; ++t)
        for (int p = -1; p <= 2; ++p)
            sum += std::strlen(cars.GetCarString(0, t, p));
    std::vector<int> list;
    cars.GetCarList(carClass, carClass, list);
    if (list.size() != 1 || list[0] != id)
        std::abort();
    cars.GetCarList(-1, -1, list);
    cars.GetListOfOwnedCars(list);
    if (cars.GetCarIdxFromId(id) != 0)
        std::abort();
    std::int32_t money = 0x7FFFFFFF;
    cars.BuyCar(0, money);
    sum += static_cast<std::size_t>(cars.HasTurboByDefault(0)) + static_cast<std::size_t>(cars.GetCrashCamSFX(0));
    int soundId = 0, fullRpm = 0, startRpm = 0, stopRpm = 0;
    float fadeStart = 0.0f, fadeEnd = 0.0f;
    CarManager::GetRumbleInitParams(soundSet, soundId, fullRpm, startRpm, stopRpm, fadeStart, fadeEnd);
    sum += static_cast<std::size_t>(CarManager::HasRumble(soundSet) + CarManager::HasLimiterSFX(soundSet) +
                                    CarManager::GetClutchSFX(soundSet) + soundId);
    // The race's colours: the player's chosen index, an opponent's drawn
    // one, and every slot of a one-model race.
    for (int slot = 0; slot < 6; ++slot)
    {
        std::int32_t colours[3] = {};
        const int index = RaceCar::ChooseColorIndex(0, slot, slot == 0, true, slot == 5);
        RaceCar::GetCatalogueColors(0, index, colours);
        for (const std::int32_t c : colours)
            if (c < 0 || c > 0xFFFFFF)
                std::abort();
    }
    cars.ResetAllCarsToDefaultState();
    cars.UnlockAllCars();
    CarManager::m_sInstance = before;
    static volatile std::size_t sink;
    sink = sum;
    return 0;
}
