#pragma once

#include "engine/testing/RecordingDriver.h"
#include "engine/video/textures/ITexture.h"

#include <boost/intrusive_ptr.hpp>

#include <string>
#include <vector>

namespace travik::video::test
{

// A driver texture whose driver object is a byte vector; it records the
// driver operations the texture calls and uploads as a real driver would.
class CRecordingTexture : public ITexture
{
public:
    CRecordingTexture(const char* name, IVideoDriver* driver, const STextureDesc& desc)
        : ITexture(name, driver, desc)
    {
    }

    bool bindImpl(bool releaseClientData) override
    {
        calls.push_back("bind");
        setStatus(ETS_BOUND);
        const bool sent = (getDirtyFlags() & (ETDF_DATA | ETDF_SAMPLING)) != 0;
        clearDirtyFlags(ETDF_DATA | ETDF_SAMPLING);
        setAllLevelsDirty(false);
        if (releaseClientData)
        {
            setData(nullptr, true, hasStatus(ETS_ONLY_CLIENT_LEVEL0));
        }
        return sent;
    }

    void unbindImpl() override
    {
        calls.push_back("unbind");
        clearStatus(ETS_BOUND | ETS_BIND_FAILED);
    }

    void* mapImpl(std::uint8_t access, E_TEXTURE_CUBE_MAP_FACE face, std::uint8_t level) override
    {
        calls.push_back("map" + std::to_string(access));
        driverMemory.assign(getLevelSize(level), 0);
        setStatus(ETS_MAPPED_BY_DRIVER);
        setMapping(1, access);
        return driverMemory.data();
    }

    void unmapImpl() const override
    {
        calls.push_back("unmap");
        unmappedLevels.push_back(driverMemory);
        clearStatus(ETS_MAPPED_BY_DRIVER);
    }

    void* getMappedPtr() const override { return driverMemory.data(); }

    void generateMipmapsImpl() override { calls.push_back("generate"); }

    // What an upload leaves: nothing dirty.
    void clearAllDirty()
    {
        clearDirtyFlags(0xFFFF);
        setAllLevelsDirty(false);
    }

    mutable std::vector<std::uint8_t> driverMemory;
    // What the driver mapping held when each was ended.
    mutable std::vector<std::vector<std::uint8_t>> unmappedLevels;
    mutable std::vector<std::string> calls;
};

// A recording driver whose features and busy bits a test chooses; it makes
// recording textures and records texture warm-ups.
class CTextureTestDriver : public CRecordingDriver
{
public:
    using IVideoDriver::clearStateFlags;
    using IVideoDriver::setFeature;
    using IVideoDriver::setStateFlags;

    void forceCommitTexture(const boost::intrusive_ptr<ITexture>& texture) override
    {
        warmUps.push_back(texture.get());
        referencesDuringWarmUp = texture->getReferenceCount();
    }

    boost::intrusive_ptr<CRecordingTexture> makeTexture(const STextureDesc& desc, const char* name = "t")
    {
        return new CRecordingTexture(name, this, desc);
    }

    std::vector<ITexture*> warmUps;
    int referencesDuringWarmUp = 0;
};

inline STextureDesc makeDesc(std::int32_t width, std::int32_t height, bool mipmaps,
                             E_PIXEL_FORMAT format = EPF_A8R8G8B8, E_TEXTURE_TYPE type = ETT_2D)
{
    STextureDesc desc;
    desc.Type = type;
    desc.Format = format;
    desc.Width = width;
    desc.Height = height;
    desc.HasMipmaps = mipmaps;
    return desc;
}

} // namespace travik::video::test
