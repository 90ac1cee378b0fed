// Biquad coefficients for distance and notch filtering. Nothing runs a filter
// over samples; the record only computes its coefficients.
#pragma once

namespace melto
{

class MeltoFilter
{
public:
    MeltoFilter();
    // Peaking equaliser: frequency, gain in dB, bandwidth in octaves, sample rate.
    void setNotch(float frequency, float gainDb, float bandwidth, float sampleRate);
    // Band-pass of 0 dB peak whose bandwidth widens with the distance factor.
    void setDistanceBandpass(float factor, float frequency, float sampleRate);
    // High shelf of -16 dB whose corner rises with the distance factor.
    void setDistanceShelf(float factor, float sampleRate);

    // b0, b1, b2, -a1, -a2, each divided by a0.
    const float* GetCoefficients() const { return m_coefficients; }

private:
    void SetPassThrough();

    float m_coefficients[5];
    float m_state[4] = {};
};

} // namespace melto
