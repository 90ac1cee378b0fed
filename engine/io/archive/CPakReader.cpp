#include "engine/io/archive/CPakReader.h"

#include "engine/core/Printer.h"
#include "engine/core/heapsort.h"
#include "engine/io/CLimitReadFile.h"
#include "engine/io/archive/ArchiveNames.h"
#include "engine/io/archive/ZipFormat.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace travik::io
{
namespace
{

constexpr std::int64_t HeaderSize = 12;
constexpr std::int64_t EntrySize = 64;
constexpr std::size_t NameSize = 56;

// Pak offsets and lengths are stored as signed 32-bit little-endian values.
std::int32_t read32(const std::uint8_t* bytes)
{
    return static_cast<std::int32_t>(le::read32(bytes));
}

// Byte-wise over signed characters, the shorter of two names that agree
// first.
bool lessSigned(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const auto left = static_cast<signed char>(a[i]);
        const auto right = static_cast<signed char>(b[i]);
        if (left != right)
        {
            return left < right;
        }
    }
    return a.size() < b.size();
}

} // namespace

bool SPakFileEntry::operator<(const SPakFileEntry& other) const
{
    return lessSigned(simpleName, other.simpleName);
}

CPakReader::CPakReader(IReadFile* file, bool ignoreCase, bool ignorePaths)
    : m_file(file), m_ignoreCase(ignoreCase), m_ignorePaths(ignorePaths)
{
    if (!m_file)
    {
        return;
    }
    m_archiveName = m_file->getFileName();
    readDirectory();
    core::heapsort(m_entries.data(), static_cast<int>(m_entries.size()));
}

// Only entries that lie whole inside the archive are read. A directory that
// starts outside it gives none. The directory is the last part of a pak, so a
// length that is negative or runs past the end is taken as the rest of the
// file.
void CPakReader::readDirectory()
{
    std::uint8_t raw[HeaderSize] = {};
    m_file->read(raw, sizeof(raw));
    std::memcpy(m_header.tag, raw, sizeof(m_header.tag));
    m_header.directoryOffset = read32(raw + 4);
    m_header.directoryLength = read32(raw + 8);
    if (m_header.tag[0] != 'P' || m_header.tag[1] != 'A')
    {
        return;
    }
    const std::int64_t fileSize = m_file->getSize();
    const std::int64_t offset = m_header.directoryOffset;
    if (offset < 0 || offset > fileSize || !m_file->seek(m_header.directoryOffset))
    {
        os::Printer::log("Pak directory lies outside the archive", m_archiveName.c_str(), ELL_ERROR);
        return;
    }
    std::int64_t length = m_header.directoryLength;
    if (length < 0 || length > fileSize - offset)
    {
        os::Printer::log("Pak directory does not fit the archive", m_archiveName.c_str(), ELL_WARNING);
        length = fileSize - offset;
    }
    const std::int64_t count = length / EntrySize;
    m_entries.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
    {
        readEntry();
    }
}

void CPakReader::readEntry()
{
    std::uint8_t raw[EntrySize] = {};
    m_file->read(raw, sizeof(raw));
    const char* name = reinterpret_cast<const char*>(raw);
    SArchiveNames names =
        makeArchiveNames(std::string_view(name, strnlen(name, NameSize)), m_ignoreCase, m_ignorePaths);
    m_entries.push_back({std::move(names.stored), std::move(names.simple), std::move(names.path),
                         read32(raw + NameSize), read32(raw + NameSize + 4)});
}

const SPakFileEntry* CPakReader::getFileInfo(std::uint32_t index) const
{
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

std::int32_t CPakReader::findFile(const char* name)
{
    const core::stringc key = makeArchiveLookupKey(name, m_ignoreCase, m_ignorePaths);
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                        [](const SPakFileEntry& entry, const core::stringc& wanted)
                                        { return lessSigned(entry.simpleName, wanted); });
    if (found == m_entries.end() || lessSigned(key, found->simpleName))
    {
        return -1;
    }
    return static_cast<std::int32_t>(found - m_entries.begin());
}

IReadFile* CPakReader::openFile(const char* name)
{
    const std::int32_t index = findFile(name);
    return index < 0 ? nullptr : openFile(index);
}

// A window reads what the archive delivers, so a member that runs past the end
// reads short; one that starts outside the archive would be read from wherever
// the archive file happened to be, and is refused.
IReadFile* CPakReader::openFile(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
    {
        return nullptr;
    }
    const SPakFileEntry& entry = m_entries[static_cast<std::size_t>(index)];
    if (entry.offset < 0 || entry.offset > m_file->getSize() || !m_file->seek(entry.offset))
    {
        os::Printer::log("Pak member lies outside the archive", entry.simpleName.c_str(), ELL_ERROR);
        return nullptr;
    }
    return createLimitReadFile(entry.simpleName.c_str(), m_file.get(), entry.length);
}

} // namespace travik::io
