/*
 * Supplies the building blocks of a particle system, each handling one aspect of a particle:
 * birth, life, colour, size, motion or spin. All derive virtually from the particle context, so a
 * class that combines several has a single particle array, time step and random generator between
 * them. generateParticles() returns the start of the newly born range, the init methods fill in
 * such a range, and the apply methods advance particles by one step. Order matters: spin may read
 * the velocity that motion sets at birth, and size and colour read the age and lifetime kept by
 * the life model. Draws come from the shared generator, so adding, dropping or reordering one
 * changes the results that follow it.
 */
#pragma once

#include "engine/ps/IParticleSystem.h"
#include "engine/ps/SParticle.h"

#include <cmath>
#include <cstdint>

namespace travik::ps
{

// A draw in [-v/2, v/2].
inline float jitter(PSRandom& random, float v)
{
    // Takes one draw even when v is 0, which is why several callers test their range first. With v
    // = 2, a draw of 0.75 gives -1 + 1.5 = 0.5.
    return v * -0.5f + v * random.Randf();
}

// Turns a direction by three random angles in [-A/2, A/2] degrees, A = 180 x
// variation, about Z, then X, then Y; no draw without variation.
inline vector3df turnRandomly(const vector3df& d, float variation, PSRandom& random)
{
    const float range = 180.0f * variation;
    // Written this way round so that a negative or NaN variation also returns the direction
    // untouched.
    if (!(range > 0))
    {
        return d;
    }
    double angles[3];
    for (double& angle : angles)
    {
        // A variation of 0.5 gives a range of 90, so each angle lies between -45 and 45 degrees
        // before the conversion to radians.
        angle = static_cast<double>(-range / 2 + range * random.Randf()) * 0.017453292519943295;
    }
    const float ca = static_cast<float>(std::cos(angles[0])), sa = static_cast<float>(std::sin(angles[0]));
    const float cb = static_cast<float>(std::cos(angles[1])), sb = static_cast<float>(std::sin(angles[1]));
    const float cg = static_cast<float>(std::cos(angles[2])), sg = static_cast<float>(std::sin(angles[2]));
    // Each rotation works on the result of the one before, so the order cannot be changed freely.
    // Pure rotations keep the vector's length, and callers normalize where they need a unit
    // vector.
    const float x1 = d.x * ca - d.y * sa;
    const float y1 = d.x * sa + d.y * ca;
    const float y2 = y1 * cb - d.z * sb;
    const float z1 = y1 * sb + d.z * cb;
    const float x2 = x1 * cg - z1 * sg;
    const float z2 = x1 * sg + z1 * cg;
    return {x2, y2, z2};
}

inline vector3df randomDirection(PSRandom& random)
{
    // Always three draws, with no rejection as in the sphere domain. Directions towards the
    // corners of the cube come up somewhat more often in return for a fixed draw count.
    const float r1 = random.Randf();
    const float r2 = random.Randf();
    const float r3 = random.Randf();
    return vector3df(r1 - 0.5f, r2 - 0.5f, r3 - 0.5f).normalize();
}

// Births: the rate accumulates fractions of particles from step to step, and
// the array never passes the cap (0: only the system-wide limit).
template <class P> class PGenerationModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PGenerationModel()
    {
        this->registerPParameter(birthRate, "BirthRate");
        this->registerPParameter(maxParticles, "MaxParticles");
    }

    // The cap in force: the data's cap within the system-wide limit. Only 0
    // means no cap; a negative cap allows no particle at all.
    std::uint32_t getCap() const
    {
        if (maxParticles == 0)
        {
            return MaxParticleCount;
        }
        // The cast runs only for a positive value; a negative one converted to unsigned would turn
        // into a huge cap.
        return maxParticles > 0 ? std::min(static_cast<std::uint32_t>(maxParticles), MaxParticleCount) : 0;
    }

    void initGenerationModel() override
    {
        emissionAccumulator = 0;
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<P>().swap(this->particles);
        if (maxParticles > 0)
        {
            // Reserves only up to a fixed bound, so a large cap in the data does not claim its
            // whole memory at once; beyond it the vector grows as needed.
            this->particles.reserve(std::min(getCap(), MaxReservedParticles));
        }
    }

    iterator generateParticles() override
    {
        const std::size_t n = this->particles.size();
        // At a birth rate of 30 and a step of 0.05 the sum is 1.5: one particle is born and 0.5 is
        // carried over. The next step reaches 2.0 and two are born.
        const float a = emissionAccumulator + this->deltaTime * birthRate;
        if (!(a >= 1.0f))
        {
            // Keeps a negative or fractional remainder; NaN stops here too.
            emissionAccumulator = std::isnan(a) ? 0.0f : a - std::trunc(a);
            return this->end();
        }
        // Limited before the conversion, because turning a float beyond the unsigned range into an
        // integer is undefined. In that case the remainder is dropped too, so an infinite sum
        // cannot stay in the accumulator.
        const double due = std::min(static_cast<double>(a), static_cast<double>(MaxParticleCount));
        const auto k = static_cast<std::uint32_t>(due);
        emissionAccumulator = a >= static_cast<float>(MaxParticleCount) ? 0.0f : a - static_cast<float>(k);
        const std::size_t cap = getCap();
        // Births refused by the cap are lost, not owed: the accumulator has already been reduced
        // by k.
        const std::size_t count = std::min<std::size_t>(n + k, cap);
        if (count <= n)
        {
            // A cap lowered below the live count cuts the array; nothing is new.
            this->particles.resize(count);
            return this->end();
        }
        this->particles.resize(count);
        // Taken after the resize, which may move the array and invalidate earlier iterators.
        // Everything from here to the end is new and still needs the init methods.
        return this->begin() + n;
    }

    float birthRate = 1.0f;
    std::int32_t maxParticles = 1;
    float emissionAccumulator = 0;
};

template <class P> class PLifeModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PLifeModel()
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
            // Here the variation is an absolute width in the same unit as the life, not a share of
            // it as for size or speed: life 2 with variation 1 gives 1.5 to 2.5. The draw is taken
            // even when the variation is 0.
            p->lifetime = life + jitter(random, lifeVariation);
        }
    }

    void applyPLife(iterator first, iterator last) override
    {
        const float dt = this->deltaTime;
        for (iterator p = first; p != last; ++p)
        {
            // Only advances the age; particles past their lifetime are not removed here.
            p->age += dt;
        }
    }

    float life = 0;
    float lifeVariation = 0;
};

// Colour and texture transform from the material's tracks, sampled at the
// particle's age; nothing at all, not even a draw, without tracks.
template <class P> class PColorModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PColorModel()
    {
        this->registerPParameter(textureTransformTrack, "TextureTransformTrack");
        this->registerPParameter(diffuseColorTrack, "DiffuseColorTrack");
        // The registered name differs from the member's name here and for several other
        // parameters, so renaming a member must leave the string alone.
        this->registerPParameter(keyMappingType, "AnimKeyMappingType");
        this->registerPParameter(animOffset, "AnimOffset");
        this->registerPParameter(animOffsetVariation, "AnimOffsetVariation");
        this->registerPParameter(animLength, "AnimLength");
        this->registerPParameter(animLengthVariation, "AnimLengthVariation");
        this->registerPParameter(scaleMultiplier, "AnimScaleMultiplier");
        this->registerPParameter(scaleMultiplierVariation, "AnimScaleMultiplierVariation");
    }

    void initPColorModel() override {}
    bool hasColorAnimationTrack() override { return diffuseColorTrack != nullptr; }

    void initPColor(iterator first, iterator last) override
    {
        if (!hasTracks())
        {
            return;
        }
        PSRandom& random = this->getPRand();
        // The variation is a share of the base value, so with an offset of 0 it has no effect and
        // costs no draw.
        const float offsetRange = animOffset * animOffsetVariation;
        const float lengthRange = animLength * animLengthVariation;
        for (iterator p = first; p != last; ++p)
        {
            p->animOffset = animOffset + (offsetRange != 0 ? jitter(random, offsetRange) : 0.0f);
            p->animLength = animLength + (lengthRange != 0 ? jitter(random, lengthRange) : 0.0f);
        }
    }

    void applyPColor(iterator first, iterator last) override
    {
        if (!hasTracks())
        {
            return;
        }
        int textureHint = 0;
        for (iterator p = first; p != last; ++p)
        {
            // Type 1 stretches the animation over the particle's life; other types play it at the
            // pace of the age. With offset 0, age 1, lifetime 4, length 2 and multiplier 1, type 1
            // samples at 500 ms and the others at 1000 ms. The multiplier defaults to 0, which
            // holds type 1 at its offset.
            const float t =
                keyMappingType == 1
                    ? (p->animOffset + (p->age * p->animLength / p->lifetime) * scaleMultiplier) * 1000
                    : (p->animOffset + p->age) * 1000;
            const int timeMs = toMilliseconds(t);
            if (textureTransformTrack != nullptr)
            {
                STextureTransform value;
                textureTransformTrack->getValue(this->animationDatabase, timeMs, &value, textureHint, false);
                const float c = std::cos(value.rotation);
                const float s = std::sin(value.rotation);
                // A two-row matrix: each row holds a rotation row times that row's scale, followed
                // by the translation. The rotation therefore acts before the scale.
                p->textureMatrix[0] = value.scaleX * c;
                p->textureMatrix[1] = -value.scaleX * s;
                p->textureMatrix[2] = value.translationX;
                p->textureMatrix[3] = value.scaleY * s;
                p->textureMatrix[4] = value.scaleY * c;
                p->textureMatrix[5] = value.translationY;
            }
            if (diffuseColorTrack != nullptr)
            {
                // The colour lookup gets its own hint for each particle, worked out from the time:
                // 1000 ms gives 30. The texture lookup passes one variable along the whole range
                // instead.
                int hint = toMilliseconds(t / 33.333332f);
                diffuseColorTrack->getValue(this->animationDatabase, timeMs, &p->color, hint, true);
            }
        }
    }

    const PTrack* textureTransformTrack = nullptr;
    const PTrack* diffuseColorTrack = nullptr;
    std::int32_t keyMappingType = 0;
    float animOffset = 0;
    float animOffsetVariation = 0;
    float animLength = 0;
    float animLengthVariation = 0;
    float scaleMultiplier = 0;
    float scaleMultiplierVariation = 0;

private:
    bool hasTracks() const { return textureTransformTrack != nullptr || diffuseColorTrack != nullptr; }

    // A time outside the int range (a lifetime of 0 divides by zero) is held
    // at its ends instead of converting out of range.
    static int toMilliseconds(float t)
    {
        // Age 0 over lifetime 0 is NaN, and clamp would let NaN through to the conversion.
        if (std::isnan(t))
        {
            return 0;
        }
        // The limit is the largest float below 2 to the power of 31; the next float up would no
        // longer fit in an int.
        return static_cast<int>(std::clamp(t, -2147483520.0f, 2147483520.0f));
    }
};

// Size grows from 0 over the growth time and shrinks to 0 over the fade
// time; the fade wins.
template <class P> class PSizeModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PSizeModel()
    {
        this->registerPParameter(targetSize, "TargetSize");
        this->registerPParameter(sizeVariation, "SizeVariation");
        this->registerPParameter(growthTime, "SizeGrowthTime");
        this->registerPParameter(fadeTime, "SizeFadeTime");
    }

    void initPSizeModel() override {}

    void initPSize(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        for (iterator p = first; p != last; ++p)
        {
            // The variation is a share of the target: size 2 with variation 0.5 gives 1.5 to 2.5.
            // One draw is taken even without variation.
            p->baseSize = targetSize + jitter(random, targetSize * sizeVariation);
            // A growing particle must start at 0, or it would show at full size until the first
            // applyPSize().
            p->size = growthTime > 0 ? 0.0f : p->baseSize;
        }
    }

    void applyPSize(iterator first, iterator last) override
    {
        for (iterator p = first; p != last; ++p)
        {
            // Recomputed from baseSize each step, so nothing accumulates. With base size 4, growth
            // and fade times of 1 and a lifetime of 3, age 0.25 gives 1 and age 2.5 gives 2.
            p->size = p->baseSize;
            if (growthTime > 0 && p->age < growthTime)
            {
                p->size = p->baseSize * p->age / growthTime;
            }
            const float left = p->lifetime - p->age;
            // Comes last so that it overwrites the growth result when a short life makes both
            // phases overlap. The test for a positive fade time also guards the division.
            if (fadeTime > 0 && left < fadeTime)
            {
                p->size = p->baseSize * left / fadeTime;
            }
        }
    }

    float targetSize = 1.0f;
    float sizeVariation = 0;
    float growthTime = 0;
    float fadeTime = 0;
};

// Velocity at birth from a direction (turned by the world when given, random
// otherwise) and a speed; positions then follow the velocity.
template <class P> class PMotionModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PMotionModel()
    {
        this->registerPParameter(direction, "Direction");
        this->registerPParameter(directionVariation, "DirectionVariation");
        this->registerPParameter(speed, "Speed");
        this->registerPParameter(speedVariation, "SpeedVariation");
    }

    void initPMotionModel() override {}

    // Sets the velocity only; the position is left as it is. Direction and speed are drawn apart,
    // the speed first.
    void initPMotion(iterator first, iterator last) override
    {
        const core::CMatrix4<float>* world = this->getWorldMatrixPtr();
        const core::CMatrix4<float> m = world != nullptr ? *world : core::CMatrix4<float>();
        PSRandom& random = this->getPRand();
        const float speedRange = speed * speedVariation;
        const bool directed = direction.x != 0 || direction.y != 0 || direction.z != 0;
        for (iterator p = first; p != last; ++p)
        {
            const float j = speedRange != 0 ? jitter(random, speedRange) : 0.0f;
            vector3df d;
            if (directed)
            {
                const vector3df turned = turnRandomly(direction, directionVariation, random);
                // Uses only the rotation and scale part of the matrix, since a direction must not
                // pick up the translation.
                d = vector3df(turned.x * m[0] + turned.y * m[4] + turned.z * m[8],
                              turned.x * m[1] + turned.y * m[5] + turned.z * m[9],
                              turned.x * m[2] + turned.y * m[6] + turned.z * m[10]);
                // Removes the length of the given direction and any scale from the world matrix,
                // so that the speed alone decides how fast the particle goes.
                d.normalize();
            }
            else
            {
                // A zero direction means any direction; the world matrix plays no part here.
                d = randomDirection(random);
            }
            // Speed 10 with variation 0.2 has a range of 2, so particles leave at 9 to 11.
            p->velocity = d * (speed + j);
        }
    }

    void applyPMotion(iterator first, iterator last) override
    {
        const float dt = this->deltaTime;
        for (iterator p = first; p != last; ++p)
        {
            // A plain step with the current velocity, so velocity changes made earlier in the same
            // step already count.
            p->position += p->velocity * dt;
        }
    }

    vector3df direction{0, 0, 0};
    float directionVariation = 0;
    float speed = 0;
    float speedVariation = 0;
};

template <class P> class PSpinModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PSpinModel()
    {
        this->registerPParameter(spinTime, "SpinTime");
        this->registerPParameter(spinVariation, "SpinVariation");
        this->registerPParameter(spinPhase, "SpinPhase");
        this->registerPParameter(spinPhaseVariation, "SpinPhaseVariation");
        this->registerPParameter(spinAxis, "SpinAxis");
        this->registerPParameter(spinAxisVariation, "SpinAxisVariation");
        this->registerPParameter(spinAxisType, "SpinAxisType");
    }

    void initPSpinModel() override {}

    void initPSpin(iterator first, iterator last) override
    {
        PSRandom& random = this->getPRand();
        const float timeRange = spinTime * spinVariation;
        const float phaseRange = spinPhase * spinPhaseVariation;
        for (iterator p = first; p != last; ++p)
        {
            // A spin time of 0 also makes the range 0, so such particles get no jitter and never
            // turn.
            p->spinTime = spinTime + (timeRange != 0 ? jitter(random, timeRange) : 0.0f);
            p->spinAngle = spinPhase + (phaseRange != 0 ? jitter(random, phaseRange) : 0.0f);
            if (spinAxisType == 0)
            {
                p->spinAxis = randomDirection(random);
                continue;
            }
            // Type 2 spins about the velocity at birth, so initPMotion() must have run on these
            // particles first. The axis is not updated when the velocity changes later.
            const vector3df start = spinAxisType == 2 ? p->velocity : spinAxis;
            p->spinAxis = turnRandomly(start, spinAxisVariation, random).normalize();
        }
    }

    void applyPSpin(iterator first, iterator last) override
    {
        const float dt = this->deltaTime;
        for (iterator p = first; p != last; ++p)
        {
            if (p->spinTime != 0)
            {
                // spinTime is the time of one full turn: with 2 and a step of 0.5, the angle grows
                // by about 1.57, a quarter turn. A negative time turns the other way, and the
                // angle is not wrapped.
                p->spinAngle += (6.2831855f / p->spinTime) * dt;
            }
        }
    }

    float spinTime = 0;
    float spinVariation = 0;
    float spinPhase = 0;
    float spinPhaseVariation = 0;
    vector3df spinAxis{0, 0, 0};
    float spinAxisVariation = 0;
    std::int32_t spinAxisType = 0;
};

} // namespace travik::ps
