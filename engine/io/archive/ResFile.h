#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace travik::res
{

// The stream a resource image is read from when it is not already in memory.
class FileReader
{
public:
    virtual ~FileReader() = default;
    virtual long tell() = 0;
    // The number of bytes read.
    virtual int read(void* buffer, unsigned int size) = 0;
    virtual bool seek(long offset, bool relative) = 0;
    virtual long getSize() = 0;
};

// A 32-bit reference field inside a loaded image. Once the image is loaded it
// holds an offset that File::get resolves: 0 is null, a value with the top bit
// set lies in the image that was current in the other slot at load time, any
// other value is a file offset of this image (header, body or a segment).
template <class T> struct Ref
{
    std::uint32_t value = 0;

    bool isNull() const { return value == 0; }

    // The record `index` places after this one, or null when the offset would
    // leave the 31 bits an offset has.
    Ref element(std::uint32_t index) const
    {
        constexpr std::uint32_t kOther = 0x80000000u;
        const std::uint64_t offset = (value & ~kOther) + std::uint64_t{index} * sizeof(T);
        if (value == 0 || offset >= kOther)
        {
            return {};
        }
        return {(value & kOther) | static_cast<std::uint32_t>(offset)};
    }

    template <class U> Ref<U> as() const { return {value}; }
};

// A stored array: a count followed by a reference to that many records.
template <class T> struct Array
{
    std::int32_t count = 0;
    Ref<T> data;
};

// The 60-byte header at the start of every image, as stored.
struct Header
{
    char magic[4];
    std::uint16_t unused4;
    std::uint16_t flags;
    std::uint32_t headerSize;
    std::uint32_t fileSize;
    std::uint32_t relocationCount;
    std::uint32_t base;
    std::uint32_t relocationTable;
    std::uint32_t stringTableStart;
    // The asset databases keep their root record here.
    std::uint32_t stringTableEnd;
    std::uint32_t externalFileName;
    std::uint32_t unused40;
    std::int32_t segmentAreaSize;
    std::uint32_t segmentCount;
    std::uint32_t separateSegments;
    std::uint32_t tailSize;
};
static_assert(sizeof(Header) == 60, "the stored header is 60 bytes");

// A "BRES" resource image: the header, the body with its string table and the
// optional segments, with every stored reference listed in the relocation
// table turned into an offset that get() resolves against this image, its
// segments or the image it refers to in the other slot.
class File
{
public:
    // The file current in each slot: the one loaded or handed out last there.
    static File* ExternalFilePtr[2];
    // Per slot: header size plus relocation table size of the image streamed
    // into it (or made current there by makeCurrent).
    static std::uint32_t ExternalFileOffsetTableSize[2];
    // Per slot: where that image's body starts in the numbering of its stored
    // values; string tables stay in the image, so it equals the above.
    static std::uint32_t ExternalFileStringTableSize[2];
    // The header size of the image streamed last.
    static std::uint32_t SizeOfHeader;
    // Loads (and makes current) the file that a streamed image names as its
    // companion; set by the asset-file manager. The name comes from the file
    // itself, so the loader must check it as a data name.
    static void (*ExternalFileLoader)(const char* name);

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Relocates the image the object points at. 0 when done or already done,
    // -1 when the image is refused.
    int Init();
    // Relocates a whole file already in memory; the buffer stays the caller's
    // and must outlive the object. True when the image is not valid.
    bool Init(void* buffer, std::uint32_t size);
    // Reads and relocates an image, loading its companion first. True when the
    // image is not valid.
    bool Init(FileReader* reader);

    // Makes this image current in its slot again, as the asset-file manager
    // does when it hands out a file it already holds.
    void makeCurrent();

    // The records `ref` points at, or null when it is null or `count` records
    // do not fit in the memory it points into.
    template <class T> T* get(Ref<T> ref, std::uint32_t count = 1)
    {
        static_assert(std::is_trivially_copyable_v<T>, "records are plain stored bytes");
        return static_cast<T*>(locate(ref.value, std::uint64_t{count} * sizeof(T), alignof(T)));
    }
    template <class T> const T* get(Ref<T> ref, std::uint32_t count = 1) const
    {
        return const_cast<File*>(this)->get(ref, count);
    }
    // The array's records; empty when its count is not positive or its
    // records do not fit.
    template <class T> std::span<T> get(const Array<T>& array)
    {
        if (array.count <= 0)
        {
            return {};
        }
        T* records = get(array.data, static_cast<std::uint32_t>(array.count));
        return records ? std::span<T>(records, static_cast<std::size_t>(array.count)) : std::span<T>();
    }
    template <class T> std::span<const T> get(const Array<T>& array) const
    {
        return const_cast<File*>(this)->get(array);
    }
    // A string whose terminating NUL lies inside the memory it points into,
    // else null.
    const char* getString(Ref<char> ref) const;

    bool isValid() const { return m_valid; }
    // The image (its header first); null before a load.
    std::byte* getImage() const { return m_image; }
    // A copy of the image's header (zero before a load).
    Header getHeader() const;
    std::uint32_t getImageSize() const { return m_imageSize; }
    std::uint32_t getBase() const { return m_base; }
    std::uint32_t getRelocationCount() const { return m_relocationCount; }
    std::uint32_t getHeaderSize() const { return m_headerSize; }
    std::uint32_t getFileSize() const { return m_fileSize; }
    // Bytes at the end of the file that stay on disk.
    std::uint32_t getTailSize() const { return m_tailSize; }
    std::uint32_t getSegmentAreaStart() const { return m_segmentAreaStart; }
    bool hasSeparateSegments() const { return m_separateSegments; }

    // Segments loaded from the segment area of a streamed image.
    std::uint32_t getSegmentCount() const { return static_cast<std::uint32_t>(m_segments.size()); }
    std::byte* getSegmentData(std::uint32_t index) const;
    std::uint32_t getSegmentSize(std::uint32_t index) const;
    // Frees segment `index`; when the segments share one allocation, all of
    // them go. References into a freed segment resolve to null. The segment
    // list is emptied once no segment remains.
    void freeSegment(std::uint32_t index);

private:
    struct Segment
    {
        std::byte* data;
        std::uint32_t start;
        std::uint32_t size;
    };
    struct Write
    {
        std::byte* slot;
        std::uint32_t value;
    };

    void release();
    void useCompanion(const File* other);
    void record(const Header& header);
    bool checkLayout(const Header& header, std::uint64_t available) const;
    int relocateInPlace(const Header& header);
    int relocateStreamed();
    bool relocateEntry(std::uint32_t index, std::vector<Write>& writes);
    bool translate(std::uint32_t stored, std::uint32_t& result);
    bool translateOther(std::uint32_t stored, std::uint32_t& result);
    const Segment* segmentAt(std::uint32_t offset) const;
    bool inTable(std::uint64_t offset) const { return offset >= m_tableStart && offset < m_tableEnd; }
    std::byte* inImage(std::uint32_t offset, std::uint64_t& available) const;
    std::byte* inOwn(std::uint32_t offset, std::uint64_t& available) const;
    std::byte* resolve(std::uint32_t value, std::uint64_t& available) const;
    void* locate(std::uint32_t value, std::uint64_t bytes, std::size_t alignment) const;
    bool loadCompanion(FileReader& reader, const Header& header);
    bool readImage(FileReader& reader, const Header& header, std::vector<std::uint32_t>& table);
    bool readSegments(FileReader& reader, const Header& header);
    bool readSegmentTable(FileReader& reader, const Header& header);
    bool readSharedSegments(FileReader& reader, const Header& header);
    bool readSeparateSegments(FileReader& reader, const Header& header);

    std::byte* m_image = nullptr;
    bool m_valid = false;
    // Held apart only while a streamed image is relocated.
    const std::uint32_t* m_relocationTable = nullptr;
    std::uint32_t m_fileSize = 0;
    std::uint32_t m_segmentCount = 0;
    std::uint32_t m_segmentAreaStart = 0;
    std::vector<Segment> m_segments;
    bool m_separateSegments = false;
    std::uint32_t m_tailSize = 0;

    bool m_ownsImage = false;
    std::byte* m_sharedSegmentBlock = nullptr;
    std::uint32_t m_imageSize = 0;
    std::uint32_t m_headerSize = 0;
    std::uint32_t m_relocationCount = 0;
    std::uint32_t m_base = 0;
    // File offsets of the body: the image holds them from the header size on.
    std::uint32_t m_bodyStart = 0;
    std::uint32_t m_bodyEnd = 0;
    // File offsets of the relocation table, which no reference may name: a
    // streamed image does not hold it, so such a reference would read the
    // body's bytes at that place instead.
    std::uint64_t m_tableStart = 0;
    std::uint64_t m_tableEnd = 0;
    // The image the references with the top bit set resolve against, and the
    // images that resolve against this one. Each side unhooks the other when
    // it is released, so a companion destroyed first leaves those references
    // resolving to null instead of into freed memory.
    const File* m_companion = nullptr;
    mutable std::vector<File*> m_users;
};

} // namespace travik::res
