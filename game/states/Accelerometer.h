// The device's latest accelerometer reading, in metres per second squared.
#pragma once

#include "game/base/Singleton.h"

class Accelerometer : public Singleton<Accelerometer>
{
public:
    virtual void moved(float nx, float ny, float nz)
    {
        x = nx;
        y = ny;
        z = nz;
    }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
