// The vehicle catalogue: one record per vehicle of a fixed list, read from
// the vehicle's pack (info words, texts, ownership state). The player-car
// catalogue (CarManager, ".car" packs) and the traffic catalogue
// (TrafficManager, ".traffic" packs) differ only in their file lists and in
// the entry ids of their packs, which they give through the virtual
// operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace travik::io
{
class IReadFile;
}

struct CarDesc
{
    static constexpr int INFO_COUNT = 92;
    static constexpr int TEXT_COUNT = 10;

    std::string m_fileName;
    std::int32_t m_info[INFO_COUNT] = {};
    // Owned zero-terminated parts, null when absent.
    std::unique_ptr<char[]> m_texts[TEXT_COUNT][2];
    std::int32_t m_state = 0; // 0 locked, 1 unlocked, 2 unlocked by the career, 3 owned
    // False for a player car whose pack the data does not bring: its record
    // keeps the car's place, zeroed and locked for good.
    bool m_present = true;
};

class BaseCarManager
{
public:
    enum
    {
        STATE_LOCKED = 0,
        STATE_UNLOCKED = 1,
        STATE_CAREER_UNLOCKED = 2,
        STATE_OWNED = 3,
    };
    // Info words read by name.
    enum
    {
        INFO_ID = 0,
        INFO_PRICE = 5,
        INFO_SOUND_TYPE = 8,
        INFO_CLASS = 11,
        INFO_DEFAULT_STATE = 14,
        INFO_DECAL = 43,
        INFO_TUNING = 47,
    };
    static constexpr int CAR_COUNT = 42;
    static constexpr int TRAFFIC_COUNT = 9;
    static const char* const CarFileNames[CAR_COUNT];
    static const char* const TrafficCarFileNames[TRAFFIC_COUNT];

    virtual ~BaseCarManager() = default;

    // Builds the records: ".car" selects the player cars of the 42 names up
    // to the last one whose pack the data holds, any other extension the 9
    // traffic vehicles. A player car whose pack is missing keeps its place
    // (the cars after it keep their indices), its record zeroed: locked for
    // good, no id, no pack, in no list. The folder is not used: packs are
    // found from the data folder.
    virtual void InitCarMng(const char* folder, const char* extension);
    // Entry ids of the catalogue's packs; -1 where the pack has none.
    virtual int GetMaxFileIds() const = 0;
    virtual int GetInfoId() const = 0;
    virtual int GetObjectId() const = 0;
    virtual int GetTorqueId() const = 0;
    virtual int GetAttributeId() const = 0;
    virtual int GetDecalId() const = 0;
    virtual int GetStringId() const = 0;

    int GetCarCount() const { return static_cast<int>(m_cars.size()); }
    // Whether the index is a car of the game: within the records and not
    // the place of a missing pack.
    bool IsCarPresent(int car) const
    {
        const CarDesc* d = desc(car);
        return d != nullptr && d->m_present;
    }
    // The number of cars of the game (the records less the missing cars'
    // places).
    int GetPresentCarCount() const
    {
        int n = 0;
        for (const CarDesc& car : m_cars)
            n += car.m_present ? 1 : 0;
        return n;
    }
    std::string GetPackFilename(int car) const;
    // The car's pack open at the entry, owned by the caller; null for an
    // entry outside the catalogue's range, a missing pack or an entry the
    // pack does not hold.
    travik::io::IReadFile* GetPackFile(int car, int entry) const;

    // Lookups outside the records answer 0 (or "") and writes there are
    // ignored: indices may come from saved or received data. A missing
    // car's record reads 0 and takes no write.
    int GetCarInfo(int car, int word) const;
    void SetCarInfo(int car, int word, int value);
    int GetCarState(int car) const;
    void SetCarState(int car, int state);
    bool TestCarState(int car, int state) const { return GetCarState(car) == state; }
    // Buys the car when it is neither locked nor owned and money (the
    // current profile's) exceeds its price, which is taken off money.
    void BuyCar(int car, std::int32_t& money);
    // Indices of the owned cars, in index order.
    void GetListOfOwnedCars(std::vector<int>& cars) const;
    // Ids of the cars whose class lies within the bounds (-1: open side);
    // missing cars are in no list.
    void GetCarList(int lowestClass, int highestClass, std::vector<int>& ids) const;
    // The text part, or "" when absent.
    const char* GetCarString(int car, int text, int part) const;
    // Reads a string entry at the file's position into the car's texts.
    static void ReadCarStrings(travik::io::IReadFile* file, CarDesc& car);
    // Reads an info entry at the file's position into the car's info words:
    // one skipped byte, then the 92 words; a cut entry leaves them all 0.
    static void ReadCarInfo(travik::io::IReadFile* file, CarDesc& car);
    // Text 1's two parts joined by a blank.
    std::string GetCarName(int car) const;

protected:
    const CarDesc* desc(int car) const
    {
        return car >= 0 && car < GetCarCount() ? &m_cars[static_cast<std::size_t>(car)] : nullptr;
    }
    CarDesc* desc(int car)
    {
        return car >= 0 && car < GetCarCount() ? &m_cars[static_cast<std::size_t>(car)] : nullptr;
    }

    std::vector<CarDesc> m_cars;

private:
    bool readInfo(CarDesc& car, int index);
    void readStrings(CarDesc& car, int index);
};
