// The behaviour chooser: the shared limits and minimum times, the rules of
// the race types and menus, and the voice lines' cool-down.
#include "AITestSupport.h"

namespace
{

using ai_test::AITest;
using BhvMachine = AIBhvStateMachine;

class AIBehaviours : public AITest
{
protected:
    void zeroCounts()
    {
        std::fill(std::begin(BhvMachine::m_BehaviourCount), std::end(BhvMachine::m_BehaviourCount), 0);
        BhvMachine::m_InitedBehaviourCount = true;
    }
    // The frames of one machine where nothing is chosen (the win page, past
    // the start), so that only its clocks run.
    void idle(BhvMachine& m, int ms)
    {
        world.raceKind = 3;
        m.m_raceCar->m_normalRaceTime = 40000;
        for (int t = 0; t < ms; t += 10)
            m.UpdateStateMachine(10);
    }
    // Ranks and race distances: car i is at distance left[i] on lap 0.
    void standings(const std::vector<float>& left, const std::vector<int>& ranks)
    {
        for (std::size_t i = 0; i < cars.size(); ++i)
        {
            cars[i]->m_distanceLeft = left[i];
            cars[i]->m_currentLap = 0;
            cars[i]->m_Rank = ranks[i];
            cars[i]->m_normalRaceTime = 40000;
        }
    }
};

TEST_F(AIBehaviours, SharedLimitsSendTheExtraCarsToRankSpeed)
{
    makeCars(4);
    BhvMachine& a = cars[1]->m_ai.m_stateMachine;
    BhvMachine& b = cars[2]->m_ai.m_stateMachine;
    BhvMachine& c = cars[3]->m_ai.m_stateMachine;
    zeroCounts();
    a.SetBehaviour(AIBHV_ATTACK, 14, false);
    EXPECT_EQ(a.m_currentBehaviour, AIBHV_ATTACK);
    for (eAIBehaviour asked : {AIBHV_TEASE, AIBHV_ATTACK})
    {
        b.SetBehaviour(asked, 15, true);
        EXPECT_EQ(b.m_currentBehaviour, AIBHV_RANKSPEED) << asked;
        EXPECT_EQ(b.m_currentState, -1);
    }
    // Two collectors at most.
    a.SetBehaviour(AIBHV_COLLECTOR, 7, true);
    b.SetBehaviour(AIBHV_COLLECTOR, 7, true);
    c.SetBehaviour(AIBHV_COLLECTOR, 7, true);
    EXPECT_EQ(a.m_currentBehaviour, AIBHV_COLLECTOR);
    EXPECT_EQ(b.m_currentBehaviour, AIBHV_COLLECTOR);
    EXPECT_EQ(c.m_currentBehaviour, AIBHV_RANKSPEED);
    // The attacker left: the tease is free again.
    b.SetBehaviour(AIBHV_TEASE, 14, true);
    EXPECT_EQ(b.m_currentBehaviour, AIBHV_TEASE);
    EXPECT_EQ(BhvMachine::GetNumAttackingAI(), 1);
}

TEST_F(AIBehaviours, CountsZeroedAfterAResetGoNegativeWhenOlderBehavioursAreLeft)
{
    makeCars(3);
    BhvMachine& a = cars[1]->m_ai.m_stateMachine;
    BhvMachine& b = cars[2]->m_ai.m_stateMachine;
    zeroCounts();
    a.SetBehaviour(AIBHV_DEFENSIVE, 37, true);
    EXPECT_EQ(BhvMachine::m_BehaviourCount[AIBHV_DEFENSIVE], 1);
    // A reset of another car clears the shared flag; the next update of any
    // machine zeroes every count although a still holds its behaviour.
    b.Reset();
    EXPECT_FALSE(BhvMachine::m_InitedBehaviourCount);
    idle(b, 10);
    EXPECT_EQ(BhvMachine::m_BehaviourCount[AIBHV_DEFENSIVE], 0);
    a.SetBehaviour(AIBHV_MAXSPEED, 23, true);
    EXPECT_EQ(BhvMachine::m_BehaviourCount[AIBHV_DEFENSIVE], -1);
    EXPECT_EQ(BhvMachine::m_BehaviourCount[AIBHV_MAXSPEED], 1);
    // With the count below zero a second defender is let in.
    a.SetBehaviour(AIBHV_DEFENSIVE, 37, true);
    b.SetBehaviour(AIBHV_DEFENSIVE, 37, true);
    EXPECT_EQ(a.m_currentBehaviour, AIBHV_DEFENSIVE);
    EXPECT_EQ(b.m_currentBehaviour, AIBHV_DEFENSIVE);
}

TEST_F(AIBehaviours, MinimumTimesAndForcedRequests)
{
    makeCars(2);
    BhvMachine& m = cars[1]->m_ai.m_stateMachine;
    zeroCounts();
    m.SetBehaviour(AIBHV_ALIGN, 17, true);
    ASSERT_EQ(m.m_currentBehaviour, AIBHV_ALIGN);
    EXPECT_EQ(m.m_minTimeLeft, 3000);
    idle(m, 2990);
    m.SetBehaviour(AIBHV_MAXSPEED, 18, false); // another row, minimum time left
    EXPECT_EQ(m.m_currentBehaviour, AIBHV_ALIGN);
    idle(m, 10);
    EXPECT_EQ(m.m_minTimeLeft, 0);
    m.SetBehaviour(AIBHV_ALIGN, 17, false); // the same row: 15000 ms
    EXPECT_EQ(m.m_behaviourTime, 3000);
    m.SetBehaviour(AIBHV_MAXSPEED, 18, false);
    EXPECT_EQ(m.m_currentBehaviour, AIBHV_MAXSPEED);
    EXPECT_EQ(m.m_currentState, 18);
    idle(m, 14990);
    m.SetBehaviour(AIBHV_RANKSPEED, 18, false);
    EXPECT_EQ(m.m_currentBehaviour, AIBHV_MAXSPEED);
    idle(m, 10);
    m.SetBehaviour(AIBHV_RANKSPEED, 18, false);
    EXPECT_EQ(m.m_currentBehaviour, AIBHV_RANKSPEED);
    // Forced: at once, minimum time or not.
    m.SetBehaviour(AIBHV_TEASE, 14, true);
    m.SetBehaviour(AIBHV_GODLIKE, 14, true);
    EXPECT_EQ(m.m_currentBehaviour, AIBHV_GODLIKE);
}

TEST_F(AIBehaviours, StartBehavioursByRaceTypeAndMenu)
{
    makeCars(2);
    BhvMachine& m = cars[1]->m_ai.m_stateMachine;
    struct
    {
        int raceType;
        eAIBehaviour start; // AIBHV_COUNT: none, the table is walked
    } cases[] = {{0, AIBHV_RANKSPEED_START},        {1, AIBHV_RANKSPEED_START_LASTMAN},
                 {3, AIBHV_RANKSPEED_START_DUEL},   {8, AIBHV_RANKSPEED_START_COLLETOR},
                 {2, AIBHV_RANKSPEED_START},        {4, AIBHV_COUNT},
                 {5, AIBHV_COUNT}};
    for (const auto& c : cases)
    {
        view.raceType = c.raceType;
        world.raceKind = 2;
        cars[1]->m_normalRaceTime = 0;
        const eAIBehaviour got = m.UpdateStateMachine(33);
        if (c.start != AIBHV_COUNT)
            EXPECT_EQ(got, c.start) << c.raceType;
        else
            EXPECT_TRUE(got < AIBHV_RANKSPEED_START_DUEL || got > AIBHV_RANKSPEED_LASTMAN) << c.raceType;
    }
    // Time attack past the start: the walk ends at its first row with the
    // rank speed and no state.
    view.raceType = 2;
    cars[1]->m_normalRaceTime = 30001;
    EXPECT_EQ(m.UpdateStateMachine(33), AIBHV_RANKSPEED);
    EXPECT_EQ(m.m_currentState, -1);
    // The pre-race pages drive the intro at 225, the crash camera of the
    // player's own car drives at its speed.
    world.raceKind = 1;
    EXPECT_EQ(m.UpdateStateMachine(33), AIBHV_INTRO);
    EXPECT_EQ(cars[1]->m_ai.m_fixedTargetSpeed, 225.0f);
    world.raceKind = 4;
    cars[0]->m_speed = 123;
    EXPECT_EQ(cars[0]->m_ai.m_stateMachine.UpdateStateMachine(33), AIBHV_CUTSCENE);
    EXPECT_FLOAT_EQ(cars[0]->m_ai.m_fixedTargetSpeed, 123.0f);
}

TEST_F(AIBehaviours, ACarOnAStartLineStartsWhateverTheMenu)
{
    makeCars(2);
    const int line = ai_test::addNavLine(*nav, {{0, 0, 0}, {0, 0, 1000}, {0, 0, 2000}}, NAVLINE_START, "start0");
    cars[1]->SetNavLineIndex(line, false);
    for (int kind : {1, 2, 3, 4})
    {
        world.raceKind = kind;
        EXPECT_EQ(cars[1]->m_ai.m_stateMachine.UpdateStateMachine(33), AIBHV_CARSTART) << kind;
    }
}

TEST_F(AIBehaviours, WrecklessHunterAndEvasiveComeBackAsRankSpeed)
{
    makeCars(2);
    BhvMachine& m = cars[1]->m_ai.m_stateMachine;
    // Beat them all; the player is ahead by rank and 3000 units: a medium
    // distance, where the walk asks for the hunter 95 times in 100.
    view.raceType = 5;
    standings({10000, 13000}, {1, 2});
    int converted = 0;
    for (int f = 0; f < 400; ++f)
    {
        cars[1]->m_normalRaceTime = 40000;
        const eAIBehaviour got = m.UpdateStateMachine(100);
        EXPECT_NE(got, AIBHV_HUNTER);
        EXPECT_NE(got, AIBHV_WRECKLESS);
        EXPECT_NE(got, AIBHV_EVASIVE);
        if (got == AIBHV_RANKSPEED_BEATEMALL && m.m_currentState == -1)
            ++converted;
    }
    EXPECT_GT(converted, 0);
}

TEST_F(AIBehaviours, VoiceLinesWaitForTheSharedCoolDown)
{
    makeCars(3);
    // Cars 1 and 2 follow the player closely (1000 and 1500 units, below the
    // 2200 of a near car) and 50 % faster; the win page chooses nothing, so
    // only the clocks and the voice lines run. Every machine takes its
    // share of the frame off the shared cool-down.
    world.raceKind = 3;
    standings({10000, 11000, 11500}, {1, 2, 3});
    cars[0]->m_speed = 100;
    cars[1]->m_speed = 150;
    cars[2]->m_speed = 150;
    const auto runFrames = [&](int count) {
        std::vector<int> frames;
        for (int f = 0; f < count; ++f)
        {
            const std::size_t before = world.sounds.size();
            for (auto& car : cars)
            {
                car->m_ai.m_stateMachine.CalculateDistanceToPlayer();
                car->m_ai.m_stateMachine.UpdateStateMachine(33);
            }
            if (world.sounds.size() != before)
                frames.push_back(f);
        }
        return frames;
    };
    const std::vector<int> frames = runFrames(3000);
    ASSERT_GE(frames.size(), 2u);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE((frames[i] - frames[i - 1]) * 33, BhvMachine::VOICE_COOL_DOWN);
    for (int id : world.sounds)
    {
        EXPECT_GE(id, 113);
        EXPECT_LE(id, 120);
    }
    // Cars no faster than the player, or twice as fast and more, say nothing.
    for (float speed : {100.0f, 201.0f})
    {
        world.sounds.clear();
        cars[1]->m_speed = cars[2]->m_speed = speed;
        EXPECT_TRUE(runFrames(1000).empty()) << speed;
    }
}

} // namespace
