#pragma once

#include "audio/io/MeltoAllocated.h"

#include <cstdint>
#include <map>

namespace melto
{

class FileInterface;
class FileSystemInterface;

// A zip local file header as stored (little-endian), without its name.
struct SZIPFileHeader
{
    uint32_t Sig = 0;
    uint16_t VersionToExtract = 0;
    uint16_t GeneralBitFlag = 0;
    uint16_t CompressionMethod = 0;
    uint16_t LastModFileTime = 0;
    uint16_t LastModFileDate = 0;
    uint32_t CRC32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FilenameLength = 0;
    uint16_t ExtraFieldLength = 0;
};

struct SZipFileEntry
{
    MeltoString zipFileName;    // as stored, lowered when ignoring case
    MeltoString simpleFileName; // the index key
    MeltoString path;           // up to and including the last "/"
    int32_t fileDataPosition = 0;
    SZIPFileHeader header;
};

// Byte-wise order, the shorter string first on a common prefix.
struct StringComp
{
    bool operator()(const MeltoString& a, const MeltoString& b) const { return a.compare(b) < 0; }
};

// The index of a zip archive's local headers, built once on construction.
// Only stored entries are served; entries that do not fit the archive, or
// whose names are too long, are left out with a log line. An entry that
// keeps its sizes in a data descriptor after its data (archives written to a
// stream) takes them from the archive's central directory.
class CZipReader : public MeltoAllocated
{
public:
    CZipReader(FileSystemInterface& fileSystem, const char* path, bool ignoreCase, bool ignorePaths);
    virtual ~CZipReader();

    // Data offset and size of a stored entry; false for anything else.
    virtual bool getFileInfo(const char* name, int& offset, int& size);

    int getFileCount() const { return static_cast<int>(m_entries.size()); }
    bool isOpen() const { return m_file != nullptr; }
    const char* getPath() const { return m_path.c_str(); }

    // Names this long or longer are refused.
    static constexpr int kMaxNameLength = 1024;

private:
    bool scanLocalHeader();
    // The sizes the central directory gives the entry whose local header
    // starts at offset; false when it gives none.
    bool directorySizes(uint32_t offset, SZIPFileHeader& header);
    void readCentralDirectory();
    bool refuse(const SZIPFileHeader& header, const MeltoString& name) const;
    MeltoString makeKey(const char* name) const;

    FileSystemInterface& m_fileSystem;
    FileInterface* m_file = nullptr;
    MeltoString m_path;
    bool m_ignoreCase;
    bool m_ignorePaths;
    int64_t m_archiveSize = 0;
    // CRC-32, compressed and uncompressed size of the entries that keep them
    // in a data descriptor, by local header offset; read at the first such
    // entry.
    struct SDirectorySizes
    {
        uint32_t crc32 = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
    };
    bool m_directoryRead = false;
    std::map<uint32_t, SDirectorySizes, std::less<uint32_t>,
             MeltoAllocator<std::pair<const uint32_t, SDirectorySizes>>>
        m_directorySizes;
    std::map<MeltoString, SZipFileEntry, StringComp,
             MeltoAllocator<std::pair<const MeltoString, SZipFileEntry>>>
        m_entries;
};

} // namespace melto
