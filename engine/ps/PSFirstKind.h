#pragma once

#include "engine/ps/PParticleModels.h"
#include "engine/ps/PRenderData.h"

namespace travik::ps
{

// A system of the first particle kind, drawn as billboards or as one mesh
// per particle; the caller owns it.
inline IParticleSystem<SParticle>* createFirstKindSystem(bool billboards)
{
    PSManager& manager = PSManager::getInstance();
    if (billboards)
    {
        return manager.createParticleSystem<
            SParticle, PGenerationModel<SParticle>, PSizeModel<SParticle>, PColorModel<SParticle>,
            PEmitterModel<SParticle>, PMotionModel<SParticle>, PForcesModel<SParticle>, PSpinModel<SParticle>,
            PLifeModel<SParticle>, PRenderDataBillboard<SParticle>>();
    }
    return manager.createParticleSystem<
        SParticle, PGenerationModel<SParticle>, PSizeModel<SParticle>, PColorModel<SParticle>,
        PEmitterModel<SParticle>, PMotionModel<SParticle>, PForcesModel<SParticle>, PSpinModel<SParticle>,
        PLifeModel<SParticle>, PRenderDataGeneric<SParticle>>();
}

} // namespace travik::ps
