#pragma once

#include <cstdint>
#include <string>

namespace travik::collada
{
class CColladaDatabase;
struct SEmitter;
} // namespace travik::collada

namespace travik::ps
{

// What a first-kind emitter asks of its particle system, as the database
// stores it in an emitter record or as code writes it directly.
struct SEmitterDescription
{
    enum E_DIRECTION_TYPE : std::int32_t
    {
        EDT_NONE = 0,
        EDT_DIRECTED = 1,
        EDT_VARIATION_ONLY = 2
    };

    std::string id;
    std::int32_t emitterType = 0;
    // Radius or length, then width (box) or height (cylinder), then height (box).
    float sizes[3] = {};
    std::int32_t maxParticles = 0;
    float birthRate = 0;
    float life = 0;
    float lifeVariation = 0;
    float targetSize = 0;
    float sizeVariation = 0;
    float sizeGrowthTime = 0;
    float sizeFadeTime = 0;
    float speed = 0;
    float speedVariation = 0;
    std::int32_t directionType = EDT_NONE;
    // Directed: x, y, z and the variation; variation only: the variation in [1].
    float direction[4] = {};
    float animOffset = 0;
    float animOffsetVariation = 0;
    std::int32_t keyMappingType = 0;
    float animLength = 0;
    float animLengthVariation = 0;
    float scaleMultiplier = 0;
    float scaleMultiplierVariation = 0;
    float spinTime = 0;
    float spinVariation = 0;
    float spinPhase = 0;
    float spinPhaseVariation = 0;
    std::int32_t spinAxisType = 0;
    // x, y, z and the variation.
    float spinAxis[4] = {};

    // Billboard axis settings: with lockFlags 0 nothing is locked; lock mode
    // 1 locks axis 0 (flag 2) and axis 1 (flag 4), mode 2 locks axis 1, mode
    // 3 aligns billboards to the velocity.
    std::int32_t lockFlags = 0;
    std::int32_t lockMode = 0;
    float axis0[3] = {};
    float axis1[3] = {};

    // Reads an emitter record of a loaded database. A reference that leaves
    // the image reads as zeros.
    static SEmitterDescription read(const collada::CColladaDatabase& database,
                                    const collada::SEmitter& record);
};

} // namespace travik::ps
