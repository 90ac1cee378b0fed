/*
 * Gives the tests a null driver and a render target that record the calls reaching their virtual
 * hooks. Buffer creation is counted and then passed on to CNullDriver, while the viewport, draw,
 * flush and bind hooks do nothing but record. Nothing here resets the counters, so tests compare
 * totals since construction.
 */
#pragma once

#include "engine/video/CNullDriver.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::video::test
{

// A null driver that counts what reaches the concrete driver: draws,
// flushes, viewports sent to the graphics API and buffers made.
class CCountingDriver : public CNullDriver
{
public:
    // The null first argument means that no other driver lends its managers, so this one owns
    // them.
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

    void setFeatureBit(E_VIDEO_DRIVER_FEATURE feature, bool on) { setFeature(feature, on); }

    int createdBuffers = 0;
    int draws = 0;
    int flushes = 0;
    // One entry per call, oldest first, so back() is the viewport applied last.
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
