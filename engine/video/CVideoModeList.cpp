/*
 * Collects display modes in a vector and answers queries by position in it. Each mode added
 * re-sorts the vector, so an index obtained earlier can name a different mode afterwards. The
 * desktop mode is held apart and does not count as an entry.
 */
#include "engine/video/CVideoModeList.h"

#include <algorithm>
#include <tuple>

namespace travik::video
{

void CVideoModeList::addMode(const core::dimension2d<std::int32_t>& size, std::int32_t depth)
{
    const SMode mode{size.width, size.height, depth};
    const auto key = [](const SMode& m) { return std::tie(m.width, m.height, m.depth); };
    const auto same = [&](const SMode& m) { return key(m) == key(mode); };
    // All three fields must match, so 800 x 600 at depth 16 and at depth 32 stay two entries, 16
    // first.
    if (std::any_of(m_modes.begin(), m_modes.end(), same))
    {
        return;
    }
    m_modes.push_back(mode);
    std::sort(m_modes.begin(), m_modes.end(), [&](const SMode& a, const SMode& b) { return key(a) < key(b); });
}

void CVideoModeList::setDesktop(std::int32_t depth, const core::dimension2d<std::int32_t>& size)
{
    m_desktopDepth = depth;
    m_desktopSize = size;
}

std::int32_t CVideoModeList::getVideoModeCount() const
{
    return static_cast<std::int32_t>(m_modes.size());
}

bool CVideoModeList::isIndex(std::int32_t index) const
{
    // Rejecting negatives here keeps them from the callers' casts to size_t.
    return index >= 0 && index < getVideoModeCount();
}

core::dimension2d<std::int32_t> CVideoModeList::getVideoModeResolution(std::int32_t index) const
{
    if (!isIndex(index))
    {
        return {0, 0};
    }
    const SMode& mode = m_modes[static_cast<std::size_t>(index)];
    return {mode.width, mode.height};
}

std::int32_t CVideoModeList::getVideoModeDepth(std::int32_t index) const
{
    return isIndex(index) ? m_modes[static_cast<std::size_t>(index)].depth : 0;
}

} // namespace travik::video
