// The rotation readings and attitude angles, in their first form (nothing
// feeds them on this platform).
#pragma once

#include "game/base/Singleton.h"

class Gyroscope : public Singleton<Gyroscope>
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
