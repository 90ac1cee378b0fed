#pragma once

#include "engine/core/IReferenceCounted.h"
#include "engine/core/coreUtil.h"
#include "engine/core/memory/SAllocator.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/io/archive/ZipFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace travik::io
{

// Writes a zip archive of stored members to a write file. The central
// directory and the end record are written by close, which destruction calls.
// Offsets are counted from the writer's first byte, so the target must be
// empty and at position 0 when the first member is added. The target is not
// referenced: the caller keeps it alive until the writer is gone.
class CZipWriter : public IReferenceCounted
{
public:
    explicit CZipWriter(IWriteFile* file);
    ~CZipWriter() override;

    // A member that the zip fields cannot describe (a name of 65536 bytes or
    // more, a 65536th member, an archive reaching 4 GiB) or one added after
    // closing is refused with a log line, so that what is written stays a
    // valid archive.
    void addNewFile(const char* name, const void* data, std::uint32_t size);
    // Adds the bytes from the file's current position to its end.
    void addNewFile(const char* name, IReadFile* file);
    // Writes the directory and the end record once; later calls do nothing.
    // After a failed write it writes nothing: members are refused with a log
    // line and the archive is left without a directory.
    void close();

private:
    using CentralRecord = std::array<std::uint8_t, zip::CentralRecordSize>;

    bool canAdd(const char* name, std::uint32_t size) const;
    void writeBytes(const void* data, std::uint32_t size);

    IWriteFile* m_file;
    bool m_closed = false;
    // Set by the first write the target refused; the writer then stops.
    bool m_failed = false;
    std::uint32_t m_offset = 0;
    std::uint32_t m_directorySize = 0;
    std::vector<CentralRecord, core::SAllocator<CentralRecord>> m_records;
    std::vector<core::stringc, core::SAllocator<core::stringc>> m_names;
};

} // namespace travik::io
