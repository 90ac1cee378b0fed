// Simulated network conditions: the draws of the presets and the delay range.
#include "netlib/CNetworkEmulation.h"

#include <gtest/gtest.h>

namespace netlib::test
{
namespace
{

// Creates the shared emulation object before each test and destroys it afterwards, so settings
// changed by one test do not reach the next.
class NetworkEmulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to succeed before the pointer is fetched; the assertion leaves SetUp early
        // otherwise.
        ASSERT_EQ(CNetworkEmulation::Initialize(), 0);
        m_emulation = GetNetEmul();
    }
    void TearDown() override { CNetworkEmulation::Terminate(); }

    CNetworkEmulation* m_emulation = nullptr;
};

TEST_F(NetworkEmulationTest, StartsWithTheAverageAndBadPresets)
{
    EXPECT_EQ(m_emulation->GetSet(0).delay, 90);
    EXPECT_EQ(m_emulation->GetSet(0).delayJitter, 15);
    EXPECT_FLOAT_EQ(m_emulation->GetSet(0).loss, 2);
    EXPECT_EQ(m_emulation->GetSet(1).delay, 300);
    EXPECT_EQ(m_emulation->GetSet(1).reorderJitter, 50);
}

TEST_F(NetworkEmulationTest, PresetZeroDrawsNothing)
{
    // Both sets get preset 0, so the result does not depend on which one a draw uses.
    m_emulation->SetNetConditionPreset(0, 0);
    m_emulation->SetNetConditionPreset(1, 0);
    for (int draw = 0; draw < 1000; ++draw)
    {
        EXPECT_EQ(m_emulation->GetPacketDelay(), 0);
        EXPECT_FALSE(m_emulation->IsPacketLost());
        EXPECT_FALSE(m_emulation->IsPacketDuplicated());
        EXPECT_EQ(m_emulation->GetReorderDelay(), 0);
    }
}

TEST_F(NetworkEmulationTest, WithoutPeaksThePeakSetIsNeverUsed)
{
    m_emulation->SetPeakInfo(0, 0, 0);
    m_emulation->SetNetConditionPreset(0, 0);
    // Gives set 1 a fixed delay of 500, so a single draw from it would show against the 0 of set
    // 0.
    m_emulation->SetPacketDelay(1, 500, 0);
    for (int draw = 0; draw < 100; ++draw)
    {
        EXPECT_EQ(m_emulation->GetPacketDelay(), 0);
    }
}

TEST(NetworkEmulation, DelayStaysWithinItsJitter)
{
    // Both start outside the possible range, so the first draw replaces them.
    int32_t lowest = 1000;
    int32_t highest = -1000;
    for (int draw = 0; draw < 20000; ++draw)
    {
        int32_t delay = CNetworkEmulation::CalcDelay(50, 25);
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    EXPECT_EQ(lowest, 25);
    // The upper end is excluded: 50 with jitter 25 gives 25 to 74, which is 50 different values,
    // and 20000 draws are plenty to meet both ends.
    EXPECT_EQ(highest, 74);
    EXPECT_EQ(CNetworkEmulation::CalcDelay(50, 0), 50);
}

} // namespace
} // namespace netlib::test
