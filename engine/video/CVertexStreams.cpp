/*
 * Manages sets of vertex streams, each of which says where one attribute's values lie in a buffer.
 * A set is one memory block: the header, then the stream array, then the scale and offset records.
 * Lookups walk forward and need the streams in ascending attribute order, which lets loops over a
 * mask carry hints from one attribute to the next. The setup and set methods attach shared
 * buffers, while the copy methods move vertex values between mapped buffers. Flags cache whether
 * the streams share a buffer and have client data, so they are updated after buffers change.
 */
#include "engine/video/CVertexStreams.h"

#include "engine/core/Printer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace travik::core
{

namespace
{

// Finds the extremes in the stored type and converts to float once at the end. Vertex 0 seeds both
// extremes, so there must be at least one vertex.
template <class T>
void computeTypedBoundingBox(const std::uint8_t* data, std::uint32_t componentCount, std::uint32_t stride,
                             std::uint32_t vertexCount, aabbox3d<float>& box)
{
    // A fourth component is ignored and missing ones stay 0: two-component data gives a box whose
    // z runs from 0 to 0.
    const std::uint32_t components = std::min<std::uint32_t>(componentCount, 3);
    T low[3] = {};
    T high[3] = {};
    for (std::uint32_t c = 0; c < components; ++c)
    {
        // Copied bytewise because an interleaved value need not be aligned for T.
        std::memcpy(&low[c], data + c * sizeof(T), sizeof(T));
        high[c] = low[c];
    }
    // A stride of 0 repeats vertex 0, which cannot widen the box.
    const std::uint32_t last = stride != 0 ? vertexCount : 1;
    for (std::uint32_t v = 1; v < last; ++v)
    {
        const std::uint8_t* vertex = data + static_cast<std::size_t>(v) * stride;
        for (std::uint32_t c = 0; c < components; ++c)
        {
            T value;
            std::memcpy(&value, vertex + c * sizeof(T), sizeof(T));
            low[c] = std::min(low[c], value);
            high[c] = std::max(high[c], value);
        }
    }
    box = aabbox3d<float>(static_cast<float>(low[0]), static_cast<float>(low[1]), static_cast<float>(low[2]),
                          static_cast<float>(high[0]), static_cast<float>(high[1]),
                          static_cast<float>(high[2]));
}

} // namespace

// Picks the typed loop for the value type. An out-of-range type leaves the box as the caller had
// it, while zero vertices give an all-zero box without reading data.
void computeBoundingBox(const void* data, video::E_VERTEX_ATTRIBUTE_VALUE_TYPE valueType,
                        std::uint32_t componentCount, std::uint32_t stride, std::uint32_t vertexCount,
                        aabbox3d<float>& box)
{
    if (valueType >= video::EVAVT_COUNT)
    {
        return;
    }
    if (vertexCount == 0)
    {
        box = aabbox3d<float>(0, 0, 0, 0, 0, 0);
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    switch (valueType)
    {
    case video::EVAVT_BYTE:
        return computeTypedBoundingBox<signed char>(bytes, componentCount, stride, vertexCount, box);
    case video::EVAVT_UBYTE:
        return computeTypedBoundingBox<unsigned char>(bytes, componentCount, stride, vertexCount, box);
    case video::EVAVT_SHORT:
        return computeTypedBoundingBox<short>(bytes, componentCount, stride, vertexCount, box);
    case video::EVAVT_USHORT:
        return computeTypedBoundingBox<unsigned short>(bytes, componentCount, stride, vertexCount, box);
    case video::EVAVT_INT:
        return computeTypedBoundingBox<int>(bytes, componentCount, stride, vertexCount, box);
    case video::EVAVT_UINT:
        return computeTypedBoundingBox<unsigned int>(bytes, componentCount, stride, vertexCount, box);
    // Each remaining type below EVAVT_COUNT is read as float.
    default:
        return computeTypedBoundingBox<float>(bytes, componentCount, stride, vertexCount, box);
    }
}

} // namespace travik::core

namespace travik::video
{

namespace
{

// The attributes of a mask in ascending order, one per call.
class SMaskWalker
{
public:
    // The caller must test done() before next(): on an empty mask std::countr_zero gives 32, which
    // is no bit of the mask. A mask of binary 1011 yields attributes 0, 1 and 3.
    explicit SMaskWalker(std::uint32_t mask) : m_mask(mask) {}
    bool done() const { return m_mask == 0; }
    E_VERTEX_ATTRIBUTE next()
    {
        const auto attribute = static_cast<E_VERTEX_ATTRIBUTE>(std::countr_zero(m_mask));
        // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND removes just
        // that bit: 1010 becomes 1000.
        m_mask &= m_mask - 1;
        return attribute;
    }

private:
    std::uint32_t m_mask;
};

// Whether the stream's attribute is one of the mask that has a default layout.
bool inMask(const SVertexStream& stream, std::uint32_t mask)
{
    // The range test comes first because callers use the attribute as an index into the default
    // layouts.
    return stream.Attribute < EVA_COUNT && (getAttributeBit(stream.Attribute) & mask) != 0;
}

std::uint32_t scaleOffsetBytes(std::uint8_t texCoordCount)
{
    // One record more than there are texture coordinate sets, because record 0 belongs to the
    // position. Two sets need three records.
    return (texCoordCount + 1u) * static_cast<std::uint32_t>(sizeof(CVertexStreams::SScaleOffset));
}

} // namespace

void SVertexStream::unmapBuffer() const
{
    if (Buffer != nullptr)
    {
        Buffer->unmap();
    }
}

// Tells whether vertices first to last, with last excluded, lie inside the buffer. Testing the end
// of the last value is enough, since earlier ones start at lower or equal offsets.
bool SVertexStream::holdsVertices(std::uint32_t first, std::uint32_t last, std::uint32_t valueSize) const
{
    if (Buffer == nullptr || first > last)
    {
        return false;
    }
    // An empty range fits any attached buffer. Returning here also keeps last - 1 from wrapping
    // when last is 0.
    if (first == last)
    {
        return true;
    }
    // Computed in 64 bits so that large ranges cannot wrap and pass. With Offset 12, Stride 32,
    // last 100 and a 12-byte value the end is 12 + 99 * 32 + 12 = 3192.
    const std::uint64_t end = Offset + std::uint64_t{last - 1} * Stride + valueSize;
    return end <= Buffer->getSize();
}

// Attribute is left alone: the stream keeps its place in the ascending order and can be found and
// filled again later.
void SVertexStream::clear()
{
    Buffer = nullptr;
    Offset = 0;
    ValueType = EVAVT_NONE;
    ComponentCount = 0;
    Stride = 0;
}

// Copies one attribute's values for a vertex range to destinationFirst onwards. Both ranges are
// checked before anything is mapped, so a rejected range writes nothing.
bool SVertexStream::copyStream(const SVertexStream& source, std::uint32_t first, std::uint32_t last,
                               std::uint32_t destinationFirst)
{
    // An empty range succeeds even without buffers; a reversed one fails.
    if (first >= last)
    {
        return first == last;
    }
    const std::uint32_t count = last - first;
    const std::uint32_t valueSize = getValueSize();
    // Values are copied at this stream's size, so the source is checked for
    // that many bytes per vertex.
    if (destinationFirst > UINT32_MAX - count || !holdsVertices(destinationFirst, destinationFirst + count) ||
        !source.holdsVertices(first, last, valueSize))
    {
        os::Printer::log("SVertexStream::copyStream", "vertex range outside the stream buffers", ELL_WARNING);
        return false;
    }
    // The destination is mapped first so that it is marked dirty even when
    // both streams share one buffer (a nested mapping marks nothing).
    const SMapBuffer<void> to(*this, EBMA_WRITE_CLIENT);
    const SMapBuffer<const void> from(source, EBRMA_READ_CLIENT);
    if (from.get() == nullptr || to.get() == nullptr)
    {
        os::Printer::log("SVertexStream::copyStream", "a stream has no client data", ELL_WARNING);
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(to.get());
    const auto* origin = static_cast<const std::uint8_t*>(from.get());
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Source and destination may be the same buffer.
        std::memmove(target + std::size_t{destinationFirst + i} * Stride,
                     origin + std::size_t{first + i} * source.Stride, valueSize);
    }
    return true;
}

// EndOfStreams points into the memory behind this object, where no stream has been constructed
// yet. The constructor is therefore usable only on a block sized by allocate, which fills the
// array right after.
CVertexStreams::CVertexStreams(std::uint32_t vertexCount, std::uint32_t attributeMask,
                               std::uint8_t texCoordCount, std::uint8_t streamCount)
    : AttributeMask(attributeMask), VertexCount(vertexCount), TexCoordCount(texCoordCount),
      StreamCount(streamCount), Flags(EVSF_HOMOGENEOUS | EVSF_CLIENT_DATA),
      EndOfStreams(getStreams() + streamCount)
{
}

CVertexStreams::~CVertexStreams()
{
    // The streams are not members, so they must be destroyed by hand to drop their buffer
    // references.
    std::destroy(getStreams(), EndOfStreams);
}

// Creates the set in a single block. Given streams are copied and share their buffers; otherwise
// empty streams receive the mask's attributes in ascending order, as getStream requires.
boost::intrusive_ptr<CVertexStreams>
CVertexStreams::allocate(std::uint32_t vertexCount, std::uint32_t attributeMask, std::uint8_t texCoordCount,
                         std::uint8_t streamCount, const SVertexStream* streams, const SScaleOffset* records)
{
    const std::size_t bytes =
        sizeof(CVertexStreams) + streamCount * sizeof(SVertexStream) + scaleOffsetBytes(texCoordCount);
    auto* set =
        new (allocateBlock(bytes)) CVertexStreams(vertexCount, attributeMask, texCoordCount, streamCount);
    SMaskWalker attributes(attributeMask);
    SVertexStream* stream = set->getStreams();
    for (std::uint8_t i = 0; i < streamCount; ++i, ++stream)
    {
        if (streams != nullptr)
        {
            new (stream) SVertexStream(streams[i]);
            continue;
        }
        new (stream) SVertexStream();
        // More streams than attributes is the caller's error; the extras stay
        // without an attribute.
        stream->Attribute = attributes.done() ? EVA_NONE : attributes.next();
    }
    void* recordBlock = set->getScaleOffsets();
    if (records != nullptr)
    {
        std::memcpy(recordBlock, records, scaleOffsetBytes(texCoordCount));
    }
    else
    {
        // A new set does not carry the quantized flag, so these zero scales are not applied until
        // the flag is set.
        std::memset(recordBlock, 0, scaleOffsetBytes(texCoordCount));
    }
    return boost::intrusive_ptr<CVertexStreams>(set);
}

boost::intrusive_ptr<CVertexStreams> CVertexStreams::allocate(std::uint32_t attributeMask)
{
    // Position is added even if the caller left it out. A mask of position and two texture
    // coordinates gives three streams and a texCoordCount of 2.
    const std::uint32_t mask = attributeMask | getAttributeBit(EVA_POSITION);
    return allocate(0, mask, static_cast<std::uint8_t>(std::popcount(mask & EVA_TEXCOORD_MASK)),
                    static_cast<std::uint8_t>(std::popcount(mask)), nullptr, nullptr);
}

boost::intrusive_ptr<CVertexStreams> CVertexStreams::allocate(std::uint8_t texCoordCount,
                                                              std::uint32_t attributeMask)
{
    // Bits 1 to texCoordCount, of which at most 31 exist.
    const auto bitCount = std::min<std::uint32_t>(texCoordCount, 31);
    // The shift is done in 64 bits and the result fits in 32 even for 31 sets. For 2 sets it is
    // ((1 << 2) - 1) << 1 = 6, which is bits 1 and 2.
    const auto texCoordBits = static_cast<std::uint32_t>(((std::uint64_t{1} << bitCount) - 1) << 1);
    // Bits 0, 30 and 31 of the caller's mask are dropped before the position and texture
    // coordinate bits are added.
    const std::uint32_t mask = (attributeMask & 0x3FFFFFFEu) | getAttributeBit(EVA_POSITION) | texCoordBits;
    return allocate(0, mask, texCoordCount, static_cast<std::uint8_t>(std::popcount(mask)), nullptr, nullptr);
}

// The copy has its own stream array and records but refers to the same buffers, so writing
// vertices through one shows in the other.
boost::intrusive_ptr<CVertexStreams> CVertexStreams::clone() const
{
    boost::intrusive_ptr<CVertexStreams> copy =
        allocate(VertexCount, AttributeMask, TexCoordCount, StreamCount, getStreams(), getScaleOffsets());
    // The constructor sets default flags, so the source's must be carried over; otherwise a
    // quantized position would be read as plain.
    copy->Flags = Flags;
    return copy;
}

// Lays the masked attributes out interleaved in one buffer with their default formats, and clears
// the other streams. Returns the bytes per vertex.
std::uint16_t CVertexStreams::setupStreams(const boost::intrusive_ptr<IBuffer>& buffer,
                                           std::uint32_t attributeMask)
{
    std::uint32_t size = 0;
    for (SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        if (!inMask(*stream, attributeMask))
        {
            stream->clear();
            continue;
        }
        const auto& defaults = detail::SVertexAttributeTypeInspection::Defaults[stream->Attribute];
        stream->Buffer = buffer;
        // Each value starts where the previous one ended: values of 12 and 8 bytes get offsets 0
        // and 12, and both streams then get a stride of 20.
        stream->Offset = size;
        stream->ValueType = defaults.ValueType;
        stream->ComponentCount = defaults.ComponentCount;
        size += stream->getValueSize();
    }
    // A second pass is needed because the stride is the total size, known only after the last
    // attribute.
    for (SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        if (inMask(*stream, attributeMask))
        {
            stream->Stride = static_cast<std::uint16_t>(size);
        }
    }
    Flags |= EVSF_HOMOGENEOUS;
    return static_cast<std::uint16_t>(size);
}

// Takes layouts from an array that runs parallel to the stream array. It needs a record for every
// stream, even those outside the mask, since both pointers advance together. Streams outside the
// mask are cleared.
std::uint32_t CVertexStreams::setupStreams(const SVertexStreamData* records, std::uint32_t attributeMask,
                                           bool forceNotHomogeneous)
{
    const std::uint32_t mask = attributeMask & AttributeMask;
    const SVertexStreamData* record = records;
    for (SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream, ++record)
    {
        if ((getAttributeBit(stream->Attribute) & mask) != 0)
        {
            stream->Buffer = record->Buffer;
            stream->Offset = record->Offset;
            stream->ValueType = record->ValueType;
            stream->ComponentCount = record->ComponentCount;
            stream->Stride = record->Stride;
        }
        else
        {
            stream->clear();
        }
    }
    updateHomogeneityInternal(forceNotHomogeneous);
    return mask;
}

// Takes over buffers and layouts from another set for the attributes both have. Streams outside
// the mask keep what they had, unlike in setupStreams.
std::uint32_t CVertexStreams::setStreams(const CVertexStreams& other, std::uint32_t attributeMask,
                                         std::int32_t offsetDelta, bool forceNotHomogeneous)
{
    const std::uint32_t mask = attributeMask & AttributeMask & other.AttributeMask;
    SVertexStream* hint = getStreams();
    const SVertexStream* otherHint = other.getStreams();
    for (SMaskWalker attributes(mask); !attributes.done();)
    {
        const E_VERTEX_ATTRIBUTE attribute = attributes.next();
        SVertexStream* stream = getStream(attribute, hint, EndOfStreams);
        const SVertexStream* source = other.getStream(attribute, otherHint, other.EndOfStreams);
        // A mask bit may have no stream behind it; the attribute is then skipped but stays in the
        // returned mask.
        if (stream == EndOfStreams || source == other.EndOfStreams)
        {
            continue;
        }
        stream->Buffer = source->Buffer;
        stream->ValueType = source->ValueType;
        stream->ComponentCount = source->ComponentCount;
        stream->Stride = source->Stride;
        // Unsigned addition wraps modulo 2^32, so negative deltas work: offset 48 with delta -16
        // gives 32. The result must not fall below 0.
        stream->Offset = source->Offset + static_cast<std::uint32_t>(offsetDelta);
        // Attributes come in ascending order, so the next one can only lie behind this hit.
        hint = stream + 1;
        otherHint = source + 1;
    }
    updateHomogeneityInternal(forceNotHomogeneous);
    return mask;
}

// Copies vertex values between sets and returns the mask of attributes that were really copied. A
// failure affects its own attribute only; the others are still tried.
std::uint32_t CVertexStreams::copyStreams(const CVertexStreams& other, std::uint32_t first,
                                          std::uint32_t last, std::uint32_t destinationFirst,
                                          std::uint32_t attributeMask)
{
    std::uint32_t result = AttributeMask & other.AttributeMask & attributeMask;
    SVertexStream* hint = getStreams();
    const SVertexStream* otherHint = other.getStreams();
    for (SMaskWalker attributes(result); !attributes.done();)
    {
        const E_VERTEX_ATTRIBUTE attribute = attributes.next();
        SVertexStream* stream = getStream(attribute, hint, EndOfStreams);
        const SVertexStream* source = other.getStream(attribute, otherHint, other.EndOfStreams);
        const bool found = stream != EndOfStreams && source != other.EndOfStreams;
        // Values are moved as raw bytes without conversion, so type and component count must
        // match.
        const bool compatible = found && stream->Buffer != nullptr && source->Buffer != nullptr &&
                                stream->ValueType == source->ValueType &&
                                stream->ComponentCount == source->ComponentCount;
        if (!compatible || !stream->copyStream(*source, first, last, destinationFirst))
        {
            result &= ~getAttributeBit(attribute);
        }
        // The hints advance even after a failed copy, because both streams were located and the
        // next attribute lies behind them.
        if (found)
        {
            hint = stream + 1;
            otherHint = source + 1;
        }
    }
    return result;
}

// Shifts all streams, including those without a buffer, by a number of bytes. A negative delta
// works through unsigned wrapping, as in setStreams.
void CVertexStreams::addOffset(std::int32_t delta)
{
    for (SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        stream->Offset += static_cast<std::uint32_t>(delta);
    }
}

SVertexStream* CVertexStreams::getStream(E_VERTEX_ATTRIBUTE attribute, SVertexStream* first,
                                         SVertexStream* last)
{
    // Shares the search with the const overload; casting const away is valid because this set is
    // not const here.
    const SVertexStream* found = static_cast<const CVertexStreams*>(this)->getStream(attribute, first, last);
    return const_cast<SVertexStream*>(found);
}

// Searches forward from first for the attribute. A miss returns EndOfStreams, not last, so callers
// compare with that. With streams for attributes 0, 1 and 4, looking for 2 stops at 4 and reports
// a miss.
const SVertexStream* CVertexStreams::getStream(E_VERTEX_ATTRIBUTE attribute, const SVertexStream* first,
                                               const SVertexStream* last) const
{
    while (first != last && first->Attribute < attribute)
    {
        ++first;
    }
    return (first != last && first->Attribute == attribute) ? first : EndOfStreams;
}

// Names the attributes whose stream has a buffer attached, which can be fewer than AttributeMask
// holds.
std::uint32_t CVertexStreams::getActiveAttributeMask() const
{
    std::uint32_t mask = 0;
    for (const SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        if (stream->Buffer != nullptr)
        {
            mask |= getAttributeBit(stream->Attribute);
        }
    }
    return mask;
}

// Compares the buffers of the selected streams directly instead of reading EVSF_HOMOGENEOUS, which
// describes the whole set.
bool CVertexStreams::isHomogeneous(std::uint32_t attributeMask) const
{
    const IBuffer* reference = nullptr;
    for (const SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        if ((getAttributeBit(stream->Attribute) & attributeMask & AttributeMask) == 0)
        {
            continue;
        }
        if (reference == nullptr)
        {
            reference = stream->Buffer.get();
        }
        else if (stream->Buffer.get() != reference)
        {
            return false;
        }
    }
    return true;
}

// Recomputes EVSF_HOMOGENEOUS from the attached buffers. With force the flag stays cleared
// whatever the buffers are.
void CVertexStreams::updateHomogeneityInternal(bool force)
{
    Flags &= static_cast<std::uint16_t>(~EVSF_HOMOGENEOUS);
    if (force)
    {
        return;
    }
    // Starts at the second stream to compare with its predecessor. The test is < because in a set
    // without streams this start already lies behind the end.
    for (const SVertexStream* stream = getStreams() + 1; stream < EndOfStreams; ++stream)
    {
        const IBuffer* previous = stream[-1].Buffer.get();
        if (previous != nullptr && stream->Buffer != nullptr && stream->Buffer.get() != previous)
        {
            return;
        }
    }
    Flags |= EVSF_HOMOGENEOUS;
}

// Refreshes both cached flags. One attached buffer without client memory is enough to clear
// EVSF_CLIENT_DATA; streams without a buffer do not count.
void CVertexStreams::updateStatesInternal(bool force)
{
    updateHomogeneityInternal(force);
    Flags |= EVSF_CLIENT_DATA;
    for (const SVertexStream* stream = getStreams(); stream != EndOfStreams; ++stream)
    {
        if (stream->Buffer != nullptr && stream->Buffer->getData() == nullptr)
        {
            Flags &= static_cast<std::uint16_t>(~EVSF_CLIENT_DATA);
            return;
        }
    }
}

void CVertexStreams::computeBoundingBox(std::uint32_t first, std::uint32_t last,
                                        core::aabbox3d<float>& box) const
{
    // Set first so that each early return leaves a defined box.
    box = core::aabbox3d<float>(0, 0, 0, 0, 0, 0);
    if (StreamCount == 0)
    {
        return;
    }
    // The position has the lowest attribute, so its stream is the first one.
    const SVertexStream& position = *getStreams();
    if (!position.holdsVertices(first, last))
    {
        os::Printer::log("CVertexStreams::computeBoundingBox", "vertex range outside the position buffer",
                         ELL_WARNING);
        return;
    }
    const SVertexStream::SMapBuffer<const void> data(position, EBRMA_READ);
    if (data.get() == nullptr)
    {
        return;
    }
    // The pointer is moved to the first vertex of the range, so the loop counts from 0: first 10
    // with stride 32 starts 320 bytes further on.
    core::computeBoundingBox(static_cast<const std::uint8_t*>(data.get()) +
                                 std::size_t{first} * position.Stride,
                             position.ValueType, position.ComponentCount, position.Stride, last - first, box);
    if ((Flags & EVSF_QUANTIZED_POSITION) != 0)
    {
        // Quantized positions are stored scaled, so the corners are converted after the search
        // instead of every vertex. With Scale 0.5 and Offset 10, stored extremes of -100 and 100
        // become -40 and 60.
        const SScaleOffset& record = getScaleOffsets()[0];
        box.minEdge = box.minEdge * record.Scale + record.Offset;
        box.maxEdge = box.maxEdge * record.Scale + record.Offset;
    }
}

} // namespace travik::video
