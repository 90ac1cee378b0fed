#pragma once

#include "engine/core/coreUtil.h"
#include "engine/io/CFile.h"
#include "engine/io/IWriteFile.h"

namespace travik::io
{

// A file on disk written through the C library.
class CWriteFile : public IWriteFile
{
public:
    CWriteFile(const char* name, bool append);

    std::int32_t write(const void* data, std::uint32_t count) override;
    void flush() override;
    bool seek(std::int32_t position, bool relative = false) override;
    std::int32_t getPos() const override;
    const char* getFileName() const override { return m_name.c_str(); }
    const char* getFullPath() const override;

    bool isOpen() const { return m_file != nullptr; }

private:
    core::stringc m_name;
    CFilePtr m_file;
};

// A write file over the name on disk ("ab" when appending, else "wb"), or null.
IWriteFile* createWriteFile(const char* name, bool append);

} // namespace travik::io
