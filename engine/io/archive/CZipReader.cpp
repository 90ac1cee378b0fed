#include "engine/io/archive/CZipReader.h"

#include "engine/core/Printer.h"
#include "engine/core/heapsort.h"
#include "engine/io/CMemoryReadFile.h"
#include "engine/io/CReadFile.h"
#include "engine/io/archive/ArchiveNames.h"
#include "engine/io/archive/ZipFormat.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace travik::io
{
namespace
{

using le::read16;
using le::read32;
using zip::CentralRecordSignature;
using zip::CentralRecordSize;
using zip::EndRecordSignature;
using zip::EndRecordSize;
using zip::FlagDataDescriptor;
using zip::LocalHeaderSignature;
using zip::LocalHeaderSize;
using zip::MethodDeflated;
using zip::MethodStored;

constexpr std::uint32_t DescriptorSignature = 0x08074b50;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
// The end record lies in the last 22 bytes plus at most a 65535-byte comment.
constexpr std::int64_t MaxEndRecordSpan = EndRecordSize + 65535;

// No deflate stream expands by more than this (a 258-byte match in 2 bits).
constexpr std::uint64_t MaxDeflateRatio = 1032;
constexpr std::uint32_t CrcChunkSize = 16384;

SZipFileHeader decodeHeader(const std::uint8_t* raw)
{
    SZipFileHeader header;
    header.signature = read32(raw);
    header.versionNeeded = read16(raw + 4);
    header.flags = read16(raw + 6);
    header.method = read16(raw + 8);
    header.modificationTime = read16(raw + 10);
    header.modificationDate = read16(raw + 12);
    header.crc32 = read32(raw + 14);
    header.compressedSize = read32(raw + 18);
    header.uncompressedSize = read32(raw + 22);
    header.nameLength = read16(raw + 26);
    header.extraLength = read16(raw + 28);
    return header;
}

std::uint32_t zipCrc(std::uint32_t crc, const std::uint8_t* bytes, std::uint32_t size)
{
    return static_cast<std::uint32_t>(crc32(crc, bytes, size));
}

using Block = std::unique_ptr<std::uint8_t[]>;

Block allocateBlock(std::uint32_t size)
{
    return Block(new (std::nothrow) std::uint8_t[std::max<std::uint32_t>(size, 1)]);
}

// True when the raw deflate stream ends exactly after filling the output.
bool inflateRaw(std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output, std::uint32_t outputSize)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    {
        return false;
    }
    stream.next_in = input;
    stream.avail_in = inputSize;
    stream.next_out = output;
    stream.avail_out = outputSize;
    const int result = inflate(&stream, Z_FINISH);
    const bool complete = result == Z_STREAM_END && stream.total_out == outputSize;
    inflateEnd(&stream);
    return complete;
}

} // namespace

CZipReader::CZipReader(IReadFile* file, bool ignoreCase, bool ignorePaths, std::uint32_t poolOption)
    : m_file(file)
{
    if (ignoreCase)
    {
        m_options |= EZO_IGNORE_CASE;
    }
    if (ignorePaths)
    {
        m_options |= EZO_IGNORE_PATHS;
    }
    if (poolOption != 0)
    {
        m_options |= EZO_POOLED;
    }
    if (m_file)
    {
        m_archiveName = m_file->getFileName();
    }
    buildIndex();
}

CZipReader::CZipReader(const char* name, bool ignoreCase, bool ignorePaths, std::uint32_t poolOption)
    : CZipReader(FilePtr(createReadFile(name), false).get(), ignoreCase, ignorePaths, poolOption)
{
}

bool CZipReader::isValid(IReadFile* file)
{
    if (!file)
    {
        return false;
    }
    const std::int32_t position = file->getPos();
    std::uint8_t signature[4] = {};
    const bool complete = file->seek(0) && file->read(signature, sizeof(signature)) == sizeof(signature);
    file->seek(position);
    return complete && read32(signature) == LocalHeaderSignature;
}

bool CZipReader::isValid(const char* name)
{
    const FilePtr file(createReadFile(name), false);
    return isValid(file.get());
}

void CZipReader::buildIndex()
{
    if (!m_file)
    {
        return;
    }
    const std::int64_t fileSize = m_file->getSize();
    const std::int64_t start = m_file->getPos();
    std::int64_t position = start;
    std::optional<DirectorySizes> directory;
    while (readEntry(start, position, fileSize, directory))
    {
    }
    core::heapsort(m_entries.data(), static_cast<int>(m_entries.size()));
}

// The sizes and CRC-32 of every member in the central directory, by the
// offset of its local header from the archive's start; empty when the
// archive has no readable directory.
CZipReader::DirectorySizes CZipReader::readDirectory(std::int64_t start, std::int64_t fileSize)
{
    DirectorySizes sizes;
    const std::int64_t tailSize = std::min<std::int64_t>(fileSize - start, MaxEndRecordSpan);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::max<std::int64_t>(tailSize, 0)));
    if (tail.size() < EndRecordSize || !m_file->seek(static_cast<std::int32_t>(fileSize - tailSize)) ||
        m_file->read(tail.data(), static_cast<std::uint32_t>(tail.size())) !=
            static_cast<std::int32_t>(tailSize))
    {
        return sizes;
    }
    std::size_t end = tail.size() - EndRecordSize + 1;
    while (end > 0 && read32(tail.data() + end - 1) != EndRecordSignature)
    {
        --end;
    }
    if (end == 0)
    {
        return sizes;
    }
    const std::uint8_t* record = tail.data() + end - 1;
    const std::uint32_t directorySize = read32(record + 12);
    const std::int64_t directoryStart = start + read32(record + 16);
    // Sizes read from the file are checked against it before anything is
    // allocated for them.
    if (directoryStart + directorySize > fileSize)
    {
        return sizes;
    }
    std::vector<std::uint8_t> directory(directorySize);
    if (!m_file->seek(static_cast<std::int32_t>(directoryStart)) ||
        m_file->read(directory.data(), directorySize) != static_cast<std::int32_t>(directorySize))
    {
        return sizes;
    }
    for (std::size_t at = 0; at + CentralRecordSize <= directory.size() &&
                             read32(directory.data() + at) == CentralRecordSignature;)
    {
        const std::uint8_t* central = directory.data() + at;
        sizes[read32(central + 42)] = {read32(central + 16), read32(central + 20), read32(central + 24)};
        at += CentralRecordSize + read16(central + 28) + read16(central + 30) + read16(central + 32);
    }
    return sizes;
}

// A member whose sizes follow its data takes them, and its CRC-32, from the
// central directory; the walk then steps over the data and the descriptor
// (with or without its optional signature).
bool CZipReader::takeDescriptorSizes(std::int64_t start, std::int64_t position, std::int64_t fileSize,
                                     std::optional<DirectorySizes>& directory, SZipFileHeader& header)
{
    if (!directory)
    {
        directory = readDirectory(start, fileSize);
    }
    const auto found = directory->find(static_cast<std::uint32_t>(position - start));
    if (found == directory->end())
    {
        return false;
    }
    header.crc32 = found->second.crc32;
    header.compressedSize = found->second.compressedSize;
    header.uncompressedSize = found->second.uncompressedSize;
    return true;
}

// A descriptor holds the CRC-32 and two sizes, 4 bytes each, or 8 each for a
// member with a zip64 extra field; its signature is optional.
std::int64_t CZipReader::descriptorSize(std::int64_t descriptorPosition, bool zip64Sizes)
{
    std::uint8_t signature[4] = {};
    const bool signed_ = m_file->seek(static_cast<std::int32_t>(descriptorPosition)) &&
                         m_file->read(signature, sizeof(signature)) == sizeof(signature) &&
                         read32(signature) == DescriptorSignature;
    return (signed_ ? 4 : 0) + (zip64Sizes ? 20 : 12);
}

// Reads the extra field at the file's position: true when it holds a zip64
// record (header id 1).
bool CZipReader::hasZip64Extra(std::uint16_t extraLength)
{
    std::vector<std::uint8_t> extra(extraLength);
    if (m_file->read(extra.data(), extraLength) != extraLength)
    {
        return false;
    }
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4u + read16(extra.data() + at + 2))
    {
        if (read16(extra.data() + at) == Zip64ExtraId)
        {
            return true;
        }
    }
    return false;
}

// Reads the local header at the position and, when it starts a member that
// lies whole in the archive, appends the member and moves the position past
// its data.
bool CZipReader::readEntry(std::int64_t start, std::int64_t& position, std::int64_t fileSize,
                           std::optional<DirectorySizes>& directory)
{
    std::uint8_t raw[LocalHeaderSize] = {};
    if (!m_file->seek(static_cast<std::int32_t>(position)))
    {
        return false;
    }
    m_file->read(raw, sizeof(raw));
    SZipFileHeader header = decodeHeader(raw);
    if (header.signature != LocalHeaderSignature)
    {
        return false;
    }
    core::stringc name(header.nameLength, '\0');
    if (m_file->read(name.data(), header.nameLength) != header.nameLength)
    {
        os::Printer::log("Zip archive ends inside a member name", m_archiveName.c_str(), ELL_ERROR);
        return false;
    }
    const bool descriptor = (header.flags & FlagDataDescriptor) != 0;
    const bool zip64Sizes = descriptor && hasZip64Extra(header.extraLength);
    if (descriptor && !takeDescriptorSizes(start, position, fileSize, directory, header))
    {
        os::Printer::log("Zip member keeps its sizes after its data and the directory does not hold them; "
                         "it and the members after it are not read",
                         name.c_str(), ELL_ERROR);
        return false;
    }
    const std::int64_t dataPosition = position + LocalHeaderSize + header.nameLength + header.extraLength;
    std::int64_t next = dataPosition + header.compressedSize;
    if (descriptor)
    {
        next += descriptorSize(next, zip64Sizes);
    }
    if (next > fileSize)
    {
        os::Printer::log("Zip member runs past the end of the archive", name.c_str(), ELL_ERROR);
        return false;
    }
    SArchiveNames names = makeArchiveNames(name, hasOption(EZO_IGNORE_CASE), hasOption(EZO_IGNORE_PATHS));
    m_entries.push_back({std::move(names.stored), std::move(names.simple), std::move(names.path),
                         static_cast<std::uint32_t>(dataPosition), header});
    position = next;
    return true;
}

const SZipFileEntry* CZipReader::getFileInfo(std::uint32_t index) const
{
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

std::int32_t CZipReader::findFile(const char* name)
{
    const core::stringc key =
        makeArchiveLookupKey(name, hasOption(EZO_IGNORE_CASE), hasOption(EZO_IGNORE_PATHS));
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                        [](const SZipFileEntry& entry, const core::stringc& wanted)
                                        { return entry.simpleName < wanted; });
    if (found == m_entries.end() || found->simpleName != key)
    {
        return -1;
    }
    return static_cast<std::int32_t>(found - m_entries.begin());
}

IReadFile* CZipReader::openFile(const char* name)
{
    const std::int32_t index = findFile(name);
    return index < 0 ? nullptr : openFile(index);
}

IReadFile* CZipReader::openFile(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
    {
        return nullptr;
    }
    const SZipFileEntry& entry = m_entries[static_cast<std::size_t>(index)];
    switch (entry.header.method)
    {
    case MethodDeflated:
        return openDeflated(entry);
    case MethodStored:
        return hasOption(EZO_POOLED) ? openPooled(entry) : openStored(entry);
    default:
        os::Printer::log("file has unsupported compression method.", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
}

// Sizes that no deflate stream of that length can produce, or that a memory
// file cannot hold, are refused before anything is allocated.
IReadFile* CZipReader::openDeflated(const SZipFileEntry& entry)
{
    const std::uint32_t compressed = entry.header.compressedSize;
    const std::uint32_t uncompressed = entry.header.uncompressedSize;
    const char* name = entry.simpleName.c_str();
    if (uncompressed > INT32_MAX || uncompressed / MaxDeflateRatio > compressed)
    {
        os::Printer::log("Error decompressing", name, ELL_ERROR);
        return nullptr;
    }
    Block output = allocateBlock(uncompressed);
    Block input = allocateBlock(compressed);
    if (!output || !input)
    {
        os::Printer::log("Not enough memory for decompressing", name, ELL_ERROR);
        return nullptr;
    }
    const bool read = m_file->seek(static_cast<std::int32_t>(entry.dataPosition)) &&
                      m_file->read(input.get(), compressed) == static_cast<std::int32_t>(compressed);
    if (!read || !inflateRaw(input.get(), compressed, output.get(), uncompressed))
    {
        os::Printer::log("Error decompressing", name, ELL_ERROR);
        return nullptr;
    }
    if (!checkCrc(entry, zipCrc(0, output.get(), uncompressed)))
    {
        return nullptr;
    }
    return createMemoryReadFile(output.release(), static_cast<std::int32_t>(uncompressed),
                                entry.storedName.c_str(), true);
}

bool CZipReader::checkCrc(const SZipFileEntry& entry, std::uint32_t crc)
{
    if (crc != entry.header.crc32)
    {
        os::Printer::log("Zip member is damaged: its CRC-32 does not match", entry.simpleName.c_str(),
                         ELL_ERROR);
        return false;
    }
    return true;
}

// A stored member is read in place, so its bytes are checked once, when it is
// first opened, by reading them through the handle it will be read with.
bool CZipReader::checkStoredCrc(const SZipFileEntry& entry, IReadFile* handle)
{
    if (entry.crcChecked)
    {
        return true;
    }
    // An archive in memory is checked where its bytes lie, without copying
    // them out chunk by chunk.
    if (const auto* memory = static_cast<const std::uint8_t*>(handle->getBuffer()))
    {
        const std::uint64_t end = std::uint64_t{entry.dataPosition} + entry.header.uncompressedSize;
        if (end > static_cast<std::uint64_t>(std::max(handle->getSize(), 0)))
        {
            os::Printer::log("Could not read the zip member", entry.simpleName.c_str(), ELL_ERROR);
            return false;
        }
        entry.crcChecked =
            checkCrc(entry, zipCrc(0, memory + entry.dataPosition, entry.header.uncompressedSize));
        return entry.crcChecked;
    }
    std::uint8_t buffer[CrcChunkSize];
    std::uint32_t crc = 0;
    std::uint32_t left = entry.header.uncompressedSize;
    bool read = handle->seek(static_cast<std::int32_t>(entry.dataPosition));
    while (read && left > 0)
    {
        const std::uint32_t chunk = std::min<std::uint32_t>(left, sizeof(buffer));
        read = handle->read(buffer, chunk) == static_cast<std::int32_t>(chunk);
        crc = zipCrc(crc, buffer, chunk);
        left -= chunk;
    }
    if (!read)
    {
        os::Printer::log("Could not read the zip member", entry.simpleName.c_str(), ELL_ERROR);
        return false;
    }
    entry.crcChecked = checkCrc(entry, crc);
    return entry.crcChecked;
}

core::stringc CZipReader::memberFullPath(const SZipFileEntry& entry) const
{
    if (hasOption(EZO_REGISTERED))
    {
        return entry.simpleName;
    }
    return core::stringc(m_file->getFullPath()) + '/' + entry.simpleName;
}

// A stored member's data is read in place, so its two sizes must agree; the
// index has already checked that the data lies inside the archive.
IReadFile* CZipReader::openStored(const SZipFileEntry& entry)
{
    if (entry.header.compressedSize != entry.header.uncompressedSize)
    {
        os::Printer::log("Stored zip member has two different sizes", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
    const FilePtr handle(m_file->clone(false), false);
    if (handle && !checkStoredCrc(entry, handle.get()))
    {
        return nullptr;
    }
    if (!handle || !handle->seek(static_cast<std::int32_t>(entry.dataPosition)))
    {
        os::Printer::log("Could not open the zip archive again for", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
    return new CLimitReadFile(handle.get(), static_cast<std::int32_t>(entry.header.uncompressedSize),
                              entry.simpleName.c_str(), memberFullPath(entry).c_str(), false);
}

IReadFile* CZipReader::openPooled(const SZipFileEntry& entry)
{
    if (entry.header.compressedSize != entry.header.uncompressedSize)
    {
        os::Printer::log("Stored zip member has two different sizes", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
    IReadFile* handle = pooledHandle(m_openPooledFiles);
    if (handle && !checkStoredCrc(entry, handle))
    {
        return nullptr;
    }
    if (!handle || !handle->seek(static_cast<std::int32_t>(entry.dataPosition)))
    {
        os::Printer::log("Could not open the zip archive again for", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
    const std::uint32_t number = m_openPooledFiles++;
    return new CZipPoolReadFile(this, number, handle,
                                static_cast<std::int32_t>(entry.header.uncompressedSize),
                                entry.simpleName.c_str(), memberFullPath(entry).c_str());
}

IReadFile* CZipReader::pooledHandle(std::uint32_t number)
{
    if (number == 0)
    {
        return m_file.get();
    }
    if (number > m_pool.size())
    {
        IReadFile* handle = m_file->clone(false);
        if (!handle)
        {
            return nullptr;
        }
        m_pool.emplace_back(handle, false);
    }
    return m_pool[number - 1].get();
}

// The closed handle is moved to the top of the stack, so that the next member
// opened takes it rather than one still in use. A handle number can be out of
// the pool's range after members were closed out of order and the spare
// handles released; there is then nothing to move.
void CZipReader::closePooledFile(std::uint32_t handle)
{
    if (!m_pool.empty())
    {
        if (handle == 0)
        {
            std::swap(m_file, m_pool.back());
        }
        else if (handle <= m_pool.size())
        {
            std::swap(m_pool[handle - 1], m_pool.back());
        }
    }
    if (m_openPooledFiles > 0)
    {
        --m_openPooledFiles;
    }
}

std::uint32_t CZipReader::releaseUnusedPoolHandles()
{
    if (m_openPooledFiles < 2)
    {
        return 0;
    }
    // Handles numbered from the open count up are pool elements from open - 1.
    const std::size_t kept = m_openPooledFiles - 1;
    if (m_pool.size() <= kept)
    {
        return 0;
    }
    const std::uint32_t released = static_cast<std::uint32_t>(m_pool.size() - kept);
    m_pool.resize(kept);
    return released;
}

CZipPoolReadFile::CZipPoolReadFile(CZipReader* reader, std::uint32_t handle, IReadFile* file,
                                   std::int32_t size, const char* name, const char* fullPath)
    : CLimitReadFile(file, size, name, fullPath, false), m_reader(reader), m_handle(handle)
{
}

CZipPoolReadFile::~CZipPoolReadFile()
{
    m_reader->closePooledFile(m_handle);
}

} // namespace travik::io
