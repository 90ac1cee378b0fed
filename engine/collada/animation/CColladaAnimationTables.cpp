// The animation side tables of a loaded database: each animation's run-time
// view with its shared track, and the key data of blocks kept in the image.
#include "engine/collada/CColladaResFileManager.h"

namespace travik::collada
{

// Entry i of each table belongs to element i of the image's array, and both lookups below rely on
// that. Assigning again replaces the entries, so pointers handed out earlier must not be kept.
void CResFile::resolveAnimations(const SCollada& root)
{
    const std::span<const SAnimation> animations = get(root.animations);
    m_animations.assign(animations.size(), {});
    for (std::size_t i = 0; i < animations.size(); ++i)
    {
        if (!m_animations[i].build(m_view, animations[i]))
        {
            // A failed build keeps its slot, so later entries stay aligned; the null track marks
            // it.
            m_animations[i].track = nullptr;
        }
    }
    const Vector<SAnimationSegment>* table = get(root.animationData);
    const std::span<const SAnimationSegment> segments = table ? get(*table) : std::span<const SAnimationSegment>();
    m_keyData.assign(segments.size(), {});
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        // Segments without data keep an untouched entry, and getKeyData returns null for them.
        if (!segments[i].data.isNull())
        {
            m_keyData[i].resolve(m_view, segments[i].data);
        }
    }
}

const SAnimationInfo* CResFile::getAnimationInfo(const SAnimation* animation) const
{
    const std::int32_t index = m_root ? indexOf(m_root->animations, animation) : -1;
    return index >= 0 && static_cast<std::size_t>(index) < m_animations.size() ? &m_animations[index] : nullptr;
}

const CAnimationKeyData* CResFile::getKeyData(const SAnimationSegment* segment) const
{
    const Vector<SAnimationSegment>* table = m_root ? get(m_root->animationData) : nullptr;
    const std::int32_t index = table ? indexOf(*table, segment) : -1;
    // The index is tested first, so a segment that is not in the table is not dereferenced.
    if (index < 0 || static_cast<std::size_t>(index) >= m_keyData.size() || segment->data.isNull())
    {
        return nullptr;
    }
    return &m_keyData[index];
}

} // namespace travik::collada
