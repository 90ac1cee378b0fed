#pragma once

#include "engine/ps/IParticleSystem.h"
#include "engine/ps/TNPSParticle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // that repeated inits never drift from the configured value. 0 or less
    // means no cap beyond the system-wide limit.
    std::uint32_t getCap() const
    {
        return cap > 0 ? std::min(static_cast<std::uint32_t>(cap), MaxParticleCount) : MaxParticleCount;
    }

    void initGenerationModel() override
    {
        emissionRemainder = 0;
        std::vector<P>().swap(this->particles);
        const float r = this->getPRand().Randf();
        const double change = static_cast<double>((2 * r - 1) * static_cast<float>(maxParticlesVariation));
        const double jittered = static_cast<double>(maxParticles) + std::trunc(change);
        cap = static_cast<std::int32_t>(std::clamp(jittered, -1.0, static_cast<double>(MaxParticleCount)));
        this->particles.reserve(std::min(getCap(), MaxReservedParticles));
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

} // namespace travik::ps
