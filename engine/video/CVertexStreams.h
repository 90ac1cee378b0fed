#pragma once

#include "engine/core/ISharedMemoryBlockHeader.h"
#include "engine/core/SColor.h"
#include "engine/core/math/aabbox3d.h"
#include "engine/core/math/vector2d.h"
#include "engine/core/math/vector3d.h"
#include "engine/core/math/vector4d.h"
#include "engine/video/EVertexAttribute.h"
#include "engine/video/IBuffer.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <type_traits>

namespace travik::core
{

// The box of the first min(componentCount, 3) components of vertexCount
// values, stride bytes apart; missing components are 0 on both corners, and no
// vertex gives the zero box. Comparisons are made in the value type itself.
// A value type outside the seven leaves the box unchanged.
void computeBoundingBox(const void* data, video::E_VERTEX_ATTRIBUTE_VALUE_TYPE valueType,
                        std::uint32_t componentCount, std::uint32_t stride, std::uint32_t vertexCount,
                        aabbox3d<float>& box);

} // namespace travik::core

namespace travik::video
{

// Mask bit of an attribute; 0 for EVA_NONE or any value outside the masks.
constexpr std::uint32_t getAttributeBit(std::uint32_t attribute)
{
    return attribute < 32 ? (1u << attribute) : 0u;
}

// Where the values of one vertex attribute lie: a buffer, the byte offset of
// vertex 0's value, its value type and component count, and the bytes from one
// vertex's value to the next.
struct SVertexStream
{
    template <class T> struct SIsValidValueType : std::false_type
    {
    };

    // A stream mapping for the length of a scope; a const element type maps
    // for reading.
    template <class T> class SMapBuffer
    {
    public:
        using Stream = std::conditional_t<std::is_const_v<T>, const SVertexStream, SVertexStream>;
        using Access = std::conditional_t<std::is_const_v<T>, E_BUFFER_READ_MAP_ACCESS, E_BUFFER_MAP_ACCESS>;

        SMapBuffer(Stream& stream, Access access)
            : m_stream(&stream), m_data(stream.template mapBuffer<std::remove_const_t<T>>(access))
        {
        }
        ~SMapBuffer()
        {
            if (m_data != nullptr)
            {
                m_stream->unmapBuffer();
            }
            m_stream = nullptr;
            m_data = nullptr;
        }
        SMapBuffer(const SMapBuffer&) = delete;
        SMapBuffer& operator=(const SMapBuffer&) = delete;

        T* get() const { return m_data; }

    private:
        Stream* m_stream;
        T* m_data;
    };

    // The buffer's write mapping plus the stream offset; null without a buffer
    // or when the buffer has nothing to map. The element type is not checked
    // against the stream's layout.
    template <class T = void> T* mapBuffer(E_BUFFER_MAP_ACCESS access)
    {
        static_assert(std::is_void_v<T> || SIsValidValueType<T>::value);
        return static_cast<T*>(offsetPointer(Buffer != nullptr ? Buffer->map(access) : nullptr));
    }

    template <class T = void> const T* mapBuffer(E_BUFFER_READ_MAP_ACCESS access) const
    {
        static_assert(std::is_void_v<T> || SIsValidValueType<T>::value);
        return static_cast<const T*>(offsetPointer(Buffer != nullptr ? Buffer->map(access) : nullptr));
    }

    void unmapBuffer() const;

    // Copies vertices first up to last (excluded) of source into this stream
    // from vertex destinationFirst on, through the client copies (the
    // destination becomes dirty). Returns false, copying nothing, when either
    // stream has no client data or a range lies outside its buffer.
    bool copyStream(const SVertexStream& source, std::uint32_t first, std::uint32_t last,
                    std::uint32_t destinationFirst);
    bool append(const SVertexStream& source, std::uint32_t first, std::uint32_t last,
                std::uint32_t destinationFirst)
    {
        return copyStream(source, first, last, destinationFirst);
    }

    // Bytes of one vertex's value: component count times the type's size.
    std::uint32_t getValueSize() const { return ComponentCount * detail::getValueTypeSize(ValueType); }
    // Whether vertices first up to last (excluded) lie inside the buffer, each
    // value valueSize bytes long (by default the stream's own value size).
    bool holdsVertices(std::uint32_t first, std::uint32_t last, std::uint32_t valueSize) const;
    bool holdsVertices(std::uint32_t first, std::uint32_t last) const
    {
        return holdsVertices(first, last, getValueSize());
    }
    // No buffer and no layout; the attribute stays.
    void clear();

    boost::intrusive_ptr<IBuffer> Buffer;
    std::uint32_t Offset = 0;
    E_VERTEX_ATTRIBUTE Attribute = EVA_NONE;
    E_VERTEX_ATTRIBUTE_VALUE_TYPE ValueType = EVAVT_NONE;
    std::uint16_t ComponentCount = 0;
    std::uint16_t Stride = 0;

private:
    // Offsets are signed: a stream pointed at a buffer that holds vertices
    // from `first` on starts first × stride bytes before it. Widening the
    // 32-bit word as unsigned would move the pointer 4 GB ahead instead.
    template <class P> P* offsetPointer(P* data) const
    {
        using Byte = std::conditional_t<std::is_const_v<P>, const std::uint8_t, std::uint8_t>;
        const auto delta = static_cast<std::ptrdiff_t>(static_cast<std::int32_t>(Offset));
        return data != nullptr ? static_cast<P*>(static_cast<Byte*>(data) + delta) : nullptr;
    }
};

template <> struct SVertexStream::SIsValidValueType<SColor> : std::true_type
{
};

namespace detail
{

// The scalar types of vertex components.
template <class S>
constexpr bool IsVertexScalar =
    std::is_same_v<S, signed char> || std::is_same_v<S, unsigned char> || std::is_same_v<S, short> ||
    std::is_same_v<S, unsigned short> || std::is_same_v<S, int> || std::is_same_v<S, unsigned int> ||
    std::is_same_v<S, float>;

} // namespace detail

template <class S>
struct SVertexStream::SIsValidValueType<core::vector2d<S>> : std::bool_constant<detail::IsVertexScalar<S>>
{
};
template <class S>
struct SVertexStream::SIsValidValueType<core::vector3d<S>> : std::bool_constant<detail::IsVertexScalar<S>>
{
};
template <class S>
struct SVertexStream::SIsValidValueType<core::vector4d<S>> : std::bool_constant<detail::IsVertexScalar<S>>
{
};

// The record from which setupStreams fills a stream; the stream keeps its own
// attribute.
struct SVertexStreamData
{
    boost::intrusive_ptr<IBuffer> Buffer;
    std::uint32_t Offset = 0;
    E_VERTEX_ATTRIBUTE_VALUE_TYPE ValueType = EVAVT_NONE;
    std::uint16_t ComponentCount = 0;
    std::uint16_t Stride = 0;
};

// The vertex data of a drawable: one stream per attribute of the mask, sorted
// by attribute, then one scale/offset record per quantisable attribute
// (position and the first texture-coordinate sets), all in one shared memory
// block.
class CVertexStreams : public ISharedMemoryBlockHeader<CVertexStreams>
{
public:
    // A quantised attribute's real value is the stored value times Scale plus
    // Offset.
    struct SScaleOffset
    {
        core::vector3d<float> Scale;
        core::vector3d<float> Offset;
    };

    enum E_VERTEX_STREAMS_FLAG : std::uint16_t
    {
        // All streams that have buffers use the same buffer.
        EVSF_HOMOGENEOUS = 0x0001,
        // Every stream buffer has a client copy.
        EVSF_CLIENT_DATA = 0x0002,
        // Position is stored quantised; texture coordinate n is 0x0008 << n.
        EVSF_QUANTIZED_POSITION = 0x0004
    };

    static constexpr std::uint16_t getQuantizedFlag(E_VERTEX_ATTRIBUTE attribute)
    {
        return attribute < 14 ? static_cast<std::uint16_t>(EVSF_QUANTIZED_POSITION << attribute) : 0;
    }

    // A set in one new block with streamCount streams (copies of streams, or
    // empty ones for the attributes of the mask in ascending order) and
    // texCoordCount + 1 records (copies of records, or zero).
    static boost::intrusive_ptr<CVertexStreams>
    allocate(std::uint32_t vertexCount, std::uint32_t attributeMask, std::uint8_t texCoordCount,
             std::uint8_t streamCount, const SVertexStream* streams, const SScaleOffset* records);
    // Empty streams for the mask plus position; records for position and the
    // texture coordinates of the mask.
    static boost::intrusive_ptr<CVertexStreams> allocate(std::uint32_t attributeMask);
    // Empty streams for position, the first texCoordCount texture coordinates
    // and the mask.
    static boost::intrusive_ptr<CVertexStreams> allocate(std::uint8_t texCoordCount,
                                                         std::uint32_t attributeMask);

    ~CVertexStreams();
    CVertexStreams(const CVertexStreams&) = delete;
    CVertexStreams& operator=(const CVertexStreams&) = delete;

    // Same header, streams (sharing their buffers), records and flags.
    boost::intrusive_ptr<CVertexStreams> clone() const;

    // Lays the streams of the mask out interleaved in buffer with their
    // default layouts and empties the others; returns the vertex size.
    std::uint16_t setupStreams(const boost::intrusive_ptr<IBuffer>& buffer, std::uint32_t attributeMask);
    // Stream i takes record i when its attribute is in the mask, else is
    // emptied; returns the mask of the streams set.
    std::uint32_t setupStreams(const SVertexStreamData* records, std::uint32_t attributeMask,
                               bool forceNotHomogeneous);
    // The streams of the mask refer to other's data, offsets moved by delta.
    std::uint32_t setStreams(const CVertexStreams& other, std::uint32_t attributeMask,
                             std::int32_t offsetDelta, bool forceNotHomogeneous);
    // Copies vertices first up to last of other's streams to this set's from
    // destinationFirst on; the result lacks the attributes not copied.
    std::uint32_t copyStreams(const CVertexStreams& other, std::uint32_t first, std::uint32_t last,
                              std::uint32_t destinationFirst, std::uint32_t attributeMask);
    void addOffset(std::int32_t delta);

    // The stream of the attribute within [first, last), else getStreamsEnd().
    SVertexStream* getStream(E_VERTEX_ATTRIBUTE attribute, SVertexStream* first, SVertexStream* last);
    const SVertexStream* getStream(E_VERTEX_ATTRIBUTE attribute, const SVertexStream* first,
                                   const SVertexStream* last) const;
    SVertexStream* getStream(E_VERTEX_ATTRIBUTE attribute)
    {
        return getStream(attribute, getStreams(), EndOfStreams);
    }
    const SVertexStream* getStream(E_VERTEX_ATTRIBUTE attribute) const
    {
        return getStream(attribute, getStreams(), EndOfStreams);
    }

    std::uint32_t getActiveAttributeMask() const;
    bool isHomogeneous(std::uint32_t attributeMask) const;
    void updateHomogeneityInternal(bool force);
    void updateStates(bool force) { updateStatesInternal(force); }
    void updateStatesInternal(bool force);

    // The box of the positions of vertices first up to last, in real units
    // when the position is quantised. The zero box when the positions cannot
    // be read.
    void computeBoundingBox(std::uint32_t first, std::uint32_t last, core::aabbox3d<float>& box) const;

    SVertexStream* getStreams() { return reinterpret_cast<SVertexStream*>(this + 1); }
    const SVertexStream* getStreams() const { return reinterpret_cast<const SVertexStream*>(this + 1); }
    SVertexStream* getStreamsEnd() { return EndOfStreams; }
    const SVertexStream* getStreamsEnd() const { return EndOfStreams; }
    // Record a belongs to attribute a, for a up to TexCoordCount.
    SScaleOffset* getScaleOffsets() { return reinterpret_cast<SScaleOffset*>(EndOfStreams); }
    const SScaleOffset* getScaleOffsets() const
    {
        return reinterpret_cast<const SScaleOffset*>(EndOfStreams);
    }

    std::uint32_t AttributeMask;
    std::uint32_t VertexCount;
    // Scale/offset records exist for attributes 0 up to this number.
    std::uint8_t TexCoordCount;
    std::uint8_t StreamCount;
    std::uint16_t Flags;
    SVertexStream* EndOfStreams;

private:
    CVertexStreams(std::uint32_t vertexCount, std::uint32_t attributeMask, std::uint8_t texCoordCount,
                   std::uint8_t streamCount);
};

} // namespace travik::video
