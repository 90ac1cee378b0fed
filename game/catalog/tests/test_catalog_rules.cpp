// The car catalogue against packs written by tools/packs/packwriter.py:
// numbering around a missing pack, info words, texts (absent, empty, cut),
// pack entries, states and locks, buying, lists, and the player-car tables.
#include "engine/io/IReadFile.h"
#include "game/catalog/CarManager.h"
#include "game/testing/GameOnPacks.h"

#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;

// Car i: id 100 + i, price 1000 + i, class 1 + i % 4, sound set i % 22 - 1,
// default state i % 4, name "Model i" (text 1). Car 20's pack is missing:
// its place is kept, zeroed, and record i is car i. Car 41's string entry
// is cut inside text 1's second part; car 39 has all
// its texts absent; car 38's texts 0 to 9 all have both parts; car 37's
// first length is 2^32 - 1; car 36's name parts lack their final zero.
const char* const kCars = R"(
for i, name in enumerate(p.CAR_FILES):
    info = p.car_info({0: 100 + i, 5: 1000 + i, 8: i % 22 - 1, 11: 1 + i % 4,
                       14: i % 4, 91: 7})
    texts = {(1, 0): 'Model', (1, 1): str(i)}
    if i == 38:
        texts = {(t, q): 'T%d.%d' % (t, q) for t in range(10) for q in range(2)}
    strings = p.car_strings({} if i == 39 else texts)
    if i == 41:
        strings = strings[:4 + 4 + 4 + 4 + 6 + 4 + 1]
    if i == 37:
        strings = struct.pack('<II', 0, 0xFFFFFFFF) + b'abc'
    if i == 36:
        strings = struct.pack('<III', 0, 0, 0) + struct.pack('<I', 3) + b'abcd' + struct.pack('<I', 2) + b'xyz'
    put(name, p.car_pack(info, attributes=[1, 2], torque=[300], decal=b'DECAL',
                         strings=strings))
os.remove('Car20.car')
)";

class CarCatalogue : public game_test::GameOnPacks
{
protected:
    void SetUp() override
    {
        start(kCars);
        cars = CarManager::GetInstance();
    }
    CarManager* cars = nullptr;
};

TEST_F(CarCatalogue, RecordsComeFromTheInfoAndStringEntries)
{
    // The missing pack keeps its place: 42 records, the later cars where
    // their packs' names put them.
    ASSERT_EQ(cars->GetCarCount(), 42);
    EXPECT_EQ(cars->GetPackFilename(7), "Car07.car");
    EXPECT_EQ(cars->GetPackFilename(21), "Car21.car");
    EXPECT_EQ(cars->GetCarInfo(21, 0), 121);
    EXPECT_EQ(cars->GetPackFilename(41), "Car41.car");
    EXPECT_EQ(cars->GetCarInfo(41, 0), 141);
    // Its place is zeroed: no id, price or class, locked, no name, no car
    // of the game; writes to it are ignored.
    EXPECT_FALSE(cars->IsCarPresent(20));
    EXPECT_TRUE(cars->IsCarPresent(21));
    for (const int word : {0, 5, 11, 14, 91})
        EXPECT_EQ(cars->GetCarInfo(20, word), 0) << word;
    EXPECT_EQ(cars->GetCarState(20), 0);
    EXPECT_EQ(cars->GetCarName(20), " ");
    cars->SetCarInfo(20, 0, 120);
    EXPECT_EQ(cars->GetCarInfo(20, 0), 0);
    EXPECT_EQ(cars->GetCarInfo(7, 0), 107);
    EXPECT_EQ(cars->GetCarInfo(7, 5), 1007);
    EXPECT_EQ(cars->GetCarInfo(7, 91), 7);
    EXPECT_EQ(cars->GetCarState(7), 3);
    EXPECT_EQ(cars->GetCarName(7), "Model 7");
    EXPECT_EQ(cars->GetCarName(38), "T1.0 T1.1");
    EXPECT_STREQ(cars->GetCarString(38, 9, 1), "T9.1");
    // Absent parts read "" and the name is a single blank.
    EXPECT_STREQ(cars->GetCarString(39, 1, 0), "");
    EXPECT_EQ(cars->GetCarName(39), " ");
    // A cut part and every part after it stay absent.
    EXPECT_STREQ(cars->GetCarString(41, 1, 0), "Model");
    EXPECT_STREQ(cars->GetCarString(41, 1, 1), "");
    // A length past the end of the entry is no part; a part is ended where
    // its length says, whatever byte the file holds there.
    EXPECT_EQ(cars->GetCarName(37), " ");
    EXPECT_STREQ(cars->GetCarString(36, 1, 0), "abc");
    EXPECT_STREQ(cars->GetCarString(36, 1, 1), "xy");
    // Look-ups outside the records (indices from saved data) answer nothing.
    EXPECT_EQ(cars->GetCarInfo(42, 0), 0);
    EXPECT_EQ(cars->GetCarState(42), 0);
    EXPECT_EQ(cars->GetCarName(42), " ");
    EXPECT_FALSE(cars->IsCarPresent(42));
    EXPECT_EQ(cars->GetCarInfo(7, 92), 0);
    EXPECT_EQ(cars->GetCarInfo(7, -1), 0);
    EXPECT_STREQ(cars->GetCarString(7, 10, 0), "");
    EXPECT_STREQ(cars->GetCarString(7, 1, 2), "");
    cars->SetCarInfo(-1, 0, 5);
    cars->SetCarInfo(7, 92, 5);
    cars->SetCarState(42, 3);
    EXPECT_EQ(cars->GetCarIdxFromId(107), 7);
    EXPECT_EQ(cars->GetCarIdxFromId(99), -1);
    EXPECT_EQ(cars->GetCarIdxFromId(120), -1);
    EXPECT_EQ(cars->GetCarIdxFromId(121), 21);
    EXPECT_EQ(cars->GetCarIdxFromId(141), 41);
    // The missing car's zeroed id is no car's.
    EXPECT_EQ(cars->GetCarIdxFromId(0), -1);
}

// Two games in one process, as the tests run them: the first on other packs
// (car 7's last custom colour word, 91, is 5 there), closed as a game closes
// (its profile saved with those cars' colours). The catalogue of the next game comes from
// its own packs, not from the profile the first one left.
TEST_F(CarCatalogue, ASecondGameOnOtherPacksReadsItsOwnInfoWords)
{
    Application::DestroyInstance();
    start(R"(
for i, name in enumerate(p.CAR_FILES):
    put(name, p.car_pack(p.car_info({0: 100 + i, 14: 3, 91: 5}), attributes=[1, 2], torque=[300]))
)");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(CarManager::GetInstance()->GetCarInfo(7, 91), 5);
    Application::DestroyInstance();
    start(kCars);
    ASSERT_FALSE(HasFatalFailure());
    cars = CarManager::GetInstance();
    EXPECT_EQ(cars->GetCarInfo(7, 91), 7);
    EXPECT_EQ(cars->GetCarInfo(7, 0), 107);
}

TEST_F(CarCatalogue, PackEntriesOpenWithinTheCatalogueRange)
{
    struct Case
    {
        int car;
        int entry;
        const char* first; // null: no file
    };
    const Case cases[] = {
        {3, 3, "DECAL"},        // decals
        {3, 4, "\0\0\0\0"},     // strings, the last entry
        {3, 2, "\x01\x2c\x01"}, // torque: count 1, 300
        {3, 5, nullptr},
        {3, -1, nullptr},
        {41, 3, "DECAL"}, // Car41.car's
        {20, 3, nullptr}, // the missing pack's place
        {42, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.car) + " entry " + std::to_string(c.entry));
        const std::size_t n = !c.first ? 0 : c.entry == 4 ? 4 : std::char_traits<char>::length(c.first);
        game_test::expectPackEntry(cars->GetPackFile(c.car, c.entry), c.first, n);
    }
}

TEST_F(CarCatalogue, BuyingNeedsMoreMoneyThanThePrice)
{
    // The game hands in the current profile's money.
    std::int32_t money = 0;
    // Car 5: price 1005, default state 1. Money below zero (a wrecked
    // career) buys nothing.
    money = -5;
    cars->BuyCar(5, money);
    EXPECT_EQ(cars->GetCarState(5), 1);
    EXPECT_EQ(money, -5);
    money = 1005;
    cars->BuyCar(5, money);
    EXPECT_EQ(cars->GetCarState(5), 1);
    EXPECT_EQ(money, 1005);
    money = 1006;
    cars->BuyCar(5, money);
    EXPECT_EQ(cars->GetCarState(5), 3);
    EXPECT_EQ(money, 1);
    // Locked (car 4) and owned (car 7) cars are not bought.
    money = 100000;
    cars->BuyCar(4, money);
    cars->BuyCar(7, money);
    EXPECT_EQ(cars->GetCarState(4), 0);
    EXPECT_EQ(money, 100000);
    // A state 2 car is bought; a price read as unsigned is never below the
    // money.
    cars->BuyCar(6, money);
    EXPECT_EQ(cars->GetCarState(6), 3);
    cars->SetCarInfo(9, 5, -1);
    cars->BuyCar(9, money);
    EXPECT_EQ(cars->GetCarState(9), 1);
    // The missing car's place and indices from saved data outside the
    // catalogue buy nothing, read locked and take no state.
    for (const int outside : {20, 42, 43, -1})
    {
        cars->BuyCar(outside, money);
        EXPECT_EQ(cars->GetCarState(outside), 0) << outside;
        cars->SetCarState(outside, 3);
        EXPECT_EQ(cars->GetCarState(outside), 0) << outside;
    }
    EXPECT_EQ(money, 100000 - 1006);
}

TEST_F(CarCatalogue, ListsStatesAndTheMenusSetters)
{
    std::vector<int> list = {9, 9, 9};
    cars->GetCarList(-1, -1, list);
    ASSERT_EQ(list.size(), 41u); // the missing car 20 is in no list
    EXPECT_EQ(list[0], 100);
    EXPECT_EQ(list[19], 119);
    EXPECT_EQ(list[20], 121);
    EXPECT_EQ(list[40], 141);
    // Class 3: cars 2, 6, 10 ... 38 (class 1 + i % 4).
    cars->GetCarList(3, 3, list);
    EXPECT_THAT(list, ElementsAre(102, 106, 110, 114, 118, 122, 126, 130, 134, 138));
    cars->GetCarList(-1, 1, list);
    EXPECT_EQ(list.size(), 10); // cars 0, 4 ... 40 but 20; no record of class 0
    // Owned cars by index: default state 3 for i % 4 == 3.
    cars->GetListOfOwnedCars(list);
    EXPECT_THAT(list, ElementsAre(3, 7, 11, 15, 19, 23, 27, 31, 35, 39));

    cars->SetCarState(1, 2);
    cars->UnlockAllCars();
    EXPECT_EQ(cars->GetCarState(0), 1);
    EXPECT_EQ(cars->GetCarState(1), 2);
    EXPECT_EQ(cars->GetCarState(3), 3);
    EXPECT_EQ(cars->GetCarState(4), 1);
    EXPECT_TRUE(cars->TestCarState(4, 1));
    EXPECT_EQ(cars->GetCarState(20), 0) << "the missing car stays locked";
    cars->ResetAllCarsToDefaultState();
    EXPECT_EQ(cars->GetCarState(1), 1);
    EXPECT_EQ(cars->GetCarState(4), 0);

    struct Decal
    {
        int set, position, stored;
    };
    for (const Decal& d : {Decal{2, 1, 12}, Decal{0, 0, -1}, Decal{-1, 3, -1}, Decal{0, 1, 0},
                           Decal{3, 6, 23}, Decal{0, -1, -1}})
    {
        cars->SetCarDecal(2, d.set, d.position);
        EXPECT_EQ(cars->GetCarInfo(2, 43), d.stored) << d.set << " " << d.position;
    }
    cars->SetTuningLevel(2, 9, 4);
    EXPECT_EQ(cars->GetCarInfo(2, 56), 4);
    cars->SetTuningLevel(2, 10, 4);
    EXPECT_EQ(cars->GetCarInfo(2, 57), 0);
}

TEST_F(CarCatalogue, SoundTables)
{
    // Crash-camera sound: the set's base plus 0 to 2. Car 9 has set 8, car
    // 0 set -1, car 5 set 4, car 21 set 20.
    const struct
    {
        int car, base;
    } crash[] = {{9, 578}, {0, 578}, {5, 563}, {21, 575}, {1, 557}};
    for (const auto& c : crash)
    {
        std::set<int> seen;
        for (int i = 0; i < 60; ++i)
            seen.insert(cars->GetCrashCamSFX(c.car));
        EXPECT_EQ(seen, (std::set<int>{c.base, c.base + 1, c.base + 2})) << c.car;
    }
    int id = -5, full = -5, start = -5, stop = -5;
    float fadeA = -5.0f, fadeB = -5.0f;
    for (int set : {4, 18, 3, 21, -1})
    {
        EXPECT_FALSE(CarManager::HasRumble(set));
        CarManager::GetRumbleInitParams(set, id, full, start, stop, fadeA, fadeB);
        EXPECT_EQ(id, -5);
        EXPECT_EQ(fadeB, -5.0f);
    }
    CarManager::GetRumbleInitParams(14, id, full, start, stop, fadeA, fadeB);
    EXPECT_EQ(id, 314);
    EXPECT_EQ(full, 4300);
    EXPECT_EQ(start, 2750);
    EXPECT_EQ(stop, 8000);
    EXPECT_FLOAT_EQ(fadeA, 0.25f);
    EXPECT_FLOAT_EQ(fadeB, 0.37f);
    for (int set : {0, 2, 18, 22, 100})
        EXPECT_TRUE(CarManager::HasLimiterSFX(set)) << set;
    for (int set : {4, 21, 1, -1})
        EXPECT_FALSE(CarManager::HasLimiterSFX(set)) << set;
    const int clutch[][2] = {{0, 548}, {6, -1}, {8, 551}, {18, 545}, {20, 549}, {7, -1}, {22, -1}, {-1, -1}};
    for (const auto& c : clutch)
        EXPECT_EQ(CarManager::GetClutchSFX(c[0]), c[1]) << c[0];
    // Turbo by id: car i has id 100 + i, so none; give two cars turbo ids.
    EXPECT_FALSE(cars->HasTurboByDefault(0));
    cars->SetCarInfo(0, 0, 39);
    cars->SetCarInfo(1, 0, 18);
    EXPECT_TRUE(cars->HasTurboByDefault(0));
    EXPECT_FALSE(cars->HasTurboByDefault(1));
}

} // namespace
