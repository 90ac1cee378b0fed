/*
 * Samples, blends and applies animated values of a few elements through one class template, chosen
 * at compile time by element type, element count, animated component and destination. Sampling
 * reads keys through element, and component tracks first fill the rest of the value through
 * defaults. The apply forms that sample or blend build a complete value on the stack with the
 * matching sampling or blending code, then hand it to write, which picks the destination from the
 * Writer type. Tracks hold no data of their own, so one shared instance per combination of
 * template arguments is enough.
 */
#pragma once

// Tracks of material parameters, light colours and particle-system vectors:
// N elements of float or byte, animated whole or by one component C, with
// the elements a component track does not animate taken from the default
// value. Keys are read raw from output 0 whatever the output encoding.
// Byte arithmetic is done in float where a weight takes part and stored by
// truncation toward zero (negative sums give 0), low 8 bits; differences of
// bytes are taken modulo 256.

#include "engine/collada/animation/CColladaAnimationTrack.h"

#include <cstdint>
#include <cstring>

namespace travik::collada::animation_track
{

// Extra data of material and texture-transform bindings: the parameter
// name and the renderer's id of it (0xFFFF when the renderer has none).
class CMaterialApplicatorInfo : public CApplicatorInfo
{
public:
    CMaterialApplicatorInfo(const char* name, std::uint32_t id) : parameterName(name), parameterId(id) {}
    CApplicatorInfo* clone() const override { return new CMaterialApplicatorInfo(parameterName, parameterId); }

    // Only the pointer is held, and clone passes the same pointer on, so the string has to outlive
    // this object and its clones.
    const char* parameterName;
    std::uint32_t parameterId;
};

// Byte results: truncated toward zero, negatives 0, low 8 bits kept.
inline unsigned char toByte(float sum)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 instead of
    // reaching the integer cast.
    if (!(sum > 0.0f))
    {
        return 0;
    }
    // Going through a 64-bit integer lets sums above 255 wrap: 300.7 becomes 300, and its low 8
    // bits give 44. There is no clamping to 255.
    return static_cast<unsigned char>(static_cast<std::uint64_t>(sum) & 0xFF);
}

// Turns a float sum back into the element type, so blend can share one loop: bytes go through
// toByte, floats pass unchanged.
template <class E> inline E fromSum(float sum)
{
    if constexpr (std::is_same_v<E, unsigned char>)
    {
        return toByte(sum);
    }
    else
    {
        return sum;
    }
}

// For bytes a negative result wraps: 10 - 250 is -240, stored as 16. Adding 16 to 250 modulo 256
// gives 10 again, so the change can still be undone in byte arithmetic.
template <class E> inline E difference(E a, E b)
{
    if constexpr (std::is_same_v<E, unsigned char>)
    {
        return static_cast<unsigned char>((a - b) & 0xFF);
    }
    else
    {
        return a - b;
    }
}

// Writers: how a value reaches the bound object.
struct SMaterialWriter;
struct SLightColorWriter;
// The writers serve only as tags compared by type in write and retrieveValue, so a declaration
// without a body is enough. A tag that write does not test for gets the plain memory copy.
struct SEmitterWriter;

// The element type selects the overload, and n is the number of elements, not bytes. The info is
// null when the call comes from the relative applyKeyBasedValue forms, which receive none.
void writeMaterial(void* material, const CApplicatorInfo* info, const float* value, int n);
void writeMaterial(void* material, const CApplicatorInfo* info, const unsigned char* value, int n);
void writeLightColor(void* light, const unsigned char* rgb);
void readLightColor(const void* light, unsigned char* rgb);

// C decides how keys are laid out. With C negative a key holds N elements, so for N = 3 key 2
// starts at element 6; with C from 0 to N - 1 a key is a single element and key 2 is element 2.
// Code that turns a key into an index has to keep the two cases apart.
template <class E, int N, int C, class Writer> class CParameterTrack final : public CAnimationTrackEx
{
public:
    using IAnimationTrackEx::applyAddedValue;
    using IAnimationTrackEx::applyBlendedValue;
    using IAnimationTrackEx::applyKeyBasedValue;
    using IAnimationTrackEx::getAddedValue;
    using IAnimationTrackEx::getBlendedValue;
    using IAnimationTrackEx::getKeyBasedValue;
    using CAnimationTrackEx::applyValue;

    // Built on the first call and shared from then on; the private constructor leaves this as the
    // way to obtain a track.
    static const CParameterTrack* getInstance()
    {
        static const CParameterTrack instance;
        return &instance;
    }

    // In bytes: 12 for three floats, 3 for three bytes. It is also the distance between
    // neighbouring values in the arrays that blend reads.
    std::int32_t getValueSize() const override { return static_cast<std::int32_t>(N * sizeof(E)); }
    void getIdentityValue(void* out) const override { std::memset(out, 0, N * sizeof(E)); }
    void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const override
    {
        blend(static_cast<const E*>(values), weights, count, static_cast<E*>(out));
    }
    // Adding and blending use the same weighted sum. The weights are not normalised, so the
    // caller's weights alone decide whether the result is an average or an accumulation.
    void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const override
    {
        blend(static_cast<const E*>(values), weights, count, static_cast<E*>(out));
    }
    void applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                           const Info* info) const override
    {
        E value[N] = {};
        blend(static_cast<const E*>(values), weights, count, value);
        write(target, info, value);
    }
    void applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                         const Info* info) const override
    {
        applyBlendedValue(values, weights, count, target, info);
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                          void* out) const override
    {
        interpolated(accessor, key0, key1, weight, static_cast<E*>(out));
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                          std::int32_t key1, float weight, void* out) const override
    {
        E* o = static_cast<E*>(out);
        if constexpr (C < 0)
        {
            for (int i = 0; i < N; ++i)
            {
                const E a = element(accessor, key0 * N + i);
                const E b = element(accessor, key1 * N + i);
                const E f = element(accessor, fromKey * N + i);
                if constexpr (std::is_same_v<E, unsigned char>)
                {
                    // The value at the time is interpolated and truncated first, and only then is
                    // the reference key subtracted. With a = 200, b = 100, weight 0.5 and f = 160,
                    // t is 150 and the stored change is 246, which is -10 modulo 256.
                    const unsigned char t = toByte(a + weight * static_cast<float>(int(b) - int(a)));
                    o[i] = difference(t, f);
                }
                else
                {
                    o[i] = a + weight * (b - a) - f;
                }
            }
        }
        else
        {
            // The defaults fill all N elements, so they must be copied before element C is written
            // or they would overwrite it. The other elements hold the default itself, not a change
            // from it.
            defaults(accessor, o);
            const E f = element(accessor, fromKey);
            const E d = difference(element(accessor, key0), f);
            const E g = difference(element(accessor, key1), f);
            if constexpr (std::is_same_v<E, unsigned char>)
            {
                o[C] = toByte(d + weight * static_cast<float>(int(g) - int(d)));
            }
            else
            {
                o[C] = d + weight * (g - d);
            }
        }
    }
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const override
    {
        E* o = static_cast<E*>(out);
        if constexpr (C < 0)
        {
            for (int i = 0; i < N; ++i)
            {
                o[i] = element(accessor, key * N + i);
            }
        }
        else
        {
            defaults(accessor, o);
            o[C] = element(accessor, key);
        }
    }
    // The change from fromKey to toKey with no interpolation; equal keys give 0 in the animated
    // elements.
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                          void* out) const override
    {
        E* o = static_cast<E*>(out);
        if constexpr (C < 0)
        {
            for (int i = 0; i < N; ++i)
            {
                o[i] = difference(element(accessor, toKey * N + i), element(accessor, fromKey * N + i));
            }
        }
        else
        {
            defaults(accessor, o);
            o[C] = difference(element(accessor, toKey), element(accessor, fromKey));
        }
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                            void* target, const Info* info) const override
    {
        E value[N] = {};
        interpolated(accessor, key0, key1, weight, value);
        write(target, info, value);
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* target,
                            const Info* info) const override
    {
        E value[N] = {};
        getKeyBasedValue(accessor, key, value);
        write(target, info, value);
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                            std::int32_t key1, float weight, void* target) const override
    {
        E value[N] = {};
        getKeyBasedValue(accessor, fromKey, key0, key1, weight, value);
        write(target, nullptr, value);
    }
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                            void* target) const override
    {
        E value[N] = {};
        getKeyBasedValue(accessor, fromKey, toKey, value);
        write(target, nullptr, value);
    }
    void applyValue(const void* value, void* target, const Info* info) const override
    {
        write(target, info, static_cast<const E*>(value));
    }
    // Reads the target's present value in the layout the track uses, so out needs room for
    // getValueSize bytes where the writer supports reading.
    void retrieveValue(const void* target, void* out) const override
    {
        if constexpr (std::is_same_v<Writer, SLightColorWriter>)
        {
            readLightColor(target, static_cast<unsigned char*>(out));
        }
        else if constexpr (std::is_same_v<Writer, SEmitterWriter>)
        {
            // An emitter target is the vector itself, so it is copied directly, mirroring the copy
            // in write.
            std::memcpy(out, target, N * sizeof(E));
        }
        // A material parameter is not read back: out keeps its content.
    }

    // The default blender: a single value is copied, otherwise the weighted
    // sum from zero, never normalised.
    static void blend(const E* values, const float* weights, std::int32_t count, E* out)
    {
        // The weight is ignored here: a lone value with weight 0.5 comes out whole, not halved. A
        // count of 0 skips both this and the summing loop, and gives zeros.
        if (count == 1)
        {
            std::memcpy(out, values, N * sizeof(E));
            return;
        }
        // Summing in float delays truncation to the end. Two bytes of 101 at weight 0.5 each give
        // 50.5 + 50.5 = 101, whereas truncating each term would give 100.
        float sum[N] = {};
        for (std::int32_t v = 0; v < count; ++v)
        {
            for (int i = 0; i < N; ++i)
            {
                sum[i] += weights[v] * static_cast<float>(values[v * N + i]);
            }
        }
        for (int i = 0; i < N; ++i)
        {
            out[i] = fromSum<E>(sum[i]);
        }
    }

private:
    CParameterTrack() = default;

    // The index counts elements, not keys or bytes, so callers of whole-value tracks multiply the
    // key by N first. It must lie within the output.
    static E element(const SAnimationAccessor& accessor, std::int32_t index)
    {
        return static_cast<const E*>(accessor.getOutput(0).elements)[index];
    }
    // Copies N elements, so the default value has to be complete even though a component track
    // replaces one of them.
    static void defaults(const SAnimationAccessor& accessor, E* out)
    {
        if constexpr (std::is_same_v<E, float>)
        {
            std::memcpy(out, accessor.getDefaultValue(), N * sizeof(float));
        }
        else
        {
            // A byte colour's default value is stored in its own layout.
            std::memcpy(out, accessor.getDefaultValue(), N);
        }
    }
    static void interpolated(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                             E* out)
    {
        if constexpr (C < 0)
        {
            // The two keys are laid one after the other, the arrangement blend expects, with value
            // v starting at v * N.
            E values[2 * N];
            for (int i = 0; i < N; ++i)
            {
                values[i] = element(accessor, key0 * N + i);
                values[N + i] = element(accessor, (key0 + 1) * N + i);
            }
            // The weights sum to 1, so the unnormalised blend yields a linear interpolation: at
            // weight 0.25, elements 40 and 80 give 30 + 20 = 50. With two values blend never takes
            // its copying path, even at weight 0.
            const float weights[2] = {1.0f - weight, weight};
            blend(values, weights, 2, out);
        }
        else
        {
            defaults(accessor, out);
            const E a = element(accessor, key0);
            const E b = element(accessor, key1);
            if constexpr (std::is_same_v<E, unsigned char>)
            {
                // The difference is signed, so falling values work: from 200 to 100 at weight 0.25
                // gives 200 - 25 = 175.
                out[C] = toByte(a + weight * static_cast<float>(int(b) - int(a)));
            }
            else
            {
                out[C] = a + weight * (b - a);
            }
        }
    }
    // The branch is chosen at compile time and the others are discarded, so each writer only has
    // to fit the element type it is used with; the light colour writer needs bytes.
    static void write(void* target, const Info* info, const E* value)
    {
        if constexpr (std::is_same_v<Writer, SMaterialWriter>)
        {
            writeMaterial(target, info, value, N);
        }
        else if constexpr (std::is_same_v<Writer, SLightColorWriter>)
        {
            writeLightColor(target, value);
        }
        else
        {
            // The target must point at N elements of type E in a row; info plays no part here.
            std::memcpy(target, value, N * sizeof(E));
        }
    }
};

template <class E, int N, int C> using CMaterialTrack = CParameterTrack<E, N, C, SMaterialWriter>;
using CLightColorTrack = CParameterTrack<unsigned char, 3, -1, SLightColorWriter>;
// C is -1 for the whole vector, or 0 to 2 to animate one of its three floats.
template <int C> using CEmitter3dParamTrack = CParameterTrack<float, 3, C, SEmitterWriter>;

} // namespace travik::collada::animation_track
