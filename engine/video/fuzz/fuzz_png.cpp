// Feeds bytes to the PNG loader.
#include "engine/video/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    travik::video::fuzz::loadAndTouch(travik::video::createImageLoaderPNG, data, size);
    return 0;
}
