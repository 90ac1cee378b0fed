/*
 * Ties an open C stream's lifetime to one object.
 */
#include "engine/io/CFile.h"

#include <utility>

namespace travik::io
{

CFile::CFile(std::FILE* handle, core::stringc path, bool fromMap)
    : m_handle(handle), m_path(std::move(path)), m_fromMap(fromMap)
{
}

CFile::~CFile()
{
    // Also flushes buffered writes; the handle must not be null.
    std::fclose(m_handle);
}

} // namespace travik::io
