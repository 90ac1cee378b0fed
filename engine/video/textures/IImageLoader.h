#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/video/textures/CImage.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace travik::io
{
class IReadFile;
class IWriteFile;
} // namespace travik::io

namespace travik::video
{

// Reads one image file format. Every loader decodes whole files into images;
// the texture container formats also describe a texture from their header
// and stream their data straight into it.
class IImageLoader : public IReferenceCounted
{
public:
    // What a loader tells loadData about the data part of its file.
    class IDataInfo
    {
    public:
        virtual ~IDataInfo() = default;
        // Data bytes from the current file position (just after the header).
        virtual std::size_t getFileDataSize() const = 0;
        // The file's row pitch of a level, 0 when the format and width give it.
        virtual std::size_t getFilePitch(std::uint8_t level) const = 0;
        // Bytes to skip at the start of every face before its first level.
        virtual std::size_t getFaceStartOffset() const = 0;
        virtual bool isLittleEndian() const = 0;
        // Rows are stored bottom-up.
        virtual bool needsFlip() const = 0;
    };

    virtual bool isALoadableFileExtension(const char* fileName) const = 0;
    // Reads from the current position and need not restore it.
    virtual bool isALoadableFileFormat(io::IReadFile* file) const = 0;
    // A new image, or null when the file cannot be decoded.
    virtual boost::intrusive_ptr<CImage> loadImage(io::IReadFile* file) const = 0;

    virtual bool hasTextureLoadInterface() const { return false; }
    // Fills the description from the header without reading the data.
    virtual bool loadTextureHeader(io::IReadFile* file, STextureDesc& desc) const { return false; }
    // Streams the file's data into the texture. The description is that of
    // the data to load; with reducedDesc given, keptMipmapCount asks to skip
    // the largest levels of the file.
    virtual bool loadTextureData(io::IReadFile* file, const boost::intrusive_ptr<ITexture>& texture,
                                 const STextureDesc& desc, const STextureDesc* reducedDesc,
                                 std::uint32_t keptMipmapCount) const
    {
        return false;
    }

    // Copies the data part of the file (positioned just after the header)
    // into the texture, converting pixel format and dropping levels the
    // texture does not have.
    static bool loadData(io::IReadFile* file, const IDataInfo& info, const STextureDesc& desc,
                         const boost::intrusive_ptr<ITexture>& texture);
};

// Writes images in one file format.
class IImageWriter : public IReferenceCounted
{
public:
    virtual bool isAWriteableFileExtension(const char* fileName) const = 0;
    // The parameter is the writer's own (the JPEG quality).
    virtual bool writeImage(io::IWriteFile* file, const boost::intrusive_ptr<CImage>& image,
                            std::uint32_t parameter) const = 0;
};

} // namespace travik::video
