#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/CFile.h"
#include "engine/io/IReadFile.h"

namespace travik::io
{

// A file on disk read through the C library. A file opened through the
// file-name map has its first bytes altered in storage; they are restored as
// they are read.
class CReadFile : public IReadFile
{
public:
    // The restore flag is replaced by the file's own when it opens.
    CReadFile(const char* name, bool restore);

    std::int32_t read(void* buffer, std::uint32_t count) override;
    bool readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData) override;
    bool readAsync(void* buffer, std::uint32_t count, std::int32_t position, ReadAsyncCallback callback,
                   void* userData) override;
    bool seek(std::int32_t position, bool relative = false) override;
    IReadFile* clone(bool keepPosition) override;
    std::int32_t getSize() const override { return m_size; }
    std::int32_t getPos() const override;
    const char* getFileName() const override { return m_name.c_str(); }
    const char* getFullPath() const override;

    bool isOpen() const { return m_file != nullptr; }

private:
    CReadFile(const CFilePtr& file, const char* name, bool restore);

    void adopt(const CFilePtr& file, bool restore);

    CFilePtr m_file;
    std::int32_t m_size = 0;
    core::stringc m_name;
    bool m_restore = false;
};

// A read file over the name on disk (through the file-name map), or null.
IReadFile* createReadFile(const char* name);

} // namespace travik::io
