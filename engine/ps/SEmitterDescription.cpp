/*
 * Turns a stored emitter record into a plain settings struct, so that later code needs neither the
 * database nor its word layout. The record's two word blocks are indexed through the enums below,
 * and each word is taken as an integer, as the bits of a float or as a reference to a float array
 * elsewhere in the resource file. The result starts out zeroed, and whatever can't be resolved
 * keeps that zero.
 */
#include "engine/ps/SEmitterDescription.h"

#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/collada/SColladaRecords.h"

#include <bit>
#include <cstring>

namespace travik::ps
{
namespace
{

// Word positions in the emitter record: the first block follows the id, the
// second the render kind and its reference.
enum E_FIELD
{
    // Counting starts at 0 and follows the stored order, so inserting or moving a name shifts
    // every later field onto the wrong word.
    EF_TYPE,
    EF_SIZES,
    EF_CAP,
    EF_BIRTH_RATE,
    EF_LIFE,
    EF_LIFE_VARIATION,
    EF_TARGET_SIZE,
    EF_SIZE_VARIATION,
    EF_GROWTH,
    EF_FADE,
    EF_SPEED,
    EF_SPEED_VARIATION,
    EF_DIRECTION_TYPE,
    EF_DIRECTION,
    EF_ANIM_OFFSET,
    EF_ANIM_OFFSET_VARIATION,
    EF_KEY_MAPPING,
    EF_ANIM_LENGTH,
    EF_ANIM_LENGTH_VARIATION
};

// Numbered from 0 again, because these index the record's separate `rest` array and not `fields`.
enum E_REST
{
    ER_SCALE_MULTIPLIER,
    ER_SCALE_MULTIPLIER_VARIATION,
    ER_SPIN_TIME,
    ER_SPIN_VARIATION,
    ER_SPIN_PHASE,
    ER_SPIN_PHASE_VARIATION,
    ER_SPIN_AXIS_TYPE,
    ER_SPIN_AXIS
};

// The billboard render record: shape, lock flags, lock mode, two axes.
struct SBillboardRender
{
    // This struct is laid over the file's bytes: three 4-byte integers, then six floats, 36 bytes
    // without padding. Member order and widths must stay as stored.
    std::int32_t shape;
    std::int32_t lockFlags;
    std::int32_t lockMode;
    float axis0[3];
    float axis1[3];
};

// Keeps the bits instead of converting the number: 0x3F800000 becomes 1.0f, where a static_cast
// would give 1065353216.
float asFloat(std::uint32_t word)
{
    return std::bit_cast<float>(word);
}

void readFloats(const collada::CResFile& file, std::uint32_t reference, float* out, std::uint32_t count)
{
    // `out` must have room for `count` floats. On null it is left untouched, which is how the
    // caller's zero defaults survive.
    const float* values = file.get(res::Ref<float>{reference}, count);
    if (values != nullptr)
    {
        std::memcpy(out, values, count * sizeof(float));
    }
}

} // namespace

SEmitterDescription SEmitterDescription::read(const collada::CColladaDatabase& database,
                                              const collada::SEmitter& record)
{
    SEmitterDescription d;
    const collada::CResFile* file = database.getResFile();
    if (file == nullptr)
    {
        return d;
    }
    // A std::string can't be built from a null pointer, so an unresolved id becomes an empty one.
    const char* id = file->getString(record.id);
    d.id = id != nullptr ? id : "";
    const std::uint32_t* f = record.fields;
    const std::uint32_t* r = record.rest;
    d.emitterType = static_cast<std::int32_t>(f[EF_TYPE]);
    readFloats(*file, f[EF_SIZES], d.sizes, 3);
    d.maxParticles = static_cast<std::int32_t>(f[EF_CAP]);
    d.birthRate = asFloat(f[EF_BIRTH_RATE]);
    d.life = asFloat(f[EF_LIFE]);
    d.lifeVariation = asFloat(f[EF_LIFE_VARIATION]);
    d.targetSize = asFloat(f[EF_TARGET_SIZE]);
    d.sizeVariation = asFloat(f[EF_SIZE_VARIATION]);
    d.sizeGrowthTime = asFloat(f[EF_GROWTH]);
    d.sizeFadeTime = asFloat(f[EF_FADE]);
    d.speed = asFloat(f[EF_SPEED]);
    d.speedVariation = asFloat(f[EF_SPEED_VARIATION]);
    d.directionType = static_cast<std::int32_t>(f[EF_DIRECTION_TYPE]);
    readFloats(*file, f[EF_DIRECTION], d.direction, 4);
    d.animOffset = asFloat(f[EF_ANIM_OFFSET]);
    d.animOffsetVariation = asFloat(f[EF_ANIM_OFFSET_VARIATION]);
    d.keyMappingType = static_cast<std::int32_t>(f[EF_KEY_MAPPING]);
    d.animLength = asFloat(f[EF_ANIM_LENGTH]);
    d.animLengthVariation = asFloat(f[EF_ANIM_LENGTH_VARIATION]);
    d.scaleMultiplier = asFloat(r[ER_SCALE_MULTIPLIER]);
    d.scaleMultiplierVariation = asFloat(r[ER_SCALE_MULTIPLIER_VARIATION]);
    d.spinTime = asFloat(r[ER_SPIN_TIME]);
    d.spinVariation = asFloat(r[ER_SPIN_VARIATION]);
    d.spinPhase = asFloat(r[ER_SPIN_PHASE]);
    d.spinPhaseVariation = asFloat(r[ER_SPIN_PHASE_VARIATION]);
    d.spinAxisType = static_cast<std::int32_t>(r[ER_SPIN_AXIS_TYPE]);
    readFloats(*file, r[ER_SPIN_AXIS], d.spinAxis, 4);
    // Only kind 0 stores its render data in this layout. Other kinds keep lockFlags 0, so nothing
    // is locked.
    if (record.renderType == 0)
    {
        if (const auto* render = file->get(record.render.as<SBillboardRender>()))
        {
            d.lockFlags = render->lockFlags;
            d.lockMode = render->lockMode;
            std::memcpy(d.axis0, render->axis0, sizeof d.axis0);
            std::memcpy(d.axis1, render->axis1, sizeof d.axis1);
        }
    }
    return d;
}

} // namespace travik::ps
