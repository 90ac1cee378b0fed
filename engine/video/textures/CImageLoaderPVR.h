#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Reads PVR texture files (version 2 header, with or without the "BTEXpvr"
// prefix), streaming their levels straight into textures.
class CImageLoaderPVR : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
    bool hasTextureLoadInterface() const override { return true; }
    bool loadTextureHeader(io::IReadFile* file, STextureDesc& desc) const override;
    bool loadTextureData(io::IReadFile* file, const boost::intrusive_ptr<ITexture>& texture,
                         const STextureDesc& desc, const STextureDesc* reducedDesc,
                         std::uint32_t keptMipmapCount) const override;
};

} // namespace travik::video
