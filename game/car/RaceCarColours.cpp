// The race car's paint arithmetic as the customisation runs call it, its
// sparks and particles, and the power-up hooks of the bonuses.
#include "engine/ps/CParticleSystemSceneNode.h"
#include "engine/ps/CTravikNewParticleSystemSceneNode.h"
#include "game/base/AppHost.h"
#include "game/car/RaceCar.h"

namespace
{

// Every particle's remaining life becomes -1: it dies at the next update.
template <class System> void raceCarKillParticles(System* system)
{
    if (system == nullptr)
        return;
    // A particle aged 2.5 gets a lifetime of 1.5, already behind its age. Nothing is removed from
    // the container here, so the iterators stay valid throughout the loop.
    for (auto* p = system->begin(); p != system->end(); ++p)
        p->lifetime = p->age - 1.0f;
}

} // namespace

// Values of x outside x0 to x1 extrapolate, as nothing is clamped: from 0, 10 to 100, 200, an x of
// 5 gives 150 and 12 gives 220. x0 and x1 must differ, because their difference is the divisor.
float RaceCar::InterpolateLinearf(float x0, float x1, float x, float y0, float y1)
{
    return y0 + (x - x0) * ((y1 - y0) / (x1 - x0));
}

int RaceCar::CalculateOverlayColor(int base, int overlay, CarCustomizeColor* colors)
{
    const CarCustomizeColor none;
    // The leading :: is needed: without it the name would resolve to this member function.
    return static_cast<int>(::CalculateOverlayColor(static_cast<std::uint32_t>(base),
                                                    static_cast<std::uint32_t>(overlay),
                                                    colors != nullptr ? *colors : none,
                                                    AppHost::m_DriverType != 0));
}

int RaceCar::CalculateRimsColor(int base, int overlay, int c1, int c2, int c3)
{
    return static_cast<int>(
        ::CalculateRimsColor(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(overlay), c1, c2, c3));
}

void RaceCar::ClearParticles()
{
    for (const CarParticleSlot& slot : m_WheelParticles)
    {
        travik::collada::IParticleSystemSceneNode* node = slot.GetSystem();
        // The cast yields null for an empty slot as well as for another node type, so both
        // branches are skipped then.
        if (auto* first = dynamic_cast<travik::collada::CParticleSystemSceneNode*>(node))
            raceCarKillParticles(first->getParticleSystem());
        else if (auto* second = dynamic_cast<travik::collada::CTravikNewParticleSystemSceneNode*>(node))
            raceCarKillParticles(second->getParticleSystem());
    }
}
