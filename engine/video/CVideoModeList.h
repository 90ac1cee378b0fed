#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/dimension2d.h"

#include <cstdint>
#include <vector>

namespace travik::video
{

// The display modes a device offers, and the desktop mode beside them.
class IVideoModeList : public IReferenceCounted
{
public:
    virtual std::int32_t getVideoModeCount() const = 0;
    // (0, 0) for an index outside the list.
    virtual core::dimension2d<std::int32_t> getVideoModeResolution(std::int32_t index) const = 0;
    // 0 for an index outside the list.
    virtual std::int32_t getVideoModeDepth(std::int32_t index) const = 0;
    virtual const core::dimension2d<std::int32_t>& getDesktopResolution() const = 0;
    virtual std::int32_t getDesktopDepth() const = 0;
};

// The device's mode list, kept sorted by width, height and depth and free of
// duplicates.
class CVideoModeList : public IVideoModeList
{
public:
    void addMode(const core::dimension2d<std::int32_t>& size, std::int32_t depth);
    void setDesktop(std::int32_t depth, const core::dimension2d<std::int32_t>& size);

    std::int32_t getVideoModeCount() const override;
    core::dimension2d<std::int32_t> getVideoModeResolution(std::int32_t index) const override;
    std::int32_t getVideoModeDepth(std::int32_t index) const override;
    const core::dimension2d<std::int32_t>& getDesktopResolution() const override { return m_desktopSize; }
    std::int32_t getDesktopDepth() const override { return m_desktopDepth; }

private:
    struct SMode
    {
        std::int32_t width;
        std::int32_t height;
        std::int32_t depth;
    };

    bool isIndex(std::int32_t index) const;

    std::vector<SMode> m_modes;
    core::dimension2d<std::int32_t> m_desktopSize;
    std::int32_t m_desktopDepth = 0;
};

} // namespace travik::video
