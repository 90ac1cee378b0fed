#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Decodes PNG files into 8-bit RGB or RGBA images through libpng.
class CImageLoaderPng : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
};

// Writes images as PNG files through libpng.
class CImageWriterPNG : public IImageWriter
{
public:
    bool isAWriteableFileExtension(const char* fileName) const override;
    bool writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                    std::uint32_t parameter) const override;
};

} // namespace travik::video
