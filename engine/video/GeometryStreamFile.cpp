/*
 * Reads and writes vertex streams and primitive streams as binary blocks in either byte order.
 * Saving lays the streams out as one interleaved vertex, gathers the data in memory and then
 * writes header and data. Loading holds the header against the format's rules and the bytes left
 * in the file before it allocates room for the data, then swaps bytes and hands the data to a
 * driver buffer. The field reader and writer remember the first failure, so a run of fields is
 * checked once at its end. A failed load returns an empty result and a failed save returns 0.
 */
#include "engine/video/GeometryStreamFile.h"

#include "engine/core/Printer.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/IVideoDriver.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace travik::io
{
namespace
{

using video::CPrimitiveStream;
using video::CVertexStreams;
using video::SVertexStream;

// One stored stream: its offset within a vertex, what it holds and the size
// of the whole vertex.
struct SStreamDescriptor
{
    std::uint32_t Offset = 0;
    std::uint16_t Attribute = 0;
    std::uint16_t ValueType = 0;
    std::uint16_t ComponentCount = 0;
    std::uint16_t VertexSize = 0;
};

// One 4-byte offset and four 2-byte fields: 4 + 4 * 2 = 12. It must follow the fields that save
// writes, because the returned header size is computed from it.
constexpr std::uint32_t DescriptorSize = 12;
// Two vectors of three 4-byte floats: 2 * 3 * 4 = 24.
constexpr std::uint32_t ScaleOffsetSize = 24;
// Texture-coordinate sets 0 to 15 are attributes 1 to 16.
constexpr std::uint32_t MaxTexCoordSets = 16;

struct SVertexHeader
{
    std::vector<SStreamDescriptor> Descriptors;
    std::uint32_t AttributeMask = 0;
    std::uint32_t TexCoordSets = 0;
    // Record 0 is the position's. The rest follow the stored texture-coordinate sets in order
    // without gaps, so an index here is not an attribute number; makeStreams spreads them out.
    CVertexStreams::SScaleOffset Records[1 + MaxTexCoordSets] = {};
    std::uint32_t VertexCount = 0;
    std::uint32_t VertexSize = 0;
};

void reverseBytes(std::uint8_t* value, std::uint32_t size)
{
    std::reverse(value, value + size);
}

// Returns 0 for an unknown type, which the callers use as their test for one.
std::uint32_t valueSize(std::uint32_t valueType)
{
    return video::detail::getValueTypeSize(static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(valueType));
}

// The multiple must not be 0. For a value of 6 and a multiple of 4, (6 + 3) / 4 * 4 gives 8; a
// value that is already a multiple stays as it is.
std::uint32_t roundUp(std::uint32_t value, std::uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

bool isTexCoord(std::uint32_t attribute)
{
    return attribute >= video::EVA_TEXCOORD0 && attribute <= video::EVA_TEXCOORD15;
}

// An empty stream has value type EVAVT_NONE, whose size is 0, so it is left out of the block even
// if it has a buffer.
bool isStored(const SVertexStream& stream)
{
    return stream.Buffer != nullptr && valueSize(stream.ValueType) != 0;
}

// The result is always false, so that a check can log its reason and fail in one return statement.
bool refuse(const char* fileName, const char* reason)
{
    os::Printer::logf(ELL_ERROR, "Geometry block refused: %s (%s)", reason, fileName ? fileName : "");
    return false;
}

// Fixed-size fields of a block, read in the block's byte order. The first
// short read makes every later read fail.
class CFieldReader
{
public:
    CFieldReader(IReadFile* file, bool swapBytes) : m_file(file), m_swap(swapBytes) {}

    bool read(void* target, std::uint32_t size)
    {
        // After a failure the file is not touched again, because the && stops before the call.
        m_ok = m_ok && m_file->read(target, size) == static_cast<std::int32_t>(size);
        return m_ok;
    }

    template <class T> T field()
    {
        // After a failed read the result is zero or made of partial bytes, so callers must test
        // ok() before they rely on it. The bytes are reversed before they become a T, so a float
        // is never handled in the wrong byte order.
        T value{};
        std::uint8_t bytes[sizeof(T)] = {};
        if (read(bytes, sizeof(T)) && m_swap)
        {
            reverseBytes(bytes, sizeof(T));
        }
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    void vector(core::vector3d<float>& v)
    {
        v.x = field<float>();
        v.y = field<float>();
        v.z = field<float>();
    }

    bool skip(std::uint64_t size)
    {
        // The size is compared in 64 bits with what is left before it is narrowed for the seek, so
        // a huge size fails instead of being cut down to a small one.
        m_ok = m_ok && size <= remaining() && m_file->seek(static_cast<std::int32_t>(size), true);
        return m_ok;
    }

    std::uint64_t remaining() const
    {
        // The signed difference turns a position past the end into 0 rather than a huge unsigned
        // count.
        const std::int64_t left = std::int64_t{m_file->getSize()} - m_file->getPos();
        return left > 0 ? static_cast<std::uint64_t>(left) : 0;
    }

    bool ok() const { return m_ok; }
    const char* name() const { return m_file->getFileName(); }

private:
    IReadFile* m_file;
    bool m_swap;
    bool m_ok = true;
};

// Fields of a block in the block's byte order. The first short write makes
// every later write fail.
class CFieldWriter
{
public:
    CFieldWriter(IWriteFile* file, bool swapBytes) : m_file(file), m_swap(swapBytes) {}

    bool write(const void* data, std::uint32_t size)
    {
        m_ok = m_ok && m_file->write(data, size) == static_cast<std::int32_t>(size);
        return m_ok;
    }

    // The width in the file is the width of T. Callers name T where the member's own type could
    // differ from the stored one.
    template <class T> void field(T value)
    {
        std::uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        if (m_swap)
        {
            reverseBytes(bytes, sizeof(T));
        }
        write(bytes, sizeof(T));
    }

    void vector(const core::vector3d<float>& v)
    {
        field(v.x);
        field(v.y);
        field(v.z);
    }

    bool ok() const { return m_ok; }
    bool swaps() const { return m_swap; }

private:
    IWriteFile* m_file;
    bool m_swap;
    bool m_ok = true;
};

// Reverses every 2- and 4-byte component of count values of size bytes,
// stride bytes apart.
void reverseComponents(std::uint8_t* first, std::uint32_t count, std::uint32_t stride, std::uint32_t size,
                       std::uint32_t components)
{
    // Single bytes have no byte order, so there is nothing to reverse.
    if (size < 2)
    {
        return;
    }
    for (std::uint32_t v = 0; v < count; ++v)
    {
        for (std::uint32_t c = 0; c < components; ++c)
        {
            // With a stride of 16 and 4-byte components, component 1 of value 2 starts at 2 * 16 +
            // 1 * 4 = 36.
            reverseBytes(first + std::size_t{v} * stride + c * size, size);
        }
    }
}

// The checks every stored layout passes: streams in ascending attribute order,
// known attributes and value types, one to four components, one vertex size
// that holds every value at an offset aligned to its component size.
bool checkDescriptors(const std::vector<SStreamDescriptor>& descriptors, const char* fileName)
{
    // The empty list must be refused first, because the next step reads its front element.
    if (descriptors.empty() || descriptors.size() > video::EVA_COUNT)
    {
        return refuse(fileName, "stream count out of range");
    }
    const std::uint32_t vertexSize = descriptors.front().VertexSize;
    for (std::size_t i = 0; i < descriptors.size(); ++i)
    {
        const SStreamDescriptor& d = descriptors[i];
        const std::uint32_t size = valueSize(d.ValueType);
        // Demanding strictly ascending attributes rules out duplicates with one comparison. It
        // also bounds the texture-coordinate sets at 16, which the record array in SVertexHeader
        // relies on.
        if (d.Attribute >= video::EVA_COUNT || (i > 0 && d.Attribute <= descriptors[i - 1].Attribute))
        {
            return refuse(fileName, "attributes unknown, repeated or out of order");
        }
        if (size == 0 || d.ComponentCount == 0 || d.ComponentCount > 4)
        {
            return refuse(fileName, "unknown value type or component count");
        }
        // The sum is taken in 64 bits so that a large offset cannot wrap round and pass. Two
        // floats at offset 12 need 12 + 2 * 4 = 20 bytes, so a vertex size of 20 just fits. A
        // vertex size of 0 never passes, as each value takes at least one byte.
        if (d.VertexSize != vertexSize || d.Offset % size != 0 ||
            std::uint64_t{d.Offset} + size * d.ComponentCount > vertexSize)
        {
            return refuse(fileName, "stream offset or size does not fit the vertex");
        }
    }
    return true;
}

// Places each stored stream at the next multiple of its component size, in stream order. Three
// shorts end at 6, so two floats after them start at 8 and end at 16. With nothing to store the
// list is empty.
std::vector<SStreamDescriptor> layOut(const CVertexStreams& streams)
{
    std::vector<SStreamDescriptor> descriptors;
    std::uint32_t running = 0;
    std::uint32_t firstValueSize = 0;
    for (const SVertexStream* s = streams.getStreams(); s != streams.getStreamsEnd(); ++s)
    {
        if (!isStored(*s))
        {
            continue;
        }
        const std::uint32_t size = valueSize(s->ValueType);
        firstValueSize = firstValueSize != 0 ? firstValueSize : size;
        const std::uint32_t offset = roundUp(running, size);
        descriptors.push_back({offset, s->Attribute, s->ValueType, s->ComponentCount, 0});
        running = offset + size * s->ComponentCount;
    }
    // The vertex is padded to a multiple of the first stored stream's component size, so that this
    // stream stays aligned from vertex to vertex. Three floats and three bytes end at 15 and give
    // a vertex of 16 bytes.
    const std::uint32_t vertexSize = firstValueSize != 0 ? roundUp(running, firstValueSize) : 0;
    // The vertex size is known only after the last stream is placed, so it is filled into the
    // descriptors in a second pass.
    for (SStreamDescriptor& d : descriptors)
    {
        d.VertexSize = static_cast<std::uint16_t>(vertexSize);
    }
    return descriptors;
}

std::uint32_t countTexCoordSets(const std::vector<SStreamDescriptor>& descriptors)
{
    return static_cast<std::uint32_t>(std::count_if(descriptors.begin(), descriptors.end(),
                                                    [](const auto& d) { return isTexCoord(d.Attribute); }));
}

// Interleaves the stored streams' vertices into one block, each value at its
// offset from its own vertex's start; padding stays zero.
bool gatherVertices(const CVertexStreams& streams, const std::vector<SStreamDescriptor>& descriptors,
                    bool swapBytes, std::vector<std::uint8_t>& block)
{
    // The descriptors must not be empty here; save makes sure of it by calling checkDescriptors
    // first.
    const std::uint32_t count = streams.VertexCount;
    const std::uint32_t vertexSize = descriptors.front().VertexSize;
    // The product is formed in 64 bits and held to the signed 32-bit range in which the writer
    // compares sizes. 100000000 vertices of 32 bytes make 3200000000, which is above 2147483647
    // and refused.
    if (std::uint64_t{count} * vertexSize > INT32_MAX)
    {
        os::Printer::log("Geometry block not written: more vertex data than a file holds", ELL_ERROR);
        return false;
    }
    block.assign(std::size_t{count} * vertexSize, 0);
    for (const SStreamDescriptor& d : descriptors)
    {
        const SVertexStream& stream = *streams.getStream(static_cast<video::E_VERTEX_ATTRIBUTE>(d.Attribute));
        const std::uint32_t valueBytes = valueSize(d.ValueType) * d.ComponentCount;
        const SVertexStream::SMapBuffer<const void> source(stream, video::EBRMA_READ_CLIENT);
        // With no vertices a null mapping is accepted, since nothing is copied from it.
        if (!stream.holdsVertices(0, count) || (count != 0 && source.get() == nullptr))
        {
            os::Printer::log("Geometry block not written: a stream's data does not hold the vertices",
                             ELL_ERROR);
            return false;
        }
        const auto* from = static_cast<const std::uint8_t*>(source.get());
        // The source advances by the stream's own stride and the target by the new vertex size, so
        // streams from separate or differently packed buffers end up interleaved.
        for (std::uint32_t v = 0; v < count; ++v)
        {
            std::memcpy(block.data() + std::size_t{v} * vertexSize + d.Offset,
                        from + std::size_t{v} * stream.Stride, valueBytes);
        }
        // Bytes are reversed in the gathered copy, which leaves the source buffers as they were.
        // An empty block is skipped because an offset into it would point past its end.
        if (swapBytes && count != 0)
        {
            reverseComponents(block.data() + d.Offset, count, vertexSize, valueSize(d.ValueType),
                              d.ComponentCount);
        }
    }
    return true;
}

bool readVertexHeader(CFieldReader& in, SVertexHeader& header)
{
    const std::uint32_t streamCount = in.field<std::uint32_t>();
    if (!in.ok())
    {
        return refuse(in.name(), "truncated header");
    }
    // The count is bounded before it sizes the list, so a damaged file cannot ask for a huge
    // allocation.
    if (streamCount == 0 || streamCount > video::EVA_COUNT)
    {
        return refuse(in.name(), "stream count out of range");
    }
    header.Descriptors.resize(streamCount);
    for (SStreamDescriptor& d : header.Descriptors)
    {
        d.Offset = in.field<std::uint32_t>();
        d.Attribute = in.field<std::uint16_t>();
        d.ValueType = in.field<std::uint16_t>();
        d.ComponentCount = in.field<std::uint16_t>();
        d.VertexSize = in.field<std::uint16_t>();
    }
    // One test covers all descriptors, since the reader keeps its failure. It must come before
    // checkDescriptors, which would otherwise judge values that were never read.
    if (!in.ok())
    {
        return refuse(in.name(), "truncated header");
    }
    if (!checkDescriptors(header.Descriptors, in.name()))
    {
        return false;
    }
    for (const SStreamDescriptor& d : header.Descriptors)
    {
        header.AttributeMask |= video::getAttributeBit(d.Attribute);
    }
    header.TexCoordSets = countTexCoordSets(header.Descriptors);
    // The position's record is always present, hence the <=: two stored sets mean three records.
    for (std::uint32_t r = 0; r <= header.TexCoordSets; ++r)
    {
        in.vector(header.Records[r].Scale);
        in.vector(header.Records[r].Offset);
    }
    header.VertexCount = in.field<std::uint32_t>();
    header.VertexSize = header.Descriptors.front().VertexSize;
    if (!in.ok())
    {
        return refuse(in.name(), "truncated header");
    }
    // In 32 bits, 134217728 vertices of 32 bytes would wrap to 0 and pass; in 64 bits they are
    // seen as 4294967296. Checking here lets loadVS allocate only what the file can fill.
    if (std::uint64_t{header.VertexCount} * header.VertexSize > in.remaining())
    {
        return refuse(in.name(), "vertex data larger than the file");
    }
    return true;
}

// The highest texture-coordinate attribute stored; 0 when there is none.
std::uint8_t highestTexCoord(const std::vector<SStreamDescriptor>& descriptors)
{
    // Attribute 0 is the position, so 0 can stand for no set. The descriptors ascend, so the last
    // match is the highest.
    std::uint16_t highest = 0;
    for (const SStreamDescriptor& d : descriptors)
    {
        highest = isTexCoord(d.Attribute) ? d.Attribute : highest;
    }
    return static_cast<std::uint8_t>(highest);
}

// A set with the header's layout; the streams have no buffer yet. Records
// belong to attributes, so the set has one for every texture-coordinate set
// up to the highest one stored, and the block's records (one per stored set,
// in attribute order) go to the sets they were written for.
boost::intrusive_ptr<CVertexStreams> makeStreams(const SVertexHeader& header)
{
    // The position's bit is added even when the block stores no position, so that the set has a
    // position stream; in that case it gets no buffer.
    const std::uint32_t mask = header.AttributeMask | video::getAttributeBit(video::EVA_POSITION);
    boost::intrusive_ptr<CVertexStreams> streams =
        CVertexStreams::allocate(0, mask, highestTexCoord(header.Descriptors),
                                 static_cast<std::uint8_t>(std::popcount(mask)), nullptr, nullptr);
    CVertexStreams::SScaleOffset* records = streams->getScaleOffsets();
    records[0] = header.Records[0];
    std::uint32_t stored = 1;
    // Suppose the block stores texture coordinates 0 and 2, which are attributes 1 and 3. Header
    // records 1 and 2 then go to records 1 and 3. Indexing both sides alike would give set 2's
    // scale to set 1.
    for (const SStreamDescriptor& d : header.Descriptors)
    {
        if (isTexCoord(d.Attribute))
        {
            records[d.Attribute] = header.Records[stored++];
        }
    }
    for (const SStreamDescriptor& d : header.Descriptors)
    {
        const auto attribute = static_cast<video::E_VERTEX_ATTRIBUTE>(d.Attribute);
        SVertexStream& stream = *streams->getStream(attribute);
        stream.Offset = d.Offset;
        stream.ValueType = static_cast<video::E_VERTEX_ATTRIBUTE_VALUE_TYPE>(d.ValueType);
        stream.ComponentCount = d.ComponentCount;
        stream.Stride = d.VertexSize;
        // Stored positions and texture coordinates other than floats are
        // quantised values with the block's scale and offset.
        if (d.ValueType != video::EVAVT_FLOAT && d.Attribute <= streams->TexCoordCount)
        {
            // The test against TexCoordCount keeps this to attributes that have a record. A normal
            // stored as shorts is attribute 17, above every texture coordinate, and gets no flag.
            streams->Flags =
                static_cast<std::uint16_t>(streams->Flags | CVertexStreams::getQuantizedFlag(attribute));
        }
    }
    streams->VertexCount = header.VertexCount;
    return streams;
}

// The range is tested before the cast to the enumeration; 0 marks an unknown type.
std::uint32_t indexSize(std::uint32_t indexType)
{
    return indexType < video::EIT_COUNT
               ? CPrimitiveStream::getIndexTypeSize(static_cast<video::E_INDEX_TYPE>(indexType))
               : 0;
}

bool readPrimitiveHeader(CFieldReader& in, SPrimitiveStreamDesc& desc)
{
    // The fields must be read in the order in which writePrimitiveHeader writes them.
    desc.PrimitiveType = in.field<std::uint32_t>();
    desc.IndexType = in.field<std::uint32_t>();
    desc.IndexCount = in.field<std::uint32_t>();
    desc.PrimitiveCount = in.field<std::uint32_t>();
    desc.VertexStart = in.field<std::uint32_t>();
    desc.VertexEnd = in.field<std::uint32_t>();
    if (!in.ok())
    {
        return refuse(in.name(), "truncated header");
    }
    if (desc.PrimitiveType >= video::EPT_COUNT)
    {
        return refuse(in.name(), "unknown primitive type");
    }
    if (desc.IndexType != NoIndexBufferType && indexSize(desc.IndexType) == 0)
    {
        return refuse(in.name(), "unknown index type");
    }
    // Equal ends are allowed and describe an empty range. Refusing reversed ones lets loadPS
    // subtract the two without wrapping.
    if (desc.VertexStart > desc.VertexEnd)
    {
        return refuse(in.name(), "vertex range ends before it starts");
    }
    if (desc.IndexType != NoIndexBufferType &&
        std::uint64_t{desc.IndexCount} * indexSize(desc.IndexType) > in.remaining())
    {
        return refuse(in.name(), "index data larger than the file");
    }
    return true;
}

// The smallest and largest of count indices of type T; loops without early
// exit, which the compiler turns into vector code.
template <class T> T largestIndex(const std::uint8_t* indices, std::uint32_t count)
{
    T high = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        T index;
        // Copying through memcpy lets the index data start at an address that is not aligned for
        // T.
        std::memcpy(&index, indices + std::size_t{i} * sizeof(T), sizeof(T));
        high = std::max(high, index);
    }
    return high;
}

template <class T> void indexBounds(const std::uint8_t* indices, std::uint32_t count, T& low, T& high)
{
    // Starting from the opposite extremes makes the first index replace both. With no indices low
    // would stay above high, so the caller deals with a count of 0 beforehand.
    low = std::numeric_limits<T>::max();
    high = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        T index;
        std::memcpy(&index, indices + std::size_t{i} * sizeof(T), sizeof(T));
        low = std::min(low, index);
        high = std::max(high, index);
    }
}

template <class T>
bool indicesInRangeOf(const std::uint8_t* indices, std::uint32_t count, std::uint32_t start, std::uint32_t end)
{
    if (count == 0)
    {
        return true;
    }
    // Most blocks start at vertex 0, where no index can lie below the range.
    if (start == 0)
    {
        // The end is exclusive: with an end of 4, indices 0 to 3 pass and 4 fails. The comparison
        // is made in 32 bits, so an end of 65536 still works with 16-bit indices.
        return largestIndex<T>(indices, count) < end;
    }
    T low;
    T high;
    indexBounds(indices, count, low, high);
    return low >= start && high < end;
}

// A draw reads the vertices its indices name, so every index must lie inside
// the range that the block declares (and that its mesh checks against its
// vertex count).
bool indicesInRange(const std::uint8_t* indices, std::uint32_t size, std::uint32_t count, std::uint32_t start,
                    std::uint32_t end)
{
    // Sizes other than 1 and 2 are read as 32-bit indices, so the caller must have refused unknown
    // index types already.
    switch (size)
    {
    case 1:
        return indicesInRangeOf<std::uint8_t>(indices, count, start, end);
    case 2:
        return indicesInRangeOf<std::uint16_t>(indices, count, start, end);
    default:
        return indicesInRangeOf<std::uint32_t>(indices, count, start, end);
    }
}

// The next size bytes of the file; null when they are not all there.
std::unique_ptr<std::uint8_t[]> readBlock(CFieldReader& in, std::uint32_t size)
{
    // The bytes start uninitialised, as the read fills them. A size of 0 still gives a non-null
    // pointer, so an empty block is not taken for a failure.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size]);
    if (!in.read(data.get(), size))
    {
        refuse(in.name(), "truncated data");
        return nullptr;
    }
    return data;
}

// A client-only buffer of the driver that takes the data over.
boost::intrusive_ptr<video::IBuffer> makeBuffer(video::IVideoDriver* driver, video::E_BUFFER_TYPE type,
                                                std::uint32_t size, std::unique_ptr<std::uint8_t[]> data)
{
    boost::intrusive_ptr<video::IBuffer> buffer =
        driver->createBuffer(type, video::EBU_CLIENT_ONLY, size, data.get(), true);
    // Ownership is given up only once a buffer exists; otherwise the unique pointer frees the data
    // on return.
    if (buffer != nullptr)
    {
        data.release();
    }
    return buffer;
}

void writePrimitiveHeader(CFieldWriter& out, const CPrimitiveStream& stream)
{
    const bool indexed = stream.IndexBuffer != nullptr;
    out.field<std::uint32_t>(stream.PrimitiveType);
    // A stream without an index buffer stores the marker instead of its own index type, which
    // tells the loaders that no index data follows.
    out.field<std::uint32_t>(indexed ? static_cast<std::uint32_t>(stream.IndexType) : NoIndexBufferType);
    out.field<std::uint32_t>(stream.IndexCount);
    out.field<std::uint32_t>(stream.getPrimitiveCount());
    out.field<std::uint32_t>(stream.VertexStart);
    out.field<std::uint32_t>(stream.VertexEnd);
}

// The index buffer must not be null; save calls this only for indexed streams.
bool writeIndices(CFieldWriter& out, const CPrimitiveStream& stream)
{
    const std::uint32_t size = indexSize(stream.IndexType);
    const std::uint64_t bytes = std::uint64_t{stream.IndexCount} * size;
    const CPrimitiveStream::SMapBuffer<const std::uint8_t> indices(stream, video::EBRMA_READ_CLIENT);
    // The last byte needed has to lie inside the buffer, counted from the stream's offset. A null
    // mapping is accepted only when there are no bytes to write.
    if (size == 0 || stream.Offset + bytes > stream.IndexBuffer->getSize() ||
        (bytes != 0 && indices.get() == nullptr))
    {
        os::Printer::log("Geometry block not written: the index buffer does not hold the indices", ELL_ERROR);
        return false;
    }
    if (!out.swaps() || size == 1)
    {
        return out.write(indices.get(), static_cast<std::uint32_t>(bytes));
    }
    // The mapping is read-only, so the bytes are reversed in a copy. Each index counts as a value
    // of one component, with the stride equal to its size.
    std::vector<std::uint8_t> block(indices.get(), indices.get() + bytes);
    reverseComponents(block.data(), stream.IndexCount, size, size, 1);
    return out.write(block.data(), static_cast<std::uint32_t>(bytes));
}

} // namespace

bool checkVertexRange(std::uint32_t vertexEnd, std::uint32_t vertexCount, const char* fileName)
{
    // The end is exclusive, so a range ending at 24 fits 24 vertices. The refusal is logged only
    // when the comparison fails.
    return vertexEnd <= vertexCount || refuse(fileName, "the vertex range runs past the vertex count");
}

std::uint32_t getVertexStreamsStride(const video::CVertexStreams& streams)
{
    // Gives the vertex size that save would store, which may differ from the strides the streams
    // have in memory.
    const std::vector<SStreamDescriptor> descriptors = layOut(streams);
    return descriptors.empty() ? 0 : descriptors.front().VertexSize;
}

std::uint32_t save(const video::CVertexStreams& streams, IWriteFile* file, bool swapBytes)
{
    const std::vector<SStreamDescriptor> descriptors = layOut(streams);
    std::vector<std::uint8_t> block;
    // Both steps come before the first write, so a set that they refuse adds nothing to the file.
    if (!checkDescriptors(descriptors, file->getFileName()) ||
        !gatherVertices(streams, descriptors, swapBytes, block))
    {
        return 0;
    }
    CFieldWriter out(file, swapBytes);
    out.field<std::uint32_t>(static_cast<std::uint32_t>(descriptors.size()));
    for (const SStreamDescriptor& d : descriptors)
    {
        // The stored width of each field is deduced from the descriptor's member, so changing a
        // member's type changes the file format.
        out.field(d.Offset);
        out.field(d.Attribute);
        out.field(d.ValueType);
        out.field(d.ComponentCount);
        out.field(d.VertexSize);
    }
    // The position's scale and offset, then one per stored texture-coordinate
    // set, taken from that set's own record (records belong to attributes), so
    // that sets with gaps between them keep theirs. A set without a record of
    // its own is stored unscaled.
    const std::uint32_t texCoordSets = countTexCoordSets(descriptors);
    const CVertexStreams::SScaleOffset unscaled{{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    out.vector(streams.getScaleOffsets()[0].Scale);
    out.vector(streams.getScaleOffsets()[0].Offset);
    for (const SStreamDescriptor& d : descriptors)
    {
        if (isTexCoord(d.Attribute))
        {
            const CVertexStreams::SScaleOffset& record =
                d.Attribute <= streams.TexCoordCount ? streams.getScaleOffsets()[d.Attribute] : unscaled;
            out.vector(record.Scale);
            out.vector(record.Offset);
        }
    }
    out.field<std::uint32_t>(streams.VertexCount);
    out.write(block.data(), static_cast<std::uint32_t>(block.size()));
    if (!out.ok())
    {
        return 0;
    }
    // Counts the header alone, without the vertex data. Position, one texture-coordinate set and a
    // normal give 4 + 12 * 3 + 24 * 2 + 4 = 92.
    return 4 + DescriptorSize * static_cast<std::uint32_t>(descriptors.size()) +
           ScaleOffsetSize * (texCoordSets + 1) + 4;
}

std::uint32_t save(const video::CPrimitiveStream& stream, IWriteFile* file, bool swapBytes)
{
    CFieldWriter out(file, swapBytes);
    writePrimitiveHeader(out, stream);
    if (stream.IndexBuffer != nullptr && out.ok() && !writeIndices(out, stream))
    {
        return 0;
    }
    // As for vertex streams, the size covers the header and not the indices, and 0 means failure.
    return out.ok() ? PrimitiveStreamHeaderSize : 0;
}

boost::intrusive_ptr<video::CVertexStreams> loadVS(IReadFile* file, bool swapBytes,
                                                   video::IVideoDriver* driver)
{
    CFieldReader in(file, swapBytes);
    SVertexHeader header;
    if (driver == nullptr || !readVertexHeader(in, header))
    {
        return nullptr;
    }
    // readVertexHeader has already held this product, in 64 bits, against the bytes left in the
    // file.
    const std::uint32_t size = header.VertexCount * header.VertexSize;
    std::unique_ptr<std::uint8_t[]> data = readBlock(in, size);
    if (data == nullptr)
    {
        return nullptr;
    }
    // This has to happen before the data moves into the buffer. Without vertices the block is
    // empty, and adding a stream's offset would point outside it.
    if (swapBytes && header.VertexCount != 0)
    {
        for (const SStreamDescriptor& d : header.Descriptors)
        {
            reverseComponents(data.get() + d.Offset, header.VertexCount, header.VertexSize,
                              valueSize(d.ValueType), d.ComponentCount);
        }
    }
    boost::intrusive_ptr<video::IBuffer> buffer =
        makeBuffer(driver, video::EBT_VERTEX, size, std::move(data));
    if (buffer == nullptr)
    {
        return nullptr;
    }
    boost::intrusive_ptr<CVertexStreams> streams = makeStreams(header);
    // All stored streams share the one buffer; the offset and stride that makeStreams has set tell
    // their values apart.
    for (const SStreamDescriptor& d : header.Descriptors)
    {
        streams->getStream(static_cast<video::E_VERTEX_ATTRIBUTE>(d.Attribute))->Buffer = buffer;
    }
    return streams;
}

std::optional<video::CPrimitiveStream> loadPS(IReadFile* file, bool swapBytes, video::IVideoDriver* driver)
{
    CFieldReader in(file, swapBytes);
    SPrimitiveStreamDesc desc;
    if (driver == nullptr || !readPrimitiveHeader(in, desc))
    {
        return std::nullopt;
    }
    CPrimitiveStream stream;
    stream.PrimitiveType = static_cast<video::E_PRIMITIVE_TYPE>(desc.PrimitiveType);
    stream.IndexType = static_cast<video::E_INDEX_TYPE>(desc.IndexType);
    stream.VertexStart = desc.VertexStart;
    stream.VertexEnd = desc.VertexEnd;
    if (desc.IndexType == NoIndexBufferType)
    {
        // Without indices the count comes from the vertex range, not from the stored index count:
        // a range from 10 to 34 gives 24.
        stream.IndexCount = desc.VertexEnd - desc.VertexStart;
        return stream;
    }
    const std::uint32_t size = indexSize(desc.IndexType);
    const std::uint32_t bytes = desc.IndexCount * size;
    std::unique_ptr<std::uint8_t[]> data = readBlock(in, bytes);
    if (data == nullptr)
    {
        return std::nullopt;
    }
    if (swapBytes)
    {
        reverseComponents(data.get(), desc.IndexCount, size, size, 1);
    }
    // The indices must already be in native order here: a 16-bit 1 with its bytes reversed would
    // read as 256 and could be refused wrongly. Whether the range itself fits the vertex count is
    // left to the caller, which has checkVertexRange for it.
    if (!indicesInRange(data.get(), size, desc.IndexCount, desc.VertexStart, desc.VertexEnd))
    {
        refuse(in.name(), "an index lies outside the vertex range");
        return std::nullopt;
    }
    stream.IndexCount = desc.IndexCount;
    stream.IndexBuffer = makeBuffer(driver, video::EBT_INDEX, bytes, std::move(data));
    if (stream.IndexBuffer == nullptr)
    {
        return std::nullopt;
    }
    return stream;
}

boost::intrusive_ptr<video::CVertexStreams> loadHeadersAndSkipData(IReadFile* file,
                                                                   SPrimitiveStreamDesc& desc, bool swapBytes)
{
    CFieldReader in(file, swapBytes);
    // The mesh buffer's tag byte is not needed here.
    in.field<std::uint8_t>();
    SVertexHeader header;
    if (!readVertexHeader(in, header))
    {
        return nullptr;
    }
    // The vertex data is passed over without being loaded, so the returned streams describe the
    // layout but have no buffers.
    if (!in.skip(std::uint64_t{header.VertexCount} * header.VertexSize))
    {
        refuse(in.name(), "truncated vertex data");
        return nullptr;
    }
    SPrimitiveStreamDesc primitives;
    // Unlike loadPS, this function knows the vertex count, so it checks the range itself.
    if (!readPrimitiveHeader(in, primitives) ||
        !checkVertexRange(primitives.VertexEnd, header.VertexCount, in.name()))
    {
        return nullptr;
    }
    // The marker for no index buffer has to be tested first, as such a block has no index data to
    // skip whatever its stored count says.
    const std::uint64_t indexBytes =
        primitives.IndexType == NoIndexBufferType
            ? 0
            : std::uint64_t{primitives.IndexCount} * indexSize(primitives.IndexType);
    if (!in.skip(indexBytes))
    {
        refuse(in.name(), "truncated index data");
        return nullptr;
    }
    // The caller's descriptor is assigned only after every check has passed, so a failed load
    // leaves it unchanged.
    desc = primitives;
    return makeStreams(header);
}

} // namespace travik::io
