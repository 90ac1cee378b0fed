// Decal images: a read-only TGA image, the registry of a car's decal images
// with the one that is loaded, a module's cut-out buffer that can be flipped,
// turned and halved, and the module with its clipping against the body
// texture.
#pragma once

#include "engine/video/textures/CImage.h"

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace travik::io
{
class IFileSystem;
}
namespace travik::video
{
class IImageLoader;
}

template <typename T> struct BasicRectangle
{
    T x = 0;
    T y = 0;
    T width = 0;
    T height = 0;
};

// One image loaded from a file, read only.
class RO_Texture
{
public:
    RO_Texture() = default;
    ~RO_Texture() { Reset(); }
    RO_Texture(const RO_Texture&) = delete;
    RO_Texture& operator=(const RO_Texture&) = delete;

    // False, holding no image, when the file cannot be opened or decoded or
    // its name leaves the data folder (absolute or with "..").
    bool Load(const char* fileName, travik::io::IFileSystem* files, const travik::video::IImageLoader& loader);
    void Reset();
    // Null without pixel data or outside the image.
    std::uint8_t* GetDataPtr(int x, int y) const;

    int GetWidth() const { return m_image ? m_image->width : 0; }
    int GetHeight() const { return m_image ? m_image->height : 0; }
    unsigned GetBytesPerPixel() const;
    const std::string& GetFileName() const { return m_fileName; }
    const boost::intrusive_ptr<travik::video::CImage>& GetImage() const { return m_image; }

private:
    boost::intrusive_ptr<travik::video::CImage> m_image;
    std::uint8_t* m_data = nullptr;
    std::string m_fileName;
};

// A car's decal images by id, with the one image currently in memory.
class DecalImageManager
{
public:
    void AddEntry(int imageId, const std::string& fileName) { m_images.emplace(imageId, fileName); }
    void Reset();
    // True when the image is (or already was) the active one. The load's
    // result is not examined: users test the image for pixel data.
    bool ActivateDecalImage(int imageId, travik::io::IFileSystem* files, const travik::video::IImageLoader& loader);
    void LockActiveImage() { m_locked = true; }
    void UnlockActiveImage() { m_locked = false; }
    bool IsLocked() const { return m_locked; }
    int GetActiveId() const { return m_activeId; }
    RO_Texture& GetDecalImage() { return m_texture; }
    const std::map<int, std::string>& GetListOfImages() const { return m_images; }

private:
    RO_Texture m_texture;
    std::map<int, std::string> m_images;
    int m_activeId = -1;
    bool m_locked = false;
};

// One module's cut-out: width x height pixels of m_bytesPerPixel bytes.
class RawImageData
{
public:
    RawImageData() = default;
    RawImageData(int width, int height, unsigned bytesPerPixel);
    RawImageData(const RawImageData&) = delete;
    RawImageData& operator=(const RawImageData&) = delete;

    std::uint8_t* GetDataPtr(int x, int y) const;
    // Takes the buffer over (it must hold width x height pixels); a null
    // buffer is ignored.
    void SetDataPtr(std::unique_ptr<std::uint8_t[]> buffer);
    bool PopulateWithDecalExtract(const BasicRectangle<short>& rectangle, const RO_Texture& source);
    void FlipHorizontally();
    void FlipVertically();
    void Rotate90DegreesClockWise();
    void ResizeToHalf();

    std::int16_t m_x = 0;
    std::int16_t m_y = 0;
    std::int16_t m_width = 0;
    std::int16_t m_height = 0;
    std::unique_ptr<std::uint8_t[]> m_pixels;
    std::uint8_t m_bytesPerPixel = 1;
};

// The module's rectangle record from the car pack's decal entry.
struct DecalRectangleRecord
{
    int number = 0;
    std::uint8_t flags = 0;
    int imageId = 0;
    BasicRectangle<short> rect;
};

class DecalFrameModule
{
public:
    bool IsHorizontalFlipFlagOn() const { return (m_flags & 1) != 0; }
    bool IsVerticalFlipFlagOn() const { return (m_flags & 2) != 0; }
    bool IsRotate90FlagOn() const { return (m_flags & 4) != 0; }
    // Widths or heights of 0 or less in the results mean no overlap.
    void CalcIntersectionWithCarBody(const travik::video::CImage& body, BasicRectangle<int>& bodyRect,
                                     BasicRectangle<int>& cutoutRect) const;
    void CalcIntersectionWithCarBody(int bodyWidth, int bodyHeight, BasicRectangle<int>& bodyRect,
                                     BasicRectangle<int>& cutoutRect) const;

    int m_rectangle = 0;
    int m_x = 0;
    int m_y = 0;
    int m_flags = 0;
    const DecalRectangleRecord* m_rectangleRecord = nullptr;
    std::unique_ptr<RawImageData> m_cutout;
};

// The career's decal unlock states.
class DecalsManager
{
public:
    static constexpr int DecalCount = 24;
    void UnlockAll();
    int m_unlockStates[DecalCount] = {};
};
