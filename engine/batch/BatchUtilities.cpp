/*
 * Rewrites triangle indices, material parameters and vertex streams into forms that can be merged
 * or stored smaller. overridePrimitiveStream unrolls strips, fans and lists into a 16-bit triangle
 * list at a chosen place in a target index buffer. Material values are copied and compared by
 * switching on the parameter's type, which picks the C++ type for a shared element loop.
 * createQuantizedBuffer works in three steps: it lays out the new vertices, sizes the buffers,
 * then fills them, and keeps the scale and offset found while filling in the result. These groups
 * share no state with one another.
 */
#include "engine/batch/BatchUtilities.h"

#include "engine/core/SColor.h"
#include "engine/core/math/CMatrix4.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/CLight.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/material/CMaterial.h"
#include "engine/video/material/CMaterialRenderer.h"
#include "engine/video/material/IShader.h"
#include "engine/video/textures/ITexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace travik::core
{

namespace
{

using video::CMaterial;

// Copies count array elements through a typed temporary. Each element starts again from initial,
// so a read that leaves the value untouched passes on the default and not the preceding element.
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
    // Borrowed from the mapping held by writeIndexed, so it is good only as long as that mapping
    // lives.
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
        // Every fan triangle shares the first index: triangle 2 uses entries 0, 3 and 4.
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

// Writes triangles first up to but not including end, three indices each, adding bias to every
// index. first must not exceed end, since the block copy takes their unsigned difference. When the
// source cannot be mapped, out is left as it was.
void writeIndexed(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                  std::uint16_t* out, std::int32_t bias)
{
    video::CPrimitiveStream::SMapBuffer<const std::uint16_t> mapped(source, video::EBRMA_READ_CLIENT);
    if (mapped.get() == nullptr)
    {
        return;
    }
    // A list that needs no bias already has the output's layout and is copied as a block, at 6
    // bytes a triangle. For first 2 and end 5 the copy starts at index 6 and takes 18 bytes.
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
            // The sum is formed as an int, so bias may be negative: index 100 with bias -60
            // becomes 40. The caller must choose a bias that keeps results within 0 to 65535, as
            // the cast keeps only the low 16 bits.
            out[corner] = static_cast<std::uint16_t>(triangle[corner] + bias);
        }
    }
}

// Takes out by reference and moves it on by three, so successive calls fill the list without a
// gap.
void writeTriangle(std::uint16_t*& out, std::int32_t a, std::int32_t b, std::int32_t c)
{
    out[0] = static_cast<std::uint16_t>(a);
    out[1] = static_cast<std::uint16_t>(b);
    out[2] = static_cast<std::uint16_t>(c);
    out += 3;
}

// Makes up the indices that a stream without an index buffer implies, counting from VertexStart to
// VertexEnd. Types other than strip, fan and list write nothing.
void writeUnindexed(const video::CPrimitiveStream& source, std::uint16_t* out, std::int32_t bias)
{
    const std::int32_t count = source.VertexEnd > source.VertexStart
                                   ? static_cast<std::int32_t>(source.VertexEnd - source.VertexStart)
                                   : 0;
    // Index of the first vertex in the target's numbering: VertexStart 10 with bias 5 makes the
    // first triangle of a list 15, 16, 17.
    const std::int32_t b = static_cast<std::int32_t>(source.VertexStart) + bias;
    switch (source.PrimitiveType)
    {
    case video::EPT_TRIANGLE_STRIP:
        // n vertices give n - 2 triangles, and fewer than three give none. Odd triangles swap
        // their last two corners here: triangle 1 becomes 1, 3, 2, which is the 2, 1, 3 of the
        // indexed path rotated, so the winding agrees.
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
        // The division drops one or two vertices left over at the end that do not make a whole
        // triangle.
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

// Copies one parameter, reading and writing it as the source's type. The result is true on every
// path, also when a definition is missing or the type is not listed, so it does not tell whether a
// value was copied.
bool copyParameter(CMaterial& destination, std::uint16_t destinationIndex, const CMaterial& source,
                   std::uint16_t sourceIndex)
{
    const video::SShaderParameterDef* from = source.getParameterDef(sourceIndex);
    const video::SShaderParameterDef* to = destination.getParameterDef(destinationIndex);
    if (from == nullptr || to == nullptr)
    {
        return true;
    }
    // The shorter array sets the count: from 8 elements into 4, the first 4 are copied; from 4
    // into 8, the last 4 of the destination keep their values.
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

// Puts source triangles into destination's index buffer as a 16-bit list, starting at triangle
// destinationTriangle. The destination must already have room for them, as nothing here checks its
// size.
void overridePrimitiveStream(const video::CPrimitiveStream& source, std::uint32_t first, std::uint32_t end,
                             video::CPrimitiveStream& destination, std::uint32_t destinationTriangle,
                             std::int32_t bias)
{
    // Points, lines and other types have no triangles to unroll, so the destination is not even
    // mapped for them.
    if (!isTriangleType(source.PrimitiveType))
    {
        return;
    }
    video::CPrimitiveStream::SMapBuffer<std::uint16_t> mapped(destination, video::EBMA_WRITE);
    if (mapped.get() == nullptr)
    {
        return;
    }
    // The place is counted in triangles: destinationTriangle 4 starts writing at index 12.
    std::uint16_t* out = mapped.get() + 3 * std::size_t{destinationTriangle};
    if (source.IndexBuffer != nullptr)
    {
        writeIndexed(source, first, end, out, bias);
        return;
    }
    writeUnindexed(source, out, bias);
}

namespace
{

// Compares count elements and stops at the first that differs. Both sides start from the same
// initial value, so elements that neither read fills in compare equal.
template <class T>
bool compareElements(const CMaterial& a, std::uint16_t i, const CMaterial& b, std::uint16_t j,
                     std::uint32_t count, const T& initial)
{
    for (std::uint32_t k = 0; k < count; ++k)
    {
        T x = initial;
        T y = initial;
        a.getParameter(i, k, x);
        b.getParameter(j, k, y);
        // Written as a negated equality, so for floats a NaN counts as different even from itself.
        if (!(x == y))
        {
            return false;
        }
    }
    return true;
}

// Two matrices that both carry the identity flag are equal without a look at their elements.
// Otherwise all 16 must match exactly; there is no tolerance as there is for float colours.
bool equalMatrices(const CMatrix4<float>& x, const CMatrix4<float>& y)
{
    if (x.getIdentityFlag() && y.getIdentityFlag())
    {
        return true;
    }
    for (int k = 0; k < 16; ++k)
    {
        if (!(x[k] == y[k]))
        {
            return false;
        }
    }
    return true;
}

// Each channel may differ by up to one millionth. Nearness does not carry over from pair to pair:
// x may be near y and y near z while x and z are too far apart. A NaN channel is near nothing.
bool nearColors(const video::SColorf& x, const video::SColorf& y)
{
    constexpr float Tolerance = 1e-6f;
    return std::fabs(x.r - y.r) <= Tolerance && std::fabs(x.g - y.g) <= Tolerance &&
           std::fabs(x.b - y.b) <= Tolerance && std::fabs(x.a - y.a) <= Tolerance;
}

} // namespace

// Matches parameters by their position in the shaders' binding lists, not by name or parameter
// index, so the two renderers may number their parameters differently. Only the first pass of each
// material's current technique is looked at.
void copyMaterialParameters(CMaterial& destination, const CMaterial& source)
{
    const video::CMaterialRenderer& to = *destination.getMaterialRenderer();
    const video::CMaterialRenderer& from = *source.getMaterialRenderer();
    const std::uint8_t toTechnique = destination.getTechnique();
    const std::uint8_t fromTechnique = source.getTechnique();
    // Both techniques must exist and have a pass before pass 0 may be fetched; otherwise the
    // destination stays unchanged.
    if (toTechnique >= to.getTechniqueCount() || fromTechnique >= from.getTechniqueCount() ||
        to.getTechnique(toTechnique).PassCount == 0 || from.getTechnique(fromTechnique).PassCount == 0)
    {
        return;
    }
    const video::SRenderPass& mine = to.getPass(toTechnique, 0);
    const video::SRenderPass& theirs = from.getPass(fromTechnique, 0);
    if (mine.ParameterMap == nullptr || theirs.ParameterMap == nullptr || mine.Shader == nullptr ||
        theirs.Shader == nullptr)
    {
        return;
    }
    // A parameter map holds the entries of both stages one after the other, so each side needs its
    // own running start.
    std::uint32_t mineOffset = 0;
    std::uint32_t theirOffset = 0;
    for (const video::E_SHADER_STAGE stage : {video::ESS_STAGE0, video::ESS_STAGE1})
    {
        // Both lists follow the destination's shader; a source shader with
        // fewer parameters in a stage gives only as many.
        const std::uint16_t count = mine.Shader->getBindableParameterCount(stage);
        const std::uint16_t available = theirs.Shader->getBindableParameterCount(stage);
        for (std::uint16_t j = 0; j < std::min(count, available); ++j)
        {
            const std::uint16_t d = mine.ParameterMap[mineOffset + j];
            const std::uint16_t s = theirs.ParameterMap[theirOffset + j];
            // A map entry beyond its renderer's parameter count is passed over, and the pairs
            // after it are still copied.
            if (d < to.getParameterCount() && s < from.getParameterCount())
            {
                copyParameter(destination, d, source, s);
            }
        }
        // Each side moves on by its full count, not by the number copied. With 3 parameters here
        // and 2 there in the first stage, 2 are copied and the second stage starts at entry 3 here
        // and entry 2 there.
        mineOffset += count;
        theirOffset += available;
    }
}

// Tells whether two parameters hold the same values. Definitions must agree in type and array size
// first, so unlike copyParameter it never compares just a common part.
bool compareParameter(const CMaterial& a, std::uint16_t aIndex, const CMaterial& b, std::uint16_t bIndex)
{
    const video::SShaderParameterDef* x = a.getParameterDef(aIndex);
    const video::SShaderParameterDef* y = b.getParameterDef(bIndex);
    // At least one pointer is null here, so this is true only when both definitions are missing.
    if (x == nullptr || y == nullptr)
    {
        return x == y;
    }
    if (x->ArraySize != y->ArraySize || x->ValueType != y->ValueType)
    {
        return false;
    }
    const std::uint32_t n = x->ArraySize;
    if (n == 0)
    {
        return true;
    }
    switch (x->ValueType)
    {
    case video::ESPVT_INT:
        return compareElements(a, aIndex, b, bIndex, n, std::int32_t{0});
    case video::ESPVT_INT2:
        return compareElements(a, aIndex, b, bIndex, n, vector2d<std::int32_t>(0, 0));
    case video::ESPVT_INT3:
        return compareElements(a, aIndex, b, bIndex, n, vector3d<std::int32_t>(0, 0, 0));
    case video::ESPVT_INT4:
        return compareElements(a, aIndex, b, bIndex, n, vector4d<std::int32_t>(0, 0, 0, 0));
    case video::ESPVT_FLOAT:
        return compareElements(a, aIndex, b, bIndex, n, 0.0f);
    case video::ESPVT_FLOAT2:
        return compareElements(a, aIndex, b, bIndex, n, vector2d<float>(0.0f, 0.0f));
    case video::ESPVT_FLOAT3:
        return compareElements(a, aIndex, b, bIndex, n, vector3d<float>(0.0f, 0.0f, 0.0f));
    case video::ESPVT_FLOAT4:
        return compareElements(a, aIndex, b, bIndex, n, vector4d<float>(0.0f, 0.0f, 0.0f, 0.0f));
    // Matrices take their own loop because of the identity shortcut in equalMatrices.
    case video::ESPVT_FLOAT4X4:
        for (std::uint32_t k = 0; k < n; ++k)
        {
            CMatrix4<float> p;
            CMatrix4<float> q;
            a.getParameter(aIndex, k, p);
            b.getParameter(bIndex, k, q);
            if (!equalMatrices(p, q))
            {
                return false;
            }
        }
        return true;
    // Textures, like lights further down, are compared as pointers: two separate objects with the
    // same content count as different.
    case video::ESPVT_SAMPLER2D:
    case video::ESPVT_SAMPLER3D:
    case video::ESPVT_SAMPLERCUBE:
    case video::ESPVT_SAMPLERRECT:
        return compareElements(a, aIndex, b, bIndex, n, boost::intrusive_ptr<video::ITexture>());
    case video::ESPVT_COLOR:
        for (std::uint32_t k = 0; k < n; ++k)
        {
            video::SColor p(0, 0, 0, 0);
            video::SColor q(0, 0, 0, 0);
            a.getParameter(aIndex, k, p);
            b.getParameter(bIndex, k, q);
            if (p.color != q.color)
            {
                return false;
            }
        }
        return true;
    // Float colours are the only type compared with a tolerance, by nearColors; packed colours
    // above must match exactly.
    case video::ESPVT_COLORF:
        for (std::uint32_t k = 0; k < n; ++k)
        {
            video::SColorf p(0.0f, 0.0f, 0.0f, 1.0f);
            video::SColorf q(0.0f, 0.0f, 0.0f, 1.0f);
            a.getParameter(aIndex, k, p);
            b.getParameter(bIndex, k, q);
            if (!nearColors(p, q))
            {
                return false;
            }
        }
        return true;
    case video::ESPVT_LIGHT:
        return compareElements(a, aIndex, b, bIndex, n, boost::intrusive_ptr<video::CLight>());
    default:
        return true;
    }
}

// Turns three-float vectors into three signed integers each by scaling with T's largest value.
// Components must lie within -1 to 1, because nothing is clamped here. Both strides are in bytes,
// so either side may be interleaved with other data.
template <class T>
void quantize(void* destination, std::uint32_t destinationStride, const vector3d<float>* source,
              std::uint32_t sourceStride, std::uint32_t count)
{
    constexpr float Scale = static_cast<float>(std::numeric_limits<T>::max());
    auto* out = static_cast<std::uint8_t*>(destination);
    const auto* in = reinterpret_cast<const std::uint8_t*>(source);
    for (std::uint32_t i = 0; i < count; ++i, out += destinationStride, in += sourceStride)
    {
        float v[3];
        // Copied out byte by byte, so the source position need not be aligned for float; the write
        // below does the same for T.
        std::memcpy(v, in, sizeof v);
        T q[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            // The cast to int truncates toward zero: for signed char 0.5 * 127 = 63.5 becomes 63
            // and -0.5 becomes -63, so the result is symmetric about zero.
            q[axis] = static_cast<T>(static_cast<int>(v[axis] * Scale));
        }
        std::memcpy(out, q, sizeof q);
    }
}

template void quantize<signed char>(void*, std::uint32_t, const vector3d<float>*, std::uint32_t,
                                    std::uint32_t);
template void quantize<char>(void*, std::uint32_t, const vector3d<float>*, std::uint32_t, std::uint32_t);
template void quantize<short>(void*, std::uint32_t, const vector3d<float>*, std::uint32_t, std::uint32_t);

namespace
{

// The per-axis quantisation of N float components to 16 bits: scale from
// the range, offset at its middle, values truncated toward zero.
template <int N>
void quantizeAxes(std::uint8_t* out, std::uint32_t outStride, const std::uint8_t* in, std::uint32_t inStride,
                  std::uint32_t count, float (&scale)[N], float (&offset)[N], bool multiply)
{
    float low[N];
    float high[N];
    for (int axis = 0; axis < N; ++axis)
    {
        low[axis] = 0.0f;
        high[axis] = 0.0f;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        float v[N];
        std::memcpy(v, in + std::size_t{i} * inStride, sizeof v);
        for (int axis = 0; axis < N; ++axis)
        {
            // The first vertex sets both ends of the range. Starting from zero instead would
            // stretch the range of an axis lying between 5 and 6 down to 0 and waste precision.
            low[axis] = i == 0 ? v[axis] : std::min(low[axis], v[axis]);
            high[axis] = i == 0 ? v[axis] : std::max(high[axis], v[axis]);
        }
    }
    // 1/65535 as the nearest float; positions multiply by it, texture
    // coordinates divide by 65535.
    float reciprocal;
    const std::uint32_t reciprocalBits = 0x37800080u;
    std::memcpy(&reciprocal, &reciprocalBits, sizeof reciprocal);
    for (int axis = 0; axis < N; ++axis)
    {
        scale[axis] = multiply ? (high[axis] - low[axis]) * reciprocal : (high[axis] - low[axis]) / 65535.0f;
        // A value is restored as q * scale + offset. For a range of 0 to 2 the offset is 1 and the
        // scale 2/65535, so 1.5 is stored as 16383 (from 16383.75), while 2 comes to 32767.5 and
        // is clamped to 32767.
        offset[axis] = (low[axis] + high[axis]) * 0.5f;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        float v[N];
        std::memcpy(v, in + std::size_t{i} * inStride, sizeof v);
        std::int16_t q[N];
        for (int axis = 0; axis < N; ++axis)
        {
            // An axis with the same value in every vertex has no range, and dividing by its scale
            // would fail. Zero is stored, and the offset alone gives the value back. With no
            // vertices, scale and offset are both zero.
            if (scale[axis] == 0.0f)
            {
                q[axis] = 0;
                continue;
            }
            // Clamped so that rounding at the ends of the range cannot wrap.
            const float value = std::clamp((v[axis] - offset[axis]) / scale[axis], -32767.0f, 32767.0f);
            q[axis] = static_cast<std::int16_t>(static_cast<int>(value));
        }
        std::memcpy(out + std::size_t{i} * outStride, q, sizeof q);
    }
}

} // namespace

// Three-component form, used for positions. The loop runs on plain arrays, and scale and offset
// receive one entry per axis.
void quantizeScaleOffset(vector3d<std::int16_t>* destination, std::uint32_t destinationStride,
                         const vector3d<float>* source, std::uint32_t sourceStride, std::uint32_t count,
                         vector3d<float>& scale, vector3d<float>& offset)
{
    float s[3];
    float o[3];
    quantizeAxes<3>(reinterpret_cast<std::uint8_t*>(destination), destinationStride,
                    reinterpret_cast<const std::uint8_t*>(source), sourceStride, count, s, o, true);
    scale.set(s[0], s[1], s[2]);
    offset.set(o[0], o[1], o[2]);
}

// Two-component form, used for texture coordinates. It passes false for multiply, so its scale is
// divided by 65535 and can differ in the last bit from the other form's.
void quantizeScaleOffset(vector2d<std::int16_t>* destination, std::uint32_t destinationStride,
                         const vector2d<float>* source, std::uint32_t sourceStride, std::uint32_t count,
                         vector2d<float>& scale, vector2d<float>& offset)
{
    float s[2];
    float o[2];
    quantizeAxes<2>(reinterpret_cast<std::uint8_t*>(destination), destinationStride,
                    reinterpret_cast<const std::uint8_t*>(source), sourceStride, count, s, o, false);
    scale.set(s[0], s[1]);
    offset.set(o[0], o[1]);
}

namespace
{

// The plan for one stream: where it is read from, and the buffer, offset and type it is written
// with. Buffer stays null for a source stream without one, which the filling loop takes as a sign
// to skip it.
struct SQuantizationOpData
{
    // Points into the source's stream array, so the source streams must outlive the plan.
    const video::SVertexStream* Source = nullptr;
    boost::intrusive_ptr<video::IBuffer> Buffer;
    std::uint32_t Offset = 0;
    video::E_VERTEX_ATTRIBUTE_VALUE_TYPE ValueType = video::EVAVT_NONE;
    std::uint16_t ComponentCount = 0;
    std::uint16_t Stride = 0;
};

struct SBufferData
{
    boost::intrusive_ptr<video::IBuffer> Buffer;
    // While streams are laid out this is the number of bytes used per vertex so far; after
    // rounding it is the stride.
    std::uint32_t Size = 0;
    std::uint32_t Alignment = 0;
};

bool isTexCoord(video::E_VERTEX_ATTRIBUTE attribute)
{
    return attribute >= video::EVA_TEXCOORD0 && attribute <= video::EVA_TEXCOORD15;
}

// What a stream is stored as: texture coordinates and normals always
// shrink, positions when asked; only float sources are quantised, and a
// texture-coordinate set without a scale-and-offset record stays as it is.
video::E_VERTEX_ATTRIBUTE_VALUE_TYPE destinationType(const video::SVertexStream& stream,
                                                     const video::CVertexStreams& streams, bool shortNormals,
                                                     bool quantizePositions)
{
    // Data that is already packed keeps its type and is later copied as it is, so values are not
    // quantised twice.
    if (stream.ValueType != video::EVAVT_FLOAT)
    {
        return stream.ValueType;
    }
    if (stream.Attribute == video::EVA_NORMAL && stream.ComponentCount == 3)
    {
        return shortNormals ? video::EVAVT_SHORT : video::EVAVT_BYTE;
    }
    if (stream.Attribute == video::EVA_POSITION && quantizePositions && stream.ComponentCount == 3)
    {
        return video::EVAVT_SHORT;
    }
    // The attribute's own value is the index of its scale-and-offset record, hence the comparison
    // with TexCoordCount. A set without a quantised flag also stays float, as the result could not
    // be marked.
    if (isTexCoord(stream.Attribute) && stream.ComponentCount == 2 &&
        stream.Attribute <= streams.TexCoordCount &&
        video::CVertexStreams::getQuantizedFlag(stream.Attribute) != 0)
    {
        return video::EVAVT_SHORT;
    }
    return stream.ValueType;
}

// Rounds up to the next multiple: 9 with multiple 2 gives 10, and 10 stays 10. A multiple of zero
// leaves the value alone, which also avoids dividing by zero.
std::uint32_t roundUp(std::uint32_t value, std::uint32_t multiple)
{
    return multiple == 0 ? value : (value + multiple - 1) / multiple * multiple;
}

} // namespace

// Builds a new mesh buffer and leaves the given one unchanged. Returns null when streams or driver
// are missing, a source buffer is too short, a new buffer would pass 32-bit size, or a mapping
// fails; whatever was built until then is released by its smart pointers.
boost::intrusive_ptr<scene::CMeshBuffer> createQuantizedBuffer(const scene::CMeshBuffer& meshBuffer,
                                                               bool shortNormals, bool quantizePositions,
                                                               video::IVideoDriver* driver)
{
    if (meshBuffer.vertexStreams == nullptr || driver == nullptr)
    {
        return nullptr;
    }
    const video::CVertexStreams& source = *meshBuffer.vertexStreams;
    const std::uint32_t vertexCount = source.VertexCount;
    std::vector<SQuantizationOpData> ops;
    // Keyed by source buffer, so streams that shared a buffer share one again and separate ones
    // stay separate. bufferOrder remembers the order of first appearance, which the map, sorted by
    // address, does not.
    std::map<const video::IBuffer*, SBufferData> buffers;
    std::vector<const video::IBuffer*> bufferOrder;
    for (const video::SVertexStream* stream = source.getStreams(); stream != source.getStreamsEnd(); ++stream)
    {
        SQuantizationOpData op;
        op.Source = stream;
        op.ComponentCount = stream->ComponentCount;
        if (stream->Buffer == nullptr)
        {
            ops.push_back(op);
            continue;
        }
        // A stream whose buffer does not hold every vertex cannot be read.
        if (!stream->holdsVertices(0, vertexCount))
        {
            return nullptr;
        }
        op.ValueType = destinationType(*stream, source, shortNormals, quantizePositions);
        auto found = buffers.find(stream->Buffer.get());
        if (found == buffers.end())
        {
            SBufferData data;
            // Made with size zero for now, because the bytes per vertex are known only after every
            // stream has been laid out.
            data.Buffer =
                driver->createBuffer(video::EBT_VERTEX, stream->Buffer->getUsage(), 0, nullptr, true);
            found = buffers.emplace(stream->Buffer.get(), data).first;
            bufferOrder.push_back(stream->Buffer.get());
        }
        SBufferData& data = found->second;
        const std::uint32_t element = video::detail::getValueTypeSize(op.ValueType);
        data.Alignment = std::max(data.Alignment, element);
        // Each stream starts at a multiple of its element size. Short positions, byte normals and
        // short texture coordinates in that order get offsets 0, 6 and 10: the normal ends at 9,
        // which is rounded up to 10, and the vertex ends at 14.
        op.Offset = roundUp(data.Size, element);
        data.Size = op.Offset + element * op.ComponentCount;
        op.Buffer = data.Buffer;
        ops.push_back(op);
    }
    for (const video::IBuffer* key : bufferOrder)
    {
        SBufferData& data = buffers[key];
        // Rounding the whole vertex to its largest element keeps later vertices aligned too: 9
        // bytes of short positions and byte normals become a stride of 10.
        data.Size = roundUp(data.Size, data.Alignment);
        // Multiplied in 64 bits so that a size beyond 32 bits is noticed and not wrapped.
        const std::uint64_t bytes = std::uint64_t{data.Size} * vertexCount;
        if (bytes > 0xFFFFFFFFu)
        {
            return nullptr;
        }
        // The array is zeroed, so padding bytes between streams have a fixed value. At least one
        // byte is allocated when there are no vertices.
        data.Buffer->reset(static_cast<std::uint32_t>(bytes), new std::uint8_t[bytes ? bytes : 1](), true);
    }

    boost::intrusive_ptr<video::CVertexStreams> result =
        video::CVertexStreams::allocate(source.AttributeMask);
    result->VertexCount = vertexCount;
    // The homogeneous flag described the old layout and is dropped until the end. Flags of streams
    // that were already quantised stay valid, since their data and records are carried over.
    result->Flags = static_cast<std::uint16_t>(source.Flags & ~(video::CVertexStreams::EVSF_HOMOGENEOUS));
    // Record 0 belongs to the position and the texture sets follow from 1, so one more than the
    // number of sets is copied. Streams quantised below overwrite their own record.
    const std::uint8_t records = std::min(result->TexCoordCount, source.TexCoordCount);
    std::copy_n(source.getScaleOffsets(), std::size_t{records} + 1, result->getScaleOffsets());
    for (SQuantizationOpData& op : ops)
    {
        video::SVertexStream* target = result->getStream(op.Source->Attribute);
        // Without a target stream or a planned buffer there is nothing to fill, and the target
        // stays as allocate made it.
        if (target == result->getStreamsEnd() || op.Buffer == nullptr)
        {
            continue;
        }
        // Can be read only now: before the sizing loop, Size was not yet rounded and could still
        // grow with each further stream.
        op.Stride = static_cast<std::uint16_t>(buffers[op.Source->Buffer.get()].Size);
        // Both mappings last for one pass of the loop, so streams sharing a buffer map it one
        // after another.
        video::SMapBufferRead reading(op.Source->Buffer, video::EBRMA_READ);
        video::SMapBufferWrite mapped(op.Buffer, video::EBMA_WRITE);
        auto* out = static_cast<std::uint8_t*>(mapped.get());
        if (out == nullptr || reading.get() == nullptr)
        {
            return nullptr;
        }
        const std::uint8_t* in = static_cast<const std::uint8_t*>(reading.get()) + op.Source->Offset;
        out += op.Offset;
        const video::E_VERTEX_ATTRIBUTE attribute = op.Source->Attribute;
        // An unchanged type means a plain copy, vertex by vertex because the strides may differ.
        // The branches after it are reached only by float streams that destinationType chose to
        // shrink.
        if (op.ValueType == op.Source->ValueType)
        {
            const std::uint32_t size = op.Source->getValueSize();
            for (std::uint32_t i = 0; i < vertexCount; ++i)
            {
                std::memcpy(out + std::size_t{i} * op.Stride, in + std::size_t{i} * op.Source->Stride, size);
            }
        }
        else if (attribute == video::EVA_POSITION)
        {
            video::CVertexStreams::SScaleOffset& record = result->getScaleOffsets()[0];
            quantizeScaleOffset(reinterpret_cast<vector3d<std::int16_t>*>(out), op.Stride,
                                reinterpret_cast<const vector3d<float>*>(in), op.Source->Stride, vertexCount,
                                record.Scale, record.Offset);
            // Set together with record 0: the flag says that positions are to be scaled and offset
            // before use.
            result->Flags |= video::CVertexStreams::EVSF_QUANTIZED_POSITION;
        }
        else if (attribute == video::EVA_NORMAL)
        {
            // Normals get no scale-and-offset record, since their scale is fixed by the integer
            // type: 32767 for short, 127 for byte.
            if (op.ValueType == video::EVAVT_SHORT)
            {
                quantize<short>(out, op.Stride, reinterpret_cast<const vector3d<float>*>(in),
                                op.Source->Stride, vertexCount);
            }
            else
            {
                quantize<signed char>(out, op.Stride, reinterpret_cast<const vector3d<float>*>(in),
                                      op.Source->Stride, vertexCount);
            }
        }
        else
        {
            video::CVertexStreams::SScaleOffset& record = result->getScaleOffsets()[attribute];
            vector2d<float> scale;
            vector2d<float> offset;
            quantizeScaleOffset(reinterpret_cast<vector2d<std::int16_t>*>(out), op.Stride,
                                reinterpret_cast<const vector2d<float>*>(in), op.Source->Stride, vertexCount,
                                scale, offset);
            // The records have three components; a texture coordinate uses two, and the third is
            // set to zero.
            record.Scale.set(scale.x, scale.y, 0.0f);
            record.Offset.set(offset.x, offset.y, 0.0f);
            result->Flags |= video::CVertexStreams::getQuantizedFlag(attribute);
        }
        // The target stream is described only after its data is written, and offset, type and
        // stride must all come from the same plan for the data to be read properly.
        target->Buffer = op.Buffer;
        target->Offset = op.Offset;
        target->ValueType = op.ValueType;
        target->ComponentCount = op.ComponentCount;
        target->Stride = op.Stride;
    }
    // Comes after the loop because it has to see the final buffers, offsets and strides of all
    // streams.
    result->updateHomogeneityInternal(true);
    // Vertices keep their number and order, so the source's primitive stream is taken over with
    // its indices unchanged.
    return boost::intrusive_ptr<scene::CMeshBuffer>(
        new scene::CMeshBuffer(result, meshBuffer.primitiveStream, meshBuffer.flag));
}

} // namespace travik::core
