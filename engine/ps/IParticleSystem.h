#pragma once

#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector3d.h"
#include "engine/ps/PDomain.h"
#include "engine/ps/PSRandom.h"

#include <boost/intrusive_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

namespace travik::video
{
class CVertexStreams;
}

namespace travik::ps
{

struct PRenderData;
template <class P> class PForce;

// The most particles one system ever holds, whatever cap or birth rate its
// data gives (a cap of 0 means "no cap" and stops here too), and the most it
// reserves ahead of time.
constexpr std::uint32_t MaxParticleCount = 1u << 20;
constexpr std::uint32_t MaxReservedParticles = 1u << 16;

// The state every model of a particle system shares: the particle array, the
// named parameters and the clock. Models reach each other only through the
// operations declared here, so any one of them can be swapped.
template <class P> class IParticleContext
{
public:
    using iterator = P*;

    // A named setting: the address of a field of the system and the type it
    // was registered with. Writes of any other type are refused.
    struct SParameter
    {
        void* address = nullptr;
        const std::type_info* type = nullptr;
        std::size_t size = 0;
    };

    IParticleContext() { registerPParameter(animationDatabase, "AnimationDatabase"); }
    virtual ~IParticleContext() = default;
    IParticleContext(const IParticleContext&) = delete;
    IParticleContext& operator=(const IParticleContext&) = delete;

    virtual PRenderData* getRenderData(int) = 0;
    virtual boost::intrusive_ptr<video::CVertexStreams> getRenderVertexStreams() = 0;
    virtual std::uint32_t getRenderBufferSizeNeeded() const = 0;
    virtual void setRenderBuffer(void* memory, std::uint32_t size) = 0;
    virtual PSRandom& getPRand() = 0;
    virtual bool hasColorAnimationTrack() = 0;
    virtual const core::CMatrix4<float>* getWorldMatrixPtr() const = 0;
    virtual bool isSpinAxisInLocalSpace() const { return false; }
    virtual bool isAlignUp() const { return true; }
    virtual bool isKeepAlignUp() const { return true; }
    virtual const vector3df* getUpVector() const { return nullptr; }

    virtual void initGenerationModel() = 0;
    virtual iterator generateParticles() = 0;
    virtual void initPSizeModel() = 0;
    virtual void initPSize(iterator first, iterator last) = 0;
    virtual void applyPSize(iterator first, iterator last) = 0;
    virtual void initPColorModel() = 0;
    virtual void initPColor(iterator first, iterator last) = 0;
    virtual void applyPColor(iterator first, iterator last) = 0;
    virtual void initPEmitterModel() = 0;
    virtual void initPPosition(iterator first, iterator last) = 0;
    virtual void initPMotionModel() = 0;
    virtual void initPMotion(iterator first, iterator last) = 0;
    virtual void applyPMotion(iterator first, iterator last) = 0;
    virtual int addPForce(PForce<P>* force) = 0;
    virtual void removePForce(PForce<P>* force) = 0;
    virtual void removePForce(int index) = 0;
    virtual void initPForcesModel() = 0;
    virtual void initPForces(iterator first, iterator last) = 0;
    virtual void applyPForces(iterator first, iterator last) = 0;
    virtual void initPSpinModel() = 0;
    virtual void initPSpin(iterator first, iterator last) = 0;
    virtual void applyPSpin(iterator first, iterator last) = 0;
    virtual void initPLifeModel() = 0;
    virtual void initPLife(iterator first, iterator last) = 0;
    virtual void applyPLife(iterator first, iterator last) = 0;
    virtual void initPRenderDataModel() = 0;
    virtual void initPRenderData(iterator first, iterator last) = 0;
    virtual void applyPRenderData(iterator first, iterator last) = 0;

    // The fixed name hash that game code also computes to reach parameters.
    static std::uint32_t hashString(const char* name)
    {
        std::uint32_t h = 0;
        for (const char* c = name; c != nullptr && *c != 0; ++c)
        {
            const auto widened =
                static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
            h ^= widened + 0x9E3779B9u + (h << 6) + (h >> 2);
        }
        return h;
    }

    // The first registration of a hash stays.
    template <class T> void registerPParameter(T& field, const char* name)
    {
        parameters.emplace(hashString(name), SParameter{&field, &typeid(T), sizeof(T)});
    }

    // Stores value in the named field; false, changing nothing, for an unknown
    // name or a value of another type than the field's.
    template <class T> bool setParameter(const char* name, T value)
    {
        T* field = getParameter<T>(name);
        if (field == nullptr)
        {
            return false;
        }
        *field = value;
        return true;
    }

    // The named field when it has type T, else null.
    template <class T> T* getParameter(const char* name)
    {
        const SParameter* parameter = findParameter(name);
        return parameter != nullptr && *parameter->type == typeid(T) ? static_cast<T*>(parameter->address)
                                                                     : nullptr;
    }

    // The named field whatever its type, else null.
    void* getParameterAddress(const char* name)
    {
        const SParameter* parameter = findParameter(name);
        return parameter != nullptr ? parameter->address : nullptr;
    }

    // The byte size of the named field, 0 for an unknown name.
    std::size_t getParameterSize(const char* name)
    {
        const SParameter* parameter = findParameter(name);
        return parameter != nullptr ? parameter->size : 0;
    }

    void lockAxis(unsigned axis, vector3df direction)
    {
        if (axis > 1)
        {
            return;
        }
        axisLocked[axis] = true;
        lockedAxis[axis] = direction.normalize() * 0.5f;
    }

    std::uint32_t getParticleCount() const { return static_cast<std::uint32_t>(particles.size()); }
    iterator begin() { return particles.data(); }
    iterator end() { return particles.data() + particles.size(); }

    bool axisLocked[2] = {false, false};
    vector3df lockedAxis[2] = {vector3df(0.5f, 0, 0), vector3df(0, 0.5f, 0)};
    bool alignToVelocity = false;
    bool axesFollowWorld = false;
    std::vector<P> particles;
    std::map<std::uint32_t, SParameter> parameters;
    float time = 0;
    float lastTime = 0;
    float deltaTime = 0;
    bool localSpace = false;
    const void* animationDatabase = nullptr;

private:
    const SParameter* findParameter(const char* name) const
    {
        const auto found = parameters.find(hashString(name));
        return found != parameters.end() ? &found->second : nullptr;
    }
};

// Something that acts on particles every step (gravity, wind, deflectors).
// Forces of lower priority act first.
template <class P> class PForce
{
public:
    PForce(int identifier, int priority) : m_identifier(identifier), m_priority(priority) {}
    virtual ~PForce() = default;
    virtual void apply(P* first, P* last, IParticleContext<P>& context) = 0;

    int getIdentifier() const { return m_identifier; }
    int getPriority() const { return m_priority; }
    // The parameter block a force node gave the force; null for others.
    const void* getParams() const { return m_params; }

protected:
    void setIdentity(const void* params) { m_params = params; }

private:
    int m_identifier;
    int m_priority;
    const void* m_params = nullptr;
};

// A whole particle system: the context plus the clock and the generator.
template <class P> class IParticleSystem : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PSRandom& getPRand() override { return random; }

    // Restarts: the generator from the seed, the clock at 0, every model anew.
    virtual void init()
    {
        random.setState(seed);
        this->lastTime = 0;
        this->time = 0;
        this->initGenerationModel();
        this->initPSizeModel();
        this->initPColorModel();
        this->initPEmitterModel();
        this->initPMotionModel();
        this->initPForcesModel();
        this->initPSpinModel();
        this->initPLifeModel();
        this->initPRenderDataModel();
    }

    // One step to the absolute time t in seconds; a time before the current
    // one restarts the system first.
    virtual void update(float t)
    {
        if (t - this->time < 0)
        {
            init();
        }
        this->lastTime = this->time;
        this->time = t;
        this->deltaTime = this->time - this->lastTime;

        const iterator first = this->generateParticles();
        const iterator last = this->end();
        this->initPLife(first, last);
        this->initPColor(first, last);
        this->initPSize(first, last);
        this->initPPosition(first, last);
        this->initPForces(first, last);
        this->initPMotion(first, last);
        this->initPSpin(first, last);
        this->initPRenderData(first, last);

        this->applyPLife(this->begin(), this->end());
        removeDead();

        this->applyPColor(this->begin(), this->end());
        this->applyPSize(this->begin(), this->end());
        this->applyPForces(this->begin(), this->end());
        this->applyPMotion(this->begin(), this->end());
        this->applyPSpin(this->begin(), this->end());
        this->applyPRenderData(this->begin(), this->end());
    }

    const core::CMatrix4<float>* getWorldMatrixPtr() const override { return worldMatrix; }

    static bool isDead(const P& particle) { return particle.age >= particle.lifetime || particle.age < 0; }

    PSRandom random{123456789};
    std::int32_t seed = 123456789;
    const core::CMatrix4<float>* worldMatrix = nullptr;

private:
    // One pass without allocation: a dead particle's slot takes the last
    // survivor, so survivors keep no order once anything died.
    void removeDead()
    {
        iterator front = this->begin();
        iterator back = this->end();
        std::size_t alive = this->particles.size();
        while (front != back)
        {
            if (!isDead(*front))
            {
                ++front;
                continue;
            }
            --alive;
            --back;
            while (back > front && isDead(*back))
            {
                --alive;
                --back;
            }
            if (back == front)
            {
                break;
            }
            std::swap(*front, *back);
            ++front;
        }
        this->particles.resize(alive);
    }
};

// Where particles are born: a domain chosen by the emitter type and rebuilt
// at every init.
template <class P> class PEmitterModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    PEmitterModel() : domain(new PDBox(vector3df(-1, -1, -1), vector3df(1, 1, 1)))
    {
        this->registerPParameter(emitterType, "EmitterType");
        this->registerPParameter(radiusLength, "RadiusLength");
        this->registerPParameter(width, "Width");
        this->registerPParameter(height, "Height");
    }

    void initPEmitterModel() override
    {
        switch (emitterType)
        {
        case EDT_BOX:
            domain = std::make_unique<PDBox>(width, height, radiusLength);
            break;
        case EDT_SPHERE:
            domain = std::make_unique<PDSphere>(vector3df(0, 0, 0), radiusLength, 0.0f);
            break;
        case EDT_CYLINDER:
            domain = std::make_unique<PDCylinder>(height, radiusLength);
            break;
        default:
            domain.reset();
            break;
        }
    }

    // New particles are born in world space unless the system lives in its
    // emitter's space. Without a domain they keep the default position.
    void initPPosition(iterator first, iterator last) override
    {
        if (!domain)
        {
            return;
        }
        PSRandom& random = this->getPRand();
        const core::CMatrix4<float>* world = this->getWorldMatrixPtr();
        if (!this->localSpace && world != nullptr)
        {
            domain->transform(*world);
        }
        for (iterator p = first; p != last; ++p)
        {
            p->position = domain->generate(random);
        }
    }

    std::unique_ptr<PDomain> domain;
    std::int32_t emitterType = 0;
    float radiusLength = 2.0f;
    float width = 2.0f;
    float height = 2.0f;
};

// The forces acting on the system, owned by it, applied in priority order.
template <class P> class PForcesModel : public virtual IParticleContext<P>
{
public:
    using iterator = typename IParticleContext<P>::iterator;

    int addPForce(PForce<P>* force) override
    {
        forces.emplace_back(force);
        forcesUnsorted = true;
        return static_cast<int>(forces.size());
    }

    void removePForce(PForce<P>* force) override
    {
        if (force == nullptr)
        {
            return;
        }
        const auto found = std::find_if(forces.begin(), forces.end(),
                                        [force](const auto& held)
                                        {
                                            return held->getIdentifier() == force->getIdentifier() &&
                                                   held->getParams() == force->getParams();
                                        });
        if (found != forces.end())
        {
            forces.erase(found);
            forcesUnsorted = true;
        }
    }

    // Every position counts, the first included.
    void removePForce(int index) override
    {
        if (index >= 0 && static_cast<std::size_t>(index) < forces.size())
        {
            forces.erase(forces.begin() + index);
        }
    }

    void initPForcesModel() override { sortForces(); }
    void initPForces(iterator, iterator) override {}

    void applyPForces(iterator first, iterator last) override
    {
        sortForces();
        for (const auto& force : forces)
        {
            force->apply(first, last, *this);
        }
    }

    std::vector<std::unique_ptr<PForce<P>>> forces;
    bool forcesUnsorted = false;

private:
    void sortForces()
    {
        if (!forcesUnsorted)
        {
            return;
        }
        std::sort(forces.begin(), forces.end(),
                  [](const auto& a, const auto& b) { return a->getPriority() < b->getPriority(); });
        forcesUnsorted = false;
    }
};

// Puts a system together from its particle kind and its nine models.
class PSManager
{
public:
    static PSManager& getInstance()
    {
        static PSManager instance;
        return instance;
    }

    template <class P, class Generation, class Size, class Color, class Emitter, class Motion, class Forces,
              class Spin, class Life, class RenderData>
    IParticleSystem<P>* createParticleSystem()
    {
        struct Mixin : IParticleSystem<P>,
                       Generation,
                       Size,
                       Color,
                       Emitter,
                       Motion,
                       Forces,
                       Spin,
                       Life,
                       RenderData
        {
        };
        return new Mixin;
    }

private:
    PSManager() = default;
};

} // namespace travik::ps
