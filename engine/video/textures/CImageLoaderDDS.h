#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Reads DirectDraw Surface files: block-compressed formats named by a FourCC
// code and formats described by channel masks, with complete mipmap chains,
// cube maps and volumes, streamed straight into textures.
class CImageLoaderDDS : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    // Compressed formats only.
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
    bool hasTextureLoadInterface() const override { return true; }
    bool loadTextureHeader(io::IReadFile* file, STextureDesc& desc) const override;
    bool loadTextureData(io::IReadFile* file, const boost::intrusive_ptr<ITexture>& texture,
                         const STextureDesc& desc, const STextureDesc* reducedDesc,
                         std::uint32_t keptMipmapCount) const override;
};

} // namespace travik::video
