/*
 * Loads resource images that start with "BRES", from a caller's buffer or from a stream, and
 * checks their stored references so that they can be followed as offsets instead of pointers. A
 * streamed load reads the header, loads a named companion, reads the relocation table, body and
 * segments, and then relocates; an image in a buffer is only checked where it lies. Lookups go
 * through resolve, which finds the memory behind an offset in the body, a segment or the
 * companion. The static slot tables link an image to its companion, so the companion must be in
 * its slot before the image is relocated, and two threads must not load at once.
 */
#include "engine/io/archive/ResFile.h"

#include "engine/core/Printer.h"
#include "engine/core/memory/TravikAlloc.h"
#include "engine/io/archive/ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace travik::res
{
namespace
{

// Headers are copied byte for byte between file and struct, so the struct's layout is the file
// format; checkLayout refuses an image that states another size.
constexpr std::uint32_t kHeaderSize = sizeof(Header);
// Marks an image in memory as already relocated. Init then leaves its values alone, since
// translating them a second time would give wrong offsets.
constexpr std::uint16_t kRelocatedFlag = 0x8000;
// In a loaded reference the top bit means that the other bits are an offset into the companion:
// 0x80000040 is byte 64 of the companion's image. In stored values the same bit selects a slot.
constexpr std::uint32_t kOther = 0x80000000u;
// Offsets (and an offset past a segment start) must keep the top bit free.
constexpr std::uint32_t kMaxFileSize = 0x7ffffff0u;
// The limit applies to the name after padding to a multiple of four, and is also the size of the
// stack buffer it is read into.
constexpr std::uint64_t kMaxCompanionName = 256;
// A companion naming its own companion again would recurse without end.
constexpr int kMaxCompanionDepth = 4;
constexpr std::size_t kFlagsOffset = 6;
constexpr std::size_t kRelocationTableOffset = 24;

// Counts the companion loads now on the call stack, as the loader may load an image that names a
// companion itself.
int g_companionDepth = 0;

using io::le::put32;
using io::le::read32;

// A short read is a failure. Sizes passed here are bounded by the checked file size, which stays
// below 2 GiB, so the casts to 32 bits keep their value.
bool readExact(FileReader& reader, void* buffer, std::uint64_t size)
{
    if (size == 0)
    {
        return true;
    }
    return reader.read(buffer, static_cast<unsigned int>(size)) == static_cast<int>(size);
}

// The stored size is signed; zero or a negative value means that the image has no segment area.
std::uint32_t segmentAreaSize(const Header& header)
{
    return header.segmentAreaSize > 0 ? static_cast<std::uint32_t>(header.segmentAreaSize) : 0;
}

// Bytes that the streamed image holds: the file less the relocation table,
// the segment area and the tail.
std::uint32_t streamedImageSize(const Header& header)
{
    // Call this only after checkLayout, which proves that the parts fit and the subtraction cannot
    // wrap. A file of 1000 bytes with 10 relocations, a 200-byte segment area and a 40-byte tail
    // leaves 1000 - 40 - 200 - 40 = 720 bytes.
    return header.fileSize - 4 * header.relocationCount - segmentAreaSize(header) - header.tailSize;
}

// An empty block still asks for one byte, so callers can treat null as a failed allocation.
std::byte* allocate(std::uint64_t size, memory::E_MEMORY_HINT hint)
{
    return static_cast<std::byte*>(
        TravikAlloc(static_cast<std::size_t>(std::max<std::uint64_t>(size, 1)), hint));
}

// A scope guard, so the count also drops when the loader leaves by an exception.
struct CompanionDepth
{
    CompanionDepth() { ++g_companionDepth; }
    ~CompanionDepth() { --g_companionDepth; }
};

} // namespace

// The slot is the top bit of an image's base: base 0 uses slot 0, base 0x80000000 slot 1. A slot
// does not own its image; release clears it when that image goes.
File* File::ExternalFilePtr[2] = {};
// For the image in each slot, the file offset at which its body starts. translateOther needs it
// because a streamed image drops its relocation table, which moves the body down in memory.
std::uint32_t File::ExternalFileOffsetTableSize[2] = {};
std::uint32_t File::ExternalFileStringTableSize[2] = {};
std::uint32_t File::SizeOfHeader = 0;
// Called with the companion's name while an image is being loaded. It is expected to leave the
// companion initialised in its slot.
void (*File::ExternalFileLoader)(const char*) = nullptr;

File::~File()
{
    release();
}

// Returns the object to its empty state. Both Init overloads that take a source call it first, so
// one File can be loaded repeatedly.
void File::release()
{
    for (File*& current : ExternalFilePtr)
    {
        if (current == this)
        {
            current = nullptr;
        }
    }
    // Only separate segments own their blocks. Shared ones point into m_sharedSegmentBlock, which
    // is freed once below.
    if (m_separateSegments)
    {
        for (const Segment& segment : m_segments)
        {
            TravikFree(segment.data);
        }
    }
    TravikFree(m_sharedSegmentBlock);
    // Only a streamed image was allocated here; a buffer handed to Init stays the caller's.
    if (m_ownsImage)
    {
        TravikFree(m_image);
    }
    m_image = nullptr;
    m_valid = false;
    m_relocationTable = nullptr;
    m_segments.clear();
    m_separateSegments = false;
    m_ownsImage = false;
    m_sharedSegmentBlock = nullptr;
    m_imageSize = 0;
    m_fileSize = m_segmentCount = m_segmentAreaStart = m_tailSize = 0;
    m_headerSize = m_relocationCount = m_base = m_bodyStart = m_bodyEnd = 0;
    m_tableStart = m_tableEnd = 0;
    useCompanion(nullptr);
    // Images that refer to this one lose their link, so their companion references resolve to null
    // instead of reaching freed memory.
    for (File* user : m_users)
    {
        user->m_companion = nullptr;
    }
    m_users.clear();
}

// Keeps both ends of the link in step: m_companion here and the list of users in the companion.
// The early return prevents a user from being listed twice.
void File::useCompanion(const File* other)
{
    if (m_companion == other)
    {
        return;
    }
    if (m_companion)
    {
        std::erase(m_companion->m_users, this);
    }
    m_companion = other;
    if (other)
    {
        other->m_users.push_back(this);
    }
}

// Later steps rely on these checks and subtract in 32 bits without testing again. The sums here
// are made in 64 bits, so a huge count cannot wrap into a small one that seems to fit.
bool File::checkLayout(const Header& header, std::uint64_t available) const
{
    if (header.headerSize != kHeaderSize)
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: header size %u, not 60", header.headerSize);
        return false;
    }
    const std::uint64_t size = header.fileSize;
    if (size < kHeaderSize || size > available || size > kMaxFileSize)
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: file size %u does not fit the %llu bytes there",
                          header.fileSize, static_cast<unsigned long long>(available));
        return false;
    }
    const std::uint64_t tableEnd = kHeaderSize + 4 * std::uint64_t{header.relocationCount};
    const std::uint64_t segments = segmentAreaSize(header);
    if (tableEnd + segments + header.tailSize > size)
    {
        os::Printer::logf(ELL_ERROR,
                          "Resource image refused: %u relocations, a segment area of %d and a tail of %u "
                          "bytes do not fit a file of %u",
                          header.relocationCount, header.segmentAreaSize, header.tailSize, header.fileSize);
        return false;
    }
    // Each segment table entry takes 8 bytes, and the table lies inside the segment area.
    if (segments > 0 && 8 * std::uint64_t{header.segmentCount} > segments)
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: %u segments do not fit a segment area of %d",
                          header.segmentCount, header.segmentAreaSize);
        return false;
    }
    return true;
}

// The layout the references are resolved against. A streamed image holds the
// header and then the body; an image in place is the whole file.
void File::record(const Header& header)
{
    const std::uint32_t areaSize = segmentAreaSize(header);
    m_fileSize = header.fileSize;
    m_segmentCount = areaSize > 0 ? header.segmentCount : 0;
    m_tailSize = header.tailSize;
    // With the 1000-byte file used above, the segment area starts at 1000 - 200 - 40 = 760.
    m_segmentAreaStart = m_fileSize - areaSize - m_tailSize;
    m_headerSize = header.headerSize;
    m_relocationCount = header.relocationCount;
    m_base = header.base;
    // A streamed file has its table directly after the header; for an image in place the header
    // says where it is.
    m_tableStart = m_relocationTable ? m_headerSize : header.relocationTable;
    m_tableEnd = m_tableStart + 4 * std::uint64_t{m_relocationCount};
    if (m_relocationTable)
    {
        // For 10 relocations the body runs from file offset 60 + 40 = 100 to 760. Its 660 bytes
        // and the 60-byte header make up the 720 bytes in memory.
        m_bodyStart = m_headerSize + 4 * m_relocationCount;
        m_bodyEnd = m_segmentAreaStart;
        return;
    }
    m_bodyStart = m_headerSize;
    m_bodyEnd = m_fileSize;
    // A buffer may be larger than the file in it; bytes past the file's end must not be reachable
    // by a reference.
    m_imageSize = m_fileSize;
}

// Checks and relocates the image that m_image already holds. It returns 0 on success and -1 on
// refusal, whereas the overloads with a source return true on failure.
int File::Init()
{
    if (!m_image || m_imageSize < kHeaderSize)
    {
        return -1;
    }
    Header header;
    std::memcpy(&header, m_image, sizeof(header));
    // The slot is taken before the image is checked, which is why translateOther also asks whether
    // the image found there is valid.
    ExternalFilePtr[header.base >> 31] = this;
    // For an image that is already loaded, the call only makes it the current one in its slot.
    if (m_valid)
    {
        return 0;
    }
    if (std::memcmp(header.magic, "BRES", 4) != 0)
    {
        os::Printer::log("Resource image refused: no \"BRES\" at its start", ELL_ERROR);
        return -1;
    }
    // A streamed image in memory lacks the table, the segment area and the tail, so its size
    // cannot be held against the file size; the stream's length was checked before reading.
    if (!checkLayout(header, m_relocationTable ? header.fileSize : m_imageSize))
    {
        return -1;
    }
    record(header);
    if (header.flags & kRelocatedFlag)
    {
        return 0;
    }
    const int result = m_relocationTable ? relocateStreamed() : relocateInPlace(header);
    if (result == 0)
    {
        const std::uint16_t flags = header.flags | kRelocatedFlag;
        // Copied bytewise into the image in memory. For an image in place this changes the
        // caller's buffer.
        std::memcpy(m_image + kFlagsOffset, &flags, sizeof(flags));
    }
    return result;
}

// Stored values of an image in place are already offsets from its start, the
// form get() resolves, so relocating it only checks every entry.
int File::relocateInPlace(const Header& header)
{
    const std::uint64_t table = header.relocationTable;
    if (table + 4 * std::uint64_t{m_relocationCount} > m_fileSize)
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: relocation table at %u runs past the file",
                          header.relocationTable);
        return -1;
    }
    for (std::uint32_t i = 0; i < m_relocationCount; ++i)
    {
        const std::uint32_t location = read32(m_image + table + 4 * std::uint64_t{i});
        // The whole 4-byte slot must lie in the file. In a file of 1000 bytes, 996 is the last
        // location accepted.
        if (std::uint64_t{location} + 4 > m_fileSize)
        {
            os::Printer::logf(ELL_ERROR, "Resource image refused: relocation %u at %u lies outside the file",
                              i, location);
            return -1;
        }
        // Entry 0 is the relocation-table field itself, already an offset.
        if (i > 0 && (read32(m_image + location) > m_fileSize || inTable(read32(m_image + location))))
        {
            os::Printer::logf(ELL_ERROR, "Resource image refused: the value at %u points outside the file",
                              location);
            return -1;
        }
    }
    return 0;
}

// Every entry is checked and translated before the first slot changes, so a
// refused image is left as it was read.
int File::relocateStreamed()
{
    SizeOfHeader = m_headerSize;
    const std::uint32_t slot = m_base >> 31;
    // Publishes this image's layout for a later image that refers to it.
    ExternalFileOffsetTableSize[slot] = m_bodyStart;
    ExternalFileStringTableSize[slot] = m_bodyStart;
    std::vector<Write> writes;
    writes.reserve(m_relocationCount);
    for (std::uint32_t i = 0; i < m_relocationCount; ++i)
    {
        if (!relocateEntry(i, writes))
        {
            return -1;
        }
    }
    for (const Write& write : writes)
    {
        put32(write.slot, write.value);
    }
    // The relocation table is not kept, so its field refers to nothing.
    put32(m_image + kRelocationTableOffset, 0);
    return 0;
}

bool File::relocateEntry(std::uint32_t index, std::vector<Write>& writes)
{
    // Stored locations and values include the base: with base 0x80000000, 0x80000400 is file
    // offset 1024. The unsigned subtraction turns an address of the other image, such as 0x50,
    // into 0x80000050, which is beyond any accepted file size.
    const std::uint32_t location = m_relocationTable[index] - m_base;
    const std::uint64_t areaStart = m_segmentAreaStart;
    // A slot of the other image is that image's own business.
    if (location > m_fileSize)
    {
        return true;
    }
    // The segment table is not loaded; its entries have nothing to change.
    if (areaStart + 4 <= location && location < areaStart + 8 * std::uint64_t{m_segmentCount} + 12)
    {
        return true;
    }
    std::byte* slot = nullptr;
    if (location > areaStart)
    {
        const Segment* segment = segmentAt(location);
        // segmentAt only proposes a segment, so the bounds are tested here. In a segment at 800 of
        // 50 bytes, location 848 fails because 48 + 4 is more than 50.
        if (!segment || location < segment->start ||
            location - segment->start + std::uint64_t{4} > segment->size)
        {
            os::Printer::logf(ELL_ERROR, "Resource image refused: relocation %u at %u lies in no segment",
                              index, location);
            return false;
        }
        slot = segment->data + (location - segment->start);
        const std::uint32_t target = read32(slot) - m_base;
        // References between segments must be caught before translate, which accepts only segment
        // starts and moves them on by 4.
        if (index > 0 && target > areaStart && target <= m_fileSize)
        {
            // A segment's reference into a segment keeps its exact offset.
            const Segment* into = segmentAt(target);
            if (!into || target < into->start || target - into->start > into->size)
            {
                os::Printer::logf(ELL_ERROR, "Resource image refused: the value at %u points into no segment",
                                  location);
                return false;
            }
            writes.push_back({slot, target});
            return true;
        }
    }
    else
    {
        std::uint64_t available = 0;
        // The slot must lie in the header or body as loaded, with 4 bytes left to read and
        // rewrite.
        slot = inImage(location, available);
        if (!slot || available < 4)
        {
            os::Printer::logf(ELL_ERROR, "Resource image refused: relocation %u at %u lies outside the image",
                              index, location);
            return false;
        }
    }
    // Entry 0 locates the relocation-table field, which is never translated.
    if (index == 0)
    {
        return true;
    }
    std::uint32_t value = 0;
    if (!translate(read32(slot), value))
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: the value at %u cannot be resolved", location);
        return false;
    }
    writes.push_back({slot, value});
    return true;
}

// Turns a stored value into the form that resolve reads and returns false if it leads nowhere. Own
// references stay file offsets, still counting the dropped table; inImage takes that into account
// at lookup.
bool File::translate(std::uint32_t stored, std::uint32_t& result)
{
    const std::uint32_t offset = stored - m_base;
    if (offset > m_fileSize)
    {
        return translateOther(stored, result);
    }
    result = offset;
    if (inTable(offset))
    {
        return false;
    }
    // Below the body only the header remains, as offsets in the table were refused above.
    if (offset < m_bodyStart)
    {
        return offset <= m_imageSize;
    }
    // The end of the body itself is accepted, so a reference may mark where the body stops.
    if (offset <= m_segmentAreaStart)
    {
        return true;
    }
    // A reference from the body names a segment by its start and means the
    // bytes after the segment's leading word.
    for (const Segment& segment : m_segments)
    {
        if (segment.start == offset && segment.size >= 4)
        {
            // A reference to a segment starting at 800 becomes 804.
            result = offset + 4;
            return true;
        }
    }
    return false;
}

bool File::translateOther(std::uint32_t stored, std::uint32_t& result)
{
    const std::uint32_t slot = stored >> 31;
    const std::uint32_t offset = stored & ~kOther;
    const File* other = ExternalFilePtr[slot];
    // A loaded reference has a single bit for "other image", with no room to say which, so its
    // foreign values must lead to one and the same companion.
    if (!other || other == this || !other->m_valid || (m_companion && m_companion != other))
    {
        os::Printer::logf(ELL_ERROR,
                          "Resource image refused: a value refers to slot %u, which holds no "
                          "companion image",
                          slot);
        return false;
    }
    // Converts the companion's file offset into a position in its memory. With a 60-byte header
    // and a body starting at 100, offset 500 becomes 60 + 500 - 100 = 460, stored as 0x800001CC.
    const std::uint32_t position = offset < ExternalFileOffsetTableSize[slot]
                                       ? offset
                                       : SizeOfHeader + offset - ExternalFileStringTableSize[slot];
    if (position > other->m_imageSize)
    {
        return false;
    }
    // From here on the companion knows this image and can cut the link when it is released.
    useCompanion(other);
    result = kOther | position;
    return true;
}

// The segment a location falls in, searched as the stored files expect: the
// first whose successor starts beyond it, else the last. A location at a
// segment's very start belongs to that segment.
const File::Segment* File::segmentAt(std::uint32_t offset) const
{
    if (m_segments.empty())
    {
        return nullptr;
    }
    for (std::size_t j = 0; j + 1 < m_segments.size(); ++j)
    {
        if (m_segments[j].start <= offset && m_segments[j + 1].start > offset)
        {
            return &m_segments[j];
        }
    }
    // This also catches an offset before the first segment, so callers must check that the result
    // really contains the offset.
    return &m_segments.back();
}

// Where a file offset of this image's header or body lies in memory.
std::byte* File::inImage(std::uint32_t offset, std::uint64_t& available) const
{
    if (offset > m_bodyEnd || inTable(offset))
    {
        return nullptr;
    }
    const std::uint64_t position =
        offset < m_bodyStart ? offset : std::uint64_t{m_headerSize} + (offset - m_bodyStart);
    if (position > m_imageSize)
    {
        return nullptr;
    }
    // At the very end of the image this is 0 with a non-null pointer, so callers must look at the
    // count before reading.
    available = m_imageSize - position;
    return m_image + position;
}

std::byte* File::inOwn(std::uint32_t offset, std::uint64_t& available) const
{
    if (offset <= m_bodyEnd)
    {
        return inImage(offset, available);
    }
    for (const Segment& segment : m_segments)
    {
        // A freed segment has no data, so references into it resolve to null while its entry
        // remains.
        if (segment.data && offset >= segment.start && offset - segment.start < segment.size)
        {
            available = segment.size - (offset - segment.start);
            return segment.data + (offset - segment.start);
        }
    }
    return nullptr;
}

// The memory a loaded reference points into and the bytes of it from there.
std::byte* File::resolve(std::uint32_t value, std::uint64_t& available) const
{
    // A stored 0 is the null reference, although offset 0 would be the header.
    if (!m_valid || value == 0)
    {
        return nullptr;
    }
    if (!(value & kOther))
    {
        return inOwn(value, available);
    }
    const std::uint32_t offset = value & ~kOther;
    const File* other = m_companion;
    if (!other || !other->m_valid || offset > other->m_imageSize)
    {
        return nullptr;
    }
    // The offset is already a memory position, converted by translateOther, and needs no further
    // adjustment.
    available = other->m_imageSize - offset;
    return other->m_image + offset;
}

// Gives a pointer only if the requested bytes lie in one block and the address suits the type;
// otherwise null. The memory still belongs to the image, segment or companion, so the pointer
// lasts no longer than they do.
void* File::locate(std::uint32_t value, std::uint64_t bytes, std::size_t alignment) const
{
    std::uint64_t available = 0;
    std::byte* found = resolve(value, available);
    if (!found || available < bytes || reinterpret_cast<std::uintptr_t>(found) % alignment != 0)
    {
        return nullptr;
    }
    return found;
}

const char* File::getString(Ref<char> ref) const
{
    std::uint64_t available = 0;
    const std::byte* text = resolve(ref.value, available);
    // The terminator must come before the block ends, or a caller would read on past it.
    if (!text || !std::memchr(text, 0, available))
    {
        return nullptr;
    }
    return reinterpret_cast<const char*>(text);
}

// Returns a copy, all zero without an image. After a streamed load its relocation-table field
// reads 0.
Header File::getHeader() const
{
    Header header{};
    if (m_image && m_imageSize >= sizeof(header))
    {
        std::memcpy(&header, m_image, sizeof(header));
    }
    return header;
}

// Segments are listed only for streamed images; an image in place has them inside its own bytes
// and gives null here.
std::byte* File::getSegmentData(std::uint32_t index) const
{
    return index < m_segments.size() ? m_segments[index].data : nullptr;
}

std::uint32_t File::getSegmentSize(std::uint32_t index) const
{
    return index < m_segments.size() ? m_segments[index].size : 0;
}

void File::freeSegment(std::uint32_t index)
{
    if (index >= m_segments.size())
    {
        return;
    }
    // Shared segments live in one block, so freeing any of them frees them all and empties the
    // list.
    if (!m_separateSegments)
    {
        TravikFree(m_sharedSegmentBlock);
        m_sharedSegmentBlock = nullptr;
        m_segments.clear();
        return;
    }
    TravikFree(m_segments[index].data);
    // The entry stays, so the other segments keep their indices. The list is emptied once the last
    // block is gone.
    m_segments[index].data = nullptr;
    if (std::all_of(m_segments.begin(), m_segments.end(), [](const Segment& s) { return !s.data; }))
    {
        m_segments.clear();
    }
}

// Puts this image back in its slot, so that an image loaded next finds it there even if another
// load took the slot in between.
void File::makeCurrent()
{
    if (!m_image)
    {
        return;
    }
    const std::uint32_t slot = m_base >> 31;
    ExternalFilePtr[slot] = this;
    ExternalFileOffsetTableSize[slot] = SizeOfHeader + 4 * m_relocationCount;
    ExternalFileStringTableSize[slot] = ExternalFileOffsetTableSize[slot];
    SizeOfHeader = m_headerSize;
}

// Returns true on failure. The buffer is used in place and not freed here, so it must stay alive
// as long as this image is used.
bool File::Init(void* buffer, std::uint32_t size)
{
    release();
    m_image = static_cast<std::byte*>(buffer);
    m_imageSize = buffer ? size : 0;
    m_valid = buffer && Init() == 0;
    return !m_valid;
}

// Returns true on failure. What was read before a failure stays owned by this object until the
// next Init or the destructor releases it.
bool File::Init(FileReader* reader)
{
    release();
    if (!reader)
    {
        return true;
    }
    const long available = reader->getSize();
    Header header;
    if (available < static_cast<long>(kHeaderSize) || !reader->seek(0, false) ||
        !readExact(*reader, &header, sizeof(header)))
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: %ld bytes hold no header", available);
        return true;
    }
    if (std::memcmp(header.magic, "BRES", 4) != 0)
    {
        os::Printer::log("Resource image refused: no \"BRES\" at its start", ELL_ERROR);
        return true;
    }
    // The layout comes first because loadCompanion trusts the file size. Only images with base 0
    // load a companion by name.
    if (!checkLayout(header, static_cast<std::uint64_t>(available)) ||
        (header.base == 0 && !loadCompanion(*reader, header)))
    {
        return true;
    }
    std::vector<std::uint32_t> table;
    if (!readImage(*reader, header, table) || !readSegments(*reader, header))
    {
        return true;
    }
    m_relocationTable = table.data();
    m_valid = Init() == 0;
    // The table is a local vector, so the pointer must not outlive this call.
    m_relocationTable = nullptr;
    return !m_valid;
}

// The companion is loaded, and made current in its slot, before this image
// is relocated against it.
bool File::loadCompanion(FileReader& reader, const Header& header)
{
    const std::uint64_t at = header.externalFileName;
    std::int32_t length = 0;
    if (at + 4 > header.fileSize || !reader.seek(static_cast<long>(at), false) ||
        !readExact(reader, &length, sizeof(length)))
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: companion name at %u lies outside the file",
                          header.externalFileName);
        return false;
    }
    // A length of 1 or less leaves no room for a name beside its terminator and means that there
    // is no companion.
    if (length <= 1)
    {
        return true;
    }
    // The name is stored padded to a multiple of four: a length of 10 occupies 12 bytes. Widening
    // first keeps the rounding from wrapping.
    const std::uint64_t padded = (std::uint64_t{static_cast<std::uint32_t>(length)} + 3) & ~std::uint64_t{3};
    if (padded > kMaxCompanionName || at + 4 + padded > header.fileSize)
    {
        os::Printer::logf(ELL_ERROR, "Resource image refused: companion name of %d bytes at %u", length,
                          header.externalFileName);
        return false;
    }
    char buffer[kMaxCompanionName];
    if (!readExact(reader, buffer, padded))
    {
        os::Printer::log("Resource image refused: companion name cut short", ELL_ERROR);
        return false;
    }
    if (g_companionDepth >= kMaxCompanionDepth)
    {
        os::Printer::log("Resource image refused: companion files name each other", ELL_ERROR);
        return false;
    }
    const std::string name(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
    if (!ExternalFileLoader)
    {
        os::Printer::log("Resource image names a companion but nothing loads it", name.c_str(), ELL_WARNING);
        // A missing loader is not yet an error; the image is refused later only if one of its
        // values needs the companion.
        return true;
    }
    CompanionDepth depth;
    // The outcome is not reported here. If the companion did not load, translateOther finds no
    // valid image in the slot.
    ExternalFileLoader(name.c_str());
    return true;
}

// The relocation table goes into `table`, the header and the body into the
// image; the stream then stands at the segment area.
bool File::readImage(FileReader& reader, const Header& header, std::vector<std::uint32_t>& table)
{
    const std::uint32_t size = streamedImageSize(header);
    table.resize(header.relocationCount);
    m_image = allocate(size, memory::EMH_RESOURCE_DATA);
    if (!m_image)
    {
        os::Printer::logf(ELL_ERROR, "Resource image of %u bytes could not be allocated", size);
        return false;
    }
    // Set before reading, so release frees the block even if the file ends early.
    m_ownsImage = true;
    m_imageSize = size;
    std::memcpy(m_image, &header, sizeof(header));
    // Reading the companion's name has moved the stream, so it is set back to the table, directly
    // after the header.
    if (!reader.seek(kHeaderSize, false) ||
        !readExact(reader, table.data(), 4 * std::uint64_t{table.size()}) ||
        !readExact(reader, m_image + kHeaderSize, size - kHeaderSize))
    {
        os::Printer::log("Resource image refused: the file ends early", ELL_ERROR);
        return false;
    }
    return true;
}

bool File::readSegments(FileReader& reader, const Header& header)
{
    if (header.segmentAreaSize <= 0 || header.segmentCount == 0)
    {
        return true;
    }
    if (!readSegmentTable(reader, header))
    {
        return false;
    }
    // Set before any block is allocated, so that release knows how to free them if reading stops
    // halfway.
    m_separateSegments = header.separateSegments != 0;
    const bool read =
        m_separateSegments ? readSeparateSegments(reader, header) : readSharedSegments(reader, header);
    if (!read)
    {
        os::Printer::log("Resource image refused: its segments could not be read", ELL_ERROR);
    }
    return read;
}

// Every segment must lie in the segment area, after the table.
bool File::readSegmentTable(FileReader& reader, const Header& header)
{
    const std::uint32_t count = header.segmentCount;
    std::vector<std::uint32_t> table(2 * std::size_t{count});
    if (!readExact(reader, table.data(), 8 * std::uint64_t{count}))
    {
        os::Printer::log("Resource image refused: the segment table is cut short", ELL_ERROR);
        return false;
    }
    const std::uint64_t areaEnd = header.fileSize - header.tailSize;
    // For the 1000-byte file with two segments, the area ends at 960 and its data starts at 960 -
    // 200 + 16 = 776.
    const std::uint64_t dataStart = areaEnd - segmentAreaSize(header) + 8 * std::uint64_t{count};
    m_segments.resize(count);
    for (std::uint32_t j = 0; j < count; ++j)
    {
        // An entry in the file holds the size first and then the start.
        const Segment segment{nullptr, table[2 * j + 1], table[2 * j]};
        if (segment.start < dataStart || std::uint64_t{segment.start} + segment.size > areaEnd)
        {
            os::Printer::logf(ELL_ERROR,
                              "Resource image refused: segment %u (%u bytes at %u) lies outside "
                              "the segment area",
                              j, segment.size, segment.start);
            m_segments.clear();
            return false;
        }
        m_segments[j] = segment;
    }
    return true;
}

// One block holds the segments; each lies as far into it as it starts after
// the first.
bool File::readSharedSegments(FileReader& reader, const Header& header)
{
    const std::uint32_t size = segmentAreaSize(header) - 8 * header.segmentCount;
    const std::uint32_t first = m_segments.front().start;
    for (const Segment& segment : m_segments)
    {
        // Checked for each segment before allocating, since the pointers below are formed without
        // another test. The two-segment example has 200 - 16 = 184 bytes, and a segment at 860
        // after a first one at 776 lies 84 bytes in.
        if (segment.start < first || std::uint64_t{segment.start - first} + segment.size > size)
        {
            return false;
        }
    }
    m_sharedSegmentBlock = allocate(size, memory::EMH_DEFAULT);
    if (!m_sharedSegmentBlock || !readExact(reader, m_sharedSegmentBlock, size))
    {
        return false;
    }
    for (Segment& segment : m_segments)
    {
        segment.data = m_sharedSegmentBlock + (segment.start - first);
    }
    return true;
}

// Each segment has its own block, read in order by its own size.
bool File::readSeparateSegments(FileReader& reader, const Header& header)
{
    std::uint64_t total = 0;
    for (const Segment& segment : m_segments)
    {
        total += segment.size;
    }
    // The blocks are read back to back, so their sizes together must not exceed the data in the
    // segment area; more would read into the tail.
    if (total > segmentAreaSize(header) - 8 * std::uint64_t{header.segmentCount})
    {
        return false;
    }
    for (Segment& segment : m_segments)
    {
        // Stored in the list at once, so a failure at a later segment leaves the earlier blocks
        // for release to free.
        segment.data = allocate(segment.size, memory::EMH_DEFAULT);
        if (!segment.data || !readExact(reader, segment.data, segment.size))
        {
            return false;
        }
    }
    return true;
}

} // namespace travik::res
