// The rank orders of race cars and the rank texts.
#include "game/car/RaceCar.h"
#include "game/car/RaceRanks.h"

#include <gtest/gtest.h>

namespace
{

TEST(RaceRanks, CarsSortByLapThenDistanceAndByItemsThenRank)
{
    RaceCar a;
    RaceCar b;
    a.m_currentLap = b.m_currentLap = 2;
    a.m_distanceLeft = b.m_distanceLeft = 100.0f;
    EXPECT_FALSE(RaceRanks::CompareRank(&a, &b));
    EXPECT_FALSE(RaceRanks::CompareRank(&b, &a));
    b.m_distanceLeft = 50.0f;
    EXPECT_TRUE(RaceRanks::CompareRank(&b, &a));
    a.m_currentLap = 3;
    EXPECT_TRUE(RaceRanks::CompareRank(&a, &b)) << "a lap ahead beats any distance";

    a.m_collectedItems = b.m_collectedItems = 4;
    a.m_Rank = 2;
    b.m_Rank = 1;
    EXPECT_TRUE(RaceRanks::CompareByCollectedItems(&b, &a));
    EXPECT_FALSE(RaceRanks::CompareByCollectedItems(&a, &b));
    a.m_collectedItems = 5;
    EXPECT_TRUE(RaceRanks::CompareByCollectedItems(&a, &b));

    // Ranks outside 1 to 6, or without string packs, have no text.
    EXPECT_EQ(RaceRanks::RankToString(0), "");
    EXPECT_EQ(RaceRanks::RankToString(7), "");
    EXPECT_FALSE(RaceRanks::CompareStars(1, 2)) << "no catalogue";
}

} // namespace
