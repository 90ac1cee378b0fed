/*
 * Checks the camera's arithmetic without a world or a scene graph. The clamped interpolation is
 * run against a table of edge cases and a fine sweep of its interval. The springs are stepped
 * numerically and compared with the exact solution of a damped oscillator, which is fed with the
 * constants read from each spring. InitCamSpring has to run before those constants are read or a
 * spring is stepped.
 */
#include "game/base/GameConstants.h"
#include "game/camera/Camera.h"
#include "game/camera/CameraMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Halfway from 1 to 3 the linear mode gives 2, while ease-out gives 1 + 2 * (1 - (5/10)^2) = 2.5.
// Outside the interval the result stays at the nearer end.
TEST(InterpolateFloatClampTest, EdgesOfBothModes)
{
    struct Case
    {
        float from, to, x0, x, x1;
        bool easeOut;
        float want;
    } cases[] = {
        {1, 3, 0, 5, 10, false, 2},   {1, 3, 0, 5, 10, true, 2.5f}, {1, 3, 0, 0, 10, false, 1},
        {1, 3, 0, 0, 10, true, 1},    {1, 3, 0, 10, 10, false, 3},  {1, 3, 0, 10, 10, true, 3},
        {1, 3, 0, 11, 10, false, 3},  {1, 3, 0, 11, 10, true, 3},   {1, 3, 0, -1, 10, false, 1},
        {1, 3, 0, -1, 10, true, 1},   {3, 1, 0, 5, 10, false, 2},
        // An interval under 0.0001 is empty.
        {1, 3, 0, 0.00003f, 0.00005f, false, 1}, {1, 3, 0, 1, 0.00005f, true, 1},
        // Ease-out with x1 = 0 and x0 below it gives 0; x0 = x1 = 0 gives from.
        {1, 3, -4, -4, 0, true, 0},   {1, 3, -4, -2, 0, true, 0},   {1, 3, -4, 0, 0, true, 0},
        {1, 3, 0, 0, 0, true, 1},
        // The parabola through (0, 0), (8, 1), (16, 0) at 2: 1 - (6/8)^2.
        {0, 1, 0, 2, 8, true, 0.4375f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(InterpolateFloatClamp(c.from, c.to, c.x0, c.x, c.x1, c.easeOut), c.want)
            << c.from << " " << c.to << " " << c.x0 << " " << c.x << " " << c.x1 << " " << c.easeOut;
    }
}

TEST(InterpolateFloatClampTest, LinearValuesStayBetweenTheEnds)
{
    // The last step is 1000 * 0.0137 = 13.7, the end of the interval. The bounds have no
    // tolerance, so even a rounding error past an end fails, whether the values rise or fall.
    for (int i = 0; i <= 1000; ++i)
    {
        const float x = static_cast<float>(i) * 0.0137f;
        const float up = InterpolateFloatClamp(0.1f, 0.7f, 0, x, 13.7f, false);
        const float down = InterpolateFloatClamp(0.7f, 0.1f, 0, x, 13.7f, false);
        EXPECT_GE(up, 0.1f);
        EXPECT_LE(up, 0.7f);
        EXPECT_GE(down, 0.1f);
        EXPECT_LE(down, 0.7f);
    }
}

// The closed form of x'' = -(k/m) x - (c/m) x' (underdamped) at time t.
void dampedOscillator(double k, double m, double c, double x0, double v0, double t, double& x, double& v)
{
    const double w0 = std::sqrt(k / m);
    // The damping ratio has to stay below 1, or wd below is zero or not a real number. For k = 90,
    // m = 2.2, c = 12 it is about 0.43.
    const double zeta = c / (2 * std::sqrt(k * m));
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    const double sigma = zeta * w0;
    const double a = x0;
    // Chosen so that the motion starts right: at t = 0 the position is a = x0 and the velocity is
    // -sigma * a + wd * b = v0.
    const double b = (v0 + sigma * x0) / wd;
    const double e = std::exp(-sigma * t);
    x = e * (a * std::cos(wd * t) + b * std::sin(wd * t));
    // The derivative of the line above by the product rule.
    v = e * ((-sigma * a + wd * b) * std::cos(wd * t) + (-sigma * b - wd * a) * std::sin(wd * t));
}

// The camera's three springs, one 16 ms step and a second of steps, against
// the analytic damped oscillator; a first-order step would be off by about
// 0.01 after one step.
TEST(SpringTest, RungeKuttaStepsFollowTheDampedOscillator)
{
    Camera camera;
    camera.InitCamSpring();
    Spring* springs[] = {&camera.m_springDistance, &camera.m_springLateral, &camera.m_springHeight};
    for (Spring* spring : springs)
    {
        const double x0 = 10;
        const double v0 = -40;
        spring->m_position = static_cast<float>(x0);
        spring->m_velocity = static_cast<float>(v0);
        spring->RungeKutta4(0.016f);
        double x = 0;
        double v = 0;
        dampedOscillator(spring->m_stiffness, spring->m_mass, spring->m_damping, x0, v0, 0.016, x, v);
        EXPECT_NEAR(spring->m_position, x, 2e-5) << spring->m_stiffness;
        EXPECT_NEAR(spring->m_velocity, v, 2e-4) << spring->m_stiffness;
        // Counts from 1 because one step is already done: 60 steps of 0.016 s make the 0.96 s used
        // below.
        for (int i = 1; i < 60; ++i)
            spring->RungeKutta4(0.016f);
        dampedOscillator(spring->m_stiffness, spring->m_mass, spring->m_damping, x0, v0, 0.96, x, v);
        EXPECT_NEAR(spring->m_position, x, 1e-3) << spring->m_stiffness;
        EXPECT_NEAR(spring->m_velocity, v, 1e-2) << spring->m_stiffness;
    }
}

TEST(SpringTest, VelocityIsClampedBeforeTheStepAndPositionWhenApplied)
{
    Camera camera;
    camera.InitCamSpring();
    Spring& spring = camera.m_springDistance;
    EXPECT_FLOAT_EQ(spring.m_stiffness, 90);
    EXPECT_FLOAT_EQ(spring.m_mass, 2.2f);
    spring.m_velocity = 5000; // clamped to 100
    spring.RungeKutta4(0.016f);
    double x = 0;
    double v = 0;
    // The expected motion starts at position 0 with velocity 100, not 5000. Unclamped, the step
    // would carry the spring roughly fifty times as far.
    dampedOscillator(90, 2.2, 12, 0, 100, 0.016, x, v);
    EXPECT_NEAR(spring.m_position, x, 2e-5);
    // The limits are not symmetric: 45 is applied as 30 and -75 as -60.
    spring.m_position = 45;
    EXPECT_FLOAT_EQ(spring.GetAppliedPosition(), 30);
    spring.m_position = -75;
    EXPECT_FLOAT_EQ(spring.GetAppliedPosition(), -60);
    EXPECT_FLOAT_EQ(camera.m_springHeight.m_minPosition, 2000);
    const float scales[5] = {4, 50, 6, 0.1f, 30};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(camera.m_springImpulseScale[i], scales[i]);
}

} // namespace
