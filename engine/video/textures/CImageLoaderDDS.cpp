/*
 * Loads DDS files along two routes that share the header reader and the FourCC table. The texture
 * route describes the file in an STextureDesc and then fills a texture, covering 2D, cube and
 * volume data; loadImage builds a CImage from FourCC formats alone. Each load reads the header
 * anew and seeks for itself, so it depends neither on an earlier call nor on the file position.
 * The texture route also repeats its checks before loading data, so a file that fails them is
 * refused there as well.
 */
#include "engine/video/textures/CImageLoaderDDS.h"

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

constexpr std::uint32_t DdsHeaderSize = 124;
// The 4-byte magic plus the 124-byte header.
constexpr std::uint32_t DataStart = 128;

// Bits of the header's flags field, telling which other fields are filled in; has() tests them.
enum E_DDS_FLAG : std::uint32_t
{
    EDDSF_CAPS = 0x1,
    EDDSF_PITCH = 0x8,
    EDDSF_PIXEL_FORMAT = 0x1000,
    EDDSF_LINEAR_SIZE = 0x80000,
    EDDSF_DEPTH = 0x800000
};

// Bits of pixelFlags, which decide whether the format comes from the FourCC or from the colour
// masks.
enum E_DDS_PIXEL_FLAG : std::uint32_t
{
    EDDSPF_ALPHA_PIXELS = 0x1,
    EDDSPF_ALPHA = 0x2,
    EDDSPF_FOURCC = 0x4,
    EDDSPF_RGB = 0x40,
    EDDSPF_LUMINANCE = 0x20000
};

constexpr std::uint32_t CapsMipmaps = 0x400000;
constexpr std::uint32_t Caps2CubeMap = 0x200;
// Six bits, one for each face of a cube map.
constexpr std::uint32_t Caps2AllFaces = 0xFC00;
constexpr std::uint32_t Caps2Volume = 0x200000;

// Header fields decoded from little-endian bytes, without the magic. masks holds red, green, blue
// and alpha, in that order.
struct SDDSHeader
{
    std::uint32_t headerSize;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitchOrLinearSize;
    std::uint32_t depth;
    std::uint32_t mipmapCount;
    std::uint32_t pixelFormatSize;
    std::uint32_t pixelFlags;
    char fourCC[4];
    std::uint32_t masks[4];
    std::uint32_t caps;
    std::uint32_t caps2;

    bool has(std::uint32_t flag) const { return (flags & flag) != 0; }
    // The depth field counts only when its flag is set; otherwise the texture is one slice deep.
    std::uint32_t textureDepth() const { return has(EDDSF_DEPTH) ? depth : 1; }
    std::uint32_t faceCount() const { return (caps2 & Caps2CubeMap) != 0 ? 6 : 1; }
};

// Seeks past the magic (not tested again) and reads the header; good when
// all of it came and its two sizes are right.
bool readHeader(io::IReadFile* file, SDDSHeader& h)
{
    // Zeroed so that a short read still parses defined values; whether enough bytes came is tested
    // at the end. Offsets into raw are 4 less than offsets in the file.
    std::uint8_t raw[DdsHeaderSize] = {};
    if (!file->seek(4))
    {
        return false;
    }
    const std::int32_t read = file->read(raw, DdsHeaderSize);
    h.headerSize = detail::readLE32(raw);
    h.flags = detail::readLE32(raw + 4);
    h.height = detail::readLE32(raw + 8);
    h.width = detail::readLE32(raw + 12);
    h.pitchOrLinearSize = detail::readLE32(raw + 16);
    h.depth = detail::readLE32(raw + 20);
    h.mipmapCount = detail::readLE32(raw + 24);
    h.pixelFormatSize = detail::readLE32(raw + 72);
    h.pixelFlags = detail::readLE32(raw + 76);
    std::memcpy(h.fourCC, raw + 80, 4);
    for (int i = 0; i < 4; ++i)
    {
        h.masks[i] = detail::readLE32(raw + 88 + 4 * i);
    }
    h.caps = detail::readLE32(raw + 104);
    h.caps2 = detail::readLE32(raw + 108);
    return read == static_cast<std::int32_t>(DdsHeaderSize) && h.headerSize == DdsHeaderSize &&
           h.pixelFormatSize == 32;
}

// code is four characters without a terminator, hence memcmp. DXT2 shares its block layout with
// DXT3, and DXT4 with DXT5, so each pair gets one format. With withPVRTC false the PTC codes count
// as unknown.
E_PIXEL_FORMAT getFourCCFormat(const char* code, bool withPVRTC)
{
    static const struct
    {
        char code[5];
        E_PIXEL_FORMAT format;
        bool pvrtc;
    } Table[] = {
        {"DXT1", EPF_COMPRESSED_RGBA_S3TC_DXT1, false}, {"DXT2", EPF_COMPRESSED_RGBA_S3TC_DXT3, false},
        {"DXT3", EPF_COMPRESSED_RGBA_S3TC_DXT3, false}, {"DXT4", EPF_COMPRESSED_RGBA_S3TC_DXT5, false},
        {"DXT5", EPF_COMPRESSED_RGBA_S3TC_DXT5, false}, {"PTC2", EPF_COMPRESSED_RGBA_PVRTC_2BPP, true},
        {"PTC4", EPF_COMPRESSED_RGBA_PVRTC_4BPP, true}, {"ATC ", EPF_COMPRESSED_ATC_RGB, false},
        {"ATCA", EPF_COMPRESSED_ATC_RGBA, false},       {"ATCI", EPF_COMPRESSED_ATC_RGBI, false},
    };
    for (const auto& entry : Table)
    {
        if (std::memcmp(code, entry.code, 4) == 0 && (withPVRTC || !entry.pvrtc))
        {
            return entry.format;
        }
    }
    return EPF_UNKNOWN;
}

// Levels needed to halve the largest side down to 1: 256 x 64 gives bit_width(256) = 9, and 300
// also gives 9. The 1u keeps the result at least 1 when all sides are 0.
std::uint32_t chainLength(std::uint32_t width, std::uint32_t height, std::uint32_t depth)
{
    return static_cast<std::uint32_t>(std::bit_width(std::max({width, height, depth, 1u})));
}

// A FourCC takes precedence over the masks. format is written on failure too, as EPF_UNKNOWN, and
// describe passes it on.
bool getTextureFormat(io::IReadFile* file, const SDDSHeader& h, E_PIXEL_FORMAT& format)
{
    if ((h.pixelFlags & EDDSPF_FOURCC) != 0)
    {
        format = getFourCCFormat(h.fourCC, true);
        if (format == EPF_UNKNOWN)
        {
            os::Printer::logf(ELL_ERROR, "loading %s: unknown FourCC -- %c%c%c%c", file->getFileName(),
                              h.fourCC[0], h.fourCC[1], h.fourCC[2], h.fourCC[3]);
            return false;
        }
        return true;
    }
    const bool luminance = (h.pixelFlags & EDDSPF_LUMINANCE) != 0;
    const bool colour = (h.pixelFlags & (EDDSPF_RGB | EDDSPF_LUMINANCE)) != 0;
    const std::uint32_t red = colour ? h.masks[0] : 0;
    // Luminance files carry their one channel in the red mask, so it stands for all three colours:
    // a mask of 0xFF is looked up as (0xFF, 0xFF, 0xFF).
    const std::uint32_t green = colour ? (luminance ? h.masks[0] : h.masks[1]) : 0;
    const std::uint32_t blue = colour ? (luminance ? h.masks[0] : h.masks[2]) : 0;
    // An alpha mask in the header is ignored unless one of the alpha flags is set.
    const std::uint32_t alpha = (h.pixelFlags & (EDDSPF_ALPHA_PIXELS | EDDSPF_ALPHA)) != 0 ? h.masks[3] : 0;
    format = pixel_format::getFormat(red, green, blue, alpha);
    if (format == EPF_UNKNOWN)
    {
        os::Printer::logf(ELL_ERROR, "loading %s: unknown pixel format (0x%08x, 0x%08x, 0x%08x, 0x%08x)",
                          file->getFileName(), red, green, blue, alpha);
        return false;
    }
    return true;
}

// The file holds every face and level the description names.
bool checkData(io::IReadFile* file, const STextureDesc& desc, std::uint32_t faces)
{
    const std::uint8_t levels =
        desc.HasMipmaps
            ? static_cast<std::uint8_t>(chainLength(static_cast<std::uint32_t>(desc.Width),
                                                    static_cast<std::uint32_t>(desc.Height), desc.Depth))
            : 1;
    // Multiplied in 64 bits, so six faces of a large texture cannot wrap round to a small number.
    const std::uint64_t needed =
        faces * std::uint64_t{pixel_format::computeSizeInBytes(
                    desc.Format, static_cast<std::uint32_t>(desc.Width),
                    static_cast<std::uint32_t>(desc.Height), desc.Depth, levels, false)};
    // Clamped at 0 because a negative difference would turn into a huge unsigned size. Bytes
    // beyond the needed ones are allowed.
    if (needed >
        static_cast<std::uint64_t>(std::max(file->getSize() - static_cast<std::int32_t>(DataStart), 0)))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: file too short for its levels", file->getFileName());
        return false;
    }
    return true;
}

// Everything loadTextureHeader checks, shared by every load.
bool describe(io::IReadFile* file, const SDDSHeader& h, STextureDesc& desc)
{
    if ((h.caps2 & Caps2CubeMap) != 0)
    {
        if ((h.caps2 & Caps2AllFaces) != Caps2AllFaces)
        {
            os::Printer::logf(ELL_ERROR, "loading %s: partial cube map not supported", file->getFileName());
            return false;
        }
        desc.Type = ETT_CUBE_MAP;
    }
    else
    {
        desc.Type = (h.caps2 & Caps2Volume) != 0 ? ETT_3D : ETT_2D;
    }
    if (!detail::checkTextureSize(file, h.width, h.height, h.textureDepth()))
    {
        return false;
    }
    desc.Layout = ETL_LINEAR;
    desc.Width = static_cast<std::int32_t>(h.width);
    desc.Height = static_cast<std::int32_t>(h.height);
    desc.Depth = h.textureDepth();
    desc.HasMipmaps = (h.caps & CapsMipmaps) != 0;
    if (desc.HasMipmaps)
    {
        const std::uint32_t expected = chainLength(h.width, h.height, desc.Depth);
        // Some files set the mipmap bit with a single level; they count as having no mipmaps.
        // Otherwise the chain must be complete: 256 x 256 needs 9 levels, so 8 is refused, and so
        // is 0.
        if (h.mipmapCount == 1)
        {
            desc.HasMipmaps = false;
        }
        else if (h.mipmapCount != expected)
        {
            os::Printer::logf(ELL_ERROR,
                              "loading %s: only complete mipmap chains are supported; expected %u, got %u",
                              file->getFileName(), expected, h.mipmapCount);
            return false;
        }
    }
    E_PIXEL_FORMAT format = EPF_UNKNOWN;
    const bool known = getTextureFormat(file, h, format);
    // Stored before the result is tested, so that loadTextureHeader can report the format of a
    // file it refuses. The data size is checked only for a known format, since it is computed from
    // it.
    desc.Format = format;
    return known && checkData(file, desc, h.faceCount());
}

// Tells loadData how the file's bytes are laid out. It keeps its own copy of the header, and its
// data size leaves out the 128 bytes before the first level.
class CDdsDataInfo : public IImageLoader::IDataInfo
{
public:
    CDdsDataInfo(const SDDSHeader& header, std::size_t dataSize) : m_header(header), m_dataSize(dataSize) {}
    std::size_t getFileDataSize() const override { return m_dataSize; }
    std::size_t getFilePitch(std::uint8_t level) const override
    {
        // The header gives a pitch for the top level only, and only when flagged; 0 stands for no
        // pitch given.
        return level == 0 && m_header.has(EDDSF_PITCH) ? m_header.pitchOrLinearSize : 0;
    }
    std::size_t getFaceStartOffset() const override { return 0; }
    bool isLittleEndian() const override { return true; }
    bool needsFlip() const override { return false; }

private:
    SDDSHeader m_header;
    std::size_t m_dataSize;
};

} // namespace

bool CImageLoaderDDS::isALoadableFileExtension(const char* fileName) const
{
    static const char* const Texts[] = {".dds", nullptr};
    return detail::containsAny(fileName, Texts);
}

// Tests the four bytes at the current position and leaves the file after them. The loads do not
// depend on that, since readHeader seeks.
bool CImageLoaderDDS::isALoadableFileFormat(io::IReadFile* file) const
{
    char magic[4];
    return file != nullptr && file->read(magic, 4) == 4 && std::memcmp(magic, "DDS ", 4) == 0;
}

bool CImageLoaderDDS::loadTextureHeader(io::IReadFile* file, STextureDesc& desc) const
{
    SDDSHeader h;
    if (file == nullptr || !readHeader(file, h))
    {
        return false;
    }
    // Works on a copy, so a refused file changes nothing in desc except its format.
    STextureDesc described = desc;
    if (!describe(file, h, described))
    {
        // This is EPF_UNKNOWN for an unrecognised format, the real format when the data is too
        // short, and the caller's own value when an earlier check failed.
        desc.Format = described.Format;
        return false;
    }
    desc = described;
    return true;
}

bool CImageLoaderDDS::loadTextureData(io::IReadFile* file, const boost::intrusive_ptr<ITexture>& texture,
                                      const STextureDesc& desc, const STextureDesc*, std::uint32_t) const
{
    SDDSHeader h;
    STextureDesc described;
    // described serves only to run the checks again; the caller's desc is what loadData receives.
    if (file == nullptr || texture == nullptr || !readHeader(file, h) || !describe(file, h, described))
    {
        return false;
    }
    // The stated size can be compared only when the texture keeps the format in desc; in another
    // format its level 0 may well have a different size.
    if (h.has(EDDSF_LINEAR_SIZE) && texture->getPixelFormat() == desc.Format &&
        h.pitchOrLinearSize != texture->getLevelSize(0))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: level 0 size mismatch", file->getFileName());
        return false;
    }
    // The subtraction cannot wrap: readHeader succeeded, so the file holds at least 128 bytes.
    const CDdsDataInfo info(h, static_cast<std::size_t>(file->getSize()) - DataStart);
    return loadData(file, info, desc, texture);
}

// Stricter than the texture route about formats, taking neither masks, volumes nor PVRTC, but
// looser about mipmaps: a 256 x 256 file with 4 levels is accepted here.
boost::intrusive_ptr<CImage> CImageLoaderDDS::loadImage(io::IReadFile* file) const
{
    SDDSHeader h;
    if (file == nullptr || !readHeader(file, h) || !h.has(EDDSF_CAPS) || !h.has(EDDSF_PIXEL_FORMAT))
    {
        return nullptr;
    }
    if (h.depth != 0 && h.has(EDDSF_DEPTH))
    {
        os::Printer::log("UNSUPORTED DDS FORMAT TEXTURE", ELL_ERROR);
        return nullptr;
    }
    if ((h.pixelFlags & EDDSPF_FOURCC) == 0)
    {
        os::Printer::log("UNKNOWN DDS FORMAT TEXTURE", ELL_ERROR);
        return nullptr;
    }
    const E_PIXEL_FORMAT format = getFourCCFormat(h.fourCC, false);
    if (format == EPF_UNKNOWN)
    {
        return nullptr;
    }
    // These branches only log; the ATC formats pass without a message.
    if (format == EPF_COMPRESSED_RGBA_S3TC_DXT1)
    {
        os::Printer::log("DDS : EPF_DXT1 format", ELL_INFORMATION);
    }
    else if (format == EPF_COMPRESSED_RGBA_S3TC_DXT3)
    {
        os::Printer::log("DDS : EPF_DXT3 format", ELL_INFORMATION);
    }
    else if (format == EPF_COMPRESSED_RGBA_S3TC_DXT5)
    {
        os::Printer::log("DDS : EPF_DXT5 format", ELL_INFORMATION);
    }
    if (!detail::checkTextureSize(file, h.width, h.height, 1))
    {
        return nullptr;
    }
    // A count of 0 means the top level alone.
    const std::uint32_t levels = std::max(h.mipmapCount, 1u);
    // A chain cannot go on past 1 x 1. The limit also keeps levels small enough for the 8-bit cast
    // below.
    if (levels > chainLength(h.width, h.height, 1))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: %u mipmap levels do not fit %u x %u", file->getFileName(),
                          levels, h.width, h.height);
        return nullptr;
    }
    const std::size_t size =
        pixel_format::computeSizeInBytes(format, h.width, h.height, static_cast<std::uint8_t>(levels), false);
    // Signed, so a file shorter than its header area gives a negative number and not a huge one.
    const std::int64_t available = static_cast<std::int64_t>(file->getSize()) - DataStart;
    std::unique_ptr<std::uint8_t[]> data;
    // Memory is taken only when the file can fill it, so a header that names a huge size in a
    // small file allocates nothing.
    if (static_cast<std::int64_t>(size) <= available)
    {
        data.reset(new (std::nothrow) std::uint8_t[size]);
    }
    // A null buffer means either too little data or a failed allocation; both are reported as a
    // read error.
    if (!data || !file->seek(DataStart) ||
        file->read(data.get(), static_cast<std::uint32_t>(size)) != static_cast<std::int32_t>(size))
    {
        os::Printer::logf(ELL_ERROR, "loading %s: read error", file->getFileName());
        return nullptr;
    }
    const core::dimension2d<int> dimension(static_cast<int>(h.width), static_cast<int>(h.height));
    // release() gives up the buffer, so from here the image is responsible for it. The mipmap
    // argument leaves out the top level: 9 levels are passed as 8.
    boost::intrusive_ptr<CImage> image(
        new CImage(format, dimension, data.release(), size, levels - 1, true, true));
    return image->data != nullptr ? image : nullptr;
}

IImageLoader* createImageLoaderDDS()
{
    return new CImageLoaderDDS();
}

} // namespace travik::video
