#pragma once

// Feeds bytes to one image loader and reads what it accepts, so that an
// image claiming more memory than it has shows up under ASan.
#include "engine/io/CMemoryReadFile.h"
#include "engine/testing/RecordingTexture.h"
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
    const std::size_t needed = pixel_format::computeSizeInBytes(
        image->format, static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height));
    if (image->dataSize < needed)
    {
        std::abort();
    }
    if (image->dataSize == 0)
    {
        return;
    }
    // Every byte of a small image; of a large one (a few bytes of a file can
    // legally declare a gigabyte) one byte per page and the last byte, which
    // still finds a buffer shorter than its claim without a sum that would
    // take the fuzzer's whole time.
    constexpr std::size_t WholeUpTo = 1u << 20;
    constexpr std::size_t Page = 4096;
    const std::size_t stride = image->dataSize <= WholeUpTo ? 1 : Page;
    volatile std::uint8_t sum = 0;
    for (std::size_t i = 0; i < image->dataSize; i += stride)
    {
        sum = static_cast<std::uint8_t>(sum + image->data[i]);
    }
    sum = static_cast<std::uint8_t>(sum + image->data[image->dataSize - 1]);
}

// For the texture container formats: through the header into a texture
// made from what it describes, and into one without mipmaps (the
// superfluous-data path).
inline void loadIntoTextures(IImageLoader* (*create)(), const std::uint8_t* data, std::size_t size)
{
    boost::intrusive_ptr<IImageLoader> loader(create(), false);
    boost::intrusive_ptr<io::CMemoryReadFile> file(
        new io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz", false), false);
    STextureDesc desc;
    if (!loader->loadTextureHeader(file.get(), desc))
    {
        return;
    }
    test::CTextureTestDriver driver;
    auto texture = driver.makeTexture(desc);
    loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu);
    STextureDesc single = desc;
    single.HasMipmaps = false;
    auto level0 = driver.makeTexture(single);
    loader->loadTextureData(file.get(), level0, desc, nullptr, 0xFFFFFFFFu);
}

} // namespace travik::video::fuzz
