#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Decodes true-colour TGA files of 16, 24 and 32 bits, plain or run-length
// encoded.
class CImageLoaderTGA : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    // Only files with the version 2 footer are recognised by content.
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
};

// Writes images as uncompressed TGA files with the version 2 footer.
class CImageWriterTGA : public IImageWriter
{
public:
    bool isAWriteableFileExtension(const char* fileName) const override;
    bool writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                    std::uint32_t parameter) const override;
};

} // namespace travik::video
