// A car as the cameras see it: the camera's car interface answered from a
// logic car. The race keeps one view per car for as long as the car lives
// (the camera keeps its nitro flags on the view).
#pragma once

#include "game/camera/CameraWorld.h"
#include "game/car/LogicCar.h"

#include <utility>

class CarCameraView : public ICameraCar
{
public:
    explicit CarCameraView(LogicCar* car) : m_car(car) {}

    travik::core::vector3df GetPosition() const override { return m_car->m_position; }
    // The body's rotation from its angles (the display tilt is not applied).
    travik::core::quaternion GetRotationReal() const override { return travik::core::quaternion(m_car->m_rotation); }
    travik::core::vector3df GetLocalToWorldVec(const travik::core::vector3df& v) const override
    {
        return m_car->GetLocalToWorldVec(v);
    }
    float GetCurrentSpeed() const override { return m_car->GetCurrentSpeed(false); }
    float GetLateralVelocity() const override { return m_car->m_localVelocity.x; }
    float GetLongitudinalVelocity() const override { return m_car->m_localVelocity.z; }
    float GetDriftAngle() const override { return m_car->m_driftVisualRotation; }
    float GetSteeringAngle() const override { return m_car->GetSteeringAngle(); }
    float GetSteeringAngleRatio() const override { return m_car->GetSteeringAngleRatio(); }
    bool IsNitroBoosting() const override { return m_car->IsNitroBoosting(false); }
    int GetNitroLevel() const override { return m_car->GetNitroLevel(false); }
    void SetVisible(bool visible) override { m_car->SetVisible(visible); }
    int GetNavLine() const override { return m_car->m_navLineIndex; }
    int GetNavPoint() const override { return m_car->m_targetNavPointIndex; }
    float GetDistanceToNavLine() const override { return m_car->GetDistanceToNavLine(); }
    bool TakeCameraJolts(CameraJolts& jolts) override
    {
        jolts.impact = std::exchange(m_car->m_cameraPitchOffset, 0.0f);
        jolts.brakePitch = std::exchange(m_car->m_cameraBrakePitch, 0.0f);
        jolts.accelPitch = std::exchange(m_car->m_cameraAccelPitch, 0.0f);
        jolts.sideImpact = std::exchange(m_car->m_cameraRollOffset, 0.0f);
        jolts.vertical = std::exchange(m_car->m_cameraLandingOffset, 0.0f);
        jolts.landed = std::exchange(m_car->m_cameraLandingSet, false);
        return true;
    }

    LogicCar* m_car;
};
