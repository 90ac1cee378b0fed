#pragma once

// The hand-written tracks: one float, a morph target's weight, a node's
// visibility and a material's texture transform. All read their keys as
// floats from the outputs, whatever the output encoding.

#include "engine/collada/animation/CColladaAnimationTrack.h"

namespace travik::collada::animation_track
{

// A float written into the float the target points at.
class CFloatEx : public CAnimationTrackEx
{
public:
    using IAnimationTrackEx::applyKeyBasedValue;
    using IAnimationTrackEx::getAddedValue;
    using IAnimationTrackEx::getBlendedValue;
    using IAnimationTrackEx::getKeyBasedValue;
    using CAnimationTrackEx::applyValue;

    static const CFloatEx s_Instance;

    std::int32_t getValueSize() const override { return 4; }
    void getIdentityValue(void* out) const override;
    void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                          void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                          std::int32_t key1, float weight, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                          void* out) const override;
    void applyValue(const void* value, void* target, const Info* info) const override;
};

// The weight of one morph target: the float the binding found for it.
class CWeightEx : public CFloatEx
{
public:
    using CFloatEx::applyKeyBasedValue;
    using CFloatEx::getKeyBasedValue;

    static const CWeightEx s_Instance;

    void applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                           const Info* info) const override;
    void applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                         const Info* info) const override;
    // Relative forms give the plain value: a weight has no rest to subtract.
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                          std::int32_t key1, float weight, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                          void* out) const override;
};

// Shows and hides a scene node: a key of 1.0 or more is visible. Values are
// 32-bit integers, 1 visible and 0 hidden; the earlier key holds between two
// keys.
class CVisibilityEx : public CAnimationTrackEx
{
public:
    using IAnimationTrackEx::applyKeyBasedValue;
    using IAnimationTrackEx::getAddedValue;
    using IAnimationTrackEx::getBlendedValue;
    using IAnimationTrackEx::getKeyBasedValue;
    using CAnimationTrackEx::applyValue;

    static const CVisibilityEx s_Instance;

    std::int32_t getValueSize() const override { return 4; }
    void getIdentityValue(void* out) const override;
    void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                           const Info* info) const override;
    void applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                         const Info* info) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                          void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t key0,
                          std::int32_t key1, float weight, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* out) const override;
    void getKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t fromKey, std::int32_t toKey,
                          void* out) const override;
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key0, std::int32_t key1, float weight,
                            void* target, const Info* info) const override;
    void applyKeyBasedValue(const SAnimationAccessor& accessor, std::int32_t key, void* target,
                            const Info* info) const override;
    void applyValue(const void* value, void* target, const Info* info) const override;
    // The whole 32-bit value: 1 when the node is visible, else 0.
    void retrieveValue(const void* target, void* out) const override;
};

// Offset U, offset V, rotation in degrees, scale U and scale V of a
// material's texture coordinates, one channel of the animation per element;
// the elements no channel drives come from the default value. Applied as a
// texture matrix under the binding's parameter id.
class CTextureTransformEx : public CAnimationTrackEx
{
public:
    using IAnimationTrackEx::applyKeyBasedValue;
    using IAnimationTrackEx::getAddedValue;
    using IAnimationTrackEx::getBlendedValue;
    using IAnimationTrackEx::getKeyBasedValue;
    using CAnimationTrackEx::applyValue;
    using CAnimationTrackEx::getValue;

    static const CTextureTransformEx s_Instance;

    std::int32_t getValueSize() const override { return 20; }
    void getIdentityValue(void* out) const override;
    void getBlendedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void getAddedValue(const void* values, const float* weights, std::int32_t count, void* out) const override;
    void applyBlendedValue(const void* values, const float* weights, std::int32_t count, void* target,
                           const Info* info) const override;
    void applyAddedValue(const void* values, const float* weights, std::int32_t count, void* target,
                         const Info* info) const override;
    void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, float, void*) const override {}
    void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, std::int32_t, float,
                          void*) const override
    {
    }
    void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, void*) const override {}
    void getKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, void*) const override {}
    void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, float, void*,
                            const Info*) const override
    {
    }
    void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, void*, const Info*) const override {}
    void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, std::int32_t, float,
                            void*) const override
    {
    }
    void applyKeyBasedValue(const SAnimationAccessor&, std::int32_t, std::int32_t, void*) const override {}
    void getValue(const SAnimationAccessor& accessor, std::int32_t time, void* out, std::int32_t& hint,
                  bool interpolate) const override;
    void applyValue(const SAnimationAccessor& accessor, std::int32_t time, void* target, const Info* info,
                    std::int32_t& hint, bool interpolate) const override;
    void getValue(const SAnimationAccessor& accessor, std::int32_t referenceTime, std::int32_t time, void* out,
                  std::int32_t& hint, bool interpolate) const override;
    void applyValue(const void* value, void* target, const Info* info) const override;
    void retrieveValue(const void*, void*) const override {}

    // The texture matrix of a value: rotation about (0.5, 0.5) by
    // degrees / 180 * 3.141596, then scale and offset.
    static core::matrix4 matrixOf(const float* value);

private:
    // The value at a time; with a reference time each channel's element is
    // the change from the reference key.
    static void combined(const SAnimationAccessor& accessor, const std::int32_t* referenceTime, std::int32_t time,
                         bool interpolate, float* out);
};

} // namespace travik::collada::animation_track
