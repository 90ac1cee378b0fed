// The rotation readings and attitude angles, each angle with the value it
// had before the last reading (nothing feeds them on this platform).
#pragma once

#include "game/base/Singleton.h"

class Gyroscope : public Singleton<Gyroscope>
{
public:
    virtual void moved(float nx, float ny, float nz, float a0, float a1, float a2)
    {
        x = nx;
        y = ny;
        z = nz;
        const float next[3] = {a0, a1, a2};
        for (int i = 0; i < 3; ++i)
        {
            previousAngles[i] = angles[i];
            angles[i] = next[i];
        }
    }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float angles[3] = {};
    float previousAngles[3] = {};
};
