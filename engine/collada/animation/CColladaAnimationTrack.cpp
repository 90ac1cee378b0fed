/*
 * Answers requests for a value at a time and picks the track that serves them. The time-based
 * getValue and applyValue forms all go through atTime, which searches channel 0 and hands one key,
 * or a key pair and a weight, to the virtual key-based forms that the generated tracks implement.
 * The quaternion helpers and node accessors are what those tracks call to blend rotations and to
 * reach a scene node. A track has to be chosen with getAnimationTrackEx first, and a choice may
 * come back with a null track. Between calls only the caller's hint carries state.
 */
#include "engine/collada/animation/CColladaAnimationTrack.h"

#include "engine/core/Printer.h"
#include "engine/scene/ISceneNode.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace travik::collada
{

// ---- time-based operations ----------------------------------------------------

namespace
{

// Finds the key of a time on channel 0 and calls `two` (key, weight) when
// the value lies between key and key + 1, else `one` (key). A hinted search
// writes the key back to the hint. An empty key-time source calls nothing.
template <class TwoKeys, class OneKey>
void atTime(const SAnimationAccessor& accessor, std::int32_t time, std::int32_t* hint, bool interpolate,
            TwoKeys&& two, OneKey&& one)
{
    const SAnimationSource times = accessor.getKeyTime(0);
    if (times.count == 0 || !times.elements)
    {
        // Neither callback runs, so the output or target keeps what it held; a caller that needs a
        // defined value must fill it beforehand.
        return;
    }
    std::int32_t key = 0;
    float weight = 0.0f;
    // The hinted search also receives the key left by the caller's previous call.
    const bool found = hint ? accessor.findKeyFrameNo(0, time, key, weight, *hint)
                            : accessor.findKeyFrameNo(0, time, key, weight);
    if (found && interpolate)
    {
        two(key, weight);
    }
    else
    {
        // Also reached when interpolate is false: the weight is dropped and the value steps, so at
        // weight 0.75 the result is still the plain value of key.
        one(key);
    }
    // Written on both paths, so the next call starts from this key even if nothing was
    // interpolated. Keep one hint per animation played, since a key of one means nothing in
    // another.
    if (hint)
    {
        *hint = key;
    }
}

// The key of a reference time: the plain search, its flag unused.
std::int32_t referenceKey(const SAnimationAccessor& accessor, std::int32_t referenceTime)
{
    // Starting at 0 makes key 0 the reference if the search writes nothing.
    std::int32_t fromKey = 0;
    accessor.findKeyFrameNo(0, referenceTime, fromKey);
    return fromKey;
}

} // namespace

// The key-based calls are virtual, so the concrete track decides how keys are mixed. For key 4 and
// weight 0.25 it is asked for keys 4 and 5, with three quarters of the first and one quarter of
// the second.
void CAnimationTrackEx::getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out,
                                 std::int32_t& hint, bool interpolate) const
{
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight) { getKeyBasedValue(accessor, key, key + 1, weight, out); },
        [&](std::int32_t key) { getKeyBasedValue(accessor, key, out); });
}

// Same search as getValue, but the result ends in the target; info is only passed along.
void CAnimationTrackEx::applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target,
                                   const Info* info, std::int32_t& hint, bool interpolate) const
{
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight) { applyKeyBasedValue(accessor, key, key + 1, weight, target, info); },
        [&](std::int32_t key) { applyKeyBasedValue(accessor, key, target, info); });
}

// Without a hint nothing is remembered, which fits single samples at unrelated times.
void CAnimationTrackEx::getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out,
                                 bool interpolate) const
{
    atTime(
        accessor, time, nullptr, interpolate,
        [&](std::int32_t key, float weight) { getKeyBasedValue(accessor, key, key + 1, weight, out); },
        [&](std::int32_t key) { getKeyBasedValue(accessor, key, out); });
}

void CAnimationTrackEx::applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target,
                                   const Info* info, bool interpolate) const
{
    atTime(
        accessor, time, nullptr, interpolate,
        [&](std::int32_t key, float weight) { applyKeyBasedValue(accessor, key, key + 1, weight, target, info); },
        [&](std::int32_t key) { applyKeyBasedValue(accessor, key, target, info); });
}

// Gives the value at time relative to the one at referenceTime. The reference is a whole key,
// never interpolated, and is searched inside the callback, so an empty source costs no second
// search. The hint follows time alone.
void CAnimationTrackEx::getValue(const SAnimationAccessor& accessor, std::int32_t referenceTime, std::int32_t time,
                                 void* out, std::int32_t& hint, bool interpolate) const
{
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight)
        { getKeyBasedValue(accessor, referenceKey(accessor, referenceTime), key, key + 1, weight, out); },
        [&](std::int32_t key) { getKeyBasedValue(accessor, referenceKey(accessor, referenceTime), key, out); });
}

// The Info argument is unnamed because the relative key-based forms have no parameter for it.
void CAnimationTrackEx::applyValue(const SAnimationAccessor& accessor, std::int32_t referenceTime,
                                   std::int32_t time, void* target, const Info*, std::int32_t& hint,
                                   bool interpolate) const
{
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight)
        { applyKeyBasedValue(accessor, referenceKey(accessor, referenceTime), key, key + 1, weight, target); },
        [&](std::int32_t key) { applyKeyBasedValue(accessor, referenceKey(accessor, referenceTime), key, target); });
}

// The factor leads to key-based overloads that are empty in the interface and that the generated
// tracks do not override, so out stays as it was. Mind the overloads: an int32 variable as fourth
// argument picks the hinted form, while an integer literal converts to float and lands here.
void CAnimationTrackEx::getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, float factor,
                                 bool interpolate) const
{
    atTime(
        accessor, time, nullptr, interpolate,
        [&](std::int32_t key, float weight) { getKeyBasedValue(accessor, key, key + 1, weight, out, factor); },
        [&](std::int32_t key) { getKeyBasedValue(accessor, key, out, factor); });
}

void CAnimationTrackEx::getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out,
                                 std::int32_t& hint, float factor, bool interpolate) const
{
    // Even where the factor forms write no value, atTime still moves the hint to the key it found.
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight) { getKeyBasedValue(accessor, key, key + 1, weight, out, factor); },
        [&](std::int32_t key) { getKeyBasedValue(accessor, key, out, factor); });
}

void CAnimationTrackEx::applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target,
                                   const Info* info, float factor, bool interpolate) const
{
    atTime(
        accessor, time, nullptr, interpolate,
        [&](std::int32_t key, float weight)
        { applyKeyBasedValue(accessor, key, key + 1, weight, target, info, factor); },
        [&](std::int32_t key) { applyKeyBasedValue(accessor, key, target, info, factor); });
}

void CAnimationTrackEx::applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target,
                                   const Info* info, std::int32_t& hint, float factor, bool interpolate) const
{
    atTime(
        accessor, time, &hint, interpolate,
        [&](std::int32_t key, float weight)
        { applyKeyBasedValue(accessor, key, key + 1, weight, target, info, factor); },
        [&](std::int32_t key) { applyKeyBasedValue(accessor, key, target, info, factor); });
}

// Treats the target as plain memory of getValueSize() bytes. A track whose target is an object,
// such as a scene node, has to override this, as the generated tracks do.
void CAnimationTrackEx::retrieveValue(const void* target, void* out) const
{
    std::memcpy(out, target, static_cast<std::size_t>(getValueSize()));
}

namespace animation_track
{

// ---- rotations ------------------------------------------------------------------

core::quaternion multiply(const core::quaternion& p, const core::quaternion& q)
{
    // Hamilton product p * q with the elements in x, y, z, w order. It does not commute: (1,0,0,0)
    // times (0,1,0,0) gives (0,0,1,0), and swapping the two gives (0,0,-1,0).
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

core::quaternion slerp(const core::quaternion& q1, const core::quaternion& q2, float t)
{
    // A separate result object lets callers write r = slerp(r, ...) without overwriting an input
    // halfway.
    core::quaternion result;
    result.slerp(q1, q2, t);
    return result;
}

core::quaternion angleAxisRotation(const float* axis, float angle)
{
    // A quaternion holds half the angle, in radians here. The axis is not normalised, so it must
    // have length 1 for a unit result. An angle of pi about (0,0,1) gives sine 1 and cosine 0,
    // that is (0,0,1,0) up to rounding.
    const float h = angle * 0.5f;
    const float s = std::sin(h);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(h)};
}

void CBlender<core::quaternion, 1, core::quaternion>::getBlendedValueEx(const core::quaternion* values,
                                                                         const float* weights, std::int32_t count,
                                                                         core::quaternion* out)
{
    core::quaternion r;
    std::int32_t first = 0;
    // Leading zero weights are skipped so that the mean starts from a value that counts and total
    // is not zero at the first step.
    while (first < count && weights[first] == 0.0f)
    {
        ++first;
    }
    // With no values, or with zero weights only, the result is the default quaternion, the same
    // one getIdentityValue writes.
    if (first >= count)
    {
        *out = r;
        return;
    }
    r = values[first];
    float total = weights[first];
    // For non-negative weights that sum to 1, a first weight of 1 means the rest are zero, so the
    // value is returned exactly, without a slerp.
    if (total == 1.0f)
    {
        *out = r;
        return;
    }
    for (std::int32_t j = first + 1; j < count; ++j)
    {
        if (weights[j] != 0.0f)
        {
            // Each value pulls the running mean by its share of the weight seen so far. Weights
            // 0.5, 0.25, 0.25 give slerp factors 0.25/0.75 = 1/3 and 0.25/1 = 1/4, which leaves
            // the first value a share of 2/3 * 3/4 = 0.5.
            total += weights[j];
            r = slerp(r, values[j], weights[j] / total);
        }
    }
    *out = r;
}

void CBlender<core::quaternion, 1, core::quaternion>::getAddedValueEx(const core::quaternion* values,
                                                                       const float* weights, std::int32_t count,
                                                                       core::quaternion* out)
{
    const core::quaternion identity;
    core::quaternion r;
    for (std::int32_t j = 0; j < count; ++j)
    {
        if (weights[j] > 0.0f)
        {
            // The weight scales the rotation from identity, so 0.5 of a 90 degree turn adds 45
            // degrees. New factors go on the left, so the order of the values matters.
            r = multiply(slerp(identity, values[j], weights[j]), r);
        }
        else if (weights[j] < 0.0f)
        {
            // A negative weight turns the other way: the conjugate, which is the inverse of a unit
            // quaternion, is scaled by the weight's magnitude, so slerp still gets a positive
            // factor.
            const core::quaternion& v = values[j];
            r = multiply(slerp(identity, core::quaternion(-v.x, -v.y, -v.z, v.w), -weights[j]), r);
        }
    }
    *out = r;
}

// ---- scene-node applicators -----------------------------------------------------

void setNodePosition(void* node, const float* value)
{
    // The void pointer must have been made from an ISceneNode pointer. One made from a derived
    // type's pointer could point at the wrong address when that type has several bases, since this
    // cast adjusts nothing.
    static_cast<scene::ISceneNode*>(node)->setPosition(core::vector3df(value[0], value[1], value[2]));
}

void getNodePosition(const void* node, float* out)
{
    // Copies element by element into three floats, so out needs no vector type.
    const core::vector3df& v = static_cast<const scene::ISceneNode*>(node)->getPosition();
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void setNodeScale(void* node, const float* value)
{
    static_cast<scene::ISceneNode*>(node)->setScale(core::vector3df(value[0], value[1], value[2]));
}

void getNodeScale(const void* node, float* out)
{
    const core::vector3df& v = static_cast<const scene::ISceneNode*>(node)->getScale();
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void setNodeRotation(void* node, const core::quaternion& value)
{
    // The quaternion goes to the node as it is; nothing normalises it on the way.
    static_cast<scene::ISceneNode*>(node)->setRotation(value);
}

void getNodeRotation(const void* node, core::quaternion* out)
{
    *out = static_cast<const scene::ISceneNode*>(node)->getRotation();
}

// ---- the node tracks by key type ------------------------------------------------

template <class K> struct SNodeTracks
{
    using Vector = core::vector3df;
    // Each key type K yields its own set of track instances, so decoding is fixed at compile time
    // and no encoding is tested per key.
    static const CAnimationTrackEx* position() { return CTrack<Vector, CSceneNodePositionMixin<K>>::getInstance(); }
    static const CAnimationTrackEx* scale() { return CTrack<Vector, CSceneNodeScaleMixin<K>>::getInstance(); }
    static const CAnimationTrackEx* rotation()
    {
        return CTrack<core::quaternion, CSceneNodeQuaternionMixin<K>>::getInstance();
    }
    static const CAnimationTrackEx* angle()
    {
        return CTrack<core::quaternion, CSceneNodeQuaternionAngleMixin<K>>::getInstance();
    }
    static const CAnimationTrackEx* positionComponent(int c)
    {
        switch (c)
        {
        case 0:
            return CTrack<Vector, CSceneNodePositionComponentMixin<CSceneNodePositionXEx<K>, 0, K>>::getInstance();
        case 1:
            return CTrack<Vector, CSceneNodePositionComponentMixin<CSceneNodePositionYEx<K>, 1, K>>::getInstance();
        // Component 2, and anything else, means Z; choose passes only 0 to 2.
        default:
            return CTrack<Vector, CSceneNodePositionComponentMixin<CSceneNodePositionZEx<K>, 2, K>>::getInstance();
        }
    }
    static const CAnimationTrackEx* scaleComponent(int c)
    {
        switch (c)
        {
        case 0:
            return CTrack<Vector, CSceneNodeScaleComponentMixin<CSceneNodeScaleXEx<K>, 0, K>>::getInstance();
        case 1:
            return CTrack<Vector, CSceneNodeScaleComponentMixin<CSceneNodeScaleYEx<K>, 1, K>>::getInstance();
        default:
            return CTrack<Vector, CSceneNodeScaleComponentMixin<CSceneNodeScaleZEx<K>, 2, K>>::getInstance();
        }
    }

    // Pairs each track with the layout of its keys. A position with short keys gives 3 elements of
    // 2 bytes, so 6 bytes per key. defaultWords stays at 3, which covers both a vector's default
    // value and a rotation axis.
    static STrackChoice choose(std::uint32_t type)
    {
        constexpr std::uint32_t size = sizeof(K);
        switch (type)
        {
        case SChannel::ECT_POSITION:
            return {position(), 3, size};
        case SChannel::ECT_POSITION_X:
        case SChannel::ECT_POSITION_Y:
        case SChannel::ECT_POSITION_Z:
            // The subtraction relies on the X, Y and Z types being consecutive.
            return {positionComponent(static_cast<int>(type - SChannel::ECT_POSITION_X)), 1, size};
        case SChannel::ECT_ROTATION:
            return {rotation(), 4, size};
        case SChannel::ECT_SCALE:
            return {scale(), 3, size};
        case SChannel::ECT_SCALE_X:
        case SChannel::ECT_SCALE_Y:
        case SChannel::ECT_SCALE_Z:
            return {scaleComponent(static_cast<int>(type - SChannel::ECT_SCALE_X)), 1, size};
        default: // the four angle types
            // Only one angle is stored per key; the axis comes from the default value.
            return {angle(), 1, size};
        }
    }
};

} // namespace animation_track

namespace
{

// Larger types are refused with a warning before any track is looked up.
constexpr std::uint32_t kLastChannelType = 109;

// Returns an empty choice, so a caller can log and leave in one statement. snprintf cuts the text
// off at the buffer's size.
STrackChoice refuse(const char* why, std::uint32_t value)
{
    char text[96];
    std::snprintf(text, sizeof(text), "animation left without track: %s %u", why, value);
    os::Printer::log(text, ELL_WARNING);
    return {};
}

// Component and angle channels take the rest of their value from the
// default value.
bool needsDefault(std::uint32_t type)
{
    // Whole positions, rotations and scales are absent because their keys store every element.
    return (type >= SChannel::ECT_POSITION_X && type <= SChannel::ECT_POSITION_Z) ||
           (type >= 6 && type <= SChannel::ECT_ROTATION_ANGLE) ||
           (type >= SChannel::ECT_SCALE_X && type <= SChannel::ECT_SCALE_Z);
}

} // namespace

STrackChoice getAnimationTrackEx(const SAnimationInfo& animation)
{
    using namespace animation_track;
    // An animation without channels gets an empty choice and no warning.
    if (!animation.channels || animation.channelCount <= 0)
    {
        return {};
    }
    const std::uint32_t type = animation.channels[0].type;
    if (type > kLastChannelType)
    {
        return refuse("channel type", type);
    }
    if (type >= SChannel::ECT_POSITION && type <= SChannel::ECT_SCALE_Z)
    {
        // Quantised keys can be decoded only with offsets and scales. Without them the output is
        // read as float, whatever outputEncoding says.
        const std::uint32_t encoding = animation.hasOffsetScale ? animation.outputEncoding : EOE_FLOAT;
        // Must come before the choice: the tracks read the default value without testing it for
        // null.
        if (needsDefault(type) && (!animation.defaultRecord || animation.defaultRecord->value.isNull()))
        {
            return refuse("no default value for channel type", type);
        }
        switch (encoding)
        {
        case EOE_FLOAT:
            return SNodeTracks<float>::choose(type);
        case EOE_INT16:
            return SNodeTracks<short>::choose(type);
        case EOE_INT8:
            return SNodeTracks<char>::choose(type);
        // Other encodings end in an empty choice, this time without a warning.
        default:
            return {};
        }
    }
    return chooseOtherTrack(animation);
}

} // namespace travik::collada
