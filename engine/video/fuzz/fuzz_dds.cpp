// Feeds bytes to the DDS loader: as an image, and through its header into
// textures made from what the header describes.
#include "engine/video/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    travik::video::fuzz::loadAndTouch(travik::video::createImageLoaderDDS, data, size);
    travik::video::fuzz::loadIntoTextures(travik::video::createImageLoaderDDS, data, size);
    return 0;
}
