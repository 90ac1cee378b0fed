#pragma once

// A race car's decals: the layout read from the car pack's decal entry
// (images, modules cut from them, placements grouped into frames), the
// cut-out pieces with their mirror and turn, their shading by the body
// image, and their blending onto the painted body where the paint mask
// allows colour.
#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace travik::io
{
class IFileSystem;
}
namespace travik::video
{
class CImage;
}

template <class T> struct BasicRectangle
{
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;
};

// A read-only view of 32-bit or other pixels, row length = width.
struct DecalImageView
{
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
};

// A piece cut out of a decal image.
class RawImageData
{
public:
    // Empty: no pixels, one byte per pixel.
    RawImageData() : bytesPerPixel(1) {}
    RawImageData(int width, int height, unsigned char bytesPerPixel);

    std::uint8_t* GetDataPtr(int x, int y);
    const std::uint8_t* GetDataPtr(int x, int y) const;
    // Copies the rectangle's rows from the image to rows 0.. of the piece;
    // the parts of the rectangle outside the image stay zero.
    // False when the piece has no pixels or the image's pixel size is not
    // the piece's.
    bool PopulateWithDecalExtract(const BasicRectangle<short>& rect, const DecalImageView& image);
    // Takes the buffer as the piece's pixels (width x height x bytes per
    // pixel of them); an empty buffer, or one of another size, changes
    // nothing.
    void SetDataPtr(std::vector<std::uint8_t> buffer);
    void ResizeToHalf();
    void FlipHorizontally();
    void FlipVertically();
    void Rotate90DegreesClockWise();

    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::vector<std::uint8_t> pixels;
    unsigned char bytesPerPixel = 4;
};

struct DecalModule
{
    int index = 0;
    std::uint8_t outOfImage = 0;
    std::uint8_t imageId = 0;
    BasicRectangle<short> rect;
};

// One placement of a frame. module is -1 when the placement names a module
// the entry does not hold: such a placement is never cut nor drawn.
struct DecalFrameModule
{
    int moduleIndex = 0;
    int x = 0;
    int y = 0;
    int flags = 0;
    int module = -1;
    std::unique_ptr<RawImageData> piece;

    bool IsHorizontalFlipFlagOn() const { return (flags & 1) != 0; }
    bool IsVerticalFlipFlagOn() const { return (flags & 2) != 0; }
    bool IsRotate90FlagOn() const { return (flags & 4) != 0; }
    // The body area and the piece area the cut-out covers on a body texture
    // of that size (CalcDecalIntersection at the placement); nothing without
    // a cut-out.
    void CalcIntersectionWithCarBody(int bodyWidth, int bodyHeight, BasicRectangle<int>& body,
                                     BasicRectangle<int>& cutout) const;
};

struct DecalFrame
{
    std::vector<DecalFrameModule> modules;
};

// An image of the decal entry. A name that would leave the data folder is
// refused: the entry keeps its id with an empty name, which never loads.
struct DecalImageEntry
{
    std::uint32_t id = 0;
    std::string fileName;
};

// Reads placement bytes at index: module index = byte 0 + 256 x (byte 5 >>
// 6), x and y signed little-endian 16-bit, flags byte 5. False when the
// placement lies outside the table.
bool GetDecalPlacement(const std::vector<std::uint8_t>& placements, int index, DecalFrameModule& out);

// The frame of a garage choice: set x 6 + index - 1, or -1 for index 0 or a
// negative set.
int DecalFrameForChoice(int set, int index);
// The stored frame for a requested value with frameCount frames.
int ClampDecalFrame(int value, int frameCount);

// The decal layout of a car.
class DecalLayout
{
public:
    // Reads a decal entry; false (leaving the layout empty) when it is cut
    // short, a name is not terminated within its length, or a count runs
    // past the bytes left.
    bool Parse(const std::uint8_t* data, std::size_t size);
    void Clear();

    std::vector<DecalImageEntry> images;
    std::vector<DecalModule> modules;
    std::vector<std::uint8_t> placements;
    std::vector<std::uint8_t> frameTable;
    std::vector<DecalFrame> frames;
};

// The body area A and piece area B a piece covers, the position halved on a
// 256 x 256 body. Empty (width or height <= 0) when nothing is drawn.
void CalcDecalIntersection(int pieceX, int pieceY, int pieceWidth, int pieceHeight, int bodyWidth,
                           int bodyHeight, BasicRectangle<int>& a, BasicRectangle<int>& b);

// Cuts, transforms and shades one placement's piece (steps of a decal
// change): marks its module when the rectangle leaves the image, moves the
// placement by (dx, dy), halves the piece on a 256 x 256 body, mirrors and
// turns it, and gives it the body image's shading (body image of the body
// texture's size; null: no shading). Nothing for a placement without a
// module or an image without pixels.
void CutDecalPiece(DecalFrameModule& placement, DecalModule* module, const DecalImageView& image,
                   int bodyWidth, int bodyHeight, const std::uint32_t* bodyImage, int dx, int dy);

// Blends pieces first..last of the frame onto the texture pixels (32-bit,
// rows of bodyWidth) where the mask's bits 8-15 or 16-23 are 255; stops at
// the first piece whose module left its image. A null mask lets nothing
// through.
void BlendDecalPieces(const DecalFrame& frame, const std::vector<DecalModule>& modules, int first, int last,
                      std::uint32_t* texture, int bodyWidth, int bodyHeight, const std::uint32_t* mask);

// One image loaded from a TGA file, read only.
class RO_Texture
{
public:
    RO_Texture();
    ~RO_Texture();
    RO_Texture(const RO_Texture&) = delete;
    RO_Texture& operator=(const RO_Texture&) = delete;

    // Keeps the name and loads the file through the engine's file system
    // with the engine's TGA loader; false, holding no image, when the name
    // is empty or the file cannot be opened or decoded.
    bool Load(const std::string& fileName, travik::io::IFileSystem* fileSystem);
    // Releases the image and empties the name.
    void Reset();
    // Pixel (x, y), rows of the image's width; null without pixel data or
    // outside the image.
    const std::uint8_t* GetDataPtr(int x, int y) const;
    // The pixels as one tight block; empty without pixel data.
    DecalImageView GetView() const;
    const std::string& GetFileName() const { return m_fileName; }

private:
    boost::intrusive_ptr<travik::video::CImage> m_image;
    const std::uint8_t* m_data = nullptr;
    std::string m_fileName;
};

// The images of a car's decal entry by id, and the one that is loaded.
class DecalImageManager
{
public:
    ~DecalImageManager();
    // Unlocks, releases the image, forgets the entries; no image active.
    void Reset();
    // Registers an image; an id already present keeps its first name.
    void AddEntry(int id, const std::string& fileName);
    const std::map<int, std::string>& GetListOfImages() const { return m_images; }
    // Makes the image of the id the active one: true when it is (or already
    // was, even if its file did not load); false, keeping the active image,
    // for an unknown id or any other id while locked. A file that does not
    // load leaves the id active without pixels.
    bool ActivateDecalImage(int id, travik::io::IFileSystem* fileSystem);
    void LockActiveImage() { m_locked = true; }
    void UnlockActiveImage() { m_locked = false; }
    bool IsActiveImageLocked() const { return m_locked; }
    int GetActiveId() const { return m_activeId; }
    const RO_Texture& GetDecalImage() const { return m_texture; }
    // The active image's pixels; empty when none or it failed to load.
    DecalImageView GetActiveView() const { return m_texture.GetView(); }

private:
    RO_Texture m_texture;
    std::map<int, std::string> m_images;
    int m_activeId = -1;
    bool m_locked = false;
};

// Loads a TGA file through the engine's file system; null when it cannot.
boost::intrusive_ptr<travik::video::CImage> LoadCarImage(travik::io::IFileSystem* fileSystem,
                                                         const std::string& fileName);
