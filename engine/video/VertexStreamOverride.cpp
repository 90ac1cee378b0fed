/*
 * Rewrites a range of vertices from one stream set into another as plain floats and colour bytes,
 * in world space. overrideVertexStreams walks the shader's inputs, finds the source and target
 * stream of each through the two maps, and either copies or fills. A copy maps both buffers,
 * checks the ranges, and then runs the loop for the attribute's kind; a fill writes one constant
 * to each vertex. The kind fixes both the accepted source types and the bytes written, so kindOf,
 * writtenBytes, converts and convert must agree.
 */
#include "engine/video/VertexStreamOverride.h"

#include "engine/core/Printer.h"

#include <cstring>

namespace travik::core
{
namespace
{

using video::CVertexStreams;
using video::SVertexStream;

// Skin weights and skin indices (28 and 29) are never written.
constexpr std::uint32_t LastWrittenAttribute = video::EVA_BINORMAL3;
constexpr std::uint32_t LastFilledTexCoord = video::EVA_TEXCOORD7;
// About 1/32767 and 1/127, so the largest short or byte becomes 1.0. The most negative values land
// slightly below -1: -128 gives about -1.008.
constexpr float ShortToUnit = 0.000030518509f;
constexpr float ByteToUnit = 0.007874016f;

enum class E_KIND
{
    POSITION,
    TEXCOORD,
    DIRECTION,
    COLOR,
    OTHER
};

// The range tests rely on the texture coordinates, and the tangents up to the last binormal,
// having consecutive numbers. What matches no test is OTHER, which is neither copied nor filled.
E_KIND kindOf(std::uint32_t attribute)
{
    if (attribute == video::EVA_POSITION)
    {
        return E_KIND::POSITION;
    }
    if (attribute >= video::EVA_TEXCOORD0 && attribute <= LastFilledTexCoord)
    {
        return E_KIND::TEXCOORD;
    }
    if (attribute == video::EVA_NORMAL ||
        (attribute >= video::EVA_TANGENT0 && attribute <= video::EVA_BINORMAL3))
    {
        return E_KIND::DIRECTION;
    }
    return attribute == video::EVA_COLOR0 ? E_KIND::COLOR : E_KIND::OTHER;
}

// Bytes written per vertex for an attribute kind.
std::uint32_t writtenBytes(E_KIND kind)
{
    // These are the sizes of three floats, two floats and four colour bytes. The range checks on
    // the target use them, so they must match what the copy loops write.
    switch (kind)
    {
    case E_KIND::POSITION:
    case E_KIND::DIRECTION:
        return 12;
    case E_KIND::TEXCOORD:
        return 8;
    case E_KIND::COLOR:
        return 4;
    default:
        return 0;
    }
}

const SVertexStream* streamAt(const CVertexStreams& set, std::uint8_t index)
{
    // An index at or beyond StreamCount means the attribute has no stream; the maps' 255 ends up
    // here as null as long as the set has fewer than 256 streams.
    return index < set.StreamCount ? set.getStreams() + index : nullptr;
}

SVertexStream* streamAt(CVertexStreams& set, std::uint8_t index)
{
    return index < set.StreamCount ? set.getStreams() + index : nullptr;
}

// Up to three components of a vertex as floats (missing ones 0), each
// multiplied by unit.
template <class T>
void readComponents(const std::uint8_t* at, std::uint32_t components, float unit, float (&out)[3])
{
    // Zeroing first gives a two-component position z = 0. Components past the third are ignored,
    // as out has room for three.
    out[0] = out[1] = out[2] = 0.0f;
    for (std::uint32_t c = 0; c < components && c < 3; ++c)
    {
        T value;
        // Copied bytewise because a stride or offset need not align the value for its type.
        std::memcpy(&value, at + c * sizeof(T), sizeof(T));
        // A float read at unit scale keeps its exact bits.
        out[c] = unit == 1.0f ? static_cast<float>(value) : static_cast<float>(value) * unit;
    }
}

// One attribute's source and target mappings and the per-call constants.
struct SCopy
{
    const SVertexStream& From;
    SVertexStream& To;
    // Read and Write already point at the first vertex of the range, so source and target count
    // from 0. Both are valid only while copyAttribute holds its mappings.
    const std::uint8_t* Read;
    std::uint8_t* Write;
    std::uint32_t Count;
    const CMatrix4<float>& World;

    const std::uint8_t* source(std::uint32_t v) const { return Read + std::size_t{v} * From.Stride; }
    std::uint8_t* target(std::uint32_t v) const { return Write + std::size_t{v} * To.Stride; }
    std::uint32_t components() const { return From.ComponentCount; }
};

void writeFloats(std::uint8_t* at, const float* values, std::uint32_t count)
{
    std::memcpy(at, values, count * sizeof(float));
}

void copyPositions(const SCopy& copy, const CVertexStreams::SScaleOffset* record)
{
    // The flag is looked up once, and an identity matrix skips the transformation for the whole
    // range.
    const bool identity = copy.World.getIdentityFlag();
    for (std::uint32_t v = 0; v < copy.Count; ++v)
    {
        float p[3];
        if (copy.From.ValueType == video::EVAVT_SHORT)
        {
            readComponents<std::int16_t>(copy.source(v), copy.components(), 1.0f, p);
        }
        else
        {
            readComponents<float>(copy.source(v), copy.components(), 1.0f, p);
        }
        vector3d<float> point(p[0], p[1], p[2]);
        if (record != nullptr)
        {
            // Dequantising has to come before the world transformation, since the matrix expects
            // model-space units. A stored 100 with scale 0.5 and offset 10 becomes 60, and only
            // then is it moved.
            point = point * record->Scale + record->Offset;
        }
        if (!identity)
        {
            copy.World.transformVect(point);
        }
        const float out[3] = {point.x, point.y, point.z};
        writeFloats(copy.target(v), out, 3);
    }
}

void copyTexCoords(const SCopy& copy, const CVertexStreams::SScaleOffset* record)
{
    for (std::uint32_t v = 0; v < copy.Count; ++v)
    {
        float t[3];
        if (copy.From.ValueType == video::EVAVT_SHORT)
        {
            readComponents<std::int16_t>(copy.source(v), copy.components(), 1.0f, t);
        }
        else
        {
            readComponents<float>(copy.source(v), copy.components(), 1.0f, t);
        }
        // Without a record shorts are taken at face value, so 512 becomes 512.0; with scale 0.25
        // and offset 1 it becomes 129. Only two components are written, and a third in the source
        // is dropped.
        if (record != nullptr)
        {
            t[0] = t[0] * record->Scale.x + record->Offset.x;
            t[1] = t[1] * record->Scale.y + record->Offset.y;
        }
        writeFloats(copy.target(v), t, 2);
    }
}

// Takes no scale and offset record: integer directions are scaled to unit range by their type
// alone.
void copyDirections(const SCopy& copy)
{
    const bool identity = copy.World.getIdentityFlag();
    for (std::uint32_t v = 0; v < copy.Count; ++v)
    {
        float d[3];
        switch (copy.From.ValueType)
        {
        case video::EVAVT_SHORT:
            readComponents<std::int16_t>(copy.source(v), copy.components(), ShortToUnit, d);
            break;
        case video::EVAVT_BYTE:
            readComponents<std::int8_t>(copy.source(v), copy.components(), ByteToUnit, d);
            break;
        default:
            readComponents<float>(copy.source(v), copy.components(), 1.0f, d);
            break;
        }
        vector3d<float> direction(d[0], d[1], d[2]);
        if (!identity)
        {
            // Directions are rotated, not transformed as points, so the translation of the world
            // matrix does not bend them.
            copy.World.rotateVect(direction);
        }
        const float out[3] = {direction.x, direction.y, direction.z};
        writeFloats(copy.target(v), out, 3);
    }
}

// Moves the four bytes as stored, without reordering channels. This is why copyAttribute demands a
// source value of at least four bytes, whatever its type.
void copyColors(const SCopy& copy)
{
    for (std::uint32_t v = 0; v < copy.Count; ++v)
    {
        std::memcpy(copy.target(v), copy.source(v), 4);
    }
}

// Whether the source value type is one the attribute kind converts.
bool converts(E_KIND kind, video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type)
{
    switch (kind)
    {
    case E_KIND::POSITION:
    case E_KIND::TEXCOORD:
        return type == video::EVAVT_SHORT || type == video::EVAVT_FLOAT;
    case E_KIND::DIRECTION:
        return type == video::EVAVT_SHORT || type == video::EVAVT_BYTE || type == video::EVAVT_FLOAT;
    case E_KIND::COLOR:
        return true;
    default:
        return false;
    }
}

// The scale and offset that dequantise a short source of the attribute;
// null when the source is stored unquantised.
const CVertexStreams::SScaleOffset* quantisation(const CVertexStreams& source, std::uint32_t attribute,
                                                 video::E_VERTEX_ATTRIBUTE_VALUE_TYPE type)
{
    const auto a = static_cast<video::E_VERTEX_ATTRIBUTE>(attribute);
    // Records are indexed by attribute number, position first and then the texture coordinates, so
    // TexCoordCount is the last valid index: with 2 coordinates, records 0 to 2 exist. The bound
    // also keeps higher attributes from reading past the table.
    if (type != video::EVAVT_SHORT || attribute > source.TexCoordCount ||
        (source.Flags & CVertexStreams::getQuantizedFlag(a)) == 0)
    {
        return nullptr;
    }
    return source.getScaleOffsets() + attribute;
}

void warnRange(std::uint32_t attribute)
{
    os::Printer::logf(ELL_WARNING, "Vertex override: attribute %u does not fit its stream buffers",
                      attribute);
}

void convert(E_KIND kind, const SCopy& copy, const CVertexStreams& source, std::uint32_t attribute)
{
    const CVertexStreams::SScaleOffset* record = quantisation(source, attribute, copy.From.ValueType);
    switch (kind)
    {
    case E_KIND::POSITION:
        copyPositions(copy, record);
        break;
    case E_KIND::TEXCOORD:
        copyTexCoords(copy, record);
        break;
    case E_KIND::DIRECTION:
        copyDirections(copy);
        break;
    // Only colours arrive here, because converts has already turned OTHER away.
    default:
        copyColors(copy);
        break;
    }
}

// Ranges come from 16-bit vertex numbers, so their ends cannot wrap.
struct SRange
{
    std::uint32_t First;
    std::uint32_t Count;
    std::uint32_t FirstTarget;

    bool fitsSource(const SVertexStream& from) const { return from.holdsVertices(First, First + Count); }
    bool fitsTarget(const SVertexStream& to, std::uint32_t bytes) const
    {
        return to.holdsVertices(FirstTarget, FirstTarget + Count, bytes);
    }
};

void copyAttribute(std::uint32_t attribute, const SVertexStream& from, SVertexStream& to,
                   const CVertexStreams& source, const SRange& range, const CMatrix4<float>& world)
{
    const E_KIND kind = kindOf(attribute);
    // Both mappings are scoped objects, so each early return below also releases them.
    const SVertexStream::SMapBuffer<void> write(to, video::EBMA_WRITE);
    const SVertexStream::SMapBuffer<const void> read(from, video::EBRMA_READ);
    // An unsupported source type leaves the target untouched without a warning and without
    // defaults.
    if (!converts(kind, from.ValueType))
    {
        return;
    }
    // The target is checked for the bytes this kind writes, the source for the range it is read
    // from. Nothing is written unless the whole range fits, so a failed check never leaves a
    // partial copy.
    if (write.get() == nullptr || read.get() == nullptr || !range.fitsTarget(to, writtenBytes(kind)) ||
        !range.fitsSource(from) || (kind == E_KIND::COLOR && from.getValueSize() < 4))
    {
        warnRange(attribute);
        return;
    }
    const SCopy copy{from,
                     to,
                     static_cast<const std::uint8_t*>(read.get()) + std::size_t{range.First} * from.Stride,
                     static_cast<std::uint8_t*>(write.get()) + std::size_t{range.FirstTarget} * to.Stride,
                     range.Count,
                     world};
    convert(kind, copy, source, attribute);
}

void fillAttribute(std::uint32_t attribute, SVertexStream& to, const SRange& range, video::SColor fillColor)
{
    const E_KIND kind = kindOf(attribute);
    // A position has no sensible default, so the target keeps what it holds.
    if (kind == E_KIND::POSITION || kind == E_KIND::OTHER)
    {
        return;
    }
    const SVertexStream::SMapBuffer<void> write(to, video::EBMA_WRITE);
    if (write.get() == nullptr || !range.fitsTarget(to, writtenBytes(kind)))
    {
        warnRange(attribute);
        return;
    }
    // Zero bytes are 0.0f, which makes this the finished default for texture coordinates.
    std::uint8_t value[12] = {};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    if (kind == E_KIND::DIRECTION)
    {
        std::memcpy(value, up, sizeof(up));
    }
    else if (kind == E_KIND::COLOR)
    {
        // Spelled out channel by channel, so the bytes in memory are red, green, blue, alpha
        // however SColor packs them.
        const std::uint8_t rgba[4] = {
            static_cast<std::uint8_t>(fillColor.getRed()), static_cast<std::uint8_t>(fillColor.getGreen()),
            static_cast<std::uint8_t>(fillColor.getBlue()), static_cast<std::uint8_t>(fillColor.getAlpha())};
        std::memcpy(value, rgba, sizeof(rgba));
    }
    std::uint8_t* at = static_cast<std::uint8_t*>(write.get()) + std::size_t{range.FirstTarget} * to.Stride;
    for (std::uint32_t v = 0; v < range.Count; ++v)
    {
        // Only the attribute's own bytes are written at each stride step, which leaves interleaved
        // neighbours intact.
        std::memcpy(at + std::size_t{v} * to.Stride, value, writtenBytes(kind));
    }
}

} // namespace

void overrideVertexStreams(const std::uint8_t* sourceMap, const video::CVertexStreams& source,
                           std::uint16_t firstVertex, std::uint16_t endVertex, const std::uint8_t* targetMap,
                           video::CVertexStreams& target, const SVertexStreamOverrideSetup& setup,
                           std::uint16_t firstTargetVertex, std::uint32_t attributeMask)
{
    // An attribute must be present in the target, read by the shader and allowed by the caller.
    const std::uint32_t wanted = target.AttributeMask & setup.ShaderAttributeMask & attributeMask;
    // The end is exclusive: vertices 10 to 14 give a Count of 4, written from firstTargetVertex
    // on.
    const SRange range{firstVertex, static_cast<std::uint16_t>(endVertex - firstVertex), firstTargetVertex};
    for (std::uint32_t i = 0; i < setup.ShaderAttributeCount; ++i)
    {
        const std::uint32_t attribute = setup.ShaderAttributes[i];
        // The number is tested first, so the maps are indexed no further than LastWrittenAttribute
        // and need entries up to there.
        if (attribute > LastWrittenAttribute || (wanted & video::getAttributeBit(attribute)) == 0)
        {
            continue;
        }
        const SVertexStream* from = streamAt(source, sourceMap[attribute]);
        SVertexStream* to = streamAt(target, targetMap[attribute]);
        if (to == nullptr || to->Buffer == nullptr)
        {
            continue;
        }
        // A source stream without a buffer counts as a missing attribute and gets the defaults.
        if (from != nullptr && from->Buffer != nullptr)
        {
            copyAttribute(attribute, *from, *to, source, range, setup.World);
        }
        else
        {
            fillAttribute(attribute, *to, range, setup.FillColor);
        }
    }
}

} // namespace travik::core
