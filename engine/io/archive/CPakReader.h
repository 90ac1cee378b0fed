#pragma once

#include "engine/core/coreUtil.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/io/IFileArchive.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <vector>

namespace travik::io
{

// The 12-byte header of a pak archive as read.
struct SPakFileHeader
{
    char tag[4] = {};
    std::int32_t directoryOffset = 0;
    std::int32_t directoryLength = 0;
};

// One member of a pak archive. Entries are ordered by simple name, bytes
// compared as signed characters, a name that is a prefix of another first.
struct SPakFileEntry
{
    core::stringc storedName;
    core::stringc simpleName;
    core::stringc path;
    std::int32_t offset = 0;
    std::int32_t length = 0;

    bool operator<(const SPakFileEntry& other) const;
};

// Makes the members of a pak archive readable as files: a 12-byte header, the
// members' bytes and a directory of 64-byte entries. Members are stored whole
// and read through windows onto the archive.
class CPakReader : public IFileArchive
{
public:
    // Takes a reference to the file and reads its directory; a null file or
    // one that is not a pak archive gives an empty reader.
    CPakReader(IReadFile* file, bool ignoreCase, bool ignorePaths);

    IReadFile* openFile(const char* name) override;
    // Null for an index out of range or a member that starts outside the
    // archive.
    IReadFile* openFile(std::int32_t index);
    std::int32_t findFile(const char* name) override;
    const char* getArchiveName() const override { return m_archiveName.c_str(); }

    std::uint32_t getFileCount() const { return static_cast<std::uint32_t>(m_entries.size()); }
    // Null for an index out of range.
    const SPakFileEntry* getFileInfo(std::uint32_t index) const;

private:
    void readDirectory();
    void readEntry();

    boost::intrusive_ptr<IReadFile> m_file;
    SPakFileHeader m_header;
    std::vector<SPakFileEntry, core::SAllocator<SPakFileEntry>> m_entries;
    bool m_ignoreCase;
    bool m_ignorePaths;
    core::stringc m_archiveName;
};

} // namespace travik::io
