#pragma once

#include "engine/video/textures/IImageLoader.h"

namespace travik::video
{

// Decodes Windows bitmaps: palettized files (also run-length encoded) into
// R5G5B5A1, 16-bit files into a 16-bit format, 24-bit files into R8G8B8 and
// 32-bit files into a 32-bit format.
class CImageLoaderBMP : public IImageLoader
{
public:
    bool isALoadableFileExtension(const char* fileName) const override;
    bool isALoadableFileFormat(io::IReadFile* file) const override;
    boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const override;
};

} // namespace travik::video
