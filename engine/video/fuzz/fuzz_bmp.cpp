// Feeds bytes to the BMP loader. A few bytes of run-length data may legally
// declare a picture of a gigabyte, whose decoding takes the loader seconds
// under the sanitizers and tells the fuzzer nothing new: declared pictures
// above 16 million pixels are passed over (the loader's own tests cover
// them).
#include "engine/video/fuzz/fuzz_image.h"

#include <cstring>

namespace
{

bool declaresHugePicture(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t headerSize = 0;
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
    {
        return false;
    }
    // Info headers (40 bytes and longer) keep 32-bit sizes at 18 and 22.
    std::memcpy(&headerSize, data + 14, sizeof(headerSize));
    if (headerSize < 40)
    {
        return false;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::memcpy(&width, data + 18, sizeof(width));
    std::memcpy(&height, data + 22, sizeof(height));
    const std::int64_t pixels = std::abs(static_cast<std::int64_t>(width)) * std::abs(static_cast<std::int64_t>(height));
    return pixels > (std::int64_t{1} << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (declaresHugePicture(data, size))
    {
        return 0;
    }
    travik::video::fuzz::loadAndTouch(travik::video::createImageLoaderBMP, data, size);
    return 0;
}
