// A plain client-memory buffer, as the null driver makes them: for tests
// and benchmarks that build meshes without a graphics driver.
#pragma once

#include "engine/video/IBuffer.h"

namespace travik::test
{

class CHeapBuffer : public video::IBuffer
{
public:
    CHeapBuffer(video::E_BUFFER_TYPE type, std::uint32_t size)
        : IBuffer(type, video::EBU_CLIENT_ONLY, size, new std::uint8_t[size](), video::EBF_OWNS_DATA)
    {
    }
    void bindImpl(bool) override {}
    void unbindImpl() override {}
    void* mapImpl(video::E_BUFFER_MAP_ACCESS) const override { return nullptr; }
    void unmapImpl() const override {}
    void* getMappedPtr() const override { return nullptr; }
    boost::intrusive_ptr<video::IBuffer> cloneImpl() const override { return nullptr; }
};

} // namespace travik::test
