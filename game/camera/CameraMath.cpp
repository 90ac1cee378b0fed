/*
 * Interpolates between two values and steps damped springs. The interpolation keeps no state,
 * while a Spring carries position and velocity from step to step; Set gives it its constants and
 * brings it to rest, and needs a mass other than zero.
 */
#include "game/camera/CameraMath.h"

#include <algorithm>
#include <cmath>

float InterpolateFloatClamp(float from, float to, float x0, float x, float x1, bool easeOut)
{
    if (std::fabs(x1 - x0) < 0.0001f || x0 == x1 || x < x0)
        return from;
    if (x > x1)
        return to;
    if (!easeOut)
    {
        const float t = (x - x0) / (x1 - x0);
        // From the smaller end upwards, so rounding keeps the result between
        // the two ends.
        if (from <= to)
            return std::min(from + (to - from) * t, to);
        return std::min(to + (from - to) * (1.0f - t), from);
    }
    if (x1 == 0.0f || x0 == 2.0f * x1)
        return 0.0f;
    if (x == x0)
        return from;
    if (x == x1)
        return to;
    // The parabola falls back to the start value at twice x1, which puts its peak at x1 when x0 is
    // 0. From 0 to 100 over 0..10, x = 5 gives 75 where the linear form gives 50.
    const float x2 = 2.0f * x1;
    if (x == x2)
        return from;
    // Lagrange form through (x0, from), (x1, to), (x2, from).
    const float l0 = (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2));
    const float l1 = (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2));
    const float l2 = (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
    return from * l0 + to * l1 + from * l2;
}

void Spring::Set(float stiffness, float mass, float damping, float maxVelocity, float maxPosition, float minPosition)
{
    m_position = 0;
    m_velocity = 0;
    m_stiffness = stiffness;
    m_mass = mass;
    m_damping = damping;
    m_maxVelocity = maxVelocity;
    m_maxPosition = maxPosition;
    m_minPosition = minPosition;
}

// m_minPosition is a magnitude: limits of 30 and 60 allow -60..30. The stored position itself is
// not cut.
float Spring::GetAppliedPosition() const
{
    return std::clamp(m_position, -m_minPosition, m_maxPosition);
}

void Spring::RungeKutta4(float h)
{
    // Limits kicks added to the velocity since the last step.
    m_velocity = std::clamp(m_velocity, -m_maxVelocity, m_maxVelocity);
    const float km = m_stiffness / m_mass;
    const float cm = m_damping / m_mass;
    auto accel = [&](float x, float v) { return -km * x - cm * v; };
    const float x = m_position;
    const float v = m_velocity;
    const float k1x = v;
    const float k1v = accel(x, v);
    const float k2x = v + h / 2 * k1v;
    const float k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
    const float k3x = v + h / 2 * k2v;
    const float k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
    const float k4x = v + h * k3v;
    const float k4v = accel(x + h * k3x, v + h * k3v);
    m_position = x + h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
    m_velocity = v + h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
}
