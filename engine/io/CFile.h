#pragma once

#include "engine/core/coreUtil.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <cstdio>

namespace travik::io
{

// One open C-library file, held by exactly one read or write file. The last
// reference closes the handle.
class CFile
{
public:
    CFile(std::FILE* handle, core::stringc path, bool fromMap);
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    std::FILE* getHandle() const { return m_handle; }
    // The path as it was passed to the C library.
    const core::stringc& getPath() const { return m_path; }
    // True when the path came out of the file-name map.
    bool isFromMap() const { return m_fromMap; }

    friend void intrusive_ptr_add_ref(CFile* file) { ++file->m_referenceCount; }
    friend void intrusive_ptr_release(CFile* file)
    {
        if (--file->m_referenceCount == 0)
        {
            delete file;
        }
    }

private:
    std::int32_t m_referenceCount = 0;
    std::FILE* m_handle;
    core::stringc m_path;
    bool m_fromMap;
};

using CFilePtr = boost::intrusive_ptr<CFile>;

} // namespace travik::io
