// The state stack's own rules with stand-in states, no game behind them:
// the top state alone gets the frame and the input, a push pauses the state
// below, a pop-back resumes the state asked for (and tells the frame so),
// a pop without resuming frees the scene, and delayed actions reach the top
// state in the order they were queued. The state changes around the loading
// screen and the real menu table are tested through the game in app/tests.
#include "game/front/BaseState.h"
#include "game/front/StateStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class StandIn : public BaseState
{
public:
    StandIn(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}

    const char* GetName() const override { return m_name; }
    void StateCreate() override { note("create"); }
    void StateDestroy(bool unload) override { note(unload ? "destroy unload" : "destroy keep"); }
    void StatePause() override { note("pause"); }
    void StateResume() override { note("resume"); }
    void StateUpdate(int dt) override { note("update " + std::to_string(dt)); }
    void StateRender() override { note("render"); }
    bool DoAction(int action) override
    {
        note("action " + std::to_string(action));
        return true;
    }
    int StateOnTouch(eTouchEvents, int x, int y, int) override
    {
        note("touch " + std::to_string(x) + "," + std::to_string(y));
        return 1;
    }
    int StateOnGamePadAction(eGamePadActions, int pad) override
    {
        note("pad " + std::to_string(pad));
        return 1;
    }

private:
    void note(const std::string& what) { m_log.push_back(std::string(m_name) + " " + what); }

    const char* m_name;
    std::vector<std::string>& m_log;
};

class StateStackRules : public ::testing::Test
{
protected:
    void SetUp() override { stack = StateStack::ManageInstance(false); }
    void TearDown() override
    {
        stack->m_states.clear();
        StateStack::ManageInstance(true);
    }
    std::vector<std::string> taken()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    StateStack* stack = nullptr;
    std::vector<std::string> log;
};

TEST_F(StateStackRules, TheTopStateAloneGetsTheFrameAndTheInput)
{
    StandIn menu("menu", log);
    StandIn race("race", log);
    EXPECT_EQ(stack->HandleTouch(0, 1, 2, 0), 0); // nobody to answer
    stack->PushState(&menu);
    stack->PushState(&race);
    EXPECT_EQ(taken(), (std::vector<std::string>{"menu create", "menu pause", "race create"}));
    stack->UpdateStateStack(33);
    stack->RenderStateStack();
    EXPECT_EQ(stack->HandleTouch(0, 10, 20, 0), 1);
    EXPECT_EQ(stack->HandleGamePadAction(1, 2), 1);
    stack->PushDelayedAction(7);
    stack->PushDelayedAction(9);
    stack->ProcessDelayedActions();
    stack->ProcessDelayedActions();
    EXPECT_EQ(taken(), (std::vector<std::string>{"race update 33", "race render", "race touch 10,20", "race pad 2",
                                                 "race action 7", "race action 9"}));
}

TEST_F(StateStackRules, PoppingBackResumesTheStateAskedForAndPoppingAllFreesTheScenes)
{
    StandIn menu("menu", log);
    StandIn race("race", log);
    stack->PushState(&menu);
    stack->PushState(&race);
    taken();
    stack->m_nextState = &menu;
    EXPECT_TRUE(stack->PopState(true));
    EXPECT_EQ(stack->StateCurrent(), &menu);
    EXPECT_EQ(taken(), (std::vector<std::string>{"race destroy keep", "menu resume"}));

    // Without resuming, every state goes with its scene, and an empty stack
    // pops nothing.
    stack->PushState(&race);
    taken();
    stack->PopAllStates();
    EXPECT_EQ(taken(), (std::vector<std::string>{"race destroy unload", "menu destroy unload"}));
    EXPECT_EQ(stack->GetStateCount(), 0u);
    EXPECT_FALSE(stack->PopState(true));
    EXPECT_EQ(stack->StateCurrent(), nullptr);
}

} // namespace
