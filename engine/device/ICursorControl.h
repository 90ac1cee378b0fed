/*
 * Defines the interface through which the cursor's visibility and position are read and changed,
 * in pixels or as fractions.
 */
#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"

#include <cstdint>

namespace travik::gui
{

class ICursorControl : public IReferenceCounted
{
public:
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setPosition(const core::position2d<float>& position) = 0;
    virtual void setPosition(float x, float y) = 0;
    virtual void setPosition(const core::position2d<std::int32_t>& position) = 0;
    virtual void setPosition(std::int32_t x, std::int32_t y) = 0;
    virtual const core::position2d<std::int32_t>& getPosition() = 0;
    virtual core::position2d<float> getRelativePosition() = 0;
    // In the Android device's implementation, null returns to window-relative positions, and the
    // rectangle affects only getRelativePosition, not the fractional setters.
    virtual void setReferenceRect(const core::rect<std::int32_t>* rect) = 0;
};

} // namespace travik::gui
