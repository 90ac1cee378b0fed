#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/rect.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

class IRenderBuffer;
class ITexture;
class IVideoDriver;

// Something the driver draws into: the screen framebuffer or an off-screen
// target. It keeps its size and a viewport that never reaches outside it.
class IRenderTarget : public IReferenceCounted
{
public:
    enum E_ATTACHMENT_TYPE : std::uint32_t
    {
        EAT_COLOR = 0,
        EAT_DEPTH,
        EAT_STENCIL,
        // Depth and stencil in one object, which fills both slots.
        EAT_DEPTH_STENCIL
    };

    IRenderTarget(IVideoDriver* driver, const core::dimension2d<std::int32_t>& size);

    // Stores the rectangle clamped into the target; the driver applies it at
    // once when this target is current.
    virtual void setViewport(const core::rect<std::int32_t>& viewport);
    virtual void bind() = 0;
    virtual void unbind() = 0;

    const core::dimension2d<std::int32_t>& getSize() const { return Size; }
    const core::rect<std::int32_t>& getViewport() const { return Viewport; }
    IVideoDriver* getDriver() const { return Driver; }

protected:
    IVideoDriver* Driver;
    core::dimension2d<std::int32_t> Size;
    core::rect<std::int32_t> Viewport;

    friend class IVideoDriver;
};

// An off-screen target with its attachments: up to the driver's number of
// colour attachments, a depth and a stencil attachment, each a texture level
// or a render buffer. The add and set operations are true when the
// attachment was stored.
class IMultipleRenderTarget : public IRenderTarget
{
public:
    using IRenderTarget::IRenderTarget;

    // The format of the colour attachments; EPF_UNKNOWN without one.
    virtual std::uint32_t getColorFormat() const = 0;
    virtual bool addTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<IRenderBuffer>& buffer) = 0;
    virtual bool addTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<ITexture>& texture,
                           std::uint32_t face, std::uint8_t level) = 0;
    virtual bool setTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<IRenderBuffer>& buffer,
                           std::uint32_t index) = 0;
    virtual bool setTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<ITexture>& texture,
                           std::uint32_t face, std::uint8_t level, std::uint32_t index) = 0;
    virtual std::uint32_t getTargetCount(E_ATTACHMENT_TYPE type) const = 0;
    virtual bool removeTarget(E_ATTACHMENT_TYPE type, std::uint32_t index) = 0;
};

} // namespace travik::video
