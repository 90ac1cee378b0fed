// The draw path of the programmable GL driver: one draw request becomes,
// per pass of the current technique, the pass's state, program and uniforms,
// the vertex attribute arrays and the GL draw call. GL ES 2.0 has neither
// quads nor line and point polygon modes: those are emulated here.
#include "engine/video/CPrimitiveStream.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/CVertexStreams.h"
#include "engine/video/VertexInputEpoch.h"
#include "engine/video/gles2/CProgrammableGLDriver.h"
#include "engine/video/gles2/GLEnumTables.h"
#include "engine/video/material/CGlobalMaterialParameterManager.h"
#include "engine/video/material/CMaterial.h"

#include <GLES2/gl2.h>
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace travik::video
{

namespace
{

struct SAttributeValue
{
    float X, Y, Z, W;
};

// What a shader reads for an attribute the streams do not provide.
SAttributeValue defaultAttributeValue(std::uint32_t attribute)
{
    if (attribute == EVA_NORMAL)
        return {0, 0, 1, 1};
    if (attribute == EVA_COLOR0 || attribute == EVA_COLOR1)
        return {1, 1, 1, 1};
    if (attribute >= EVA_TANGENT0 && attribute <= EVA_TANGENT3)
        return {1, 0, 0, 1};
    if (attribute >= EVA_BINORMAL0 && attribute <= EVA_BINORMAL3)
        return {0, 1, 0, 1};
    return {0, 0, 0, 1};
}

// Integer colours and the like arrive as 0..1; positions and bone indices
// keep their integer values.
GLboolean isNormalised(const SVertexStream& stream, std::uint32_t attribute)
{
    return stream.ValueType != EVAVT_FLOAT && attribute != EVA_POSITION && attribute != EVA_SKIN_INDICES;
}

// Streams may start before their buffer (signed offset); the base is 0 for
// GL buffers, so the sum is done on integers rather than on a null pointer.
const void* pointerAt(std::uintptr_t base, std::int64_t offset)
{
    return reinterpret_cast<const void*>(base + static_cast<std::uintptr_t>(offset));
}

// A stream's fields after its buffer pointer, read as two words so that
// the check of an unchanged stream costs two comparisons.
static_assert(std::is_standard_layout_v<SVertexStream>);
static_assert(offsetof(SVertexStream, Attribute) == offsetof(SVertexStream, Offset) + 4);
static_assert(offsetof(SVertexStream, ValueType) == offsetof(SVertexStream, Offset) + 6);
static_assert(offsetof(SVertexStream, ComponentCount) == offsetof(SVertexStream, Offset) + 8);
static_assert(offsetof(SVertexStream, Stride) == offsetof(SVertexStream, Offset) + 10);

std::uint64_t layoutOf(const SVertexStream& stream)
{
    std::uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&stream) + offsetof(SVertexStream, Offset),
                sizeof word);
    return word;
}

static_assert(offsetof(SVertexAttributeDef, Index) == offsetof(SVertexAttributeDef, Attribute) + 2);

// A shader input's attribute and location as one word.
std::uint32_t inputOf(const SVertexAttributeDef& definition)
{
    std::uint32_t word;
    std::memcpy(&word,
                reinterpret_cast<const unsigned char*>(&definition) + offsetof(SVertexAttributeDef, Attribute),
                sizeof word);
    return word;
}

std::uint32_t formatOf(const SVertexStream& stream)
{
    std::uint32_t word;
    std::memcpy(&word,
                reinterpret_cast<const unsigned char*>(&stream) + offsetof(SVertexStream, ComponentCount),
                sizeof word);
    return word;
}

// getPrimitiveCount with triangles first: on the short draw path the
// compiler would otherwise treat the division as cold and emit a divide.
std::uint32_t primitivesOf(const CPrimitiveStream& primitives)
{
    if (primitives.PrimitiveType == EPT_TRIANGLES) [[likely]]
        return primitives.IndexCount / 3;
    return primitives.getPrimitiveCount();
}

// What a repeated draw compares of the primitives: the index buffer
// pointer, offset and count, and the index and primitive types; the vertex
// range does not reach glDrawElements.
static_assert(std::is_standard_layout_v<CPrimitiveStream>);
static_assert(offsetof(CPrimitiveStream, IndexBuffer) == 0 && sizeof(boost::intrusive_ptr<IBuffer>) == 8);
static_assert(offsetof(CPrimitiveStream, Offset) == 8 && offsetof(CPrimitiveStream, IndexCount) == 12);
static_assert(offsetof(CPrimitiveStream, IndexType) == 24 && sizeof(E_INDEX_TYPE) == 2);
static_assert(offsetof(CPrimitiveStream, PrimitiveType) == 26 && sizeof(E_PRIMITIVE_TYPE) == 2);
static_assert(sizeof(CPrimitiveStream) >= 32);
constexpr std::size_t PrimitiveTypesAt = offsetof(CPrimitiveStream, IndexType);

const unsigned char* bytesOf(const void* object)
{
    return static_cast<const unsigned char*>(object);
}

// The stream set's texture coordinate count, stream count and flags, read
// as one word.
static_assert(sizeof(CVertexStreams::TexCoordCount) == 1 && sizeof(CVertexStreams::StreamCount) == 1 &&
              sizeof(CVertexStreams::Flags) == 2);
std::uint32_t setWordOf(const CVertexStreams& streams)
{
    const auto at = reinterpret_cast<const unsigned char*>(&streams.TexCoordCount) - bytesOf(&streams);
    std::uint32_t word;
    std::memcpy(&word, bytesOf(&streams) + at, sizeof word);
    return word;
}

std::uint64_t wordAt(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The bits that differ between the 16 bytes at a and at the 16-aligned b,
// or the 8 bytes there.
template <int Bytes>
[[gnu::always_inline]] inline __m128i differenceAt(const unsigned char* a, const unsigned char* b)
{
    if constexpr (Bytes == 16)
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(b)));
    else
        return _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

// A mask of the bytes that are equal in the 24 × count bytes of count
// streams at a and at the 16-aligned b, and in the 16 bytes compared into
// differ: 0xFFFF when all are. One load and compare per 16 bytes, no loop.
template <int Count>
[[gnu::always_inline]] inline int sameStreamsAnd(const unsigned char* a, const unsigned char* b, __m128i differ)
{
    static_assert(sizeof(SVertexStream) == 24);
    constexpr int Bytes = 24 * Count;
    [&]<int... Chunk>(std::integer_sequence<int, Chunk...>)
    {
        ((differ = _mm_or_si128(differ, differenceAt<16>(a + 16 * Chunk, b + 16 * Chunk))), ...);
    }(std::make_integer_sequence<int, Bytes / 16>());
    if constexpr (Bytes % 16 != 0)
        differ = _mm_or_si128(differ, differenceAt<8>(a + Bytes - 8, b + Bytes - 8));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128()));
}

// Whether count streams at a equal those at the 16-aligned b, and the 16
// bytes at c those at the 16-aligned d.
[[gnu::always_inline]] inline bool sameBytes(const unsigned char* a, const unsigned char* b, std::uint32_t count,
                                             const unsigned char* c, const unsigned char* d)
{
    const __m128i differ = differenceAt<16>(c, d);
    int equal = 0;
    switch (count)
    {
    case 1:
        equal = sameStreamsAnd<1>(a, b, differ);
        break;
    case 2:
        equal = sameStreamsAnd<2>(a, b, differ);
        break;
    case 3:
        equal = sameStreamsAnd<3>(a, b, differ);
        break;
    case 4:
        equal = sameStreamsAnd<4>(a, b, differ);
        break;
    default:
        break;
    }
    return equal == 0xFFFF;
}

const void* indexPointer(const CPrimitiveStream& primitives, std::uintptr_t base, std::uint32_t index)
{
    return pointerAt(base,
                     std::int64_t{primitives.Offset} +
                         std::int64_t{index} * CPrimitiveStream::getIndexTypeSize(primitives.IndexType));
}

// Indices (vertices) per emulated outline or quad and the step to the next,
// from "Triangle Strip" on; 0 for the types drawn by GL itself.
std::uint32_t groupSize(E_PRIMITIVE_TYPE type)
{
    switch (type)
    {
    case EPT_TRIANGLE_STRIP:
    case EPT_TRIANGLE_FAN:
    case EPT_TRIANGLES:
        return 3;
    case EPT_QUAD_STRIP:
    case EPT_QUADS:
        return 4;
    default:
        return 0;
    }
}

std::uint32_t primitiveStep(E_PRIMITIVE_TYPE type)
{
    static constexpr std::uint32_t Steps[] = {1, 1, 3, 2, 4};
    return type >= EPT_TRIANGLE_STRIP && type <= EPT_QUADS ? Steps[type - EPT_TRIANGLE_STRIP] : 0;
}

// One GL quad per engine quad, four indices as a triangle strip.
bool drawIndexedSoftQuads(const CPrimitiveStream& primitives, std::uintptr_t base)
{
    const GLenum type = gles2::toGL(primitives.IndexType);
    const std::uint32_t quads = primitives.getPrimitiveCount();
    for (std::uint32_t quad = 0; quad < quads; ++quad)
        glDrawElements(GL_TRIANGLE_STRIP, 4, type, indexPointer(primitives, base, quad * 4));
    return true;
}

// Outlines (or points) of the indexed primitives; an outline is drawn only
// when all its indices lie inside the index range.
bool drawIndexedSoftPolygonMode(const CPrimitiveStream& primitives, E_POLYGON_MODE mode, std::uintptr_t base)
{
    const GLenum type = gles2::toGL(primitives.IndexType);
    const auto count = static_cast<GLsizei>(primitives.IndexCount);
    const E_PRIMITIVE_TYPE primitive = primitives.PrimitiveType;
    if (mode == EPM_POINT || primitive == EPT_POINTS)
    {
        glDrawElements(GL_POINTS, count, type, indexPointer(primitives, base, 0));
        return true;
    }
    if (primitive <= EPT_LINES)
    {
        glDrawElements(gles2::toGL(primitive), count, type, indexPointer(primitives, base, 0));
        return true;
    }
    const std::uint32_t size = groupSize(primitive);
    const std::uint32_t step = primitiveStep(primitive);
    if (size == 0)
        return true;
    for (std::uint32_t first = 0; first + size <= primitives.IndexCount; first += step)
        glDrawElements(GL_LINE_LOOP, static_cast<GLsizei>(size), type, indexPointer(primitives, base, first));
    return true;
}

bool drawUnindexedSoftPolygonMode(const CPrimitiveStream& primitives, E_POLYGON_MODE mode)
{
    const auto start = static_cast<GLint>(primitives.VertexStart);
    const auto count = static_cast<GLsizei>(primitives.IndexCount);
    const E_PRIMITIVE_TYPE primitive = primitives.PrimitiveType;
    if (mode == EPM_POINT || primitive == EPT_POINTS)
    {
        glDrawArrays(GL_POINTS, start, count);
        return true;
    }
    if (primitive <= EPT_LINES)
    {
        glDrawArrays(gles2::toGL(primitive), start, count);
        return true;
    }
    const std::uint32_t size = groupSize(primitive);
    const std::uint32_t step = primitiveStep(primitive);
    if (size == 0)
        return true;
    const std::uint32_t end = primitives.VertexStart + primitives.IndexCount;
    for (std::uint32_t first = primitives.VertexStart; first + size <= end; first += step)
        glDrawArrays(GL_LINE_LOOP, static_cast<GLint>(first), static_cast<GLsizei>(size));
    return true;
}

} // namespace

const CMaterialRenderer::STechnique* CProgrammableGLDriver::getDrawTechnique() const
{
    if (CurrentMaterial == nullptr)
        return nullptr;
    const CMaterialRenderer& renderer = *CurrentMaterial->getMaterialRenderer();
    if (CurrentTechnique >= renderer.getTechniqueCount())
        return nullptr;
    return &renderer.getTechnique(CurrentTechnique);
}

SRenderPass* CProgrammableGLDriver::getDrawPass(std::uint8_t pass) const
{
    const CMaterialRenderer::STechnique* technique = getDrawTechnique();
    return technique != nullptr && pass < technique->PassCount ? &technique->Passes[pass] : nullptr;
}

void CProgrammableGLDriver::useShader(IShader* shader)
{
    if (shader != CurrentShader)
        commitShader(shader);
}

void CProgrammableGLDriver::commitCurrentMaterial()
{
    SRenderPass* pass = getDrawPass(0);
    if (pass == nullptr)
        return;
    applyRenderState(pass->RenderState);
    useShader(pass->Shader.get());
    if (CurrentShader != nullptr)
        ParameterCommit.commitDirect(*CurrentShader, *CurrentMaterial, *pass);
}

void CProgrammableGLDriver::commitMaterialRenderer(CMaterialRenderer* renderer)
{
    if (renderer == nullptr || CurrentTechnique >= renderer->getTechniqueCount())
        return;
    const CMaterialRenderer::STechnique& technique = renderer->getTechnique(CurrentTechnique);
    if (technique.PassCount == 0)
        return;
    if (technique.PassCount > 1 && CurrentMaterial != nullptr &&
        CurrentMaterial->getMaterialRenderer() == renderer)
    {
        commitCurrentMaterial();
        technique.Passes[0].RenderStateDirty = 0;
        return;
    }
    applyRenderState(technique.Passes[0].RenderState);
    technique.Passes[0].RenderStateDirty = 0;
}

const std::uint8_t* CProgrammableGLDriver::mapStreams(const CVertexStreams& streams)
{
    // Arrays noted as set up from DrawAttribMap were set from its old contents.
    ArraysKey.Epoch = 0;
    moveDrawStamp();
    std::memset(DrawAttribMap, CVertexAttributeMap::NoStream, sizeof DrawAttribMap);
    const SVertexStream* const all = streams.getStreams();
    for (std::uint8_t k = 0; k < streams.StreamCount; ++k)
    {
        const E_VERTEX_ATTRIBUTE attribute = all[k].Attribute;
        if (attribute < EVA_COUNT)
            DrawAttribMap[attribute] = k;
    }
    return DrawAttribMap;
}

std::uintptr_t CProgrammableGLDriver::uploadBuffer(IBuffer& buffer, std::uint32_t& name)
{
    if (buffer.getUsage() != EBU_CLIENT_ONLY && buffer.hasFlags(EBF_DIRTY))
        buffer.bindImpl(false);
    // A refused upload leaves the buffer client-only.
    if (buffer.getUsage() == EBU_CLIENT_ONLY)
    {
        name = 0;
        return reinterpret_cast<std::uintptr_t>(buffer.getData());
    }
    name = static_cast<CBufferBase&>(buffer).GLName;
    return 0;
}

std::uintptr_t CProgrammableGLDriver::prepareBuffer(IBuffer& buffer)
{
    std::uint32_t name = 0;
    const std::uintptr_t base = uploadBuffer(buffer, name);
    bindBuffer(buffer.getType(), name);
    return base;
}

void CProgrammableGLDriver::setMissingAttribute(std::uint32_t location, std::uint32_t attribute)
{
    const SAttributeValue value = defaultAttributeValue(attribute);
    if (location < SCommonShadowState::CachedVertexArrays)
    {
        float* known = ShadowState.ConstantAttributes[location];
        const std::uint32_t bit = 1u << location;
        if ((ShadowState.KnownConstants & bit) != 0 && known[0] == value.X && known[1] == value.Y &&
            known[2] == value.Z && known[3] == value.W)
            return;
        known[0] = value.X;
        known[1] = value.Y;
        known[2] = value.Z;
        known[3] = value.W;
        ShadowState.KnownConstants |= bit;
    }
    glVertexAttrib4f(location, value.X, value.Y, value.Z, value.W);
}

void CProgrammableGLDriver::setAttributePointer(std::uint32_t location, std::uint32_t buffer,
                                                const SVertexStream& stream, bool normalised,
                                                const void* pointer)
{
    if (location < SCommonShadowState::CachedVertexArrays)
    {
        const std::uint32_t bit = 1u << location;
        SCommonShadowState::SVertexArray& known = ShadowState.VertexArrays[location];
        known.Pointer = pointer;
        known.Buffer = buffer;
        known.Stride = stream.Stride;
        known.ValueType = static_cast<std::uint8_t>(stream.ValueType);
        known.Size = stream.ComponentCount;
        known.Normalised = normalised;
        ShadowState.KnownArrays |= bit;
    }
    // The array takes the buffer bound when the pointer is set.
    bindBuffer(EBT_VERTEX, buffer);
    glVertexAttribPointer(location, stream.ComponentCount, gles2::toGL(stream.ValueType),
                          normalised ? GL_TRUE : GL_FALSE, stream.Stride, pointer);
}

bool CProgrammableGLDriver::arraysCurrent(const IShader& shader, const CVertexStreams& streams,
                                          const std::uint8_t* attributeMap) const
{
    const SArraysKey& key = ArraysKey;
    if (key.Epoch != ShadowState.ArrayEpoch || key.InputCount != shader.getVertexAttributeCount() ||
        key.Map != attributeMap || key.StreamCount != streams.StreamCount)
        return false;
    const SVertexAttributeDef* const definitions = shader.getVertexAttributeDefs();
    for (std::uint8_t i = 0; i < key.InputCount; ++i)
    {
        if (inputOf(definitions[i]) != key.Inputs[i])
            return false;
    }
    // DrawAttribMap is only rewritten by mapStreams, which drops the key.
    if (attributeMap != DrawAttribMap && std::memcmp(key.MapCopy, attributeMap, sizeof key.MapCopy) != 0)
        return false;
    const SVertexStream* const all = streams.getStreams();
    for (std::uint8_t k = 0; k < key.StreamCount; ++k)
    {
        const SArraysKey::SStream& known = key.Streams[k];
        if (all[k].Buffer.get() != known.Buffer || layoutOf(all[k]) != known.Layout ||
            formatOf(all[k]) != known.Format)
            return false;
    }
    // The streams hold these buffers, so they are alive; a deleted or
    // refused GL object moved the epoch, new contents leave them dirty.
    for (std::uint8_t b = 0; b < key.BufferCount; ++b)
    {
        if (key.Buffers[b]->hasFlags(EBF_DIRTY))
            return false;
    }
    return true;
}

void CProgrammableGLDriver::recordArrays(const IShader& shader, const CVertexStreams& streams,
                                         const std::uint8_t* attributeMap, const IBuffer* const* buffers,
                                         std::uint8_t bufferCount)
{
    SArraysKey& key = ArraysKey;
    key.Shader = &shader;
    key.OtherShader = nullptr;
    key.InputCount = shader.getVertexAttributeCount();
    for (std::uint8_t i = 0; i < key.InputCount; ++i)
        key.Inputs[i] = inputOf(shader.getVertexAttributeDefs()[i]);
    key.Map = attributeMap;
    if (attributeMap != DrawAttribMap)
        std::memcpy(key.MapCopy, attributeMap, sizeof key.MapCopy);
    key.StreamCount = streams.StreamCount;
    const SVertexStream* const all = streams.getStreams();
    for (std::uint8_t k = 0; k < streams.StreamCount; ++k)
        key.Streams[k] = {all[k].Buffer.get(), layoutOf(all[k]), formatOf(all[k])};
    key.BufferCount = bufferCount;
    std::copy(buffers, buffers + bufferCount, key.Buffers);
    key.Epoch = ShadowState.ArrayEpoch;
}

bool CProgrammableGLDriver::inputsMatchKey(const IShader& shader) const
{
    const SArraysKey& key = ArraysKey;
    if (key.InputCount != shader.getVertexAttributeCount())
        return false;
    const SVertexAttributeDef* const definitions = shader.getVertexAttributeDefs();
    for (std::uint8_t i = 0; i < key.InputCount; ++i)
    {
        if (inputOf(definitions[i]) != key.Inputs[i])
            return false;
    }
    return true;
}

bool CProgrammableGLDriver::adoptShader(const IShader& shader)
{
    // Programs with the same inputs share the arrays.
    SArraysKey& key = ArraysKey;
    if (key.InputEpoch != getVertexInputEpoch() || !inputsMatchKey(shader))
        return false;
    key.OtherShader = key.Shader;
    key.Shader = &shader;
    return true;
}

bool CProgrammableGLDriver::arraysStillCurrent(const IShader& shader, const CVertexStreams& streams,
                                               const std::uint8_t* attributeMap) const
{
    return (ArraysKey.Shader == &shader || ArraysKey.OtherShader == &shader) &&
           keyHoldsStreams(streams, attributeMap);
}

bool CProgrammableGLDriver::keyHoldsStreams(const CVertexStreams& streams, const std::uint8_t* attributeMap) const
{
    const SArraysKey& key = ArraysKey;
    if (key.Epoch != ShadowState.ArrayEpoch || key.InputEpoch != getVertexInputEpoch() || key.Map != attributeMap ||
        key.StreamCount != streams.StreamCount)
        return false;
    const SVertexStream* const all = streams.getStreams();
    std::uint64_t differ = 0;
    for (std::uint8_t k = 0; k < key.StreamCount; ++k)
    {
        const SArraysKey::SStream& known = key.Streams[k];
        differ |= (reinterpret_cast<std::uintptr_t>(all[k].Buffer.get()) ^
                   reinterpret_cast<std::uintptr_t>(known.Buffer)) |
                  (layoutOf(all[k]) ^ known.Layout) | (formatOf(all[k]) ^ known.Format);
    }
    return differ == 0;
}

void CProgrammableGLDriver::setupArrays(const IShader& shader, const CVertexStreams& streams,
                                        const std::uint8_t* attributeMap)
{
    ArraysKey.Epoch = 0;
    moveDrawStamp();
    // Read before anything is uploaded: a change made meanwhile must still
    // be seen by the next draw.
    ArraysKey.InputEpoch = getVertexInputEpoch();
    // Whether the arrays left behind can be reused by later draws with the
    // same inputs: only GL buffers (client memory may move unseen) and
    // cached locations (others are always sent).
    bool reusable = streams.StreamCount <= SArraysKey::MaxStreams &&
                    shader.getVertexAttributeCount() <= SArraysKey::MaxInputs;
    const IBuffer* used[SArraysKey::MaxStreams];
    std::uint8_t usedCount = 0;
    std::uint32_t mask = 0;
    const IBuffer* previous = nullptr;
    std::uintptr_t base = 0;
    std::uint32_t name = 0;
    const SVertexAttributeDef* definitions = shader.getVertexAttributeDefs();
    const std::uint8_t attributeCount = shader.getVertexAttributeCount();
    const SVertexStream* const all = streams.getStreams();
    for (std::uint8_t i = 0; i < attributeCount; ++i)
    {
        const std::uint32_t attribute = definitions[i].Attribute;
        const GLuint location = definitions[i].Index;
        // 255 (no stream) and indices past the set both mean no data.
        const std::uint8_t k =
            attribute < EVA_COUNT ? attributeMap[attribute] : CVertexAttributeMap::NoStream;
        const SVertexStream* stream = k < streams.StreamCount ? &all[k] : nullptr;
        IBuffer* buffer = stream != nullptr ? stream->Buffer.get() : nullptr;
        reusable &= location < SCommonShadowState::CachedVertexArrays;
        if (buffer == nullptr || (buffer->getUsage() == EBU_CLIENT_ONLY && buffer->getData() == nullptr))
        {
            reusable &= buffer == nullptr;
            setMissingAttribute(location, attribute);
            continue;
        }
        if (buffer != previous)
        {
            base = uploadBuffer(*buffer, name);
            previous = buffer;
            reusable &= name != 0;
            if (reusable && usedCount < SArraysKey::MaxStreams)
                used[usedCount++] = buffer;
            else
                reusable = false;
        }
        const bool normalised = isNormalised(*stream, attribute) != GL_FALSE;
        const void* pointer = pointerAt(base, static_cast<std::int32_t>(stream->Offset));
        if (location < SCommonShadowState::CachedVertexArrays)
        {
            const std::uint32_t bit = 1u << location;
            mask |= bit;
            // An array feeding the location leaves its constant value undefined.
            ShadowState.KnownConstants &= ~bit;
            const SCommonShadowState::SVertexArray& array = ShadowState.VertexArrays[location];
            if ((ShadowState.KnownArrays & bit) != 0 && array.Pointer == pointer && array.Buffer == name &&
                array.Stride == stream->Stride && array.ValueType == stream->ValueType &&
                array.Size == stream->ComponentCount && array.Normalised == normalised)
                continue;
        }
        setAttributePointer(location, name, *stream, normalised, pointer);
    }
    const std::uint32_t changed = mask ^ ShadowState.EnabledVertexAttributes;
    for (std::uint32_t left = changed; left != 0; left &= left - 1)
    {
        const auto location = static_cast<GLuint>(std::countr_zero(left));
        if ((mask >> location & 1u) != 0)
            glEnableVertexAttribArray(location);
        else
            glDisableVertexAttribArray(location);
    }
    ShadowState.EnabledVertexAttributes = mask;
    if (reusable)
        recordArrays(shader, streams, attributeMap, used, usedCount);
}

bool CProgrammableGLDriver::drawUnindexedSoftQuads(const CPrimitiveStream& primitives)
{
    // A quad strip is a triangle strip with the same vertices.
    if (primitives.PrimitiveType == EPT_QUAD_STRIP)
    {
        const std::uint32_t even = primitives.IndexCount & ~1u;
        if (even >= 4)
            glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(primitives.VertexStart),
                         static_cast<GLsizei>(even));
        return true;
    }
    const std::uint32_t quads = primitives.IndexCount / 4;
    QuadIndices.clear();
    for (std::uint32_t quad = 0; quad < quads; ++quad)
    {
        const auto f = static_cast<std::uint16_t>(primitives.VertexStart + quad * 4);
        const std::uint16_t six[] = {f,
                                     static_cast<std::uint16_t>(f + 1),
                                     static_cast<std::uint16_t>(f + 3),
                                     static_cast<std::uint16_t>(f + 3),
                                     static_cast<std::uint16_t>(f + 1),
                                     static_cast<std::uint16_t>(f + 2)};
        QuadIndices.insert(QuadIndices.end(), std::begin(six), std::end(six));
    }
    if (QuadIndices.empty())
        return true;
    // The indices come from client memory.
    bindBuffer(EBT_INDEX, 0);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(QuadIndices.size()), GL_UNSIGNED_SHORT,
                   QuadIndices.data());
    return true;
}

bool CProgrammableGLDriver::drawPass(const CPrimitiveStream& primitives, std::uintptr_t indexBase)
{
    const bool indexed = primitives.IndexBuffer != nullptr;
    const E_POLYGON_MODE mode = Cache.PolygonModeFront;
    if (mode == EPM_LINE || mode == EPM_POINT)
    {
        return indexed ? drawIndexedSoftPolygonMode(primitives, mode, indexBase)
                       : drawUnindexedSoftPolygonMode(primitives, mode);
    }
    if (indexed)
    {
        if (primitives.PrimitiveType == EPT_QUADS)
            return drawIndexedSoftQuads(primitives, indexBase);
        glDrawElements(gles2::toGL(primitives.PrimitiveType), static_cast<GLsizei>(primitives.IndexCount),
                       gles2::toGL(primitives.IndexType), indexPointer(primitives, indexBase, 0));
        return true;
    }
    if (primitives.PrimitiveType == EPT_QUADS || primitives.PrimitiveType == EPT_QUAD_STRIP)
        return drawUnindexedSoftQuads(primitives);
    glDrawArrays(gles2::toGL(primitives.PrimitiveType), static_cast<GLint>(primitives.VertexStart),
                 static_cast<GLsizei>(primitives.IndexCount));
    return true;
}

void CProgrammableGLDriver::drawWithCurrentShader(const SRenderPass& pass, std::uint8_t p,
                                                  const CVertexStreams& streams,
                                                  const CPrimitiveStream& primitives, std::uintptr_t indexBase,
                                                  bool& mapped)
{
    const std::uint8_t* attributeMap = nullptr;
    if (CurrentAttributeMap != nullptr && CurrentAttributeMap[p] != nullptr)
        attributeMap = CurrentAttributeMap[p]->getStreamIndices();
    // Drawing what the last draw drew leaves the arrays and, without a
    // material map, the map of the streams as they are.
    const std::uint64_t inputEpoch = getVertexInputEpoch();
    const bool arraysSet =
        arraysCurrent(*CurrentShader, streams, attributeMap != nullptr ? attributeMap : DrawAttribMap);
    if (arraysSet)
    {
        // Found by content: the next repeat needs only the epoch.
        ArraysKey.InputEpoch = inputEpoch;
        ArraysKey.Shader = CurrentShader;
        ArraysKey.OtherShader = nullptr;
    }
    if (attributeMap == nullptr)
    {
        // Without a material map every pass reads the streams the same way.
        if (!arraysSet && !mapped)
            mapStreams(streams);
        mapped = true;
        attributeMap = DrawAttribMap;
    }
    ParameterCommit.commitIndirect(*CurrentShader, *CurrentMaterial, *GlobalMaterialParameterManager, pass,
                                   &streams, attributeMap);
    if (!arraysSet)
        setupArrays(*CurrentShader, streams, attributeMap);
    // Filled indexed triangles and the like go straight to GL.
    if (primitives.IndexBuffer != nullptr && primitives.PrimitiveType != EPT_QUADS &&
        Cache.PolygonModeFront != EPM_LINE && Cache.PolygonModeFront != EPM_POINT)
        glDrawElements(gles2::toGL(primitives.PrimitiveType), static_cast<GLsizei>(primitives.IndexCount),
                       gles2::toGL(primitives.IndexType), indexPointer(primitives, indexBase, 0));
    else
        drawPass(primitives, indexBase);
}

bool CProgrammableGLDriver::shortPathState(const CPrimitiveStream& primitives,
                                           const CMaterialRenderer::STechnique* technique) const
{
    const IBuffer* const indices = primitives.IndexBuffer.get();
    return indices != nullptr && technique != nullptr && technique->PassCount == 1 && CurrentShader != nullptr &&
           SceneMode == 2 && primitives.PrimitiveType != EPT_QUADS && Cache.PolygonModeFront != EPM_LINE &&
           Cache.PolygonModeFront != EPM_POINT && indices->getType() == EBT_INDEX &&
           indices->getUsage() != EBU_CLIENT_ONLY &&
           ShadowState.BoundBuffers[EBT_INDEX] == static_cast<const CBufferBase*>(indices)->GLName;
}

const std::uint8_t* CProgrammableGLDriver::getDrawAttributeMap() const
{
    if (CurrentAttributeMap != nullptr && CurrentAttributeMap[0] != nullptr)
        return CurrentAttributeMap[0]->getStreamIndices();
    return DrawAttribMap;
}

void CProgrammableGLDriver::recordRepeat(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                         const std::uint8_t* attributeMap, const SRenderPass& pass)
{
    // With batching on a draw may have to follow a pending batch: those draws
    // keep the whole path (turning batching on moves the draw stamp).
    const std::uint32_t streamBytes = streams.StreamCount * static_cast<std::uint32_t>(sizeof(SVertexStream));
    if (pass.Bindings != nullptr || streams.StreamCount == 0 || streams.StreamCount > SRepeatDraw::MaxStreams ||
        primitives.IndexCount == 0 || CShaderParameterCommit::hasQuantisedStreams(streams) ||
        hasOption(EVDO_BATCHING))
        return;
    // The material's own slot, else the one the material before it did not take.
    std::uint8_t slot = CurrentMaterial == Repeat[1].Material ? 1 : 0;
    if (Repeat[slot].Material != CurrentMaterial)
    {
        slot = NextRepeat;
        NextRepeat ^= 1;
    }
    SRepeatDraw& repeat = Repeat[slot];
    std::memcpy(repeat.Streams, streams.getStreams(), streamBytes);
    std::memcpy(repeat.Primitives, &primitives, SRepeatDraw::PrimitiveBytes);
    repeat.PrimitiveTypes = wordAt(bytesOf(&primitives) + PrimitiveTypesAt);
    repeat.InputEpoch = ArraysKey.InputEpoch;
    repeat.MapObject = CurrentAttributeMap != nullptr ? CurrentAttributeMap[0].get() : nullptr;
    repeat.Material = CurrentMaterial;
    repeat.Shader = CurrentShader;
    repeat.SetWord = setWordOf(streams);
    repeat.Map = attributeMap;
    repeat.Pass = &pass;
    repeat.Indices = indexPointer(primitives, 0, 0);
    repeat.Mode = gles2::toGL(primitives.PrimitiveType);
    repeat.IndexType = gles2::toGL(primitives.IndexType);
    repeat.Count = static_cast<std::int32_t>(primitives.IndexCount);
    repeat.PrimitiveCount = primitivesOf(primitives);
    repeat.DrawStamp = DrawStamp;
}

bool CProgrammableGLDriver::repeatHolds(const SRepeatDraw& repeat, const CVertexStreams& streams,
                                        const CPrimitiveStream& primitives)
{
    // What the longer checks of drawChecked say of a draw that matched. The
    // arrays suit the program when it has the inputs they were set for,
    // whichever programs the arrays key remembers.
    const CMaterialRenderer::STechnique* const technique = getDrawTechnique();
    const std::uint8_t* const attributeMap = getDrawAttributeMap();
    return shortPathState(primitives, technique) && inputsMatchKey(*CurrentShader) &&
           keyHoldsStreams(streams, attributeMap) && attributeMap == repeat.Map &&
           &technique->Passes[0] == repeat.Pass && !hasOption(EVDO_BATCHING) &&
           repeat.Mode == gles2::toGL(primitives.PrimitiveType) &&
           repeat.IndexType == gles2::toGL(primitives.IndexType) &&
           repeat.Count == static_cast<std::int32_t>(primitives.IndexCount) &&
           repeat.Indices == indexPointer(primitives, 0, 0) && repeat.PrimitiveCount == primitivesOf(primitives);
}

void CProgrammableGLDriver::sendRepeat(const SRepeatDraw& repeat)
{
    ++DrawCallCount;
    PrimitiveCount += repeat.PrimitiveCount;
    glDrawElements(static_cast<GLenum>(repeat.Mode), repeat.Count, static_cast<GLenum>(repeat.IndexType),
                   repeat.Indices);
}

bool CProgrammableGLDriver::drawRepeat(const CVertexStreams& streams, const CPrimitiveStream& primitives)
{
    // Most draws of a 3D scene repeat an earlier one of their material with
    // another world or nothing changed at all: the same stream set and
    // fields, the same primitives, the same program and map, and nothing
    // has moved the driver's draw stamp (options, bindings, arrays) or the
    // vertex input epoch (buffer contents, shader inputs, maps). Then only
    // the computed uniforms that changed and the draw call are sent.
    const SRepeatDraw* const other = &Repeat[1];
    const SRepeatDraw& repeat = *(CurrentMaterial == other->Material ? other : &Repeat[0]);
    const CVertexAttributeMap* const mapObject =
        CurrentAttributeMap != nullptr ? CurrentAttributeMap[0].get() : nullptr;
    if (((repeat.DrawStamp ^ DrawStamp) | (repeat.InputEpoch ^ getVertexInputEpoch()) |
         (reinterpret_cast<std::uintptr_t>(repeat.MapObject) ^ reinterpret_cast<std::uintptr_t>(mapObject)) |
         (reinterpret_cast<std::uintptr_t>(repeat.Material) ^ reinterpret_cast<std::uintptr_t>(CurrentMaterial)) |
         (reinterpret_cast<std::uintptr_t>(repeat.Shader) ^ reinterpret_cast<std::uintptr_t>(CurrentShader)) |
         (repeat.SetWord ^ setWordOf(streams)) |
         (repeat.PrimitiveTypes ^ wordAt(bytesOf(&primitives) + PrimitiveTypesAt))) != 0 ||
        !sameBytes(bytesOf(streams.getStreams()), repeat.Streams, streams.StreamCount, bytesOf(&primitives),
                   repeat.Primitives))
        return false;
    assert(repeatHolds(repeat, streams, primitives));
    // Quantised streams never get here: their flags were compared. Both
    // ends are calls at the end, so the common one saves no registers.
    if (!ParameterCommit.automaticCurrent(*CurrentShader, nullptr)) [[unlikely]]
        drawMatchedWithParameters(repeat, streams);
    else
        sendRepeat(repeat);
    return true;
}

void CProgrammableGLDriver::draw(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                 CDriverBinding** binding, const scene::CMeshBuffer* meshBuffer)
{
    // A repeat has indices and was noted with batching off: turning it on
    // moves the draw stamp.
    if (drawRepeat(streams, primitives)) [[likely]]
        return;
    if (primitives.IndexCount == 0)
        return;
    if (hasOption(EVDO_BATCHING))
    {
        appendBatch(streams, primitives, binding);
        return;
    }
    drawChecked(streams, primitives);
}

void CProgrammableGLDriver::drawImpl(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                     CDriverBinding**)
{
    if (!drawRepeat(streams, primitives))
        drawChecked(streams, primitives);
}

void CProgrammableGLDriver::drawChecked(const CVertexStreams& streams, const CPrimitiveStream& primitives)
{
    // Most draws of a 3D scene are one filled, indexed pass whose index
    // buffer is uploaded and bound and whose arrays GL already holds: then
    // only the computed uniforms that changed and the draw call are sent.
    // Nothing else runs in between, so the drawing flag is left alone. New
    // indices move the vertex input epoch, which the arrays check reads.
    const CMaterialRenderer::STechnique* const technique = getDrawTechnique();
    if (!shortPathState(primitives, technique)) [[unlikely]]
    {
        drawFull(streams, primitives);
        return;
    }
    IShader* const shader = CurrentShader;
    const std::uint8_t* const attributeMap = getDrawAttributeMap();
    if (!arraysStillCurrent(*shader, streams, attributeMap)) [[unlikely]]
    {
        drawWithArraysChanged(streams, primitives, attributeMap, technique->Passes[0]);
        return;
    }
    // The next draw of the same fields finds all this again at once.
    recordRepeat(streams, primitives, attributeMap, technique->Passes[0]);
    if (!ParameterCommit.indirectCurrent(*shader, technique->Passes[0], &streams))
    {
        // Objects drawn one after another with their own world.
        if (technique->Passes[0].Bindings != nullptr || !ParameterCommit.worldOnlyChanged(*shader, &streams))
        {
            drawRepeatedWithParameters(streams, primitives, attributeMap, technique->Passes[0]);
            return;
        }
        ParameterCommit.commitWorld(*shader);
    }
    ++DrawCallCount;
    PrimitiveCount += primitivesOf(primitives);
    glDrawElements(gles2::toGL(primitives.PrimitiveType), static_cast<GLsizei>(primitives.IndexCount),
                   gles2::toGL(primitives.IndexType), indexPointer(primitives, 0, 0));
}

void CProgrammableGLDriver::drawWithArraysChanged(const CVertexStreams& streams, const CPrimitiveStream& primitives,
                                                  const std::uint8_t* attributeMap, const SRenderPass& pass)
{
    // Another program reading the same inputs (materials taking turns)
    // keeps the arrays: the repeated draw then holds.
    if (ArraysKey.Shader != CurrentShader && ArraysKey.OtherShader != CurrentShader && adoptShader(*CurrentShader) &&
        arraysStillCurrent(*CurrentShader, streams, attributeMap))
    {
        recordRepeat(streams, primitives, attributeMap, pass);
        drawRepeatedWithParameters(streams, primitives, attributeMap, pass);
    }
    else
        drawFull(streams, primitives);
}

void CProgrammableGLDriver::commitRepeatedParameters(const CVertexStreams& streams, const std::uint8_t* attributeMap,
                                                     const SRenderPass& pass)
{
    // Objects drawn one after another with their own world: only the
    // uniforms that read the world go out.
    if (pass.Bindings == nullptr && ParameterCommit.worldOnlyChanged(*CurrentShader, &streams)) [[likely]]
        ParameterCommit.commitWorld(*CurrentShader);
    else
        ParameterCommit.commitIndirect(*CurrentShader, *CurrentMaterial, *GlobalMaterialParameterManager, pass,
                                       &streams, attributeMap);
}

void CProgrammableGLDriver::drawMatchedWithParameters(const SRepeatDraw& repeat, const CVertexStreams& streams)
{
    commitRepeatedParameters(streams, repeat.Map, *repeat.Pass);
    sendRepeat(repeat);
}

void CProgrammableGLDriver::drawRepeatedWithParameters(const CVertexStreams& streams,
                                                       const CPrimitiveStream& primitives,
                                                       const std::uint8_t* attributeMap, const SRenderPass& pass)
{
    commitRepeatedParameters(streams, attributeMap, pass);
    ++DrawCallCount;
    PrimitiveCount += primitivesOf(primitives);
    glDrawElements(gles2::toGL(primitives.PrimitiveType), static_cast<GLsizei>(primitives.IndexCount),
                   gles2::toGL(primitives.IndexType), indexPointer(primitives, 0, 0));
}

void CProgrammableGLDriver::drawFull(const CVertexStreams& streams, const CPrimitiveStream& primitives)
{
    setStateFlags(EVDSF_DRAWING);
    if (SceneMode == 1)
    {
        ++DrawCall2DCount;
    }
    else
    {
        ++DrawCallCount;
        if (SceneMode != 2)
            moveDrawStamp();
        SceneMode = 2;
    }
    PrimitiveCount += primitives.getPrimitiveCount();
    const std::uintptr_t indexBase =
        primitives.IndexBuffer != nullptr ? prepareBuffer(*primitives.IndexBuffer) : 0;
    const CMaterialRenderer::STechnique* technique = getDrawTechnique();
    const std::uint8_t passCount = technique != nullptr ? technique->PassCount : 0;
    bool mapped = false;
    // setMaterial sent a single pass; a pass without a program has nothing
    // to draw with.
    if (passCount == 1)
    {
        if (CurrentShader != nullptr)
            drawWithCurrentShader(technique->Passes[0], 0, streams, primitives, indexBase, mapped);
    }
    else
    {
        // A draw of several passes leaves the last one's in place, so every
        // draw of those starts with the first pass's again.
        for (std::uint8_t p = 0; p < passCount; ++p)
        {
            const SRenderPass& pass = technique->Passes[p];
            applyRenderState(pass.RenderState);
            useShader(pass.Shader.get());
            if (CurrentShader == nullptr)
                continue;
            ParameterCommit.commitDirect(*CurrentShader, *CurrentMaterial, pass);
            drawWithCurrentShader(pass, p, streams, primitives, indexBase, mapped);
        }
    }
    clearStateFlags(EVDSF_DRAWING);
}

} // namespace travik::video
