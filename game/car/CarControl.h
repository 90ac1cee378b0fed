// The control of one car: turns the player's input (tilt, on-screen wheel or
// buttons, pedals or the automatic accelerator) into the pedals, the steering
// and the gears of the driving model, with an automatic gearbox and a
// traction control. AI cars drive through the same object (the AI writes the
// flags and the steering request) and remote cars through the input received
// over the network.
#pragma once

#include <cstdint>

class LogicCar;
class NetCarStruct;

struct CarControlSettings
{
    // 1 tilt, 2 on-screen wheel, any other value on-screen buttons.
    std::int32_t m_steeringControl = 1;
    // 0 pedals, 1 tilt, 2 automatic accelerator.
    std::int32_t m_throttleControl = 2;
    // 1 manual, other automatic.
    std::int32_t m_gearShift = 0;
    float m_controlSensitivity = 50;  // 0..100
    float m_steeringCalibration = 0;
    float m_throttleSensitivity = 50; // 0..100
    float m_throttleCalibration = 0;  // degrees
    float m_stabilityControl = 0;
    std::uint8_t m_tractionControl = 0;
};

// The part of the control that travels over the network.
struct NetCarInput
{
    std::uint32_t m_actionFlags = 0;
    float m_sensor[3] = {};
    float m_gyroAngle = 0; // the AI steering request for an AI car
    float m_gyroSteering = 0;
    float m_wheelSteering = 0;
};

class CarControl
{
public:
    // Input flag bits.
    enum : std::uint32_t
    {
        FLAG_ACCELERATE = 0x1,
        FLAG_BRAKE = 0x2,
        FLAG_LEFT = 0x4,
        FLAG_RIGHT = 0x8,
        FLAG_REVERSE = 0x20,
        FLAG_SOFT = 0x80,
    };
    static constexpr float HALF_PI = 1.5707964f;

    // A control without a car answers the default steering limit and
    // changes nothing.
    explicit CarControl(LogicCar* car);

    void Setup();
    // The option values as the options menu holds them, with the steering
    // and throttle kinds of the profile's control type.
    static void InitCarControlSettings(CarControlSettings& s);
    void UpdateCarControlSettings();
    void SetCarControlSettings(const CarControlSettings& s);
    void Set_m_needCstRecalculation(bool value) { m_needCstRecalculation = value ? 1 : 0; }

    void UpdateCarControl(int dt);
    void UpdateGearManual() {}

    void UpdateAccelValues(int dt);
    void SetManualInputFlags();
    bool IsGamePadDown(std::uint32_t mask, int) const;
    void UpdateSteering(int dt);
    float CalculateWheelAngle(int dt);
    float UpdateSteeringAccelerometer();
    float UpdateSteeringOnscreenWheel();
    float UpdateSteeringOnscreenButtons(int dt);
    float GetTransformedAccelerometerAngle(float x, float maxOut, float range);
    // The largest steering angle at the car's speed, radians.
    float GetMaxSteeringAngle(int) const;
    void UpdateGearAuto();
    void NewUpShiftRPM(int gear);
    float GetTractionControl(float current) const;

    // The option values the menus keep (the steering and throttle kinds come
    // from the profile).
    static CarControlSettings s_options;
    // Fills the option values from the menus' value table; the menus install
    // it (car code does not reach the menus). Without it the settings keep
    // s_options.
    static void (*s_readOptionValues)(CarControlSettings& s);

    std::uint8_t m_inputAllowed = 1;
    LogicCar* m_car;
    std::uint32_t m_controlFlags = 0;
    float m_filteredAccel[3] = {};
    float m_lastWheelTarget = 0;
    std::int32_t m_gearTimer = 0;
    float m_tiltAngle = 0;
    float m_tiltThrottle = 0;
    std::int32_t m_upShiftRpm[8] = {};
    std::int32_t m_downShiftRpm[7] = {};
    std::int32_t m_downShiftRpmBraking[6] = {};
    std::int32_t m_stuckState = 0;
    std::int32_t m_stuckTimer = 0;
    std::int32_t m_stuckTime = 0;
    float m_accelCurveA = 0;
    float m_accelCurveB = 0;
    std::uint8_t m_needCstRecalculation = 1;
    std::int32_t m_buttonSteer = 0;
    std::uint8_t m_driftSteerActive = 0;
    std::int32_t m_driftSteerTimer = 0;
    CarControlSettings m_settings;
    NetCarInput m_netInput;
    // The limit a control without a car answers, radians.
    float m_maxSteeringAngle = 0.5235988f;

    // Car input over the network
    // The input the owner publishes (members 8 to 14) and what a remote car
    // takes of it: a mirrored AI car (type 3) its flags and steering
    // request, a remote player's car (type 2) the whole input block.
    void BuildCarInput(NetCarStruct& s);
    void HandleCarInput(NetCarStruct& s);
    void BuildCarInput(NetCarInput& in);
    void HandleCarInput(const NetCarInput& in);
    // Only from the member that owns the car, with finite values; the
    // steering values are clamped. True when it was taken.
    bool ReceiveCarInput(NetCarStruct& s, int sender, int owner);
    bool ReceiveCarInput(const NetCarInput& in, int sender, int owner);

private:
    bool isLocalPlayerControl() const;
    bool inDriftAsPlayer() const;
    void trackWheel(float v);
    void limitedStep(float v, float k);
    float commonEnding();
};
