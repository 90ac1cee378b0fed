/*
 * Exposes a byte range of another read file as a file of its own, with positions counted from the
 * range's start. The constructors fix m_start and m_end from the source file's current position,
 * so that file must be positioned before the window is made. Seeking changes only m_position;
 * reading clips the count to m_end and then brings the underlying file to that position. Without a
 * source file the window stays empty: reads return 0 and seeks fail.
 */
#include "engine/io/CLimitReadFile.h"

#include <algorithm>
#include <climits>

namespace travik::io
{

CLimitReadFile::CLimitReadFile(IReadFile* file, std::int32_t size, const char* name)
    : CLimitReadFile(file, size, name, nullptr, true)
{
}

CLimitReadFile::CLimitReadFile(IReadFile* file, std::int32_t size, const char* name, const char* fullPath,
                               bool cloneFile)
    : m_name(name ? name : "")
{
    if (!file)
    {
        return;
    }
    if (fullPath)
    {
        m_fullPath = fullPath;
    }
    else
    {
        m_fullPath = core::stringc(file->getFullPath()) + '/' + m_name;
    }
    open(file, size, cloneFile);
}

CLimitReadFile::CLimitReadFile(const CLimitReadFile& other, bool keepPosition)
    : m_name(other.m_name), m_fullPath(other.m_fullPath), m_start(other.m_start), m_end(other.m_end),
      m_position(keepPosition ? other.m_position : other.m_start)
{
    if (other.m_file)
    {
        // The clone's own position does not matter here, because moveUnderlyingFile compares it
        // with m_position before a read.
        m_file = adopt(other.m_file->clone(false));
    }
}

// A negative size makes an empty window; the end never passes the 32-bit range.
void CLimitReadFile::open(IReadFile* file, std::int32_t size, bool cloneFile)
{
    m_start = file->getPos();
    const std::int64_t end = std::int64_t{m_start} + std::max<std::int32_t>(size, 0);
    m_end = static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX));
    m_position = m_start;
    if (cloneFile)
    {
        m_file = adopt(file->clone(true));
    }
    else
    {
        m_file = file;
    }
}

bool CLimitReadFile::moveUnderlyingFile()
{
    return m_file->getPos() == m_position || m_file->seek(m_position, false);
}

std::int32_t CLimitReadFile::read(void* buffer, std::uint32_t count)
{
    if (!m_file || m_position >= m_end || !moveUnderlyingFile())
    {
        return 0;
    }
    // With a window from 100 to 150 and m_position 140, a request for 80 bytes is cut to 10.
    const std::uint32_t wanted =
        std::min<std::uint32_t>(count, static_cast<std::uint32_t>(m_end - m_position));
    const std::int32_t got = m_file->read(buffer, wanted);
    if (got > 0)
    {
        // A short read moves the window only by what arrived, and a failed one leaves it in place.
        m_position += got;
    }
    return got;
}

bool CLimitReadFile::readAsync(void* buffer, std::uint32_t count, ReadAsyncCallback callback, void* userData)
{
    return readAsync(buffer, count, getPos(), callback, userData);
}

bool CLimitReadFile::readAsync(void* buffer, std::uint32_t count, std::int32_t position,
                               ReadAsyncCallback callback, void* userData)
{
    // The position counts from the window's start, and unlike in seek the end itself is refused:
    // in a window from 100 to 150, position 49 is accepted and 50 is not.
    const std::int64_t target = std::int64_t{m_start} + position;
    if (!m_file || target < m_start || target >= m_end)
    {
        return false;
    }
    m_position = static_cast<std::int32_t>(target);
    const std::uint32_t wanted =
        std::min<std::uint32_t>(count, static_cast<std::uint32_t>(m_end - m_position));
    const bool result = m_file->readAsync(buffer, wanted, m_position, callback, userData);
    m_position += static_cast<std::int32_t>(wanted);
    return result;
}

// Seeks are taken from the window's own position and checked against the
// window; the underlying file follows at the next read. Positions below the
// window's start are refused, and a relative seek stops at the window's end.
bool CLimitReadFile::seek(std::int32_t position, bool relative)
{
    if (!m_file)
    {
        return false;
    }
    std::int64_t target = relative ? std::int64_t{m_position} + position : std::int64_t{m_start} + position;
    // In a window from 100 to 150 at 140, moving by 30 gives 170 and stops at 150, while an
    // absolute position of 60 gives 160 and is refused below.
    if (relative)
    {
        target = std::min<std::int64_t>(target, m_end);
    }
    if (target < m_start || target > m_end)
    {
        return false;
    }
    m_position = static_cast<std::int32_t>(target);
    return true;
}

IReadFile* CLimitReadFile::clone(bool keepPosition)
{
    return new CLimitReadFile(*this, keepPosition);
}

IReadFile* createLimitReadFile(const char* name, IReadFile* file, std::int32_t size)
{
    return new CLimitReadFile(file, size, name);
}

} // namespace travik::io
