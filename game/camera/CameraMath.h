// Small numeric helpers of the cameras, shared with the car physics and the
// track scene's impact sounds: clamped interpolation and the damped springs
// that the car kicks and the race camera follows.
#pragma once

// from at x0 and below, to at x1 and above, linear between; with easeOut the
// parabola through (x0, from), (x1, to) and (2 x1, from), flat at x1 when x0
// is 0. An interval under 0.0001 counts as empty (from).
float InterpolateFloatClamp(float from, float to, float x0, float x, float x1, bool easeOut);

// A damped spring x'' = -(k/m) x - (c/m) x', stepped with classic RK4.
struct Spring
{
    // One fourth-order Runge-Kutta step of h seconds; the velocity is first
    // clamped to +-m_maxVelocity.
    void RungeKutta4(float h);
    // The displacement limited to the range the camera applies.
    float GetAppliedPosition() const;
    void Set(float stiffness, float mass, float damping, float maxVelocity, float maxPosition, float minPosition);

    float m_unused[3] = {};
    float m_position = 0;
    float m_velocity = 0;
    float m_stiffness = 0;
    float m_mass = 1;
    float m_damping = 0;
    float m_maxVelocity = 0;
    float m_maxPosition = 0;
    float m_minPosition = 0;
};
