/*
 * Streams stored, uncompressed members straight to the target file and keeps in memory only what
 * the central directory will need. Each accepted member first passes canAdd, then goes out as
 * local header, name and data, and leaves a prepared central record and its name behind. close
 * writes those records and the end record after the last member. m_offset and m_directorySize run
 * along with the bytes written, so they are correct only while no write has failed.
 */
#include "engine/io/archive/CZipWriter.h"

#include "engine/core/Printer.h"

#include <boost/crc.hpp>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace travik::io
{
namespace
{

using le::put16;
using le::put32;
using zip::CentralRecordSize;
using zip::EndRecordSize;
using zip::LocalHeaderSize;

constexpr std::uint16_t VersionNeeded = 10;
// 1 January 1980, 00:00: a fixed, valid date keeps written archives the same
// from run to run.
constexpr std::uint16_t ModificationTime = 0;
// The date packs years since 1980, month and day as year << 9 | month << 5 | day, so month 1 and
// day 1 of year 0 give 33. A value of 0 would name month 0 and day 0.
constexpr std::uint16_t ModificationDate = (1 << 5) | 1;

std::uint32_t zipCrc(const void* data, std::uint32_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

// The fields that the local header and the central record share, written at
// the local header's offsets from field (offset 4 of the local header).
void putMemberFields(std::uint8_t* field, std::uint32_t crc, std::uint32_t size, std::uint32_t nameLength)
{
    put16(field + 0, VersionNeeded);
    put16(field + 2, 0);
    put16(field + 4, 0);
    put16(field + 6, ModificationTime);
    put16(field + 8, ModificationDate);
    put32(field + 10, crc);
    // The size goes in twice, as compressed and as uncompressed size, because members are stored
    // as they are.
    put32(field + 14, size);
    put32(field + 18, size);
    put16(field + 22, nameLength);
    put16(field + 24, 0);
}

} // namespace

CZipWriter::CZipWriter(IWriteFile* file) : m_file(file) {}

CZipWriter::~CZipWriter()
{
    // An archive that was not closed explicitly gets its directory here; after an explicit close
    // this call returns at once.
    close();
}

bool CZipWriter::canAdd(const char* name, std::uint32_t size) const
{
    const char* problem = nullptr;
    const std::size_t nameLength = name ? std::strlen(name) : 0;
    // The sums are made in 64 bits so that they cannot wrap before the 4 GiB test. That test
    // covers the directory and end record too, since the end record holds the directory's offset
    // and size in 32 bits.
    const std::uint64_t end = std::uint64_t{m_offset} + LocalHeaderSize + nameLength + size;
    const std::uint64_t directoryEnd = end + m_directorySize + CentralRecordSize + nameLength + EndRecordSize;
    if (!m_file || !name)
    {
        problem = "Zip member without a name or target file";
    }
    else if (m_closed)
    {
        problem = "Zip member added after the archive was closed";
    }
    else if (m_failed)
    {
        problem = "Zip member refused: an earlier write to the archive failed";
    }
    else if (nameLength > std::numeric_limits<std::uint16_t>::max())
    {
        problem = "Zip member name is too long";
    }
    else if (m_records.size() >= std::numeric_limits<std::uint16_t>::max())
    {
        problem = "Zip archive holds as many members as it can count";
    }
    else if (directoryEnd > std::numeric_limits<std::uint32_t>::max())
    {
        problem = "Zip archive would reach 4 GiB";
    }
    if (problem)
    {
        os::Printer::log(problem, name ? name : "", ELL_ERROR);
    }
    return problem == nullptr;
}

// After a failed write the offsets no longer match what the file holds, so
// nothing more is written: no member and no directory naming wrong places.
void CZipWriter::writeBytes(const void* data, std::uint32_t size)
{
    if (m_failed || size == 0)
    {
        return;
    }
    // A short write counts as a failure, because the following offsets would already be wrong.
    if (m_file->write(data, size) != static_cast<std::int32_t>(size))
    {
        m_failed = true;
        os::Printer::log("Could not write the zip archive; it stays incomplete", m_file->getFileName(),
                         ELL_ERROR);
    }
}

void CZipWriter::addNewFile(const char* name, const void* data, std::uint32_t size)
{
    if (!canAdd(name, size) || (size > 0 && !data))
    {
        return;
    }
    const auto nameLength = static_cast<std::uint32_t>(std::strlen(name));
    const std::uint32_t crc = zipCrc(data, size);

    std::uint8_t local[LocalHeaderSize] = {};
    put32(local, zip::LocalHeaderSignature);
    putMemberFields(local + 4, crc, size, nameLength);

    CentralRecord record{};
    put32(record.data(), zip::CentralRecordSignature);
    put16(record.data() + 4, VersionNeeded);
    putMemberFields(record.data() + 6, crc, size, nameLength);
    // The directory points back at the local header, so this must be the offset before the
    // member's own bytes are added to m_offset.
    put32(record.data() + 42, m_offset);

    writeBytes(local, LocalHeaderSize);
    writeBytes(name, nameLength);
    writeBytes(data, size);
    // A member whose bytes did not all reach the file is not recorded, and the counters stay as
    // they were.
    if (m_failed)
    {
        return;
    }
    m_records.push_back(record);
    m_names.emplace_back(name, nameLength);
    // A 5-byte name with 10 bytes of data adds 46 + 5 = 51 to the directory and 30 + 5 + 10 = 45
    // to the offset.
    m_directorySize += CentralRecordSize + nameLength;
    m_offset += LocalHeaderSize + nameLength + size;
}

// Only the bytes actually read are added, so a file that is not at its start
// or delivers fewer bytes than its size does not leave undefined bytes in the
// archive.
void CZipWriter::addNewFile(const char* name, IReadFile* file)
{
    if (!file || file->getSize() < 0)
    {
        os::Printer::log("Zip member without a file to read", name ? name : "", ELL_ERROR);
        return;
    }
    const auto size = static_cast<std::uint32_t>(file->getSize());
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    if (!block)
    {
        os::Printer::log("Not enough memory for a zip member", name ? name : "", ELL_ERROR);
        return;
    }
    const std::int32_t got = file->read(block.get(), size);
    // A negative read result is taken as no bytes; cast directly, it would become a huge unsigned
    // size.
    addNewFile(name, block.get(), got > 0 ? static_cast<std::uint32_t>(got) : 0);
}

void CZipWriter::close()
{
    if (m_closed || !m_file)
    {
        return;
    }
    // Set before anything is written, so a second call cannot append another directory, even if
    // this one fails midway.
    m_closed = true;
    if (m_failed)
    {
        return;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i)
    {
        writeBytes(m_records[i].data(), CentralRecordSize);
        writeBytes(m_names[i].data(), static_cast<std::uint32_t>(m_names[i].size()));
    }
    std::uint8_t end[EndRecordSize] = {};
    put32(end, zip::EndRecordSignature);
    // The count appears twice, for this disk and for the whole archive. canAdd keeps it at 65535
    // or less, so it fits 16 bits.
    put16(end + 8, static_cast<std::uint32_t>(m_records.size()));
    put16(end + 10, static_cast<std::uint32_t>(m_records.size()));
    put32(end + 12, m_directorySize);
    // With no member written since, m_offset is where the directory began.
    put32(end + 16, m_offset);
    writeBytes(end, EndRecordSize);
    m_file->flush();
}

} // namespace travik::io
