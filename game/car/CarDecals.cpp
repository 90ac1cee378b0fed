/*
 * Reads a car's decal entry into images, modules and frames, cuts pieces out of TGA images and
 * blends them onto the painted body. DecalLayout::Parse fills the tables, DecalImageManager holds
 * one loaded image at a time, CutDecalPiece copies pixels from an image view into a piece owned by
 * the placement, and BlendDecalPieces draws those pieces. A module's image must be active when its
 * piece is cut, but may be replaced afterwards because the piece has its own pixels. Cutting and
 * blending both place pieces with CalcDecalIntersection, so they must be given the same body size
 * for shading and drawing to line up.
 */
#include "game/car/CarDecals.h"

#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/CImageLoaderTGA.h"
#include "engine/video/textures/EPixelFormat.h"

#include <algorithm>
#include <cstring>

RawImageData::RawImageData(int w, int h, unsigned char bpp)
    : width(static_cast<std::int16_t>(std::clamp(w, 0, 0x7FFF))),
      height(static_cast<std::int16_t>(std::clamp(h, 0, 0x7FFF))), bytesPerPixel(bpp)
{
    // Uses the clamped members, not w and h, so a negative size gives an empty buffer. The zero
    // fill makes pixels that are never copied transparent in a 4-byte piece, since their alpha is
    // 0.
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bpp, 0);
}

// Rows lie top to bottom without padding: in a piece 4 wide with 4-byte pixels, (1, 2) is at byte
// (2 * 4 + 1) * 4 = 36. Nothing is checked here, so the caller must keep the position inside the
// piece.
std::uint8_t* RawImageData::GetDataPtr(int px, int py)
{
    return pixels.data() +
           (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + px) * bytesPerPixel;
}

const std::uint8_t* RawImageData::GetDataPtr(int px, int py) const
{
    return pixels.data() +
           (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + px) * bytesPerPixel;
}

void RawImageData::SetDataPtr(std::vector<std::uint8_t> buffer)
{
    const std::size_t size = static_cast<std::size_t>(std::max<int>(width, 0)) *
                             static_cast<std::size_t>(std::max<int>(height, 0)) * bytesPerPixel;
    if (buffer.empty() || buffer.size() != size)
        return;
    pixels = std::move(buffer);
}

bool RawImageData::PopulateWithDecalExtract(const BasicRectangle<short>& rect, const DecalImageView& image)
{
    if (pixels.empty() || image.pixels == nullptr || image.bytesPerPixel != bytesPerPixel)
        return false;
    // Only the part of the rectangle inside both the image and the piece.
    const int left = std::max<int>(rect.x, 0);
    // The third bound is the piece's own width, which CutDecalPiece may have made smaller than the
    // rectangle. For x = -2 and width 8 in both rectangle and piece, on an image 4 wide, left is 0
    // and right is min(6, 4, 6) = 4.
    const int right =
        std::min({rect.x + static_cast<int>(rect.width), image.width, rect.x + static_cast<int>(width)});
    const int top = std::max<int>(rect.y, 0);
    const int bottom =
        std::min({rect.y + static_cast<int>(rect.height), image.height, rect.y + static_cast<int>(height)});
    // A negative difference would turn into a huge size in the unsigned rowBytes. An empty height
    // needs no such test, as the loop below then does not run.
    if (right <= left)
        return true;
    const std::size_t rowBytes = static_cast<std::size_t>(right - left) * bytesPerPixel;
    for (int row = top; row < bottom; ++row)
    {
        const std::uint8_t* from =
            image.pixels +
            (static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) + left) * bytesPerPixel;
        // Subtracting the rectangle's corner keeps the cut-out at its place: with rect.x = -2,
        // image column 0 lands in piece column 2 and columns 0 and 1 stay zero.
        std::memcpy(GetDataPtr(left - rect.x, row - rect.y), from, rowBytes);
    }
    return true;
}

// Keeps the top left pixel of each 2 x 2 block without averaging. An odd last row or column is
// dropped, so a width of 5 becomes 2.
void RawImageData::ResizeToHalf()
{
    RawImageData half(width / 2, height / 2, bytesPerPixel);
    for (int py = 0; py < half.height; ++py)
        for (int px = 0; px < half.width; ++px)
            std::memcpy(half.GetDataPtr(px, py), GetDataPtr(2 * px, 2 * py), bytesPerPixel);
    // GetDataPtr computes offsets from width, so the size and the pixels have to change together.
    width = half.width;
    height = half.height;
    pixels.swap(half.pixels);
}

void RawImageData::FlipHorizontally()
{
    // Swaps pixels from both ends towards the middle; the middle column of an odd width stays
    // where it is.
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width / 2; ++px)
            std::swap_ranges(GetDataPtr(px, py), GetDataPtr(px, py) + bytesPerPixel,
                             GetDataPtr(width - 1 - px, py));
}

void RawImageData::FlipVertically()
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    for (int py = 0; py < height / 2; ++py)
        std::swap_ranges(GetDataPtr(0, py), GetDataPtr(0, py) + rowBytes, GetDataPtr(0, height - 1 - py));
}

// The target pixel (px, py) comes from source (py, height - 1 - px). A piece 3 wide and 2 high
// becomes 2 wide and 3 high, and its top left pixel (0, 0) moves to (1, 0), the top right.
void RawImageData::Rotate90DegreesClockWise()
{
    RawImageData turned(height, width, bytesPerPixel);
    for (int py = 0; py < turned.height; ++py)
        for (int px = 0; px < turned.width; ++px)
            std::memcpy(turned.GetDataPtr(px, py), GetDataPtr(py, height - 1 - px), bytesPerPixel);
    width = turned.width;
    height = turned.height;
    pixels.swap(turned.pixels);
}

bool GetDecalPlacement(const std::vector<std::uint8_t>& placements, int index, DecalFrameModule& out)
{
    // The sign is tested before the cast, which would turn a negative index into a huge one. A
    // table of 12 bytes holds indices 0 and 1.
    if (index < 0 || static_cast<std::size_t>(index) * 6 + 6 > placements.size())
        return false;
    const std::uint8_t* p = placements.data() + static_cast<std::size_t>(index) * 6;
    // The top two bits of the flags byte extend the module index to 0..1023: byte 0 = 5 and byte 5
    // = 0x41 give 5 + 256 * 1 = 261, with flag bit 1 set as well.
    out.moduleIndex = p[0] + 256 * (p[5] >> 6);
    out.x = static_cast<std::int16_t>(p[1] | p[2] << 8);
    out.y = static_cast<std::int16_t>(p[3] | p[4] << 8);
    // Stored whole, with the index bits still in it, so flags must be tested bit by bit and not
    // compared as a number.
    out.flags = p[5];
    return true;
}

int DecalFrameForChoice(int set, int index)
{
    if (set < 0 || index == 0)
        return -1;
    // Each set takes six consecutive frames: set 2 with index 3 gives 2 * 6 + 3 - 1 = 14.
    const int frame = set * 6 + index - 1;
    return frame < 0 ? -1 : frame;
}

// -1 stands for no decal and is kept. With 5 frames, 3 stays 3, 7 falls back to frame 0 and -4
// becomes -1; with no frames the answer is -1 throughout.
int ClampDecalFrame(int value, int frameCount)
{
    if (value >= -1 && value < frameCount)
        return value;
    if (value < -1)
        return -1;
    return frameCount > 0 ? 0 : -1;
}

namespace
{

// A bounded little-endian reader over a decal entry.
class DecalReader
{
public:
    DecalReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool bytes(void* out, std::size_t count)
    {
        // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + count could
        // overflow for a large count. A failed read leaves the position unmoved.
        if (m_data == nullptr || count > m_size - m_pos)
            return false;
        // An empty table has no buffer to copy into.
        if (count == 0)
            return true;
        std::memcpy(out, m_data + m_pos, count);
        m_pos += count;
        return true;
    }
    bool u16(std::uint32_t& out)
    {
        std::uint8_t b[2] = {};
        if (!bytes(b, 2))
            return false;
        out = static_cast<std::uint32_t>(b[0] | b[1] << 8);
        return true;
    }
    bool u32(std::uint32_t& out)
    {
        std::uint8_t b[4] = {};
        if (!bytes(b, 4))
            return false;
        // Each byte is widened to unsigned first, because shifting a promoted int by 24 could run
        // into its sign bit.
        out = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
              static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        return true;
    }
    std::size_t left() const { return m_size - m_pos; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Splits the name at both kinds of slash and refuses a part that is exactly "..", so "a/../b"
// fails while "a..b" passes. A leading slash or a colon anywhere, as in a drive letter, is refused
// too.
bool decalNameStaysInside(const std::string& name)
{
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return false;
    if (name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    // The bound includes size() so that a name without a slash, or its last part, is still
    // compared. After that part start becomes size() + 1 and the loop ends.
    while (start <= name.size())
    {
        std::size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string::npos)
            stop = name.size();
        if (name.compare(start, stop - start, "..") == 0)
            return false;
        start = stop + 1;
    }
    return true;
}

std::int16_t decalShort(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

} // namespace

void DecalLayout::Clear()
{
    images.clear();
    modules.clear();
    placements.clear();
    frameTable.clear();
    frames.clear();
}

// Walks the entry strictly in order: header, images up to a zero length, modules, placements,
// frames. Every table's size is compared with the bytes left before it is allocated or read, so a
// damaged count fails early and the reads that follow need no checks of their own.
bool DecalLayout::Parse(const std::uint8_t* data, std::size_t size)
{
    Clear();
    DecalReader in(data, size);
    std::uint32_t word = 0;
    // The six header bytes are read only to step over them; word is overwritten and not used.
    // Nothing has been filled yet, so this failure needs no Clear.
    if (!in.u16(word) || !in.u32(word))
        return false;
    for (;;)
    {
        std::uint32_t length = 0;
        if (!in.u32(length))
            return Clear(), false;
        if (length == 0)
            break;
        // The name and its id must fit in what is left.
        if (length > in.left() || in.left() - length < 4)
            return Clear(), false;
        std::string name(length, '\0');
        in.bytes(name.data(), length);
        const std::size_t end = name.find('\0');
        if (end == std::string::npos)
            return Clear(), false;
        // Cuts the name at its first zero byte; anything behind it within the stated length is
        // dropped.
        name.resize(end);
        std::uint32_t id = 0;
        in.u32(id);
        // The name comes from the pack and is opened under the data folder:
        // one that leaves it (absolute, or through "..") is kept without its
        // name, so that its id names an image that never loads, as a
        // missing file: the pieces cut from it are left out rather than cut
        // from whichever image was active before.
        if (!decalNameStaysInside(name))
            name.clear();
        images.push_back({id, name});
    }
    std::uint32_t moduleCount = 0;
    if (!in.u16(moduleCount) || static_cast<std::size_t>(moduleCount) * 9 > in.left())
        return Clear(), false;
    for (std::uint32_t i = 0; i < moduleCount; ++i)
    {
        std::uint8_t m[9] = {};
        in.bytes(m, 9);
        DecalModule module;
        module.index = static_cast<int>(i);
        module.imageId = m[0];
        // Four signed 16-bit values in the order x, y, width, height. Negative ones are kept here
        // and dealt with when the piece is cut.
        module.rect = {decalShort(m + 1), decalShort(m + 3), decalShort(m + 5), decalShort(m + 7)};
        modules.push_back(module);
    }
    std::uint32_t placementCount = 0;
    if (!in.u16(placementCount) || static_cast<std::size_t>(placementCount) * 6 > in.left())
        return Clear(), false;
    placements.resize(static_cast<std::size_t>(placementCount) * 6);
    in.bytes(placements.data(), placements.size());
    std::uint32_t frameCount = 0;
    if (!in.u16(frameCount))
        return Clear(), false;
    if (frameCount == 0)
        return true;
    // The frame entries; the table after them is not used.
    if (static_cast<std::size_t>(frameCount) * 4 > in.left())
        return Clear(), false;
    frameTable.resize(static_cast<std::size_t>(frameCount) * 4);
    in.bytes(frameTable.data(), frameTable.size());
    for (std::uint32_t f = 0; f < frameCount; ++f)
    {
        const std::uint8_t* entry = frameTable.data() + static_cast<std::size_t>(f) * 4;
        const int count = entry[0];
        // Byte 0 is the number of placements and bytes 2 and 3 the first one; byte 1 is not read.
        // The entry 03 00 0A 00 takes placements 10, 11 and 12.
        const int first = entry[2] | entry[3] << 8;
        DecalFrame frame;
        for (int k = 0; k < count; ++k)
        {
            DecalFrameModule placement;
            // A placement outside the table is still added, with no module, so that the later ones
            // keep their positions in the frame, which BlendDecalPieces uses to select its range.
            if (!GetDecalPlacement(placements, first + k, placement))
                placement.moduleIndex = -1;
            if (placement.moduleIndex >= 0 &&
                static_cast<std::size_t>(placement.moduleIndex) < modules.size())
                placement.module = placement.moduleIndex;
            frame.modules.push_back(std::move(placement));
        }
        frames.push_back(std::move(frame));
    }
    return true;
}

// Clips a piece against the body. A 64 x 32 piece at (-10, 20) on a 512 x 512 body gives the body
// area (0, 20) and the piece area (10, 0), both 54 x 32.
void CalcDecalIntersection(int pieceX, int pieceY, int pieceWidth, int pieceHeight, int bodyWidth,
                           int bodyHeight, BasicRectangle<int>& a, BasicRectangle<int>& b)
{
    if (bodyWidth == 256 && bodyHeight == 256)
    {
        // Only the position is halved, as CutDecalPiece has already halved the piece itself. The
        // division rounds towards zero, so -5 becomes -2.
        pieceX /= 2;
        pieceY /= 2;
    }
    a.x = std::max(0, pieceX);
    a.y = std::max(0, pieceY);
    // Turns zero or negative when the piece lies wholly off the body; the callers' loops then do
    // not run.
    a.width = std::min(pieceX + pieceWidth, bodyWidth) - a.x;
    a.height = std::min(pieceY + pieceHeight, bodyHeight) - a.y;
    b.x = pieceX < 0 ? -pieceX : 0;
    b.y = pieceY < 0 ? -pieceY : 0;
    b.width = a.width;
    b.height = a.height;
}

void CutDecalPiece(DecalFrameModule& placement, DecalModule* module, const DecalImageView& image,
                   int bodyWidth, int bodyHeight, const std::uint32_t* bodyImage, int dx, int dy)
{
    if (module == nullptr || image.pixels == nullptr)
        return;
    const BasicRectangle<short>& r = module->rect;
    // The mark stays on the module, which several placements may share, and is not cleared here.
    // The sums are computed as int, so two large shorts do not overflow.
    if (r.x < 0 || r.y < 0 || r.x + r.width > image.width || r.y + r.height > image.height)
        module->outOfImage = 1;
    // A rectangle inside its image is at most the image's size. One that
    // leaves it is never blended; its piece is cut no larger than the image
    // or the body, so a damaged entry's 32767 x 32767 rectangle does not ask
    // for gigabytes.
    const int width = std::min<int>(r.width, std::max(image.width, bodyWidth));
    const int height = std::min<int>(r.height, std::max(image.height, bodyHeight));
    auto piece = std::make_unique<RawImageData>(width, height, static_cast<unsigned char>(image.bytesPerPixel));
    // The move is added to the stored position, so cutting the same placement again with the same
    // dx moves it once more. It comes before the shading, which has to sample the body at the new
    // position.
    placement.x += dx;
    placement.y += dy;
    piece->x = static_cast<std::int16_t>(placement.x);
    piece->y = static_cast<std::int16_t>(placement.y);
    piece->PopulateWithDecalExtract(r, image);
    // The steps run in a fixed order: halve, mirror, then turn. Turning before mirroring would
    // give a different picture, and the turn swaps width and height, so the intersection below has
    // to be taken after it.
    if (bodyWidth == 256 && bodyHeight == 256)
        piece->ResizeToHalf();
    if ((placement.flags & 1) != 0)
        piece->FlipHorizontally();
    if ((placement.flags & 2) != 0)
        piece->FlipVertically();
    if ((placement.flags & 4) != 0)
        piece->Rotate90DegreesClockWise();
    // Shading reads the fourth byte as alpha, so pieces with another pixel size stay unshaded.
    if (bodyImage != nullptr && piece->bytesPerPixel == 4)
    {
        BasicRectangle<int> a;
        BasicRectangle<int> b;
        CalcDecalIntersection(placement.x, placement.y, piece->width, piece->height, bodyWidth, bodyHeight, a,
                              b);
        for (int i = 0; i < a.height; ++i)
        {
            for (int j = 0; j < a.width; ++j)
            {
                std::uint8_t* s = piece->GetDataPtr(b.x + j, b.y + i);
                if (s[3] == 0)
                    continue;
                const std::uint32_t t =
                    bodyImage[static_cast<std::size_t>(a.y + i) * static_cast<std::size_t>(bodyWidth) +
                              (a.x + j)];
                // A body value of 128 leaves the colour unchanged, lower ones darken it and higher
                // ones brighten it: 100 over 160 gives 132, and 240 over 200 gives 312, clamped to
                // 255. Alpha is not touched.
                for (int c = 0; c < 3; ++c)
                    s[c] = static_cast<std::uint8_t>(
                        std::clamp(s[c] + static_cast<int>((t >> (8 * c)) & 0xFF) - 128, 0, 255));
            }
        }
    }
    // The placement takes ownership, and a piece from an earlier cut is freed here.
    placement.piece = std::move(piece);
}

void BlendDecalPieces(const DecalFrame& frame, const std::vector<DecalModule>& modules, int first, int last,
                      std::uint32_t* texture, int bodyWidth, int bodyHeight, const std::uint32_t* mask)
{
    if (texture == nullptr || mask == nullptr)
        return;
    first = std::max(first, 0);
    // The cast comes before the subtraction, so an empty frame gives -1 and no pass of the loop.
    last = std::min(last, static_cast<int>(frame.modules.size()) - 1);
    for (int k = first; k <= last; ++k)
    {
        const DecalFrameModule& placement = frame.modules[static_cast<std::size_t>(k)];
        if (placement.module < 0 || static_cast<std::size_t>(placement.module) >= modules.size())
            continue;
        // This ends the whole run, so later pieces are not drawn either, while a placement without
        // a module or a usable piece is merely skipped.
        if (modules[static_cast<std::size_t>(placement.module)].outOfImage != 0)
            break;
        const RawImageData* piece = placement.piece.get();
        if (piece == nullptr || piece->bytesPerPixel != 4)
            continue;
        BasicRectangle<int> a;
        BasicRectangle<int> b;
        CalcDecalIntersection(placement.x, placement.y, piece->width, piece->height, bodyWidth, bodyHeight, a,
                              b);
        for (int i = 0; i < a.height; ++i)
        {
            for (int j = 0; j < a.width; ++j)
            {
                const std::size_t at =
                    static_cast<std::size_t>(a.y + i) * static_cast<std::size_t>(bodyWidth) + (a.x + j);
                const std::uint32_t q = mask[at];
                // A pixel is open when either channel is exactly 255; 254 in both keeps it closed.
                if (((q >> 8) & 0xFF) != 255 && ((q >> 16) & 0xFF) != 255)
                    continue;
                const std::uint8_t* s = piece->GetDataPtr(b.x + j, b.y + i);
                const int alpha = s[3];
                if (alpha == 0)
                    continue;
                const std::uint32_t p = texture[at];
                const float weight = static_cast<float>(alpha) / 255.0f;
                // The texture takes over the piece's alpha instead of blending it, so a half
                // transparent decal pixel leaves its own alpha in the texture.
                std::uint32_t result = static_cast<std::uint32_t>(alpha) << 24;
                for (int c = 0; c < 3; ++c)
                {
                    // With piece colour 200, alpha 128 and texture colour 100, this gives about
                    // 100.4 + 49.8 = 150.2, stored as 150 because the fraction is cut off.
                    const float mixed = static_cast<float>(s[c]) * static_cast<float>(alpha) / 255.0f +
                                        static_cast<float>((p >> (8 * c)) & 0xFF) * (1.0f - weight);
                    result |= static_cast<std::uint32_t>(std::min(static_cast<int>(mixed), 255)) << (8 * c);
                }
                texture[at] = result;
            }
        }
    }
}

void DecalFrameModule::CalcIntersectionWithCarBody(int bodyWidth, int bodyHeight, BasicRectangle<int>& body,
                                                   BasicRectangle<int>& cutout) const
{
    // Both rectangles keep the caller's values in this case, so they should be initialised before
    // the call.
    if (piece == nullptr)
        return;
    CalcDecalIntersection(x, y, piece->width, piece->height, bodyWidth, bodyHeight, body, cutout);
}

// Defined here because the header only declares CImage, and releasing the intrusive_ptr needs the
// full type.
RO_Texture::RO_Texture() = default;
RO_Texture::~RO_Texture() = default;

bool RO_Texture::Load(const std::string& fileName, travik::io::IFileSystem* fileSystem)
{
    Reset();
    m_fileName = fileName;
    // An image refused by its entry has no name: nothing is opened.
    if (fileName.empty())
        return false;
    m_image = LoadCarImage(fileSystem, fileName);
    if (m_image == nullptr)
        return false;
    // Borrowed from the image, so it is valid only while m_image holds it; Reset clears both
    // together.
    m_data = m_image->data;
    return true;
}

void RO_Texture::Reset()
{
    m_image = nullptr;
    m_data = nullptr;
    m_fileName.clear();
}

DecalImageView RO_Texture::GetView() const
{
    DecalImageView view;
    if (m_image == nullptr || m_data == nullptr)
        return view;
    const int bpp = travik::video::pixel_format::getDesc(m_image->format).bytesPerPixel;
    // Rows must follow one another without padding: the pieces are cut
    // from rows of exactly width pixels.
    if (bpp <= 0 || m_image->pitch != static_cast<unsigned>(m_image->width * bpp))
        return view;
    view.pixels = m_data;
    view.width = m_image->width;
    view.height = m_image->height;
    view.bytesPerPixel = bpp;
    return view;
}

const std::uint8_t* RO_Texture::GetDataPtr(int px, int py) const
{
    const DecalImageView view = GetView();
    if (view.pixels == nullptr || px < 0 || py < 0 || px >= view.width || py >= view.height)
        return nullptr;
    return view.pixels +
           (static_cast<std::size_t>(py) * static_cast<std::size_t>(view.width) + static_cast<std::size_t>(px)) *
               static_cast<std::size_t>(view.bytesPerPixel);
}

DecalImageManager::~DecalImageManager() = default;

void DecalImageManager::Reset()
{
    m_locked = false;
    m_texture.Reset();
    m_images.clear();
    m_activeId = -1;
}

void DecalImageManager::AddEntry(int id, const std::string& fileName)
{
    m_images.emplace(id, fileName);
}

bool DecalImageManager::ActivateDecalImage(int id, travik::io::IFileSystem* fileSystem)
{
    // Tested before the lock, so asking for the active image succeeds even while locked and does
    // not load it again.
    if (id == m_activeId)
        return true;
    if (m_locked)
        return false;
    const auto found = m_images.find(id);
    if (found == m_images.end())
        return false;
    // The result of the load is not examined: users test for pixels.
    m_texture.Load(found->second, fileSystem);
    // Set even after a failed load, so the same id is not tried again until another image is
    // activated or Reset is called.
    m_activeId = id;
    return true;
}

boost::intrusive_ptr<travik::video::CImage> LoadCarImage(travik::io::IFileSystem* fileSystem,
                                                         const std::string& fileName)
{
    if (fileSystem == nullptr)
        return nullptr;
    travik::io::IReadFile* file = fileSystem->createAndOpenFile(fileName.c_str());
    if (file == nullptr)
        return nullptr;
    boost::intrusive_ptr<travik::video::CImage> image;
    {
        // The false makes the pointer take over the reference from new without adding one. The
        // inner block releases the loader before the file is dropped.
        boost::intrusive_ptr<travik::video::CImageLoaderTGA> loader(new travik::video::CImageLoaderTGA(),
                                                                    false);
        image = loader->loadImage(file);
    }
    // Reached whether or not decoding worked, so the opened file is released exactly once.
    file->drop();
    // An image without pixels or with an unknown format counts as a failure, so RO_Texture::Load
    // can use data without testing it.
    if (image != nullptr && (image->data == nullptr || image->format == travik::video::EPF_UNKNOWN))
        return nullptr;
    return image;
}
