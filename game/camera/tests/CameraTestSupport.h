// A car the cameras can follow, a world around it, and a scene manager
// without a driver for the camera node.
#pragma once

#include "engine/core/InitializationSteps.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "game/base/Game.h"
#include "game/base/GamePadManager.h"
#include "game/camera/Camera.h"
#include "game/camera/FadeEffect.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <cmath>
#include <numbers>

namespace camera_test
{
using travik::core::quaternion;
using travik::core::vector3df;

// Radians in one degree: multiply degrees by it to get radians, divide radians by it to get
// degrees.
constexpr float Deg = std::numbers::pi_v<float> / 180.0f;

// A car on the ground turned by heading (radians) about the vertical axis:
// forward (sin h, 0, cos h), right (cos h, 0, -sin h). Its quaternion turns
// the same way through the engine's rotation matrix.
class FakeCar : public ICameraCar
{
public:
    vector3df GetPosition() const override { return position; }
    // Half the heading goes into the quaternion, with y negated to suit the sign of the engine's
    // matrix. Heading 0 gives the identity (0, 0, 0, 1); 90 degrees gives about (0, -0.707, 0,
    // 0.707).
    quaternion GetRotationReal() const override { return {0, -std::sin(heading / 2), 0, std::cos(heading / 2)}; }
    // Turns a direction only, as the car's position is not added. With heading h, (0, 0, 1)
    // becomes (sin h, 0, cos h) and (1, 0, 0) becomes (cos h, 0, -sin h); y passes through.
    vector3df GetLocalToWorldVec(const vector3df& v) const override
    {
        const float c = std::cos(heading);
        const float s = std::sin(heading);
        return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
    }
    float GetCurrentSpeed() const override { return speed; }
    float GetDriftAngle() const override { return drift; }
    // The field is in radians but the interface answers in degrees, so a heading of pi / 2 is
    // reported as 90.
    float GetHeading() const override { return heading / Deg; }
    float GetSteeringAngle() const override { return steering; }
    float GetSteeringAngleRatio() const override { return steeringRatio; }
    float GetSpeedReference() const override { return speedReference; }
    bool IsNitroBoosting() const override { return boosting; }
    int GetNitroLevel() const override { return nitroLevel; }
    unsigned GetNitroTime() const override { return nitroTime; }
    float GetDistanceToNavLine() const override { return navDistance; }
    int GetNavPoint() const override { return navPoint; }
    void SetVisible(bool v) override { visible = v; }
    bool TakeCameraJolts(CameraJolts& taken) override
    {
        // Hands the jolts over and leaves a default set behind, so a jolt put in by a test is
        // taken once. The result is true even when no jolt was set.
        taken = std::exchange(jolts, CameraJolts());
        return true;
    }

    vector3df position;
    float heading = 0;
    float speed = 0;
    float drift = 0;
    float steering = 0;
    float steeringRatio = 0;
    float speedReference = 400;
    bool boosting = false;
    int nitroLevel = 0;
    unsigned nitroTime = 0;
    float navDistance = 0;
    int navPoint = 1;
    bool visible = true;
    CameraJolts jolts;
};

// Lets a test press buttons through the base class's own event handling; the action callback is
// answered with 0 and has no effect.
class FakePad : public GamePadManager
{
public:
    int OnGamePadAction(eGamePadActions, int) override { return 0; }
};

class FakeWorld : public CameraWorld
{
public:
    // Only index 0 outside traffic has a car; other requests get null. The pointer refers to a
    // member, so it is valid as long as the world is.
    ICameraCar* GetCar(int index, bool traffic) override { return index == 0 && !traffic ? &car : nullptr; }
    int GetRaceKind() const override { return raceKind; }
    bool IsRaceState() const override { return raceState; }
    int GetControlTypeColumn() const override { return controls; }
    bool UsesGyroscope() const override { return gyroscope; }
    float GetGyroscopeAngle() const override { return gyroAngle; }
    FadeEffect* GetFade() override { return &fade; }
    const GamePadManager* GetGamePad() const override { return &pad; }
    int GetScreenOrientation() const override { return orientation; }
    bool GetGyroscopeLookChange(float& first, float& second) override
    {
        // Reading clears the stored change, even while gyroLookOn is false, so a test must set
        // gyroLook again before each update that should see it.
        first = gyroLook.x;
        second = gyroLook.y;
        gyroLook = {};
        return gyroLookOn;
    }

    int GetMenuCameraRowIndex() const override { return menuRow; }
    void PlayMenuSound(int id) override { sounds.push_back(id); }
    void OnTransitionCamAnimBegin() override { ++transitionsBegun; }
    void OnCamAnimEnd(bool transition) override { animEnds.push_back(transition); }

    FakeCar car;
    int menuRow = 0;
    std::vector<int> sounds;
    int transitionsBegun = 0;
    std::vector<bool> animEnds;
    int raceKind = 0;
    bool raceState = false;
    int controls = 0;
    bool gyroscope = false;
    float gyroAngle = 0;
    int orientation = 0;
    bool gyroLookOn = false;
    travik::core::vector2df gyroLook;
    FadeEffect fade;
    FakePad pad;
};

// Compares axis by axis, so a failure shows which component is off. The tolerance holds per axis,
// not for the distance between the points.
inline void expectNear(const vector3df& got, const vector3df& want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine is started before the scene manager and camera are created, and TearDown
        // stops it after both are gone.
        travik::init();
        // The frame time is a static shared by all tests, so the old value is kept for TearDown to
        // put back.
        m_savedTrueDT = Game::s_nTrueDT;
        Game::s_nTrueDT = 16;
        // The false makes the pointer adopt the reference the new object starts with; adding
        // another would keep the manager alive after TearDown.
        manager = boost::intrusive_ptr<travik::scene::CSceneManager>(
            new travik::scene::CSceneManager(nullptr, nullptr, nullptr, nullptr, nullptr), false);
        camera = std::make_unique<Camera>();
        camera->SetSceneManager(manager.get());
        camera->SetWorld(&world);
    }
    void TearDown() override
    {
        // The camera was given a raw pointer to the manager, so it has to go first.
        camera.reset();
        manager = nullptr;
        Game::s_nTrueDT = m_savedTrueDT;
        travik::exit();
    }

    // The race camera on a preset row, one frame of 0 ms placed.
    void raceCamera(int row)
    {
        // The row must be chosen before the set-up, which already places the camera by it.
        camera->m_camPosConfigIndex = row;
        camera->Camera_SetUp(CAM_TYPE_RACE, true, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    }
    travik::scene::ICameraSceneNode* node() const { return camera->GetCameraNode(); }
    float fovDegrees() const { return node()->getFOV() / Deg; }

    // Declared before the camera, so it is destroyed after it and the camera's pointer to the
    // world does not outlive its target.
    FakeWorld world;
    boost::intrusive_ptr<travik::scene::CSceneManager> manager;
    std::unique_ptr<Camera> camera;

private:
    std::int32_t m_savedTrueDT = 0;
};

} // namespace camera_test
