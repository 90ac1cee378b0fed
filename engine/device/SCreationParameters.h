#pragma once

#include "engine/core/math/dimension2d.h"
#include "engine/video/EDriverTypes.h"

#include <cstdint>

namespace travik
{

class IEventReceiver;

// What the device is created with. Fields without a known use are carried
// unchanged with the defaults createDevice writes.
struct SCreationParameters
{
    video::E_DRIVER_TYPE DriverType = video::EDT_NULL;
    core::dimension2d<std::int32_t> WindowSize{0, 0};
    std::uint8_t Bits = 16;
    std::uint8_t ZBufferBits = 16;
    bool Fullscreen = false;
    bool Stencilbuffer = false;
    bool Vsync = false;
    bool ReservedFlag = false;
    std::uint32_t ReservedWords[3] = {0, 0, 0};
    std::uint32_t ReservedSize = 0x40000;
    bool ReservedFlags[3] = {false, false, false};
    IEventReceiver* EventReceiver = nullptr;
    std::uint32_t ReservedWord = 0;
    bool ReservedFlag2 = false;
    std::int32_t ReservedIds[2] = {-1, -1};
    const char* SDK_version_do_not_use = "0.1.0.2";
    // Sizes of the scene manager's batch driver buffers.
    std::uint32_t BatchVertexBufferSize = 0x200000;
    std::uint32_t BatchIndexBufferSize = 0x40000;
    // Sizes of each of the video driver's two append mesh buffers.
    std::uint32_t AppendVertexBufferSize = 0x10000;
    std::uint32_t AppendIndexBufferSize = 0x2000;
    float ReservedFactor = 1.0f;
    std::uint32_t ReservedWord2 = 0;
};

} // namespace travik
