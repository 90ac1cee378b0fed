/*
 * Streams a file from the audio file system. The stream itself keeps only the path and the size,
 * measured once by opening and closing the file; each cursor opens a file of its own and caches
 * its position, where -1 means unknown.
 */
#include "audio/io/StreamCFile.h"

#include "audio/io/FileSystem.h"

namespace melto
{

StreamCFile::StreamCFile(const char* path) : m_path(path ? path : "")
{
    Init();
}

void StreamCFile::Init()
{
    m_size = 0;
    m_fileSystem = FileSystemInterface::GetInstance();
    if (m_path.empty() || !m_fileSystem)
        return;
    FileInterface* file = m_fileSystem->OpenFile(m_path.c_str(), MELTO_FILE_READ_BINARY);
    if (!file)
        return;
    if (file->Seek(0, MELTO_SEEK_END) == 0)
        m_size = file->Tell() > 0 ? file->Tell() : 0;
    m_fileSystem->CloseFile(file);
}

StreamCursorInterface* StreamCFile::CreateNewCursor()
{
    // A file that was missing or empty when measured gets no cursor at all.
    if (m_size <= 0)
        return nullptr;
    StreamCFileCursor* cursor = new StreamCFileCursor(this);
    if (cursor)
        cursor->Init();
    return cursor;
}

void StreamCFileCursor::Init()
{
    // The test of m_file keeps a repeated Init from opening a second file and losing the first.
    if (m_stream && m_stream->FileSystem() && !m_file)
        m_file = m_stream->FileSystem()->OpenFile(m_stream->Path(), MELTO_FILE_READ_BINARY);
}

void StreamCFileCursor::Shutdown()
{
    if (!m_file)
        return;
    FileSystemInterface* fileSystem = m_stream ? m_stream->FileSystem() : FileSystemInterface::GetInstance();
    fileSystem->CloseFile(m_file);
    m_file = nullptr;
}

int StreamCFileCursor::Tell()
{
    if (!m_file)
        return -1;
    if (m_position < 0)
        m_position = m_file->Tell();
    return m_position;
}

int StreamCFileCursor::Read(unsigned char* buffer, int count)
{
    if (!m_file || !buffer || count < 1)
        return 0;
    // Resolves an unknown position first; otherwise the bytes read would be added to -1.
    Tell();
    const int got = m_file->Read(buffer, 1, count);
    if (got > 0)
        m_position += got;
    return got > 0 ? got : 0;
}

int StreamCFileCursor::Seek(int offset, int origin)
{
    if (!m_file)
        return -1;
    if (origin == MELTO_STREAM_SEEK_CUR)
        Tell();
    const int64_t target = StreamSeekTarget(offset, origin, m_position, m_stream->Size());
    if (target < 0 || target > m_stream->Size())
    {
        // The file has not moved, so the cached position is dropped and the next Tell asks the
        // file again.
        m_position = -1;
        return -1;
    }
    m_position = static_cast<int32_t>(target);
    return m_file->Seek(m_position, MELTO_SEEK_SET);
}

bool StreamCFileCursor::EndOfStream()
{
    if (!m_file)
        return true;
    // In a file of 100 bytes this is already true at position 99, with one byte still readable.
    return Tell() >= m_stream->Size() - 1;
}

StreamInterface* StreamCFileFactory(void* path)
{
    return new StreamCFile(static_cast<const char*>(path));
}

} // namespace melto
