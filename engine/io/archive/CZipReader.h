#pragma once

#include "engine/core/coreUtil.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/io/CLimitReadFile.h"
#include "engine/io/IFileArchive.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace travik::io
{

// A zip local file header as it lies in the archive (30 bytes, little-endian).
struct SZipFileHeader
{
    std::uint32_t signature = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modificationTime = 0;
    std::uint16_t modificationDate = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
};

// One member of a zip archive. Entries are ordered by simple name, bytes
// compared unsigned, a name that is a prefix of another first.
struct SZipFileEntry
{
    core::stringc storedName;
    core::stringc simpleName;
    core::stringc path;
    // Absolute position of the member's data in the archive file.
    std::uint32_t dataPosition = 0;
    // For a member written with a data descriptor, the sizes and CRC-32 are
    // the central directory's.
    SZipFileHeader header;
    // A stored member's CRC-32 is checked when it is first opened.
    mutable bool crcChecked = false;

    bool operator<(const SZipFileEntry& other) const { return simpleName < other.simpleName; }
};

// Makes the members of a zip archive readable as files. The archive is indexed
// once by walking its local headers; stored members are read in place through
// windows, deflated ones are inflated at once into memory.
//
// A pooled reader keeps a stack of extra handles on the archive so that several
// stored members can be open at once without reopening the archive each time:
// handle 0 is the archive file, handle k is pool element k - 1.
class CZipReader : public IFileArchive
{
public:
    enum E_ZIP_OPTION : std::uint32_t
    {
        EZO_REGISTERED = 1,
        EZO_IGNORE_CASE = 2,
        EZO_IGNORE_PATHS = 4,
        EZO_POOLED = 8
    };

    // Takes a reference to the file and indexes it from its current position;
    // a null file gives an empty reader.
    CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, std::uint32_t poolOption);
    CZipReader(const char* name, bool ignoreCase, bool ignorePaths, std::uint32_t poolOption);

    // True when the file starts with a local header; its position is kept.
    static bool isValid(IReadFile* file);
    static bool isValid(const char* name);

    IReadFile* openFile(const char* name) override;
    // Null for an index out of range, an unsupported method or a damaged member.
    IReadFile* openFile(std::int32_t index);
    std::int32_t findFile(const char* name) override;
    const char* getArchiveName() const override { return m_archiveName.c_str(); }
    // Drops the spare handles above the open pooled members, but only while at
    // least two are open.
    std::uint32_t releaseUnusedPoolHandles() override;

    std::uint32_t getFileCount() const { return static_cast<std::uint32_t>(m_entries.size()); }
    // Null for an index out of range.
    const SZipFileEntry* getFileInfo(std::uint32_t index) const;

    // Set when a file system registers the archive: member windows are then
    // named by their simple names alone.
    void markRegistered() { m_options |= EZO_REGISTERED; }
    std::uint32_t getOptions() const { return m_options; }
    std::uint32_t getPoolSize() const { return static_cast<std::uint32_t>(m_pool.size()); }
    std::uint32_t getOpenPooledFileCount() const { return m_openPooledFiles; }

private:
    friend class CZipPoolReadFile;
    using FilePtr = boost::intrusive_ptr<IReadFile>;

    struct SDirectorySizes
    {
        std::uint32_t crc32;
        std::uint32_t compressedSize;
        std::uint32_t uncompressedSize;
    };
    using DirectorySizes = std::map<std::uint32_t, SDirectorySizes>;

    void buildIndex();
    bool readEntry(std::int64_t start, std::int64_t& position, std::int64_t fileSize,
                   std::optional<DirectorySizes>& directory);
    DirectorySizes readDirectory(std::int64_t start, std::int64_t fileSize);
    bool takeDescriptorSizes(std::int64_t start, std::int64_t position, std::int64_t fileSize,
                             std::optional<DirectorySizes>& directory, SZipFileHeader& header);
    std::int64_t descriptorSize(std::int64_t descriptorPosition, bool zip64Sizes);
    bool hasZip64Extra(std::uint16_t extraLength);
    static bool checkCrc(const SZipFileEntry& entry, std::uint32_t crc);
    bool checkStoredCrc(const SZipFileEntry& entry, IReadFile* handle);
    bool hasOption(E_ZIP_OPTION option) const { return (m_options & option) != 0; }
    core::stringc memberFullPath(const SZipFileEntry& entry) const;
    IReadFile* openDeflated(const SZipFileEntry& entry);
    IReadFile* openStored(const SZipFileEntry& entry);
    IReadFile* openPooled(const SZipFileEntry& entry);
    IReadFile* pooledHandle(std::uint32_t number);
    void closePooledFile(std::uint32_t handle);

    FilePtr m_file;
    std::uint32_t m_options = 0;
    std::vector<SZipFileEntry, core::SAllocator<SZipFileEntry>> m_entries;
    std::vector<FilePtr, core::SAllocator<FilePtr>> m_pool;
    std::uint32_t m_openPooledFiles = 0;
    // Kept apart from the archive file, which the pool may swap for a clone.
    core::stringc m_archiveName;
};

// A stored member of a pooled reader: a window over one of the reader's
// handles, read without a clone. Closing it hands the handle back.
class CZipPoolReadFile : public CLimitReadFile
{
public:
    CZipPoolReadFile(CZipReader* reader, std::uint32_t handle, IReadFile* file, std::int32_t size,
                     const char* name, const char* fullPath);
    ~CZipPoolReadFile() override;

private:
    boost::intrusive_ptr<CZipReader> m_reader;
    std::uint32_t m_handle;
};

} // namespace travik::io
