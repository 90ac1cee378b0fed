/*
 * Reads animation keys, combines them into values and writes the results to scene nodes, materials
 * and lights. A value either goes through a caller's buffer, where several can be blended or added
 * by weight before being applied, or is applied to the target directly. The tracks are shared
 * constant instances that receive the accessor, buffers and target as arguments. Floats and morph
 * weights interpolate, visibility switches between 0 and 1, and a texture transform gathers
 * several channels into five floats that become one matrix. The free functions at the end convert
 * plain component arrays to and from material parameters and light colours.
 */
#include "engine/collada/animation/CColladaAnimationTrackEx.h"

#include "engine/collada/animation/CColladaAnimationTrackParameter.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/CLight.h"
#include "engine/video/material/CMaterial.h"

#include <cstring>

namespace travik::collada::animation_track
{

namespace
{

// The key indexes the output array directly, one float per key, and no range is checked, so
// callers must pass a key that exists.
float keyFloat(const SAnimationAccessor& accessor, std::int32_t channel, std::int32_t key)
{
    return static_cast<const float*>(accessor.getOutput(channel).elements)[key];
}

float weightedSum(const void* values, const float* weights, std::int32_t count)
{
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i)
    {
        sum += weights[i] * static_cast<const float*>(values)[i];
    }
    return sum;
}

} // namespace

// ---- float ----------------------------------------------------------------------

const CFloatEx CFloatEx::s_Instance;

void CFloatEx::getIdentityValue(void* out) const
{
    *static_cast<float*>(out) = 0.0f;
}

void CFloatEx::getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const
{
    *static_cast<float*>(out) = weightedSum(values, weights, count);
}

void CFloatEx::getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const
{
    *static_cast<float*>(out) = weightedSum(values, weights, count);
}

// Interpolates linearly, so keys 2 and 6 with weight 0.25 give 2 + 0.25 * 4 = 3. key1 is read even
// when the weight is 0 and must therefore be a valid key.
void CFloatEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1,
                                float weight, void* out) const
{
    const float v0 = keyFloat(accessor, 0, key0);
    *static_cast<float*>(out) = v0 + weight * (keyFloat(accessor, 0, key1) - v0);
}

// Gives the interpolated value relative to fromKey: if the keys interpolate to 3 and fromKey holds
// 1, the result is 2. The three key arguments in a row tell this overload from the absolute one,
// so their order matters.
void CFloatEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                                std::int32_t key1, float weight, void* out) const
{
    const float v0 = keyFloat(accessor, 0, key0);
    *static_cast<float*>(out) = v0 + weight * (keyFloat(accessor, 0, key1) - v0) - keyFloat(accessor, 0, fromKey);
}

void CFloatEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const
{
    *static_cast<float*>(out) = keyFloat(accessor, 0, key);
}

// Gives the change from one key to the other, which is 0 when both are the same key.
void CFloatEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                                void* out) const
{
    *static_cast<float*>(out) = keyFloat(accessor, 0, toKey) - keyFloat(accessor, 0, fromKey);
}

void CFloatEx::applyValue(const void* value, void* target, const Info*) const
{
    // Copies the raw bytes of one float, so the target must be the float's own storage and not an
    // object with a setter.
    std::memcpy(target, value, 4);
}

// ---- morph weight -------------------------------------------------------------------

const CWeightEx CWeightEx::s_Instance;

// Sums straight into the target, which must point at the float weight itself, so no intermediate
// buffer is needed.
void CWeightEx::applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                                  const Info*) const
{
    *static_cast<float*>(target) = weightedSum(values, weights, count);
}

void CWeightEx::applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                                const Info*) const
{
    *static_cast<float*>(target) = weightedSum(values, weights, count);
}

// Ignores the reference key, so unlike the plain float track this overload yields the absolute
// weight and not a difference.
void CWeightEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t, std::int32_t key0,
                                 std::int32_t key1, float weight, void* out) const
{
    CFloatEx::getKeyBasedValue(accessor, key0, key1, weight, out);
}

void CWeightEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t, std::int32_t toKey,
                                 void* out) const
{
    // The qualified name picks the single-key overload of the base class, which reads toKey as it
    // is.
    CFloatEx::getKeyBasedValue(accessor, toKey, out);
}

// ---- visibility -----------------------------------------------------------------------

const CVisibilityEx CVisibilityEx::s_Instance;

namespace
{

// Keys are stored as floats and only values of 1 or more count as visible, so 0.99 is hidden.
std::int32_t visible(const SAnimationAccessor& accessor, std::int32_t key)
{
    return keyFloat(accessor, 0, key) >= 1.0f ? 1 : 0;
}

void setVisible(void* target, bool show)
{
    static_cast<scene::ISceneNode*>(target)->setVisible(show);
}

// The first value with a non-zero weight that equals `wanted`, if any.
bool anyWeighted(const void* values, const float* weights, std::int32_t count, std::int32_t wanted)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        // The size of a weight does not matter, only whether it is exactly zero, so a value with
        // weight 0.01 counts as much as one with weight 1.
        if (weights[i] != 0.0f && static_cast<const std::int32_t*>(values)[i] == wanted)
        {
            return true;
        }
    }
    return false;
}

} // namespace

// Visible is the neutral value, the same result a blend gives when nothing contributes.
void CVisibilityEx::getIdentityValue(void* out) const
{
    *static_cast<std::int32_t*>(out) = 1;
}

// Hidden wins in a blend: values 1 and 0 with weights 0.9 and 0.1 give 0. With no contributing
// value the result is 1.
void CVisibilityEx::getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const
{
    *static_cast<std::int32_t*>(out) = anyWeighted(values, weights, count, 0) ? 0 : 1;
}

// The mirror of the blend, where visible wins: one contributing 1 is enough, and with no
// contributing value the result is 0.
void CVisibilityEx::getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const
{
    *static_cast<std::int32_t*>(out) = anyWeighted(values, weights, count, 1) ? 1 : 0;
}

void CVisibilityEx::applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                                      const Info*) const
{
    // Sets the outcome for the case where nothing contributes, then overrides it below, so the
    // order of the two calls decides the final state. That state matches getBlendedValue.
    setVisible(target, true);
    if (anyWeighted(values, weights, count, 0))
    {
        setVisible(target, false);
    }
}

void CVisibilityEx::applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                                    const Info*) const
{
    // Starts from hidden, the opposite of the blend, because an added value shows the node only if
    // some contribution is 1.
    setVisible(target, false);
    if (anyWeighted(values, weights, count, 1))
    {
        setVisible(target, true);
    }
}

// Visibility does not interpolate: key0 holds its state whatever the weight, and the next key is
// ignored.
void CVisibilityEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t, float,
                                     void* out) const
{
    *static_cast<std::int32_t*>(out) = visible(accessor, key0);
}

// The reference key is ignored too, so the result is a state of 0 or 1 and never a difference such
// as -1.
void CVisibilityEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t, std::int32_t key0,
                                     std::int32_t, float, void* out) const
{
    *static_cast<std::int32_t*>(out) = visible(accessor, key0);
}

void CVisibilityEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const
{
    *static_cast<std::int32_t*>(out) = visible(accessor, key);
}

void CVisibilityEx::getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t, std::int32_t toKey,
                                     void* out) const
{
    *static_cast<std::int32_t*>(out) = visible(accessor, toKey);
}

void CVisibilityEx::applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t, float,
                                       void* target, const Info*) const
{
    setVisible(target, visible(accessor, key0) != 0);
}

void CVisibilityEx::applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* target,
                                       const Info*) const
{
    setVisible(target, visible(accessor, key) != 0);
}

void CVisibilityEx::applyValue(const void* value, void* target, const Info*) const
{
    // Tests only the first byte of the value, while the getters store 0 or 1 as a 32-bit integer.
    // On a little-endian machine that first byte is the one that holds the 1.
    setVisible(target, *static_cast<const unsigned char*>(value) != 0);
}

void CVisibilityEx::retrieveValue(const void* target, void* out) const
{
    // Reduces the flag to 0 or 1 before copying, so the output has the same 32-bit form as the
    // values the key getters write.
    const std::int32_t shown = (static_cast<const scene::ISceneNode*>(target)->getFlags() & scene::ISceneNode::ESNF_VISIBLE) != 0 ? 1 : 0;
    std::memcpy(out, &shown, 4);
}

// ---- texture transform ------------------------------------------------------------------

const CTextureTransformEx CTextureTransformEx::s_Instance;

namespace
{

// The order is offset u and v, rotation in degrees, then scale u and v. matrixOf and elementOf
// both rely on this layout.
constexpr float kIdentityTransform[5] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};


// The element of the value a channel type drives, or -1.
int elementOf(std::uint32_t type)
{
    // The subtraction needs the channel types to be consecutive and in the same order as the five
    // floats.
    return type >= SChannel::ECT_TEXTURE_OFFSET_U && type <= SChannel::ECT_TEXTURE_SCALE_V
               ? static_cast<int>(type - SChannel::ECT_TEXTURE_OFFSET_U)
               : -1;
}

void setMatrix(void* target, const CApplicatorInfo* info, const float* value)
{
    const auto* material = static_cast<const CMaterialApplicatorInfo*>(info);
    // A missing target or info makes the write a silent no-op. The cast above is unchecked, so a
    // non-null info must really be a CMaterialApplicatorInfo.
    if (!target || !material)
    {
        return;
    }
    static_cast<video::CMaterial*>(target)->setParameter(static_cast<std::uint16_t>(material->parameterId), 0u,
                                                         CTextureTransformEx::matrixOf(value));
}

} // namespace

core::matrix4 CTextureTransformEx::matrixOf(const float* value)
{
    // The rotation is converted from degrees to radians, so 90 becomes about 1.5708, and the point
    // (0.5, 0.5) is passed as its centre, the middle of the texture.
    return core::buildTextureTransform(value[2] / 180.0f * 3.141596f, core::vector2df(0.5f, 0.5f),
                                       core::vector2df(value[0], value[1]), core::vector2df(value[3], value[4]));
}

void CTextureTransformEx::getIdentityValue(void* out) const
{
    std::memcpy(out, kIdentityTransform, sizeof(kIdentityTransform));
}

// The values are scaled in place by their weights, as callers of the blend
// expect.
void CTextureTransformEx::getBlendedValue(const void* values, const float* weights, std::int32_t count,
                                          void* out) const
{
    // Removing const means the caller's buffer must be writable and hold count * 5 floats. A
    // second call with the same buffer would apply the weights twice.
    float* v = const_cast<float*>(static_cast<const float*>(values));
    for (std::int32_t i = 0; i < count; ++i)
    {
        for (int e = 0; e < 5; ++e)
        {
            v[i * 5 + e] *= weights[i];
        }
    }
    float sum[5];
    std::memcpy(sum, kIdentityTransform, sizeof(sum));
    for (std::int32_t i = 0; i < count; ++i)
    {
        for (int e = 0; e < 5; ++e)
        {
            sum[e] += v[i * 5 + e];
        }
    }
    // The output is written only after all reading is done, so it may share memory with the
    // values.
    std::memcpy(out, sum, sizeof(sum));
}

void CTextureTransformEx::getAddedValue(const void* values, const float* weights, std::int32_t count,
                                        void* out) const
{
    getBlendedValue(values, weights, count, out);
}

void CTextureTransformEx::applyBlendedValue(const void* values, const float* weights, std::int32_t count,
                                            void* target, const Info* info) const
{
    float value[5];
    // The caller's values are scaled here as well, because the blend works on them in place.
    getBlendedValue(values, weights, count, value);
    setMatrix(target, info, value);
}

void CTextureTransformEx::applyAddedValue(const void* values, const float* weights, std::int32_t count,
                                          void* target, const Info* info) const
{
    applyBlendedValue(values, weights, count, target, info);
}

// Builds the five floats for one moment, one channel per element. With a reference time, each
// channel contributes its change since that time instead of its absolute value.
void CTextureTransformEx::combined(const SAnimationAccessor& accessor, const std::int32_t* referenceTime,
                                   std::int32_t time, bool interpolate, float* out)
{
    const float* defaults = accessor.getDefaultValue();
    // Elements that no channel drives keep what is copied here: the default value, or the identity
    // when there is none.
    std::memcpy(out, defaults ? defaults : kIdentityTransform, sizeof(kIdentityTransform));
    bool interp = interpolate;
    for (std::int32_t i = 0; i < accessor.getChannelsCount(); ++i)
    {
        // A channel without keys has nothing to read, so its element stays at the starting value.
        if (accessor.getKeyTime(i).count == 0)
        {
            continue;
        }
        std::int32_t key = 0;
        float weight = 0.0f;
        const bool found = accessor.findKeyFrameNo(i, time, key, weight);
        // Once one channel takes a key as it is, the later ones do too.
        interp = interp && found;
        const float e0 = keyFloat(accessor, i, key);
        // The following key is read only when interpolating, so a search that reports false never
        // leads to a read past the chosen key. Values 10 and 20 with weight 0.3 give 13.
        float x = interp ? e0 + weight * (keyFloat(accessor, i, key + 1) - e0) : e0;
        if (referenceTime)
        {
            std::int32_t fromKey = 0;
            // This search returns no weight, so the reference is the value of the key found and is
            // not interpolated.
            accessor.findKeyFrameNo(i, *referenceTime, fromKey);
            x -= keyFloat(accessor, i, fromKey);
        }
        const int element = elementOf(accessor.getType(i));
        // A channel of another type is skipped, and when two channels drive the same element the
        // later one wins.
        if (element >= 0)
        {
            out[element] = x;
        }
    }
}

// All channels are evaluated afresh on each call, and the unnamed integer reference is left
// unchanged.
void CTextureTransformEx::getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out,
                                   std::int32_t&, bool interpolate) const
{
    combined(accessor, nullptr, time, interpolate, static_cast<float*>(out));
}

// Goes through a local buffer because the material takes a finished matrix, so one element cannot
// be written alone.
void CTextureTransformEx::applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target,
                                     const Info* info, std::int32_t&, bool interpolate) const
{
    float value[5];
    combined(accessor, nullptr, time, interpolate, value);
    setMatrix(target, info, value);
}

// Passing the address of referenceTime is what switches combined to differences. The other two
// callers pass null.
void CTextureTransformEx::getValue(const SAnimationAccessor& accessor, std::int32_t referenceTime,
                                   std::int32_t time, void* out, std::int32_t&, bool interpolate) const
{
    combined(accessor, &referenceTime, time, interpolate, static_cast<float*>(out));
}

void CTextureTransformEx::applyValue(const void* value, void* target, const Info* info) const
{
    setMatrix(target, info, static_cast<const float*>(value));
}

// ---- material, light and emitter writers ---------------------------------------------------

void writeMaterial(void* target, const CApplicatorInfo* info, const float* value, int n)
{
    const auto* material = static_cast<const CMaterialApplicatorInfo*>(info);
    if (!target || !material)
    {
        return;
    }
    auto* m = static_cast<video::CMaterial*>(target);
    const auto id = static_cast<std::uint16_t>(material->parameterId);
    switch (n)
    {
    case 1:
        m->setParameterCvt(id, 0u, value[0]);
        break;
    case 2:
        m->setParameterCvt(id, 0u, core::vector2df(value[0], value[1]));
        break;
    case 3:
        m->setParameterCvt(id, 0u, core::vector3df(value[0], value[1], value[2]));
        break;
    default:
        m->setParameterCvt(id, 0u, core::vector4df(value[0], value[1], value[2], value[3]));
        break;
    }
}

void writeMaterial(void* target, const CApplicatorInfo* info, const unsigned char* value, int n)
{
    const auto* material = static_cast<const CMaterialApplicatorInfo*>(info);
    if (!target || !material)
    {
        return;
    }
    // The fourth byte is read only when n is 4, so a three-byte value is enough otherwise and gets
    // 255 in its place.
    const video::SColor colour(value[0], value[1], value[2], n == 4 ? value[3] : 255);
    static_cast<video::CMaterial*>(target)->setParameterCvt(static_cast<std::uint16_t>(material->parameterId), 0u,
                                                            colour);
}

// Scales bytes to the range 0 to 1, so 51 becomes 0.2. Alpha is not animated and is set to 1 on
// every write, replacing what the light held.
void writeLightColor(void* light, const unsigned char* rgb)
{
    video::SColorf& diffuse = static_cast<video::CLight*>(light)->DiffuseColor;
    diffuse.r = static_cast<float>(rgb[0]) / 255.0f;
    diffuse.g = static_cast<float>(rgb[1]) / 255.0f;
    diffuse.b = static_cast<float>(rgb[2]) / 255.0f;
    diffuse.a = 1.0f;
}

// Reverses the scaling of writeLightColor, so 0.2 is passed to toByte as about 51. Alpha is not
// returned, and exactly three bytes are written.
void readLightColor(const void* light, unsigned char* rgb)
{
    const video::SColorf& diffuse = static_cast<const video::CLight*>(light)->DiffuseColor;
    rgb[0] = toByte(diffuse.r * 255.0f);
    rgb[1] = toByte(diffuse.g * 255.0f);
    rgb[2] = toByte(diffuse.b * 255.0f);
}

} // namespace travik::collada::animation_track
