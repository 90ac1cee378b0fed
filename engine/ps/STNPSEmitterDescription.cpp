/*
 * Decodes a newer-kind emitter record into a plain settings struct, and works out the largest
 * particle count those settings allow. Most fields are copied from fixed byte offsets in the
 * record, while the shape sizes and the render settings are fetched through references into the
 * resource file. The render block comes last because its meaning depends on the record's render
 * kind.
 */
#include "engine/ps/STNPSEmitterDescription.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/SColladaRecords.h"

#include <cstdlib>
#include <cstring>

namespace travik::ps
{
namespace
{

// The record is read by byte offset: its id takes the first eight bytes and
// its later fields mix words and single bytes.
template <class T> T at(const std::uint8_t* bytes, std::size_t offset)
{
    // Copying the bytes avoids alignment and aliasing trouble that dereferencing a cast pointer
    // could bring. T must be trivially copyable.
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Takes 12 bytes in x, y, z order, so a vector at 48 ends just before the one at 60.
core::vector3d<float> vectorAt(const std::uint8_t* bytes, std::size_t offset)
{
    return {at<float>(bytes, offset), at<float>(bytes, offset + 4), at<float>(bytes, offset + 8)};
}

// Requested for both render kinds alike. The mesh branch reads up to byte 53, so this size must
// cover at least 54 bytes.
constexpr std::uint32_t RenderBytes = sizeof(collada::STNPSEmitterRender);

} // namespace

// A cap of 0 or less gives 0 whatever the variation. Otherwise the variation's sign is dropped,
// since the random change can go either way: 100 with -20 gives 120. Widening to 64 bits first
// keeps the absolute value of the lowest 32-bit integer, and the sum, from overflowing.
std::uint64_t STNPSEmitterDescription::particleLimit() const
{
    if (maxParticles <= 0)
    {
        return 0;
    }
    return static_cast<std::uint64_t>(maxParticles) +
           static_cast<std::uint64_t>(std::llabs(static_cast<long long>(maxParticlesVariation)));
}

STNPSEmitterDescription STNPSEmitterDescription::read(const collada::CColladaDatabase& database,
                                                      const collada::STNPSEmitter& record)
{
    STNPSEmitterDescription d;
    const collada::CResFile* file = database.getResFile();
    if (file == nullptr)
    {
        return d;
    }
    const char* id = file->getString(record.id);
    d.id = id != nullptr ? id : "";
    // Offsets below count from the start of the record, id included.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&record);
    d.emitterType = at<std::int32_t>(b, 8);
    if (const float* shape = file->get(res::Ref<float>{at<std::uint32_t>(b, 12)}, 3))
    {
        std::memcpy(d.shape, shape, sizeof d.shape);
    }
    d.birthRate = at<float>(b, 16);
    d.birthRateVariation = at<float>(b, 20);
    d.maxParticles = at<std::int32_t>(b, 24);
    d.maxParticlesVariation = at<std::int32_t>(b, 28);
    d.life = at<float>(b, 32);
    d.lifeVariation = at<float>(b, 36);
    d.renderType = record.renderType;
    d.targetSize = vectorAt(b, 48);
    d.sizeVariation = vectorAt(b, 60);
    d.sizeScale = vectorAt(b, 72);
    // Flags are single bytes: this one sits at 84 and the next float at 88, so reading a whole
    // word here would mix in the three bytes between.
    d.sizeScaleOverLife = b[84];
    d.speed = at<float>(b, 88);
    d.speedVariation = at<float>(b, 92);
    d.speedScale = at<float>(b, 96);
    d.speedScaleOverLife = b[100];
    d.direction = vectorAt(b, 104);
    d.directionVariation = vectorAt(b, 116);
    d.startAngleType = b[128];
    d.spinKeepAlignedToMotion = b[129];
    d.spinPhase = at<float>(b, 132);
    d.spinPhaseVariation = at<float>(b, 136);
    d.spinTime = at<float>(b, 140);
    d.spinVariation = at<float>(b, 144);
    d.spinScale = at<float>(b, 148);
    d.spinScaleOverLife = b[152];
    d.spinAxisType = b[156];
    d.spinAxisInLocalSpace = b[157];
    d.spinAxis = vectorAt(b, 160);
    d.spinAxisVariation = vectorAt(b, 172);
    d.spinPivotPoint = vectorAt(b, 184);
    d.motionRandom = at<float>(b, 200);
    d.motionRandomVariation = at<float>(b, 204);
    d.motionRandomScale = at<float>(b, 208);
    d.motionRandomScaleOverLife = b[212];
    // One byte serves both directions: a stored 4 means a 4 by 4 grid.
    d.atlasColumns = b[216];
    d.atlasRows = b[216];
    d.atlasRandomPick = b[218];

    const auto* render = file->get(record.render.as<std::uint8_t>(), RenderBytes);
    if (render == nullptr)
    {
        // Everything decoded so far is kept; just the render settings stay zero.
        return d;
    }
    // The two kinds give the same bytes different meanings: byte 4 is the second axis flag here,
    // but the start of the up vector for meshes.
    if (record.renderType == 0)
    {
        d.lockEnabled = render[0];
        d.lockMode = render[1];
        d.axesInNodeSpace = render[2];
        d.lockAxis0 = render[3];
        d.lockAxis1 = render[4];
        d.axis0 = vectorAt(render, 8);
        d.axis1 = vectorAt(render, 20);
    }
    else if (record.renderType == collada::STNPSEmitter::MeshFromNode)
    {
        d.upVector = vectorAt(render, 4);
        d.alignUpToVelocity = render[52];
        d.keepAlignUpToVelocity = render[53];
    }
    return d;
}

} // namespace travik::ps
