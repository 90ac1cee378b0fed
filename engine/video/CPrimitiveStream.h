#pragma once

#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <type_traits>

namespace travik::io
{
class IAttributes;
struct SAttributeReadWriteOptions;
} // namespace travik::io

namespace travik::video
{

enum E_PRIMITIVE_TYPE : std::uint16_t
{
    EPT_POINTS = 0,
    EPT_LINE_STRIP,
    EPT_LINE_LOOP,
    EPT_LINES,
    EPT_TRIANGLE_STRIP,
    EPT_TRIANGLE_FAN,
    EPT_TRIANGLES,
    EPT_QUAD_STRIP,
    EPT_QUADS,
    EPT_COUNT
};

enum E_INDEX_TYPE : std::uint16_t
{
    EIT_8BIT = 0,
    EIT_16BIT,
    EIT_32BIT,
    EIT_COUNT
};

// The nine primitive names, then a null entry.
const char* const* getStringsInternal(E_PRIMITIVE_TYPE*);
// The three index-type names, then a null entry.
const char* const* getStringsInternal(E_INDEX_TYPE*);

// How the vertices of a vertex-stream set are assembled into primitives for
// one draw: the primitive kind, an optional index buffer with the type and
// position of its indices, and the vertex range the draw references.
class CPrimitiveStream
{
public:
    // A mapping of the indices for the length of a scope; a const index type
    // maps for reading. Null without an index buffer.
    template <class T> class SMapBuffer
    {
    public:
        using Stream = std::conditional_t<std::is_const_v<T>, const CPrimitiveStream, CPrimitiveStream>;
        using Access = std::conditional_t<std::is_const_v<T>, E_BUFFER_READ_MAP_ACCESS, E_BUFFER_MAP_ACCESS>;

        SMapBuffer(Stream& stream, Access access) : m_stream(&stream), m_data(map(stream, access)) {}
        ~SMapBuffer()
        {
            if (m_data != nullptr)
            {
                m_stream->IndexBuffer->unmap();
            }
            m_stream = nullptr;
            m_data = nullptr;
        }
        SMapBuffer(const SMapBuffer&) = delete;
        SMapBuffer& operator=(const SMapBuffer&) = delete;

        T* get() const { return m_data; }

    private:
        static T* map(Stream& stream, Access access)
        {
            if (stream.IndexBuffer == nullptr)
            {
                return nullptr;
            }
            using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
            auto* data = static_cast<Byte*>(stream.IndexBuffer->map(access));
            return data != nullptr ? reinterpret_cast<T*>(data + stream.Offset) : nullptr;
        }

        Stream* m_stream;
        T* m_data;
    };

    // Primitives that IndexCount indices make; 0 for an unknown type.
    // Inline: every draw counts its primitives.
    std::uint32_t getPrimitiveCount() const
    {
        const std::uint32_t n = IndexCount;
        switch (PrimitiveType)
        {
        case EPT_POINTS:
        case EPT_LINE_LOOP:
            return n;
        case EPT_LINE_STRIP:
            return n > 1 ? n - 1 : 0;
        case EPT_LINES:
            return n / 2;
        case EPT_TRIANGLE_STRIP:
        case EPT_TRIANGLE_FAN:
            return n > 2 ? n - 2 : 0;
        case EPT_TRIANGLES:
            return n / 3;
        case EPT_QUAD_STRIP:
            return n > 2 ? (n - 2) / 2 : 0;
        case EPT_QUADS:
            return n / 4;
        default:
            return 0;
        }
    }
    // Bytes per index; 0 for an unknown type.
    static constexpr std::uint32_t getIndexTypeSize(E_INDEX_TYPE type)
    {
        return type == EIT_8BIT ? 1 : type == EIT_16BIT ? 2 : type == EIT_32BIT ? 4 : 0;
    }

    void serializeAttributes(io::IAttributes* out, const io::SAttributeReadWriteOptions* options) const;
    // The index buffer is neither written nor read: the caller attaches it.
    void deserializeAttributes(io::IAttributes* in, const io::SAttributeReadWriteOptions* options);

    boost::intrusive_ptr<IBuffer> IndexBuffer;
    // Byte offset of the first index in the index buffer.
    std::uint32_t Offset = 0;
    // Indices, or for a draw without indices the vertices drawn.
    std::uint32_t IndexCount = 0;
    std::uint32_t VertexStart = 0;
    // End of the referenced vertex range (excluded).
    std::uint32_t VertexEnd = 0;
    E_INDEX_TYPE IndexType = EIT_8BIT;
    E_PRIMITIVE_TYPE PrimitiveType = EPT_POINTS;
};

} // namespace travik::video
