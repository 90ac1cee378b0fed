// Feeds bytes to the PVR loader: as an image, and through its header into
// textures made from what the header describes.
#include "engine/video/fuzz/fuzz_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    travik::video::fuzz::loadAndTouch(travik::video::createImageLoaderPVR, data, size);
    travik::video::fuzz::loadIntoTextures(travik::video::createImageLoaderPVR, data, size);
    return 0;
}
