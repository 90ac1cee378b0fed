// Feeds bytes to the DDS loader: as an image, and through its header into a
// texture made from what the header describes.
#include "engine/video/fuzz/fuzz_image.h"
#include "engine/testing/RecordingTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace travik;
    using namespace travik::video;
    fuzz::loadAndTouch(createImageLoaderDDS, data, size);
    boost::intrusive_ptr<IImageLoader> loader(createImageLoaderDDS(), false);
    boost::intrusive_ptr<io::CMemoryReadFile> file(
        new io::CMemoryReadFile(data, static_cast<std::int32_t>(size), "fuzz", false), false);
    STextureDesc desc;
    if (!loader->loadTextureHeader(file.get(), desc))
    {
        return 0;
    }
    test::CTextureTestDriver driver;
    auto texture = driver.makeTexture(desc);
    loader->loadTextureData(file.get(), texture, desc, nullptr, 0xFFFFFFFFu);
    // A texture without mipmaps takes the superfluous-data path.
    desc.HasMipmaps = false;
    auto single = driver.makeTexture(desc);
    desc.HasMipmaps = true;
    loader->loadTextureData(file.get(), single, desc, nullptr, 0xFFFFFFFFu);
    return 0;
}
