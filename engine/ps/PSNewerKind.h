#pragma once

#include "engine/ps/PRenderData.h"
#include "engine/ps/TNPSModels.h"

namespace travik::ps
{

// A system of the newer particle kind, drawn as billboards or as one mesh
// per particle; the caller owns it.
inline IParticleSystem<TNPSParticle>* createNewerKindSystem(bool billboards)
{
    using P = TNPSParticle;
    PSManager& manager = PSManager::getInstance();
    if (billboards)
    {
        return manager.createParticleSystem<P, TNPSGenerationModel<P>, TNPSSizeModel<P>, TNPSColorModel<P>,
                                            PEmitterModel<P>, TNPSMotionModel<P>, PForcesModel<P>,
                                            TNPSSpinModel<P>, TNPSLifeModel<P>, PRenderDataBillboard<P>>();
    }
    return manager.createParticleSystem<P, TNPSGenerationModel<P>, TNPSSizeModel<P>, TNPSColorModel<P>,
                                        PEmitterModel<P>, TNPSMotionModel<P>, PForcesModel<P>,
                                        TNPSSpinModel<P>, TNPSLifeModel<P>, PRenderDataGeneric<P>>();
}

} // namespace travik::ps
