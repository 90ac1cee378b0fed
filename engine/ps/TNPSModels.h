#pragma once

#include "engine/ps/IParticleSystem.h"
#include "engine/ps/SParticle.h"
#include "engine/ps/TNPSParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace travik::ps
{

// Births of the newer kind: a rate with a random change per step, and a cap
// with a random change drawn at every init.
template <class P> class TNPSGenerationModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSGenerationModel()
    {
        this->registerPParameter(birthRate, "BirthRate");
        this->registerPParameter(birthRateVariation, "BirthRateVariation");
        this->registerPParameter(maxParticlesVariation, "MaxParticlesVariation");
        this->registerPParameter(maxParticles, "MaxParticles");
    }

    // The cap of this run: the configured cap plus this init's change, so
    // that repeated inits never drift from the configured value. Only a
    // configured 0 means no cap (`cap` is then -1); a configured cap that
    // is negative, or that the change takes to 0 or below, allows no
    // particle at all.
    std::uint32_t getCap() const
    {
        return cap < 0 ? MaxParticleCount : std::min(static_cast<std::uint32_t>(cap), MaxParticleCount);
    }

    void initGenerationModel() override
    {
        emissionRemainder = 0;
        std::vector<P>().swap(this->particles);
        const float r = this->getPRand().Randf();
        const double change = static_cast<double>((2 * r - 1) * static_cast<float>(maxParticlesVariation));
        const double jittered = static_cast<double>(maxParticles) + std::trunc(change);
        cap = maxParticles == 0
                  ? -1
                  : static_cast<std::int32_t>(std::clamp(jittered, 0.0, static_cast<double>(MaxParticleCount)));
        if (cap != 0)
        {
            this->particles.reserve(std::min(getCap(), MaxReservedParticles));
        }
    }

    iterator generateParticles() override
    {
        const std::size_t n = this->particles.size();
        timeStep = this->time - this->lastTime;
        const float a = emissionRemainder + timeStep * birthRate;
        const float w = std::trunc(a);
        const float j = (2 * this->getPRand().Randf() - 1) * timeStep * birthRateVariation;
        const float k = w + std::trunc(j);
        emissionRemainder = (a + j) - k;
        if (!(k > 0))
        {
            // NaN from bad settings must not carry on into later steps.
            emissionRemainder = std::isnan(emissionRemainder) ? 0.0f : emissionRemainder;
            return this->end();
        }
        const double due = std::min(static_cast<double>(k), static_cast<double>(MaxParticleCount));
        const std::size_t count = std::min<std::size_t>(n + static_cast<std::size_t>(due), getCap());
        if (count <= n)
        {
            return this->end();
        }
        this->particles.resize(count);
        return this->begin() + n;
    }

    float birthRate = 1.0f;
    float birthRateVariation = 0;
    std::int32_t maxParticlesVariation = 0;
    std::int32_t maxParticles = 1;
    std::int32_t cap = 1;
    float timeStep = 0;
    float emissionRemainder = 0;
};

// Ageing of the newer kind, which also erases the dead, keeping the order
// of the survivors (the draw order of equal distances depends on it).
template <class P> class TNPSLifeModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSLifeModel()
    {
        this->registerPParameter(life, "Life");
        this->registerPParameter(lifeVariation, "LifeVariation");
    }

    void initPLifeModel() override {}

    void initPLife(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        for (iterator p = first; p != last; ++p)
        {
            p->age = 0;
            p->lifetime = life + lifeVariation * (random.Randf() - 0.5f);
        }
    }

    void applyPLife(iterator first, iterator last) override
    {
        const float dt = this->deltaTime;
        for (iterator p = first; p != last; ++p)
        {
            p->age += dt;
        }
        std::erase_if(this->particles, [](const P& p) { return !(p.age < p.lifetime) || p.age < 0; });
    }

    float life = 0;
    float lifeVariation = 0;
};

// The three halves a random direction is centred by.
inline const vector3df vHalf(0.5f, 0.5f, 0.5f);

namespace tnps
{

// v + V x (2r - 1): a value drawn evenly within plus or minus V around v.
inline float around(float v, float range, PSRandom& random)
{
    return v + range * (2 * random.Randf() - 1);
}

inline vector3df around(const vector3df& v, const vector3df& range, PSRandom& random)
{
    const float x = around(v.x, range.x, random);
    const float y = around(v.y, range.y, random);
    const float z = around(v.z, range.z, random);
    return {x, y, z};
}

// A time or key hint as an int; values outside the int range (a lifetime of
// 0 divides by zero) are held at its ends, NaN gives 0.
inline int toInt(float t)
{
    if (std::isnan(t))
    {
        return 0;
    }
    return static_cast<int>(std::clamp(t, -2147483520.0f, 2147483520.0f));
}

inline vector3df turn(const core::CMatrix4<float>& m, const vector3df& v)
{
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}

inline vector3df normalisedOrZero(vector3df v)
{
    return v.getLengthSQ() != 0 ? v.normalize() : v;
}

// A track's value at the particle's life fraction f, into `out` as it
// started; `out` is left as it is when the track gives nothing.
inline void sampleOverLife(const PTrack& track, const void* data, float f, void* out)
{
    const float length = static_cast<float>(track.getLength(data));
    int hint = toInt(f * 1000 / 33.333332f);
    track.getValue(data, toInt(length * f), out, hint, true);
}

// Per axis a / b, 0 where b is 0 (a particle of no size has no pivot).
inline vector3df ratio(const vector3df& a, const vector3df& b)
{
    return {b.x != 0 ? a.x / b.x : 0.0f, b.y != 0 ? a.y / b.y : 0.0f, b.z != 0 ? a.z / b.z : 0.0f};
}

} // namespace tnps

// Sizes per axis drawn at birth, scaled by a constant or by a track over the
// particle's life.
template <class P> class TNPSSizeModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSSizeModel()
    {
        this->registerPParameter(targetSize, "TargetSize");
        this->registerPParameter(sizeVariation, "SizeVariation");
        this->registerPParameter(sizeScaleOverLife, "SizeScaleOverLife");
        this->registerPParameter(sizeScaleTrack, "SizeScaleTrack");
        this->registerPParameter(sizeScale, "SizeScale");
    }

    void initPSizeModel() override {}

    void initPSize(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        for (iterator p = first; p != last; ++p)
        {
            p->baseSize = tnps::around(targetSize, sizeVariation, random);
            p->size = p->baseSize * sizeScale;
        }
    }

    void applyPSize(iterator first, iterator last) override
    {
        const bool tracked = sizeScaleOverLife > 0 && sizeScaleTrack != nullptr;
        for (iterator p = first; p != last; ++p)
        {
            if (tracked)
            {
                vector3df s(0, 0, 0);
                tnps::sampleOverLife(*sizeScaleTrack, this->animationDatabase, p->age / p->lifetime, &s);
                p->size = p->baseSize * s;
            }
            else
            {
                p->size = p->baseSize * sizeScale;
            }
        }
    }

    vector3df targetSize{0, 0, 0};
    vector3df sizeVariation{0, 0, 0};
    std::int32_t sizeScaleOverLife = 0;
    const PTrack* sizeScaleTrack = nullptr;
    vector3df sizeScale{0, 0, 0};
};

// Texture atlases (cells in turn or at random, flips), random colours, and
// the material's texture-transform and colour tracks over time.
template <class P> class TNPSColorModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSColorModel()
    {
        this->registerPParameter(textureTransformTrack, "TextureTransformTrack");
        this->registerPParameter(diffuseColorTrack, "DiffuseColorTrack");
        this->registerPParameter(keyMappingType, "AnimKeyMappingType");
        this->registerPParameter(animOffset, "AnimOffset");
        this->registerPParameter(animOffsetVariation, "AnimOffsetVariation");
        this->registerPParameter(animLength, "AnimLength");
        this->registerPParameter(animLengthVariation, "AnimLengthVariation");
        this->registerPParameter(scaleMultiplier, "AnimScaleMultiplier");
        this->registerPParameter(scaleMultiplierVariation, "AnimScaleMultiplierVariation");
        this->registerPParameter(tintStrength, "TintStrength");
        this->registerPParameter(tintColor, "TintColor");
        this->registerPParameter(visibility, "Visibility");
        this->registerPParameter(randomColor, "RandomColor");
        this->registerPParameter(subDivideH, "TextureSubDiviseH");
        this->registerPParameter(subDivideV, "TextureSubDiviseV");
        this->registerPParameter(subDivideRandomPick, "TextureSubDiviseRandomPick");
        this->registerPParameter(flipU, "FlipU");
        this->registerPParameter(flipV, "FlipV");
    }

    // The atlas counter carries on across inits on purpose: a restarted
    // system goes on with the next cell.
    void initPColorModel() override {}
    bool hasColorAnimationTrack() override { return diffuseColorTrack != nullptr; }

    void initPColor(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        // A grid count below 1 counts as 1, so an atlas of 4 x 0 cells
        // neither divides by zero nor leaves the texture.
        const std::int64_t h = std::max<std::int32_t>(subDivideH, 1);
        const std::int64_t v = std::max<std::int32_t>(subDivideV, 1);
        const std::int64_t cells = h * v;
        for (iterator p = first; p != last; ++p)
        {
            if (subDivideH > 1 || subDivideV > 1)
            {
                std::int64_t c;
                if (subDivideRandomPick > 0)
                {
                    // A draw of 1 would name the cell past the last.
                    c = std::min<std::int64_t>(
                        static_cast<std::int64_t>(random.Randf() * static_cast<float>(cells)), cells - 1);
                }
                else
                {
                    c = static_cast<std::int64_t>(cellCounter % static_cast<std::uint64_t>(cells));
                    ++cellCounter;
                }
                const std::int64_t column = c % h;
                const std::int64_t row = c / h;
                p->textureRect[0] = static_cast<float>(column) / static_cast<float>(h);
                p->textureRect[1] = static_cast<float>(row) / static_cast<float>(v);
                p->textureRect[2] = static_cast<float>(column + 1) / static_cast<float>(h);
                p->textureRect[3] = static_cast<float>(row + 1) / static_cast<float>(v);
            }
            if (flipU != 0)
            {
                std::swap(p->textureRect[0], p->textureRect[2]);
            }
            if (flipV != 0)
            {
                std::swap(p->textureRect[1], p->textureRect[3]);
            }
            if (hasTracks())
            {
                float o = animOffset * animOffsetVariation;
                float l = animLength * animLengthVariation;
                if (o != 0)
                {
                    o *= random.Randf() - 0.5f;
                }
                if (l != 0)
                {
                    l *= random.Randf() - 0.5f;
                }
                p->animOffset = animOffset + o;
                p->animLength = animLength + l;
            }
        }
        if (randomColor != 0)
        {
            for (iterator p = first; p != last; ++p)
            {
                const float r1 = random.Randf();
                const float r2 = random.Randf();
                const float r3 = random.Randf();
                p->color =
                    video::SColor(static_cast<std::uint32_t>(r1 * 255), static_cast<std::uint32_t>(r2 * 255),
                                  static_cast<std::uint32_t>(r3 * 255), 255);
            }
        }
    }

    void applyPColor(iterator first, iterator last) override
    {
        if (!hasTracks())
        {
            return;
        }
        const void* data = this->animationDatabase;
        const float textureLength = textureTransformTrack != nullptr
                                        ? static_cast<float>(textureTransformTrack->getLength(data))
                                        : 0.0f;
        const float colorLength =
            diffuseColorTrack != nullptr ? static_cast<float>(diffuseColorTrack->getLength(data)) : 0.0f;
        int textureHint = 0;
        for (iterator p = first; p != last; ++p)
        {
            const float t =
                keyMappingType == 1 ? p->age / p->lifetime + p->animOffset : p->animOffset + p->age;
            if (textureTransformTrack != nullptr)
            {
                STextureTransform value;
                textureTransformTrack->getValue(data, tnps::toInt(t * textureLength), &value, textureHint,
                                                false);
                const float c = std::cos(value.rotation);
                const float s = std::sin(value.rotation);
                p->texTransform[0] = value.scaleX * c;
                p->texTransform[1] = -(value.scaleX * s);
                p->texTransform[2] = value.translationX;
                p->texTransform[3] = value.scaleY * s;
                p->texTransform[4] = value.scaleY * c;
                p->texTransform[5] = value.translationY;
            }
            if (diffuseColorTrack != nullptr)
            {
                int hint = tnps::toInt(t * 1000 / 33.333332f);
                diffuseColorTrack->getValue(data, tnps::toInt(t * colorLength), &p->color, hint, true);
            }
        }
    }

    const PTrack* textureTransformTrack = nullptr;
    const PTrack* diffuseColorTrack = nullptr;
    std::int32_t keyMappingType = 1;
    float animOffset = 0;
    float animOffsetVariation = 0;
    float animLength = 0;
    float animLengthVariation = 0;
    float scaleMultiplier = 1.0f;
    std::int32_t scaleMultiplierVariation = 0;
    std::int32_t tintStrength = 0;
    std::int32_t tintColor = 0;
    std::int32_t visibility = 0;
    std::int32_t randomColor = 0;
    std::int32_t subDivideH = 1;
    std::int32_t subDivideV = 1;
    std::int32_t subDivideRandomPick = 0;
    std::int32_t flipU = 0;
    std::int32_t flipV = 0;
    // Never reset while the system lives; 64 bits so that it never wraps.
    std::uint64_t cellCounter = 0;

private:
    bool hasTracks() const { return textureTransformTrack != nullptr || diffuseColorTrack != nullptr; }
};

// Velocity at birth along a direction in the emitter's frame (or a random
// one), then positions moved by the velocity times a speed scale, plus a
// random wander.
template <class P> class TNPSMotionModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSMotionModel()
    {
        this->registerPParameter(direction, "Direction");
        this->registerPParameter(directionVariation, "DirectionVariation");
        this->registerPParameter(motionRandom, "MotionRandom");
        this->registerPParameter(motionRandomVariation, "MotionRandomVariation");
        this->registerPParameter(speedScaleOverLife, "SpeedScaleOverLife");
        this->registerPParameter(motionRandomScaleOverLife, "MotionRandomScaleOverLife");
        this->registerPParameter(speedScale, "SpeedScale");
        this->registerPParameter(speedScaleTrack, "SpeedScaleTrack");
        this->registerPParameter(motionRandomScale, "MotionRandomScale");
        this->registerPParameter(motionRandomScaleTrack, "MotionRandomScaleTrack");
        this->registerPParameter(speed, "Speed");
        this->registerPParameter(speedVariation, "SpeedVariation");
    }

    void initPMotionModel() override {}

    void initPMotion(iterator first, iterator last) override
    {
        const core::CMatrix4<float>* world = this->getWorldMatrixPtr();
        const core::CMatrix4<float> m = world != nullptr ? *world : core::CMatrix4<float>();
        PSRandom& random = this->getPRand();
        const float q = motionRandomVariation * (2 * random.Randf() - 1);
        const bool randomDirection = direction.x == 0 && direction.y == 0 && direction.z == 0 &&
                                     directionVariation.x == 0 && directionVariation.y == 0 &&
                                     directionVariation.z == 0;
        for (iterator p = first; p != last; ++p)
        {
            const float j = speedVariation == 0 ? 0.0f : speedVariation * (2 * random.Randf() - 1);
            if (randomDirection)
            {
                const float r1 = random.Randf();
                const float r2 = random.Randf();
                const float r3 = random.Randf();
                p->velocity = tnps::normalisedOrZero(vector3df(r1, r2, r3) - vHalf) * (speed + j);
                continue;
            }
            const vector3df d = tnps::turn(m, tnps::around(direction, directionVariation, random));
            if (d.getLengthSQ() == 0)
            {
                p->direction = d;
                p->velocity = vector3df(0, 0, 0);
            }
            else
            {
                p->direction = tnps::normalisedOrZero(d);
                p->velocity = p->direction * (speed + j);
            }
            p->motionRandom = motionRandom + q;
        }
    }

    void applyPMotion(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        const float dt = this->deltaTime;
        const void* data = this->animationDatabase;
        const bool speedTracked = speedScaleOverLife > 0 && speedScaleTrack != nullptr;
        const bool wanderTracked = motionRandomScaleOverLife > 0 && motionRandomScaleTrack != nullptr;
        for (iterator p = first; p != last; ++p)
        {
            const float f = p->age / p->lifetime;
            float s = speedScale;
            if (speedTracked)
            {
                s = 0;
                tnps::sampleOverLife(*speedScaleTrack, data, f, &s);
            }
            p->position += (p->velocity * dt) * s;
            const float r1 = random.Randf();
            const float r2 = random.Randf();
            const float r3 = random.Randf();
            float m = motionRandomScale;
            if (wanderTracked)
            {
                m = 0;
                tnps::sampleOverLife(*motionRandomScaleTrack, data, f, &m);
            }
            const float w = p->motionRandom;
            p->position +=
                vector3df(m * (w * (r1 - 0.5f)), m * (w * (r2 - 0.5f)), m * (w * (r3 - 0.5f))) * dt;
        }
    }

    vector3df direction{0, 0, 0};
    vector3df directionVariation{0, 0, 0};
    float motionRandom = 0;
    float motionRandomVariation = 0;
    std::int32_t speedScaleOverLife = 0;
    std::int32_t motionRandomScaleOverLife = 0;
    // A constant scale and a track over life share a name in the data; the
    // OverLife flag with a track set selects the track, anything else the
    // constant, so neither is ever read as the other.
    float speedScale = 0;
    const PTrack* speedScaleTrack = nullptr;
    float motionRandomScale = 0;
    const PTrack* motionRandomScaleTrack = nullptr;
    float speed = 0;
    float speedVariation = 0;
};

// Spin speed and start angle, a pivot that follows the size, an angle that
// can follow the motion on screen, and the spin axis; also the up-vector
// settings of mesh particles.
template <class P> class TNPSSpinModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    TNPSSpinModel()
    {
        this->registerPParameter(spinTime, "SpinTime");
        this->registerPParameter(spinVariation, "SpinVariation");
        this->registerPParameter(spinPhase, "SpinPhase");
        this->registerPParameter(spinPhaseVariation, "SpinPhaseVariation");
        this->registerPParameter(spinAxis, "SpinAxis");
        this->registerPParameter(spinAxisVariation, "SpinAxisVariation");
        this->registerPParameter(startAngleType, "StartAngleType");
        this->registerPParameter(keepAlignedToMotion, "SpinKeepAlignedToMotion");
        this->registerPParameter(viewRotMatrix, "ViewRotMatrix");
        this->registerPParameter(spinPivotPoint, "SpinPivotPoint");
        this->registerPParameter(spinScaleOverLife, "SpinScaleOverLife");
        this->registerPParameter(spinScale, "SpinScale");
        this->registerPParameter(spinScaleTrack, "SpinScaleTrack");
        this->registerPParameter(spinAxisInLocalSpace, "SpinAxisInLocalSpace");
        this->registerPParameter(alignUpToVelocity, "AlignUpToVelocity");
        this->registerPParameter(keepAlignUpToVelocity, "KeepAlignUpToVelocity");
        this->registerPParameter(upVector, "UpVector");
    }

    bool isSpinAxisInLocalSpace() const override { return spinAxisInLocalSpace > 0; }
    bool isAlignUp() const override { return alignUpToVelocity > 0; }
    bool isKeepAlignUp() const override { return keepAlignUpToVelocity > 0; }
    const vector3df* getUpVector() const override { return &upVector; }

    void initPSpinModel() override {}

    void initPSpin(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        const core::CMatrix4<float> view = rotationOnly(viewRotMatrix);
        const core::CMatrix4<float>* world = this->getWorldMatrixPtr();
        constexpr float ToRadians = std::numbers::pi_v<float> / 180;
        for (iterator p = first; p != last; ++p)
        {
            p->spinRate = spinTime + (spinVariation == 0 ? 0.0f : spinVariation * (2 * random.Randf() - 1));
            p->spinSpeed = p->spinRate * spinScale;
            p->pivot = spinPivotPoint * tnps::ratio(p->size, p->baseSize);
            const float phase =
                spinPhase + (spinPhaseVariation == 0 ? 0.0f : spinPhaseVariation * (2 * random.Randf() - 1));
            if (startAngleType == 2)
            {
                p->spinAngle = motionAngle(view, p->velocity) + phase * ToRadians;
                p->angleOffset = phase * ToRadians;
            }
            else
            {
                switch (startAngleType)
                {
                case 0:
                    p->spinAngle = 2 * random.Randf() * std::numbers::pi_v<float>;
                    break;
                case 1:
                    p->spinAngle = phase * ToRadians;
                    break;
                default:
                    p->spinAngle = 0;
                    break;
                }
                // The offset is taken with the sign the angle is followed
                // with every frame, so that the first frame keeps the
                // start angle.
                if (keepAlignedToMotion > 0)
                {
                    p->angleOffset = p->spinAngle - motionAngle(view, p->velocity);
                }
            }
            const vector3df e = tnps::around(spinAxis, spinAxisVariation, random);
            if (spinAxisInLocalSpace != 0)
            {
                const vector3df unit = tnps::normalisedOrZero(e);
                p->spinAxis = world != nullptr ? tnps::turn(*world, unit) : unit;
            }
            else
            {
                p->spinAxis = tnps::normalisedOrZero(e);
            }
        }
    }

    void applyPSpin(iterator first, iterator last) override
    {
        const core::CMatrix4<float> view = rotationOnly(viewRotMatrix);
        const float dt = this->deltaTime;
        const bool tracked = spinScaleOverLife > 0 && spinScaleTrack != nullptr;
        for (iterator p = first; p != last; ++p)
        {
            p->pivot = spinPivotPoint * tnps::ratio(p->size, p->baseSize);
            if (keepAlignedToMotion > 0)
            {
                p->spinAngle = p->angleOffset + motionAngle(view, p->velocity);
                continue;
            }
            float g = spinScale;
            if (tracked)
            {
                g = 0;
                tnps::sampleOverLife(*spinScaleTrack, this->animationDatabase, p->age / p->lifetime, &g);
            }
            p->spinSpeed = p->spinRate * g;
            if (p->spinSpeed != 0)
            {
                p->spinAngle += p->spinSpeed / 180 * std::numbers::pi_v<float> * dt;
            }
        }
    }

    // The angle of the velocity on screen from the view's up axis, negative
    // towards the left: acos of the turned velocity's y once (x, y) is made
    // a unit vector; pi / 2 for a particle at rest.
    static float motionAngle(const core::CMatrix4<float>& view, const vector3df& velocity)
    {
        float x = velocity.x * view[0] + velocity.y * view[4] + velocity.z * view[8];
        float y = velocity.x * view[1] + velocity.y * view[5] + velocity.z * view[9];
        if (x != 0 || y != 0)
        {
            const double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
            x = static_cast<float>(x / length);
            y = static_cast<float>(y / length);
        }
        const float a = std::acos(std::clamp(y, -1.0f, 1.0f));
        return x < 0 ? -a : a;
    }

    float spinTime = 0;
    float spinVariation = 0;
    float spinPhase = 0;
    float spinPhaseVariation = 0;
    vector3df spinAxis{0, 0, 0};
    vector3df spinAxisVariation{0, 0, 0};
    std::int32_t startAngleType = 0;
    std::int32_t keepAlignedToMotion = 0;
    core::CMatrix4<float> viewRotMatrix;
    vector3df spinPivotPoint{0, 0, 0};
    std::int32_t spinScaleOverLife = 0;
    // As with the motion's scales: the flag with a track set selects the
    // track, anything else the constant.
    float spinScale = 0;
    const PTrack* spinScaleTrack = nullptr;
    std::int32_t spinAxisInLocalSpace = 0;
    std::int32_t alignUpToVelocity = 0;
    std::int32_t keepAlignUpToVelocity = 0;
    vector3df upVector{0, 0, 0};

private:
    static core::CMatrix4<float> rotationOnly(core::CMatrix4<float> m)
    {
        m[12] = 0;
        m[13] = 0;
        m[14] = 0;
        return m;
    }
};

} // namespace travik::ps
