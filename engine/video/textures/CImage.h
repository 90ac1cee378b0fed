#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/SColor.h"
#include "engine/core/math/dimension2d.h"
#include "engine/core/math/position2d.h"
#include "engine/core/math/rect.h"
#include "engine/video/textures/EPixelFormat.h"

#include <boost/intrusive_ptr.hpp>
#include <cstddef>
#include <cstdint>

namespace travik::video
{

// The engine's software image: pixel memory in one format with a size, a row
// pitch and optional mip levels. Loaders, the texture manager and the image
// writers read the members directly.
class CImage : public IReferenceCounted
{
public:
    CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size);
    CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, bool mipmaps);
    CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, bool useForeignMemory,
           bool deleteMemory);
    // One block holding level 0 followed by mipLevelCount smaller levels.
    CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, std::size_t dataSize,
           unsigned mipLevelCount, bool useForeignMemory, bool deleteMemory);
    // Level 0 and a null-terminated array of level pointers.
    CImage(E_PIXEL_FORMAT format, const core::dimension2d<int>& size, void* data, void** mipData,
           bool useForeignMemory, bool deleteMemory);
    // A copy of the source converted to the format, its levels included.
    CImage(E_PIXEL_FORMAT format, const boost::intrusive_ptr<CImage>& source);
    // A copy of a rectangle of the source, its levels included.
    CImage(const boost::intrusive_ptr<CImage>& source, const core::position2d<int>& position,
           const core::dimension2d<int>& size);
    ~CImage() override;

    // Level 0 reduced by the level, each side at least 1.
    core::dimension2d<int> getDimension(unsigned level = 0) const;

    SColor getPixel(unsigned x, unsigned y) const;
    void setPixel(unsigned x, unsigned y, const SColor& colour);
    void fill(const SColor& colour);

    void drawLine(const core::position2d<int>& from, const core::position2d<int>& to, const SColor& colour);
    void drawRectangle(const core::rect<int>& rectangle, const SColor& colour);

    void copyTo(const boost::intrusive_ptr<CImage>& target, const core::position2d<int>& position,
                const core::rect<int>& sourceRect, const core::rect<int>* clipRect = nullptr,
                unsigned level = 0);
    void copyTo(const boost::intrusive_ptr<CImage>& target, const core::position2d<int>& position,
                unsigned level = 0);
    void copyToWithAlpha(const boost::intrusive_ptr<CImage>& target, const core::position2d<int>& position,
                         const core::rect<int>& sourceRect, const SColor& colour,
                         const core::rect<int>* clipRect = nullptr);

    // Area-weighted box filter into raw memory (pitch 0: natural); the bias
    // is added to every channel sum before the division.
    void copyToScaling(void* target, unsigned width, unsigned height, E_PIXEL_FORMAT format, unsigned pitch,
                       int bias = 0);
    void copyToScaling(const boost::intrusive_ptr<CImage>& target, int bias = 0);
    void copyToScalingBoxFilter(const boost::intrusive_ptr<CImage>& target, int bias = 0);

    // Level 0 (level 0 and the following levels for images over one block).
    std::uint8_t* data = nullptr;
    // Levels 1 and up, null-terminated; null when there are none.
    std::uint8_t** mipLevels = nullptr;
    int width = 0;
    int height = 0;
    // Bytes per row of level 0.
    unsigned pitch = 0;
    std::size_t dataSize = 0;
    // EPF_UNKNOWN marks an image whose creation failed.
    E_PIXEL_FORMAT format = EPF_UNKNOWN;
    unsigned mipLevelCount = 0;
    // The level buffers are separate allocations of this image.
    bool ownsMipLevels = false;
    // The image frees its memory on destruction.
    bool ownsData = true;

private:
    bool adoptSize(E_PIXEL_FORMAT newFormat, const core::dimension2d<int>& size);
    bool initData(bool withMipmaps);
    bool createLevelBuffers();
    void releaseLevelsFrom(unsigned level);
    void releaseMemory();
    void makeEmpty();
    void adoptLevelArray(void** mipData, bool deleteMemory);
    void copyLevels(void** mipData);
    void pointIntoBlock();
    void convertLevels(const CImage& source);
    void copyLevelRects(const CImage& source, const core::position2d<int>& position);
    std::uint8_t* getLevelData(unsigned level) const;

    // Which of the pointers above this image allocated or was given to free.
    bool m_freeLevelBuffers = false;
    bool m_freeMipArray = false;
};

} // namespace travik::video
