/*
 * Works out the coefficients of one low-pass section and runs samples through it one at a time,
 * each output built from the last two inputs and outputs. init must come before filter, with the
 * cut-off below half the sample rate, where the tangent runs off to infinity.
 */
#include "game/base/Accelerometer.h"

#include <cmath>
#include <numbers>

void qnFilter::init(float fc, float fs, int k)
{
    const float pi = std::numbers::pi_v<float>;
    const float K = std::tan(pi * fc / fs);
    const float s = std::sin(static_cast<float>(2 * k + 1) * pi / 8.0f);
    const float d = 1.0f + 2.0f * s * K + K * K;
    b0 = K * K / d;
    b1 = 2.0f * K * K / d;
    b2 = b0;
    a1 = 2.0f * (K * K - 1.0f) / d;
    a2 = (1.0f - 2.0f * s * K + K * K) / d;
    // The old history needs no clearing: the two samples passed through next overwrite it.
    count = 0;
}

float qnFilter::filter(float x)
{
    // With cut-off 5, rate 25 and section 0, the inputs 1, 2, 3 give 1, 2 and then 0.2533*3 +
    // 0.5066*2 + 0.2533*1 + 0.4531*2 - 0.4663*1, about 2.466.
    const float y = count < 2 ? x : b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    ++count;
    return y;
}
