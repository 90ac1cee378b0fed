/*
 * Builds animation tracks at compile time from small parts and puts them behind one virtual
 * interface. A mixin joins an interpreter, which decodes and interpolates keys, a blender, which
 * mixes finished values, and an applicator, which reads and writes the target. CApplyValueEx turns
 * a mixin into operations on a value type, and CVirtualEx exposes those as the virtual key-based
 * forms. A request by time enters through CAnimationTrackEx, becomes keys and a weight, and comes
 * back down to the mixin through those virtual calls. Accessor, hint and buffers come from the
 * caller, so one constant instance can serve many animations.
 */
#pragma once

#include "engine/collada/animation/SColladaAnimationAccessor.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector3d.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace travik::collada
{

namespace animation_track
{
// What a bound channel passes to its track when applying.
class CApplicatorInfo
{
public:
    // Virtual because a clone is owned, and so deleted, through this base type.
    virtual ~CApplicatorInfo() = default;
    // A new copy, owned by the caller.
    virtual CApplicatorInfo* clone() const = 0;
};
} // namespace animation_track

// The shared, stateless track of one channel kind and key encoding. All
// request state lives in the arguments: the accessor, the key hint and the
// value buffers of getValueSize() bytes.
class IAnimationTrackEx
{
public:
    using Info = animation_track::CApplicatorInfo;

    // Tracks returned by getInstance are static objects; users must not delete them.
    virtual ~IAnimationTrackEx() = default;

    // Callers size their buffers by this: an array of count values takes count * getValueSize()
    // bytes, packed without gaps.
    virtual std::int32_t getValueSize() const = 0;
    // Writes the value to start from when nothing contributes.
    virtual void getIdentityValue(void* out) const = 0;
    // The values lie one after another in the track's own value type, with one weight each. The
    // void pointers carry no type, so a buffer filled by a track of another value type would be
    // misread.
    virtual void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const = 0;
    virtual void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const = 0;
    // The empty bodies let a track leave applying out; calling it then leaves the target
    // unchanged.
    virtual void applyBlendedValue(const void*, const float*, std::int32_t, void*, const Info*) const {}
    virtual void applyAddedValue(const void*, const float*, std::int32_t, void*, const Info*) const {}
    // At weight 0 the result is key0's value and at weight 1 it is key1's; the keys need not be
    // neighbours.
    virtual void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1,
                                  float weight, void* out) const = 0;
    // Interpolates between key0 and key1 and gives the result relative to fromKey.
    virtual void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                                  std::int32_t key1, float weight, void* out) const = 0;
    virtual void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const = 0;
    // Gives toKey relative to fromKey. It differs from the absolute form by one integer only, so a
    // stray argument changes the meaning without a compile error.
    virtual void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                                  void* out) const = 0;
    // The factor forms: no track gives them an effect.
    virtual void getBlendedValue(const void*, const float*, std::int32_t, void*, float) const {}
    virtual void getAddedValue(const void*, const float*, std::int32_t, void*, float) const {}
    virtual void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, float, void*, float) const
    {
    }
    virtual void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, void*, float) const {}
    // The apply forms write into the target's memory unless a track writes
    // through the target's setters.
    virtual void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1,
                                    float weight, void* target, const Info*) const
    {
        // Correct only where the target is a buffer of getValueSize() bytes. For a scene node this
        // would write over the object itself, which is why CVirtualEx overrides all four of these
        // forms.
        getKeyBasedValue(accessor, key0, key1, weight, target);
    }
    virtual void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                                    std::int32_t key1, float weight, void* target) const
    {
        getKeyBasedValue(accessor, fromKey, key0, key1, weight, target);
    }
    virtual void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* target,
                                    const Info*) const
    {
        getKeyBasedValue(accessor, key, target);
    }
    virtual void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                                    void* target) const
    {
        getKeyBasedValue(accessor, fromKey, toKey, target);
    }
    virtual void applyBlendedValue(const void*, const float*, std::int32_t, void*, const Info*, float) const {}
    virtual void applyAddedValue(const void*, const float*, std::int32_t, void*, const Info*, float) const {}
    virtual void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, float, void*,
                                    const Info*, float) const
    {
    }
    virtual void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, void*, const Info*, float) const {}
    virtual void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out,
                          bool interpolate) const = 0;
    // Empty here and replaced in CAnimationTrackEx, which knows how to search for keys.
    virtual void applyValue(const SAnimationAccessor&, std::int32_t, void*, const Info*, bool) const {}
    virtual void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, std::int32_t& hint,
                          bool interpolate) const = 0;
    virtual void applyValue(const SAnimationAccessor&, std::int32_t, void*, const Info*, std::int32_t&, bool) const
    {
    }
    // Writes a finished value, for example one blended earlier, without looking at any key.
    virtual void applyValue(const void* value, void* target, const Info* info) const = 0;
};

// Turns times into keys and a weight with the accessor's key search over
// channel 0, then calls the key-based forms. An empty key-time source finds
// no key, and nothing is written or applied.
class CAnimationTrackEx : public IAnimationTrackEx
{
public:
    using IAnimationTrackEx::applyValue;
    using IAnimationTrackEx::getValue;

    // Declaring getValue and applyValue here would hide the base overloads of the same names,
    // among them the one that applies a finished value; the using declarations above keep them
    // callable.
    void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, bool interpolate) const override;
    void applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target, const Info* info,
                    bool interpolate) const override;
    void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, std::int32_t& hint,
                  bool interpolate) const override;
    void applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target, const Info* info,
                    std::int32_t& hint, bool interpolate) const override;

    // The relative and factor forms below are introduced at this level, so calling them takes a
    // CAnimationTrackEx pointer, not the interface.
    virtual void getValue(const SAnimationAccessor& accessor, std::int32_t referenceTime, std::int32_t time,
                          void* out, std::int32_t& hint, bool interpolate) const;
    virtual void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, float factor,
                          bool interpolate) const;
    virtual void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, std::int32_t& hint,
                          float factor, bool interpolate) const;
    virtual void applyValue(const SAnimationAccessor& accessor, std::int32_t referenceTime, std::int32_t time,
                            void* target, const Info* info, std::int32_t& hint, bool interpolate) const;
    virtual void applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target, const Info* info,
                            float factor, bool interpolate) const;
    virtual void applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target, const Info* info,
                            std::int32_t& hint, float factor, bool interpolate) const;
    // The reverse of applying: reads the target's current value into out.
    virtual void retrieveValue(const void* target, void* out) const;
};

// Picks the shared track of an animation from its first channel's type and
// its output encoding, and says what the track reads of each key. A type
// outside 0..109, a component count outside 1..4 or a component or angle
// channel without a default value selects no track and warns.
struct STrackChoice
{
    // Null means that no track was chosen, and the other fields then say nothing.
    const CAnimationTrackEx* track = nullptr;
    // Together with elementSize this gives the key stride: 4 elements of 2 bytes make 8 bytes per
    // key.
    std::uint32_t elementsPerKey = 0;
    std::uint32_t elementSize = 0;
    // The words of the default value the track reads.
    std::uint32_t defaultWords = 3;
};
STrackChoice getAnimationTrackEx(const SAnimationInfo& animation);
// The tracks of the kinds other than node positions, rotations and scales.
STrackChoice chooseOtherTrack(const SAnimationInfo& animation);

namespace animation_track
{

// ---- key policies -----------------------------------------------------------

// Every element of the value is stored in each key.
template <class K> struct SUseDefaultLerp
{
    using Key = K;
    // A negative index selects the whole-value branches in CInterpreter.
    static constexpr int Component = -1;
};
// Only element C is stored; the others come from the default value.
template <int C, class K> struct SUseDefaultValues
{
    using Key = K;
    // Used as an array index into the value, so C must be below the interpreter's N.
    static constexpr int Component = C;
};

// Reads quantised single-element keys: offset[0] + q * scale[0].
template <class K, class T, int N> class CInputReader
{
public:
    using Stored = std::conditional_t<std::is_same_v<K, char>, signed char, K>;
    // Keeps bare pointers, so the key data, scales and offsets must outlive the reader.
    explicit CInputReader(const SAnimationAccessor& accessor)
        : m_keys(static_cast<const Stored*>(accessor.getOutput(0).elements)), m_scales(accessor.getScales()),
          m_offsets(accessor.getOffsets())
    {
    }
    // The key is not range-checked. With offset 1, scale 0.5 and a stored -4 the result is 1 + -4
    // * 0.5 = -1.
    T operator[](std::int32_t key) const { return m_offsets[0] + static_cast<T>(m_keys[key]) * m_scales[0]; }

private:
    const Stored* m_keys;
    const float* m_scales;
    const float* m_offsets;
};

// Element `index` of output 0, decoded with offset and scale `slot` unless
// the keys are floats.
template <class K> inline float readKeyElement(const SAnimationAccessor& accessor, const void* elements,
                                               std::uint32_t index, std::uint32_t slot)
{
    // Float keys are used as stored, and offsets and scales are not even fetched, so an animation
    // without them can use float tracks.
    if constexpr (std::is_same_v<K, float>)
    {
        return static_cast<const float*>(elements)[index];
    }
    else
    {
        using Stored = std::conditional_t<std::is_same_v<K, char>, signed char, K>;
        // Plain char may be unsigned on some platforms; signed char makes the byte 0xFF read as -1
        // everywhere. The index runs over all keys while the slot stays within one key: element 1
        // of key 2 with three elements has index 7 and slot 1.
        return accessor.getOffsets()[slot] +
               static_cast<float>(static_cast<const Stored*>(elements)[index]) * accessor.getScales()[slot];
    }
}

// ---- blenders ---------------------------------------------------------------

struct SUseDefaultBlender
{
};

// Only declared, so a combination without a specialisation fails to compile.
template <class E, int N, class Policy> struct CBlender;

// Weighted sums, never normalised; a single value is copied as it is.
template <int N> struct CBlender<float, N, SUseDefaultBlender>
{
    static void getBlendedValueEx(const float* values, const float* weights, std::int32_t count, float* out)
    {
        // The weight is ignored here: a single value with weight 0.5 comes out whole, not halved.
        if (count == 1)
        {
            std::memcpy(out, values, sizeof(float) * N);
            return;
        }
        // Summing into a local array allows out to overlap the inputs on this path. With count 0
        // the result is all zeros.
        float sum[N] = {};
        for (std::int32_t i = 0; i < count; ++i)
        {
            for (int c = 0; c < N; ++c)
            {
                // Values are packed N floats apart. Weights 0.25 and 0.75 on 4 and 8 give 1 + 6 =
                // 7; weights 1 and 1 give 12, as nothing divides by their sum.
                sum[c] += weights[i] * values[i * N + c];
            }
        }
        std::memcpy(out, sum, sizeof(float) * N);
    }
    // For plain numbers adding is the same weighted sum, including the copy of a single value.
    static void getAddedValueEx(const float* values, const float* weights, std::int32_t count, float* out)
    {
        getBlendedValueEx(values, weights, count, out);
    }
};

// Declared ahead of the value layer, whose rotation branches call both helpers.
core::quaternion multiply(const core::quaternion& p, const core::quaternion& q);
core::quaternion slerp(const core::quaternion& q1, const core::quaternion& q2, float t);

// Rotations: a running weighted spherical mean, and a product of weighted
// rotations.
template <> struct CBlender<core::quaternion, 1, core::quaternion>
{
    // The slerps run in array order, so with three or more rotations the order can change the
    // result slightly.
    static void getBlendedValueEx(const core::quaternion* values, const float* weights, std::int32_t count,
                                  core::quaternion* out);
    // A product, not a sum: swapping two values generally gives another rotation.
    static void getAddedValueEx(const core::quaternion* values, const float* weights, std::int32_t count,
                                core::quaternion* out);
};

// ---- applicators ------------------------------------------------------------

struct SSceneNodePosition;
// These tags are never defined; they only select a CApplicator specialisation.
struct SSceneNodeScale;
struct SSceneNodeRotation;

// Has no general form, so an unknown tag is a compile error.
template <class Tag> struct CApplicator;

// Implemented in the source file, so the templates here need no definition of the scene node. The
// node must be passed as an ISceneNode pointer turned into void*.
void setNodePosition(void* node, const float* value);
void getNodePosition(const void* node, float* out);
void setNodeScale(void* node, const float* value);
void getNodeScale(const void* node, float* out);
void setNodeRotation(void* node, const core::quaternion& value);
void getNodeRotation(const void* node, core::quaternion* out);

// The value is three consecutive floats in x, y, z order, matching what the float blender and the
// interpreters produce.
template <> struct CApplicator<SSceneNodePosition>
{
    static void apply(void* target, const float* value) { setNodePosition(target, value); }
    static void retrieve(const void* target, float* out) { getNodePosition(target, out); }
};
template <> struct CApplicator<SSceneNodeScale>
{
    static void apply(void* target, const float* value) { setNodeScale(target, value); }
    static void retrieve(const void* target, float* out) { getNodeScale(target, out); }
};
// Works on a quaternion, not on floats; the value layer's raw() returns the matching pointer type.
template <> struct CApplicator<SSceneNodeRotation>
{
    static void apply(void* target, const core::quaternion* value) { setNodeRotation(target, *value); }
    static void retrieve(const void* target, core::quaternion* out) { getNodeRotation(target, out); }
};

// ---- interpreters -----------------------------------------------------------

// Reads keys of N float elements and interpolates them. M names the class.
template <class M, class E, int N, class KeyPolicy> struct CInterpreter
{
    using Key = typename KeyPolicy::Key;
    // Negative when each key stores the whole value, else the index of the single element stored.
    static constexpr int Component = KeyPolicy::Component;
    using Blender = CBlender<float, N, SUseDefaultBlender>;

    // The one stored number of a component key.
    static float number(const SAnimationAccessor& accessor, std::int32_t key)
    {
        // One element per key makes the key number the element index, and offset and scale 0 are
        // the only ones that apply.
        return readKeyElement<Key>(accessor, accessor.getOutput(0).elements, static_cast<std::uint32_t>(key), 0);
    }
    static void vector(const SAnimationAccessor& accessor, std::int32_t key, float* out)
    {
        const void* elements = accessor.getOutput(0).elements;
        for (int i = 0; i < N; ++i)
        {
            // Key 2 of a three-element value is read from elements 6, 7 and 8. Each element has
            // its own offset and scale, chosen by i.
            out[i] = readKeyElement<Key>(accessor, elements, static_cast<std::uint32_t>(key * N + i), i);
        }
    }
    // The default value with the animated component replaced.
    static void withDefault(const SAnimationAccessor& accessor, float s, float* out)
    {
        // Reads N floats without a null test, which holds because getAnimationTrackEx refuses
        // component channels that have no default value.
        std::memcpy(out, accessor.getDefaultValue(), sizeof(float) * N);
        // With default (1,2,3), Component 1 and s = 9 the value becomes (1,9,3).
        out[Component] = s;
    }

    static void getKeyValue(const SAnimationAccessor& accessor, std::int32_t key, float* out)
    {
        // Resolved at compile time, so the branch with the index -1 is never instantiated for
        // whole values.
        if constexpr (Component < 0)
        {
            vector(accessor, key, out);
        }
        else
        {
            withDefault(accessor, number(accessor, key), out);
        }
    }
    static void getInterpolatedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1,
                                     float weight, float* out)
    {
        if constexpr (Component < 0)
        {
            // Both decoded keys sit back to back, the layout the blender expects for two values.
            float values[2 * N];
            vector(accessor, key0, values);
            vector(accessor, key1, values + N);
            // The weights sum to 1, which the blender relies on as it does not normalise. At
            // weight 0.25, elements 4 and 8 give 3 + 2 = 5.
            const float weights[2] = {1.0f - weight, weight};
            Blender::getBlendedValueEx(values, weights, 2, out);
        }
        else
        {
            // Only the stored number is interpolated: 10 and 20 at weight 0.25 give 12.5. The
            // default value is filled in once, afterwards.
            const float s0 = number(accessor, key0);
            withDefault(accessor, s0 + weight * (number(accessor, key1) - s0), out);
        }
    }
    static void getDifference(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                              float* out)
    {
        if constexpr (Component < 0)
        {
            float from[N];
            vector(accessor, fromKey, from);
            // The target key is decoded straight into out and the reference is subtracted in
            // place, which needs just one temporary.
            vector(accessor, toKey, out);
            for (int i = 0; i < N; ++i)
            {
                out[i] -= from[i];
            }
        }
        else
        {
            // Only the animated element is a difference; the others hold the default value as it
            // stands, not zero.
            withDefault(accessor, number(accessor, toKey) - number(accessor, fromKey), out);
        }
    }
    static void getInterpolatedDifference(const SAnimationAccessor& accessor, std::int32_t fromKey,
                                          std::int32_t key0, std::int32_t key1, float weight, float* out)
    {
        if constexpr (Component < 0)
        {
            float from[N], v0[N], v1[N];
            vector(accessor, fromKey, from);
            vector(accessor, key0, v0);
            vector(accessor, key1, v1);
            for (int i = 0; i < N; ++i)
            {
                // Interpolates first and subtracts the reference after: 4 and 8 at weight 0.5
                // against a reference of 1 give 6 - 1 = 5.
                out[i] = (v0[i] + weight * (v1[i] - v0[i])) - from[i];
            }
        }
        else
        {
            // Subtracting the reference from both ends first gives the same as subtracting it at
            // the end: 4, 8 and 1 at weight 0.5 become 3 and 7, then 5.
            const float from = number(accessor, fromKey);
            const float d0 = number(accessor, key0) - from;
            const float d1 = number(accessor, key1) - from;
            withDefault(accessor, d0 + weight * (d1 - d0), out);
        }
    }
};

// Quaternion keys: x, y, z, w per key, used as decoded.
template <class M, class K> struct CInterpreterQuaternion : CInterpreter<M, float, 4, SUseDefaultLerp<K>>
{
    using Base = CInterpreter<M, float, 4, SUseDefaultLerp<K>>;
    static core::quaternion rotation(const SAnimationAccessor& accessor, std::int32_t key)
    {
        core::quaternion q;
        // Writes four floats starting at x, so the quaternion must hold x, y, z, w next to each
        // other in that order. No normalising follows, so quantised keys may be slightly off unit
        // length.
        Base::vector(accessor, key, &q.x);
        return q;
    }
};

// Angle keys about the axis held in the default value.
template <class M, class K> struct CInterpreterQuaternionAngle : CInterpreter<M, float, 4, SUseDefaultValues<3, K>>
{
    using Base = CInterpreter<M, float, 4, SUseDefaultValues<3, K>>;
    // Defined further down, after the function it calls has been declared.
    static core::quaternion fromAngle(const SAnimationAccessor& accessor, float angle);
    // The fourth element is the stored one, but value and interpolation are built from number()
    // and fromAngle(); the float path that copies the default value is not used for rotations.
    static core::quaternion rotation(const SAnimationAccessor& accessor, std::int32_t key)
    {
        return fromAngle(accessor, Base::number(accessor, key));
    }
};

// The call in fromAngle does not depend on a template parameter, so this declaration has to come
// before that definition.
core::quaternion angleAxisRotation(const float* axis, float angle);

template <class M, class K>
core::quaternion CInterpreterQuaternionAngle<M, K>::fromAngle(const SAnimationAccessor& accessor, float angle)
{
    // The first three floats of the default value are the axis, which is why angle channels are
    // refused without one.
    return angleAxisRotation(accessor.getDefaultValue(), angle);
}

// ---- mixins -----------------------------------------------------------------

template <class E, int N, class Tag, int C, class K>
struct CMixin : CInterpreter<CMixin<E, N, Tag, C, float>, E, N,
                             std::conditional_t<(C < 0), SUseDefaultLerp<K>, SUseDefaultValues<(C < 0 ? 0 : C), K>>>,
                CBlender<E, N, SUseDefaultBlender>,
                CApplicator<Tag>
{
    using Interpreter = CInterpreter<CMixin<E, N, Tag, C, float>, E, N,
                                     std::conditional_t<(C < 0), SUseDefaultLerp<K>,
                                                        SUseDefaultValues<(C < 0 ? 0 : C), K>>>;
    using Blender = CBlender<E, N, SUseDefaultBlender>;
    using Applicator = CApplicator<Tag>;
};

// The value layer finds a mixin's parts through the names Interpreter, Blender and Applicator; any
// new mixin must provide all three.
template <class T> struct CSceneNodePositionMixin : CMixin<float, 3, SSceneNodePosition, -1, T>
{
};

// Differs from the position mixin in its applicator; decoding and blending follow the same rules.
template <class T>
struct CSceneNodeScaleMixin : CInterpreter<CSceneNodeScaleMixin<T>, float, 3, SUseDefaultLerp<T>>,
                              CBlender<float, 3, SUseDefaultBlender>,
                              CApplicator<SSceneNodeScale>
{
    using Interpreter = CInterpreter<CSceneNodeScaleMixin<T>, float, 3, SUseDefaultLerp<T>>;
    using Blender = CBlender<float, 3, SUseDefaultBlender>;
    using Applicator = CApplicator<SSceneNodeScale>;
};

// Component tags: they only name the interpreter of one component.
template <class T> struct CSceneNodePositionXEx;
// Left undefined on purpose of use: they appear as template arguments and no object of them is
// needed.
template <class T> struct CSceneNodePositionYEx;
template <class T> struct CSceneNodePositionZEx;
template <class T> struct CSceneNodeScaleXEx;
template <class T> struct CSceneNodeScaleYEx;
template <class T> struct CSceneNodeScaleZEx;

// Property chooses the setter and C the animated element. The setter takes the whole vector, so
// applying one component also sets the other two, to the default value's numbers. X, Y and Z
// tracks applied in turn to one node therefore overwrite each other's result.
template <class Tag, int C, class T, class Property>
struct CSceneNodeComponentMixin : CInterpreter<Tag, float, 3, SUseDefaultValues<C, T>>,
                                  CBlender<float, 3, SUseDefaultBlender>,
                                  CApplicator<Property>
{
    using Interpreter = CInterpreter<Tag, float, 3, SUseDefaultValues<C, T>>;
    using Blender = CBlender<float, 3, SUseDefaultBlender>;
    using Applicator = CApplicator<Property>;
};
// Fixes the property to position; the tag still keeps the interpreters of different components
// apart.
template <class Tag, int C, class T>
struct CSceneNodePositionComponentMixin : CSceneNodeComponentMixin<Tag, C, T, SSceneNodePosition>
{
};
template <class Tag, int C, class T>
struct CSceneNodeScaleComponentMixin : CSceneNodeComponentMixin<Tag, C, T, SSceneNodeScale>
{
};

template <class K>
struct CSceneNodeQuaternionMixin : CInterpreterQuaternion<CSceneNodeQuaternionMixin<K>, K>,
                                   CBlender<core::quaternion, 1, core::quaternion>,
                                   CApplicator<SSceneNodeRotation>
{
    using Interpreter = CInterpreterQuaternion<CSceneNodeQuaternionMixin<K>, K>;
    using Blender = CBlender<core::quaternion, 1, core::quaternion>;
    using Applicator = CApplicator<SSceneNodeRotation>;
    // Tells the value layer to interpolate whole rotations.
    static constexpr bool AngleKeys = false;
};

template <class K>
struct CSceneNodeQuaternionAngleMixin : CInterpreterQuaternionAngle<CSceneNodeQuaternionAngleMixin<K>, K>,
                                        CBlender<core::quaternion, 1, core::quaternion>,
                                        CApplicator<SSceneNodeRotation>
{
    using Interpreter = CInterpreterQuaternionAngle<CSceneNodeQuaternionAngleMixin<K>, K>;
    using Blender = CBlender<core::quaternion, 1, core::quaternion>;
    using Applicator = CApplicator<SSceneNodeRotation>;
    // Tells the value layer to interpolate the angle before a rotation is made from it.
    static constexpr bool AngleKeys = true;
};

// ---- value layer ------------------------------------------------------------

// The non-virtual operations of a value type T over a mixin M.
template <class T, class M> struct CApplyValueEx : M
{
    using Value = T;
    // Decides at compile time between quaternion and float handling throughout this layer.
    static constexpr bool IsRotation = std::is_same_v<T, core::quaternion>;

    // The neutral start for adding: zeros for a vector, the default quaternion for a rotation.
    static void identity(T* out) { *out = IsRotation ? T{} : zero(); }
    static void blend(const T* values, const float* weights, std::int32_t count, T* out)
    {
        // raw() views an array of vectors as one run of floats, value i starting at float i * N.
        // That holds only if T consists of exactly its N floats, without padding.
        M::Blender::getBlendedValueEx(raw(values), weights, count, raw(out));
    }
    static void add(const T* values, const float* weights, std::int32_t count, T* out)
    {
        M::Blender::getAddedValueEx(raw(values), weights, count, raw(out));
    }
    static void keyValue(const SAnimationAccessor& accessor, std::int32_t key, T* out)
    {
        if constexpr (IsRotation)
        {
            *out = M::Interpreter::rotation(accessor, key);
        }
        else
        {
            // The interpreter writes consecutive floats from x on, so y and z must follow x
            // directly.
            M::Interpreter::getKeyValue(accessor, key, &out->x);
        }
    }
    static void interpolated(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                             T* out)
    {
        if constexpr (IsRotation)
        {
            if constexpr (M::AngleKeys)
            {
                // Working on angles keeps full turns: from 0 to 2 pi, weight 0.5 gives pi, half a
                // turn. As rotations both ends are the same orientation, and the turn between them
                // would be lost.
                const float a0 = M::Interpreter::number(accessor, key0);
                const float a1 = M::Interpreter::number(accessor, key1);
                *out = M::Interpreter::fromAngle(accessor, a0 + weight * (a1 - a0));
            }
            else
            {
                const T keys[2] = {M::Interpreter::rotation(accessor, key0), M::Interpreter::rotation(accessor, key1)};
                const float weights[2] = {1.0f - weight, weight};
                // Weight 0 makes the first weight 1, which returns key0 exactly; weight 1 makes it
                // 0, which skips to key1. At 0.25 the total reaches 1 and the blender slerps by
                // 0.25.
                M::Blender::getBlendedValueEx(keys, weights, 2, out);
            }
        }
        else
        {
            M::Interpreter::getInterpolatedValue(accessor, key0, key1, weight, &out->x);
        }
    }
    // For rotations the result is the turn that leads from fromKey to toKey: multiplied by
    // fromKey's rotation on the right it gives toKey's again, for unit quaternions.
    static void difference(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey, T* out)
    {
        if constexpr (IsRotation)
        {
            *out = relative(M::Interpreter::rotation(accessor, toKey), M::Interpreter::rotation(accessor, fromKey));
        }
        else
        {
            M::Interpreter::getDifference(accessor, fromKey, toKey, &out->x);
        }
    }
    static void interpolatedDifference(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                                       std::int32_t key1, float weight, T* out)
    {
        if constexpr (IsRotation)
        {
            // The interpolated rotation is made first, and the reference is then taken out of it
            // once.
            const T between = slerp(M::Interpreter::rotation(accessor, key0), M::Interpreter::rotation(accessor, key1),
                                    weight);
            *out = relative(between, M::Interpreter::rotation(accessor, fromKey));
        }
        else
        {
            M::Interpreter::getInterpolatedDifference(accessor, fromKey, key0, key1, weight, &out->x);
        }
    }
    // Goes through the applicator, so the target is an object with setters, not a value buffer.
    static void set(void* target, const T& value) { M::Applicator::apply(target, raw(&value)); }
    static void get(const void* target, T* out) { M::Applicator::retrieve(target, raw(out)); }

private:
    static T zero()
    {
        T value;
        // Clears the bytes instead of trusting the default constructor, so the zeros do not depend
        // on how T initialises itself. T must hold plain numbers for this to be valid.
        std::memset(static_cast<void*>(&value), 0, sizeof(T));
        return value;
    }
    static T relative(const T& p, const T& r)
    {
        if constexpr (IsRotation)
        {
            // The conjugate undoes r only when r has unit length. For p equal to r the product is
            // then (0,0,0,1), no rotation.
            return multiply(p, core::quaternion(-r.x, -r.y, -r.z, r.w));
        }
        else
        {
            return p;
        }
    }
    // The return type follows T: a quaternion pointer for rotations, else a float pointer to x.
    // The compile-time branch is needed, as auto cannot deduce two types at once.
    static auto raw(const T* value)
    {
        if constexpr (IsRotation)
        {
            return value;
        }
        else
        {
            return &value->x;
        }
    }
    // The writable twin, used for outputs.
    static auto raw(T* value)
    {
        if constexpr (IsRotation)
        {
            return value;
        }
        else
        {
            return &value->x;
        }
    }
};

// A generated track: the virtual operations of CAnimationTrackEx over the
// value layer B, with one shared instance.
template <class B> class CVirtualEx : public B, public CAnimationTrackEx
{
public:
    using T = typename B::Value;
    using IAnimationTrackEx::applyKeyBasedValue;
    using IAnimationTrackEx::applyAddedValue;
    using IAnimationTrackEx::applyBlendedValue;
    using IAnimationTrackEx::getAddedValue;
    using IAnimationTrackEx::getBlendedValue;
    using IAnimationTrackEx::getKeyBasedValue;
    using CAnimationTrackEx::applyValue;

    // One instance per value layer, built on first use; the language makes that initialisation
    // thread-safe. The pointer can be stored and compared, and it must not be deleted.
    static const CVirtualEx* getInstance()
    {
        static const CVirtualEx instance;
        return &instance;
    }

    // The size of T itself, since the buffers are cast to arrays of T.
    std::int32_t getValueSize() const override { return sizeof(T); }
    void getIdentityValue(void* out) const override { B::identity(static_cast<T*>(out)); }
    void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const override
    {
        B::blend(static_cast<const T*>(values), weights, count, static_cast<T*>(out));
    }
    void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const override
    {
        B::add(static_cast<const T*>(values), weights, count, static_cast<T*>(out));
    }
    void applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                           const Info*) const override
    {
        // The blend goes into a local value because the target is no buffer; the setter is then
        // called once, with the finished result.
        T value{};
        B::blend(static_cast<const T*>(values), weights, count, &value);
        B::set(target, value);
    }
    void applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                         const Info*) const override
    {
        T value{};
        B::add(static_cast<const T*>(values), weights, count, &value);
        B::set(target, value);
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                          void* out) const override
    {
        // Reached directly or from the time-based getValue in CAnimationTrackEx, which this class
        // inherits unchanged.
        B::interpolated(accessor, key0, key1, weight, static_cast<T*>(out));
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                          std::int32_t key1, float weight, void* out) const override
    {
        B::interpolatedDifference(accessor, fromKey, key0, key1, weight, static_cast<T*>(out));
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const override
    {
        B::keyValue(accessor, key, static_cast<T*>(out));
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                          void* out) const override
    {
        B::difference(accessor, fromKey, toKey, static_cast<T*>(out));
    }
    // Replaces the interface's version, which would write the value into the target's memory. Info
    // is not needed, as the applicator is fixed by the mixin.
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                            void* target, const Info*) const override
    {
        T value{};
        B::interpolated(accessor, key0, key1, weight, &value);
        B::set(target, value);
    }
    // The relative forms go through the target's setter as well.
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                            std::int32_t key1, float weight, void* target) const override
    {
        // The difference is applied as the target's new value; it is not added to what the target
        // holds.
        T value{};
        B::interpolatedDifference(accessor, fromKey, key0, key1, weight, &value);
        B::set(target, value);
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* target,
                            const Info*) const override
    {
        T value{};
        B::keyValue(accessor, key, &value);
        B::set(target, value);
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                            void* target) const override
    {
        T value{};
        B::difference(accessor, fromKey, toKey, &value);
        B::set(target, value);
    }
    // The value must be a T produced by this track or one of the same value type.
    void applyValue(const void* value, void* target, const Info*) const override
    {
        B::set(target, *static_cast<const T*>(value));
    }
    // Asks the target's getter, where the inherited version would copy the object's raw bytes.
    void retrieveValue(const void* target, void* out) const override { B::get(target, static_cast<T*>(out)); }

private:
    // Private, so getInstance remains the only way to create the track.
    CVirtualEx() = default;
};

// The generated track of a value type over a mixin.
template <class T, class M> using CTrack = CVirtualEx<CApplyValueEx<T, M>>;

} // namespace animation_track
} // namespace travik::collada
