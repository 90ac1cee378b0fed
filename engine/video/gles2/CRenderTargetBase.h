#pragma once

#include "engine/video/IRenderBuffer.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/gles2/CCommonGLDriverBase.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::video
{

// The attachment bookkeeping of the GL driver's off-screen targets: every
// new attachment is checked against the target's size, its colour format and
// the pairing of depth and stencil, and a change tells the GL target to
// rebuild its framebuffer object.
class CCommonGLDriverBase::CRenderTargetBase : public IMultipleRenderTarget
{
public:
    enum E_ATTACHMENT_KIND : std::uint16_t
    {
        EAK_TEXTURE = 0,
        EAK_RENDER_BUFFER = 1,
        EAK_EMPTY = 255
    };

    struct SAttachment
    {
        SAttachment() = default;
        SAttachment(const SAttachment&) = delete;
        SAttachment& operator=(const SAttachment&) = delete;

        void clear();
        bool holds(const IReferenceCounted* object) const { return Object.get() == object; }
        // The format of the texture or render buffer attached; EPF_UNKNOWN
        // when empty.
        E_PIXEL_FORMAT getPixelFormat() const;

        std::uint16_t Kind = EAK_EMPTY;
        std::uint8_t Face = 0;
        std::uint8_t Level = 0;
        boost::intrusive_ptr<IReferenceCounted> Object;
    };

    static constexpr std::uint32_t MaxColorAttachmentSlots = 4;
    static constexpr std::uint32_t Append = 0xFFFFFFFFu;

    explicit CRenderTargetBase(CCommonGLDriverBase* driver);

    std::uint32_t getColorFormat() const override { return ColorFormat; }
    bool addTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<IRenderBuffer>& buffer) override;
    bool addTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<ITexture>& texture, std::uint32_t face,
                   std::uint8_t level) override;
    bool setTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<IRenderBuffer>& buffer,
                   std::uint32_t index) override;
    bool setTarget(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<ITexture>& texture, std::uint32_t face,
                   std::uint8_t level, std::uint32_t index) override;
    std::uint32_t getTargetCount(E_ATTACHMENT_TYPE type) const override;
    bool removeTarget(E_ATTACHMENT_TYPE type, std::uint32_t index) override;

    // The slot a new attachment of that format and size goes to, emptied;
    // null, after a log line where there is one, when it is refused.
    SAttachment* setTarget(E_ATTACHMENT_TYPE type, E_PIXEL_FORMAT format, const core::dimension2d<std::int32_t>& size,
                           const IReferenceCounted* object, std::uint32_t index);
    static void copyAttachment(SAttachment& destination, const SAttachment& source);

    const SAttachment& getColorAttachment(std::uint32_t index) const { return ColorAttachments[index]; }
    const SAttachment& getDepthAttachment() const { return DepthAttachment; }
    const SAttachment& getStencilAttachment() const { return StencilAttachment; }
    bool haveAttachmentsChanged() const { return AttachmentsChanged; }
    void clearAttachmentsChanged() { AttachmentsChanged = false; }

protected:
    std::uint32_t FramebufferName = 0;
    SAttachment ColorAttachments[MaxColorAttachmentSlots];
    SAttachment DepthAttachment;
    SAttachment StencilAttachment;
    std::uint8_t ColorFormat = EPF_UNKNOWN;
    std::uint8_t ColorAttachmentCount = 0;
    bool AttachmentsChanged = true;

private:
    SAttachment* selectColorSlot(E_PIXEL_FORMAT format, std::uint32_t index);
    SAttachment* selectDepthOrStencilSlot(E_ATTACHMENT_TYPE type, E_PIXEL_FORMAT format,
                                          const IReferenceCounted* object, std::uint32_t index);
    SAttachment* selectPackedSlot(E_PIXEL_FORMAT format, std::uint32_t index);
    bool attach(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<IRenderBuffer>& buffer, std::uint32_t index);
    bool attach(E_ATTACHMENT_TYPE type, const boost::intrusive_ptr<ITexture>& texture, std::uint32_t face,
                std::uint8_t level, std::uint32_t index);
    // A packed attachment puts the same object in the stencil slot too.
    void mirrorPacked(E_ATTACHMENT_TYPE type);
    const CCommonGLDriverBase* getGLDriver() const { return static_cast<const CCommonGLDriverBase*>(Driver); }
};

} // namespace travik::video
