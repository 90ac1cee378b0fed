// 3D factors of mono sources: distance attenuation, cone, constant-power pan
// and Doppler pitch, computed once per fill against the published listener.
#include "audio/output/DriverCallbackInterface.h"
#include "audio/output/MeltoFilter.h"

#include <algorithm>
#include <cmath>

namespace melto
{

namespace
{

using Vec = MeltoVector3f;

Vec Sub(const Vec& a, const Vec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec Neg(const Vec& a)
{
    return {-a.x, -a.y, -a.z};
}

float Dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(const Vec& a)
{
    return std::sqrt(Dot(a, a));
}

Vec Cross(const Vec& a, const Vec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The largest factor a distance or cone gain may reach: the exponent model
// grows without bound as the distance falls to 0, and a Q14 gain of more than
// this would overflow the mixer's 32-bit products.
constexpr float kMaxGainFactor = 4.0f;

// Turns a gain into Q14: 0.25 becomes 4096, and anything above 4.0 becomes 65536. The cap also
// catches infinity, whose conversion to int would be undefined. At the cap, 32767 x 65536 =
// 2147418112 still fits 32 bits.
int GainToQ14(float factor)
{
    if (std::isnan(factor) || factor < 0.0f)
        return 0;
    if (factor > kMaxGainFactor)
        factor = kMaxGainFactor;
    return static_cast<int>(factor * kQ14One);
}

// The lower bound is tested first, so if max lies below ref a near source still gets ref. A NaN
// distance passes through and ends as gain 0 in GainToQ14.
float Clamped(float d, float ref, float max)
{
    if (d < ref)
        return ref;
    if (d > max)
        return max;
    return d;
}

float InverseGain(float d, float ref, float r)
{
    const float denominator = ref + r * (d - ref);
    // With ref 1 and rolloff 1, distance 4 gives 1/4. A denominator of zero or less would give an
    // infinite or negative gain, so full gain is returned instead.
    return denominator <= 0.0f ? 1.0f : ref / denominator;
}

float LinearGain(float d, float ref, float max, float r)
{
    if (max - ref <= 0.0f)
        return 1.0f;
    // An unclamped distance below ref gives more than 1: ref 1, max 11, rolloff 1 and distance 0
    // yield 1.1. Past max the line goes negative and is cut to 0.
    const float gain = 1.0f - r * (d - ref) / (max - ref);
    return gain < 0.0f ? 0.0f : gain;
}

float ExponentGain(float d, float ref, float r)
{
    if (r <= 0.0f || ref <= 0.0f)
        return 1.0f;
    // With ref 2 and rolloff 2, distance 4 gives (4/2)^-2 = 0.25. Distance 0 gives infinity, which
    // GainToQ14 holds at 4.0.
    return std::pow(d / ref, -r);
}

} // namespace

// Publishes the state shared by every source; the gain, pan and pitch methods below read it, so a
// changed listener or model has no effect on them before this call.
void DriverCallbackSourceInterface::Set3DParameters(const ListenerParameters& listener,
                                                    const Melto3DGeneralParameters& general)
{
    s_listenerParameters = listener;
    s_distanceModel = general.distanceModel;
    s_dopplerFactor = general.dopplerFactor;
    s_enable3dSimulation = general.enable3dSimulation;
    // Folding the Doppler factor into the speed of sound saves GetDopplerPitch from scaling both
    // velocities: a factor of 2 halves the speed. A factor of 0 would divide by zero, and
    // GetDopplerPitch returns early for it anyway.
    s_alteredSpeedOfSound =
        general.dopplerFactor > 0.0f ? general.speedOfSound / general.dopplerFactor : general.speedOfSound;
}

// The id decides how value is read: one int for the relative flag, three consecutive floats for
// position, velocity and direction, and one float for the rest. Unknown ids, a null value and a
// source whose id is 0 are ignored.
void DriverCallbackSourceInterface::Set3DParameter(int id, void* value)
{
    MutexLock lock(m_lock);
    if (m_id == 0 || !value)
        return;
    const auto* f = static_cast<const float*>(value);
    switch (id)
    {
    case SOURCE_3D_RELATIVE:
        m_3d.relative = *static_cast<const int*>(value);
        break;
    case SOURCE_3D_MAX_DISTANCE:
        m_3d.maxDistance = *f;
        break;
    case SOURCE_3D_REFERENCE_DISTANCE:
        m_3d.referenceDistance = *f;
        break;
    case SOURCE_3D_ROLLOFF:
        m_3d.rolloff = *f;
        break;
    case SOURCE_3D_CONE_INNER:
        m_3d.coneInner = *f;
        break;
    case SOURCE_3D_CONE_OUTER:
        m_3d.coneOuter = *f;
        break;
    case SOURCE_3D_CONE_OUTER_GAIN:
        // A cone only takes sound away: outside it a source is at most as
        // loud as inside.
        m_3d.coneOuterGain = std::isnan(*f) ? 0.0f : std::clamp(*f, 0.0f, 1.0f);
        break;
    case SOURCE_3D_POSITION:
        m_3d.position = {f[0], f[1], f[2]};
        break;
    case SOURCE_3D_VELOCITY:
        m_3d.velocity = {f[0], f[1], f[2]};
        break;
    case SOURCE_3D_DIRECTION:
        m_3d.direction = {f[0], f[1], f[2]};
        break;
    default:
        break;
    }
}

int DriverCallbackSourceInterface::GetDistanceGain() const
{
    // The position of a relative source is already its offset from the listener.
    const Vec offset = m_3d.relative ? m_3d.position : Sub(m_3d.position, s_listenerParameters.position);
    const float d = Length(offset);
    const float ref = m_3d.referenceDistance;
    const float max = m_3d.maxDistance;
    const float r = m_3d.rolloff;
    // Odd models use the raw distance and even ones first clamp it between the reference and
    // maximum distance. Any other number turns attenuation off.
    switch (s_distanceModel)
    {
    case 1:
        return GainToQ14(InverseGain(d, ref, r));
    case 2:
        return GainToQ14(InverseGain(Clamped(d, ref, max), ref, r));
    case 3:
        return GainToQ14(LinearGain(d, ref, max, r));
    case 4:
        return GainToQ14(LinearGain(Clamped(d, ref, max), ref, max, r));
    case 5:
        return GainToQ14(ExponentGain(d, ref, r));
    case 6:
        return GainToQ14(ExponentGain(Clamped(d, ref, max), ref, r));
    default:
        return kQ14One;
    }
}

int DriverCallbackSourceInterface::GetDirectionalGain() const
{
    const Vec& direction = m_3d.direction;
    // A full-circle cone or a zero direction means the source radiates equally all round.
    if (m_3d.coneInner >= 360.0f || (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f))
        return kQ14One;
    // Points from the source to the listener, who sits at the origin for a relative source.
    const Vec v = m_3d.relative ? Neg(m_3d.position) : Sub(s_listenerParameters.position, m_3d.position);
    const float dot = Dot(v, direction);
    // The square root loses the sign, so acos yields only 0 to 90 degrees and the test of dot
    // mirrors the rear half. At 120 degrees the cosine's magnitude is 0.5, acos gives 60, and 180
    // - 60 restores 120.
    float angle = std::acos(std::sqrt(dot * dot / (Dot(v, v) * Dot(direction, direction)))) * 180.0f /
                  static_cast<float>(M_PI);
    if (dot < 0.0f)
        angle = 180.0f - angle;
    // Cone angles are full widths, while the computed angle is measured from the axis.
    const float inner = m_3d.coneInner / 2.0f;
    const float outer = m_3d.coneOuter / 2.0f;
    // A source exactly at the listener makes the angle 0/0; NaN counts as inside the cone.
    if (std::isnan(angle) || angle <= inner)
        return kQ14One;
    if (angle >= outer)
        return GainToQ14(m_3d.coneOuterGain);
    if (outer - inner <= 0.0f)
        return kQ14One;
    // Blends linearly from 1 at the inner edge to the outer gain at the outer edge. With edges at
    // 45 and 90 degrees and an outer gain of 0.25, 67.5 degrees gives (22.5 + 0.25 x 22.5) / 45 =
    // 0.625, or 10240.
    return GainToQ14((outer - angle + m_3d.coneOuterGain * (angle - inner)) / (outer - inner));
}

void DriverCallbackSourceInterface::GetStereoPanning(int* left, int* right) const
{
    // The cosine between the source's direction and the listener's right: 1 is fully right, -1
    // fully left. It stays 0, the centre, when the source sits on the listener or the axes are
    // degenerate.
    float a = 0.0f;
    if (m_3d.relative)
    {
        const float length = Length(m_3d.position);
        if (length > 0.0f)
            a = m_3d.position.x / length;
    }
    else
    {
        const Vec toSource = Sub(m_3d.position, s_listenerParameters.position);
        const Vec rightAxis = Cross(s_listenerParameters.forward, s_listenerParameters.up);
        const float lengths = Length(toSource) * Length(rightAxis);
        if (lengths > 0.0f)
            a = Dot(toSource, rightAxis) / lengths;
    }
    if (std::isnan(a))
        a = 0.0f;
    // Rounding can push the cosine slightly past 1 in magnitude, and below -1 the next square root
    // would be NaN.
    a = a > 1.0f ? 1.0f : (a < -1.0f ? -1.0f : a);
    // The squares of both gains add up to 1, so loudness holds across the pan. In the centre each
    // is 0.7071, or 11585.
    const float b = std::sqrt(0.5f + 0.5f * a);
    const float rest = 1.0f - b * b;
    *right = static_cast<int>(b * kQ14One);
    *left = static_cast<int>(std::sqrt(rest > 0.0f ? rest : 0.0f) * kQ14One);
}

int DriverCallbackSourceInterface::GetDopplerPitch() const
{
    if (s_dopplerFactor <= 0.0f)
        return kQ14One;
    const ListenerParameters& listener = s_listenerParameters;
    const Vec sl = m_3d.relative ? Neg(m_3d.position) : Sub(listener.position, m_3d.position);
    const Vec listenerVelocity = m_3d.relative ? Vec{} : listener.velocity;
    // Both dot products below carry the distance as a factor, so the speed of sound is multiplied
    // by it too. It cancels in the ratio, and sl never needs normalising.
    const float c = Length(sl) * s_alteredSpeedOfSound;
    float vl = Dot(sl, listenerVelocity);
    if (vl > c)
        vl = c;
    const float vs = Dot(sl, m_3d.velocity);
    // Written as a negation so that NaN, a zero distance and a source approaching at or above the
    // speed of sound all leave the pitch unchanged.
    if (!(c - vs > 0.0f))
        return kQ14One;
    const float ratio = (c - vl) / (c - vs);
    // The limits are 2.9 and 0.001 in Q14. A source receding at half the speed of sound has ratio
    // 1 / 1.5, or 10922.
    if (ratio > 2.9f)
        return 47513;
    if (!(ratio >= 0.001f))
        return 16;
    return static_cast<int>(ratio * kQ14One);
}

void DriverCallbackSourceInterface::GetNormalizedPosition(float* right, float* up, float* forward) const
{
    *right = *up = *forward = 0.0f;
    // The outputs are cosines against the listener's axes. For a relative source those axes are x,
    // y and -z.
    if (m_3d.relative)
    {
        const float length = Length(m_3d.position);
        if (length <= 0.0f)
            return;
        *right = m_3d.position.x / length;
        *up = m_3d.position.y / length;
        *forward = -m_3d.position.z / length;
        return;
    }
    const ListenerParameters& listener = s_listenerParameters;
    const Vec toSource = Sub(m_3d.position, listener.position);
    const Vec rightAxis = Cross(listener.forward, listener.up);
    const float length = Length(toSource);
    const float rightLength = Length(rightAxis);
    const float upLength = Length(listener.up);
    const float forwardLength = Length(listener.forward);
    // A zero-length axis or offset has no direction; the outputs then keep the zeros set above.
    if (length <= 0.0f || rightLength <= 0.0f || upLength <= 0.0f || forwardLength <= 0.0f)
        return;
    *right = Dot(toSource, rightAxis) / (length * rightLength);
    *up = Dot(toSource, listener.up) / (length * upLength);
    *forward = Dot(toSource, listener.forward) / (length * forwardLength);
}

// Coefficients of the Audio EQ Cookbook, feedback terms negated, all divided by a0.
namespace
{

constexpr float kTwoPi = 6.2831855f;

// With the feedback terms negated, a filter using these coefficients adds all five products.
void Store(float* c, double b0, double b1, double b2, double a0, double a1, double a2)
{
    c[0] = static_cast<float>(b0 / a0);
    c[1] = static_cast<float>(b1 / a0);
    c[2] = static_cast<float>(b2 / a0);
    c[3] = static_cast<float>(-a1 / a0);
    c[4] = static_cast<float>(-a2 / a0);
}

// Needs w0 strictly between 0 and pi, as its sine is a divisor. The callers' 0.49 limit keeps w0
// below pi; the frequency must be above 0.
double BandwidthAlpha(double w0, double octaves)
{
    return std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
}

} // namespace

MeltoFilter::MeltoFilter()
{
    SetPassThrough();
}

void MeltoFilter::SetPassThrough()
{
    m_coefficients[0] = 1.0f;
    m_coefficients[1] = m_coefficients[2] = m_coefficients[3] = m_coefficients[4] = 0.0f;
    m_state[3] = 0.0f;
}

void MeltoFilter::setNotch(float frequency, float gainDb, float bandwidth, float sampleRate)
{
    if (frequency >= 0.49f * sampleRate)
    {
        SetPassThrough();
        return;
    }
    const double w0 = kTwoPi * frequency / sampleRate;
    // Dividing by 40 gives the square root of the linear gain. It appears in both numerator and
    // denominator, so the gain at the centre is a squared, and 0 dB makes the response flat.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double alpha = BandwidthAlpha(w0, bandwidth);
    const double cw = std::cos(w0);
    Store(m_coefficients, 1 + alpha * a, -2 * cw, 1 - alpha * a, 1 + alpha / a, -2 * cw, 1 - alpha / a);
}

void MeltoFilter::setDistanceBandpass(float factor, float frequency, float sampleRate)
{
    if (frequency >= 0.49f * sampleRate)
    {
        SetPassThrough();
        return;
    }
    // Applies the curve 1 - (1 - x)^2 twice, so the bandwidth grows fast at first. A factor of 0
    // gives 1 octave, 0.5 gives t = 0.9375 and about 37.6 octaves, and 1 gives 40. Beyond 1 the
    // curve turns back down.
    const double u = 2.0 * factor - static_cast<double>(factor) * factor;
    const double t = 2.0 * u - u * u;
    const double w0 = kTwoPi * frequency / sampleRate;
    const double alpha = BandwidthAlpha(w0, 1.0 + 39.0 * t);
    const double cw = std::cos(w0);
    Store(m_coefficients, alpha, 0.0, -alpha, 1 + alpha, -2 * cw, 1 - alpha);
}

void MeltoFilter::setDistanceShelf(float factor, float sampleRate)
{
    // Factors below 0.1 all keep the 6000 Hz corner. A factor of 0.55 gives k = 0.5, e = 0.75 and
    // 20250 Hz, which at a 32000 Hz sample rate is over the limit of 15680 and so passes the
    // signal unchanged.
    const double k = factor < 0.1f ? 0.0 : (factor - 0.1) / 0.9;
    const double e = 2.0 * k - k * k;
    const double frequency = 6000.0 + 19000.0 * e;
    if (frequency >= 0.49 * sampleRate)
    {
        SetPassThrough();
        return;
    }
    const double w0 = kTwoPi * frequency / sampleRate;
    // This is -16 dB divided by 40, the same square-root form as in setNotch.
    const double a = std::pow(10.0, -0.4);
    const double alpha = std::sin(w0) / 2.0 * std::sqrt(2.0);
    const double cw = std::cos(w0);
    const double root = 2.0 * std::sqrt(a) * alpha;
    Store(m_coefficients, a * ((a + 1) + (a - 1) * cw + root), -2 * a * ((a - 1) + (a + 1) * cw),
          a * ((a + 1) + (a - 1) * cw - root), (a + 1) - (a - 1) * cw + root, 2 * ((a - 1) - (a + 1) * cw),
          (a + 1) - (a - 1) * cw - root);
}

} // namespace melto
