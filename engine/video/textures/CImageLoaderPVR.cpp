/*
 * Loads PVR textures along two paths that share one header reader. The texture path takes two
 * calls: loadTextureHeader describes the texture, then loadTextureData reads and checks the header
 * again, works out how many bytes of large levels to pass over and leaves the transfer to
 * loadData. loadImage instead reads a single surface into memory for a CImage and accepts fewer
 * pixel formats. Each load keeps its parsed header on the stack, so the loader holds no state
 * between calls.
 */
#include "engine/video/textures/CImageLoaderPVR.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/video/textures/ByteOrder.h"
#include "engine/video/textures/ImageCodecs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace travik::video
{
namespace
{

constexpr std::uint32_t PvrHeaderSize = 52;
constexpr std::uint32_t PrefixSize = 8;
constexpr char Prefix[PrefixSize] = {'B', 'T', 'E', 'X', 'p', 'v', 'r', '\0'};
constexpr char Magic[4] = {'P', 'V', 'R', '!'};

// The low byte of the flags word holds the pixel type, so these bits all sit above it. Flags of
// 0x8019 mean type 25 with alpha, which getTextureFormat turns into the 4 bpp PVRTC format with
// alpha.
enum E_PVR_FLAG : std::uint32_t
{
    EPVRF_MIPMAPS = 0x100,
    EPVRF_TWIDDLED = 0x200,
    EPVRF_CUBE_MAP = 0x1000,
    EPVRF_VOLUME = 0x4000,
    EPVRF_ALPHA = 0x8000
};

// Header values in the machine's own byte order. The struct does not mirror the file: parseHeader
// fills it from fixed offsets, so its members can be reordered or extended without changing what
// is read.
struct SPVRHeader
{
    std::uint32_t headerSize;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t mipmapCount;
    std::uint32_t flags;
    std::uint32_t dataSize;
    std::uint32_t bitsPerPixel;
    std::uint32_t surfaceCount;
    std::uint8_t magic[4];
    bool prefixed;

    std::uint8_t pixelType() const { return static_cast<std::uint8_t>(flags & 0xFF); }
    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    // surfaceCount counts slices only for a volume. For a cube map it is the number of faces, so
    // the depth stays 1 there.
    std::uint32_t depth() const { return has(EPVRF_VOLUME) ? surfaceCount : 1; }
    std::uint32_t faceCount() const { return has(EPVRF_CUBE_MAP) ? 6 : 1; }
    // mipmapCount leaves out the base level, so 8 mipmaps make 9 levels. Without the flag the
    // count is ignored, whatever it holds.
    std::uint32_t levelCount() const { return has(EPVRF_MIPMAPS) ? mipmapCount + 1 : 1; }
    // Bytes before the data: the header and the prefix when present.
    std::uint32_t dataStart() const { return PvrHeaderSize + (prefixed ? PrefixSize : 0); }
};

// Zero gives 0, because bit_width(0) - 1 would wrap to a huge number once unsigned. A value of 300
// has a bit width of 9 and gives 8.
std::uint32_t floorLog2(std::uint32_t value)
{
    return value == 0 ? 0 : static_cast<std::uint32_t>(std::bit_width(value) - 1);
}

E_PIXEL_FORMAT compressedFormat(const SPVRHeader& h, E_PIXEL_FORMAT withAlpha, E_PIXEL_FORMAT without)
{
    return h.has(EPVRF_ALPHA) ? withAlpha : without;
}

// The pixel formats of texture loading.
E_PIXEL_FORMAT getTextureFormat(const SPVRHeader& h)
{
    // Several formats answer to two type numbers, such as 2 and 19 for EPF_R5G6B5. A type added
    // here serves the texture calls alone; loadImage accepts it only when getImageFormat lists it
    // as well.
    switch (h.pixelType())
    {
    case 0:
        return EPF_A4R4G4B4;
    case 1:
        return EPF_A1R5G5B5;
    case 2:
    case 19:
        return EPF_R5G6B5;
    case 4:
    case 21:
        return EPF_R8G8B8;
    case 5:
    case 26:
        return EPF_B8G8R8A8;
    case 7:
    case 22:
        return EPF_L8;
    case 8:
    case 23:
        return EPF_L8A8;
    case 12:
    case 24:
        return compressedFormat(h, EPF_COMPRESSED_RGBA_PVRTC_2BPP, EPF_COMPRESSED_RGB_PVRTC_2BPP);
    case 13:
    case 25:
        return compressedFormat(h, EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_COMPRESSED_RGB_PVRTC_4BPP);
    case 16:
        return EPF_R4G4B4A4;
    case 17:
        return EPF_R5G5B5A1;
    case 18:
        return EPF_R8G8B8A8;
    case 32:
        return compressedFormat(h, EPF_COMPRESSED_RGBA_S3TC_DXT1, EPF_COMPRESSED_RGB_S3TC_DXT1);
    case 33:
    case 34:
        return EPF_COMPRESSED_RGBA_S3TC_DXT3;
    case 35:
    case 36:
        return EPF_COMPRESSED_RGBA_S3TC_DXT5;
    case 42:
        return EPF_A2B10G10R10;
    case 57:
        return EPF_A8;
    case 59:
        return EPF_L16;
    case 80:
        return EPF_RGBA32F;
    case 83:
        return EPF_RGB32F;
    case 86:
        return EPF_RGBA16F;
    default:
        return EPF_UNKNOWN;
    }
}

// The smaller table of image loading.
E_PIXEL_FORMAT getImageFormat(const SPVRHeader& h)
{
    // Types left out here end as EPF_UNKNOWN even where the texture path takes them: type 0 loads
    // as a texture but not as an image.
    switch (h.pixelType())
    {
    case 1:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
    case 22:
    case 23:
        return getTextureFormat(h);
    case 24:
        return compressedFormat(h, EPF_COMPRESSED_RGBA_PVRTC_2BPP, EPF_COMPRESSED_RGB_PVRTC_2BPP);
    case 25:
        return compressedFormat(h, EPF_COMPRESSED_RGBA_PVRTC_4BPP, EPF_COMPRESSED_RGB_PVRTC_4BPP);
    default:
        return EPF_UNKNOWN;
    }
}

// Expects all 52 header bytes in raw. Bytes 28 to 43 are not kept, and prefixed is left alone
// because readHeader has already set it.
void parseHeader(const std::uint8_t* raw, SPVRHeader& h)
{
    h.headerSize = detail::readLE32(raw);
    h.height = detail::readLE32(raw + 4);
    h.width = detail::readLE32(raw + 8);
    h.mipmapCount = detail::readLE32(raw + 12);
    h.flags = detail::readLE32(raw + 16);
    h.dataSize = detail::readLE32(raw + 20);
    h.bitsPerPixel = detail::readLE32(raw + 24);
    std::memcpy(h.magic, raw + 44, 4);
    h.surfaceCount = detail::readLE32(raw + 48);
}

// Reads and checks the header; the file is left just after it. Every load
// goes through here, so no operation trusts a header the others refuse.
bool readHeader(io::IReadFile* file, SPVRHeader& h)
{
    std::uint8_t raw[PvrHeaderSize];
    // The first 8 bytes are read alone because they are either the prefix or the start of the
    // header itself.
    if (!file->seek(0) || file->read(raw, PrefixSize) != static_cast<std::int32_t>(PrefixSize))
    {
        return false;
    }
    // With a prefix, the 8 bytes are dropped and a whole 52-byte header is read over them. Without
    // one, they already are the header's first 8 bytes, so only the other 44 are read behind them.
    h.prefixed = std::memcmp(raw, Prefix, PrefixSize) == 0;
    const std::uint32_t offset = h.prefixed ? 0 : PrefixSize;
    const auto rest = static_cast<std::int32_t>(PvrHeaderSize - offset);
    if (file->read(raw + offset, static_cast<std::uint32_t>(rest)) != rest)
    {
        return false;
    }
    parseHeader(raw, h);
    // A mipmap flag with a count of zero contradicts itself. A cube map must have all six faces,
    // since faceCount assumes 6 without looking at surfaceCount.
    if (std::memcmp(h.magic, Magic, 4) != 0 || h.headerSize != PvrHeaderSize ||
        (h.has(EPVRF_MIPMAPS) && h.mipmapCount == 0) || (h.has(EPVRF_CUBE_MAP) && h.surfaceCount != 6))
    {
        return false;
    }
    // The sizes must pass here before checkLevels and skippedBytes multiply them.
    if (!detail::checkTextureSize(file, h.width, h.height, h.depth()))
    {
        return false;
    }
    // Just a full chain down to 1 x 1 passes. A 256 x 64 texture needs max(8, 6, 0) = 8 mipmaps; a
    // file with 5 is refused.
    if (h.has(EPVRF_MIPMAPS) &&
        h.mipmapCount != std::max({floorLog2(h.width), floorLog2(h.height), floorLog2(h.depth())}))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: incomplete mipmap chain not supported",
                          file->getFileName());
        return false;
    }
    return true;
}

// The file holds exactly the surfaces the header names.
bool checkFileSize(io::IReadFile* file, const SPVRHeader& h)
{
    // dataSize covers one face, so a cube map with a dataSize of 1000 must have 6000 bytes after
    // its header. The signed 64-bit arithmetic keeps the product from wrapping and makes a file
    // shorter than its header give a negative value, which never matches.
    const std::int64_t data = static_cast<std::int64_t>(file->getSize()) - h.dataStart();
    if (data != static_cast<std::int64_t>(h.dataSize) * h.faceCount())
    {
        os::Printer::logf(ELL_ERROR, "loading %s: file size mismatches header info", file->getFileName());
        return false;
    }
    return true;
}

// A surface's data holds every level the header names.
bool checkLevels(io::IReadFile* file, const SPVRHeader& h, E_PIXEL_FORMAT format)
{
    // The cast to a byte loses nothing: readHeader has tied the mipmap count to the logarithm of a
    // 32-bit size, so there are at most 32 levels.
    const std::size_t needed = pixel_format::computeSizeInBytes(
        format, h.width, h.height, h.depth(), static_cast<std::uint8_t>(h.levelCount()), false);
    if (needed > h.dataSize)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: data size %u too small for its levels (%zu)",
                          file->getFileName(), h.dataSize, needed);
        return false;
    }
    return true;
}

// Everything loadTextureHeader checks; the format is filled on success.
bool checkTextureFile(io::IReadFile* file, const SPVRHeader& h, E_PIXEL_FORMAT& format)
{
    if (!checkFileSize(file, h))
    {
        return false;
    }
    // The format has to be known before the two checks that follow, as both the twiddling rule and
    // the size of the levels depend on it.
    format = getTextureFormat(h);
    if (format == EPF_UNKNOWN)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: pixel format %0x02u not supported", file->getFileName(),
                          static_cast<unsigned>(h.pixelType()));
        return false;
    }
    // The twiddled flag is tolerated on compressed formats; uncompressed pixels would need
    // reordering, which nothing here does.
    if (h.has(EPVRF_TWIDDLED) && !pixel_format::isCompressed(format))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: twiddled format not supported", file->getFileName());
        return false;
    }
    return checkLevels(file, h, format);
}

// Bytes of the largest levels that are not loaded.
std::uint64_t skippedBytes(const SPVRHeader& h, std::uint32_t keptMipmapCount)
{
    std::uint64_t skipped = 0;
    std::uint64_t width = h.width;
    std::uint64_t height = h.height;
    // Levels are stored largest first, so dropping the largest means passing over the front of the
    // data. For 256 x 256 at 4 bits with 8 mipmaps of which 6 are kept, two levels go: 32768 +
    // 8192 = 40960 bytes, and the 64 x 64 level becomes the first.
    for (std::uint32_t level = keptMipmapCount; level < h.mipmapCount; ++level)
    {
        skipped += width * height * h.bitsPerPixel / 8;
        width = std::max<std::uint64_t>(width / 2, 1);
        height = std::max<std::uint64_t>(height / 2, 1);
    }
    return skipped;
}

// Tells loadData how many bytes are left to load and how many come before the first wanted level.
// The other answers are the same for every PVR file.
class CPvrDataInfo : public IImageLoader::IDataInfo
{
public:
    CPvrDataInfo(std::size_t dataSize, std::size_t faceStartOffset)
        : m_dataSize(dataSize), m_faceStartOffset(faceStartOffset)
    {
    }
    std::size_t getFileDataSize() const override { return m_dataSize; }
    std::size_t getFilePitch(std::uint8_t) const override { return 0; }
    std::size_t getFaceStartOffset() const override { return m_faceStartOffset; }
    bool isLittleEndian() const override { return true; }
    bool needsFlip() const override { return false; }

private:
    std::size_t m_dataSize;
    std::size_t m_faceStartOffset;
};

} // namespace

bool CImageLoaderPVR::isALoadableFileExtension(const char* fileName) const
{
    // The null entry ends the list, since containsAny is given no length.
    static const char* const Texts[] = {".pvr", ".btex", nullptr};
    return detail::containsAny(fileName, Texts);
}

bool CImageLoaderPVR::isALoadableFileFormat(io::IReadFile* file) const
{
    if (file == nullptr)
    {
        return false;
    }
    // The position is put back after the read, so probing a file does not disturb whoever reads it
    // next.
    const std::int32_t position = file->getPos();
    std::uint8_t raw[PvrHeaderSize];
    const std::int32_t read = file->read(raw, PvrHeaderSize);
    file->seek(position);
    // The read count is tested first so that bytes a short file did not fill are never compared. A
    // prefixed file fails this test because its header starts 8 bytes later, and is recognised by
    // its prefix below.
    if (read == static_cast<std::int32_t>(PvrHeaderSize) && detail::readLE32(raw) == PvrHeaderSize &&
        std::memcmp(raw + 44, Magic, 4) == 0)
    {
        return true;
    }
    return read >= static_cast<std::int32_t>(PrefixSize) && std::memcmp(raw, Prefix, PrefixSize) == 0;
}

bool CImageLoaderPVR::loadTextureHeader(io::IReadFile* file, STextureDesc& desc) const
{
    SPVRHeader h;
    E_PIXEL_FORMAT format = EPF_UNKNOWN;
    // desc is written only after every check has passed, so a refused file leaves it untouched.
    if (file == nullptr || !readHeader(file, h) || !checkTextureFile(file, h, format))
    {
        return false;
    }
    // The cube map flag wins when both flags are set, and Depth below then becomes 1 even though
    // surfaceCount is 6.
    desc.Type = h.has(EPVRF_CUBE_MAP) ? ETT_CUBE_MAP : h.has(EPVRF_VOLUME) ? ETT_3D : ETT_2D;
    desc.Layout = ETL_LINEAR;
    desc.Width = static_cast<std::int32_t>(h.width);
    desc.Height = static_cast<std::int32_t>(h.height);
    desc.Depth = desc.Type == ETT_3D ? h.surfaceCount : 1;
    desc.HasMipmaps = h.has(EPVRF_MIPMAPS);
    desc.Format = format;
    return true;
}

bool CImageLoaderPVR::loadTextureData(io::IReadFile* file, const boost::intrusive_ptr<ITexture>& texture,
                                      const STextureDesc& desc, const STextureDesc* reducedDesc,
                                      std::uint32_t keptMipmapCount) const
{
    SPVRHeader h;
    E_PIXEL_FORMAT format = EPF_UNKNOWN;
    if (file == nullptr || texture == nullptr || !readHeader(file, h) || !checkTextureFile(file, h, format))
    {
        return false;
    }
    std::uint64_t skipped = 0;
    // Levels are passed over only when the caller supplies a reduced description and keeps fewer
    // mipmaps than the file has; otherwise skipped stays 0 and everything is loaded.
    if (reducedDesc != nullptr && h.mipmapCount != 0 && keptMipmapCount < h.mipmapCount)
    {
        skipped = skippedBytes(h, keptMipmapCount);
    }
    // This cannot go below zero: checkFileSize has shown that the bytes after the header equal
    // dataSize times the number of faces.
    const std::uint64_t data = static_cast<std::uint64_t>(file->getSize()) - h.dataStart();
    if (skipped > data)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: file size mismatches header info", file->getFileName());
        return false;
    }
    const CPvrDataInfo info(static_cast<std::size_t>(data - skipped), static_cast<std::size_t>(skipped));
    return loadData(file, info, desc, texture);
}

boost::intrusive_ptr<CImage> CImageLoaderPVR::loadImage(io::IReadFile* file) const
{
    SPVRHeader h;
    if (file == nullptr || !readHeader(file, h))
    {
        return nullptr;
    }
    const E_PIXEL_FORMAT format = getImageFormat(h);
    if (format == EPF_UNKNOWN)
    {
        os::Printer::log("PVR loader", "unsupported format", ELL_ERROR);
        return nullptr;
    }
    // readHeader left the file at its data, so this counts the bytes after the header. Unlike the
    // texture path, extra bytes are accepted, and of a cube map only the first face is read.
    const std::int64_t remaining = static_cast<std::int64_t>(file->getSize()) - file->getPos();
    if (static_cast<std::int64_t>(h.dataSize) > remaining || !checkLevels(file, h, format))
    {
        os::Printer::log("corrupt PVR file", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    // dataSize comes from the file, so the allocation is made only after it was compared with the
    // bytes really there, and a failed allocation returns null instead of throwing.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[h.dataSize]);
    if (!buffer || file->read(buffer.get(), h.dataSize) != static_cast<std::int32_t>(h.dataSize))
    {
        os::Printer::log("corrupt PVR file", file->getFileName(), ELL_ERROR);
        return nullptr;
    }
    const core::dimension2d<int> size(static_cast<int>(h.width), static_cast<int>(h.height));
    // release gives the buffer up to the image, so nothing here frees it afterwards. The mipmap
    // count comes from levelCount, which makes it 0 when the flag is missing even if the header
    // field is not.
    boost::intrusive_ptr<CImage> image(
        new CImage(format, size, buffer.release(), h.dataSize, h.levelCount() - 1, true, true));
    if (image->data == nullptr)
    {
        return nullptr;
    }
    return image;
}

IImageLoader* createImageLoaderPVR()
{
    return new CImageLoaderPVR();
}

} // namespace travik::video
