// A race car, in its first form: what the shell asks of the garage car.
#pragma once

class RaceCar
{
public:
    virtual ~RaceCar() = default;
    // Rebuilds the generated paint texture after the graphics context was away.
    void RegenerateTexture() { ++m_regenerations; }

    int m_regenerations = 0;
};
