#pragma once

// Feeds bytes to one image loader and reads every byte of what it accepts,
// so that an image claiming more memory than it has shows up under ASan.
#include "engine/io/CMemoryReadFile.h"
#include "engine/video/textures/ImageCodecs.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace travik::video::fuzz
{

inline void loadAndTouch(IImageLoader* (*create)(), const std::uint8_t* data, std::size_t size)
{
    boost::intrusive_ptr<IImageLoader> loader(create(), false);
    boost::intrusive_ptr<io::CMemoryReadFile> probe(
        new io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz", false), false);
    loader->isALoadableFileFormat(probe.get());
    boost::intrusive_ptr<io::CMemoryReadFile> file(
        new io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz", false), false);
    boost::intrusive_ptr<CImage> image = loader->loadImage(file.get());
    if (image == nullptr || image->data == nullptr)
    {
        return;
    }
    const std::size_t needed =
        pixel_format::computeSizeInBytes(image->format, static_cast<std::uint32_t>(image->width),
                                         static_cast<std::uint32_t>(image->height));
    if (image->dataSize < needed)
    {
        std::abort();
    }
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < image->dataSize; ++i)
    {
        sum = static_cast<std::uint8_t>(sum + image->data[i]);
    }
}

} // namespace travik::video::fuzz
