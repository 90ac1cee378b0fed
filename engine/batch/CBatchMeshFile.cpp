/*
 * Writes a batch mesh to a zip archive and reads one back, checking the stored counts, ranges and
 * indices against each other before the mesh is accepted. Saving builds the entries in memory and
 * then adds them to the archive. Loading reads the archive in one go and walks batch records,
 * segment records and geometry in step, so those three entries must list the batches in the same
 * order. One swap flag, kept in the header, sets the byte order for both directions. Loading needs
 * an empty mesh, and a failure after filling has begun clears it again.
 */
#include "engine/batch/BatchUtilities.h"
#include "engine/batch/CBatchMesh.h"
#include "engine/collada/CColladaDatabase.h"
#include "engine/collada/CColladaResFileManager.h"
#include "engine/core/IReferenceCounted.h"
#include "engine/core/Printer.h"
#include "engine/core/memory/memoryPools.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CMemoryWriteFile.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/io/archive/CZipReader.h"
#include "engine/io/archive/CZipWriter.h"
#include "engine/io/archive/ZipFormat.h"
#include "engine/scene/MeshBufferFile.h"
#include "engine/video/CVertexAttributeMap.h"
#include "engine/video/GeometryStreamFile.h"
#include "engine/video/material/CMaterialRenderer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace travik::scene
{

namespace
{

// Three tag bytes, one byte order flag, six floats for the box and four 32-bit words: 3 + 1 + 24 +
// 16 = 44. The loader accepts no other size, so a new header field means changing this as well.
constexpr std::uint32_t HeaderSize = 44;
// The packed size of what SSegment::save writes, without the extra data: index 4, box 24, three
// index positions 12, visibility 1, layer 2 and three vertex positions 6, which makes 49. It is
// not sizeof(SSegment).
constexpr std::uint32_t SegmentRecordSize = 49;
constexpr std::uint32_t AttributeTableSize = video::EVA_COUNT;
// Segment and batch positions are 16-bit.
constexpr std::uint32_t MaxCount = 0xFFFF;

// Reverses the bytes of any trivially copyable value, floats included. Going through memcpy avoids
// reading the value through a pointer of another type. A 16-bit 0x1234 becomes 0x3412, a single
// byte stays as it is, and swapping twice gives the first value back.
template <class T> T swapped(T value)
{
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Appends values to a byte block in the file's byte order.
struct SWriter
{
    // Borrowed from the caller, so the vector must outlive the writer.
    std::vector<std::uint8_t>& Bytes;
    bool Swap;

    // The width in the file is the size of the argument's type. Passing a member directly ties the
    // format to that member's declaration, which is why computed values are cast to a fixed type
    // at the call.
    template <class T> void put(T value)
    {
        if (Swap)
        {
            value = swapped(value);
        }
        putBytes(&value, sizeof(T));
    }
    // Bytes go out unchanged whatever Swap says, so tags and byte tables look the same in both
    // byte orders.
    void putBytes(const void* data, std::size_t size)
    {
        const std::size_t at = Bytes.size();
        Bytes.resize(at + size);
        std::memcpy(Bytes.data() + at, data, size);
    }
};

// Reads values from a byte block; every read past the end fails and is
// remembered.
struct SReader
{
    const std::uint8_t* Data;
    std::size_t Size;
    bool Swap;
    // Stays at or below Size, which keeps the unsigned subtraction in the bounds checks from
    // wrapping. A caller may start further in, as the header reader does with 4.
    std::size_t Position = 0;
    bool Failed = false;

    // A failed read gives zero and moves to the end, so later reads of a value fail too. That lets
    // a caller fetch a run of fields and test Failed once afterwards. With Size 10 and Position 8,
    // a 4-byte read fails because only 2 bytes remain.
    template <class T> T get()
    {
        T value{};
        if (Size - Position < sizeof(T) || Position > Size)
        {
            Failed = true;
            Position = Size;
            return value;
        }
        std::memcpy(&value, Data + Position, sizeof(T));
        Position += sizeof(T);
        return Swap ? swapped(value) : value;
    }
    bool skip(std::size_t count)
    {
        // Compares with what is left instead of adding count to Position, since that sum could
        // overflow for a huge count.
        if (Size - Position < count)
        {
            Failed = true;
            Position = Size;
            return false;
        }
        Position += count;
        return true;
    }
};

void putBox(SWriter& out, const core::aabbox3d<float>& box)
{
    out.put(box.minEdge.x);
    out.put(box.minEdge.y);
    out.put(box.minEdge.z);
    out.put(box.maxEdge.x);
    out.put(box.maxEdge.y);
    out.put(box.maxEdge.z);
}

// Each component is read in its own statement because the order must match putBox, and the order
// in which function arguments are evaluated is not fixed.
core::aabbox3d<float> getBox(SReader& in)
{
    core::aabbox3d<float> box;
    box.minEdge.x = in.get<float>();
    box.minEdge.y = in.get<float>();
    box.minEdge.z = in.get<float>();
    box.maxEdge.x = in.get<float>();
    box.maxEdge.y = in.get<float>();
    box.maxEdge.z = in.get<float>();
    return box;
}

// An empty block counts as written without touching the file; otherwise a short write is a
// failure.
bool writeAll(io::IWriteFile* file, const std::vector<std::uint8_t>& bytes)
{
    return bytes.empty() || file->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
                                static_cast<std::int32_t>(bytes.size());
}

// Reads from the current position to the end, not from the start. An empty rest succeeds with an
// empty vector, so callers that need content must test for it themselves.
bool readAll(io::IReadFile* file, std::vector<std::uint8_t>& bytes)
{
    const std::int32_t size = file->getSize() - file->getPos();
    if (size < 0)
    {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    return size == 0 || file->read(bytes.data(), static_cast<std::uint32_t>(size)) == size;
}

// Logs the reason and gives false, so that a check can report and leave in one return statement.
bool refuse(const char* reason)
{
    os::Printer::log("Batch mesh file refused", reason, ELL_ERROR);
    return false;
}

// Zip fields are little-endian whatever the host or the mesh's own byte order, so they are put
// together byte by byte. The bytes 50 4B 05 06 in hexadecimal give 0x06054B50.
std::uint32_t readLittle32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Whether the archive ends with its end record, right behind a central
// directory that lies inside it: a file cut anywhere loses one or the other,
// even where every member before the cut still reads.
bool hasCompleteDirectory(io::IReadFile* file, std::uint32_t& entries)
{
    const std::int32_t size = file->getSize();
    // The archive comment at the very end has a 16-bit length, so the end record cannot start
    // further from the end than this.
    constexpr std::int32_t MaxTail = 0xFFFF + static_cast<std::int32_t>(io::zip::EndRecordSize);
    const std::int32_t tailSize = std::min(size, MaxTail);
    if (tailSize < static_cast<std::int32_t>(io::zip::EndRecordSize))
    {
        return false;
    }
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
    const std::int32_t position = file->getPos();
    const bool read = file->seek(size - tailSize) &&
                      file->read(tail.data(), static_cast<std::uint32_t>(tailSize)) == tailSize;
    // The position is put back even after a failed read, so the check leaves the file where it
    // found it.
    file->seek(position);
    if (!read)
    {
        return false;
    }
    // Goes backwards from the last place where a whole record still fits. The signature nearest
    // the end decides the answer, and earlier matches are not tried.
    for (std::size_t at = tail.size() - io::zip::EndRecordSize + 1; at-- > 0;)
    {
        const std::uint8_t* record = tail.data() + at;
        if (readLittle32(record) != io::zip::EndRecordSignature)
        {
            continue;
        }
        const std::uint16_t comment = static_cast<std::uint16_t>(record[20] | record[21] << 8);
        // The offset in the tail turned into an offset in the file. In a 1000-byte archive without
        // a comment the 22-byte record starts at 978, so a directory of 78 bytes must start at 900
        // for the two to meet. The 64-bit sums keep large stored offsets from wrapping.
        const std::int64_t recordStart = std::int64_t{size} - tailSize + static_cast<std::int64_t>(at);
        const std::int64_t directoryEnd = std::int64_t{readLittle32(record + 16)} + readLittle32(record + 12);
        entries = static_cast<std::uint32_t>(record[10] | record[11] << 8);
        // Two conditions at once: record and comment reach exactly to the end of the file, and the
        // directory stops exactly where the record begins. Bytes added behind the archive
        // therefore fail as well as bytes cut from it.
        return recordStart + io::zip::EndRecordSize + comment == size && directoryEnd == recordStart;
    }
    return false;
}

// The largest of count 16-bit indices, in a loop without early exit that the
// compiler turns into vector code (kept out of line: inlined into the loader
// it stays scalar).
[[gnu::noinline]] std::uint16_t largestIndex(const std::uint8_t* bytes, std::uint32_t count)
{
    std::uint16_t largest = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint16_t index;
        // The copy allows an index at an odd address, because the buffer offset in front of it
        // need not be even. With a count of zero the result is 0, which the caller must tell apart
        // from a real index 0.
        std::memcpy(&index, bytes + 2 * std::size_t{i}, 2);
        largest = std::max(largest, index);
    }
    return largest;
}

// Batches are drawn as 16-bit triangle lists; every index must name one of
// the batch's vertices, or drawing would read past the vertex buffer.
bool indicesWithin(const video::CPrimitiveStream& primitives, std::uint32_t vertices)
{
    if (primitives.PrimitiveType != video::EPT_TRIANGLES || primitives.IndexType != video::EIT_16BIT ||
        primitives.IndexBuffer == nullptr)
    {
        return false;
    }
    // Worked out in 64 bits so that a large offset or count cannot wrap round and pass the size
    // test. An offset of 100 with 300 indices needs a buffer of at least 700 bytes.
    const std::uint64_t end = std::uint64_t{primitives.Offset} + 2 * std::uint64_t{primitives.IndexCount};
    if (end > primitives.IndexBuffer->getSize())
    {
        return false;
    }
    const void* data = primitives.IndexBuffer->map(video::EBRMA_READ);
    if (data == nullptr)
    {
        // Without a mapping there is nothing to inspect, so only an empty list can be accepted.
        return primitives.IndexCount == 0;
    }
    const std::uint16_t largest =
        largestIndex(static_cast<const std::uint8_t*>(data) + primitives.Offset, primitives.IndexCount);
    primitives.IndexBuffer->unmap();
    // Indices count from zero: with 4 vertices the largest one allowed is 3. An empty list passes
    // even when there are no vertices, where the comparison alone would refuse it.
    return primitives.IndexCount == 0 || largest < vertices;
}

std::uint32_t indexSize(video::E_INDEX_TYPE type)
{
    switch (type)
    {
    case video::EIT_8BIT:
        return 1;
    case video::EIT_16BIT:
        return 2;
    case video::EIT_32BIT:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Field order and widths here must match load and SegmentRecordSize. The widths come from the
// member types, so changing a member's type changes the file format.
void CBatchMesh::SSegment::save(io::IWriteFile* file, bool swap) const
{
    std::vector<std::uint8_t> bytes;
    SWriter out{bytes, swap};
    out.put(Index);
    // A segment without a box still writes 24 bytes, from a default box, because the record has a
    // fixed size.
    putBox(out, BoundingBox != nullptr ? *BoundingBox : core::aabbox3d<float>());
    out.put(IndexStart);
    out.put(IndexEnd);
    out.put(IndexCapacityEnd);
    out.put(Visible);
    out.put(RenderingLayer);
    out.put(VertexStart);
    out.put(VertexEnd);
    out.put(VertexCapacityEnd);
    writeAll(file, bytes);
}

bool CBatchMesh::SSegment::load(io::IReadFile* file, bool swap)
{
    std::uint8_t bytes[SegmentRecordSize];
    const bool complete =
        file->read(bytes, SegmentRecordSize) == static_cast<std::int32_t>(SegmentRecordSize);
    // After a short read the reader gets size 0, so every field becomes zero and Failed is set.
    // Nothing is taken from the partly filled buffer.
    SReader in{bytes, complete ? SegmentRecordSize : 0, swap};
    Index = in.get<std::uint32_t>();
    // The box is allocated even when the record was short, and the flag below marks it as the
    // segment's own.
    BoundingBox = memory::Aabbox3dfPool.construct(getBox(in));
    OwnsBoundingBox = 1;
    IndexStart = in.get<std::uint32_t>();
    IndexEnd = in.get<std::uint32_t>();
    IndexCapacityEnd = in.get<std::uint32_t>();
    Visible = in.get<std::uint8_t>();
    RenderingLayer = in.get<std::int16_t>();
    VertexStart = in.get<std::uint16_t>();
    VertexEnd = in.get<std::uint16_t>();
    VertexCapacityEnd = in.get<std::uint16_t>();
    // These two are run-time state and not part of the record, so they start afresh.
    LastVisibleTick = 0;
    DynamicSource = nullptr;
    return !in.Failed;
}

// Returns false when a batch has no mesh buffer or vertex streams, or when its geometry could not
// be saved. The archive is still written in that case, so the caller must look at the result and
// not at whether a file exists.
bool CBatchMesh::save(io::IWriteFile* file, video::IVideoDriver*, std::uint32_t byteOrder,
                      bool writeStreamingInfo) const
{
    if (file == nullptr)
    {
        return false;
    }
    const bool swap = byteOrder == SwappedByteOrder;
    const auto batchCount = static_cast<std::uint32_t>(Batches.size());
    const auto segmentCount = static_cast<std::uint32_t>(SegmentInfos.size());

    std::vector<std::uint8_t> header;
    SWriter head{header, swap};
    head.putBytes("BAT", 3);
    head.put(static_cast<std::uint8_t>(swap ? 1 : 0));
    putBox(head, StaticBoundingBox);
    head.put(DynamicBatchCount);
    head.put(batchCount);
    head.put(segmentCount);
    head.put(SegmentSize);

    std::vector<std::uint8_t> table;
    SWriter tableOut{table, swap};
    // One entry of 8 bytes per segment, in table order rather than batch order. Each segment
    // record names its entry through Index, and load checks that the entry points back.
    for (const SSegmentInfo& info : SegmentInfos)
    {
        tableOut.put(info.Batch);
        tableOut.put(info.LocalIndex);
    }

    std::vector<std::uint8_t> streaming;
    std::vector<std::uint8_t> batchInfo;
    SWriter streamingOut{streaming, false};
    SWriter batchOut{batchInfo, swap};
    // The lower limit of 1 keeps the requested size above zero for a mesh without segments or
    // batches.
    io::CMemoryWriteFile segmentInfo(SegmentSize * std::max<std::uint32_t>(segmentCount, 1));
    io::CMemoryWriteFile batchData(1000 * std::max<std::uint32_t>(batchCount, 1));
    bool complete = true;
    for (std::uint32_t b = 0; b < batchCount; ++b)
    {
        const SBatch& batch = Batches[b];
        const std::int32_t start = batchData.getPos();
        std::uint32_t vertexHeader = 0;
        std::uint32_t primitiveHeader = 0;
        std::uint32_t stride = 0;
        std::uint32_t indexBytes = 2;
        std::uint32_t vertexCount = 0;
        if (batch.MeshBuffer != nullptr && batch.MeshBuffer->vertexStreams != nullptr)
        {
            // The call stands first in the condition so that this batch is written even after an
            // earlier one has failed.
            complete = io::save(*batch.MeshBuffer, &batchData, swap, &vertexHeader, &primitiveHeader) != 0 &&
                       complete;
            stride = io::getVertexStreamsStride(*batch.MeshBuffer->vertexStreams);
            indexBytes = indexSize(batch.MeshBuffer->primitiveStream.IndexType);
            vertexCount = batch.MeshBuffer->vertexStreams->VertexCount;
        }
        else
        {
            complete = false;
        }
        std::uint32_t vertexOffset = static_cast<std::uint32_t>(start) + vertexHeader;
        // The index data follows the vertices and the primitive header. With start 1000, a vertex
        // header of 40, a primitive header of 20 and 100 vertices of 32 bytes, the vertices begin
        // at 1040 and the indices at 1040 + 20 + 3200 = 4260.
        std::uint32_t indexOffset = vertexOffset + primitiveHeader + vertexCount * stride;

        batchOut.putBytes("ABAT", 4);
        batchOut.put(static_cast<std::uint16_t>(batch.EndSegment - batch.FirstSegment));
        batchOut.put(batch.StaticSegmentCount);
        const video::CMaterialVertexAttributeMap* maps = batch.AttributeMap.get();
        const std::uint32_t passes = maps != nullptr ? maps->getMapCount() : 0;
        // The size of the attribute tables in bytes, not their number. The loader uses it to find
        // the next batch record.
        batchOut.put(static_cast<std::uint16_t>(passes * AttributeTableSize));
        // The batch's own position serves as its material index, which load hands to the material
        // source. Whoever supplies materials must number them in batch order.
        batchOut.put(static_cast<std::uint16_t>(b));
        for (std::uint32_t slot = 0; slot < passes; ++slot)
        {
            const video::CMaterialVertexAttributeMap::MapPointer& map = maps->getMap(slot);
            if (map != nullptr)
            {
                batchOut.putBytes(map->getStreamIndices(), AttributeTableSize);
            }
            else
            {
                // A pass without a map still takes up a whole table, so the tables behind it keep
                // their slot numbers.
                const std::vector<std::uint8_t> none(AttributeTableSize, 0xFF);
                batchOut.putBytes(none.data(), none.size());
            }
        }

        for (std::uint32_t position = batch.FirstSegment; position < batch.EndSegment; ++position)
        {
            const SSegment& segment = getSegmentAt(position);
            segment.save(&segmentInfo, swap);
            // The extra data lies in memory directly behind the SSegment and follows its record
            // directly in the file, so load must read the two in the same alternation.
            saveSegmentExtraData(reinterpret_cast<const std::uint8_t*>(&segment + 1), &segmentInfo, swap);
            streamingOut.put(vertexOffset);
            streamingOut.put(indexOffset);
            // Moves on by the used range, not by the capacity. A segment with 10 vertices of 32
            // bytes and 30 indices of 2 bytes moves the vertex offset by 320 and the index offset
            // by 60.
            vertexOffset += (segment.VertexEnd - segment.VertexStart) * stride;
            indexOffset += (segment.IndexEnd - segment.IndexStart) * indexBytes;
        }
    }

    io::CZipWriter zip(file);
    zip.addNewFile("header.bin", header.data(), static_cast<std::uint32_t>(header.size()));
    zip.addNewFile("segments_table.bin", table.data(), static_cast<std::uint32_t>(table.size()));
    if (writeStreamingInfo)
    {
        zip.addNewFile("segment_streaming_info.bin", streaming.data(),
                       static_cast<std::uint32_t>(streaming.size()));
    }
    zip.addNewFile("batch_info.bin", batchInfo.data(), static_cast<std::uint32_t>(batchInfo.size()));
    zip.addNewFile("segments_info.bin", segmentInfo.getBuffer(), segmentInfo.getBufferSize());
    zip.addNewFile("batch_data.bin", batchData.getBuffer(), batchData.getBufferSize());
    zip.close();
    return complete;
}

bool CBatchMesh::load(io::IReadFile* file, video::IVideoDriver* driver, const MaterialSource* materials,
                      collada::CRootSceneNode* root, collada::CColladaFactory* factory)
{
    // Loading never merges into existing content. The test comes before any change, so a mesh that
    // already holds batches is left untouched.
    if (file == nullptr || !Batches.empty() || !SegmentInfos.empty())
    {
        return refuse("no file, or the mesh is not empty");
    }
    // One read of the whole archive: the members are then read from memory
    // instead of in many small reads of the file.
    // The buffer is filled by the read, so it is not cleared first.
    const std::int32_t archiveSize = file->getSize() - file->getPos();
    if (archiveSize < 0)
    {
        return refuse("the file cannot be read");
    }
    // Owns the bytes that the memory file below only borrows. Being declared first, it is
    // destroyed after the file and the zip reader that use it.
    const auto archive = std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(static_cast<std::size_t>(archiveSize), 1));
    if (archiveSize != 0 && file->read(archive.get(), static_cast<std::uint32_t>(archiveSize)) != archiveSize)
    {
        return refuse("the file cannot be read");
    }
    boost::intrusive_ptr<io::IReadFile> whole =
        adopt(io::createMemoryReadFile(archive.get(), archiveSize, file->getFileName(), false));
    std::uint32_t entries = 0;
    if (!io::CZipReader::isValid(whole.get()) || !hasCompleteDirectory(whole.get(), entries))
    {
        return refuse("not a complete zip archive");
    }
    boost::intrusive_ptr<io::CZipReader> zip = adopt(new io::CZipReader(whole.get(), false, false, 0));
    // Compares what the reader found with the number in the end record, so a member that was lost
    // or added is noticed before any entry is used.
    if (zip->getFileCount() != entries)
    {
        return refuse("the archive's members do not match its directory");
    }
    // A missing member and one that reads short both give false. An empty member succeeds, and the
    // size checks further down deal with it.
    auto entry = [&zip](const char* name, std::vector<std::uint8_t>& bytes)
    {
        boost::intrusive_ptr<io::IReadFile> member = adopt(zip->openFile(name));
        return member != nullptr && readAll(member.get(), bytes);
    };
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> batchInfo;
    std::vector<std::uint8_t> segmentInfo;
    if (!entry("header.bin", header) || !entry("segments_table.bin", table) ||
        !entry("batch_info.bin", batchInfo) || !entry("segments_info.bin", segmentInfo))
    {
        return refuse("an entry is missing or damaged");
    }
    // The materials of a file that carries its own database. Its image is
    // cached under a name of this file's, so that another batch file's
    // "materials.bdae" is never taken for it.
    collada::CColladaDatabase database;
    MaterialSource fromDatabase;
    // Materials supplied by the caller take precedence; the archive's own database is opened only
    // when there is no usable source.
    if (materials == nullptr || !*materials)
    {
        std::vector<std::uint8_t> bytes;
        if (zip->findFile("materials.bdae") >= 0)
        {
            if (!entry("materials.bdae", bytes) || bytes.empty())
            {
                return refuse("the materials database is damaged");
            }
            // The database gets a copy of its own, handed over to the memory file, because the
            // local vector is gone at the end of this block while the database is used further
            // down.
            auto* copy = new std::uint8_t[bytes.size()];
            std::memcpy(copy, bytes.data(), bytes.size());
            const std::string name = std::string(file->getFileName()) + "/materials.bdae";
            boost::intrusive_ptr<io::IReadFile> member = adopt(
                io::createMemoryReadFile(copy, static_cast<std::int32_t>(bytes.size()), name.c_str(), true));
            database = collada::CColladaDatabase(
                member.get(), true, factory ? factory : &collada::CColladaDatabase::DefaultFactory);
            // An unreadable database is an error only where a resource manager exists. Without one
            // the load goes on, and the batches stay without materials.
            if (!database.isValid() && collada::CResFileManager::Inst != nullptr)
            {
                return refuse("the materials database cannot be read");
            }
            if (!database.isValid())
            {
                os::Printer::log("Batch file: no database loader; its batches get no material", ELL_WARNING);
            }
            fromDatabase = [&database, driver, root](std::uint16_t index)
            {
                const collada::SMaterial* record = database.getMaterial(static_cast<std::int32_t>(index));
                return record ? database.constructMaterial(record, driver, root) : nullptr;
            };
            // Points to a local function object that refers to the local database, so the pointer
            // must not be kept beyond this call.
            materials = database.isValid() ? &fromDatabase : nullptr;
        }
    }
    boost::intrusive_ptr<io::IReadFile> dataHolder = adopt(zip->openFile("batch_data.bin"));
    io::IReadFile* data = dataHolder.get();
    if (data == nullptr)
    {
        return refuse("the batch data is missing or damaged");
    }
    if (header.size() != HeaderSize || std::memcmp(header.data(), "BAT", 3) != 0 || header[3] > 1)
    {
        return refuse("bad header");
    }
    const bool swap = header[3] == 1;
    // Starts at 4, behind the tag and the byte order flag, which are single bytes and were checked
    // without swapping.
    SReader head{header.data(), header.size(), swap, 4};
    const core::aabbox3d<float> staticBox = getBox(head);
    const auto dynamicBatches = head.get<std::uint32_t>();
    const auto batchCount = head.get<std::uint32_t>();
    const auto segmentCount = head.get<std::uint32_t>();
    // The limit matters because segment positions are cast to 16 bits below; a larger count would
    // be cut off silently.
    if (batchCount > MaxCount || segmentCount > MaxCount || dynamicBatches > batchCount)
    {
        return refuse("counts out of range");
    }
    if (table.size() != std::size_t{8} * segmentCount)
    {
        return refuse("the segment table does not match the header");
    }

    // From here on the mesh itself is being filled, so a failure has to clear it as well. The
    // earlier checks changed nothing and can simply refuse.
    auto fail = [this](const char* reason)
    {
        clear();
        return refuse(reason);
    };
    SReader tableIn{table.data(), table.size(), swap};
    SegmentInfos.resize(segmentCount);
    for (SSegmentInfo& info : SegmentInfos)
    {
        info.Batch = tableIn.get<std::uint32_t>();
        info.LocalIndex = tableIn.get<std::uint32_t>();
    }
    // Zeroed storage for all records at once, so that those not yet reached when a load fails hold
    // null pointers and no ownership flag.
    Segments.assign(std::size_t{RecordWords} * segmentCount, 0);

    SReader batchIn{batchInfo.data(), batchInfo.size(), swap};
    io::IReadFile* records = io::createMemoryReadFile(
        segmentInfo.data(), static_cast<std::int32_t>(segmentInfo.size()), "segments_info.bin", false);
    boost::intrusive_ptr<io::IReadFile> recordsHolder = adopt(records);
    std::uint32_t position = 0;
    for (std::uint32_t b = 0; b < batchCount; ++b)
    {
        if (!batchIn.skip(4))
        {
            return fail("batch records are short");
        }
        const auto count = batchIn.get<std::uint16_t>();
        const auto staticCount = batchIn.get<std::uint16_t>();
        const auto tableBytes = batchIn.get<std::uint16_t>();
        const auto materialIndex = batchIn.get<std::uint16_t>();
        // Tests the running position before any segment is touched. With 10 segments and 8 already
        // used, a batch of 3 would end at 11 and is refused. The tables must also divide evenly
        // into whole passes.
        if (batchIn.Failed || staticCount > count || position + count > segmentCount ||
            tableBytes % AttributeTableSize != 0)
        {
            return fail("a batch record does not fit the segments");
        }
        SBatch batch(static_cast<std::uint16_t>(position));
        batch.EndSegment = static_cast<std::uint16_t>(position + count);
        batch.StaticSegmentCount = staticCount;
        if (materials != nullptr && *materials)
        {
            batch.Material = (*materials)(materialIndex);
        }
        // Remembered before skipping, because the tables are copied from here later and only if
        // the batch has a material. Without one they are still bounds-checked and stepped over.
        const std::size_t tableStart = batchIn.Position;
        if (!batchIn.skip(tableBytes))
        {
            return fail("attribute tables are short");
        }
        if (batch.Material != nullptr)
        {
            batch.AttributeMap =
                video::CMaterialVertexAttributeMap::allocate(batch.Material->getMaterialRenderer());
            // The material may have more or fewer passes than the file has tables. Only slots
            // present on both sides are filled, which also keeps the copy inside the skipped
            // bytes.
            const std::uint32_t slots =
                std::min<std::uint32_t>(batch.AttributeMap->getMapCount(), tableBytes / AttributeTableSize);
            const video::CMaterialRenderer& renderer = *batch.Material->getMaterialRenderer();
            std::uint32_t slot = 0;
            // Slots run through the passes of one technique after another, the order in which save
            // numbers its maps. With techniques of 2 and 1 passes, slots 0 and 1 belong to the
            // first and slot 2 to the second.
            for (std::uint8_t t = 0; t < renderer.getTechniqueCount(); ++t)
            {
                for (std::uint8_t p = 0; p < renderer.getTechnique(t).PassCount && slot < slots; ++p, ++slot)
                {
                    std::uint8_t indices[AttributeTableSize];
                    std::memcpy(indices,
                                batchInfo.data() + tableStart + std::size_t{slot} * AttributeTableSize,
                                AttributeTableSize);
                    batch.AttributeMap->set(t, p, new video::CVertexAttributeMap(indices));
                }
            }
        }
        // The local number restarts with each batch while position runs on through the whole mesh.
        for (std::uint32_t local = 0; local < count; ++local, ++position)
        {
            SSegment& segment = getSegmentAt(position);
            const bool read = segment.load(records, swap);
            segment.SegmentInfos = &SegmentInfos;
            if (!read || !loadSegmentExtraData(getSegmentExtraData(segment), records, swap))
            {
                return fail("segment records are short");
            }
            // The bound is tested first because Index is used to reach into the table. As an entry
            // holds only one pair of batch and local number, two segments can never share an
            // entry.
            if (segment.Index >= segmentCount || SegmentInfos[segment.Index].Batch != b ||
                SegmentInfos[segment.Index].LocalIndex != local)
            {
                return fail("a segment record does not match the segment table");
            }
            // Keeps start, end and capacity in rising order. Together with the capacity test
            // against the geometry below, this puts each whole range inside the buffers.
            if (segment.VertexStart > segment.VertexEnd || segment.VertexEnd > segment.VertexCapacityEnd ||
                segment.IndexStart > segment.IndexEnd || segment.IndexEnd > segment.IndexCapacityEnd)
            {
                return fail("a segment's ranges are reversed");
            }
        }
        // Geometry blocks are read one after another from a single stream, so this must run
        // exactly once per batch and in file order.
        batch.MeshBuffer = io::loadMB(data, swap, driver);
        if (batch.MeshBuffer == nullptr || batch.MeshBuffer->vertexStreams == nullptr)
        {
            Batches.push_back(std::move(batch));
            return fail("a batch's geometry is damaged");
        }
        const std::uint32_t vertices = batch.MeshBuffer->vertexStreams->VertexCount;
        const std::uint32_t indices = batch.MeshBuffer->primitiveStream.IndexCount;
        if (!indicesWithin(batch.MeshBuffer->primitiveStream, vertices))
        {
            Batches.push_back(std::move(batch));
            return fail("a batch is not a 16-bit triangle list over its own vertices");
        }
        Batches.push_back(std::move(batch));
        for (std::uint32_t p = Batches.back().FirstSegment; p < Batches.back().EndSegment; ++p)
        {
            const SSegment& segment = getSegmentAt(p);
            // Testing the capacity ends is enough, since the other positions were shown not to
            // exceed them. It has to wait until here because the vertex and index counts are known
            // only after the geometry is read.
            if (segment.VertexCapacityEnd > vertices || segment.IndexCapacityEnd > indices)
            {
                return fail("a segment lies outside its batch's geometry");
            }
        }
    }
    // All three must be used up exactly: the segments of the header, the bytes of the batch
    // records and the bytes of the segment records. The per-batch checks catch only data that is
    // too short, this one data that is left over.
    if (position != segmentCount || batchIn.Position != batchInfo.size() ||
        static_cast<std::size_t>(records->getPos()) != segmentInfo.size())
    {
        return fail("entries hold more than the header counts");
    }
    // Set only after every check has passed, so a refused file never changes the box or the
    // dynamic count.
    StaticBoundingBox = staticBox;
    DynamicBatchCount = dynamicBatches;
    // With batches the whole box is computed from the geometry on first use.
    BoundingBoxDirty = batchCount != 0;
    return true;
}

void CBatchMesh::quantizeComponents(bool shortNormals, bool quantizePositions, video::IVideoDriver* driver)
{
    for (SBatch& batch : Batches)
    {
        // Only batches made up entirely of static segments are converted: 5 static out of 5
        // qualifies, 4 out of 5 does not.
        if (batch.StaticSegmentCount != batch.EndSegment - batch.FirstSegment || batch.MeshBuffer == nullptr)
        {
            continue;
        }
        boost::intrusive_ptr<CMeshBuffer> quantized =
            core::createQuantizedBuffer(*batch.MeshBuffer, shortNormals, quantizePositions, driver);
        // A null result leaves the batch with the buffer it had; otherwise the assignment drops
        // the batch's reference to the old one.
        if (quantized != nullptr)
        {
            batch.MeshBuffer = quantized;
        }
    }
}

} // namespace travik::scene
