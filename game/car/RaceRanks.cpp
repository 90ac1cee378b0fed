/*
 * Turns a rank into its text and orders race cars and car ids. The comparisons return true only
 * when the first argument goes strictly before the second, so equal entries give false both ways,
 * as std::sort requires. The car comparisons need two non-null pointers.
 */
#include "game/car/RaceRanks.h"

#include "game/catalog/CarManager.h"
#include "game/car/RaceCar.h"
#include "game/base/StringManager.h"

std::string RaceRanks::RankToString(int rank)
{
    StringManager* strings = StringManager::GetInstance();
    if (rank < 1 || rank > 6 || strings == nullptr)
    {
        return {};
    }
    // "1st" to "6th" follow one another in the race strings.
    const char* text = strings->GetString(0x60023 + (rank - 1));
    return text != nullptr ? text : "";
}

bool RaceRanks::CompareRank(const RaceCar* car1, const RaceCar* car2)
{
    if (car1->m_currentLap != car2->m_currentLap)
    {
        return car1->m_currentLap > car2->m_currentLap;
    }
    return car1->m_distanceLeft < car2->m_distanceLeft;
}

bool RaceRanks::CompareByCollectedItems(const RaceCar* car1, const RaceCar* car2)
{
    if (car1->m_collectedItems != car2->m_collectedItems)
    {
        return car1->m_collectedItems > car2->m_collectedItems;
    }
    // The tie-break reads the stored rank, so m_Rank has to be up to date before cars are ordered
    // this way.
    return car1->m_Rank < car2->m_Rank;
}

bool RaceRanks::CompareStars(int id1, int id2)
{
    const CarManager* cars = CarManager::Peek();
    if (cars == nullptr)
    {
        return false;
    }
    // Info word 57 of a car record is its star count.
    constexpr int StarsWord = 57;
    return cars->GetCarInfo(cars->GetCarIdxFromId(id1), StarsWord) <
           cars->GetCarInfo(cars->GetCarIdxFromId(id2), StarsWord);
}
