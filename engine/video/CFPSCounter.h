#pragma once

#include <cstdint>

namespace travik::video
{

// Turns the driver's per-frame counts into frames and primitives per second,
// measured over windows of at least one and a half seconds so that one slow
// frame does not make the figure jump.
class CFPSCounter
{
public:
    // Once per frame with the real time in milliseconds and that frame's counts.
    void registerFrame(std::uint32_t now, std::uint32_t primitives, std::uint32_t drawCalls,
                       std::uint32_t drawCalls2D, std::uint32_t textureBindings);

    std::int32_t getFPS() const { return m_fps; }
    std::uint32_t getPrimitive() const { return m_primitives; }
    std::int32_t getPrimitiveAverage() const { return m_primitiveAverage; }
    std::uint32_t getPrimitiveTotal() const { return m_primitiveTotal; }
    std::uint32_t getDrawCalls() const { return m_drawCalls; }
    std::uint32_t getDrawCalls2D() const { return m_drawCalls2D; }
    std::uint32_t getTextureBindings() const { return m_textureBindings; }

private:
    std::int32_t m_fps = 60;
    std::uint32_t m_primitives = 0;
    std::uint32_t m_windowStart = 0;
    std::uint32_t m_windowFrames = 0;
    std::uint32_t m_windowPrimitives = 0;
    std::int32_t m_primitiveAverage = 0;
    std::uint32_t m_primitiveTotal = 0;
    std::uint32_t m_drawCalls = 0;
    std::uint32_t m_drawCalls2D = 0;
    std::uint32_t m_textureBindings = 0;
};

} // namespace travik::video
