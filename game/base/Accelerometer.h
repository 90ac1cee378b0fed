// The device's latest accelerometer reading, in metres per second squared,
// and a low-pass filter section kept for tilt input.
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

// One second-order section of a fourth-order Butterworth low-pass filter
// (sections 0 and 1), in direct form I.
class qnFilter
{
public:
    // Cut-off frequency, sample rate, section index.
    void init(float fc, float fs, int k);
    // The first two samples after init pass unchanged.
    float filter(float x);

    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    int count = 0;
};
