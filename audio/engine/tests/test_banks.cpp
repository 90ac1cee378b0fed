// Priority banks: admission, eviction and dropping emitters that stopped playing.
#include "audio/engine/PriorityBank.h"
#include "audio/engine/tests/EngineFixture.h"

#include <sanitizer/allocator_interface.h>

namespace melto
{
namespace
{

// Checks who may play when a priority bank is full, missing, or has a minimum above the emitter's
// priority. SetUp loads one mono sound of 2 s that a test's emitters share, long enough not to end
// within the few passes made here. The tests configure bank 0 or leave it at its default, call
// Play, and can ask IsPlaying before any mixer pass has run. Pauses and stops need passes before
// the bank gives a place back, so the number of passes matters.
class Banks : public test::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        data = loadMemory(std::vector<short>(64000, 1000), 1, 32000);
    }

    EmitterHandle emitter(int priority) { return engine->CreateEmitter(data, priority, nullptr); }

    bool stopped(EmitterHandle& handle) { return !engine->IsPlaying(handle); }

    DataHandle data;
};

TEST_F(Banks, TheDefaultBankAdmitsEverything)
{
    std::vector<EmitterHandle> all;
    for (int i = 0; i < 20; ++i)
    {
        all.push_back(emitter(i - 10));
        engine->Play(all.back(), false, 0.0f);
    }
    for (EmitterHandle& handle : all)
        EXPECT_TRUE(engine->IsPlaying(handle));
}

TEST_F(Banks, BehaviourTable)
{
    const struct
    {
        int behaviour, capacity;
        std::vector<int> priorities; // played in this order
        std::vector<bool> playing;   // afterwards
    } cases[] = {
        {BANK_REFUSE, 2, {1, 1, 1}, {true, true, false}},
        {BANK_EVICT_OLDEST, 2, {1, 9, 0}, {false, true, true}},
        {BANK_EVICT_LOWER, 1, {5, 5}, {true, false}},
        {BANK_EVICT_LOWER, 1, {5, 6}, {false, true}},
        {BANK_EVICT_LOWER_OR_EQUAL, 1, {5, 5}, {false, true}},
        {BANK_EVICT_LOWER_OR_EQUAL, 1, {5, 4}, {true, false}},
        {BANK_EVICT_LOWER_OR_EQUAL, 2, {3, 1, 4}, {true, false, true}},
    };
    for (const auto& c : cases)
    {
        // The minimum of -100 lies below the table's priorities, so capacity and behaviour alone
        // decide. In the last row 3 and 1 fill both places, then 4 pushes out 1, the lowest, and 3
        // plays on.
        ASSERT_TRUE(engine->SetPriorityBank(0, -100, c.capacity, c.behaviour));
        std::vector<EmitterHandle> handles;
        for (int priority : c.priorities)
        {
            handles.push_back(emitter(priority));
            engine->Play(handles.back(), false, 0.0f);
        }
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_EQ(engine->IsPlaying(handles[i]), c.playing[i])
                << "behaviour " << c.behaviour << " emitter " << i;
        // The rows share bank 0, so the stops must take effect and the places come free before the
        // next row; a leftover emitter would count against its capacity.
        engine->StopAllEmitters(0xFFFFFFFFu, 0.0f);
        pass();
        pass();
    }
}

TEST_F(Banks, ARefusedEmitterIsStopped)
{
    ASSERT_TRUE(engine->SetPriorityBank(0, 0, 1, BANK_REFUSE));
    EmitterHandle first = emitter(1);
    EmitterHandle second = emitter(1);
    engine->Play(first, false, 0.0f);
    engine->Play(second, false, 0.0f);
    pass();
    EXPECT_EQ(engine->GetStatus(first), 1);
    EXPECT_EQ(engine->GetStatus(second), 4);
}

TEST_F(Banks, BelowTheMinimumOrInAMissingBankNothingPlays)
{
    ASSERT_TRUE(engine->SetPriorityBank(0, 10, 5, BANK_REFUSE));
    EmitterHandle low = emitter(9);
    engine->Play(low, false, 0.0f);
    EXPECT_TRUE(stopped(low));

    // The bank is set on the data, not on the emitter. Priority 50 would clear bank 0's minimum of
    // 10, so this refusal comes from the missing bank.
    engine->SetPriorityBankId(data, 1);
    EmitterHandle elsewhere = emitter(50);
    engine->Play(elsewhere, false, 0.0f);
    EXPECT_TRUE(stopped(elsewhere)) << "bank 1 does not exist";
}

// A capacity is a limit, not a need: the largest one must not take memory
// for half a billion elements up front.
TEST_F(Banks, TheLargestCapacityTakesNoMemoryUpFront)
{
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    ASSERT_TRUE(engine->SetPriorityBank(0, 0, kMaxBankCapacity, BANK_REFUSE));
    // The difference is unsigned: had the allocated bytes shrunk, it would wrap to a huge value
    // and fail the check. The bound is 1 MiB.
    EXPECT_LT(__sanitizer_get_current_allocated_bytes() - before, std::size_t{1} << 20);
    EmitterHandle played = emitter(1);
    engine->Play(played, false, 0.0f);
    EXPECT_TRUE(engine->IsPlaying(played));
}

TEST_F(Banks, CapacitiesBeyondTheLimitAndMissingBanksAreRefused)
{
    EXPECT_FALSE(engine->SetPriorityBank(0, 0, kMaxBankCapacity + 1, BANK_REFUSE));
    EXPECT_FALSE(engine->SetPriorityBank(0, 0, -1, BANK_REFUSE));
    EXPECT_FALSE(engine->SetPriorityBank(1, 0, 4, BANK_REFUSE));
    EXPECT_TRUE(engine->SetPriorityBank(0, 0, kMaxBankCapacity, BANK_REFUSE));
}

TEST_F(Banks, APausedEmitterLeavesItsBankAndResumesWithoutReadmission)
{
    ASSERT_TRUE(engine->SetPriorityBank(0, 0, 1, BANK_REFUSE));
    EmitterHandle first = emitter(1);
    // Looped, so that the pause and not the sound's end frees the single place.
    engine->Play(first, true, 0.0f);
    pass();
    engine->Pause(first, 0.0f);
    pass(); // the pause takes effect
    pass(); // the bank drops it
    EmitterHandle second = emitter(1);
    engine->Play(second, true, 0.0f);
    EXPECT_TRUE(engine->IsPlaying(second)) << "the bank has room again";
    // The second emitter holds the only place now, yet resuming asks for none, so both play
    // against a capacity of 1.
    engine->Resume(first, 0.0f);
    pass();
    EXPECT_EQ(engine->GetStatus(first), 1) << "resumed past a full bank";
}

} // namespace
} // namespace melto
