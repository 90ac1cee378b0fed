// The frame's render in the main menu: the garage car's reflection is drawn
// with the car and the lights mirrored, and everything is put back.
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CEmptySceneNode.h"
#include "engine/scene/CLightSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "game/app/Application.h"
#include "game/base/DeviceConfig.h"
#include "game/base/Game.h"
#include "game/base/GameFolders.h"
#include "game/car/RaceCar.h"
#include "game/front/StateStack.h"
#include "game/ui/GS_MenuMain.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// A car that notes, each time a draw walk registers it, where the light
// stands and how the car is scaled.
class WatchingCar : public travik::scene::CEmptySceneNode
{
public:
    explicit WatchingCar(travik::scene::ISceneNode* light) : CEmptySceneNode(-1), m_light(light) {}

    bool onRegisterSceneNode() override
    {
        seen.emplace_back(m_light->getAbsolutePosition().y, getScale().y);
        return true;
    }

    std::vector<std::pair<float, float>> seen;

private:
    travik::scene::ISceneNode* m_light;
};

// A light that counts the draw walks that register it.
class CountingLight : public travik::scene::CLightSceneNode
{
public:
    using CLightSceneNode::CLightSceneNode;
    bool onRegisterSceneNode() override
    {
        ++registrations;
        return CLightSceneNode::onRegisterSceneNode();
    }
    int registrations = 0;
};

class Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Application::CreateInstance(m_gAppPath.c_str(), 1, 0, 1024, 600);
        game = Game::s_pInstance;
        game->SetCurrentMenu(3, true);
        game->GetStateStack()->DoStateChange();
        ASSERT_TRUE(game->GetCurrentState()->IsStateOfKind("GS_MenuMain"));
        travik::scene::ISceneNode* root = game->GetSceneManager()->getRootSceneNode();
        light = new CountingLight(-1, {5.0f, 10.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, 100.0f);
        root->addChild(light);
        light->drop();
        car = new WatchingCar(light);
        root->addChild(car);
        car->drop();
        // The game's scene manager draws nothing without a camera.
        auto* camera = new travik::scene::CCameraSceneNode(-1, {0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, false);
        root->addChild(camera);
        camera->drop();
        game->GetSceneManager()->setActiveCamera(camera);
        root->updateAbsolutePosition(true);
    }
    void TearDown() override
    {
        static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = nullptr;
        delete shown;
        Application::DestroyInstance();
    }
    // The menu's garage car is a race car whose root node is the watched node.
    void showCar()
    {
        shown = new RaceCar();
        car->grab();
        shown->m_rootNode = car;
        static_cast<GS_MenuMain*>(game->GetCurrentState())->m_pCar = shown;
    }

    Game* game = nullptr;
    CountingLight* light = nullptr;
    WatchingCar* car = nullptr;
    RaceCar* shown = nullptr;
};

TEST_F(Render, GarageReflectionMirrorsTheCarAndLightsThenPutsThemBack)
{
    showCar();
    ASSERT_TRUE(DeviceConfig::s_useGarageReflection);
    game->GameRender();
    ASSERT_FALSE(car->seen.empty());
    EXPECT_EQ(car->seen.front(), std::make_pair(-10.0f, -1.0f));
    EXPECT_EQ(car->seen.back(), std::make_pair(10.0f, 1.0f));
    EXPECT_EQ(light->getAbsolutePosition(), travik::core::vector3df(5.0f, 10.0f, 2.0f));
    EXPECT_EQ(car->getScale(), travik::core::vector3df(1.0f, 1.0f, 1.0f));
    // The lone car's walk registers the scene's lights as well, then the
    // whole scene registers them again.
    EXPECT_EQ(light->registrations, 2);
}

TEST_F(Render, WithoutTheSwitchesOnlyTheSceneIsDrawn)
{
    showCar();
    EnableMirroredCar = false;
    game->GameRender();
    EnableMirroredCar = true;
    ASSERT_FALSE(car->seen.empty());
    for (const auto& seen : car->seen)
        EXPECT_EQ(seen, std::make_pair(10.0f, 1.0f));
}

} // namespace
