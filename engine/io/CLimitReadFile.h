#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/IReadFile.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace travik::io
{

// A window onto part of another read file. Positions are kept as absolute
// positions in the underlying file; the window re-seeks that file before a read
// only when someone else has moved it.
class CLimitReadFile : public IReadFile
{
public:
    // The window starts at the file's current position and reads through a
    // clone of it.
    CLimitReadFile(IReadFile* file, std::int32_t size, const char* name);
    // A given full path is taken as it is; without cloneFile the window reads
    // through the file itself.
    CLimitReadFile(IReadFile* file, std::int32_t size, const char* name, const char* fullPath,
                   bool cloneFile);

    std::int32_t read(void* buffer, std::uint32_t count) override;
    bool readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData) override;
    bool readAsync(void* buffer, std::uint32_t count, std::int32_t position, ReadAsyncCallback callback,
                   void* userData) override;
    bool seek(std::int32_t position, bool relative = false) override;
    IReadFile* clone(bool keepPosition) override;
    std::int32_t getSize() const override { return m_end - m_start; }
    std::int32_t getPos() const override { return m_position - m_start; }
    const char* getFileName() const override { return m_name.c_str(); }
    const char* getFullPath() const override { return m_fullPath.c_str(); }

private:
    CLimitReadFile(const CLimitReadFile& other, bool keepPosition);

    void open(IReadFile* file, std::int32_t size, bool cloneFile);
    bool moveUnderlyingFile();

    core::stringc m_name;
    core::stringc m_fullPath;
    std::int32_t m_start = 0;
    std::int32_t m_end = 0;
    boost::intrusive_ptr<IReadFile> m_file;
    std::int32_t m_position = 0;
};

// A window of size bytes from the file's current position, through a clone.
IReadFile* createLimitReadFile(const char* name, IReadFile* file, std::int32_t size);

} // namespace travik::io
