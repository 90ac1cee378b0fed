/*
 * Turns a list of axis-aligned boxes into one indexed triangle mesh in driver buffers, so that
 * many small pieces can go into a single draw. Corner positions and indices are first built in
 * heap arrays, then passed to the driver, and the resulting buffers are wired into a vertex stream
 * set and a primitive description. The corner numbering ties it together: the triangle table and
 * the corner function must agree on which bit of a corner number picks which axis.
 */
#pragma once

// Boxes as geometry for tests and benchmarks that draw many small pieces:
// each box 8 corners (positions, three floats, and optionally one vertex
// colour for every corner, four bytes) and 12 triangles of 16-bit indices,
// the boxes one after another in one vertex and one index buffer of the
// driver.
#include "engine/core/math/aabbox3d.h"
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace travik::test
{

// The triangles of a box over its corners 0 to 7 (bit 0 x, bit 1 y, bit 2 z),
// facing out.
inline constexpr std::array<std::uint16_t, 36> BoxTriangles = {
    0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

// Each set bit of k picks the maximum on its axis, each clear bit the minimum: k = 5 (binary 101)
// gives max x, min y, max z.
inline core::vector3df boxCorner(const core::aabbox3d<float>& box, int k)
{
    return {(k & 1) ? box.maxEdge.x : box.minEdge.x, (k & 2) ? box.maxEdge.y : box.minEdge.y,
            (k & 4) ? box.maxEdge.z : box.minEdge.z};
}

struct SBoxGeometry
{
    boost::intrusive_ptr<video::CVertexStreams> streams;
    video::CPrimitiveStream primitives;
};

// A null colour leaves the colour attribute out of the stream set altogether. Otherwise the one
// colour is repeated for every corner of every box.
inline SBoxGeometry makeBoxGeometry(video::IVideoDriver& driver, const std::vector<core::aabbox3d<float>>& boxes,
                                    const video::SColor* colour = nullptr)
{
    const std::size_t vertices = boxes.size() * 8;
    // The spare elements keep both arrays non-empty when there are no boxes; the byte sizes given
    // to the driver leave them out.
    auto* positions = new float[vertices * 3 + 3];
    auto* indices = new std::uint16_t[boxes.size() * 36 + 1];
    for (std::size_t b = 0; b < boxes.size(); ++b)
    {
        for (int k = 0; k < 8; ++k)
        {
            const core::vector3df p = boxCorner(boxes[b], k);
            float* out = positions + (b * 8 + k) * 3;
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
        }
        for (std::size_t i = 0; i < 36; ++i)
        {
            // Shifts the shared table to this box's own corners: for b = 2 and i = 4 the table
            // holds 2, so 18 goes to slot 76. Corner numbers fit 16 bits for up to 8192 boxes,
            // whose last corner is 65535.
            indices[b * 36 + i] = static_cast<std::uint16_t>(b * 8 + BoxTriangles[i]);
        }
    }
    SBoxGeometry out;
    const std::uint32_t colourBit = colour != nullptr ? video::getAttributeBit(video::EVA_COLOR0) : 0u;
    // The set is allocated with its attributes fixed by this mask, so the colour bit has to be
    // decided before fill asks for that stream.
    out.streams = video::CVertexStreams::allocate(video::getAttributeBit(video::EVA_POSITION) | colourBit);
    // The stride serves both as the layout and as the size per vertex, so the data must be tightly
    // packed: two boxes give 16 * 12 = 192 bytes of positions.
    const auto fill = [&](video::E_VERTEX_ATTRIBUTE attribute, void* data, video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type,
                          std::uint16_t components, std::uint16_t stride)
    {
        video::SVertexStream& stream = *out.streams->getStream(attribute);
        stream.Buffer = driver.createBuffer(video::EBT_VERTEX, video::EBU_STATIC,
                                            static_cast<std::uint32_t>(vertices * stride), data, true);
        stream.ValueType = type;
        stream.ComponentCount = components;
        stream.Stride = stride;
    };
    fill(video::EVA_POSITION, positions, video::EVAVT_FLOAT, 3, 12);
    if (colour != nullptr)
    {
        auto* bytes = new std::uint8_t[vertices * 4 + 4];
        for (std::size_t v = 0; v < vertices; ++v)
        {
            // Written byte by byte, so the order in memory is red, green, blue, alpha whatever the
            // byte order of the machine.
            bytes[v * 4] = static_cast<std::uint8_t>(colour->getRed());
            bytes[v * 4 + 1] = static_cast<std::uint8_t>(colour->getGreen());
            bytes[v * 4 + 2] = static_cast<std::uint8_t>(colour->getBlue());
            bytes[v * 4 + 3] = static_cast<std::uint8_t>(colour->getAlpha());
        }
        fill(video::EVA_COLOR0, bytes, video::EVAVT_UBYTE, 4, 4);
    }
    out.streams->VertexCount = static_cast<std::uint32_t>(vertices);
    // 72 bytes per box are its 36 indices of two bytes each.
    out.primitives.IndexBuffer = driver.createBuffer(video::EBT_INDEX, video::EBU_STATIC,
                                                     static_cast<std::uint32_t>(boxes.size() * 72), indices, true);
    out.primitives.IndexCount = static_cast<std::uint32_t>(boxes.size() * 36);
    out.primitives.VertexEnd = static_cast<std::uint32_t>(vertices);
    out.primitives.IndexType = video::EIT_16BIT;
    out.primitives.PrimitiveType = video::EPT_TRIANGLES;
    return out;
}

} // namespace travik::test
