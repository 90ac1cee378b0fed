// The tracks of morph weights, light colours, visibility, particle-system
// parameters, material parameters and texture transforms.
#include "engine/collada/animation/CColladaAnimationTrackEx.h"
#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/core/Printer.h"

#include <cstdio>

namespace travik::collada
{

namespace
{

using namespace animation_track;

// Logs one warning and returns the empty choice, so a caller can turn down a channel in a single
// return statement.
STrackChoice refused(const char* why, std::uint32_t value)
{
    char text[96];
    std::snprintf(text, sizeof(text), "animation left without track: %s %u", why, value);
    os::Printer::log(text, ELL_WARNING);
    return {};
}

constexpr std::uint32_t kFloatElements = 6;
constexpr std::uint32_t kByteElements = 1;

// Particle-system channels that animate a vector of three floats, and the
// groups whose next three types animate one element of it.
bool isEmitterVector(std::uint32_t type)
{
    return type == 33 || type == 39;
}

// Maps a type to its place in a group of four: -1 for the first type, which drives the whole
// vector, 0 to 2 for the single elements, and -2 for a type in no group. Type 57 lies in the group
// that starts at 55 and gives 57 - 55 - 1 = 1.
int emitterGroupElement(std::uint32_t type)
{
    for (std::uint32_t first : {51u, 55u, 59u, 66u, 70u, 82u})
    {
        if (type >= first && type < first + 4)
        {
            return static_cast<int>(type - first) - 1;
        }
    }
    return -2;
}

// A defaults value above 0 says the track fills elements from the default value, which makes
// chooseOtherTrack insist that there is one.
template <class T> STrackChoice pick(std::uint32_t elements, std::uint32_t size, std::uint32_t defaults)
{
    return {T::getInstance(), elements, size, defaults};
}

STrackChoice floatComponent(std::int32_t count, int c)
{
    // Count and component form one decimal key, so component 1 of 3 becomes 31. A component beyond
    // the count, such as 3 with a count of 2, gives 23 and matches no case.
    switch (count * 10 + c)
    {
    case 20:
        return pick<CMaterialTrack<float, 2, 0>>(1, 4, 2);
    case 21:
        return pick<CMaterialTrack<float, 2, 1>>(1, 4, 2);
    case 30:
        return pick<CMaterialTrack<float, 3, 0>>(1, 4, 3);
    case 31:
        return pick<CMaterialTrack<float, 3, 1>>(1, 4, 3);
    case 32:
        return pick<CMaterialTrack<float, 3, 2>>(1, 4, 3);
    case 40:
        return pick<CMaterialTrack<float, 4, 0>>(1, 4, 4);
    case 41:
        return pick<CMaterialTrack<float, 4, 1>>(1, 4, 4);
    case 42:
        return pick<CMaterialTrack<float, 4, 2>>(1, 4, 4);
    case 43:
        return pick<CMaterialTrack<float, 4, 3>>(1, 4, 4);
    default:
        return {};
    }
}

STrackChoice floatWhole(std::int32_t count, std::uint32_t elementsPerKey)
{
    switch (count)
    {
    case 1:
        return pick<CMaterialTrack<float, 1, -1>>(1, 4, 0);
    case 2:
        return pick<CMaterialTrack<float, 2, -1>>(2, 4, 0);
    case 3:
        return pick<CMaterialTrack<float, 3, -1>>(3, 4, 0);
    case 4:
        return pick<CMaterialTrack<float, 4, -1>>(4, 4, 0);
    default:
        return {};
    }
    (void)elementsPerKey;
}

// Turns a mask with one bit set into the index of that bit, so 4 gives 2. Zero and masks with
// several bits, such as 3, give -1.
int maskColumn(std::uint32_t mask)
{
    switch (mask)
    {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    default:
        return -1;
    }
}

// With one output per key, the default record's component count and mask decide which part of the
// parameter is animated. With several outputs, the output count picks the track and the default
// record is not read.
STrackChoice materialParameter(const SAnimationInfo& animation)
{
    const SAnimationSampler& sampler = animation.samplers[0];
    const std::uint32_t perKey = sampler.outputCount;
    if (perKey == 1)
    {
        if (!animation.defaultRecord)
        {
            return refused("no default value for a material parameter", perKey);
        }
        const std::int32_t count = animation.defaultRecord->componentCount;
        if (count < 1 || count > 4)
        {
            return refused("material parameter component count", static_cast<std::uint32_t>(count));
        }
        const int column = maskColumn(animation.defaultRecord->componentMask);
        if (sampler.outputKind == kByteElements)
        {
            if (count <= 1)
            {
                return {};
            }
            switch (animation.defaultRecord->componentMask)
            {
            case 1:
                return pick<CMaterialTrack<unsigned char, 4, 0>>(1, 1, 1);
            case 2:
                return pick<CMaterialTrack<unsigned char, 4, 1>>(1, 1, 1);
            case 4:
                return pick<CMaterialTrack<unsigned char, 4, 2>>(1, 1, 1);
            case 8:
                return pick<CMaterialTrack<unsigned char, 4, 3>>(1, 1, 1);
            case 15:
                return pick<CMaterialTrack<unsigned char, 4, -1>>(4, 1, 0);
            default:
                return {};
            }
        }
        if (sampler.outputKind == kFloatElements)
        {
            // A mask that is not a single bit selects the whole value, so count 3 with mask 7
            // gives the three-float track.
            if (column < 0)
            {
                return floatWhole(count, 1);
            }
            // floatComponent has no case for a count of 1, so the only component goes through
            // floatWhole and is accepted only as column 0.
            if (count == 1)
            {
                return column == 0 ? floatWhole(1, 1) : STrackChoice{};
            }
            return floatComponent(count, column);
        }
        return {};
    }
    if (sampler.outputKind == kByteElements)
    {
        if (perKey == 3)
        {
            return pick<CMaterialTrack<unsigned char, 3, -1>>(3, 1, 0);
        }
        if (perKey == 4)
        {
            return pick<CMaterialTrack<unsigned char, 4, -1>>(4, 1, 0);
        }
        return {};
    }
    if (sampler.outputKind == kFloatElements && perKey >= 2 && perKey <= 4)
    {
        return floatWhole(static_cast<std::int32_t>(perKey), perKey);
    }
    return {};
}

bool hasDefault(const SAnimationInfo& animation)
{
    return animation.defaultRecord && !animation.defaultRecord->value.isNull();
}

} // namespace

namespace
{

// The type of the first channel alone selects the track, and a type that matches no branch gets
// the empty choice without a warning.
STrackChoice chooseTrack(const SAnimationInfo& animation)
{
    const std::uint32_t type = animation.channels[0].type;
    if (type == SChannel::ECT_MORPH_WEIGHT)
    {
        return {&CWeightEx::s_Instance, 1, 4, 0};
    }
    if (type == SChannel::ECT_LIGHT_COLOR)
    {
        return pick<CLightColorTrack>(3, 1, 0);
    }
    if (type == SChannel::ECT_VISIBILITY)
    {
        return {&CVisibilityEx::s_Instance, 1, 4, 0};
    }
    if (type >= 28 && type <= 88)
    {
        if (isEmitterVector(type))
        {
            return pick<CEmitter3dParamTrack<-1>>(3, 4, 0);
        }
        const int element = emitterGroupElement(type);
        if (element == -1)
        {
            return pick<CEmitter3dParamTrack<-1>>(3, 4, 0);
        }
        // A single-element track animates one float of three, so the other two have to come from
        // the default value.
        if (element >= 0 && !hasDefault(animation))
        {
            return refused("no default value for channel type", type);
        }
        switch (element)
        {
        case 0:
            return pick<CEmitter3dParamTrack<0>>(1, 4, 3);
        case 1:
            return pick<CEmitter3dParamTrack<1>>(1, 4, 3);
        case 2:
            return pick<CEmitter3dParamTrack<2>>(1, 4, 3);
        default:
            // Only element -2 gets here, since -1 has returned above. Type 63, for instance, lies
            // between two groups and animates one plain float.
            return {&CFloatEx::s_Instance, 1, 4, 0};
        }
    }
    if (type == SChannel::ECT_MATERIAL_PARAMETER)
    {
        // materialParameter reads samplers[0] unchecked, so a null sampler array has to be stopped
        // here.
        return animation.samplers ? materialParameter(animation) : STrackChoice{};
    }
    if (type >= SChannel::ECT_TEXTURE_OFFSET_U && type <= SChannel::ECT_TEXTURE_SCALE_V)
    {
        if (!hasDefault(animation))
        {
            return refused("no default value for channel type", type);
        }
        // A key holds one float, but the track builds a transform of five, hence the five default
        // words.
        return {&CTextureTransformEx::s_Instance, 1, 4, 5};
    }
    return {};
}

} // namespace

STrackChoice chooseOtherTrack(const SAnimationInfo& animation)
{
    const STrackChoice choice = chooseTrack(animation);
    // Tracks that fill elements from the default value need one to read.
    if (choice.track && choice.defaultWords > 0 && !hasDefault(animation))
    {
        return refused("no default value for channel type", animation.channels[0].type);
    }
    return choice;
}

} // namespace travik::collada
