// One race-camera frame (all terms: speed view, nitro, shake, springs,
// steering, tilt) and the frustum test every level object and car runs each
// frame.
#include "engine/core/InitializationSteps.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/SViewFrustum.h"
#include "game/base/Game.h"
#include "game/camera/Camera.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using travik::core::vector3df;

class BenchCar : public ICameraCar
{
public:
    vector3df GetPosition() const override { return position; }
    // A turn about the y axis. The parts are the sine and cosine of half the angle: -0.2 and
    // sqrt(0.96), about 0.98, so the length is 1 and the angle about -23 degrees.
    travik::core::quaternion GetRotationReal() const override { return {0, -0.2f, 0, std::sqrt(1 - 0.04f)}; }
    vector3df GetLocalToWorldVec(const vector3df& v) const override { return v; }
    float GetCurrentSpeed() const override { return 420; }
    float GetDriftAngle() const override { return 12; }
    float GetSteeringAngle() const override { return 0.3f; }
    float GetSteeringAngleRatio() const override { return 0.5f; }
    bool IsNitroBoosting() const override { return true; }
    vector3df position{100, 0, 200};
};

class BenchWorld : public CameraWorld
{
public:
    // Only race car 0 exists; other indexes and all traffic requests give null. The pointer is to
    // a member, so it is valid as long as the world is.
    ICameraCar* GetCar(int index, bool traffic) override { return index == 0 && !traffic ? &car : nullptr; }
    int GetRaceKind() const override { return 2; }
    int GetControlTypeColumn() const override { return 1; }
    BenchCar car;
};

void BM_RaceCameraFrame(benchmark::State& state)
{
    travik::init();
    {
        // The false makes the pointer take over the reference the manager is created with instead
        // of adding one. The enclosing block releases camera, world and manager before
        // travik::exit.
        boost::intrusive_ptr<travik::scene::CSceneManager> manager(
            new travik::scene::CSceneManager(nullptr, nullptr, nullptr, nullptr, nullptr), false);
        BenchWorld world;
        Camera camera;
        camera.SetSceneManager(manager.get());
        camera.SetWorld(&world);
        camera.Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        for (auto _ : state)
        {
            // The car moves one unit an iteration, so the camera has a new position to follow each
            // time.
            world.car.position.z += 1;
            camera.Camera_Update(16);
            benchmark::DoNotOptimize(camera.m_orientation);
        }
    }
    travik::exit();
}
BENCHMARK(BM_RaceCameraFrame);

void BM_FrustumTest(benchmark::State& state)
{
    travik::scene::SViewFrustum frustum;
    frustum.boundingBox = travik::core::aabbox3d<float>({-5000, -5000, -5000}, {5000, 5000, 5000});
    // Read as a normal and a distance term, with the inside at or below zero, the planes bound z
    // to 1..5000 and both x and y to 0.75 z either side. The normals have length 1: 0.64 + 0.36.
    frustum.planes[0] = {0, 0, 1, -5000};
    frustum.planes[1] = {0, 0, -1, 1};
    frustum.planes[2] = {-0.8f, 0, -0.6f, 0};
    frustum.planes[3] = {0.8f, 0, -0.6f, 0};
    frustum.planes[4] = {0, -0.8f, -0.6f, 0};
    frustum.planes[5] = {0, 0.8f, -0.6f, 0};
    float x = -6000;
    for (auto _ : state)
    {
        // The box sweeps from one side to the other in steps of 37 and starts over past 6000. By
        // the planes it touches the frustum for x from about -309 to 360, so most iterations test
        // a box outside.
        x = x > 6000 ? -6000 : x + 37;
        const travik::core::aabbox3d<float> box({x, -10, x * 0.5f}, {x + 200, 100, x * 0.5f + 300});
        benchmark::DoNotOptimize(Camera::IsBoxInFrustum(frustum, box));
    }
}
BENCHMARK(BM_FrustumTest);

} // namespace
