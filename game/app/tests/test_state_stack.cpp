// The state change of each kind: what is created, destroyed, paused and
// resumed, in which order around the loading screen, and what the frame is
// told.
#include "StatesTestSupport.h"

#include "game/base/GameIds.h"
#include "game/race/GS_Race.h"
#include "game/front/GS_Init.h"
#include "game/front/Loading.h"
#include "game/ui/GS_MenuMain.h"

namespace
{

using states_test::GameFixture;
using states_test::NotingState;
using states_test::Steps;

// The tests share one pattern: put noting states into the registry, bring the stack to a starting
// menu, clear the noted steps, ask for a change and run DoStateChange. The steps noted since the
// clearing then show the exact order of events.
class StateChange : public GameFixture
{
protected:
    // The first menu was asked for before the test put its states in the
    // registry: the request goes to the registry's state now.
    void retarget() { stack->m_nextState = MenuState(MENU_INIT); }
};

// The steps that only() lets through. The first word is the label a test gives its noting state,
// so a new label needs its entries here or its steps go unseen. The words unload and keep stand
// for the flag given to StateDestroy.
const std::vector<std::string> kLifecycle = {"init create",
                                             "init destroy unload",
                                             "init destroy keep",
                                             "menu create",
                                             "menu destroy unload",
                                             "menu destroy keep",
                                             "menu pause",
                                             "menu resume",
                                             "plain create",
                                             "plain destroy unload",
                                             "plain destroy keep",
                                             "plain pause",
                                             "plain resume",
                                             "race create",
                                             "race destroy unload",
                                             "race destroy keep",
                                             "menu reset resumed",
                                             "plain reset resumed",
                                             "Loading::Start loading.swf",
                                             "Loading::DisplayFrame",
                                             "Loading::Stop",
                                             "T_SWFManager::SWFUnLoad true"};

TEST_F(StateChange, TheFirstChangePushesTheInitialStateWithoutLoadingScreen)
{
    replaceState(2, new NotingState<GS_Init>("init"));
    // This has to follow the replacement, because the request made at the start still points to
    // the state that was in the registry then.
    retarget();
    EXPECT_EQ(stack->StateCurrent(), nullptr);
    // In these tests DoStateChange returns true only when a close uncovers a state that was
    // already on the stack. A push, a replace or an idle call returns false.
    EXPECT_FALSE(stack->DoStateChange());
    EXPECT_EQ(game->GetCurrentMenu(), MENU_INIT);
    ASSERT_EQ(stack->GetStateCount(), 1u);
    EXPECT_TRUE(stack->StateCurrent()->IsStateOfKind("GS_Init"));
    EXPECT_EQ(only(kLifecycle), std::vector<std::string>{"init create"});
    EXPECT_FALSE(Loading::IsLoading());
    // Nothing more is pending.
    Steps().clear();
    // The first change used the request up, so a second call must do nothing at all.
    EXPECT_FALSE(stack->DoStateChange());
    EXPECT_TRUE(Steps().empty());
}

TEST_F(StateChange, AReplaceDrawsALoadingFrameBetweenStartAndTheOldStatesEnd)
{
    replaceState(2, new NotingState<GS_Init>("init"));
    replaceState(3, new NotingState<GS_MenuMain>("menu"));
    retarget();
    stack->DoStateChange();
    // The steps of the first change are dropped, so the list below holds the replace alone.
    Steps().clear();
    game->SetCurrentMenu(MENU_SPLASH, true);
    // The change waits for the next frame's state change.
    EXPECT_EQ(game->GetCurrentMenu(), MENU_INIT);
    EXPECT_FALSE(stack->DoStateChange());
    // The loading frame is drawn before the old state ends, so it covers the time in which one
    // state is gone and the next is not yet created. A replaced state is destroyed with unload.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "Loading::DisplayFrame",
                                        "init destroy unload", "menu create", "Loading::Stop"}));
    EXPECT_EQ(stack->GetStateCount(), 1u);
    EXPECT_TRUE(stack->StateCurrent()->IsStateOfKind("GS_MenuMain"));
    // A replace leaves nothing beneath to go back to, so the new state has no return menu.
    EXPECT_EQ(stack->StateCurrent()->m_returnMenu, 0);
    EXPECT_FALSE(Loading::IsLoading());
}

TEST_F(StateChange, TheTrackPreviewKeepsTheRaceLoadingScreenUp)
{
    stack->DoStateChange();
    enter(MENU_MAIN);
    Steps().clear();
    game->SetCurrentMenu(MENU_RACE_TRACK_PREVIEW, true);
    stack->DoStateChange();
    // No noting states are installed here, so only the loading steps appear. There is no
    // Loading::Stop among them: the screen stays up after the change is over.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"T_SWFManager::SWFUnLoad true", "Loading::Start loading.swf"}));
    EXPECT_TRUE(Loading::IsLoading());
    EXPECT_TRUE(Loading::IsRaceLoading());
    EXPECT_TRUE(stack->StateCurrent()->IsStateOfKind("GS_Race"));

    // A prepared race comes back to its preview without a new loading screen.
    enter(35);
    // The flag is set by hand, as if the race had been loaded before. Going back to the preview
    // then neither unloads movies nor starts a loading screen.
    game->m_racePrepared = true;
    Steps().clear();
    enter(MENU_RACE_TRACK_PREVIEW);
    EXPECT_TRUE(only(kLifecycle).empty());
    game->m_racePrepared = false;
}

TEST_F(StateChange, OnlyMenusFromThreeOutsideTheRacePhasesShowALoadingScreen)
{
    stack->DoStateChange();
    // The target decides, not the origin: 28 to 35 starts a loading screen although 28 as a target
    // does not. Targets 1, 2 and 26 to 34 start none, while 3, 19, 23, 35 and 41 do.
    const struct
    {
        int from;
        int to;
        int starts;
    } cases[] = {{35, 1, 0},  {35, 2, 0},  {35, 26, 0}, {35, 27, 0}, {35, 28, 0}, {35, 29, 0},
                 {35, 30, 0}, {35, 31, 0}, {35, 32, 0}, {35, 33, 0}, {35, 34, 0}, {35, 3, 1},
                 {35, 41, 1}, {3, 19, 1},  {28, 35, 1}, {1, 23, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        enter(c.from);
        // Entering the first menu may show a loading screen of its own, so the count begins after
        // it.
        Steps().clear();
        enter(c.to);
        EXPECT_EQ(count("Loading::Start loading.swf"), c.starts);
        EXPECT_EQ(game->GetCurrentState(), MenuState(c.to));
        // Whether or not a loading screen was started, none may be left up.
        EXPECT_FALSE(Loading::IsLoading());
    }
}

TEST_F(StateChange, AMenuOfTheCurrentStateTakesEffectAtOnce)
{
    stack->DoStateChange();
    enter(MENU_MAIN);
    BaseState* menu = stack->StateCurrent();
    Steps().clear();
    game->SetCurrentMenu(MENU_MAIN_RETURN, false);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MAIN_RETURN);
    // The mask looks at this one flag, so other reset flags may be set as well.
    EXPECT_EQ(menu->m_resetFlags & BaseState::RESET_MENU, BaseState::RESET_MENU);
    EXPECT_FALSE(stack->DoStateChange());
    EXPECT_TRUE(Steps().empty());
    // The same object is still on top: a change of menu within a state neither destroys nor
    // creates it.
    EXPECT_EQ(stack->StateCurrent(), menu);
}

TEST_F(StateChange, TheLastRequestWins)
{
    replaceState(1, new NotingState<BaseState>("plain"));
    replaceState(4, new NotingState<GS_Race>("race"));
    stack->DoStateChange();
    enter(MENU_MAIN);
    Steps().clear();
    game->SetCurrentMenu(MENU_RESULT, true);
    // Both requests come before the change, so the second replaces the first and the results'
    // state is never created. The list shows no loading steps either, as the countdown starts no
    // loading screen.
    game->SetCurrentMenu(MENU_RACE_COUNTDOWN, true);
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_COUNTDOWN);
    EXPECT_EQ(only(kLifecycle), std::vector<std::string>{"race create"});

    // A menu of the current state asked after a change of state is current
    // at once; the change still comes.
    Steps().clear();
    game->SetCurrentMenu(MENU_RESULT, true);
    // The normal race menu belongs to the race state that is on top, so it becomes current at
    // once. It does not cancel the waiting request for the results, which the next change carries
    // out.
    game->SetCurrentMenu(MENU_RACE_NORMAL, true);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_NORMAL);
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RESULT);
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "Loading::DisplayFrame",
                                        "race destroy unload", "plain create", "Loading::Stop"}));
}

// A state that asks for a menu while it is created or destroyed (a page
// that leaves at once does so from its state's creation).
template <class Base> class AskingState : public NotingState<Base>
{
public:
    using NotingState<Base>::NotingState;
    void StateCreate() override
    {
        // The base runs first, so its step is noted and its work done before the new request comes
        // in the middle of the running change.
        NotingState<Base>::StateCreate();
        if (askOnCreate != 0)
            Game::s_pInstance->SetCurrentMenu(askOnCreate, true);
    }
    void StateDestroy(bool unload) override
    {
        NotingState<Base>::StateDestroy(unload);
        if (askOnDestroy != 0)
            Game::s_pInstance->SetCurrentMenu(askOnDestroy, true);
    }
    // Zero means that the state asks for nothing.
    int askOnCreate = 0;
    int askOnDestroy = 0;
};

TEST_F(StateChange, AMenuAskedWhileAStateChangesComesWithTheNextChange)
{
    auto* plain = replaceState(1, new AskingState<BaseState>("plain"));
    auto* race = replaceState(4, new AskingState<GS_Race>("race"));
    stack->DoStateChange();
    enter(MENU_MAIN);
    BaseState* menu = stack->StateCurrent();
    // Asked while the results' state is created: the race follows.
    plain->askOnCreate = 27;
    // One change carries out one request: this one ends on the results although menu 27 was asked
    // for on the way, and the next call brings the race.
    game->SetCurrentMenu(MENU_RESULT, true);
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RESULT);
    EXPECT_EQ(stack->StateCurrent(), plain);
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RACE_COUNTDOWN);
    EXPECT_EQ(stack->StateCurrent(), race);
    // Asked while the race is destroyed: the main menu comes, then the
    // results.
    race->askOnDestroy = 35;
    // Without this the results' state would ask for the race again when it is created below.
    plain->askOnCreate = 0;
    game->SetCurrentMenu(MENU_MAIN, true);
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MAIN);
    EXPECT_EQ(stack->StateCurrent(), menu);
    // The request made while the race was destroyed did not redirect the change to the main menu,
    // but it was not lost either: it is carried out now.
    stack->DoStateChange();
    EXPECT_EQ(game->GetCurrentMenu(), MENU_RESULT);
    EXPECT_EQ(stack->StateCurrent(), plain);
    race->askOnDestroy = 0;
    // Neither state asks for anything now, so the chain ends here, with a single state on the
    // stack.
    EXPECT_FALSE(stack->DoStateChange());
    EXPECT_EQ(stack->StateCurrent(), plain);
    EXPECT_EQ(stack->GetStateCount(), 1u);
}

TEST_F(StateChange, PopBackFindsTheStateBelowResumesAndResetsIt)
{
    replaceState(1, new NotingState<BaseState>("plain"));
    replaceState(3, new NotingState<GS_MenuMain>("menu"));
    stack->DoStateChange();
    enter(MENU_MAIN);
    // The registry pushes nothing itself; a caller asks for a push.
    stack->SetNextState(stack->GetStatePtr(35), StateStack::NEXT_PUSH_KEEP_MENU);
    Steps().clear();
    EXPECT_FALSE(stack->DoStateChange());
    // The menu stays, and so do its movies: no loading frame is drawn.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "menu pause", "plain create",
                                        "Loading::Stop"}));
    ASSERT_EQ(stack->GetStateCount(), 2u);
    // The push remembers the menu it came from, which is what closing to menu 0 uses below.
    EXPECT_EQ(stack->StateCurrent()->m_returnMenu, MENU_MAIN);

    // Menu 0 closes to the menu the pushed state came from.
    Steps().clear();
    game->CloseMenu(MENU_NONE);
    EXPECT_TRUE(stack->DoStateChange());
    // The top state goes first, then the one beneath is resumed and then reset. A closed state is
    // destroyed with keep, a replaced one with unload.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "plain destroy keep", "menu resume",
                                        "menu reset resumed", "Loading::Stop"}));
    EXPECT_EQ(stack->GetStateCount(), 1u);
    EXPECT_EQ(game->GetCurrentMenu(), MENU_MAIN);
}

TEST_F(StateChange, PopBackPastSeveralStatesDrawsALoadingFrameForEachFurtherOne)
{
    replaceState(1, new NotingState<BaseState>("plain"));
    replaceState(3, new NotingState<GS_MenuMain>("menu"));
    replaceState(4, new NotingState<GS_Race>("race"));
    stack->DoStateChange();
    enter(MENU_MAIN);
    // Two pushes build a stack of menu, results and race, so closing to the main menu has two
    // states to remove.
    stack->SetNextState(stack->GetStatePtr(35), StateStack::NEXT_PUSH);
    stack->DoStateChange();
    stack->SetNextState(stack->GetStatePtr(28), StateStack::NEXT_PUSH);
    stack->DoStateChange();
    ASSERT_EQ(stack->GetStateCount(), 3u);
    m_now += 500;
    Steps().clear();
    stack->CloseToMenu(MENU_MAIN);
    EXPECT_TRUE(stack->DoStateChange());
    // The first state is removed without a loading frame, the second with one before it. The
    // results' state lies between and is destroyed without being resumed; only the target is.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "race destroy keep",
                                        "Loading::DisplayFrame", "plain destroy keep", "menu resume",
                                        "menu reset resumed", "Loading::Stop"}));
}

TEST_F(StateChange, PopBackToAStateNotOnTheStackEmptiesItAndPushesTheTarget)
{
    replaceState(1, new NotingState<BaseState>("plain"));
    replaceState(3, new NotingState<GS_MenuMain>("menu"));
    stack->DoStateChange();
    enter(MENU_MAIN);
    Steps().clear();
    stack->CloseToMenu(MENU_RESULT);
    EXPECT_FALSE(stack->DoStateChange());
    // The main menu's state is removed in the search for the target. The stack is then empty, so
    // the target is created instead of resumed, and the result is false. The loading frame comes
    // after the creation here.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "menu destroy keep", "plain create",
                                        "Loading::DisplayFrame", "Loading::Stop"}));
    EXPECT_EQ(stack->GetStateCount(), 1u);

    // Closing to the state itself creates it anew, its scene kept when the
    // menu names the same one.
    enter(MENU_MAIN);
    // The scene must be the garage before the close, or comparing the pointers afterwards would
    // not show that it was kept.
    ASSERT_STREQ(BaseScene::m_currentScene, "Garage.bdae");
    BaseScene* scene = game->GetScene();
    Steps().clear();
    stack->CloseToMenu(MENU_MAIN_RETURN);
    EXPECT_FALSE(stack->DoStateChange());
    // The target belongs to the state on top, which is destroyed and created again all the same.
    // No loading frame is drawn this time.
    EXPECT_EQ(only(kLifecycle),
              (std::vector<std::string>{"Loading::Start loading.swf", "menu destroy keep", "menu create",
                                        "Loading::Stop"}));
    EXPECT_EQ(game->GetScene(), scene);
    // An equal pointer could also be a new scene at the same address, so the count makes sure that
    // none was constructed.
    EXPECT_EQ(count("MenuScene::MenuScene Garage.bdae"), 0);
}

// Closing to menu 0 from a state without a return menu, or asking for a menu
// outside the table, would leave no state to run: nothing changes.
TEST_F(StateChange, AMenuWithoutAStateIsRefused)
{
    stack->DoStateChange();
    enter(35);
    BaseState* state = stack->StateCurrent();
    // With a return menu, closing to 0 would be a valid request, so the test first makes sure that
    // there is none.
    ASSERT_EQ(state->m_returnMenu, 0);
    // MENU_COUNT is the first value past the end of the table, and -1 the first before it.
    for (int menu : {0, -1, static_cast<int>(MENU_COUNT), 1000})
    {
        Steps().clear();
        // Both ways of asking are tried before the one change, so neither may leave a request
        // behind.
        game->CloseMenu(menu);
        game->SetCurrentMenu(menu, true);
        EXPECT_FALSE(stack->DoStateChange()) << menu;
        EXPECT_TRUE(Steps().empty()) << menu;
        EXPECT_EQ(stack->StateCurrent(), state);
        EXPECT_EQ(game->GetCurrentMenu(), MENU_RESULT);
    }
}

TEST_F(StateChange, EventsAndFramesGoToTheStateOnTop)
{
    stack->DoStateChange();
    enter(35);
    auto* page = replacePage(17, "result");
    // The reset follows the swap of the page, so the state works with the noting page from here
    // on.
    stack->StateCurrent()->OnMenuReset(false);
    Steps().clear();
    game->OnTouch(TOUCH_PRESS, 10, 20, 3);
    game->OnGamePadAction(GAMEPAD_RELEASED, 0);
    stack->RenderStateStack();
    // For touch, pad and drawing alike the movies come first and the page after them.
    EXPECT_EQ(startingWith({"T_SWFManager::SWFDispatch", "result", "T_SWFManager::SWFRender"}),
              (std::vector<std::string>{"T_SWFManager::SWFDispatchTouchEvent 0 10 20 3", "result touch 0",
                                        "T_SWFManager::SWFDispatchKeyEvent false 0", "result pad 2",
                                        "T_SWFManager::SWFRender false", "result postRender"}));
    (void)page;
}

TEST_F(StateChange, DelayedActionsGoToTheCurrentStateOldestFirst)
{
    class Acting : public BaseState
    {
    public:
        bool DoAction(int action) override
        {
            // Noting each action in turn lets the test check the order as well as the number.
            actions.push_back(action);
            return true;
        }
        std::vector<int> actions;
    };
    // The state must be in the registry before menu 35 is entered, or another object would be on
    // top.
    auto* state = replaceState(1, new Acting);
    stack->DoStateChange();
    enter(35);
    stack->PushDelayedAction(4);
    stack->PushDelayedAction(9);
    stack->ProcessDelayedActions();
    // Action 4 was pushed first and arrives first. The queue must be empty afterwards, or the next
    // call would deliver the same actions again.
    EXPECT_EQ(state->actions, (std::vector<int>{4, 9}));
    EXPECT_TRUE(stack->m_delayedActions.empty());
}

} // namespace
