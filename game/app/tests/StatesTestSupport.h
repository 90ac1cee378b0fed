// What the state tests share: a game made on the headless platform whose
// frames the test drives on the game's clock, the game's trace as a list of
// steps, and states, pages and scenes that note what is asked of them.
#pragma once

#include "engine/testing/TestPaths.h"
#include "game/app/Application.h"
#include "game/base/Game.h"
#include "game/base/GameClock.h"
#include "game/base/GameFolders.h"
#include "game/base/GameTrace.h"
#include "game/camera/Camera.h"
#include "game/camera/BaseScene.h"
#include "game/front/BaseState.h"
#include "game/front/MenuData.h"
#include "game/front/StateStack.h"
#include "game/testing/GameDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace states_test
{

// Every step of the game's trace, and the steps the test objects note.
inline std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}

inline void Note(const std::string& step)
{
    Steps().push_back(step);
}

// A state of kind Base that notes its lifecycle as "<tag> <operation>".
template <class Base> class NotingState : public Base
{
public:
    explicit NotingState(const char* tag) : m_tag(tag) {}
    void StateCreate() override
    {
        Note(m_tag + " create");
        Base::StateCreate();
    }
    void StateDestroy(bool unload) override
    {
        Note(m_tag + " destroy " + (unload ? "unload" : "keep"));
        Base::StateDestroy(unload);
    }
    void StatePause() override
    {
        Note(m_tag + " pause");
        Base::StatePause();
    }
    void StateResume() override
    {
        Note(m_tag + " resume");
        Base::StateResume();
    }
    void OnMenuReset(bool resumed) override
    {
        Note(m_tag + " reset " + (resumed ? "resumed" : "fresh"));
        Base::OnMenuReset(resumed);
    }

    std::string m_tag;
};

class NotingPage : public GP_Base
{
public:
    explicit NotingPage(const char* tag) : m_tag(tag) {}
    bool ExecuteGPAllwaysReset() override { return m_allwaysReset; }
    void ExecuteGPOn3DLoad() override { Note(m_tag + " on3DLoad"); }
    void ExecuteGPInit() override { Note(m_tag + " init"); }
    void ExecuteGPUpdate(int dt) override { Note(m_tag + " update " + std::to_string(dt)); }
    void ExecuteGPPostUpdateScene(int dt) override { Note(m_tag + " postUpdateScene " + std::to_string(dt)); }
    void ExecuteGPPostRender() override { Note(m_tag + " postRender"); }
    void ExecuteTouch(eTouchEvents type, int, int, int) override
    {
        Note(m_tag + " touch " + std::to_string(type));
    }
    void ExecuteGamePad(eGamePadActions action, int) override
    {
        Note(m_tag + " pad " + std::to_string(action));
    }
    void ExecuteOnCamAnimEnd() override { Note(m_tag + " camAnimEnd"); }
    void ExecuteGPClose() override { Note(m_tag + " close"); }

    std::string m_tag;
    bool m_allwaysReset = false;
};

class NotingCamera : public Camera
{
public:
    void Camera_Update(int dt) override { Note("camera update " + std::to_string(dt)); }
};

class NotingScene : public BaseScene
{
public:
    explicit NotingScene(const char* name) : BaseScene(name) { m_camera = new NotingCamera; }
    ~NotingScene() override
    {
        delete m_camera;
        m_camera = nullptr;
    }
    void ScenePreUpdate(int dt) override { Note("scene preUpdate " + std::to_string(dt)); }
    void SceneUpdate(int dt) override { Note("scene update " + std::to_string(dt)); }
    void SceneUpdateAudio(int dt) override { Note("scene audio " + std::to_string(dt)); }
    void SceneOnMenuReset(bool force) override
    {
        Note(std::string("scene reset ") + (force ? "forced" : "kept"));
    }
    void SceneOnTouch(int type, int, int, int) override { Note("scene touch " + std::to_string(type)); }
};

// A game on the headless platform, its clock set by the test, its trace kept.
class GameFixture : public ::testing::Test, protected game_test::GameDriver
{
protected:
    GameFixture() : GameDriver(50000, 16) {}

    void SetUp() override
    {
        Steps().clear();
        GameTrace::SetListener([](const std::string& step) { Note(step); });
        createGame();
        ASSERT_NE(game, nullptr);
        stack = game->GetStateStack();
    }

    void TearDown() override
    {
        restoreRegistry();
        Application::DestroyInstance();
        GameTrace::SetListener({});
        releaseDriverClock();
    }

    // Selects a menu and carries out its state change.
    void enter(int menu)
    {
        game->SetCurrentMenu(menu, true);
        stack->DoStateChange();
        ASSERT_EQ(game->GetCurrentMenu(), menu);
    }

    // Puts a test state in a slot of the state registry for this test.
    template <class State> State* replaceState(int slot, State* state)
    {
        m_savedStates.emplace_back(slot, sMenuData::aStateInfoData[slot].state);
        sMenuData::aStateInfoData[slot].state = state;
        m_ownedStates.push_back(state);
        return state;
    }

    NotingPage* replacePage(int slot, const char* tag)
    {
        auto* page = new NotingPage(tag);
        m_savedPages.emplace_back(slot, sMenuData::aGameplayInfoData[slot]);
        sMenuData::aGameplayInfoData[slot] = page;
        m_ownedPages.push_back(page);
        return page;
    }

    void restoreRegistry()
    {
        if (StateStack* current = StateStack::Peek())
            current->PopAllStates();
        for (auto it = m_savedStates.rbegin(); it != m_savedStates.rend(); ++it)
            sMenuData::aStateInfoData[it->first].state = it->second;
        for (auto it = m_savedPages.rbegin(); it != m_savedPages.rend(); ++it)
            sMenuData::aGameplayInfoData[it->first] = it->second;
        for (BaseState* state : m_ownedStates)
            delete state;
        for (GP_Base* page : m_ownedPages)
            delete page;
        m_savedStates.clear();
        m_savedPages.clear();
        m_ownedStates.clear();
        m_ownedPages.clear();
    }

    static int count(const std::string& step)
    {
        return static_cast<int>(std::count(Steps().begin(), Steps().end(), step));
    }

    // The steps that are one of the given ones, in order.
    static std::vector<std::string> only(const std::vector<std::string>& wanted)
    {
        std::vector<std::string> out;
        for (const std::string& step : Steps())
            if (std::find(wanted.begin(), wanted.end(), step) != wanted.end())
                out.push_back(step);
        return out;
    }

    // The steps that begin with one of the prefixes, in order.
    static std::vector<std::string> startingWith(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> out;
        for (const std::string& step : Steps())
            for (const std::string& prefix : prefixes)
                if (step.rfind(prefix, 0) == 0)
                {
                    out.push_back(step);
                    break;
                }
        return out;
    }

    StateStack* stack = nullptr;

private:
    std::vector<std::pair<int, BaseState*>> m_savedStates;
    std::vector<std::pair<int, GP_Base*>> m_savedPages;
    std::vector<BaseState*> m_ownedStates;
    std::vector<GP_Base*> m_ownedPages;
};

} // namespace states_test
