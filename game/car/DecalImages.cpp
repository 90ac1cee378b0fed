/*
 * Brings decal pixels from image files into cut-outs that can be placed on a car body. The manager
 * maps an id to a file name and loads that file into its single RO_Texture; a RawImageData then
 * copies a rectangle out of it and is flipped, turned or halved on its own buffer. As one image is
 * held at a time, a cut-out must be taken before another image is activated. The frame module
 * finally works out which part of the cut-out falls on the body.
 */
#include "game/car/DecalImages.h"

#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/textures/EPixelFormat.h"
#include "engine/video/textures/IImageLoader.h"

#include <algorithm>
#include <cstring>

namespace
{

// Decal names come from car packs: they stay inside the data folder.
bool isDecalNameConfined(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        // Only a whole path segment of two dots is refused: "a/../b" fails, while "a..b" passes.
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool RO_Texture::Load(const char* fileName, travik::io::IFileSystem* files,
                      const travik::video::IImageLoader& loader)
{
    m_fileName = fileName ? fileName : "";
    if (!files || !isDecalNameConfined(m_fileName))
        return false;
    travik::io::IReadFile* file = files->createAndOpenFile(m_fileName.c_str());
    if (!file)
        return false;
    boost::intrusive_ptr<travik::video::CImage> image = loader.loadImage(file);
    // Dropped before the result is examined, so the failure return below does not leak the reader.
    file->drop();
    if (!image || !image->data || image->format == travik::video::EPF_UNKNOWN)
        return false;
    m_image = image;
    // A borrowed pointer into m_image's pixels, valid only while that image is held; Reset clears
    // both together.
    m_data = image->data;
    return true;
}

void RO_Texture::Reset()
{
    m_image.reset();
    m_data = nullptr;
    m_fileName.clear();
}

unsigned RO_Texture::GetBytesPerPixel() const
{
    return m_image ? travik::video::pixel_format::getDesc(m_image->format).bytesPerPixel : 0;
}

std::uint8_t* RO_Texture::GetDataPtr(int x, int y) const
{
    if (!m_data || x < 0 || y < 0 || x >= m_image->width || y >= m_image->height)
        return nullptr;
    return m_data + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_image->width) *
                        GetBytesPerPixel();
}

void DecalImageManager::Reset()
{
    m_locked = false;
    m_texture.Reset();
    m_images.clear();
    m_activeId = -1;
}

bool DecalImageManager::ActivateDecalImage(int imageId, travik::io::IFileSystem* files,
                                           const travik::video::IImageLoader& loader)
{
    // Tested before the lock, so a locked manager still answers true for the image it already
    // holds.
    if (imageId == m_activeId)
        return true;
    if (m_locked)
        return false;
    auto found = m_images.find(imageId);
    if (found == m_images.end())
        return false;
    // Load replaces the image only on success; without this reset a failed load would leave the
    // previous decal's pixels under the new id.
    m_texture.Reset();
    m_texture.Load(found->second.c_str(), files, loader);
    // Set even when the load failed, so asking for the same id again returns true without another
    // try at the file.
    m_activeId = imageId;
    return true;
}

RawImageData::RawImageData(int width, int height, unsigned bytesPerPixel)
    : m_width(static_cast<std::int16_t>(std::max(width, 0))),
      m_height(static_cast<std::int16_t>(std::max(height, 0))),
      m_bytesPerPixel(static_cast<std::uint8_t>(bytesPerPixel))
{
    const std::size_t size = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * m_bytesPerPixel;
    // An empty cut-out still gets one byte, because the other methods take a null buffer to mean
    // there is nothing to work on. The pixels start at zero.
    m_pixels = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
}

std::uint8_t* RawImageData::GetDataPtr(int x, int y) const
{
    // Unlike RO_Texture's, this one checks no bounds: x and y must lie inside the current width
    // and height.
    return m_pixels.get() + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m_width) * m_bytesPerPixel;
}

void RawImageData::SetDataPtr(std::unique_ptr<std::uint8_t[]> buffer)
{
    if (buffer)
        m_pixels = std::move(buffer);
}

bool RawImageData::PopulateWithDecalExtract(const BasicRectangle<short>& rectangle, const RO_Texture& source)
{
    if (!m_pixels)
        return false;
    const unsigned bpp = source.GetBytesPerPixel();
    // Not reported as a failure: the buffer keeps what it held and the answer is still true. False
    // means only that there is no buffer.
    if (bpp == 0 || bpp != m_bytesPerPixel || !source.GetImage() || !source.GetImage()->data)
        return true;
    // Only the part inside both the source image and this buffer is copied.
    const int x0 = std::max<int>(rectangle.x, 0);
    // With x -2, width 10, a buffer 10 wide and a source 6 wide, x0 is 0 and x1 is min(8, 6, 8) =
    // 6: six pixels are copied, starting at buffer column 2.
    const int x1 = std::min<int>({rectangle.x + rectangle.width, source.GetWidth(), rectangle.x + m_width});
    if (x1 <= x0)
        return true;
    const int rows = std::min<int>(rectangle.height, m_height);
    for (int r = 0; r < rows; ++r)
    {
        const int sy = rectangle.y + r;
        if (sy < 0 || sy >= source.GetHeight())
            continue;
        std::memcpy(GetDataPtr(x0 - rectangle.x, r), source.GetDataPtr(x0, sy),
                    static_cast<std::size_t>(x1 - x0) * bpp);
    }
    return true;
}

// Pixels are moved as whole pixels of the buffer's own size.
void RawImageData::FlipHorizontally()
{
    if (!m_pixels)
        return;
    const unsigned bpp = m_bytesPerPixel;
    // Stopping at half the width swaps each pair once; going on would undo the flip. An odd middle
    // column stays in place.
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width / 2; ++x)
            std::swap_ranges(GetDataPtr(x, y), GetDataPtr(x, y) + bpp, GetDataPtr(m_width - 1 - x, y));
}

void RawImageData::FlipVertically()
{
    if (!m_pixels)
        return;
    const std::size_t row = static_cast<std::size_t>(m_width) * m_bytesPerPixel;
    for (int y = 0; y < m_height / 2; ++y)
        std::swap_ranges(GetDataPtr(0, y), GetDataPtr(0, y) + row, GetDataPtr(0, m_height - 1 - y));
}

void RawImageData::Rotate90DegreesClockWise()
{
    if (!m_pixels)
        return;
    const int oldW = m_width;
    const int oldH = m_height;
    const unsigned bpp = m_bytesPerPixel;
    auto turned = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(static_cast<std::size_t>(oldW) * oldH * bpp, 1));
    // The new row yn is the old column yn read from the bottom up. In a 3 x 2 image the old bottom
    // left pixel (0, 1) goes to (0, 0) and the old top left to (1, 0).
    for (int yn = 0; yn < oldW; ++yn)
        for (int xn = 0; xn < oldH; ++xn)
            std::memcpy(turned.get() + (static_cast<std::size_t>(xn) + static_cast<std::size_t>(yn) * oldH) * bpp,
                        GetDataPtr(yn, oldH - 1 - xn), bpp);
    // Buffer and sizes change only after the copy, since GetDataPtr reads the old pixels with the
    // old m_width as row length.
    m_pixels = std::move(turned);
    m_width = static_cast<std::int16_t>(oldH);
    m_height = static_cast<std::int16_t>(oldW);
}

void RawImageData::ResizeToHalf()
{
    if (!m_pixels)
        return;
    const int w = m_width / 2;
    const int h = m_height / 2;
    const unsigned bpp = m_bytesPerPixel;
    auto half = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(static_cast<std::size_t>(w) * h * bpp, 1));
    // Keeps the top left pixel of each 2 x 2 block without averaging. A width of 5 becomes 2,
    // taken from columns 0 and 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(half.get() + (static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w) * bpp,
                        GetDataPtr(2 * x, 2 * y), bpp);
    m_pixels = std::move(half);
    m_width = static_cast<std::int16_t>(w);
    m_height = static_cast<std::int16_t>(h);
}

void DecalFrameModule::CalcIntersectionWithCarBody(const travik::video::CImage& body, BasicRectangle<int>& bodyRect,
                                                   BasicRectangle<int>& cutoutRect) const
{
    CalcIntersectionWithCarBody(body.width, body.height, bodyRect, cutoutRect);
}

void DecalFrameModule::CalcIntersectionWithCarBody(int bodyWidth, int bodyHeight, BasicRectangle<int>& bodyRect,
                                                   BasicRectangle<int>& cutoutRect) const
{
    // Without a cut-out both rectangles stay as the caller passed them.
    if (!m_cutout)
        return;
    int px = m_x;
    int py = m_y;
    // Only the position is halved for this body size; the cut-out's own size is used as it is, so
    // it must already be at the smaller scale.
    if (bodyWidth == 256 && bodyHeight == 256)
    {
        px /= 2;
        py /= 2;
    }
    bodyRect.x = std::max(px, 0);
    // At px -10 with a cut-out 64 wide, the body part is x 0, width 54, and the cut-out is read
    // from x 10. At px -80 the width comes out as -16, which means no overlap.
    bodyRect.width = px + m_cutout->m_width - bodyRect.x;
    if (px + m_cutout->m_width > bodyWidth)
        bodyRect.width = bodyWidth - bodyRect.x;
    bodyRect.y = std::max(py, 0);
    bodyRect.height = py + m_cutout->m_height - bodyRect.y;
    if (py + m_cutout->m_height > bodyHeight)
        bodyRect.height = bodyHeight - bodyRect.y;
    cutoutRect.x = px < 0 ? -px : 0;
    cutoutRect.y = py < 0 ? -py : 0;
    cutoutRect.width = bodyRect.width;
    cutoutRect.height = bodyRect.height;
}

void DecalsManager::UnlockAll()
{
    for (int& state : m_unlockStates)
        state = 1;
}
