#include "engine/batch/BatchUtilities.h"

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/video/CLight.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cstring>

namespace travik::core
{

namespace
{

using video::CMaterial;

template <class T>
void copyElements(CMaterial& destination, std::uint16_t d, const CMaterial& source, std::uint16_t s,
                  std::uint32_t count, const T& initial)
{
    for (std::uint32_t i = 0; i < count; ++i)
    {
        T value = initial;
        source.getParameter(s, i, value);
        destination.setParameter(d, i, value);
    }
}

// The three index triples written for triangle k of an indexed source.
struct SIndexedTriangles
{
    const std::uint16_t* indices;
    video::E_PRIMITIVE_TYPE type;

    void get(std::uint32_t k, std::uint16_t (&triangle)[3]) const
    {
        const auto strip = static_cast<std::uint16_t>(k);
        switch (type)
        {
        case video::EPT_TRIANGLE_STRIP:
        {
            // Odd triangles of a strip swap their first two corners to keep
            // the winding.
            const bool odd = (strip & 1u) != 0;
            triangle[0] = indices[odd ? strip + 1 : strip];
            triangle[1] = indices[odd ? strip : strip + 1];
            triangle[2] = indices[strip + 2];
            return;
        }
        case video::EPT_TRIANGLE_FAN:
            triangle[0] = indices[0];
            triangle[1] = indices[k + 1];
            triangle[2] = indices[k + 2];
            return;
        default:
            std::copy_n(indices + 3 * k, 3, triangle);
            return;
        }
    }
};

void writeIndexed(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                  std::uint16_t* out, std::int32_t bias)
{
    video::CPrimitiveStream::SMapBuffer<const std::uint16_t> mapped(source, video::EBRMA_READ_CLIENT);
    if (mapped.get() == nullptr)
    {
        return;
    }
    if (source.PrimitiveType == video::EPT_TRIANGLES && bias == 0)
    {
        std::memcpy(out, mapped.get() + 3 * first, 6 * std::size_t{end - first});
        return;
    }
    const SIndexedTriangles triangles{mapped.get(), source.PrimitiveType};
    for (std::uint32_t k = first; k < end; ++k, out += 3)
    {
        std::uint16_t triangle[3];
        triangles.get(k, triangle);
        for (int corner = 0; corner < 3; ++corner)
        {
            out[corner] = static_cast<std::uint16_t>(triangle[corner] + bias);
        }
    }
}

void writeTriangle(std::uint16_t*& out, std::int32_t a, std::int32_t b, std::int32_t c)
{
    out[0] = static_cast<std::uint16_t>(a);
    out[1] = static_cast<std::uint16_t>(b);
    out[2] = static_cast<std::uint16_t>(c);
    out += 3;
}

void writeUnindexed(const video::CPrimitiveStream& source, std::uint16_t* out, std::int32_t bias)
{
    const std::int32_t count = source.VertexEnd > source.VertexStart
                                   ? static_cast<std::int32_t>(source.VertexEnd - source.VertexStart)
                                   : 0;
    const std::int32_t b = static_cast<std::int32_t>(source.VertexStart) + bias;
    switch (source.PrimitiveType)
    {
    case video::EPT_TRIANGLE_STRIP:
        for (std::int32_t i = 0; i + 2 < count; ++i)
        {
            const bool odd = (i & 1) != 0;
            writeTriangle(out, b + i, b + i + (odd ? 2 : 1), b + i + (odd ? 1 : 2));
        }
        return;
    case video::EPT_TRIANGLE_FAN:
        for (std::int32_t i = 0; i + 2 < count; ++i)
        {
            writeTriangle(out, b, b + i + 1, b + i + 2);
        }
        return;
    case video::EPT_TRIANGLES:
        for (std::int32_t i = 0; i < count / 3; ++i)
        {
            writeTriangle(out, b + 3 * i, b + 3 * i + 1, b + 3 * i + 2);
        }
        return;
    default:
        return;
    }
}

bool isTriangleType(video::E_PRIMITIVE_TYPE type)
{
    return type == video::EPT_TRIANGLE_STRIP || type == video::EPT_TRIANGLE_FAN ||
           type == video::EPT_TRIANGLES;
}

} // namespace

bool copyParameter(CMaterial& destination, std::uint16_t destinationIndex, const CMaterial& source,
                   std::uint16_t sourceIndex)
{
    const video::SShaderParameterDef* from = source.getParameterDef(sourceIndex);
    const video::SShaderParameterDef* to = destination.getParameterDef(destinationIndex);
    if (from == nullptr || to == nullptr)
    {
        return true;
    }
    const std::uint32_t n = std::min(from->ArraySize, to->ArraySize);
    const std::uint16_t d = destinationIndex;
    const std::uint16_t s = sourceIndex;
    switch (from->ValueType)
    {
    case video::ESPVT_INT:
        copyElements(destination, d, source, s, n, std::int32_t{0});
        break;
    case video::ESPVT_INT2:
        copyElements(destination, d, source, s, n, vector2d<std::int32_t>(0, 0));
        break;
    case video::ESPVT_INT3:
        copyElements(destination, d, source, s, n, vector3d<std::int32_t>(0, 0, 0));
        break;
    case video::ESPVT_INT4:
        copyElements(destination, d, source, s, n, vector4d<std::int32_t>(0, 0, 0, 0));
        break;
    case video::ESPVT_FLOAT:
        copyElements(destination, d, source, s, n, 0.0f);
        break;
    case video::ESPVT_FLOAT2:
        copyElements(destination, d, source, s, n, vector2d<float>(0.0f, 0.0f));
        break;
    case video::ESPVT_FLOAT3:
        copyElements(destination, d, source, s, n, vector3d<float>(0.0f, 0.0f, 0.0f));
        break;
    case video::ESPVT_FLOAT4:
        copyElements(destination, d, source, s, n, vector4d<float>(0.0f, 0.0f, 0.0f, 0.0f));
        break;
    case video::ESPVT_FLOAT4X4:
        copyElements(destination, d, source, s, n, CMatrix4<float>());
        break;
    case video::ESPVT_SAMPLER2D:
    case video::ESPVT_SAMPLER3D:
    case video::ESPVT_SAMPLERCUBE:
    case video::ESPVT_SAMPLERRECT:
        copyElements(destination, d, source, s, n, boost::intrusive_ptr<video::ITexture>());
        break;
    case video::ESPVT_COLOR:
        copyElements(destination, d, source, s, n, video::SColor(0, 0, 0, 0));
        break;
    case video::ESPVT_COLORF:
        copyElements(destination, d, source, s, n, video::SColorf(0.0f, 0.0f, 0.0f, 1.0f));
        break;
    case video::ESPVT_LIGHT:
        copyElements(destination, d, source, s, n, boost::intrusive_ptr<video::CLight>());
        break;
    default:
        break;
    }
    return true;
}

void overridePrimitiveStream(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                             video::CPrimitiveStream& destination, std::uint32_t destinationTriangle,
                             std::int32_t bias)
{
    if (!isTriangleType(source.PrimitiveType))
    {
        return;
    }
    video::CPrimitiveStream::SMapBuffer<std::uint16_t> mapped(destination, video::EBMA_WRITE);
    if (mapped.get() == nullptr)
    {
        return;
    }
    std::uint16_t* out = mapped.get() + 3 * std::size_t{destinationTriangle};
    if (source.IndexBuffer != nullptr)
    {
        writeIndexed(source, first, end, out, bias);
        return;
    }
    writeUnindexed(source, out, bias);
}

} // namespace travik::core
