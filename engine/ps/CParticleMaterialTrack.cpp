#include "engine/ps/CParticleMaterialTrack.h"

#include "engine/collada/animation/CColladaAnimationTrack.h"
#include "engine/collada/animation/SColladaAnimationAccessor.h"
#include "engine/core/SColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace travik::collada
{
namespace
{

// Samplers whose outputs are bytes; the others hold floats.
constexpr std::uint32_t ByteOutputs = 1;
// The largest value a material or texture-transform track gives.
constexpr std::int32_t MaxValueBytes = 64;

// A float channel as a byte the way a material's colour parameter takes it:
// scaled, truncated and saturated (NaN gives 0).
std::uint32_t toChannel(float value)
{
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
    {
        return 0;
    }
    return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
}

} // namespace

bool CParticleMaterialTrack::fits(const void* animationData) const
{
    if (animationData != m_checkedData)
    {
        m_checkedData = animationData;
        m_checkedFits = m_animation != nullptr && m_animation->track != nullptr && animationData != nullptr &&
                        m_animation->fits(*static_cast<const CAnimationKeyData*>(animationData));
    }
    return m_checkedFits;
}

int CParticleMaterialTrack::getLength(const void* animationData) const
{
    if (!fits(animationData))
    {
        return 0;
    }
    const SAnimationAccessor accessor{m_animation, static_cast<const CAnimationKeyData*>(animationData), nullptr};
    return accessor.getLength(0);
}

void CParticleMaterialTrack::getValue(const void* animationData, int timeMs, void* out, int& hint,
                                      bool interpolate) const
{
    if (out == nullptr || !fits(animationData))
    {
        return;
    }
    const std::int32_t size = m_animation->track->getValueSize();
    if (size <= 0 || size > MaxValueBytes)
    {
        return;
    }
    alignas(16) unsigned char value[MaxValueBytes] = {};
    const SAnimationAccessor accessor{m_animation, static_cast<const CAnimationKeyData*>(animationData), nullptr};
    accessor.getValue(timeMs, value, hint, interpolate);

    if (m_kind == EK_FLOAT || m_kind == EK_VECTOR)
    {
        // Only as many floats as the track gives, up to what is asked for.
        const std::int32_t wanted = m_kind == EK_FLOAT ? 1 : 3;
        const std::int32_t n = std::min<std::int32_t>(size / static_cast<std::int32_t>(sizeof(float)), wanted);
        std::memcpy(out, value, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }

    if (m_kind == EK_TEXTURE_TRANSFORM)
    {
        // Offset u and v, rotation in degrees, scale u and v.
        if (size < static_cast<std::int32_t>(5 * sizeof(float)))
        {
            return;
        }
        float v[5];
        std::memcpy(v, value, sizeof v);
        auto* transform = static_cast<ps::STextureTransform*>(out);
        transform->translationX = v[0];
        transform->translationY = v[1];
        // The same turn the material's own texture matrix makes of it.
        transform->rotation = v[2] / 180.0f * 3.141596f;
        transform->scaleX = v[3];
        transform->scaleY = v[4];
        return;
    }

    // A colour of 3 or 4 bytes or floats in 0..1; alpha is opaque when the
    // track has none.
    std::uint32_t rgba[4] = {0, 0, 0, 255};
    if (m_animation->samplers[0].outputKind == ByteOutputs)
    {
        const std::int32_t n = std::min(size, 4);
        if (n < 3)
        {
            return;
        }
        for (std::int32_t i = 0; i < n; ++i)
        {
            rgba[i] = value[i];
        }
    }
    else
    {
        const std::int32_t n = std::min<std::int32_t>(size / static_cast<std::int32_t>(sizeof(float)), 4);
        if (n < 3)
        {
            return;
        }
        float f[4];
        std::memcpy(f, value, n * sizeof(float));
        for (std::int32_t i = 0; i < n; ++i)
        {
            rgba[i] = toChannel(f[i]);
        }
    }
    *static_cast<video::SColor*>(out) = video::SColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

} // namespace travik::collada
