// The race cars' ranks: the rank text and the sort orders of cars (they read
// race cars, the car catalogue and the string packs).
#pragma once

#include <string>

class RaceCar;

struct RaceRanks
{
    // The localised rank text for ranks 1 to 6, else empty.
    static std::string RankToString(int rank);
    // Sort orders of race cars: the higher lap, then the less distance left;
    // more collected items, then the better rank; car ids by fewer stars.
    static bool CompareRank(const RaceCar* car1, const RaceCar* car2);
    static bool CompareByCollectedItems(const RaceCar* car1, const RaceCar* car2);
    static bool CompareStars(int id1, int id2);
};
