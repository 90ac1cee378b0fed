// The developer read-outs of the player car (physics, accelerometer
// steering, orientation): drawn as 2D lines only with a scene and a player
// car, with the driver's batching switched off.
#include "RaceTestSupport.h"

#include "engine/device/IDevice.h"
#include "engine/video/IVideoDriver.h"
#include "game/base/PrintScreen.h"
#include "game/camera/BaseScene.h"

namespace race_test
{
namespace
{

// A scene whose player car is the race's first car.
class ReadoutScene : public BaseScene
{
public:
    explicit ReadoutScene(TrackSceneRace* race) : BaseScene("TRACK_SCENE"), m_race(race) {}
    RaceCar* GetCar(int index) const override
    {
        return index >= 0 && index < static_cast<int>(m_race->m_cars.size()) ? m_race->m_cars[index] : nullptr;
    }
    int GetCarCount() const override { return static_cast<int>(m_race->m_cars.size()); }

private:
    TrackSceneRace* m_race;
};

TEST_F(RaceTest, DebugReadoutsDrawLinesForThePlayerCarOnly)
{
    start("for i in range(6): car(i, 2)\n");
    load(2);
    Game* game = Game::s_pInstance;
    travik::video::IVideoDriver* driver = game->GetDevice()->getVideoDriver();
    const auto drawn = [&](void (Game::*readout)()) {
        driver->setOption(travik::video::EVDO_BATCHING, true);
        driver->beginScene();
        (game->*readout)();
        driver->endScene();
        return std::pair<std::uint32_t, bool>(driver->getPrimitiveCountDrawn(0),
                                              (driver->getOptions() & travik::video::EVDO_BATCHING) != 0);
    };
    // No scene: nothing drawn, batching left as it was.
    game->FreeScene();
    for (auto readout : {&Game::DrawDebugPhysic, &Game::DrawDebugAccelerometerSteering, &Game::DrawDebugCarOrientation})
    {
        const auto [count, batching] = drawn(readout);
        EXPECT_EQ(count, 0u);
        EXPECT_TRUE(batching);
    }
    ASSERT_NE(scene->GetPlayerCar(), nullptr);
    game->SetScene(new ReadoutScene(scene.get()));
    scene->GetPlayerCar()->m_speed = 120.0f;
    scene->GetPlayerCar()->m_throttle = 50.0f;
    const std::size_t queued = PrintScreenQueued();
    for (auto readout : {&Game::DrawDebugPhysic, &Game::DrawDebugAccelerometerSteering, &Game::DrawDebugCarOrientation})
    {
        const auto [count, batching] = drawn(readout);
        EXPECT_GT(count, 0u);
        EXPECT_FALSE(batching);
    }
    // The orientation dials label their marks "0" and "90", three of each.
    EXPECT_EQ(PrintScreenQueued() - queued, 6u);
    game->FreeScene();
}

} // namespace
} // namespace race_test
