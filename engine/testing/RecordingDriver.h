#pragma once

#include "engine/video/CDriverBinding.h"
#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace travik::video::test
{

// A driver buffer whose driver object is a byte vector; it records every call
// the buffer makes into the driver side.
class CRecordingBuffer : public IBuffer
{
public:
    CRecordingBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size, void* data, bool ownsData)
        : IBuffer(type, usage, size, data, ownsData ? EBF_OWNS_DATA : 0)
    {
    }

    void bindImpl(bool releaseClientData) override
    {
        calls.push_back("bind");
        if (!hasFlags(EBF_DRIVER_OBJECT))
        {
            setFlags(EBF_DRIVER_OBJECT);
            driverCopy.assign(getSize(), 0);
        }
        if (hasFlags(EBF_DIRTY) && getData() != nullptr)
        {
            std::memcpy(driverCopy.data(), getData(), getSize());
            clearFlags(EBF_DIRTY);
        }
        if (releaseClientData && getData() != nullptr)
        {
            reset(getSize(), nullptr, true);
            clearFlags(EBF_DIRTY);
        }
    }

    void unbindImpl() override
    {
        calls.push_back("unbind");
        driverCopy.clear();
        clearFlags(EBF_DRIVER_OBJECT | EBF_DRIVER_FAILED);
        if (getSize() != 0)
        {
            clearFlags(EBF_STALE);
            setFlags(EBF_DIRTY);
        }
    }

    void* mapImpl(E_BUFFER_MAP_ACCESS access) const override
    {
        calls.push_back("map" + std::to_string(access));
        setMappingState(1, access);
        setFlags(EBF_DRIVER_MAPPED);
        return driverCopy.data();
    }

    void unmapImpl() const override
    {
        calls.push_back("unmap");
        clearFlags(EBF_DRIVER_MAPPED);
    }

    void* getMappedPtr() const override { return driverCopy.data(); }

    // As the null driver does: the clone points at the same client memory
    // without owning it.
    boost::intrusive_ptr<IBuffer> cloneImpl() const override
    {
        return new CRecordingBuffer(getType(), getUsage(), getSize(), getData(), false);
    }

    // What a driver whose object changes on its own side would do.
    void changeDriverCopy(std::uint8_t value)
    {
        std::memset(driverCopy.data(), value, driverCopy.size());
        setFlags(EBF_STALE);
    }

    mutable std::vector<std::uint8_t> driverCopy;
    mutable std::vector<std::string> calls;
};

// A buffer of size bytes 0, 1, 2 ... in an owned client copy.
inline boost::intrusive_ptr<CRecordingBuffer>
makeBuffer(std::uint32_t size, E_BUFFER_USAGE usage = EBU_STATIC, E_BUFFER_TYPE type = EBT_VERTEX)
{
    auto* bytes = new std::uint8_t[size];
    for (std::uint32_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return new CRecordingBuffer(type, usage, size, bytes, true);
}

// Gives the attribute's stream of the set a buffer of its own holding
// vertexCount values, tightly packed from offset 0.
inline void fillStream(CVertexStreams& set, E_VERTEX_ATTRIBUTE attribute, E_VERTEX_ATTRIBUTE_VALUE_TYPE type,
                       std::uint16_t components, const void* values, std::uint32_t vertexCount)
{
    SVertexStream& stream = *set.getStream(attribute);
    stream.ValueType = type;
    stream.ComponentCount = components;
    stream.Stride = static_cast<std::uint16_t>(components * detail::getValueTypeSize(type));
    stream.Offset = 0;
    stream.Buffer = makeBuffer(stream.Stride * vertexCount);
    std::memcpy(stream.Buffer->getData(), values, stream.Stride * vertexCount);
}

// A driver that makes recording buffers and records process-buffer returns.
class CRecordingDriver : public CNullDriver
{
public:
    CRecordingDriver() : CNullDriver(nullptr, SDriverParameters{}) {}

    struct SRelease
    {
        E_PROCESS_BUFFER_TYPE type;
        bool withStreams;
        std::uint32_t firstVertex;
        std::uint32_t attributeMask;
        CDriverBinding* binding;
    };

    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                                               void* data, bool ownsData) override
    {
        ++createdBuffers;
        return new CRecordingBuffer(type, usage, size, data, ownsData);
    }

    void releaseProcessBuffer(E_PROCESS_BUFFER_TYPE type, const boost::intrusive_ptr<CVertexStreams>& streams,
                              std::uint32_t firstVertex, std::uint32_t attributeMask,
                              CDriverBinding* binding) override
    {
        releases.push_back({type, streams != nullptr, firstVertex, attributeMask, binding});
    }

    int createdBuffers = 0;
    std::vector<SRelease> releases;
};

// A null driver that counts what reaches the concrete driver: draws,
// flushes, material commits, viewports sent to the graphics API and buffers
// made.
class CCountingDriver : public CNullDriver
{
public:
    explicit CCountingDriver(core::dimension2d<std::int32_t> screen = {800, 480})
        : CNullDriver(nullptr, SDriverParameters{screen})
    {
    }

    boost::intrusive_ptr<IBuffer> createBuffer(E_BUFFER_TYPE type, E_BUFFER_USAGE usage, std::uint32_t size,
                                               void* data, bool ownsData) override
    {
        ++createdBuffers;
        return CNullDriver::createBuffer(type, usage, size, data, ownsData);
    }
    void setViewportImpl(const core::rect<std::int32_t>& viewport) override { viewports.push_back(viewport); }
    void drawImpl(const CVertexStreams&, const CPrimitiveStream&, CDriverBinding**) override { ++draws; }
    void flush() override { ++flushes; }
    void commitCurrentMaterial() override { ++materialCommits; }
    void commitMaterialRenderer(CMaterialRenderer*) override { ++rendererCommits; }

    void setFeatureBit(E_VIDEO_DRIVER_FEATURE feature, bool on) { setFeature(feature, on); }

    int createdBuffers = 0;
    int draws = 0;
    int flushes = 0;
    int materialCommits = 0;
    int rendererCommits = 0;
    std::vector<core::rect<std::int32_t>> viewports;
};

// A render target that counts its binds.
class CCountingTarget : public IRenderTarget
{
public:
    CCountingTarget(IVideoDriver* driver, core::dimension2d<std::int32_t> size) : IRenderTarget(driver, size) {}

    void bind() override { ++binds; }
    void unbind() override { ++unbinds; }

    int binds = 0;
    int unbinds = 0;
};

} // namespace travik::video::test
