/*
 * Composes a car's body and rims textures in memory and copies the result into the textures. A run
 * opens with BeginCarCustomize, which loads the unpainted pixels; the paint calls then change the
 * pixel buffers, and EndCarCustomize writes them out, rebuilds the mipmaps and empties the
 * buffers. Decals are parsed and cut separately and blended over the body paint at the moment of
 * writing, so the paint buffer itself stays free of them. SetCarColor and SetCarDecal wrap these
 * steps, and with full false they rely on a run the caller has already opened.
 */
#include "game/car/CarAppearance.h"

#include "game/car/CarTextureNames.h"

#include "engine/video/IVideoDriver.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CTextureManager.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstring>

using travik::video::ITexture;

CarAppearance::CarAppearance() = default;
CarAppearance::~CarAppearance() = default;

std::size_t CarAppearance::GetTextureDataSize(const ITexture* texture)
{
    if (texture == nullptr || texture->getWidth() <= 0 || texture->getHeight() <= 0)
        return 0;
    return static_cast<std::size_t>(texture->getWidth()) * static_cast<std::size_t>(texture->getHeight()) *
           static_cast<std::size_t>(GetTextureDataBytesPerPixel(texture));
}

int CarAppearance::GetTextureDataBytesPerPixel(const ITexture* texture)
{
    if (texture == nullptr)
        return 0;
    return travik::video::pixel_format::getDesc(texture->getPixelFormat()).bytesPerPixel;
}

boost::intrusive_ptr<ITexture>
CarAppearance::MakeOpponentBodyTexture(travik::video::CTextureManager& textures, int carIndex,
                                       bool meshCached)
{
    if (m_BodyTexture == nullptr)
        return nullptr;
    // Both low names are derived from the full-size body name before that name is overwritten
    // below.
    const CarLowBodyNames names = CarOpponentBodyNames(m_BodyTextureName);
    m_BodyMaskName = names.mask;
    m_BodyTextureName = names.image;
    // The low-resolution image, held while the texture is made: without the
    // index the new texture is that very one.
    const boost::intrusive_ptr<ITexture> low = textures.getTexture(names.image.c_str(), names.image.c_str());
    const bool registered = textures.getTextures().getId(names.image.c_str()) != ITexture::InvalidId;
    const std::string name = CarGeneratedTextureName(names.image, carIndex, registered, meshCached);
    travik::video::STextureDesc desc;
    desc.Type = travik::video::ETT_2D;
    desc.Format = m_BodyTexture->getPixelFormat();
    CarOpponentBodySize(m_BodyTexture->getWidth(), m_BodyTexture->getHeight(), desc.Width, desc.Height);
    desc.HasMipmaps = true;
    boost::intrusive_ptr<ITexture> made = textures.addTexture(name.c_str(), desc, true);
    if (made != nullptr)
    {
        // m_BodyTexture is still the old texture here, so the new one takes over its level-0-only
        // status before replacing it.
        made->setData(nullptr, true,
                      (m_BodyTexture->getStatus() & travik::video::ETS_ONLY_CLIENT_LEVEL0) != 0);
        m_BodyTexture = made;
    }
    return made;
}

// Takes just the size from the shared texture. Its pixels are not copied, so a customisation run
// has to fill the new one. The fixed four-byte format suits the 32-bit pixel buffers and passes
// the decal code's test for four bytes per pixel.
boost::intrusive_ptr<ITexture> CarAppearance::MakePrivateTexture(travik::video::CTextureManager& textures,
                                                                 const ITexture& shared,
                                                                 const std::string& name)
{
    travik::video::STextureDesc desc;
    desc.Type = travik::video::ETT_2D;
    desc.Format = travik::video::EPF_B8G8R8A8;
    desc.Width = shared.getWidth();
    desc.Height = shared.getHeight();
    desc.HasMipmaps = true;
    boost::intrusive_ptr<ITexture> made = textures.addTexture(name.c_str(), desc, true);
    if (made != nullptr)
        made->setData(nullptr, true, false);
    return made;
}

std::vector<std::uint32_t> CarAppearance::LoadPixels(const std::string& fileName,
                                                     const ITexture* texture) const
{
    // Rounds up to whole words, so 10 bytes take 3 words. A null texture gives an empty buffer,
    // which the painting and writing steps treat as nothing to do.
    std::vector<std::uint32_t> pixels((GetTextureDataSize(texture) + 3) / 4);
    const boost::intrusive_ptr<travik::video::CImage> image = LoadCarImage(m_FileSystem, fileName);
    CopyImageToBuffer(image.get(), pixels.data(), pixels.size() * 4);
    return pixels;
}

void CarAppearance::BeginCarCustomize()
{
    m_BodyPixels = LoadPixels(m_BodyTextureName, m_BodyTexture.get());
    m_RimsBasePixels = LoadPixels(m_RimsTextureName, m_RimsTexture.get());
    // The base copy stays unpainted, so each rims painting starts from the image and not from the
    // colours painted before.
    m_RimsPixels = m_RimsBasePixels;
}

void CarAppearance::CarCustomizeBody(const CarCustomizeColor& colors)
{
    // Empty when no run is open or the car has no body texture.
    if (m_BodyPixels.empty())
        return;
    const std::vector<std::uint32_t> mask = LoadPixels(m_BodyMaskName, m_BodyTexture.get());
    // Read again from the file because m_BodyPixels may already hold paint; a second colour then
    // replaces the first instead of mixing with it. The mask is sized by the same texture, so one
    // index means the same pixel in all three buffers.
    const std::vector<std::uint32_t> body = LoadPixels(m_BodyTextureName, m_BodyTexture.get());
    const std::size_t count = std::min({m_BodyPixels.size(), mask.size(), body.size()});
    PaintBodyPixels(body.data(), mask.data(), m_BodyPixels.data(), count, colors);
}

void CarAppearance::BeginCarRimsCustomize()
{
    m_RimsMaskPixels = LoadPixels(m_RimsMaskName, m_RimsTexture.get());
}

void CarAppearance::CarCustomizeRims(int c1, int c2, int c3)
{
    // The mask buffer is filled by BeginCarRimsCustomize and emptied by EndCarRimsCustomize.
    // Outside that pair the count is 0 and no pixel is painted.
    const std::size_t count =
        std::min({m_RimsPixels.size(), m_RimsBasePixels.size(), m_RimsMaskPixels.size()});
    PaintRimsPixels(m_RimsBasePixels.data(), m_RimsMaskPixels.data(), m_RimsPixels.data(), count, c1, c2, c3);
}

void CarAppearance::EndCarRimsCustomize()
{
    m_RimsMaskPixels = {};
}

void CarAppearance::WriteTexture(const boost::intrusive_ptr<ITexture>& texture,
                                 const std::vector<std::uint32_t>& pixels, int access)
{
    if (texture == nullptr || pixels.empty())
        return;
    void* mapped = texture->map(static_cast<travik::video::E_BUFFER_MAP_ACCESS>(access));
    if (mapped == nullptr)
        return;
    // Bounded by the smaller of the two sizes, since the buffer may be rounded up past the
    // texture's data.
    std::memcpy(mapped, pixels.data(), std::min(GetTextureDataSize(texture.get()), pixels.size() * 4));
    texture->unmap();
}

void CarAppearance::CommitTextures()
{
    for (const boost::intrusive_ptr<ITexture>& texture : {m_BodyTexture, m_RimsTexture})
    {
        if (texture != nullptr && m_Driver != nullptr)
            m_Driver->forceCommitTexture(texture);
    }
}

void CarAppearance::UpdateCarCustomize()
{
    // A current frame that names no frame (negative, or the count itself)
    // paints the body without a decal.
    if (m_CurrentDecalFrame >= 0 && static_cast<std::size_t>(m_CurrentDecalFrame) < m_DecalFrames.size())
    {
        // This route copies both paints itself and blends the decal in; the plain copies below
        // would overwrite the decal.
        UpdateCarBodyWithDecalFrame(m_CurrentDecalFrame);
        return;
    }
    WriteTexture(m_BodyTexture, m_BodyPixels, travik::video::EBMA_READ_WRITE_CLIENT);
    WriteTexture(m_RimsTexture, m_RimsPixels, travik::video::EBMA_WRITE_CLIENT);
    // Outside the race state this route leaves binding and committing to EndCarCustomize.
    if (m_InRaceState)
    {
        for (const boost::intrusive_ptr<ITexture>& texture : {m_BodyTexture, m_RimsTexture})
        {
            if (texture == nullptr)
                continue;
            texture->bind(false);
            texture->setData(nullptr, true, false);
        }
        CommitTextures();
    }
}

void CarAppearance::EndCarCustomize()
{
    // The last write has to come before the buffers are emptied, because empty buffers are
    // skipped.
    UpdateCarCustomize();
    m_BodyPixels = {};
    m_RimsBasePixels = {};
    m_RimsPixels = {};
    for (const boost::intrusive_ptr<ITexture>& texture : {m_BodyTexture, m_RimsTexture})
    {
        if (texture == nullptr)
            continue;
        // Made after the final write, so the smaller levels are built from the finished paint and
        // decal.
        texture->generateMipmaps();
        texture->bind(true);
        texture->setData(nullptr, true, false);
    }
    CommitTextures();
}

// The index is remembered even when it names no triplet, because SetCarDecal repaints with it.
// With full false the paint reaches m_BodyPixels but not the texture; the caller's run writes it
// later.
void CarAppearance::SetCarColor(int index, bool full)
{
    m_ColorIndex = index;
    if (full)
        BeginCarCustomize();
    BeginCarBodyCustomize();
    CarCustomizeColor colors;
    // An index outside the triplets leaves the colours as CarCustomizeColor sets them up, and the
    // body is still painted with those.
    if (index >= 0 && static_cast<std::size_t>(index) < m_ColorTriplets.size())
    {
        for (int i = 0; i < 3; ++i)
        {
            colors.SetSlot(i, m_ColorTriplets[static_cast<std::size_t>(index)][static_cast<std::size_t>(i)]);
            if (!m_ExactColors)
                PreparePaintColor(colors.slot[i]);
        }
    }
    CarCustomizeBody(colors);
    if (full)
        EndCarCustomize();
}

void CarAppearance::BeginCarDecalCustomize()
{
    // Cleared before parsing, so an entry that cannot be parsed leaves no frames and the body is
    // written without a decal.
    m_DecalFrames.clear();
    m_DecalModules.clear();
    m_DecalImages.Reset();
    DecalLayout layout;
    if (!layout.Parse(m_DecalEntry.data(), m_DecalEntry.size()))
        return;
    for (const DecalImageEntry& image : layout.images)
        m_DecalImages.AddEntry(static_cast<int>(image.id), image.fileName);
    m_DecalModules = std::move(layout.modules);
    m_DecalPlacements = std::move(layout.placements);
    m_DecalFrameTable = std::move(layout.frameTable);
    m_DecalFrames = std::move(layout.frames);
}

void CarAppearance::SetCurrentDecalFrame(int frame)
{
    // Clamped against the frames parsed last, so BeginCarDecalCustomize has to run first.
    m_CurrentDecalFrame = ClampDecalFrame(frame, static_cast<int>(m_DecalFrames.size()));
}

void CarAppearance::CarCustomizeDecalLayer(int, int slot, int, unsigned char r, unsigned char g,
                                           unsigned char b, int dx, int dy, int image)
{
    if (slot == -1 || m_CurrentDecalFrame == -1 ||
        static_cast<std::size_t>(m_CurrentDecalFrame) >= m_DecalFrames.size())
        return;
    if (image > 0)
    {
        // A positive image number is passed on with 100 taken off, so 103 activates image 3; zero
        // or less leaves the image choice to the modules.
        m_DecalImages.ActivateDecalImage(image - 100, m_FileSystem);
        m_DecalImages.LockActiveImage();
    }
    const int count =
        static_cast<int>(m_DecalFrames[static_cast<std::size_t>(m_CurrentDecalFrame)].modules.size());
    // Module 0 is left out, as in UpdateCarBodyWithDecalFrame: a frame of 4 modules cuts pieces 1,
    // 2 and 3.
    for (int k = 1; k < count; ++k)
        CreateDecalTextureEx(m_CurrentDecalFrame, k, r, g, b, dx, dy);
}

// Prepares one piece of a frame for blending. It works on the stored placement and module by
// reference and does not touch the texture; UpdateCarBodyWithDecalFrameModuleEx draws the pieces
// later.
void CarAppearance::CreateDecalTextureEx(int frame, int k, unsigned char, unsigned char, unsigned char,
                                         int dx, int dy)
{
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_DecalFrames.size())
        return;
    std::vector<DecalFrameModule>& pieces = m_DecalFrames[static_cast<std::size_t>(frame)].modules;
    if (k < 0 || static_cast<std::size_t>(k) >= pieces.size())
        return;
    DecalFrameModule& placement = pieces[static_cast<std::size_t>(k)];
    // A negative module number marks a placement with nothing to cut. The pixel size is tested
    // because the body is handled as 32-bit words.
    if (placement.module < 0 || m_BodyTexture == nullptr ||
        GetTextureDataBytesPerPixel(m_BodyTexture.get()) != 4)
        return;
    DecalModule& module = m_DecalModules[static_cast<std::size_t>(placement.module)];
    m_DecalImages.ActivateDecalImage(module.imageId, m_FileSystem);
    const DecalImageView image = m_DecalImages.GetActiveView();
    // There is nothing to cut from when the module's image has no pixels.
    if (image.pixels == nullptr)
        return;
    // The body as its image file has it, without the colours of the current run.
    const std::vector<std::uint32_t> body = LoadPixels(m_BodyTextureName, m_BodyTexture.get());
    CutDecalPiece(placement, &module, image, m_BodyTexture->getWidth(), m_BodyTexture->getHeight(),
                  body.data(), dx, dy);
}

void CarAppearance::UpdateCarBodyWithDecalFrame(int frame)
{
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_DecalFrames.size())
        return;
    // The last index is inclusive: 4 modules give the range 1 to 3.
    UpdateCarBodyWithDecalFrameModuleEx(
        frame, 1, static_cast<int>(m_DecalFrames[static_cast<std::size_t>(frame)].modules.size()) - 1);
}

void CarAppearance::UpdateCarBodyWithDecalFrameModuleEx(int frame, int first, int last)
{
    if (frame < 0 || static_cast<std::size_t>(frame) >= m_DecalFrames.size())
        return;
    const std::vector<std::uint32_t> mask = LoadPixels(m_BodyMaskName, m_BodyTexture.get());
    // The body comes first and takes the decal; the rims get their plain paint in the second pass.
    for (const bool body : {true, false})
    {
        const boost::intrusive_ptr<ITexture>& texture = body ? m_BodyTexture : m_RimsTexture;
        const std::vector<std::uint32_t>& pixels = body ? m_BodyPixels : m_RimsPixels;
        if (texture == nullptr || pixels.empty())
            continue;
        void* mapped =
            texture->map(body ? travik::video::EBMA_READ_WRITE_CLIENT : travik::video::EBMA_WRITE_CLIENT);
        if (mapped == nullptr)
            continue;
        const std::size_t size = GetTextureDataSize(texture.get());
        // The fresh paint goes in first, so the decal blends over it and not over a decal written
        // earlier.
        std::memcpy(mapped, pixels.data(), std::min(size, pixels.size() * 4));
        // The mask must cover the whole first level, since blending is given the texture's full
        // width and height.
        if (body && GetTextureDataBytesPerPixel(texture.get()) == 4 && mask.size() * 4 >= size)
        {
            BlendDecalPieces(m_DecalFrames[static_cast<std::size_t>(frame)], m_DecalModules, first, last,
                             static_cast<std::uint32_t*>(mapped), texture->getWidth(), texture->getHeight(),
                             mask.data());
        }
        texture->unmap();
        // The status is read before the binding and setData calls, which then keep a level-0-only
        // texture that way.
        const bool level0Only = (texture->getStatus() & travik::video::ETS_ONLY_CLIENT_LEVEL0) != 0;
        texture->bind(false);
        texture->setData(nullptr, true, level0Only);
    }
}

void CarAppearance::EndCarDecalCustomize()
{
    // The modules and frames are kept, because each later UpdateCarCustomize blends from them.
    m_DecalFrameTable = {};
    m_DecalPlacements = {};
}

void CarAppearance::SetCarDecal(int set, int index, bool full)
{
    if (full)
        BeginCarCustomize();
    // Repaints the body in the remembered colour without closing the run, so that the decal and
    // the paint are written together at the end.
    SetCarColor(m_ColorIndex, false);
    BeginCarDecalCustomize();
    // The order matters: the choice is clamped against the frames just parsed, and the layer call
    // below cuts the pieces of the frame chosen here.
    SetCurrentDecalFrame(DecalFrameForChoice(set, index));
    // Slot 0 passes the -1 test, and image -1 activates no image of its own, so every piece from 1
    // on is cut from its module's image with no shift.
    CarCustomizeDecalLayer(0, 0, 0, 128, 128, 128, 0, 0, -1);
    EndCarDecalCustomize();
    if (full)
        EndCarCustomize();
}
