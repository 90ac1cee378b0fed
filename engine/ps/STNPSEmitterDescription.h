#pragma once

#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <string>

namespace travik::collada
{
class CColladaDatabase;
struct STNPSEmitter;
} // namespace travik::collada

namespace travik::ps
{

// What a newer-kind emitter asks of its particle system, as the database
// stores it in an emitter record or as code writes it directly.
struct STNPSEmitterDescription
{
    using vec = core::vector3d<float>;

    std::string id;
    std::int32_t emitterType = 0;
    // Radius or length, then width (box) or height (cylinder), then height (box).
    float shape[3] = {};
    float birthRate = 0;
    float birthRateVariation = 0;
    std::int32_t maxParticles = 0;
    std::int32_t maxParticlesVariation = 0;
    float life = 0;
    float lifeVariation = 0;
    // 0 billboards, 1 a mesh per particle.
    std::uint8_t renderType = 0;
    vec targetSize{0, 0, 0};
    vec sizeVariation{0, 0, 0};
    vec sizeScale{0, 0, 0};
    std::uint8_t sizeScaleOverLife = 0;
    float speed = 0;
    float speedVariation = 0;
    float speedScale = 0;
    std::uint8_t speedScaleOverLife = 0;
    vec direction{0, 0, 0};
    vec directionVariation{0, 0, 0};
    std::uint8_t startAngleType = 0;
    std::uint8_t spinKeepAlignedToMotion = 0;
    float spinPhase = 0;
    float spinPhaseVariation = 0;
    float spinTime = 0;
    float spinVariation = 0;
    float spinScale = 0;
    std::uint8_t spinScaleOverLife = 0;
    std::uint8_t spinAxisType = 0;
    std::uint8_t spinAxisInLocalSpace = 0;
    vec spinAxis{0, 0, 0};
    vec spinAxisVariation{0, 0, 0};
    vec spinPivotPoint{0, 0, 0};
    float motionRandom = 0;
    float motionRandomVariation = 0;
    float motionRandomScale = 0;
    std::uint8_t motionRandomScaleOverLife = 0;
    // Atlas cells across and down (the database keeps one count for both),
    // and whether a cell is picked at random.
    std::uint8_t atlasColumns = 0;
    std::uint8_t atlasRows = 0;
    std::uint8_t atlasRandomPick = 0;

    // Billboards: whether the axis settings apply; mode 0 aligns to the
    // velocity, 1 locks axis 1, 2 locks the axes the two flags name.
    std::uint8_t lockEnabled = 0;
    std::uint8_t lockMode = 0;
    std::uint8_t axesInNodeSpace = 0;
    std::uint8_t lockAxis0 = 0;
    std::uint8_t lockAxis1 = 0;
    vec axis0{0, 0, 0};
    vec axis1{0, 0, 0};
    // Mesh particles.
    vec upVector{0, 0, 0};
    std::uint8_t alignUpToVelocity = 0;
    std::uint8_t keepAlignUpToVelocity = 0;

    // The most particles the system can hold: the cap plus the size of its
    // random change; 0 when the cap is 0 (no cap).
    std::uint64_t particleLimit() const;

    // Reads an emitter record of a loaded database. A reference that leaves
    // the image reads as zeros.
    static STNPSEmitterDescription read(const collada::CColladaDatabase& database,
                                        const collada::STNPSEmitter& record);
};

} // namespace travik::ps
