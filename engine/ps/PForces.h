#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"
#include "engine/ps/IParticleSystem.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace travik::ps
{

// The parameter blocks a force scene node owns and its forces read live at
// every step. `transform` points at the node's absolute transformation
// (column-major: X axis in 0..2, Y in 4..6, Z in 8..10, translation in 12..14).
struct SGravityParams
{
    const core::CMatrix4<float>* transform = nullptr;
    float strength = 0;
    float decay = 0;
    // 0: a pull along the node's Z axis; anything else: towards the node.
    std::int32_t type = 0;
};

struct SWindParams
{
    const core::CMatrix4<float>* transform = nullptr;
    float strength = 0;
    float decay = 0;
    float turbulence = 0;
    float frequency = 0;
    // Stored and written as an attribute; the wind itself does not use it.
    float scale = 0;
    std::int32_t type = 0;
};

struct SDeflectorParams
{
    const core::CMatrix4<float>* transform = nullptr;
    float bounce = 0;
    float variation = 0;
    float chaos = 0;
    float friction = 0;
    float inheritVelocity = 0;
    float width = 0;
    float length = 0;
};

namespace detail
{
inline vector3df column(const core::CMatrix4<float>& m, int first)
{
    return vector3df(m[first], m[first + 1], m[first + 2]);
}

inline float length64(const vector3df& v)
{
    const double x = v.x, y = v.y, z = v.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

inline vector3df normalisedOrZero(const vector3df& v)
{
    const float l = length64(v);
    return l != 0 ? v / l : v;
}

// The pull of a gravity or wind on one particle: its direction and the
// velocity change it gives over dt.
inline vector3df pull(const core::CMatrix4<float>& m, float strength, float decay, std::int32_t type,
                      const vector3df& p, float dt)
{
    const vector3df t = column(m, 12);
    vector3df d;
    float falloff = 1;
    if (type == 0)
    {
        d = normalisedOrZero(column(m, 8));
        if (decay > 0)
        {
            falloff = std::exp(-decay * std::fabs((p - t).dotProduct(d)));
        }
    }
    else
    {
        d = t - p;
        const float l = length64(d);
        if (l != 0)
        {
            d = d / l;
        }
        if (decay > 0)
        {
            falloff = std::exp(-decay * l);
        }
    }
    return d * (dt * 1000.0f * strength * falloff);
}
} // namespace detail

// Pulls particles along the node's Z axis or towards the node; changes
// velocities only.
class PGravity
{
public:
    explicit PGravity(const SGravityParams* p) : params(p) {}

    template <class P> void run(P* first, P* last, IParticleContext<P>& context) const
    {
        if (params == nullptr || params->transform == nullptr)
        {
            return;
        }
        const core::CMatrix4<float>& m = *params->transform;
        for (P* it = first; it != last; ++it)
        {
            it->velocity += detail::pull(m, params->strength, params->decay, params->type, it->position,
                                         context.deltaTime);
        }
    }

    const SGravityParams* params;
};

// The same pull as gravity plus turbulence, applied to positions directly.
class PWind
{
public:
    explicit PWind(const SWindParams* p) : params(p) {}

    template <class P> void run(P* first, P* last, IParticleContext<P>& context) const
    {
        if (params == nullptr || params->transform == nullptr)
        {
            return;
        }
        const core::CMatrix4<float>& m = *params->transform;
        const float dt = context.deltaTime;
        for (P* it = first; it != last; ++it)
        {
            vector3df f = detail::pull(m, params->strength, params->decay, params->type, it->position, dt);
            if (params->turbulence > 0)
            {
                // rand's range is taken as 0..32767; the drift is positive on
                // every axis.
                const float k = params->turbulence * params->frequency * dt;
                f.x += k * static_cast<float>(std::rand() % 32768) * 3.05185e-5f;
                f.y += k * static_cast<float>(std::rand() % 32768) * 3.05185e-5f;
                f.z += k * static_cast<float>(std::rand() % 32768) * 3.05185e-5f;
            }
            it->position += f * dt;
        }
    }

    const SWindParams* params;
};

// A bounded rectangle particles bounce from, on either side.
class PDeflector
{
public:
    PDeflector(const SDeflectorParams* p, const core::CMatrix4<float>& at) : params(p), lastTransform(at) {}

    // The share of the tangential velocity a bounce keeps: a clear bounce
    // loses `friction` once; a sliding particle loses it over the time left.
    static float GetFrictionCoefficient(float friction, float normalSpeed, float tangentialSpeed, float remaining)
    {
        if (friction == 0)
        {
            return 1;
        }
        if (friction == 1)
        {
            return 0;
        }
        const float keep = 1 - friction;
        if (0.07f * tangentialSpeed <= normalSpeed)
        {
            return keep;
        }
        const float sliding = std::exp(remaining * std::log(keep));
        if (normalSpeed < 0.035f * tangentialSpeed)
        {
            return sliding;
        }
        const float s = normalSpeed / tangentialSpeed / 0.035f - 1;
        return (1 - s) * sliding + s * keep;
    }

    template <class P> void run(P* first, P* last, IParticleContext<P>& context)
    {
        if (params == nullptr || params->transform == nullptr)
        {
            return;
        }
        const core::CMatrix4<float>& m = *params->transform;
        const float dt = context.deltaTime;
        const vector3df t = detail::column(m, 12);
        const vector3df n = detail::normalisedOrZero(detail::column(m, 8));
        const vector3df u = -detail::column(m, 4);
        const vector3df x = detail::column(m, 0);
        const float halfLength = detail::length64(u) * params->length * 0.5f;
        const float halfWidth = detail::length64(x) * params->width * 0.5f;
        const vector3df t0 = detail::column(lastTransform, 12);
        const vector3df u0 = -detail::column(lastTransform, 4);
        const vector3df x0 = detail::column(lastTransform, 0);
        const float bounceVariation = params->bounce * params->variation;
        PSRandom& random = context.getPRand();

        for (P* it = first; it != last; ++it)
        {
            const vector3df v = it->velocity;
            const vector3df step = v * dt;
            const float across = step.dotProduct(n);
            if (across == 0)
            {
                continue;
            }
            const float hit = (t - it->position).dotProduct(n) / across;
            if (!(hit > 0 && hit <= 1))
            {
                continue;
            }
            const vector3df r = it->position + step * hit - t;
            const float alongU = u.dotProduct(r);
            const float alongX = x.dotProduct(r);
            const float a = alongU / halfLength;
            const float b = alongX / halfWidth;
            // Written so that NaN (a zero-sized rectangle) never deflects.
            if (!(a >= -1 && a <= 1) || !(b >= -1 && b <= 1))
            {
                continue;
            }
            const float restitution =
                params->bounce + (bounceVariation == 0 ? 0.0f : bounceVariation * (random.Randf() - 0.5f));
            const float vn = v.dotProduct(n);
            const vector3df vt = v - n * vn;
            const float w = -vn * restitution;
            const float k = GetFrictionCoefficient(params->friction, w, detail::length64(vt), (1 - hit) * dt);
            vector3df out = vt * k + n * w;
            if (params->chaos > 0)
            {
                const float spread = params->chaos * 180.0f;
                const auto turn = [](float& a1, float& a2, float degrees)
                {
                    const float rad = degrees * 3.14159265358979f / 180.0f;
                    const float c = std::cos(rad), s = std::sin(rad);
                    const float r1 = a1 * c - a2 * s;
                    const float r2 = a1 * s + a2 * c;
                    a1 = r1;
                    a2 = r2;
                };
                turn(out.x, out.y, spread * (random.Randf() - 0.5f));
                turn(out.y, out.z, spread * (random.Randf() - 0.5f));
                turn(out.x, out.z, spread * (random.Randf() - 0.5f));
                const float back = out.dotProduct(n);
                if (back < 0)
                {
                    out -= n * (2 * back);
                }
            }
            const vector3df c = t + r;
            if (params->inheritVelocity > 0)
            {
                const vector3df before = t0 + u0 * alongU + x0 * alongX;
                out += (c - before) * params->inheritVelocity;
            }
            it->position = c + n * 0.3f;
            it->velocity = out;
        }
        lastTransform = m;
    }

    const SDeflectorParams* params;
    core::CMatrix4<float> lastTransform;
};

// A force of kind F acting on particles of kind P. The parameter block is the
// force's identity: forces made from one node compare equal on removal.
template <class P, class F> class PForceProxy : public PForce<P>, public F
{
public:
    template <class... A>
    PForceProxy(int priority, A&&... args)
        : PForce<P>(0, priority), F(std::forward<A>(args)...)
    {
        this->setIdentity(F::params);
    }

    void apply(P* first, P* last, IParticleContext<P>& context) override { F::run(first, last, context); }
};

} // namespace travik::ps
