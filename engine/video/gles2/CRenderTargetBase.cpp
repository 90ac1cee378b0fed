/*
 * Decides which textures and render buffers may sit together in one off-screen render target, and
 * keeps them in colour, depth and stencil slots. The public add and set calls funnel into the two
 * attach overloads, which reject unsuitable objects and then ask the slot-returning setTarget for
 * a place. That step checks the size, lets a select method apply the rules for the attachment
 * type, and hands back an emptied slot for attach to fill. A packed depth-stencil object ends up
 * in both the depth and the stencil slot, and later checks rely on comparing those two pointers.
 */
#include "engine/video/gles2/CRenderTargetBase.h"

#include "engine/core/Printer.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <utility>

namespace travik::video
{

namespace
{

bool isPacked(E_PIXEL_FORMAT format)
{
    return format == EPF_DEPTH24_STENCIL8;
}

} // namespace

// Drops this slot's reference to the object and resets the other fields, so a later render buffer
// does not inherit a texture's face or level.
void CCommonGLDriverBase::CRenderTargetBase::SAttachment::clear()
{
    Object = nullptr;
    Kind = EAK_EMPTY;
    Face = 0;
    Level = 0;
}

E_PIXEL_FORMAT CCommonGLDriverBase::CRenderTargetBase::SAttachment::getPixelFormat() const
{
    if (Object == nullptr)
    {
        return EPF_UNKNOWN;
    }
    // Object is stored as the common reference-counted base, so Kind alone decides which cast is
    // valid. Whoever fills a slot must set Kind and Object together.
    if (Kind == EAK_TEXTURE)
    {
        return static_cast<const ITexture*>(Object.get())->getPixelFormat();
    }
    return static_cast<const IRenderBuffer*>(Object.get())->getPixelFormat();
}

// The size of -1 by -1 marks a target whose size is not fixed yet; setTarget tests the width for
// it.
CCommonGLDriverBase::CRenderTargetBase::CRenderTargetBase(CCommonGLDriverBase* driver)
    : IMultipleRenderTarget(driver, {-1, -1})
{
}

CCommonGLDriverBase::CRenderTargetBase::SAttachment*
CCommonGLDriverBase::CRenderTargetBase::setTarget(E_ATTACHMENT_TYPE type, E_PIXEL_FORMAT format,
                                                  const core::dimension2d<std::int32_t>& size,
                                                  const IReferenceCounted* object, std::uint32_t index)
{
    // The first request fixes the size and a viewport covering it. After a 512x256 attachment, a
    // 256x256 one is refused here without a log line.
    if (Size.width == -1)
    {
        Size = size;
        setViewport({0, 0, size.width, size.height});
    }
    else if (!(size == Size))
    {
        return nullptr;
    }
    SAttachment* slot = nullptr;
    switch (type)
    {
    case EAT_COLOR:
        slot = selectColorSlot(format, index);
        break;
    case EAT_DEPTH:
    case EAT_STENCIL:
        slot = selectDepthOrStencilSlot(type, format, object, index);
        break;
    case EAT_DEPTH_STENCIL:
        slot = selectPackedSlot(format, index);
        break;
    default:
        break;
    }
    if (slot == nullptr)
    {
        return nullptr;
    }
    // Reached only once a slot has been granted, so a refusal leaves the attachments and the
    // change flag as they were. The caller must fill the returned slot at once, since it is empty
    // but may already be counted.
    slot->clear();
    AttachmentsChanged = true;
    return slot;
}

CCommonGLDriverBase::CRenderTargetBase::SAttachment*
CCommonGLDriverBase::CRenderTargetBase::selectColorSlot(E_PIXEL_FORMAT format, std::uint32_t index)
{
    // An explicit index can only replace an existing colour attachment, not extend the list;
    // growing it takes Append.
    if (index != Append)
    {
        if (index >= ColorAttachmentCount)
        {
            os::Printer::log("color attachment index out of bounds", ELL_INFORMATION);
            return nullptr;
        }
        // With a single colour attachment there is no other one to agree with, so replacing it may
        // change the target's colour format. With two or more, the new format must match the
        // stored one.
        if (ColorAttachmentCount == 1)
        {
            ColorFormat = static_cast<std::uint8_t>(format);
        }
        return format == ColorFormat ? &ColorAttachments[index] : nullptr;
    }
    // The lower of the driver's limit and the array size applies: a driver limit of 8 still gives
    // 4 slots, a limit of 1 gives 1.
    const std::uint32_t maximum = std::min<std::uint32_t>(getGLDriver()->MaxColorAttachments, MaxColorAttachmentSlots);
    if (ColorAttachmentCount >= maximum)
    {
        os::Printer::log("Color attachment overflow!", ELL_WARNING);
        return nullptr;
    }
    // The first colour attachment sets the format that later ones must match. This also happens
    // again after the list has been emptied by removals.
    if (ColorAttachmentCount == 0)
    {
        ColorFormat = static_cast<std::uint8_t>(format);
    }
    if (format != ColorFormat)
    {
        return nullptr;
    }
    // Returns the slot at the old count and then raises the count: with 2 attached, slot 2 is
    // returned and the count becomes 3.
    return &ColorAttachments[ColorAttachmentCount++];
}

CCommonGLDriverBase::CRenderTargetBase::SAttachment*
CCommonGLDriverBase::CRenderTargetBase::selectDepthOrStencilSlot(E_ATTACHMENT_TYPE type, E_PIXEL_FORMAT format,
                                                                 const IReferenceCounted* object,
                                                                 std::uint32_t index)
{
    const bool depth = type == EAT_DEPTH;
    SAttachment& own = depth ? DepthAttachment : StencilAttachment;
    const SAttachment& other = depth ? StencilAttachment : DepthAttachment;
    // Append refuses an occupied slot, while any other index value means replace, as there is just
    // one depth and one stencil slot.
    if (index == Append && own.Object != nullptr)
    {
        os::Printer::log(depth ? "depth attachement already added" : "stencil attachement already added", ELL_ERROR);
        return nullptr;
    }
    if (isPacked(format))
    {
        // A packed object carries both depth and stencil, so the opposite slot must be empty or
        // already hold this very object. Two different packed objects are refused.
        if (other.Object != nullptr && !other.holds(object))
        {
            os::Printer::log(depth ? "invalid packed depth stencil attachment (does not match added stencil attachment)"
                                   : "invalid packed depth stencil attachment (does not match added depth attachment)",
                             ELL_ERROR);
            return nullptr;
        }
        return &own;
    }
    // The reverse case: a plain depth or stencil format cannot join a packed object in the
    // opposite slot. An empty opposite slot reports EPF_UNKNOWN and passes.
    if (isPacked(other.getPixelFormat()))
    {
        os::Printer::log(depth ? "invalid depth attachment (does not match added packed depth stencil attachment)"
                               : "invalid stencil attachment (does not match added packed depth stencil attachment)",
                         ELL_ERROR);
        return nullptr;
    }
    return &own;
}

CCommonGLDriverBase::CRenderTargetBase::SAttachment*
CCommonGLDriverBase::CRenderTargetBase::selectPackedSlot(E_PIXEL_FORMAT format, std::uint32_t index)
{
    if (!isPacked(format))
    {
        os::Printer::log("invalid depth stencil pixel format", ELL_ERROR);
        return nullptr;
    }
    // Only the depth slot is returned for a packed object; attach fills it and mirrorPacked then
    // copies it to the stencil slot.
    if (DepthAttachment.Object == nullptr && StencilAttachment.Object == nullptr)
    {
        return &DepthAttachment;
    }
    // Either slot being occupied blocks an append, but an explicit index replaces whatever both
    // slots hold, even two separate objects.
    if (index == Append)
    {
        os::Printer::log("depth or stencil attachment already added", ELL_ERROR);
        return nullptr;
    }
    StencilAttachment.clear();
    return &DepthAttachment;
}

// Shares the object by taking another reference, needed because SAttachment itself is not
// copyable. Source and destination must be different slots, as the destination is cleared before
// the source is read.
void CCommonGLDriverBase::CRenderTargetBase::copyAttachment(SAttachment& destination, const SAttachment& source)
{
    destination.clear();
    if (source.Object == nullptr)
    {
        return;
    }
    destination.Object = source.Object;
    destination.Kind = source.Kind;
    if (source.Kind == EAK_TEXTURE)
    {
        destination.Face = source.Face;
        destination.Level = source.Level;
    }
}

void CCommonGLDriverBase::CRenderTargetBase::mirrorPacked(E_ATTACHMENT_TYPE type)
{
    if (type == EAT_DEPTH_STENCIL)
    {
        copyAttachment(StencilAttachment, DepthAttachment);
    }
}

bool CCommonGLDriverBase::CRenderTargetBase::attach(E_ATTACHMENT_TYPE type,
                                                    const boost::intrusive_ptr<IRenderBuffer>& buffer,
                                                    std::uint32_t index)
{
    // Render buffers need framebuffer object support for each attachment type, unlike textures,
    // which may be used for colour without it.
    if (buffer == nullptr || !Driver->queryFeature(EVDF_FRAMEBUFFER_OBJECT))
    {
        return false;
    }
    SAttachment* slot = setTarget(type, buffer->getPixelFormat(), buffer->getSize(), buffer.get(), index);
    if (slot == nullptr)
    {
        return false;
    }
    slot->Kind = EAK_RENDER_BUFFER;
    slot->Object = buffer;
    // Must come after the depth slot is filled, because it copies from that slot.
    mirrorPacked(type);
    return true;
}

bool CCommonGLDriverBase::CRenderTargetBase::attach(E_ATTACHMENT_TYPE type,
                                                    const boost::intrusive_ptr<ITexture>& texture,
                                                    std::uint32_t face, std::uint8_t level, std::uint32_t index)
{
    // 3D textures are refused outright, and depth or stencil textures need framebuffer object
    // support.
    if (texture == nullptr || texture->getType() == ETT_3D ||
        (type != EAT_COLOR && !Driver->queryFeature(EVDF_FRAMEBUFFER_OBJECT)))
    {
        return false;
    }
    SAttachment* slot = setTarget(type, texture->getPixelFormat(), texture->getSize(), texture.get(), index);
    if (slot == nullptr)
    {
        return false;
    }
    slot->Kind = EAK_TEXTURE;
    slot->Face = static_cast<std::uint8_t>(face);
    slot->Level = level;
    slot->Object = texture;
    mirrorPacked(type);
    return true;
}

bool CCommonGLDriverBase::CRenderTargetBase::addTarget(E_ATTACHMENT_TYPE type,
                                                       const boost::intrusive_ptr<IRenderBuffer>& buffer)
{
    return attach(type, buffer, Append);
}

bool CCommonGLDriverBase::CRenderTargetBase::addTarget(E_ATTACHMENT_TYPE type,
                                                       const boost::intrusive_ptr<ITexture>& texture,
                                                       std::uint32_t face, std::uint8_t level)
{
    return attach(type, texture, face, level, Append);
}

bool CCommonGLDriverBase::CRenderTargetBase::setTarget(E_ATTACHMENT_TYPE type,
                                                       const boost::intrusive_ptr<IRenderBuffer>& buffer,
                                                       std::uint32_t index)
{
    return attach(type, buffer, index);
}

bool CCommonGLDriverBase::CRenderTargetBase::setTarget(E_ATTACHMENT_TYPE type,
                                                       const boost::intrusive_ptr<ITexture>& texture,
                                                       std::uint32_t face, std::uint8_t level, std::uint32_t index)
{
    return attach(type, texture, face, level, index);
}

std::uint32_t CCommonGLDriverBase::CRenderTargetBase::getTargetCount(E_ATTACHMENT_TYPE type) const
{
    switch (type)
    {
    case EAT_COLOR:
        return ColorAttachmentCount;
    case EAT_DEPTH:
        return DepthAttachment.Object != nullptr ? 1 : 0;
    case EAT_STENCIL:
        return StencilAttachment.Object != nullptr ? 1 : 0;
    case EAT_DEPTH_STENCIL:
        // Counts a packed pair only when both slots hold the same object; separate depth and
        // stencil objects give 0 here, though each counts as 1 under its own type.
        return DepthAttachment.Object != nullptr && DepthAttachment.Object == StencilAttachment.Object ? 1 : 0;
    default:
        return 0;
    }
}

bool CCommonGLDriverBase::CRenderTargetBase::removeTarget(E_ATTACHMENT_TYPE type, std::uint32_t index)
{
    switch (type)
    {
    case EAT_COLOR:
        // Nothing is attached at or past the count.
        if (index >= ColorAttachmentCount)
        {
            return false;
        }
        ColorAttachments[index].clear();
        // Closes the gap so the used slots stay contiguous from 0 and keep their order. Removing
        // index 0 of 3 moves slot 1 to 0 and slot 2 to 1, clears slot 2 and leaves a count of 2,
        // so indices past the removed one drop by one.
        for (std::uint32_t slot = index; slot + 1 < ColorAttachmentCount; ++slot)
        {
            copyAttachment(ColorAttachments[slot], ColorAttachments[slot + 1]);
        }
        ColorAttachments[ColorAttachmentCount - 1].clear();
        --ColorAttachmentCount;
        break;
    // The index is not used for depth and stencil. Removing one half of a packed pair leaves the
    // other half attached.
    case EAT_DEPTH:
        DepthAttachment.clear();
        break;
    case EAT_STENCIL:
        StencilAttachment.clear();
        break;
    case EAT_DEPTH_STENCIL:
        // Separate depth and stencil objects are not a packed pair, so they have to be removed by
        // their own types.
        if (DepthAttachment.Object != StencilAttachment.Object)
        {
            return false;
        }
        DepthAttachment.clear();
        StencilAttachment.clear();
        break;
    default:
        return false;
    }
    AttachmentsChanged = true;
    return true;
}

} // namespace travik::video
