#pragma once

#include <cstddef>
#include <cstdint>

namespace travik::video
{

// Decodes PVRTC data of 2 bits per pixel (twoBitMode) or 4 into width x height
// R8G8B8A8 pixels at a pitch of 4 x width. The data is read as a grid of at
// least 2 x 2 blocks in Morton order; blocks that lie past dataSize read as
// zero, so a short buffer never causes a read outside it.
void PVRTCDecompress(const void* data, std::size_t dataSize, bool twoBitMode, std::uint32_t width,
                     std::uint32_t height, std::uint8_t* output);

} // namespace travik::video
