#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Decodes JPEG files into R8G8B8 images through libjpeg, from a copy of the
// whole file in memory.
class CImageLoaderJPG : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
};

// Writes images as baseline JPEG files through libjpeg.
class CImageWriterJPG : public IImageWriter
{
public:
    bool isAWriteableFileExtension(const char* fileName) const override;
    // The parameter is the quality, 0 for the default of 75.
    bool writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                    std::uint32_t quality) const override;
};

bool writeJPEGFile(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image, std::uint32_t quality);

} // namespace travik::video
