#include "game/catalog/BaseCarManager.h"

#include "engine/io/IReadFile.h"
#include "game/base/Game.h"
#include "game/base/PackFile.h"

#include <cstring>
#include <mutex>
#include <new>

const char* const BaseCarManager::CarFileNames[CAR_COUNT] = {
    "Car00.car", "Car01.car", "Car02.car", "Car03.car", "Car04.car", "Car05.car", "Car06.car",
    "Car07.car", "Car08.car", "Car09.car", "Car10.car", "Car11.car", "Car12.car", "Car13.car",
    "Car14.car", "Car15.car", "Car16.car", "Car17.car", "Car18.car", "Car19.car", "Car20.car",
    "Car21.car", "Car22.car", "Car23.car", "Car24.car", "Car25.car", "Car26.car", "Car27.car",
    "Car28.car", "Car29.car", "Car30.car", "Car31.car", "Car32.car", "Car33.car", "Car34.car",
    "Car35.car", "Car36.car", "Car37.car", "Car38.car", "Car39.car", "Car40.car", "Car41.car",
};

const char* const BaseCarManager::TrafficCarFileNames[TRAFFIC_COUNT] = {
    "Forklift.traffic",       "hatch.traffic",         "suv.traffic",
    "taxi.traffic",           "TrafficMuscle.traffic", "TrafficSedan.traffic",
    "TrafficClassic.traffic", "TrafficTruck.traffic",  "van.traffic",
};

namespace
{

// The menus' preview-car loader opens packs from the engine's worker thread
// while the main thread may open others: opening (which resets the file
// system's working directory) is done by one thread at a time.
std::mutex g_packOpenLock;

bool readCarWord(travik::io::IReadFile* file, std::uint32_t& value)
{
    std::uint8_t b[4];
    if (file->read(b, 4) != 4)
        return false;
    value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
            std::uint32_t(b[3]) << 24;
    return true;
}

} // namespace

void BaseCarManager::InitCarMng(const char* /*folder*/, const char* extension)
{
    const bool cars = extension && std::strcmp(extension, ".car") == 0;
    const int count = cars ? CAR_COUNT : TRAFFIC_COUNT;
    const char* const* names = cars ? CarFileNames : TrafficCarFileNames;
    m_cars.clear();
    m_cars.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        m_cars.emplace_back();
        const int index = GetCarCount() - 1;
        CarDesc& car = m_cars.back();
        car.m_fileName = names[i];
        // The list's names are places: a player car whose pack the data
        // does not bring keeps its place, zeroed, so that the cars after it
        // keep their indices. (Traffic packs carry no info entry; their
        // places are the traffic models' numbers.)
        if (!readInfo(car, index) && cars)
        {
            car.m_present = false;
            continue;
        }
        car.m_state = car.m_info[INFO_DEFAULT_STATE];
        readStrings(car, index);
    }
    // No place is kept after the last car the data brings.
    while (!m_cars.empty() && !m_cars.back().m_present)
        m_cars.pop_back();
}

// One skipped byte, then the 92 words; a cut entry leaves them all 0.
// False when the pack has no info entry to open.
bool BaseCarManager::readInfo(CarDesc& car, int index)
{
    travik::io::IReadFile* file = GetPackFile(index, GetInfoId());
    if (!file)
        return false;
    ReadCarInfo(file, car);
    file->drop();
    return true;
}

void BaseCarManager::ReadCarInfo(travik::io::IReadFile* file, CarDesc& car)
{
    std::uint8_t bytes[1 + 4 * CarDesc::INFO_COUNT];
    if (!file || file->read(bytes, sizeof bytes) != static_cast<std::int32_t>(sizeof bytes))
        return;
    for (int w = 0; w < CarDesc::INFO_COUNT; ++w)
    {
        const std::uint8_t* b = bytes + 1 + 4 * w;
        car.m_info[w] = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                                  std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
    }
}

// An ignored word, then for each text its two parts: a length L and, when L
// is not 0, L characters and a zero. A part whose length runs past the end
// of the file ends the reading: it and the parts after it stay absent.
void BaseCarManager::readStrings(CarDesc& car, int index)
{
    if (travik::io::IReadFile* file = GetPackFile(index, GetStringId()))
    {
        ReadCarStrings(file, car);
        file->drop();
    }
}

void BaseCarManager::ReadCarStrings(travik::io::IReadFile* file, CarDesc& car)
{
    std::uint32_t ignored = 0;
    bool ok = readCarWord(file, ignored);
    for (int t = 0; ok && t < CarDesc::TEXT_COUNT; ++t)
    {
        for (int p = 0; ok && p < 2; ++p)
        {
            std::uint32_t length = 0;
            ok = readCarWord(file, length);
            if (!ok || length == 0)
                continue;
            const std::int64_t left = std::int64_t(file->getSize()) - file->getPos();
            if (std::int64_t(length) + 1 > left)
            {
                ok = false;
                break;
            }
            std::unique_ptr<char[]> part(new (std::nothrow) char[std::size_t(length) + 1]);
            if (!part || file->read(part.get(), length + 1) != static_cast<std::int32_t>(length + 1))
            {
                ok = false;
                break;
            }
            // The stored terminator is not trusted.
            part[length] = '\0';
            car.m_texts[t][p] = std::move(part);
        }
    }
}

std::string BaseCarManager::GetPackFilename(int car) const
{
    const CarDesc* d = desc(car);
    return d ? d->m_fileName : std::string();
}

travik::io::IReadFile* BaseCarManager::GetPackFile(int car, int entry) const
{
    const CarDesc* d = desc(car);
    if (!d || !d->m_present || entry < 0 || entry >= GetMaxFileIds())
        return nullptr;
    std::lock_guard<std::mutex> lock(g_packOpenLock);
    return OpenGamePackEntry(d->m_fileName.c_str(), entry);
}

int BaseCarManager::GetCarInfo(int car, int word) const
{
    const CarDesc* d = desc(car);
    return d && word >= 0 && word < CarDesc::INFO_COUNT ? d->m_info[word] : 0;
}

void BaseCarManager::SetCarInfo(int car, int word, int value)
{
    if (CarDesc* d = desc(car); d && d->m_present && word >= 0 && word < CarDesc::INFO_COUNT)
        d->m_info[word] = value;
}

int BaseCarManager::GetCarState(int car) const
{
    const CarDesc* d = desc(car);
    return d ? d->m_state : STATE_LOCKED;
}

void BaseCarManager::SetCarState(int car, int state)
{
    if (CarDesc* d = desc(car); d && d->m_present)
        d->m_state = state;
}

void BaseCarManager::BuyCar(int car, std::int32_t& money)
{
    CarDesc* d = desc(car);
    if (!d || d->m_state == STATE_LOCKED || d->m_state == STATE_OWNED)
        return;
    // Money is signed (a wreck can take it below 0); a negative price buys
    // nothing either.
    const std::int64_t price = d->m_info[INFO_PRICE];
    if (price < 0 || price >= money)
        return;
    money -= static_cast<std::int32_t>(price);
    d->m_state = STATE_OWNED;
}

void BaseCarManager::GetListOfOwnedCars(std::vector<int>& cars) const
{
    std::vector<int>().swap(cars);
    for (int i = 0; i < GetCarCount(); ++i)
        if (m_cars[static_cast<std::size_t>(i)].m_present && m_cars[static_cast<std::size_t>(i)].m_state == STATE_OWNED)
            cars.push_back(i);
}

void BaseCarManager::GetCarList(int lowestClass, int highestClass, std::vector<int>& ids) const
{
    std::vector<int>().swap(ids);
    for (const CarDesc& car : m_cars)
    {
        const int carClass = car.m_info[INFO_CLASS];
        if (car.m_present && (lowestClass == -1 || carClass >= lowestClass) &&
            (highestClass == -1 || carClass <= highestClass))
            ids.push_back(car.m_info[INFO_ID]);
    }
}

const char* BaseCarManager::GetCarString(int car, int text, int part) const
{
    const CarDesc* d = desc(car);
    if (!d || text < 0 || text >= CarDesc::TEXT_COUNT || part < 0 || part > 1 || !d->m_texts[text][part])
        return "";
    return d->m_texts[text][part].get();
}

std::string BaseCarManager::GetCarName(int car) const
{
    return std::string(GetCarString(car, 1, 0)) + " " + GetCarString(car, 1, 1);
}
