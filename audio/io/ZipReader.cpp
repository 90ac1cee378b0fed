/*
 * Indexes a zip archive by walking its local headers from the first byte, then answers name
 * lookups with the offset and size of stored data. The constructor calls scanLocalHeader until it
 * returns false, and each successful call must leave the shared file position on the next header.
 * An entry whose sizes follow its data takes a detour through directorySizes, which reads the
 * central directory once and then restores that position. Lookups don't touch the file:
 * getFileInfo folds the name with makeKey and searches the map the scan filled.
 */
#include "audio/io/ZipReader.h"

#include "audio/io/LittleEndian.h"

#include "audio/io/FileSystem.h"
#include "audio/io/MeltoLog.h"

#include <cstring>
#include <vector>

namespace melto
{

namespace
{

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kAlternateSignature = 0x05044c51;
constexpr int kLocalHeaderBytes = 30;
constexpr uint16_t kDataDescriptorFlag = 1u << 3;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kDirectorySignature = 0x02014b50;
constexpr uint32_t kDirectoryEndSignature = 0x06054b50;
constexpr int kDirectoryHeaderBytes = 46;
constexpr int kDirectoryEndBytes = 22;
// The end record sits in the last 22 bytes plus a comment of up to 65535.
constexpr int64_t kDirectoryEndSearch = kDirectoryEndBytes + 0xFFFF;

// Takes each field from its fixed offset, so padding in the struct doesn't matter. p must hold 30
// bytes: the last field starts at 28 and is two bytes long.
SZIPFileHeader parseHeader(const unsigned char* p)
{
    SZIPFileHeader h;
    h.Sig = ReadU32(p);
    h.VersionToExtract = ReadU16(p + 4);
    h.GeneralBitFlag = ReadU16(p + 6);
    h.CompressionMethod = ReadU16(p + 8);
    h.LastModFileTime = ReadU16(p + 10);
    h.LastModFileDate = ReadU16(p + 12);
    h.CRC32 = ReadU32(p + 14);
    h.CompressedSize = ReadU32(p + 18);
    h.UncompressedSize = ReadU32(p + 22);
    h.FilenameLength = ReadU16(p + 26);
    h.ExtraFieldLength = ReadU16(p + 28);
    return h;
}

void lowerAscii(MeltoString& text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
}

} // namespace

CZipReader::CZipReader(FileSystemInterface& fileSystem, const char* path, bool ignoreCase, bool ignorePaths)
    : m_fileSystem(fileSystem), m_ignoreCase(ignoreCase), m_ignorePaths(ignorePaths)
{
    m_file = path ? m_fileSystem.OpenFile(path, MELTO_FILE_READ_BINARY) : nullptr;
    if (!m_file)
        return;
    m_path = m_file->GetFilePath();
    // If the size can't be measured it stays 0, every entry then fails the fit check and the index
    // stays empty.
    if (m_file->Seek(0, MELTO_SEEK_END) == 0)
        m_archiveSize = m_file->Tell();
    m_file->Seek(0, MELTO_SEEK_SET);
    while (scanLocalHeader())
    {
    }
}

CZipReader::~CZipReader()
{
    m_fileSystem.CloseFile(m_file);
}

// Called only after the scan has moved past the entry's data, so a refused entry costs just itself
// and the walk goes on.
bool CZipReader::refuse(const SZIPFileHeader& header, const MeltoString& name) const
{
    if (header.FilenameLength >= kMaxNameLength)
    {
        MeltoLog("%s: an entry name of %u bytes is too long, entry left out", m_path.c_str(),
                 header.FilenameLength);
        return true;
    }
    // Stored data is the file's own bytes, so both sizes must agree: getFileInfo reports the
    // uncompressed one while the scan moves on by the compressed one.
    if (header.CompressionMethod == 0 && header.CompressedSize != header.UncompressedSize)
    {
        MeltoLog("%s: stored entry \"%s\" has two different sizes, left out", m_path.c_str(), name.c_str());
        return true;
    }
    return false;
}

// Reads one local header and its name and moves past the entry's data.
// False once the headers end or the archive is cut short.
bool CZipReader::scanLocalHeader()
{
    const int headerPosition = m_file->Tell();
    unsigned char raw[kLocalHeaderBytes];
    if (headerPosition < 0 || m_file->Read(raw, 1, kLocalHeaderBytes) != kLocalHeaderBytes)
        return false;
    SZipFileEntry entry;
    entry.header = parseHeader(raw);
    SZIPFileHeader& h = entry.header;
    // The normal end of the walk: the central directory follows the last entry, and its signature
    // is neither of these.
    if (h.Sig != kLocalHeaderSignature && h.Sig != kAlternateSignature)
        return false;

    if (h.FilenameLength < kMaxNameLength)
    {
        char name[kMaxNameLength];
        if (m_file->Read(name, 1, h.FilenameLength) != h.FilenameLength)
            return false;
        // Cuts the name at its first zero byte, if it has one; the file position has moved by the
        // full length all the same.
        entry.zipFileName.assign(name, strnlen(name, h.FilenameLength));
    }
    else if (m_file->Seek(h.FilenameLength, MELTO_SEEK_CUR) != 0)
        return false;
    if (m_file->Seek(h.ExtraFieldLength, MELTO_SEEK_CUR) != 0)
        return false;

    // Sizes that follow the data are unknown here: without them the next
    // header cannot be found either.
    const bool descriptor = (h.GeneralBitFlag & kDataDescriptorFlag) != 0;
    if (descriptor && !directorySizes(static_cast<uint32_t>(headerPosition), h))
    {
        MeltoLog("%s: entry \"%s\" keeps its sizes after its data and the archive's directory does not give "
                 "them; the entries after it are left out",
                 m_path.c_str(), entry.zipFileName.c_str());
        return false;
    }
    const int64_t dataPosition = m_file->Tell();
    // The sum is made in 64 bits, so a size near 4 GB can't wrap round and pass.
    if (dataPosition < 0 || dataPosition + h.CompressedSize > m_archiveSize)
    {
        MeltoLog("%s: entry \"%s\" runs past the end of the archive", m_path.c_str(),
                 entry.zipFileName.c_str());
        return false;
    }
    entry.fileDataPosition = static_cast<int32_t>(dataPosition);
    if (m_file->Seek(static_cast<int>(h.CompressedSize), MELTO_SEEK_CUR) != 0)
        return false;
    // The descriptor: CRC-32 and the two sizes, after an optional signature.
    if (descriptor)
    {
        unsigned char first[4];
        if (m_file->Read(first, 1, 4) != 4 ||
            m_file->Seek(ReadU32(first) == kDescriptorSignature ? 12 : 8, MELTO_SEEK_CUR) != 0)
            return false;
    }
    if (refuse(h, entry.zipFileName))
        return true;

    if (m_ignoreCase)
        lowerAscii(entry.zipFileName);
    // For "sfx/car/a.wav" the path becomes "sfx/car/", and with folders ignored the key becomes
    // "a.wav".
    const std::size_t slash = entry.zipFileName.rfind('/');
    if (slash != MeltoString::npos)
        entry.path = entry.zipFileName.substr(0, slash + 1);
    entry.simpleFileName =
        m_ignorePaths && slash != MeltoString::npos ? entry.zipFileName.substr(slash + 1) : entry.zipFileName;
    // Copied first because the entry is moved into the map in the same call. A later entry with
    // the same key replaces the earlier one.
    MeltoString key = entry.simpleFileName;
    m_entries.insert_or_assign(std::move(key), std::move(entry));
    return true;
}

bool CZipReader::directorySizes(uint32_t offset, SZIPFileHeader& header)
{
    // The flag is set even when the directory can't be read, so that is tried only once and each
    // later lookup simply misses.
    if (!m_directoryRead)
    {
        const int resume = m_file->Tell();
        readCentralDirectory();
        m_directoryRead = true;
        if (m_file->Seek(resume, MELTO_SEEK_SET) != 0)
            return false;
    }
    const auto found = m_directorySizes.find(offset);
    if (found == m_directorySizes.end())
        return false;
    header.CRC32 = found->second.crc32;
    header.CompressedSize = found->second.compressedSize;
    header.UncompressedSize = found->second.uncompressedSize;
    return true;
}

void CZipReader::readCentralDirectory()
{
    // The end record: the last signature whose 22 bytes fit the archive.
    const int64_t tail = m_archiveSize < kDirectoryEndSearch ? m_archiveSize : kDirectoryEndSearch;
    if (tail < kDirectoryEndBytes || m_file->Seek(static_cast<int>(m_archiveSize - tail), MELTO_SEEK_SET) != 0)
        return;
    std::vector<unsigned char> end(static_cast<std::size_t>(tail));
    if (m_file->Read(end.data(), 1, static_cast<int>(tail)) != tail)
        return;
    // For an archive of 100000 bytes the tail is 65557, so the search starts at 65535, which is
    // byte 99978 of the file, and goes backwards.
    int64_t at = tail - kDirectoryEndBytes;
    while (at >= 0 && ReadU32(end.data() + at) != kDirectoryEndSignature)
        --at;
    if (at < 0)
        return;
    const uint32_t directorySize = ReadU32(end.data() + at + 12);
    const uint32_t directoryOffset = ReadU32(end.data() + at + 16);
    const int64_t endPosition = m_archiveSize - tail + at;
    // The directory has to end no later than the end record starts. This also bounds the buffer
    // below by the archive's own size.
    if (int64_t{directoryOffset} + directorySize > endPosition ||
        m_file->Seek(static_cast<int>(directoryOffset), MELTO_SEEK_SET) != 0)
        return;
    std::vector<unsigned char> directory(directorySize);
    if (directorySize == 0 ||
        m_file->Read(directory.data(), 1, static_cast<int>(directorySize)) != static_cast<int>(directorySize))
        return;
    // Every record moves on by at least its fixed 46 bytes.
    std::size_t p = 0;
    while (p + kDirectoryHeaderBytes <= directory.size() && ReadU32(&directory[p]) == kDirectorySignature)
    {
        const unsigned char* record = &directory[p];
        // A record with an 8-byte name and neither extra field nor comment takes 46 + 8 = 54
        // bytes.
        const std::size_t length = std::size_t{kDirectoryHeaderBytes} + ReadU16(record + 28) +
                                   ReadU16(record + 30) + ReadU16(record + 32);
        if (p + length > directory.size())
            break;
        // The local header offset at byte 42 is the key, the same value scanLocalHeader passes as
        // headerPosition.
        if (ReadU16(record + 8) & kDataDescriptorFlag)
            m_directorySizes[ReadU32(record + 42)] = {ReadU32(record + 16), ReadU32(record + 20),
                                                      ReadU32(record + 24)};
        p += length;
    }
}

// With both flags set "x/y\ENGINE.wav" becomes "engine.wav". A backslash in the requested name
// separates folders just as a slash does.
MeltoString CZipReader::makeKey(const char* name) const
{
    MeltoString key(name);
    if (m_ignorePaths)
    {
        const std::size_t separator = key.find_last_of("/\\");
        if (separator != MeltoString::npos)
            key.erase(0, separator + 1);
    }
    if (m_ignoreCase)
        lowerAscii(key);
    return key;
}

bool CZipReader::getFileInfo(const char* name, int& offset, int& size)
{
    if (!name)
        return false;
    const auto found = m_entries.find(makeKey(name));
    // Compressed entries are in the index and count in getFileCount, but can't be read as a plain
    // range of the archive.
    if (found == m_entries.end() || found->second.header.CompressionMethod != 0)
        return false;
    offset = found->second.fileDataPosition;
    size = static_cast<int>(found->second.header.UncompressedSize);
    return true;
}

} // namespace melto
